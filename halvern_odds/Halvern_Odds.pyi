"""Exact odds: of the simulated sizing run, of the best chip, of one live play,
and the ceiling no betting of one kind per spin can pass.

Amounts are counted in whole cents, as a table counts them: an int, or a
float that stands for a whole number of cents (0.1, 12.35), up to
100,000,000,000. Anything else raises ValueError (TypeError for a value that
is no number at all), with the argument named in the message; nothing is
rounded away.

Memory and time are bounded: a sizing model keeps at most 40,000,000 balance
levels (about 640 MB), so every amount up to 100,000 is answered for a base
unit of 0.01 or more. A play model solves banded systems of at most
60,000,000 cells in all (about 480 MB) with at most 4e9 multiply-adds (a few
seconds), or, iteratively, a chain of all its balances whose moves and
vectors take at most 700 MB, with at most 3.2e10 multiply-adds; a model beyond
these bounds raises ValueError naming them instead of running.

A play is solved in layers, one after the other, by the zeros its dummies
meet: every lattice of balances that the cycles' stakes and wins leave apart
once the dummies have taken some zeros is one layer's system, factored once
and solved for every layer on it; or the rare waits that meet many zeros
start later layers on the finest lattice; or the whole play is one layer on
the lattice of the largest step that divides every amount (stakes, wins and
the dummy stake). Among the splits, the cheapest as far as can be told
before solving is taken. The layers are followed until the chance of the plays still to
place is at most 1e-16; PlayOdds.chance_bound gives that chance. The cost
of one layer grows linearly with the balance levels (goal plus loss limit
over the lattice's step); how many layers a play needs grows with how many
zeros its dummies meet, so long plays at small stakes with wide wins
(base unit 0.5 to 2 at a loss limit of several thousand, say) need too many.
Those are solved as one chain over the finest lattice: its expected visits
of each balance solved by GMRES with a two-level preconditioner (every loss
swept exactly from the top, a correction over cells of balances, every win
swept from the bottom) until
the residual proves every chance within 1e-13, or as near as rounding lets
it (then at most 1e-9; PlayOdds.chance_bound and PlayOdds.mean_bound state
what it proved). Away from the lines every balance moves alike, so those
moves are kept once; its memory and each iteration's cost grow linearly with
the balance levels, and the iterations it needs (some 20 to 60) grow slowly
with them. Where a factorization fits it is used unless the chain is
cheaper; the splits into layers are taken only where neither fits.

A ceiling keeps at most 1,000,000 balance levels (about 150 bytes each) and
compares at most 1e9 wagers a round over them (about a second a round); the
levels are the steps of the chips' largest common unit between the loss
floor and the goal line.

The figures are exact, to the rounding of floating-point sums, with one
stated exception: in automatic mode, the results that stand in the repeater
window when a wait for a repeater begins are taken as independent spins
(what the betting cycle before the wait left there is not followed), and a
zero during a wait is taken as independent of whether that result repeats.
From the first result of each wait on, everything else is followed exactly.
"""

from collections.abc import Sequence
from typing import Any, Literal

class SizingOdds:
    """The exact figures of one simulated sizing run."""

    @property
    def probability(self) -> float:
        """The chance that the run ends at or above the goal line ("yes")."""
    @property
    def expected_spins(self) -> float:
        """The mean number of spins of a run."""
    @property
    def expected_profit(self) -> float:
        """The mean of the final balance minus initial_balance."""
    @property
    def final_balances(self) -> list[tuple[float, float]]:
        """(balance, chance) for every final balance, ascending; the chances sum to 1."""
    @property
    def expected_wagered(self) -> float:
        """The mean of all the run's bets together. Each bet returns 36/37 of its
        stake on average, so expected_profit == -expected_wagered / 37."""
    @property
    def score_range(self) -> tuple[float, float]:
        """Where the 1000-run score of Halvern.Halvern_Percentage falls with a chance
        of at least 95 %: its 2.5 % and 97.5 % binomial quantiles, in percent."""

class PlayOdds:
    """The exact figures of one live play of Halvern.Halvern_Strategy."""

    @property
    def outcomes(self) -> dict[Literal["Won", "Lost", "Tied", "Table Limit"], float]:
        """The chance of each outcome word the play can end with; they sum to 1."""
    @property
    def expected_profit(self) -> float:
        """The mean of the final balance minus initial_balance."""
    @property
    def expected_bets(self) -> float:
        """The mean number of real bets placed."""
    @property
    def expected_spins(self) -> float:
        """The mean number of results the play reads (its passes)."""
    @property
    def mean_wait(self) -> float:
        """The mean number of passes without a real bet after a betting cycle."""
    @property
    def final_balances(self) -> list[tuple[float, float]]:
        """(balance, chance) for every final balance, ascending; the chances sum to 1."""
    @property
    def expected_wagered(self) -> float:
        """The mean total of the stakes that stay on the layout through a spin: the
        real bets and the double-street dummies (the black coin taken back before
        the spin is not wagered). Each returns 36/37 of its stake on average, so
        expected_profit == -expected_wagered / 37."""
    @property
    def chance_bound(self) -> float:
        """No chance (of an outcome or of a final balance) is further than this
        from the model's own. A factorization gives 0 (beside the rounding of
        floating-point sums); a solve in layers gives the chance of the plays it
        did not follow to their end (at most 1e-16); the iterative solve gives
        the bound it proves from its residual, worked out in twice a double's
        precision (at most 1e-9, most often below 1e-12)."""
    @property
    def mean_bound(self) -> float:
        """No mean (expected_bets, expected_spins, expected_wagered, and
        expected_profit) is further from the model's own than this share of
        itself: chance_bound times the most the mean can still come to from
        any arming, over the mean (the wagered at most 37 times what the play
        can still lose, its bets at most that over the smallest bet, beside
        bets whose stake rounds to 0.00)."""

class Ceiling:
    """The best chance of reaching the goal line, and the rule that gives it."""

    @property
    def probability(self) -> float:
        """The best chance of reaching initial_balance + goal (or more) before the
        balance falls to where no chip can be staked without passing the floor."""
    @property
    def fair_bound(self) -> float:
        """max_loss / (goal + max_loss): what no strategy at all can pass at a
        fair game, and so at this one."""
    @property
    def first_wager(self) -> tuple[float, str, int, float] | None:
        """The wager at initial_balance, as in policy; None when no chip can be staked."""
    @property
    def policy(self) -> list[tuple[float, str, int, float]]:
        """(balance, kind, numbers covered, total stake) at every balance level below
        the goal line at which a chip can be staked, ascending."""

def sizing_odds(base_unit: float, initial_balance: float, goal: float, max_loss: float) -> SizingOdds:
    """The run of Halvern.Halvern_Simulator with these amounts, solved exactly.

    base_unit must be positive; all four amounts are whole cents."""

def best_base_unit(
    casino: Any, table: Any, currency: Any, initial_balance: float, goal: float, max_loss: float
) -> tuple[Any, float]:
    """The table's chip with the best exact chance, and that chance.

    The chips are those of Wheelhand.get_base_units(casino, table, currency),
    Wheelhand being imported when the function is called (the host's module
    as sys.modules holds it then). A chip is scored when it is at most goal,
    initial_balance and max_loss (tested in that order), otherwise it gets
    0.0; the earliest of equal best wins, and the chip is returned as the host
    listed it. Prints nothing. No chips at all, or more than 64, raise
    ValueError."""

def play_odds(
    base_unit: float,
    initial_balance: float,
    goal: float,
    max_loss: float,
    settings: Sequence[Any],
    max_per_number: float | None = None,
    *,
    chips: Sequence[float] | None = None,
) -> PlayOdds:
    """The odds of one play of Halvern.Halvern_Strategy with these arguments.

    settings is the list Halvern.process_halvern_data returns:
    [True, count, progression] (automatic mode, count from 1 to 37) or
    [False, numbers, progression] (manual mode, distinct numbers 0..36); the
    progression a non-empty list of at most 64 positive multipliers. Stakes are rounded
    as the play rounds them, so base_unit need not be whole cents;
    initial_balance, goal and max_loss must be.

    max_per_number is the table's straight-up maximum (the play ends where a
    stake per number would exceed it); None for no maximum. chips is the
    table's chip list as Wheelhand.get_base_units returns it: its first entry
    is the chip of the double-street dummies; without chips the play's own
    fallback chip of 0.01 is taken, as for a host that lists none. More than
    64 chips are refused (ValueError) by the sequence's length, before any is
    read, or by counting where it has no length.

    The play is taken at a table that answers each of the play's waits for a
    phase truly (one bet and one result per pass) and never closes, with the
    thirteen displayed results and one more seeding the history.

    Settings no table plays raise ValueError: max_loss above initial_balance
    (naming max_loss), and, when chips are given, a step whose stake per
    number, round(base_unit * multiplier, 2), is 0 or not a sum of the chip
    values (naming base_unit)."""

def ceiling(
    initial_balance: float,
    goal: float,
    max_loss: float,
    *,
    chips: Sequence[float],
    maxima: Sequence[float | None] | None = None,
) -> Ceiling:
    """The best chance of reaching the goal line before the loss floor, betting one
    kind of wager per spin on a single-zero wheel.

    The kinds, in the order that breaks ties: "straight" (1 number, 35 to 1),
    "split" (2, 17 to 1), "street" (3, 11 to 1), "corner" (4, 8 to 1), "six
    line" (6, 5 to 1), "dozen" (12, a dozen or a column, 2 to 1), "even" (18,
    1 to 1), and "straights": equal straight-up stakes on 2 to 36 numbers.
    Every stake (for "straights", the stake on each number) is a sum of chips;
    no stake takes the balance below initial_balance - max_loss; a win that
    reaches or passes the goal line ends the play won.

    maxima are the table's maxima in the order Wheelhand.max_bets lists them
    (straight up per number, which caps "straights" too, split, street,
    corner, double street, dozen or column, even chance), each a positive
    amount or None for no maximum; None for no maxima at all.

    Chances within 1e-12 of the larger are equal; among equal wagers the
    smaller total stake, then the earlier kind, then fewer numbers is chosen.
    The probability is that of the returned policy, solved exactly. Amounts
    are whole cents; initial_balance, goal and max_loss positive, max_loss at
    most initial_balance."""

def _play_odds_by(
    way: Literal["cheapest", "whole", "rare_waits", "every_zero", "iterative"],
    base_unit: float,
    initial_balance: float,
    goal: float,
    max_loss: float,
    settings: Sequence[Any],
    max_per_number: float | None = None,
    *,
    chips: Sequence[float] | None = None,
) -> PlayOdds:
    """play_odds solved one named way, for the checks that every way gives the
    same figures: "whole" is one layer on the finest lattice, "rare_waits" and
    "every_zero" the two splits into layers described above, "iterative" the
    chain solved iteratively."""
