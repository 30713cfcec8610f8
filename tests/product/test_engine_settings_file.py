"""A play started with number 0 takes its settings from the host's saved form."""
import json
import os
import sys

import pytest

import Halvern
from simtable import settings_folder
from tests.product.expected_steps import C, T, line, sleep
from tests.product.recording_host import ScriptEnd, host  # noqa: F401


@pytest.fixture
def appdata(tmp_path, monkeypatch):
    monkeypatch.setenv("APPDATA", str(tmp_path))
    return tmp_path / "Brokmere_Roulette" / "form_data.txt"


def stop_after_settings(host):
    # The mode line is all these tests need to see of the play.
    host.table(is_light=[ScriptEnd()])


def test_saved_form_is_used_once_and_emptied(host, appdata):
    appdata.parent.mkdir()
    appdata.write_text(json.dumps({"hlv_follow": "false", "hlv_numbers": "7, 9", "hlv_progression": "2x"}))
    stop_after_settings(host)
    host.play_until_end(0)
    assert host.log == [line("[HLV] Mode=MANUAL | list=[7, 9] | progression=[2.0]"), ("is_light", (C, T))]
    assert appdata.read_text() == ""


def test_play_waits_until_the_host_saves(host, appdata, monkeypatch):
    # The empty file reads as "nothing saved yet"; it is read again every
    # 0.5 s. The host's save is
    # first caught half-written (not ready), then whole; the file is emptied
    # again so the next play does not reuse it.
    real_reader = Halvern.read_data_from_file
    saves = iter([None, '{"hlv_count": ', '{"hlv_count": 3}'])

    def reader(path):
        host.log.append(("read", os.path.getsize(path)))
        return real_reader(path)

    def save_during_pause(seconds):
        host.log.append(("sleep", (seconds,)))
        text = next(saves)
        if text is not None:
            appdata.write_text(text)

    appdata.parent.mkdir()
    appdata.write_text("")
    monkeypatch.setattr(Halvern, "read_data_from_file", reader)
    monkeypatch.setattr("time.sleep", save_during_pause)
    stop_after_settings(host)
    host.play_until_end(0)
    assert host.log == [
        ("read", 0), sleep(0.5), ("read", 0), sleep(0.5), ("read", 14), sleep(0.5), ("read", 16),
        line("[HLV] Mode=AUTO | N=3 | progression=[1.0]"), ("is_light", (C, T)),
    ]
    assert appdata.read_text() == ""


def test_missing_folder_is_created(host, appdata):
    # Nothing saved yet: the folder appears, the file does not (the reader
    # raises for a missing file, and so does the play).
    with pytest.raises(FileNotFoundError):
        host.play(0)
    assert appdata.parent.is_dir() and host.log == []


def test_unreadable_form_on_first_read_fails_the_play(host, appdata):
    appdata.parent.mkdir()
    appdata.write_text("{not json")
    with pytest.raises(ValueError):
        host.play(0)
    assert host.log == [] and appdata.read_text() == "{not json"


@pytest.mark.parametrize("platform, env, folder", [
    ("linux", {"APPDATA": "{tmp}/roaming"}, "{tmp}/roaming"),
    ("linux", {"APPDATA": "", "XDG_DATA_HOME": "{tmp}/xdg"}, "{tmp}/xdg"),
    ("linux", {"XDG_DATA_HOME": "relative/xdg"}, "{tmp}/home/.local/share"),
    ("linux", {}, "{tmp}/home/.local/share"),
    ("darwin", {"XDG_DATA_HOME": "{tmp}/xdg"}, "{tmp}/home/Library/Application Support"),
    ("darwin", {"APPDATA": "{tmp}/roaming"}, "{tmp}/roaming"),
])
def test_settings_folder(host, monkeypatch, tmp_path, platform, env, folder):
    for name in ("APPDATA", "XDG_DATA_HOME"):
        monkeypatch.delenv(name, raising=False)
    for name, value in env.items():
        monkeypatch.setenv(name, value.format(tmp=tmp_path))
    monkeypatch.setenv("HOME", str(tmp_path / "home"))
    monkeypatch.setattr(sys, "platform", platform)
    paths = []
    monkeypatch.setattr(Halvern, "read_data_from_file", lambda path: paths.append(path) or {})
    stop_after_settings(host)
    host.play_until_end(0)
    expected = os.path.join(folder.format(tmp=tmp_path), "Brokmere_Roulette")
    assert paths == [os.path.join(expected, "form_data.txt")]
    assert os.path.isdir(expected)
    # The simulated host saves the form where the strategy looks for it.
    assert settings_folder.settings_folder() == expected


def test_settings_list_given_leaves_the_file_alone(host, appdata):
    appdata.parent.mkdir()
    appdata.write_text("{}")
    stop_after_settings(host)
    host.play_until_end([False, [4]])
    assert appdata.read_text() == "{}"
