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
import email.errors
import email.headerregistry
import math
import os
import pathlib
import re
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
    """A table's round length, betting and spinning: at least MIN_ROUND_SECONDS, an hour at most."""
    return typed.round_seconds(_at_most(text, positive_number(text), MAX_PAUSE_SECONDS, "seconds (an hour at most)"))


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
    """Automatic mode's count of numbers, 1 to 37, as the strategy reads it."""
    return typed.count(text)


def numbers(text):
    """Manual mode's numbers, e.g. "3, 17, 25", as the strategy reads them; an empty text is
    left to the check of the whole form, which knows the mode."""
    if text.strip():
        typed.numbers(text)
    return text


def progression(text):
    """Multipliers of the base unit per step, e.g. "1,2,4" or "1x, 2x", as the strategy reads them.

    The count of steps is bounded before the text is read; each multiplier after."""
    steps = typed.items(text)
    if len(steps) > MAX_STEPS:
        raise ValueError(f"the progression has {len(steps)} steps, more than {MAX_STEPS}")
    for item, value in zip(steps, typed.progression(text)):
        if value > MAX_MULTIPLIER:
            raise ValueError(f"{item!r} in {text!r} is more than {MAX_MULTIPLIER:,} times the base unit")
    return text


def stake_within_bounds(base_unit, steps):
    """Refuses a progression whose largest step at base_unit stakes more than the table counts."""
    if base_unit * max(typed.progression(steps)) > MAX_AMOUNT:
        raise ValueError(f"{steps!r} at base unit {base_unit:g} stakes more than the table counts "
                         f"({MAX_AMOUNT:,} at most)")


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
