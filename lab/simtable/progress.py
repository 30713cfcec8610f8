"""A play's progress on the terminal, and Ctrl-C as a player at the table means it.

The progress of a play in real time, or of one whose log is not shown, is
spins dealt of the table's N, the balance at the table and the strategy's
current step and state, read from the status line it prints before every
bet. It is redrawn after every settled spin, so in real time at least once
per round. Where the output is not a terminal, plain lines stand in for the
bar: one a round in real time, and in virtual time, where the log is not
shown, one every few seconds.

Ctrl-C once closes the table as its last spin would: the strategy's next
stake is refused, it ends its play normally and the records, chart and e-mail
are written; on a real clock the rounds until then are dealt without waiting.
Ctrl-C again stops at once, and nothing of the play is recorded.
"""

import contextlib
import re
import signal
import sys
import time

from rich.console import Console
from rich.progress import BarColumn, Progress, TextColumn, TimeElapsedColumn

from simtable import placement
from simtable import table as table_mod

# The strategy's status line: "[HLV] Spin=3 | state=ARMED | step=2/6 | stake_per_nb=0.2".
_STATUS = re.compile(r"\[HLV\] Spin=\d+ \| state=(\S+) \| step=(\d+/\d+) ")
PLAIN_EVERY_SECONDS = 2.0  # virtual time, output not a terminal


def make_console(stderr=False):
    """A rich console; one that is not a terminal (a log file, a pipe) gets wide lines."""
    # The stream itself, taken now: a console that looked up sys.stdout as it
    # prints would find the play's own redirection of it and write into itself.
    made = Console(file=sys.stderr if stderr else sys.stdout, highlight=False)
    if not made.is_terminal:
        made.width = 200
    return made


class PlayProgress:
    """What a play has come to so far, shown as it goes."""

    def __init__(self, setup, console=None, *, log_shown=False):
        # A shown log goes above the bar on stdout; otherwise the bar is drawn on stderr.
        self.console = console or make_console(stderr=not log_shown)
        self.setup = setup
        self.log_shown = log_shown
        self.spin = 0
        self.balance = table_mod.money(placement.to_cents(setup.balance))
        self.step = "-"
        self.state = "-"
        self.notes = []  # lines to print at the next redraw (written there, not in a signal handler)
        # A virtual play whose log is shown is over in a moment: its log is its progress.
        self.live = self.console.is_terminal and (setup.real_time or not log_shown)
        self._last_plain = None
        self._progress = Progress(
            TextColumn("{task.description}"), BarColumn(), TextColumn("{task.fields[text]}"),
            TimeElapsedColumn(), console=self.console, disable=not self.live,
            redirect_stdout=log_shown, redirect_stderr=False, transient=False)
        self._task = None

    def text(self):
        return (f"spin {self.spin}/{self.setup.spins} · balance {self.balance} · "
                f"step {self.step} · {self.state}")

    def on_line(self, line):
        match = _STATUS.search(line)
        if match:
            self.state, self.step = match.group(1), match.group(2)

    def on_spin(self, table):
        self.spin = table.spin
        self.balance = table_mod.money(table.account)
        if table.closing:
            self.state = "table closed"
        self._show()

    def note(self, text):
        self.notes.append(text)

    def _show(self):
        for text in self.notes:
            self.console.print(text, markup=False, highlight=False)
        self.notes.clear()
        if self.live:
            self._progress.update(self._task, completed=min(self.spin, self.setup.spins), text=self.text())
            return
        if self.setup.real_time:
            self.console.print(self.text(), markup=False, highlight=False)
            return
        now = time.monotonic()
        if not self.log_shown and (self._last_plain is None or now - self._last_plain >= PLAIN_EVERY_SECONDS):
            self._last_plain = now
            self.console.print(self.text(), markup=False, highlight=False)

    @contextlib.contextmanager
    def watch(self, table):
        with self._progress:
            self._task = self._progress.add_task(self.setup.name, total=self.setup.spins, text=self.text())
            try:
                yield self
            finally:
                if self.live or self.notes:
                    self._show()


# A SIGTERM (a service manager's stop, a kill without -9) is taken as a
# Ctrl-C: the table closes and the play ends and is recorded.
SIGNALS = (signal.SIGINT, signal.SIGTERM)


class CtrlC:
    """Holds SIGINT and SIGTERM for the length of a play: once closes its table, twice stops at once."""

    REASON = "Ctrl-C"

    def __init__(self, say=print):
        self.say = say
        self.pressed = 0
        self.table = None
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
        finally:
            self.table = None
