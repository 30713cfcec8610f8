"""The host's records of plays, kept as files under one data folder.

- records.csv: one row per play, the nine fields the strategy hands over;
- balance_series.csv: the spin and balance series of each play, one row each;
- outbox/: each report e-mail as an RFC 5322 message file. Nothing is sent.
"""

import csv
import email.message
import email.policy
import email.utils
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


class Records:
    """Appends a host's records under data_dir; remembers the current play's."""

    def __init__(self, data_dir):
        self.folder = pathlib.Path(data_dir)
        self.records_path = self.folder / "records.csv"
        self.series_path = self.folder / "balance_series.csv"
        self.outbox = self.folder / "outbox"
        self.play = None
        self._series_calls = 0
        self.last_record = None
        self.last_email = None

    def begin_play(self, name):
        """Names the play whose records follow."""
        self.play = name
        self._series_calls = 0
        self.last_record = None
        self.last_email = None

    def _append(self, path, row, header=None):
        self.folder.mkdir(parents=True, exist_ok=True)
        new = not path.exists() or path.stat().st_size == 0
        with open(path, "a", newline="", encoding="utf-8") as f:
            writer = csv.writer(f)
            if new and header:
                writer.writerow(header)
            writer.writerow(row)

    def save_balance(self, values):
        name = SERIES_NAMES[self._series_calls % 2]
        self._series_calls += 1
        self._append(self.series_path, [self.play, name, *values],
                     header=["play", "series", "values..."])

    def save_data(self, record):
        record = list(record)
        self._append(self.records_path, record, header=RECORD_FIELDS)
        self.last_record = record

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
        self.outbox.mkdir(parents=True, exist_ok=True)
        stem = f"{self.play or 'play'}-{outcome}".replace(" ", "_").replace("/", "_")
        path = self.outbox / f"{stem}.eml"
        n = 1
        while path.exists():
            n += 1
            path = self.outbox / f"{stem}-{n}.eml"
        path.write_bytes(msg.as_bytes())
        self.last_email = path
        return path
