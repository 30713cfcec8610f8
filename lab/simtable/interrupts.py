"""Ctrl-C as a player at the table means it.

One play: once closes its table as its last spin would, so the strategy's
next stake is refused, it ends its play normally and everything is
recorded; on a real clock the rounds until then are dealt without waiting.
Twice stops at once, and nothing of the play is recorded; once the play is
over and its records are being written, a press no longer stops anything.

Many plays: once stops handing out plays and lets those under way finish;
twice gives them up. The pool's workers ignore it, leaving it to the parent.

A SIGTERM (a service manager's stop, a kill without -9) is taken as a
Ctrl-C, so a play ended that way ends and is recorded too.
"""

import contextlib
import signal
import threading

SIGNALS = (signal.SIGINT, signal.SIGTERM)


class CtrlC:
    """Holds SIGINT and SIGTERM for the length of a play: once closes its table, twice stops at once.

    Once the strategy's play is over (the table let go of by watch), its
    records are being written: a press then stops nothing, so that the
    records are written whole and the summary is told, and it is only
    counted (the command still ends with 130)."""

    REASON = "Ctrl-C"

    def __init__(self, say=print):
        self.say = say
        self.pressed = 0
        self.table = None
        self.writing = False
        self._previous = None

    def __enter__(self):
        self._previous = {number: signal.signal(number, self._handler) for number in SIGNALS}
        return self

    def __exit__(self, *exc):
        for number, previous in self._previous.items():
            signal.signal(number, previous)
        return False

    def _handler(self, signum, frame):
        self.pressed += 1
        if self.writing:
            self.say("Ctrl-C: the play is over and its records are being written; they are written whole.")
            return
        if self.pressed > 1:
            raise KeyboardInterrupt
        self.say("Ctrl-C: the table closes now and the play ends at its next stake; "
                 "Ctrl-C again stops at once, with nothing recorded.")
        if self.table is not None:
            self.table.close(self.REASON)

    @contextlib.contextmanager
    def watch(self, table):
        """The table that a first Ctrl-C closes (at once, if it was pressed already)."""
        self.table = table
        if self.pressed:
            table.close(self.REASON)
        try:
            yield self
            self.writing = True
        finally:
            self.table = None


def ignore_interrupt():
    # Ctrl-C reaches every process of the terminal's group: the pool's
    # workers leave it to the parent, which finishes the plays under way.
    signal.signal(signal.SIGINT, signal.SIG_IGN)


@contextlib.contextmanager
def ignored():
    """Ctrl-C ignored for the block (in the main thread; elsewhere none is caught)."""
    if threading.current_thread() is not threading.main_thread():
        yield
        return
    previous = signal.signal(signal.SIGINT, signal.SIG_IGN)
    try:
        yield
    finally:
        signal.signal(signal.SIGINT, previous)


@contextlib.contextmanager
def stop_on_interrupt(stop, *, on_first=None):
    """The first Ctrl-C sets stop (the plays under way are finished); a
    second one raises KeyboardInterrupt at once."""
    def handler(signum, frame):
        if stop.is_set():
            raise KeyboardInterrupt
        stop.set()
        if on_first is not None:
            on_first()

    try:
        previous = {number: signal.signal(number, handler) for number in SIGNALS}
    except ValueError:  # not the main thread: no signals to catch here
        yield
        return
    try:
        yield
    finally:
        for number, earlier in previous.items():
            signal.signal(number, earlier)
