"""The odds of plays whose dummies split the balances into many lattices: every
way of solving them (a factorization, in layers, the chain solved
iteratively) against the play's chain in fractions, the iterative solve
within the bounds it states, the identity profit == -wagered / 37 on every
figure, the mean stakes against the table's ledger over real plays, and the
settings no table plays refused."""

import math
import re

import pytest

import Halvern
import Halvern_Odds
from references.play import Play
from simtable import play

CLASSIC = [0.1, 0.5, 1, 2, 5, 25, 100]
MINI = [0.2, 1, 5, 25]
SALON = [1, 5, 25, 100, 500]
WAYS = ["cheapest", "whole", "rare_waits", "every_zero", "iterative"]

# (base_unit, initial_balance, goal, max_loss, settings, max_per_number, chips):
# small plays whose 0.06 dummies meet zeros often, so that the stakes' step
# (0.10 or 0.15) and the dummy's leave several lattices of balances apart.
SPLIT = [
    (0.1, 2, 0.5, 1.5, [False, [7], [1.0, 2.0]], None, [0.01]),
    (0.15, 2, 1, 1.2, [False, [0, 9], [1.0]], None, [0.01]),  # a zero both ends a wait and takes the dummy
    (0.1, 2, 0.5, 1, [True, 1, [1.0, 3.0]], None, [0.01]),  # the pair after a wait
    (0.1, 1.5, 0.4, 1.5, [True, 2, [1.0]], None, [0.01]),  # the floor at zero
]


@pytest.mark.parametrize("case", SPLIT)
def test_every_way_equals_the_plays_chain(case):
    *args, chips = case
    chain = Play(*case).solve()
    expected = {b: float(p) for b, p in chain.finals.items()}
    for way in WAYS:
        odds = Halvern_Odds._play_odds_by(way, *args, chips=chips)
        finals = dict(odds.final_balances)
        for balance in finals.keys() | expected.keys():
            assert finals.get(balance, 0.0) == pytest.approx(expected.get(balance, 0.0), abs=1e-12), (way, balance)
        for word in ("Won", "Lost", "Tied", "Table Limit"):
            assert odds.outcomes[word] == pytest.approx(float(chain.outcomes.get(word, 0)), abs=1e-12), (way, word)
        assert odds.expected_bets == pytest.approx(float(chain.bets), rel=1e-12), way
        assert odds.expected_spins == pytest.approx(float(chain.spins), rel=1e-12), way
        # The layers stop at 1e-16 unplaced; the iterative solve proves its own bound.
        assert 0.0 <= odds.chance_bound <= (1e-13 if way == "iterative" else 1e-16), way
        assert 0.0 <= odds.mean_bound <= 1e-9, way


# Plays no factorization fits, whose dummies meet too many zeros for layers:
# the chain solved iteratively answers them, within the bounds it states.
REFUSED_BEFORE = [
    (0.5, 2000, 200, 2000, [True, 1, [1.0, 2.0, 4.0, 8.0]], 100, CLASSIC),
    (1, 5000, 2500, 5000, [False, [3, 17, 25, 8, 0, 31, 12, 36], [1.0, 2.0, 4.0, 8.0]], 100, CLASSIC),
    (25, 2000, 1000, 1000, [False, [3, 17, 25, 8, 0, 31], [1.0, 2.0, 4.0, 8.0]], 50, MINI),
]


@pytest.mark.parametrize("case", REFUSED_BEFORE)
def test_plays_beyond_a_factorization_are_answered_within_their_stated_bounds(case):
    *args, chips = case
    odds = Halvern_Odds.play_odds(*args, chips=chips)
    assert 0.0 < odds.chance_bound <= 1e-9
    assert 0.0 < odds.mean_bound <= 1e-6
    assert math.fsum(odds.outcomes.values()) == pytest.approx(1.0, abs=1e-12)
    assert odds.expected_profit == pytest.approx(-odds.expected_wagered / 37, rel=1e-9)


# Plays large enough for the iterations to matter that a factorization still
# solves exactly: every figure of the iterative solve lies within the bound
# it states (beside the rounding of the sums).
BOUNDED = [
    (0.5, 500, 250, 500, [True, 1, [1.0, 2.0, 4.0, 8.0]], 100, CLASSIC),
    (1, 300, 60, 150, [False, [3, 17, 25, 8, 0], [1.0, 1.0, 2.0, 3.0, 5.0]], 100, CLASSIC),
    # The first step's stake rounds to 0.00: bets that take no money.
    (0.01, 100, 50, 100, [False, list(range(1, 31)), [0.4, 1.0]], None, None),
    # Eight numbers a step and a 0.06 dummy: wins as often as every fifth
    # bet, on twenty lattices of balances that only the zeros join.
    (0.2, 250, 250, 250, [True, 8, [1.0]], None, None),
    (0.1, 500, 1, 250, [True, 8, [1.0, 1.0]], None, None),
]


@pytest.mark.parametrize("case", BOUNDED)
def test_the_iterative_solve_is_within_the_bound_it_states(case):
    *args, chips = case
    exact = Halvern_Odds._play_odds_by("whole", *args, chips=chips)
    odds = Halvern_Odds._play_odds_by("iterative", *args, chips=chips)
    assert exact.chance_bound == 0.0 and odds.chance_bound > 0.0
    slack = odds.chance_bound + 1e-14
    exact_finals, finals = dict(exact.final_balances), dict(odds.final_balances)
    for balance in exact_finals.keys() | finals.keys():
        assert abs(finals.get(balance, 0.0) - exact_finals.get(balance, 0.0)) <= slack, balance
    for word in exact.outcomes:
        assert abs(odds.outcomes[word] - exact.outcomes[word]) <= slack, word
    for name in ("expected_bets", "expected_spins", "expected_wagered"):
        mean, exact_mean = getattr(odds, name), getattr(exact, name)
        assert abs(mean - exact_mean) <= (odds.mean_bound + 1e-13) * exact_mean, name


# Plays the one-layer solve refused as too large, answered in layers, beside
# smaller ones; each with its table's chips and straight-up maximum.
IDENTITY = [
    (5, 2000, 500, 1000, [True, 5, [1.0, 2.0, 4.0, 8.0]], 100, CLASSIC),
    (25, 1000, 500, 1000, [True, 1, [1.0, 2.0, 4.0, 8.0]], 100, CLASSIC),
    (25, 1000, 500, 1000, [False, [3, 17, 25], [1.0, 1.0, 2.0, 3.0, 5.0]], 100, CLASSIC),
    (5, 1000, 100, 500, [False, [0, 12], [1.0, 2.0, 4.0, 8.0]], 50, MINI),
    (25, 2000, 1000, 2000, [True, 8, [1.0, 1.0, 2.0, 3.0, 5.0]], 2000, SALON),
    (0.1, 100, 10, 50, [True, 5, [1.0, 2.0, 3.0]], 100, CLASSIC),
    (0.5, 100, 50, 100, [False, [7], [1.0, 2.0, 4.0]], 100, None),
]


@pytest.mark.parametrize("case", IDENTITY)
def test_every_bet_returns_36_of_37_of_its_stake(case):
    *args, chips = case
    odds = Halvern_Odds.play_odds(*args, chips=chips)
    assert odds.expected_wagered > 0
    assert odds.expected_profit == pytest.approx(-odds.expected_wagered / 37, rel=1e-9, abs=1e-12)
    assert math.fsum(p for _, p in odds.final_balances) == pytest.approx(1.0, abs=1e-12)


@pytest.mark.parametrize("amounts", [(0.1, 100, 10, 50), (1, 1000, 200, 500), (0.5, 30, 30, 30), (2, 100, 10, 5)])
def test_the_sizing_run_returns_36_of_37_of_its_stakes(amounts):
    odds = Halvern_Odds.sizing_odds(*amounts)
    assert odds.expected_profit == pytest.approx(-odds.expected_wagered / 37, rel=1e-12, abs=1e-12)


def test_sizing_answers_amounts_of_a_hundred_thousand():
    odds = Halvern_Odds.sizing_odds(0.1, 100_000, 100_000, 100_000)
    assert math.fsum(p for _, p in odds.final_balances) == pytest.approx(1.0, abs=1e-9)
    assert odds.expected_profit == pytest.approx(-odds.expected_wagered / 37, rel=1e-9)


TAKEN = re.compile(r"the table took (-?\d+\.\d\d) in stakes")


@pytest.mark.parametrize("settings", [
    dict(mode="manual", numbers="17", progression="1,2,3", base_unit=0.1, balance=20, goal=3, loss_limit=5),
    dict(mode="auto", count=3, progression="1,2", base_unit=0.1, balance=20, goal=2, loss_limit=5),
], ids=["manual", "auto"])
def test_the_mean_stakes_are_what_the_table_takes(settings):
    # The table's ledger counts every chip that stays on the layout through a
    # spin: the real bets and the double streets, not the black coin that is
    # taken back before the spin.
    plays = 300
    setup = play.Setup(**settings)
    profile = setup.profile()
    odds = Halvern_Odds.play_odds(setup.base_unit, setup.balance, setup.goal, setup.loss_limit,
                                  Halvern.process_halvern_data(setup.form()), profile.maxima[0],
                                  chips=list(profile.chips))
    taken = []
    for seed in range(plays):
        summary = play.run(play.Setup(seed=seed, spins=10**7, chart=False, **settings), capture=True)
        assert summary.closed is None
        taken.append(float(TAKEN.search(summary.line).group(1)))
    mean = sum(taken) / plays
    error = math.sqrt(sum((t - mean) ** 2 for t in taken) / (plays - 1) / plays)
    assert abs(mean - odds.expected_wagered) <= 3 * error, (mean, error, odds.expected_wagered)


@pytest.mark.parametrize("args, chips, words", [
    ((0.1, 10, 5, 50, [True, 5, [1.0]]), CLASSIC, r"max_loss 50 is more than initial_balance 10"),
    ((0.1, 100, 10, 50, [True, 5, [1.0]]), MINI, r"base_unit 0.1 with multiplier 1.0 stakes 0.1 per number"),
    ((0.5, 100, 10, 50, [False, [4], [1.0, 1.5, 2.25]]), SALON, r"base_unit 0.5 with multiplier 1.0"),
    ((1, 100, 10, 50, [False, [4], [1.0, 1.5, 2.25]]), SALON, r"base_unit 1 with multiplier 1.5 stakes 1.5"),
    ((0.004, 100, 10, 50, [False, [4], [1.0]]), [0.01], r"base_unit 0.004 with multiplier 1.0 stakes 0.0 per"),
])
def test_settings_no_table_plays_are_refused_naming_them(args, chips, words):
    with pytest.raises(ValueError, match=words):
        Halvern_Odds.play_odds(*args, chips=chips)


def test_a_play_beyond_every_bound_is_refused_naming_them():
    # Two million balances: no factorization, no layering and no chain fits.
    with pytest.raises(ValueError, match=r"60000000 band cells.*one chain at most 700 MB.*\(the chain would not fit\)"):
        Halvern_Odds.play_odds(0.1, 100_000, 100_000, 100_000, [True, 5, [1.0, 2.0, 4.0, 8.0]], 100, chips=CLASSIC)


@pytest.mark.parametrize("args, chips", [
    ((0.2, 10, 5, 10, [True, 5, [1.0, 5.0]]), MINI),  # 1.0 and a loss limit equal to the balance
    ((2, 100, 10, 50, [False, [4], [1.0, 3.5]]), SALON),  # 7 = 5 + 1 + 1
    ((0.3, 10, 5, 5, [False, [4], [1.0]]), [0.1, 0.5]),
])
def test_stakes_the_chips_make_are_played(args, chips):
    assert math.fsum(Halvern_Odds.play_odds(*args, chips=chips).outcomes.values()) == pytest.approx(1.0)
