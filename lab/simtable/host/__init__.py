"""The host's own modules as the lab stands them in: Wheelhand (the table's
operations and the host's records) and Live_Graph (the balance chart).

The strategy imports them by those top-level names. They are not installed
under those names (a host's own modules must never meet ours): importing this
package seats them, so that from then on `import Wheelhand` in this process
gives simtable.host.Wheelhand, unless a module of that name is found first on
sys.path or is already imported.
"""

import importlib.abc
import importlib.machinery
import sys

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
