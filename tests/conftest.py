import os
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent
HOST_DIR = ROOT / "simtable"

# The strategy module binds the host's modules when it is imported; the
# simulated host stands in for them.
if str(HOST_DIR) not in sys.path:
    sys.path.insert(0, str(HOST_DIR))


def run_python(code, *, host_path=True, cwd=None):
    """Runs code in a fresh interpreter; returns the completed process."""
    env = dict(os.environ)
    env["PYTHONPATH"] = str(HOST_DIR) if host_path else ""
    return subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)],
        capture_output=True, text=True, env=env, cwd=cwd, timeout=120,
    )


@pytest.fixture
def fresh_python():
    return run_python


def pytest_collection_modifyitems(items):
    # Whatever drives the browser is marked, so a run can leave it out with
    # -m "not browser" (the sanitizer run must: Chromium would inherit the
    # preloaded runtime).
    for item in items:
        if "browser" in getattr(item, "fixturenames", ()):
            item.add_marker(pytest.mark.browser)
