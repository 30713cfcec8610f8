import shutil

import pytest

# Halvern imports the host's modules by name as it is imported: the lab's
# stand-ins answer for them from here on, for every test module.
import simtable.host  # noqa: F401
from tests.helpers import run_python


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
