"""The command line's options of recorded spins, and the wheel command.

--spins-file puts a file of results in place of the wheel's seeded draws. The
file is read whole and checked here, before anything runs: a bad value ends
the command with its line (exit status 2). With a file, the seed and the
table's spin limit have no say: the file deals, and its end closes the table.
"""

import argparse

from simtable import options, spins_file

FORMATS = ("FILE holds the results oldest first: one or more numbers 0 to 36 a line, separated by commas, "
           "semicolons or spaces, or a CSV file with a header (choose its column with --column); "
           "# starts a comment")


def add(p, *, start=False, stride=False):
    """--spins-file and --column, with --start (one play) or --stride (many)."""
    p.add_argument("--spins-file", metavar="FILE", default=None,
                   help="deal the results recorded in FILE instead of the wheel's draws; " + FORMATS)
    p.add_argument("--column", metavar="NAME", default=None,
                   help="the column of results in a CSV spins file (default: its only column, "
                        "or the one named number or result)")
    if start:
        p.add_argument("--start", type=options.non_negative_int, default=None,
                       help="with --spins-file: the result the play's display starts at (0: the file's first)")
    if stride:
        p.add_argument("--stride", type=options.positive_int, default=None,
                       help="with --spins-file: start a play every N results (the plays then overlap) "
                            "instead of each where the last ended")


def check(p, args):
    """Reads and checks the spins file, if any; refuses what does not go with one."""
    if not hasattr(args, "spins_file"):
        return
    given = [f"--{name}" for name in ("column", "start", "stride") if getattr(args, name, None) is not None]
    if args.spins_file is None:
        if given:
            p.error(f"argument {given[0]}: only with --spins-file")
        return
    for name in ("seed", "spins"):
        if options.typed(args, name):
            p.error(f"argument --{name}: not with --spins-file (the file's results are dealt in order, "
                    "and the table closes at its end)")
    try:
        args.spins_file = spins_file.read(args.spins_file, args.column)
    except spins_file.SpinsFileError as exc:
        p.error(f"argument --spins-file: {exc}")
    held, first = args.spins_file.count, getattr(args, "start", None) or 0
    if hasattr(args, "start"):
        args.start = first
    if args.spins_file.spins_from(first) < 1:
        p.error(f"argument --spins-file: {args.spins_file.path} holds {held} results: a play from result "
                f"{first} needs {spins_file.DISPLAYED} for the table's display and at least one to deal")


def bias(text):
    value = options.positive_number(text)
    if value == 1:
        raise argparse.ArgumentTypeError(f"{text!r} is no bias (1 is a fair wheel's weight)")
    return value


def share(text):
    value = options.positive_number(text)
    if value >= 1:
        raise argparse.ArgumentTypeError(f"{text!r} is not a share between 0 and 1")
    return value


def register_wheel(sub):
    """The wheel command: is the wheel that made a spins file fair?"""
    from simtable import wheel_check

    w = sub.add_parser("wheel", help="is the wheel that made a spins file fair? counts, tests and a chart",
                       formatter_class=options.HELP_FORMAT,
                       description="Counts the results of FILE and tests them against a fair single-zero wheel: "
                                   "chi-square of the counts, the named sectors (voisins du zero: 17 pockets "
                                   "around zero, tiers du cylindre: the 12 facing them, orphelins: the 8 "
                                   "between), dozens, columns and colours, and the runs test of colour and "
                                   "of parity (zero breaks a run).",
                       epilog=FORMATS + ". exit status: 0 the counts fit a fair wheel at --level; "
                                        "1 they do not; 2 an option or the file was refused.")
    w.add_argument("file", metavar="FILE", help="the spins file")
    w.add_argument("--column", metavar="NAME", default=None, help="the column of results in a CSV file")
    w.add_argument("--level", type=share, default=wheel_check.DEFAULT_LEVEL,
                   help="level of every test: a fair wheel is wrongly refused with this chance")
    w.add_argument("--bias", type=bias, default=wheel_check.DEFAULT_BIAS,
                   help="the bias to detect: one number at this many times its fair weight")
    w.add_argument("--power", type=share, default=wheel_check.DEFAULT_POWER,
                   help="the chance of detecting that bias, for the spins needed")
    w.add_argument("--json", action="store_true", help="print the figures as JSON")
    options.add_data_option(w, "out/wheel", "the chart")
    options.add_chart_option(w, "wheel.png")
    w.set_defaults(run=wheel_command, parser=w)


def wheel_command(args):
    from simtable import wheel_report

    try:
        spins = spins_file.read(args.file, args.column)
    except spins_file.SpinsFileError as exc:
        args.parser.error(f"argument FILE: {exc}")
    return wheel_report.report(spins, args)
