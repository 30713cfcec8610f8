"""The odds of a live play: against the play's own chain followed pass by pass
in fractions, and the arguments it refuses."""

import math

import pytest

import Halvern_Odds
from references.play import Play

CLASSIC = [0.1, 0.5, 1, 2, 5, 25, 100]

# (base_unit, initial_balance, goal, max_loss, settings, max_per_number, chips)
EXACT = [
    (1, 20, 3, 9, [False, [3, 17], [1.0]], None, [1]),
    (1, 20, 3, 9, [False, [0, 5, 8], [1.0, 2.0]], None, [1]),           # a zero both triggers and loses the dummy
    (0.15, 10, 1.5, 2.35, [False, [0, 36], [1.5, 1.0, 3.0]], None, [0.01]),  # stakes rounded: 0.22, 0.15, 0.45
    (2, 30, 10, 20, [False, [4, 9, 13, 22], [1.0, 3.0]], 5, []),        # the table maximum stops step 1
    (1, 10, 3, 4, [True, 2, [1.0]], None, [1]),
    (1, 10, 3, 4, [True, 1, [1.0]], None, [1]),                        # a gathered pair is backed once
    (0.5, 10, 2, 3, [True, 1, [1.0, 2.0]], None, [0.5]),
    (1, 20, 0, 9, [True, 2, [1.0]], None, [1]),                        # no goal: won on the first pass
    (1, 20, 0, 9, [False, [4], [1.0]], None, [1]),
    (1, 20, 5, 0.5, [False, [4], [1.0]], None, [1]),                   # the first stake is refused: tied
    (1, 20, 5, -1, [True, 2, [1.0]], None, [1]),                       # a floor above the start: lost
    (0.06, 1.0, 0.5, 0.18, [False, [1, 2, 3], [1.0]], None, [0.01]),   # the float floor 0.8200000000000001
    (0.03, 1.0, 1, 0.18, [False, [1, 2, 3], [1.0, 2.0]], None, [0.03]),
]
# Automatic mode with a window of two or more results: the one place where
# the odds take the results in the window at the start of a wait as fresh.
WINDOWED = [
    (1, 12, 2, 4, [True, 3, [1.0]], None, [0.5]),
    (0.5, 10, 1, 3, [True, 2, [1.0, 3.0]], None, [0.5]),
]


def figures(case):
    *args, chips = case
    return Halvern_Odds.play_odds(*args, chips=chips), Play(*case).solve()


def by_balance(pairs):
    return {b: float(p) for b, p in pairs}


@pytest.mark.parametrize("case", EXACT)
def test_figures_equal_the_plays_chain_followed_pass_by_pass(case):
    odds, chain = figures(case)
    finals, expected = by_balance(odds.final_balances), by_balance(chain.finals.items())
    for balance in finals.keys() | expected.keys():
        assert finals.get(balance, 0.0) == pytest.approx(expected.get(balance, 0.0), abs=1e-12), balance
    for word in ("Won", "Lost", "Tied", "Table Limit"):
        assert odds.outcomes[word] == pytest.approx(float(chain.outcomes.get(word, 0)), abs=1e-12), word
    assert odds.expected_bets == pytest.approx(float(chain.bets), rel=1e-12, abs=1e-12)
    assert odds.expected_spins == pytest.approx(float(chain.spins), rel=1e-12)
    profit = sum((b - case[1]) * float(p) for b, p in chain.finals.items())
    assert odds.expected_profit == pytest.approx(profit, abs=1e-12)
    assert math.fsum(odds.outcomes.values()) == pytest.approx(1.0, abs=1e-12)


@pytest.mark.parametrize("case", WINDOWED)
def test_windowed_waits_come_close(case):
    odds, chain = figures(case)
    for word in ("Won", "Lost", "Tied", "Table Limit"):
        assert odds.outcomes[word] == pytest.approx(float(chain.outcomes.get(word, 0)), abs=1e-6), word
    assert odds.expected_bets == pytest.approx(float(chain.bets), rel=1e-6)
    assert odds.expected_spins == pytest.approx(float(chain.spins), rel=2e-3)


def test_the_dummies_cost_what_their_zeros_take():
    # Without dummies a manual play that can only win or be refused keeps
    # its money between cycles; with 0.6 dummies every wait can lose some.
    settings = [False, [7, 8], [1.0, 2.0]]
    none = Halvern_Odds.play_odds(0.1, 100, 5, 20, settings, chips=[0.0001])
    some = Halvern_Odds.play_odds(0.1, 100, 5, 20, settings, chips=CLASSIC)
    assert some.outcomes["Won"] < none.outcomes["Won"]
    assert some.expected_profit < none.expected_profit


def test_every_bet_on_every_number_loses_one_stake_a_spin():
    # 37 staked, 36 back: bets from 100 down to 87, then 86 - 37 is below 50.
    odds = Halvern_Odds.play_odds(1, 100, 10, 50, [True, 37, [1.0]], chips=[0.0001])
    assert odds.outcomes["Table Limit"] == pytest.approx(1.0)
    assert odds.final_balances == [(86.0, pytest.approx(1.0))]
    assert odds.expected_bets == pytest.approx(14)


def test_rounding_leaves_no_chance_above_one():
    # A goal out of reach: the solved chances carried a last-place excess.
    odds = Halvern_Odds.play_odds(0.01, 0.01, 216.84, 0.01, [False, [0], [1]], chips=[0.01, *CLASSIC])
    assert all(0.0 <= p <= 1.0 for p in odds.outcomes.values()), odds.outcomes
    assert all(0.0 <= p <= 1.0 for _, p in odds.final_balances)
    assert math.fsum(p for _, p in odds.final_balances) == pytest.approx(1.0, abs=1e-12)


@pytest.mark.parametrize("settings", [[False, [0], [1.0]], [True, 3, [1.0, 2.0]]])
def test_a_stake_far_above_the_balance_is_never_laid(settings):
    # The stake spans far more steps of the money than memory holds, but
    # the guard refuses it before any bet: only the dummies move money.
    odds = Halvern_Odds.play_odds(1e9, 10, 5, 5, settings, chips=CLASSIC)
    assert odds.expected_bets == 0.0
    assert odds.outcomes["Won"] == 0.0
    assert math.fsum(odds.outcomes.values()) == pytest.approx(1.0, abs=1e-12)
    assert all(5.0 <= balance <= 10.0 for balance, _ in odds.final_balances), odds.final_balances


SETTINGS = [True, 5, [1.0, 2.0]]


@pytest.mark.parametrize("args, words", [
    ((0, 100, 10, 50, SETTINGS), "base_unit must be positive"),
    ((-1, 100, 10, 50, SETTINGS), "base_unit must be positive"),
    ((float("nan"), 100, 10, 50, SETTINGS), "base_unit must be positive and finite"),
    ((float("inf"), 100, 10, 50, SETTINGS), "base_unit must be positive and finite"),
    ((0.001, 100, 10, 50, SETTINGS), r"base_unit 0.001 with multiplier 1.0 stakes 0.0 per number"),
    ((0.1, 100.005, 10, 50, SETTINGS), "initial_balance must be a whole number of cents"),
    ((0.1, 100, 10.5e-3, 50, SETTINGS), "goal must be a whole number of cents"),
    ((0.1, 100, 10, float("nan"), SETTINGS), "max_loss must be finite"),
    ((0.1, 100, 10, 50, [True, 5, []]), "the progression, must be a non-empty list"),
    ((0.1, 100, 10, 50, [True, 5, [1.0, 0]]), "the progression, must be a non-empty list"),
    ((0.1, 100, 10, 50, [True, 5, [1.0, float("nan")]]), "the progression"),
    ((0.1, 100, 10, 50, [True, 5, ["2"]]), "the progression"),
    ((0.1, 100, 10, 50, [True, 0, [1.0]]), r"settings\[1\], the count of numbers, must be from 1 to 37"),
    ((0.1, 100, 10, 50, [True, 38, [1.0]]), "must be from 1 to 37"),
    ((0.1, 100, 10, 50, [True, 5.0, [1.0]]), "must be an int from 1 to 37"),
    ((0.1, 100, 10, 50, [False, [], [1.0]]), "non-empty list of distinct numbers"),
    ((0.1, 100, 10, 50, [False, [3, 3], [1.0]]), "distinct numbers"),
    ((0.1, 100, 10, 50, [False, [37], [1.0]]), "numbers from 0 to 36"),
    ((0.1, 100, 10, 50, [1, 5, [1.0]]), r"settings\[0\]"),
    ((0.1, 100, 10, 50, [True, 5]), "settings must be"),
    ((0.1, 100, 10, 50, SETTINGS, float("nan")), "max_per_number must be a number"),
    ((0.1, 10**6, 10**6, 10**6, SETTINGS), "too large a model"),
    ((0.1, 100, 10, 50, [True, 5, [1.0] * 65]), "the progression, may have at most 64 steps, got 65"),
])
def test_bad_arguments_are_refused_naming_them(args, words):
    with pytest.raises(ValueError, match=words):
        Halvern_Odds.play_odds(*args, chips=CLASSIC)


@pytest.mark.parametrize("chips, words", [
    # Refused by its length, before a single chip is made: a list of these would fill the memory.
    (range(10**18), "chips may hold at most 64 values, got 1000000000000000000"),
    (range(10**30), "chips may hold at most 64 values, got more"),  # a length past counting
    ((0.1 * (i + 1) for i in range(10**18)), "chips may hold at most 64 values, got more"),  # no length at all
])
def test_too_many_chips_are_refused_without_reading_them_all(chips, words):
    with pytest.raises(ValueError, match=words):
        Halvern_Odds.play_odds(0.1, 100, 10, 50, SETTINGS, chips=chips)


def test_a_chip_that_is_no_number_is_refused():
    with pytest.raises(ValueError, match=r"chips\[0\]"):
        Halvern_Odds.play_odds(0.1, 100, 10, 50, SETTINGS, chips=["0.1"])
