"""The odds of a play against many whole plays at the simulated table.

Run after the build:  .venv/bin/python -m bench.odds_plays [--plays N] [--workers W]
    [--refused-before | --refused-by-layers]

With --refused-before, the settings are stakes of a few euros at the Classic
table that an earlier solve in one layer refused as too large a model; with
--refused-by-layers, settings that the solves by factorization and in layers
both refused, answered only by the chain solved iteratively.

For each setting below, N plays (2000 by default, one per seed) run at the
Classic table, which never stops dealing; Halvern_Odds.play_odds is asked
for the same play. Shown, each as the plays' figure, the odds' figure and
their difference in standard errors of the plays (z):

- the chance of each outcome word that occurs;
- the mean number of real bets and of passes (results read);
- the mean of the stakes the table's ledger took (expected_wagered);
- the mean length of a wait, in passes without a real bet between two
  betting cycles, read from the play's status lines. In automatic mode the
  odds take the results in the repeater window at the start of a wait as
  fresh spins; this row shows what that does to the wait.
"""

import argparse
import concurrent.futures
import math
import re
import sys

import Halvern
import Halvern_Odds
from simtable import play

SETTINGS = [
    dict(mode="auto", count=1, progression="1,2,4", base_unit=0.2, balance=20, goal=3, loss_limit=4),
    dict(mode="auto", count=3, progression="1,2", base_unit=0.1, balance=20, goal=2, loss_limit=5),
    dict(mode="auto", count=5, progression="1,2,3", base_unit=0.1, balance=20, goal=2, loss_limit=5),
    dict(mode="auto", count=8, progression="1,1,2", base_unit=0.1, balance=30, goal=3, loss_limit=8),
    dict(mode="auto", count=13, progression="1,2", base_unit=0.1, balance=30, goal=3, loss_limit=8),
    dict(mode="manual", numbers="17", progression="1,2,3", base_unit=0.1, balance=20, goal=3, loss_limit=5),
    dict(mode="manual", numbers="0,7,21,32", progression="1,2", base_unit=0.1, balance=30, goal=3, loss_limit=6),
]
REFUSED_BEFORE = [
    dict(mode="auto", count=5, progression="1,2,4,8", base_unit=5, balance=2000, goal=500, loss_limit=1000),
    dict(mode="auto", count=5, progression="1,2,4,8", base_unit=25, balance=1000, goal=500, loss_limit=1000),
    dict(mode="manual", numbers="3", progression="1,2,4,8", base_unit=5, balance=2000, goal=500, loss_limit=1000),
    dict(mode="manual", numbers="3,17,25", progression="1,1,2,3,5", base_unit=25, balance=1000, goal=500,
         loss_limit=1000),
    dict(mode="auto", count=1, progression="1,2,4,8", base_unit=5, balance=1000, goal=500, loss_limit=1000),
    dict(mode="manual", numbers="3,17,25,8,0", progression="1,2,4,8", base_unit=2, balance=1000, goal=500,
         loss_limit=1000),
]
# Settings of the tables' grids (bench/odds_reach.py) that the solves by
# factorization and in layers both refused, answered now by the chain solved
# iteratively: from plays of a few spins at base unit 25 to some ten
# thousand spins at base unit 2.
REFUSED_BY_LAYERS = [
    dict(mode="auto", count=3, progression="1,2,4,8", base_unit=25, balance=2000, goal=1000, loss_limit=1000),
    dict(table="Mini", mode="manual", numbers="3,17,25,8,0,31", progression="1,2,4,8", base_unit=25, balance=2000,
         goal=1000, loss_limit=1000),
    dict(mode="manual", numbers="3,17,25,8,0,31", progression="1,2,4,8", base_unit=5, balance=2000, goal=200,
         loss_limit=2000),
    dict(mode="auto", count=3, progression="1,2,4,8", base_unit=5, balance=5000, goal=2500, loss_limit=2500),
    dict(mode="manual", numbers="3,17,25,8,0", progression="1,2,4,8", base_unit=0.5, balance=2000, goal=200,
         loss_limit=2000),
    dict(table="Mini", mode="auto", count=1, progression="1,1,2,3,5", base_unit=5, balance=5000, goal=500,
         loss_limit=5000),
    dict(mode="manual", numbers="3", progression="1,2,4,8", base_unit=2, balance=5000, goal=500, loss_limit=5000),
    dict(mode="manual", numbers="3,17,25,8,0", progression="1,2,4,8", base_unit=0.5, balance=2000, goal=1000,
         loss_limit=2000),
    dict(mode="auto", count=1, progression="1,1,2,3,5", base_unit=5, balance=5000, goal=2500, loss_limit=5000),
]
TAKEN = re.compile(r"the table took (-?\d+\.\d\d) in stakes")
STATE = re.compile(r"^\[HLV\] Spin=\d+ \| state=(\w+)", re.MULTILINE)


def one_play(settings, seed):
    """(outcome, bets, passes, lengths of the waits after betting cycles, stakes taken)."""
    summary = play.run(play.Setup(seed=seed, spins=10**7, chart=False, **settings), capture=True)
    if summary.closed is not None:
        raise RuntimeError(f"the table closed on seed {seed}")
    waits, run, betting_seen = [], 0, False
    for state in STATE.findall(summary.log):
        if state == "ARMED":
            if run and betting_seen:
                waits.append(run)
            run, betting_seen = 0, True
        else:
            run += 1
    return summary.outcome, summary.bets, summary.dealt - 2, waits, float(TAKEN.search(summary.line).group(1))


def mean_and_error(values):
    n = len(values)
    mean = sum(values) / n
    return mean, math.sqrt(sum((v - mean) ** 2 for v in values) / (n - 1) / n) if n > 1 else 0.0


def row(name, seen, error, expected):
    z = (seen - expected) / error if error > 0 else 0.0
    print(f"   {name:<22} {seen:12.4f} {expected:12.4f} {z:+7.2f}")


def answers(way, setup, profile):
    """Whether one way of solving, given its whole budget, answers the play."""
    try:
        odds = Halvern_Odds._play_odds_by(way, setup.base_unit, setup.balance, setup.goal, setup.loss_limit,
                                          Halvern.process_halvern_data(setup.form()), profile.maxima[0],
                                          chips=list(profile.chips))
    except ValueError:
        return "refuses"
    return f"answers (bound {odds.chance_bound:.0e})"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--plays", type=int, default=2000)
    parser.add_argument("--workers", type=int, default=2)
    parser.add_argument("--refused-before", action="store_true", help="the settings a one-layer solve refused")
    parser.add_argument("--refused-by-layers", action="store_true",
                        help="the settings the solves by factorization and in layers refused")
    options = parser.parse_args()
    chosen = (REFUSED_BY_LAYERS if options.refused_by_layers else REFUSED_BEFORE if options.refused_before
              else SETTINGS)
    with concurrent.futures.ProcessPoolExecutor(options.workers) as pool:
        for settings in chosen:
            setup = play.Setup(**settings)
            profile = setup.profile()
            odds = Halvern_Odds.play_odds(setup.base_unit, setup.balance, setup.goal, setup.loss_limit,
                                          Halvern.process_halvern_data(setup.form()), profile.maxima[0],
                                          chips=list(profile.chips))
            plays = list(pool.map(one_play, [settings] * options.plays, range(options.plays), chunksize=20))
            print(f"{settings}")
            if options.refused_by_layers:
                print("   each way alone: " + ", ".join(f"{way} {answers(way, setup, profile)}"
                                                      for way in ("whole", "every_zero", "rare_waits", "iterative")))
            print(f"   {'':<22} {'plays':>12} {'odds':>12} {'z':>7}")
            n = len(plays)
            for word, chance in odds.outcomes.items():
                hits = sum(1 for p in plays if p[0] == word)
                if hits or chance > 0:
                    error = math.sqrt(max(chance * (1 - chance), 1e-12) / n)
                    row(f"P({word})", hits / n, error, chance)
            row("mean bets", *mean_and_error([p[1] for p in plays]), odds.expected_bets)
            row("mean passes", *mean_and_error([p[2] for p in plays]), odds.expected_spins)
            row("mean stakes taken", *mean_and_error([p[4] for p in plays]), odds.expected_wagered)
            waits = [w for p in plays for w in p[3]]
            if waits:
                row(f"mean wait ({len(waits)})", *mean_and_error(waits), odds.mean_wait)
            print()
    return 0


if __name__ == "__main__":
    sys.exit(main())
