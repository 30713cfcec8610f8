"""How far play_odds reaches: coverage of the settings grids, time and memory
per setting, how the cost grows with the amounts, agreement with stored
figures of an earlier solver, and the identity profit == -wagered / 37.

Run after the build:  .venv/bin/python -m bench.odds_reach [--workers W]
    [--store FILE] [--against FILE] [--tables Classic,Mini,Salon] [--growth]

The grid, at each table with its chips and straight-up maximum: base units
0.1, 0.5, 1, 2, 5, 25 (those at most the goal and the balance), balances 100,
500, 1000, 2000, 5000, goals of 10 % or 50 % and loss limits of 50 % or 100 %
of the balance, automatic mode with 1, 3, 5 or 8 numbers and manual mode with
1 to 8 numbers, progressions 1,2,4,8 and 1,1,2,3,5. A setting whose stakes
the table's chips cannot make is refused by play_odds (ValueError naming
base_unit) and counted apart: no table plays it.

Every setting runs in a process of its own, so its processor time and its
peak resident memory are its own. --store writes every answered setting's
figures to FILE (JSON); --against FILE compares with such a file where both
answer: the largest difference of any chance and of each mean.
"""

import argparse
import concurrent.futures
import json
import math
import resource
import statistics
import sys
import time

TABLES = {
    # name: (chips, straight-up maximum)
    "Classic": ([0.1, 0.5, 1, 2, 5, 25, 100], 100),
    "Mini": ([0.2, 1, 5, 25], 50),
    "Salon": ([1, 5, 25, 100, 500], 2000),
}
BASE_UNITS = (0.1, 0.5, 1, 2, 5, 25)
BALANCES = (100, 500, 1000, 2000, 5000)
PROGRESSIONS = ((1.0, 2.0, 4.0, 8.0), (1.0, 1.0, 2.0, 3.0, 5.0))
MANUAL_NUMBERS = [3, 17, 25, 8, 0, 31, 12, 36]
WORDS = ("Won", "Lost", "Tied", "Table Limit")


def grid(table, modes=("auto", "manual")):
    """(key, args, chips) of every setting of the grid at one table."""
    chips, maximum = TABLES[table]
    for base in BASE_UNITS:
        for balance in BALANCES:
            for goal in (balance // 10, balance // 2):
                for loss in (balance // 2, balance):
                    if base > goal or base > balance:
                        continue
                    for progression in PROGRESSIONS:
                        choices = []
                        if "auto" in modes:
                            choices += [[True, n, list(progression)] for n in (1, 3, 5, 8)]
                        if "manual" in modes:
                            choices += [[False, MANUAL_NUMBERS[:n], list(progression)] for n in range(1, 9)]
                        for settings in choices:
                            key = f"{table}|{base}|{balance}|{goal}|{loss}|{json.dumps(settings)}"
                            yield key, (base, balance, goal, loss, settings, maximum), chips


def solve(job):
    """Runs one setting in this process: figures, processor seconds, peak MB."""
    import Halvern_Odds

    key, args, chips = job
    cpu = time.process_time()
    try:
        odds = Halvern_Odds.play_odds(*args, chips=chips)
    except ValueError as err:
        return key, None, str(err), time.process_time() - cpu, peak_mb()
    cpu = time.process_time() - cpu
    figures = {word: odds.outcomes[word] for word in WORDS}
    for name in ("expected_profit", "expected_bets", "expected_spins", "mean_wait", "expected_wagered",
                 "chance_bound", "mean_bound"):
        figures[name] = getattr(odds, name, None)
    figures["finals"] = len(odds.final_balances)
    return key, figures, None, cpu, peak_mb()


def peak_mb():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024


def quantile(values, q):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, math.ceil(q * len(ordered)) - 1)]


def run(jobs, workers):
    # One process per setting: its peak memory is its own.
    with concurrent.futures.ProcessPoolExecutor(workers, max_tasks_per_child=1) as pool:
        return list(pool.map(solve, jobs, chunksize=1))


def coverage(results, label):
    answered = [r for r in results if r[1] is not None]
    untablable = [r for r in results if r[1] is None and "base_unit" in r[2] and "chips" in r[2]]
    refused = [r for r in results if r[1] is None and r not in untablable]
    cpus = [r[3] for r in answered] or [0.0]
    mbs = [r[4] for r in answered] or [0.0]
    print(f"{label:<22} {len(results):>5} {len(untablable):>9} {len(answered):>8} {len(refused):>7}  "
          f"{statistics.median(cpus) * 1e3:8.1f} {quantile(cpus, 0.99) * 1e3:8.1f} {max(cpus) * 1e3:8.1f}  "
          f"{statistics.median(mbs):6.0f} {quantile(mbs, 0.99):6.0f} {max(mbs):6.0f}")
    for r in refused[:5]:
        print(f"   refused {r[0]}: {r[2]}")
    for r in sorted(answered, key=lambda r: -r[3])[:3]:
        print(f"   slowest {r[3] * 1e3:7.1f} ms, {r[4]:4.0f} MB: {r[0]}")
    if answered:
        for name in ("chance_bound", "mean_bound"):
            worst = max(answered, key=lambda r: r[1][name] or 0.0)
            print(f"   largest {name} {worst[1][name]:.1e} ({worst[0]})")
    return answered


def identity(answered):
    """The largest departure from expected_profit == -expected_wagered / 37, relative to the stakes."""
    worst = (0.0, None)
    for key, f, *_ in answered:
        if f.get("expected_wagered") is None:
            return None
        gap = abs(f["expected_profit"] + f["expected_wagered"] / 37) / max(f["expected_wagered"], 1e-300)
        if f["expected_wagered"] == 0:
            gap = abs(f["expected_profit"])
        worst = max(worst, (gap, key), key=lambda w: w[0])
    return worst


def against(answered, stored):
    """Largest differences from the stored figures where both answer."""
    both, worst = 0, {}
    for key, f, *_ in answered:
        old = stored.get(key)
        if old is None:
            continue
        both += 1
        for name in (*WORDS, "expected_profit", "expected_bets", "expected_spins", "mean_wait"):
            scale = 1.0 if name in WORDS else max(1.0, abs(old[name]))
            gap = abs(f[name] - old[name]) / scale
            if gap >= worst.get(name, (0.0, None))[0]:
                worst[name] = (gap, key)
    return both, worst


def growth():
    """Cost against the amounts, base unit 5, goal : loss limit = 1 : 2, automatic 5 numbers."""
    import Halvern_Odds

    chips, maximum = TABLES["Classic"]
    print("Cost against the amounts (Classic, base unit 5, goal = balance / 4, loss limit = balance / 2,"
          " automatic 5 numbers, 1,2,4,8)")
    print(f"   {'balance':>8} {'levels':>9} {'cpu ms':>9} {'ms / 1000 levels':>17}")
    for balance in (1000, 2000, 5000, 10000, 20000, 50000, 100000, 200000):
        goal, loss = balance // 4, balance // 2
        try:
            cpu = time.process_time()
            odds = Halvern_Odds.play_odds(5, balance, goal, loss, [True, 5, [1.0, 2.0, 4.0, 8.0]], maximum,
                                          chips=chips)
            cpu = time.process_time() - cpu
        except ValueError as err:
            print(f"   {balance:>8} refused: {err}")
            continue
        levels = (goal + loss) / 0.2  # balances the play's amounts can tell apart
        print(f"   {balance:>8} {levels:>9.0f} {cpu * 1e3:9.1f} {cpu * 1e3 / levels * 1e3:17.3f}   "
              f"bound on the chances {odds.chance_bound:.0e}, on the means {odds.mean_bound:.0e}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--workers", type=int, default=2)
    parser.add_argument("--tables", default="Classic,Mini,Salon")
    parser.add_argument("--store", help="write the answered figures here (JSON)")
    parser.add_argument("--against", help="compare with figures stored by --store")
    parser.add_argument("--growth", action="store_true", help="also time growing amounts")
    parser.add_argument("--only", help="run only settings whose key holds this text")
    options = parser.parse_args()
    stored = json.load(open(options.against)) if options.against else {}
    everything = {}
    print(f"{'grid':<22} {'plays':>5} {'untablable':>9} {'answered':>8} {'refused':>7}  "
          f"{'cpu ms: median':>8} {'p99':>8} {'max':>8}  {'MB med':>6} {'p99':>6} {'max':>6}")
    for table in filter(None, options.tables.split(",")):
        for modes, label in ((("auto",), "automatic"), (("manual",), "manual 1-8")):
            jobs = [j for j in grid(table, modes) if not options.only or options.only in j[0]]
            results = run(jobs, options.workers)
            answered = coverage(results, f"{table} {label}")
            everything.update({key: f for key, f, *_ in answered})
            worst = identity(answered)
            if worst:
                print(f"   identity: largest |profit + wagered/37| / wagered {worst[0]:.2e} ({worst[1]})")
            if stored:
                both, gaps = against(answered, stored)
                print(f"   against the stored figures, {both} settings answered by both:")
                for name, (gap, key) in gaps.items():
                    print(f"      {name:<16} {gap:.2e}  ({key})")
    if options.store:
        with open(options.store, "w") as out:
            json.dump(everything, out)
    if options.growth:
        growth()
    return 0


if __name__ == "__main__":
    sys.exit(main())
