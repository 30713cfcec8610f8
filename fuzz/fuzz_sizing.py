"""Fuzzes the three sizing functions against the plain Python reference.

An input is one line of text: the function, its arguments, and where the
shared random generator starts, for example

    sim 1 100 20 50 @7:624
    pct 0.1 100.0 20 50 True @1:0
    obu [0.1,0.5,1,5] 1000 200 500 @3:10

"sim", "pct" and "obu" name Halvern_Simulator, Halvern_Percentage and
Halvern_Optimal_Base_Unit; for "obu" the first value is the table's chip
values, and casino, table and currency are fixed. Each value is a Python
literal (so ints of any size, floats, True, None, 'text', lists), else a float
("inf", "nan"), else the text itself. "@S:P" seeds the generator with S and
moves its position in the current block of 624 words to P (0 to 624: 624
means the next draw regenerates the block); without it, "@0:624".

The reference runs first, counting its draws; an input whose runs would need
more draws than the budget is passed over, so that every input ends soon.
Then the module runs from the same generator state and must give the same
value or exception, print the same, and leave the generator in the same
state.

    python -m fuzz.fuzz_sizing [libFuzzer options] [corpus folders]
"""
import ast
import importlib
import random

import atheris

import Halvern
from fuzz import support

# The plain reference, not instrumented: atheris rewrites
# comparisons, which changes the text of the errors they raise, and those
# texts are compared. The fuzzer's guide is the module's own coverage where
# it is built for that (tools/fuzz.sh), and the shape of the input and
# outcome, below.
reference = importlib.import_module("references.sizing")

FUNCTIONS = {"s": "Halvern_Simulator", "p": "Halvern_Percentage", "o": "Halvern_Optimal_Base_Unit"}
DRAW_BUDGET = 200_000


class OverBudget(BaseException):
    """The input needs too many draws; it is not an error."""


class CountedRandom:
    """The reference's `random`: the shared generator, with a budget."""

    def __init__(self):
        self.left = 0

    def randint(self, a, b):
        self.left -= 1
        if self.left < 0:
            raise OverBudget()
        return random.randint(a, b)


class Table:
    """The host's chip values for the input's table."""

    chips = []

    @classmethod
    def get_base_units(cls, casino, table, currency):
        return list(cls.chips)


COUNTED = CountedRandom()
reference.random = COUNTED
reference.Wheelhand = Halvern.Wheelhand = Table


@atheris.instrument_func
def value(token):
    try:
        return ast.literal_eval(token)
    except Exception:
        pass
    try:
        return float(token)
    except Exception:
        return token


@atheris.instrument_func
def generator_state(token):
    """The state "@S:P" names, or None."""
    try:
        seed, position = token[1:].split(":")
        seed, position = int(seed), int(position)
    except ValueError:
        return None
    if not 0 <= position <= 624:
        return None
    random.seed(seed)
    version, words, gauss = random.getstate()
    return version, words[:-1] + (position,), gauss


@atheris.instrument_func
def shape(args, outcome, draws):
    """Branches on the kinds of values and of outcome, so that inputs that
    differ in them count as new."""
    for a in args:
        if isinstance(a, bool):
            pass
        elif isinstance(a, int):
            if a > 2**53:
                pass
            elif a > 2**31:
                pass
            elif a < 0:
                pass
        elif isinstance(a, float):
            if a != a:
                pass
            elif a in (float("inf"), -float("inf")):
                pass
            elif a != int(a):
                pass
    if outcome.error is not None:
        if isinstance(outcome.error, TypeError):
            pass
        elif isinstance(outcome.error, OverflowError):
            pass
    elif outcome.value == "yes":
        pass
    bits = draws.bit_length()
    if bits > 2:
        if bits > 5:
            if bits > 9:
                if bits > 13:
                    pass


def test_one_input(data):
    tokens = data.decode("latin-1").split()
    if not tokens or tokens[0][:1] not in FUNCTIONS:
        return
    name = FUNCTIONS[tokens[0][0]]
    state = generator_state(tokens.pop() if tokens[-1].startswith("@") else "@0:624")
    if state is None:
        return
    args = [value(t) for t in tokens[1:]]
    if name == "Halvern_Optimal_Base_Unit":
        if not args or not isinstance(args[0], (list, tuple)):
            return
        Table.chips = args.pop(0)
        args = ["casino", "table", "EUR", *args]

    random.setstate(state)
    COUNTED.left = DRAW_BUDGET
    try:
        plain = support.Outcome(getattr(reference, name), *args)
    except OverBudget:
        return
    plain_state = random.getstate()
    shape(args, plain, DRAW_BUDGET - COUNTED.left)

    random.setstate(state)
    module = support.Outcome(getattr(Halvern, name), *args)
    call = f"{name}{tuple(args)} from {data!r}"
    # A wrong number of arguments is the same TypeError in other words.
    arity = {"Halvern_Simulator": 4, "Halvern_Percentage": 5, "Halvern_Optimal_Base_Unit": 6}[name]
    if not module.matches(plain, messages=len(args) == arity):
        raise AssertionError(f"{call}:\n  module {module}\n  plain  {plain}")
    if random.getstate() != plain_state:
        raise AssertionError(f"{call}: the generator ends in another state than the reference's")


if __name__ == "__main__":
    support.fuzz(test_one_input)
