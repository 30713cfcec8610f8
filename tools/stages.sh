#!/usr/bin/env bash
# The whole test suite, as `bash tools/test.sh` with no arguments runs it.
# Four stages, side by side, each in a virtual environment and build folder
# of its own:
#   default    the GCC build; lint (clang-format, ruff, the lab's layers) and
#              every test, the page and frozen-bundle tests included;
#   clang      the clang++/libc++ build with warnings as errors;
#   wheel      the wheel that `python -m build` makes from the sdist;
#   sanitizers the build with AddressSanitizer and UndefinedBehaviorSanitizer.
# The last three build the native modules another way, so they run the tests
# that can tell the builds apart: the native modules' (tests/product). Each
# stage's output goes to build/stages/NAME.log, printed when the stage fails;
# each stage says how long it took.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/system.sh

# The system's packages first, once: apt-get takes one caller at a time.
ensure_chromium
ensure_clang_with_libcxx

LOGS=build/stages
mkdir -p "$LOGS"
PYTEST=(-p no:cacheprovider -n auto --dist worksteal)
# Not where the build is elsewhere: the packaging test builds a wheel from
# the default build's folder, and the wheel stage checks its own.
NOT_PACKAGING=(--deselect tests/product/test_packaging.py)

stage() {
    local name=$1 started=$SECONDS status=0
    shift
    "$@" >"$LOGS/$name.log" 2>&1 || status=$?
    echo "stage '$name' $( ((status)) && echo "FAILED (exit $status)" || echo passed) in $((SECONDS - started)) s:" \
        "$(grep -E '^[0-9]+ (passed|failed)|^=+ .*(passed|failed)' "$LOGS/$name.log" | tail -n 1 | tr -d '=')"
    if ((status)); then
        tail -n 60 "$LOGS/$name.log"
    fi
    return "$status"
}

started=$SECONDS
pids=()
# loadgroup: the frozen bundles, each a group, are built on workers of their own.
stage default bash tools/test.sh -p no:cacheprovider -n auto --dist loadgroup & pids+=($!)
LINT=0 stage clang bash tools/test.sh --clang "${PYTEST[@]}" -m "not frozen" "${NOT_PACKAGING[@]}" tests/product & pids+=($!)
stage wheel bash tools/wheel.sh "${PYTEST[@]}" -m "not frozen" tests/product & pids+=($!)
stage sanitizers bash tools/sanitize.sh -n auto --dist worksteal "${NOT_PACKAGING[@]}" tests/product & pids+=($!)
status=0
for pid in "${pids[@]}"; do
    wait "$pid" || status=1
done
echo "all stages: $((SECONDS - started)) s"
exit "$status"
