"""How closely the exact sizing chance matches the Monte-Carlo score, setting by setting.

Run after the build:  .venv/bin/python -m bench.odds_fidelity [--runs N] [--seed S]

For each setting of the table below, Halvern.Halvern_Percentage is called
until at least N simulated runs (300,000 by default) have been scored; the
mean score is set against Halvern_Odds.sizing_odds(...).probability, and the
difference is shown in binomial standard errors (z). With the exact chance
right, about one z in twenty lies beyond 2 and hardly any beyond 3.
"""

import argparse
import math
import random
import sys
import time

import Halvern
import Halvern_Odds

SETTINGS = [
    # base unit, balance, goal, loss limit: int and float units, small and large goals and loss limits
    (0.1, 100, 10, 50),
    (0.5, 100, 10, 50),
    (1, 100, 20, 50),
    (2, 100, 20, 50),
    (1, 100, 100, 100),
    (0.05, 20, 1, 10),
    (0.2, 55.5, 7.3, 30.1),
    (0.25, 40, 3.5, 12.75),
    (0.1, 1000, 200, 500),
    (1, 1000, 200, 500),
    (5, 1000, 200, 500),
    (10, 1000, 50, 500),
    (25, 5000, 2000, 3000),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=300_000, help="simulated runs per setting (a multiple of 1000)")
    parser.add_argument("--seed", type=int, default=2026)
    options = parser.parse_args()
    calls = -(-options.runs // 1000)
    random.seed(options.seed)
    print(f"{calls * 1000} runs per setting, seed {options.seed}\n")
    print(f"{'base unit, balance, goal, loss limit':<38} {'exact %':>9} {'mean score %':>13} {'z':>6} {'seconds':>8}")
    worst = 0.0
    for setting in SETTINGS:
        start = time.perf_counter()
        total = sum(Halvern.Halvern_Percentage(*setting, True) for _ in range(calls))
        seconds = time.perf_counter() - start
        p = Halvern_Odds.sizing_odds(*setting).probability
        mean = total / calls / 100
        runs = calls * 1000
        z = (mean - p) / math.sqrt(p * (1 - p) / runs) if 0 < p < 1 else (0.0 if mean == p else math.inf)
        worst = max(worst, abs(z))
        print(f"{str(setting):<38} {p * 100:9.4f} {mean * 100:13.4f} {z:+6.2f} {seconds:8.1f}")
    print(f"\nlargest |z|: {worst:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
