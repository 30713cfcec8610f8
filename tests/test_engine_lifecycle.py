import pytest

import Halvern

from expected_steps import *  # noqa: F403
from recording_host import ARGS, ScriptEnd, always, host  # noqa: F401


def test_automatic_play_from_first_pass_to_records(host):
    # No seeding; 5 then 8 give two distinct numbers, the armed pass backs
    # [5, 8] and 8 wins, which reaches the goal.
    host.table(results=[5, 8, 8], bet_time_closed=[False, False])
    assert host.play([True, 2, [1]]) is None
    assert host.log == [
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
    ]
