"""The host's records of plays, kept as files under one data folder.

- records.csv: one row per play, the nine fields the strategy hands over;
- balance_series.csv: the spin and balance series of each play, one row each;
- outbox/: each report e-mail as an RFC 5322 message file. Nothing is sent.
"""

import collections
import csv
import email.message
import email.policy
import email.utils
import io
import pathlib

RECORD_FIELDS = ("date", "casino", "strategy", "base_unit", "initial_balance",
                 "goal", "balance", "outcome", "duration")
SERIES_NAMES = ("spins", "balances")


def format_duration(seconds):
    """Whole seconds as H:MM:SS."""
    seconds = int(seconds)
    sign = "-" if seconds < 0 else ""
    hours, rest = divmod(abs(seconds), 3600)
    minutes, secs = divmod(rest, 60)
    return f"{sign}{hours}:{minutes:02d}:{secs:02d}"


Record = collections.namedtuple("Record", RECORD_FIELDS)


class Records:
    """The host's records of the current play, kept until written.

    The strategy hands over its series, its record and its report during the
    play; they are kept in memory and written under a data folder only by
    write(), so a play that is not to be recorded (a backtest, a test) leaves
    nothing, and an interrupted one leaves no half-written file.
    """

    def __init__(self):
        self.begin_play(None)

    def begin_play(self, name):
        """Names the play whose records follow."""
        self.play = name
        self.series = {}  # series name -> values, as handed over
        self.last_record = None
        self.last_message = None  # (file stem, RFC 5322 bytes)

    def save_balance(self, values):
        self.series[SERIES_NAMES[len(self.series) % 2]] = list(values)

    def save_data(self, record):
        self.last_record = Record(*record)

    def send_email(self, casino, table, to_addr, outcome, currency, base_unit,
                   initial_balance, balance, goal, duration, strategy, from_addr):
        msg = email.message.EmailMessage(policy=email.policy.SMTP)
        msg["From"] = str(from_addr)
        msg["To"] = str(to_addr)
        msg["Subject"] = f"{strategy} at {casino} / {table}: {outcome}"
        msg["Date"] = email.utils.formatdate(localtime=True)
        msg["Message-ID"] = email.utils.make_msgid(domain="simtable.invalid")
        msg.set_content("\n".join([
            f"Strategy: {strategy}",
            f"Casino: {casino}",
            f"Table: {table}",
            f"Outcome: {outcome}",
            f"Currency: {currency}",
            f"Base unit: {base_unit}",
            f"Initial balance: {initial_balance}",
            f"Final balance: {balance}",
            f"Goal: {goal}",
            f"Duration: {duration}",
        ]) + "\n")
        self.last_message = (f"{self.play or 'play'}-{outcome}", msg.as_bytes())

    def write(self, data_dir):
        """Writes what the play handed over under data_dir; returns the e-mail's path, if any."""
        folder = Paths(data_dir)
        for name in SERIES_NAMES:
            if name in self.series:
                _append(folder.series, [self.play, name, *self.series[name]],
                        header=["play", "series", "values..."])
        if self.last_record is not None:
            _append(folder.records, self.last_record, header=RECORD_FIELDS)
        if self.last_message is None:
            return None
        stem, raw = self.last_message
        stem = stem.replace(" ", "_").replace("/", "_")
        folder.outbox.mkdir(parents=True, exist_ok=True)
        path = folder.outbox / f"{stem}.eml"
        n = 1
        while path.exists():
            n += 1
            path = folder.outbox / f"{stem}-{n}.eml"
        path.write_bytes(raw)
        return path


class Paths:
    """The files of a data folder."""

    def __init__(self, data_dir):
        self.folder = pathlib.Path(data_dir)
        self.records = self.folder / "records.csv"
        self.series = self.folder / "balance_series.csv"
        self.outbox = self.folder / "outbox"
        self.charts = self.folder / "charts"


def _append(path, row, header=None):
    """One CSV row, written whole: a header first in a new file."""
    path.parent.mkdir(parents=True, exist_ok=True)
    new = not path.exists() or path.stat().st_size == 0
    buffer = io.StringIO()
    writer = csv.writer(buffer)
    if new and header:
        writer.writerow(header)
    writer.writerow(row)
    with open(path, "a", newline="", encoding="utf-8") as f:
        f.write(buffer.getvalue())
