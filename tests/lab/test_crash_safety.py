"""A play's records survive a kill at any of its file writes, as a database's commit does.

A child process plays and is killed (os._exit, so nothing after it runs: no
finally, no clean-up) at its k-th file operation (files.exit_at), for every k a play makes;
the next play in the same folder must then find whole plays only and append
cleanly. The kill is deterministic, so every crash point is met every run.
"""

import csv
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile

import pytest

import Halvern
from simtable import files, play
from simtable import records as records_mod
from tests.helpers import ROOT, SEAT_HOST

if not hasattr(Halvern, "Halvern_Strategy"):
    pytest.skip("the live strategy is not built yet", allow_module_level=True)

PNG_END = b"IEND\xaeB`\x82"


def setup(name, seed):
    return play.Setup(mode="auto", count=3, progression="1,2", seed=seed, spins=40, name=name,
                      chart=True, to_addr="me@example.invalid")


# The killed play, in a fresh interpreter each: the folder, then the crash point.
KILLED = SEAT_HOST + """
import sys
from simtable import files, play
from tests.lab.test_crash_safety import setup
files.exit_at = int(sys.argv[2])
play.run(setup("killed", 2), sys.argv[1], capture=True)
"""


def killed_at(points):
    """Plays once per (k, folder), each in a process that dies at its k-th file operation,
    all at once; the crash points at which the process was indeed killed."""
    procs = {k: subprocess.Popen([sys.executable, "-c", KILLED, str(data), str(k)], cwd=ROOT,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
             for k, data in points}
    killed = set()
    for k, proc in procs.items():
        proc.wait(timeout=300)
        if proc.returncode == 86:
            killed.add(k)
    return killed


def rows(path):
    with open(path, newline="", encoding="utf-8") as f:
        return list(csv.reader(f))


def assert_whole_plays(data, names):
    """The folder holds exactly the plays named, each with all its files, and nothing half-made."""
    paths = records_mod.Paths(data)
    plays = rows(paths.plays)
    assert plays[0] == list(records_mod.PLAY_FIELDS)
    assert [r[0] for r in plays[1:]] == names
    assert all(len(r) == len(records_mod.PLAY_FIELDS) for r in plays)
    records = rows(paths.records)
    assert len(records) == 1 + len(names) and all(len(r) == 9 for r in records)
    series = rows(paths.series)[1:]
    assert [r[0] for r in series] == [n for n in names for _ in ("spins", "balances")]
    assert len(list(paths.outbox.glob("*.eml"))) == len(names)
    charts = list(paths.charts.glob("*.png"))
    assert len(charts) == len(names) and all(c.read_bytes().endswith(PNG_END) for c in charts)
    left = [p.name for p in data.rglob("*") if p.name.endswith(".partial") or p.name == files.JOURNAL]
    assert left == []


@pytest.fixture(scope="module")
def one_play(tmp_path_factory):
    """A folder with one whole play, and how many file operations the next play makes."""
    data = tmp_path_factory.mktemp("first")
    play.run(setup("first", 1), data, capture=True)
    scratch = tmp_path_factory.mktemp("count")
    shutil.copytree(data, scratch, dirs_exist_ok=True)
    before = files.steps
    play.run(setup("counted", 2), scratch, capture=True)
    return data, files.steps - before


def test_a_play_killed_at_each_file_write_leaves_whole_plays_and_the_next_appends(one_play, tmp_path):
    first, operations = one_play
    assert operations >= 10  # five files staged, a journal, five renames, the journal removed
    folders = {k: tmp_path / f"k{k}" for k in range(1, operations + 1)}
    for data in folders.values():
        shutil.copytree(first, data)
    assert killed_at(folders.items()) == set(folders)  # every play reached each of its operations
    committed = []
    for data in folders.values():
        play.run(setup("next", 3), data, capture=True)
        kept = rows(records_mod.Paths(data).plays)[1:][1][0] == "killed"
        committed.append(kept)
        assert_whole_plays(data, ["first", "killed", "next"] if kept else ["first", "next"])
    # The plays.csv rename is the commit: a kill before it takes the play back,
    # one after it (at the journal's removal, the last operation) keeps it.
    assert committed == [False] * (operations - 2) + [True, True]


def test_a_torn_last_line_is_set_aside_before_the_next_row(one_play, tmp_path, capsys):
    data = tmp_path / "data"
    shutil.copytree(one_play[0], data)
    paths = records_mod.Paths(data)
    with open(paths.records, "ab") as f:
        f.write(b"07/03/2025,Simcasino,Halv")  # a row a kill cut short, no line end
    play.run(setup("next", 3), data, capture=True)
    assert_whole_plays(data, ["first", "next"])
    assert (data / "records.csv.torn").read_bytes() == b"07/03/2025,Simcasino,Halv\n"
    said = capsys.readouterr().err.strip().splitlines()
    assert len(said) == 1 and "records.csv" in said[0] and "set aside" in said[0]


def test_temporary_files_of_processes_gone_are_swept_and_a_live_ones_kept(tmp_path):
    gone = subprocess.run([sys.executable, "-c", "import os; print(os.getpid())"], capture_output=True,
                          text=True, check=True)
    dead = tmp_path / f".records.csv.{gone.stdout.strip()}.partial"
    mine = files.partial_name(tmp_path / "records.csv")
    old_form = tmp_path / "form_data.txt.abc123.tmp"
    for path in (dead, mine, old_form):
        path.write_text("half")
    os.utime(old_form, (0, 0))
    assert files.sweep(tmp_path) == 2
    assert [p.name for p in tmp_path.iterdir()] == [mine.name]
    # A killed backtest worker's play folder, and one of a worker still at work.
    root = pathlib.Path(tempfile.gettempdir())
    dead_play = root / f"{files.PLAY_FOLDER_PREFIX}{gone.stdout.strip()}-x1"
    (dead_play / "outbox").mkdir(parents=True)
    with files.play_folder() as live_play:
        files.sweep_play_folders()
        assert not dead_play.exists() and pathlib.Path(live_play).is_dir()


def test_a_sigterm_ends_a_real_time_play_as_ctrl_c_does_and_it_is_recorded(tmp_path):
    data = tmp_path / "data"
    proc = subprocess.Popen(
        [sys.executable, "-m", "simtable", "play", "--real-time", "--round-seconds", "5", "--spins", "50",
         "--seed", "4", "--no-chart", "--data", str(data)],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        assert proc.stdout.readline().startswith("=== play:")  # the handler is held from the header on
        proc.send_signal(signal.SIGTERM)
        out, err = proc.communicate(timeout=120)
    finally:
        proc.kill()
    assert proc.returncode == 130, err  # as after a Ctrl-C
    plays = rows(records_mod.Paths(data).plays)
    assert len(plays) == 2 and plays[1][records_mod.PLAY_FIELDS.index("stop_reason")]
    assert "Ctrl-C" in out + err
