"""Backtests over a grid of settings: base units x goals x loss limits x progressions.

Every cell of the grid is a backtest of the same wheel seeds, so two cells
differ only by their settings, never by their luck. All the cells' plays go
to one executor together (this machine's processes or a Dask cluster), and
each cell is summed up as a backtest is: one CSV row per cell and a heat map
of the chance of "Won". With --exact no play is played: every cell's figures
are its exact odds (Halvern_Odds.play_odds), scored on the same executors.
"""

import contextlib
import dataclasses
import itertools
import threading
import time

from simtable import advice, backtest, interrupts, options, reporting
from simtable import backtest_report as report


def cells(base, base_units, goals, loss_limits, progressions):
    """The grid's setups, base unit slowest and progression fastest."""
    grid = itertools.product(base_units, goals, loss_limits, progressions)
    return [dataclasses.replace(base, base_unit=b, goal=g, loss_limit=m, progression=pr,
                                name=f"sweep-{i}")
            for i, (b, g, m, pr) in enumerate(grid)]


def register(sub):
    """The sweep command, in the simulated host's command line."""
    # The grid's four axes take several values each, in place of the play's one.
    p = sub.add_parser("sweep", conflict_handler="resolve", formatter_class=options.HELP_FORMAT,
                       epilog=backtest.EXIT_STATUS,
                       help="backtests over a grid of settings, with a heat map of the chance of Won",
                       description="Backtests every combination of the values given to --base-unit, "
                                   "--goal, --loss-limit and --progression, each with the same seeds.")
    options.add_play_options(p, spins_default=None)
    p.add_argument("--base-unit", type=options.positive_amount, nargs="+", default=None,
                   help="base units to try, each making every step's stake of the table's chips "
                        "(default: the table's two smallest chips)")
    p.add_argument("--goal", type=options.positive_amount, nargs="+", default=[10.0, 25.0],
                   help="profit goals to try")
    p.add_argument("--loss-limit", type=options.non_negative_amount, nargs="+", default=[25.0, 50.0],
                   help="loss limits to try")
    p.add_argument("--progression", type=options.progression, nargs="+", default=["1", "1,2,4"],
                   help='progressions to try, each one argument, e.g. 1 "1,2,4"; in each, '
                        + options.typed.PROGRESSION_FORM)
    backtest.add_run_options(p, plays_default=200, out_default="out/sweep")
    p.add_argument("--exact", action="store_true",
                   help="every cell's exact odds (Halvern_Odds.play_odds) in place of --plays plays; "
                        "the odds know no spin limit of the table")
    p.set_defaults(run=command, parser=p, grid=True, check=lambda args: backtest.check_run_options(p, args))


def command(args):
    # The grid's lists stand in the template only until each cell replaces them.
    base = options.setup_from(args, seed=args.seed, chart=False, round_seconds=args.round_seconds,
                              light_seconds=args.light)
    grid = cells(base, args.base_unit, args.goal, args.loss_limit, args.progression)
    if args.exact:
        return exact_and_report(grid, args)
    if base.spins_file is not None:
        return backtest.sweep_and_report([backtest.spins_job(setup, args) for setup in grid], args)
    seeds = backtest.seeds_from(args.seed, args.plays)
    jobs = [backtest.Job(setup, seeds) for setup in grid]
    return backtest.sweep_and_report(jobs, args)


def exact_cells(grid, pool=None, slots=1, stop=None, on_chunk=None):
    """(setup, Odds or None, why none) of every cell, in the grid's order; and whether all were scored."""
    tasks = [(advice.Money(s.table, s.balance, s.goal, s.loss_limit), advice.setting_of(s)) for s in grid]
    answers, complete = advice.score(tasks, pool=pool, slots=slots, stop=stop, on_chunk=on_chunk)
    return [(s, *a) for s, a in zip(grid, answers) if a is not None], complete


def exact_and_report(grid, args):
    console = reporting.console()
    first = grid[0]
    played = reporting.settings(first, progression=False)
    console.print(f"=== exact sweep: {len(grid)} settings of {played} at {first.table}, balance {first.balance}, "
                  f"by Halvern_Odds.play_odds (no spin limit), {backtest.where(args)} ===", soft_wrap=True)
    stop = threading.Event()
    started = time.perf_counter()
    try:
        with contextlib.ExitStack() as stack:
            pool, slots = stack.enter_context(backtest.executor(args.workers, args.client))
            advance = stack.enter_context(report.progress_bar(len(grid), "settings", "scoring"))
            stack.enter_context(interrupts.stop_on_interrupt(stop))
            scored, complete = exact_cells(grid, pool, slots, stop, advance)
    finally:
        backtest.close_client(args)
    seconds = time.perf_counter() - started
    console.print(report.exact_sweep_table(scored))
    csv_path, png_path = report.write_sweep_files(args.out, scored, report.write_exact_sweep_csv,
                                                  report.write_exact_heat_map, draw=bool(scored))
    head = "Stopped by Ctrl-C after" if not complete else "Scored"
    console.print(f"{head} {len(scored)} of {len(grid)} settings in {seconds:.1f} s; wrote {csv_path}"
                  + (f" and {png_path}" if scored else ""), soft_wrap=True)
    return 0 if complete else 130
