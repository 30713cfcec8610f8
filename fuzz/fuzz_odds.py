"""Fuzzes the exact-odds module: whatever it is given, it answers with
figures that add up, or refuses with ValueError or TypeError; it never
crashes, hangs or returns a broken distribution.

The fuzzer's bytes choose the function (sizing_odds or play_odds), the
amounts (a mix of ordinary money, odd cents, zero, negative, huge, NaN and
infinite values, ints and floats), and for a play the mode, the count or the
numbers, the progression, the straight-up maximum and the chips.

    python -m fuzz.fuzz_odds [libFuzzer options] [corpus folders]
"""
import math

import atheris

import Halvern_Odds
from fuzz import support

AMOUNTS = [0, 1, 2, 5, 10, 13, 20, 50, 100, 0.1, 0.5, 1.3, 2.6, 0.01, 0.015, 0.004, -1, -0.5,
           1e9, 1e300, math.inf, -math.inf, math.nan, True]


def amount(fdp):
    if fdp.ConsumeBool():
        return AMOUNTS[fdp.ConsumeIntInRange(0, len(AMOUNTS) - 1)]
    cents = fdp.ConsumeIntInRange(-500, 30_000)
    return cents // 100 if cents % 100 == 0 and fdp.ConsumeBool() else cents / 100


def adds_up(chances, what):
    total = math.fsum(chances)
    if not all(0.0 <= p <= 1.0 for p in chances) or abs(total - 1.0) > 1e-9:
        raise AssertionError(f"{what}: chances {chances[:8]}... sum to {total!r}")


def test_one_input(data):
    fdp = atheris.FuzzedDataProvider(data)
    base_unit, balance, goal, max_loss = (amount(fdp) for _ in range(4))
    try:
        if fdp.ConsumeBool():
            odds = Halvern_Odds.sizing_odds(base_unit, balance, goal, max_loss)
            if not 0.0 <= odds.probability <= 1.0:
                raise AssertionError(f"probability {odds.probability!r}")
            low, high = odds.score_range
            if not 0.0 <= low <= high <= 100.0:
                raise AssertionError(f"score range {odds.score_range!r}")
        else:
            progression = [fdp.ConsumeIntInRange(1, 8) for _ in range(fdp.ConsumeIntInRange(1, 4))]
            if fdp.ConsumeBool():
                settings = [True, fdp.ConsumeIntInRange(1, 37), progression]
            else:
                numbers = list(dict.fromkeys(fdp.ConsumeIntInRange(0, 36) for _ in range(fdp.ConsumeIntInRange(1, 6))))
                settings = [False, numbers, progression]
            maximum = [None, 1, 5, 100][fdp.ConsumeIntInRange(0, 3)]
            chips = [None, [0.1, 0.5, 1, 5], [1, 5], [0.2]][fdp.ConsumeIntInRange(0, 3)]
            odds = Halvern_Odds.play_odds(base_unit, balance, goal, max_loss, settings, maximum, chips=chips)
            adds_up(list(odds.outcomes.values()), "outcomes")
    except (ValueError, TypeError):
        return  # a refusal, with the module's message: the allowed answer to bad input
    adds_up([p for _, p in odds.final_balances], "final balances")
    balances = [b for b, _ in odds.final_balances]
    if balances != sorted(balances) or not all(math.isfinite(b) for b in balances):
        raise AssertionError(f"final balances not ascending or not finite: {balances[:8]}")


if __name__ == "__main__":
    support.fuzz(test_one_input)
