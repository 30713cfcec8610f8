"""Values converted with float() are converted as the interpreter's float()
does it: a float subclass is asked for its own __float__."""
from tests.product.recording_host import ScriptEnd, always, host  # noqa: F401


class Reported(float):
    """A number that reports a different value when converted with float()."""

    def __float__(self):
        return 5.0


class Stake(float):
    """A base unit whose products and rounded values stay of its own kind,
    and whose float() is 1000.0."""

    def __mul__(self, other):
        return Stake(float.__mul__(self, other))

    __rmul__ = __mul__

    def __round__(self, n=None):
        return Stake(float.__round__(self, n))

    def __float__(self):
        return 1000.0


def test_progression_items_converted_with_float(host):
    host.table(can_I_bet=always(False), bet_time_closed=[False, False, False, ScriptEnd()])
    host.play_until_end([False, [7], [Reported(2.0)]])
    assert host.log.lines()[1] == "[HLV] Spin=1 | state=ARMED | step=0/0 | stake_per_nb=5.0"


def test_stake_converted_with_float_before_the_table_limit(host):
    # float() of the stake is 1000.0, above the straight-up maximum of 5:
    # the first stake is refused and nothing is placed.
    host.table(results=[30], bet_time_closed=[False, False], max_bets=always([5]))
    host.play([False, [7]], base_unit=Stake(1.0))
    assert not host.log.calls("optimize_bet_placement")
    assert host.log.calls("save_data")[0][1][0][7] == "Tied"
