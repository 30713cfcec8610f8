"""The simulated host's web face: its strategy page, the table beside it, a play watched live.

    python -m simtable serve [--port PORT] [--data DIR] [--seed N] [--spins N]

The page holds the host's strategy page, patched by the installer as the
host's own is, and beside it the table: which one, the money, the pace.
Start saves the strategy form as the form server saves it and starts one play
in the server, the strategy called with number 0 so that it reads and empties
that form itself. Each round, printed line and balance point goes to the page
as a server-sent event; Stop closes the table, so the strategy's next stake is
refused and the play ends as any play ends, records and all.
"""

import contextlib
import importlib
import json
import os
import pathlib
import random
import re
import secrets
import signal
import sys
import tempfile
import threading
import traceback
import urllib.parse
from http import HTTPStatus

from simtable import files, form_server, host, options, settings_folder, summary, values, virtual_clock
from simtable import odds as exact
from simtable import play as play_mod
from simtable import records as records_mod
from simtable import table as table_mod
from simtable.form_server import Refused
from simtable.host import Live_Graph, Wheelhand

LIVE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "live_page")
LIVE_FILES = {"/": ("table.html", "text/html; charset=utf-8"),
              "/table.js": ("table.js", "text/javascript; charset=utf-8"),
              "/table.css": ("table.css", "text/css; charset=utf-8")}
STRATEGY_PATH = "/strategy"  # the host's strategy page, below this path
TABLE_FIELD = "play_"  # the table's fields are named so; the rest of a Start is the strategy form
PLAY_NAME = "live"
SHOWN_RESULTS = 12
LONGEST_ROUND = 60.0  # seconds of real time a round may last (the tables' own last 30)


# What a person typed --------------------------------------------------------

def _table_name(text):
    if text not in table_mod.PROFILES:
        raise ValueError(f"{text!r} is not one of the tables ({', '.join(table_mod.PROFILES)})")
    return text


def _round_seconds(text):
    seconds = values.positive_number(text)
    if seconds > LONGEST_ROUND:
        raise ValueError(f"{text!r} is longer than {LONGEST_ROUND:g} seconds")
    return seconds


def _text(form, name, what):
    value = form.get(name)
    if value is None:
        raise Refused(HTTPStatus.UNPROCESSABLE_ENTITY, f"{what}: missing")
    if isinstance(value, list):
        raise Refused(HTTPStatus.UNPROCESSABLE_ENTITY, f"{what}: given {len(value)} times")
    return value


def _checked(form, name, what, check):
    value = _text(form, name, what)
    try:
        return check(value)
    except ValueError as error:
        raise Refused(HTTPStatus.UNPROCESSABLE_ENTITY, f"{what}: {error}") from None


# The table's fields: form name, what the page calls it, its check.
TABLE_FIELDS = (
    ("table", "table", _table_name),
    ("balance", "balance", values.positive_amount),
    ("goal", "goal", values.positive_amount),
    ("loss_limit", "loss limit", values.non_negative_amount),
    ("base_unit", "base unit", values.positive_amount),
    ("round_seconds", "seconds per round", _round_seconds),
)


def table_fields(form):
    """The table's fields of a Start, checked as the command line checks its options."""
    return {name: _checked(form, TABLE_FIELD + name, what, check) for name, what, check in TABLE_FIELDS}


def check_strategy_form(form):
    """Refuses a strategy form the play could only guess at.

    The strategy reads its form tolerantly: a count it cannot read becomes 5,
    an unreadable progression [1.0], a list with one bad number [0]. A person
    at the page is better served by a refusal that names the field.
    """
    if _text(form, "strategy", "strategy") != "Halvern":
        raise Refused(HTTPStatus.UNPROCESSABLE_ENTITY,
                      f"strategy: this table plays Halvern only, not {form['strategy']!r}")
    follow = _text(form, "hlv_follow", "follow mode")
    if follow not in ("true", "false"):
        raise Refused(HTTPStatus.UNPROCESSABLE_ENTITY, "follow mode: choose Automatic or Manual")
    if follow == "true":
        _checked(form, "hlv_count", "how many numbers", values.count)
    else:
        numbers = _checked(form, "hlv_numbers", "numbers", values.numbers)
        if not re.search(r"[0-9]", numbers):  # every item was checked to be a number
            raise Refused(HTTPStatus.UNPROCESSABLE_ENTITY, "numbers: manual mode needs at least one number")
    _checked(form, "hlv_progression", "progression", values.progression)


# The odds, where the exact odds module is installed -------------------------

def play_odds(table, setup, strategy_form):
    """The exact odds of the play about to start, as the page shows them."""
    import Halvern

    settings = Halvern.process_halvern_data(strategy_form)
    with host.seated(table):
        profile = table.profile
        odds = exact.module().play_odds(setup.base_unit, setup.balance, setup.goal, setup.loss_limit, settings,
                                       max_per_number=profile.maxima[0],
                                       chips=Wheelhand.get_base_units(profile.casino, profile.name, profile.currency))
    return {"outcomes": dict(odds.outcomes), "expected_profit": odds.expected_profit,
            "expected_bets": odds.expected_bets}


# The play as the page sees it -----------------------------------------------

class EventLog:
    """The events of the play under way (or of the last one), kept for every page that follows it.

    A page that connects is sent the play's events from its first, and one
    that reconnects from the one after the last it saw, so any page can draw
    the whole play; a new play starts a new list.
    """

    def __init__(self):
        self._changed = threading.Condition()
        self.run = secrets.token_hex(4)  # ids of another run of the server mean nothing here
        self.play = 0
        self._events = []  # (kind, JSON text)
        self.closed = False

    def begin(self):
        with self._changed:
            self.play += 1
            self._events = []
            self._changed.notify_all()

    def publish(self, kind, data):
        with self._changed:
            self._events.append((kind, json.dumps(data)))
            self._changed.notify_all()

    def close(self):
        with self._changed:
            self.closed = True
            self._changed.notify_all()

    def follow(self, last_seen=None, heartbeat=15.0):
        """Yields (id, kind, JSON text) after last_seen (an id given before), or None when
        heartbeat seconds pass with nothing new; ends when the log is closed."""
        play, index = self.play, 0
        with contextlib.suppress(AttributeError, ValueError):
            run, play_seen, index_seen = last_seen.split(".")
            if run == self.run:
                play, index = int(play_seen), max(0, int(index_seen))
        while True:
            with self._changed:
                if play != self.play:
                    play, index = self.play, 0
                index = min(index, len(self._events))
                if index >= len(self._events) and not self.closed:
                    self._changed.wait(heartbeat)
                if self.closed:
                    return
                batch = self._events[index:] if play == self.play else []
            if not batch:
                yield None
            for kind, data in batch:
                index += 1
                yield f"{self.run}.{play}.{index}", kind, data


def _spot(spot):
    return "-".join(str(part) for part in spot)


class Watcher:
    """Tells the page what happens at the table: rounds, printed lines, balance points."""

    def __init__(self, events):
        self.events = events
        self._points = 0  # balance points already sent

    def on_spin(self, table):
        spin, number, staked, returned = table.ledger.spins[-1]
        self.events.publish("round", {
            "spin": spin, "number": number,
            "staked": table_mod.money(staked), "returned": table_mod.money(returned),
            "chips": [{"spot": _spot(spot), "amount": table_mod.money(cents)}
                      for spot, cents in table.settled_layout.items()],
            "results": table.display[:SHOWN_RESULTS],
            "account": table_mod.money(table.account),
        })
        if table.closing:
            table.clock.hurry()  # nothing is left to watch but the strategy's next stake being refused

    def on_line(self, text):
        self.events.publish("line", {"text": text, "status": summary.status(text)})

    def on_chart(self, graph):
        if len(graph.spins) < self._points:
            self._points = 0
        points = list(zip(graph.spins[self._points:], graph.balances[self._points:]))
        self._points = len(graph.spins)
        if points:
            self.events.publish("balance", {"points": points})

    @contextlib.contextmanager
    def watching(self):
        stream = host.Lines(sys.stdout, self.on_line)
        Live_Graph.on_update = self.on_chart
        try:
            with contextlib.redirect_stdout(stream):
                yield
        finally:
            Live_Graph.on_update = None


class LiveTable:
    """The server's table: one play at a time, and what the page is told of it."""

    def __init__(self, data_dir, settings_dir=None, seed=None, spins=1000):
        self.data_dir = pathlib.Path(data_dir)
        self.settings_dir = settings_dir  # None: the settings folder at each save
        self.seed = seed
        self.spins = spins
        self.events = EventLog()
        self.files = {}  # name in /files/ -> (path, content type), of the last play
        self._lock = threading.Lock()
        self._asking = threading.Lock()  # a best chip being worked out
        self._running = False
        self._table = None
        self._thread = None

    @property
    def playing(self):
        return self._running

    def start(self, form):
        """Checks a Start, saves its strategy form and starts the play; raises Refused."""
        strategy_form = {name: value for name, value in form.items() if not name.startswith(TABLE_FIELD)}
        with self._lock:
            if self._running:
                raise Refused(HTTPStatus.CONFLICT, "a play is under way: stop it before starting another")
            fields = table_fields(form)
            check_strategy_form(strategy_form)
            number = self.events.play + 1
            seed = random.randrange(2**32) if self.seed is None else self.seed + number - 1
            setup = play_mod.Setup(base_unit=fields["base_unit"], balance=fields["balance"], goal=fields["goal"],
                                   loss_limit=fields["loss_limit"], table=fields["table"], seed=seed,
                                   spins=self.spins, name=PLAY_NAME, form_file=True)
            profile = setup.profile()
            clock = virtual_clock.PacedClock(fields["round_seconds"]
                                             / (profile.betting_seconds + profile.spinning_seconds))
            # The table is set before the form is saved: a Start that cannot
            # be played leaves the player's saved settings as they were.
            table = play_mod.new_table(setup, clock)
            try:
                form_server.save_form(strategy_form, self.settings_dir)
            except OSError as error:
                raise Refused(HTTPStatus.INTERNAL_SERVER_ERROR, f"settings not saved: {error}") from None
            self._table = table
            self._running = True
            self.events.begin()
            self.events.publish("start", {
                "play": number, "table": profile.name, "chips": list(profile.chips), "currency": profile.currency,
                "seed": seed, "spins": self.spins, "round_seconds": fields["round_seconds"],
                "balance": setup.balance, "goal": setup.goal, "loss_limit": setup.loss_limit,
                "base_unit": setup.base_unit, "goal_line": setup.balance + setup.goal,
                "loss_floor": setup.balance - setup.loss_limit, "odds": exact.module() is not None})
            self._thread = threading.Thread(target=self._play, args=(setup, self._table, strategy_form),
                                            name="live play", daemon=True)
            self._thread.start()

    def stop(self):
        """Closes the table after the round in play; raises Refused when nothing plays."""
        with self._lock:
            if not self._running:
                raise Refused(HTTPStatus.CONFLICT, "no play is under way")
            self._table.stop_dealing()
            self._table.clock.hurry()
            self.events.publish("stopping", {"after_spin": self._table.spins_limit})

    def close(self, wait=60.0):
        """Stops the play under way, if any, and waits until its records are written."""
        with contextlib.suppress(Refused):
            self.stop()
        if self._thread is not None:
            self._thread.join(wait)
        self.events.close()

    def best_chip(self, query):
        """The best chip of a table by exact odds, for the money in query."""
        if exact.module() is None:
            raise Refused(HTTPStatus.NOT_FOUND, "the exact odds module is not installed")
        fields = {name: _checked(query, TABLE_FIELD + name, what, check)
                  for name, what, check in TABLE_FIELDS[:4]}
        # Not under the play's lock, which a Start waits for: the odds take
        # their own seat (a thread's own) and one question at a time.
        if self._running:
            raise Refused(HTTPStatus.CONFLICT, "the best chip is worked out between plays")
        if not self._asking.acquire(blocking=False):
            raise Refused(HTTPStatus.TOO_MANY_REQUESTS, "another best chip is being worked out: ask again soon")
        try:
            base_unit, probability = exact.best_chip(table_mod.PROFILES[fields["table"]], fields["balance"],
                                                     fields["goal"], fields["loss_limit"])
        except ValueError as error:  # what the odds cannot be worked out for (not whole cents, too large)
            raise Refused(HTTPStatus.UNPROCESSABLE_ENTITY, f"no best chip: {error}") from None
        finally:
            self._asking.release()
        return {"base_unit": base_unit, "probability": probability}

    def _play(self, setup, table, strategy_form):
        watcher = Watcher(self.events)
        ending = {}
        try:
            if exact.module() is not None:
                try:
                    self.events.publish("odds", play_odds(table, setup, strategy_form))
                except Exception as error:  # the odds are a courtesy; the play goes on without them
                    self.events.publish("odds", {"error": f"{type(error).__name__}: {error}"})
            with watcher.watching():
                summary = play_mod.run(setup, self.data_dir, on_spin=watcher.on_spin, table=table)
            ending = self._ending(summary)
        except Exception as error:
            traceback.print_exc()
            ending = {"error": f"the play failed: {type(error).__name__}: {error}"}
        finally:
            # Under the lock, so that a Start cannot slip in and see this play's end as its own.
            with self._lock:
                self.events.publish("end", ending)
                self._running = False
                self._table = None
            _give_back_memory()

    def _ending(self, summary):
        paths = records_mod.Paths(self.data_dir)
        files = {  # what the page calls it: (name under /files/, path, content type)
            "records": ("records.csv", paths.records, "text/csv; charset=utf-8"),
            "chart": ("chart.png", summary.chart, "image/png"),
            "email": ("report.eml", summary.email, "text/plain; charset=utf-8"),
        }
        files = {what: entry for what, entry in files.items() if entry[1] is not None and entry[1].exists()}
        self.files = {name: (path, content_type) for name, path, content_type in files.values()}
        return {"outcome": summary.outcome, "line": summary.line, "agree": summary.agree,
                "spins": summary.spins, "balance": summary.final_balance, "closed": summary.closed,
                "files": {what: f"/files/{entry[0]}" for what, entry in files.items()}}


# Serving -----------------------------------------------------------------------

class LiveHandler(form_server.FormHandler):
    """The table page, the strategy page in it, the play's events and files."""

    def get(self, path):
        live = self.server.live
        if path in LIVE_FILES:
            name, content_type = LIVE_FILES[path]
            self.reply_file(os.path.join(LIVE_DIR, name), content_type)
        elif path.startswith(STRATEGY_PATH + "/") and path[len(STRATEGY_PATH):] in form_server.PAGE_FILES:
            super().get(path[len(STRATEGY_PATH):])
        elif path == "/events":
            self.follow_events()
        elif path == "/state":
            self.reply_json({"playing": live.playing, "odds": exact.module() is not None,
                             "tables": {name: {"chips": list(p.chips), "currency": p.currency}
                                        for name, p in table_mod.PROFILES.items()}})
        elif path == "/best-chip":
            self.from_own_page()
            try:
                query = form_server.parse_form(urllib.parse.urlsplit(self.path).query)
            except ValueError:
                raise Refused(HTTPStatus.BAD_REQUEST, "the query is not a form of name=value pairs") from None
            self.reply_json(live.best_chip(query))
        elif path.startswith("/files/") and path[len("/files/"):] in live.files:
            file_path, content_type = live.files[path[len("/files/"):]]
            self.reply_file(file_path, content_type)
        elif path == "/favicon.ico":
            super().get(path)
        else:
            raise Refused(HTTPStatus.NOT_FOUND, f"nothing at {path}")

    def post_route(self, path):
        if path == "/start":
            return self.start
        if path == "/stop":
            return self.stop
        return super().post_route(path)

    def start(self, form):
        self.server.live.start(form)
        self.reply_json({"started": self.server.live.events.play})

    def stop(self, form):
        self.server.live.stop()
        self.reply_json({"stopping": True})

    def reply_json(self, data):
        self.reply(json.dumps(data).encode("utf-8"), "application/json")

    def follow_events(self):
        self.close_connection = True
        self.send_response(HTTPStatus.OK)
        self.send_header("Content-Type", "text/event-stream; charset=utf-8")
        self.own_headers()
        self.end_headers()
        try:
            self.wfile.write(b"retry: 1000\n\n")
            for event in self.server.live.events.follow(self.headers.get("Last-Event-ID")):
                if event is None:
                    self.wfile.write(b": still here\n\n")
                else:
                    event_id, kind, data = event
                    self.wfile.write(f"id: {event_id}\nevent: {kind}\ndata: {data}\n\n".encode("utf-8"))
        except OSError:
            pass  # the page went away; the play goes on without it


def make_server(page_dir, live, port=0, verbose=False):
    """The web face on 127.0.0.1 (port 0: one the system picks), over live (a LiveTable)."""
    return form_server.make_server(page_dir, port, live.settings_dir, verbose, handler=LiveHandler, live=live)


def _load_drawing():
    """Loads the chart's drawing library ahead, so the first play's outcome does not wait for it."""
    with contextlib.suppress(ImportError):
        importlib.import_module("matplotlib.backends.backend_agg")


def _libc():
    """The C library where it is glibc's (Linux), else None."""
    if not sys.platform.startswith("linux"):
        return None
    import ctypes

    try:
        libc = ctypes.CDLL(None)
        return libc if hasattr(libc, "malloc_trim") else None
    except OSError:
        return None


def _fewer_memory_arenas():
    # glibc gives threads memory arenas of their own, up to eight per core; a
    # server that answers every request on a new thread and plays on another
    # keeps the free memory of each, and its resident size creeps up play by
    # play. Two are plenty for a server of one player.
    libc = _libc()
    if libc is not None:
        libc.mallopt(-8, 2)  # M_ARENA_MAX


def _give_back_memory():
    """Returns the memory a play freed to the system (glibc keeps it otherwise)."""
    libc = _libc()
    if libc is not None:
        libc.malloc_trim(0)


def _interrupted(signum, frame):
    raise KeyboardInterrupt


def serve(args):
    """python -m simtable serve: runs until interrupted, then lets the play under way end and be recorded."""
    live = LiveTable(args.data, seed=args.seed, spins=args.spins)
    with contextlib.ExitStack() as stack:
        # One server per settings folder, said before anything else is opened.
        try:
            stack.enter_context(settings_folder.held(live.settings_dir or form_server.settings_folder()))
        except settings_folder.InUse as busy:
            sys.exit(f"python -m simtable serve: error: {busy}")
        files.recover(args.data)
        _fewer_memory_arenas()
        threading.Thread(target=_load_drawing, daemon=True).start()
        page_dir = stack.enter_context(tempfile.TemporaryDirectory())
        # The port first: a port in use is said in one line, before the page is prepared.
        with form_server.port_or_exit("python -m simtable serve", args.port):
            server = make_server(page_dir, live, args.port, verbose=args.verbose)
        sys.stdout.write(form_server.prepare_page(page_dir))
        # Ctrl-C as well where it came ignored, as it does to a job started in the background.
        signal.signal(signal.SIGINT, _interrupted)
        signal.signal(signal.SIGTERM, _interrupted)
        print(f"The simulated table at http://127.0.0.1:{server.server_port}/ ; the strategy form is saved to "
              f"{os.path.join(live.settings_dir or form_server.settings_folder(), form_server.SETTINGS_FILE_NAME)}"
              f", records go to {records_mod.Paths(args.data).folder}", flush=True)
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass
        finally:
            # A second Ctrl-C must not cut the records of the play short.
            signal.signal(signal.SIGINT, signal.SIG_IGN)
            signal.signal(signal.SIGTERM, signal.SIG_IGN)
            if live.playing:
                print("closing: the play under way ends at the table's closing and is recorded", file=sys.stderr)
            live.close()
            server.server_close()
    return 0


def add_options(p):
    p.add_argument("--port", type=options.port, default=8000, help="port on 127.0.0.1 (0: one the system picks)")
    options.add_data_option(p, "out/live")
    p.add_argument("--seed", type=options.non_negative_int, default=None,
                   help="the wheel's seed of the first play, the next one's of the next (default: unseeded)")
    p.add_argument("--spins", type=options.positive_int, default=1000,
                   help="a table closes after this many spins of a play")
    p.add_argument("--verbose", action="store_true", help="log every request on standard error")
