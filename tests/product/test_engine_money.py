"""Stakes, stops and their outcomes, dummy chips, bet placement, failures."""
import re

import pytest

from tests.product.expected_steps import CUR, C, T, V, chips, double_streets, dummy_coin, line, result, sleep, typed
from tests.product.recording_host import ScriptEnd, always, host  # noqa: F401


def graph_series(host):
    """The series of the latest chart update."""
    _, (label, spins, balances, bet) = host.log.calls("update_graph")[-1]
    return spins, balances


@pytest.mark.parametrize("base_unit, number, results, lines, balances", [
    (0.1, [False, [1, 2, 3, 4, 5], [1.0, 2.0, 4.0]], [30, 30, 30],
     ["[HLV] Spin=1 | state=ARMED | step=0/2 | stake_per_nb=0.1", "[HLV] Bet placed on [1, 2, 3, 4, 5] | total=0.5",
      "[HLV] Spin=2 | state=ARMED | step=1/2 | stake_per_nb=0.2", "[HLV] Bet placed on [1, 2, 3, 4, 5] | total=1.0",
      "[HLV] Spin=3 | state=ARMED | step=2/2 | stake_per_nb=0.4", "[HLV] Bet placed on [1, 2, 3, 4, 5] | total=2.0",
      "[HLV] Spin=4 | state=WAIT_REPEATER | step=0/2 | stake_per_nb=0.1"],
     [100, 99.5, 98.5, 96.5]),
    # An unrounded 0.8999999999999999 total is staked as 0.9.
    (0.3, [False, [1, 2, 3]], [30],
     ["[HLV] Spin=1 | state=ARMED | step=0/0 | stake_per_nb=0.3", "[HLV] Bet placed on [1, 2, 3] | total=0.9",
      "[HLV] Spin=2 | state=WAIT_REPEATER | step=0/0 | stake_per_nb=0.3"],
     [100, 99.1]),
    # The payout is shown unrounded and credited rounded.
    (0.3, [False, [1, 2, 3]], [2],
     ["[HLV] Spin=1 | state=ARMED | step=0/0 | stake_per_nb=0.3", "[HLV] Bet placed on [1, 2, 3] | total=0.9",
      "[HLV] MANUAL WIN, payout=10.799999999999999, balance=109.9",
      "[HLV] Spin=2 | state=WAIT_REPEATER | step=0/0 | stake_per_nb=0.3"],
     [100, 109.9]),
    (0.15, [False, [4], [1.5]], [30],
     ["[HLV] Spin=1 | state=ARMED | step=0/0 | stake_per_nb=0.22", "[HLV] Bet placed on [4] | total=0.22",
      "[HLV] Spin=2 | state=WAIT_REPEATER | step=0/0 | stake_per_nb=0.22"],
     [100, 99.78]),
])
def test_stakes_debits_and_payouts(host, base_unit, number, results, lines, balances):
    host.table(results=results, bet_time_closed=[False, False])
    host.play_until_end(number, base_unit=base_unit, goal=100, liveStats=True)
    shown = [l for l in host.log.lines() if l.startswith(("[HLV] Spin=", "[HLV] Bet placed", "[HLV] MANUAL WIN"))]
    assert shown == lines
    assert typed(graph_series(host)[1]) == typed(balances)


@pytest.mark.parametrize("number, overrides, script, spins, balances, outcome", [
    # The goal reached after a win.
    ([False, [7]], {}, dict(results=[7]), [0, 1], [100, 135.0], "Won"),
    # Nothing to reach: the first armed pass stops before betting.
    ([False, [7]], dict(goal=0), {}, [0], [100], "Won"),
    # Below the floor after a pass (a floor above the start).
    ([True, 5], dict(max_loss=-1), dict(results=[5]), [0, 1], [100, 100], "Lost"),
    # The first stake is above the table's straight-up maximum.
    ([False, [7]], {}, dict(max_bets=always([0.5])), [0], [100], "Tied"),
    # ... the second one is, after a loss.
    ([False, [7], [1, 2]], {}, dict(results=[30], max_bets=always([1.5])), [0, 1], [100, 99.0], "Table Limit"),
    # Down exactly on the floor is not lost; the next stake is refused.
    ([False, [7]], dict(initial_balance=10.0, max_loss=0.5, base_unit=0.5), dict(results=[1, 7]),
     [0, 1, 2], [10.0, 9.5, 9.5], "Table Limit"),
])
def test_stops_and_outcomes(host, number, overrides, script, spins, balances, outcome):
    host.table(**script, bet_time_closed=[False, False])
    host.play(number, **overrides)
    saved = host.log.calls("save_balance", "save_data", "send_email")
    assert typed([args[0] for _, args in saved[:2]]) == typed([spins, balances])
    assert saved[2][1][0][6:8] == [balances[-1], outcome]
    assert saved[3][1][3] == outcome


def ten_quiet_passes(host, tenth, **script):
    # Automatic mode that never arms (N 37): every pass places dummies.
    host.table(results=[9] * 9 + [tenth, 30], bet_time_closed=[False, False], **script)


def pass_events(host, spin):
    """The log of one pass from its betting point to the next status line."""
    log = host.log
    starts = [i for i, e in enumerate(log) if e[0] == "line" and e[1].startswith("[HLV] Spin=")]
    begin = starts[spin - 1] + 3  # status, set line, betting point
    end = starts[spin] if spin < len(starts) else len(log)
    return log[begin:end]


@pytest.mark.parametrize("tenth, settled, balance_after", [
    (0, "[HLV] Dummy zero loss kept: -0.6", 99.4),
    (17, "[HLV] Dummy refund (non-zero): +0.6", 100.0),
])
def test_double_street_dummy_on_the_tenth_quiet_pass(host, tenth, settled, balance_after):
    ten_quiet_passes(host, tenth)
    host.play_until_end([True, 37])
    assert typed(pass_events(host, 9)) == typed([*dummy_coin(100), *result(9)])
    assert typed(pass_events(host, 10)) == typed([
        *dummy_coin(100), *double_streets(100), *result(tenth), line(settled),
    ])
    assert typed(pass_events(host, 11)[:2]) == typed(dummy_coin(balance_after)[:2])


@pytest.mark.parametrize("max_loss, chip_list, tenth_line", [
    (0.5, [0.1], "[HLV] Skip DS dummy (risk guard). Need 0.6, balance=100"),
    (0.06, [], "[HLV] WAIT 10-cycles: placed DS dummy @chip=0.01 total=0.06"),
    (50, [1, 5], "[HLV] WAIT 10-cycles: placed DS dummy @chip=1 total=6.0"),
])
def test_double_street_dummy_chip_and_risk_guard(host, max_loss, chip_list, tenth_line):
    ten_quiet_passes(host, 5, get_base_units=always(chip_list))
    host.play_until_end([True, 37], max_loss=max_loss)
    dummy_lines = [l for l in host.log.lines() if "DS dummy" in l or "Dummy" in l]
    coin_chip = chip_list[0] if chip_list else 0.1
    if "Skip" in tenth_line:
        # Nothing clicked, nothing owed; tried again on every quiet pass
        # after it (11, and 12 whose result the script lacks).
        assert dummy_lines == [tenth_line] * 3
        assert typed(pass_events(host, 10)) == typed([*dummy_coin(100, chip=coin_chip),
                                                      ("get_base_units", (C, T, CUR)), line(tenth_line),
                                                      *result(5)])
    else:
        total = round(coin_chip * 6.0, 2) if chip_list else 0.06
        assert dummy_lines == [tenth_line, f"[HLV] Dummy refund (non-zero): +{total}"]


def test_dummy_failures_are_contained(host):
    ten_quiet_passes(host, 5, get_base_units=always(RuntimeError("no chips")))
    host.play_until_end([True, 37])
    assert pass_events(host, 1) == [("get_base_units", (C, T, CUR)), *result(9)]
    assert pass_events(host, 10) == [
        ("get_base_units", (C, T, CUR)), ("get_base_units", (C, T, CUR)),
        line("[HLV] DS dummy placement failed: no chips"), *result(5),
    ]
    assert pass_events(host, 11)[:3] == [("get_base_units", (C, T, CUR)), ("get_base_units", (C, T, CUR)),
                                         line("[HLV] DS dummy placement failed: no chips")]


def test_coin_failing_on_black_skips_the_undo(host):
    host.table(results=[9], bet_time_closed=[False, False], click_on_black=always(RuntimeError("busy")))
    host.play_until_end([True, 37])
    assert pass_events(host, 1) == [*dummy_coin(100)[:3], *result(9)]


def armed_bet(host, number, **overrides):
    """The log of the first pass's bet placement (manual mode)."""
    host.play_until_end(number, goal=100, **overrides)
    start = host.log.index(("can_I_bet", (overrides.get("casino", C), T))) + 1
    end = next(i for i, e in enumerate(host.log) if e[0] == "line" and "Bet placed" in e[1]) + 1
    return host.log[start:end]


def test_plan_in_rounds_with_double_presses(host):
    host.table(bet_time_closed=[False, False], optimize_bet_placement=[([1, 0, 5], [1, 0, 0])])
    assert typed(armed_bet(host, [False, [7, 9]], base_unit=3)) == typed([
        ("optimize_bet_placement", (C, T, CUR, 2, 6.0, V)),
        *chips([7, 9], 1, 100),
        sleep(0.2), ("click_at_double", (C, T, 100, V)),
        *chips([7, 9], 5, 100),
        line("[HLV] Bet placed on [7, 9] | total=6.0"),
    ])


def test_plan_presses_double_slower_at_stake_us(host):
    host.table(bet_time_closed=[False, False], optimize_bet_placement=[([2], [3])])
    S = "Stake_us"
    assert typed(armed_bet(host, [False, [7, 9]], base_unit=2, casino=S)) == typed([
        ("optimize_bet_placement", (S, T, CUR, 2, 4.0, V)),
        ("click_at_base_unit", (S, T, CUR, 2, 100, 100, V)),
        ("click_on_number", (S, T, 7)), sleep(0.05), ("click_on_number", (S, T, 9)), sleep(0.05),
        *[e for _ in range(3) for e in (sleep(0.5), ("click_at_double", (S, T, 100, V)))],
        line("[HLV] Bet placed on [7, 9] | total=4.0"),
    ])


@pytest.mark.parametrize("base_unit, numbers, combination, per_nb, clicks", [
    (3.25, [4, 8], {1: 3, 0.25: 1}, 3.25, [*chips([4, 8], 1, 100, count=3), *chips([4, 8], 0.25, 100)]),
    (3.33, [1, 2, 3], {3.33: 1}, 3.33, chips([1, 2, 3], 3.33, 100)),
])
def test_old_way_builds_each_number_chip_by_chip(host, base_unit, numbers, combination, per_nb, clicks):
    host.table(bet_time_closed=[False, False], find_best_combination=[combination])
    total = round(base_unit * len(numbers), 2)
    assert typed(armed_bet(host, [False, numbers], base_unit=base_unit)) == typed([
        ("optimize_bet_placement", (C, T, CUR, len(numbers), total, V)),
        ("find_best_combination", (C, T, CUR, per_nb, V)),
        *clicks,
        line(f"[HLV] Bet placed on {numbers} | total={total}"),
    ])


def test_stake_rounding_to_nothing_places_nothing(host):
    host.table(bet_time_closed=[False, False])
    assert armed_bet(host, [False, [7]], base_unit=0.001) == [line("[HLV] Bet placed on [7] | total=0.0")]


@pytest.mark.parametrize("liveStats, script, error, bet_placed", [
    (False, dict(click_on_number=[RuntimeError("table gone")]), RuntimeError, False),
    (False, dict(optimize_bet_placement=["no plan"]), ValueError, False),
    (False, dict(optimize_bet_placement=[([1, 2], [0])]), IndexError, False),
    (False, dict(max_bets=[KeyError(0)]), KeyError, False),
    # Outside the Exception family: the dummy coin's guard lets it through.
    (False, dict(click_on_black=[KeyboardInterrupt()], results=[30]), KeyboardInterrupt, True),
    (True, dict(results=[30]), ZeroDivisionError, False),
])
def test_host_failures_end_the_play_with_nothing_recorded(host, monkeypatch, liveStats, script, error, bet_placed):
    # Manual [7] bets on the first pass; a loss then waits with the coin.
    host.table(bet_time_closed=[False, False], **script)
    if liveStats:
        monkeypatch.setattr(host.graphs.LiveGraph, "keep_alive", lambda self: 1 / 0)
    with pytest.raises(error):
        host.play([False, [7]], liveStats=liveStats)
    assert host.log.calls("format_time", "save_balance", "save_data", "send_email", "run") == []
    assert any("Bet placed" in l for l in host.log.lines()) == bet_placed


@pytest.mark.parametrize("plan", [None, 5, ([1],), ([1], [1], [1])])
def test_plan_that_does_not_unpack_fails_as_unpacking_does(host, plan):
    # What `bets, doubles = plan` itself raises for that plan.
    with pytest.raises((TypeError, ValueError)) as unpacking:
        bets, doubles = plan
    host.table(bet_time_closed=[False, False], optimize_bet_placement=[plan])
    with pytest.raises(unpacking.type, match=f"^{re.escape(str(unpacking.value))}$"):
        host.play([False, [7]])
    assert not host.log.calls("save_data")
