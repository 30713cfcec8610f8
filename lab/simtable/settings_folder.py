"""Where the host keeps the saved strategy form, by the strategy's own rule.

The strategy reads form_data.txt from this folder, so the host must write it
exactly here: APPDATA when it is set and not empty (the host's own platform);
otherwise the platform's per-user data folder: ~/Library/Application Support
on macOS, ~/AppData/Roaming on Windows, and elsewhere XDG_DATA_HOME when it is
an absolute path, else ~/.local/share.
"""

import contextlib
import os
import sys

from simtable import files

FOLDER_NAME = "Brokmere_Roulette"
FILE_NAME = "form_data.txt"


def per_user_data_folder():
    appdata = os.environ.get("APPDATA")
    if appdata:
        return appdata
    home = os.path.expanduser("~")
    if sys.platform == "darwin":
        return os.path.join(home, "Library", "Application Support")
    if sys.platform == "win32":
        return os.path.join(home, "AppData", "Roaming")
    xdg = os.environ.get("XDG_DATA_HOME")
    if xdg and os.path.isabs(xdg):
        return xdg
    return os.path.join(home, ".local", "share")


def settings_folder():
    """The folder of the saved form (not created here)."""
    return os.path.join(per_user_data_folder(), FOLDER_NAME)


LOCK_NAME = "simtable-serve.lock"


class InUse(Exception):
    """The settings folder is held by another live server: one line saying which."""


@contextlib.contextmanager
def held(folder):
    """Holds folder for one live server for the length of the block; InUse if another holds it.

    Two servers on one folder would each save the form the other's play
    empties, and a play could wait for settings forever. The lock is the
    system's own (flock, or a locked byte on Windows), so it goes with the
    process however that ends."""
    folder = files.private_folder(folder)
    path = os.path.join(folder, LOCK_NAME)
    lock = open(path, "a+")
    try:
        try:
            if os.name == "nt":
                import msvcrt

                lock.seek(0)
                msvcrt.locking(lock.fileno(), msvcrt.LK_NBLCK, 1)
            else:
                import fcntl

                fcntl.flock(lock.fileno(), fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            try:
                lock.seek(0)
                holder = lock.read().strip() or "unknown"
            except OSError:  # Windows: the locked byte cannot be read either
                holder = "unknown"
            raise InUse(f"another live server (process {holder}) saves its settings to {folder}; "
                        "stop it first, or set APPDATA or XDG_DATA_HOME to use another folder") from None
        lock.seek(0)
        lock.truncate()
        lock.write(str(os.getpid()))
        lock.flush()
        yield folder
    finally:
        lock.close()
