"""Where and how the simulated host saves its strategy form."""
import json
import os

import pytest

from simtable import form_server


@pytest.mark.parametrize("env, expected", [
    ({"APPDATA": "/data/app", "XDG_DATA_HOME": "/data/xdg"}, "/data/app"),
    ({"APPDATA": "", "XDG_DATA_HOME": "/data/xdg"}, "/data/xdg"),
    ({"XDG_DATA_HOME": ""}, "/home/player/.local/share"),
])
def test_settings_folder(monkeypatch, env, expected):
    for name in ("APPDATA", "XDG_DATA_HOME"):
        monkeypatch.delenv(name, raising=False)
    for name, value in env.items():
        monkeypatch.setenv(name, value)
    monkeypatch.setenv("HOME", "/home/player")
    assert form_server.settings_folder() == os.path.join(expected, "Brokmere_Roulette")


def test_save_replaces_the_file_whole_or_not_at_all(tmp_path):
    folder = tmp_path / "new" / "Brokmere_Roulette"
    path = form_server.save_form({"hlv_count": "5"}, str(folder))
    assert path == str(folder / "form_data.txt")
    form_server.save_form({"hlv_count": "7", "hlv_numbers": ["1", "2"]}, str(folder))
    with pytest.raises(TypeError):
        form_server.save_form({"hlv_count": object()}, str(folder))  # fails half-way through the text
    assert json.loads((folder / "form_data.txt").read_text()) == {"hlv_count": "7", "hlv_numbers": ["1", "2"]}
    assert os.listdir(folder) == ["form_data.txt"]


def test_form_fields_and_binding():
    assert form_server.parse_form("a=1&b=&a=2&c=x+y%2C") == {"a": ["1", "2"], "b": "", "c": "x y,"}
    with form_server.make_server(".") as server:
        assert server.server_address[0] == "127.0.0.1" and server.server_address[1] > 0
