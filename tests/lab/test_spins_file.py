"""Recorded spins: a file's results are read as written, dealt in order, and never past its end.

A bad file is refused with its line and value before anything runs; a play
on a file reads exactly the file's numbers (the strategy's log shows each
result it reads); a backtest's plays share no result, one after the other.
"""

import random
import re

import pytest

import Halvern
from simtable import backtest, cli, play, rules, spins_file, summary

if not hasattr(Halvern, "Halvern_Strategy"):
    pytest.skip("the live strategy is not built yet", allow_module_level=True)

# Plays that end within a few dozen spins.
QUICK = dict(mode="auto", count=3, progression="1,2,4", base_unit=0.5, chart=False)


def write(tmp_path, text, name="spins.txt"):
    path = tmp_path / name
    path.write_bytes(text.encode() if isinstance(text, str) else text)
    return path


def recorded(n, seed):
    wheel = random.Random(seed)
    return [wheel.randrange(37) for _ in range(n)]


def file_of(tmp_path, numbers, per_line=1, sep="\n"):
    lines = [", ".join(str(x) for x in numbers[i:i + per_line]) for i in range(0, len(numbers), per_line)]
    return spins_file.read(write(tmp_path, sep.join(lines) + "\n"))


@pytest.mark.parametrize("text, column, expected", [
    ("17\n3\n0\n", None, [17, 3, 0]),
    ("1, 2;3  4\t5\n\n6,,7\n", None, [1, 2, 3, 4, 5, 6, 7]),
    ("# a casino's page\n07 003\n36 # the last one\n", None, [7, 3, 36]),
    ("number\n12\n0\n", None, [12, 0]),
    ("time,table,result\n10:01,A,5\n10:02,B,\"31\"\n", None, [5, 31]),
    ("time;Number;result\n1;2;3\n4;5;6\n", None, [2, 5]),  # number is preferred to result
    ("time,spin\n10:01,5\n# a pause\n10:02,31\n", "spin", [5, 31]),
    ("Time,Spin\n10:01,5\n", "spin", [5]),  # a column's name in any case, where none matches exactly
    ("\ufeff4\r\n5\r\n", None, [4, 5]),  # a byte-order mark and Windows line ends
], ids=["lines", "separators", "comments-zeros", "one-column-csv", "quoted-csv", "semicolon-csv",
        "column-chosen", "column-case", "bom-crlf"])
def test_files_are_read_as_written(tmp_path, text, column, expected):
    spins = spins_file.read(write(tmp_path, text), column)
    assert spins.count == len(expected)
    assert list(spins.results()) == expected


@pytest.mark.parametrize("text, column, where", [
    ("1\n2\n37\n", None, "line 3: '37'"),
    ("5 -1\n", None, "line 1: '-1'"),
    ("1\n36.0\n", None, "line 2: '36.0'"),
    ("1\n2\nred\n", None, "line 3: 'red'"),
    ("1\n+4\n", None, "line 2: '+4'"),
    ("1\n\u0663\n", None, "line 2: '\u0663'"),  # a digit of another script
    ("number\n3\n\n1e1\n", None, "line 4: '1e1'"),
    ("time,number\n1,5\n2,\n", None, "line 3: ''"),
    ("time,number\n1,5\n2\n", None, "line 3: no value in column 2"),
    ("a,b\n1,2\n", None, "the header names a, b: choose the column"),
    ("a,b\n1,2\n", "c", "no column 'c'"),
    ("1\n2\n", "number", "--column 'number' needs a header"),
    ("# nothing\n\n", None, "holds no results"),
], ids=["37", "negative", "decimal", "word", "plus-sign", "other-digit", "exponent", "empty-cell",
        "short-row", "no-default-column", "unknown-column", "column-without-header", "empty"])
def test_a_bad_file_is_refused_with_its_line_and_value(tmp_path, text, column, where):
    with pytest.raises(spins_file.SpinsFileError, match=re.escape(where)):
        spins_file.read(write(tmp_path, text), column)


def test_reading_from_any_result_seeks_to_it(tmp_path, monkeypatch):
    # Notes every few results, so that most starts fall between two of them.
    monkeypatch.setattr(spins_file, "CHECKPOINT_EVERY", 7)
    monkeypatch.setattr(spins_file, "BLOCK_BYTES", 30)
    numbers = recorded(500, seed=3)
    spins = file_of(tmp_path, numbers, per_line=4)
    assert len(spins.checkpoints) > 10
    for start in (0, 1, 6, 7, 8, 250, 497, 499, 500):
        assert list(spins.results(start)) == numbers[start:]


def strategy_results(log):
    return [int(x) for x in re.findall(r"\[HLV\] Result r=(-?\d+)", log)]


# The strategy spends two rounds reading the table's history before its first
# pass: it reads the display after spin 1, then the newest result after spin 2.
SEEDING_ROUNDS = 2


def test_a_play_on_a_file_reads_its_numbers_in_order(tmp_path):
    numbers = recorded(600, seed=11)
    spins = file_of(tmp_path, numbers, per_line=3)
    start = 40
    result = play.run(play.Setup(**QUICK, spins_file=spins, seed=start, goal=40), capture=True)
    shown = numbers[start:start + rules.RESULTS_READ_AT_START]
    dealt = numbers[start + rules.RESULTS_READ_AT_START:]
    assert 20 < result.dealt < len(dealt) and result.agree, result.line
    # The table dealt the file's results after the display, in order ...
    assert [number for _, number, _, _ in play_spins(spins, start, result.dealt)] == dealt[:result.dealt]
    # ... the strategy's history starts with the display's newest ...
    first_set = [int(x) for x in re.search(r"set=\[([\d, ]+)\]", result.log).group(1).split(", ")]
    assert first_set == [dealt[1], dealt[0], shown[-1]]
    # ... and it read each result after that, as it was dealt.
    read = strategy_results(result.log)
    assert len(read) == result.dealt - SEEDING_ROUNDS
    assert read == dealt[SEEDING_ROUNDS:result.dealt]


def play_spins(spins, start, n):
    """The ledger of a table on the file from start, dealt n spins with nothing laid."""
    table = play.new_table(play.Setup(spins_file=spins, seed=start))
    while table.spin < n:
        table.wait_for_close()
        table.wait_for_bets()
    return table.ledger.spins


class Counted:
    """The results of a list, counting what the table takes and how often it asks past the end."""

    def __init__(self, numbers):
        self.numbers, self.read, self.asked_past = numbers, 0, 0

    def __iter__(self):
        for n in self.numbers:
            self.read += 1
            yield n
        self.asked_past += 1


@pytest.mark.parametrize("setup, records", [
    # Staking on every pass: the closed table refuses the next stake, and the strategy records it.
    (dict(mode="manual", numbers=",".join(map(str, range(1, 30))), progression="1,1,1,1,1,1,1,1",
          base_unit=0.1, goal=1000, loss_limit=90), True),
    # Between bets when the file runs out: the next round cannot be dealt.
    (dict(mode="auto", count=12, progression="1,1,1,2,2,3", base_unit=0.1, goal=1000, loss_limit=90), False),
], ids=["staking", "waiting"])
def test_a_play_stops_at_the_files_end_and_says_so(tmp_path, monkeypatch, setup, records):
    numbers = recorded(rules.RESULTS_READ_AT_START + 60, seed=5)
    spins = file_of(tmp_path, numbers)
    counted = Counted(numbers)
    monkeypatch.setattr(spins_file.SpinsFile, "results", lambda self, start=0: iter(counted))
    result = play.run(play.Setup(**{**QUICK, **setup}, spins_file=spins, seed=0), capture=True)
    assert result.dealt == 60 and counted.read == len(numbers)
    assert strategy_results(result.log) == numbers[rules.RESULTS_READ_AT_START + SEEDING_ROUNDS:]
    if records:
        assert counted.asked_past == 0
        assert result.record.outcome == "Table Limit"
        assert result.stop == summary.TABLE_CLOSED and "spins file had no result left" in result.stop_detail
        assert result.agree, result.line
    else:
        # It asked once for the next result, found none, and the table closed on the play.
        assert counted.asked_past == 1 and result.record is None
        assert "the spins file has no result left for spin 61" in result.closed


def test_a_backtest_plays_each_result_once_one_play_after_another(tmp_path):
    numbers = recorded(2500, seed=8)
    spins = file_of(tmp_path, numbers)
    chain = backtest.Chain(play.Setup(**QUICK, spins_file=spins, goal=5, name="chain"), [])
    assert backtest.run_chains([chain], backtest.InProcess(), 1)
    rows = chain.finished()
    assert len(rows) > 5
    starts = [r.seed for r in rows]
    assert starts[0] == 0
    for row, following in zip(rows, starts[1:]):
        assert following == row.seed + rules.RESULTS_READ_AT_START + row.spins
    assert spins.spins_from(starts[-1] + rules.RESULTS_READ_AT_START + rows[-1].spins) == 0
    # Each play is the play of the file from its start, as `play --start` plays it.
    again = play.run(play.Setup(**QUICK, spins_file=spins, goal=5, seed=starts[2]), capture=True)
    assert (again.spins, again.strategy_net) == (rows[2].spins, rows[2].net)


def test_a_stride_starts_a_play_every_n_results(tmp_path):
    spins = file_of(tmp_path, recorded(100, seed=1))
    assert backtest.stride_starts(spins, 20) == [0, 20, 40, 60, 80]
    assert backtest.stride_starts(spins, 20, limit=2) == [0, 20]
    # The last start leaves the display and at least one result to deal.
    assert backtest.stride_starts(file_of(tmp_path, recorded(34, seed=1)), 10) == [0, 10, 20]


@pytest.mark.parametrize("command, extra, refused", [
    ("play", ["--seed", "3"], "--seed: not with --spins-file"),
    ("play", ["--spins", "40"], "--spins: not with --spins-file"),
    ("backtest", ["--seed", "3"], "--seed: not with --spins-file"),
    ("sweep", ["--spins", "500"], "--spins: not with --spins-file"),  # its default, typed
    ("play", ["--start", "90"], "holds 100 results: a play from result 90 needs 13"),
    ("backtest", ["--column", "number"], "needs a header"),
])
def test_a_file_takes_no_seed_nor_spin_limit(tmp_path, capsys, command, extra, refused):
    path = write(tmp_path, "\n".join(map(str, recorded(100, seed=2))))
    out = tmp_path / "out"
    with pytest.raises(SystemExit) as exc:
        cli.main([command, "--spins-file", str(path), *extra,
                  *(["--data"] if command == "play" else ["--out"]), str(out)])
    assert exc.value.code == 2
    assert refused in capsys.readouterr().err
    assert not out.exists()


def test_a_bad_file_ends_the_backtest_before_anything_is_written(tmp_path, capsys):
    good = "\n".join(map(str, recorded(5000, seed=2)))
    path = write(tmp_path, good + "\n12\n00\nseventeen\n")
    with pytest.raises(SystemExit) as exc:
        cli.main(["backtest", "--spins-file", str(path), "--out", str(tmp_path / "out")])
    assert exc.value.code == 2
    assert "line 5003: 'seventeen' is not a result of the wheel" in capsys.readouterr().err
    assert not (tmp_path / "out").exists()


def test_a_backtest_on_a_file_reports_the_plays_it_held_and_the_fit(tmp_path, capsys):
    path = write(tmp_path, "\n".join(map(str, recorded(3000, seed=4))))
    out = tmp_path / "out"
    code = cli.main(["backtest", "--spins-file", str(path), "--workers", "1", "--out", str(out),
                     "--mode", "auto", "--count", "3", "--progression", "1,2,4", "--base-unit", "0.5"])
    text = capsys.readouterr().out
    assert code == 0, text
    held = int(re.search(r"The file held (\d+) plays", text).group(1))
    assert held > 10
    assert re.search(r"Fair wheel: the outcomes of the \d+ plays that stopped on their own (fit|do NOT fit) "
                     r"the exact odds at level 0\.01 \(chi-square", text)
    rows = (out / "backtest.csv").read_text().splitlines()
    assert rows[0].startswith("start,") and len(rows) == held + 1

