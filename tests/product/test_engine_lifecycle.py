import pytest

import Halvern
from tests.product.expected_steps import *  # noqa: F403
from tests.product.recording_host import ARGS, ScriptEnd, always, host  # noqa: F401


def test_automatic_play_from_first_pass_to_records(host):
    # No seeding; 5 then 8 give two distinct numbers, the armed pass backs
    # [5, 8] and 8 wins, which reaches the goal.
    host.table(results=[5, 8, 8], bet_time_closed=[False, False])
    assert host.play([True, 2, [1]]) is None
    assert typed(host.log) == typed([
        line("[HLV] Mode=AUTO | N=2 | progression=[1]"),
        ("is_light", (C, T)),
        *no_seeding(),
        *pass_head(1, "WAIT_UNIQUES", 0, 0, 1.0, []),
        *betting_point(), *dummy_coin(100),
        *result(5),
        *pass_head(2, "WAIT_UNIQUES", 0, 0, 1.0, [5]),
        *betting_point(), *dummy_coin(100),
        *result(8),
        line("[HLV] WAIT_UNIQUES -> ARMED (have N uniques)"),
        *pass_head(3, "ARMED", 0, 0, 1.0, [8, 5]),
        *limit_check(),
        *betting_point(), *old_way_bet([5, 8], 2.0, 1.0, 100),
        *result(8),
        line("[HLV] WIN, payout=36.0, balance=134.0"),
        line("[HLV] -> WAIT_REPEATER (auto)"),
        *end_of_play([0, 1, 2, 3], [100, 100, 100, 134.0], "Won"),
    ])


def test_graph_shown_and_duration_truncated(host, monkeypatch):
    # Manual [7], goal 50: a win, a pass waiting for 7 with the dummy coin, a
    # second win. The light state holds once: 7.1 s, and the duration is
    # 7.9 s, handed over as 7 whole seconds.
    monkeypatch.setenv("HALVERN_FROM_ADDR", "reports@maker.example")
    host.table(results=[7, 7, 7], is_light=[True], bet_time_closed=[False, False])
    host.play([False, [7], [1]], goal=50, liveStats=1)
    assert typed(host.log) == typed([
        line("[HLV] Mode=MANUAL | list=[7] | progression=[1]"),
        ("is_light", (C, T)), ("mute", (C, T)), ("speak_message", ()), sleep(7), ("speak_message", ()), sleep(0.1),
        ("is_light", (C, T)),
        ("LiveGraph", ("Live Stats", "Halvern", "assets/Wheelhand_logo.ico", 100)),
        ("update_graph", ("Halvern", [0], [100], 0)), ("keep_alive", ()),
        *no_seeding(),
        *pass_head(1, "ARMED", 0, 0, 1.0, []), *limit_check(), *betting_point(),
        ("update_graph", ("Halvern", [0], [100], 1.0)), ("keep_alive", ()),
        *old_way_bet([7], 1.0, 1.0, 100),
        *result(7),
        line("[HLV] MANUAL WIN, payout=36.0, balance=135.0"),
        line("[HLV] -> WAIT_REPEATER (manual, trigger=any in fixed list)"),
        *pass_head(2, "WAIT_REPEATER", 0, 0, 1.0, [7]), *betting_point(),
        ("update_graph", ("Halvern", [0, 1], [100, 135.0], 0.0)), ("keep_alive", ()),
        *dummy_coin(135.0),
        *result(7),
        line("[HLV] MANUAL WAIT_REPEATER: r=7 | fset=[7]"),
        line("[HLV] MANUAL trigger (in list): r=7 -> ARMED"),
        *pass_head(3, "ARMED", 0, 0, 1.0, [7, 7]), *limit_check(), *betting_point(),
        ("update_graph", ("Halvern", [0, 1, 2], [100, 135.0, 135.0], 1.0)), ("keep_alive", ()),
        *old_way_bet([7], 1.0, 1.0, 135.0),
        *result(7),
        line("[HLV] MANUAL WIN, payout=36.0, balance=170.0"),
        line("[HLV] -> WAIT_REPEATER (manual, trigger=any in fixed list)"),
        ("update_graph", ("Halvern", [0, 1, 2, 3], [100, 135.0, 135.0, 170.0], 0)), ("keep_alive", ()),
        *end_of_play([0, 1, 2, 3], [100, 135.0, 135.0, 170.0], "Won", goal=50, duration="7 s",
                     from_addr="reports@maker.example"),
        ("run", ()),
    ])


def test_light_state_waited_out_with_one_mute_and_two_notices(host):
    host.table(is_light=[True, True, True], bet_time_closed=[ScriptEnd()])
    host.play_until_end([True, 5])
    assert host.log[1:] == [
        ("is_light", (C, T)), ("mute", (C, T)), ("speak_message", ()), sleep(7), ("speak_message", ()), sleep(0.1),
        ("is_light", (C, T)), sleep(0.1),
        ("is_light", (C, T)), sleep(0.1),
        ("is_light", (C, T)),
        ("bet_time_closed", (C, T)),
    ]


@pytest.mark.parametrize("number", [[False], [False, [40, -1]]])
def test_manual_play_with_no_number_ends_at_once(host, number):
    host.table()
    host.play(number)
    assert typed(host.log[1:]) == typed([
        ("is_light", (C, T)),
        line("[HLV] Manual list is empty: no number to play; ending the play."),
        *end_of_play([0], [100], "Tied"),
    ])
    assert host.log[0] == line("[HLV] Mode=MANUAL | list=[] | progression=[1.0]")


@pytest.mark.parametrize("args, kwargs", [
    (("C", "T", "USD", 1, 100, 20, 50, [False], "to", "v1"), {}),
    (("C", "T", "USD", 1, 100, 20, 50, [False], "to", "v1", False, "extra"), {}),
    (("C", "T", "USD", 1, 100, 20, 50, [False], "to", "v1"), {"live_stats": False}),
    (("C", "T", "USD", 1, 100, 20, 50, [False], "to", "v1", False), {"casino": "C"}),
])
def test_wrong_calls_raise_type_error_before_anything(host, args, kwargs):
    with pytest.raises(TypeError):
        Halvern.Halvern_Strategy(*args, **kwargs)
    assert host.log == []


def test_positional_call_plays(host):
    host.table()
    assert Halvern.Halvern_Strategy("C", "T", "USD", 1, 100, 20, 50, [False], "me@example.org", "v1", False) is None
    assert host.log.calls("send_email")[0][1][3] == "Tied"


# The settings list as the host may pass it. The table shows 1..13 (13 the
# newest) and then stops the play at the first pass's betting point.
SEEDED = list(range(1, 14)) + [13]


@pytest.mark.parametrize("number, lines", [
    ([True, 50, [1, 2, 4]], ["[HLV] Mode=AUTO | N=37 | progression=[1, 2, 4]",
                             "[HLV] Spin=1 | state=WAIT_UNIQUES | step=0/2 | stake_per_nb=1.0",
                             f"set={list(range(13, 0, -1))}"]),
    ((True, 3), ["[HLV] Mode=AUTO | N=3 | progression=[1.0]",
                 "[HLV] Seed -> enough uniques, state=ARMED",
                 "[HLV] Spin=1 | state=ARMED | step=0/0 | stake_per_nb=1.0", "set=[13, 12, 11]"]),
    ([1, 0], ["[HLV] Mode=AUTO | N=1 | progression=[1.0]", "[HLV] Seed -> enough uniques, state=ARMED",
              "[HLV] Spin=1 | state=ARMED | step=0/0 | stake_per_nb=1.0", "set=[13]"]),
    ([1, "x"], ["[HLV] Mode=AUTO | N=5 | progression=[1.0]", "[HLV] Seed -> enough uniques, state=ARMED",
                "[HLV] Spin=1 | state=ARMED | step=0/0 | stake_per_nb=1.0", "set=[13, 12, 11, 10, 9]"]),
    ([1], ["[HLV] Mode=AUTO | N=5 | progression=[1.0]", "[HLV] Seed -> enough uniques, state=ARMED",
           "[HLV] Spin=1 | state=ARMED | step=0/0 | stake_per_nb=1.0", "set=[13, 12, 11, 10, 9]"]),
    ("ab", ["[HLV] Mode=AUTO | N=5 | progression=[1.0]", "[HLV] Seed -> enough uniques, state=ARMED",
            "[HLV] Spin=1 | state=ARMED | step=0/0 | stake_per_nb=1.0", "set=[13, 12, 11, 10, 9]"]),
    ([True, 40, [0, -1, "2", 3.5]], ["[HLV] Mode=AUTO | N=37 | progression=[0, -1, '2', 3.5]",
                                     "[HLV] Spin=1 | state=WAIT_UNIQUES | step=0/1 | stake_per_nb=2.0",
                                     f"set={list(range(13, 0, -1))}"]),
    ([True, 40, [0, -1]], ["[HLV] Mode=AUTO | N=37 | progression=[0, -1]",
                           "[HLV] Spin=1 | state=WAIT_UNIQUES | step=0/0 | stake_per_nb=1.0",
                           f"set={list(range(13, 0, -1))}"]),
    ([True, 40, ["x", 2]], ["[HLV] Mode=AUTO | N=37 | progression=['x', 2]",
                            "[HLV] Spin=1 | state=WAIT_UNIQUES | step=0/0 | stake_per_nb=1.0",
                            f"set={list(range(13, 0, -1))}"]),
    ([False, [3, "17", 3, 40, -1, 0], [2]], ["[HLV] Mode=MANUAL | list=[3, 17, 0] | progression=[2]",
                                             "[HLV] Spin=1 | state=ARMED | step=0/0 | stake_per_nb=2.0",
                                             "set=[13, 12, 11, 10, 9]"]),
    ([False, [3, "a"]], ["[HLV] Mode=MANUAL | list=[0] | progression=[1.0]",
                         "[HLV] Spin=1 | state=ARMED | step=0/0 | stake_per_nb=1.0", "set=[13, 12, 11, 10, 9]"]),
    ([False, 7, "24"], ["[HLV] Mode=MANUAL | list=[7] | progression=24",
                        "[HLV] Spin=1 | state=ARMED | step=0/1 | stake_per_nb=2.0", "set=[13, 12, 11, 10, 9]"]),
])
def test_settings_list_read_leniently(host, number, lines):
    host.table(results=SEEDED, can_I_bet=[True, True, ScriptEnd()])
    host.play_until_end(number, goal=1000)
    assert host.log.lines() == lines


def test_settings_that_cannot_be_read_fail_before_any_host_call(host):
    host.table()
    with pytest.raises(TypeError):
        host.play(7)
    assert host.log == []


@pytest.mark.parametrize("env, sender", [
    (None, "support@halvern.example"), ("", "support@halvern.example"), ("desk@maker.example", "desk@maker.example"),
])
def test_report_sender_is_configurable(host, monkeypatch, env, sender):
    if env is not None:
        monkeypatch.setenv("HALVERN_FROM_ADDR", env)
    host.table()
    host.play([False])
    assert host.log.calls("send_email")[0][2] == {"from_addr": sender}
