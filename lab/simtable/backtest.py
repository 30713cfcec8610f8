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
import os
import pathlib
import secrets
import shlex
import signal
import sys
import threading

from simtable import files, options, progress
from simtable import play as play_mod
from simtable import summary as summary_mod

# How long to wait for a Dask scheduler to answer before refusing the command.
SCHEDULER_TIMEOUT = 5.0
EXIT_STATUS = ("exit status: 0 every exact play's ledger agrees; 1 some does not; 2 an option was refused; "
               "130 stopped by Ctrl-C (the plays finished are reported and written)")


@dataclasses.dataclass(frozen=True)
class Row:
    """What one play of a backtest came to: small, for a pool or a cluster."""

    seed: int
    outcome: str | None  # None: the strategy saved no record
    stop: str  # why the play stopped, in the words of the play's own summary
    spins: int
    bets: int
    final_balance: float | None
    net: int | None  # cents
    exact: bool  # every stake laid as the strategy asked
    agree: bool  # the ledger agrees with the strategy's record
    reached_spins: bool  # the table's closing after its last spin ended the play (or gave up on it)
    line: str  # the ledger's verdict, kept only where it is not plain agreement
    balances: tuple = ()  # the strategy's balance after each spin, if kept
    files: tuple = ()  # (folder, name, bytes) of the play's chart or report, if asked for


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
        final_balance=summary.final_balance, net=summary.strategy_net, exact=summary.exact,
        agree=summary.agree,
        reached_spins=summary.stop == summary_mod.TABLE_CLOSED or summary.closed is not None,
        line="" if summary.agree and summary.exact else summary.line,
        balances=summary.balances if series else (), files=kept)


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
    if os.getppid() != parent and os.name == "posix":
        os._exit(1)  # the parent died before the request was made

    import multiprocessing
    import multiprocessing.connection

    mine = multiprocessing.parent_process()
    sentinel = getattr(mine, "sentinel", None)

    def watch():
        if sentinel is not None:
            multiprocessing.connection.wait([sentinel])
            os._exit(1)
        while os.getppid() == parent:  # no handle to wait on: look every second
            threading.Event().wait(1.0)
        os._exit(1)

    threading.Thread(target=watch, name="parent watch", daemon=True).start()


def _worker_start(parent):
    # Ctrl-C reaches every process of the terminal's group: the pool's
    # workers leave it to the parent, which finishes the plays under way.
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    _end_with_parent(parent)


@contextlib.contextmanager
def _interrupts_ignored():
    if threading.current_thread() is not threading.main_thread():
        yield
        return
    previous = signal.signal(signal.SIGINT, signal.SIG_IGN)
    try:
        yield
    finally:
        signal.signal(signal.SIGINT, previous)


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
        with _interrupts_ignored():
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


@contextlib.contextmanager
def stop_on_interrupt(stop, *, on_first=None):
    """The first Ctrl-C (or SIGTERM) sets stop (the plays under way are finished); a
    second one raises KeyboardInterrupt at once."""
    def handler(signum, frame):
        if stop.is_set():
            raise KeyboardInterrupt
        stop.set()
        if on_first is not None:
            on_first()

    try:
        previous = {number: signal.signal(number, handler) for number in progress.SIGNALS}
    except ValueError:  # not the main thread: no signals to catch here
        yield
        return
    try:
        yield
    finally:
        for number, handler in previous.items():
            signal.signal(number, handler)


def run_jobs(jobs, pool, slots, *, series=True, chart=False, email=False,
             stop=None, on_rows=None):
    """Plays every job's seeds on pool, chunk by chunk; True if all were played.

    At most two chunks per slot are handed out ahead, so a stop leaves little
    to cancel. Once stop is set no chunk is handed out; those not started are
    cancelled and those under way are waited for. on_rows is called with the
    rows of each chunk as it comes back.
    """
    stop = stop or threading.Event()
    size = chunk_size(sum(len(job.seeds) for job in jobs), slots)
    chunks = []
    for job in jobs:
        chunks += [(job, job.seeds[i:i + size]) for i in range(0, len(job.seeds), size)]
    pending = iter(chunks)
    running = {}

    def collect(done):
        for future in done:
            job = running.pop(future)
            if future.cancelled():
                continue
            rows = future.result()
            job.rows.update((row.seed, row) for row in rows)
            if on_rows is not None:
                on_rows(rows)

    try:
        while not stop.is_set():
            while len(running) < 2 * slots and not stop.is_set():
                chunk = next(pending, None)
                if chunk is None:
                    break
                job, seeds = chunk
                running[pool.submit(play_chunk, job.setup, seeds, series, chart, email)] = job
            if not running:
                return True
            done, _ = cf.wait(running, timeout=0.2, return_when=cf.FIRST_COMPLETED)
            collect(done)
        for future in running:
            future.cancel()
        collect(cf.wait(running).done)
    except KeyboardInterrupt:
        # A second Ctrl-C: what is under way is given up.
        for future in running:
            future.cancel()
        collect([f for f in running if f.done()])
    return False


def seeds_from(first, plays):
    return list(range(first, first + plays))


def fresh_seed():
    """A seed for a run the player did not seed, printed so it can be repeated."""
    return secrets.randbelow(10**9)


def replay_command(setup):
    """The `play` command that plays setup again, draw for draw."""
    words = ["python", "-m", "simtable", "play", "--mode", setup.mode]
    if setup.mode == "auto":
        words += ["--count", str(setup.count)]
    else:
        words += ["--numbers", setup.numbers]
    words += ["--progression", setup.progression, "--base-unit", str(setup.base_unit),
              "--table", setup.table, "--balance", str(setup.balance), "--goal", str(setup.goal),
              "--loss-limit", str(setup.loss_limit), "--spins", str(setup.spins),
              "--seed", str(setup.seed)]
    if setup.light_seconds:
        words += ["--light", str(setup.light_seconds)]
    if setup.round_seconds:
        words += ["--round-seconds", str(setup.round_seconds)]
    return shlex.join(words + ["--no-chart", "--quiet"])


# Command line -----------------------------------------------------------

def connect(address, timeout=SCHEDULER_TIMEOUT):
    """A client of the Dask scheduler at address; ValueError with a reason if
    there is none to be had."""
    try:
        import distributed
    except ImportError:
        raise ValueError("running on a cluster needs the cluster extra: pip install .[cluster]") from None
    from distributed.comm import addressing, registry

    try:
        scheme, _ = addressing.parse_address(address)
        registry.get_backend(scheme)
        addressing.get_address_host_port(address)
    except ValueError as exc:
        raise ValueError(f"{address!r} is not a scheduler's address ({exc})") from None
    try:
        return distributed.Client(address, timeout=timeout, set_as_default=False)
    except (OSError, TimeoutError, ValueError) as exc:
        raise ValueError(f"no Dask scheduler answered at {address!r} within {timeout:g} s ({exc})") from None


def add_run_options(p, *, plays_default, out_default):
    """Options shared by backtest and sweep: the table's timing as `play` has
    it, how many plays, where they run, and where the files go."""
    p.add_argument("--round-seconds", type=options.round_seconds, default=None,
                   help="length of one round, betting and spinning; without it the table's own, 30 s")
    p.add_argument("--light", type=options.pause_seconds, default=0.0,
                   help="seconds the table's light stays on at the start")
    p.add_argument("--plays", type=options.positive_int, default=plays_default, help="plays of each setting")
    options.add_seed_option(p, "the first play's wheel (play i uses this seed + i)")
    p.add_argument("--workers", type=options.workers, default=os.cpu_count() or 1,
                   help="processes playing at once on this machine (by default one per core; "
                        "a cluster has its own)")
    p.add_argument("--scheduler", metavar="ADDRESS", default=None,
                   help="play on the Dask cluster whose scheduler is at ADDRESS, e.g. tcp://10.0.0.5:8786")
    p.add_argument("--scheduler-timeout", type=options.timeout_seconds, default=SCHEDULER_TIMEOUT,
                   help="seconds to wait for the scheduler to answer")
    p.add_argument("--out", type=options.data_folder, default=out_default, help="folder for the CSV and the PNG")


def check_run_options(p, args):
    """Connects to the scheduler, if one is named, or refuses the command
    before anything runs; draws the seed where none was given."""
    args.out = pathlib.Path(args.out)
    files.sweep_play_folders()
    files.sweep(args.out)
    args.client = None
    if args.scheduler is not None:
        try:
            args.client = connect(args.scheduler, args.scheduler_timeout)
        except ValueError as exc:
            p.error(f"argument --scheduler: {exc}")
    if args.seed is None:
        args.seed = fresh_seed()


def register(sub):
    """The backtest command, in the simulated host's command line."""
    p = sub.add_parser("backtest", help="many plays of your settings, and what they add up to",
                       description="Plays your settings with --plays wheel seeds and reports the outcomes.",
                       formatter_class=options.HELP_FORMAT, epilog=EXIT_STATUS)
    options.add_play_options(p)
    add_run_options(p, plays_default=1000, out_default="out/backtest")
    p.add_argument("--chart", action="store_true", help="also draw each play's chart (into OUT/charts)")
    p.add_argument("--email", action="store_true", help="also keep each play's report e-mail (OUT/outbox)")
    p.set_defaults(run=command, parser=p, check=lambda args: check_run_options(p, args))


def command(args):
    from simtable import backtest_report as report

    setup = options.setup_from(args, seed=args.seed, chart=args.chart, name="backtest",
                               round_seconds=args.round_seconds, light_seconds=args.light)
    job = Job(setup, seeds_from(args.seed, args.plays))
    return report.run_and_report(job, args)
