"""The ceiling: against the known values of the game (one even-chance bet,
bold play, the gambler's ruin), against an independent value iteration over
balances in cents finished in exact fractions, against every play of
Halvern_Strategy (none wins more often), and the arguments it refuses."""

import math
from fractions import Fraction

import pytest

import Halvern_Odds
from simtable import table as table_mod

CLASSIC = table_mod.PROFILES["Classic"]
LAYOUT = [("straight", 1), ("split", 2), ("street", 3), ("corner", 4), ("six line", 6), ("dozen", 12),
          ("even", 18)]
ORDER = [kind for kind, _ in LAYOUT] + ["straights"]
# Every kind but the even chances held below the 1 chip of these tables.
EVEN_ONLY = [0.01] * 6


def cents(amount):
    return round(amount * 100)


# An independent model: balances in cents, every wager spelt out --------

def stakes(chips, most):
    """Every sum of chips (cents) of at most `most` cents."""
    made = [False] * (most + 1)
    made[0] = True
    for s in range(1, most + 1):
        made[s] = any(c <= s and made[s - c] for c in chips)
    return [s for s in range(1, most + 1) if made[s]]


def wagers(room, chips, maxima):
    """(kind, numbers, total, returned on a win), all in cents, staking at most `room`."""
    cap = [math.inf if m is None else m for m in maxima]
    sums = stakes(chips, room)
    out = []
    for i, (kind, n) in enumerate(LAYOUT):
        out += [(kind, n, s, s * 36 // n) for s in sums if s <= cap[i]]
    for k in range(2, 37):
        out += [("straights", k, k * s, 36 * s) for s in sums if k * s <= room and s <= cap[0]]
    return out


class Reference:
    """The game over every balance a play can reach from the initial one."""

    def __init__(self, initial_balance, goal, max_loss, chips, maxima=None):
        self.initial, self.line = cents(initial_balance), cents(initial_balance + goal)
        self.floor = cents(initial_balance - max_loss)
        chips = [cents(c) for c in chips]
        maxima = [None] * 7 if maxima is None else [None if m is None else cents(m) for m in maxima]
        self.moves, todo = {}, [self.initial]
        while todo:
            b = todo.pop()
            if b in self.moves or b >= self.line:
                continue
            self.moves[b] = wagers(b - self.floor, chips, maxima)
            todo += [b - total + back for _, _, total, back in self.moves[b]]
            todo += [b - total for _, _, total, _ in self.moves[b]]
        self.value = self.iterate()
        self.exact = self.certify()

    def q(self, v, b, wager):
        _, n, total, back = wager
        won = b - total + back
        return Fraction(n, 37) * (1 if won >= self.line else v[won]) + Fraction(37 - n, 37) * v[b - total]

    def iterate(self):
        """Value iteration in floats, Gauss-Seidel, until nothing moves."""
        v = dict.fromkeys(self.moves, 0.0)
        for _ in range(100_000):
            change = 0.0
            for b in sorted(self.moves):
                new = max((float(self.q(v, b, w)) for w in self.moves[b]), default=0.0)
                change, v[b] = max(change, abs(new - v[b])), new
            if change < 1e-15:
                break
        return v

    def certify(self):
        """The iteration's rule solved in fractions, improved until no wager beats it exactly."""
        rule = {b: max(ws, key=lambda w, b=b: self.q(self.value, b, w)) if ws else None
                for b, ws in self.moves.items()}
        while True:
            v = self.solve(rule)
            better = {}
            for b, ws in self.moves.items():
                best = max(ws, key=lambda w, b=b: self.q(v, b, w), default=None)
                if best is not None and self.q(v, b, best) > v[b]:
                    better[b] = best
            if not better:
                return v
            rule.update(better)

    def solve(self, rule):
        """v[b] = chance of reaching the line under `rule`, by elimination in fractions."""
        states = sorted(self.moves)
        index = {b: i for i, b in enumerate(states)}
        rows = []
        for b in states:
            row = [Fraction(0)] * (len(states) + 1)
            row[index[b]] += 1
            if rule[b] is not None:
                _, n, total, back = rule[b]
                p = Fraction(n, 37)
                won, lost = b - total + back, b - total
                if won >= self.line:
                    row[-1] += p
                else:
                    row[index[won]] -= p
                if lost in index:
                    row[index[lost]] -= 1 - p
            rows.append(row)
        for i in range(len(states)):
            pivot = next(r for r in range(i, len(states)) if rows[r][i] != 0)
            rows[i], rows[pivot] = rows[pivot], rows[i]
            for r in range(len(states)):
                if r != i and rows[r][i] != 0:
                    f = rows[r][i] / rows[i][i]
                    rows[r] = [a - f * c for a, c in zip(rows[r], rows[i])]
        return {b: rows[index[b]][-1] / rows[index[b]][index[b]] for b in states}


# (initial_balance, goal, max_loss, chips, maxima)
CASES = [
    (10, 10, 10, [1], None),
    (12, 9, 12, [1], [1, 2, 3, 3, 4, 5, 6]),
    (10, 2.5, 4.5, [1], None),                                # the line passed by overshoot, a floor between levels
    (15, 12, 15, [2, 3], None),                               # no stake of 1
    (20, 10, 14, [3, 5], [5, None, None, None, 6, None, 10]),  # stakes 3, 5, 6, 8, ...
    (6, 6, 6, [0.5, 2], [0.5, 1, 1, 1, 1, 2, 2]),
    (10, 8, 10, [1], [1] * 7),                                # every kind a single chip
]


def rank(kind, numbers, total):
    return (total, ORDER.index(kind), numbers)


@pytest.fixture(scope="module", params=CASES, ids=lambda c: f"{c[0]}/{c[1]}/{c[2]} chips {c[3]} maxima {c[4]}")
def solved(request):
    initial, goal, loss, chips, maxima = request.param
    return Halvern_Odds.ceiling(initial, goal, loss, chips=chips, maxima=maxima), Reference(*request.param)


def test_chance_equals_the_independent_iteration_in_fractions(solved):
    ceiling, ref = solved
    exact = ref.exact[ref.initial]
    assert ceiling.probability == pytest.approx(float(exact), abs=1e-13)
    assert ref.value[ref.initial] == pytest.approx(float(exact), abs=1e-12)


def test_every_wager_of_the_policy_is_best_and_the_first_of_equals(solved):
    ceiling, ref = solved
    listed = {cents(b): (kind, n, cents(total)) for b, kind, n, total in ceiling.policy}
    assert [cents(b) for b, *_ in ceiling.policy] == sorted(listed)
    assert set(b for b, ws in ref.moves.items() if ws) <= listed.keys()
    first = ceiling.first_wager
    assert first is not None and listed[cents(first[0])] == (first[1], first[2], cents(first[3]))
    assert cents(first[0]) == ref.initial
    for b, ws in ref.moves.items():
        if not ws:
            continue
        best = ref.exact[b]
        kind, n, total = listed[b]
        chosen = next(w for w in ws if w[:3] == (kind, n, total))  # a wager the table allows here
        assert ref.q(ref.exact, b, chosen) >= best * (1 - Fraction(1, 10**11)), (b, listed[b])
        for w in ws:
            if rank(*w[:3]) < rank(kind, n, total):
                assert ref.q(ref.exact, b, w) < best * (1 - Fraction(1, 10**13)), (b, listed[b], w)


@pytest.mark.parametrize("amount", [1, 0.5, 25])
def test_one_even_chance_bet_that_doubles(amount):
    ceiling = Halvern_Odds.ceiling(amount, amount, amount, chips=[amount])
    assert ceiling.probability == pytest.approx(18 / 37, abs=1e-15)
    assert ceiling.first_wager == (float(amount), "even", 18, float(amount))
    assert ceiling.fair_bound == 0.5


def bold_play(x, top, p=Fraction(18, 37)):
    """Bold play on even chances from x of top units, in fractions: staking
    min(y, top - y), v(y) = p v(2y) up to half way (a loss leaves nothing),
    p + (1 - p) v(2y - top) beyond. The orbit of the doubling map reaches the
    line or comes back to a level it passed; v(x) = a + m v(y) on the way."""
    a, m, passed, y = Fraction(0), Fraction(1), {}, x
    while y < top and y not in passed:
        passed[y] = (a, m)
        if 2 * y <= top:
            m, y = m * p, 2 * y
        else:
            a, m, y = a + m * p, m * (1 - p), 2 * y - top
    if y >= top:
        return a + m
    a_y, m_y = passed[y]  # v(x) = a_y + m_y v(y) = a + m v(y)
    return a + m * (a - a_y) / (m_y - m)


# Bold play is a short game: at 2000 levels its chain is solved by iteration
# between bounds, the smaller ones by elimination.
@pytest.mark.parametrize(("top", "levels"), [(7, range(1, 7)), (10, range(1, 10)), (24, range(1, 24)),
                                             (2000, [1, 333, 1000, 1234, 1999])])
def test_even_chances_alone_give_bold_play(top, levels):
    for x in levels:
        ceiling = Halvern_Odds.ceiling(x, top - x, x, chips=[1], maxima=EVEN_ONLY + [None])
        assert ceiling.probability == pytest.approx(float(bold_play(x, top)), abs=1e-14), x


# A long game: some 10^5 spins on average at 3000 levels.
@pytest.mark.parametrize(("top", "levels"), [(30, [1, 7, 15, 29]), (3000, [1, 1500, 2990])])
def test_a_one_chip_maximum_on_even_chances_gives_the_gamblers_ruin(top, levels):
    r = Fraction(19, 18)
    for x in levels:
        ceiling = Halvern_Odds.ceiling(x, top - x, x, chips=[1], maxima=EVEN_ONLY + [1])
        ruin = (1 - r**x) / (1 - r**top)
        assert ceiling.probability == pytest.approx(float(ruin), rel=1e-12), x
        assert {w[1:] for w in ceiling.policy} == {("even", 18, 1.0)}


def test_classic_table_shape_of_the_answer():
    ceiling = Halvern_Odds.ceiling(100, 10, 50, chips=list(CLASSIC.chips), maxima=list(CLASSIC.maxima))
    assert ceiling.fair_bound == pytest.approx(50 / 60)
    assert 0.5 < ceiling.probability < ceiling.fair_bound
    balances = [b for b, *_ in ceiling.policy]
    assert balances == pytest.approx([50.1 + 0.1 * i for i in range(len(balances))])
    assert balances[-1] == pytest.approx(109.9)
    per_kind = dict(zip(ORDER, CLASSIC.maxima))
    for balance, kind, numbers, total in ceiling.policy:
        assert 0 < total <= balance - 50 + 1e-9
        per_spot = total / numbers if kind == "straights" else total
        assert per_spot <= per_kind.get(kind, CLASSIC.maxima[0])
        assert cents(per_spot) % 10 == 0
    assert ceiling.first_wager == next(w for w in ceiling.policy if w[0] == pytest.approx(100))


def test_a_loss_limit_below_the_smallest_chip_leaves_nothing_to_stake():
    ceiling = Halvern_Odds.ceiling(10, 5, 0.05, chips=[0.1])
    assert ceiling.probability == 0.0 and ceiling.first_wager is None


# No play of Halvern_Strategy reaches the goal more often ----------------

# (base_unit, settings) at the Classic table: every stake a whole number of
# 0.1 chips, so each bet is one of the ceiling's wagers; the dummies stake
# on all 36 numbers and never gain.
PLAYS = [
    (0.5, [True, 3, [1.0, 2.0, 4.0]]),
    (0.1, [True, 5, [1.0, 2.0, 3.0, 5.0, 8.0]]),
    (0.1, [True, 12, [1.0, 1.0, 2.0, 3.0, 5.0, 8.0]]),  # 76.9 % at 100/10/50, of a ceiling of 82.4 %
    (0.5, [True, 24, [1.0, 3.0, 9.0]]),
    (1, [True, 18, [1.0, 2.0, 4.0, 8.0]]),
    (2, [False, [0, 7, 11, 23], [1.0, 3.0, 9.0]]),
    (1, [False, list(range(1, 31)), [1.0, 1.0]]),
    (0.1, [True, 1, [1.0] * 30]),
]
MONEY = [(100, 10, 50), (200, 100, 150)]


@pytest.fixture(scope="module")
def classic_ceilings():
    return {m: Halvern_Odds.ceiling(*m, chips=list(CLASSIC.chips), maxima=list(CLASSIC.maxima)) for m in MONEY}


@pytest.mark.parametrize("money", MONEY)
@pytest.mark.parametrize(("base_unit", "settings"), PLAYS)
def test_no_play_of_the_strategy_beats_the_ceiling(classic_ceilings, money, base_unit, settings):
    won = Halvern_Odds.play_odds(base_unit, *money, settings, CLASSIC.maxima[0],
                                 chips=list(CLASSIC.chips)).outcomes["Won"]
    assert 0 < won <= classic_ceilings[money].probability + 1e-12


# What it refuses ------------------------------------------------------

@pytest.mark.parametrize(("args", "kwargs", "error", "words"), [
    ((100, 0, 50), {"chips": [1]}, ValueError, "goal must be positive"),
    ((100, 10, 0), {"chips": [1]}, ValueError, "max_loss must be positive"),
    ((100, 10, 150), {"chips": [1]}, ValueError, "max_loss must be at most initial_balance"),
    ((100, 10.005, 50), {"chips": [1]}, ValueError, "goal must be a whole number of cents"),
    (("100", 10, 50), {"chips": [1]}, TypeError, "initial_balance must be an int or a float"),
    ((100, 10, 50), {"chips": []}, TypeError, "chips must be a non-empty list"),
    ((100, 10, 50), {"chips": [1, 0]}, ValueError, "chips[1] must be positive"),
    ((100, 10, 50), {"chips": [1], "maxima": [1] * 6}, TypeError, "maxima must be None or a list or tuple of 7"),
    ((100, 10, 50), {"chips": [1], "maxima": [1, 2, 3, 4, 5, 6, 0]}, ValueError, "maxima[6] must be positive"),
    ((100, 10, 50), {"chips": [1], "maxima": [1, 2, 3, None, 5, 6, math.inf]}, ValueError, "maxima[6]"),
    ((100_000, 10_000, 50_000), {"chips": [0.01]}, ValueError, "at most 1000000 are solved"),
    ((10_000, 1_000, 5_000), {"chips": [0.01]}, ValueError, "at most 1000000000 are compared"),
])
def test_bad_terms_are_refused_before_anything_is_solved(args, kwargs, error, words):
    with pytest.raises(error) as caught:
        Halvern_Odds.ceiling(*args, **kwargs)
    assert words in str(caught.value)
    assert "\n" not in str(caught.value)


def test_positional_chips_are_refused():
    with pytest.raises(TypeError):
        Halvern_Odds.ceiling(100, 10, 50, [1])
