"""The exact sizing figures: against every path of the run in fractions, against
the Monte-Carlo score, and the best chip of a table."""

import math
import random
import sys
from collections import defaultdict
from fractions import Fraction

import pytest

import Halvern
import Halvern_Odds

WIN, LOSS = Fraction(13, 37), Fraction(24, 37)


def every_path(base_unit, initial_balance, goal, max_loss):
    """Walks every path of the simulated run in exact decimal amounts.

    Returns ({final balance: chance}, mean spins)."""
    u, start, aim, loss = (Fraction(repr(x)) for x in (base_unit, initial_balance, goal, max_loss))
    floor, line = start - loss, start + aim
    finals, spins = defaultdict(Fraction), Fraction(0)
    paths = [(start, (1, 1), 0, Fraction(1), 0)]
    while paths:
        balance, fib, step, chance, spun = paths.pop()
        m = fib[step]
        if not (balance >= floor + 13 * u * m and balance < line):
            finals[balance] += chance
            spins += chance * spun
            continue
        staked = balance - 13 * m * u
        paths.append((staked + 36 * m * u, (1, 1), 0, chance * WIN, spun + 1))
        if step + 1 >= len(fib):
            fib = fib + (fib[-1] + fib[-2],)
        paths.append((staked, fib, step + 1, chance * LOSS, spun + 1))
    return finals, spins


@pytest.mark.parametrize("args", [
    (1, 100, 10, 50),
    (0.1, 10, 1.3, 4.9),       # float amounts, a goal line off the base unit's grid
    (0.5, 20.5, 3, 10.5),
    (2, 40, 9, 30),
    (1, 100, 10, 13),          # the loss limit covers exactly one first bet
    (1, 100, 10, 12.99),       # ... or not even that
    (1, 100, 0, 50),           # no goal: "yes" before any spin
    (1, 100, -3, -5),
    (1, 100, 10, -5),          # a floor above the start
])
def test_figures_equal_every_path_in_fractions(args):
    finals, spins = every_path(*args)
    odds = Halvern_Odds.sizing_odds(*args)
    start, aim = Fraction(repr(args[1])), Fraction(repr(args[2]))
    expected = sorted((float(b), float(p)) for b, p in finals.items())
    assert [b for b, _ in odds.final_balances] == [b for b, _ in expected]
    assert [p for _, p in odds.final_balances] == pytest.approx([p for _, p in expected], abs=1e-12)
    assert odds.probability == pytest.approx(float(sum(p for b, p in finals.items() if b >= start + aim)), abs=1e-12)
    assert odds.expected_spins == pytest.approx(float(spins), abs=1e-12)
    assert odds.expected_profit == pytest.approx(float(sum((b - start) * p for b, p in finals.items())), abs=1e-12)
    assert math.fsum(p for _, p in odds.final_balances) == pytest.approx(1.0, abs=1e-12)


def binomial_cumulative(chance):
    """P(X <= k) for every k, X the successes of 1000 runs at the float
    chance, exactly: integers over their common denominator."""
    p = Fraction(chance)
    a, d = p.numerator, p.denominator
    up, down = [1], [1]
    for _ in range(1000):
        up.append(up[-1] * a)
        down.append(down[-1] * (d - a))
    total, cumulative = 0, []
    for j in range(1001):
        total += math.comb(1000, j) * up[j] * down[1000 - j]
        cumulative.append(total)
    return [Cumulative(c, d**1000) for c in cumulative]


class Cumulative:
    """count / whole, compared with a fraction without reducing it."""

    def __init__(self, count, whole):
        self.count, self.whole = count, whole

    def __lt__(self, other):
        return self.count * other.denominator < other.numerator * self.whole

    def __ge__(self, other):
        return not self < other


@pytest.mark.parametrize("args", [(0.1, 100, 10, 50), (2, 100, 20, 50), (1, 100, 1, 50)])
def test_score_range_holds_the_1000_run_score_with_95_percent(args):
    odds = Halvern_Odds.sizing_odds(*args)
    low, high = (round(x * 10) for x in odds.score_range)
    cdf = binomial_cumulative(odds.probability)
    # Each end is the smallest count whose cumulative chance reaches its tail.
    assert cdf[low - 1] < Fraction(1, 40) and cdf[low] >= Fraction(1, 40)
    assert cdf[high - 1] < Fraction(39, 40) and cdf[high] >= Fraction(39, 40)
    assert odds.score_range == (low / 10, high / 10)


def test_score_range_at_the_certain_ends():
    assert Halvern_Odds.sizing_odds(1, 100, 0, 50).score_range == (100.0, 100.0)
    assert Halvern_Odds.sizing_odds(5, 100, 10, 50).score_range == (0.0, 0.0)


@pytest.mark.parametrize("args", [(0.1, 100, 10, 50), (0.5, 100, 10, 50), (1, 100, 20, 50), (0.2, 55.5, 7.3, 30.1)])
def test_the_monte_carlo_score_agrees_within_its_binomial_error(args):
    random.seed(20260101)
    scores = [Halvern.Halvern_Percentage(*args, True) for _ in range(40)]
    runs = 1000 * len(scores)
    p = Halvern_Odds.sizing_odds(*args).probability
    z = (sum(scores) * 10 / runs - p) / math.sqrt(p * (1 - p) / runs)
    assert abs(z) < 4


@pytest.mark.parametrize("args, error, words", [
    ((0, 100, 10, 50), ValueError, "base_unit must be positive"),
    ((-0.5, 100, 10, 50), ValueError, "base_unit must be positive"),
    ((float("nan"), 100, 10, 50), ValueError, "base_unit must be finite"),
    ((float("inf"), 100, 10, 50), ValueError, "base_unit must be finite"),
    ((0.125, 100, 10, 50), ValueError, "base_unit must be a whole number of cents"),
    ((1, 100.001, 10, 50), ValueError, "initial_balance must be a whole number of cents"),
    ((1, 100, float("-inf"), 50), ValueError, "goal must be finite"),
    ((1, 100, 10, 1e20), ValueError, "max_loss is too large"),
    ((1, 10**15, 10, 50), ValueError, "initial_balance is too large"),
    ((0.01, 10**6, 10**6, 10**6), ValueError, "too large a model"),
    (("1", 100, 10, 50), TypeError, "base_unit must be an int or a float"),
])
def test_bad_amounts_are_refused_naming_the_argument(args, error, words):
    with pytest.raises(error, match=words):
        Halvern_Odds.sizing_odds(*args)


class Host:
    """Stands in for the host's module: a table offering the given chips."""

    def __init__(self, chips):
        self.chips, self.asked = chips, []

    def get_base_units(self, casino, table, currency):
        self.asked.append((casino, table, currency))
        return self.chips


@pytest.fixture
def host(monkeypatch):
    def seat(chips):
        h = Host(chips)
        monkeypatch.setitem(sys.modules, "Wheelhand", h)
        return h
    return seat


def test_best_base_unit_is_the_chip_with_the_best_exact_chance(host, capsys):
    chips = [0.1, 0.5, 1, 2, 5, 25, 100]
    h = host(chips)
    unit, chance = Halvern_Odds.best_base_unit("casino", "table", "EUR", 100, 10, 50)
    chances = [Halvern_Odds.sizing_odds(c, 100, 10, 50).probability if c <= 10 else 0.0 for c in chips]
    assert chance == max(chances) and unit is chips[chances.index(chance)] and unit == 0.5
    assert h.asked == [("casino", "table", "EUR")]
    assert capsys.readouterr() == ("", "")


def test_best_base_unit_keeps_the_earliest_of_equal_best_and_the_hosts_own_object(host):
    first, second = 0.5, 0.5
    host((1000, first, second))
    unit, chance = Halvern_Odds.best_base_unit("c", "t", "EUR", 100, 10, 50)
    assert unit is first and chance > 0


@pytest.mark.parametrize("chips, goal, max_loss, expected", [
    ([20, 50], 10, 50, (20, 0.0)),      # every chip above the goal: the first, at 0.0
    ([5, 1], 10, 4, (5, 0.0)),          # 5 fails the test; 1 passes but cannot cover its first bet
    ([10, 20], 10, 130, (10, 13 / 37)),  # a chip equal to goal and loss limit is scored: one spin
])
def test_the_affordability_test_and_the_scores_of_chips_that_fail_it(host, chips, goal, max_loss, expected):
    host(chips)
    unit, chance = Halvern_Odds.best_base_unit("c", "t", "EUR", 100, goal, max_loss)
    assert (unit, chance) == pytest.approx(expected, abs=1e-15)


def test_best_base_unit_asks_the_host_module_that_is_current_at_each_call(host):
    host([1])
    assert Halvern_Odds.best_base_unit("c", "t", "EUR", 100, 10, 50)[0] == 1
    host([0.5])
    assert Halvern_Odds.best_base_unit("c", "t", "EUR", 100, 10, 50)[0] == 0.5


@pytest.mark.parametrize("chips, words", [([], "no chip values"), ([0.125], "0.125 from get_base_units"),
                                          ([0, 1], "is not positive")])
def test_best_base_unit_refuses_chip_lists_it_cannot_score(host, chips, words):
    host(chips)
    with pytest.raises(ValueError, match=words):
        Halvern_Odds.best_base_unit("c", "t", "EUR", 100, 10, 50)
