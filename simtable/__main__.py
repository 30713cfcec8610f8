"""python -m simtable: the simulated host's command line."""

import pathlib
import sys

# The host's modules are top-level modules of this folder, as the strategy
# imports them (Wheelhand, Live_Graph).
_here = str(pathlib.Path(__file__).resolve().parent)
if _here not in sys.path:
    sys.path.insert(0, _here)

import cli  # noqa: E402

sys.exit(cli.main())
