"""How to build a stake out of a table's chips, in whole cents.

Two answers a table gives a player who asks how to lay a stake:

- the chip combination for one number: the fewest chips that make the amount
  exactly, or, where the chips cannot make it, the largest amount below it
  that they can make (a table never stakes more than it was asked);
- a plan of rounds for several numbers at once: each round puts one chip on
  every number, and presses of the double control between rounds double the
  whole layout. A plan is offered only where it takes fewer clicks than
  laying the combination chip by chip, and uses the double control at all.
"""

import functools
import math


def to_cents(amount):
    """Money value to whole cents (0.29 is 29, not 28)."""
    return int(round(float(amount) * 100))


def _unit(chips):
    """Largest amount that every chip is a whole multiple of."""
    return functools.reduce(math.gcd, chips)


@functools.lru_cache(maxsize=4096)
def _fewest_chips_table(chips, limit):
    """count[a], last[a] for every a in units 0..limit; count None if unmakeable."""
    count = [None] * (limit + 1)
    last = [0] * (limit + 1)
    count[0] = 0
    for a in range(1, limit + 1):
        best = None
        for c in chips:
            if c <= a and count[a - c] is not None:
                n = count[a - c] + 1
                if best is None or n < best:
                    best, last[a] = n, c
        count[a] = best
    return count, last


def combination(target, chips):
    """Chips that make target cents: {chip_cents: count}, largest chip first.

    Returns (made, counts): made is target itself when the chips make it
    exactly, otherwise the largest smaller amount they make (0 with no chips).
    Among the ways of making that amount, the one with the fewest chips.
    """
    chips = tuple(sorted({c for c in chips if c > 0}))
    if target <= 0 or not chips:
        return 0, {}
    g = _unit(chips)
    units = tuple(c // g for c in chips)
    count, last = _fewest_chips_table(units, target // g)
    a = target // g
    while count[a] is None:
        a -= 1
    made = a * g
    counts = {}
    while a > 0:
        c = last[a]
        counts[c * g] = counts.get(c * g, 0) + 1
        a -= c
    return made, dict(sorted(counts.items(), reverse=True))


def clicks_chip_by_chip(target, chips, numbers):
    """Clicks for laying target on each of `numbers` numbers chip by chip."""
    _, counts = combination(target, chips)
    return len(counts) + numbers * sum(counts.values())


@functools.lru_cache(maxsize=4096)
def plan_rounds(target, chips, numbers):
    """Rounds (chip_cents, double presses) that lay target cents on each number.

    chips is a tuple of chip values in cents; numbers how many numbers share
    the stake. Each round costs one chip selection and one click per number,
    each press of double one click. Returns the cheapest list of rounds, or
    None where no plan with a double press beats laying chip by chip (or the
    chips cannot make target at all).
    """
    chips = tuple(sorted({c for c in chips if c > 0}))
    if target <= 0 or not chips or numbers <= 0:
        return None
    g = _unit(chips)
    if target % g:
        return None
    t = target // g
    units = [c // g for c in chips]
    round_cost = numbers + 1
    # cost[a]: fewest clicks that leave a units on every number; how[a] says
    # the last move: ("chip", c) a new round adding c, ("double",) a press.
    cost = [None] * (t + 1)
    how = [None] * (t + 1)
    for a in range(1, t + 1):
        best, move = None, None
        if a in units:
            best, move = round_cost, ("chip", a)
        if a % 2 == 0 and cost[a // 2] is not None:
            n = cost[a // 2] + 1
            if best is None or n < best:
                best, move = n, ("double",)
        for c in units:
            if c < a and cost[a - c] is not None:
                n = cost[a - c] + round_cost
                if best is None or n < best:
                    best, move = n, ("chip", c)
        cost[a], how[a] = best, move
    if cost[t] is None:
        return None

    moves = []
    a = t
    while a > 0:
        move = how[a]
        moves.append(move)
        a = a // 2 if move[0] == "double" else a - move[1]
    moves.reverse()
    rounds = []
    for move in moves:
        if move[0] == "chip":
            rounds.append([move[1] * g, 0])
        else:
            rounds[-1][1] += 1
    if not any(d for _, d in rounds):
        return None
    if cost[t] >= clicks_chip_by_chip(target, chips, numbers):
        return None
    return [tuple(r) for r in rounds]


def per_number_after(rounds):
    """What a plan leaves on each number, in cents."""
    amount = 0
    for chip, doubles in rounds:
        amount = (amount + chip) * 2 ** doubles
    return amount
