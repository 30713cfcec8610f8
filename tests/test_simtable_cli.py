"""The simulated host's command line: the demo and a play with the user's settings."""

import csv
import subprocess
import sys
import tempfile

import pytest

import Halvern


def run_cli(*args):
    # From a folder outside the tree: the installed package is what runs.
    return subprocess.run([sys.executable, "-m", "simtable", *args], cwd=tempfile.gettempdir(),
                          capture_output=True, text=True, timeout=300)


@pytest.mark.skipif(not hasattr(Halvern, "Halvern_Optimal_Base_Unit"),
                    reason="the sizing functions are not built yet")
def test_demo_plays_both_modes_sizes_and_says_where_everything_went(tmp_path):
    proc = run_cli("demo", "--data", str(tmp_path))
    assert proc.returncode == 0, proc.stderr
    out = proc.stdout
    assert out.count("they agree to the cent.") == 2
    assert "[HLV] Mode=AUTO" in out and "[HLV] Mode=MANUAL" in out
    assert "--- optimal base unit at Classic: " in out
    charts = sorted((tmp_path / "charts").glob("*.png"))
    mails = sorted((tmp_path / "outbox").glob("*.eml"))
    assert [p.name for p in charts] == ["demo-auto.png", "demo-manual.png"]
    assert len(mails) == 2 and all(str(p) in out for p in charts + mails)
    rows = list(csv.reader(open(tmp_path / "records.csv", newline="")))
    assert len(rows) == 3
    # A second run repeats the sizing answer (fixed seed) and leaves only
    # its own outputs.
    again = run_cli("demo", "--data", str(tmp_path), "--quiet")
    assert again.returncode == 0
    sizing = [l for l in out.splitlines() if l.startswith("--- optimal base unit")]
    assert sizing == [l for l in again.stdout.splitlines() if l.startswith("--- optimal base unit")]
    assert len(list(csv.reader(open(tmp_path / "records.csv", newline="")))) == 3
    assert len(list((tmp_path / "outbox").glob("*.eml"))) == 2


@pytest.mark.skipif(not hasattr(Halvern, "Halvern_Strategy"),
                    reason="the live strategy is not built yet")
def test_play_takes_the_users_settings(tmp_path):
    proc = run_cli("play", "--mode", "manual", "--numbers", "3; 17, 3", "--progression", "1,2x",
                   "--base-unit", "0.5", "--balance", "200", "--goal", "20", "--loss-limit", "40",
                   "--seed", "5", "--spins", "80", "--no-chart", "--quiet", "--data", str(tmp_path))
    assert proc.returncode == 0, proc.stderr
    assert "settings [False, [3, 17], [1.0, 2.0]]" in proc.stdout
    assert "they agree to the cent." in proc.stdout
    row = list(csv.reader(open(tmp_path / "records.csv", newline="")))[1]
    assert row[3:6] == ["0.5", "200.0", "20.0"]
    assert row[7] in {"Won", "Lost", "Tied", "Table Limit"}
