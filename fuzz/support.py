"""What the fuzzing harnesses share: outcomes compared with their types.

Each harness is a script run by atheris (libFuzzer): it turns the fuzzer's
bytes into a call, makes the call on the module and on a plain Python version
of the same rules, and raises when the two disagree or a rule is broken.
"""
import contextlib
import io
import math
import sys


def same(a, b):
    """Equal values with equal types all the way down (True is not 1, 1 is
    not 1.0, a NaN equals a NaN)."""
    if type(a) is not type(b):
        return False
    if isinstance(a, (list, tuple)):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    if isinstance(a, dict):
        return list(a) == list(b) and all(same(a[k], b[k]) for k in a)
    if isinstance(a, float) and math.isnan(a):
        return math.isnan(b)
    return a == b


class Outcome:
    """What one call gave: its value or its exception, and what it printed."""

    def __init__(self, fn, *args):
        out = io.StringIO()
        self.value = self.error = None
        with contextlib.redirect_stdout(out):
            try:
                self.value = fn(*args)
            except Exception as e:
                self.error = e
        self.printed = out.getvalue()

    def matches(self, other, messages=True):
        if (self.error is None) != (other.error is None) or self.printed != other.printed:
            return False
        if self.error is None:
            return same(self.value, other.value)
        return type(self.error) is type(other.error) and (not messages or str(self.error) == str(other.error))

    def __repr__(self):
        shown = f"raised {self.error!r}" if self.error is not None else f"gave {self.value!r}"
        return f"{shown}, printed {self.printed!r}"


def fuzz(test_one_input):
    """Runs the harness with the command line's libFuzzer options and corpus
    folders."""
    import atheris

    atheris.Setup(sys.argv, test_one_input)
    atheris.Fuzz()


def check(module, plain, what):
    """Raises, with both outcomes in the message, when they differ."""
    if not module.matches(plain):
        raise AssertionError(f"{what}:\n  module {module}\n  plain  {plain}")
