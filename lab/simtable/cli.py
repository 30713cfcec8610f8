"""Command line of the simulated host: demo, play, size, odds, serve, backtest, sweep, wheel and advise.

    python -m simtable demo            two full plays, a sizing request and the odds of the first play
    python -m simtable play [options]  one play with the user's settings
    python -m simtable size [options]  the best base unit for a table, scored and exactly
    python -m simtable odds [options]  the exact odds of one play with the user's settings
    python -m simtable serve           the strategy page and the table, played live in a browser
    python -m simtable backtest [...]  many plays of your settings, summed up
    python -m simtable sweep [...]     backtests over a grid of settings
    python -m simtable wheel FILE      is the wheel that made a file of results fair?
    python -m simtable advise [...]    the best of the strategy's settings for your money, by exact odds
"""

import contextlib
import json
import pathlib
import sys
import time

from simtable import (
    advise,
    backtest,
    interrupts,
    live,
    options,
    reporting,
    summary,
    sweep,
    values,
    wheel_check,
    wheel_report,
)
from simtable import odds as exact
from simtable import odds_report as odds_mod
from simtable import play as play_mod
from simtable import progress as progress_mod
from simtable import records as records_mod
from simtable import table as table_mod
from simtable.sizing import size

EXIT_STATUS = ("exit status: 0 the strategy's books and the table agree; 1 they differ; "
               "2 an option was refused; 130 stopped by Ctrl-C (once: the table closes and the play is recorded; "
               "twice: at once, with nothing recorded)")

def _seed(given):
    return (given, "") if given is not None else (options.fresh_seed(), " (drawn)")


# The demo shows so many of the last lines of a play's log; its file holds every one.
LOG_TAIL = 5


def _header(setup, seed_note=""):
    source = (f"seed {setup.seed}{seed_note}" if setup.spins_file is None else
              f"spins file {setup.spins_file.path} from result {setup.seed}")
    return (f"=== {setup.name}: {reporting.settings(setup)} at {setup.table}, {source}, "
            f"base unit {reporting.amount(setup.base_unit)}, balance {reporting.amount(setup.balance)}, "
            f"goal {reporting.amount(setup.goal)}, loss limit {reporting.amount(setup.loss_limit)}; "
            f"the table closes after {setup.spins} spins ===")


def _log_excerpt(log, path):
    """What a person reads of a play's log, which goes whole to path: its first line (what the
    strategy plays), its last few and where the rest is."""
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(log, encoding="utf-8")
    lines = log.splitlines()
    if len(lines) <= LOG_TAIL + 1:
        return [f"--- the strategy's log, {len(lines)} lines (also in {path}):", *lines]
    return [f"--- the strategy's log: {len(lines)} lines, every one in {path}; its first and last {LOG_TAIL}:",
            lines[0], f"    ... {len(lines) - LOG_TAIL - 1} lines ...", *lines[-LOG_TAIL:]]


@contextlib.contextmanager
def _watching(table, *watchers):
    with contextlib.ExitStack() as stack:
        for watch in watchers:
            stack.enter_context(watch(table))
        yield


def _play(setup, data_dir, *, quiet, speech, seed_note="", log_file=None):
    """One play with its header, warnings, progress and closing summary; (Summary, stopped by Ctrl-C).
    With a log_file, the strategy's log goes there and only an excerpt of it is shown (none if quiet)."""
    shown = progress_mod.PlayProgress(setup, log_shown=not quiet and log_file is None)
    # Held from the header on: a Ctrl-C before the player is seated closes the table on arrival.
    with interrupts.CtrlC(say=shown.note) as ctrl_c:
        print(_header(setup, seed_note), flush=True)
        for line in summary.stake_warnings(setup, setup.reading()):
            print("warning: " + line, file=sys.stderr, flush=True)
        result = play_mod.run(
            setup, data_dir, capture=quiet or log_file is not None, speech=speech, on_spin=shown.on_spin,
            on_line=shown.on_line,
            watch=lambda table: _watching(table, shown.watch, ctrl_c.watch))
        # Still held: a Ctrl-C now, the records written, is noted and the summary is told whole.
        odds, _ = exact.of_play(setup)
        expected = reporting.at_the_table(odds, setup) if odds is not None else None
        if log_file is not None:
            excerpt = _log_excerpt(result.log, log_file)
            if not quiet:
                print("\n".join(excerpt))
        for line in summary.closing_lines(result, records_mod.Paths(data_dir), expected):
            print(line)
        sys.stdout.flush()
    return result, ctrl_c.pressed > 0


def _print_size(table_name, balance, goal, loss_limit, seed=None, chart=None, setup=None):
    """The sizing request with each chip's score and exact odds, and its chart where one is named; the Sizing.
    With a setup, the chip that gives the player's own settings the best exact chance beside it."""
    seed, note = _seed(seed)
    chips = list(table_mod.PROFILES[table_name].chips)
    print(f"=== sizing: chips of {table_name} {chips}, balance {reporting.amount(balance)}, "
          f"goal {reporting.amount(goal)}, loss limit {reporting.amount(loss_limit)}, seed {seed}{note} ===",
          flush=True)
    print(f"--- the sizing scores the host's own sizing run ({odds_mod.SIZING_RUN}), not your settings",
          flush=True)
    scores = {}
    base_unit, percentage = size(table_name, balance, goal, loss_limit, seed, scores)
    sizing = odds_mod.Sizing(table_name, balance, goal, loss_limit, seed, base_unit, percentage,
                             odds_mod.chip_rows(chips, scores, balance, goal, loss_limit))
    sizing.best, sizing.best_refused = exact.best(table_name, balance, goal, loss_limit)
    odds_mod.mark(sizing)
    console = reporting.console()
    console.print(odds_mod.sizing_table(sizing))
    noise = odds_mod.noise_line(sizing)
    if noise:
        console.print(noise, soft_wrap=True)
    print(f"--- optimal base unit at {table_name}: {base_unit} "
          f"({percentage}% of simulated runs reach the goal); seed {seed} "
          f"(size again with --seed {seed})")
    print(odds_mod.best_line(sizing))
    if setup is not None:
        print(odds_mod.own_best_line(setup, *exact.best_chip_for_play(setup)))
    if chart is not None:
        odds_mod.write_sizing_chart(sizing, chart)
        print(f"--- chart of the chips: {chart}")
    sys.stdout.flush()
    return sizing


def _print_odds(setup, chart):
    """The exact odds of one play's settings, and their chart; None where play_odds refuses them."""
    odds, why_not = exact.of_play(setup)
    if odds is None:
        return None, why_not
    console = reporting.console()
    console.print(f"=== odds: {odds_mod.describe_play(setup)} ===", soft_wrap=True)
    console.print(odds_mod.outcome_table(odds))
    for line in odds_mod.play_lines(odds, setup):
        console.print(line, soft_wrap=True)
    odds_mod.write_odds_chart(odds, setup, chart)
    print(f"--- chart of the final balances: {chart}", flush=True)
    return odds, None


def _clear_demo_outputs(data_dir):
    """Leaves only this run's outputs in the demo folder."""
    paths = records_mod.Paths(data_dir)
    for path in (paths.records, paths.plays, paths.series):
        path.unlink(missing_ok=True)
    for folder, pattern in ((paths.outbox, "*.eml"), (paths.charts, "*.png"), (paths.logs, "*.log")):
        for path in folder.glob(pattern):
            path.unlink()


def demo_charts(data_dir):
    """Where the demo draws its sizing and the odds of its automatic play."""
    charts = records_mod.Paths(data_dir).charts
    return charts / "sizing.png", charts / "demo-auto-odds.png"


def demo_log(data_dir, setup):
    """Where the demo keeps the whole log of one of its plays."""
    return records_mod.Paths(data_dir).logs / f"{setup.name}.log"


def demo_setups(seed):
    """The demo's two plays: the same table and money, one per mode."""
    common = dict(table=table_mod.DEFAULT_PROFILE, base_unit=0.1, balance=100, goal=10,
                  loss_limit=50, seed=seed, spins=300)
    return [
        play_mod.Setup(mode="auto", count=5, progression="1,1,2,2,3,4,6",
                       light_seconds=10.0, name="demo-auto", **common),
        play_mod.Setup(mode="manual", numbers="3, 17, 25", progression="1,2,3,4",
                       name="demo-manual", **common),
    ]


def demo(args):
    data_dir = pathlib.Path(args.data)
    _clear_demo_outputs(data_dir)
    started = time.perf_counter()
    results = []
    sizing_chart, odds_chart = demo_charts(data_dir)
    drawn = []
    for setup in demo_setups(args.seed):
        result, stopped = _play(setup, data_dir, quiet=args.quiet, speech=args.speech,
                                log_file=demo_log(data_dir, setup))
        results.append(result)
        print()
        if stopped:
            print("demo stopped by Ctrl-C: the plays after this one, the sizing and the odds are left out")
            break
    else:
        first = results[0].setup
        _print_size(first.table, first.balance, first.goal, first.loss_limit, args.seed, sizing_chart, first)
        drawn.append(f"sizing: chart {sizing_chart}")
        print()
        odds, why_not = _print_odds(first, odds_chart)
        if odds is None:
            print(f"odds of {first.name}: none ({why_not})")
        else:
            drawn.append(f"odds of {first.name}'s settings: chart {odds_chart}")
        print()

    paths = records_mod.Paths(data_dir)
    print("=== where everything went ===")
    for r in results:
        print(f"{r.setup.name}: {r.outcome} ({r.stop}); chart {r.chart}; e-mail {r.email}; "
              f"the strategy's log {demo_log(data_dir, r.setup)}")
    for line in drawn:
        print(line)
    print(f"records: {paths.records} (the strategy's, one row per play); {paths.plays} (the host's); "
          f"series: {paths.series}")
    print(f"demo took {time.perf_counter() - started:.1f} s of real time")
    if stopped:
        return 130
    return 0 if all(r.agree for r in results) else 1


def play(args):
    # On a spins file the play's place in the file stands where a seed would.
    seed, note = (args.start, "") if args.spins_file is not None else _seed(args.seed)
    setup = options.setup_from(
        args, seed=seed, real_time=args.real_time, round_seconds=args.round_seconds,
        chart=not args.no_chart, light_seconds=args.light,
        to_addr=", ".join(args.to or ["player@example.invalid"]), name=args.name)
    result, stopped = _play(setup, pathlib.Path(args.data), quiet=args.quiet, speech=args.speech, seed_note=note)
    if stopped:
        return 130
    return 0 if result.agree else 1


def size_command(args):
    try:
        values.sizing_amounts(min(table_mod.PROFILES[args.table].chips), args.goal, args.loss_limit)
    except ValueError as exc:
        args.parser.error(f"argument --goal: {exc}")
    setup = options.setup_from(args, name="size")
    _print_size(args.table, args.balance, args.goal, args.loss_limit, args.seed, args.chart, setup)
    return 0


def odds_command(args):
    odds, why_not = _print_odds(options.setup_from(args, name="odds"), args.chart)
    if odds is None:
        args.parser.error(why_not)
    return 0


def wheel_command(args):
    spins = options.read_spins_file(args.parser, args.file, args.column, what="FILE")
    check = wheel_check.check(wheel_check.load(spins), level=args.level, bias=args.bias, power=args.power)
    chart = pathlib.Path(args.chart)
    wheel_report.write_chart(check, chart)
    if args.json:
        print(json.dumps(wheel_report.as_json(check, chart)))
    else:
        for line in wheel_report.lines(check, spins.path):
            print(line)
        print(f"--- chart of the counts: {chart}")
    return 0 if check.fair else 1


def add_wheel_command(sub):
    """The wheel command: is the wheel that made a spins file fair?"""
    w = sub.add_parser("wheel", help="is the wheel that made a spins file fair? counts, tests and a chart",
                       formatter_class=options.HELP_FORMAT,
                       description="Counts the results of FILE and tests them against a fair single-zero wheel: "
                                   "chi-square of the counts, the named sectors (voisins du zero: 17 pockets "
                                   "around zero, tiers du cylindre: the 12 facing them, orphelins: the 8 "
                                   "between), dozens, columns and colours, and the runs test of colour and "
                                   "of parity (zero breaks a run).",
                       epilog=options.SPINS_FORMATS + ". exit status: 0 the counts fit a fair wheel at --level; "
                                                      "1 they do not; 2 an option or the file was refused.")
    w.add_argument("file", metavar="FILE", help="the spins file")
    w.add_argument("--column", metavar="NAME", default=None, help="the column of results in a CSV file")
    w.add_argument("--level", type=options.share, default=wheel_check.DEFAULT_LEVEL,
                   help="level of every test: a fair wheel is wrongly refused with this chance")
    w.add_argument("--bias", type=options.bias, default=wheel_check.DEFAULT_BIAS,
                   help="the bias to detect: one number at this many times its fair weight")
    w.add_argument("--power", type=options.share, default=wheel_check.DEFAULT_POWER,
                   help="the chance of detecting that bias, for the spins needed")
    w.add_argument("--json", action="store_true", help="print the figures as JSON")
    options.add_data_option(w, "out/wheel", "the chart")
    options.add_chart_option(w, "wheel.png")
    w.set_defaults(run=wheel_command, parser=w)


def parser():
    fmt = options.HELP_FORMAT
    p = options.Parser(prog="python -m simtable", description=__doc__.splitlines()[0], formatter_class=fmt)
    sub = p.add_subparsers(dest="command", required=True)

    d = sub.add_parser("demo", help="an automatic and a manual play, then a sizing request",
                       formatter_class=fmt, epilog=EXIT_STATUS)
    options.add_data_option(d, "out/demo")
    d.add_argument("--seed", type=options.non_negative_int, default=103,
                   help="seed of the wheel and of the sizing")
    d.add_argument("--quiet", action="store_true",
                   help="show progress instead of the first and last lines of each play's log (the whole "
                        "log is in logs/ under --data either way)")
    options.add_speech_option(d)
    d.set_defaults(run=demo, parser=d)

    pl = sub.add_parser("play", help="one play with your settings", formatter_class=fmt, epilog=EXIT_STATUS)
    options.add_play_options(pl)
    options.add_seed_option(pl, "the wheel")
    pl.add_argument("--real-time", action="store_true", help="wait in real time instead of virtual")
    options.add_round_option(pl)
    pl.add_argument("--light", type=options.pause_seconds, default=0.0,
                    help="seconds the table's light stays on at the start")
    pl.add_argument("--no-chart", action="store_true", help="play without the live balance chart")
    pl.add_argument("--to", type=options.address, action="append", default=None, metavar="ADDRESS",
                    help="recipient of the report e-mail, one address; repeat the option for more "
                         "(default: player@example.invalid)")
    pl.add_argument("--name", type=options.play_name, default="play", help="name of the play in the records")
    options.add_data_option(pl, "out/plays")
    pl.add_argument("--quiet", action="store_true", help="show progress instead of the play log")
    options.add_speech_option(pl)
    options.add_spins_options(pl, start=True)
    pl.set_defaults(run=play, parser=pl)

    s = sub.add_parser("size", help="the best base unit for a table, scored and exactly", formatter_class=fmt,
                       description="Runs the sizing request Halvern_Optimal_Base_Unit at the table and shows, "
                                   "for every chip, its score beside its exact odds.",
                       epilog="columns: " + "; ".join(f"{name}: {what}" for name, what in odds_mod.SIZING_COLUMNS)
                              + ". The chart shows the exact chance per chip with the score's 95 % range "
                                "and the score itself.")
    options.add_play_options(s, spins=False)
    options.add_seed_option(s, "the simulated runs")
    options.add_data_option(s, "out/size", "the chart")
    options.add_chart_option(s, "sizing.png")
    s.set_defaults(run=size_command, parser=s)

    o = sub.add_parser("odds", help="the exact odds of one play with your settings", formatter_class=fmt,
                       description="The chance of each outcome of one play with your settings "
                                   "(Halvern_Odds.play_odds), with the table's chips and straight-up maximum.",
                       epilog="The table: each outcome word the play can end with and its chance. Below it: "
                              "the mean result (final balance minus initial balance), the mean number of real "
                              "bets, of results read and of passes waited without a real bet after each "
                              "betting cycle. The chart: the chance of each final balance, with the loss floor, "
                              "the start and the goal line. exit status: 0 the odds were shown; 2 an option "
                              "was refused or play_odds does not cover the settings (its message says why).")
    options.add_play_options(o, spins=False)
    options.add_data_option(o, "out/odds", "the chart")
    options.add_chart_option(o, "odds.png")
    o.set_defaults(run=odds_command, parser=o)

    sv = sub.add_parser("serve", help="the strategy page and the table in a browser: start a play and watch it",
                        formatter_class=fmt)
    live.add_options(sv)
    sv.set_defaults(run=live.serve, parser=sv)

    backtest.register(sub)
    sweep.register(sub)
    add_wheel_command(sub)
    advise.register(sub)
    return p


def main(argv=None):
    p = parser()
    args = p.parse_args(argv)
    # Each command names its own parser, so that a refusal shows its usage.
    options.check(getattr(args, "parser", p), args)
    options.check_spins_file(getattr(args, "parser", p), args)  # read and checked whole before anything runs
    if hasattr(args, "check"):
        args.check(args)  # what a command checks beyond the play's options
    try:
        return args.run(args)
    except KeyboardInterrupt:
        print("stopped at once (Ctrl-C): nothing of the unfinished play is recorded", file=sys.stderr)
        return 130
