"""The exact-odds module as the host sees it: its exports, its stub, its import."""

import ast
import importlib.util
import shutil
import subprocess
from pathlib import Path

import pytest

import Halvern_Odds
from tests.helpers import run_python

FUNCTIONS = ["sizing_odds", "best_base_unit", "play_odds", "ceiling", "_play_odds_by"]
RESULTS = ["SizingOdds", "PlayOdds", "Ceiling"]


@pytest.mark.skipif(shutil.which("nm") is None, reason="nm is not installed")
def test_only_the_entry_point_is_exported():
    out = subprocess.run(["nm", "-D", "--defined-only", Halvern_Odds.__file__], capture_output=True, text=True,
                         check=True)
    symbols = [line.split()[-1] for line in out.stdout.splitlines() if line.strip()]
    assert symbols == ["PyInit_Halvern_Odds"]


def test_stub_beside_the_module_declares_what_the_module_holds():
    origin = Path(importlib.util.find_spec("Halvern_Odds").origin)
    stub = ast.parse((origin.parent / "Halvern_Odds.pyi").read_text())
    functions = [n.name for n in stub.body if isinstance(n, ast.FunctionDef)]
    classes = {n.name: [f.name for f in n.body if isinstance(f, ast.FunctionDef)]
               for n in stub.body if isinstance(n, ast.ClassDef)}
    assert functions == FUNCTIONS and list(classes) == RESULTS
    own = [n for n in vars(Halvern_Odds) if not n.startswith("__")]
    assert sorted(own) == sorted(FUNCTIONS + RESULTS)
    for name, attributes in classes.items():
        cls = getattr(Halvern_Odds, name)
        assert sorted(attributes) == sorted(a for a in vars(cls) if not a.startswith("_"))


def test_import_needs_no_host_module_and_prints_nothing(tmp_path):
    proc = run_python("""
        import sys
        import Halvern_Odds
        print("Wheelhand" in sys.modules, "Halvern" in sys.modules)
    """, cwd=tmp_path)
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout == "False False\n" and proc.stderr == ""


def test_second_initialisation_is_refused():
    proc = run_python("""
        import sys, Halvern_Odds
        del sys.modules["Halvern_Odds"]
        try:
            import Halvern_Odds
        except RuntimeError as e:
            print(e)
    """)
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout == "Module 'Halvern_Odds' has already been imported. Re-initialisation is not supported.\n"


def test_arguments_by_keyword_and_the_chips_by_keyword_only():
    odds = Halvern_Odds.play_odds(settings=[False, [7], [1.0]], max_loss=5, goal=10, initial_balance=20, base_unit=1,
                                  max_per_number=None, chips=[1])
    assert sum(odds.outcomes.values()) == pytest.approx(1.0)
    with pytest.raises(TypeError):
        Halvern_Odds.play_odds(1, 20, 10, 5, [False, [7], [1.0]], None, [1])
    assert Halvern_Odds.sizing_odds(max_loss=50, goal=10, initial_balance=100, base_unit=1).probability > 0


def test_results_show_their_figures():
    assert repr(Halvern_Odds.sizing_odds(1, 100, 0, 50)) == (
        "SizingOdds(probability=1.000000, expected_spins=0.00, expected_profit=0.00, "
        "score_range=(100.0, 100.0), final_balances=<1 balances>)")
    text = repr(Halvern_Odds.play_odds(1, 100, 0, 50, [False, [7], [1.0]]))
    assert text.startswith("PlayOdds(outcomes={'Won': 1.000000, 'Lost': 0.000000, 'Tied': 0.000000, "
                           "'Table Limit': 0.000000}, expected_profit=0.00")
