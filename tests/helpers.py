"""What tests of both homes share: the repository's root and a fresh interpreter."""
import os
import subprocess
import sys
import textwrap
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
# A fresh interpreter has the lab's stand-ins answer for the host's modules,
# as the suite's own has (tests/conftest.py): the strategy imports them by
# name as it is imported.
SEAT_HOST = "import simtable.host\n"


def run_python(code, *, cwd=None):
    """Runs code in a fresh interpreter; returns the completed process.

    The interpreter is the suite's own, so the installed modules (the
    strategy, the installer and the simulated host's stand-ins) are the ones
    it imports."""
    env = dict(os.environ)
    env.pop("PYTHONPATH", None)
    return subprocess.run(
        [sys.executable, "-c", SEAT_HOST + textwrap.dedent(code)],
        capture_output=True, text=True, env=env, cwd=cwd, timeout=120,
    )
