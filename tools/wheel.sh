#!/usr/bin/env bash
# The release path as a user meets it: `python -m build` makes the sdist and
# then, from the unpacked sdist, the wheel, each in an isolated environment
# of its own; auditwheel shows the wheel's platform tag; the wheel goes into
# a fresh .venv-wheel, with no build tool in it, beside the lab, and the
# suite runs against it (arguments go to pytest). The files land in dist/.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/tools/python312.sh"
cd "$ROOT"

TOOLS="$ROOT/build/release-tools"
ensure_venv "$TOOLS"
"$TOOLS/bin/python" -m pip install --quiet --disable-pip-version-check "build>=1.2" "auditwheel>=6"

rm -rf dist
started=$SECONDS
"$TOOLS/bin/python" -m build --outdir dist .
echo "sdist and wheel built in $((SECONDS - started)) s:"
ls -l dist
wheel=(dist/*.whl)
"$TOOLS/bin/auditwheel" show "${wheel[0]}"

VENV="$ROOT/.venv-wheel"
rm -rf "$VENV"
ensure_venv "$VENV"
"$VENV/bin/python" -m pip install --quiet --disable-pip-version-check "pip>=25.1"
"$VENV/bin/python" -m pip install --quiet --disable-pip-version-check --group "$ROOT/pyproject.toml:test" \
    "${wheel[0]}" "$ROOT/lab[cluster]"
# -P: the installed wheel is tested, not the source tree beside it; the
# packaging tests look into this very wheel.
HALVERN_WHEEL="$ROOT/${wheel[0]}" "$VENV/bin/python" -P -m pytest "$@"
