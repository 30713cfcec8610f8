"""What the simulated host tells a player around a play: warnings before it, progress during it, why it stopped."""

import contextlib
import dataclasses
import io
import re

import pytest
from rich.console import Console

import Halvern
from simtable import cli, play, progress, summary
from simtable import table as table_mod

if not hasattr(Halvern, "Halvern_Strategy"):
    pytest.skip("the live strategy is not built yet", allow_module_level=True)

THIRTY = ",".join(str(n) for n in range(30))
MONEY = dict(balance=1000, goal=100, loss_limit=900)


# Each: the play's settings, the warned steps with a fragment of each warning,
# and what the play then shows for it.
WARNINGS = [
    (dict(base_unit=0.1, progression="1,2,4"), [], "they agree to the cent"),
    (dict(table="Mini", base_unit=0.1, progression="1,2,3"),
     [("0/2", "the table lays 0.00 per number instead"), ("2/2", "the table lays 0.20 per number instead")],
     "stake the chips cannot make"),
    (dict(table="Mini", base_unit=20, progression="1,2,4", **MONEY),
     [("2/2", "above Mini's straight-up maximum of 50.00: the play stops when it gets there")],
     summary.TABLE_MAX),
    (dict(mode="manual", numbers=THIRTY, progression="1,9,19", round_seconds=5, **MONEY),
     [("1/2", "on 30 numbers takes 3.4 s to lay, longer than the betting window of 3.3 s"),
      ("2/2", "takes 4.9 s to lay")],
     "after betting closed"),
    # The same stakes in rounds of the table's own length: time enough.
    (dict(mode="manual", numbers=THIRTY, progression="1,9,19", **MONEY), [], "they agree to the cent"),
]


@pytest.mark.parametrize("settings, warned, shown", WARNINGS)
def test_a_warning_before_the_play_names_each_step_the_table_will_not_lay_as_asked(settings, warned, shown):
    setup = play.Setup(seed=0, spins=200, chart=False, **settings)
    lines = summary.stake_warnings(setup, Halvern.process_halvern_data(setup.form()))
    assert [re.match(r"step (\d+/\d+) ", line).group(1) for line in lines] == [step for step, _ in warned]
    for line, (_, fragment) in zip(lines, warned):
        assert fragment in line
    # What was warned of is what the play then meets.
    result = play.run(setup, capture=True)
    assert shown in (result.stop if shown == summary.TABLE_MAX else result.line)


def _grace(spins):
    @contextlib.contextmanager
    def watch(table):
        table.grace_spins = spins
        yield
    return watch


@pytest.mark.parametrize("settings, watch, outcome, stop, detail", [
    (dict(table="Mini", base_unit=60, **MONEY), None, "Tied", summary.TABLE_MAX,
     "the table's straight-up maximum is 50.00"),
    (dict(spins=15, seed=1), None, "Table Limit", summary.TABLE_CLOSED,
     "the table closed after 15 rounds dealt and refused the next stake"),
    # 37 distinct numbers are not seen in two spins: the strategy never stakes.
    (dict(count=37, spins=1), _grace(1), None, summary.NO_BET,
     "the table closed after 2 spins and the player never placed a stake it could refuse"),
])
def test_the_stop_reason_is_read_from_the_table_and_the_books(settings, watch, outcome, stop, detail):
    setup = play.Setup(chart=False, **settings)
    result = play.run(setup, capture=True, watch=watch)
    assert (result.outcome, result.stop, result.stop_detail) == (outcome, stop, detail)
    head = summary.closing_lines(result)[0]
    assert head == f"--- play: {outcome or 'no outcome'} ({stop}: {detail})"


def test_progress_shows_spins_of_n_the_balance_and_the_step_as_the_play_goes():
    setup = dataclasses.replace(cli.demo_setups(103)[0], chart=False)
    screen = io.StringIO()
    shown = progress.PlayProgress(setup, Console(file=screen, force_terminal=True, width=200))
    result = play.run(setup, capture=True, on_spin=shown.on_spin, on_line=shown.on_line, watch=shown.watch)
    last_step = re.findall(r"\| step=(\d+/\d+) \|", result.log)[-1]
    balance = table_mod.money(result.strategy_net + 10000)
    final = f"spin {result.spins} (round {result.dealt}/300) · balance {balance} · step {last_step}"
    assert final in screen.getvalue()

    # Without a terminal, a real-time play gets a plain line for every round dealt.
    log = io.StringIO()
    plain = progress.PlayProgress(dataclasses.replace(setup, real_time=True), Console(file=log, width=200))
    again = play.run(setup, capture=True, on_spin=plain.on_spin, on_line=plain.on_line, watch=plain.watch)
    rounds = [int(re.match(r"spin \d+ \(round (\d+)/300\) · balance ", line).group(1))
              for line in log.getvalue().splitlines()]
    assert rounds == list(range(1, again.dealt + 1))


class _Terminal(io.StringIO):
    def isatty(self):
        return True


def test_on_a_terminal_the_log_scrolls_above_the_bar(monkeypatch):
    # The bar's console must write to the terminal itself, not to the play's
    # redirection of stdout that leads back into it.
    terminal = _Terminal()
    monkeypatch.setattr("sys.stdout", terminal)
    setup = dataclasses.replace(cli.demo_setups(103)[1], chart=False, spins=30)
    # Drawn as for a real-time play (the play itself runs in virtual time).
    shown = progress.PlayProgress(dataclasses.replace(setup, real_time=True), log_shown=True)
    assert shown.live
    with monkeypatch.context() as elsewhere:  # fail at once rather than write into itself for ever
        elsewhere.setattr("sys.stdout", io.StringIO())
        assert shown.console.file is terminal
    result = play.run(setup, on_spin=shown.on_spin, on_line=shown.on_line, watch=shown.watch)
    screen = terminal.getvalue()
    balance = table_mod.money(result.strategy_net + 10000)
    assert "[HLV] Mode=MANUAL" in screen
    assert f"spin {result.spins} (round {result.dealt}/30) · balance {balance}" in screen


def test_the_summary_the_chart_and_the_csv_number_the_spins_as_the_strategys_status_lines():
    # Manual mode on two numbers with a light at the start: the table deals
    # rounds the strategy never reads, so its count and the table's differ.
    setup = play.Setup(mode="manual", numbers="3, 17", progression="1,2,4", base_unit=0.5, seed=11, spins=400,
                       light_seconds=95.0, name="numbered")
    result = play.run(setup, capture=True)
    statuses = [summary.status(line) for line in result.log.splitlines()]
    statuses = [s for s in statuses if s]
    assert result.spins == result.log.count("[HLV] Result r=") < result.dealt
    # The largest bet's spin is the one whose status line announced its stake.
    cents, spin = result.largest_bet
    announced = {s["spin"]: float(s["stake"]) for s in statuses if s["state"] == "ARMED"}
    assert round(announced[spin] * 2 * 100) == cents
    # The chart puts each stake on the spin its status line named.
    graph = play.Live_Graph.last_run
    assert graph.stakes and all(announced[x] * 2 == pytest.approx(stake) for x, stake in graph.stakes.items())
    # Each balance point follows the spins read before it.
    assert graph.spins == list(range(len(graph.spins))) and graph.spins[-1] <= result.spins
