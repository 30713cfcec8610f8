"""One play of the strategy at a simulated table, and the ledger's verdict on it.

The play runs as the host runs it: the form's settings go through the
strategy's own normaliser, the player is seated, the strategy is called and
plays until one of its stop conditions. The table stops dealing after a set
number of spins; from then on its limits are 0, so the strategy's next stake
is refused and the play ends as the strategy ends any play, records and all.

Afterwards the table's ledger (what it took and paid) is set against the
balance the strategy recorded: they agree to the cent, or the line says by
how much they differ and what the table saw that explains it.
"""

import contextlib
import dataclasses
import io
import pathlib

import Live_Graph
import Wheelhand
from simtable import placement
from simtable import records as records_mod
from simtable import table as table_mod
from simtable import virtual_clock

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
    spins: int = 500  # the table stops dealing after this many
    table: str = table_mod.DEFAULT_PROFILE
    real_time: bool = False
    round_seconds: float | None = None  # length of one round; the table's own if None
    chart: bool = True
    light_seconds: float = 0.0
    to_addr: str = "player@example.invalid"
    name: str = "play"

    def form(self):
        """The strategy form as the host's page would save it."""
        return {
            "hlv_follow": "true" if self.mode == "auto" else "false",
            "hlv_count": str(self.count),
            "hlv_numbers": _as_text(self.numbers),
            "hlv_progression": _as_text(self.progression),
        }

    def profile(self):
        profile = table_mod.PROFILES[self.table]
        if self.round_seconds:
            betting = self.round_seconds * 2 / 3
            profile = dataclasses.replace(profile, betting_seconds=betting,
                                          spinning_seconds=self.round_seconds - betting)
        return profile


def _as_text(value):
    if isinstance(value, (list, tuple)):
        return ",".join(str(v) for v in value)
    return str(value)


@dataclasses.dataclass
class Result:
    setup: Setup
    settings: list
    table: table_mod.Table
    record: list | None  # the nine fields the strategy saved, None if it saved none
    closed: str | None  # why the table gave up on the play, if it did
    log: str  # what the strategy printed, when it was captured
    chart: pathlib.Path | None
    email: pathlib.Path | None
    strategy_net: int | None  # cents, from the record
    agree: bool
    line: str

    @property
    def outcome(self):
        return self.record[7] if self.record else None

    @property
    def ledger(self):
        return self.table.ledger

    @property
    def exact(self):
        """Every stake was laid as the strategy asked (nothing to explain)."""
        return not self.table.ledger.notes


def _signed(cents):
    return ("+" if cents >= 0 else "") + table_mod.money(cents)


def ledger_line(table, record):
    """Compares the table's ledger with the strategy's record; (agree, line)."""
    ledger = table.ledger
    head = (f"Ledger: the table took {table_mod.money(ledger.taken)} in stakes and paid "
            f"{table_mod.money(ledger.paid)}, net {_signed(ledger.net)}")
    if record is None:
        return False, head + "; the strategy saved no record to compare with."
    strategy_net = placement.to_cents(record[6]) - placement.to_cents(record[4])
    head += (f"; the strategy records a balance of {record[6]} from {record[4]}, "
             f"net {_signed(strategy_net)}")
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
    return False, (head + f": they differ by {_signed(diff)} (strategy minus table). Why: "
                   + ("; ".join(why) if why else "the table saw nothing to explain it") + ".")


def run(setup, data_dir, *, capture=False, speech=False, on_spin=None):
    """Plays setup at its table; records go under data_dir. Returns a Result."""
    import Halvern

    data_dir = pathlib.Path(data_dir)
    clock = virtual_clock.RealClock() if setup.real_time else virtual_clock.VirtualClock()
    profile = setup.profile()
    table = table_mod.Table(profile, seed=setup.seed, clock=clock, balance=setup.balance,
                            spins=setup.spins, light_seconds=setup.light_seconds)
    table.on_spin = on_spin
    book = records_mod.Records(data_dir)
    book.begin_play(setup.name)
    Live_Graph.set_output_dir(data_dir / "charts", setup.name)
    charts_before = len(Live_Graph.written)
    settings = Halvern.process_halvern_data(setup.form())

    out = io.StringIO()
    closed = None
    Wheelhand.seat(table, book, speech=speech)
    try:
        with contextlib.ExitStack() as stack:
            if capture:
                stack.enter_context(contextlib.redirect_stdout(out))
            stack.enter_context(virtual_clock.lent_to_play(clock))
            try:
                Halvern.Halvern_Strategy(
                    profile.casino, profile.name, profile.currency, setup.base_unit,
                    setup.balance, setup.goal, setup.loss_limit, settings,
                    setup.to_addr, VERSION, setup.chart)
            except table_mod.TableClosed as exc:
                closed = str(exc)
    finally:
        Wheelhand.leave()

    agree, line = ledger_line(table, book.last_record)
    if closed:
        line += f" The table closed on the play: {closed}."
    record = book.last_record
    return Result(
        setup=setup, settings=settings, table=table, record=record, closed=closed,
        log=out.getvalue(),
        chart=Live_Graph.written[-1] if len(Live_Graph.written) > charts_before else None,
        email=book.last_email,
        strategy_net=(placement.to_cents(record[6]) - placement.to_cents(record[4])
                      if record else None),
        agree=agree, line=line)
