# Sourced by the other scripts: a CPython 3.12 virtual environment in .venv
# (or in HALVERN_VENV, for a build of its own) with the product built and
# installed into it, the laboratory (lab/) beside it, and the development
# tools (the product's `test` dependency group) unless DEV=0. TOOLCHAIN=clang builds with clang++ and libc++ instead,
# warnings as errors, into .venv-clang.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
VENV="${HALVERN_VENV:-$ROOT/.venv}"
BUILD_SETTINGS=()
source "$ROOT/tools/python312.sh"
source "$ROOT/tools/system.sh"

case "${TOOLCHAIN:-default}" in
default) ;;
clang)
    ensure_clang_with_libcxx
    VENV="$ROOT/.venv-clang"
    # libc++ linked in statically (and hidden by the export map): Debian's
    # shared one loads LLVM's libunwind, whose _Unwind_* calls then replace
    # libgcc_s's for every module loaded after it, and the next libstdc++
    # module that throws (matplotlib's, say) crashes the interpreter.
    export CC=clang CXX=clang++ CXXFLAGS="-stdlib=libc++ ${CXXFLAGS:-}"
    export LDFLAGS="-stdlib=libc++ -static-libstdc++ ${LDFLAGS:-}"
    BUILD_SETTINGS=(--config-settings=build-dir="build/clang-{wheel_tag}"
                    --config-settings=cmake.define.CMAKE_COMPILE_WARNING_AS_ERROR=ON)
    ;;
*) echo "error: unknown TOOLCHAIN '$TOOLCHAIN' (default or clang)" >&2; exit 1 ;;
esac

ensure_venv "$VENV"
PY="$VENV/bin/python"
# The page tests drive the system's Chromium; install it where we may (not
# for the demo, which needs no browser).
if [ "${DEV:-1}" = 1 ]; then
    ensure_chromium
fi
# CMake from the package index, in the environment itself: the build backend
# looks there first, so no wrapper on PATH (pyenv's shims answer for every
# command, slowly on a busy machine) stands between it and CMake.
# A pip that reads dependency groups, and the build backends of both
# distributions.
"$PY" -m pip install --quiet --disable-pip-version-check "pip>=25.1" "scikit-build-core>=0.10" "pybind11>=3,<4" \
    "cmake>=3.15,<5" "hatchling>=1.24"
if [ "${DEV:-1}" = 1 ]; then
    "$PY" -m pip install --quiet --disable-pip-version-check --group "$ROOT/pyproject.toml:test"
fi
# Without build isolation the build folder is reused, so a rebuild only
# compiles what changed.
"$PY" -m pip install --quiet --disable-pip-version-check --no-build-isolation "${BUILD_SETTINGS[@]}" "$ROOT"
"$PY" -m pip install --quiet --disable-pip-version-check --no-build-isolation "$ROOT/lab[cluster]"
if [ "${TOOLCHAIN:-default}" = clang ]; then
    # The flags reached the build only if the modules were compiled against
    # libc++ (pybind11 names the library in its internals key) and load
    # neither GCC's standard library nor LLVM's unwinder.
    for module in Halvern Add_strategy_Halvern Halvern_Odds; do
        file="$("$PY" -c "import importlib.util, sys; print(importlib.util.find_spec(sys.argv[1]).origin)" "$module")"
        libraries="$(ldd "$file")"
        if ! grep -q -a system_libcpp "$file" || [[ "$libraries" == *libstdc++* || "$libraries" == *libunwind* ]]; then
            echo "error: $file is not built on libc++ alone" >&2
            exit 1
        fi
    done
fi
