"""What every report shares: the terminal's console, the outcome words, how
sums of money, shares and settings are written, and the charts' canvas."""

import sys

from rich.console import Console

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


def numbers(setup):
    """Which numbers a setup plays, in a few words."""
    return f"auto, {setup.count} numbers" if setup.mode == "auto" else f"manual, numbers {setup.numbers}"


def figure(width, height):
    """A matplotlib figure on the Agg canvas (no display needed), size in inches at 100 dpi."""
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    from matplotlib.figure import Figure

    fig = Figure(figsize=(width, height), dpi=100)
    FigureCanvasAgg(fig)
    return fig
