"""How soon and how fast the table's page hears of a play.

Run after the build:  .venv/bin/python -m bench.live_events [--rounds N] [--no-browser]

Starts `python -m simtable serve` on a free port, its folders in a scratch
folder, and plays at several paces (real seconds per 30-s round of the table,
the page's speed of 30/pace times real time). Each play is started
with the form the page sends and followed as the page follows it:

- stream: the server-sent events read straight off the socket: seconds from
  Start to the first round's event, then rounds and events per second over
  the next rounds, and seconds from Stop to the outcome;
- page: the same road in headless Chromium, timed from the click on Start to
  the first round drawn and then by the spin the page shows.
"""
import argparse
import http.client
import json
import os
import pathlib
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.parse

PACES = (3, 1, 0.3, 0.1, 0.01)
START = dict(strategy="Halvern", squares_count="", pickMyNumber_center="", hlv_follow="true", hlv_count="5",
             hlv_numbers="", hlv_progression="1,2,3,5", play_table="Classic", play_balance="1000",
             play_goal="500", play_loss_limit="900", play_base_unit="0.1", play_round_seconds="30", play_seed="")
TABLE_ROUND = 30  # seconds at the table, betting and spinning


def speed(pace):
    """The page's speed (times real time) that deals a round every pace real seconds."""
    return f"{TABLE_ROUND / pace:g}"


def serve(folder):
    env = dict(os.environ, APPDATA=str(folder / "appdata"))
    out = (folder / "server.out").open("w")
    process = subprocess.Popen([sys.executable, "-P", "-m", "simtable", "serve", "--port", "0", "--seed", "1",
                                "--data", str(folder / "out")], stdout=out, stderr=subprocess.DEVNULL,
                               stdin=subprocess.DEVNULL, cwd=folder, env=env)
    while not (found := re.search(r"http://127\.0\.0\.1:(\d+)/", (folder / "server.out").read_text())):
        if process.poll() is not None:
            sys.exit("the server did not start")
        time.sleep(0.05)
    return process, int(found[1])


def post(port, path, fields):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    conn.request("POST", path, urllib.parse.urlencode(fields),
                 {"Origin": f"http://127.0.0.1:{port}", "Content-Type": "application/x-www-form-urlencoded"})
    answer = conn.getresponse()
    body = answer.read()
    conn.close()
    if answer.status != 200:
        sys.exit(f"{path} refused: {body.decode().strip()}")
    return json.loads(body)


def stream(port, pace, rounds):
    """(first round after, rounds per second, events per second, outcome after Stop) for one play."""
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    conn.request("GET", "/events")
    response = conn.getresponse()  # kept: its file closes with it
    events = response.fp
    started = time.perf_counter()
    play = post(port, "/start", {**START, "play_speed": speed(pace)})["started"]
    kind, mine, first, stopped, counted, seen = None, False, None, None, 0, 0
    while line := events.readline():
        if line.startswith(b"event: "):
            kind = line[7:].strip().decode()
            continue
        if not line.startswith(b"data: "):
            continue
        data = json.loads(line[6:])
        mine = mine or (kind == "start" and data["play"] == play)  # a listener is first told the last play
        if not mine:
            continue
        if kind == "round" and first is None:
            first = time.perf_counter()
        elif first is not None and stopped is None:
            counted += 1
            seen += kind == "round"
            if seen == rounds:
                elapsed = time.perf_counter() - first
                stopped = time.perf_counter()
                post(port, "/stop", {})
        if kind == "end":
            conn.close()
            return first - started, seen / elapsed, counted / elapsed, time.perf_counter() - stopped
    sys.exit("the event stream ended before the play did")


def page(browser, port, pace, rounds):
    """(first round drawn after, rounds drawn per second) in Chromium, for one play."""
    tab = browser.new_page()
    tab.goto(f"http://127.0.0.1:{port}/")
    tab.wait_for_function("document.getElementById('connection').textContent.startsWith('connected')")
    frame = tab.frame_locator("#strategy_frame")
    frame.locator("#option_menu_strategy").select_option("Halvern")
    frame.locator("#hlv_follow").select_option("true")
    frame.locator("#hlv_count").fill("5")
    frame.locator("#hlv_progression").fill("1,2,3,5")
    for name in ("balance", "goal", "loss_limit"):
        tab.fill(f"#play_{name}", START[f"play_{name}"])
    # A speed the page does not offer is one the server still takes.
    tab.evaluate("""(speed) => {
        const choice = document.getElementById('play_speed');
        if (![...choice.options].some((option) => option.value === speed)) choice.add(new Option(speed, speed));
        choice.value = speed;
    }""", speed(pace))
    # The page is first drawn the last play; the one started here is the next.
    play = int(tab.evaluate("document.body.dataset.play || '0'")) + 1
    spin = f"((document.body.dataset.play === '{play}' && Number(document.getElementById('spin').textContent)) || 0)"
    started = time.perf_counter()
    tab.click("#start")
    tab.wait_for_function(f"{spin} >= 1", timeout=120_000, polling=5)
    first = time.perf_counter()
    begin = tab.evaluate(spin)
    tab.wait_for_function(f"{spin} >= {begin + rounds}", timeout=300_000, polling=5)
    elapsed = time.perf_counter() - first
    drawn = tab.evaluate(spin) - begin
    tab.click("#stop")
    tab.wait_for_selector("#outcome", state="visible", timeout=120_000)
    tab.close()
    return first - started, drawn / elapsed


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=10, help="rounds timed at each pace (default 10)")
    parser.add_argument("--no-browser", action="store_true", help="the stream only")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as scratch:
        process, port = serve(pathlib.Path(scratch))
        try:
            print(f"{args.rounds} rounds timed at each pace; the table's own round lasts 30 s")
            for pace in PACES:
                first, rounds, events, ending = stream(port, pace, args.rounds)
                print(f"stream, a round every {pace:>4} s: first round {first:6.3f} s after Start; "
                      f"{rounds:6.1f} rounds/s, {events:7.1f} events/s; outcome {ending:5.3f} s after Stop")
            chromium = shutil.which("chromium")
            if not args.no_browser and chromium:
                from playwright.sync_api import sync_playwright

                with sync_playwright() as playwright:
                    browser = playwright.chromium.launch(executable_path=chromium, headless=True)
                    for pace in PACES:
                        first, rounds = page(browser, port, pace, args.rounds)
                        print(f"page,   a round every {pace:>4} s: first round drawn {first:6.3f} s after the click; "
                              f"{rounds:6.1f} rounds drawn/s")
                    browser.close()
        finally:
            process.send_signal(signal.SIGINT)
            process.wait(60)


if __name__ == "__main__":
    main()
