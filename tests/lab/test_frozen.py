"""The host frozen with PyInstaller, as players get it.

Each bundle is built once for the module (about a minute each) and run as a
program. The simulated host's bundle must patch the page files inside
itself, play to an agreeing ledger and size as the unfrozen modules do;
a bare host whose code imports nothing but the two modules shows that the
hooks shipped with them bring in everything they import while they run.
"""

import json
import pathlib
import random
import subprocess
import sys
import sysconfig
import textwrap

import pytest

pytest.importorskip("PyInstaller")
if sys.platform == "linux" and not sysconfig.get_config_var("Py_ENABLE_SHARED"):
    # As in the manylinux images, where the interpreter is one static binary.
    pytest.skip("PyInstaller needs the interpreter's shared library", allow_module_level=True)

import Halvern
from simtable import freeze, frozen_host, play

pytestmark = pytest.mark.frozen

OPTION = '<option value="Halvern">Halvern</option>'


def run(program, *args, cwd=None, env=None):
    done = subprocess.run([str(program), *map(str, args)], capture_output=True, text=True,
                          cwd=cwd, env=env, timeout=300)
    assert done.returncode == 0, done.stdout + done.stderr
    return done.stdout


def answers(out):
    """The program's `key: value` lines (the strategy's own lines left out)."""
    found = {}
    for line in out.splitlines():
        key, sep, value = line.partition(": ")
        if sep and not line.startswith((" ", "[")):
            found.setdefault(key, value)
    return found


# Each bundle in an xdist group of its own: with --dist loadgroup the builds
# go to different workers and run at once, not one after the other.
@pytest.fixture(scope="module", params=[pytest.param(kind, marks=pytest.mark.xdist_group(f"frozen-{kind}"))
                                        for kind in ("onedir", "onefile")])
def host_program(request, tmp_path_factory):
    folder = tmp_path_factory.mktemp(request.param)
    return request.param, freeze.build_host(folder, onefile=request.param == "onefile")


def test_the_frozen_host_patches_its_bundle_plays_and_sizes_as_unfrozen(host_program):
    kind, program = host_program
    seed = 11
    got = answers(run(program, seed))
    assert got["frozen"] == "True"
    assert got["page folder is the bundle"] == "True"
    assert got["page patched"] == "True"
    assert got["ledger agrees"] == "True", got["ledger"]
    unfrozen = play.run(frozen_host.PLAY, None, capture=True)
    assert unfrozen.bets > 0 and got["ledger"] == unfrozen.line
    base_unit, percentage = frozen_host.sizing(seed)
    assert got["sizing answer"] == f"{base_unit!r} {percentage!r} (seed {seed})"
    if kind == "onedir":
        # The bundle's own copy was patched, once, however often it runs.
        index = next(program.parent.rglob("index.html"))
        assert program.parent in index.parents
        run(program, seed)
        assert index.read_text().count(OPTION) == 1
        assert OPTION not in (freeze.PAGE / "index.html").read_text()


# The bare host: its own two modules (Halvern imports them by name) import
# nothing, and its script only the two extension modules. Everything else
# the frozen modules need has to come from their hooks.
BARE_WHEELHAND = '''
class TableReached(Exception):
    pass


def is_light(casino, table):
    raise TableReached("the play reached the table")
'''
BARE_LIVE_GRAPH = '''
class LiveGraph:
    pass
'''
MANUAL_FORM = {"hlv_follow": False, "hlv_numbers": "[3, 17, 25]", "hlv_progression": "[1, 2]"}
BARE_HOST = f'''
import Add_strategy_Halvern
import Halvern

print("installer folder:", Add_strategy_Halvern.base_path)
print("settings:", Halvern.process_halvern_data({MANUAL_FORM!r}))
print("read:", Halvern.read_data_from_file("form.json"))
Halvern.random.seed(5)
print("percentage:", Halvern.Halvern_Percentage(1, 100, 10, 50, True))
try:
    Halvern.Halvern_Strategy("Casino", "Table", "EUR", 1, 100, 10, 50, 0, "player@example.invalid", "v", False)
except Halvern.Wheelhand.TableReached as reached:
    print("strategy:", reached)
'''


@pytest.fixture(scope="module")
def bare_program(tmp_path_factory):
    source = tmp_path_factory.mktemp("bare-source")
    for name, text in [("Wheelhand.py", BARE_WHEELHAND), ("Live_Graph.py", BARE_LIVE_GRAPH),
                       ("host.py", BARE_HOST)]:
        (source / name).write_text(textwrap.dedent(text).lstrip())
    dest = tmp_path_factory.mktemp("bare-build")
    return freeze.build(source / "host.py", dest, name="bare-host",
                        data=[freeze.PAGE / "index.html", freeze.PAGE / "scripts.js"])


@pytest.mark.xdist_group("frozen-bare")
def test_a_bare_host_bundle_gets_what_the_modules_import_from_their_hooks(bare_program, tmp_path, monkeypatch):
    form = {"hlv_follow": "true", "hlv_count": "5", "hlv_progression": "1,2"}
    (tmp_path / "form.json").write_text(json.dumps(form))
    saved = tmp_path / "appdata" / "Brokmere_Roulette" / "form_data.txt"
    saved.parent.mkdir(parents=True)
    saved.write_text(json.dumps(form))
    monkeypatch.setenv("APPDATA", str(tmp_path / "appdata"))

    got = answers(run(bare_program, cwd=tmp_path))

    folder = pathlib.Path(got["installer folder"]).resolve()
    assert bare_program.parent.resolve() in folder.parents and OPTION in (folder / "index.html").read_text()
    assert got["settings"] == str(Halvern.process_halvern_data(MANUAL_FORM)) == "[False, [3, 17, 25], [1.0, 2.0]]"
    assert got["read"] == str(form)
    random.seed(5)
    assert got["percentage"] == str(Halvern.Halvern_Percentage(1, 100, 10, 50, True))
    # The play read and emptied the saved form before it reached the table.
    assert got["strategy"] == "the play reached the table"
    assert saved.read_text() == ""
