"""Recorded spins: a file of a wheel's results, oldest first, read as a stream.

A file is read twice, never held: once whole to check every value (a bad one
is refused with its line before anything runs) and to count them, noting
every so often where a result starts; then from any result on, as a table
deals them, by seeking to the nearest note before it and reading forward.

Two layouts are read. A plain file holds one or more numbers a line,
separated by commas, semicolons or spaces. A CSV file starts with a header
line of names (no number in it) and the results are one of its columns. In
both, `#` starts a comment that runs to the end of its line. A result is a
whole number 0 to 36 as written, leading zeros allowed: nothing else.
"""

import bisect
import csv
import dataclasses
import os

from simtable import rules

# Results between two notes of where a line starts: a reader seeks to the
# note before its first result and reads at most this many to get there.
CHECKPOINT_EVERY = 1 << 14
BLOCK_BYTES = 1 << 16  # lines are read and checked this many bytes at a time
# Column names read when the header has several and none is chosen.
DEFAULT_COLUMNS = ("number", "result")

_BOM = b"\xef\xbb\xbf"
_TO_SPACE = bytes.maketrans(b",;", b"  ")
_CSV_DELIMITERS = (",", ";", "\t")


class SpinsFileError(ValueError):
    """The file cannot be read as spins: the message says where and why."""


@dataclasses.dataclass(frozen=True)
class SpinsFile:
    """A checked spins file: where it is, how to read it, how many results it holds."""

    path: str
    count: int  # results in the file
    column: int | None = None  # CSV: index of the column read; None for a plain file
    column_name: str | None = None
    delimiter: str | None = None  # CSV: between cells; None for a one-column CSV
    # (byte offset of a line, its line number, results before it), in file order
    checkpoints: tuple = ((0, 1, 0),)

    def spins_from(self, start):
        """Spins a table can deal to a play whose display starts at result start (0 the oldest):
        the display the strategy reads as it sits down comes from the file, then the spins."""
        return max(0, self.count - start - rules.RESULTS_READ_AT_START)

    def results(self, start=0):
        """The results from start (0 the oldest) to the file's end, as ints, read as needed."""
        if not 0 <= start <= self.count:
            raise IndexError(f"result {start} is outside the file's {self.count}")
        i = bisect.bisect_right(self.checkpoints, start, key=lambda c: c[2]) - 1
        offset, line_no, before = self.checkpoints[i]
        skip, left = start - before, self.count - start
        with open(self.path, "rb") as f:
            f.seek(offset)
            while left > 0:
                lines = f.readlines(BLOCK_BYTES)
                if not lines:
                    return
                numbers = _block(lines, line_no, self.path, self.column, self.delimiter)
                line_no += len(lines)
                if skip >= len(numbers):
                    skip -= len(numbers)
                    continue
                numbers = numbers[skip:skip + left]
                skip = 0
                left -= len(numbers)
                yield from numbers


def _values(line, line_no, path, column, delimiter):
    """The raw values of one line: a plain line's numbers, or a CSV row's cell in column."""
    if b"#" in line:
        line = line.split(b"#", 1)[0]
    if column is None:
        return line.translate(_TO_SPACE).split()
    text = line.decode("utf-8", "replace").strip()
    if not text:
        return ()
    cells = next(csv.reader([text], delimiter=delimiter)) if delimiter else [text]
    if column >= len(cells):
        raise SpinsFileError(f"{path}: line {line_no}: no value in column {column + 1} "
                             f"(the line has {len(cells)})")
    return (cells[column].strip().encode(),)


def _number(value, path, line_no):
    # bytes.isdigit is ASCII only: no other script's digits, no sign, no point.
    if value.isdigit():
        number = int(value)
        if number <= 36:
            return number
    shown = value.decode("utf-8", "replace")
    raise SpinsFileError(f"{path}: line {line_no}: {shown!r} is not a result of the wheel "
                         "(a whole number 0 to 36)")


# Every way of writing a result the check sees at once; others (leading
# zeros, bad values) take the line by line path, which names the line.
_RESULTS = {str(n).encode(): n for n in range(37)} | {f"{n:02d}".encode(): n for n in range(10)}


def _block(lines, line_no, path, column, delimiter):
    """The results of consecutive lines, the first of them line_no, checked."""
    text = b"".join(lines)
    try:
        if column is None and b"#" not in text:
            return [_RESULTS[v] for v in text.translate(_TO_SPACE).split()]
        if column is not None and delimiter and b"#" not in text and b'"' not in text:
            cut = delimiter.encode()
            return [_RESULTS[line.split(cut, column + 1)[column].strip()] for line in lines if line.strip()]
    except (KeyError, IndexError):
        pass
    return [_number(value, path, n) for n, line in enumerate(lines, line_no)
            for value in _values(line, n, path, column, delimiter)]


def _header(line):
    """A CSV header's (names, delimiter), or None where the line holds data.

    A header is a line of names: every item has a letter and none is a
    number, so a first line of results, good or bad, is read as results."""
    text = line.decode("utf-8", "replace").strip()
    delimiter = next((d for d in _CSV_DELIMITERS if d in text), None)
    names = [n.strip() for n in next(csv.reader([text], delimiter=delimiter))] if delimiter else [text]
    if all(any(ch.isalpha() for ch in n) for n in names):
        return names, delimiter
    return None


def _choose(names, wanted, path):
    if wanted is not None:
        for match in (lambda n: n == wanted, lambda n: n.lower() == wanted.lower()):
            found = [i for i, n in enumerate(names) if match(n)]
            if found:
                return found[0]
        raise SpinsFileError(f"{path}: no column {wanted!r} (the header names {', '.join(names)})")
    if len(names) == 1:
        return 0
    for default in DEFAULT_COLUMNS:
        found = [i for i, n in enumerate(names) if n.lower() == default]
        if found:
            return found[0]
    raise SpinsFileError(f"{path}: the header names {', '.join(names)}: choose the column of results "
                         "with --column NAME")


def read(path, column=None):
    """Checks every result of the file at path and counts them: its SpinsFile.

    column names the CSV column to read (None: the only one, or the one named
    number or result). SpinsFileError names the first line that cannot be
    read and its value; nothing of the file is kept but its count and notes."""
    path = os.fspath(path)
    if os.path.isdir(path):
        raise SpinsFileError(f"{path}: is a folder, not a file of spins")
    try:
        f = open(path, "rb")
    except OSError as exc:
        raise SpinsFileError(f"{path}: cannot be read ({exc.strerror})") from None
    with f:
        offset, line_no = 0, 0
        column_index = name = delimiter = None
        # Up to the first result: blank lines, comments and a header, if any.
        for line in iter(f.readline, b""):
            line_no += 1
            length = len(line)
            if line_no == 1 and line.startswith(_BOM):
                # Read past by every reader: the first line starts after it.
                line, offset, length = line[len(_BOM):], len(_BOM), length - len(_BOM)
            bare = line.split(b"#", 1)[0].strip()
            if bare and column_index is None:
                header = _header(bare)
                if header is None:
                    break
                names, delimiter = header
                column_index = _choose(names, column, path)
                name = names[column_index]
            elif bare:
                break
            offset += length
        else:
            raise SpinsFileError(f"{path}: holds no results")
        if column is not None and column_index is None:
            raise SpinsFileError(f"{path}: --column {column!r} needs a header line naming the columns "
                                 f"(line {line_no} holds results)")
        # From the first result on, a block of lines at a time.
        f.seek(offset)
        count, checkpoints, next_checkpoint = 0, [], 0
        while lines := f.readlines(BLOCK_BYTES):
            if count >= next_checkpoint:
                checkpoints.append((offset, line_no, count))
                next_checkpoint = count + CHECKPOINT_EVERY
            count += len(_block(lines, line_no, path, column_index, delimiter))
            line_no += len(lines)
            offset += sum(map(len, lines))
    if not count:
        raise SpinsFileError(f"{path}: holds no results")
    return SpinsFile(path=path, count=count, column=column_index, column_name=name, delimiter=delimiter,
                     checkpoints=tuple(checkpoints))
