"""Files written whole: under a temporary name in the same folder, flushed to
the disk, then renamed over the old one, so a reader (the strategy reading
its saved form, a player opening a chart) never sees half a file and a run
stopped half-way leaves none."""

import os
import pathlib
import tempfile


def write_atomically(path, write):
    """Calls write(temporary path), then puts what it wrote at path."""
    path = pathlib.Path(path)
    path.parent.mkdir(parents=True, exist_ok=True)
    fd, name = tempfile.mkstemp(dir=path.parent, prefix=f".{path.name}.", suffix=".partial")
    os.close(fd)
    temporary = pathlib.Path(name)
    try:
        write(temporary)
        fd = os.open(temporary, os.O_RDWR)
        try:
            os.fsync(fd)
        finally:
            os.close(fd)
        os.replace(temporary, path)
    finally:
        temporary.unlink(missing_ok=True)
    return path


def write_bytes(path, data):
    return write_atomically(path, lambda p: p.write_bytes(data))
