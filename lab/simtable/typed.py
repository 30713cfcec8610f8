"""The settings a person types, read as the strategy will read them.

The strategy reads its form tolerantly: what it cannot read it drops or
replaces by a default, without a word ("3 17 25" is read as [0], "1 2 4" as
[1.0]). That stays so; what a person types here is handed to it only where
its reading is the list the person sees in the text. Every check below is a
plain function raising Refused with the field it concerns and the reading
the strategy would have got; the command line and the pages call the same
ones and say the refusal in their own words (an option, a form field).

Accepted: numbers are whole numbers 0 to 36, multipliers positive numbers
with an optional x, separated by commas or semicolons, with spaces around
them or not.
"""

import re

# host: seats the host's modules, which the strategy imports with itself.
from simtable import host, placement  # noqa: F401
from simtable import table as table_mod

NUMBERS_FORM = 'whole numbers 0 to 36 separated by commas or semicolons, e.g. "3, 17, 25"'
PROGRESSION_FORM = ('positive multipliers separated by commas or semicolons, each with or without an x, '
                    'e.g. "1, 2, 4" or "1x; 2x"')
COUNT_FORM = "a whole number 1 to 37"
# The shortest round a table may be given, at the command line and on the
# page alike: its betting window must hold the strategy's clicks (0.05 s a
# chip, 0.2 s a double press) and its spin the strategy's 0.2 s pause after
# betting closes, or results are missed.
MIN_ROUND_SECONDS = 5.0

_SEPARATOR = re.compile(r"[,;]")
_WHOLE = re.compile(r"[0-9]+")
_MULTIPLIER = re.compile(r"(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)(?:[eE][+-]?[0-9]+)?x?")


class Refused(ValueError):
    """A typed value the play would not read as typed: the field (numbers,
    progression, count, mode, base_unit, loss_limit, round_seconds) and why."""

    def __init__(self, field, reason):
        super().__init__(reason)
        self.field = field
        self.reason = reason


def form(mode, count, numbers, progression):
    """The strategy form as the host's page saves it."""
    return {"hlv_follow": "true" if mode == "auto" else "false", "hlv_count": str(count),
            "hlv_numbers": _as_text(numbers), "hlv_progression": _as_text(progression)}


def _as_text(value):
    if isinstance(value, (list, tuple)):
        return ",".join(str(v) for v in value)
    return str(value)


def strategy_reading(strategy_form):
    """What the strategy makes of a form: [follow, count or numbers, multipliers]."""
    import Halvern

    return Halvern.process_halvern_data(strategy_form)


def items(text):
    """The items a person sees in a list: what lies between commas and semicolons, trimmed."""
    return [item.strip() for item in _SEPARATOR.split(text)]


def _gaps(text, items):
    """Why a list has an item a person would not call one, or None."""
    if len(items) > 1 and "" in items:
        return "an empty item (two separators in a row, or one at an end)"
    if any(re.search(r"\s", item) for item in items):
        return "spaces alone do not separate items: put commas or semicolons between them"
    return None


def _as_seen(field, text, reading, form_words, problem, empty=None):
    """reading, where it is the list a person sees in text; Refused otherwise. problem(item,
    items so far) gives (why the item is not one, None) or (None, the item's value)."""
    listed = items(text)
    why = empty if listed == [""] else _gaps(text, listed)
    seen = []
    for item in listed if why is None else ():
        why, value = problem(item, seen)
        if why is not None:
            break
        seen.append(value)
    if why is None and seen != reading:
        why = f"it is not {form_words}"
    if why is not None:
        raise Refused(field, f"{text!r}: {why}; the strategy would read it as {reading}")
    return reading


def _number(item, seen):
    if not _WHOLE.fullmatch(item):
        return f"{item!r} is not a whole number", None
    if not 0 <= int(item) <= 36:
        return f"{item} is not a number of the wheel (0 to 36)", None
    if int(item) in seen:
        return f"{int(item)} is given twice", None
    return None, int(item)


def _multiplier(item, seen):
    if not _MULTIPLIER.fullmatch(item):
        return f"{item!r} is not a multiplier (a positive number, with or without an x)", None
    value = float(item.removesuffix("x"))
    if value <= 0:
        return f"{item!r} is not positive", None
    if value == float("inf"):
        return f"{item!r} is too large", None
    return None, value


def numbers(text):
    """Manual mode's numbers: the list the strategy reads, which is the list typed; or Refused."""
    reading = strategy_reading(form("manual", "", text, "1"))[1]
    if not text.strip():
        raise Refused("numbers", f"manual mode needs at least one number (the strategy would play {reading})")
    return _as_seen("numbers", text, reading, NUMBERS_FORM, _number)


def progression(text):
    """The multipliers the strategy reads, which are the ones typed; or Refused."""
    reading = strategy_reading(form("auto", 5, "", text))[2]
    return _as_seen("progression", text, reading, PROGRESSION_FORM, _multiplier, empty="the progression is empty")


def count(text):
    """Automatic mode's count of numbers, as the strategy reads it; or Refused."""
    reading = strategy_reading(form("auto", text, "", "1"))[1]
    text = str(text)
    if not _WHOLE.fullmatch(text.strip()) or int(text) != reading:
        raise Refused("count", f"{text!r} is not {COUNT_FORM}; the strategy would read it as {reading}")
    return reading


def settings(mode, count_text, numbers_text, progression_text):
    """The whole strategy form, checked field by field and then read as the
    strategy reads it: [follow, count or numbers, multipliers]; or Refused."""
    if mode not in ("auto", "manual"):
        raise Refused("mode", f"{mode!r} is neither automatic nor manual")
    if mode == "auto":
        if str(numbers_text).strip():
            reading = strategy_reading(form(mode, count_text, numbers_text, progression_text))
            raise Refused("numbers", f"{numbers_text!r}: numbers are for manual mode; in automatic mode the "
                                     f"strategy picks its own and would play {reading}")
        count(count_text)
    else:
        numbers(numbers_text)
    progression(progression_text)
    return strategy_reading(form(mode, count_text, numbers_text, progression_text))


def describe(reading, progression=True):
    """The strategy's reading in a few words: "manual, numbers [3, 17], progression [1.0, 2.0]"."""
    follow, chosen, multipliers = reading
    words = f"auto, {chosen} numbers" if follow else f"manual, numbers {chosen}"
    return words + (f", progression {multipliers}" if progression else "")


def round_seconds(value):
    """A table's round length, betting and spinning, in seconds; or Refused."""
    if not value >= MIN_ROUND_SECONDS:
        raise Refused("round_seconds", f"{value:g} s is shorter than a round can be ({MIN_ROUND_SECONDS:g} s "
                                       "at least, for the bets, the spin and the strategy's pauses)")
    return value


def default_base_unit(profile):
    """Without a base unit given, a table's smallest chip."""
    return min(profile.chips)


def within_balance(loss_limit, balance):
    """Refused where the loss limit is above the balance: the table takes no more than the balance,
    so such a play would end with the strategy's books below what the table let it lose."""
    if loss_limit > balance:
        raise Refused("loss_limit", f"{loss_limit:g} is more than the balance of {balance:g}: "
                                    "the table takes no more than the balance")


def stakes(reading, base_unit, profile):
    """Refused where a step's stake per number, rounded as the play rounds it, is nothing or is
    not a sum of the table's chips. A stake above the table's maximum is not refused: that is
    an outcome the play comes to ("Table Limit")."""
    chips = tuple(placement.to_cents(c) for c in profile.chips)
    for step, multiplier in enumerate(reading[2]):
        stake = round(base_unit * float(multiplier), 2)
        cents = placement.to_cents(stake)
        if cents > placement.to_cents(profile.maxima[0]):
            continue
        where = f"{base_unit:g}: step {step} (x{multiplier:g}) stakes {table_mod.money(cents)} per number"
        if cents == 0:
            raise Refused("base_unit", f"{where}, which is nothing")
        made, _ = placement.combination(cents, chips)
        if made != cents:
            raise Refused("base_unit", f"{where}, which {profile.name}'s chips {list(profile.chips)} cannot make "
                                       f"(the table would lay {table_mod.money(made)})")


def playable(reading, *, base_unit, balance, loss_limit, profile):
    """Refused where no table could play these settings as the strategy means them."""
    within_balance(loss_limit, balance)
    stakes(reading, base_unit, profile)
