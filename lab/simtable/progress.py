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
import time

from rich.progress import BarColumn, Progress, TextColumn, TimeElapsedColumn

from simtable import placement, reporting, summary
from simtable import table as table_mod

PLAIN_EVERY_SECONDS = 2.0  # virtual time, output not a terminal


class PlayProgress:
    """What a play has come to so far, shown as it goes."""

    def __init__(self, setup, console=None, *, log_shown=False):
        # A shown log goes above the bar on stdout; otherwise the bar is drawn on stderr.
        self.console = console or reporting.console(stderr=not log_shown)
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
        status = summary.status(line)
        if status:
            self.state, self.step = status["state"], status["step"]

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
