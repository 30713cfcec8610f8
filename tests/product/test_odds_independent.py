"""The odds module against reference figures worked out here in exact fractions.

The references (odds_model.py) solve each chain as one linear system over its
states, or walk every path of draws; the module is held to them to 1e-12.
"""

import math
import sys
import types
from fractions import Fraction

import pytest

import Halvern_Odds
from references import odds as ref

TOL = 1e-12
CLASSIC = [0.1, 0.5, 1, 2, 5, 25, 100]


def assert_distribution(module_pairs, exact):
    """Same final balances and chances; entries the module leaves out must be negligible."""
    got = dict(module_pairs)
    want = {c / 100: float(p) for c, p in exact.items()}
    assert sorted(got) == list(got), "final balances not ascending"
    assert set(got) <= set(want), f"balances no play can end on: {sorted(set(got) - set(want))}"
    assert sum(abs(got.get(b, 0.0) - p) for b, p in want.items()) < TOL
    assert math.isclose(sum(got.values()), 1.0, abs_tol=TOL)


# The sizing run ----------------------------------------------------------

SMALL = [  # few enough paths to walk them all
    (1, 100, 10, 50),
    (1.0, 100.0, 10.0, 50.0),
    (1, 100, 30, 40),
    (0.5, 20, 5, 13),
    (2, 100, 50, 26),
    (1, 0, 20, 60),
    (1, 100, 10, 13),  # a loss leaves nothing for the next bet
]
LARGER = [
    (0.1, 100, 10, 50),
    (0.5, 100, 10, 50),
    (0.1, 50, 5, 20),
    (1, 100, 50, 100),
    (0.25, 37.5, 12.75, 20.5),
    (0.01, 10, 1, 2),
    (0.1, 100, 10, 1.3),
    (0.5, 100, 0.01, 6.5),
]
CERTAIN = [  # (arguments, the chance of "yes"): decided before any spin
    ((1, 100, 0, 50), 1.0),
    ((1, 100, -5, 50), 1.0),
    ((1, 100, 10, 12.99), 0.0),
    ((5, 100, 10, 64.99), 0.0),
    ((1, 100, 10, -1), 0.0),
]


@pytest.mark.parametrize("args", SMALL)
def test_sizing_equals_every_path(args):
    yes, spins, final = ref.sizing_by_paths(*args)
    got = Halvern_Odds.sizing_odds(*args)
    assert got.probability == pytest.approx(float(yes), abs=TOL)
    assert got.expected_spins == pytest.approx(float(spins), abs=TOL)
    start = ref.cents(args[1])
    profit = sum((b - start) * p for b, p in final.items()) / 100
    assert got.expected_profit == pytest.approx(float(profit), abs=TOL)
    assert_distribution(got.final_balances, final)


@pytest.mark.parametrize("args", LARGER)
def test_sizing_equals_linear_system(args):
    want = ref.sizing_exact(*args)
    got = Halvern_Odds.sizing_odds(*args)
    assert got.probability == pytest.approx(float(want.probability), abs=TOL)
    assert got.expected_spins == pytest.approx(float(want.expected_spins), rel=TOL)
    assert got.expected_profit == pytest.approx(float(want.expected_profit), abs=TOL)
    assert_distribution(got.final_balances, want.final_balances)


@pytest.mark.parametrize(("args", "chance"), CERTAIN)
def test_sizing_decided_before_a_spin(args, chance):
    got = Halvern_Odds.sizing_odds(*args)
    assert (got.probability, got.expected_spins, got.expected_profit) == (chance, 0.0, 0.0)
    assert got.final_balances == [(float(args[1]), 1.0)]
    assert got.score_range == (100 * chance, 100 * chance)


@pytest.mark.parametrize("args", SMALL[:1] + SMALL[3:5] + LARGER[:3] + LARGER[-2:])
def test_score_range_is_the_binomial_quantiles(args):
    got = Halvern_Odds.sizing_odds(*args)
    assert got.score_range == ref.score_range(Fraction(got.probability))


@pytest.mark.parametrize(("args", "name"), [
    ((0.105, 100, 10, 50), "base_unit"),
    ((0.001, 100, 10, 50), "base_unit"),
    ((0.1 + 0.2, 100, 10, 50), "base_unit"),
    ((0, 100, 10, 50), "base_unit"),
    ((-1, 100, 10, 50), "base_unit"),
    ((math.nan, 100, 10, 50), "base_unit"),
    ((math.inf, 100, 10, 50), "base_unit"),
    ((1, 100.001, 10, 50), "initial_balance"),
    ((1, math.inf, 10, 50), "initial_balance"),
    ((1, 100, 10.005, 50), "goal"),
    ((1, 100, math.nan, 50), "goal"),
    ((1, 100, 10, 50.5001), "max_loss"),
    ((0.01, 1e9, 1e9, 1e9), "max_loss"),  # far too many balances to keep
])
def test_sizing_refuses(args, name):
    with pytest.raises(ValueError, match=name):
        Halvern_Odds.sizing_odds(*args)


# The best chip -------------------------------------------------------------

@pytest.fixture
def host_chips(monkeypatch):
    """A host whose table lists the chips given; records what it was asked."""
    host = types.ModuleType("Wheelhand")
    host.asked = []

    def offer(chips):
        def get_base_units(*args):
            host.asked.append(args)
            return chips
        host.get_base_units = get_base_units
    monkeypatch.setitem(sys.modules, "Wheelhand", host)
    host.offer = offer
    return host


@pytest.mark.parametrize(("chips", "amounts", "index"), [
    (CLASSIC, (100, 10, 50), 1),
    ([2, 1.5, 1], (100, 2, 26), 2),
    ([2, 1.5], (100, 2, 26), 0),  # equal chances: the earlier chip
    ([1.0, 1], (100, 10, 50), 0),
    ([100, 1], (100, 100, 100), 1),  # 100 is affordable, 1 is better
    ([3], (100, 3, 39), 0),  # equal to goal, thirteen of it equal to max_loss
    ([5, 25, 100], (100, 10, 50), 0),  # 5 is scored but never affords a bet
    ([25, 100], (100, 10, 50), 0),  # none affordable
    ([1, 2], (100, 0, 50), 0),  # no chip is at most a goal of 0
    ([0.5, 1], (100, 10, 0.5), 0),
    ((0.25, 0.5), (37.5, 12.75, 20.5), 0),
])
def test_best_base_unit(host_chips, capsys, chips, amounts, index):
    host_chips.offer(chips)
    want_index, want = ref.best_base_unit(chips, *amounts)
    assert want_index == index
    chip, chance = Halvern_Odds.best_base_unit("Simcasino", "Classic", "EUR", *amounts)
    assert chip is chips[index]
    assert chance == pytest.approx(float(want), abs=TOL)
    assert host_chips.asked == [("Simcasino", "Classic", "EUR")]
    assert capsys.readouterr().out == ""


def test_best_base_unit_without_chips(host_chips):
    host_chips.offer([])
    with pytest.raises(ValueError):
        Halvern_Odds.best_base_unit("Simcasino", "Classic", "EUR", 100, 10, 50)


# One manual play -----------------------------------------------------------

PLAYS = [  # base_unit, balance, goal, max_loss, numbers, progression, options
    (1, 10, 5, 5, [7], [1.0, 2.0], {}),  # no chips listed: the 0.01 fallback
    (1, 10, 5, 5, [7], [1.0, 2.0], {"chips": [0.1, 0.5]}),
    (1, 10, 5, 5, [0], [1.0, 2.0], {"chips": [0.1]}),  # a zero both triggers and takes the dummy
    (1, 10, 5, 5, [0, 5, 9], [1.0], {"chips": [0.5]}),
    (0.1, 2, 1, 1, [3, 17], [1.0, 2.0, 3.0], {"chips": [0.1]}),
    (0.15, 3, 2, 1.5, [4], [1.5, 3.0], {"chips": [0.01]}),  # 0.225 staked as 0.22
    (0.125, 2, 1, 1, [7], [1.0, 2.0], {"chips": [0.01]}),  # ties rounded to even
    (1.0, 4.0, 3.0, 3.0, [7], [0.5, 1.5], {}),
    (1, 10, 5, 5, [7], [1.0, 2.0], {"max_per_number": 1.5}),
    (1, 10, 5, 5, [7], [1.0], {"max_per_number": 0.99}),  # Tied before a bet
    (1, 10, 0, 5, [7], [1.0], {}),  # Won before a bet
    (1, 10, 5, 0.5, [7], [1.0], {}),  # Tied: the first stake is refused
    (1, 10, 5, -1, [7], [1.0], {}),  # Lost: the floor lies above the balance
    (1, 4, 2, 0.59, [7], [0.1], {"chips": [0.1]}),  # the dummy's risk guard
    # The floor 1.1 - 0.2 is a hair above 0.9, so a balance of 0.9 is Lost.
    (0.1, 1.1, 3, 0.2, [1, 2], [1.0, 3.0], {"chips": [0.1]}),
]
# The floor 1.0 - 0.7 (or 1.5 - 1.2) is a hair above 0.3, and 0.9 - 0.6 is
# that same double: the double streets are laid from 0.9, and a zero then
# ends the play as Lost in the middle of a wait.
ZERO_ENDS_A_WAIT = [
    (0.1, 1.0, 3, 0.7, [7], [1.0, 2.0], {"chips": [0.1]}),
    (0.6, 1.5, 1, 1.2, [7], [1.0], {"chips": CLASSIC, "max_per_number": 100}),
]


def manual_figures(case):
    base_unit, balance, goal, max_loss, numbers, progression, options = case
    want = ref.play_manual(base_unit, balance, goal, max_loss, numbers, progression,
                           options.get("max_per_number"), options.get("chips", ()))
    got = Halvern_Odds.play_odds(base_unit, balance, goal, max_loss,
                                 [False, numbers, progression], **options)
    return want, got


def assert_play(got, want, *, spins=True):
    assert got.outcomes == pytest.approx({k: float(v) for k, v in want.outcomes.items()}, abs=TOL)
    assert got.expected_profit == pytest.approx(float(want.expected_profit), abs=TOL)
    assert got.expected_bets == pytest.approx(float(want.expected_bets), rel=TOL, abs=TOL)
    if spins:
        assert got.expected_spins == pytest.approx(float(want.expected_spins), rel=TOL, abs=TOL)
    assert_distribution(got.final_balances, want.final_balances)


@pytest.mark.parametrize("case", PLAYS)
def test_manual_play_equals_markov_chain(case):
    assert_play(*reversed(manual_figures(case)))


@pytest.mark.parametrize("case", ZERO_ENDS_A_WAIT)
def test_zero_ending_a_wait_money(case):
    assert_play(*reversed(manual_figures(case)), spins=False)


@pytest.mark.parametrize("case", ZERO_ENDS_A_WAIT)
def test_zero_ending_a_wait_spins(case):
    want, got = manual_figures(case)
    assert got.expected_spins == pytest.approx(float(want.expected_spins), rel=TOL)


AUTO_ONE = [  # automatic, one number: base_unit, balance, goal, max_loss, progression, options
    (1, 10, 10, 5, [1.0], {"chips": CLASSIC, "max_per_number": 100}),
    (1, 6, 10, 4, [1.0, 2.0], {"chips": [0.5]}),
    (0.5, 4, 5, 3, [1.0, 1.0, 3.0], {}),
    # When the result after the repeater repeats, the first bet after a wait
    # backs one number, not the pair: its win is the largest move up of all,
    # 36 stakes less one, and the armings must span it.
    (0.5, 50, 20, 20, [2.0, 1.0], {"chips": [0.0001]}),
    (1, 100, 150, 30, [5.0, 1.0], {"chips": [0.0001]}),  # a final balance beyond the top arming's pair win
]


@pytest.mark.parametrize("case", AUTO_ONE)
def test_automatic_one_number_equals_markov_chain(case):
    base_unit, balance, goal, max_loss, progression, options = case
    want = ref.play_auto_one(base_unit, balance, goal, max_loss, progression,
                             options.get("max_per_number"), options.get("chips", ()))
    got = Halvern_Odds.play_odds(base_unit, balance, goal, max_loss, [True, 1, progression],
                                 **options)
    # The reference drops a correlation below 1e-15 per wait (see play_auto_one).
    assert_play(got, want)


@pytest.mark.parametrize("settings", [[False, [7], [1.0]], [True, 3, [1.0]]])
def test_play_that_never_ends_is_refused(settings):
    # Every stake rounds to 0.00: the play bets nothing for ever once the
    # dummies' risk guard holds, so no figure exists.
    with pytest.raises(ValueError, match="base_unit"):
        Halvern_Odds.play_odds(0.004, 1, 0.5, 0.5, settings, chips=[0.1])
