"""The simulated table: its rounds, its layout, its payouts and its ledger."""

import pytest

from simtable import table as table_mod
from simtable import virtual_clock
from simtable.host import Wheelhand

CASINO, NAME = "Simcasino", "Classic"


class ScriptedWheel:
    """A wheel that lands on the numbers it is given, in order."""

    def __init__(self, numbers):
        self.numbers = list(numbers)

    def randrange(self, n):
        return self.numbers.pop(0)


@pytest.fixture
def seated():
    """A Classic table at a virtual clock, balance 100, the player seated."""
    def make(results=None, **kwargs):
        kwargs.setdefault("balance", 100)
        t = table_mod.Table(table_mod.PROFILES[NAME], seed=3,
                            clock=virtual_clock.VirtualClock(1000.0), **kwargs)
        if results is not None:
            t.wheel = ScriptedWheel(results)
        Wheelhand.seat(t, None)
        return t
    yield make
    Wheelhand.leave()


def read(k=1):
    return Wheelhand.result_check(CASINO, NAME, k)


def test_seeding_and_passes_see_one_bet_per_window_and_each_result_once(seated):
    t = seated()
    shown_before = list(t.display)
    sleep = t.clock.sleep

    # The strategy's seeding: closed?, 0.2 s, open? -> 13..1; again -> 1.
    assert Wheelhand.bet_time_closed(CASINO, NAME)
    sleep(0.2)
    assert Wheelhand.can_I_bet(CASINO, NAME)
    seeded = [read(k) for k in range(13, 0, -1)]
    assert t.spin == 1
    assert seeded[:-1] == shown_before[:12][::-1]  # oldest first
    assert seeded[-1] == t.ledger.spins[-1][1]
    assert Wheelhand.bet_time_closed(CASINO, NAME)
    sleep(0.2)
    assert Wheelhand.can_I_bet(CASINO, NAME)
    assert read() == t.ledger.spins[-1][1] and t.spin == 2

    # Passes: bet at the betting point, then closed?, 0.2 s, open?, read 1.
    windows, results = [], []
    for _ in range(30):
        assert Wheelhand.can_I_bet(CASINO, NAME)
        windows.append(t.spin + 1)
        Wheelhand.click_at_base_unit(CASINO, NAME, "EUR", 0.1, 100, 100, None)
        Wheelhand.click_on_number(CASINO, NAME, 7)
        assert Wheelhand.bet_time_closed(CASINO, NAME)
        sleep(0.2)
        assert Wheelhand.can_I_bet(CASINO, NAME)
        results.append(read())
    assert windows == list(range(3, 33))
    assert [s[1] for s in t.ledger.spins[2:]] == results
    assert all(staked == 10 for _, _, staked, _ in t.ledger.spins[2:])
    assert not t.ledger.notes


@pytest.mark.parametrize("place, result, returned", [
    (lambda: Wheelhand.click_on_number(CASINO, NAME, 17), 17, 36),
    (lambda: Wheelhand.click_on_number(CASINO, NAME, 17), 18, 0),
    (lambda: Wheelhand.click_on_number(CASINO, NAME, 0), 0, 36),
    (lambda: Wheelhand.click_on_black(CASINO, NAME), 2, 2),
    (lambda: Wheelhand.click_on_black(CASINO, NAME), 1, 0),  # red
    (lambda: Wheelhand.click_on_black(CASINO, NAME), 0, 0),
    (lambda: Wheelhand.click_on_six(CASINO, NAME, 1), 6, 6),
    (lambda: Wheelhand.click_on_six(CASINO, NAME, 11), 31, 6),
    (lambda: Wheelhand.click_on_six(CASINO, NAME, 3), 13, 0),
])
def test_settlement_pays_the_real_odds(seated, place, result, returned):
    t = seated(results=[result])
    Wheelhand.click_at_base_unit(CASINO, NAME, "EUR", 1, 100, 100, None)
    place()
    assert t.account == 9900
    Wheelhand.bet_time_closed(CASINO, NAME)
    Wheelhand.can_I_bet(CASINO, NAME)
    assert read() == result
    assert (t.ledger.taken, t.ledger.paid) == (100, returned * 100)
    assert t.account == 9900 + returned * 100 and not t.layout


def test_double_street_dummy_costs_the_six_chips_only_on_zero(seated):
    t = seated(results=[0, 22])
    for _ in range(2):
        Wheelhand.click_at_base_unit(CASINO, NAME, "EUR", 0.1, 100, 100, None)
        for ds in table_mod.DOUBLE_STREETS:
            Wheelhand.click_on_six(CASINO, NAME, ds)
        Wheelhand.bet_time_closed(CASINO, NAME)
        Wheelhand.can_I_bet(CASINO, NAME)
    assert [(s[1], s[2], s[3]) for s in t.ledger.spins] == [(0, 60, 0), (22, 60, 60)]
    assert t.ledger.net == -60 and t.account == 9940


def test_undo_takes_back_the_last_action_and_double_doubles_the_layout(seated):
    t = seated()
    Wheelhand.click_at_base_unit(CASINO, NAME, "EUR", 0.5, 100, 100, None)
    Wheelhand.click_on_number(CASINO, NAME, 4)
    Wheelhand.click_on_black(CASINO, NAME)
    Wheelhand.click_at_double(CASINO, NAME, 100, None)
    assert t.layout == {("straight", 4): 100, ("black",): 100}
    assert t.account == 9800
    Wheelhand.click_at_undo(CASINO, NAME, 100, 100)  # the double
    assert t.layout == {("straight", 4): 50, ("black",): 50} and t.account == 9900
    Wheelhand.click_at_undo(CASINO, NAME, 100, 100)  # the chip on black
    Wheelhand.click_at_undo(CASINO, NAME, 100, 100)  # the chip on 4
    assert t.layout == {} and t.account == 10000
    assert Wheelhand.click_at_undo(CASINO, NAME, 100, 100) is False


def test_refused_clicks_leave_the_layout_and_say_why(seated):
    t = seated(balance=150)
    Wheelhand.click_at_base_unit(CASINO, NAME, "EUR", 0.3, 150, 150, None)  # no such chip
    Wheelhand.click_on_number(CASINO, NAME, 5)
    Wheelhand.click_at_base_unit(CASINO, NAME, "EUR", 100, 150, 150, None)
    Wheelhand.click_on_number(CASINO, NAME, 5)
    Wheelhand.click_on_number(CASINO, NAME, 5)  # over the straight-up maximum of 100
    Wheelhand.click_at_double(CASINO, NAME, 150, None)  # 200 on 5 is over it too
    Wheelhand.click_on_number(CASINO, NAME, 6)  # 50 left: beyond the balance
    Wheelhand.bet_time_closed(CASINO, NAME)
    Wheelhand.click_on_number(CASINO, NAME, 8)  # betting has closed
    assert t.layout == {("straight", 5): 10000} and t.account == 5000
    texts = [text for _, _, text in t.ledger.notes]
    assert texts == ["chip 0.3 is not on this table",
                     "chip on ('straight', 5) with no chip selected",
                     "chip on ('straight', 5) over the table maximum",
                     "double over the table maximum",
                     "chip on ('straight', 6) beyond the balance",
                     "chip on ('straight', 8) after betting closed"]


def test_a_stake_laid_short_of_what_was_asked_is_noted_at_the_spin(seated):
    t = seated()
    assert Wheelhand.optimize_bet_placement(CASINO, NAME, "EUR", 2, 0.6, None) == "Old way"
    Wheelhand.click_at_base_unit(CASINO, NAME, "EUR", 0.1, 100, 100, None)
    for n in (3, 4, 3, 4, 3):  # one chip short on 4
        Wheelhand.click_on_number(CASINO, NAME, n)
    Wheelhand.bet_time_closed(CASINO, NAME)
    Wheelhand.can_I_bet(CASINO, NAME)
    assert t.ledger.notes == [(1, "stake not laid as asked",
                               "asked 0.60 on 2 numbers, the layout held 0.50")]


def test_a_closed_table_reports_no_limits_and_then_stops_dealing(seated):
    seated(spins=3, grace_spins=2)
    assert Wheelhand.max_bets(CASINO, NAME)[0] == 100
    for _ in range(3):
        Wheelhand.bet_time_closed(CASINO, NAME)
        Wheelhand.can_I_bet(CASINO, NAME)
    assert Wheelhand.max_bets(CASINO, NAME) == [0, 200, 300, 400, 600, 1500, 3000]
    for _ in range(2):
        Wheelhand.bet_time_closed(CASINO, NAME)
        Wheelhand.can_I_bet(CASINO, NAME)
    Wheelhand.bet_time_closed(CASINO, NAME)
    with pytest.raises(table_mod.TableClosed):
        Wheelhand.can_I_bet(CASINO, NAME)


def test_the_light_stays_on_for_its_time_on_the_table_clock(seated):
    t = seated(light_seconds=1.0)
    polls = 0
    while Wheelhand.is_light(CASINO, NAME):
        polls += 1
    assert 19 <= polls <= 20  # 0.05 s a glance
    assert t.clock.time() == pytest.approx(1001.0, abs=0.06)


def test_operations_refuse_another_table(seated):
    seated()
    with pytest.raises(LookupError):
        Wheelhand.max_bets(CASINO, "Salon")


def test_closing_early_refuses_the_next_stake_turns_the_light_off_and_deals_the_rest_at_once(monkeypatch):
    # On the wall clock: a closed table must not keep the player waiting for rounds.
    # What the clock really waits is recorded rather than timed, so a slow
    # machine cannot fail it and a real wait of any length does.
    t = table_mod.Table(table_mod.PROFILES[NAME], seed=3, clock=virtual_clock.RealClock(),
                        balance=100, spins=1000, light_seconds=3600, grace_spins=2)
    Wheelhand.seat(t, None)
    try:
        assert Wheelhand.is_light(CASINO, NAME)
        t.close("Ctrl-C")
        slept = []
        monkeypatch.setattr(virtual_clock, "_real_sleep", slept.append)
        assert not Wheelhand.is_light(CASINO, NAME)
        started = t.clock.time()
        Wheelhand.bet_time_closed(CASINO, NAME)
        Wheelhand.can_I_bet(CASINO, NAME)  # a whole 30 s round, dealt at once
        assert slept == [] and t.spin == 1
        assert t.clock.time() - started >= 25  # the round's time passed on the table's clock
        assert Wheelhand.max_bets(CASINO, NAME)[0] == 0 and t.last_limits == (1, 0, True)
        Wheelhand.can_I_bet(CASINO, NAME)
        assert t.last_limits is None  # a wait for bets after it: the maximum did not end the play
        assert (t.closed_by, t.closes_after) == ("Ctrl-C", 0)
        with pytest.raises(table_mod.TableClosed):  # the grace counts from the early close
            for _ in range(3):
                Wheelhand.bet_time_closed(CASINO, NAME)
                Wheelhand.can_I_bet(CASINO, NAME)
    finally:
        Wheelhand.leave()
