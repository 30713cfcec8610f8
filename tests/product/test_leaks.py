"""Every exported function, called many times, ordinary and failing calls
alike, leaves no interpreter object behind.

A reference the native code forgets to drop keeps its object alive for good,
so the interpreter's count of allocated blocks (after a collection) climbs
with every call. Each case is called a few times to fill the caches, then
100 and then 400 more times; the count may wobble, but not grow with the
calls: a leak of one block a call would add five hundred.

    pytest tests/product/test_leaks.py -s     prints the counts of every case
"""
import gc
import importlib
import json
import sys
import types
from contextlib import redirect_stdout

import pytest

import Halvern
from tests.product import recording_host

WARM_UP, FIRST, SECOND = 10, 100, 400
# What may come and go meanwhile (the counts themselves, free lists).
SLACK = 20


class Discard:
    """A standard output that keeps nothing."""

    def write(self, text):
        return len(text)

    def flush(self):
        pass


def raises(call, *errors):
    def failing():
        try:
            call()
        except errors:
            return
        raise AssertionError("the call was meant to fail")
    return failing


@pytest.fixture
def files(tmp_path):
    settings = tmp_path / "form_data.txt"
    settings.write_text(json.dumps({"hlv_follow": "no", "hlv_numbers": "3; 17, x", "hlv_progression": "2x, 4x"}))
    empty = tmp_path / "empty.txt"
    empty.write_bytes(b"")
    broken = tmp_path / "broken.txt"
    broken.write_text('{"hlv_count": ')
    page = tmp_path / "index.html"
    return types.SimpleNamespace(settings=str(settings), empty=str(empty), broken=str(broken), page=page,
                                 missing=str(tmp_path / "missing.txt"))


@pytest.fixture
def table(monkeypatch):
    """A scripted host for whole plays, with a log that is emptied before
    each one so that it does not grow with the plays."""
    host = recording_host.Host(monkeypatch)

    def play(number, results, **scripts):
        host.log.clear()
        Halvern.Wheelhand = recording_host.Table(host.log, results, **scripts)
        return host.play(number)
    return play


def get_base_units(casino, table, currency):
    if casino is None:
        raise LookupError("no such casino")
    return [1, 5, 50]


def sizing_table(call):
    """The call, made at a table that offers three chips (the plays' tables
    have taken the name meanwhile)."""
    def at_table():
        Halvern.Wheelhand = types.SimpleNamespace(get_base_units=get_base_units)
        return call()
    return at_table


def halvern_cases(files, table):
    h = Halvern
    return {
        "read_data_from_file": [
            ("a saved form", lambda: h.read_data_from_file(files.settings)),
            ("an empty file", lambda: h.read_data_from_file(files.empty)),
            ("a missing file", raises(lambda: h.read_data_from_file(files.missing), FileNotFoundError)),
            ("text that is not JSON", raises(lambda: h.read_data_from_file(files.broken), ValueError)),
            ("no argument", raises(lambda: h.read_data_from_file(), TypeError)),
        ],
        "process_halvern_data": [
            ("free text in both modes", lambda: (
                h.process_halvern_data({"hlv_follow": "no", "hlv_numbers": "3, 3, 17; 40", "hlv_progression": "2x;4"}),
                h.process_halvern_data({"hlv_count": "12.5", "hlv_progression": ["2x", "4"]}))),
            ("no get method", raises(lambda: h.process_halvern_data(None), AttributeError)),
            ("an interrupt in a value", raises(lambda: h.process_halvern_data({"hlv_follow": Interrupting()}),
                                              KeyboardInterrupt)),
        ],
        "Halvern_Strategy": [
            ("a whole automatic play", lambda: table([True, 2, [1]], [5, 8, 8], bet_time_closed=[False, False])),
            ("a manual play the host ends", raises(lambda: table([False, [7], [1]], [3]), recording_host.ScriptEnd)),
            ("a host operation that fails", raises(
                lambda: table([True, 2, [1]], [5, 8], bet_time_closed=[False, RuntimeError("table gone")]),
                RuntimeError)),
            ("a settings list that is not one", raises(lambda: table(5, []), TypeError)),
            ("too few arguments", raises(lambda: h.Halvern_Strategy(1, 2), TypeError)),
        ],
        "Halvern_Simulator": [
            ("int amounts", lambda: h.Halvern_Simulator(1, 100, 20, 50)),
            ("float amounts", lambda: h.Halvern_Simulator(0.5, 100.0, 20.0, 50.0)),
            ("amounts beyond 64 bits", lambda: h.Halvern_Simulator(1, 10**30, 20, 50)),
            ("a base unit of zero", raises(lambda: h.Halvern_Simulator(0, 100, 20, 50), ValueError)),
            ("a base unit that is no number", raises(lambda: h.Halvern_Simulator(None, 100, 20, 50), TypeError)),
            ("an int too large for a float", raises(lambda: h.Halvern_Simulator(0.5, 10**400, 20, 50),
                                                    OverflowError)),
        ],
        "Halvern_Percentage": [
            ("a quick estimate", lambda: h.Halvern_Percentage(1, 100, 3, 20, True)),
            ("a base unit that is no number", raises(lambda: h.Halvern_Percentage("1", 100, 3, 20, True),
                                                     TypeError)),
        ],
        "Halvern_Optimal_Base_Unit": [
            ("the table's chips", sizing_table(lambda: h.Halvern_Optimal_Base_Unit("C", "T", "EUR", 100, 3, 20))),
            ("a table that fails", sizing_table(raises(
                lambda: h.Halvern_Optimal_Base_Unit(None, "T", "EUR", 100, 3, 20), LookupError))),
        ],
    }


class Interrupting:
    def __str__(self):
        raise KeyboardInterrupt


def installer_cases(files, installer):
    page = files.page

    def insert(name, content, code, anchor):
        def call():
            page.write_bytes(content)
            getattr(installer, name)(str(page), code, anchor)
        return call

    cases = {}
    for name in ("add_code_after_line", "add_code_after_two_lines", "add_code_after_three_lines"):
        cases[name] = [
            ("an insertion", insert(name, b"A\nT\nB\nC\nD\n", "\nblock\n", "T")),
            ("an anchor not found", insert(name, b"A\r\nB\r\n", "\nblock\n", "T")),
            ("a missing file", lambda name=name: getattr(installer, name)(files.missing, "x", "T")),
            ("an anchor that is not a str", insert(name, b"A\nT\n", "x", 5)),
            ("a block the encoding cannot hold", insert(name, b"T\n", "\ud800", "T")),
        ]
    return cases


@pytest.fixture
def installer(tmp_path, monkeypatch):
    # Importing the module patches the page files in the host's folder: here
    # an empty one, whose failures it reports and goes on.
    monkeypatch.setattr(sys, "_MEIPASS", str(tmp_path / "host"), raising=False)
    return importlib.import_module("Add_strategy_Halvern")


def exported_functions(module):
    return sorted(name for name, value in vars(module).items()
                  if not name.startswith("_") and type(value).__name__ == "builtin_function_or_method")


def blocks_over(call):
    """Allocated blocks after the warm-up, after FIRST more calls and after
    SECOND more again."""
    counts = []
    with redirect_stdout(Discard()):
        for calls in (WARM_UP, FIRST, SECOND):
            for _ in range(calls):
                call()
            # The type attribute cache keeps the names of the last lookups
            # alive (up to 4096 of them), and the modules look attributes up
            # by names made for the call: emptied, it hides no leak.
            sys._clear_type_cache()
            gc.collect()
            counts.append(sys.getallocatedblocks())
    return counts


@pytest.fixture
def counted():
    if sys.getallocatedblocks() == 0:
        pytest.skip("the interpreter's allocator does not count blocks (PYTHONMALLOC=malloc)")


def test_a_leak_of_one_object_a_call_is_seen(counted):
    kept = []
    before, first, last = blocks_over(lambda: kept.append(object()))
    assert first - before >= FIRST and last - before >= FIRST + SECOND


def test_every_exported_function_keeps_nothing(counted, files, table, installer):
    modules = {Halvern: halvern_cases(files, table), installer: installer_cases(files, installer)}
    growing = []
    print(f"\n{'function':28} {'call':34} {'blocks':>8} {f'+{FIRST}':>6} {f'+{FIRST + SECOND}':>6}")
    for module, cases in modules.items():
        assert exported_functions(module) == sorted(cases), f"{module.__name__}: every export needs its cases"
        for name, calls in cases.items():
            for what, call in calls:
                before, first, last = blocks_over(call)
                print(f"{name:28} {what:34} {before:>8} {first - before:>+6} {last - before:>+6}")
                if last - before > SLACK:
                    # Measured again: a leak grows on every round, while what
                    # another thread of the process allocated meanwhile (the
                    # link of a pytest-xdist worker to its controller) does not.
                    before, first, last = blocks_over(call)
                if last - before > SLACK:
                    growing.append(f"{name} ({what}): {before} blocks, then {first} and {last}")
    assert not growing, "\n".join(growing)
