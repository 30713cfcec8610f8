# Sourced by the other scripts: a CPython 3.12 virtual environment in .venv
# (or in HALVERN_VENV, for a build of its own) with the project built and
# installed into it.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
VENV="${HALVERN_VENV:-$ROOT/.venv}"

find_python312() {
    if command -v python3.12 >/dev/null 2>&1 && python3.12 -c 'import sys; assert sys.version_info[:2] == (3, 12)' 2>/dev/null; then
        command -v python3.12
        return
    fi
    if command -v pyenv >/dev/null 2>&1; then
        local root version
        root="$(pyenv root)"
        version="$(pyenv versions --bare 2>/dev/null | grep -E '^3\.12(\.[0-9]+)?$' | sort -V | tail -n 1 || true)"
        if [ -n "$version" ] && [ -x "$root/versions/$version/bin/python3.12" ]; then
            echo "$root/versions/$version/bin/python3.12"
            return
        fi
    fi
    echo "error: CPython 3.12 not found (neither python3.12 on PATH nor a 3.12 under pyenv)" >&2
    exit 1
}

if [ ! -x "$VENV/bin/python" ] || ! "$VENV/bin/python" -c 'import sys; assert sys.version_info[:2] == (3, 12)' 2>/dev/null; then
    rm -rf "$VENV"
    "$(find_python312)" -m venv "$VENV"
fi
PY="$VENV/bin/python"
# The page tests drive the system's Chromium; install it where we may (not
# for the demo, which needs no browser).
if [[ "${EXTRAS:-test}" == *test* ]] && ! command -v chromium >/dev/null 2>&1 && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq chromium >/dev/null \
        || echo "warning: could not install chromium; the page tests will be skipped" >&2
fi
"$PY" -m pip install --quiet --disable-pip-version-check "scikit-build-core>=0.10" "pybind11>=3,<4" "ruff==0.17.7"
# Without build isolation the build folder is reused, so a rebuild only
# compiles what changed.
"$PY" -m pip install --quiet --disable-pip-version-check --no-build-isolation "$ROOT[${EXTRAS:-test}]"
