"""Times the advise search: the default family for the demo's money (the
figure to hold to: at most 60 s on 8 cores), the same answer on a two-worker
Dask LocalCluster, and how the cost grows with the family.

Run after the build:  .venv/bin/python bench/advise.py [--workers N] [--no-dask] [--first-only]
                                                     [--most-steps N] [--both-modes]

1. The default family (automatic mode, counts 1 to 36, the 125 progressions
   of 1 to 4 steps of 1, 2, 3, 5, 8, never falling, the chips the sizing
   tries: 22,500 settings) at the demo's table and money, on --workers
   processes.
2. The same family on a Dask LocalCluster of two single-threaded worker
   processes: the best must be the same setting with the same odds, and
   every setting's odds the same.
3. The cost against the family: progressions of at most 1, 2, 3 and 4
   steps; then a larger family, multipliers 1, 2, 3, 4, 6, 8 up to
   --most-steps (5) steps (83,000 settings); with --both-modes also manual
   mode beside automatic at the default. The time follows the number of
   settings times their mean cost, which grows with the progression's
   length (more steps, longer plays).

Wall-clock times; the processor time of the worker processes is shown
beside them (other work on the machine stretches the wall clock, not the
processor time; a cluster's workers are not counted).
"""

import argparse
import os
import resource
import sys
import time

from simtable import advice, backtest, cli


def demo_money():
    setup = cli.demo_setups(0)[0]
    return advice.Money(setup.table, setup.balance, setup.goal, setup.loss_limit)


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def timed(money, settings, workers=1, client=None):
    """(Search, wall seconds, worker cpu seconds)."""
    cpu = children_cpu()
    started = time.perf_counter()
    with backtest.executor(workers, client) as (pool, slots):
        found = advice.search(money, settings, pool=pool, slots=slots)
    return found, time.perf_counter() - started, children_cpu() - cpu


def describe(found):
    setting, odds = found.best_setting
    return (f"best {setting.describe()}: Won {100 * odds.won:.4f} %, mean result {odds.expected_profit:+.3f}; "
            f"ceiling {100 * found.ceiling:.2f} %, searched {len(found.scored)} of {len(found.family)}")


def default_family(money, modes=("auto",), most_steps=advice.DEFAULT_MOST_STEPS,
                   multipliers=advice.DEFAULT_MULTIPLIERS):
    return advice.family(modes, advice.DEFAULT_COUNTS, advice.default_progressions(multipliers, most_steps),
                         advice.default_base_units(money))


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--workers", type=int, default=os.cpu_count() or 1)
    p.add_argument("--no-dask", action="store_true", help="leave out the LocalCluster run")
    p.add_argument("--most-steps", type=int, default=5, help="the longest progressions of part 3's larger family")
    p.add_argument("--both-modes", action="store_true", help="part 3 also searches both modes")
    p.add_argument("--first-only", action="store_true", help="part 1 alone")
    args = p.parse_args(argv)
    money = demo_money()
    print(f"demo money: {money}; {args.workers} workers on {os.cpu_count()} cores")

    settings = default_family(money)
    print(f"1. The default family: {len(settings)} settings (at most 60 s on 8 cores)")
    found, wall, cpu = timed(money, settings, args.workers)
    print(f"   {wall:7.1f} s wall, {cpu:7.1f} s of worker cpu ({1e3 * cpu / len(settings):.2f} ms a setting); "
          f"{'within 60 s' if wall <= 60 else 'OVER 60 s'}")
    print(f"   {describe(found)}")
    print()
    if args.first_only:
        return 0

    if not args.no_dask:
        from distributed import Client, LocalCluster

        print("2. The same family on a Dask LocalCluster of 2 worker processes")
        with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=":0") as cluster, \
                Client(cluster) as client:
            on_dask, wall, _ = timed(money, settings, client=client)
        same_best = on_dask.best_setting == found.best_setting
        same_all = on_dask.scored == found.scored
        print(f"   {wall:7.1f} s wall; the same best: {'yes' if same_best else 'NO'}; "
              f"every setting's odds the same: {'yes' if same_all else 'NO'}")
        print(f"   {describe(on_dask)}")
        print()
        if not (same_best and same_all):
            return 1

    print("3. The cost against the family")
    rows = [(f"auto, at most {n} steps", default_family(money, most_steps=n)) for n in range(1, 5)]
    rows.append((f"larger: 1,2,3,4,6,8 to {args.most_steps} steps",
                 default_family(money, most_steps=args.most_steps, multipliers=(1, 2, 3, 4, 6, 8))))
    if args.both_modes:
        rows.append(("both modes, at most 4 steps", default_family(money, ("auto", "manual"))))
    for label, family in rows:
        found, wall, cpu = timed(money, family, args.workers)
        print(f"   {label:<32} {len(family):>7} settings {wall:7.1f} s wall {cpu:8.1f} s cpu "
              f"({1e3 * cpu / len(family):.2f} ms a setting); Won {100 * found.best_setting[1].won:.4f} %")
    return 0


if __name__ == "__main__":
    sys.exit(main())
