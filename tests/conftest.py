import os
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent


def run_python(code, *, cwd=None):
    """Runs code in a fresh interpreter; returns the completed process.

    The interpreter is the suite's own, so the installed modules (the
    strategy, the installer and the simulated host's stand-ins) are the ones
    it imports."""
    env = dict(os.environ)
    env.pop("PYTHONPATH", None)
    return subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)],
        capture_output=True, text=True, env=env, cwd=cwd, timeout=120,
    )


@pytest.fixture
def fresh_python():
    return run_python
