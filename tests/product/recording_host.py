"""A scripted, recording stand-in for the host application.

Every host operation, every pause and every printed line goes into one log,
in the order they happen:

    ("name", args)            a Wheelhand or chart call (args with kwargs
                              appended as a dict when there are any)
    ("sleep", (seconds,))     a pause, from the virtual clock
    ("line", text)            one printed line

Arguments are logged as the objects themselves; lists are copied at the
moment of the call, since the play keeps appending to its series.
"""

import datetime
import sys
import time
import types

import pytest

import Halvern


class ScriptEnd(BaseException):
    """The table has no scripted result left: ends a play that no stop ended.

    A BaseException, so that no guard of the play can swallow it."""


def _snapshot(value):
    return list(value) if isinstance(value, list) else value


class Log(list):
    def record(self, name, args, kwargs=None):
        args = tuple(_snapshot(a) for a in args)
        self.append((name, args, kwargs) if kwargs else (name, args))

    def lines(self):
        return [e[1] for e in self if e[0] == "line"]

    def calls(self, *names):
        return [e for e in self if e[0] in names]


class Clock:
    """time.time and time.sleep: sleeping only advances the clock."""

    def __init__(self, log, start=1_000_000.0):
        self.log = log
        self.now = start

    def time(self):
        return self.now

    def sleep(self, seconds):
        self.log.record("sleep", (seconds,))
        self.now += seconds


class Stdout:
    """A redirected sys.stdout that logs whole lines."""

    def __init__(self, log):
        self.log = log
        self.pending = ""

    def write(self, text):
        self.pending += text
        *done, self.pending = self.pending.split("\n")
        for line in done:
            self.log.append(("line", line))
        return len(text)

    def flush(self):
        pass


# What the table answers when the script says nothing else.
DEFAULT_ANSWERS = {
    "is_light": False,
    "bet_time_closed": True,
    "can_I_bet": True,
    "get_base_units": [0.1, 0.5, 1, 5],
    "max_bets": [100, 200, 300, 400, 500, 1000, 2000],
    "optimize_bet_placement": "Old way",
    "format_time": lambda seconds: f"{seconds} s",
}

OPERATIONS = [
    "get_base_units", "max_bets", "optimize_bet_placement", "find_best_combination",
    "click_at_base_unit", "click_on_number", "click_at_double", "click_on_black",
    "click_at_undo", "click_on_six", "is_light", "mute", "speak_message",
    "bet_time_closed", "can_I_bet", "result_check", "format_time", "save_balance",
    "save_data", "send_email",
]


class always(list):
    """A script that gives the same answer to every call."""

    def __init__(self, answer):
        super().__init__([answer])

    def pop(self, index=-1):
        return self[0]


class Table(types.SimpleNamespace):
    """Wheelhand, scripted.

    results: what result_check returns, in order, whatever the position.
    Any other keyword names an operation: a list is a script of answers used
    in order before the default answer, always(x) answers x to every call.
    An answer that is callable computes the answer from the call's
    arguments; an exception instance is raised."""

    def __init__(self, log, results=(), **scripts):
        super().__init__()
        self._log = log
        self._results = list(results)
        self._scripts = {}
        for name in OPERATIONS:
            setattr(self, name, self._operation(name))
        for name, script in scripts.items():
            assert name in OPERATIONS, name
            self._scripts[name] = script if isinstance(script, always) else list(script)

    def _operation(self, name):
        def operation(*args, **kwargs):
            self._log.record(name, args, kwargs)
            if name == "result_check":
                if not self._results:
                    raise ScriptEnd()
                return self._results.pop(0)
            script = self._scripts.get(name)
            answer = script.pop(0) if script else DEFAULT_ANSWERS.get(name)
            if isinstance(answer, BaseException):
                raise answer
            if name == "find_best_combination" and answer is None:
                answer = {args[3]: 1}  # one chip of the stake itself
            return answer(*args) if callable(answer) else answer
        return operation


class GraphModule(types.SimpleNamespace):
    """Live_Graph: LiveGraph(...) and the chart's methods, logged."""

    def __init__(self, log):
        super().__init__()
        module = self

        class LiveGraph:
            def __init__(self, *args):
                log.record("LiveGraph", args)
                module.chart = self

            def update_graph(self, *args):
                log.record("update_graph", args)

            def keep_alive(self, *args):
                log.record("keep_alive", args)

            def run(self, *args):
                log.record("run", args)

        self.LiveGraph = LiveGraph


class _Seventh(datetime.datetime):
    """Today is 7 March 2025, late in the evening."""

    @classmethod
    def now(cls, tz=None):
        return cls(2025, 3, 7, 23, 59, 0)


ARGS = dict(casino="C", table="T", currency="USD", base_unit=1, initial_balance=100, goal=20,
            max_loss=50, to_addr="me@example.org", version="v1", liveStats=False)


class Host:
    """The whole stand-in: log, clock, stdout, table and chart, bound into
    the strategy module's namespace for one test."""

    def __init__(self, monkeypatch):
        self.log = Log()
        self.clock = Clock(self.log)
        self.graphs = GraphModule(self.log)
        self._monkeypatch = monkeypatch
        monkeypatch.delenv("HALVERN_FROM_ADDR", raising=False)
        monkeypatch.setattr(time, "sleep", self.clock.sleep)
        monkeypatch.setattr(time, "time", self.clock.time)
        self.stdout = Stdout(self.log)
        monkeypatch.setattr(Halvern, "Live_Graph", self.graphs)
        monkeypatch.setattr(datetime, "datetime", _Seventh)
        self.table(results=())

    def table(self, results=(), **scripts):
        table = Table(self.log, results, **scripts)
        self._monkeypatch.setattr(Halvern, "Wheelhand", table)
        return table

    def play(self, number, **overrides):
        """One call of the strategy, with sys.stdout redirected to the log
        (pytest's own capturing re-binds sys.stdout before every test)."""
        saved, sys.stdout = sys.stdout, self.stdout
        try:
            return Halvern.Halvern_Strategy(**{**ARGS, "number": number, **overrides})
        finally:
            sys.stdout = saved

    def play_until_end(self, number, **overrides):
        with pytest.raises(ScriptEnd):
            self.play(number, **overrides)


@pytest.fixture
def host(monkeypatch):
    return Host(monkeypatch)
