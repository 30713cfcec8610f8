"""The simulated host's command line: the demo, a play with the user's settings, sizing, and refusals."""

import csv
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time

import pytest

import Halvern
from simtable import cli, interrupts, options

needs_strategy = pytest.mark.skipif(not hasattr(Halvern, "Halvern_Strategy"),
                                    reason="the live strategy is not built yet")
needs_sizing = pytest.mark.skipif(not hasattr(Halvern, "Halvern_Optimal_Base_Unit"),
                                  reason="the sizing functions are not built yet")


def run_cli(*args, module="simtable"):
    # From a folder outside the tree: the installed package is what runs.
    return subprocess.run([sys.executable, "-m", module, *args], cwd=tempfile.gettempdir(),
                          capture_output=True, text=True, timeout=300)


def rows(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


def summary_of(out, name):
    """The closing summary of one play, less the lines that differ from run to run."""
    start = out.index(f"--- {name}: ")
    lines = out[start:].splitlines()[:7]
    return [line for line in lines if not line.lstrip().startswith(("time ", "files "))]


@needs_sizing
def test_demo_plays_both_modes_sizes_and_says_where_everything_went(tmp_path):
    proc = run_cli("demo", "--data", str(tmp_path))
    assert proc.returncode == 0, proc.stderr
    out = proc.stdout
    assert out.count("they agree to the cent.") == 2
    assert "[HLV] Mode=AUTO" in out and "[HLV] Mode=MANUAL" in out
    # Of each play's log, its first and last lines: the whole of it is in the file named.
    for name in ("demo-auto", "demo-manual"):
        log = tmp_path / "logs" / f"{name}.log"
        lines = log.read_text().splitlines()
        head = f"--- the strategy's log: {len(lines)} lines, every one in {log}; its first and last {cli.LOG_TAIL}:"
        shown = out.splitlines()[out.splitlines().index(head) + 1:][:cli.LOG_TAIL + 2]
        assert len(lines) > 100 and shown == [lines[0], f"    ... {len(lines) - cli.LOG_TAIL - 1} lines ...",
                                              *lines[-cli.LOG_TAIL:]]
        assert f"the strategy's log {log}" in out[out.index("=== where everything went ==="):]
    assert len(out.splitlines()) < 100
    # Why each play stopped, beside its outcome, as the books show it.
    assert "--- demo-auto: Table Limit (next stake would cross the loss floor: balance 50.20, loss floor 50.00)" in out
    assert "--- demo-manual: Won (goal reached: balance 117.10 reached the goal line 110.00)" in out
    assert "spins     105 spins (the strategy's Spin= count), 45 bets placed; the table dealt 107 rounds" in out
    # Every chip of the table, the ones not tried with the reason; no timings.
    for chip, note in (("0.5", "exact best; Monte-Carlo pick"), ("25", "not tried: larger than the goal (10)"),
                       ("5", "no run can make its first bet, 13 x 5 = 65: above the loss limit")):
        assert re.search(rf"│ {re.escape(chip)} +│ .*│ {re.escape(note)}", out), chip
    assert "(0.0 s)" not in out
    assert "--- optimal base unit at Classic: 0.5 " in out
    # After the sizing, the exact odds of the automatic play's settings.
    assert ("=== odds: auto, 5 numbers, progression [1.0, 1.0, 2.0, 2.0, 3.0, 4.0, 6.0], base unit 0.10 "
            "at Classic") in out
    charts = sorted((tmp_path / "charts").glob("*.png"))
    mails = sorted((tmp_path / "outbox").glob("*.eml"))
    assert [p.name for p in charts] == ["demo-auto-odds.png", "demo-auto.png", "demo-manual.png", "sizing.png"]
    went = out[out.index("=== where everything went ==="):]
    assert len(mails) == 2 and all(str(p) in went for p in charts + mails)
    assert len(rows(tmp_path / "records.csv")) == 2
    assert [(r["play"], r["stop_reason"]) for r in rows(tmp_path / "plays.csv")] == [
        ("demo-auto", "next stake would cross the loss floor"), ("demo-manual", "goal reached")]
    # A second run repeats the plays and the sizing (fixed seed) and leaves only its own outputs.
    again = run_cli("demo", "--data", str(tmp_path), "--quiet")
    assert again.returncode == 0
    sizing = [l for l in out.splitlines() if l.startswith("--- optimal base unit")]
    assert sizing == [l for l in again.stdout.splitlines() if l.startswith("--- optimal base unit")]
    assert summary_of(out, "demo-auto") == summary_of(again.stdout, "demo-auto")
    assert len(rows(tmp_path / "records.csv")) == len(rows(tmp_path / "plays.csv")) == 2
    assert len(list((tmp_path / "outbox").glob("*.eml"))) == 2


@needs_strategy
def test_play_takes_the_users_settings_and_records_them_in_the_hosts_own_csv(tmp_path):
    proc = run_cli("play", "--mode", "manual", "--numbers", "3; 17", "--progression", "1,2x",
                   "--base-unit", "0.5", "--balance", "200", "--goal", "20", "--loss-limit", "40",
                   "--seed", "5", "--spins", "80", "--no-chart", "--quiet", "--data", str(tmp_path),
                   "--name", "evening one")
    assert proc.returncode == 0, proc.stderr
    # Read as the strategy reads them, and said so before the play and after it.
    assert proc.stdout.startswith("=== evening one: manual, numbers [3, 17], progression [1.0, 2.0] at Classic")
    # Amounts one way, to the cent, in the header and the ledger's line alike.
    assert ", base unit 0.50, balance 200.00, goal 20.00, loss limit 40.00; " in proc.stdout.splitlines()[0]
    assert re.search(r"the strategy records a balance of \d+\.\d\d from 200\.00, net", proc.stdout)
    assert "settings [False, [3, 17], [1.0, 2.0]]" in proc.stdout
    assert "they agree to the cent." in proc.stdout
    record = list(csv.reader(open(tmp_path / "records.csv", newline="")))[1]
    assert record[3:6] == ["0.50", "200.00", "20.00"]  # amounts one way, though typed 200 and 20
    (play,) = rows(tmp_path / "plays.csv")
    assert {k: play[k] for k in ("play", "table", "mode", "numbers", "progression", "base_unit", "balance",
                                 "loss_limit", "spins_limit", "clock", "seed", "outcome", "ledger")} == {
        "play": "evening one", "table": "Classic", "mode": "manual", "numbers": "3 17",
        "progression": "1 2", "base_unit": "0.50", "balance": "200.00", "loss_limit": "40.00",
        "spins_limit": "80", "clock": "virtual", "seed": "5", "outcome": record[7], "ledger": "agree"}
    assert play["final_balance"] == record[6]
    assert float(play["net"]) == pytest.approx(float(record[6]) - 200)
    assert f"{play['spins']} spins (the strategy's Spin= count), {play['bets']} bet" in proc.stdout
    assert f"({play['stop_reason']}: " in proc.stdout
    # The table's clock went through every 30 s round it dealt; the wall clock only a moment.
    assert 30 * int(play["rounds"]) <= float(play["virtual_seconds"]) < 30 * (int(play["rounds"]) + 1)
    assert float(play["real_seconds"]) < 60


@needs_strategy
def test_stakes_laid_too_slowly_for_the_window_are_warned_of_and_played(tmp_path):
    proc = run_cli("play", "--mode", "manual", "--numbers", ",".join(str(n) for n in range(30)),
                   "--progression", "1,9,19", "--round-seconds", "5", "--balance", "1000", "--goal", "100",
                   "--loss-limit", "900", "--seed", "0", "--spins", "200", "--no-chart", "--quiet",
                   "--data", str(tmp_path))
    warnings = [l for l in proc.stderr.splitlines() if l.startswith("warning: ")]
    assert [w.split(" (")[0] for w in warnings] == ["warning: step 1/2", "warning: step 2/2"]
    assert "longer than the betting window of 3.3 s" in warnings[0]
    assert "=== play: " in proc.stdout and (tmp_path / "plays.csv").exists()


@needs_strategy
@needs_sizing
@pytest.mark.parametrize("command", [
    ["play", "--spins", "40", "--no-chart", "--quiet"],
    ["size", "--goal", "5", "--loss-limit", "20"],
])
def test_an_unseeded_run_draws_a_fresh_seed_prints_it_and_repeats_with_it(tmp_path, capsys, command):
    def run(*more):
        assert cli.main([*command, *more] + (["--data", str(tmp_path)] if command[0] == "play" else [])) in (0, 1)
        out = capsys.readouterr().out
        seed = re.search(r"seed (\d+) \(drawn\)", out)
        return out, seed and int(seed.group(1))

    def answer(out):
        if command[0] == "size":
            return [l for l in out.splitlines() if l.startswith(("│", "--- optimal"))]
        return summary_of(out, "play")

    first, seed = run()
    second, other = run()
    assert seed is not None and other is not None and seed != other
    again, _ = run("--seed", str(seed))
    assert f"--seed {seed}" in first
    assert answer(again) == answer(first)


def _snapshot(folder):
    return {p.relative_to(folder): p.read_bytes() for p in folder.rglob("*") if p.is_file()}


# Each: command line, then what the error must name (option and value).
REFUSALS = [
    (["play", "--base-unit", "-1"], "--base-unit: '-1' is not a positive number"),
    (["play", "--base-unit", "x"], "--base-unit: 'x' is not a number"),
    (["play", "--balance", "0"], "--balance: '0' is not a positive number"),
    (["play", "--goal", "nan"], "--goal: 'nan' is not a finite number"),
    (["play", "--goal", "1e308"], "--goal: '1e308' is more than the table counts (1,000,000,000,000 at most)"),
    (["play", "--base-unit", "2e12"], "--base-unit: '2e12' is more than the table counts"),
    (["play", "--loss-limit", "-5"], "--loss-limit: '-5' is negative"),
    (["play", "--spins", "0"], "--spins: '0' is less than 1"),
    (["play", "--spins", "2.5"], "--spins: '2.5' is not a whole number"),
    (["play", "--count", "38"], "--count: '38' is not a whole number 1 to 37; the strategy would read it as 37"),
    (["play", "--mode", "manual", "--numbers", "3, 99, x"], "--numbers: '3, 99, x': 99 is not a number of the"),
    (["play", "--mode", "manual", "--numbers", "3, x"], "--numbers: '3, x': 'x' is not a whole number"),
    (["play", "--mode", "manual"], "--numbers: manual mode needs at least one number"),
    (["play", "--progression", "1,0,2"], "--progression: '1,0,2': '0' is not positive"),
    (["play", "--progression", " "], "--progression: ' ': the progression is empty"),
    (["play", "--table", "Nowhere"], "--table: invalid choice: 'Nowhere'"),
    (["play", "--round-seconds", "-1"], "--round-seconds: '-1' is not a positive number"),
    (["play", "--round-seconds", "0.5"], "--round-seconds: 0.5 s is shorter than a round can be"),
    (["play", "--light", "-2"], "--light: '-2' is negative"),
    (["play", "--seed", "-3"], "--seed: '-3' is negative"),
    (["play", "--to", "nobody"], "--to: 'nobody' is not an e-mail address"),
    (["play", "--to", "a@b.c, d@e.f"], "--to: 'a@b.c, d@e.f' holds 2 addresses: give one to each --to"),
    (["play", "--to", "a@b.c\nBcc: x@y.z"], "--to: 'a@b.c\\nBcc: x@y.z' is not an e-mail address (it holds a"),
    (["play", "--name", ""], "--name: '' is not a name for a play"),
    (["play", "--name", "..\\..\\evil"], "--name: '..\\\\..\\\\evil' holds \\, which a file name may not"),
    (["play", "--name", "a/b"], "--name: 'a/b' holds /, which a file name may not"),
    (["play", "--name", "con.txt"], "--name: 'con.txt' is a name Windows keeps for a device"),
    (["play", "--name", "NUL"], "--name: 'NUL' is a name Windows keeps for a device"),
    (["play", "--name", "last. "], "--name: 'last. ' starts with a dot or ends with a dot or a space"),
    (["play", "--name", "x" * 101], "--name: the name is 101 characters long, more than 100"),
    (["play", "--light", "1e12"], "--light: '1e12' is more than 3,600 seconds (an hour at most)"),
    (["play", "--round-seconds", "1e6"], "--round-seconds: '1e6' is more than 3,600 seconds"),
    (["play", "--progression", "1e308"], "--progression: '1e308' in '1e308' is more than 1,000,000 times the base"),
    (["play", "--progression", ",".join(["1"] * 65)], "--progression: the progression has 65 steps, more than 64"),
    (["play", "--base-unit", "1e7", "--progression", "1,1e6"],
     "--progression: '1,1e6' at base unit 1e+07 stakes more than the table counts"),
    (["size", "--balance", "1e12", "--goal", "1e12", "--loss-limit", "1e12"],
     "--goal: goal and loss limit pass 100,000,000 smallest chips (0.1): the sizing would take over a minute"),
    (["backtest", "--workers", "100000"], "--workers: '100000' is more than"),
    (["backtest", "--scheduler-timeout", "1e308"], "--scheduler-timeout: '1e308' is more than 600 seconds"),
    (["sweep", "--light", "1e12"], "--light: '1e12' is more than 3,600 seconds"),
    (["play", "--data", "{file}"], "--data: '{file}': '{file}' is a file, not a folder"),
    (["play", "--speech"], "--speech: espeak-ng is not installed"),
    (["size", "--goal", "0"], "--goal: '0' is not a positive number"),
    (["size", "--table", "Nowhere"], "--table: invalid choice: 'Nowhere'"),
    (["size", "--seed", "x"], "--seed: 'x' is not a whole number"),
    (["size", "--chart", "{file}/chips.png"], "--chart: '{file}/chips.png': '{file}' is a file, not a folder"),
    (["size", "--chart", "chips.svg"], "--chart: 'chips.svg' does not end in .png (the chart is a PNG)"),
    (["size", "--data", "taken"], "--chart: 'taken/sizing.png' is a folder, not a file (the default, under --data)"),
    (["odds", "--chart", "taken/odds.png"], "--chart: 'taken/odds.png' is a folder, not a file"),
    (["odds", "--data", "{file}"], "--data: '{file}': '{file}' is a file, not a folder"),
    (["odds", "--mode", "manual"], "--numbers: manual mode needs at least one number"),
    (["demo", "--seed", "-1"], "--seed: '-1' is negative"),
    (["demo", "--data", "{file}/sub"], "--data: '{file}/sub': '{file}' is a file, not a folder"),
    (["demo", "--speech"], "--speech: espeak-ng is not installed"),
    (["serve", "--port", "70000"], "--port: '70000' is not a port number (0 to 65535)"),
    (["serve", "--data", "{file}"], "--data: '{file}': '{file}' is a file, not a folder"),
]


@pytest.mark.parametrize("argv, message", REFUSALS, ids=[" ".join(a) for a, _ in REFUSALS])
def test_bad_values_are_refused_before_anything_runs_or_is_written(tmp_path, monkeypatch, capsys, argv, message):
    monkeypatch.chdir(tmp_path)
    monkeypatch.setattr(options.shutil, "which", lambda name: None)  # no speech program here
    (tmp_path / "out").mkdir()
    (tmp_path / "out" / "records.csv").write_text("earlier plays\n")
    (tmp_path / "a-file").write_text("not a folder")
    for name in ("sizing.png", "odds.png"):  # folders where a chart would go
        (tmp_path / "taken" / name).mkdir(parents=True)
    before = _snapshot(tmp_path)
    argv = [a.replace("{file}", "a-file") for a in argv]
    if argv[0] in ("play", "demo") and "--data" not in argv:
        argv += ["--data", "out"]
    with pytest.raises(SystemExit) as exit_:
        cli.main(argv)
    err = capsys.readouterr().err
    assert exit_.value.code == 2
    assert f"{argv[0]}: error: argument {message.replace('{file}', 'a-file')}" in err
    # The refusal's one line, without the usage block before it.
    assert err.count("\n") == 1 and err.endswith(f"(see python -m simtable {argv[0]} --help)\n"), err
    assert _snapshot(tmp_path) == before


@pytest.mark.parametrize("argv, default", [
    (["play"], "made of the table's chips (default: the table's smallest chip)"),
    (["play"], 'the numbers, whole numbers 0 to 36 separated by commas or semicolons, e.g. "3, 17, 25"'),
    (["sweep"], "at least 5 s (the page's rounds the same)"),
    (["play"], "the dummy chips of its waits are taken until then) (default: 500)"),
    (["backtest"], "without it no limit: every play runs to its end"),
    (["demo"], "(default: out/demo)"),
    (["size"], "the simulated table (its chips and limits) (default: Classic)"),
    (["size"], "where the PNG chart is written (default: DATA/sizing.png)"),
    (["odds"], "folder for the chart (default: out/odds)"),
])
def test_help_shows_the_defaults(capsys, argv, default):
    with pytest.raises(SystemExit) as exit_:
        cli.main([*argv, "--help"])
    assert exit_.value.code == 0
    assert default in " ".join(capsys.readouterr().out.split())


@needs_strategy
@pytest.mark.parametrize("presses", [1, 2])
def test_ctrl_c_closes_the_table_once_and_stops_at_once_twice(tmp_path, presses):
    # A real-time play of 1000 rounds of 5 s, behind a light that stays on for
    # ten minutes, waiting for 37 distinct numbers: only a table that closes,
    # turns its light off and deals the rest without waiting lets it end within
    # the test's time (and the second press come while it still runs).
    proc = subprocess.Popen(
        [sys.executable, "-m", "simtable", "play", "--real-time", "--round-seconds", "5", "--spins", "1000",
         "--light", "600", "--count", "37", "--seed", "4", "--no-chart", "--quiet", "--data", str(tmp_path / "out")],
        cwd=tempfile.gettempdir(), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        header = proc.stdout.readline()
        assert header.startswith("=== play: ")
        time.sleep(1.0)
        for _ in range(presses):
            proc.send_signal(signal.SIGINT)
            time.sleep(0.05)
        out, err = proc.communicate(timeout=60)
    finally:
        proc.kill()
    assert "Traceback" not in err
    assert proc.returncode == 130
    if presses == 2:
        assert err.strip().splitlines()[-1] == "stopped at once (Ctrl-C): nothing of the unfinished play is recorded"
        assert not (tmp_path / "out").exists()
        return
    assert "Ctrl-C: the table closes now" in err
    assert re.search(r"--- play: (Tied|Table Limit) \(stopped by the player: Ctrl-C; the table closed after", out)
    (play,) = rows(tmp_path / "out" / "plays.csv")
    assert play["stop_reason"] == "stopped by the player" and play["clock"] == "real"
    assert len(rows(tmp_path / "out" / "records.csv")) == 1 and list((tmp_path / "out" / "outbox").iterdir())


def test_a_ctrl_c_once_the_play_is_over_lets_its_records_be_written_whole():
    said, closed = [], []

    class Table:
        def close(self, reason):
            closed.append(reason)

    with interrupts.CtrlC(say=said.append) as ctrl_c:
        with ctrl_c.watch(Table()):
            signal.raise_signal(signal.SIGINT)  # during the play: the table closes
        # The play is over; its records are being written: a second press stops nothing.
        signal.raise_signal(signal.SIGINT)
    assert closed == ["Ctrl-C"] and ctrl_c.pressed == 2
    assert said[-1] == "Ctrl-C: the play is over and its records are being written; they are written whole."


@pytest.mark.parametrize("module, argv, prog", [
    ("simtable.form_server", [], "form_server.py"),
    ("simtable", ["serve"], "python -m simtable serve"),
])
def test_a_server_says_in_one_line_that_its_port_is_in_use(module, argv, prog):
    with socket.socket() as taken:
        taken.bind(("127.0.0.1", 0))
        taken.listen()
        port = taken.getsockname()[1]
        proc = run_cli(*argv, "--port", str(port), module=module)
    assert proc.returncode == 1 and proc.stdout == ""
    assert proc.stderr.splitlines() == [
        f"{prog}: error: port {port} on 127.0.0.1 is in use; choose another with --port"]
