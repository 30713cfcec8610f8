"""python -m simtable: the simulated host's command line."""

import sys

from simtable import cli

sys.exit(cli.main())
