"""What a player types, at every place it can be typed: read as the strategy reads it, or refused
before anything runs or is written, with the reading the strategy would have got."""
import json
import threading
import urllib.parse

import pytest

import Halvern
from references import settings as reference
from simtable import cli, form_server, live, options, typed
from tests.lab.raw_http import exchange, post

# Each kind of bad value: the options that give it, the option the refusal
# names, and what the refusal says (the strategy's reading, where it has one).
BAD = {
    "numbers separated by spaces": (["--mode", "manual", "--numbers", "3 17 25"], "--numbers",
                                    "spaces alone do not separate items", "the strategy would read it as [0]"),
    "multipliers separated by spaces": (["--progression", "1 2 4"], "--progression",
                                        "spaces alone do not separate items", "the strategy would read it as [1.0]"),
    "multipliers with x separated by spaces": (["--progression", "2x 4x"], "--progression",
                                               "spaces alone", "the strategy would read it as [1.0]"),
    "an empty item": (["--mode", "manual", "--numbers", "3,,5"], "--numbers", "an empty item",
                      "the strategy would read it as [3, 5]"),
    "an empty multiplier": (["--progression", "1,2,"], "--progression", "an empty item",
                            "the strategy would read it as [1.0, 2.0]"),
    "a repeated number": (["--mode", "manual", "--numbers", "3,3,17"], "--numbers", "3 is given twice",
                          "the strategy would read it as [3, 17]"),
    "a number off the wheel": (["--mode", "manual", "--numbers", "3, 40"], "--numbers",
                               "40 is not a number of the wheel (0 to 36)", "the strategy would read it as [3]"),
    "a multiplier of 0": (["--progression", "1,0,2"], "--progression", "'0' is not positive",
                          "the strategy would read it as [1.0, 2.0]"),
    "a count of 0": (["--count", "0"], "--count", "is not a whole number 1 to 37", "the strategy would read it as 1"),
    "a count of 38": (["--count", "38"], "--count", "is not a whole number 1 to 37",
                      "the strategy would read it as 37"),
    "numbers in automatic mode": (["--numbers", "3, 17"], "--numbers", "numbers are for manual mode",
                                  "would play [True, 5, [1.0]]"),
    "manual mode without numbers": (["--mode", "manual"], "--numbers", "manual mode needs at least one number",
                                    "the strategy would play [0]"),
    "a loss limit above the balance": (["--balance", "10", "--loss-limit", "50"], "--loss-limit",
                                       "50 is more than the balance of 10", None),
    "a stake of nothing": (["--base-unit", "0.004"], "--base-unit", "step 0 (x1) stakes 0.00 per number, which is "
                                                                    "nothing", None),
    "a stake the chips cannot make": (["--table", "Mini", "--base-unit", "0.1"], "--base-unit",
                                      "stakes 0.10 per number, which Mini's chips [0.2, 1, 5, 25] cannot make", None),
    "a later step the chips cannot make": (["--table", "Salon", "--base-unit", "1", "--progression", "1,1.5"],
                                           "--base-unit", "step 1 (x1.5) stakes 1.50 per number, which Salon's",
                                           None),
    "a round under 5 s": (["--round-seconds", "1"], "--round-seconds",
                          "1 s is shorter than a round can be (5 s at least", None),
}
# Where each can be typed: the commands that take the settings of a play (odds
# knows no round length; size only the money).
COMMANDS = {"play": set(BAD), "odds": set(BAD) - {"a round under 5 s"}, "backtest": set(BAD), "sweep": set(BAD),
            "size": {"a loss limit above the balance"}}
# Folders for the records that cannot be had: each command's option for them.
FOLDER_OPTION = {"play": "--data", "odds": "--data", "size": "--data", "demo": "--data", "serve": "--data",
                 "backtest": "--out", "sweep": "--out"}
BAD_FOLDERS = {
    "a folder under a file": ("a-file/records", "'a-file' is a file, not a folder"),
    "a folder the system will not make": ("/proc/simtable-records", "cannot be made"),
    "a folder name too long for the file system": ("x" * 300 + "/records", "cannot be made: File name too long"),
}


def _snapshot(folder):
    return {p.relative_to(folder): p.read_bytes() if p.is_file() else None for p in folder.rglob("*")}


@pytest.fixture
def quiet_folder(tmp_path, monkeypatch):
    """A folder to run in, holding earlier records; the snapshot of it the refusal must leave."""
    monkeypatch.chdir(tmp_path)
    (tmp_path / "out").mkdir()
    (tmp_path / "out" / "records.csv").write_text("earlier plays\n")
    (tmp_path / "a-file").write_text("not a folder")
    return tmp_path, _snapshot(tmp_path)


def refused(capsys, argv):
    with pytest.raises(SystemExit) as exit_:
        cli.main(argv)
    err = capsys.readouterr().err
    assert exit_.value.code == 2 and "Traceback" not in err
    return err.strip().splitlines()[-1]


@pytest.mark.parametrize("command, kind", [(c, k) for c in COMMANDS for k in BAD if k in COMMANDS[c]])
def test_every_command_refuses_every_kind_of_bad_value_with_the_strategys_reading(quiet_folder, capsys,
                                                                                  command, kind):
    folder, before = quiet_folder
    given, option, why, reading = BAD[kind]
    line = refused(capsys, [command, *given, FOLDER_OPTION[command], "out"])
    assert line.startswith(f"python -m simtable {command}: error: argument {option}: ") and why in line, line
    assert reading is None or reading in line, line
    assert _snapshot(folder) == before


@pytest.mark.parametrize("command, kind", [(c, k) for c in FOLDER_OPTION for k in BAD_FOLDERS])
def test_every_command_refuses_a_folder_it_could_not_write_before_it_runs(quiet_folder, capsys, command, kind):
    folder, before = quiet_folder
    path, why = BAD_FOLDERS[kind]
    line = refused(capsys, [command, FOLDER_OPTION[command], path])
    assert line.startswith(f"python -m simtable {command}: error: argument {FOLDER_OPTION[command]}: ")
    assert why in line, line
    assert _snapshot(folder) == before


def test_a_folder_that_can_be_made_is_left_as_it_was_until_the_play_writes(quiet_folder, capsys):
    folder, before = quiet_folder
    assert options.data_folder("new/deeper") == "new/deeper"
    assert _snapshot(folder) == before


# Read as typed: the forms a person may use, and the reading the play gets.
ACCEPTED = [
    (["--mode", "manual", "--numbers", "3; 17 , 25", "--progression", "1x, 2x"], [False, [3, 17, 25], [1.0, 2.0]]),
    (["--mode", "manual", "--numbers", " 0 ", "--progression", "1;1.5; 2.5", "--base-unit", "1"],
     [False, [0], [1.0, 1.5, 2.5]]),
    (["--count", "37", "--progression", ".5x,1", "--base-unit", "0.2"], [True, 37, [0.5, 1.0]]),
    (["--table", "Salon"], [True, 5, [1.0]]),  # the table's smallest chip for a base unit
]


@pytest.mark.parametrize("given, reading", ACCEPTED, ids=[" ".join(g) for g, _ in ACCEPTED])
def test_accepted_forms_are_played_as_typed_and_said_before_the_play(tmp_path, capsys, given, reading):
    code = cli.main(["play", *given, "--spins", "3", "--seed", "1", "--no-chart", "--quiet", "--data",
                     str(tmp_path)])
    out = capsys.readouterr().out
    header = out.splitlines()[0]
    assert code in (0, 1) and header.startswith(f"=== play: {typed.describe(reading)} at ")
    assert f"settings {reading}" in out  # the closing summary: the reading the strategy played
    if "Salon" in given:
        assert "base unit 1.00," in header


@pytest.mark.parametrize("text", ["3 17 25", "3,,5", "3,3,17", "1_0", "3, 40", "[3, 17]", "07", "3;17", " 5 ", "0",
                                  "2x 4x", "1e2, 3x", ".5;5.", "1, 2x, 4", "1,0", "inf", "×2", "2X"])
def test_what_the_lab_takes_for_the_strategys_reading_is_the_module_itself(text):
    # The plain reference is the rules written out; the module is what plays.
    for field, make in (("numbers", lambda t: typed.form("manual", "", t, "1")),
                        ("progression", lambda t: typed.form("auto", 5, "", t)),
                        ("count", lambda t: typed.form("auto", t, "", "1"))):
        assert typed.strategy_reading(make(text)) == reference.process_halvern_data(make(text)), (field, text)
        assert typed.strategy_reading(make(text)) == Halvern.process_halvern_data(make(text))


# The pages: the table page's Start and its reading as the fields change, and the
# strategy page's save. Each kind above, typed into the page's fields.
START = dict(strategy="Halvern", squares_count="", pickMyNumber_center="", hlv_follow="true", hlv_count="5",
             hlv_numbers="", hlv_progression="1,2", play_table="Classic", play_balance="100", play_goal="10",
             play_loss_limit="50", play_base_unit="0.1", play_round_seconds="30", play_speed="1000", play_seed="")
PAGE_BAD = {  # the fields changed, the field refused, what the page calls it, what the refusal says
    "numbers separated by spaces": (dict(hlv_follow="false", hlv_numbers="3 17 25"), "hlv_numbers", "numbers",
                                    "'3 17 25': spaces alone do not separate items: put commas or semicolons "
                                    "between them; the strategy would read it as [0]"),
    "multipliers separated by spaces": (dict(hlv_progression="1 2 4"), "hlv_progression", "progression",
                                        "'1 2 4': spaces alone"),
    "an empty item": (dict(hlv_follow="false", hlv_numbers="3,,5"), "hlv_numbers", "numbers", "'3,,5': an empty"),
    "a repeated number": (dict(hlv_follow="false", hlv_numbers="3,3,17"), "hlv_numbers", "numbers",
                          "3 is given twice; the strategy would read it as [3, 17]"),
    "a number off the wheel": (dict(hlv_follow="false", hlv_numbers="3, 40"), "hlv_numbers", "numbers",
                               "40 is not a number of the wheel"),
    "a count of 38": (dict(hlv_count="38"), "hlv_count", "how many numbers",
                      "'38' is not a whole number 1 to 37; the strategy would read it as 37"),
    "numbers in automatic mode": (dict(hlv_numbers="3, 17"), "hlv_numbers", "numbers",
                                  "numbers are for manual mode"),
    "a loss limit above the balance": (dict(play_balance="10", play_loss_limit="50"), "play_loss_limit",
                                       "loss limit", "50 is more than the balance of 10"),
    "a stake of nothing": (dict(play_base_unit="0.004"), "play_base_unit", "base unit",
                           "0.004: step 0 (x1) stakes 0.00 per number, which is nothing"),
    "a stake the chips cannot make": (dict(play_table="Mini"), "play_base_unit", "base unit",
                                      "0.1: step 0 (x1) stakes 0.10 per number, which Mini's chips"),
    "a round under 5 s": (dict(play_round_seconds="1"), "play_round_seconds", "round length",
                          "1 s is shorter than a round can be (5 s at least"),
    "a seed that is not one": (dict(play_seed="-1"), "play_seed", "seed", "'-1' is negative"),
}
STRATEGY_FIELDS = {kind for kind, (changes, *_) in PAGE_BAD.items() if all(k.startswith("hlv_") for k in changes)}


@pytest.fixture(scope="module")
def page_server(tmp_path_factory):
    folder = tmp_path_factory.mktemp("pages")
    table = live.LiveTable(folder / "out", settings_dir=str(folder / "settings"))
    server = live.make_server(str(folder), table)
    thread = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.01}, daemon=True)
    thread.start()
    yield server.server_port, folder
    server.shutdown()
    server.server_close()


def _body(changes):
    return urllib.parse.urlencode({**START, **changes}).encode()


@pytest.mark.parametrize("kind", PAGE_BAD)
def test_the_pages_refuse_every_kind_of_bad_value_naming_the_field(page_server, kind):
    port, folder = page_server
    changes, field, label, why = PAGE_BAD[kind]
    (folder / "settings").mkdir(exist_ok=True)
    (folder / "settings" / "form_data.txt").write_text("left alone")
    status, _, body = post(port, path="/start", body=_body(changes))
    line = body.decode()
    assert status == 422 and line.startswith(f"{label}: ") and why in line and line.count("\n") == 1, line
    # The page's reading as the fields change says the same, beside the field.
    status, _, body = exchange(port, [f"GET /reading?{_body(changes).decode()} HTTP/1.1", f"Host: 127.0.0.1:{port}",
                                    f"Referer: http://127.0.0.1:{port}/"])
    preview = json.loads(body)
    assert status == 200 and preview["odds"] is None
    assert {"field": field, "message": line.strip()} in preview["refused"]
    if kind in STRATEGY_FIELDS:  # the strategy page saves its own form
        status, _, body = post(port, path="/save", body=_body(changes))
        assert status == 422 and body.decode() == line
    assert (folder / "settings" / "form_data.txt").read_text() == "left alone"
    assert not (folder / "out").exists()


def test_the_pages_reading_of_good_fields_and_their_odds_before_start(page_server):
    port, _ = page_server
    changes = dict(hlv_follow="false", hlv_numbers="3; 17 , 25", hlv_progression="1x, 2x")
    status, _, body = exchange(port, [f"GET /reading?{_body(changes).decode()} HTTP/1.1", f"Host: 127.0.0.1:{port}",
                                    f"Referer: http://127.0.0.1:{port}/"])
    preview = json.loads(body)
    assert status == 200 and preview["refused"] == []
    assert preview["settings"] == "[False, [3, 17, 25], [1.0, 2.0]]"
    assert preview["described"] == "manual, numbers [3, 17, 25], progression [1.0, 2.0]"
    odds = preview["odds"]
    assert odds is None or sum(odds["outcomes"].values()) == pytest.approx(1.0)


def test_the_strategy_page_saves_a_form_that_is_read_as_typed(page_server):
    port, folder = page_server
    changes = dict(hlv_follow="false", hlv_numbers="3; 17", hlv_progression="1, 2x")
    status, _, _ = post(port, path="/save", body=_body(changes))
    saved = json.loads((folder / "settings" / "form_data.txt").read_text())
    assert status == 200 and Halvern.process_halvern_data(saved) == [False, [3, 17], [1.0, 2.0]]
    assert form_server.check_saved_form({"squares_count": "3", "strategy": "Squares"}) is None  # not Halvern's
