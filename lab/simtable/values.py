"""The values a person types, checked where they are typed: at the command
line and on the live page alike.

The strategy reads its settings tolerantly (a value it cannot read falls back
to a default or is dropped, silently); a person is better served by a
refusal that names the value. Each check takes the text as typed and returns
the value, or raises ValueError with a one-line reason. Values that pass are
handed to the play unchanged, as the host's form would hand them over; the
lists of the strategy's form are read as the strategy reads them, by
simtable.typed, and refused where that is not what was typed.
"""

import contextlib
import email.utils
import math
import os
import pathlib
import tempfile

from simtable import typed

MIN_ROUND_SECONDS = typed.MIN_ROUND_SECONDS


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
    """A table's round length, betting and spinning, at least MIN_ROUND_SECONDS."""
    return typed.round_seconds(positive_number(text))


def _nearest_existing(text, path):
    """The nearest of path and its parents that exists; refused where that is a file."""
    for part in (path, *path.parents):
        if part.exists():
            if not part.is_dir():
                raise ValueError(f"{text!r}: {str(part)!r} is a file, not a folder")
            return part
    return pathlib.Path(".")


def data_folder(text):
    """A folder for the records: one that is, or can be made, and can be written.

    Tried before anything runs: the folders that are missing are made and a
    file is written and flushed in it, then all of it is taken away again,
    so a folder that cannot be made, a read-only one or a full disk is said
    in one line now and not after the play."""
    if not text.strip():
        raise ValueError("the folder name is empty")
    path = pathlib.Path(text)
    made, doing = [], "made"
    try:
        nearest = _nearest_existing(text, path)
        for part in reversed([part for part in (path, *path.parents) if part != nearest and not part.exists()]):
            part.mkdir()
            made.append(part)
        doing = "written"
        with tempfile.TemporaryFile(dir=path) as probe:
            probe.write(bytes(64 * 1024))
            probe.flush()
            os.fsync(probe.fileno())
    except OSError as error:
        raise ValueError(f"{text!r} cannot be {doing}: {error.strerror}") from None
    finally:
        for part in reversed(made):
            with contextlib.suppress(OSError):
                part.rmdir()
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
    """Automatic mode's count of numbers, 1 to 37, as the strategy reads it."""
    return typed.count(text)


def numbers(text):
    """Manual mode's numbers, e.g. "3, 17, 25", as the strategy reads them; an empty text is
    left to the check of the whole form, which knows the mode."""
    if text.strip():
        typed.numbers(text)
    return text


def progression(text):
    """Multipliers of the base unit per step, e.g. "1,2,4" or "1x, 2x", as the strategy reads them."""
    typed.progression(text)
    return text
