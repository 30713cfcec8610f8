"""Where the host keeps the saved strategy form, by the strategy's own rule.

The strategy reads form_data.txt from this folder, so the host must write it
exactly here: APPDATA when it is set and not empty (the host's own platform);
otherwise the platform's per-user data folder: ~/Library/Application Support
on macOS, ~/AppData/Roaming on Windows, and elsewhere XDG_DATA_HOME when it is
an absolute path, else ~/.local/share.
"""

import os
import sys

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
