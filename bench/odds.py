"""Times the exact odds: the sizing request beside the Monte-Carlo one, one play's
odds, and how the cost grows with the size of the model.

Run after the build:  .venv/bin/python -m bench.odds [--rounds N]

1. The sizing request over the Classic table's chips at balance 1000, goal
   200, loss limit 500: Halvern.Halvern_Optimal_Base_Unit (1000 simulated runs
   per affordable chip) beside Halvern_Odds.best_base_unit (exact), with
   every chip's exact chance and the range its score falls in.
2. play_odds for base unit 0.1, balance 1000, goal 200, loss limit 500, five
   numbers, progression 1,2,3,5,8, in both modes at the Classic table.
3. The cost of sizing_odds and play_odds as (goal + loss limit) / base unit
   grows, the goal and loss limit kept in the ratio 2 : 5.

Times are the best of several rounds of wall-clock time; the processor time
of the best round is shown beside it, since other work on the machine
stretches the wall clock but not the processor time.
"""

import argparse
import contextlib
import io
import random
import sys
import time
import types

import Halvern
import Halvern_Odds
from simtable import table as table_mod

CLASSIC = table_mod.PROFILES["Classic"]
PROGRESSION = [1.0, 2.0, 3.0, 5.0, 8.0]


def best_of(rounds, fn, *args, **kwargs):
    """(best wall seconds, processor seconds of that round, result)."""
    best = None
    for _ in range(rounds):
        wall, cpu = time.perf_counter(), time.process_time()
        result = fn(*args, **kwargs)
        wall, cpu = time.perf_counter() - wall, time.process_time() - cpu
        if best is None or wall < best[0]:
            best = (wall, cpu, result)
    return best


def seat_host():
    """A host module offering the Classic table's chips, where both modules look for it."""
    host = types.ModuleType("Wheelhand")
    host.get_base_units = lambda casino, table, currency: list(CLASSIC.chips)
    sys.modules["Wheelhand"] = host
    Halvern.Wheelhand = host


def sizing_request(rounds):
    args = ("Simcasino", "Classic", "EUR", 1000, 200, 500)

    def monte_carlo():
        random.seed(1)
        with contextlib.redirect_stdout(io.StringIO()):
            return Halvern.Halvern_Optimal_Base_Unit(*args)

    mc_wall, mc_cpu, (mc_chip, mc_score) = best_of(rounds, monte_carlo)
    ex_wall, ex_cpu, (ex_chip, ex_chance) = best_of(rounds * 10, Halvern_Odds.best_base_unit, *args)
    print("1. Sizing request over the Classic chips at balance 1000, goal 200, loss limit 500")
    print(f"   {'Halvern_Optimal_Base_Unit (Monte-Carlo)':<44} {mc_wall * 1e3:9.2f} ms  (cpu {mc_cpu * 1e3:8.2f} ms)"
          f"  -> chip {mc_chip}, score {mc_score} %")
    print(f"   {'Halvern_Odds.best_base_unit (exact)':<44} {ex_wall * 1e3:9.3f} ms  (cpu {ex_cpu * 1e3:8.3f} ms)"
          f"  -> chip {ex_chip}, chance {ex_chance * 100:.3f} %")
    print(f"   the exact request is {mc_wall / ex_wall:.0f} times faster")
    print(f"   {'chip':>6}  {'exact chance':>12}  {'score range':>14}  {'mean result':>11}  {'mean spins':>10}")
    for chip in CLASSIC.chips:
        if chip <= 200 and chip <= 1000 and chip <= 500:
            odds = Halvern_Odds.sizing_odds(chip, 1000, 200, 500)
            low, high = odds.score_range
            print(f"   {chip:>6}  {odds.probability * 100:11.3f}%  {low:5.1f} - {high:5.1f} %  "
                  f"{odds.expected_profit:+11.2f}  {odds.expected_spins:10.1f}")
        else:
            print(f"   {chip:>6}  {'not affordable':>12}")
    print()


def play_request(rounds):
    print("2. play_odds: base unit 0.1, balance 1000, goal 200, loss limit 500, five numbers, progression 1,2,3,5,8")
    for settings in ([True, 5, PROGRESSION], [False, [3, 8, 17, 24, 31], PROGRESSION]):
        wall, cpu, odds = best_of(rounds, Halvern_Odds.play_odds, 0.1, 1000, 200, 500, settings, CLASSIC.maxima[0],
                                  chips=list(CLASSIC.chips))
        mode = "automatic" if settings[0] else "manual"
        won = odds.outcomes["Won"]
        print(f"   {mode:<10} {wall * 1e3:8.1f} ms  (cpu {cpu * 1e3:7.1f} ms)  Won {won * 100:.3f} %, "
              f"mean result {odds.expected_profit:+.2f}, {odds.expected_bets:.0f} bets, "
              f"{odds.expected_spins:.0f} spins")
    print()


def growth(rounds):
    print("3. Cost against (goal + loss limit) / base unit (base unit 0.1, goal : loss limit = 2 : 5)")
    print(f"   {'levels':>7}  {'goal':>8}  {'loss':>8}  {'sizing_odds':>12}  {'play_odds auto':>15}  "
          f"{'per level':>10}")
    for levels in (700, 1400, 2800, 5600, 7000, 11200, 16800):
        goal = round(levels * 0.1 * 2 / 7, 1)
        loss = round(levels * 0.1 - goal, 1)
        s_wall, _, _ = best_of(rounds, Halvern_Odds.sizing_odds, 0.1, 1000, goal, loss)
        p_wall, p_cpu, _ = best_of(rounds, Halvern_Odds.play_odds, 0.1, 1000, goal, loss, [True, 5, PROGRESSION],
                                   CLASSIC.maxima[0], chips=list(CLASSIC.chips))
        print(f"   {levels:>7}  {goal:>8}  {loss:>8}  {s_wall * 1e3:9.3f} ms  {p_wall * 1e3:12.1f} ms  "
              f"{p_wall / levels * 1e6:7.2f} us")
    print()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=5, help="rounds per timing; the best is shown")
    rounds = parser.parse_args().rounds
    seat_host()
    sizing_request(rounds)
    play_request(rounds)
    growth(max(2, rounds // 2))
    return 0


if __name__ == "__main__":
    sys.exit(main())
