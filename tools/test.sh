#!/usr/bin/env bash
# Builds the modules for CPython 3.12 in .venv, checks that the C++ sources
# keep the layout of .clang-format, the Python sources pass the linter and
# the lab keeps its layers (LINT=0 leaves these out), and runs the test
# suite; arguments go to pytest. With --clang first, the
# build is clang++ with libc++ and warnings as errors, in .venv-clang and a
# build folder of its own. With no arguments at all: every stage of the whole
# suite (tools/stages.sh), as CI runs it.
if [ "$#" -eq 0 ]; then
    exec bash "$(dirname "${BASH_SOURCE[0]}")/stages.sh"
fi
if [ "${1:-}" = "--clang" ]; then
    export TOOLCHAIN=clang
    shift
fi
source "$(dirname "${BASH_SOURCE[0]}")/venv.sh"
cd "$ROOT"
if [ "${LINT:-1}" = 1 ]; then
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        mapfile -t cpp_sources < <(git ls-files -- '*.cpp' '*.hpp')
    else
        mapfile -t cpp_sources < <(find common halvern halvern_odds add_strategy_halvern -name '*.cpp' -o -name '*.hpp')
    fi
    "$VENV/bin/clang-format" --dry-run --Werror "${cpp_sources[@]}" || {
        echo "error: the C++ layout drifted from .clang-format;" \
            "'.venv/bin/clang-format -i FILE' fixes a file" >&2
        exit 1
    }
    "$VENV/bin/ruff" check --quiet .
    # The lab's layers (lab/pyproject.toml), over the lab just installed.
    "$VENV/bin/lint-imports" "$ROOT/lab/pyproject.toml" --no-cache >/dev/null || {
        "$VENV/bin/lint-imports" "$ROOT/lab/pyproject.toml" --no-cache
        exit 1
    }
fi
# -P: the installed package is tested, not the source tree beside it.
exec "$PY" -P -m pytest "$@"
