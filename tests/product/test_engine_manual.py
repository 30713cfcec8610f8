"""Manual mode: the fixed list, its progression and its re-trigger."""
import pytest

from tests.product.recording_host import host  # noqa: F401

WR = "[HLV] -> WAIT_REPEATER (manual, trigger=any in fixed list)"
LAST = "[HLV] MANUAL LOSS at last step -> WAIT_REPEATER (manual, trigger=any in fixed list)"


def status(spin, state, step, stake):
    return f"[HLV] Spin={spin} | state={state} | step={step}/2 | stake_per_nb={stake}"


def test_list_played_lost_won_waited_and_retriggered(host):
    host.table(results=[5, 3, 5, 12, 17, 0, 0, 0, "x", 3], bet_time_closed=[False, False])
    host.play_until_end([False, [17, 3], [1, 2, 4]], goal=200)
    assert host.log.lines() == [
        "[HLV] Mode=MANUAL | list=[17, 3] | progression=[1, 2, 4]",
        status(1, "ARMED", 0, 1.0), "set=[]", "[HLV] Bet placed on [17, 3] | total=2.0",
        "[HLV] Result r=5", "[HLV] MANUAL LOSS: advance step -> 1",
        status(2, "ARMED", 1, 2.0), "set=[5]", "[HLV] Bet placed on [17, 3] | total=4.0",
        "[HLV] Result r=3", "[HLV] MANUAL WIN, payout=72.0, balance=166.0", WR,
        status(3, "WAIT_REPEATER", 0, 1.0), "set=[3, 5]", "[HLV] Result r=5",
        "[HLV] MANUAL WAIT_REPEATER: r=5 | fset=[3, 17]",
        status(4, "WAIT_REPEATER", 0, 1.0), "set=[5, 3, 5]", "[HLV] Result r=12",
        "[HLV] MANUAL WAIT_REPEATER: r=12 | fset=[3, 17]",
        status(5, "WAIT_REPEATER", 0, 1.0), "set=[12, 5, 3, 5]", "[HLV] Result r=17",
        "[HLV] MANUAL WAIT_REPEATER: r=17 | fset=[3, 17]", "[HLV] MANUAL trigger (in list): r=17 -> ARMED",
        status(6, "ARMED", 0, 1.0), "set=[17, 12, 5, 3, 5]", "[HLV] Bet placed on [17, 3] | total=2.0",
        "[HLV] Result r=0", "[HLV] MANUAL LOSS: advance step -> 1",
        status(7, "ARMED", 1, 2.0), "set=[0, 17, 12, 5, 3]", "[HLV] Bet placed on [17, 3] | total=4.0",
        "[HLV] Result r=0", "[HLV] MANUAL LOSS: advance step -> 2",
        status(8, "ARMED", 2, 4.0), "set=[0, 0, 17, 12, 5]", "[HLV] Bet placed on [17, 3] | total=8.0",
        "[HLV] Result r=0", LAST,
        status(9, "WAIT_REPEATER", 0, 1.0), "set=[0, 0, 0, 17, 12]", "[HLV] Result r=-1",
        "[HLV] MANUAL WAIT_REPEATER: r=-1 | fset=[3, 17]",
        status(10, "WAIT_REPEATER", 0, 1.0), "set=[0, 0, 0, 17, 12]", "[HLV] Result r=3",
        "[HLV] MANUAL WAIT_REPEATER: r=3 | fset=[3, 17]", "[HLV] MANUAL trigger (in list): r=3 -> ARMED",
        status(11, "ARMED", 0, 1.0), "set=[3, 0, 0, 0, 17]", "[HLV] Bet placed on [17, 3] | total=2.0",
    ]


def test_winning_number_again_rearms_at_once(host):
    host.table(results=[3, 3], bet_time_closed=[False, False])
    host.play_until_end([False, [17, 3]], goal=200)
    assert host.log.lines()[-6:] == [
        "[HLV] Result r=3",
        "[HLV] MANUAL WAIT_REPEATER: r=3 | fset=[3, 17]",
        "[HLV] MANUAL trigger (in list): r=3 -> ARMED",
        "[HLV] Spin=3 | state=ARMED | step=0/0 | stake_per_nb=1.0",
        "set=[3, 3]",
        "[HLV] Bet placed on [17, 3] | total=2.0",
    ]


def test_one_step_progression_loss_waits_at_once(host):
    host.table(results=[8, 9], bet_time_closed=[False, False])
    host.play_until_end([False, [17]], goal=200)
    assert host.log.lines()[4:8] == [
        "[HLV] Result r=8", LAST,
        "[HLV] Spin=2 | state=WAIT_REPEATER | step=0/0 | stake_per_nb=1.0", "set=[8]",
    ]


@pytest.mark.parametrize("numbers, shown", [([17, 3], 5), (list(range(1, 9)), 8)])
def test_status_window_shows_at_least_five_or_the_list_size(host, numbers, shown):
    seeded = list(range(20, 33))
    host.table(results=seeded + [32], can_I_bet=[True, True, False])
    host.play_until_end([False, numbers], goal=500)
    assert host.log.lines()[2] == f"set={seeded[::-1][:shown]}"


def test_history_keeps_only_the_last_2000_results(host):
    # 3, 4, 5, then unreadable results that never trigger the list [0]: the
    # status window loses the three numbers one by one once they fall out
    # of the last 2000 entries.
    host.table(results=[3, 4, 5] + ["x"] * 2000, bet_time_closed=[False, False])
    host.play_until_end([False, [0]], goal=200)
    windows = [l for l in host.log.lines() if l.startswith("set=")]
    assert windows[2000:2004] == ["set=[5, 4, 3]", "set=[5, 4]", "set=[5]", "set=[]"]
