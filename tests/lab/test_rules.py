"""The strategy's rules as the lab states them (simtable.rules), held to what
the modules do."""
import math
import random

import pytest

import Halvern
from simtable import play, rules
from simtable.host import Wheelhand


@pytest.mark.parametrize("base_unit", [0.1, 0.5, 2])
def test_the_sizing_run_first_bets_on_sizing_numbers_base_units(base_unit):
    # A run whose loss limit leaves room for one base unit less than the
    # first bet bets nothing and draws nothing; with room for it, it plays.
    first_bet = rules.SIZING_NUMBERS * base_unit
    for max_loss, draws in [(first_bet - 0.01, False), (first_bet, True)]:
        random.seed(4)
        before = random.getstate()
        Halvern.Halvern_Simulator(base_unit, 100, 10, max_loss)
        assert (random.getstate() != before) is draws, max_loss


def test_a_score_is_the_share_of_score_runs_runs(monkeypatch):
    runs = []
    monkeypatch.setattr(Halvern, "Halvern_Simulator", lambda *terms: runs.append(terms) or "yes")
    assert Halvern.Halvern_Percentage(1, 100, 10, 50, True) == 100.0
    assert len(runs) == rules.SCORE_RUNS


def quantile(chances, share):
    total = 0.0
    for k, p in enumerate(chances):
        total += p
        if total >= share:
            return k
    return len(chances) - 1


@pytest.mark.parametrize("terms", [(0.5, 100, 10, 50), (1, 100, 25, 50), (2, 100, 10, 30)])
def test_the_noise_share_is_each_tail_of_the_scores_range(terms):
    Halvern_Odds = pytest.importorskip("Halvern_Odds")
    odds = Halvern_Odds.sizing_odds(*terms)
    chance = odds.probability
    counts = [math.comb(rules.SCORE_RUNS, k) * chance ** k * (1 - chance) ** (rules.SCORE_RUNS - k)
              for k in range(rules.SCORE_RUNS + 1)]
    tails = (rules.NOISE_SHARE, 1 - rules.NOISE_SHARE)
    low, high = (100 * quantile(counts, share) / rules.SCORE_RUNS for share in tails)
    assert odds.score_range == pytest.approx((low, high))


def test_the_strategy_pauses_after_each_chip_and_before_each_double(monkeypatch):
    events = []
    for name in ("click_on_number", "click_on_six", "click_at_double"):
        operation = getattr(Wheelhand, name)

        def recorded(*args, _operation=operation, _name=name):
            events.append(_name)
            return _operation(*args)
        monkeypatch.setattr(Wheelhand, name, recorded)
    setup = play.Setup(mode="manual", numbers="3, 17, 25", progression="1,2,4,8,16,32", base_unit=0.1,
                       balance=100, goal=30, loss_limit=90, seed=5, spins=200)
    table = play.new_table(setup)
    sleep = table.clock.sleep

    def recording_sleep(seconds):
        events.append(seconds)
        sleep(seconds)
    table.clock.sleep = recording_sleep
    play.run(setup, table=table, capture=True)
    chips = [i for i, e in enumerate(events) if e in ("click_on_number", "click_on_six")]
    doubles = [i for i, e in enumerate(events) if e == "click_at_double"]
    assert chips and doubles
    assert all(events[i + 1] == rules.CHIP_PAUSE_SECONDS for i in chips)
    assert all(events[i - 1] == rules.DOUBLE_PAUSE_SECONDS for i in doubles)
