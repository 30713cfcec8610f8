"""The sizing functions step by step as the interpreter would run them: the
order of the operations on the host's numbers, and no code of the host's run
that the plain Python version would not run."""
import builtins
import contextlib
import random
import types

import pytest

import Halvern
from references import sizing as reference


class Logged:
    """A number that writes down every operation done on it."""

    def __init__(self, value, name, log):
        self.value, self.name, self.log = value, name, log

    def _apply(self, op, other, fn):
        self.log.append((op, self.name, getattr(other, "name", repr(other))))
        plain = other.value if isinstance(other, Logged) else other
        return Logged(fn(self.value, plain), f"({self.name}{op}{getattr(other, 'name', repr(other))})", self.log)

    def __add__(self, o): return self._apply("+", o, lambda a, b: a + b)
    def __radd__(self, o): return self._apply("r+", o, lambda a, b: b + a)
    def __sub__(self, o): return self._apply("-", o, lambda a, b: a - b)
    def __rsub__(self, o): return self._apply("r-", o, lambda a, b: b - a)
    def __mul__(self, o): return self._apply("*", o, lambda a, b: a * b)
    def __rmul__(self, o): return self._apply("r*", o, lambda a, b: b * a)
    def __round__(self, n=None): return self._apply("round", n, lambda a, b: round(a, b))

    def _compare(self, op, other, fn):
        self.log.append((op, self.name))
        return fn(self.value, other.value if isinstance(other, Logged) else other)

    def __gt__(self, o): return self._compare(">", o, lambda a, b: a > b)
    def __ge__(self, o): return self._compare(">=", o, lambda a, b: a >= b)
    def __lt__(self, o): return self._compare("<", o, lambda a, b: a < b)
    def __le__(self, o): return self._compare("<=", o, lambda a, b: a <= b)


def logged_runs(module, runs=5):
    log = []
    terms = [Logged(v, n, log) for v, n in ((1, "u"), (100, "ib"), (20, "g"), (50, "ml"))]
    random.seed(3)
    outcomes = [module.Halvern_Simulator(*terms) for _ in range(runs)]
    return outcomes, log, random.getstate()


def test_operations_on_the_hosts_numbers_in_the_interpreters_order():
    assert logged_runs(Halvern) == logged_runs(reference)


@contextlib.contextmanager
def drawing_import_hook():
    """An import hook of the host's that draws from the shared generator each
    time it runs; gives the names it was asked for."""
    asked = []
    original = builtins.__import__

    def hook(name, *args, **kwargs):
        asked.append(name)
        random.getrandbits(32)
        return original(name, *args, **kwargs)
    builtins.__import__ = hook
    try:
        yield asked
    finally:
        builtins.__import__ = original


@pytest.mark.parametrize("call", [
    pytest.param(lambda m: m.Halvern_Percentage(0.1, 100, 20, 50, True), id="percentage-long-runs"),
    pytest.param(lambda m: m.Halvern_Percentage(1, 100, 20, 50, False), id="percentage-short-runs"),
    pytest.param(lambda m: m.Halvern_Simulator(0.01, 1000, 50, 900), id="simulator"),
])
def test_no_import_machinery_runs_during_a_call(call, capsys):
    # Reaching print, round or max is a name lookup in Python, which runs
    # none of the host's code.
    outcomes = []
    for module in (reference, Halvern):
        random.seed(8)
        with drawing_import_hook() as asked:
            outcome = call(module)
        outcomes.append((outcome, random.getstate(), asked))
    assert outcomes[1] == outcomes[0]


def test_names_are_read_from_the_namespace_itself(monkeypatch):
    # Python reads a module's globals straight from its dict: a module class
    # with its own attribute access is never asked, and whatever it would
    # draw is not lost under a borrowed generator state.
    asked = []

    class Watching(types.ModuleType):
        def __getattribute__(self, name):
            if name == "Halvern_Simulator":
                asked.append(name)
                random.getrandbits(32)
            return super().__getattribute__(name)

    results = []
    for module in (reference, Halvern):
        monkeypatch.setattr(module, "__class__", Watching)
        random.seed(2)
        results.append((module.Halvern_Percentage(0.1, 100, 20, 50, True), random.getstate()))
        monkeypatch.undo()
    assert results[0] == results[1] and asked == []
