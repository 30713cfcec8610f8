"""The values a person types, checked where they are typed: at the command
line and on the live page alike.

The strategy reads its settings tolerantly (a value it cannot read falls back
to a default or is dropped, silently); a person is better served by a
refusal that names the value. Each check takes the text as typed and returns
the value, or raises ValueError with a one-line reason. Values that pass are
handed to the play unchanged, as the host's form would hand them over.
"""

import email.errors
import email.headerregistry
import math
import os
import pathlib
import re

# Items of a list typed into the form: commas, semicolons or spaces between.
_SEPARATORS = re.compile(r"[,;\s]+")
# The shortest round a table may be given: its betting window must hold the
# strategy's clicks (0.05 s a chip, 0.2 s a double press) and its spin the
# strategy's 0.2 s pause after betting closes, or results are missed.
MIN_ROUND_SECONDS = 5.0


def _number(text):
    try:
        value = float(text)
    except ValueError:
        raise ValueError(f"{text!r} is not a number") from None
    if not math.isfinite(value):
        raise ValueError(f"{text!r} is not a finite number")
    return value


def positive_number(text):
    value = _number(text)
    if value <= 0:
        raise ValueError(f"{text!r} is not a positive number")
    return value


def non_negative_number(text):
    value = _number(text)
    if value < 0:
        raise ValueError(f"{text!r} is negative")
    return value


# The most a sum of money may be: the table counts cents in floats and its
# records write them exactly, which holds with room to spare up to here. A
# larger amount would end a play in an overflow, half-way through its records.
MAX_AMOUNT = 10**12


def _at_most_max_amount(text, value):
    if value > MAX_AMOUNT:
        raise ValueError(f"{text!r} is more than the table counts ({MAX_AMOUNT:,} at most)")
    return value


def positive_amount(text):
    """A sum of money above 0, such as a balance or a stake."""
    return _at_most_max_amount(text, positive_number(text))


def non_negative_amount(text):
    """A sum of money of 0 or more, such as a loss limit."""
    return _at_most_max_amount(text, non_negative_number(text))


# The other bounds of what may be typed, each named in its refusal (the
# README has them as one table). Past them a command would run for hours,
# wait for ever or fill the memory; none is near what a player needs.
MAX_PAUSE_SECONDS = 3600.0  # a light at the start, a round: an hour
MAX_TIMEOUT_SECONDS = 600.0  # waiting for a scheduler: ten minutes
MAX_STEPS = 64  # steps of a progression
MAX_MULTIPLIER = 1_000_000  # times the base unit, at one step
MAX_WORKERS = min(256, 4 * (os.cpu_count() or 1))  # processes of a backtest on this machine
MAX_NAME = 100  # characters of a play's name
# The sizing request plays simulated runs until the goal or the loss limit
# is reached, so its time grows with them over the smallest chip: at
# 100,000,000 smallest chips it takes about a minute on one core.
MAX_SIZING_CHIPS = 100_000_000


def _at_most(text, value, most, what):
    if value > most:
        raise ValueError(f"{text!r} is more than {most:,g} {what}")
    return value


def pause_seconds(text):
    """Seconds of a pause the table makes, such as its light at the start: 0 to an hour."""
    return _at_most(text, non_negative_number(text), MAX_PAUSE_SECONDS, "seconds (an hour at most)")


def timeout_seconds(text):
    """Seconds to wait for an answer: above 0, ten minutes at most."""
    return _at_most(text, positive_number(text), MAX_TIMEOUT_SECONDS, "seconds (ten minutes at most)")


def sizing_amounts(smallest_chip, goal, loss_limit):
    """Refuses a sizing whose simulated runs would take over a minute."""
    if goal + loss_limit > MAX_SIZING_CHIPS * smallest_chip:
        raise ValueError(f"goal and loss limit pass {MAX_SIZING_CHIPS:,} smallest chips ({smallest_chip:g}): "
                         "the sizing would take over a minute")


def _whole(text, least, too_small):
    try:
        value = int(text)
    except ValueError:
        raise ValueError(f"{text!r} is not a whole number") from None
    if value < least:
        raise ValueError(f"{text!r} {too_small}")
    return value


def positive_int(text):
    return _whole(text, 1, "is less than 1")


def non_negative_int(text):
    return _whole(text, 0, "is negative")


def workers(text):
    """Processes of this machine: 1 to four per core (256 at most)."""
    return _at_most(text, positive_int(text), MAX_WORKERS, f"workers (four per core, {MAX_WORKERS} here)")


def port(text):
    value = _whole(text, 0, "is negative")
    if value > 65535:
        raise ValueError(f"{text!r} is not a port number (0 to 65535)")
    return value


def round_seconds(text):
    value = _at_most(text, positive_number(text), MAX_PAUSE_SECONDS, "seconds (an hour at most)")
    if value < MIN_ROUND_SECONDS:
        raise ValueError(
            f"{text!r} is shorter than a round can be ({MIN_ROUND_SECONDS:g} seconds at least, "
            "for the bets, the spin and the strategy's pauses)")
    return value


def _nearest_existing(text, path):
    """The nearest of path and its parents that exists; refused where that is a file."""
    for part in (path, *path.parents):
        if part.exists():
            if not part.is_dir():
                raise ValueError(f"{text!r}: {str(part)!r} is a file, not a folder")
            return part
    return pathlib.Path(".")


def data_folder(text):
    """A folder for the records: it may not exist yet, but nothing in its place may be a file."""
    if not text.strip():
        raise ValueError("the folder name is empty")
    _nearest_existing(text, pathlib.Path(text))
    return text


def chart_file(text):
    """A PNG file to write: a .png name, not a folder, in a folder that is or can be made, writable."""
    if not text.strip():
        raise ValueError("the file name is empty")
    path = pathlib.Path(text)
    if path.suffix.lower() != ".png":
        raise ValueError(f"{text!r} does not end in .png (the chart is a PNG)")
    if path.is_dir():
        raise ValueError(f"{text!r} is a folder, not a file")
    folder = _nearest_existing(text, path.parent)
    if not os.access(folder, os.W_OK | os.X_OK) or (path.exists() and not os.access(path, os.W_OK)):
        raise ValueError(f"{text!r} cannot be written here (no permission)")
    return text


def address(text):
    """One e-mail address, as a report's To: line takes it (repeat --to for more)."""
    if any(not c.isprintable() for c in text):
        raise ValueError(f"{text!r} is not an e-mail address (it holds a control character)")
    try:
        header = email.headerregistry.HeaderRegistry()("To", text)
        found = header.addresses
    except (ValueError, IndexError, email.errors.HeaderParseError):
        found, header = (), None
    if len(found) > 1:
        raise ValueError(f"{text!r} holds {len(found)} addresses: give one to each --to (repeat the option for more)")
    if (len(found) != 1 or header.defects or not found[0].username or "." not in found[0].domain
            or " " in found[0].addr_spec):
        raise ValueError(f"{text!r} is not an e-mail address")
    return text


# Names no file may have on Windows, whatever its extension (CON.txt too).
_RESERVED = re.compile(r"(CON|PRN|AUX|NUL|COM[0-9¹²³]|LPT[0-9¹²³])(\..*)?", re.IGNORECASE)
_NOT_IN_NAMES = '<>:"/\\|?*'


def play_name(text):
    """A play's name, which names its files: safe as a file name on Windows and POSIX alike."""
    if not text.strip() or not text.isprintable():
        raise ValueError(f"{text!r} is not a name for a play (empty or not printable)")
    if len(text) > MAX_NAME:
        raise ValueError(f"the name is {len(text)} characters long, more than {MAX_NAME}")
    bad = sorted(set(c for c in text if c in _NOT_IN_NAMES))
    if bad:
        raise ValueError(f"{text!r} holds {' '.join(bad)}, which a file name may not")
    if _RESERVED.fullmatch(text.strip()):
        raise ValueError(f"{text!r} is a name Windows keeps for a device")
    if text != text.rstrip(". ") or text.startswith("."):
        raise ValueError(f"{text!r} starts with a dot or ends with a dot or a space, which a file name may not")
    return text


def count(text):
    value = positive_int(text)
    if value > 37:
        raise ValueError(f"{text!r}: the wheel has 37 numbers")
    return value


def items(text):
    """The items of a list typed into the form."""
    return [item for item in _SEPARATORS.split(text.strip()) if item]


def numbers(text):
    """Manual mode's numbers, e.g. "3, 17, 25": every one a number 0 to 36."""
    for item in items(text):
        if not re.fullmatch(r"[+]?\d+", item):
            raise ValueError(f"{item!r} in {text!r} is not a number")
        if not 0 <= int(item) <= 36:
            raise ValueError(f"{item!r} in {text!r} is not a number of the wheel (0 to 36)")
    return text


def progression(text):
    """Multipliers of the base unit per step, e.g. "1,2,4" or "1x, 2x"."""
    steps = items(text)
    if not steps:
        raise ValueError("the progression is empty")
    if len(steps) > MAX_STEPS:
        raise ValueError(f"the progression has {len(steps)} steps, more than {MAX_STEPS}")
    for item in steps:
        multiplier = item[:-1] if item[-1:] in ("x", "X") else item
        try:
            value = positive_number(multiplier)
        except ValueError:
            raise ValueError(
                f"{item!r} in {text!r} is not a positive multiplier") from None
        if value > MAX_MULTIPLIER:
            raise ValueError(f"{item!r} in {text!r} is more than {MAX_MULTIPLIER:,} times the base unit")
    return text


def stake_within_bounds(base_unit, steps):
    """Refuses a progression whose largest step at base_unit stakes more than the table counts."""
    largest = max(float(item[:-1] if item[-1:] in ("x", "X") else item) for item in items(steps))
    if base_unit * largest > MAX_AMOUNT:
        raise ValueError(f"{steps!r} at base unit {base_unit:g} stakes more than the table counts "
                         f"({MAX_AMOUNT:,} at most)")
