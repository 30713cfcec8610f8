"""The values a person types, checked where they are typed: at the command
line and on the live page alike.

The strategy reads its settings tolerantly (a value it cannot read falls back
to a default or is dropped, silently); a person is better served by a
refusal that names the value. Each check takes the text as typed and returns
the value, or raises ValueError with a one-line reason. Values that pass are
handed to the play unchanged, as the host's form would hand them over.
"""

import email.utils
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


def port(text):
    value = _whole(text, 0, "is negative")
    if value > 65535:
        raise ValueError(f"{text!r} is not a port number (0 to 65535)")
    return value


def round_seconds(text):
    value = positive_number(text)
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
    """One e-mail address, as a report's To: line takes it."""
    name, addr = email.utils.parseaddr(text)
    if any(c in text for c in "\r\n") or "@" not in addr or addr.count("@") != 1 or " " in addr:
        raise ValueError(f"{text!r} is not an e-mail address")
    return text


def play_name(text):
    if not text.strip() or not text.isprintable():
        raise ValueError(f"{text!r} is not a name for a play (empty or not printable)")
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
    for item in steps:
        multiplier = item[:-1] if item[-1:] in ("x", "X") else item
        try:
            positive_number(multiplier)
        except ValueError:
            raise ValueError(
                f"{item!r} in {text!r} is not a positive multiplier") from None
    return text


def bias(text):
    """How many times its fair weight one number is given, to be detected: not 1, a fair wheel's."""
    value = positive_number(text)
    if value == 1:
        raise ValueError(f"{text!r} is no bias (1 is a fair wheel's weight)")
    return value


def share(text):
    """A chance strictly between 0 and 1, such as a test's level or power."""
    value = positive_number(text)
    if value >= 1:
        raise ValueError(f"{text!r} is not a share between 0 and 1")
    return value
