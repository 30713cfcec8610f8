"""Times the module's sizing functions against the plain Python reference.

Run after the build:  .venv/bin/python -m bench.sizing

Both sides start from the same seeds in the same process; every result and
the generator's final state must agree, or the script fails. Each side is
timed over all seeds, best of a few rounds.
"""
import contextlib
import io
import random
import sys
import time

import Halvern
from references import sizing as reference  # the plain version the tests hold the module to

CHIPS = [0.1, 0.2, 0.5, 1, 2, 5, 10, 25, 50, 100]
SEEDS = [1, 2, 3]
ROUNDS = 3


class Table:
    """The host's chip values for any table."""

    @staticmethod
    def get_base_units(casino, table, currency):
        return list(CHIPS)


CASES = [
    ("Halvern_Percentage", (0.1, 100, 20, 50, True)),
    ("Halvern_Percentage", (0.1, 1000, 200, 500, True)),
    ("Halvern_Percentage", (1, 100, 20, 50, True)),
    ("Halvern_Optimal_Base_Unit", ("casino", "table", "EUR", 1000, 200, 500)),
]


def timed(fn, args):
    """(total seconds over all seeds, [(result, final state) per seed])."""
    outcomes, total = [], 0.0
    for seed in SEEDS:
        random.seed(seed)
        start = time.perf_counter()
        result = fn(*args)
        total += time.perf_counter() - start
        outcomes.append((result, random.getstate()))
    return total, outcomes


def main():
    Halvern.Wheelhand = reference.Wheelhand = Table
    rows, failed = [], False
    for name, args in CASES:
        best = {}
        for side, module in (("reference", reference), ("module", Halvern)):
            fn = getattr(module, name)
            with contextlib.redirect_stdout(io.StringIO()):
                runs = [timed(fn, args) for _ in range(ROUNDS)]
            best[side] = min(t for t, _ in runs)
            best[side + " outcomes"] = runs[0][1]
        same = best["reference outcomes"] == best["module outcomes"]
        failed = failed or not same
        label = f"{name}{tuple(a for a in args if a is not True)}"
        results = ", ".join(str(r) for r, _ in best["module outcomes"])
        rows.append((label, best["reference"], best["module"], same, results))

    print(f"{len(SEEDS)} seeds per case, best of {ROUNDS} rounds\n")
    print(f"{'call':<66} {'reference':>10} {'module':>10} {'ratio':>7}  same  results")
    for label, ref, mod, same, results in rows:
        print(f"{label:<66} {ref * 1e3:>8.1f}ms {mod * 1e3:>8.2f}ms {ref / mod:>6.0f}x  "
              f"{'yes' if same else 'NO':<4}  {results}")
    if failed:
        print("\nthe module and the reference disagree", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
