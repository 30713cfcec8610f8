"""Freezes the simulated host with PyInstaller, as the real host is shipped.

    python -m simtable.freeze DEST [--onefile]

builds simtable/frozen_host.py with the page files beside it in the bundle
(the installer looks for them in sys._MEIPASS) and prints the path of the
program. PyInstaller finds what the three extension modules import while they
run through the hooks that come with them.
"""

import argparse
import os
import pathlib
import subprocess
import sys

from simtable import frozen_host

PAGE = pathlib.Path(__file__).resolve().parent / "page"
NAME = "halvern-host"


def build(script, dest, *, name, onefile=False, data=(), excludes=(), paths=()):
    """Runs PyInstaller on script under dest; returns the program's path.

    data are files laid in the bundle folder itself; excludes are modules
    kept out although the analysis finds them; paths are searched for
    imports before the interpreter's own."""
    dest = pathlib.Path(dest)
    command = [sys.executable, "-m", "PyInstaller", "--noconfirm", "--log-level", "WARN",
               "--onefile" if onefile else "--onedir", "--name", name,
               "--distpath", str(dest / "dist"), "--workpath", str(dest / "work"), "--specpath", str(dest)]
    for path in data:
        command += ["--add-data", f"{path}{os.pathsep}."]
    for module in excludes:
        command += ["--exclude-module", module]
    for path in paths:
        command += ["--paths", str(path)]
    subprocess.run(command + [str(script)], check=True)
    program = dest / "dist" / (name if onefile else f"{name}/{name}")
    return program.with_suffix(".exe") if sys.platform == "win32" else program


def build_host(dest, *, onefile=False):
    """The simulated host's frozen program; its chart-free play needs no matplotlib."""
    return build(frozen_host.__file__, dest, name=NAME, onefile=onefile,
                 data=[PAGE / "index.html", PAGE / "scripts.js"], excludes=["matplotlib"])


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python -m simtable.freeze", description=__doc__.splitlines()[0])
    parser.add_argument("dest", help="folder for the build and the program")
    parser.add_argument("--onefile", action="store_true", help="one executable instead of a folder")
    args = parser.parse_args(argv)
    print(build_host(args.dest, onefile=args.onefile))


if __name__ == "__main__":
    main()
