"""Exact odds: of the simulated sizing run, of the best chip, and of one live play.

Amounts are counted in whole cents, as a table counts them: an int, or a
float that stands for a whole number of cents (0.1, 12.35), up to
100,000,000,000. Anything else raises ValueError (TypeError for a value that
is no number at all), with the argument named in the message; nothing is
rounded away.

Memory and time are bounded: a sizing model keeps at most 10,000,000 balance
levels (about 160 MB); a play model solves a band of at most 20,000,000
cells (about 160 MB) with at most 4e9 multiply-adds (a few seconds). A model
beyond these bounds raises ValueError instead of running. A play model
counts balances in the largest step that divides all its amounts (stakes,
wins and the dummy stake), and its cost grows as the cube of the number of
such steps in a stake: the Classic table's 0.6 dummy with a 0.1 base unit
counts in 0.10, while the 0.06 dummy of a host that lists no chips would
count in 0.02 and cost over a hundred times more.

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
    thirteen displayed results and one more seeding the history."""
