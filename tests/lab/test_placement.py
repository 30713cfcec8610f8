"""How the simulated table advises laying a stake: chip change and round plans."""

import itertools

import pytest

from simtable import placement, virtual_clock
from simtable import table as table_mod
from simtable.host import Wheelhand

CLASSIC = (10, 50, 100, 200, 500, 2500, 10000)
MINI = (20, 100, 500, 2500)


def fewest_by_brute_force(target, chips, most=12):
    for n in range(most + 1):
        if any(sum(c) == target for c in itertools.combinations_with_replacement(chips, n)):
            return n
    return None


@pytest.mark.parametrize("chips", [CLASSIC, MINI, (30, 40, 100)])
def test_combination_is_exact_with_the_fewest_chips(chips):
    for target in range(0, 400, 10):
        made, counts = placement.combination(target, chips)
        best = fewest_by_brute_force(target, chips)
        if best is not None:
            assert made == target
            assert sum(counts.values()) == best, target
        else:
            assert made < target and fewest_by_brute_force(made, chips) is not None
        assert sum(c * n for c, n in counts.items()) == made


def test_combination_where_greedy_fails_and_where_chips_cannot_make_it():
    # Greedy would take 40+10+10; the fewest is 30+30.
    assert placement.combination(60, (10, 30, 40)) == (60, {30: 2})
    assert placement.combination(30, MINI) == (20, {20: 1})
    assert placement.combination(10, MINI) == (0, {})


@pytest.mark.parametrize("target, numbers", [
    (20, 5), (30, 5), (40, 1), (70, 5), (160, 5), (1000, 5), (1230, 8), (440, 37),
])
def test_plans_lay_exactly_the_stake_in_fewer_clicks(target, numbers):
    rounds = placement.plan_rounds(target, CLASSIC, numbers)
    assert rounds is not None
    assert placement.per_number_after(rounds) == target
    assert any(d for _, d in rounds) and all(c in CLASSIC for c, _ in rounds)
    clicks = sum(numbers + 1 for _ in rounds) + sum(d for _, d in rounds)
    assert clicks < placement.clicks_chip_by_chip(target, CLASSIC, numbers)


@pytest.mark.parametrize("target, numbers, chips", [
    (10, 5, CLASSIC),  # one chip each: nothing to gain
    (20, 1, CLASSIC),  # two clicks either way
    (50, 5, CLASSIC),  # a chip of that value
    (30, 5, MINI),  # the chips cannot make it
])
def test_no_plan_where_it_would_not_help(target, numbers, chips):
    assert placement.plan_rounds(target, chips, numbers) is None


@pytest.fixture
def classic():
    t = table_mod.Table(table_mod.PROFILES["Classic"], seed=1,
                        clock=virtual_clock.VirtualClock(0.0), balance=100)
    Wheelhand.seat(t, None)
    yield t
    Wheelhand.leave()


def test_the_host_answers_with_the_tables_own_chip_values(classic):
    bets, doubles = Wheelhand.optimize_bet_placement("Simcasino", "Classic", "EUR", 5, 3.5, 1)
    assert (bets, doubles) == ([0.1, 0.5], [1, 0])
    assert Wheelhand.optimize_bet_placement("Simcasino", "Classic", "EUR", 3, 1.0, 1) == "Old way"
    combo = Wheelhand.find_best_combination("Simcasino", "Classic", "EUR", 27.6, 1)
    assert combo == {25: 1, 2: 1, 0.5: 1, 0.1: 1}
    assert [type(c) for c in combo] == [int, int, float, float]
    assert not classic.ledger.notes
    Wheelhand.find_best_combination("Simcasino", "Classic", "EUR", 0.05, 1)
    assert classic.ledger.notes[0][1] == "stake the chips cannot make"
