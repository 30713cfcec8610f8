"""The simulated host's web face without a browser: its request rules on every route, its closing, its odds."""
import http.client
import json
import os
import pathlib
import signal
import subprocess
import sys
import threading
import urllib.parse

import pytest

from simtable import form_server, live
from tests.lab import live_server
from tests.lab.raw_http import exchange, post

START = urllib.parse.urlencode(dict(
    strategy="Halvern", squares_count="", pickMyNumber_center="", hlv_follow="true", hlv_count="5", hlv_numbers="",
    hlv_progression="1,2", play_table="Classic", play_balance="1000", play_goal="500", play_loss_limit="900",
    play_base_unit="0.1", play_round_seconds="30", play_speed="1000", play_seed="")).encode()


@pytest.fixture(scope="module")
def served(tmp_path_factory):
    with live_server.serving(tmp_path_factory.mktemp("live")) as served:
        yield served


def state(served):
    status, _, body = exchange(served.port, ["GET /state HTTP/1.1", f"Host: 127.0.0.1:{served.port}"])
    assert status == 200
    return json.loads(body)


def events(served, until, timeout=30):
    """The play's events (kind, data) as they come, up to the first for which until(kind, data) holds."""
    conn = http.client.HTTPConnection("127.0.0.1", served.port, timeout=timeout)
    conn.request("GET", "/events")
    stream = conn.getresponse()
    seen, kind = [], None
    try:
        while line := stream.fp.readline():
            if line.startswith(b"event: "):
                kind = line[7:].strip().decode()
            elif line.startswith(b"data: "):
                seen.append((kind, json.loads(line[6:])))
                if until(*seen[-1]):
                    return seen
    finally:
        conn.close()
    raise AssertionError(f"the stream ended after {seen}")


def get(path, *headers):
    """A GET of path; in headers, {own} is this server's host."""
    return lambda port, host: exchange(port, [f"GET {path} HTTP/1.1", f"Host: {host}",
                                              *(h.format(own=f"127.0.0.1:{port}") for h in headers)])


BEST = "/best-chip?play_table=Classic&play_balance=100&play_goal=10&play_loss_limit=50"
OWN_PAGE = "Referer: http://{own}/"


def post_to(path, **changes):
    return lambda port, host: post(port, **{"path": path, "body": START, "host": host, **changes})


@pytest.mark.parametrize("request_of, status", [
    pytest.param(post_to("/start", origin="http://evil.example"), 403, id="start from another site"),
    pytest.param(post_to("/start", host="evil.example:{port}", origin="http://evil.example:{port}"), 421,
                 id="start through a rebound name"),
    pytest.param(post_to("/stop", origin="http://evil.example"), 403, id="stop from another site"),
    pytest.param(post_to("/start", content_type="text/plain"), 415, id="start not a form"),
    pytest.param(post_to("/start", length="70000"), 413, id="start too long"),
    pytest.param(post_to("/start", body=START.replace(b"play_goal=500", b"play_goal=1e308")), 422,
                 id="start with a goal past what the table counts"),
    pytest.param(get("/best-chip?play_table=Classic&play_balance=100.005&play_goal=10&play_loss_limit=50",
                     OWN_PAGE), 422, id="best chip for an amount that is not whole cents"),
    pytest.param(get(BEST), 403, id="best chip asked by no page"),
    pytest.param(get(BEST, "Referer: http://evil.example/"), 403, id="best chip for another site's page"),
    pytest.param(get(BEST, "Origin: http://evil.example"), 403, id="best chip for another site's script"),
    pytest.param(get(BEST, OWN_PAGE, "Sec-Fetch-Site: cross-site"), 403, id="best chip the browser says is foreign"),
    pytest.param(post_to("http://evil.example/start"), 421, id="start with another server in the target"),
    pytest.param(get("http://evil.example/state"), 421, id="state with another server in the target"),
    pytest.param(get("//evil.example/state"), 404, id="state with a network path as target, read as a path"),
    pytest.param(lambda port, host: get("/events")(port, "evil.example"), 421, id="events for another host"),
    pytest.param(lambda port, host: get("/state")(port, f"localhost:{port + 1}"), 421, id="state on another port"),
    pytest.param(get("/files/records.csv"), 404, id="records before any play"),
    pytest.param(get("/files/../records.csv"), 404, id="a path out of the files"),
    pytest.param(get("/strategy/../../etc/passwd"), 404, id="a path out of the strategy page"),
    pytest.param(get("/table.js/../../live.py"), 404, id="a path out of the table page"),
])
def test_every_route_meets_the_rules(served, request_of, status):
    got, headers, body = request_of(served.port, f"127.0.0.1:{served.port}")
    assert got == status and headers["Content-Type"] == "text/plain; charset=utf-8"
    assert body.endswith(b"\n") and body.count(b"\n") == 1
    assert not served.settings.exists() and state(served)["playing"] is False


def test_closing_the_server_ends_the_play_and_records_it_whole(tmp_path):
    with live_server.serving(tmp_path) as served:
        status, _, _ = post(served.port, path="/start", body=START)
        assert status == 200
        events(served, until=lambda kind, data: kind == "round" and data["spin"] >= 3)
        served.process.send_signal(signal.SIGTERM)
        assert served.process.wait(60) == 0
    assert "closing: the play under way ends at the table's closing" in served.err.read_text()
    records = served.data.records.read_text().splitlines()
    assert len(records) == 2 and records[0].startswith("date,") and ",Halvern,0.10,1000.00,500.00," in records[1]
    series = served.data.series.read_text().splitlines()
    assert [row.split(",")[:2] for row in series[1:]] == [["live", "spins"], ["live", "balances"]]
    assert len(list(served.data.outbox.glob("*.eml"))) == 1 and len(list(served.data.charts.glob("*.png"))) == 1


ODDS_STAND_IN = '''
"""Answers shaped as the exact odds module's, made of what it was asked."""
import types

from simtable.host import Wheelhand

def best_base_unit(casino, table, currency, initial_balance, goal, max_loss):
    chips = Wheelhand.get_base_units(casino, table, currency)
    return chips[-1], goal / (goal + max_loss)

def play_odds(base_unit, initial_balance, goal, max_loss, settings, max_per_number=None, *, chips=None):
    if base_unit == chips[-1]:
        raise ValueError("base_unit: a stake no chips make")
    # The table's second chip gives the best chance, the host's best (its largest) none.
    won = 0.75 if base_unit == chips[1] else 0.5
    return types.SimpleNamespace(
        outcomes={"Won": won, "Lost": 0.25, "Tied": 0.0, "Table Limit": 0.75 - won},
        expected_profit=[base_unit, initial_balance, goal, max_loss, max_per_number, chips[0]],
        expected_bets=settings, final_balances=[])
'''


def test_the_odds_of_the_table_and_of_the_play(tmp_path):
    (tmp_path / "modules").mkdir()
    (tmp_path / "modules" / "Halvern_Odds.py").write_text(ODDS_STAND_IN)
    with live_server.serving(tmp_path, modules=tmp_path / "modules") as served:
        assert state(served)["odds"] is True
        query = "play_table=Salon&play_balance=1000&play_goal=200&play_loss_limit=600"
        status, _, body = get(f"/best-chip?{query}", OWN_PAGE)(served.port, f"127.0.0.1:{served.port}")
        # Without the strategy's fields, the host's sizing run's chip alone, and why not the player's.
        assert status == 200 and json.loads(body) == {
            "base_unit": 500, "probability": 0.25, "run": "13 numbers at one base unit each, to the goal or the "
            "loss limit", "own": None, "own_note": "not while the strategy's fields are refused (strategy: "
            "missing)"}
        strategy = "strategy=Halvern&hlv_follow=false&hlv_numbers=3,17&hlv_progression=1,2x"
        status, _, body = get(f"/best-chip?{query}&{strategy}", OWN_PAGE)(served.port, f"127.0.0.1:{served.port}")
        assert status == 200 and json.loads(body)["own"] == {
            "base_unit": 5, "won": 0.75, "settings": "manual, numbers [3, 17], progression [1.0, 2.0]"}
        # The target may name the server too, where it names this one.
        status, _, body = get(f"http://127.0.0.1:{served.port}/best-chip?{query}",
                              "Sec-Fetch-Site: same-origin", OWN_PAGE)(served.port, f"127.0.0.1:{served.port}")
        assert status == 200 and json.loads(body)["base_unit"] == 500
        status, _, _ = post(served.port, path="/start", body=START)
        seen = events(served, until=lambda kind, data: kind == "round")
        odds = dict(seen)["odds"]
        assert odds == {"outcomes": {"Won": 0.5, "Lost": 0.25, "Tied": 0.0, "Table Limit": 0.25},
                        "expected_profit": [0.1, 1000.0, 500.0, 900.0, 100, 0.1],
                        "expected_bets": [True, 5, [1.0, 2.0]]}
        status, _, body = get(f"/best-chip?{query}", OWN_PAGE)(served.port, f"127.0.0.1:{served.port}")
        assert status == 409 and body == b"the best chip is worked out between plays\n"


def test_a_start_whose_table_cannot_be_set_keeps_the_saved_settings(tmp_path, monkeypatch):
    saved = pathlib.Path(form_server.save_form({"hlv_count": "9"}, tmp_path))
    before = saved.read_bytes()

    def new_table(setup, clock):
        raise OverflowError("no table for that")

    monkeypatch.setattr(live.play_mod, "new_table", new_table)
    table = live.LiveTable(tmp_path / "out", settings_dir=tmp_path)
    with pytest.raises(OverflowError):
        table.start(form_server.parse_form(START.decode()))
    assert saved.read_bytes() == before and not table.playing


def test_a_page_that_resumes_the_events_is_sent_each_event_once():
    log = live.EventLog()
    log.begin()
    for n in range(3):
        log.publish("round", {"spin": n})
    # Ids as the page hands back the last it saw; nonsense starts the play over.
    for last_seen, first in [(None, 0), (f"{log.run}.1.1", 1), (f"{log.run}.1.-3", 0), ("x.1.1", 0),
                             (f"{log.run}.1.9", 3)]:
        sent = []
        for event in log.follow(last_seen, heartbeat=0):
            if event is None:
                break
            sent.append(event)
        assert sent == [(f"{log.run}.1.{n + 1}", "round", f'{{"spin": {n}}}') for n in range(first, 3)], last_seen


def test_a_stop_ends_a_play_still_waiting_for_its_settings_and_the_next_start_is_taken(tmp_path, monkeypatch):
    real_save = form_server.save_form

    def emptied(form, folder=None):
        # As when another reader took the form first: the play finds nothing and waits.
        path = real_save(form, folder)
        pathlib.Path(path).write_text("")
        return path

    monkeypatch.setattr(live.form_server, "save_form", emptied)
    monkeypatch.setenv("APPDATA", str(tmp_path / "appdata"))  # where the strategy reads its form
    table = live.LiveTable(tmp_path / "out")
    table.start(form_server.parse_form(START.decode()))
    table.stop()
    table._thread.join(120)
    assert not table._thread.is_alive() and not table.playing
    kind, ending = table.events._events[-1]
    assert kind == "end" and "stopped before the strategy had its settings" in json.loads(ending)["closed"]
    assert len((tmp_path / "out" / "plays.csv").read_text().splitlines()) == 2  # recorded, with no outcome
    monkeypatch.setattr(live.form_server, "save_form", real_save)
    table.start(form_server.parse_form(START.decode()))
    assert table.playing
    table.close()
    assert not table.playing


def test_a_second_server_on_one_settings_folder_says_so_in_one_line(tmp_path):
    (tmp_path / "first").mkdir()
    with live_server.serving(tmp_path / "first") as served:
        env = dict(os.environ, APPDATA=str(tmp_path / "first" / "appdata"))
        second = subprocess.run([sys.executable, "-P", "-m", "simtable", "serve", "--port", "0",
                                 "--data", str(tmp_path / "second")], capture_output=True, text=True, env=env,
                                timeout=120)
        assert second.returncode == 1
        err = second.stderr.strip().splitlines()
        assert len(err) == 1 and f"another live server (process {served.process.pid})" in err[0]
        assert state(served)["playing"] is False  # the first one serves on
    assert not (tmp_path / "second").exists()


@pytest.mark.skipif(os.name != "posix", reason="folder modes are POSIX's")
def test_the_settings_folder_is_made_private_whatever_the_umask(tmp_path):
    previous = os.umask(0)
    try:
        form_server.save_form({"hlv_count": "5"}, tmp_path / "appdata" / "Brokmere_Roulette")
        open_to_all = tmp_path / "loose"
        open_to_all.mkdir(mode=0o777)
        form_server.save_form({"hlv_count": "5"}, open_to_all)
    finally:
        os.umask(previous)
    for folder in (tmp_path / "appdata" / "Brokmere_Roulette", open_to_all):
        assert folder.stat().st_mode & 0o777 == 0o700


def test_a_start_does_not_wait_for_a_best_chip_being_worked_out(tmp_path, monkeypatch):
    monkeypatch.setenv("APPDATA", str(tmp_path / "appdata"))
    asked, answer = threading.Event(), threading.Event()

    def slow_best_chip(profile, balance, goal, loss_limit):
        asked.set()
        assert answer.wait(120)
        return profile.chips[0], 0.5

    monkeypatch.setattr(live.exact, "best_chip", slow_best_chip)
    table = live.LiveTable(tmp_path / "out")
    query = form_server.parse_form(BEST.partition("?")[2])
    answers = []
    asking = threading.Thread(target=lambda: answers.append(table.best_chip(query)))
    asking.start()
    assert asked.wait(120)
    with pytest.raises(form_server.Refused, match="another best chip is being worked out"):
        table.best_chip(query)  # one at a time
    table.start(form_server.parse_form(START.decode()))  # taken while the odds are still being worked out
    assert table.playing
    answer.set()
    asking.join(120)
    table.close()
    assert answers == [{"base_unit": 0.1, "probability": 0.5, "run": live.exact.SIZING_PLAY, "own": None,
                        "own_note": "not while the strategy's fields are refused (strategy: missing)"}]
