"""The simulated host's web face in headless Chromium: from the strategy form to a play watched live and its records.

The server runs as `python -m simtable serve` in a process of its own; its
play, started from the page, calls the strategy with number 0, so the
strategy reads the form the page saved.
"""
import csv
import re
import urllib.parse

import pytest

from tests.lab import live_server

GOOD = dict(strategy="Halvern", follow="true", count="5", numbers="", progression="1,2,3,5",
            table="Classic", balance="1000", goal="500", loss_limit="900", base_unit="0.1", round_seconds="30",
            speed="100")


@pytest.fixture(scope="module")
def served(tmp_path_factory):
    with live_server.serving(tmp_path_factory.mktemp("live"), "--seed", "7") as served:
        yield served


def refused(msg):
    """A refused Start or Stop, or a best chip asked for with bad fields or
    during a play: the page shows the server's answer (or hides the best chip);
    the browser's console notes it too."""
    path = urllib.parse.urlsplit(msg.location["url"]).path
    return msg.text.startswith("Failed to load resource") and path.endswith(("/start", "/stop", "/best-chip"))


def open_page(browser, url):
    page = browser.new_page(viewport={"width": 1400, "height": 1000})
    errors = []
    page.on("pageerror", lambda error: errors.append(str(error)))
    page.on("console", lambda msg: errors.append(msg.text) if msg.type == "error" and not refused(msg) else None)
    page.goto(url)
    page.wait_for_function("document.getElementById('connection').textContent.startsWith('connected')")
    return page, errors


@pytest.fixture
def page(browser, served):
    page, errors = open_page(browser, served.url)
    yield page
    page.close()
    assert errors == [], "the page's script failed"


def fill(page, **changes):
    fields = {**GOOD, **changes}
    frame = page.frame_locator("#strategy_frame")
    frame.locator("#option_menu_strategy").select_option(fields["strategy"])
    if fields["strategy"] == "Halvern":
        frame.locator("#hlv_follow").select_option(fields["follow"])
        frame.locator("#hlv_count" if fields["follow"] == "true" else "#hlv_numbers").fill(
            fields["count"] if fields["follow"] == "true" else fields["numbers"])
        frame.locator("#hlv_progression").fill(fields["progression"])
    else:
        frame.locator("#squares_count").fill("3")
    page.select_option("#play_table", fields["table"])
    for name in ("balance", "goal", "loss_limit", "base_unit"):
        page.fill(f"#play_{name}", fields[name])
    page.select_option("#play_round_seconds", fields["round_seconds"])


def message(page, starting):
    page.wait_for_function("(start) => document.getElementById('message').textContent.startsWith(start)",
                           arg=starting, timeout=10_000)
    return page.text_content("#message")


@pytest.mark.parametrize("changes, refusal", [
    (dict(balance="-5"), "balance: '-5' is not a positive number"),
    (dict(base_unit="abc"), "base unit: 'abc' is not a number"),
    (dict(round_seconds="10", goal="0"), "goal: '0' is not a positive number"),
    (dict(progression="1,x"), "progression: 'x' in '1,x' is not a positive multiplier"),
    (dict(follow="false", numbers="3, 99"), "numbers: '99' in '3, 99' is not a number of the wheel (0 to 36)"),
    (dict(strategy="Squares"), "strategy: this table plays Halvern only, not 'Squares'"),
    (dict(progression=""), "Fill in the strategy form first"),
])
def test_a_bad_field_is_refused_on_the_page(page, served, changes, refusal):
    served.settings.parent.mkdir(parents=True, exist_ok=True)
    served.settings.write_bytes(b"left alone")
    fill(page, **changes)
    page.click("#start")
    assert message(page, refusal[:6]).startswith(refusal)
    assert page.get_attribute("#message", "class") == "error"
    assert served.settings.read_bytes() == b"left alone"
    assert page.is_disabled("#stop")


# One round as the page draws it, read at one moment: the chips on the layout,
# the round's line, the winning number and the last results.
ROUND_VIEW = """() => {
    const amounts = [...document.querySelectorAll('#layout .chip')].map((chip) => Number(chip.textContent));
    return {
        spin: Number(document.getElementById('spin').textContent),
        chips: amounts.reduce((sum, amount) => sum + amount, 0),
        line: document.getElementById('round_line').textContent,
        winning: document.getElementById('winning').textContent,
        won: [...document.querySelectorAll('#layout .won')].map((cell) => cell.dataset.spot),
        newest: document.querySelector('#results li').textContent,
        points: Number(document.getElementById('balance_line').dataset.points),
    };
}"""


def test_a_play_from_the_page_to_its_records(browser, served, page):
    fill(page)
    page.click("#start")
    assert message(page, "Started") == "Started: the strategy reads the saved form."
    # The strategy read the form the page saved, and emptied it.
    page.wait_for_function("document.getElementById('log').textContent.includes('Mode=AUTO')")
    assert "[HLV] Mode=AUTO | N=5 | progression=[1.0, 2.0, 3.0, 5.0]" in page.text_content("#log")
    assert served.settings.read_bytes() == b""

    # Rounds arrive live: a bet's chips on the layout, the result, the chart.
    page.wait_for_selector("#layout .chip", timeout=30_000)
    view = page.evaluate(ROUND_VIEW)
    staked = float(view["line"].split("staked ")[1].split(",")[0])
    assert view["chips"] == pytest.approx(staked) and staked > 0
    assert view["line"].startswith(f"Spin {view['spin']}: {view['winning']};")
    assert view["won"] == [f"straight-{view['winning']}"] and view["newest"] == view["winning"]
    page.wait_for_function("Number(document.getElementById('spin').textContent) >= 3")
    page.wait_for_function("Number(document.getElementById('balance_line').dataset.points) >= 3")
    assert page.text_content("#state") in ("WAIT_UNIQUES", "ARMED", "WAIT_REPEATER", "GATHER_FROM_REPEATER")

    # A second Start while it plays is refused, and saves nothing.
    page.click("#start")
    assert message(page, "a play") == "a play is under way: stop it before starting another"
    assert served.settings.read_bytes() == b""

    # A page opened later is drawn the whole play so far, and goes on with it.
    seen = page.evaluate(ROUND_VIEW)["spin"]
    page.close()
    later, errors = open_page(browser, served.url)
    later.wait_for_function(f"Number(document.getElementById('spin').textContent) > {seen}")
    assert later.evaluate(ROUND_VIEW)["points"] >= 3

    # Stop: the table closes, the strategy's next stake is refused, the play ends and is recorded.
    later.click("#stop")
    later.wait_for_selector("#outcome", state="visible", timeout=30_000)
    outcome = later.text_content("#outcome_word")
    ledger = later.text_content("#ledger_line")
    assert outcome in ("Table Limit", "Tied")
    assert "they agree to the cent." in ledger and "closed on the play" not in ledger
    with served.data.records.open() as file:
        (row,) = list(csv.DictReader(file))
    recorded = re.search(r"records a balance of (\S+) from", ledger).group(1)
    assert row["outcome"] == outcome and float(row["balance"]) == float(recorded)

    links = {name: later.get_attribute(f"#{name}_link", "href") for name in ("chart", "records", "email")}
    assert later.request.get(served.url.rstrip("/") + links["chart"]).body()[:8] == b"\x89PNG\r\n\x1a\n"
    assert later.request.get(served.url.rstrip("/") + links["records"]).body() == served.data.records.read_bytes()
    assert f"Outcome: {outcome}" in later.request.get(served.url.rstrip("/") + links["email"]).text()
    later.screenshot(path=str(served.out.parent / "ended.png"), full_page=True)
    later.close()
    assert errors == []
