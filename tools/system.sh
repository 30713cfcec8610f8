# Sourced by the other scripts: what the suite needs from the system,
# installed from Debian where we may (as root, with apt-get): Chromium for the
# page tests, clang++ with libc++ for the second compiler.

debian_install() {
    [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1 || return 1
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$@" >/dev/null
}

clang_with_libcxx() {
    local probe
    probe="$(mktemp -d)"
    printf '#include <string>\nint main() { return std::string("ok").size() == 2 ? 0 : 1; }\n' > "$probe/probe.cpp"
    command -v clang++ >/dev/null 2>&1 && clang++ -stdlib=libc++ "$probe/probe.cpp" -o "$probe/probe" 2>/dev/null && "$probe/probe"
    local ok=$?
    rm -rf "$probe"
    return $ok
}

ensure_clang_with_libcxx() {
    clang_with_libcxx || debian_install clang libc++-dev libc++abi-dev || true
    clang_with_libcxx || { echo "error: clang++ with libc++ is needed (Debian: clang libc++-dev libc++abi-dev)" >&2; exit 1; }
}

ensure_chromium() {
    command -v chromium >/dev/null 2>&1 || debian_install chromium \
        || echo "warning: could not install chromium; the page tests will be skipped" >&2
}
