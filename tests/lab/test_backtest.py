"""Backtests and sweeps: many real plays, the same wherever they run.

Each play of a backtest must be the play `play --seed S+i` plays; the CSV
must not depend on the executor (this process, a pool, a Dask cluster); bad
input is refused before anything runs; a Ctrl-C leaves whole files.
"""

import csv
import dataclasses
import os
import pathlib
import re
import shlex
import signal
import socket
import subprocess
import sys
import tempfile
import time

import pytest

import Halvern
from simtable import backtest, cli, options, play, reporting
from simtable import backtest_report as report
from simtable import odds as odds_mod
from simtable import table as table_mod

if not hasattr(Halvern, "Halvern_Strategy"):
    pytest.skip("the live strategy is not built yet", allow_module_level=True)

# Short plays: a 0.5 base unit reaches the goal or the floor within a few dozen spins.
QUICK = ["--mode", "auto", "--count", "3", "--progression", "1,2,4", "--base-unit", "0.5",
         "--spins", "150"]


def read_csv(path):
    with open(path, newline="") as f:
        return list(csv.reader(f))


def backtest_cli(capsys, out, *args):
    code = cli.main(["backtest", *args, "--out", str(out)])
    return code, capsys.readouterr()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@pytest.mark.parametrize("setup", [
    play.Setup(mode="auto", count=5, progression="1,1,2,2,3,4,6", spins=300, light_seconds=10.0),
    play.Setup(mode="manual", numbers="3, 17, 25", progression="1,2,3,4", spins=300),
    # Its smallest chip, 0.2, as the base unit.
    play.Setup(mode="auto", count=4, progression="1,2", table="Mini", base_unit=0.2, spins=120),
], ids=["auto", "manual", "Mini"])
def test_each_play_of_a_backtest_is_the_play_of_its_seed(setup, tmp_path, capsys):
    setup = dataclasses.replace(setup, chart=False)
    code, _ = backtest_cli(capsys, tmp_path, "--mode", setup.mode, "--count", str(setup.count),
                           "--numbers", setup.numbers, "--progression", setup.progression,
                           "--table", setup.table, "--base-unit", str(setup.base_unit), "--spins", str(setup.spins),
                           "--light", str(setup.light_seconds), "--seed", "40", "--plays", "6",
                           "--workers", "2")
    assert code == 0
    rows = read_csv(tmp_path / "backtest.csv")[1:]
    assert [int(r[0]) for r in rows] == list(range(40, 46))
    for row in rows:
        again = play.run(dataclasses.replace(setup, seed=int(row[0])), capture=True)
        assert row[1:7] == [again.outcome, again.stop, str(again.spins), str(again.bets),
                            f"{again.final_balance:.2f}", table_mod.money(again.strategy_net)]
        assert row[7:11] == ["yes" if again.exact else "no", "agrees" if again.agree else "differs",
                             table_mod.money(again.wagered), "yes" if again.stop == "table closed" else "no"]
    assert {r[7:9] for r in map(tuple, rows)} == {("yes", "agrees")}


def test_the_replay_command_plays_the_same_play(tmp_path):
    setup = play.Setup(mode="manual", numbers="3, 17, 25", progression="1,2", base_unit=0.5,
                       spins=150, seed=77, light_seconds=2.0, chart=False, name="backtest")
    row = backtest.play_chunk(setup, [77])[0]
    words = shlex.split(options.replay_command(setup))
    assert words[:4] == ["python", "-m", "simtable", "play"]
    proc = subprocess.run([sys.executable, *words[1:], "--data", str(tmp_path)], capture_output=True,
                          text=True, timeout=120, cwd=tempfile.gettempdir())
    assert proc.returncode == 0, proc.stderr
    played = dict(zip(*read_csv(tmp_path / "plays.csv")))
    assert (played["seed"], played["outcome"], played["stop_reason"], played["spins"], played["bets"]) == (
        "77", row.outcome, row.stop, str(row.spins), str(row.bets))
    assert float(played["final_balance"]) == row.final_balance


@pytest.fixture(scope="module")
def local_cluster():
    distributed = pytest.importorskip("distributed")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                                  dashboard_address=None) as cluster:
        yield cluster.scheduler_address


def test_the_csv_is_the_same_in_process_on_two_workers_and_on_a_cluster(tmp_path, capsys, local_cluster):
    runs = {"in process": ["--workers", "1"], "two workers": ["--workers", "2"],
            "cluster": ["--scheduler", local_cluster]}
    csvs = {}
    for name, where in runs.items():
        code, out = backtest_cli(capsys, tmp_path / name, *QUICK, "--plays", "500", "--seed", "9", *where)
        assert code == 0, out.err
        assert "Played 500 of 500 plays" in out.out
        csvs[name] = (tmp_path / name / "backtest.csv").read_bytes()
        assert (tmp_path / name / "backtest.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert csvs["two workers"] == csvs["in process"] and csvs["cluster"] == csvs["in process"]
    rows = read_csv(tmp_path / "cluster" / "backtest.csv")
    assert rows[0] == list(report.CSV_FIELDS + odds_mod.EXACT_FIELDS) and len(rows) == 501
    assert {r[1] for r in rows[1:]} >= {"Won", "Table Limit"}
    # The printed shares are the CSV's counts.
    won = sum(r[1] == "Won" for r in rows[1:])
    printed = next(line.split("│") for line in out.out.splitlines() if line.startswith("│ Won "))
    assert [cell.strip() for cell in printed[2:4]] == [str(won), f"{100 * won / 500:.1f}%"]


def test_a_sweep_is_the_backtest_of_every_cell_with_the_same_seeds(tmp_path, capsys):
    code = cli.main(["sweep", *QUICK, "--base-unit", "0.5", "1", "--goal", "10", "--loss-limit", "30",
                     "--progression", "1", "1,2,4", "--plays", "40", "--seed", "3", "--workers", "2",
                     "--out", str(tmp_path)])
    assert code == 0
    cells = read_csv(tmp_path / "sweep.csv")
    assert [c[:4] for c in cells[1:]] == [["0.50", "10.00", "30.00", "1"], ["0.50", "10.00", "30.00", "1,2,4"],
                                          ["1.00", "10.00", "30.00", "1"], ["1.00", "10.00", "30.00", "1,2,4"]]
    assert (tmp_path / "sweep.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    # The last cell, played as a backtest of its own.
    capsys.readouterr()
    code, _ = backtest_cli(capsys, tmp_path / "cell", "--mode", "auto", "--count", "3", "--spins", "150",
                           "--base-unit", "1", "--goal", "10", "--loss-limit", "30", "--progression", "1,2,4",
                           "--plays", "40", "--seed", "3", "--workers", "1")
    rows = read_csv(tmp_path / "cell" / "backtest.csv")[1:]
    header = cells[0]
    last = dict(zip(header, cells[-1]))
    assert int(last["won"]) == sum(r[1] == "Won" for r in rows)
    assert int(last["table_limit"]) == sum(r[1] == "Table Limit" for r in rows)
    assert float(last["mean_net"]) == pytest.approx(sum(float(r[6]) for r in rows) / 40, abs=0.005)


def test_charts_and_reports_of_each_play_only_when_asked(tmp_path, capsys):
    code, _ = backtest_cli(capsys, tmp_path / "plain", *QUICK, "--plays", "3", "--seed", "5", "--workers", "1")
    assert code == 0 and sorted(p.name for p in (tmp_path / "plain").iterdir()) == ["backtest.csv",
                                                                                     "backtest.png"]
    code, _ = backtest_cli(capsys, tmp_path / "asked", *QUICK, "--plays", "3", "--seed", "5", "--workers", "1",
                           "--chart", "--email")
    assert code == 0
    charts = sorted(p.name for p in (tmp_path / "asked" / "charts").iterdir())
    mails = sorted((tmp_path / "asked" / "outbox").iterdir())
    assert charts == ["backtest-5.png", "backtest-6.png", "backtest-7.png"]
    outcomes = [r[1] for r in read_csv(tmp_path / "asked" / "backtest.csv")[1:]]
    assert [p.name for p in mails] == sorted(f"backtest-{5 + i}-{o.replace(' ', '_')}.eml"
                                             for i, o in enumerate(outcomes))
    assert all(b"Outcome: " in p.read_bytes() for p in mails)


@pytest.mark.parametrize("command, args, message", [
    ("backtest", ["--plays", "0"], "argument --plays: '0' is less than 1"),
    ("backtest", ["--workers", "0"], "argument --workers: '0' is less than 1"),
    ("backtest", ["--plays", "many"], "argument --plays: 'many' is not a whole number"),
    ("backtest", ["--mode", "manual"], "manual mode needs at least one number"),
    ("backtest", ["--scheduler", "tcp://127.0.0.1"], "is not a scheduler's address"),
    ("backtest", ["--scheduler", "127.0.0.1:{port}", "--scheduler-timeout", "1"],
     "no Dask scheduler answered at '127.0.0.1:{port}' within 1 s"),
    ("sweep", ["--workers", "-1"], "argument --workers: '-1' is less than 1"),
    ("sweep", ["--progression", "1", "1,x"], "'1,x': 'x' is not a multiplier"),
    ("sweep", ["--goal"], "expected at least one argument"),
])
def test_bad_input_is_refused_before_anything_runs(command, args, message, tmp_path, capsys):
    if "--scheduler" in args:
        pytest.importorskip("distributed")
    port = free_port()
    args = [a.format(port=port) for a in args]
    started = time.monotonic()
    with pytest.raises(SystemExit) as exc:
        cli.main([command, *args, "--out", str(tmp_path / "out")])
    assert exc.value.code == 2
    assert message.format(port=port) in capsys.readouterr().err
    assert not (tmp_path / "out").exists()
    assert time.monotonic() - started < 15  # a short wait, not a hang


@pytest.mark.parametrize("workers", ["1", "2"])
def test_ctrl_c_stops_cleanly_and_keeps_the_plays_finished(workers, tmp_path):
    # Ctrl-C at a terminal reaches the whole process group, pool workers too.
    proc = subprocess.Popen([sys.executable, "-m", "simtable", "backtest", *QUICK, "--plays", "1000000",
                             "--seed", "100", "--workers", workers, "--out", str(tmp_path)],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            cwd=tempfile.gettempdir(), start_new_session=True)
    assert proc.stdout.readline().startswith("=== backtest: 1000000 plays")
    time.sleep(2.5)
    os.killpg(proc.pid, signal.SIGINT)
    out, err = proc.communicate(timeout=120)
    assert proc.returncode == 130, err
    assert "Traceback" not in err and "Stopping: the plays under way are finished" in out
    rows = read_csv(tmp_path / "backtest.csv")[1:]
    assert f"Stopped by Ctrl-C after {len(rows)} of 1000000 plays" in out
    # The plays kept are the first ones, whole, and nothing else is left.
    assert rows and [int(r[0]) for r in rows] == list(range(100, 100 + len(rows)))
    assert all(len(r) == len(report.CSV_FIELDS + odds_mod.EXACT_FIELDS) and r[1] for r in rows)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["backtest.csv", "backtest.png"]


def _gone(pids, within=120.0):
    """Polls until none of pids runs (a zombie is gone too); the ones still running after within seconds."""
    psutil = pytest.importorskip("psutil")
    deadline = time.monotonic() + within
    while True:
        running = [p for p in pids if psutil.pid_exists(p) and psutil.Process(p).status() != psutil.STATUS_ZOMBIE]
        if not running or time.monotonic() > deadline:
            return running
        time.sleep(0.1)


@pytest.mark.parametrize("how", [signal.SIGKILL, signal.SIGTERM], ids=["kill -9", "SIGTERM"])
def test_the_workers_end_with_their_parent_however_it_ends_and_nothing_is_left(how, tmp_path):
    psutil = pytest.importorskip("psutil")
    proc = subprocess.Popen([sys.executable, "-m", "simtable", "backtest", *QUICK, "--plays", "1000000",
                             "--seed", "100", "--workers", "2", "--email", "--out", str(tmp_path / "out")],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, cwd=tempfile.gettempdir())
    try:
        assert proc.stdout.readline().startswith("=== backtest: 1000000 plays")
        parent = psutil.Process(proc.pid)
        deadline = time.monotonic() + 120
        while len(workers := [c.pid for c in parent.children() if "spawn_main" in " ".join(c.cmdline())]) < 2:
            assert time.monotonic() < deadline, "the workers never started"
            time.sleep(0.1)
        everything = [c.pid for c in parent.children(recursive=True)]  # the resource tracker too
        proc.send_signal(how)
        proc.communicate(timeout=120)
        assert _gone(everything) == []
    finally:
        proc.kill()
    # What the killed workers' plays left in the temporary folder goes at the next start.
    from simtable import files

    files.sweep_play_folders()
    root = pathlib.Path(tempfile.gettempdir())
    assert [p for w in workers for p in root.glob(f"{files.PLAY_FOLDER_PREFIX}{w}-*")] == []
    if how == signal.SIGTERM:  # taken as Ctrl-C: the plays finished (if any yet) are written
        assert proc.returncode == 130
        assert read_csv(tmp_path / "out" / "backtest.csv")[0] == list(report.CSV_FIELDS + odds_mod.EXACT_FIELDS)


# A one-process cluster that dies (SIGKILL) or stalls (SIGSTOP) by its own hand
# once its scheduler has seen the given number of chunks of plays come back.
DOOMED_CLUSTER = """
import os, signal, sys
from distributed import LocalCluster
from distributed.diagnostics.plugin import SchedulerPlugin

class Doom(SchedulerPlugin):
    back = 0
    def transition(self, key, start, finish, *args, **kwargs):
        if finish == "memory" and "play_chunk" in str(key):
            self.back += 1
            if self.back == int(sys.argv[1]):
                os.kill(os.getpid(), getattr(signal, sys.argv[2]))

cluster = LocalCluster(n_workers=1, threads_per_worker=1, processes=False, protocol="tcp://", host="127.0.0.1",
                       dashboard_address=None)
cluster.scheduler.add_plugin(Doom())
print(cluster.scheduler_address, flush=True)
sys.stdin.read()
"""


@pytest.mark.parametrize("how", ["SIGKILL", "SIGSTOP"], ids=["scheduler dies", "scheduler stalls"])
def test_a_lost_scheduler_ends_the_command_with_the_finished_plays_written(how, tmp_path):
    pytest.importorskip("distributed")
    cluster = subprocess.Popen([sys.executable, "-c", DOOMED_CLUSTER, "4", how], stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, text=True)
    try:
        address = cluster.stdout.readline().strip()
        assert address.startswith("tcp://127.0.0.1:")
        done = subprocess.run([sys.executable, "-m", "simtable", "backtest", *QUICK, "--plays", "3000",
                               "--seed", "1", "--scheduler", address, "--scheduler-timeout", "3",
                               "--out", str(tmp_path)], capture_output=True, text=True, timeout=300,
                              cwd=tempfile.gettempdir())
    finally:
        cluster.kill()
        cluster.wait()
    assert done.returncode == 3, done.stderr
    last = done.stderr.strip().splitlines()[-1]
    assert "Traceback" not in done.stderr
    assert last.startswith(f"python -m simtable backtest: error: the scheduler at {address} has not answered")
    rows = read_csv(tmp_path / "backtest.csv")
    finished = int(last.split("; the ")[1].split()[0])
    assert len(rows) == 1 + finished and all(len(r) == len(report.CSV_FIELDS + odds_mod.EXACT_FIELDS) for r in rows)
    assert f"The scheduler was lost after {finished} of 3000 plays" in done.stdout


@pytest.mark.parametrize("address, words", [
    ("tcp://10.1.2.3:8786", "is plain tcp:// to another machine"),
    ("tls://127.0.0.1:8786", "tls:// needs a CA file and a client certificate"),
])
def test_a_scheduler_road_that_is_not_safe_is_refused_in_one_line(address, words, tmp_path, capsys):
    pytest.importorskip("distributed")
    with pytest.raises(SystemExit) as exc:
        cli.main(["backtest", "--scheduler", address, "--scheduler-timeout", "1", "--out", str(tmp_path / "o")])
    err = capsys.readouterr().err.strip().splitlines()
    assert exc.value.code == 2 and words in err[-1] and "Traceback" not in "\n".join(err)


def test_tls_settings_that_cannot_be_used_are_refused_in_one_line(tmp_path, capsys):
    pytest.importorskip("distributed")
    (tmp_path / "ca.pem").write_text("not a certificate")
    with pytest.raises(SystemExit) as exc:
        cli.main(["backtest", "--scheduler", "tls://127.0.0.1:1", "--scheduler-timeout", "1",
                  "--tls-ca-file", str(tmp_path / "ca.pem"), "--tls-cert", str(tmp_path / "ca.pem"),
                  "--out", str(tmp_path / "o")])
    err = capsys.readouterr().err.strip().splitlines()
    assert exc.value.code == 2 and "argument --scheduler:" in err[-1] and len(err[-1]) < 400


def row(seed, outcome="Won", net=1000, exact=True, agree=True, file_end=False):
    return backtest.Row(seed=seed, outcome=outcome, stop="", spins=10, bets=4, final_balance=100 + net / 100,
                        net=net, exact=exact, agree=agree, reached_spins=file_end,
                        line="" if agree else "Ledger: ... they differ by +0.10", file_end=file_end)


def test_totals_shares_intervals_and_the_ledger_lines():
    rows = ([row(s) for s in range(7)] + [row(7, "Lost", -5000), row(8, "Table Limit", -2000)]
            + [row(9, "Won", 900, agree=False), row(10, "Lost", -5010, exact=False, agree=False)])
    totals = report.Totals.of(rows)
    assert totals.counts == {"Won": 8, "Lost": 2, "Tied": 0, "Table Limit": 1}
    assert totals.net_quantiles[2] == 10.0 and totals.net_mean == pytest.approx(-41.1 / 11)
    setup = play.Setup(seed=1)
    lines = report.ledger_lines(totals, setup)
    assert lines[0].startswith("Ledger: agrees to the cent in 9 of the 10 plays")
    assert "1 plays asked for stakes the table's chips cannot make" in lines[1] and "seed 10" in lines[1]
    assert lines[3] == "  seed 9: Ledger: ... they differ by +0.10"
    assert lines[4].endswith(options.replay_command(play.Setup(seed=9)))


def test_a_play_the_spins_file_ended_between_bets_is_neither_agreeing_nor_disagreeing():
    # It saved no record, so its ledger is not compared: it is counted apart.
    rows = [row(0), row(1, agree=False), row(2, None, agree=False, file_end=True)]
    totals = report.Totals.of(rows)
    assert [r.seed for r in totals.disagree] == [1] and totals.unrecorded == 1
    head = report.ledger_lines(totals, play.Setup(seed=0))[0]
    assert head.startswith("Ledger: agrees to the cent in 1 of the 2 plays")
    assert "1 more ended at the spins file's end between bets" in head


@pytest.mark.parametrize("k, n, interval", [
    # Wilson's 95 % score interval, as tabulated: not empty at 0 or n of n.
    (0, 10, (0.0, 0.2775)), (5, 10, (0.2366, 0.7634)), (10, 10, (0.7225, 1.0)), (1, 1000, (0.00018, 0.00564)),
])
def test_wilson_interval(k, n, interval):
    assert report.wilson(k, n) == pytest.approx(interval, abs=5e-5)


def test_exact_odds_agree_where_they_lie_in_the_measured_interval():
    totals = report.Totals.of([row(s) for s in range(60)] + [row(60 + s, "Lost", -5000) for s in range(40)])
    odds = {"Won": 0.58, "Lost": 0.30, "Tied": 0.0, "Table Limit": 0.12}
    assert report.compare_with_prediction(totals, odds) == [
        ("Won", 0.58, True), ("Lost", 0.30, False), ("Tied", 0.0, True), ("Table Limit", 0.12, False)]


def test_the_exact_odds_stand_beside_the_measured_shares(tmp_path, capsys):
    pytest.importorskip("Halvern_Odds")
    # No play is cut short by the table's closing, which the odds do not know.
    code, out = backtest_cli(capsys, tmp_path, *QUICK[:-2], "--spins", "5000", "--plays", "200", "--seed", "1",
                             "--workers", "1")
    assert code == 0
    lines = out.out.splitlines()
    header = next(line for line in lines if "outcome" in line)
    assert "exact odds" in header and "agree" in header
    rows = {cells[1].strip(): cells for cells in (line.split("│") for line in lines if line.startswith("│ "))}
    odds = [float(rows[o][5].strip().rstrip("%")) for o in reporting.OUTCOMES]
    assert sum(odds) == pytest.approx(100, abs=0.2)
    assert all(rows[o][6].strip() in ("yes", "NO") for o in reporting.OUTCOMES)
    assert any(line.startswith("Exact odds (Halvern_Odds.play_odds): ") for line in lines)


@pytest.mark.parametrize("spins", [None, 12])
def test_every_sweep_cell_has_its_exact_odds_beside_the_sampled_and_cut_cells_say_so(tmp_path, capsys, spins):
    limit = [] if spins is None else ["--spins", str(spins)]
    argv = [*QUICK[:-2], *limit, "--base-unit", "0.5", "--goal", "10", "--loss-limit", "30", "--plays", "8",
            "--seed", "3", "--workers", "1", "--out", str(tmp_path)]
    assert cli.main(["sweep", *argv]) == 0
    out = capsys.readouterr().out
    header, *cells = read_csv(tmp_path / "sweep.csv")
    assert header[-6:] == list(odds_mod.EXACT_FIELDS) and len(cells) == 1
    cell = dict(zip(header, cells[0]))
    setup = play.Setup(mode="auto", count=3, progression="1,2,4", base_unit=0.5, goal=10, loss_limit=30)
    odds, _ = odds_mod.of_play(setup)
    assert float(cell["exact_won"]) == pytest.approx(odds.outcomes["Won"], abs=1e-6)
    assert float(cell["exact_mean_result"]) == pytest.approx(odds.expected_profit, abs=0.005)
    shares = sum(float(cell[f]) for f in ("exact_won", "exact_lost", "exact_tied", "exact_table_limit"))
    assert shares == pytest.approx(1.0, abs=1e-5)
    assert int(cell["table_limit"]) + int(cell["won"]) + int(cell["lost"]) + int(cell["tied"]) == 8
    # What the strategy calls "Table Limit" (or a tie) split by what ended it.
    stops = int(cell["loss_floor"]) + int(cell["table_maximum"]) + int(cell["table_closed"])
    assert stops == int(cell["table_limit"]) + int(cell["tied"])
    if spins is None:
        assert cell["cut"] == "0" and cell["table_closed"] == "0" and "CUT" not in out
    else:
        assert int(cell["cut"]) == int(cell["table_closed"]) > 0
        assert "CUT" in out and "n/a" in out and "do not apply" in out


def test_a_backtest_without_a_round_limit_plays_every_play_to_its_end(tmp_path, capsys):
    assert cli.main(["backtest", *QUICK[:-2], "--plays", "6", "--seed", "9", "--workers", "1",
                     "--out", str(tmp_path)]) == 0
    out = capsys.readouterr().out
    header, *rows = read_csv(tmp_path / "backtest.csv")
    assert {dict(zip(header, r))["cut"] for r in rows} == {"no"}
    assert "CUT" not in out and "Exact odds (Halvern_Odds.play_odds): " in out
    # The exact mean stands beside the sampled one; what a play means at the table follows.
    assert re.search(r"mean [+-]\d+\.\d\d ± \d+\.\d\d \(exact [+-]\d+\.\d\d\)", out)
    assert re.search(r"A play at the table \(exact means\): \d+ spins, .* at 30 s a round", out)
