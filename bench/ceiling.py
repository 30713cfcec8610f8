"""Times Halvern_Odds.ceiling: the Classic table at balance 1000, goal 200, loss
limit 500 (the figure to hold to: at most 1 s), and how the cost grows.

Run after the build:  .venv/bin/python bench/ceiling.py [--rounds N]

1. The Classic chips and maxima at 1000 / 200 / 500: 7,000 balance levels of
   0.10, each comparing every stake of every kind up to the one that reaches
   the goal (about 55 million wagers a round, a few rounds).
2. The cost against the number of levels, goal and loss limit kept in the
   ratio 2 : 5: each round compares a number of wagers that grows as the
   square of the levels, so the time does too.
3. Tables whose maxima keep every stake small: the chain of each rule is then
   a long game, solved by elimination in a narrow band instead of iteration.

Times are the best of several rounds of wall-clock time; the processor time
of the best round is shown beside it, since other work on the machine
stretches the wall clock but not the processor time.
"""

import argparse
import sys

from odds import best_of  # bench/odds.py, beside this file

import Halvern_Odds
from simtable import table as table_mod

CLASSIC = table_mod.PROFILES["Classic"]


def line(label, wall, cpu, result):
    first = result.first_wager
    wager = "none" if first is None else f"{first[1]} on {first[2]} for {first[3]:.2f}"
    return (f"   {label:<34} {wall * 1e3:9.1f} ms  (cpu {cpu * 1e3:8.1f} ms)  ceiling {result.probability * 100:.4f} %,"
            f" fair bound {result.fair_bound * 100:.2f} %, first wager {wager}")


def classic(rounds):
    print("1. Classic chips and maxima, balance 1000, goal 200, loss limit 500 (at most 1 s)")
    wall, cpu, result = best_of(rounds, Halvern_Odds.ceiling, 1000, 200, 500, chips=list(CLASSIC.chips),
                                maxima=list(CLASSIC.maxima))
    print(line(f"{len(result.policy) + 1} levels", wall, cpu, result))
    print(f"   {'within 1 s' if wall <= 1.0 else 'OVER 1 s'}")
    print()


def growth(rounds):
    print("2. Cost against the levels (Classic chips and maxima, goal : loss limit = 2 : 5)")
    for levels in (700, 1400, 2800, 5600, 7000, 10500):
        goal = round(levels * 0.1 * 2 / 7, 1)
        loss = round(levels * 0.1 - goal, 1)
        wall, cpu, result = best_of(rounds, Halvern_Odds.ceiling, 1000, goal, loss, chips=list(CLASSIC.chips),
                                    maxima=list(CLASSIC.maxima))
        print(line(f"{levels:>6} levels: goal {goal}, loss {loss}", wall, cpu, result)
              + f", {wall / levels**2 * 1e9:.1f} ns per level squared")
    print()


def small_stakes(rounds):
    print("3. Maxima that keep stakes small (balance 1000, goal 200, loss limit 500, chip 0.1)")
    for label, maxima in (("one chip on every kind", [0.1] * 7),
                          ("even chances only, one chip", [0.01] * 6 + [0.1]),
                          ("every kind at most 2.00", [2] * 7)):
        wall, cpu, result = best_of(rounds, Halvern_Odds.ceiling, 1000, 200, 500, chips=[0.1], maxima=maxima)
        print(line(label, wall, cpu, result))
    print()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=5, help="rounds per timing; the best is shown")
    rounds = parser.parse_args().rounds
    classic(rounds)
    growth(max(2, rounds // 2))
    small_stakes(max(2, rounds // 2))
    return 0


if __name__ == "__main__":
    sys.exit(main())
