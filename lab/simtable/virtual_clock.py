"""Clocks for the simulated table, and the switch that lends one to a play.

A play paces itself with time.sleep and measures itself with time.time. In
virtual time those two are replaced, for the length of the play, by a clock
that jumps forward instead of waiting, so an evening at the table takes a
moment; the table's own waits advance the same clock.
"""

import contextlib
import threading
import time as _time

# Taken at import, before any play can replace them.
_real_time = _time.time
_real_sleep = _time.sleep


class VirtualClock:
    """Seconds since the epoch that advance only when someone waits."""

    def __init__(self, start=None):
        self._now = float(_real_time() if start is None else start)

    def time(self):
        return self._now

    def sleep(self, seconds):
        if seconds < 0:
            # As time.sleep refuses it.
            raise ValueError("sleep length must be non-negative")
        self._now += seconds

    def hurry(self):
        """A virtual clock never waits: nothing to hurry."""

    virtual = True


def real_time():
    """The wall clock, whatever clock a play has been lent."""
    return _real_time()


class PacedClock(VirtualClock):
    """Virtual time that also waits for real: pace seconds for each second it advances.

    At a pace of 0.1 a table whose rounds last 30 s deals one every 3 s, and
    every pause of the player's shrinks alike. hurry() ends the real waits,
    the one under way included, so what is left of a play runs at once.
    """

    def __init__(self, pace, start=None):
        super().__init__(start)
        self.pace = pace
        self._hurried = threading.Event()

    def sleep(self, seconds):
        if seconds > 0 and self.pace > 0:
            self._hurried.wait(seconds * self.pace)
        super().sleep(seconds)

    def hurry(self):
        self._hurried.set()


class RealClock:
    """The wall clock: waits really wait, until the clock is hurried.

    A table that closes early (the player pressed Ctrl-C) deals the rounds
    that are left without waiting for them: from hurry() on, the clock jumps
    forward as a virtual one does. Waits are taken in short slices so that a
    hurry called from a signal handler cuts the current one short.
    """

    SLICE = 0.1

    def __init__(self):
        self._hurried_now = None

    def time(self):
        return _real_time() if self._hurried_now is None else self._hurried_now

    def sleep(self, seconds):
        if seconds < 0:
            raise ValueError("sleep length must be non-negative")
        end = _real_time() + seconds
        while self._hurried_now is None:
            left = end - _real_time()
            if left <= 0:
                return
            _real_sleep(min(self.SLICE, left))
        # Hurried before or during the wait: what is left of it passes at once.
        self._hurried_now += max(0.0, end - _real_time())

    def hurry(self):
        if self._hurried_now is None:
            self._hurried_now = _real_time()

    virtual = False


@contextlib.contextmanager
def lent_to_play(clock, before_sleep=None):
    """Makes time.time and time.sleep the clock's own while the block runs.

    before_sleep, if given, is called before each sleep (and may raise to end
    the play's wait).
    A real clock keeps the wall clock's time and waits until it is hurried;
    from then on the player's own pauses pass at once too, so a table closed
    early lets the play end without delay. The originals come back however
    the block ends.
    """
    saved = (_time.time, _time.sleep)
    sleep = clock.sleep
    if before_sleep is not None:
        def sleep(seconds):
            before_sleep()
            clock.sleep(seconds)
    _time.time, _time.sleep = clock.time, sleep
    try:
        yield clock
    finally:
        _time.time, _time.sleep = saved
