"""The product's wheel as a host's developer installs it: the three modules,
their stubs and the PyInstaller hooks, nothing of the laboratory, nothing
needed at run time; and, installed, the strategy binds the host's own
Wheelhand and Live_Graph wherever they come on sys.path."""
import importlib.machinery
import os
import subprocess
import sys
import tomllib
import venv
import zipfile

import pytest

from tests.helpers import ROOT

MODULES = ("Halvern", "Add_strategy_Halvern", "Halvern_Odds")
HOOKS = sorted(p.name for p in (ROOT / "halvern_pyinstaller").glob("*.py"))


@pytest.fixture(scope="module")
def wheel(tmp_path_factory):
    """The wheel the release makes (tools/wheel.sh hands it in), or one built
    here from the tree the suite's modules were built from."""
    given = os.environ.get("HALVERN_WHEEL")
    if given:
        return given
    out = tmp_path_factory.mktemp("wheel")
    subprocess.run([sys.executable, "-m", "pip", "wheel", "--quiet", "--disable-pip-version-check", "--no-deps",
                    "--no-build-isolation", "--wheel-dir", str(out), str(ROOT)], check=True)
    return str(next(out.glob("halvern-*.whl")))


def test_the_wheel_holds_the_three_modules_their_stubs_and_hooks_only(wheel):
    with zipfile.ZipFile(wheel) as z:
        names = z.namelist()
        info = next(n for n in names if n.endswith(".dist-info/METADATA"))
        metadata = z.read(info).decode()
    files = sorted(n for n in names if ".dist-info/" not in n)
    suffixes = tuple(importlib.machinery.EXTENSION_SUFFIXES)
    extensions = sorted(n for n in files if n.endswith(suffixes))
    assert [n.split(".", 1)[0] for n in extensions] == sorted(MODULES)
    assert all("/" not in n for n in extensions)
    assert sorted(set(files) - set(extensions)) == sorted(
        [f"{m}.pyi" for m in MODULES] + [f"halvern_pyinstaller/{h}" for h in HOOKS])
    # Each hook is for one of the modules.
    assert set(HOOKS) - {"__init__.py"} <= {f"hook-{m}.py" for m in MODULES}
    assert "Requires-Dist" not in metadata


def test_the_lab_depends_on_the_product_of_its_own_version():
    product = tomllib.loads((ROOT / "pyproject.toml").read_text())["project"]
    lab = tomllib.loads((ROOT / "lab" / "pyproject.toml").read_text())["project"]
    assert "dependencies" not in product and "optional-dependencies" not in product
    assert lab["version"] == product["version"]
    assert f"halvern=={product['version']}" in lab["dependencies"]


HOST_WHEELHAND = '''
def is_light(casino, table):
    return False
'''


def test_installed_the_strategy_binds_the_hosts_own_modules_after_site_packages(wheel, tmp_path):
    env_dir = tmp_path / "env"
    venv.create(env_dir, with_pip=False)
    python = env_dir / ("Scripts/python.exe" if sys.platform == "win32" else "bin/python")
    subprocess.run([sys.executable, "-m", "pip", "--python", str(python), "install", "--quiet",
                    "--disable-pip-version-check", "--no-deps", wheel], check=True)
    host = tmp_path / "host"
    host.mkdir()
    (host / "Wheelhand.py").write_text(HOST_WHEELHAND)
    (host / "Live_Graph.py").write_text("class LiveGraph:\n    pass\n")
    # The host's own folder last, behind site-packages.
    code = f"""
import importlib.util, sys
sys.path.append({str(host)!r})
import Halvern
print(Halvern.Wheelhand.__file__)
print(Halvern.Live_Graph.__file__)
print(importlib.util.find_spec("simtable"))
"""
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    done = subprocess.run([str(python), "-P", "-c", code], capture_output=True, text=True, env=env, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == [str(host / "Wheelhand.py"), str(host / "Live_Graph.py"), "None"]
