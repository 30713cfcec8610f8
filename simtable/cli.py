"""Command line of the simulated host: demo, play, size and serve.

    python -m simtable demo            two full plays and a sizing request
    python -m simtable play [options]  one play with the user's settings
    python -m simtable size [options]  the best base unit for a table
    python -m simtable serve           the strategy page and the table, played live in a browser
"""

import argparse
import contextlib
import pathlib
import random
import sys
import time

import Wheelhand
from simtable import live, options, virtual_clock
from simtable import play as play_mod
from simtable import records as records_mod
from simtable import table as table_mod


def _progress(every=50):
    """A spin counter on stderr, for plays whose log is not shown."""
    def on_spin(table):
        if table.spin % every == 0:
            print(f"\r  ... spin {table.spin}", end="", file=sys.stderr, flush=True)
    return on_spin


def _play(setup, data_dir, *, quiet, speech):
    print(f"=== {setup.name}: {setup.mode} play at {setup.table}, seed {setup.seed}, "
          f"base unit {setup.base_unit}, balance {setup.balance}, goal {setup.goal}, "
          f"loss limit {setup.loss_limit}, the table closing after {setup.spins} spins ===",
          flush=True)
    result = play_mod.run(setup, data_dir, capture=quiet, speech=speech,
                          on_spin=_progress() if quiet else None)
    if quiet:
        print(file=sys.stderr)
    print(f"--- {setup.name}: outcome {result.outcome or 'none'} after "
          f"{result.spins} spins; settings {result.settings}")
    print(result.line, flush=True)
    return result


@contextlib.contextmanager
def _announcing_scores():
    """Prints each candidate's score as the sizing request makes it."""
    import Halvern

    score = Halvern.Halvern_Percentage

    def announced(base_unit, initial_balance, goal, max_loss, quiet):
        started = time.perf_counter()
        value = score(base_unit, initial_balance, goal, max_loss, quiet)
        print(f"  chip {base_unit}: {value}% of simulated runs reach the goal "
              f"({time.perf_counter() - started:.1f} s)", flush=True)
        return value

    Halvern.Halvern_Percentage = announced
    try:
        yield
    finally:
        Halvern.Halvern_Percentage = score


def size(table_name, balance, goal, loss_limit, seed=None):
    """Halvern_Optimal_Base_Unit for a table: (base unit, percentage).

    The simulated runs draw from the interpreter's shared generator; a seed
    makes the answer repeatable."""
    import Halvern

    if seed is not None:
        random.seed(seed)
    profile = table_mod.PROFILES[table_name]
    clock = virtual_clock.VirtualClock()
    Wheelhand.seat(table_mod.Table(profile, seed=0, clock=clock, balance=balance), None)
    try:
        with _announcing_scores():
            return Halvern.Halvern_Optimal_Base_Unit(
                profile.casino, profile.name, profile.currency, balance, goal, loss_limit)
    finally:
        Wheelhand.leave()


def _print_size(table_name, balance, goal, loss_limit, seed=None):
    print(f"=== sizing: chips of {table_name} {list(table_mod.PROFILES[table_name].chips)}, "
          f"balance {balance}, goal {goal}, loss limit {loss_limit} ===", flush=True)
    base_unit, percentage = size(table_name, balance, goal, loss_limit, seed)
    print(f"--- optimal base unit at {table_name}: {base_unit} "
          f"({percentage}% of simulated runs reach the goal)")
    return base_unit, percentage


def _clear_demo_outputs(data_dir):
    """Leaves only this run's outputs in the demo folder."""
    paths = records_mod.Paths(data_dir)
    for path in (paths.records, paths.series):
        path.unlink(missing_ok=True)
    for folder, pattern in ((paths.outbox, "*.eml"), (paths.charts, "*.png")):
        for path in folder.glob(pattern):
            path.unlink()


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
    plays = demo_setups(args.seed)
    results = [_play(s, data_dir, quiet=args.quiet, speech=args.speech) for s in plays]
    print()
    first = plays[0]
    _print_size(first.table, first.balance, first.goal, first.loss_limit, args.seed)

    paths = records_mod.Paths(data_dir)
    print()
    print("=== where everything went ===")
    for r in results:
        print(f"{r.setup.name}: {r.outcome}; chart {r.chart}; e-mail {r.email}")
    print(f"records: {paths.records} (one row per play); "
          f"series: {paths.series}")
    print(f"demo took {time.perf_counter() - started:.1f} s of real time")
    return 0 if all(r.agree for r in results) else 1


def play(args):
    setup = options.setup_from(
        args, seed=args.seed, real_time=args.real_time, round_seconds=args.round_seconds,
        chart=not args.no_chart, light_seconds=args.light, to_addr=args.to, name=args.name)
    result = _play(setup, pathlib.Path(args.data), quiet=args.quiet, speech=args.speech)
    print(f"chart {result.chart}; e-mail {result.email}; "
          f"records {records_mod.Paths(args.data).records}")
    return 0 if result.agree or not result.exact else 1


def size_command(args):
    _print_size(args.table, args.balance, args.goal, args.loss_limit, args.seed)
    return 0


def parser():
    p = argparse.ArgumentParser(prog="python -m simtable", description=__doc__.splitlines()[0])
    sub = p.add_subparsers(dest="command", required=True)

    d = sub.add_parser("demo", help="an automatic and a manual play, then a sizing request")
    d.add_argument("--data", default="out/demo", help="folder for records, e-mail and charts")
    d.add_argument("--seed", type=int, default=103)
    d.add_argument("--quiet", action="store_true", help="show progress instead of the play log")
    d.add_argument("--speech", action="store_true", help="speak notices with espeak-ng if installed")
    d.set_defaults(run=demo)

    pl = sub.add_parser("play", help="one play with your settings")
    options.add_play_options(pl)
    pl.add_argument("--seed", type=int, default=1, help="the wheel's seed")
    pl.add_argument("--real-time", action="store_true", help="wait in real time instead of virtual")
    pl.add_argument("--round-seconds", type=options.positive_number, default=None,
                    help="length of one round (betting and spinning), default the table's own")
    pl.add_argument("--light", type=options.non_negative_number, default=0.0,
                    help="seconds the table's light stays on at the start")
    pl.add_argument("--no-chart", action="store_true")
    pl.add_argument("--to", default="player@example.invalid", help="recipient of the report")
    pl.add_argument("--name", default="play", help="name of the play in the records")
    pl.add_argument("--data", default="out/plays", help="folder for records, e-mail and charts")
    pl.add_argument("--quiet", action="store_true", help="show progress instead of the play log")
    pl.add_argument("--speech", action="store_true", help="speak notices with espeak-ng if installed")
    pl.set_defaults(run=play)

    s = sub.add_parser("size", help="the best base unit for a table")
    options.add_money_options(s)
    s.add_argument("--seed", type=int, default=None, help="seed of the simulated runs (default: unseeded)")
    s.set_defaults(run=size_command)

    sv = sub.add_parser("serve", help="the strategy page and the table in a browser: start a play and watch it")
    live.add_options(sv)
    sv.set_defaults(run=live.serve)
    return p


def main(argv=None):
    p = parser()
    args = p.parse_args(argv)
    if args.run is play:
        options.check_play_options(p, args)
    return args.run(args)
