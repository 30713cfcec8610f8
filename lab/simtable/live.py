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
import functools
import importlib
import json
import os
import pathlib
import random
import secrets
import signal
import sys
import tempfile
import threading
import traceback
import urllib.parse
from http import HTTPStatus

from simtable import (
    files,
    form_server,
    host,
    options,
    page_advice,
    settings_folder,
    summary,
    typed,
    values,
    virtual_clock,
)
from simtable import odds as exact
from simtable import play as play_mod
from simtable import records as records_mod
from simtable import table as table_mod
from simtable.form_server import Refused
from simtable.host import Live_Graph

LIVE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "live_page")
LIVE_FILES = {"/": ("table.html", "text/html; charset=utf-8"),
              "/table.js": ("table.js", "text/javascript; charset=utf-8"),
              "/table.css": ("table.css", "text/css; charset=utf-8")}
STRATEGY_PATH = "/strategy"  # the host's strategy page, below this path
TABLE_FIELD = "play_"  # the table's fields are named so; the rest of a Start is the strategy form
PLAY_NAME = "live"
PLAYER_STOP = "Stop on the page"
SHOWN_RESULTS = 12
FASTEST = 3000.0  # the page shows a table's time at most this many times faster than real time


# What a person typed --------------------------------------------------------

def _table_name(text):
    if text not in table_mod.PROFILES:
        raise ValueError(f"{text!r} is not one of the tables ({', '.join(table_mod.PROFILES)})")
    return text


def _speed(text):
    speed = values.positive_number(text)
    if not 1 <= speed <= FASTEST:
        raise ValueError(f"{text!r} is not a speed from 1 (real time) to {FASTEST:g}")
    return speed


def _seed(text):
    """The wheel's seed of the play; empty: the server's next one."""
    return None if not text.strip() else values.non_negative_int(text.strip())


def _checked(form, name, what, check):
    value = form_server.form_text(form, TABLE_FIELD + name, what)
    try:
        return check(value)
    except ValueError as error:
        raise Refused(HTTPStatus.UNPROCESSABLE_ENTITY, f"{what}: {error}", field=TABLE_FIELD + name) from None


def _table_and_money(values):
    """The table and the money of a request for exact odds, checked; refused where the odds module is missing."""
    if exact.module() is None:
        raise Refused(HTTPStatus.NOT_FOUND, "the exact odds module is not installed")
    fields = {name: _checked(values, name, what, check) for name, what, check in TABLE_FIELDS[:4]}
    try:
        typed.within_balance(fields["loss_limit"], fields["balance"])
    except typed.Refused as refusal:
        raise form_server.refused_field(refusal) from None
    return fields


# The table's fields: form name, what the page calls it, its check. The round
# length is the table's own, checked as the command line's --round-seconds;
# the speed only says how fast the page is shown the table's time go by.
TABLE_FIELDS = (
    ("table", "table", _table_name),
    ("balance", "balance", values.positive_amount),
    ("goal", "goal", values.positive_amount),
    ("loss_limit", "loss limit", values.non_negative_amount),
    ("base_unit", "base unit", values.positive_amount),
    ("round_seconds", "round length", values.round_seconds),
    ("speed", "speed", _speed),
    ("seed", "seed", _seed),
)


def table_fields(form, refusals=None):
    """The table's fields of a Start, checked as the command line checks its options.

    Raises the first Refused; with a list for refusals, collects each one there instead
    and leaves the field out."""
    fields = {}
    for name, what, check in TABLE_FIELDS:
        try:
            fields[name] = _checked(form, name, what, check)
        except Refused as refused:
            if refusals is None:
                raise
            refusals.append(refused)
    return fields


def check_playable(reading, fields):
    """Refused (422) where no table could play the settings: a loss limit above the balance,
    a stake the table's chips cannot make."""
    try:
        typed.playable(reading, base_unit=fields["base_unit"], balance=fields["balance"],
                       loss_limit=fields["loss_limit"], profile=table_mod.PROFILES[fields["table"]])
    except typed.Refused as refusal:
        raise form_server.refused_field(refusal) from None


def strategy_part(form):
    return {name: value for name, value in form.items() if not name.startswith(TABLE_FIELD)}


def setup_of(reading, strategy_form, fields, **more):
    """The play of a Start: the strategy's settings as its form holds them, the table's fields."""
    auto = reading[0]
    return play_mod.Setup(
        mode="auto" if auto else "manual", count=reading[1] if auto else 5,
        numbers="" if auto else strategy_form["hlv_numbers"], progression=strategy_form["hlv_progression"],
        base_unit=fields["base_unit"], balance=fields["balance"], goal=fields["goal"],
        loss_limit=fields["loss_limit"], table=fields["table"], round_seconds=fields["round_seconds"],
        pace=1 / fields["speed"], **more)


def _cached_odds(setup):
    """The odds of setup, worked out once for the same settings however often the page asks."""
    return _odds(setup.mode, setup.count, setup.numbers, setup.progression, setup.base_unit, setup.balance,
                 setup.goal, setup.loss_limit, setup.table)


@functools.lru_cache(maxsize=64)
def _odds(mode, count, numbers, progression, base_unit, balance, goal, loss_limit, table):
    return odds_of(play_mod.Setup(mode=mode, count=count, numbers=numbers, progression=progression,
                                  base_unit=base_unit, balance=balance, goal=goal, loss_limit=loss_limit,
                                  table=table))


def own_best_chip(form, fields):
    """The table's chip that gives the strategy's fields of form the best exact chance of "Won",
    with the money of fields: ({"base_unit", "won", "settings"}, None) or (None, why there is none)."""
    try:
        reading = form_server.check_strategy_form(strategy_part(form))
    except Refused as refused:
        return None, f"not while the strategy's fields are refused ({refused.reason})"
    # Each chip is tried as the base unit; the round length and speed do not change the odds.
    setup = setup_of(reading, strategy_part(form), {**fields, "base_unit": 0, "round_seconds": None, "speed": 1})
    return _own_best(setup.mode, setup.count, setup.numbers, setup.progression, setup.balance, setup.goal,
                     setup.loss_limit, setup.table)


@functools.lru_cache(maxsize=64)
def _own_best(mode, count, numbers, progression, balance, goal, loss_limit, table):
    setup = play_mod.Setup(mode=mode, count=count, numbers=numbers, progression=progression, balance=balance,
                           goal=goal, loss_limit=loss_limit, table=table)
    best, why_not = exact.best_chip_for_play(setup)
    if best is None:
        return None, why_not
    chip, odds = best
    return {"base_unit": chip, "won": odds.outcomes.get("Won", 0.0), "settings": typed.describe(setup.reading())}, None


def odds_of(setup):
    """The exact odds of setup's play as the page shows them: (odds, None) or (None, why there are none)."""
    odds, why_not = exact.of_play(setup)
    if odds is None:
        return None, why_not
    return {"outcomes": dict(odds.outcomes), "expected_profit": odds.expected_profit,
            "expected_bets": odds.expected_bets}, None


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
        self.adviser = page_advice.Adviser()

    @property
    def playing(self):
        return self._running

    def start(self, form):
        """Checks a Start, saves its strategy form and starts the play; raises Refused."""
        strategy_form = strategy_part(form)
        with self._lock:
            if self._running:
                raise Refused(HTTPStatus.CONFLICT, "a play is under way: stop it before starting another")
            fields = table_fields(form)
            reading = form_server.check_strategy_form(strategy_form)
            check_playable(reading, fields)
            number = self.events.play + 1
            if fields["seed"] is not None:
                seed = fields["seed"]
            else:
                seed = random.randrange(2**32) if self.seed is None else self.seed + number - 1
            setup = setup_of(reading, strategy_form, fields, seed=seed, spins=self.spins, name=PLAY_NAME,
                             form_file=True)
            profile = setup.profile()
            # The table is set before the form is saved: a Start that cannot
            # be played leaves the player's saved settings as they were.
            table = play_mod.new_table(setup, virtual_clock.PacedClock(setup.pace))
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
                "speed": fields["speed"], "settings": str(reading), "described": typed.describe(reading),
                "balance": setup.balance, "goal": setup.goal, "loss_limit": setup.loss_limit,
                "base_unit": setup.base_unit, "goal_line": setup.balance + setup.goal,
                "loss_floor": setup.balance - setup.loss_limit, "odds": exact.module() is not None})
            self._thread = threading.Thread(target=self._play, args=(setup, self._table),
                                            name="live play", daemon=True)
            self._thread.start()

    def preview(self, form):
        """What a Start with these fields would play, for the page to show as they change: the
        strategy's reading, each refusal (field and message) and, where none, the exact odds."""
        refusals = []
        fields = table_fields(form, refusals)
        reading = None
        try:
            reading = form_server.check_strategy_form(strategy_part(form))
        except Refused as refused:
            refusals.append(refused)
        if reading is not None and {"base_unit", "balance", "loss_limit", "table"} <= fields.keys():
            try:
                check_playable(reading, fields)
            except Refused as refused:
                refusals.append(refused)
        odds, why_not = None, "not while the fields are refused"
        if not refusals:
            setup = setup_of(reading, strategy_part(form), fields)
            odds, why_not = _cached_odds(setup)
        # The settings as the strategy's own list prints them (1.0, not JSON's 1).
        return {"settings": reading and str(reading), "described": reading and typed.describe(reading),
                "refused": [{"field": r.field, "message": r.reason} for r in refusals],
                "odds": odds, "odds_note": why_not if odds is None else None}

    def stop(self, reason=PLAYER_STOP):
        """Closes the table after the round in play; raises Refused when nothing plays.

        With a reason, the play is recorded as stopped by the player, for that reason."""
        with self._lock:
            if not self._running:
                raise Refused(HTTPStatus.CONFLICT, "no play is under way")
            self._table.stop_dealing(reason)
            self._table.clock.hurry()
            self.events.publish("stopping", {"after_spin": self._table.spins_limit})

    def close(self, wait=60.0):
        """Stops the play under way, if any, and waits until its records are written."""
        with contextlib.suppress(Refused):
            self.stop(reason=None)  # the table closes with the server, not by the player's hand
        if self._thread is not None:
            self._thread.join(wait)
        self.events.close()

    def best_chip(self, query):
        """The best chip of a table by exact odds, for the money in query: the one of the host's
        sizing run, and beside it the one that gives the strategy's fields in query the best chance."""
        fields = _table_and_money(query)
        # Not under the play's lock, which a Start waits for: the odds take
        # their own seat (a thread's own) and one question at a time.
        if self._running:
            raise Refused(HTTPStatus.CONFLICT, "the best chip is worked out between plays")
        if not self._asking.acquire(blocking=False):
            raise Refused(HTTPStatus.TOO_MANY_REQUESTS, "another best chip is being worked out: ask again soon")
        try:
            try:
                base_unit, probability = exact.best_chip(table_mod.PROFILES[fields["table"]], fields["balance"],
                                                         fields["goal"], fields["loss_limit"])
            except ValueError as error:  # what the odds cannot be worked out for (not whole cents, too large)
                raise Refused(HTTPStatus.UNPROCESSABLE_ENTITY, f"no best chip: {error}") from None
            own, own_note = own_best_chip(query, fields)
        finally:
            self._asking.release()
        return {"base_unit": base_unit, "probability": probability, "run": exact.SIZING_PLAY,
                "own": own, "own_note": own_note}

    def advice(self, form):
        """The best settings for the form's table and money in the strategy form's mode, the ceiling and the
        fair bound. Worked out in a process of its own, the play's lock never held."""
        fields = _table_and_money(form)
        follow = form_server.form_text(form, "hlv_follow", "follow mode")
        if follow not in ("true", "false"):
            raise Refused(HTTPStatus.UNPROCESSABLE_ENTITY, "follow mode: choose Automatic or Manual")
        return self.adviser.advise(fields, "auto" if follow == "true" else "manual")

    def _play(self, setup, table):
        watcher = Watcher(self.events)
        ending = {}
        try:
            if exact.module() is not None:
                odds, why_not = _cached_odds(setup)
                self.events.publish("odds", odds or {"error": why_not})
            with watcher.watching():
                result = play_mod.run(setup, self.data_dir, on_spin=watcher.on_spin, table=table)
            ending = self._ending(result)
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

    def _ending(self, result):
        paths = records_mod.Paths(self.data_dir)
        files = {  # what the page calls it: (name under /files/, path, content type)
            "records": ("records.csv", paths.records, "text/csv; charset=utf-8"),
            "chart": ("chart.png", result.chart, "image/png"),
            "email": ("report.eml", result.email, "text/plain; charset=utf-8"),
        }
        files = {what: entry for what, entry in files.items() if entry[1] is not None and entry[1].exists()}
        self.files = {name: (path, content_type) for name, path, content_type in files.values()}
        return {"outcome": result.outcome, "line": result.line, "agree": result.agree, "stop": result.stop,
                "spins": result.spins, "balance": result.final_balance, "closed": result.closed,
                "seed": result.setup.seed, "summary": summary.closing_lines(result, paths),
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
            self.reply_json(live.best_chip(self.query()))
        elif path == "/reading":
            self.from_own_page()
            self.reply_json(live.preview(self.query()))
        elif path.startswith("/files/") and path[len("/files/"):] in live.files:
            file_path, content_type = live.files[path[len("/files/"):]]
            self.reply_file(file_path, content_type)
        elif path == "/favicon.ico":
            super().get(path)
        else:
            raise Refused(HTTPStatus.NOT_FOUND, f"nothing at {path}")

    def query(self):
        try:
            return form_server.parse_form(urllib.parse.urlsplit(self.path).query)
        except ValueError:
            raise Refused(HTTPStatus.BAD_REQUEST, "the query is not a form of name=value pairs") from None

    def post_route(self, path):
        if path == "/start":
            return self.start
        if path == "/stop":
            return self.stop
        if path == "/advice":
            return self.advice
        return super().post_route(path)

    def start(self, form):
        self.server.live.start(form)
        self.reply_json({"started": self.server.live.events.play})

    def stop(self, form):
        self.server.live.stop()
        self.reply_json({"stopping": True})

    def advice(self, form):
        self.reply_json(self.server.live.advice(form))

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


class _Signalled(KeyboardInterrupt):
    """The signal that ends the server, to tell its exit status by."""


def _interrupted(signum, frame):
    raise _Signalled(signum)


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
        # Ended by Ctrl-C as every command is, with 130; otherwise (SIGTERM) with 0.
        status = 0
        try:
            server.serve_forever()
        except KeyboardInterrupt as stop:
            status = 130 if not isinstance(stop, _Signalled) or stop.args[0] == signal.SIGINT else 0
        finally:
            # A second Ctrl-C must not cut the records of the play short.
            signal.signal(signal.SIGINT, signal.SIG_IGN)
            signal.signal(signal.SIGTERM, signal.SIG_IGN)
            if live.playing:
                print("closing: the play under way ends at the table's closing and is recorded", file=sys.stderr)
            live.close()
            server.server_close()
    return status


def add_options(p):
    p.add_argument("--port", type=options.port, default=8000, help="port on 127.0.0.1 (0: one the system picks)")
    options.add_data_option(p, "out/live")
    p.add_argument("--seed", type=options.non_negative_int, default=None,
                   help="the wheel's seed of the first play, the next one's of the next (default: unseeded)")
    p.add_argument("--spins", type=options.positive_int, default=1000,
                   help="a table closes after this many spins of a play")
    p.add_argument("--verbose", action="store_true", help="log every request on standard error")
