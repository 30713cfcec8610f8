"""Where and how the simulated host saves its strategy form."""
import json
import os
import threading

import pytest

from simtable import form_server
from tests.lab.raw_http import FORM_TYPE, exchange, post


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


# The form server's refusals, over a real socket --------------------------

SAVED = b'{"hlv_count": "5"}'


@pytest.fixture
def served(tmp_path):
    """A running form server whose settings file already holds a saved form."""
    folder = tmp_path / "Brokmere_Roulette"
    folder.mkdir()
    (folder / "form_data.txt").write_bytes(SAVED)
    server = form_server.make_server(str(tmp_path), settings_dir=str(folder))
    thread = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.01}, daemon=True)
    thread.start()
    yield server.server_port, folder
    server.shutdown()
    server.server_close()
    thread.join()


@pytest.mark.parametrize("request_parts, status, reason", [
    # Whom the request is for, and where it comes from.
    (dict(host="evil.example:{port}", origin="http://evil.example:{port}"), 421, "is not this server"),
    (dict(host="127.0.0.1:1"), 421, "is not this server"),
    (dict(host="localhost"), 421, "is not this server"),
    (dict(host=None), 400, "no Host header"),
    (dict(extra=[("Host", "{own}")]), 400, "Host header is sent 2 times"),
    (dict(origin="http://evil.example"), 403, "'http://evil.example' is refused"),
    (dict(origin="null"), 403, "'null' is refused"),
    (dict(origin="http://localhost:{port}"), 403, "is refused"),
    (dict(origin="https://127.0.0.1:{port}"), 403, "is refused"),
    (dict(origin=None, referer="http://evil.example/page"), 403, "from the page 'http://evil.example/page'"),
    (dict(origin=None, referer="http://[::1:{port}/x"), 403, "is refused"),
    (dict(origin=None), 403, "neither Origin nor Referer"),
    # The target naming another server, though Host and Origin are ours.
    (dict(path="http://evil.example/save"), 421, "'http://evil.example/save' is not on this server"),
    (dict(path="https://127.0.0.1/save"), 421, "is not on this server"),
    (dict(path="//evil.example/save"), 404, "nothing takes a POST at /evil.example/save"),  # read as a path
    # What the body is, and how long.
    (dict(content_type="text/plain"), 415, "'text/plain' is refused"),
    (dict(content_type="multipart/form-data; boundary=x"), 415, "is refused"),
    (dict(content_type=FORM_TYPE + "; charset=latin-1"), 415, "is refused"),
    (dict(content_type=None), 415, "no Content-Type"),
    (dict(length=None), 411, "no Content-Length"),
    (dict(length=None, extra=[("Transfer-Encoding", "chunked")], body=b"b\r\nhlv_count=9\r\n0\r\n\r\n"),
     411, "not a Transfer-Encoding"),
    (dict(length="-1", body=b""), 400, "'-1' is negative"),
    (dict(length="1e3", body=b""), 400, "'1e3' is not a number of bytes"),
    (dict(length="+11"), 400, "is not a number of bytes"),
    (dict(extra=[("Content-Length", "11")]), 400, "Content-Length header is sent 2 times"),
    (dict(length=str(64 * 1024 + 1), body=b""), 413, "65537 bytes is over the limit of 65536"),
    (dict(length="100"), 400, "ended after 11 of its 100 bytes"),
    (dict(body=b"hlv_count=\xff"), 400, "not UTF-8"),
    (dict(body=b"hlv_count=%FF"), 400, "not UTF-8"),
    (dict(body=b"hello"), 400, "not a form"),
    (dict(body=b"hlv_count=9&&a=1"), 400, "not a form"),
    (dict(body=b""), 400, "nothing to save"),
    (dict(path="/elsewhere"), 404, "nothing takes a POST at /elsewhere"),
])
def test_refusals_leave_the_settings_alone(served, request_parts, status, reason):
    port, folder = served
    got, headers, body = post(port, **request_parts)
    assert (got, headers["Content-Type"]) == (status, "text/plain; charset=utf-8")
    line = body.decode()
    assert reason in line and line.endswith("\n") and line.count("\n") == 1, line
    assert (folder / "form_data.txt").read_bytes() == SAVED
    assert sorted(p.name for p in folder.iterdir()) == ["form_data.txt"]


@pytest.mark.parametrize("request_parts, saved", [
    (dict(), {"hlv_count": "9"}),
    (dict(host="localhost:{port}", origin="http://localhost:{port}"), {"hlv_count": "9"}),
    (dict(host="[::1]:{port}", origin="http://[::1]:{port}"), {"hlv_count": "9"}),
    (dict(host="LocalHost:{port}", origin="http://localhost:{port}"), {"hlv_count": "9"}),
    (dict(origin=None, referer="http://{own}/index.html"), {"hlv_count": "9"}),
    (dict(content_type=FORM_TYPE + "; charset=UTF-8"), {"hlv_count": "9"}),
    (dict(body=b"x=" + b"y" * (64 * 1024 - 2)), {"x": "y" * (64 * 1024 - 2)}),  # exactly at the limit
])
def test_own_pages_may_save(served, request_parts, saved):
    port, folder = served
    status, headers, body = post(port, **request_parts)
    assert status == 200 and b'id="saved"' in body
    assert json.loads((folder / "form_data.txt").read_text()) == saved


def test_every_request_names_this_server(served):
    port, _ = served
    status, _, body = exchange(port, ["GET / HTTP/1.1", "Host: evil.example"])
    assert status == 421 and b"index" not in body
    status, headers, body = exchange(port, ["GET /nowhere HTTP/1.1", f"Host: 127.0.0.1:{port}"])
    assert status == 404 and body == b"nothing at /nowhere\n"
    # A page file gone from the served folder: an answer, not a dropped request.
    status, _, body = exchange(port, ["GET /scripts.js HTTP/1.1", f"Host: 127.0.0.1:{port}"])
    assert status == 404 and body == b"scripts.js is missing\n"
    # No page elsewhere may frame ours and steer the player's clicks into it.
    assert headers["Content-Security-Policy"] == "frame-ancestors 'self'"
