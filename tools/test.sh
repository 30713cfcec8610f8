#!/usr/bin/env bash
# Builds the modules for CPython 3.12 in .venv and runs the whole test suite;
# arguments go to pytest. With --clang first, the build is clang++ with
# libc++ and warnings as errors, in .venv-clang and a build folder of its own.
if [ "${1:-}" = "--clang" ]; then
    export TOOLCHAIN=clang
    shift
fi
source "$(dirname "${BASH_SOURCE[0]}")/venv.sh"
cd "$ROOT"
# The Python sources pass the linter before anything runs.
"$VENV/bin/ruff" check --quiet .
# -P: the installed package is tested, not the source tree beside it.
exec "$PY" -P -m pytest "$@"
