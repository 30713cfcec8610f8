"""Command line of the simulated host: demo, play, size, odds and serve.

    python -m simtable demo            two full plays, a sizing request and the odds of the first play
    python -m simtable play [options]  one play with the user's settings
    python -m simtable size [options]  the best base unit for a table, scored and exactly
    python -m simtable odds [options]  the exact odds of one play with the user's settings
    python -m simtable serve           the strategy page and the table, played live in a browser
    python -m simtable backtest [...]  many plays of your settings, summed up
    python -m simtable sweep [...]     backtests over a grid of settings
"""

import argparse
import contextlib
import pathlib
import random
import sys
import time

from simtable import backtest, host, interrupts, live, options, reporting, summary, sweep, values, virtual_clock
from simtable import odds as exact
from simtable import odds_report as odds_mod
from simtable import play as play_mod
from simtable import progress as progress_mod
from simtable import records as records_mod
from simtable import table as table_mod

EXIT_STATUS = ("exit status: 0 the strategy's books and the table agree; 1 they differ; "
               "2 an option was refused; 130 stopped at once by a second Ctrl-C")

def _seed(given):
    return (given, "") if given is not None else (options.fresh_seed(), " (drawn)")


def _header(setup, seed_note=""):
    return (f"=== {setup.name}: {setup.mode} play at {setup.table}, seed {setup.seed}{seed_note}, "
            f"base unit {setup.base_unit}, balance {setup.balance}, goal {setup.goal}, "
            f"loss limit {setup.loss_limit}; the table closes after {setup.spins} spins ===")


@contextlib.contextmanager
def _watching(table, *watchers):
    with contextlib.ExitStack() as stack:
        for watch in watchers:
            stack.enter_context(watch(table))
        yield


def _play(setup, data_dir, *, quiet, speech, seed_note=""):
    """One play with its header, warnings, progress and closing summary; (Summary, stopped by Ctrl-C)."""
    import Halvern

    shown = progress_mod.PlayProgress(setup, log_shown=not quiet)
    # Held from the header on: a Ctrl-C before the player is seated closes the table on arrival.
    with interrupts.CtrlC(say=shown.note) as ctrl_c:
        print(_header(setup, seed_note), flush=True)
        for line in summary.stake_warnings(setup, Halvern.process_halvern_data(setup.form())):
            print("warning: " + line, file=sys.stderr, flush=True)
        result = play_mod.run(
            setup, data_dir, capture=quiet, speech=speech, on_spin=shown.on_spin, on_line=shown.on_line,
            watch=lambda table: _watching(table, shown.watch, ctrl_c.watch))
    for line in summary.closing_lines(result, records_mod.Paths(data_dir)):
        print(line)
    sys.stdout.flush()
    return result, ctrl_c.pressed > 0


@contextlib.contextmanager
def _collecting_scores(scores):
    """Keeps each candidate's score as the sizing request makes it."""
    import Halvern

    score = Halvern.Halvern_Percentage

    def collected(base_unit, initial_balance, goal, max_loss, quiet):
        value = score(base_unit, initial_balance, goal, max_loss, quiet)
        scores[base_unit] = value
        return value

    Halvern.Halvern_Percentage = collected
    try:
        yield
    finally:
        Halvern.Halvern_Percentage = score


def size(table_name, balance, goal, loss_limit, seed=None, scores=None):
    """Halvern_Optimal_Base_Unit for a table: (base unit, percentage).

    The simulated runs draw from the interpreter's shared generator; a seed
    makes the answer repeatable. scores, a dict, receives each simulated
    chip's percentage."""
    import Halvern

    if seed is not None:
        random.seed(seed)
    profile = table_mod.PROFILES[table_name]
    clock = virtual_clock.VirtualClock()
    with host.seated(table_mod.Table(profile, seed=0, clock=clock, balance=balance)), \
            _collecting_scores(scores if scores is not None else {}):
        return Halvern.Halvern_Optimal_Base_Unit(
            profile.casino, profile.name, profile.currency, balance, goal, loss_limit)


def _print_size(table_name, balance, goal, loss_limit, seed=None, chart=None):
    """The sizing request with each chip's score and exact odds, and its chart where one is named; the Sizing."""
    seed, note = _seed(seed)
    chips = list(table_mod.PROFILES[table_name].chips)
    print(f"=== sizing: chips of {table_name} {chips}, balance {balance}, goal {goal}, "
          f"loss limit {loss_limit}, seed {seed}{note} ===", flush=True)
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
    for folder, pattern in ((paths.outbox, "*.eml"), (paths.charts, "*.png")):
        for path in folder.glob(pattern):
            path.unlink()


def demo_charts(data_dir):
    """Where the demo draws its sizing and the odds of its automatic play."""
    charts = records_mod.Paths(data_dir).charts
    return charts / "sizing.png", charts / "demo-auto-odds.png"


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
        result, stopped = _play(setup, data_dir, quiet=args.quiet, speech=args.speech)
        results.append(result)
        print()
        if stopped:
            print("demo stopped by Ctrl-C: the plays after this one, the sizing and the odds are left out")
            break
    else:
        first = results[0].setup
        _print_size(first.table, first.balance, first.goal, first.loss_limit, args.seed, sizing_chart)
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
        print(f"{r.setup.name}: {r.outcome} ({r.stop}); chart {r.chart}; e-mail {r.email}")
    for line in drawn:
        print(line)
    print(f"records: {paths.records} (the strategy's, one row per play); {paths.plays} (the host's); "
          f"series: {paths.series}")
    print(f"demo took {time.perf_counter() - started:.1f} s of real time")
    return 0 if all(r.agree for r in results) else 1


def play(args):
    seed, note = _seed(args.seed)
    setup = options.setup_from(
        args, seed=seed, real_time=args.real_time, round_seconds=args.round_seconds,
        chart=not args.no_chart, light_seconds=args.light,
        to_addr=", ".join(args.to or ["player@example.invalid"]), name=args.name)
    result, _ = _play(setup, pathlib.Path(args.data), quiet=args.quiet, speech=args.speech, seed_note=note)
    return 0 if result.agree else 1


def size_command(args):
    try:
        values.sizing_amounts(min(table_mod.PROFILES[args.table].chips), args.goal, args.loss_limit)
    except ValueError as exc:
        args.parser.error(f"argument --goal: {exc}")
    _print_size(args.table, args.balance, args.goal, args.loss_limit, args.seed, args.chart)
    return 0


def odds_command(args):
    odds, why_not = _print_odds(options.setup_from(args, name="odds"), args.chart)
    if odds is None:
        args.parser.error(why_not)
    return 0


def parser():
    fmt = options.HELP_FORMAT
    p = argparse.ArgumentParser(prog="python -m simtable", description=__doc__.splitlines()[0],
                                formatter_class=fmt)
    sub = p.add_subparsers(dest="command", required=True)

    d = sub.add_parser("demo", help="an automatic and a manual play, then a sizing request",
                       formatter_class=fmt, epilog=EXIT_STATUS)
    options.add_data_option(d, "out/demo")
    d.add_argument("--seed", type=options.non_negative_int, default=103,
                   help="seed of the wheel and of the sizing")
    d.add_argument("--quiet", action="store_true", help="show progress instead of the play log")
    options.add_speech_option(d)
    d.set_defaults(run=demo, parser=d)

    pl = sub.add_parser("play", help="one play with your settings", formatter_class=fmt, epilog=EXIT_STATUS)
    options.add_play_options(pl)
    options.add_seed_option(pl, "the wheel")
    pl.add_argument("--real-time", action="store_true", help="wait in real time instead of virtual")
    pl.add_argument("--round-seconds", type=options.round_seconds, default=None,
                    help="length of one round, betting and spinning; without it the table's own, 30 s")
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
    pl.set_defaults(run=play, parser=pl)

    s = sub.add_parser("size", help="the best base unit for a table, scored and exactly", formatter_class=fmt,
                       description="Runs the sizing request Halvern_Optimal_Base_Unit at the table and shows, "
                                   "for every chip, its score beside its exact odds.",
                       epilog="columns: " + "; ".join(f"{name}: {what}" for name, what in odds_mod.SIZING_COLUMNS)
                              + ". The chart shows the exact chance per chip with the score's 95 % range "
                                "and the score itself.")
    options.add_money_options(s)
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
    options.add_play_options(o, spins_default=None)
    options.add_data_option(o, "out/odds", "the chart")
    options.add_chart_option(o, "odds.png")
    o.set_defaults(run=odds_command, parser=o)

    sv = sub.add_parser("serve", help="the strategy page and the table in a browser: start a play and watch it",
                        formatter_class=fmt)
    live.add_options(sv)
    sv.set_defaults(run=live.serve, parser=sv)

    backtest.register(sub)
    sweep.register(sub)
    return p


def main(argv=None):
    p = parser()
    args = p.parse_args(argv)
    # Each command names its own parser, so that a refusal shows its usage.
    options.check(getattr(args, "parser", p), args)
    if hasattr(args, "check"):
        args.check(args)  # what a command checks beyond the play's options
    try:
        return args.run(args)
    except KeyboardInterrupt:
        print("stopped at once (Ctrl-C): nothing of the unfinished play is recorded", file=sys.stderr)
        return 130
