#!/usr/bin/env bash
# Builds the modules for CPython 3.12 in .venv (as tools/test.sh does) and
# plays the demo at the simulated table. Arguments go to the demo command.
DEV=0 source "$(dirname "${BASH_SOURCE[0]}")/venv.sh"
cd "$ROOT"
exec "$PY" -P -m simtable demo "$@"
