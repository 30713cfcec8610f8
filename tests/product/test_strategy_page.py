"""The patched strategy page in headless Chromium, and the road from its form to a play.

The page is served by the simulated host's form server; the installer is run
over a copy of it in a child interpreter, as the host's bundle would be.
"""
import json
import os
import threading
import time

import pytest

import Halvern
from simtable import form_server

FIELDS = ["hlv_follow", "hlv_count", "hlv_numbers", "hlv_progression"]


@pytest.fixture
def settings(tmp_path, monkeypatch):
    """The per-user data folder of the host, as the strategy finds it."""
    appdata = tmp_path / "appdata"
    monkeypatch.setenv("APPDATA", str(appdata))
    return appdata / "Brokmere_Roulette"


@pytest.fixture
def site(tmp_path, settings):
    bundle = tmp_path / "bundle"
    bundle.mkdir()
    assert form_server.prepare_page(str(bundle)) == ""
    server = form_server.make_server(str(bundle))
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    yield f"http://127.0.0.1:{server.server_port}/"
    server.shutdown()
    server.server_close()
    thread.join()


@pytest.fixture
def page(browser, site):
    page = browser.new_page()
    errors = []
    page.on("pageerror", lambda error: errors.append(str(error)))
    page.on("console", lambda msg: errors.append(msg.text) if msg.type == "error" else None)
    page.goto(site)
    yield page
    page.close()
    assert errors == [], "the page's script failed"


def fields_state(page):
    """For each Halvern field: shown, required, value."""
    return page.evaluate("""(fields) => Object.fromEntries(fields.map((id) => {
        const field = document.getElementById(id);
        const shown = !document.getElementById(id + '_container').classList.contains('hidden')
            && field.offsetParent !== null;
        return [id, [shown, field.required, field.value]];
    }))""", FIELDS)


def set_value(page, field, value):
    # Also for fields that are hidden at that moment.
    page.evaluate("([id, value]) => { document.getElementById(id).value = value; }", [field, value])


def test_fields_follow_the_choices(page):
    assert fields_state(page) == {f: [False, False, ""] for f in FIELDS}
    steps = [
        # action, then per field: shown, required, value
        (("strategy", "Halvern"), {"hlv_follow": [True, True, ""], "hlv_count": [False, False, ""],
                                   "hlv_numbers": [False, False, ""], "hlv_progression": [True, True, ""]}),
        (("follow", "false"), {"hlv_follow": [True, True, "false"], "hlv_count": [False, False, ""],
                               "hlv_numbers": [True, True, ""], "hlv_progression": [True, True, ""]}),
        (("numbers", "3,17"), None),
        (("follow", "true"), {"hlv_follow": [True, True, "true"], "hlv_count": [True, True, ""],
                              "hlv_numbers": [False, False, ""], "hlv_progression": [True, True, ""]}),
        (("count", "5"), None),
        (("follow", "false"), {"hlv_follow": [True, True, "false"], "hlv_count": [False, False, ""],
                               "hlv_numbers": [True, True, ""], "hlv_progression": [True, True, ""]}),
        (("numbers", "8"), None),
        (("strategy", "Squares"), {"hlv_follow": [False, False, "false"], "hlv_count": [False, False, ""],
                                   "hlv_numbers": [False, False, "8"], "hlv_progression": [False, False, ""]}),
        (("strategy", "Halvern"), {"hlv_follow": [True, True, "false"], "hlv_count": [False, False, ""],
                                   "hlv_numbers": [False, False, "8"], "hlv_progression": [True, True, ""]}),
        (("follow", "true"), {"hlv_follow": [True, True, "true"], "hlv_count": [True, True, ""],
                              "hlv_numbers": [False, False, ""], "hlv_progression": [True, True, ""]}),
    ]
    for (what, value), expected in steps:
        if what == "strategy":
            page.select_option("#option_menu_strategy", value)
        elif what == "follow":
            page.select_option("#hlv_follow", value)
        else:
            set_value(page, f"hlv_{what}", value)
        if expected is not None:
            assert fields_state(page) == expected, (what, value)
    # The host's own strategies still work beside the new one.
    assert page.is_visible("#squares_count") is False
    page.select_option("#option_menu_strategy", "Squares")
    assert page.is_visible("#squares_count") and page.get_attribute("#squares_count", "required") is not None


def submit_halvern(page, settings):
    page.select_option("#option_menu_strategy", "Halvern")
    assert page.evaluate("document.getElementById('strategy_form').checkValidity()") is False
    page.select_option("#hlv_follow", "true")
    page.fill("#hlv_count", "5")
    page.fill("#hlv_progression", "2,4,6")
    assert page.evaluate("document.getElementById('strategy_form').checkValidity()") is True
    page.click("#start_button")
    page.wait_for_selector("#saved")
    return settings / "form_data.txt"


def test_submitted_form_becomes_the_settings(page, settings):
    path = submit_halvern(page, settings)
    with open(path) as file:
        assert json.load(file) == {"strategy": "Halvern", "squares_count": "", "pickMyNumber_center": "",
                                   "hlv_follow": "true", "hlv_count": "5", "hlv_numbers": "",
                                   "hlv_progression": "2,4,6"}
    assert sorted(os.listdir(settings)) == ["form_data.txt"]
    data = Halvern.read_data_from_file(str(path))
    assert Halvern.process_halvern_data(data) == [True, 5, [2.0, 4.0, 6.0]]


class ScriptedTable:
    """A table that never opens for bets: with a goal of 0 the play ends at its first pass."""

    def __init__(self):
        self.calls = []

    def __getattr__(self, name):
        def operation(*args, **kwargs):
            self.calls.append(name)
            return {"is_light": False, "bet_time_closed": False, "can_I_bet": False, "result_check": 0,
                    "format_time": "0s", "get_base_units": [1], "max_bets": [100] * 7,
                    "optimize_bet_placement": "Old way", "find_best_combination": {1: 1}}.get(name)
        return operation


class SilentGraph:
    class LiveGraph:
        def __init__(self, *args):
            pass

        def __getattr__(self, name):
            return lambda *args: None


@pytest.mark.skipif(not hasattr(Halvern, "Halvern_Strategy"), reason="Halvern_Strategy is not built yet")
def test_play_takes_the_submitted_settings(page, settings, monkeypatch, capsys):
    path = submit_halvern(page, settings)
    table = ScriptedTable()
    monkeypatch.setattr(Halvern, "Wheelhand", table)
    monkeypatch.setattr(Halvern, "Live_Graph", SilentGraph)
    monkeypatch.setattr(time, "sleep", lambda seconds: None)
    capsys.readouterr()
    Halvern.Halvern_Strategy("SimCasino", "Table 1", "USD", 1, 100, 0, 50, 0, "player@example.invalid", 1, False)
    assert "[HLV] Mode=AUTO | N=5 | progression=[2.0, 4.0, 6.0]" in capsys.readouterr().out.splitlines()
    assert path.stat().st_size == 0
    assert "save_data" in table.calls
