"""Fuzzes the installer's three inserter functions against their plain version.

An input is one call: its first byte picks the function (its value modulo 3)
and whether the anchor or the block is something other than a str; the rest
is the anchor, the block and the file's bytes, separated by NUL bytes. Bytes
that are not UTF-8 become lone surrogates in the anchor and the block (a
block the file's encoding cannot hold).

The module and the plain version run on the same file in turn; the file they
leave and the line they print must be the same. Whatever happens, no line of
the file is lost: after an insertion the old lines are all still there in
order, and after a failure the file is byte for byte what it was.

    python -m fuzz.fuzz_inserter [libFuzzer options] [corpus folders]
"""
import io
import os
import tempfile

import atheris

from fuzz import support

with atheris.instrument_imports():
    from references import inserter as plain_inserter

import Add_strategy_Halvern

FUNCTIONS = ["add_code_after_line", "add_code_after_two_lines", "add_code_after_three_lines"]

FOLDER = tempfile.mkdtemp(prefix="fuzz_inserter_")
FILE = os.path.join(FOLDER, "index.html")


def text_lines(raw):
    """The file's lines as open(path, 'r').readlines() gives them."""
    return io.TextIOWrapper(io.BytesIO(raw)).readlines()


def written_text(raw):
    """The text a file holds, its line ends as they are (on this platform,
    what writelines was given)."""
    return io.TextIOWrapper(io.BytesIO(raw), newline="").read()


def keeps_every_line(content, result, code, anchor, anchor_keeps_feed):
    """The text before the insertion point and after it both survive whole,
    with the block between them."""
    lines = text_lines(content)
    at = next(i for i, line in enumerate(lines) if anchor in line)
    head, tail = "".join(lines[:at + 1]), "".join(lines[at + 1:])
    if not anchor_keeps_feed and head.endswith("\n"):
        head = head[:-1]
    text = written_text(result)
    return text.startswith(head) and text.endswith(tail) and len(text) >= len(head) + len(code) + len(tail)


def run(fn, content, code, anchor):
    with open(FILE, "wb") as f:
        f.write(content)
    outcome = support.Outcome(fn, FILE, code, anchor)
    with open(FILE, "rb") as f:
        return outcome, f.read()


def test_one_input(data):
    if not data:
        return
    name = FUNCTIONS[data[0] % 3]
    kind = (data[0] // 3) % 6
    anchor, code, content = (data[1:].split(b"\x00", 2) + [b"", b""])[:3]
    anchor = anchor.decode("utf-8", "surrogateescape")
    code = code.decode("utf-8", "surrogateescape")
    if kind == 4:
        anchor = len(anchor)
    elif kind == 5:
        code = [code]

    module, module_bytes = run(getattr(Add_strategy_Halvern, name), content, code, anchor)
    plain, plain_bytes = run(getattr(plain_inserter, name), content, code, anchor)
    call = f"{name}({code!r}, {anchor!r}) on {content!r}"
    support.check(module, plain, call)
    if module.value is not None:
        raise AssertionError(f"{call} returned {module.value!r}")
    if module_bytes != plain_bytes:
        raise AssertionError(f"{call}:\n  module left {module_bytes!r}\n  plain  left {plain_bytes!r}")
    if module.printed:
        if module_bytes != content:
            raise AssertionError(f"{call} failed and still changed the file: {module_bytes!r}")
    elif not keeps_every_line(content, module_bytes, code, anchor, name != "add_code_after_line"):
        raise AssertionError(f"{call} lost text: {module_bytes!r}")


if __name__ == "__main__":
    support.fuzz(test_one_input)
