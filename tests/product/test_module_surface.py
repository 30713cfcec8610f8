import gc

import pytest

import Halvern
from tests.helpers import run_python
from tests.product.exports import exported_symbols

FUNCTIONS = [
    "read_data_from_file",
    "process_halvern_data",
    "Halvern_Strategy",
    "Halvern_Simulator",
    "Halvern_Percentage",
    "Halvern_Optimal_Base_Unit",
]


def test_namespace_holds_bound_modules_test_and_functions():
    import json
    import os
    import random

    import Live_Graph
    import Wheelhand

    assert Halvern.Wheelhand is Wheelhand
    assert Halvern.Live_Graph is Live_Graph
    assert Halvern.random is random and Halvern.os is os and Halvern.json is json
    assert Halvern.test == 0 and type(Halvern.test) is int
    own = [n for n in vars(Halvern) if not n.startswith("__")]
    assert own == ["Wheelhand", "random", "Live_Graph", "os", "json", "test", *FUNCTIONS]


def test_docstrings():
    assert Halvern.process_halvern_data.__doc__ == "\n".join([
        "",
        "    Parse HTML form data for Halvern.",
        "",
        "    Accepts (tolerant names):",
        "      - hlv_follow: bool or string truthy ('true','1','yes','on',...)",
        "      - hlv_count : int >= 1 (used only if follow == True)",
        "      - hlv_numbers: list/csv of ints in 0..36 (used only if follow == False)",
        "      - hlv_progression: list/csv of positive numbers; per-number multipliers on base_unit",
        "",
        "    Returns normalized `number`:",
        "      Follow mode  : [True, N_unique, progression]",
        "      Fixed mode   : [False, numbers_list, progression]",
        "    ",
    ])
    for name in FUNCTIONS:
        if name != "process_halvern_data":
            assert getattr(Halvern, name).__doc__ is None


@pytest.mark.parametrize("name", ["read_data_from_file", "process_halvern_data"])
@pytest.mark.parametrize("args, kwargs", [((), {}), (("a", "b"), {}), ((), {"file_path": "x"}), ((), {"data": {}})])
def test_one_argument_functions_are_positional_only(name, args, kwargs, tmp_path, monkeypatch):
    monkeypatch.setattr(Halvern, "os", None)  # reaching the file system would fail otherwise
    with pytest.raises(TypeError):
        getattr(Halvern, name)(*args, **kwargs)


def test_missing_live_graph_fails_import_and_leaves_nothing(tmp_path):
    # Only Wheelhand is importable: the installed chart stand-in is hidden,
    # as if the host had no Live_Graph.
    proc = run_python("""
        import sys
        sys.modules["Live_Graph"] = None
        try:
            import Halvern
        except ModuleNotFoundError as e:
            print("error", e.name)
        print("Halvern" in sys.modules, "Wheelhand" in sys.modules, "random" in sys.modules)
        del sys.modules["Live_Graph"]
        import Halvern
        print(Halvern.test, callable(Halvern.process_halvern_data))
    """)
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.split("\n")[:3] == ["error Live_Graph", "False True True", "0 True"]


def test_second_initialisation_is_refused():
    proc = run_python("""
        import sys, Halvern
        first = Halvern
        import Halvern
        assert Halvern is first
        del sys.modules["Halvern"]
        try:
            import Halvern
        except RuntimeError as e:
            print(e)
        print("Halvern" in sys.modules)
    """)
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.splitlines() == [
        "Module 'Halvern' has already been imported. Re-initialisation is not supported.",
        "False",
    ]


def test_what_the_module_keeps_is_seen_by_the_collector():
    # The objects the sizing functions recognise as the module's own live in
    # the module's state, where the garbage collector can reach them.
    import random

    referents = gc.get_referents(Halvern)
    for kept in (Halvern.Halvern_Simulator, Halvern.Halvern_Percentage, random, random._inst):
        assert any(r is kept for r in referents)


def test_import_prints_nothing_and_touches_no_file(tmp_path):
    proc = run_python("import Halvern", cwd=tmp_path)
    assert proc.returncode == 0 and proc.stdout == "" and proc.stderr == ""
    assert list(tmp_path.iterdir()) == []


def test_only_the_entry_point_is_exported():
    assert exported_symbols(Halvern.__file__) == ["PyInit_Halvern"]


def test_namespace_rebinding_is_obeyed(tmp_path, monkeypatch):
    path = tmp_path / "form_data.txt"
    path.write_text("{}")
    calls = []

    class FakeJson:
        @staticmethod
        def load(f):
            calls.append(f.read())
            return {"seen": True}

    monkeypatch.setattr(Halvern, "json", FakeJson)
    assert Halvern.read_data_from_file(str(path)) == {"seen": True}
    assert calls == ["{}"]


@pytest.mark.parametrize("module_name", ["Halvern", "Add_strategy_Halvern"])
def test_type_stub_is_installed_beside_the_module_and_names_its_functions(module_name):
    import ast
    import importlib.util
    from pathlib import Path

    # Found without importing: the installer patches files when imported.
    origin = Path(importlib.util.find_spec(module_name).origin)
    stub = ast.parse((origin.parent / f"{module_name}.pyi").read_text())
    declared = [node.name for node in stub.body if isinstance(node, ast.FunctionDef)]
    if module_name == "Halvern":
        assert declared == FUNCTIONS
    else:
        assert declared == ["add_code_after_line", "add_code_after_two_lines", "add_code_after_three_lines"]
