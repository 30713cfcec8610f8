"""The simulated host as a frozen program: what a player's bundle does first.

Frozen with PyInstaller (tools/freeze.sh), the host carries its page files
in the bundle folder, sys._MEIPASS. Importing the installer patches them
there; then the host plays one short automatic play at the simulated table
and makes one seeded sizing request. Each result is one line on standard
output, `key: value`, so a test can hold the frozen program to the unfrozen
one.
"""

import os
import sys

from simtable import cli, play

SIZING = dict(table_name="Classic", balance=100, goal=10, loss_limit=50)
PLAY = play.Setup(mode="auto", count=5, progression="1,2,3", seed=3, spins=120, chart=False, name="frozen")


def page_patched(folder):
    """True when both page files in folder carry the strategy's additions."""
    with open(os.path.join(folder, "index.html")) as f:
        html = f.read()
    with open(os.path.join(folder, "scripts.js")) as f:
        js = f.read()
    return '<option value="Halvern">Halvern</option>' in html and "function toggleHLVOptions()" in js


def sizing(seed):
    """The seeded sizing request: (base unit, percentage)."""
    return cli.size(seed=seed, **SIZING)


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    seed = int(argv[0]) if argv else 7
    bundle = getattr(sys, "_MEIPASS", None)
    print(f"frozen: {bundle is not None}")

    import Add_strategy_Halvern  # patches the page files as it is imported

    print(f"page folder is the bundle: {bundle is not None and Add_strategy_Halvern.base_path == bundle}")
    print(f"page patched: {page_patched(Add_strategy_Halvern.base_path)}")

    import Halvern

    print(f"strategy module: {os.path.basename(Halvern.__file__)}")
    # The play draws no chart, so matplotlib stays out of the bundle.
    summary = play.run(PLAY, None, capture=True)
    print(f"play outcome: {summary.outcome} after {summary.spins} spins, {summary.bets} bets")
    print(f"ledger agrees: {summary.agree}")
    print(f"ledger: {summary.line}")
    base_unit, percentage = sizing(seed)
    print(f"sizing answer: {base_unit!r} {percentage!r} (seed {seed})")
    return 0 if summary.agree else 1


if __name__ == "__main__":
    sys.exit(main())
