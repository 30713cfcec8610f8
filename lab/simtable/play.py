"""One play of the strategy at a simulated table, and the ledger's verdict on it.

The play runs as the host runs it: the form's settings go through the
strategy's own normaliser, the player is seated, the strategy is called and
plays until one of its stop conditions. The table may take no straight-up
stake after a set number of rounds (or once the player closes it early): its
limits are then 0, so the strategy's next real stake is refused and the play
ends as the strategy ends any play, records and all.

Afterwards the table's ledger (what it took and paid) is set against the
balance the strategy recorded: they agree to the cent, or the line says by
how much they differ and what the table saw that explains it.
"""

import contextlib
import dataclasses
import datetime
import io
import pathlib
import sys
import time

from simtable import files, host, placement, summary, typed, virtual_clock
from simtable import records as records_mod
from simtable import table as table_mod
from simtable.host import Live_Graph

VERSION = "simtable-1"


@dataclasses.dataclass
class Setup:
    mode: str = "auto"  # "auto" or "manual"
    count: int = 5  # automatic mode: how many distinct numbers
    numbers: str = ""  # manual mode: the numbers, as typed in the form
    progression: str = "1"  # multipliers of the base unit, as typed in the form
    base_unit: float = 0.1
    balance: float = 100
    goal: float = 10
    loss_limit: float = 50
    seed: int = 1
    # Rounds after which the table takes no straight-up stake (None: no limit):
    # the play ends at the strategy's next real bet, which may come rounds later.
    spins: int | None = 500
    table: str = table_mod.DEFAULT_PROFILE
    real_time: bool = False
    round_seconds: float | None = None  # length of one round; the table's own if None
    chart: bool = True
    light_seconds: float = 0.0
    to_addr: str = "player@example.invalid"
    name: str = "play"
    # The strategy reads the form the host's page saved (it is called with
    # number 0) instead of being handed its settings; the mode, count,
    # numbers and progression above are then what that form holds.
    form_file: bool = False
    pace: float | None = None  # on a paced clock: real seconds per second at the table
    # A checked spins file (spins_file.SpinsFile): the table deals its results
    # in place of the wheel's, from result `seed` on (0 the file's oldest).
    spins_file: object = None

    def form(self):
        """The strategy form as the host's page would save it."""
        return typed.form(self.mode, self.count, self.numbers, self.progression)

    def reading(self):
        """The settings as the strategy reads them: [follow, count or numbers, multipliers]."""
        return typed.strategy_reading(self.form())

    def profile(self):
        profile = table_mod.PROFILES[self.table]
        if self.round_seconds:
            betting = self.round_seconds * 2 / 3
            profile = dataclasses.replace(profile, betting_seconds=betting,
                                          spinning_seconds=self.round_seconds - betting)
        return profile


@dataclasses.dataclass(frozen=True)
class Summary:
    """What one play came to: small and picklable, for a pool or a cluster."""

    setup: Setup
    settings: list  # as the strategy reads them (from the form file too, which the page saved from them)
    record: records_mod.Record | None  # the nine fields the strategy saved, None if none
    closed: str | None  # why the table gave up on the play, if it did
    log: str  # what the strategy printed, when it was captured
    spins: int  # results the strategy read: its own count, that of its "Spin=" lines
    dealt: int  # rounds the table dealt while the player sat (seating and waits included)
    bets: int  # spins with a real (straight-up) bet on them
    wagered: int  # cents: every stake the table took through a spin (real bets and dummies left on)
    wins: int  # spins on which the table paid out more than it took
    balances: tuple  # the balance series the strategy handed over
    table_net: int  # cents: what the table paid minus what it took
    strategy_net: int | None  # cents, from the record
    exact: bool  # every stake was laid as the strategy asked (nothing to explain)
    agree: bool
    line: str  # the ledger's verdict
    advice: dict  # placement answers the table gave: "plan", "Old way"
    stop: str = ""  # why the play stopped, one of the reasons in summary
    stop_detail: str = ""  # the same with the figures that show it
    largest_bet: tuple = (0, None)  # (cents, spin): the largest real bet the table took
    drawdown: tuple = (0, None)  # (cents, spin): the deepest fall of the books' balance from a high
    started: str = ""  # local wall-clock time the play began, to the second
    real_seconds: float = 0.0  # how long the play took on the wall clock
    virtual_seconds: float = 0.0  # how long it took at the table, on the table's clock
    chart: pathlib.Path | None = None  # files written for the play, if any
    email: pathlib.Path | None = None

    @property
    def outcome(self):
        return self.record.outcome if self.record else None

    @property
    def final_balance(self):
        return self.record.balance if self.record else None


def record_net(record):
    """The net of a play in cents, from its record."""
    return placement.to_cents(record.balance) - placement.to_cents(record.initial_balance)


def ledger_line(table, record):
    """Compares the table's ledger with the strategy's record; (agree, line)."""
    ledger = table.ledger
    head = (f"Ledger: the table took {table_mod.money(ledger.taken)} in stakes and paid "
            f"{table_mod.money(ledger.paid)}, net {table_mod.signed(ledger.net)}")
    if record is None:
        return False, head + "; the strategy saved no record to compare with."
    strategy_net = record_net(record)
    head += (f"; the strategy records a balance of {table_mod.money(placement.to_cents(record.balance))} from "
             f"{table_mod.money(placement.to_cents(record.initial_balance))}, "
             f"net {table_mod.signed(strategy_net)}")
    if table.chips_on_layout():
        head += f" (chips of {table_mod.money(table.chips_on_layout())} still on the layout)"
    diff = strategy_net - ledger.net
    if diff == 0:
        return True, head + ": they agree to the cent."
    why = ledger.reasons()
    if table.first_divergence:
        spin, theirs, ours = table.first_divergence
        why.append(f"the strategy's balance first left the table's at spin {spin} "
                   f"({table_mod.money(theirs)} against {table_mod.money(ours)})")
    return False, (head + f": they differ by {table_mod.signed(diff)} (strategy minus table). Why: "
                   + ("; ".join(why) if why else "the table saw nothing to explain it") + ".")


def new_table(setup, clock=None):
    """The table setup plays at, on clock (by default the one setup asks for)."""
    if clock is None:
        clock = virtual_clock.RealClock() if setup.real_time else virtual_clock.VirtualClock()
    spins, results = setup.spins, None
    if setup.spins_file is not None:
        spins, results = setup.spins_file.spins_from(setup.seed), setup.spins_file.results(setup.seed)
    return table_mod.Table(setup.profile(), seed=setup.seed, clock=clock, balance=setup.balance,
                           spins=spins, results=results, light_seconds=setup.light_seconds)


def run(setup, data_dir=None, *, capture=False, speech=False, on_spin=None, on_line=None, watch=None,
        table=None):
    """Plays setup at its table and returns its Summary.

    With a data_dir, the records (the strategy's and the host's own), chart
    and e-mail are written under it once the play is over; without one
    nothing is written. on_spin(table) is called after each settled spin,
    on_line(text) with each line the strategy prints, and watch(table), if
    given, returns a context manager held open while the strategy plays (a
    progress display, a Ctrl-C handler). A caller that watches or closes the
    table itself may also hand it in (new_table(setup, clock))."""
    import Halvern

    if setup.spins_file is not None:
        # A file's table closes at the file's end: that is its spin limit.
        setup = dataclasses.replace(setup, spins=setup.spins_file.spins_from(setup.seed))
    if data_dir is not None:
        files.recover(data_dir)  # what a play killed while writing here left, put right first
    if table is None:
        table = new_table(setup)
    clock = table.clock
    profile = table.profile
    table.on_spin = on_spin
    book = records_mod.Records()
    book.begin_play(setup.name)
    Live_Graph.set_output_dir(None)
    Live_Graph.last_run = None
    settings = setup.reading()

    out = io.StringIO()
    closed = None
    started = datetime.datetime.now().isoformat(sep=" ", timespec="seconds")
    real_start, table_start = time.perf_counter(), clock.time()
    with contextlib.ExitStack() as stack:
        # A display that takes over the terminal goes first, so that the
        # strategy's lines pass through the watcher on their way to it.
        if watch is not None:
            stack.enter_context(watch(table))
        # Every line passes the table, which numbers the spins as the strategy does.
        output = host.Lines(out if capture else sys.stdout, table.strategy_line if on_line is None
                            else lambda text: (table.strategy_line(text), on_line(text)))
        stack.enter_context(host.seated(table, book, clock=clock, output=output, speech=speech))
        try:
            Halvern.Halvern_Strategy(
                profile.casino, profile.name, profile.currency, setup.base_unit,
                setup.balance, setup.goal, setup.loss_limit, 0 if setup.form_file else settings,
                setup.to_addr, VERSION, setup.chart)
        except table_mod.TableClosed as exc:
            closed = str(exc)
    real_seconds, table_seconds = time.perf_counter() - real_start, clock.time() - table_start

    record = book.last_record
    agree, line = ledger_line(table, record)
    if closed:
        line += f" The table closed on the play: {closed}."
    stop, stop_detail = summary.stop_reason(setup, record, table, closed)
    series = book.series
    result = Summary(
        setup=setup, settings=settings, record=record, closed=closed, log=out.getvalue(),
        spins=table.results_read, dealt=table.spin, bets=table.ledger.bets, wagered=table.ledger.taken,
        wins=sum(1 for s in table.ledger.spins if s[3] > s[2]),
        balances=tuple(series.get("balances", ())), table_net=table.ledger.net,
        strategy_net=record_net(record) if record else None,
        exact=not table.ledger.notes, agree=agree, line=line, advice=dict(table.advice),
        stop=stop, stop_detail=stop_detail, largest_bet=table.ledger.largest_bet,
        drawdown=summary.deepest_drawdown(placement.to_cents(setup.balance), table.ledger.spins),
        started=started, real_seconds=real_seconds, virtual_seconds=table_seconds)
    if data_dir is None:
        return result
    # The play's files go in as one unit, its plays.csv row last (files.PlayFiles).
    files.recover(data_dir)
    play_files = files.PlayFiles(data_dir)
    try:
        # One name for the play's chart and e-mail: play-5.png beside play-5-Won.eml.
        stem = records_mod.free_stem(data_dir, setup.name)
        email = book.stage(play_files, stem)
        chart = None
        if Live_Graph.last_run is not None:
            initial = record.initial_balance if record else setup.balance
            png = Live_Graph.last_run.png(
                title=f"{setup.name} at {profile.name}: {result.outcome or 'no outcome'} ({stop}), seed {setup.seed}",
                goal_line=summary.goal_line(initial, setup.goal),
                loss_floor=summary.loss_floor(initial, setup.loss_limit))
            chart = play_files.new(records_mod.Paths(data_dir).charts / f"{stem}.png", png)
        result = dataclasses.replace(result, chart=chart, email=email)
        records_mod.stage_play(play_files, summary.play_row(result))
        play_files.commit()
    except BaseException:
        play_files.discard()
        raise
    return result
