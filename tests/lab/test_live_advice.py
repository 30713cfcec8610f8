"""The live page's advice in headless Chromium: asked for on the form's table
and money, shown with the ceiling and the fair bound, copied into the form;
a page of another site is not answered."""

import re

from tests.lab import live_server


def test_the_page_advises_and_copies_the_best_settings(browser, tmp_path):
    with live_server.serving(tmp_path) as served:
        page = browser.new_page(viewport={"width": 1400, "height": 1000})
        errors = []
        page.on("pageerror", lambda error: errors.append(str(error)))
        page.goto(served.url)
        page.wait_for_selector("#advice_section", state="visible")
        frame = page.frame_locator("#strategy_frame")
        frame.locator("#option_menu_strategy").select_option("Halvern")
        frame.locator("#hlv_follow").select_option("true")
        # A goal of one chip: the family searched is that chip's, 1,980 settings.
        page.select_option("#play_table", "Salon")
        for name, value in (("balance", "20"), ("goal", "1"), ("loss_limit", "10"), ("base_unit", "5")):
            page.fill(f"#play_{name}", value)

        page.click("#advise")
        page.wait_for_selector("#advice", state="visible", timeout=120_000)
        best = page.text_content("#advice_best")
        bounds = page.text_content("#advice_bounds")
        assert page.text_content("#advice_note").startswith("Searched 1980 of 1980 settings")
        found = re.fullmatch(r"Best: automatic, (\d+) numbers, progression ([\d,.]+), base unit 1\. "
                             r"Wins ([\d.]+) %, mean result (-[\d.]+), mean wagered ([\d.]+)\.", best)
        assert found, best
        ceiling, fair = (float(x) for x in re.findall(r"([\d.]+) %", bounds))
        assert 0 < float(found[3]) <= ceiling < fair == 90.91  # 10 / (1 + 10)
        page.screenshot(path=str(tmp_path / "advice.png"), full_page=True)

        page.click("#use_advice")
        assert frame.locator("#hlv_count").input_value() == found[1]
        assert frame.locator("#hlv_progression").input_value() == found[2]
        assert page.input_value("#play_base_unit") == "1"

        # What the page asks for is worked out only for the server's own pages.
        other = page.request.post(served.url + "advice", headers={"Origin": "http://example.invalid"},
                                  form={"play_table": "Salon", "play_balance": "20", "play_goal": "1",
                                        "play_loss_limit": "10", "hlv_follow": "true"})
        assert other.status == 403
        page.close()
        assert errors == []
