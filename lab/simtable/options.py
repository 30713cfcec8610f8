"""The command line's options of a play, checked where a person types them.

Each type below is an argparse type made of a check of simtable.values (the
live page calls the same checks); settings that only make sense together
(the mode and its numbers, the money and the table's chips) are checked by
check(), with the plain functions of simtable.typed, which the pages call
too. A bad value ends the command with argparse's usage error (exit status
2) before anything runs or is written.

--spins-file puts a file of results in place of the wheel's seeded draws. The
file is read whole and checked here too, before anything runs: a bad value
ends the command with its line. With a file, the seed and the table's spin
limit have no say: the file deals, and its end closes the table.
"""

import argparse
import pathlib
import secrets
import shlex
import shutil

from simtable import play as play_mod
from simtable import rules, spins_file, typed, values
from simtable import table as table_mod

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


class Parser(argparse.ArgumentParser):
    """A refusal is its one line and a pointer to --help, without the usage block before it."""

    def error(self, message):
        self.exit(2, f"{self.prog}: error: {message} (see {self.prog} --help)\n")


def _typed(check):
    """check as an argparse type: its refusal becomes argparse's usage error, with its reason."""
    def argument(text):
        try:
            return check(text)
        except ValueError as exc:
            raise argparse.ArgumentTypeError(str(exc)) from None

    argument.__name__ = check.__name__
    argument.__doc__ = check.__doc__
    return argument


positive_number = _typed(values.positive_number)
non_negative_number = _typed(values.non_negative_number)
positive_amount = _typed(values.positive_amount)
non_negative_amount = _typed(values.non_negative_amount)
positive_int = _typed(values.positive_int)
non_negative_int = _typed(values.non_negative_int)
port = _typed(values.port)
round_seconds = _typed(values.round_seconds)
data_folder = _typed(values.data_folder)
chart_file = _typed(values.chart_file)
address = _typed(values.address)
play_name = _typed(values.play_name)
count = _typed(values.count)
numbers = _typed(values.numbers)
progression = _typed(values.progression)
bias = _typed(values.bias)
share = _typed(values.share)
pause_seconds = _typed(values.pause_seconds)
timeout_seconds = _typed(values.timeout_seconds)
workers = _typed(values.workers)

SPINS_FORMATS = ("FILE holds the results oldest first: one or more numbers 0 to 36 a line, separated by commas, "
                 "semicolons or spaces, or a CSV file with a header (choose its column with --column); "
                 "# starts a comment")


class Untyped(int):
    """A default the option keeps where it was not typed, told apart from the same number typed."""


def was_typed(args, name):
    """Whether the option name was typed on the command line (not left to its default)."""
    value = getattr(args, name, None)
    return value is not None and not isinstance(value, Untyped)


# A play with no round limit, replayed by `play` (whose default is a limit).
MAX_SPINS = 10**9
SPINS_HELP = ("after this many rounds the table takes no straight-up stake: the play ends at the strategy's "
              "next real bet, which may come rounds later (the dummy chips of its waits are taken until then)")


def add_play_options(p, *, spins_default=500, spins=True):
    """The settings of a play: mode, numbers, progression, money, table, and
    --spins unless spins is False (for what knows no end of the table); a
    spins_default of None is no limit."""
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
    if spins:
        p.add_argument("--spins", type=positive_int,
                       default=None if spins_default is None else Untyped(spins_default),
                       help=SPINS_HELP + ("" if spins_default is not None else
                                          "; without it no limit: every play runs to its end"))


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


def add_spins_options(p, *, start=False, stride=False):
    """--spins-file and --column, with --start (one play) or --stride (many)."""
    p.add_argument("--spins-file", metavar="FILE", default=None,
                   help="deal the results recorded in FILE instead of the wheel's draws; " + SPINS_FORMATS)
    p.add_argument("--column", metavar="NAME", default=None,
                   help="the column of results in a CSV spins file (default: its only column, "
                        "or the one named number or result)")
    if start:
        p.add_argument("--start", type=non_negative_int, default=None,
                       help="with --spins-file: the result the play's display starts at (0: the file's first)")
    if stride:
        p.add_argument("--stride", type=positive_int, default=None,
                       help="with --spins-file: start a play every N results (the plays then overlap) "
                            "instead of each where the last ended")


def read_spins_file(p, text, column=None, what="--spins-file"):
    """The checked spins file named text, or the command's usage error naming its line and value."""
    try:
        return spins_file.read(text, column)
    except spins_file.SpinsFileError as exc:
        p.error(f"argument {what}: {exc}")


def check_spins_file(p, args):
    """Reads and checks the spins file, if any; refuses what does not go with one."""
    if not hasattr(args, "spins_file"):
        return
    given = [f"--{name}" for name in ("column", "start", "stride") if getattr(args, name, None) is not None]
    if args.spins_file is None:
        if given:
            p.error(f"argument {given[0]}: only with --spins-file")
        return
    for name in ("seed", "spins"):
        if was_typed(args, name):
            p.error(f"argument --{name}: not with --spins-file (the file's results are dealt in order, "
                    "and the table closes at its end)")
    args.spins_file = read_spins_file(p, args.spins_file, args.column)
    held, first = args.spins_file.count, getattr(args, "start", None) or 0
    if hasattr(args, "start"):
        args.start = first
    if args.spins_file.spins_from(first) < 1:
        p.error(f"argument --spins-file: {args.spins_file.path} holds {held} results: a play from result "
                f"{first} needs {rules.RESULTS_READ_AT_START} for the table's display and at least one to deal")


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
    if getattr(args, "base_unit", None) is not None and getattr(args, "progression", None) is not None:
        for base_unit in _each(args.base_unit):
            for steps in _each(args.progression):
                try:
                    values.stake_within_bounds(base_unit, steps)
                except ValueError as exc:
                    p.error(f"argument --progression: {exc}")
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
        more.setdefault("spins", None if args.spins is None else int(args.spins))
    recorded = more.setdefault("spins_file", getattr(args, "spins_file", None))
    if recorded is not None:
        more["spins"] = recorded.spins_from(more.get("seed") or 0)  # the table closes at the file's end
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
              "--loss-limit", str(setup.loss_limit)]
    if setup.spins_file is None:
        words += ["--spins", str(setup.spins or MAX_SPINS), "--seed", str(setup.seed)]
    else:
        words += ["--spins-file", setup.spins_file.path, "--start", str(setup.seed)]
        if setup.spins_file.column_name:
            words += ["--column", setup.spins_file.column_name]
    if setup.light_seconds:
        words += ["--light", str(setup.light_seconds)]
    if setup.round_seconds:
        words += ["--round-seconds", str(setup.round_seconds)]
    return shlex.join(words + ["--no-chart", "--quiet"])
