"""The simulated host's web face in headless Chromium: from the strategy form to a play watched live and its records.

The server runs as `python -m simtable serve` in a process of its own; its
play, started from the page, calls the strategy with number 0, so the
strategy reads the form the page saved.
"""
import csv
import re
import urllib.parse

import pytest

from simtable import odds as exact
from simtable import play as play_mod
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
    page.select_option("#play_speed", fields["speed"])
    page.fill("#play_seed", fields.get("seed", ""))


def message(page, starting):
    page.wait_for_function("(start) => document.getElementById('message').textContent.startsWith(start)",
                           arg=starting, timeout=10_000)
    return page.text_content("#message")


@pytest.mark.parametrize("changes, refusal", [
    (dict(balance="-5"), "balance: '-5' is not a positive number"),
    (dict(base_unit="abc"), "base unit: 'abc' is not a number"),
    (dict(round_seconds="10", goal="0"), "goal: '0' is not a positive number"),
    (dict(progression="1,x"), "progression: '1,x': 'x' is not a multiplier"),
    (dict(follow="false", numbers="3, 99"), "numbers: '3, 99': 99 is not a number of the wheel (0 to 36); the "
                                            "strategy would read it as [3]"),
    (dict(follow="false", numbers="3 17 25"), "numbers: '3 17 25': spaces alone do not separate items"),
    (dict(balance="500"), "loss limit: 900 is more than the balance of 500"),
    (dict(table="Salon"), "base unit: 0.1: step 0 (x1) stakes 0.10 per number, which Salon's chips"),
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
    assert "(stopped by the player: Stop on the page; the table closed after" in later.text_content("#summary")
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


def plays(served):
    with served.data.plays.open() as file:
        return list(csv.DictReader(file))


def test_a_page_play_is_read_as_typed_shown_with_its_odds_recorded_as_played_and_replayed(page, served):
    shots = served.out.parent
    fill(page, follow="false", numbers="3; 17 , 25", progression="1x, 2x", balance="100", goal="50",
         loss_limit="50", base_unit="0.5", seed="12345")
    # Before Start, as the fields change: the strategy's reading and the exact odds, rounded.
    page.wait_for_function("document.getElementById('reading').textContent.startsWith('manual, numbers [3, 17, 25]')")
    assert page.text_content("#reading") == ("manual, numbers [3, 17, 25], progression [1.0, 2.0] "
                                             "(the strategy gets [False, [3, 17, 25], [1.0, 2.0]])")
    page.wait_for_selector("#odds", state="visible")
    cells = page.eval_on_selector_all("#odds_table tr", "(rows) => rows.map((row) => row.innerText.split('\\t'))")
    assert [word for word, _ in cells[:4]] == ["Won", "Lost", "Tied", "Table Limit"]
    assert all(re.fullmatch(r"\d+\.\d\d %", chance) for _, chance in cells[:4])
    assert re.fullmatch(r"[+-]\d+\.\d\d", dict(cells)["mean result"])
    # The best chip names the run it scores (the host's, not these settings), and beside it
    # stands the chip that gives these settings the best exact chance.
    page.wait_for_function("(document.getElementById('best_chip_own') || {}).textContent?.includes('[3, 17, 25]')")
    assert page.text_content("#best_chip_host").startswith(
        f"Best chip for the host's sizing run ({exact.SIZING_PLAY}), by the exact odds: ")
    (chip, odds), _ = exact.best_chip_for_play(play_mod.Setup(
        mode="manual", numbers="3,17,25", progression="1,2", balance=100, goal=50, loss_limit=50, table="Classic"))
    assert page.text_content("#best_chip_own") == (
        "Best chip for your own settings (manual, numbers [3, 17, 25], progression [1.0, 2.0]), by the exact odds: "
        f"{chip:g} (Won {100 * odds.outcomes['Won']:.2f} %) use it")
    page.screenshot(path=str(shots / "before-start.png"), full_page=True)
    # A text the strategy would read otherwise is named beside its field, and the odds go.
    page.frame_locator("#strategy_frame").locator("#hlv_numbers").fill("3 17 25")
    page.wait_for_function("document.getElementById('refusals').textContent.includes('spaces alone')")
    assert "the strategy would read it as [0]" in page.text_content("#refusals")
    assert page.frame_locator("#strategy_frame").locator("#hlv_numbers.refused").count() == 1
    assert page.is_hidden("#odds") or "not while" in page.text_content("#odds_note")
    page.screenshot(path=str(shots / "refused.png"), full_page=True)
    page.frame_locator("#strategy_frame").locator("#hlv_numbers").fill("3; 17 , 25")

    first_lines = []
    for attempt in ("played", "replayed"):
        page.click("#start")
        assert message(page, "Started") == "Started: the strategy reads the saved form."
        page.wait_for_function("shown && shown.lines.length >= 8 && Number(document.getElementById('spin')"
                               ".textContent) >= 2", timeout=30_000)
        first_lines.append(page.evaluate("shown.lines.slice(0, 8)"))
        page.click("#stop")
        page.wait_for_selector("#outcome", state="visible", timeout=30_000)
        # The end says what `play`'s summary says, and the play is recorded as it was played.
        summary = page.text_content("#summary")
        assert summary.startswith(f"--- live: {page.text_content('#outcome_word')} (stopped by the player: Stop on "
                                  "the page; the table closed after")
        assert "seed      12345 (play it again with --seed 12345); settings [False, [3, 17, 25], [1.0, 2.0]]" in summary
        row = plays(served)[-1]
        assert {k: row[k] for k in ("mode", "count", "numbers", "progression", "base_unit", "balance", "goal",
                                    "loss_limit", "round_seconds", "clock", "seed", "stop_reason")} == {
            "mode": "manual", "count": "", "numbers": "3 17 25", "progression": "1 2", "base_unit": "0.50",
            "balance": "100.00", "goal": "50.00", "loss_limit": "50.00", "round_seconds": "30.00",
            "clock": "paced x100", "seed": "12345", "stop_reason": "stopped by the player"}
        page.screenshot(path=str(shots / f"{attempt}.png"), full_page=True)
        page.fill("#play_seed", "")
        page.click("#replay")  # the seed of the play shown, for the next Start
        assert page.input_value("#play_seed") == "12345"
    assert first_lines[0] == first_lines[1] and "[HLV] Mode=MANUAL | list=[3, 17, 25]" in first_lines[0][0]
