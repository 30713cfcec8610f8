"""The host's main module as the strategy sees it, over a simulated table.

Every operation a strategy calls is a module-level function here, as the host
names it, acting on the table the player is seated at (seat()) and on the
host's records. Importing the module has no side effects; an operation called
while no table is seated raises LookupError.
"""

import shutil
import subprocess
import threading

from simtable import records as _records_mod


class _Seat(threading.local):
    """Who sits where, per thread: a play seated in one thread (the live
    server's play) and a question of the odds seated in another (a page's
    best chip) each meet their own table, and neither unseats the other."""

    table = None
    records = None
    speech = False


_seat = _Seat()

NOTICE = "The table's light is on: play waits until it goes off."


def seat(table, records, *, speech=False):
    """Seats the player at table; records receive the plays that follow."""
    _seat.table, _seat.records, _seat.speech = table, records, speech
    table.used = False  # what the player does from this seat on


def leave():
    _seat.table = _seat.records = None


def _at(casino, table):
    seated = _seat.table
    if seated is None:
        raise LookupError("no table is open: seat the player first")
    profile = seated.profile
    if casino != profile.casino or table != profile.name:
        raise LookupError(f"no table {table!r} open at {casino!r} "
                          f"(open: {profile.name!r} at {profile.casino!r})")
    seated.used = True
    return seated


def _book():
    if _seat.records is None:
        raise LookupError("no records folder is open: seat the player first")
    return _seat.records


# Chips, limits and advice ------------------------------------------------

def get_base_units(casino, table, currency):
    return list(_at(casino, table).profile.chips)


def max_bets(casino, table):
    return _at(casino, table).limits()


def optimize_bet_placement(casino, table, currency, count, total, version):
    return _at(casino, table).plan(count, total)


def find_best_combination(casino, table, currency, stake, version):
    return _at(casino, table).combination(stake)


# Clicks ------------------------------------------------------------------

def click_at_base_unit(casino, table, currency, base_unit, balance, initial_balance, version):
    return _at(casino, table).select_chip(base_unit, balance)


def click_on_number(casino, table, number):
    return _at(casino, table).chip_on_number(number)


def click_at_double(casino, table, initial_balance, version):
    return _at(casino, table).double()


def click_on_black(casino, table):
    return _at(casino, table).chip_on_black()


def click_at_undo(casino, table, balance, initial_balance):
    return _at(casino, table).undo()


def click_on_six(casino, table, double_street):
    return _at(casino, table).chip_on_double_street(double_street)


# The round ---------------------------------------------------------------

def bet_time_closed(casino, table):
    return _at(casino, table).wait_for_close()


def can_I_bet(casino, table):
    return _at(casino, table).wait_for_bets()


def result_check(casino, table, position):
    return _at(casino, table).result(position)


# The room ----------------------------------------------------------------

def is_light(casino, table):
    return _at(casino, table).is_light()


def mute(casino, table):
    _at(casino, table)  # a simulated table has no sound; only the seat is checked
    print("[table] sound muted")


def speak_message():
    print("[table] notice: " + NOTICE)
    if _seat.speech and shutil.which("espeak-ng"):
        try:
            subprocess.run(["espeak-ng", NOTICE], timeout=30, check=False,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        except (OSError, subprocess.SubprocessError):
            pass  # Speech is a courtesy; the printed notice stands.


def format_time(seconds):
    return _records_mod.format_duration(seconds)


# Records -----------------------------------------------------------------

def save_balance(values):
    _book().save_balance(values)


def save_data(record):
    _book().save_data(record)


def send_email(casino, table, to_addr, outcome, currency, base_unit, initial_balance,
               balance, goal, duration, strategy, from_addr=None):
    return _book().send_email(casino, table, to_addr, outcome, currency, base_unit,
                              initial_balance, balance, goal, duration, strategy,
                              from_addr=from_addr or "unknown-sender@simtable.invalid")
