#!/usr/bin/env bash
# Builds the modules in .venv (as tools/test.sh does) and freezes the
# simulated host with PyInstaller: bash tools/freeze.sh DEST [--onefile].
# The program's path is printed last; run it as a player would.
source "$(dirname "${BASH_SOURCE[0]}")/venv.sh"
cd "$ROOT"
exec "$PY" -P -m simtable.freeze "$@"
