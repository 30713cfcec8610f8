"""The command line's options of a play, checked where a person types them.

Each type below is an argparse type made of a check of simtable.values (the
live page calls the same checks); settings that only make sense together
(the mode and its numbers, the money and the table's chips) are checked by
check(), with the plain functions of simtable.typed, which the pages call
too. A bad value ends the command with argparse's usage error (exit status
2) before anything runs or is written.
"""

import argparse
import pathlib
import secrets
import shlex
import shutil

from simtable import play as play_mod
from simtable import table as table_mod
from simtable import typed, values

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
        p.add_argument("--spins", type=positive_int, default=spins_default,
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
              "--loss-limit", str(setup.loss_limit), "--spins", str(setup.spins or MAX_SPINS),
              "--seed", str(setup.seed)]
    if setup.light_seconds:
        words += ["--light", str(setup.light_seconds)]
    if setup.round_seconds:
        words += ["--round-seconds", str(setup.round_seconds)]
    return shlex.join(words + ["--no-chart", "--quiet"])
