"""The host's own modules as the lab stands them in: Wheelhand (the table's
operations and the host's records) and Live_Graph (the balance chart).

The strategy imports them by those top-level names. They are not installed
under those names (a host's own modules must never meet ours): importing this
package seats them, so that from then on `import Wheelhand` in this process
gives simtable.host.Wheelhand, unless a module of that name is found first on
sys.path or is already imported.
"""

import contextlib
import importlib.abc
import importlib.machinery
import io
import sys

from simtable import virtual_clock
from simtable.host import Live_Graph, Wheelhand

MODULES = {"Wheelhand": Wheelhand, "Live_Graph": Live_Graph}


class _Seat(importlib.abc.MetaPathFinder, importlib.abc.Loader):
    """Answers an import of a host module's name with the stand-in itself
    (the same module object, so the strategy and the lab share its state)."""

    def find_spec(self, name, path=None, target=None):
        if path is None and name in MODULES:
            return importlib.machinery.ModuleSpec(name, self)
        return None

    def create_module(self, spec):
        return MODULES[spec.name]

    def exec_module(self, module):
        pass  # already run, as simtable.host's own


if not any(isinstance(finder, _Seat) for finder in sys.meta_path):
    # Last: whatever the interpreter finds itself comes first.
    sys.meta_path.append(_Seat())


class Lines(io.TextIOBase):
    """An output that passes every text on to echo and each whole line to on_line."""

    def __init__(self, echo, on_line):
        self._echo = echo
        self._on_line = on_line
        self._partial = ""

    def writable(self):
        return True

    def write(self, text):
        self._echo.write(text)
        *lines, self._partial = (self._partial + text).split("\n")
        for line in lines:
            self._on_line(line)
        return len(text)

    def flush(self):
        self._echo.flush()


@contextlib.contextmanager
def seated(table, records=None, *, clock=None, output=None, speech=False):
    """The simulated host in this process for the length of the block.

    Wheelhand's operations act on table, and records (if any) receive the
    plays; with a clock, time.time and time.sleep are the clock's own (see
    virtual_clock.lent_to_play), and a table told to stop ends a strategy
    still waiting for its settings; with an output, what is printed goes there.
    All of it is undone however the block ends."""
    Wheelhand.seat(table, records, speech=speech)
    try:
        with contextlib.ExitStack() as stack:
            if output is not None:
                stack.enter_context(contextlib.redirect_stdout(output))
            if clock is not None:
                stack.enter_context(virtual_clock.lent_to_play(clock, table.before_pause))
            yield table
    finally:
        Wheelhand.leave()
