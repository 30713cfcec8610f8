"""Files the lab writes, written so that a kill at any moment leaves each one whole.

Every file is written under a temporary name beside it (.NAME.PID.partial),
flushed to the disk and renamed over its final name, so a reader (the
strategy reading its saved form, a player opening a chart) sees the old file
or the new one, never half of either. A play's files go in together (PlayFiles): all of
them are staged first, a journal naming them is written, they are renamed in
turn with the plays.csv row last, and the journal is removed. Whatever a
killed play left is put right before the next one writes (recover): a play
whose plays.csv row was renamed is whole and kept; any other is taken back
file by file, so the records hold whole plays only. Temporary files of
processes that are gone are swept at the same time (sweep).

A CSV whose last line was torn (by a kill in an older version, or a full
disk) has the torn piece set aside into NAME.torn, with a one-line message,
before the next row goes on.
"""

import contextlib
import json
import os
import pathlib
import re
import shutil
import sys
import time

PARTIAL = re.compile(r"^\.(?P<name>.+)\.(?P<pid>\d+)\.partial$")
# What an older form server left: mkstemp names without the writer's pid.
_OLD_FORM_TEMP = re.compile(r"^form_data\.txt\..+\.tmp$")
_OLD_TEMP_AGE = 60.0  # seconds: no save takes that long, so such a file's writer is gone
JOURNAL = ".play-journal.json"

# A test's way of killing the process at its k-th file operation, as a crash
# would: os._exit there, with nothing after it run (see at_step).
exit_at = None
steps = 0


def at_step(what):
    """Counts one file operation (a staged file written, a rename, a removal)."""
    global steps
    steps += 1
    if exit_at is not None and steps == exit_at:
        os._exit(86)


def partial_name(path):
    path = pathlib.Path(path)
    return path.with_name(f".{path.name}.{os.getpid()}.partial")


def _flushed(path):
    fd = os.open(path, os.O_RDWR)
    try:
        os.fsync(fd)
    finally:
        os.close(fd)


def write_atomically(path, write):
    """Calls write(temporary path), then puts what it wrote at path."""
    path = pathlib.Path(path)
    path.parent.mkdir(parents=True, exist_ok=True)
    temporary = partial_name(path)
    try:
        write(temporary)
        _flushed(temporary)
        at_step("write")
        os.replace(temporary, path)
        at_step("rename")
    finally:
        temporary.unlink(missing_ok=True)
    return path


def write_bytes(path, data):
    return write_atomically(path, lambda p: p.write_bytes(data))


def private_folder(folder):
    """Makes folder (and its parents) if need be; the folder itself is the user's alone (0700) on POSIX.

    Made with the mode given outright rather than through the umask, and a
    folder found open to others is closed, before anything is written in it."""
    folder = pathlib.Path(folder)
    if not folder.is_dir():
        folder.parent.mkdir(parents=True, exist_ok=True)
        with contextlib.suppress(FileExistsError):
            folder.mkdir(mode=0o700)
    if os.name == "posix":
        mode = folder.stat().st_mode & 0o777
        if mode & 0o077:
            os.chmod(folder, 0o700)
    return folder


# What a killed process left ---------------------------------------------

def _alive(pid):
    if pid == os.getpid():
        return True
    if os.name == "nt":
        import ctypes

        kernel32 = ctypes.windll.kernel32
        handle = kernel32.OpenProcess(0x00100000, False, pid)  # SYNCHRONIZE
        if not handle:
            return False
        try:
            return kernel32.WaitForSingleObject(handle, 0) == 0x102  # WAIT_TIMEOUT: still running
        finally:
            kernel32.CloseHandle(handle)
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True  # someone else's process: not ours to judge
    return True


def sweep(folder):
    """Removes the temporary files that processes now gone left in folder; returns how many."""
    folder = pathlib.Path(folder)
    removed = 0
    if not folder.is_dir():
        return removed
    now = time.time()
    for path in folder.iterdir():
        match = PARTIAL.match(path.name)
        stale = match is not None and not _alive(int(match["pid"]))
        if not stale and _OLD_FORM_TEMP.match(path.name):
            with contextlib.suppress(OSError):
                stale = now - path.stat().st_mtime > _OLD_TEMP_AGE
        if stale and path.is_file():
            with contextlib.suppress(FileNotFoundError):
                path.unlink()
                removed += 1
    return removed


PLAY_FOLDER_PREFIX = "simtable-play-"
_PLAY_FOLDER = re.compile(re.escape(PLAY_FOLDER_PREFIX) + r"(?P<pid>\d+)-")


def play_folder():
    """A temporary folder for one play's files, named by this process so that it can be swept once it is gone."""
    import tempfile

    return tempfile.TemporaryDirectory(prefix=f"{PLAY_FOLDER_PREFIX}{os.getpid()}-")


def sweep_play_folders():
    """Removes the temporary play folders of processes that are gone (killed mid-play)."""
    import tempfile

    root = pathlib.Path(tempfile.gettempdir())
    for path in root.glob(PLAY_FOLDER_PREFIX + "*"):
        match = _PLAY_FOLDER.match(path.name)
        if match and path.is_dir() and not _alive(int(match["pid"])):
            shutil.rmtree(path, ignore_errors=True)


def say(text):
    print(text, file=sys.stderr, flush=True)


def repair_torn_line(path):
    """Sets aside a last line that has no line end (written half by a kill); True if one was."""
    path = pathlib.Path(path)
    try:
        with open(path, "rb") as f:
            f.seek(0, os.SEEK_END)
            size = f.tell()
            if size == 0:
                return False
            f.seek(size - 1)
            if f.read(1) == b"\n":
                return False
            f.seek(0)
            data = f.read()
    except FileNotFoundError:
        return False
    keep = data.rfind(b"\n") + 1
    aside = path.with_name(path.name + ".torn")
    with open(aside, "ab") as f:
        f.write(data[keep:] + b"\n")
    write_bytes(path, data[:keep])
    say(f"records: the last line of {path} was cut short; it is set aside in {aside.name}")
    return True


class PlayFiles:
    """The files of one play, staged and then put in place as one unit.

    append(path, text) stages path with text added at its end; new(path,
    data) stages a new file under the first free name like path. commit()
    puts them in place, the file given as the commit (plays.csv) last."""

    def __init__(self, folder):
        self.folder = pathlib.Path(folder)
        self._staged = []  # (temporary, final)
        self._sizes = {}  # final name -> its size before (-1: there was none)
        self._new = []
        self._names = set()

    def _stage(self, final, write):
        temporary = partial_name(final)
        final.parent.mkdir(parents=True, exist_ok=True)
        write(temporary)
        at_step("write")
        self._staged.append((temporary, final))

    def append(self, path, text, header=""):
        """Stages path with text at its end; header first where the file is new or empty."""
        path = pathlib.Path(path)
        staged = dict((final, temporary) for temporary, final in self._staged)
        if path in staged:  # a second part of this play's rows
            with open(staged[path], "a", newline="", encoding="utf-8") as f:
                f.write(text)
            at_step("write")
            return
        repair_torn_line(path)
        size = path.stat().st_size if path.exists() else -1
        self._sizes[self._key(path)] = size

        def write(temporary):
            if size > 0:
                shutil.copyfile(path, temporary)
            with open(temporary, "a", newline="", encoding="utf-8") as f:
                f.write(text if size > 0 else header + text)
        self._stage(path, write)

    def new(self, path, data):
        """Stages data under path, or path-2, path-3... where that is taken; returns the name it gets."""
        path = pathlib.Path(path)
        final, n = path, 1
        while final.exists() or final in self._names:
            n += 1
            final = path.with_name(f"{path.stem}-{n}{path.suffix}")
        self._names.add(final)
        self._new.append(self._key(final))
        self._stage(final, lambda p: p.write_bytes(data))
        return final

    def _key(self, path):
        return os.path.relpath(path, self.folder)

    def commit(self):
        """Renames every staged file into place, in the order staged (the last one is the commit)."""
        commit_temp, commit_final = self._staged[-1]
        for temporary, _ in self._staged:
            _flushed(temporary)
        journal = {"sizes": self._sizes, "new": self._new, "commit": self._key(commit_final),
                   "commit_size": commit_temp.stat().st_size}
        write_bytes(self.folder / JOURNAL, json.dumps(journal).encode("utf-8"))
        for temporary, final in self._staged:
            os.replace(temporary, final)
            at_step("rename")
        (self.folder / JOURNAL).unlink()
        at_step("remove")

    def discard(self):
        for temporary, _ in self._staged:
            temporary.unlink(missing_ok=True)


def recover(folder):
    """Puts right what a play killed while writing left in folder (see the module's text)."""
    folder = pathlib.Path(folder)
    journal_path = folder / JOURNAL
    subfolders = [folder] + [p for p in (folder / "outbox", folder / "charts") if p.is_dir()]
    if journal_path.exists():
        journal = json.loads(journal_path.read_text(encoding="utf-8"))
        commit = folder / journal["commit"]
        committed = commit.exists() and commit.stat().st_size == journal["commit_size"]
        if not committed:
            for name, size in journal["sizes"].items():
                path = folder / name
                if not path.exists():
                    continue
                if size < 0:
                    path.unlink()
                elif path.stat().st_size != size:
                    with open(path, "rb") as f:
                        write_bytes(path, f.read(size))
            for name in journal["new"]:
                (folder / name).unlink(missing_ok=True)
            say(f"records: a play cut short while its records were written is taken back from {folder}")
        journal_path.unlink()
    for sub in subfolders:
        sweep(sub)
