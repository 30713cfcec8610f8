"""Backtests over a grid of settings: base units x goals x loss limits x progressions.

Every cell of the grid is a backtest of the same wheel seeds, so two cells
differ only by their settings, never by their luck. All the cells' plays go
to one executor together (this machine's processes or a Dask cluster), and
each cell is summed up as a backtest is: one CSV row per cell and a heat map
of the chance of "Won".
"""

import dataclasses
import itertools

from simtable import backtest, options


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
    options.add_play_options(p)
    p.add_argument("--base-unit", type=options.positive_amount, nargs="+", default=[0.1, 0.5],
                   help="base units to try")
    p.add_argument("--goal", type=options.positive_amount, nargs="+", default=[10.0, 25.0],
                   help="profit goals to try")
    p.add_argument("--loss-limit", type=options.non_negative_amount, nargs="+", default=[25.0, 50.0],
                   help="loss limits to try")
    p.add_argument("--progression", type=options.progression, nargs="+", default=["1", "1,2,4"],
                   help='progressions to try, each one argument, e.g. 1 "1,2,4"')
    backtest.add_run_options(p, plays_default=200, out_default="out/sweep")
    p.set_defaults(run=command, parser=p, check=lambda args: backtest.check_run_options(p, args))


def command(args):
    # The grid's lists stand in the template only until each cell replaces them.
    base = options.setup_from(args, seed=args.seed, chart=False, round_seconds=args.round_seconds,
                              light_seconds=args.light)
    grid = cells(base, args.base_unit, args.goal, args.loss_limit, args.progression)
    seeds = backtest.seeds_from(args.seed, args.plays)
    jobs = [backtest.Job(setup, seeds) for setup in grid]
    return backtest.sweep_and_report(jobs, args)
