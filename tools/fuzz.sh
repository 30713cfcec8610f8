#!/usr/bin/env bash
# Longer fuzzing runs, guided by the modules' own coverage.
#
#   bash tools/fuzz.sh [SECONDS] [HARNESS ...]     (default: 300 s, every harness)
#
# Builds every extension module with clang's coverage instrumentation for
# libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer, in a virtual
# environment and build folder of their own (build/fuzz/), and runs each
# harness fuzz/fuzz_NAME.py for SECONDS from its seeds in fuzz/corpus/NAME
# and from what earlier runs found (build/fuzz/corpus/NAME). Each run's log is
# build/fuzz/NAME.log; a failing input is saved as build/fuzz/NAME-crash-*.
# The suite's short runs (tests/product/test_fuzz.py) use the ordinary build instead.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
OUT="$ROOT/build/fuzz"
SECONDS_EACH="${1:-300}"
shift || true

if ! command -v clang++ >/dev/null 2>&1; then
    if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
        apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq clang >/dev/null
    else
        echo "fuzz: clang++ is needed for the instrumented build" >&2
        exit 1
    fi
fi

# The sanitizer runtime and libFuzzer come preloaded, from atheris; the
# modules only carry the instrumentation. Its runtime has no handler for the
# C++ dynamic-type check nor for the newer compilers' function-type check,
# so those two checks are left out.
FLAGS="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize=vptr,function -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
export CXX=clang++
export HALVERN_VENV="$OUT/venv"
export SKBUILD_BUILD_DIR="$OUT/cmake"
export SKBUILD_CMAKE_BUILD_TYPE=RelWithDebInfo
export SKBUILD_CMAKE_DEFINE="CMAKE_CXX_FLAGS=$FLAGS"
source "$ROOT/tools/venv.sh"
cd "$ROOT"

PRELOAD="$("$PY" -c 'import atheris; print(atheris.path())')/asan_with_fuzzer.so"
if [ "$#" -eq 0 ]; then
    set -- $(cd fuzz && ls fuzz_*.py | sed 's/^fuzz_//; s/\.py$//')
fi
mkdir -p "$OUT/tmp"
status=0
for name in "$@"; do
    mkdir -p "$OUT/corpus/$name"
    echo "fuzz: $name for $SECONDS_EACH s"
    env LD_PRELOAD="$PRELOAD" PYTHONMALLOC=malloc TMPDIR="$OUT/tmp" \
        ASAN_OPTIONS="detect_leaks=0:halt_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
        "$PY" -m "fuzz.fuzz_$name" "$OUT/corpus/$name" "fuzz/corpus/$name" \
        -max_total_time="$SECONDS_EACH" -timeout=60 -artifact_prefix="$OUT/$name-" -print_final_stats=1 \
        >"$OUT/$name.log" 2>&1 || status=1
    grep -E '^#[0-9]+ +DONE|stat::number_of_executed_units|Uncaught|ERROR:' "$OUT/$name.log" || true
done
exit "$status"
