"""The names a built extension module exports, read as each platform stores them.

ELF (Linux) and Mach-O (macOS) through the platform's `nm`, a Windows DLL
through its export directory; a platform without the tool skips the test
instead of passing it."""

import shutil
import subprocess
import sys

import pytest


def exported_symbols(path):
    if sys.platform == "win32":
        pefile = pytest.importorskip("pefile")
        image = pefile.PE(path, fast_load=True)
        image.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_EXPORT"]])
        exports = getattr(image, "DIRECTORY_ENTRY_EXPORT", None)
        return [] if exports is None else [s.name.decode() for s in exports.symbols]
    if shutil.which("nm") is None:
        pytest.skip("nm is not installed")
    if sys.platform == "darwin":
        out = subprocess.run(["nm", "-g", "-U", path], capture_output=True, text=True, check=True).stdout
        # Mach-O names carry the C compiler's leading underscore.
        return [line.split()[-1].removeprefix("_") for line in out.splitlines() if line.strip()]
    out = subprocess.run(["nm", "-D", "--defined-only", path], capture_output=True, text=True, check=True).stdout
    return [line.split()[-1] for line in out.splitlines() if line.strip()]
