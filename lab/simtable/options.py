"""The command line's options of a play, checked where a person types them.

The strategy reads its settings tolerantly (a value it cannot read falls back
to a default or is dropped, silently); a person at the command line is better
served by a refusal that names the option and the value. Each type below is
an argparse type: a bad value ends the command with argparse's usage error
(exit status 2) before anything runs or is written. Values that pass are
handed to the play unchanged, as the host's form would hand them over.
"""

import argparse
import email.errors
import email.headerregistry
import math
import os
import pathlib
import re
import shutil

from simtable import play as play_mod
from simtable import table as table_mod

# Items of a list typed into the form: commas, semicolons or spaces between.
_SEPARATORS = re.compile(r"[,;\s]+")
# The shortest round a table may be given: its betting window must hold the
# strategy's clicks (0.05 s a chip, 0.2 s a double press) and its spin the
# strategy's 0.2 s pause after betting closes, or results are missed.
MIN_ROUND_SECONDS = 5.0
SPEECH_PROGRAM = "espeak-ng"


class HelpFormat(argparse.ArgumentDefaultsHelpFormatter):
    """Every command's --help shows each option's default, where it has one to show."""

    def _get_help_string(self, action):
        if action.default is None or action.default is False or action.default == "":
            return action.help
        return super()._get_help_string(action)


HELP_FORMAT = HelpFormat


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


# The most a sum of money may be: the table counts cents in floats and its
# records write them exactly, which holds with room to spare up to here. A
# larger amount would end a play in an overflow, half-way through its records.
MAX_AMOUNT = 10**12


def _at_most_max_amount(text, value):
    if value > MAX_AMOUNT:
        raise argparse.ArgumentTypeError(f"{text!r} is more than the table counts ({MAX_AMOUNT:,} at most)")
    return value


def positive_amount(text):
    """A sum of money above 0, such as a balance or a stake."""
    return _at_most_max_amount(text, positive_number(text))


def non_negative_amount(text):
    """A sum of money of 0 or more, such as a loss limit."""
    return _at_most_max_amount(text, non_negative_number(text))


# The other bounds of what may be typed, each named in its refusal (the
# README has them as one table). Past them a command would run for hours,
# wait for ever or fill the memory; none is near what a player needs.
MAX_PAUSE_SECONDS = 3600.0  # a light at the start, a round: an hour
MAX_TIMEOUT_SECONDS = 600.0  # waiting for a scheduler: ten minutes
MAX_STEPS = 64  # steps of a progression
MAX_MULTIPLIER = 1_000_000  # times the base unit, at one step
MAX_WORKERS = min(256, 4 * (os.cpu_count() or 1))  # processes of a backtest on this machine
MAX_NAME = 100  # characters of a play's name
# The sizing request plays simulated runs until the goal or the loss limit
# is reached, so its time grows with them over the smallest chip: at
# 100,000,000 smallest chips it takes about a minute on one core.
MAX_SIZING_CHIPS = 100_000_000


def _at_most(text, value, most, what):
    if value > most:
        raise argparse.ArgumentTypeError(f"{text!r} is more than {most:,g} {what}")
    return value


def pause_seconds(text):
    """Seconds of a pause the table makes, such as its light at the start: 0 to an hour."""
    return _at_most(text, non_negative_number(text), MAX_PAUSE_SECONDS, "seconds (an hour at most)")


def timeout_seconds(text):
    """Seconds to wait for an answer: above 0, ten minutes at most."""
    return _at_most(text, positive_number(text), MAX_TIMEOUT_SECONDS, "seconds (ten minutes at most)")


def workers(text):
    """Processes of this machine: 1 to four per core (256 at most)."""
    return _at_most(text, positive_int(text), MAX_WORKERS, f"workers (four per core, {MAX_WORKERS} here)")


def _whole(text, least, too_small):
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a whole number") from None
    if value < least:
        raise argparse.ArgumentTypeError(f"{text!r} {too_small}")
    return value


def positive_int(text):
    return _whole(text, 1, "is less than 1")


def non_negative_int(text):
    return _whole(text, 0, "is negative")


def port(text):
    value = _whole(text, 0, "is negative")
    if value > 65535:
        raise argparse.ArgumentTypeError(f"{text!r} is not a port number (0 to 65535)")
    return value


def round_seconds(text):
    value = _at_most(text, positive_number(text), MAX_PAUSE_SECONDS, "seconds (an hour at most)")
    if value < MIN_ROUND_SECONDS:
        raise argparse.ArgumentTypeError(
            f"{text!r} is shorter than a round can be ({MIN_ROUND_SECONDS:g} seconds at least, "
            "for the bets, the spin and the strategy's pauses)")
    return value


def _nearest_existing(text, path):
    """The nearest of path and its parents that exists; refused where that is a file."""
    for part in (path, *path.parents):
        if part.exists():
            if not part.is_dir():
                raise argparse.ArgumentTypeError(f"{text!r}: {str(part)!r} is a file, not a folder")
            return part
    return pathlib.Path(".")


def data_folder(text):
    """A folder for the records: it may not exist yet, but nothing in its place may be a file."""
    if not text.strip():
        raise argparse.ArgumentTypeError("the folder name is empty")
    _nearest_existing(text, pathlib.Path(text))
    return text


def chart_file(text):
    """A PNG file to write: a .png name, not a folder, in a folder that is or can be made, writable."""
    if not text.strip():
        raise argparse.ArgumentTypeError("the file name is empty")
    path = pathlib.Path(text)
    if path.suffix.lower() != ".png":
        raise argparse.ArgumentTypeError(f"{text!r} does not end in .png (the chart is a PNG)")
    if path.is_dir():
        raise argparse.ArgumentTypeError(f"{text!r} is a folder, not a file")
    folder = _nearest_existing(text, path.parent)
    if not os.access(folder, os.W_OK | os.X_OK) or (path.exists() and not os.access(path, os.W_OK)):
        raise argparse.ArgumentTypeError(f"{text!r} cannot be written here (no permission)")
    return text


def address(text):
    """One e-mail address, as a report's To: line takes it (repeat --to for more)."""
    if any(not c.isprintable() for c in text):
        raise argparse.ArgumentTypeError(f"{text!r} is not an e-mail address (it holds a control character)")
    try:
        header = email.headerregistry.HeaderRegistry()("To", text)
        found = header.addresses
    except (ValueError, IndexError, email.errors.HeaderParseError):
        found, header = (), None
    if len(found) > 1:
        raise argparse.ArgumentTypeError(
            f"{text!r} holds {len(found)} addresses: give one to each --to (repeat the option for more)")
    if (len(found) != 1 or header.defects or not found[0].username or "." not in found[0].domain
            or " " in found[0].addr_spec):
        raise argparse.ArgumentTypeError(f"{text!r} is not an e-mail address")
    return text


# Names no file may have on Windows, whatever its extension (CON.txt too).
_RESERVED = re.compile(r"(CON|PRN|AUX|NUL|COM[0-9¹²³]|LPT[0-9¹²³])(\..*)?", re.IGNORECASE)
_NOT_IN_NAMES = '<>:"/\\|?*'


def play_name(text):
    """A play's name, which names its files: safe as a file name on Windows and POSIX alike."""
    if not text.strip() or not text.isprintable():
        raise argparse.ArgumentTypeError(f"{text!r} is not a name for a play (empty or not printable)")
    if len(text) > MAX_NAME:
        raise argparse.ArgumentTypeError(f"the name is {len(text)} characters long, more than {MAX_NAME}")
    bad = sorted(set(c for c in text if c in _NOT_IN_NAMES))
    if bad:
        raise argparse.ArgumentTypeError(f"{text!r} holds {' '.join(bad)}, which a file name may not")
    if _RESERVED.fullmatch(text.strip()):
        raise argparse.ArgumentTypeError(f"{text!r} is a name Windows keeps for a device")
    if text != text.rstrip(". ") or text.startswith("."):
        raise argparse.ArgumentTypeError(f"{text!r} starts with a dot or ends with a dot or a space, "
                                         "which a file name may not")
    return text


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
    if len(items) > MAX_STEPS:
        raise argparse.ArgumentTypeError(f"the progression has {len(items)} steps, more than {MAX_STEPS}")
    for item in items:
        multiplier = item[:-1] if item[-1:] in ("x", "X") else item
        try:
            value = positive_number(multiplier)
        except argparse.ArgumentTypeError:
            raise argparse.ArgumentTypeError(
                f"{item!r} in {text!r} is not a positive multiplier") from None
        if value > MAX_MULTIPLIER:
            raise argparse.ArgumentTypeError(
                f"{item!r} in {text!r} is more than {MAX_MULTIPLIER:,} times the base unit")
    return text


def largest_multiplier(text):
    return max(float(item[:-1] if item[-1:] in ("x", "X") else item) for item in _items(text))


def add_play_options(p, *, spins_default=500):
    """The settings of a play: mode, numbers, progression, money, table, and
    spins unless spins_default is None (for what knows no end of the table)."""
    p.add_argument("--mode", choices=("auto", "manual"), default="auto",
                   help="automatic (the strategy picks the numbers) or manual (yours)")
    p.add_argument("--count", type=count, default=5, help="automatic mode: distinct numbers to back (1 to 37)")
    p.add_argument("--numbers", type=numbers, default="", help='manual mode: the numbers, e.g. "3, 17, 25"')
    p.add_argument("--progression", type=progression, default="1", help='multipliers per step, e.g. "1,2,4"')
    p.add_argument("--base-unit", type=positive_amount, default=0.1, help="stake per number at the first step")
    add_money_options(p)
    if spins_default is not None:
        p.add_argument("--spins", type=positive_int, default=spins_default,
                       help="the table stops dealing after this many spins")


def add_seed_option(p, what):
    p.add_argument("--seed", type=non_negative_int, default=None,
                   help=f"seed of {what}; without one a fresh seed is drawn and printed")


def add_speech_option(p):
    p.add_argument("--speech", action="store_true", help=f"speak the table's notices with {SPEECH_PROGRAM}")


def add_data_option(p, default, what="the records, e-mail and charts"):
    p.add_argument("--data", type=data_folder, default=default, help=f"folder for {what}")


def add_chart_option(p, name):
    """--chart, whose default is the file name under the command's --data folder."""
    p.add_argument("--chart", type=chart_file, default=None, metavar="PATH",
                   help=f"where the PNG chart is written (default: DATA/{name})")
    p.set_defaults(chart_name=name)


def add_money_options(p):
    p.add_argument("--table", choices=sorted(table_mod.PROFILES), default=table_mod.DEFAULT_PROFILE,
                   help="the simulated table (its chips and limits)")
    p.add_argument("--balance", type=positive_amount, default=100, help="initial balance")
    p.add_argument("--goal", type=positive_amount, default=10, help="profit goal")
    p.add_argument("--loss-limit", type=non_negative_amount, default=50, help="largest loss allowed")


def check(p, args):
    """What no single option can tell: manual mode needs its numbers; speech needs its program;
    a chart left to its default goes under the data folder, and must be writable there too."""
    if getattr(args, "chart_name", None) is not None and args.chart is None:
        default = str(pathlib.Path(args.data) / args.chart_name)
        try:
            chart_file(default)
        except argparse.ArgumentTypeError as exc:
            p.error(f"argument --chart: {exc} (the default, under --data)")
        args.chart = default
    base_units = getattr(args, "base_unit", None)
    progressions = getattr(args, "progression", None)
    if base_units is not None and progressions is not None:
        for base_unit in base_units if isinstance(base_units, list) else [base_units]:
            for steps in progressions if isinstance(progressions, list) else [progressions]:
                if base_unit * largest_multiplier(steps) > MAX_AMOUNT:
                    p.error(f"argument --progression: {steps!r} at base unit {base_unit:g} stakes more than "
                            f"the table counts ({MAX_AMOUNT:,} at most)")
    if getattr(args, "mode", None) == "manual" and not _items(args.numbers):
        p.error("argument --numbers: manual mode needs at least one number")
    if getattr(args, "speech", False) and shutil.which(SPEECH_PROGRAM) is None:
        p.error(f"argument --speech: {SPEECH_PROGRAM} is not installed (apt-get install {SPEECH_PROGRAM}), "
                "so nothing can be spoken")


def setup_from(args, **more):
    """The play's Setup from parsed play options (and any further fields)."""
    if hasattr(args, "spins"):
        more.setdefault("spins", args.spins)
    return play_mod.Setup(
        mode=args.mode, count=args.count, numbers=args.numbers, progression=args.progression,
        base_unit=args.base_unit, balance=args.balance, goal=args.goal,
        loss_limit=args.loss_limit, table=args.table, **more)
