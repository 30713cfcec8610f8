"""The simulated host's strategy page, served on this machine only.

Serves a strategy page (index.html and scripts.js) and, when its form is
submitted, saves the form as a JSON object in form_data.txt in the settings
folder, the file the strategy reads its settings from.

    python -m simtable.form_server [--port PORT] [--page-dir DIR]

Without --page-dir, a copy of the page beside this file is patched by the
installer module (imported in a child interpreter, as a frozen host would
import it over the files it unpacked) and served.

No other web page the player visits may use the server: it answers only
requests addressed to its own loopback name and port, and takes a form only
from its own pages (LocalHandler has the rules).
"""
import argparse
import contextlib
import errno
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import urllib.parse
from http import HTTPStatus
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from simtable import files, options, typed
from simtable.settings_folder import FILE_NAME as SETTINGS_FILE_NAME
from simtable.settings_folder import settings_folder

PAGE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "page")
PAGE_FILES = {"/": ("index.html", "text/html; charset=utf-8"),
              "/index.html": ("index.html", "text/html; charset=utf-8"),
              "/scripts.js": ("scripts.js", "text/javascript; charset=utf-8")}
LOCAL_NAMES = ("127.0.0.1", "localhost", "[::1]")
FORM_TYPE = "application/x-www-form-urlencoded"
MAX_BODY = 64 * 1024  # the strategy form is a few hundred bytes
SAVED_PAGE = b"<!DOCTYPE html>\n<html><body><p id=\"saved\">Settings saved.</p></body></html>\n"


def save_form(form, folder=None):
    """Writes form as JSON into form_data.txt; returns the file's path.

    The folder is made private to the user before anything goes in it: the
    settings there drive the bets. The file is written whole
    (simtable.files), so a reader never sees half a form. JSON's ASCII
    escapes keep the text readable in any default encoding.
    """
    folder = files.private_folder(folder or settings_folder())
    files.sweep(folder)

    def write(temporary):
        with open(temporary, "w") as file:
            json.dump(form, file)

    return str(files.write_atomically(folder / SETTINGS_FILE_NAME, write))


def parse_form(body):
    """The submitted fields as a dict; a name sent more than once keeps all its values.

    body is the text of an application/x-www-form-urlencoded body; one that
    is not name=value pairs joined by "&", or whose escapes are not UTF-8,
    raises ValueError (UnicodeDecodeError is one)."""
    form = {}
    for name, value in urllib.parse.parse_qsl(body, keep_blank_values=True, strict_parsing=True,
                                              errors="strict"):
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


class Refused(Exception):
    """A request the server will not serve: an HTTP status and a one-line reason; field, the
    form field a refused value was typed into, if it was one."""

    def __init__(self, status, reason, field=None):
        super().__init__(reason)
        self.status = status
        self.reason = reason
        self.field = field


# The strategy form's fields, and the table's fields of the table page, by the
# names simtable.typed gives them: (form field, what a person calls it).
FORM_FIELDS = {"mode": ("hlv_follow", "follow mode"), "count": ("hlv_count", "how many numbers"),
               "numbers": ("hlv_numbers", "numbers"), "progression": ("hlv_progression", "progression"),
               "base_unit": ("play_base_unit", "base unit"), "loss_limit": ("play_loss_limit", "loss limit"),
               "round_seconds": ("play_round_seconds", "round length")}


def refused_field(refusal):
    """A refusal of simtable.typed as the server's: 422, naming the field as the page calls it."""
    name, what = FORM_FIELDS[refusal.field]
    return Refused(HTTPStatus.UNPROCESSABLE_ENTITY, f"{what}: {refusal.reason}", field=name)


def form_text(form, name, what):
    """A field's one value; Refused (422) where it is missing or sent more than once."""
    value = form.get(name)
    if value is None:
        raise Refused(HTTPStatus.UNPROCESSABLE_ENTITY, f"{what}: missing", field=name)
    if isinstance(value, list):
        raise Refused(HTTPStatus.UNPROCESSABLE_ENTITY, f"{what}: given {len(value)} times", field=name)
    return value


def check_saved_form(form):
    """Refused (422) where a form to be saved holds a Halvern field the strategy would read otherwise
    than it is typed: the whole form where it names Halvern, each field given where it names no strategy."""
    if form.get("strategy") == "Halvern":
        check_strategy_form(form)
    elif "strategy" not in form:
        for field, check in (("count", typed.count), ("numbers", typed.numbers), ("progression", typed.progression)):
            name, what = FORM_FIELDS[field]
            if name in form and (field != "numbers" or form_text(form, name, what).strip()):
                try:
                    check(form_text(form, name, what))
                except typed.Refused as refusal:
                    raise refused_field(refusal) from None


def check_strategy_form(form):
    """The strategy's reading of a Halvern form, which must be what a person sees in it; Refused (422) otherwise.

    The strategy reads its form tolerantly: a count it cannot read becomes 13,
    an unreadable progression [1.0], a list with one bad number [0]. A person
    at the page is better served by a refusal that names the field.
    """
    strategy = form_text(form, "strategy", "strategy")
    if strategy != "Halvern":
        raise Refused(HTTPStatus.UNPROCESSABLE_ENTITY, f"strategy: this table plays Halvern only, not {strategy!r}",
                      field="strategy")
    follow = form_text(form, "hlv_follow", "follow mode")
    if follow not in ("true", "false"):
        raise Refused(HTTPStatus.UNPROCESSABLE_ENTITY, "follow mode: choose Automatic or Manual", field="hlv_follow")
    texts = [form_text(form, FORM_FIELDS[field][0], FORM_FIELDS[field][1]) if needed else form.get(
        FORM_FIELDS[field][0], "") for field, needed in (("count", follow == "true"), ("numbers", follow == "false"),
                                                         ("progression", True))]
    try:
        return typed.settings("auto" if follow == "true" else "manual", *texts)
    except typed.Refused as refusal:
        raise refused_field(refusal) from None


def own_host(host, port):
    """The Host header, lower-cased, when it names this server; otherwise Refused.

    Only the loopback names with the server's own port are this server. A
    page of another site that has made its own name resolve to 127.0.0.1
    (DNS rebinding) still sends its own name here, so it is turned away
    before anything is read or served.
    """
    names = [f"{name}:{port}" for name in LOCAL_NAMES]
    if port == 80:
        names += LOCAL_NAMES  # a browser leaves out the default port
    if host is None:
        raise Refused(HTTPStatus.BAD_REQUEST, "the request has no Host header")
    if host.lower() not in names:
        raise Refused(HTTPStatus.MISDIRECTED_REQUEST,
                      f"Host {host!r} is not this server, which answers only to " + ", ".join(names[:3]))
    return host.lower()


def check_origin(origin, referer, host, what="a POST"):
    """Refused unless a POST comes from a page of this server.

    Browsers send Origin with every POST and no page can set it; where one
    is missing the Referer stands in. A request with neither is refused too:
    no page of ours sends one, and a token in the form would add nothing a
    page elsewhere could not already be refused by here.
    """
    own = f"http://{host}"
    if origin is not None:
        if origin.lower() != own:
            raise Refused(HTTPStatus.FORBIDDEN,
                          f"{what} from {origin!r} is refused: only pages of {own} may send one")
        return
    if referer is None:
        raise Refused(HTTPStatus.FORBIDDEN, f"{what} with neither Origin nor Referer is refused: only pages of {own} "
                                            "may send one")
    try:
        parts = urllib.parse.urlsplit(referer)
        source = f"{parts.scheme}://{parts.netloc}".lower()
    except ValueError:
        source = None
    if source != own:
        raise Refused(HTTPStatus.FORBIDDEN, f"{what} from the page {referer!r} is refused: only pages of {own} "
                                            "may send one")


class LocalHandler(BaseHTTPRequestHandler):
    """The rules every request to the simulated host meets, whatever it asks for.

    Every request must name this server in its Host header; a POST must come
    from one of its pages and carry a URL-encoded form of at most MAX_BODY
    bytes, announced by its Content-Length and checked before a byte of it is
    read. A request that breaks a rule gets a 4xx answer whose body is one
    line saying why, and nothing else happens. Subclasses answer the requests
    that pass: get(path) and post_route(path), which names the method that
    takes the form.
    """

    server_version = "SimTable"
    timeout = 60  # a client that stops sending half-way through a request is dropped

    def do_GET(self):
        try:
            self.host = own_host(self._single("Host"), self.server.server_port)
            self.get(self.target().path)
        except Refused as refused:
            self.refuse(refused)

    def do_POST(self):
        try:
            self.host = own_host(self._single("Host"), self.server.server_port)
            check_origin(self._single("Origin"), self._single("Referer"), self.host)
            take = self.post_route(self.target().path)
            form = self.read_form()
            take(form)
        except Refused as refused:
            self.refuse(refused)

    def target(self):
        """The request's target, split; an absolute one (http://host/path) only where its host is ours.

        A request may name its server in its target as well as in its Host
        header; what is answered must not depend on which of the two is read."""
        try:
            parts = urllib.parse.urlsplit(self.path)
        except ValueError:
            raise Refused(HTTPStatus.BAD_REQUEST, "the request's target cannot be read") from None
        if parts.scheme or parts.netloc or not self.path.startswith("/"):
            if parts.scheme.lower() != "http" or parts.netloc.lower() != self.host:
                raise Refused(HTTPStatus.MISDIRECTED_REQUEST,
                              f"the target {self.path[:100]!r} is not on this server, which is http://{self.host}")
        return parts

    def from_own_page(self):
        """Refused unless a GET that costs work comes from one of this server's pages.

        Such a GET needs the same proof of its source a POST does (Origin or
        Referer), and a browser's own word for it where it gives one
        (Sec-Fetch-Site), so that no page elsewhere can keep the server busy."""
        site = self._single("Sec-Fetch-Site")
        if site is not None and site.lower() != "same-origin":
            raise Refused(HTTPStatus.FORBIDDEN, f"a request from a {site} page is refused: only pages of "
                                                f"http://{self.host} may ask for this")
        check_origin(self._single("Origin"), self._single("Referer"), self.host, what="this request")

    def get(self, path):
        raise Refused(HTTPStatus.NOT_FOUND, f"nothing at {path}")

    def post_route(self, path):
        raise Refused(HTTPStatus.NOT_FOUND, f"nothing takes a POST at {path}")

    def _single(self, name):
        """A header's value (None if absent); a header sent twice is a request we cannot read one way."""
        values = self.headers.get_all(name) or []
        if len(values) > 1:
            raise Refused(HTTPStatus.BAD_REQUEST, f"the {name} header is sent {len(values)} times")
        return values[0] if values else None

    def read_form(self):
        if self._single("Transfer-Encoding") is not None:
            raise Refused(HTTPStatus.LENGTH_REQUIRED, "a body must come with a Content-Length, not a Transfer-Encoding")
        content_type = self._single("Content-Type")
        if content_type is None:
            raise Refused(HTTPStatus.UNSUPPORTED_MEDIA_TYPE,
                          f"the request has no Content-Type: only {FORM_TYPE} is taken")
        charset = self.headers.get_content_charset()
        if self.headers.get_content_type() != FORM_TYPE or charset not in (None, "utf-8"):
            raise Refused(HTTPStatus.UNSUPPORTED_MEDIA_TYPE,
                          f"a body of type {content_type!r} is refused: only {FORM_TYPE} (in UTF-8) is taken")
        length = self._single("Content-Length")
        if length is None:
            raise Refused(HTTPStatus.LENGTH_REQUIRED, "the request has no Content-Length")
        if not re.fullmatch(r"[0-9]{1,20}", length.strip()):
            what = "is negative" if re.fullmatch(r"\s*-[0-9]+\s*", length) else "is not a number of bytes"
            raise Refused(HTTPStatus.BAD_REQUEST, f"Content-Length {length!r} {what}")
        length = int(length)
        if length > MAX_BODY:
            raise Refused(HTTPStatus.REQUEST_ENTITY_TOO_LARGE,
                          f"a body of {length} bytes is over the limit of {MAX_BODY} bytes")
        raw = self.rfile.read(length)
        if len(raw) < length:
            raise Refused(HTTPStatus.BAD_REQUEST, f"the body ended after {len(raw)} of its {length} bytes")
        try:
            return parse_form(raw.decode("utf-8"))
        except UnicodeDecodeError:
            raise Refused(HTTPStatus.BAD_REQUEST, "the body is not UTF-8 text") from None
        except ValueError as error:
            raise Refused(HTTPStatus.BAD_REQUEST, f"the body is not a form of name=value pairs ({error})") from None

    def reply_file(self, path, content_type):
        """A file of ours, whole; one that cannot be read is a one-line answer, not a dropped request."""
        name = os.path.basename(path)
        try:
            with open(path, "rb") as file:
                content = file.read()
        except FileNotFoundError:
            raise Refused(HTTPStatus.NOT_FOUND, f"{name} is missing") from None
        except OSError as error:
            raise Refused(HTTPStatus.INTERNAL_SERVER_ERROR, f"{name} cannot be read ({error.strerror})") from None
        self.reply(content, content_type)

    def refuse(self, refused):
        self.close_connection = True  # what is left of an unread body is not a request
        self.reply((refused.reason + "\n").encode("utf-8"), "text/plain; charset=utf-8", refused.status)

    def reply(self, content, content_type, status=HTTPStatus.OK, headers=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(content)))
        self.own_headers()
        for name, value in headers:
            self.send_header(name, value)
        if self.close_connection:
            self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(content)

    def own_headers(self):
        self.send_header("Cache-Control", "no-store")
        self.send_header("X-Content-Type-Options", "nosniff")
        # No page elsewhere may frame ours and steer a player's clicks.
        self.send_header("Content-Security-Policy", "frame-ancestors 'self'")
        self.send_header("X-Frame-Options", "SAMEORIGIN")

    def log_message(self, format, *args):
        if self.server.verbose:
            super().log_message(format, *args)


class FormHandler(LocalHandler):
    """The strategy page and the saving of its form."""

    def get(self, path):
        if path == "/favicon.ico":  # the page has no icon; say so without an error
            self.send_response(HTTPStatus.NO_CONTENT)
            self.end_headers()
            return
        if path not in PAGE_FILES:
            raise Refused(HTTPStatus.NOT_FOUND, f"nothing at {path}")
        name, content_type = PAGE_FILES[path]
        self.reply_file(os.path.join(self.server.page_dir, name), content_type)

    def post_route(self, path):
        if path == "/save":
            return self.save
        return super().post_route(path)

    def save(self, form):
        if not form:
            raise Refused(HTTPStatus.BAD_REQUEST, "the form has no fields: nothing to save")
        check_saved_form(form)
        try:
            save_form(form, self.server.settings_dir)
        except OSError as error:
            raise Refused(HTTPStatus.INTERNAL_SERVER_ERROR, f"settings not saved: {error}") from None
        self.reply(SAVED_PAGE, "text/html; charset=utf-8")


def make_server(page_dir, port=0, settings_dir=None, verbose=False, *, handler=None, **more):
    """A server on 127.0.0.1 (port 0: one the system picks); settings_dir None: settings_folder() at each save.

    handler answers the requests (by default FormHandler's rules); more are
    further attributes of the server that it reads."""
    server = ThreadingHTTPServer(("127.0.0.1", port), handler or FormHandler)
    server.page_dir = page_dir
    server.settings_dir = settings_dir
    server.verbose = verbose
    for name, value in more.items():
        setattr(server, name, value)
    return server


@contextlib.contextmanager
def port_or_exit(prog, port):
    """Around opening a server: a port that cannot be had ends the command with one line, exit status 1."""
    try:
        yield
    except OSError as error:
        why = "is in use" if error.errno == errno.EADDRINUSE else f"cannot be opened ({error.strerror})"
        sys.exit(f"{prog}: error: port {port} on 127.0.0.1 {why}; choose another with --port")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0], formatter_class=options.HELP_FORMAT)
    parser.add_argument("--port", type=options.port, default=8000, help="port on 127.0.0.1 (0: one the system picks)")
    parser.add_argument("--page-dir", help="serve this folder's index.html and scripts.js as they are; "
                        "without it a freshly patched copy of the page")
    args = parser.parse_args(argv)
    with tempfile.TemporaryDirectory() as scratch:
        page_dir = args.page_dir or scratch
        # The port first: a port in use is said in one line, before the page is prepared.
        with port_or_exit(parser.prog, args.port):
            server = make_server(page_dir, args.port, verbose=True)
        with server:
            if args.page_dir is None:
                sys.stdout.write(prepare_page(page_dir))
            print(f"Strategy page at http://127.0.0.1:{server.server_port}/ ; settings go to "
                  f"{os.path.join(settings_folder(), SETTINGS_FILE_NAME)}", flush=True)
            try:
                server.serve_forever()
            except KeyboardInterrupt:
                sys.exit(130)  # as every command ends after a Ctrl-C


if __name__ == "__main__":
    main()
