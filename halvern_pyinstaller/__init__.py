"""PyInstaller hooks for the three extension modules.

PyInstaller learns what a frozen program needs by reading its Python code;
what compiled modules import while they run is invisible to it. The hooks
in this folder name those modules, so that a host's bundle carries them
even when the host's own code imports none of them. PyInstaller finds the
folder through this distribution's `pyinstaller40` entry point.
"""

import os


def get_hook_dirs():
    return [os.path.dirname(__file__)]
