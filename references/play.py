"""A live play of the strategy as a Markov chain, pass by pass, in exact fractions.

Written from the play's rules alone, not from the module's way of solving
them: every pass is followed as the spin loop makes it (number choice, stake,
pre-bet guards, bet or dummies, result, dummy settlement, state step,
end-of-pass checks), at a table that answers every wait truly, with the
play's own float money rounded by round(x, 2). The history of automatic mode
is kept exactly, with the numbers relabelled by how recently they came (0
keeps its own label, since the dummies lose on it), so plays that differ only
in which numbers came merge into one state.

The chain's transient states are found from the start, and the expected
visits to each solve one sparse linear system by elimination in fractions.
Small cases only.
"""

import dataclasses
from collections import defaultdict
from fractions import Fraction

POCKETS = 37
DUMMY_THRESHOLD = 10
WON_RETURN = 36.0

ARMED, WAIT_UNIQUES, WAIT_REPEATER, GATHER = "ARMED", "WAIT_UNIQUES", "WAIT_REPEATER", "GATHER_FROM_REPEATER"
FRESH = "fresh"  # a number not among the labelled ones (nor 0)


@dataclasses.dataclass(frozen=True)
class History:
    """Automatic mode's memory: the latest distinct numbers, newest first (one
    more than N of them, as many as a gathered list can hold), the last
    results before the next one (the repeater window), the gathered numbers
    and the gathered list awaiting its pass."""

    recency: tuple = ()
    window: tuple = ()
    gather: frozenset = frozenset()
    armed_fixed: frozenset | None = None


@dataclasses.dataclass
class Odds:
    outcomes: dict
    finals: dict  # final balance -> Fraction
    bets: Fraction
    spins: Fraction


class Play:
    def __init__(self, base_unit, initial_balance, goal, max_loss, settings, max_per_number=None, chips=()):
        self.base_unit = base_unit
        self.initial = round(initial_balance, 2)
        self.goal = round(goal, 2)
        self.max_loss = round(max_loss, 2)
        self.automatic, which, progression = settings
        self.progression = [float(m) for m in progression]
        self.count = which if self.automatic else None
        self.fixed = None if self.automatic else list(which)
        self.window = max(self.count - 1, 1) if self.automatic else 0
        self.max_per_number = max_per_number
        self.min_chip = chips[0] if chips else 0.01

    # Results ----------------------------------------------------------

    def results(self, history):
        """(chance, result) for every result that makes a difference."""
        if not self.automatic:
            return [(Fraction(1, POCKETS), r) for r in range(POCKETS)]
        labelled = list(history.recency)
        if 0 not in labelled:
            labelled.append(0)
        out = [(Fraction(1, POCKETS), r) for r in labelled]
        out.append((Fraction(POCKETS - len(labelled), POCKETS), FRESH))
        return out

    def remember(self, history, r):
        """The history after result r, relabelled."""
        if r == FRESH:
            r = object()
        recency = ((r,) + tuple(x for x in history.recency if x != r))[:self.count + 1]
        window = (history.window + (r,))[-self.window:]
        return self.relabel(History(recency, window, history.gather, history.armed_fixed))

    @staticmethod
    def relabel(h):
        names = {0: 0}
        for i, x in enumerate(h.recency):
            if x != 0:
                names[x] = i + 1

        def name(x):
            return names[x]  # every remembered number is among the latest distinct ones

        return History(tuple(map(name, h.recency)), tuple(map(name, h.window)), frozenset(map(name, h.gather)),
                       None if h.armed_fixed is None else frozenset(map(name, h.armed_fixed)))

    # The start --------------------------------------------------------

    def seeded(self):
        """(chance, History) after the thirteen displayed results and the one more."""
        now = {History(): Fraction(1)}
        for _ in range(13):
            now = self.draw(now, skip_repeat=False)
        return self.draw(now, skip_repeat=True)

    def draw(self, now, skip_repeat):
        after = defaultdict(Fraction)
        for h, chance in now.items():
            for p, r in self.results(h):
                if skip_repeat and h.recency and r == h.recency[0] and h.window[-1] == r:
                    after[h] += chance * p  # equal to the newest: not appended
                else:
                    after[self.remember(h, r)] += chance * p
        return after

    def start(self):
        """(chance, state) at the first pass."""
        if not self.automatic:
            return {(self.initial, 0, ARMED, 0, None): Fraction(1)}
        out = defaultdict(Fraction)
        for h, chance in self.seeded().items():
            state = ARMED if len(h.recency) >= self.count else WAIT_UNIQUES
            out[(self.initial, 0, state, 0, h)] += chance
        return out

    # One pass ---------------------------------------------------------

    def backed(self, state, history):
        if state != ARMED:
            return set()
        if not self.automatic:
            return set(self.fixed)
        if history.armed_fixed is not None:
            return set(history.armed_fixed)
        return set(history.recency[:self.count])

    def floor(self):
        return self.initial - self.max_loss

    def line(self):
        return self.initial + self.goal

    def step(self, s):
        """[(chance, next state or ("end", balance, read a result))], and whether a real bet was placed."""
        balance, step_idx, state, waited, history = s
        play = self.backed(state, history)
        K = len(play)
        per_number = round(self.base_unit * float(self.progression[step_idx]), 2)
        total = round(per_number * K, 2)
        if state == ARMED and K > 0:
            over_limit = self.max_per_number is not None and not round(float(per_number), 2) <= self.max_per_number
            if balance - total < self.floor() or balance >= self.line() or over_limit:
                return [(Fraction(1), ("end", balance, False))], False
            balance = round(balance - total, 2)
            waited, placed = 0, True
        else:
            placed = False
            # Past the threshold every count behaves alike.
            waited = min(waited + 1, DUMMY_THRESHOLD)
        pending = 0.0
        if not placed and waited >= DUMMY_THRESHOLD:
            amount = round(self.min_chip * 6.0, 2)
            if not balance - amount < self.floor() and amount > 0.0:
                balance = round(balance - amount, 2)
                pending, waited = amount, 0
        out = defaultdict(Fraction)
        for p, r in self.results(history):
            b = balance if r == 0 or pending <= 0.0 else round(balance + pending, 2)
            nxt = self.state_step(b, step_idx, state, waited, history, r, placed, play, per_number)
            b = nxt[0]
            if b < self.floor() or b >= self.line():
                nxt = ("end", b, True)
            out[nxt] += p
        return [(p, n) for n, p in out.items()], placed

    def state_step(self, balance, step_idx, state, waited, history, r, placed, play, per_number):
        """The state after result r: the automatic or manual state step."""
        last = len(self.progression) - 1

        def settle():
            nonlocal balance, step_idx, state, waited
            if r in play:
                balance = round(balance + round(WON_RETURN * per_number, 2), 2)
                step_idx, state, waited = 0, WAIT_REPEATER, 0
            elif step_idx < last:
                step_idx += 1
            else:
                step_idx, state, waited = 0, WAIT_REPEATER, 0

        if not self.automatic:
            if state == ARMED and placed:
                settle()
            elif state == WAIT_REPEATER and r in set(self.fixed):
                state, step_idx, waited = ARMED, 0, 0
            return (balance, step_idx, state, waited, None)

        if state == WAIT_UNIQUES:
            h = self.remember(history, r)
            if len(h.recency) >= self.count:
                state, step_idx, waited = ARMED, 0, 0
        elif state == ARMED:
            # A gathered list is backed in one pass at most.
            h = self.remember(dataclasses.replace(history, armed_fixed=None), r)
            if placed:
                settle()
        elif state == WAIT_REPEATER:
            if r in history.window:
                state, waited = GATHER, 0
                h = self.with_gather(history, r, {r}, armed=False)
            else:
                h = self.remember(history, r)
        else:
            gathered = set(history.gather) | {r}
            complete = len(gathered) >= self.count
            if complete:
                state, step_idx, waited = ARMED, 0, 0
            h = self.with_gather(history, r, gathered, armed=complete)
        return (balance, step_idx, state, waited, h)

    def with_gather(self, history, r, gathered, armed):
        """The history after r with `gathered` as the gather (labels before r)."""
        if r == FRESH:
            marker = object()
            gathered = {marker if g == FRESH else g for g in gathered}
            r = marker
        recency = ((r,) + tuple(x for x in history.recency if x != r))[:self.count + 1]
        window = (history.window + (r,))[-self.window:]
        if armed:
            h = History(recency, window, frozenset(), frozenset(gathered))
        else:
            h = History(recency, window, frozenset(gathered), None)
        return self.relabel(h)

    # The chain --------------------------------------------------------

    def solve(self):
        starts = self.start()
        moves, placed_in = {}, {}
        todo = list(starts)
        while todo:
            s = todo.pop()
            if s in moves:
                continue
            moves[s], placed_in[s] = self.step(s)
            todo.extend(n for _, n in moves[s] if n[0] != "end" and n not in moves)
        visits = solve_visits(starts, moves)
        finals, spins, bets = defaultdict(Fraction), Fraction(0), Fraction(0)
        for s, v in visits.items():
            if placed_in[s]:
                bets += v
            for p, n in moves[s]:
                if n[0] == "end":
                    finals[n[1]] += v * p
                    spins += v * p if n[2] else 0
                else:
                    spins += v * p
        outcomes = defaultdict(Fraction)
        for b, p in finals.items():
            outcomes[self.outcome(b)] += p
        return Odds(dict(outcomes), dict(finals), bets, spins)

    def outcome(self, balance):
        if balance >= self.line():
            return "Won"
        if balance < self.floor():
            return "Lost"
        if balance == self.initial:
            return "Tied"
        return "Table Limit"


def solve_visits(starts, moves):
    """Expected visits v of the transient states, v = start + v P, by
    eliminating the states one at a time (exact, in fractions)."""
    # One equation per state s: v[s] - sum over t of v[t] P[t][s] = start[s].
    rows = {s: {s: Fraction(1)} for s in moves}
    rhs = {s: Fraction(starts.get(s, 0)) for s in moves}
    for t, out in moves.items():
        for p, n in out:
            if n[0] != "end":
                rows[n][t] = rows[n].get(t, 0) - p
    holding = defaultdict(set)  # state -> the rows it appears in
    for s, row in rows.items():
        for t in row:
            holding[t].add(s)
    # Fill-in is smallest when each balance's states go together: moves
    # between balances are rarer than those within one.
    order, done = sorted(moves, key=lambda s: (s[0], str(s[1:]))), {}
    for s in order:
        row = rows.pop(s)
        pivot = row.pop(s)
        row = {t: c / pivot for t, c in row.items()}
        value = rhs.pop(s) / pivot
        done[s] = (row, value)
        for t in holding.pop(s) - {s}:
            if t not in rows:
                continue
            other = rows[t]
            c = other.pop(s)
            for u, cu in row.items():
                other[u] = other.get(u, 0) - c * cu
                holding[u].add(t)
            rhs[t] -= c * value
    values = {}
    for s in reversed(order):
        row, value = done[s]
        values[s] = value - sum(c * values[t] for t, c in row.items())
    return values
