"""sweep --exact: every cell's figures are its play_odds, on a pool of workers as on none."""

import contextlib
import csv
import io

import pytest

import Halvern
import Halvern_Odds
from simtable import cli
from simtable import table as table_mod


@pytest.mark.parametrize(("settings", "workers"), [
    (["--mode", "manual", "--numbers", "0, 5, 9"], "2"),
    (["--count", "7", "--table", "Mini", "--base-unit", "0.2", "1"], "1"),
])
def test_every_cell_is_its_exact_odds(tmp_path, settings, workers):
    argv = ["sweep", "--exact", "--goal", "10", "30", "--loss-limit", "20", "50", "--progression", "1", "1,2,4",
            "--workers", workers, "--out", str(tmp_path), *settings]
    with contextlib.redirect_stdout(io.StringIO()), contextlib.redirect_stderr(io.StringIO()):
        assert cli.main(argv) == 0
    with open(tmp_path / "sweep.csv", newline="", encoding="utf-8") as f:
        rows = list(csv.DictReader(f))
    table = "Mini" if "Mini" in settings else "Classic"
    profile = table_mod.PROFILES[table]
    form = {"hlv_follow": "false" if "manual" in settings else "true", "hlv_count": "7",
            "hlv_numbers": "0, 5, 9"}
    assert len(rows) == 2 * 2 * 2 * 2  # base units x goals x loss limits x progressions
    for row in rows:
        steps = Halvern.process_halvern_data(form | {"hlv_progression": row["progression"]})
        odds = Halvern_Odds.play_odds(float(row["base_unit"]), 100, float(row["goal"]), float(row["loss_limit"]),
                                      steps, profile.maxima[0], chips=list(profile.chips))
        assert [float(row[f"exact_{k}"]) for k in ("won", "lost", "tied", "table_limit")] == [
            odds.outcomes[o] for o in ("Won", "Lost", "Tied", "Table Limit")]
        assert float(row["exact_mean_result"]) == odds.expected_profit
        assert float(row["exact_mean_wagered"]) == odds.expected_wagered
    assert (tmp_path / "sweep.png").read_bytes()[:4] == b"\x89PNG"
