"""Exact reference figures for the odds module, in plain Python.

Each model (the sizing run, a manual play, an automatic play on one number)
is written as an absorbing Markov chain over the states a run or a play can
be in at the start of a spin, and solved by one sparse linear system
for the expected number of visits of every state (v = e_start + v Q), with
exact fractions. The chance of each final state, the mean number of spins and
of bets all follow from the visits. The solver knows nothing of the chains'
structure, so it also handles the play's cycles (waits that come back to the
same balance). Small sizing runs can also be walked path by path.

Amounts are whole cents (ints) throughout; a float amount is whole cents when
its shortest repr has at most two decimals.
"""

import decimal
import heapq
import itertools
import math
from collections import defaultdict
from dataclasses import dataclass
from fractions import Fraction

WHEEL = 37
BACKED = 13  # the sizing run backs 1..13
RETURN = 36  # a straight-up win returns 36 stakes
DUMMY_THRESHOLD = 10


def cents(amount):
    """Whole cents of an int or float amount; ValueError otherwise."""
    if isinstance(amount, bool) or not isinstance(amount, (int, float)):
        raise TypeError(f"not a number: {amount!r}")
    if isinstance(amount, float) and not math.isfinite(amount):
        raise ValueError(f"not finite: {amount!r}")
    scaled = decimal.Decimal(repr(amount)) * 100
    if scaled != scaled.to_integral_value():
        raise ValueError(f"not whole cents: {amount!r}")
    return int(scaled)


def solve_visits(start, successors, one=Fraction(1)):
    """Expected visits of every transient state of an absorbing chain.

    successors(state) returns None for an absorbing state, else a list of
    (probability, next state). Returns (visits, absorbed): the expected
    visits of each transient state reached from start, and the chance of
    ending in each absorbing state.

    The system v_t = [t == start] + sum_s v_s P(s -> t) is solved by
    Gaussian elimination, taking next the unknown whose equation has the
    fewest unknowns left in it."""
    transient, absorbing = {}, set()
    todo = [start]
    seen = {start}
    while todo:
        s = todo.pop()
        nxt = successors(s)
        if nxt is None:
            absorbing.add(s)
            continue
        transient[s] = nxt
        for _, t in nxt:
            if t not in seen:
                seen.add(t)
                todo.append(t)

    zero = one - one
    # eq[t] = [constant, {s: coefficient}] meaning v_t = constant + sum coef * v_s
    eq = {t: [one if t == start else zero, {}] for t in transient}
    users = defaultdict(set)  # s -> unknowns whose equation holds v_s
    for s, nxt in transient.items():
        for p, t in nxt:
            if t in eq:
                row = eq[t][1]
                row[s] = row.get(s, zero) + p
                users[s].add(t)
    done = {}
    order = []
    tie = itertools.count()
    heap = [(len(eq[t][1]), next(tie), t) for t in eq]
    heapq.heapify(heap)
    while heap:
        size, _, t = heapq.heappop(heap)
        if t in done or size != len(eq[t][1]):
            continue
        const, row = eq[t]
        if t in row:  # v_t on both sides
            scale = one / (one - row.pop(t))
            users[t].discard(t)
            const *= scale
            for s in row:
                row[s] *= scale
            eq[t][0] = const
        done[t] = True
        order.append(t)
        for u in users.pop(t, ()):
            if u in done:
                continue
            urow = eq[u][1]
            a = urow.pop(t)
            eq[u][0] += a * const
            for s, c in row.items():
                urow[s] = urow.get(s, zero) + a * c
                users[s].add(u)
            heapq.heappush(heap, (len(urow), next(tie), u))
        for s in row:
            users[s].discard(t)
    visits = {}
    for t in reversed(order):
        const, row = eq[t]
        visits[t] = const + sum((c * visits[s] for s, c in row.items()), zero)

    absorbed = defaultdict(lambda: zero)
    if start in absorbing:
        absorbed[start] = one
    for s, nxt in transient.items():
        for p, t in nxt:
            if t in absorbing:
                absorbed[t] += visits[s] * p
    return visits, dict(absorbed)


# The sizing run ----------------------------------------------------------

def fib(k):
    """Multiplier after k losses in a row: 1, 1, 2, 3, 5, 8, ..."""
    a, b = 1, 1
    for _ in range(k):
        a, b = b, a + b
    return a


@dataclass
class Sizing:
    probability: Fraction
    expected_spins: Fraction
    expected_profit: Fraction  # currency units
    final_balances: dict  # balance in cents -> chance


def sizing_exact(base_unit, initial_balance, goal, max_loss, one=Fraction(1)):
    u, start = cents(base_unit), cents(initial_balance)
    if u <= 0:
        raise ValueError("base_unit must be positive")
    floor, line = start - cents(max_loss), start + cents(goal)
    win, lose = one * BACKED / WHEEL, one * (WHEEL - BACKED) / WHEEL

    def successors(state):
        balance, k = state
        stake = BACKED * fib(k) * u
        if not (balance >= floor + stake and balance < line):
            return None
        return [(win, (balance - stake + RETURN * fib(k) * u, 0)),
                (lose, (balance - stake, k + 1))]

    visits, absorbed = solve_visits((start, 0), successors, one)
    final = defaultdict(lambda: one - one)
    for (balance, _), p in absorbed.items():
        final[balance] += p
    return Sizing(
        probability=sum((p for b, p in final.items() if b >= line), one - one),
        expected_spins=sum(visits.values(), one - one),
        expected_profit=sum(((b - start) * p for b, p in final.items()), one - one) / 100,
        final_balances=dict(sorted(final.items())),
    )


def sizing_by_paths(base_unit, initial_balance, goal, max_loss):
    """The same run, by walking every path of draws (small cases only):
    (chance of "yes", mean spins, {final balance in cents: chance})."""
    u, start = cents(base_unit), cents(initial_balance)
    floor, line = start - cents(max_loss), start + cents(goal)
    final = defaultdict(Fraction)
    spins = Fraction(0)

    def walk(balance, fibs, index, chance, depth):
        nonlocal spins
        if not (balance >= floor + BACKED * u * fibs[index] and balance < line):
            final[balance] += chance
            spins += chance * depth
            return
        bet = fibs[index] * u * BACKED
        walk(balance - bet + RETURN * fibs[index] * u, [1, 1], 0,
             chance * Fraction(BACKED, WHEEL), depth + 1)
        if index + 1 >= len(fibs):
            fibs = fibs + [fibs[-1] + fibs[-2]]
        walk(balance - bet, fibs, index + 1, chance * Fraction(WHEEL - BACKED, WHEEL), depth + 1)

    walk(start, [1, 1], 0, Fraction(1), 0)
    yes = sum((p for b, p in final.items() if b >= line), Fraction(0))
    return yes, spins, dict(sorted(final.items()))


def _exact_cdf(n, p, k):
    """P(X <= k) for X ~ Binomial(n, p), exactly."""
    a, b = p.numerator, p.denominator - p.numerator
    total = sum(math.comb(n, j) * a**j * b ** (n - j) for j in range(k + 1))
    return Fraction(total, (a + b) ** n)


def binomial_quantile(n, p, q):
    """Smallest k with P(X <= k) >= q for X ~ Binomial(n, p), 0 < p < 1.

    Summed in floating point; a sum that comes within 1e-9 of q is decided
    exactly."""
    p, q = Fraction(p), Fraction(q)
    lp, lq, qf = math.log(p), math.log1p(-p), float(q)
    total = 0.0
    for k in range(n + 1):
        total += math.exp(math.lgamma(n + 1) - math.lgamma(k + 1) - math.lgamma(n - k + 1)
                          + k * lp + (n - k) * lq)
        if abs(total - qf) < 1e-9:
            if _exact_cdf(n, p, k) >= q:
                return k
        elif total > qf:
            return k
    return n


def score_range(p, runs=1000):
    """Percent range of a runs-run score holding it with 95 % chance."""
    p = Fraction(p)
    if p in (0, 1):
        return float(100 * p), float(100 * p)
    lo = binomial_quantile(runs, p, Fraction(1, 40))
    hi = binomial_quantile(runs, p, Fraction(39, 40))
    return lo * 100 / runs, hi * 100 / runs


def best_base_unit(chips, initial_balance, goal, max_loss):
    """(index of the chosen chip, its exact chance) by the sizing search's rules."""
    scores = []
    for chip in chips:
        if chip <= goal and chip <= initial_balance and chip <= max_loss:
            scores.append(sizing_exact(chip, initial_balance, goal, max_loss).probability)
        else:
            scores.append(Fraction(0))
    best = max(scores)
    return scores.index(best), best


# One live play -----------------------------------------------------------

@dataclass
class Play:
    outcomes: dict
    expected_profit: Fraction  # currency units
    expected_bets: Fraction
    expected_spins: Fraction  # results read
    final_balances: dict  # balance in cents -> chance


def play_manual(base_unit, initial_balance, goal, max_loss, numbers, progression,
                max_per_number=None, chips=(), one=Fraction(1), float_money=True):
    """A manual play on numbers (see _play)."""
    numbers = list(dict.fromkeys(numbers))
    if not numbers:
        raise ValueError("an empty manual list never ends")
    return _play(base_unit, initial_balance, goal, max_loss, progression, max_per_number,
                 chips, one, float_money, numbers)


def play_auto_one(base_unit, initial_balance, goal, max_loss, progression,
                  max_per_number=None, chips=(), one=Fraction(1), float_money=True):
    """An automatic play that follows one distinct number (see _play).

    The history seeded from the display arms it at once, on the latest
    result. A wait ends on a result equal to the one before it (1 in 37,
    whatever came before); the gather then takes the next result too, so the
    gathered list holds two numbers unless that result repeats once more.
    A zero in a wait is independent of the repeat but for the result before
    it, which no dummy saw: what earlier results tell of it fades by a factor
    of 36 per result, below 1e-15 by the time the next dummy is due."""
    return _play(base_unit, initial_balance, goal, max_loss, progression, max_per_number,
                 chips, one, float_money, None)


def _play(base_unit, initial_balance, goal, max_loss, progression, max_per_number,
          chips, one, float_money, numbers):
    """A play at a table that answers every wait truly and never closes.

    A pass state is (balance in cents, phase, step, passes in a row without
    a real bet capped at the dummy threshold, numbers backed when armed).
    Money is compared as the play compares it: the balance as the double
    nearest its cents, the floor and the goal line as unrounded sums of the
    rounded set-up amounts. With float_money false, every comparison is
    made in exact cents instead."""
    if float_money:
        def amount(c):
            return c / 100
        start_r, goal_r, loss_r = round(initial_balance, 2), round(goal, 2), round(max_loss, 2)
    else:
        def amount(c):
            return Fraction(c, 100)
        start_r, goal_r, loss_r = (amount(cents(round(x, 2)))
                                   for x in (initial_balance, goal, max_loss))
    start = cents(start_r) if float_money else int(start_r * 100)
    floor_f, line_f = start_r - loss_r, start_r + goal_r
    stakes = [round(base_unit * float(mult), 2) for mult in progression]
    chip = chips[0] if chips else 0.01
    ds_c = cents(round(chip * 6.0, 2))
    ds = amount(ds_c)
    zero = one - one
    manual = numbers is not None

    def total(step, k):
        t = round(stakes[step] * k, 2)
        return t if float_money else amount(cents(t))

    def guarded(state):
        balance, phase, step, _, k = state
        if phase != "armed":
            return False
        b = amount(balance)
        return (b - total(step, k) < floor_f or b >= line_f
                or (max_per_number is not None and not round(stakes[step], 2) <= max_per_number))

    def after_pass(balance, phase, step, waited, k):
        b = amount(balance)
        if b < floor_f or b >= line_f:
            return ("end", balance)
        return (balance, phase, step, waited, k)

    def armed(balance, step, k):
        per_c = cents(stakes[step])
        after = balance - per_c * k
        if step < len(stakes) - 1:  # the next pass backs the latest result alone
            lost = after_pass(after, "armed", step + 1, 0, k if manual else 1)
        else:
            lost = after_pass(after, "wait", 0, 0, 0)
        return [(one * k / WHEEL, after_pass(after + RETURN * per_c, "wait", 0, 0, 0)),
                (one * (WHEEL - k) / WHEEL, lost)]

    def waiting(balance, phase, waited):
        """(cents staked on the double streets, counter after this pass)"""
        waited = min(waited + 1, DUMMY_THRESHOLD)
        if waited >= DUMMY_THRESHOLD and not (amount(balance) - ds < floor_f):
            return ds_c, 0
        return 0, waited

    def successors(state):
        if state[0] == "end":
            return None
        balance, phase, step, waited, k = state
        if guarded(state):
            return [(one, ("end", balance))]
        if phase == "armed":
            return armed(balance, step, k)
        pending, waited = waiting(balance, phase, waited)
        if manual:
            k = len(numbers)
            zero_in = 0 in numbers
            triggers = k - zero_in
            out = [(one / WHEEL, after_pass(balance - pending, "armed" if zero_in else "wait",
                                            0, 0 if zero_in else waited, k))]
            if triggers:
                out.append((one * triggers / WHEEL, after_pass(balance, "armed", 0, 0, k)))
            out.append((one * (WHEEL - 1 - triggers) / WHEEL,
                        after_pass(balance, "wait", 0, waited, 0)))
            return out
        if phase == "gather":
            assert not pending  # the gather's first pass follows a cleared counter
            return [(one * (WHEEL - 1) / WHEEL, after_pass(balance, "armed", 0, 0, 2)),
                    (one / WHEEL, after_pass(balance, "armed", 0, 0, 1))]
        w2 = WHEEL * WHEEL
        return [(one / w2, after_pass(balance - pending, "gather", 0, 0, 0)),
                (one * (WHEEL - 1) / w2, after_pass(balance - pending, "wait", 0, waited, 0)),
                (one * (WHEEL - 1) / w2, after_pass(balance, "gather", 0, 0, 0)),
                (one * (WHEEL - 1) ** 2 / w2, after_pass(balance, "wait", 0, waited, 0))]

    first = (start, "armed", 0, 0, len(numbers) if manual else 1)
    visits, absorbed = solve_visits(first, successors, one)
    read = [s for s in visits if not guarded(s)]
    final = defaultdict(lambda: zero)
    for (_, balance), p in absorbed.items():
        final[balance] += p
    outcomes = dict.fromkeys(("Won", "Lost", "Tied", "Table Limit"), zero)
    for balance, p in final.items():
        b = amount(balance)
        word = ("Won" if b >= line_f else "Lost" if b < floor_f
                else "Tied" if b == start_r else "Table Limit")
        outcomes[word] += p
    return Play(
        outcomes=outcomes,
        expected_profit=sum(((b - start) * p for b, p in final.items()), zero) / 100,
        expected_bets=sum((visits[s] for s in read if s[1] == "armed"), zero),
        expected_spins=sum((visits[s] for s in read), zero),
        final_balances=dict(sorted(final.items())),
    )
