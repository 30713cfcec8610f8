"""Times reading a spins file: results checked per second, and read from a start per second.

Run after the build:  .venv/bin/python -m bench.spins_file [--spins N]

Writes N results (default 10 million) from a seeded wheel to a temporary
file in each layout (one a line; ten a line, comma-separated; a CSV with a
time column) and times the checking pass (spins_file.read), a full read of
the results (SpinsFile.results), reading the last play's worth of results
from the middle of the file (a seek to the note before it), and loading the
file into the wheel check's array. Prints results per second and the
notes the reader keeps: the file is never held whole as Python objects.
"""

import argparse
import os
import tempfile
import time

import numpy as np

from simtable import spins_file, wheel_check


def write(path, results, layout):
    with open(path, "w", encoding="ascii") as f:
        if layout == "one a line":
            for start in range(0, len(results), 1 << 20):
                f.write("\n".join(map(str, results[start:start + (1 << 20)].tolist())) + "\n")
        elif layout == "ten a line":
            rows = results.reshape(-1, 10)
            for start in range(0, len(rows), 1 << 17):
                f.write("".join(", ".join(map(str, row)) + "\n" for row in rows[start:start + (1 << 17)].tolist()))
        else:
            f.write("time,number\n")
            for start in range(0, len(results), 1 << 20):
                chunk = results[start:start + (1 << 20)].tolist()
                f.write("".join(f"{start + i},{n}\n" for i, n in enumerate(chunk)))


def timed(what, n, work):
    began = time.perf_counter()
    value = work()
    seconds = time.perf_counter() - began
    print(f"  {what:<44} {seconds:7.2f} s  {n / seconds / 1e6:6.2f} M results/s")
    return value


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--spins", type=int, default=10_000_000)
    args = p.parse_args()
    n = args.spins - args.spins % 10
    results = np.random.default_rng(1).integers(0, 37, size=n, dtype=np.uint8)
    print(f"{n:,} results; load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
    with tempfile.TemporaryDirectory(prefix="spins-bench-") as folder:
        for layout in ("one a line", "ten a line", "csv"):
            path = os.path.join(folder, "spins.txt")
            write(path, results, layout)
            print(f"{layout} ({os.path.getsize(path) / 1e6:.0f} MB):")
            spins = timed("check the whole file (read)", n, lambda: spins_file.read(path))
            assert spins.count == n
            count = timed("read every result (results)", n, lambda: sum(1 for _ in spins.results()))
            assert count == n
            middle = n // 2 + 12_345
            few = timed("read 1,000 results from the middle", 1000,
                        lambda: list(zip(range(1000), spins.results(middle))))
            assert [r for _, r in few] == results[middle:middle + 1000].tolist()
            loaded = timed("load into the wheel check's array", n, lambda: wheel_check.load(spins))
            assert np.array_equal(loaded, results)
            print(f"  kept of the file: its count and {len(spins.checkpoints)} notes of where lines start")
            del loaded


if __name__ == "__main__":
    main()
