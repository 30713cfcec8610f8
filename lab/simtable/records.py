"""The host's records of plays, kept as files under one data folder.

- records.csv: one row per play, the nine fields the strategy hands over;
- plays.csv: one row per play, the host's own: which play, its settings and
  seed, why it stopped, what it came to, how long it took;
- balance_series.csv: the spin and balance series of each play, one row each;
- outbox/: each report e-mail as an RFC 5322 message file. Nothing is sent.

Every number is written one way: an amount with at least two decimals
(100.00, 0.10, 0.125), a count as a whole number, whatever type the strategy
or the command line handed over.
"""

import collections
import csv
import decimal
import email.message
import email.policy
import email.utils
import io
import numbers
import pathlib
import re

from simtable import files, virtual_clock

RECORD_FIELDS = ("date", "casino", "strategy", "base_unit", "initial_balance",
                 "goal", "balance", "outcome", "duration")
_RECORD_AMOUNTS = frozenset({"base_unit", "initial_balance", "goal", "balance"})
SERIES_NAMES = ("spins", "balances")
PLAY_FIELDS = ("play", "started", "casino", "table", "currency", "mode", "count", "numbers",
               "progression", "base_unit", "balance", "goal", "loss_limit", "spins_limit",
               "clock", "round_seconds", "seed", "outcome", "stop_reason", "final_balance",
               "net", "spins", "rounds", "bets", "largest_bet", "deepest_drawdown", "ledger",
               "real_seconds", "virtual_seconds")
_MAIL_OUTCOMES = ("Won", "Lost", "Tied", "Table_Limit")
_TWO_PLACES = decimal.Decimal("0.01")


def amount_text(value):
    """An amount with at least two decimals and no more than it holds: 100.00, 0.125.

    Floats are read by their shortest repr (0.1 is 0.10, not 0.1000000000000000055);
    values that are not numbers are written as str() writes them."""
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        return "" if value is None else str(value)
    exact = decimal.Decimal(repr(float(value))) if isinstance(value, float) else decimal.Decimal(value)
    if not exact.is_finite():
        return str(value)
    if exact.as_tuple().exponent > -2:
        # Only zeros are added, so the digits asked for are all the amount has
        # and its two decimals: the default 28 would refuse amounts from 1e26.
        digits = max(decimal.getcontext().prec, exact.adjusted() + 3)
        exact = exact.quantize(_TWO_PLACES, context=decimal.Context(prec=digits))
    return f"{exact:f}"


def record_row(record):
    """The strategy's record as the host writes it: amounts one way, the rest as handed over."""
    return [amount_text(v) if name in _RECORD_AMOUNTS else v for name, v in zip(RECORD_FIELDS, record)]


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
        self.last_message = None  # (file stem, header fields, time sent, body) of the report

    def save_balance(self, values):
        self.series[SERIES_NAMES[len(self.series) % 2]] = list(values)

    def save_data(self, record):
        self.last_record = Record(*record)

    def send_email(self, casino, table, to_addr, outcome, currency, base_unit,
                   initial_balance, balance, goal, duration, strategy, from_addr):
        # The message's fields are fixed now, at sending (its date too, on the
        # wall clock, not the time a virtual play had reached); the message
        # itself is put together only when written, so a play that is not
        # recorded (a backtest's) does not pay for it.
        headers = (
            ("From", str(from_addr)),
            ("To", str(to_addr)),
            ("Subject", f"{strategy} at {casino} / {table}: {outcome}"),
        )
        body = "\n".join([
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
        ]) + "\n"
        self.last_message = (outcome, headers, virtual_clock.real_time(), body)

    def stage(self, play_files, stem=None):
        """Stages what the play handed over among play_files (files.PlayFiles); returns the e-mail's path, if any.

        The e-mail is named stem-outcome.eml (stem: the play's free_stem, by default)."""
        folder = Paths(play_files.folder)
        for name in SERIES_NAMES:
            if name in self.series:
                values = self.series[name]
                if name == "balances":
                    values = [amount_text(v) for v in values]
                play_files.append(folder.series, csv_text([self.play, name, *values]),
                                  csv_text(["play", "series", "values..."]))
        if self.last_record is not None:
            play_files.append(folder.records, csv_text(record_row(self.last_record)), csv_text(RECORD_FIELDS))
        if self.last_message is None:
            return None
        outcome, headers, sent, body = self.last_message
        msg = email.message.EmailMessage(policy=email.policy.SMTP)
        for name, value in headers:
            msg[name] = value
        msg["Date"] = email.utils.formatdate(sent, localtime=True)
        msg["Message-ID"] = email.utils.make_msgid(domain="simtable.invalid")
        msg.set_content(body)
        stem = stem or free_stem(play_files.folder, self.play or "play")
        return play_files.new(folder.outbox / f"{stem}-{outcome.replace(' ', '_')}.eml", msg.as_bytes())

    def write(self, data_dir, stem=None):
        """Writes what the play handed over under data_dir, as one unit; returns the e-mail's path, if any."""
        files.recover(data_dir)
        play_files = files.PlayFiles(data_dir)
        email_path = self.stage(play_files, stem)
        play_files.commit()
        return email_path


def file_stem(text):
    """text as a file name's stem on every platform: only letters, digits, _ . -, and no leading dot."""
    return re.sub(r"[^A-Za-z0-9_.-]+", "_", text).lstrip(".") or "play"


def free_stem(data_dir, name):
    """The name a play's files take under data_dir: its own, or name-2, name-3, ... where an
    earlier play left files of that name, so that one play's chart and e-mail share one name."""
    folder = Paths(data_dir)
    base = file_stem(name)
    stem, n = base, 1
    while (folder.charts / f"{stem}.png").exists() or any(
            (folder.outbox / f"{stem}-{outcome}.eml").exists() for outcome in _MAIL_OUTCOMES):
        n += 1
        stem = f"{base}-{n}"
    return stem


class Paths:
    """The files of a data folder."""

    def __init__(self, data_dir):
        self.folder = pathlib.Path(data_dir)
        self.records = self.folder / "records.csv"
        self.plays = self.folder / "plays.csv"
        self.series = self.folder / "balance_series.csv"
        self.outbox = self.folder / "outbox"
        self.charts = self.folder / "charts"
        self.logs = self.folder / "logs"  # the demo's plays' whole logs


def stage_play(play_files, row):
    """The host's own record of a play (a dict keyed by PLAY_FIELDS), staged last: the play's commit."""
    play_files.append(Paths(play_files.folder).plays, csv_text([row[name] for name in PLAY_FIELDS]),
                      csv_text(PLAY_FIELDS))


def csv_text(row):
    """One CSV row as text, its line end included."""
    buffer = io.StringIO()
    csv.writer(buffer).writerow(row)
    return buffer.getvalue()
