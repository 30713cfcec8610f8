"""The command line's options of a play, checked where a person types them.

The strategy reads its settings tolerantly (a value it cannot read falls back
to a default or is dropped, silently); a person at the command line is better
served by a refusal that names the option and the value. Each type below is
an argparse type: a bad value ends the command with argparse's usage error
(exit status 2) before anything runs or is written. Values that pass are
handed to the play unchanged, as the host's form would hand them over.
"""

import argparse
import math
import re

from simtable import play as play_mod
from simtable import table as table_mod

# Items of a list typed into the form: commas, semicolons or spaces between.
_SEPARATORS = re.compile(r"[,;\s]+")


def _number(text):
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a number") from None
    if not math.isfinite(value):
        raise argparse.ArgumentTypeError(f"{text!r} is not a finite number")
    return value


def positive_number(text):
    value = _number(text)
    if value <= 0:
        raise argparse.ArgumentTypeError(f"{text!r} is not a positive number")
    return value


def non_negative_number(text):
    value = _number(text)
    if value < 0:
        raise argparse.ArgumentTypeError(f"{text!r} is negative")
    return value


def positive_int(text):
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a whole number") from None
    if value < 1:
        raise argparse.ArgumentTypeError(f"{text!r} is less than 1")
    return value


def count(text):
    value = positive_int(text)
    if value > 37:
        raise argparse.ArgumentTypeError(f"{text!r}: the wheel has 37 numbers")
    return value


def _items(text):
    return [item for item in _SEPARATORS.split(text.strip()) if item]


def numbers(text):
    """Manual mode's numbers, e.g. "3, 17, 25": every one a number 0 to 36."""
    for item in _items(text):
        if not re.fullmatch(r"[+]?\d+", item):
            raise argparse.ArgumentTypeError(f"{item!r} in {text!r} is not a number")
        if not 0 <= int(item) <= 36:
            raise argparse.ArgumentTypeError(f"{item!r} in {text!r} is not a number of the wheel (0 to 36)")
    return text


def progression(text):
    """Multipliers of the base unit per step, e.g. "1,2,4" or "1x, 2x"."""
    items = _items(text)
    if not items:
        raise argparse.ArgumentTypeError("the progression is empty")
    for item in items:
        multiplier = item[:-1] if item[-1:] in ("x", "X") else item
        try:
            positive_number(multiplier)
        except argparse.ArgumentTypeError:
            raise argparse.ArgumentTypeError(
                f"{item!r} in {text!r} is not a positive multiplier") from None
    return text


def add_play_options(p, *, spins_default=500):
    """The settings of a play: mode, numbers, progression, money, table, spins."""
    p.add_argument("--mode", choices=("auto", "manual"), default="auto")
    p.add_argument("--count", type=count, default=5, help="automatic mode: distinct numbers to back (1 to 37)")
    p.add_argument("--numbers", type=numbers, default="", help='manual mode: the numbers, e.g. "3, 17, 25"')
    p.add_argument("--progression", type=progression, default="1", help='multipliers per step, e.g. "1,2,4"')
    p.add_argument("--base-unit", type=positive_number, default=0.1, help="stake per number at the first step")
    add_money_options(p)
    p.add_argument("--spins", type=positive_int, default=spins_default,
                   help="the table stops dealing after this many spins")


def add_money_options(p):
    p.add_argument("--table", choices=sorted(table_mod.PROFILES), default=table_mod.DEFAULT_PROFILE,
                   help="the simulated table (its chips and limits)")
    p.add_argument("--balance", type=positive_number, default=100, help="initial balance")
    p.add_argument("--goal", type=positive_number, default=10, help="profit goal")
    p.add_argument("--loss-limit", type=non_negative_number, default=50, help="largest loss allowed")


def check_play_options(p, args):
    """What no single option can tell: manual mode needs its numbers."""
    if args.mode == "manual" and not _items(args.numbers):
        p.error("argument --numbers: manual mode needs at least one number")


def setup_from(args, **more):
    """The play's Setup from parsed play options (and any further fields)."""
    return play_mod.Setup(
        mode=args.mode, count=args.count, numbers=args.numbers, progression=args.progression,
        base_unit=args.base_unit, balance=args.balance, goal=args.goal,
        loss_limit=args.loss_limit, spins=args.spins, table=args.table, **more)
