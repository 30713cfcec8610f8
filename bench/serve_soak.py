"""A long-running `serve`: many plays and requests, and the server's memory as they go.

Run after the build:  .venv/bin/python -m bench.serve_soak [--plays 200] [--requests-per-play 10]

Starts `python -m simtable serve` in a process of its own (its settings and
records in a temporary folder) and, in a bounded loop, starts a play, asks
the page's other questions while it runs (the state, the page files, the
best chip, and requests the server must refuse: another site's, a target
naming another server, a best chip for a foreign page), and waits for the
play's end. The server's resident memory (RSS) is read after play 20 and
after the last; the run fails if the last is more than 10 % above the
first. Prints both, the requests made and the time taken.
"""

import argparse
import http.client
import json
import os
import pathlib
import re
import signal
import subprocess
import sys
import tempfile
import time
import urllib.parse

import psutil

START = urllib.parse.urlencode(dict(
    strategy="Halvern", squares_count="", pickMyNumber_center="", hlv_follow="true", hlv_count="5", hlv_numbers="",
    hlv_progression="1,2", play_table="Classic", play_balance="100", play_goal="10", play_loss_limit="50",
    play_base_unit="0.1", play_round_seconds="0.1"))
BEST = "/best-chip?play_table=Classic&play_balance=100&play_goal=10&play_loss_limit=50"
GROWTH = 0.10
FIRST_READING = 20


def request(port, method, path, body=None, headers=()):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    own = f"127.0.0.1:{port}"
    head = {"Host": own, **dict(headers)}
    if body is not None:
        head.update({"Origin": f"http://{own}", "Content-Type": "application/x-www-form-urlencoded"})
    try:
        conn.request(method, path, body=body, headers=head)
        answer = conn.getresponse()
        return answer.status, answer.read()
    finally:
        conn.close()


def side_requests(port, n):
    """n of the page's other requests, cycling through what a page (or another site) asks."""
    own = f"http://127.0.0.1:{port}/"
    kinds = [
        ("GET", "/state", None, ()),
        ("GET", "/", None, ()),
        ("GET", "/table.js", None, ()),
        ("GET", "/strategy/", None, ()),
        ("GET", BEST, None, (("Referer", own),)),
        ("GET", BEST, None, (("Referer", "http://evil.example/"),)),
        ("POST", "http://evil.example/start", START, ()),
        ("GET", "/files/records.csv", None, ()),
        ("POST", "/start", START, (("Origin", "http://evil.example"),)),
        ("GET", "/nowhere", None, ()),
    ]
    for i in range(n):
        method, path, body, headers = kinds[i % len(kinds)]
        request(port, method, path, body, headers)


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--plays", type=int, default=200)
    p.add_argument("--requests-per-play", type=int, default=10)
    p.add_argument("--spins", type=int, default=5, help="a table closes after this many spins")
    args = p.parse_args(argv)
    started = time.monotonic()
    with tempfile.TemporaryDirectory() as folder:
        folder = pathlib.Path(folder)
        env = dict(os.environ, APPDATA=str(folder / "appdata"))
        out = (folder / "server.out").open("w")
        server = subprocess.Popen([sys.executable, "-m", "simtable", "serve", "--port", "0", "--spins",
                                   str(args.spins), "--data", str(folder / "data")],
                                  stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, env=env)
        try:
            deadline = time.monotonic() + 120
            while not (found := re.search(r"http://127\.0\.0\.1:(\d+)/", (folder / "server.out").read_text())):
                if server.poll() is not None or time.monotonic() > deadline:
                    sys.exit("the server did not start")
                time.sleep(0.1)
            port = int(found[1])
            rss = psutil.Process(server.pid)
            requests = 0
            readings = {}
            for n in range(1, args.plays + 1):
                status, body = request(port, "POST", "/start", START)
                requests += 1
                if status != 200:
                    sys.exit(f"play {n}: Start answered {status} {body!r}")
                side_requests(port, args.requests_per_play)
                requests += args.requests_per_play
                deadline = time.monotonic() + 120  # a play of a few spins; bounded all the same
                while json.loads(request(port, "GET", "/state")[1])["playing"]:
                    requests += 1
                    if time.monotonic() > deadline:
                        sys.exit(f"play {n} did not end within 120 s")
                    time.sleep(0.05)
                if n in (FIRST_READING, args.plays):
                    readings[n] = rss.memory_info().rss
                    print(f"after play {n}: RSS {readings[n] / 2**20:.1f} MiB, {requests} requests", flush=True)
            plays = len((folder / "data" / "plays.csv").read_text().splitlines()) - 1
        finally:
            server.send_signal(signal.SIGINT)
            server.wait(120)
            out.close()
    first, last = readings[FIRST_READING], readings[args.plays]
    growth = last / first - 1
    print(f"{plays} plays recorded, {requests} requests in {time.monotonic() - started:.0f} s; RSS after play "
          f"{FIRST_READING} {first / 2**20:.1f} MiB, after play {args.plays} {last / 2**20:.1f} MiB "
          f"({100 * growth:+.1f} %, bound {100 * GROWTH:.0f} %)")
    if growth > GROWTH:
        sys.exit("the server's memory grew past the bound")


if __name__ == "__main__":
    main()
