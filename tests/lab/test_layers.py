"""The lab's layers import one way: import-linter keeps its contracts over
the installed lab, and breaks them when a module low down imports one above
it, even inside a function."""
import shutil
import subprocess
import sys

import pytest

import simtable
from tests.helpers import ROOT

pytest.importorskip("importlinter")
CONFIG = ROOT / "lab" / "pyproject.toml"


def lint(folder):
    # Run in folder, whose copy of the package comes first on the path.
    command = "import sys; from importlinter.cli import lint_imports_command; sys.exit(lint_imports_command())"
    return subprocess.run([sys.executable, "-c", command, str(CONFIG), "--no-cache"],
                          capture_output=True, text=True, cwd=folder, timeout=300)


@pytest.fixture
def lab_copy(tmp_path):
    shutil.copytree(simtable.__path__[0], tmp_path / "simtable", ignore=shutil.ignore_patterns("__pycache__"))
    return tmp_path


def test_the_lab_keeps_its_layers(lab_copy):
    done = lint(lab_copy)
    assert done.returncode == 0, done.stdout + done.stderr
    assert "0 broken" in done.stdout


@pytest.mark.parametrize("module, planted, contract", [
    # The host's records reaching for the command line, as a late import.
    ("records.py", "def _planted():\n    from simtable import cli  # noqa\n", "imports one way"),
    # A report running plays.
    ("backtest_report.py", "from simtable import backtest  # noqa\n", "imports one way"),
    # The page's server drawing a report.
    ("live.py", "from simtable import backtest_report  # noqa\n", "neither the runner nor the reports"),
])
def test_a_planted_back_import_breaks_a_contract(lab_copy, module, planted, contract):
    path = lab_copy / "simtable" / module
    path.write_text(path.read_text() + "\n\n" + planted)
    done = lint(lab_copy)
    assert done.returncode != 0
    broken = [line for line in done.stdout.splitlines() if line.endswith("BROKEN")]
    assert any(contract in line for line in broken), done.stdout
