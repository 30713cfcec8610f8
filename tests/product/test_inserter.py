"""The three anchored inserters, called directly on small files.

Importing the installer patches the page files of its bundle folder, so it is
imported only in child interpreters, over a folder that holds no page.
"""
import json
import locale
import os
import stat
import sys

import pytest

from tests.helpers import run_python

BLOCK = "[block]\n"
ABCDE = "A\nT\nB\nC\nD\nE\n"
AFTER_LINE, AFTER_TWO, AFTER_THREE = "add_code_after_line", "add_code_after_two_lines", "add_code_after_three_lines"


def call(tmp_path, body):
    """Runs body with the installer imported as A; returns the lines it printed."""
    proc = run_python(f"""
        import json, sys
        sys._MEIPASS = {str(tmp_path / "no_bundle")!r}
        import Add_strategy_Halvern as A
        print("--imported--")
        {body}
    """)
    assert proc.returncode == 0, proc.stderr
    return proc.stdout.split("--imported--\n", 1)[1].splitlines()


def insert(tmp_path, function, path, code, anchor):
    """One call of an inserter with str arguments; returns (printed lines, result repr)."""
    out = call(tmp_path, f"print(repr(A.{function}(*json.loads({json.dumps([str(path), code, anchor])!r}))))")
    return out[:-1], out[-1]


def as_written(text):
    """The bytes open(path, 'w') gives for text on this platform."""
    return text.replace("\n", os.linesep).encode(locale.getpreferredencoding(False))


@pytest.mark.parametrize("function, content, anchor, expected", [
    # The three placements around anchor T.
    (AFTER_LINE, ABCDE, "T", "A\nT[block]\nB\nC\nD\nE\n"),
    (AFTER_TWO, ABCDE, "T", "A\nT\nB\n[block]\nB\nC\nD\nE\n"),
    (AFTER_THREE, ABCDE, "T", "A\nT\nB\nC\nD\n[block]\nB\nC\nD\nE\n"),
    # Only the first line holding the anchor counts, wherever the anchor sits in it.
    (AFTER_LINE, "A\n  xTy\nT\n", "T", "A\n  xTy[block]\nT\n"),
    (AFTER_TWO, "T1\nB\nT2\nC\n", "T", "T1\nB\n[block]\nB\nT2\nC\n"),
    (AFTER_THREE, "T\nT\nB\nC\nD\n", "T", "T\nT\nB\nC\n[block]\nT\nB\nC\nD\n"),
    # Anchors on the last lines.
    (AFTER_LINE, "A\nT", "T", "A\nT[block]\n"),
    (AFTER_LINE, "A\nT\n", "T", "A\nT[block]\n"),
    (AFTER_TWO, "A\nT\n", "T", "A\nT\n[block]\n"),
    (AFTER_THREE, "A\nT\nB\n", "T", "A\nT\n[block]\nB\n"),
    (AFTER_THREE, "A\nT\nB\nC\n", "T", "A\nT\n[block]\nB\nC\n"),
    (AFTER_THREE, "T\nB\nC\nD", "T", "T\nB\nC\nD[block]\nB\nC\nD"),
    # An empty anchor is in every line.
    (AFTER_LINE, "A\nB\n", "", "A[block]\nB\n"),
    # Any line end is read as a line feed and written as the platform's.
    (AFTER_LINE, b"A\r\nT\r\nB\r\n", "T", "A\nT[block]\nB\n"),
    (AFTER_TWO, b"A\rT\rB", "T", "A\nT\nB[block]\nB"),
])
def test_insertion(tmp_path, function, content, anchor, expected):
    path = tmp_path / "page.txt"
    path.write_bytes(content if isinstance(content, bytes) else content.encode())
    assert insert(tmp_path, function, path, BLOCK, anchor) == ([], "None")
    assert path.read_bytes() == as_written(expected)


@pytest.mark.parametrize("function", [AFTER_LINE, AFTER_TWO, AFTER_THREE])
@pytest.mark.parametrize("content", [b"A\r\nB\r\nC\r\nD\r\n", b""])
def test_missing_anchor_leaves_the_file_as_it_was(tmp_path, function, content):
    path = tmp_path / "page.txt"
    path.write_bytes(content)
    printed, result = insert(tmp_path, function, path, BLOCK, "Z ")
    assert (printed, result) == (["Target line 'Z ' not found in file. Code not added."], "None")
    assert path.read_bytes() == content


def interpreter_error(action):
    try:
        action()
    except Exception as error:
        return f"An error occurred: {error}"
    raise AssertionError("no error")


def test_errors_are_reported_and_leave_the_file_as_it_was(tmp_path):
    page = tmp_path / "page.txt"
    page.write_bytes(b"A\nT\nB\n")
    empty = tmp_path / "empty.txt"
    empty.write_bytes(b"")
    undecodable = tmp_path / "undecodable.txt"
    undecodable.write_bytes(b"T\n\xff\xfe\x80\n")
    missing = tmp_path / "missing.txt"
    printed = call(tmp_path, f"""
        print(A.add_code_after_line({str(missing)!r}, "x", "T"))
        print(A.add_code_after_two_lines({str(page)!r}, "x", 5))
        print(A.add_code_after_three_lines({str(empty)!r}, "x", 5))
        print(A.add_code_after_line({str(page)!r}, 5, "T"))
        print(A.add_code_after_line({str(undecodable)!r}, "x", "T"))
    """)
    scratch = tmp_path / "scratch"
    scratch.mkdir()
    assert printed == [
        interpreter_error(lambda: open(missing, "r")), "None",
        interpreter_error(lambda: 5 in "A\n"), "None",
        interpreter_error(lambda: "Target line '" + 5), "None",
        interpreter_error(lambda: open(scratch / "w", "w").writelines(["A\n", 5])), "None",
        interpreter_error(lambda: open(undecodable, "r").readlines()), "None",
    ]
    # The failed write went to a file of its own: the page is whole and
    # nothing is left beside it.
    assert page.read_bytes() == b"A\nT\nB\n"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["empty.txt", "page.txt", "scratch", "undecodable.txt"]


def test_only_exception_family_errors_are_caught(tmp_path):
    printed = call(tmp_path, """
        class Path:
            def __init__(self, error):
                self.error = error
            def __fspath__(self):
                raise self.error
        A.add_code_after_line(Path(ValueError("no such page")), "x", "T")
        try:
            A.add_code_after_two_lines(Path(KeyboardInterrupt()), "x", "T")
        except KeyboardInterrupt:
            print("KeyboardInterrupt passed through")
    """)
    assert printed == ["An error occurred: no such page", "KeyboardInterrupt passed through"]


def test_arguments_by_keyword_and_wrong_counts(tmp_path):
    path = tmp_path / "page.txt"
    path.write_text("A\nT\n")
    printed = call(tmp_path, f"""
        print(A.add_code_after_line(target_line="T", code_to_add="[block]\\n", file_path={str(path)!r}))
        for args in [(), ("a", "b"), ("a", "b", "c", "d")]:
            for f in (A.add_code_after_line, A.add_code_after_two_lines, A.add_code_after_three_lines):
                try:
                    f(*args)
                except TypeError:
                    print("TypeError")
    """)
    assert printed == ["None"] + ["TypeError"] * 9
    assert path.read_text() == "A\nT[block]\n"


def test_each_direct_call_inserts_again(tmp_path):
    path = tmp_path / "page.txt"
    path.write_text("A\nT\nB\n")
    call(tmp_path, f"""
        A.add_code_after_line({str(path)!r}, "\\nX\\n", "T")
        A.add_code_after_line({str(path)!r}, "\\nX\\n", "T")
    """)
    assert path.read_text() == "A\nT\nX\nX\nB\n"


def test_names_are_read_from_the_installers_dict(tmp_path):
    # As a Python function reads its globals: a module class with its own
    # attribute access is never asked, and a name deleted from the module is
    # a NameError, reported like any other error.
    path = tmp_path / "page.txt"
    path.write_text("A\nT\n")
    printed = call(tmp_path, f"""
        import types
        insert = A.add_code_after_line
        asked = []
        class Watching(types.ModuleType):
            def __getattribute__(self, name):
                asked.append(name)
                return super().__getattribute__(name)
        A.__class__ = Watching
        insert({str(path)!r}, "[block]\\n", "T")
        A.__class__ = types.ModuleType
        print(asked)
        del A.os
        insert({str(path)!r}, "[again]\\n", "T")
    """)
    assert printed == ["[]", "An error occurred: name 'os' is not defined"]
    assert path.read_text() == "A\nT[block]\n"


@pytest.mark.skipif(sys.platform == "win32", reason="POSIX file modes; links need a privilege on Windows")
def test_rewrite_keeps_the_file_its_mode_and_a_link_to_it(tmp_path):
    folder = tmp_path / "bundle"
    folder.mkdir()
    page = folder / "page.txt"
    page.write_text("A\nT\nB\n")
    page.chmod(0o640)
    link = folder / "link.txt"
    link.symlink_to(page)
    assert insert(tmp_path, AFTER_LINE, link, BLOCK, "T") == ([], "None")
    assert link.is_symlink() and page.read_text() == "A\nT[block]\nB\n"
    assert stat.S_IMODE(page.stat().st_mode) == 0o640
    assert sorted(p.name for p in folder.iterdir()) == ["link.txt", "page.txt"]


@pytest.mark.skipif(hasattr(os, "geteuid") and os.geteuid() == 0, reason="root may write any file")
def test_read_only_file_is_not_rewritten(tmp_path):
    page = tmp_path / "page.txt"
    page.write_text("A\nT\n")
    page.chmod(0o444)
    printed, _ = insert(tmp_path, AFTER_LINE, page, BLOCK, "T")
    assert printed == [interpreter_error(lambda: open(page, "w"))]
    assert page.read_text() == "A\nT\n"
