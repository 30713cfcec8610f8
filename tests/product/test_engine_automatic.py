"""Automatic mode: seeding, and the four states on the printed lines."""
import pytest

from tests.product.expected_steps import C, T, line, sleep
from tests.product.recording_host import host  # noqa: F401


def status(spin, state, step, stake):
    return f"[HLV] Spin={spin} | state={state} | step={step}/1 | stake_per_nb={stake}"


def test_whole_cycle_of_states(host):
    # N 3, progression [1, 2], no seeding. Arms on the third distinct
    # number, loses once (step 1), wins, waits for a number among the two
    # before it, gathers three distinct numbers from it (a repeat and an
    # unreadable result ignored), backs the gathered list once, then the
    # history's latest three again.
    host.table(results=[5, 8, 5, 12, 30, 12, 9, 30, 9, 9, 19, "x", 22, 0, 0], bet_time_closed=[False, False])
    host.play_until_end([True, 3, [1, 2]], goal=200)
    WU, A, WR, G = "WAIT_UNIQUES", "ARMED", "WAIT_REPEATER", "GATHER_FROM_REPEATER"
    assert host.log.lines() == [
        "[HLV] Mode=AUTO | N=3 | progression=[1, 2]",
        status(1, WU, 0, 1.0), "set=[]", "[HLV] Result r=5",
        status(2, WU, 0, 1.0), "set=[5]", "[HLV] Result r=8",
        status(3, WU, 0, 1.0), "set=[8, 5]", "[HLV] Result r=5",
        status(4, WU, 0, 1.0), "set=[5, 8, 5]", "[HLV] Result r=12",
        "[HLV] WAIT_UNIQUES -> ARMED (have N uniques)",
        status(5, A, 0, 1.0), "set=[12, 5, 8]", "[HLV] Bet placed on [8, 5, 12] | total=3.0",
        "[HLV] Result r=30", "[HLV] LOSS: advance step -> 1",
        status(6, A, 1, 2.0), "set=[30, 12, 5]", "[HLV] Bet placed on [5, 12, 30] | total=6.0",
        "[HLV] Result r=12", "[HLV] WIN, payout=72.0, balance=163.0", "[HLV] -> WAIT_REPEATER (auto)",
        status(7, WR, 0, 1.0), "set=[12, 30, 12]", "[HLV] Result r=9",
        "[HLV] WAIT_REPEATER | prev_window=[30, 12] | r=9",
        status(8, WR, 0, 1.0), "set=[9, 12, 30]", "[HLV] Result r=30",
        "[HLV] WAIT_REPEATER | prev_window=[12, 9] | r=30",
        status(9, WR, 0, 1.0), "set=[30, 9, 12]", "[HLV] Result r=9",
        "[HLV] WAIT_REPEATER | prev_window=[9, 30] | r=9",
        "[HLV] repeater occurred: r=9 in set",
        "[HLV] GATHER start from repeater: gather_list=[9]",
        status(10, G, 0, 1.0), "set=[9, 30, 9]", "[HLV] Result r=9", "[HLV] GATHER dup/ignored: 9 | gather_list=[9]",
        status(11, G, 0, 1.0), "set=[9, 9, 30]", "[HLV] Result r=19", "[HLV] GATHER add: 19 -> gather_list=[9, 19]",
        status(12, G, 0, 1.0), "set=[19, 9, 9]", "[HLV] Result r=-1",
        "[HLV] GATHER dup/ignored: -1 | gather_list=[9, 19]",
        status(13, G, 0, 1.0), "set=[19, 9, 9]", "[HLV] Result r=22",
        "[HLV] GATHER add: 22 -> gather_list=[9, 19, 22]",
        "[HLV] GATHER complete -> ARMED with gathered set [9, 19, 22]",
        status(14, A, 0, 1.0), "set=[22, 19, 9]", "[HLV] Bet placed on [9, 19, 22] | total=3.0",
        "[HLV] Result r=0", "[HLV] First ARMED spin used gathered list; clearing fixed set.",
        "[HLV] LOSS: advance step -> 1",
        status(15, A, 1, 2.0), "set=[0, 22, 19]", "[HLV] Bet placed on [19, 22, 0] | total=6.0",
        "[HLV] Result r=0", "[HLV] WIN, payout=72.0, balance=226.0", "[HLV] -> WAIT_REPEATER (auto)",
        status(16, WR, 0, 1.0), "set=[0, 0, 22]",
    ]


@pytest.mark.parametrize("after, gathered", [(7, [4, 7]), (4, [4]), ("x", [4])])
def test_single_number_repeats_at_once_and_gathers_on_the_next(host, after, gathered):
    # N 1: 4 arms, 4 wins, 4 again is a repeater, the next result completes.
    host.table(results=[4, 4, 4, after, 30], bet_time_closed=[False, False])
    host.play_until_end([True, 1], goal=200)
    tagged = [l for l in host.log.lines() if not l.startswith("[HLV] Spin=")
              and any(w in l for w in ("GATHER", "repeater", "prev_window", "Bet placed"))]
    handled = (f"[HLV] GATHER add: 7 -> gather_list={gathered}" if after == 7
               else f"[HLV] GATHER dup/ignored: {-1 if after == 'x' else after} | gather_list={gathered}")
    assert tagged == [
        "[HLV] Bet placed on [4] | total=1.0",
        "[HLV] WAIT_REPEATER | prev_window=[4] | r=4",
        "[HLV] repeater occurred: r=4 in set",
        "[HLV] GATHER start from repeater: gather_list=[4]",
        handled,
        f"[HLV] GATHER complete -> ARMED with gathered set {gathered}",
        f"[HLV] Bet placed on {gathered} | total={float(len(gathered))}",
    ]


def test_gathered_list_dropped_when_its_pass_could_not_bet(host):
    # N 2: 3 arms with [1, 3]; 3 wins; 3 repeats; 8 completes [3, 8]; the
    # table refuses bets at that pass's betting point but a result is read,
    # so the gathered list is dropped unplayed.
    host.table(results=[1, 3, 3, 3, 8, 11, 30], bet_time_closed=[False, False],
               can_I_bet=[True, True] * 5 + [False, True])
    host.play_until_end([True, 2], goal=200)
    lines = host.log.lines()
    start = lines.index("[HLV] GATHER complete -> ARMED with gathered set [3, 8]")
    assert lines[start:start + 8] == [
        "[HLV] GATHER complete -> ARMED with gathered set [3, 8]",
        "[HLV] Spin=6 | state=ARMED | step=0/0 | stake_per_nb=1.0", "set=[8, 3]",
        "[HLV] Result r=11", "[HLV] First ARMED spin used gathered list; clearing fixed set.",
        "[HLV] Spin=7 | state=ARMED | step=0/0 | stake_per_nb=1.0", "set=[11, 8]",
        "[HLV] Bet placed on [8, 11] | total=2.0",
    ]


DISPLAY = [20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32]  # positions 13 .. 1


@pytest.mark.parametrize("script, reads, window", [
    # Both checks truthy: the thirteen shown, then the newest once more,
    # kept only when it differs.
    (dict(results=DISPLAY + [32]), list(range(13, 0, -1)) + [1], DISPLAY[::-1]),
    (dict(results=DISPLAY + [33]), list(range(13, 0, -1)) + [1], [33] + DISPLAY[::-1]),
    (dict(results=DISPLAY[:-1] + ["x", "y"]), list(range(13, 0, -1)) + [1], DISPLAY[-2::-1]),
    # Betting never closed: nothing read.
    (dict(bet_time_closed=[False, False]), [], []),
    # Only the second check finds a decided spin.
    (dict(results=[9], bet_time_closed=[False, True]), [1], [9]),
    (dict(results=[9], can_I_bet=[False, True]), [1], [9]),
])
def test_seeding(host, script, reads, window):
    # The first pass's result is the one the script does not hold.
    host.table(**script)
    host.play_until_end([True, 20], goal=200)
    assert [e[1][2] for e in host.log.calls("result_check")] == reads + [1]
    assert host.log.lines()[-1] == f"set={window}"
    assert host.log.lines()[-2].startswith("[HLV] Spin=1 | state=WAIT_UNIQUES")


def test_seeding_calls_and_pauses(host):
    host.table(results=DISPLAY + [5], can_I_bet=[True, False])
    host.play_until_end([True, 13], goal=200)
    assert host.log[2:21] == [
        ("bet_time_closed", (C, T)), sleep(0.2), ("can_I_bet", (C, T)),
        *[("result_check", (C, T, p)) for p in range(13, 0, -1)],
        ("bet_time_closed", (C, T)), sleep(0.2), ("can_I_bet", (C, T)),
    ]
    # Thirteen distinct numbers arm a play that needs thirteen.
    assert host.log[21] == line("[HLV] Seed -> enough uniques, state=ARMED")
