#!/usr/bin/env bash
# Builds the modules for CPython 3.12 in .venv (as tools/test.sh does) and
# serves the simulated host's page: open http://127.0.0.1:8000/ in a browser.
# Arguments go to the serve command (--port, --data, --seed, --spins).
DEV=0 source "$(dirname "${BASH_SOURCE[0]}")/venv.sh"
cd "$ROOT"
exec "$PY" -P -m simtable serve "$@"
