#!/usr/bin/env bash
# The whole test suite, as `bash tools/test.sh` with no arguments runs it:
# the suite on the default (GCC) build, the frozen bundles included; again on
# the clang++/libc++ build with warnings as errors; against the wheel that
# `python -m build` makes from the sdist; and on a build with AddressSanitizer
# and UndefinedBehaviorSanitizer. Each stage says how long it took.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

stage() {
    local name=$1 started=$SECONDS
    shift
    "$@"
    echo "stage '$name' took $((SECONDS - started)) s"
}

stage "default build and suite" bash tools/test.sh -p no:cacheprovider
stage "clang++/libc++ build and suite" bash tools/test.sh --clang -p no:cacheprovider -m "not frozen"
stage "wheel from the sdist, and suite" bash tools/wheel.sh -p no:cacheprovider -m "not frozen"
stage "sanitizers" bash tools/sanitize.sh
