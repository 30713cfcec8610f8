import os
import shutil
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


def chromium_path():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    return None


@pytest.fixture(scope="module")
def browser():
    sync_api = pytest.importorskip("playwright.sync_api", reason="Playwright is not installed")
    executable = chromium_path()
    with sync_api.sync_playwright() as playwright:
        try:
            if executable:
                browser = playwright.chromium.launch(executable_path=executable, headless=True)
            else:
                # An installed Google Chrome where it is not on PATH (macOS, Windows).
                browser = playwright.chromium.launch(channel="chrome", headless=True)
        except sync_api.Error as err:
            if executable:
                raise
            pytest.skip(f"no Chromium or Chrome on this machine (tools/venv.sh installs Debian's Chromium "
                        f"when run as root): {err.message.splitlines()[0]}")
        yield browser
        browser.close()


def pytest_collection_modifyitems(items):
    # Whatever drives the browser is marked, so a run can leave it out with
    # -m "not browser" (the sanitizer run must: Chromium would inherit the
    # preloaded runtime).
    for item in items:
        if "browser" in getattr(item, "fixturenames", ()):
            item.add_marker(pytest.mark.browser)
