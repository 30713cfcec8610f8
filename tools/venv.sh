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

clang_with_libcxx() {
    local probe
    probe="$(mktemp -d)"
    printf '#include <string>\nint main() { return std::string("ok").size() == 2 ? 0 : 1; }\n' > "$probe/probe.cpp"
    command -v clang++ >/dev/null 2>&1 && clang++ -stdlib=libc++ "$probe/probe.cpp" -o "$probe/probe" 2>/dev/null && "$probe/probe"
    local ok=$?
    rm -rf "$probe"
    return $ok
}

case "${TOOLCHAIN:-default}" in
default) ;;
clang)
    if ! clang_with_libcxx && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
        apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq clang libc++-dev libc++abi-dev >/dev/null
    fi
    clang_with_libcxx || { echo "error: clang++ with libc++ is needed (Debian: clang libc++-dev libc++abi-dev)" >&2; exit 1; }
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
if [ "${DEV:-1}" = 1 ] && ! command -v chromium >/dev/null 2>&1 && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq chromium >/dev/null \
        || echo "warning: could not install chromium; the page tests will be skipped" >&2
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
