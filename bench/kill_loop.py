"""Kills `play` at seeded random moments, again and again, and checks the records after each.

Run after the build:  .venv/bin/python -m bench.kill_loop [--kills N] [--seed S]

Each round starts `python -m simtable play` into one data folder and, after a
delay drawn from the seed (0 to --longest seconds), sends it SIGKILL or
SIGTERM (drawn too), or lets it finish. After every round the folder must
hold whole plays only: as many records.csv rows, e-mails and charts as
plays.csv rows, two series rows per play, every chart a whole PNG, and no
temporary file once the next play has started. Prints how many plays were
killed before, during and after their records were written, and fails at
the first folder that is not whole.
"""

import argparse
import csv
import pathlib
import random
import signal
import subprocess
import sys
import tempfile
import time

from simtable import files
from simtable import records as records_mod

PNG_END = b"IEND\xaeB`\x82"


def _rows(path):
    if not path.exists():
        return []
    with open(path, newline="", encoding="utf-8") as f:
        return list(csv.reader(f))[1:]


def check(data):
    """Raises AssertionError unless data holds whole plays only; returns how many."""
    files.recover(data)
    paths = records_mod.Paths(data)
    plays = _rows(paths.plays)
    records = _rows(paths.records)
    series = _rows(paths.series)
    emails = list(paths.outbox.glob("*.eml")) if paths.outbox.exists() else []
    charts = list(paths.charts.glob("*.png")) if paths.charts.exists() else []
    assert all(len(r) == len(records_mod.PLAY_FIELDS) for r in plays), "a plays.csv row is not whole"
    assert all(len(r) == len(records_mod.RECORD_FIELDS) for r in records), "a records.csv row is not whole"
    assert len(records) == len(plays), f"{len(records)} records for {len(plays)} plays"
    assert len(series) == 2 * len(plays), f"{len(series)} series rows for {len(plays)} plays"
    assert len(emails) == len(plays), f"{len(emails)} e-mails for {len(plays)} plays"
    assert len(charts) == len(plays), f"{len(charts)} charts for {len(plays)} plays"
    assert all(c.read_bytes().endswith(PNG_END) for c in charts), "a chart is cut short"
    left = [p for p in pathlib.Path(data).rglob("*.partial")]
    assert not left, f"left behind: {left}"
    return len(plays)


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--kills", type=int, default=60, help="rounds")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--longest", type=float, default=3.0, help="longest delay before the signal, seconds")
    args = p.parse_args(argv)
    draw = random.Random(args.seed)
    counts = {}  # (signal, recorded or not) -> rounds
    with tempfile.TemporaryDirectory() as folder:
        data = pathlib.Path(folder) / "data"
        plays = 0
        for n in range(args.kills):
            delay = draw.uniform(0, args.longest)
            how = draw.choice(("SIGKILL", "SIGKILL", "SIGTERM", None))
            proc = subprocess.Popen(
                [sys.executable, "-m", "simtable", "play", "--seed", str(n), "--spins", "200", "--quiet",
                 "--name", f"p{n}", "--data", str(data)],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if how is not None:
                time.sleep(delay)
                proc.send_signal(getattr(signal, how))
            proc.wait(timeout=300)
            before, plays = plays, check(data)
            assert plays in (before, before + 1), f"round {n}: {before} plays, then {plays}"
            key = (how or "none", "recorded" if plays > before else "taken back or not begun")
            counts[key] = counts.get(key, 0) + 1
            print(f"round {n}: {how or 'none'} after {delay:.2f} s, exit {proc.returncode}; "
                  f"{plays} whole plays", flush=True)
    for (how, what), n in sorted(counts.items()):
        print(f"{how}: {n} rounds, {what}")
    print(f"{args.kills} rounds; every folder held whole plays only")


if __name__ == "__main__":
    main()
