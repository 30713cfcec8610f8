"""Importing the installer over copies of the simulated host's page.

Every import happens in a child interpreter whose bundle folder
(sys._MEIPASS) is a copy made for the test: importing patches that folder.
"""
import importlib.util
import json
import locale
import os
import shutil

import pytest

from tests.helpers import ROOT, run_python
from tests.product.exports import exported_symbols

PAGE = ROOT / "lab" / "simtable" / "page"
SNIPPETS = ROOT / "add_strategy_halvern" / "snippets"

CROWN_LADDER = '<option value="Crown Ladder">Crown Ladder</option> '
PICK_MY_NUMBER = " " * 40 + ('<input type="number" id="pickMyNumber_center_input" name="pickMyNumber_center" '
                             'placeholder="Your pick" min="1" max="36">')
SQUARES_CALL = "toggleSquaresOptions();"
PICK_CLEARED = 'pickMyNumberInput.value = "";'

ATTRIBUTES = ["os", "sys", "add_code_after_line", "add_code_after_two_lines", "add_code_after_three_lines",
              "code1", "code2", "code3", "code4", "base_path", "file_path_html", "file_path_js"]


def snippet(name):
    return (SNIPPETS / f"{name}.txt").read_bytes().decode("ascii")


def host_lines(name):
    with open(PAGE / name) as file:  # the host's text, read as the installer reads it
        return file.readlines()


def only_line_with(lines, anchor):
    found = [i for i, line in enumerate(lines) if anchor in line]
    assert len(found) == 1, f"{anchor!r} must be in exactly one line of the host page"
    return found[0]


def expected_html():
    lines = host_lines("index.html")
    crown = only_line_with(lines, CROWN_LADDER)
    pick = only_line_with(lines, PICK_MY_NUMBER)
    assert crown < pick and lines[pick + 1].strip() == "</div>"
    # The option's own line feed gives way to the block's; the form fields
    # follow the input and its closing line, which then closes the last field.
    return "".join(lines[:crown] + [lines[crown].rstrip("\n"), snippet("code1")]
                   + lines[crown + 1:pick + 2] + [snippet("code2")] + lines[pick + 1:])


def expected_js():
    lines = host_lines("scripts.js")
    cleared = only_line_with(lines, PICK_CLEARED)
    squares = only_line_with(lines, SQUARES_CALL)
    assert [line.strip() for line in lines[cleared + 1:cleared + 4]] == ["}", "});", "}"]
    assert cleared < squares
    return "".join(lines[:cleared + 4] + [snippet("code4")] + lines[cleared + 1:squares]
                   + [lines[squares].rstrip("\n"), snippet("code3")] + lines[squares + 1:])


def as_written(text):
    return text.replace("\n", os.linesep).encode(locale.getpreferredencoding(False))


@pytest.fixture
def bundle(tmp_path):
    folder = tmp_path / "bundle"
    folder.mkdir()
    for name in ("index.html", "scripts.js"):
        shutil.copyfile(PAGE / name, folder / name)
    return folder


def import_installer(bundle, after=""):
    proc = run_python(f"""
        import sys
        sys._MEIPASS = {str(bundle)!r}
        import Add_strategy_Halvern as A
        print("--imported--")
        {after}
    """)
    assert proc.returncode == 0, proc.stderr
    return proc.stdout.split("--imported--\n")


def test_import_patches_the_page_once(bundle):
    before, _ = import_installer(bundle)
    assert before == ""
    html, js = (bundle / "index.html").read_bytes(), (bundle / "scripts.js").read_bytes()
    assert html == as_written(expected_html())
    assert js == as_written(expected_js())
    # Page files that persist between runs: a new process finds the blocks in
    # place and changes nothing.
    before, _ = import_installer(bundle)
    assert before == ""
    assert (bundle / "index.html").read_bytes() == html and (bundle / "scripts.js").read_bytes() == js


def test_module_attributes(bundle):
    _, after = import_installer(bundle, """
        import json, os
        names = [n for n in vars(A) if not n.startswith("__")]
        print(json.dumps([names, A.os is os, A.sys is sys, [A.code1, A.code2, A.code3, A.code4],
                          A.base_path, A.file_path_html, A.file_path_js]))
    """)
    names, own_os, own_sys, blocks, base_path, html, js = json.loads(after)
    assert names == ATTRIBUTES and own_os and own_sys
    assert blocks == [snippet(f"code{i}") for i in range(1, 5)]
    assert (base_path, html, js) == (str(bundle), os.path.join(bundle, "index.html"),
                                     os.path.join(bundle, "scripts.js"))


def test_without_a_bundle_folder_the_module_folder_holds_the_page(bundle):
    origin = importlib.util.find_spec("Add_strategy_Halvern").origin
    shutil.copy(origin, bundle)
    proc = run_python(f"""
        import sys
        sys.path.insert(0, {str(bundle)!r})
        import Add_strategy_Halvern as A
        print(A.base_path)
    """)
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout == f"{bundle}\n"
    assert (bundle / "index.html").read_bytes() == as_written(expected_html())


def test_a_missing_anchor_skips_its_step_only(bundle):
    html = bundle / "index.html"
    html.write_bytes(html.read_bytes().replace(CROWN_LADDER.encode(), CROWN_LADDER.rstrip().encode()))
    before, _ = import_installer(bundle)
    assert before == f"Target line '{CROWN_LADDER}' not found in file. Code not added.\n"
    text = html.read_text()
    assert 'value="Halvern"' not in text and snippet("code2") in text
    assert (bundle / "scripts.js").read_bytes() == as_written(expected_js())


def test_missing_page_files_are_reported_step_by_step(tmp_path):
    before, after = import_installer(tmp_path / "nowhere", "print(A.file_path_js)")
    html, js = os.path.join(tmp_path / "nowhere", "index.html"), os.path.join(tmp_path / "nowhere", "scripts.js")
    assert before.splitlines() == [f"An error occurred: [Errno 2] No such file or directory: {p!r}"
                                   for p in (html, html, js, js)]
    assert after == f"{js}\n"


# The blocks as the page needs them: per line, its leading and trailing spaces
# (None for an empty line).
FIGURES = {
    "code1": [(44, 0)],
    "code2": [(36, 0), (40, 0), (44, 0), (44, 0), (44, 0), (40, 0), (36, 0), (36, 0), (40, 0), (36, 0), (36, 0),
              (40, 0), (42, 0), (40, 0), (36, 2), (36, 0), (40, 0), (42, 0), (40, 0), None, None],
    "code3": [(0, 0)],
    "code4": [(0, 0)] + [(4, 0)] * 9 + [(4, None), None, (4, 0), (8, 0)] + [(12, 0)] * 4 + [(8, 0)]
             + [(12, 0)] * 8 + [(8, 0), (4, 0), None, (4, 0), (8, 0), (12, 1), (12, 0), (12, 0), (12, 1),
                                (12, 0), (8, 0), (12, 1), (12, 0), (12, 0), (12, 1), (12, 8)],
}


def figures(block):
    rows = []
    for line in block.split("\n")[1:-1]:
        text = line.strip(" ")
        if not line:
            rows.append(None)
        elif not text:
            rows.append((len(line), None))  # spaces only
        else:
            rows.append((len(line) - len(line.lstrip(" ")), len(line) - len(line.rstrip(" "))))
    return rows


def test_embedded_blocks_match_their_figures(tmp_path):
    _, after = import_installer(tmp_path, "import json; print(json.dumps([A.code1, A.code2, A.code3, A.code4]))")
    blocks = dict(zip(FIGURES, json.loads(after)))
    for name, block in blocks.items():
        assert block.startswith("\n") and block.endswith("\n"), name
        assert "\t" not in block and "\r" not in block, name
        assert figures(block) == FIGURES[name], name
    assert blocks["code1"].strip() == '<option value="Halvern">Halvern</option>'
    assert blocks["code3"].strip() == "toggleHLVOptions();"
    assert blocks["code2"].count("<div") == blocks["code2"].count("</div>") + 1
    assert blocks["code4"].splitlines()[1] == "function toggleHLVOptions() {"


def test_only_the_entry_point_is_exported():
    origin = importlib.util.find_spec("Add_strategy_Halvern").origin
    assert exported_symbols(origin) == ["PyInit_Add_strategy_Halvern"]
