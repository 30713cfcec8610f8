"""Whole plays of the strategy at the simulated table, checked by its ledger.

The table counts every chip it takes and pays; the strategy keeps its own
balance from its stakes and the results. Where every stake was laid exactly
as asked, the two must agree to the cent, in every play.
"""

import collections
import csv
import email
import email.policy
import pickle
import re

import pytest

import Halvern
from simtable import play, summary
from simtable import records as records_mod
from simtable import table as table_mod

if not hasattr(Halvern, "Halvern_Strategy"):
    pytest.skip("the live strategy is not built yet", allow_module_level=True)

SEEDS = range(150)
PROGRESSIONS = ("1", "1,2,4,8", "1,1,2,3,5", "2,3")
NUMBER_LISTS = ("7", "3, 17", "0, 5, 10, 15, 20", "1,2,3,4,5,6,7,8,9")


def setups(table="Classic", seeds=SEEDS):
    for seed in seeds:
        common = dict(table=table, seed=seed, base_unit=0.1, balance=100, goal=10,
                      loss_limit=50, spins=250, chart=False,
                      progression=PROGRESSIONS[seed % len(PROGRESSIONS)])
        yield play.Setup(mode="auto", count=1 + seed % 8, name=f"auto-{seed}", **common)
        yield play.Setup(mode="manual", numbers=NUMBER_LISTS[seed % len(NUMBER_LISTS)],
                         name=f"manual-{seed}", **common)


@pytest.fixture(scope="module")
def classic_plays(tmp_path_factory):
    data = tmp_path_factory.mktemp("plays")
    return data, [play.run(s, data, capture=True) for s in setups()]


def test_ledger_agrees_with_the_strategy_in_every_exact_play(classic_plays):
    _, results = classic_plays
    assert all(r.closed is None and r.record is not None for r in results)
    # The Classic table's chips make every stake of a 0.1 base unit.
    inexact = [(r.setup.name, r.line) for r in results if not r.exact]
    assert inexact == []
    disagreeing = [(r.setup.name, r.line) for r in results if not r.agree]
    assert disagreeing == []
    assert all("agree to the cent" in r.line for r in results)


def test_the_plays_cover_what_the_ledger_must_prove(classic_plays):
    _, results = classic_plays
    seen = collections.Counter()
    for r in results:
        seen[r.setup.mode] += 1
        seen.update(r.advice)
        seen["ds dummy"] += r.log.count("placed DS dummy")
        seen["zero on ds dummy"] += r.log.count("Dummy zero loss kept")
        seen["win"] += r.wins
        seen[r.outcome] += 1
    assert seen["auto"] == seen["manual"] == len(SEEDS)
    assert seen["plan"] > 0 and seen["Old way"] > 0
    assert seen["ds dummy"] > 0 and seen["zero on ds dummy"] > 0 and seen["win"] > 0
    assert seen["Won"] > 0 and seen["Table Limit"] + seen["Lost"] + seen["Tied"] > 0


def test_each_stop_reason_is_what_the_strategys_last_pass_shows(classic_plays):
    """The reason is read from the table and the books; the strategy's own log says whether it is true."""
    _, results = classic_plays
    seen = collections.Counter()
    for r in results:
        seen[r.stop] += 1
        record, setup = r.record, r.setup
        floor = record.initial_balance - setup.loss_limit
        state, stake = re.findall(r"\| state=(\S+) \| step=\d+/\d+ \| stake_per_nb=(\S+)", r.log)[-1]
        numbers = r.settings[1] if r.settings[0] else len(r.settings[1])
        next_stake = round(float(stake) * numbers, 2)
        if r.stop == summary.GOAL:
            assert record.outcome == "Won" and record.balance >= record.initial_balance + setup.goal
            continue
        assert record.outcome != "Won"
        if r.stop == summary.BELOW_FLOOR:
            assert record.outcome == "Lost" and record.balance < floor
            continue
        # Stopped by a guard before a stake: the last pass was armed and bet on nothing.
        assert state == "ARMED" and record.outcome in ("Tied", "Table Limit"), r.setup.name
        crosses = record.balance - next_stake < floor
        assert r.stop == (summary.FLOOR if crosses else summary.TABLE_CLOSED), r.setup.name
        if r.stop == summary.TABLE_CLOSED:
            assert r.spins >= setup.spins and f"after {setup.spins} spins dealt" in r.stop_detail
        else:
            assert f"balance {records_mod.amount_text(record.balance)}, loss floor" in r.stop_detail
    assert seen[summary.GOAL] and seen[summary.FLOOR] and seen[summary.TABLE_CLOSED]


def test_records_hold_one_row_per_play_and_each_report_parses(classic_plays):
    data, results = classic_plays
    rows = list(csv.reader(open(data / "records.csv", newline="")))
    assert rows[0] == list(records_mod.RECORD_FIELDS)
    assert len(rows) == len(results) + 1 and all(len(row) == 9 for row in rows)
    assert [row[7] for row in rows[1:]] == [r.outcome for r in results]
    assert all(r.bets <= r.spins and r.balances[-1] == r.final_balance for r in results)
    assert {row[2] for row in rows[1:]} == {"Halvern"}
    # The host's own record: one row per play, in the same order, agreeing with each Summary.
    with open(data / "plays.csv", newline="") as f:
        plays = list(csv.DictReader(f))
    assert [(p["play"], p["outcome"], p["stop_reason"], int(p["spins"]), int(p["bets"])) for p in plays] == [
        (r.setup.name, r.outcome, r.stop, r.spins, r.bets) for r in results]
    assert all(p["final_balance"] == row[6] for p, row in zip(plays, rows[1:]))
    for r in results:
        msg = email.message_from_bytes(r.email.read_bytes(), policy=email.policy.default)
        assert msg["To"] == r.setup.to_addr and r.outcome in msg["Subject"]
        assert f"Outcome: {r.outcome}" in msg.get_content()
        assert f"Final balance: {r.record.balance}" in msg.get_content()


def test_where_the_chips_cannot_make_a_stake_the_line_says_by_how_much_and_why(tmp_path):
    # The Mini table's smallest chip is 0.2: a 0.1 stake cannot be laid.
    results = [play.run(s, tmp_path, capture=True) for s in setups("Mini", range(4))]
    for r in results:
        assert not r.exact
        if r.agree:  # a play can end before its first real bet
            continue
        assert "they differ by" in r.line and "stake the chips cannot make" in r.line
        diff = r.strategy_net - r.table_net
        assert table_mod.signed(diff) in r.line
    assert any(not r.agree for r in results)


def test_a_play_with_the_chart_leaves_a_png(tmp_path):
    setup = next(setups(seeds=[3]))
    setup.chart = True
    result = play.run(setup, tmp_path, capture=True)
    assert result.chart.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert result.chart.parent == tmp_path / "charts"


def test_a_play_without_a_folder_writes_nothing_and_its_summary_crosses_processes(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    setup = next(setups(seeds=[3]))
    setup.chart = True
    summary = play.run(setup, capture=True)
    assert list(tmp_path.iterdir()) == [] and summary.chart is None and summary.email is None
    again = pickle.loads(pickle.dumps(summary))
    assert again == summary and again.outcome == summary.outcome and again.agree
