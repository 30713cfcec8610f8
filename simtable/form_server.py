"""The simulated host's strategy page, served on this machine only.

Serves a strategy page (index.html and scripts.js) and, when its form is
submitted, saves the form as a JSON object in form_data.txt in the settings
folder, the file the strategy reads its settings from.

    python -m simtable.form_server [--port PORT] [--page-dir DIR]

Without --page-dir, a copy of the page beside this file is patched by the
installer module (imported in a child interpreter, as a frozen host would
import it over the files it unpacked) and served.
"""
import argparse
import errno
import json
import os
import shutil
import subprocess
import sys
import tempfile
import urllib.parse
from http import HTTPStatus
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from simtable import options
from simtable.settings_folder import FILE_NAME as SETTINGS_FILE_NAME
from simtable.settings_folder import settings_folder

PAGE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "page")
PAGE_FILES = {"/": ("index.html", "text/html; charset=utf-8"),
              "/index.html": ("index.html", "text/html; charset=utf-8"),
              "/scripts.js": ("scripts.js", "text/javascript; charset=utf-8")}
SAVED_PAGE = b"<!DOCTYPE html>\n<html><body><p id=\"saved\">Settings saved.</p></body></html>\n"


def save_form(form, folder=None):
    """Writes form as JSON into form_data.txt; returns the file's path.

    The text goes to a new file that then replaces the old one, so a reader
    never sees half a form. JSON's ASCII escapes keep the text readable in any
    default encoding.
    """
    folder = folder or settings_folder()
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, SETTINGS_FILE_NAME)
    fd, temp_path = tempfile.mkstemp(dir=folder, prefix=SETTINGS_FILE_NAME + ".", suffix=".tmp")
    try:
        with os.fdopen(fd, "w") as file:
            json.dump(form, file)
            file.flush()
            os.fsync(file.fileno())
        os.replace(temp_path, path)
    except BaseException:
        try:
            os.unlink(temp_path)
        except OSError:
            pass
        raise
    return path


def parse_form(body):
    """The submitted fields as a dict; a name sent more than once keeps all its values."""
    form = {}
    for name, value in urllib.parse.parse_qsl(body, keep_blank_values=True, strict_parsing=False):
        if name in form:
            previous = form[name]
            form[name] = (previous if isinstance(previous, list) else [previous]) + [value]
        else:
            form[name] = value
    return form


def prepare_page(dest):
    """Copies the page into dest and runs the installer over it; returns what it printed."""
    for name in ("index.html", "scripts.js"):
        shutil.copyfile(os.path.join(PAGE_DIR, name), os.path.join(dest, name))
    code = "import sys; sys._MEIPASS = sys.argv[1]; import Add_strategy_Halvern"
    proc = subprocess.run([sys.executable, "-c", code, dest], capture_output=True, text=True, check=True)
    return proc.stdout


class FormHandler(BaseHTTPRequestHandler):
    server_version = "SimTable"

    def do_GET(self):
        path = urllib.parse.urlsplit(self.path).path
        if path == "/favicon.ico":  # the page has no icon; say so without an error
            self.send_response(HTTPStatus.NO_CONTENT)
            self.end_headers()
            return
        if path not in PAGE_FILES:
            self.send_error(HTTPStatus.NOT_FOUND)
            return
        name, content_type = PAGE_FILES[path]
        with open(os.path.join(self.server.page_dir, name), "rb") as file:
            self._reply(file.read(), content_type)

    def do_POST(self):
        if urllib.parse.urlsplit(self.path).path != "/save":
            self.send_error(HTTPStatus.NOT_FOUND)
            return
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length).decode("utf-8")
        try:
            save_form(parse_form(body), self.server.settings_dir)
        except OSError as error:
            self.send_error(HTTPStatus.INTERNAL_SERVER_ERROR, f"Settings not saved: {error}")
            return
        self._reply(SAVED_PAGE, "text/html; charset=utf-8")

    def _reply(self, content, content_type):
        self.send_response(HTTPStatus.OK)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(content)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(content)

    def log_message(self, format, *args):
        if self.server.verbose:
            super().log_message(format, *args)


def make_server(page_dir, port=0, settings_dir=None, verbose=False):
    """A server on 127.0.0.1 (port 0: one the system picks); settings_dir None: settings_folder() at each save."""
    server = ThreadingHTTPServer(("127.0.0.1", port), FormHandler)
    server.page_dir = page_dir
    server.settings_dir = settings_dir
    server.verbose = verbose
    return server


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0], formatter_class=options.HELP_FORMAT)
    parser.add_argument("--port", type=options.port, default=8000, help="port on 127.0.0.1 (0: one the system picks)")
    parser.add_argument("--page-dir", help="serve this folder's index.html and scripts.js as they are; "
                        "without it a freshly patched copy of the page")
    args = parser.parse_args(argv)
    with tempfile.TemporaryDirectory() as scratch:
        page_dir = args.page_dir or scratch
        # The port first: a port in use is said in one line, before the page is prepared.
        try:
            server = make_server(page_dir, args.port, verbose=True)
        except OSError as error:
            why = "is in use" if error.errno == errno.EADDRINUSE else f"cannot be opened ({error.strerror})"
            parser.exit(1, f"{parser.prog}: error: port {args.port} on 127.0.0.1 {why}; "
                           "choose another with --port\n")
        with server:
            if args.page_dir is None:
                sys.stdout.write(prepare_page(page_dir))
            print(f"Strategy page at http://127.0.0.1:{server.server_port}/ ; settings go to "
                  f"{os.path.join(settings_folder(), SETTINGS_FILE_NAME)}", flush=True)
            try:
                server.serve_forever()
            except KeyboardInterrupt:
                pass


if __name__ == "__main__":
    main()
