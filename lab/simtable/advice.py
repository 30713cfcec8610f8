"""The best of Halvern's own settings for a table and its money, by exact odds.

A family of settings is every combination of a mode, a count (automatic mode:
how many numbers the strategy picks; manual mode: how many numbers the player
names), a progression and a base unit. Each setting's odds are those of
Halvern_Odds.play_odds, so the best found is the true best of the family, not
a lucky sample. The settings go out in chunks, in the family's order, to any
concurrent.futures executor; what comes back is put in that order again, so
the answer does not depend on where or in what order the chunks ran.

Which is best. The objective "won" takes the highest chance of "Won"; the
objective "loss" the least mean loss among the settings whose chance of "Won"
is at least a floor. Chances (and mean results) within TIE of the best so far
are equal, and the earlier setting in the family's order keeps its place.

What is left unsearched, and why that is sound. No play of the strategy can
win more often than the ceiling (Halvern_Odds.ceiling): once a setting reaches
it, no later one can be strictly better, so no further chunk is handed out
(the chunks already out are finished, so every setting before the last one
handed out has been scored). Under the loss objective nothing can meet a floor
above the ceiling, so nothing is searched at all. No other bound is used: the
chance of "Won" moves neither one way nor the other with the count, the length
of the progression or the base unit, so no setting can be ruled out unscored.
"""

import concurrent.futures as cf
import dataclasses
import itertools
import threading

from simtable import odds as exact
from simtable import table as table_mod

OBJECTIVES = ("won", "loss")
# Two chances (or mean results) this close are the same figure to the
# rounding of the solvers' sums.
TIE = 1e-12
# The default family: counts 1 to 36, and every progression of one to four
# steps whose multipliers are taken from these, never falling.
DEFAULT_COUNTS = tuple(range(1, 37))
DEFAULT_MULTIPLIERS = (1, 2, 3, 5, 8)
DEFAULT_MOST_STEPS = 4


@dataclasses.dataclass(frozen=True)
class Money:
    """The table and the money a family is searched for."""

    table: str
    balance: float
    goal: float
    loss_limit: float

    @property
    def profile(self):
        return table_mod.PROFILES[self.table]


@dataclasses.dataclass(frozen=True)
class Setting:
    """One of Halvern's own settings: in manual mode, count numbers, zero among them or not."""

    mode: str  # "auto" or "manual"
    count: int
    progression: tuple
    base_unit: float
    zero: bool = False  # manual mode: whether zero is one of the numbers
    picked: tuple | None = None  # manual mode: the numbers a player named, where they did

    @property
    def numbers(self):
        """Manual mode's numbers: those named, else 1 to count, or 0 to count - 1 with zero (only how
        many and zero tell plays apart); None in automatic mode."""
        if self.mode == "auto":
            return None
        if self.picked is not None:
            return list(self.picked)
        first = 0 if self.zero else 1
        return list(range(first, first + self.count))

    def settings(self):
        """The list Halvern.process_halvern_data returns for this setting."""
        progression = [float(m) for m in self.progression]
        return [True, self.count, progression] if self.mode == "auto" else [False, self.numbers, progression]

    @property
    def progression_text(self):
        return ",".join(f"{m:g}" for m in self.progression)

    @property
    def numbers_text(self):
        return ", ".join(str(n) for n in self.numbers) if self.mode == "manual" else ""

    def describe(self):
        which = f"auto, {self.count} numbers" if self.mode == "auto" else f"manual, numbers {self.numbers_text}"
        return f"{which}, progression {self.progression_text}, base unit {self.base_unit:g}"

    def as_json(self):
        kept = {"mode": self.mode}
        if self.mode == "auto":
            kept["count"] = self.count
        else:
            kept["numbers"] = self.numbers
        return kept | {"progression": [float(m) for m in self.progression], "base_unit": self.base_unit}


@dataclasses.dataclass(frozen=True)
class Odds:
    """What the search keeps of one setting's play_odds: small, for a pool or a cluster."""

    won: float
    lost: float
    tied: float
    table_limit: float
    expected_profit: float
    expected_wagered: float
    expected_spins: float
    expected_bets: float

    @classmethod
    def of(cls, odds):
        outcomes = odds.outcomes
        return cls(outcomes["Won"], outcomes["Lost"], outcomes["Tied"], outcomes["Table Limit"],
                   odds.expected_profit, odds.expected_wagered, odds.expected_spins, odds.expected_bets)


# The family -----------------------------------------------------------------

def default_progressions(multipliers=DEFAULT_MULTIPLIERS, most_steps=DEFAULT_MOST_STEPS):
    """Every progression of 1 to most_steps steps of the multipliers, never falling; shortest first."""
    return [tuple(steps) for n in range(1, most_steps + 1)
            for steps in itertools.combinations_with_replacement(sorted(multipliers), n)]


def default_base_units(money):
    """The table's chips that the sizing tries: at most the goal, the balance and the loss limit."""
    return [chip for chip in money.profile.chips
            if chip <= money.goal and chip <= money.balance and chip <= money.loss_limit]


def family(modes, counts, progressions, base_units):
    """Every setting of the family, in the order that breaks ties: mode, count, progression, base unit.
    Manual mode has each count without zero among the numbers, then with it (37 numbers only with it)."""
    settings = []
    for mode in modes:
        for count in counts:
            zeros = (False,) if mode == "auto" else tuple(z for z in (False, True) if z or count <= 36)
            for zero in zeros:
                for progression in progressions:
                    settings += [Setting(mode, count, tuple(progression), b, zero) for b in base_units]
    return settings


# Scoring ---------------------------------------------------------------------

def odds_of(money, setting):
    """(Odds, None) of one setting, or (None, why play_odds gives none)."""
    profile = money.profile
    try:
        odds = exact.module().play_odds(setting.base_unit, money.balance, money.goal, money.loss_limit,
                                        setting.settings(), profile.maxima[0], chips=list(profile.chips))
    except (ValueError, TypeError, MemoryError) as exc:
        return None, str(exc)
    return Odds.of(odds), None


def odds_chunk(tasks):
    """The odds of each (money, setting), in order: the unit handed to a worker."""
    return [odds_of(money, setting) for money, setting in tasks]


def setting_of(setup):
    """A play's Setup as the strategy reads its form: the Setting it plays."""
    automatic, which, progression = setup.reading()
    if automatic:
        return Setting("auto", which, tuple(progression), setup.base_unit)
    return Setting("manual", len(which), tuple(progression), setup.base_unit, 0 in which, picked=tuple(which))


def ceiling(money):
    """Halvern_Odds.ceiling at the table's chips and maxima."""
    profile = money.profile
    return exact.module().ceiling(money.balance, money.goal, money.loss_limit, chips=list(profile.chips),
                                  maxima=list(profile.maxima))


def better(objective, min_won, candidate, best):
    """Whether candidate's odds beat best's (either may be None: no odds, or none yet)."""
    if candidate is None or (objective == "loss" and candidate.won < min_won):
        return False
    if best is None:
        return True
    if objective == "won":
        return candidate.won > best.won + TIE
    return candidate.expected_profit > best.expected_profit + TIE


def pick(objective, min_won, scored):
    """The index of the best of (setting, odds) pairs in family order, or None."""
    best = None
    for i, (_, odds) in enumerate(scored):
        if better(objective, min_won, odds, None if best is None else scored[best][1]):
            best = i
    return best


@dataclasses.dataclass
class Search:
    """What a search found: the scored settings in family order, the best among them."""

    objective: str
    min_won: float
    family: list  # every setting of the family
    scored: list  # (setting, Odds or None) for each setting whose odds were asked, in family order
    refused: dict  # index -> why play_odds gave no odds
    ceiling: float
    fair_bound: float
    best: int | None  # index into scored
    stopped_at_ceiling: bool
    complete: bool  # False: stopped before the family was searched (Ctrl-C)

    @property
    def best_setting(self):
        return None if self.best is None else self.scored[self.best]


def chunk_size(settings, slots):
    """Settings per chunk: a few per worker's turn, enough chunks to share out evenly."""
    return max(1, min(200, settings // (8 * slots)))


def score(tasks, *, pool=None, slots=1, stop=None, halt=None, on_chunk=None):
    """The odds of every (money, setting) of tasks, scored in chunks on pool (in this process where none is
    given): (answers, complete), answers[i] being odds_of's (Odds or None, why) or None if not scored.

    At most two chunks per slot are handed out ahead. Once halt(answer) is
    true of an answer, or stop is set, no chunk is handed out: those under
    way are finished after halt, cancelled where not started after stop, so
    after halt every task before the last one handed out is scored.
    on_chunk(n) is called with the number of tasks of each chunk that comes back."""
    stop = stop or threading.Event()
    answers = [None] * len(tasks)
    size = chunk_size(len(tasks), slots)
    pending = iter(range(0, len(tasks), size))
    running = {}
    halted = False

    def collect(done):
        nonlocal halted
        for future in done:
            start = running.pop(future)
            if future.cancelled():
                continue
            part = future.result()
            answers[start:start + len(part)] = part
            halted = halted or (halt is not None and any(halt(answer) for answer in part))
            if on_chunk is not None:
                on_chunk(len(part))

    def submit(start):
        part = tasks[start:start + size]
        if pool is None:
            future = cf.Future()
            future.set_result(odds_chunk(part))
            return future
        return pool.submit(odds_chunk, part)

    while True:
        while len(running) < 2 * max(1, slots) and not halted and not stop.is_set():
            start = next(pending, None)
            if start is None:
                break
            running[submit(start)] = start
        if not running:
            return answers, not stop.is_set()
        done, _ = cf.wait(running, timeout=0.2, return_when=cf.FIRST_COMPLETED)
        collect(done)
        if stop.is_set():
            for future in running:
                future.cancel()
            collect(cf.wait(running).done)
            return answers, False


def search(money, settings, *, objective="won", min_won=0.0, pool=None, slots=1, stop=None, on_chunk=None):
    """Scores the family on pool (in this process where none is given) and finds its best, stopping at the
    ceiling (see score)."""
    top = ceiling(money)
    if objective == "loss" and min_won > top.probability + TIE:
        answers, complete = [], True  # no play can win as often as asked
    else:
        def reaches(answer):
            return objective == "won" and answer[0] is not None and answer[0].won >= top.probability

        answers, complete = score([(money, s) for s in settings], pool=pool, slots=slots, stop=stop,
                                  halt=reaches, on_chunk=on_chunk)
    scored, refused, reached = [], {}, False
    for setting, answer in zip(settings, answers):
        if answer is None:
            continue
        odds, why = answer
        if odds is None:
            refused[len(scored)] = why
        reached = reached or (objective == "won" and odds is not None and odds.won >= top.probability)
        scored.append((setting, odds))
    return Search(objective, min_won, settings, scored, refused, top.probability, top.fair_bound,
                  pick(objective, min_won, scored), reached, complete)
