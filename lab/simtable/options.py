"""The command line's options of a play, checked where a person types them.

The strategy reads its settings tolerantly (a value it cannot read falls back
to a default or is dropped, silently); a person at the command line is better
served by a refusal that names the option and the value. Each single value is
checked by an argparse type, settings that only make sense together (the
mode and its numbers, the money and the table's chips) by check(); the lists
of the strategy's form and those checks are the plain functions of
simtable.typed, which the pages call too. A bad value ends the command with
argparse's usage error (exit status 2) before anything runs or is written.
Values that pass are handed to the play unchanged, as the host's form would
hand them over.
"""

import argparse
import contextlib
import email.utils
import math
import os
import pathlib
import secrets
import shlex
import shutil
import tempfile

from simtable import play as play_mod
from simtable import table as table_mod
from simtable import typed

SPEECH_PROGRAM = "espeak-ng"
# Where a refusal of simtable.typed names a field, the option that holds it.
OPTION_OF_FIELD = {"mode": "--mode", "count": "--count", "numbers": "--numbers", "progression": "--progression",
                   "base_unit": "--base-unit", "loss_limit": "--loss-limit", "round_seconds": "--round-seconds"}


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


def _typed(check, text):
    """A check of simtable.typed as an argparse type: the text, or its refusal as argparse says one."""
    try:
        check(text)
    except typed.Refused as refused:
        raise argparse.ArgumentTypeError(refused.reason) from None
    return text


def round_seconds(text):
    value = positive_number(text)
    _typed(typed.round_seconds, value)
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
    """A folder for the records: one that is, or can be made, and can be written.

    Tried before anything runs: the folders that are missing are made and a
    file is written and flushed in it, then all of it is taken away again,
    so a folder that cannot be made, a read-only one or a full disk is said
    in one line now and not after the play."""
    if not text.strip():
        raise argparse.ArgumentTypeError("the folder name is empty")
    path = pathlib.Path(text)
    made, doing = [], "made"
    try:
        nearest = _nearest_existing(text, path)
        for part in reversed([part for part in (path, *path.parents) if part != nearest and not part.exists()]):
            part.mkdir()
            made.append(part)
        doing = "written"
        with tempfile.TemporaryFile(dir=path) as probe:
            probe.write(bytes(64 * 1024))
            probe.flush()
            os.fsync(probe.fileno())
    except OSError as error:
        raise argparse.ArgumentTypeError(f"{text!r} cannot be {doing}: {error.strerror}") from None
    finally:
        for part in reversed(made):
            with contextlib.suppress(OSError):
                part.rmdir()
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
    """One e-mail address, as a report's To: line takes it."""
    name, addr = email.utils.parseaddr(text)
    if any(c in text for c in "\r\n") or "@" not in addr or addr.count("@") != 1 or " " in addr:
        raise argparse.ArgumentTypeError(f"{text!r} is not an e-mail address")
    return text


def play_name(text):
    if not text.strip() or not text.isprintable():
        raise argparse.ArgumentTypeError(f"{text!r} is not a name for a play (empty or not printable)")
    return text


def count(text):
    return int(_typed(typed.count, text))


def numbers(text):
    """Manual mode's numbers, e.g. "3, 17, 25"; a text that is empty is left to check(), which knows the mode."""
    return text if not text.strip() else _typed(typed.numbers, text)


def progression(text):
    """Multipliers of the base unit per step, e.g. "1,2,4" or "1x, 2x"."""
    return _typed(typed.progression, text)


def add_play_options(p, *, spins_default=500):
    """The settings of a play: mode, numbers, progression, money, table, and
    spins unless spins_default is None (for what knows no end of the table)."""
    p.add_argument("--mode", choices=("auto", "manual"), default="auto",
                   help="automatic (the strategy picks the numbers) or manual (yours)")
    p.add_argument("--count", type=count, default=5,
                   help=f"automatic mode: distinct numbers to back, {typed.COUNT_FORM}")
    p.add_argument("--numbers", type=numbers, default="",
                   help=f"manual mode only: the numbers, {typed.NUMBERS_FORM}")
    p.add_argument("--progression", type=progression, default="1",
                   help=f"multipliers of the base unit per step: {typed.PROGRESSION_FORM}")
    p.add_argument("--base-unit", type=positive_amount, default=None,
                   help="stake per number at the first step; every step's stake, rounded to the cent, must be "
                        "made of the table's chips (default: the table's smallest chip)")
    add_money_options(p)
    if spins_default is not None:
        p.add_argument("--spins", type=positive_int, default=spins_default,
                       help="the table stops dealing after this many spins")


def add_round_option(p):
    p.add_argument("--round-seconds", type=round_seconds, default=None,
                   help=f"length of one round at the table, betting and spinning, at least "
                        f"{typed.MIN_ROUND_SECONDS:g} s (the page's rounds the same); without it the table's own, 30 s")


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
    p.add_argument("--loss-limit", type=non_negative_amount, default=50,
                   help="largest loss allowed, at most the balance")


def _each(value):
    return value if isinstance(value, list) else [value]


def check(p, args):
    """What no single option can tell: the mode and its numbers, read as the strategy reads
    them; money and stakes the table can play; speech needs its program; a chart left to its
    default goes under the data folder, and must be writable there too."""
    if getattr(args, "chart_name", None) is not None and args.chart is None:
        default = str(pathlib.Path(args.data) / args.chart_name)
        try:
            chart_file(default)
        except argparse.ArgumentTypeError as exc:
            p.error(f"argument --chart: {exc} (the default, under --data)")
        args.chart = default
    try:
        check_settings(args)
    except typed.Refused as refused:
        p.error(f"argument {OPTION_OF_FIELD[refused.field]}: {refused.reason}")
    if getattr(args, "speech", False) and shutil.which(SPEECH_PROGRAM) is None:
        p.error(f"argument --speech: {SPEECH_PROGRAM} is not installed (apt-get install {SPEECH_PROGRAM}), "
                "so nothing can be spoken")


def check_settings(args):
    """The play's settings together; raises typed.Refused. A base unit left out becomes the
    table's smallest chip (a grid's: its two smallest); args.readings gets the strategy's
    reading of each progression."""
    if not hasattr(args, "loss_limit"):
        return
    for loss_limit in _each(args.loss_limit):
        typed.within_balance(loss_limit, args.balance)
    if not hasattr(args, "mode"):
        return
    profile = table_mod.PROFILES[args.table]
    if args.base_unit is None:
        chips = sorted(profile.chips)
        args.base_unit = chips[:2] if getattr(args, "grid", False) else typed.default_base_unit(profile)
    args.readings = [typed.settings(args.mode, args.count, args.numbers, pr) for pr in _each(args.progression)]
    for reading in args.readings:
        for base_unit in _each(args.base_unit):
            typed.stakes(reading, base_unit, profile)


def setup_from(args, **more):
    """The play's Setup from parsed play options (and any further fields)."""
    if hasattr(args, "spins"):
        more.setdefault("spins", args.spins)
    return play_mod.Setup(
        mode=args.mode, count=args.count, numbers=args.numbers, progression=args.progression,
        base_unit=args.base_unit, balance=args.balance, goal=args.goal,
        loss_limit=args.loss_limit, table=args.table, **more)


def fresh_seed():
    """A seed for a run the player did not seed, printed so it can be repeated."""
    return secrets.randbelow(10**9)


def replay_command(setup):
    """The `play` command that plays setup again, draw for draw."""
    words = ["python", "-m", "simtable", "play", "--mode", setup.mode]
    if setup.mode == "auto":
        words += ["--count", str(setup.count)]
    else:
        words += ["--numbers", setup.numbers]
    words += ["--progression", setup.progression, "--base-unit", str(setup.base_unit),
              "--table", setup.table, "--balance", str(setup.balance), "--goal", str(setup.goal),
              "--loss-limit", str(setup.loss_limit), "--spins", str(setup.spins),
              "--seed", str(setup.seed)]
    if setup.light_seconds:
        words += ["--light", str(setup.light_seconds)]
    if setup.round_seconds:
        words += ["--round-seconds", str(setup.round_seconds)]
    return shlex.join(words + ["--no-chart", "--quiet"])
