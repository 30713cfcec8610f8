# Sourced by the other scripts: finding CPython 3.12 and making a virtual
# environment of it.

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

# A CPython 3.12 virtual environment at $1, made anew when missing or of
# another version.
ensure_venv() {
    if [ ! -x "$1/bin/python" ] || ! "$1/bin/python" -c 'import sys; assert sys.version_info[:2] == (3, 12)' 2>/dev/null; then
        rm -rf "$1"
        "$(find_python312)" -m venv "$1"
    fi
}
