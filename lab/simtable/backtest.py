"""Many plays of one player's settings, and what they add up to.

Play i of a backtest is the play of those settings with the wheel's seed
S + i, run by play.run exactly as `python -m simtable play --seed S+i` runs
it: the real strategy at the simulated table, in virtual time, with its
ledger check. Each play comes back as a small Row. The plays go out in
chunks to an executor (this process, a pool of processes, or a Dask
cluster: the only thing that differs between them) and the rows are put back
in seed order, so the results do not depend on where or in what order the
plays ran. Ctrl-C stops handing out plays; the ones finished are kept.
"""

import concurrent.futures as cf
import contextlib
import dataclasses
import logging
import os
import pathlib
import signal
import sys
import threading
import time

from simtable import backtest_report as report
from simtable import files, interrupts, options, reporting, rules, spins_report
from simtable import odds as odds_mod
from simtable import play as play_mod
from simtable import summary as summary_mod

# How long to wait for a Dask scheduler to answer before refusing the command.
SCHEDULER_TIMEOUT = 5.0
EXIT_STATUS = ("exit status: 0 every exact play's ledger agrees; 1 some does not; 2 an option was refused; "
               "3 the cluster's scheduler stopped answering (the plays finished are reported and written); "
               "130 stopped by Ctrl-C or SIGTERM (the plays finished are reported and written)")


@dataclasses.dataclass(frozen=True)
class Row:
    """What one play of a backtest came to: small, for a pool or a cluster."""

    seed: int
    outcome: str | None  # None: the strategy saved no record
    stop: str  # why the play stopped, in the words of the play's own summary
    spins: int  # the strategy's count
    bets: int
    final_balance: float | None
    net: int | None  # cents
    exact: bool  # every stake laid as the strategy asked
    agree: bool  # the ledger agrees with the strategy's record
    reached_spins: bool  # cut: the table's round limit ended the play (or gave up on it)
    line: str  # the ledger's verdict, kept only where it is not plain agreement
    balances: tuple = ()  # the strategy's balance after each spin, if kept
    files: tuple = ()  # (folder, name, bytes) of the play's chart or report, if asked for
    wagered: int = 0  # cents staked through the spins, real bets and dummies
    # A spins file ran out between the strategy's bets: it saved no record, and there is none to compare.
    file_end: bool = False


def play_row(setup, *, series=True, chart=False, email=False):
    """Plays setup once and keeps what a backtest needs of it."""
    if chart or email:
        # The play writes its records into a folder of its own; only the
        # files asked for are kept, as bytes, for the caller to place.
        with files.play_folder() as folder:
            summary = play_mod.run(setup, folder, capture=True)
            kept = tuple((kind, path.name, path.read_bytes())
                         for kind, path, wanted in (("charts", summary.chart, chart),
                                                    ("outbox", summary.email, email))
                         if wanted and path is not None)
    else:
        summary = play_mod.run(setup, capture=True)
        kept = ()
    return Row(
        seed=setup.seed, outcome=summary.outcome, stop=summary.stop, spins=summary.spins, bets=summary.bets,
        wagered=summary.wagered, final_balance=summary.final_balance, net=summary.strategy_net, exact=summary.exact,
        agree=summary.agree,
        reached_spins=summary.stop == summary_mod.TABLE_CLOSED or summary.closed is not None,
        line="" if summary.agree and summary.exact else summary.line,
        balances=summary.balances if series else (), files=kept,
        file_end=setup.spins_file is not None and summary.closed is not None)


# A play lends its clock to the interpreter's time functions and seats the
# host's one table: in a process, one play at a time, whatever the number of
# threads a cluster's worker runs tasks on.
_one_play_at_a_time = threading.Lock()


def play_chunk(setup, seeds, series=True, chart=False, email=False):
    """Rows of setup played with each seed, in order (the unit handed to a worker)."""
    with _one_play_at_a_time:
        return [play_row(dataclasses.replace(setup, seed=seed, name=f"{setup.name}-{seed}"),
                         series=series, chart=chart, email=email)
                for seed in seeds]


# Executors --------------------------------------------------------------

class InProcess(cf.Executor):
    """Runs each chunk at once, in this process: one worker, no pool to start."""

    def submit(self, fn, /, *args, **kwargs):
        future = cf.Future()
        try:
            future.set_result(fn(*args, **kwargs))
        except Exception as exc:
            future.set_exception(exc)
        return future


class SchedulerLost(Exception):
    """The cluster's scheduler stopped answering: one line saying since when."""


class SchedulerWatch:
    """Asks the scheduler every second whether it is there.

    A scheduler that died, or stalls (stopped, swapped out, cut off), leaves
    the cluster's futures waiting for ever; check() raises SchedulerLost
    once it has not answered for timeout seconds, so the command ends within
    that timeout and a few seconds more (WATCH_MARGIN)."""

    PROBE_SECONDS = 1.0

    def __init__(self, client, timeout):
        self.client, self.timeout = client, timeout
        self.address = getattr(client.scheduler, "address", "?")
        self.last = time.monotonic()
        self._ended = threading.Event()
        self._thread = threading.Thread(target=self._watch, name="scheduler watch", daemon=True)
        self._thread.start()

    def _watch(self):
        while not self._ended.wait(self.PROBE_SECONDS):
            try:
                self.client.sync(self.client.scheduler.identity,
                                 callback_timeout=min(self.timeout, 2 * self.PROBE_SECONDS))
            except Exception:  # noqa: BLE001 - whatever the failure, the scheduler did not answer
                continue
            self.last = time.monotonic()

    def check(self):
        silent = time.monotonic() - self.last
        if silent > self.timeout:
            raise SchedulerLost(f"the scheduler at {self.address} has not answered for {silent:.0f} s "
                                f"(--scheduler-timeout {self.timeout:g})")

    def end(self):
        self._ended.set()


# How long past --scheduler-timeout a lost scheduler may keep the command:
# a probe's own wait, the loop's tick and the client's closing.
WATCH_MARGIN = 5.0


def _end_with_parent(parent):
    """The worker ends when the process that started it does, however that one ends.

    Linux: the kernel sends the worker SIGKILL when its parent dies
    (prctl PR_SET_PDEATHSIG), even in the middle of a play. Everywhere
    (macOS and Windows have no such call): a thread waits on the handle or
    pipe multiprocessing keeps to the parent, which the system closes when
    the parent dies, and ends the worker at once."""
    if sys.platform.startswith("linux"):
        import ctypes

        with contextlib.suppress(OSError, AttributeError):
            libc = ctypes.CDLL(None, use_errno=True)
            libc.prctl(1, signal.SIGKILL, 0, 0, 0)  # PR_SET_PDEATHSIG
    if os.name == "posix" and os.getppid() != parent:
        os._exit(1)  # the parent died before the request was made

    import multiprocessing
    import multiprocessing.connection

    sentinel = getattr(multiprocessing.parent_process(), "sentinel", None)

    def watch():
        if sentinel is not None:
            multiprocessing.connection.wait([sentinel])
        else:  # no handle to wait on: look every second
            while os.getppid() == parent:
                threading.Event().wait(1.0)
        os._exit(1)

    threading.Thread(target=watch, name="parent watch", daemon=True).start()


def _worker_start(parent):
    interrupts.ignore_interrupt()
    _end_with_parent(parent)


@contextlib.contextmanager
def executor(workers=1, client=None):
    """The executor for the plays and how many chunks it runs at once."""
    if client is not None:
        pool = client.get_executor()
        try:
            yield pool, max(1, sum(client.nthreads().values()))
        finally:
            pool.shutdown(wait=False)
    elif workers == 1:
        yield InProcess(), 1
    else:
        import multiprocessing

        # Spawned workers start clean, as they do on the host's own platform,
        # and no thread of the parent (a progress bar's) is forked with them.
        pool = cf.ProcessPoolExecutor(workers, mp_context=multiprocessing.get_context("spawn"),
                                      initializer=_worker_start, initargs=(os.getpid(),))
        # The workers start with the first tasks; started while Ctrl-C is
        # ignored, they ignore it from birth, even before their initializer.
        with interrupts.ignored():
            for _ in range(workers):
                pool.submit(int)
        try:
            yield pool, workers
        finally:
            pool.shutdown(wait=True, cancel_futures=True)


def chunk_size(plays, slots):
    """Plays per chunk: enough chunks for every worker to stay busy and the
    progress to move, few enough that handing them out costs little."""
    return max(1, min(50, plays // (8 * slots)))


# Running ----------------------------------------------------------------

@dataclasses.dataclass
class Job:
    """Plays of one setup: the seeds to play and, once back, their rows."""

    setup: play_mod.Setup
    seeds: list
    rows: dict = dataclasses.field(default_factory=dict)  # seed -> Row

    def finished(self):
        return [self.rows[s] for s in self.seeds if s in self.rows]


def run_jobs(jobs, pool, slots, *, series=True, chart=False, email=False,
             stop=None, on_rows=None, alive=None):
    """Plays every job's seeds on pool, chunk by chunk; True if all were played.

    At most two chunks per slot are handed out ahead, so a stop leaves little
    to cancel. Once stop is set no chunk is handed out; those not started are
    cancelled and those under way are waited for. on_rows is called with the
    rows of each chunk as it comes back. alive() as _drive takes it.
    """
    stop = stop or threading.Event()
    size = chunk_size(sum(len(job.seeds) for job in jobs), slots)
    chunks = []
    for job in jobs:
        chunks += [(job, job.seeds[i:i + size]) for i in range(0, len(job.seeds), size)]
    pending = iter(chunks)
    running = {}

    def hand_out():
        while len(running) < 2 * slots and not stop.is_set():
            chunk = next(pending, None)
            if chunk is None:
                break
            job, seeds = chunk
            running[pool.submit(play_chunk, job.setup, seeds, series, chart, email)] = job

    def take(job, rows):
        job.rows.update((row.seed, row) for row in rows)
        if on_rows is not None:
            on_rows(rows)

    return _drive(running, hand_out, take, stop, alive)


def _drive(running, hand_out, take, stop, alive=None):
    """What both runners do with their futures (running: future -> job); True if all were played.

    hand_out submits what may go out now; take(job, rows) keeps the rows of
    each chunk that comes back. Once stop is set nothing more goes out, those
    not started are cancelled and those under way are waited for. alive(), if
    given, is called at every turn of the wait and may raise (SchedulerLost)
    to end it; the rows back by then are kept."""
    alive = alive or (lambda: None)
    def collect(done):
        for future in done:
            job = running.pop(future)
            if not future.cancelled():
                take(job, future.result())

    try:
        while not stop.is_set():
            hand_out()
            if not running:
                return True
            done, _ = cf.wait(running, timeout=0.2, return_when=cf.FIRST_COMPLETED)
            collect(done)
            alive()
        for future in running:
            future.cancel()
        while running:
            collect(cf.wait(running, timeout=0.2).done)
            alive()
    except KeyboardInterrupt:
        # A second Ctrl-C: what is under way is given up.
        for future in running:
            future.cancel()
        collect([f for f in running if f.done()])
    return False


def seeds_from(first, plays):
    return list(range(first, first + plays))


# Plays on a spins file ----------------------------------------------------
#
# By default the plays follow one another: play i starts where play i-1
# ended, its display taking the results the strategy reads at the start and
# its table dealing from the one after, so no two plays share a result and
# the file is played once through. Where play i starts is known only once
# play i-1 is over, so a chain is played in order, a chunk of plays at a
# time; the chains of a sweep's settings run side by side. With a stride,
# play i starts at result i x stride: the starts are known, the plays go out
# as a backtest's seeds do, and they overlap.

CHAIN_CHUNK = 20  # plays of a chain handed out at a time: the progress moves, a stop waits little


@dataclasses.dataclass
class Chain(Job):
    """Plays of one setup, each starting where the last ended; seeds are the starts, filled in as played."""

    next_start: int = 0
    limit: int | None = None  # plays at most; None: until the file is used up

    def more(self):
        return (self.setup.spins_file.spins_from(self.next_start) > 0
                and (self.limit is None or len(self.seeds) < self.limit))


def stride_starts(spins_file, stride, limit=None):
    """Every stride-th result at which a play has its display and at least one result to deal."""
    starts = range(0, spins_file.count - rules.RESULTS_READ_AT_START, stride)
    return list(starts if limit is None else starts[:limit])


def file_job(setup, stride=None, limit=None):
    """The job of a backtest of setup on its spins file: a chain, or plays every stride results."""
    if stride is None:
        return Chain(setup, [], limit=limit)
    return Job(setup, stride_starts(setup.spins_file, stride, limit))


def consumed(rows):
    """Results of the file the rows' plays read: each play's display and the spins it dealt."""
    return sum(rules.RESULTS_READ_AT_START + row.spins for row in rows)


def play_chain(setup, start, plays, series=True, chart=False, email=False):
    """Up to plays plays of setup from result start on, each where the last ended; (rows, next start)."""
    rows = []
    while len(rows) < plays and setup.spins_file.spins_from(start) > 0:
        rows += play_chunk(setup, [start], series, chart, email)
        start += consumed(rows[-1:])
    return rows, start


def run_chains(jobs, pool, slots, *, series=True, chart=False, email=False, stop=None, on_rows=None, alive=None):
    """Plays every chain to its file's end (or limit) on pool; True if all were played.

    A chain has one chunk out at a time; once stop is set no chunk is handed
    out and those under way are waited for; alive() as _drive takes it."""
    stop = stop or threading.Event()
    waiting = [j for j in jobs if j.more()]
    running = {}

    def hand_out():
        while waiting and len(running) < slots and not stop.is_set():
            chain = waiting.pop(0)
            plays = CHAIN_CHUNK if chain.limit is None else min(CHAIN_CHUNK, chain.limit - len(chain.seeds))
            running[pool.submit(play_chain, chain.setup, chain.next_start, plays, series, chart, email)] = chain

    def take(chain, played):
        rows, chain.next_start = played
        chain.seeds += [row.seed for row in rows]
        chain.rows.update((row.seed, row) for row in rows)
        if on_rows is not None:
            on_rows(rows)
        if chain.more():
            waiting.append(chain)

    return _drive(running, hand_out, take, stop, alive)


def file_layout(job):
    """(stride, or None for a chain; where the chain has got to, or None for strided plays)."""
    if isinstance(job, Chain):
        return None, job.next_start
    return (job.seeds[1] - job.seeds[0] if len(job.seeds) > 1 else job.setup.spins_file.count), None


# Running and reporting --------------------------------------------------

def where(args):
    if args.client is not None:
        return f"on the cluster at {args.scheduler}"
    return "in this process" if args.workers == 1 else f"on {args.workers} worker processes"


def play_all(jobs, args, *, series, console, chart=False, email=False):
    """Runs the jobs where args say, with a progress bar; (all played, seconds, why the scheduler was lost or None)."""
    stop = threading.Event()
    total, what, run, done = sum(len(job.seeds) for job in jobs), "plays", run_jobs, len
    if isinstance(jobs[0], Chain):  # how many plays a file holds is known once they are played
        total, what, run, done = sum(j.setup.spins_file.count for j in jobs), "results", run_chains, consumed

    def on_first():
        console.print("Stopping: the plays under way are finished, the rest are not started "
                      "(Ctrl-C again to stop at once).", soft_wrap=True)

    started = time.perf_counter()
    lost = None
    with contextlib.ExitStack() as stack:
        pool, slots = stack.enter_context(executor(args.workers, args.client))
        watch = None
        if args.client is not None:
            watch = SchedulerWatch(args.client, args.scheduler_timeout)
            stack.callback(watch.end)
        advance = stack.enter_context(report.progress_bar(total, what))
        stack.enter_context(interrupts.stop_on_interrupt(stop, on_first=on_first))

        def on_rows(rows):
            for row in rows:
                for folder, name, data in row.files:
                    files.write_bytes(args.out / folder / name, data)
            advance(done(rows))

        try:
            complete = run(jobs, pool, slots, series=series, chart=chart, email=email, stop=stop, on_rows=on_rows,
                           alive=watch.check if watch else None)
        except SchedulerLost as exc:
            complete, lost = False, str(exc)
    return complete, time.perf_counter() - started, lost


def close_client(args):
    """Closes the cluster's client without waiting long for a scheduler that may be gone."""
    if args.client is not None:
        with contextlib.suppress(Exception):
            args.client.close(timeout=2)


def ended_line(head, lost):
    """The closing line's head, and the exit status: 3 where the scheduler was lost, 130 where stopped."""
    if lost:
        return "The scheduler was lost after", 3
    return (head, 130) if head else ("Played", None)


def run_and_report(job, args):
    console = reporting.console()
    setup = job.setup
    if setup.spins_file is None:
        console.print(f"=== backtest: {len(job.seeds)} plays of {report.describe(setup)}; seeds {job.seeds[0]} "
                      f"to {job.seeds[-1]}, {where(args)} ===", soft_wrap=True)
    else:
        console.print(spins_report.header(setup.spins_file, file_layout(job)[0], where(args)), soft_wrap=True)
        console.print(f"Settings: {report.describe(setup)}", soft_wrap=True)
    try:
        complete, seconds, lost = play_all([job], args, series=True, console=console,
                                           chart=args.chart, email=args.email)
    finally:
        close_client(args)
    rows = job.finished()
    totals = report.Totals.of(rows)
    odds, why_not = odds_mod.of_play(setup)
    comparison = report.compare_with_prediction(totals, odds.outcomes) if odds and rows else None
    console.print(report.outcome_table(totals, comparison))
    for line in report.result_lines(totals, setup, odds) + report.ledger_lines(totals, setup):
        console.print(line, soft_wrap=True)
    if comparison is not None:
        off = [o for o, _, ok in comparison if ok is False]
        if totals.reached_spins:
            verdict = ("do not apply: they are of whole plays, and the round limit cut "
                       f"{totals.reached_spins} of these")
        else:
            verdict = ("every one lies in the measured 95 % interval" if not off else
                       f"outside the measured 95 % interval for {', '.join(off)}")
        console.print(f"Exact odds (Halvern_Odds.play_odds): {verdict}.", soft_wrap=True)
        console.print(reporting.at_the_table(odds, setup), soft_wrap=True)
    else:
        console.print(f"Exact odds: none to compare with ({why_not}).", soft_wrap=True)
    if setup.spins_file is not None:
        stride, next_start = file_layout(job)
        console.print(spins_report.held_line(setup.spins_file, rows, next_start), soft_wrap=True)
        if comparison is not None:
            console.print(spins_report.fit_line(rows, odds, stride), soft_wrap=True)

    csv_path, png_path = args.out / "backtest.csv", args.out / "backtest.png"
    report.write_csv(rows, csv_path, odds, first=report.play_at(setup))
    if rows:
        report.write_png(rows, setup, png_path)
    else:
        png_path.unlink(missing_ok=True)  # an earlier run's picture would not be of these plays
    rate = len(rows) / seconds if seconds else 0.0
    head, status = ended_line("Stopped by Ctrl-C after" if not complete else "", lost)
    console.print(f"{head} {len(rows)} of {len(job.seeds)} plays in {seconds:.1f} s "
                  f"({rate:.0f} plays/s); wrote {csv_path}" + (f" and {png_path}" if rows else ""),
                  soft_wrap=True)
    if lost:
        print(f"python -m simtable backtest: error: {lost}; the {len(rows)} plays finished are written to "
              f"{csv_path}", file=sys.stderr, flush=True)
    return status if status is not None else 1 if totals.disagree else 0


def sweep_and_report(jobs, args):
    console = reporting.console()
    first = jobs[0]
    setup = first.setup
    played = reporting.settings(setup, progression=False)
    if setup.spins_file is None:
        limit = "" if setup.spins is None else f", no straight-up stake after round {setup.spins}"
        console.print(f"=== sweep: {len(jobs)} settings of {played} at {setup.table}, balance "
                      f"{reporting.amount(setup.balance)}{limit}; {len(first.seeds)} "
                      f"plays each, seeds {first.seeds[0]} to {first.seeds[-1]}, {where(args)} ===",
                      soft_wrap=True)
    else:
        console.print(f"=== sweep: {len(jobs)} settings of {played} at {setup.table}, balance "
                      f"{reporting.amount(setup.balance)}; "
                      + spins_report.header(setup.spins_file, file_layout(first)[0], where(args)).removeprefix(
                          "=== backtest "), soft_wrap=True)
    try:
        complete, seconds, lost = play_all(jobs, args, series=False, console=console)
    finally:
        close_client(args)
    cells = [(job.setup, report.Totals.of(job.finished()), odds_mod.of_play(job.setup)[0]) for job in jobs]
    console.print(report.sweep_table(cells))
    played = sum(t.plays for _, t, _ in cells)
    disagree = sum(len(t.disagree) for _, t, _ in cells)
    inexact = sum(len(t.inexact) for _, t, _ in cells)
    cut = [t.reached_spins for _, t, _ in cells if t.reached_spins]
    if cut:
        console.print(f"CUT: in {len(cut)} of {len(cells)} cells the round limit (--spins {setup.spins}) ended "
                      f"{sum(cut)} plays early; their shares and means are not those of whole plays, and the "
                      "exact figures beside them do not apply.", soft_wrap=True)
    console.print(f"Ledger: {disagree} exact plays disagree; {inexact} plays asked for stakes "
                  "the chips cannot make.", soft_wrap=True)
    for setup, t, _ in cells:
        for line in report.ledger_lines(t, setup)[1:] if t.disagree else ():
            console.print(line, soft_wrap=True)
    csv_path, png_path = report.write_sweep_files(args.out, cells, report.write_sweep_csv, report.write_heat_map,
                                                  draw=played)
    head, status = ended_line("Stopped by Ctrl-C after" if not complete else "", lost)
    if setup.spins_file is not None:
        console.print(spins_report.held_line(setup.spins_file, first.finished(), file_layout(first)[1])
                      + " (each setting's own plays)", soft_wrap=True)
    console.print(f"{head} {played} of {sum(len(job.seeds) for job in jobs)} plays in {seconds:.1f} s; "
                  f"wrote {csv_path}" + (f" and {png_path}" if played else ""), soft_wrap=True)
    if lost:
        print(f"python -m simtable sweep: error: {lost}; the {played} plays finished are written to {csv_path}",
              file=sys.stderr, flush=True)
    return status if status is not None else 1 if disagree else 0


# Command line -----------------------------------------------------------

def _loopback(host):
    import ipaddress

    if host.lower() == "localhost":
        return True
    try:
        return ipaddress.ip_address(host.strip("[]")).is_loopback
    except ValueError:
        return False


def security(tls_ca_file=None, tls_cert=None, tls_key=None):
    """Dask's TLS settings: the files given, or else dask's own configuration
    (distributed.comm.tls.*); ValueError where they do not make a client's."""
    from distributed.security import Security

    given = {name: value for name, value in (("tls_ca_file", tls_ca_file), ("tls_client_cert", tls_cert),
                                              ("tls_client_key", tls_key)) if value}
    try:
        made = Security(require_encryption=True, **given)
    except Exception as exc:  # noqa: BLE001 - any fault of the settings is the player's to hear of
        raise ValueError(f"the TLS settings cannot be used ({type(exc).__name__}: {exc})") from None
    if not made.tls_ca_file or not made.tls_client_cert:
        raise ValueError("tls:// needs a CA file and a client certificate: --tls-ca-file and --tls-cert "
                         "(--tls-key if the key is apart), or dask's distributed.comm.tls settings")
    return made


def connect(address, timeout=SCHEDULER_TIMEOUT, *, allow_plain_tcp=False, tls=None):
    """A client of the Dask scheduler at address; ValueError with a reason if
    there is none to be had.

    A scheduler can run code in its clients, so plain tcp:// is taken only to
    this machine (a loopback address) unless allow_plain_tcp; elsewhere the
    road is tls://, with tls (a dict of security()'s arguments)."""
    try:
        import distributed
    except ImportError:
        raise ValueError("running on a cluster needs the cluster extra: pip install .[cluster]") from None
    from distributed.comm import addressing, registry

    try:
        scheme, _ = addressing.parse_address(address)
        registry.get_backend(scheme)
        host, _ = addressing.get_address_host_port(address)
    except ValueError as exc:
        raise ValueError(f"{address!r} is not a scheduler's address ({exc})") from None
    kwargs = {}
    if scheme == "tls":
        kwargs["security"] = security(**(tls or {}))
    elif scheme == "tcp" and not allow_plain_tcp and not _loopback(host):
        raise ValueError(f"{address!r} is plain tcp:// to another machine, which anyone on the way could read "
                         "and steer; use tls://, or --allow-plain-tcp on a network you trust")
    # The client's own logging of a lost connection is a cascade of
    # tracebacks (its own loggers', its event loop's: tasks whose exception
    # nobody retrieved); the scheduler's loss is said in one line
    # (SchedulerWatch). Whatever these loggers log (those dask gave handlers
    # of their own, and their children, made now or later) goes nowhere.
    quieted = ("distributed", "tornado", "asyncio")
    for name in [*quieted, *logging.root.manager.loggerDict]:
        if name.split(".")[0] in quieted:
            quiet = logging.getLogger(name)
            quiet.setLevel(logging.CRITICAL)
            quiet.handlers[:] = [logging.NullHandler()]
            quiet.propagate = False
    try:
        return distributed.Client(address, timeout=timeout, set_as_default=False, **kwargs)
    except (OSError, TimeoutError, ValueError) as exc:
        raise ValueError(f"no Dask scheduler answered at {address!r} within {timeout:g} s ({exc})") from None
    except Exception as exc:  # noqa: BLE001 - e.g. a TLS context the files do not make
        raise ValueError(f"the scheduler at {address!r} cannot be reached ({type(exc).__name__}: {exc})") from None


def add_run_options(p, *, plays_default, out_default):
    """Options shared by backtest and sweep: the table's timing as `play` has
    it, how many plays, where they run, and where the files go."""
    options.add_round_option(p)
    p.add_argument("--light", type=options.pause_seconds, default=0.0,
                   help="seconds the table's light stays on at the start")
    p.add_argument("--plays", type=options.positive_int, default=options.Untyped(plays_default),
                   help="plays of each setting (on a spins file: at most this many; by default all it holds)")
    options.add_seed_option(p, "the first play's wheel (play i uses this seed + i)")
    add_executor_options(p)
    p.add_argument("--out", type=options.data_folder, default=out_default, help="folder for the CSV and the PNG")
    options.add_spins_options(p, stride=True)


def add_executor_options(p):
    """Where the work runs: this machine's processes or a Dask cluster."""
    p.add_argument("--workers", type=options.workers, default=os.cpu_count() or 1,
                   help="processes playing at once on this machine (by default one per core; "
                        "a cluster has its own)")
    p.add_argument("--scheduler", metavar="ADDRESS", default=None,
                   help="play on the Dask cluster whose scheduler is at ADDRESS, e.g. tcp://10.0.0.5:8786")
    p.add_argument("--scheduler-timeout", type=options.timeout_seconds, default=SCHEDULER_TIMEOUT,
                   help="seconds to wait for the scheduler to answer, at the start and all along: one "
                        f"silent for longer ends the command within this and {WATCH_MARGIN:g} s more, "
                        "the plays finished written (exit status 3)")
    p.add_argument("--allow-plain-tcp", action="store_true",
                   help="take a tcp:// scheduler on another machine: its traffic is then plain text that "
                        "anyone on the network can read or change, and a scheduler can run code here")
    p.add_argument("--tls-ca-file", metavar="PATH", default=None, help="tls://: the CA certificate to trust")
    p.add_argument("--tls-cert", metavar="PATH", default=None, help="tls://: this client's certificate")
    p.add_argument("--tls-key", metavar="PATH", default=None, help="tls://: this client's key, if apart")


def check_run_options(p, args):
    """Connects to the scheduler, if one is named, or refuses the command
    before anything runs; draws the seed where none was given."""
    args.out = pathlib.Path(args.out)
    files.sweep_play_folders()
    files.sweep(args.out)
    args.client = None
    if args.scheduler is not None:
        try:
            args.client = connect(args.scheduler, args.scheduler_timeout, allow_plain_tcp=args.allow_plain_tcp,
                                  tls=dict(tls_ca_file=args.tls_ca_file, tls_cert=args.tls_cert,
                                           tls_key=args.tls_key))
        except ValueError as exc:
            p.error(f"argument --scheduler: {exc}")
    if args.seed is None and getattr(args, "spins_file", None) is None:
        args.seed = options.fresh_seed()


def register(sub):
    """The backtest command, in the simulated host's command line."""
    p = sub.add_parser("backtest", help="many plays of your settings, and what they add up to",
                       description="Plays your settings with --plays wheel seeds and reports the outcomes.",
                       formatter_class=options.HELP_FORMAT, epilog=EXIT_STATUS)
    options.add_play_options(p, spins_default=None)
    add_run_options(p, plays_default=1000, out_default="out/backtest")
    p.add_argument("--chart", action="store_true", help="also draw each play's chart (into OUT/charts)")
    p.add_argument("--email", action="store_true", help="also keep each play's report e-mail (OUT/outbox)")
    p.set_defaults(run=command, parser=p, check=lambda args: check_run_options(p, args))


def command(args):
    setup = options.setup_from(args, seed=args.seed, chart=args.chart, name="backtest",
                               round_seconds=args.round_seconds, light_seconds=args.light)
    job = spins_job(setup, args) if setup.spins_file is not None else Job(setup, seeds_from(args.seed, args.plays))
    return run_and_report(job, args)


def spins_job(setup, args):
    """The plays of setup on its spins file: all it holds, or --plays of them where typed."""
    return file_job(setup, args.stride, args.plays if options.was_typed(args, "plays") else None)
