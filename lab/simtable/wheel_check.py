"""Is a wheel fair? The statistics a casino runs on a table's recorded results.

Every function here is a plain computation over results (or over counts)
that returns its figures; scipy.stats does the distributions. A fair
single-zero wheel gives each of its 37 numbers the chance 1/37, spin after
spin, independently: the counts are tested against that (chi-square), the
order of the results too (the runs test of colour and of parity), and the
power of the chi-square test says how many spins it takes to see a given
bias at all.
"""

import dataclasses
import math

import numpy as np
from scipy import optimize, stats

from simtable import table as table_mod

NUMBERS = 37
# The pockets clockwise from zero, on a single-zero wheel.
WHEEL_ORDER = (0, 32, 15, 19, 4, 21, 2, 25, 17, 34, 6, 27, 13, 36, 11, 30, 8, 23, 10, 5, 24, 16, 33, 1, 20,
               14, 31, 9, 22, 18, 29, 7, 28, 12, 35, 3, 26)
# The wheel's three named sectors, each in wheel order: the seventeen pockets
# around zero, the twelve facing them, and the eight orphans left between.
SECTORS = (
    ("voisins du zero", (22, 18, 29, 7, 28, 12, 35, 3, 26, 0, 32, 15, 19, 4, 21, 2, 25)),
    ("orphelins", (17, 34, 6, 1, 20, 14, 31, 9)),
    ("tiers du cylindre", (27, 13, 36, 11, 30, 8, 23, 10, 5, 24, 16, 33)),
)
RED = table_mod.RED
DEFAULT_LEVEL = 0.01
DEFAULT_BIAS = 1.5
DEFAULT_POWER = 0.8
EXTREMES = 3  # most and least frequent numbers shown


@dataclasses.dataclass(frozen=True)
class Share:
    """One category of a group: its numbers' count against a fair wheel's."""

    name: str
    numbers: tuple
    count: int
    expected: float
    z: float  # (count - expected) / its standard deviation


@dataclasses.dataclass(frozen=True)
class Group:
    """A split of the 37 numbers (sectors, dozens, ...) and its chi-square test."""

    name: str
    shares: tuple
    chi_square: float
    p_value: float


@dataclasses.dataclass(frozen=True)
class Runs:
    """The Wald-Wolfowitz runs test of a two-valued sequence that zero breaks."""

    name: str
    runs: int
    expected: float
    variance: float
    z: float
    p_value: float  # two-sided: too few runs (streaks) or too many (alternation)


@dataclasses.dataclass(frozen=True)
class Detection:
    """How many spins the chi-square test needs to see one number at bias times its weight."""

    bias: float
    power: float
    level: float
    spins: int


@dataclasses.dataclass(frozen=True)
class WheelCheck:
    spins: int
    counts: tuple  # 37 ints, indexed by number
    chi_square: float
    p_value: float
    level: float
    extremes: tuple  # (most, least): each EXTREMES of (number, count, z)
    groups: tuple  # Group per split: sectors, dozens, columns, colours
    runs: tuple  # Runs of colour and of parity
    detection: Detection

    @property
    def fair(self):
        """No evidence against a fair wheel at the level: the uniformity test does not reject."""
        return self.p_value >= self.level


def load(spins_file):
    """The results of a checked spins file as one array of bytes: 10 million spins take 10 MB."""
    return np.fromiter(spins_file.results(), dtype=np.uint8, count=spins_file.count)


def counts_of(results):
    return np.bincount(results, minlength=NUMBERS)


def _share(name, numbers, counts, spins):
    p = len(numbers) / NUMBERS
    count = int(sum(counts[n] for n in numbers))
    expected = spins * p
    sd = math.sqrt(spins * p * (1 - p))
    return Share(name, tuple(numbers), count, expected, (count - expected) / sd if sd else 0.0)


def group(name, parts, counts):
    """The split of the wheel into parts ((name, numbers), ...) tested against a fair wheel's shares."""
    spins = int(sum(counts))
    shares = tuple(_share(n, numbers, counts, spins) for n, numbers in parts)
    observed = [s.count for s in shares]
    expected = [s.expected for s in shares]
    chi, p = stats.chisquare(observed, expected)
    return Group(name, shares, float(chi), float(p))


def splits():
    """The splits the check reports, zero a part of its own where the bets leave it out."""
    zero = ("zero", (0,))
    return (
        ("sectors", SECTORS),
        ("dozens", (("1-12", range(1, 13)), ("13-24", range(13, 25)), ("25-36", range(25, 37)), zero)),
        ("columns", tuple((f"column {c}", range(c, 37, 3)) for c in (1, 2, 3)) + (zero,)),
        ("colours", (("red", sorted(RED)), ("black", sorted(table_mod.BLACK)), zero)),
    )


def runs_test(name, results, kind):
    """Runs of kind (a boolean array over the numbers) in results, a run broken by every zero.

    Between two zeros the results form a segment; given its counts of each
    kind, the number of runs in it has a known mean and variance, and the
    segments are independent, so the total is tested against their sums."""
    results = np.asarray(results)
    nonzero = results != 0
    value = kind[results]
    previous_breaks = np.ones(len(results), dtype=bool)
    previous_breaks[1:] = ~nonzero[:-1] | (value[1:] != value[:-1])
    runs = int(np.count_nonzero(nonzero & previous_breaks))
    segment = np.cumsum(~nonzero)[nonzero]
    ones = np.bincount(segment, weights=value[nonzero]).astype(float)
    n = np.bincount(segment).astype(float)
    zeros = n - ones
    both = 2 * ones * zeros
    present = n > 0
    expected = float(np.sum(1 + both[present] / n[present]))
    multi = n > 1
    variance = float(np.sum(both[multi] * (both[multi] - n[multi]) / (n[multi] ** 2 * (n[multi] - 1))))
    z = (runs - expected) / math.sqrt(variance) if variance > 0 else 0.0
    return Runs(name, runs, expected, variance, z, float(2 * stats.norm.sf(abs(z))))


def biased_chances(bias):
    """A wheel whose number 0 weighs bias times each other number (which one it is does not matter)."""
    weights = np.ones(NUMBERS)
    weights[0] = bias
    return weights / weights.sum()


def spins_to_detect(bias=DEFAULT_BIAS, power=DEFAULT_POWER, level=DEFAULT_LEVEL):
    """The fewest spins after which the chi-square test at level rejects a fair wheel with the
    given power, when one number weighs bias times the others: from the noncentral chi-square."""
    df = NUMBERS - 1
    fair = 1 / NUMBERS
    per_spin = float(np.sum((biased_chances(bias) - fair) ** 2 / fair))  # noncentrality of one spin
    critical = stats.chi2.isf(level, df)
    if per_spin == 0:
        raise ValueError("a bias of 1 is a fair wheel: no number of spins tells it apart")
    needed = optimize.brentq(lambda nc: stats.ncx2.sf(critical, df, nc) - power, 1e-9, 1e7)
    spins = math.ceil(needed / per_spin)
    # Rounded up to whole spins; the power there is at least the one asked for.
    while stats.ncx2.sf(critical, df, spins * per_spin) < power:
        spins += 1
    return Detection(bias, power, level, spins)


def fair_band(spins, level=DEFAULT_LEVEL):
    """(low, high): the counts all 37 numbers of a fair wheel stay within, but with chance level."""
    tail = level / (2 * NUMBERS)  # shared among the 37 numbers and the two sides
    return (int(stats.binom.ppf(tail, spins, 1 / NUMBERS)), int(stats.binom.isf(tail, spins, 1 / NUMBERS)))


def check(results, *, level=DEFAULT_LEVEL, bias=DEFAULT_BIAS, power=DEFAULT_POWER):
    """The whole fairness check of results (an array of numbers 0 to 36, oldest first)."""
    results = np.asarray(results)  # kept in its own type: a file's results come as bytes
    counts = counts_of(results)
    spins = int(counts.sum())
    chi, p = stats.chisquare(counts)
    expected = spins / NUMBERS
    sd = math.sqrt(spins * (1 / NUMBERS) * (1 - 1 / NUMBERS))
    ranked = sorted(range(NUMBERS), key=lambda n: (-counts[n], n))
    z = [(int(counts[n]) - expected) / sd for n in range(NUMBERS)]
    extremes = (tuple((n, int(counts[n]), z[n]) for n in ranked[:EXTREMES]),
                tuple((n, int(counts[n]), z[n]) for n in reversed(ranked[-EXTREMES:])))
    red = np.zeros(NUMBERS, dtype=bool)
    red[sorted(RED)] = True
    even = np.array([n % 2 == 0 for n in range(NUMBERS)])
    return WheelCheck(
        spins=spins, counts=tuple(int(c) for c in counts), chi_square=float(chi), p_value=float(p),
        level=level, extremes=extremes,
        groups=tuple(group(name, parts, counts) for name, parts in splits()),
        runs=(runs_test("colour", results, red), runs_test("parity", results, even)),
        detection=spins_to_detect(bias, power, level))


# Outcomes of plays against their exact chances ----------------------------

@dataclasses.dataclass(frozen=True)
class Fit:
    """A chi-square goodness-of-fit of outcome counts against exact chances."""

    chi_square: float
    dof: int
    p_value: float
    level: float
    pooled: tuple  # outcomes pooled into one category, too rare to test alone

    @property
    def fits(self):
        return self.p_value >= self.level


MIN_EXPECTED = 5.0  # the chi-square approximation wants at least this many in every category


def outcome_fit(counts, chances, level=DEFAULT_LEVEL):
    """Fit of counts ({outcome: plays}) to chances ({outcome: probability}); None where there is
    too little to test (fewer than two categories with enough plays expected)."""
    plays = sum(counts.values())
    outcomes = sorted(set(counts) | set(chances), key=lambda o: -float(chances.get(o, 0.0)))
    total = sum(float(chances.get(o, 0.0)) for o in outcomes)
    if plays == 0 or total <= 0:
        return None
    kept = [o for o in outcomes if plays * float(chances.get(o, 0.0)) / total >= MIN_EXPECTED]
    rare = tuple(o for o in outcomes if o not in kept)
    rare_expected = sum(plays * float(chances.get(o, 0.0)) / total for o in rare)
    if rare and rare_expected < MIN_EXPECTED and kept:
        # Too few even together: the rare ones join the least likely category kept.
        rare = (kept.pop(),) + rare
    observed = [counts.get(o, 0) for o in kept]
    expected = [plays * float(chances.get(o, 0.0)) / total for o in kept]
    if rare:
        observed.append(sum(counts.get(o, 0) for o in rare))
        expected.append(sum(plays * float(chances.get(o, 0.0)) / total for o in rare))
    if len(observed) < 2:
        return None
    chi, p = stats.chisquare(observed, expected)
    return Fit(float(chi), len(observed) - 1, float(p), level, rare)
