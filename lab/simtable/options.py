"""The command line's options of a play, checked where a person types them.

Each type below is an argparse type made of a check of simtable.values (the
live page calls the same checks): a bad value ends the command with
argparse's usage error (exit status 2) before anything runs or is written.
"""

import argparse
import pathlib
import secrets
import shlex
import shutil

from simtable import play as play_mod
from simtable import table as table_mod
from simtable import values

SPEECH_PROGRAM = "espeak-ng"


class HelpFormat(argparse.ArgumentDefaultsHelpFormatter):
    """Every command's --help shows each option's default, where it has one to show."""

    def _get_help_string(self, action):
        if action.default is None or action.default is False or action.default == "":
            return action.help
        return super()._get_help_string(action)


HELP_FORMAT = HelpFormat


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
pause_seconds = _typed(values.pause_seconds)
timeout_seconds = _typed(values.timeout_seconds)
workers = _typed(values.workers)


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
                try:
                    values.stake_within_bounds(base_unit, steps)
                except ValueError as exc:
                    p.error(f"argument --progression: {exc}")
    if getattr(args, "mode", None) == "manual" and not values.items(args.numbers):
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
