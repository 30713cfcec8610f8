#!/usr/bin/env bash
# Builds every extension module with AddressSanitizer and
# UndefinedBehaviorSanitizer, in a virtual environment and build folder of
# their own (build/sanitize/; .venv and the ordinary build are not touched),
# and runs the test suite against that build with the sanitizer runtime
# preloaded (by default the native modules' tests, tests/product). Any report
# fails the run, also one from a child interpreter that a test started.
#
#   bash tools/sanitize.sh [pytest args]
#
# The page tests are left out: the browser they start must not inherit the
# preloaded runtime. The interpreter itself is not built with the sanitizers
# and leaks by design at exit, so leak reports are off; tests/product/test_leaks.py
# watches the modules' own references instead.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
OUT="$ROOT/build/sanitize"
REPORTS="$OUT/reports"
FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"

# The flags go to every target the project's CMake defines, so a module added
# there is covered with no change here; the check after the build makes sure.
# The runtime preloaded below is the GNU compiler's, so that is the compiler.
export CXX=g++
export HALVERN_VENV="$OUT/venv"
export SKBUILD_BUILD_DIR="$OUT/cmake"
# Optimised a little, with line tables for the reports and assertions on:
# the sanitizers' own checks cost more than a higher level would save.
export SKBUILD_CMAKE_BUILD_TYPE=RelWithDebInfo
export SKBUILD_CMAKE_DEFINE="CMAKE_CXX_FLAGS=$FLAGS;CMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1;CMAKE_MODULE_LINKER_FLAGS=-fsanitize=address,undefined;CMAKE_SHARED_LINKER_FLAGS=-fsanitize=address,undefined"
source "$ROOT/tools/venv.sh"
cd "$ROOT"

# Every extension module the package installs must carry the instrumentation.
modules="$("$PY" - <<'EOF'
import importlib.machinery
from importlib.metadata import distribution

dist = distribution("halvern")
for f in dist.files or ():
    if str(f).endswith(tuple(importlib.machinery.EXTENSION_SUFFIXES)):
        print(dist.locate_file(f))
EOF
)"
if [ -z "$modules" ]; then
    echo "sanitize: the build installed no extension module" >&2
    exit 1
fi
while read -r module; do
    undefined="$(nm -D --undefined-only "$module")"
    if ! grep -q '__asan_init' <<<"$undefined" || ! grep -q '__ubsan_handle' <<<"$undefined"; then
        echo "sanitize: $module is not instrumented" >&2
        exit 1
    fi
    echo "sanitize: instrumented $(basename "$module")"
done <<<"$modules"

runtime() {
    local path
    path="$("$CXX" -print-file-name="$1")"
    if [ ! -e "$path" ]; then
        echo "sanitize: $1 not found by $CXX" >&2
        exit 1
    fi
    echo "$path"
}
rm -rf "$REPORTS"
mkdir -p "$REPORTS"

# PYTHONMALLOC=malloc: every interpreter object comes from the sanitizer's
# allocator, so a reference that the modules drop too early is caught as a
# use after free rather than hidden in the interpreter's own pools.
status=0
env LD_PRELOAD="$(runtime libasan.so) $(runtime libubsan.so)" \
    PYTHONMALLOC=malloc \
    ASAN_OPTIONS="detect_leaks=0:halt_on_error=1:log_path=$REPORTS/asan" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$REPORTS/ubsan" \
    "$PY" -P -m pytest -m "not browser and not frozen" -p no:cacheprovider "${@:-tests/product}" || status=$?

if compgen -G "$REPORTS/*" >/dev/null; then
    for report in "$REPORTS"/*; do
        echo "=== $report" >&2
        cat "$report" >&2
    done
    echo "sanitize: the sanitizers reported errors" >&2
    exit 1
fi
exit "$status"
