"""What every report shares: the terminal's console, the outcome words, how
sums of money, shares and settings are written, and the charts' canvas."""

import sys

from rich.console import Console

from simtable import odds as exact
from simtable import typed

OUTCOMES = ("Won", "Lost", "Tied", "Table Limit")
# Printed into a file or a pipe, a report's lines are this wide, so that
# its tables keep one row a line (a terminal's own width is kept).
WIDE = 200


def console(stderr=False):
    """A rich console on standard output (or standard error)."""
    # The stream itself, taken now: a console that looked up sys.stdout as it
    # prints would find a play's own redirection of it and write into itself.
    made = Console(file=sys.stderr if stderr else sys.stdout, highlight=False)
    if not made.is_terminal:
        made.width = WIDE
    return made


def amount(x, sign=""):
    """Money to the cent; an amount that rounds to nothing is 0.00, never -0.00."""
    return f"{0.0 if round(x, 2) == 0 else x:{sign}.2f}"


def share(x):
    return f"{100 * x:.1f}%"


def settings(setup, progression=True):
    """What a setup plays, as the strategy reads it, in a few words."""
    return typed.describe(setup.reading(), progression)


def duration(seconds):
    """A length of time at the table as a person reads it: 49 h 3 min, 12 min, 40 s."""
    minutes = round(seconds / 60)
    if minutes < 1:
        return f"{seconds:.0f} s"
    hours, minutes = divmod(minutes, 60)
    return f"{hours} h {minutes} min" if hours else f"{minutes} min"


def round_seconds(setup):
    profile = setup.profile()
    return profile.betting_seconds + profile.spinning_seconds


def at_the_table(odds, setup):
    """What one play of setup means at the table, by its exact means: how long it lasts at
    the table's round length, how much goes over the layout, how much it loses."""
    seconds = round_seconds(setup)
    wagered = exact.wagered(odds)
    loss = -odds.expected_profit
    staked = ("" if wagered is None else
              f"{amount(wagered)} wagered in all (stakes left on the layout through a spin)"
              + (f", of which the mean loss is {100 * loss / wagered:.2f} %" if wagered > 0 else "") + "; ")
    return (f"A play at the table (exact means): {odds.expected_spins:.0f} spins, "
            f"{duration(odds.expected_spins * seconds)} at {seconds:g} s a round; "
            f"{odds.expected_bets:.1f} bets; {staked}"
            + (f"mean loss {amount(loss)} per play" if loss >= 0 else f"mean gain {amount(-loss)} per play"))


def figure(width, height):
    """A matplotlib figure on the Agg canvas (no display needed), size in inches at 100 dpi."""
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    from matplotlib.figure import Figure

    fig = Figure(figsize=(width, height), dpi=100)
    FigureCanvasAgg(fig)
    return fig
