"""The simulated host's web face as a person starts it: python -m simtable serve, in a process of its own.

Its settings folder (APPDATA) and its data folder lie under one folder of
the test's; its standard output, where the play's log is echoed, goes to a
file there, so a long play never waits on a pipe nobody reads.
"""
import contextlib
import dataclasses
import os
import pathlib
import re
import signal
import subprocess
import sys
import time

from simtable import records as records_mod


@dataclasses.dataclass
class Served:
    url: str
    port: int
    settings: pathlib.Path  # the saved form file
    data: records_mod.Paths
    process: subprocess.Popen
    out: pathlib.Path
    err: pathlib.Path


@contextlib.contextmanager
def serving(folder, *args, modules=None):
    """Runs the server until the block ends (then as Ctrl-C ends it); modules: a folder of
    further modules it may import."""
    folder = pathlib.Path(folder)
    env = dict(os.environ, APPDATA=str(folder / "appdata"))
    env.pop("PYTHONPATH", None)
    if modules is not None:
        env["PYTHONPATH"] = str(modules)
    out, err = folder / "server.out", folder / "server.err"
    with out.open("w") as stdout, err.open("w") as stderr:
        process = subprocess.Popen(
            [sys.executable, "-P", "-m", "simtable", "serve", "--port", "0", "--data", str(folder / "out"), *args],
            stdout=stdout, stderr=stderr, stdin=subprocess.DEVNULL, cwd=folder, env=env)
    try:
        deadline = time.monotonic() + 60
        while not (found := re.search(r"http://127\.0\.0\.1:(\d+)/", out.read_text())):
            if process.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError(f"the server did not start: {err.read_text()}")
            time.sleep(0.05)
        yield Served(found[0], int(found[1]), folder / "appdata" / "Brokmere_Roulette" / "form_data.txt",
                     records_mod.Paths(folder / "out"), process, out, err)
    finally:
        if process.poll() is None:
            process.send_signal(signal.SIGINT)
            try:
                code = process.wait(60)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
                raise AssertionError("Ctrl-C did not end the server") from None
            assert code == 130, f"the server ended with {code}, not 130 as after a Ctrl-C: {err.read_text()}"
