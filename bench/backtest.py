"""Times a backtest of the demo's automatic settings, and where one play's time goes.

Run after the build:  .venv/bin/python -m bench.backtest [--plays N]

1. N plays (default 10,000) on 1 worker (in this process) and on 2 worker
   processes, through the backtest's own executors; both runs must give the
   same rows, or the script fails. Prints plays/s, plays/s per core and the
   speed-up.
2. Where the time of one play goes, over a few hundred plays in this
   process: the host's operations on the table, wrapped with a timer that
   switches the account being charged; everything else inside the
   strategy's call is the engine (its own work and its printing); the rest
   (normalising, seating, the ledger's verdict, the row) is bookkeeping.
   CPU time is counted; the wrappers cost some of their own, shown as the
   instrumented total against the plain one.

The machine's load is printed beside the figures: other work on the cores
slows every figure here, and where the kernel shares the processor between
sessions (autogroup), two workers of one session get no more of it than one
while other sessions keep it busy. The CPU time each run took does not
depend on that: from it the speed-up on two idle cores follows.
"""

import argparse
import contextlib
import dataclasses
import functools
import io
import os
import resource
import time

import Halvern
from simtable import backtest, cli, options, virtual_clock
from simtable import records as records_mod
from simtable import table as table_mod
from simtable.host import Wheelhand

# The host's operations that act on the table, and those that keep its books.
TABLE_OPS = ("get_base_units", "max_bets", "optimize_bet_placement", "find_best_combination",
             "click_at_base_unit", "click_on_number", "click_at_double", "click_on_black",
             "click_at_undo", "click_on_six", "bet_time_closed", "can_I_bet", "result_check",
             "is_light", "mute", "speak_message")
BOOK_OPS = ("format_time", "save_balance", "save_data", "send_email")


def demo_auto(seed=1):
    return dataclasses.replace(cli.demo_setups(seed)[0], chart=False, name="bench")


def cpu_seconds():
    """CPU seconds of this process and of its children that have ended."""
    me, children = (resource.getrusage(who) for who in (resource.RUSAGE_SELF, resource.RUSAGE_CHILDREN))
    return me.ru_utime + me.ru_stime, children.ru_utime + children.ru_stime


def timed_backtest(setup, plays, workers):
    """(wall seconds, (CPU seconds here, CPU seconds of the workers), rows)."""
    job = backtest.Job(setup, backtest.seeds_from(1, plays))
    cpu = cpu_seconds()
    started = time.perf_counter()
    with backtest.executor(workers) as (pool, slots):
        assert backtest.run_jobs([job], pool, slots, series=True)
    wall = time.perf_counter() - started
    return wall, tuple(b - a for a, b in zip(cpu, cpu_seconds())), job.finished()


class Log:
    """The host's operations and clock readings the strategy makes in a play,
    with what each answered, in order; the table's own use of its clock
    (inside an operation) is not the strategy's and is not logged."""

    def __init__(self):
        self.plays = []  # per play: (table arguments, [(name, args, kwargs, answer)])
        self.depth = 0
        self.on = False

    def wrap(self, name, fn):
        @functools.wraps(fn)
        def logged(*args, **kwargs):
            if not self.on or self.depth:
                return fn(*args, **kwargs)
            self.depth += 1
            try:
                answer = fn(*args, **kwargs)
            except Exception as exc:
                self.plays[-1][1].append((name, args, kwargs, type(exc)))
                raise
            finally:
                self.depth -= 1
            self.plays[-1][1].append((name, args, kwargs, answer))
            return answer
        return logged


class FixedClock(virtual_clock.VirtualClock):
    """A virtual clock that starts where its replay will start."""

    def __init__(self, start=None):
        super().__init__(1.0e9 if start is None else start)


@contextlib.contextmanager
def patched(obj, name, value):
    saved = getattr(obj, name)
    setattr(obj, name, value)
    try:
        yield
    finally:
        setattr(obj, name, saved)


def record(setup, seeds):
    """Plays setup with each seed; (CPU seconds outside the strategy's call, Log)."""
    log = Log()
    inside = [0.0]
    strategy = Halvern.Halvern_Strategy
    table_init = table_mod.Table.__init__

    def timed_strategy(*args):
        log.on = True
        started = time.process_time()
        try:
            return strategy(*args)
        finally:
            inside[0] += time.process_time() - started
            log.on = False

    def new_table(self, profile, **kwargs):
        log.plays.append(((profile, kwargs, kwargs["clock"].time()), []))
        table_init(self, profile, **kwargs)

    with contextlib.ExitStack() as stack:
        for name in TABLE_OPS + BOOK_OPS:
            stack.enter_context(patched(Wheelhand, name, log.wrap(name, getattr(Wheelhand, name))))
        for name in ("time", "sleep"):
            stack.enter_context(patched(FixedClock, name, log.wrap(name, getattr(FixedClock, name))))
        stack.enter_context(patched(virtual_clock, "VirtualClock", FixedClock))
        stack.enter_context(patched(Halvern, "Halvern_Strategy", timed_strategy))
        stack.enter_context(patched(table_mod.Table, "__init__", new_table))
        started = time.process_time()
        backtest.play_chunk(setup, seeds)
        total = time.process_time() - started
    return total - inside[0], log


def replay(log, names):
    """Replays the logged calls of names against new tables, checking every
    answer; (CPU seconds, calls replayed). The loop's own cost is taken off."""
    seconds, calls = 0.0, 0
    for (profile, kwargs, start), entries in log.plays:
        table = table_mod.Table(profile, **{**kwargs, "clock": FixedClock(start)})
        Wheelhand.seat(table, records_mod.Records())
        ops = {name: getattr(Wheelhand, name) for name in TABLE_OPS + BOOK_OPS}
        ops.update(time=table.clock.time, sleep=table.clock.sleep)
        # The clock's calls were logged with the clock itself as their first argument.
        todo = [(ops[name], args[1:] if name in ("time", "sleep") else args, kw, answer)
                for name, args, kw, answer in entries if name in names]
        with contextlib.redirect_stdout(io.StringIO()):
            seconds_here, answers = _timed(todo)
            # The same loop over a call that does nothing.
            seconds_loop, _ = _timed([(_nothing, args, kw, answer) for _, args, kw, answer in todo])
        seconds += seconds_here - seconds_loop
        Wheelhand.leave()
        wrong = [(fn.__name__, args, answer, again)
                 for (fn, args, _, answer), again in zip(todo, answers) if answer != again]
        if wrong:
            raise AssertionError(f"the replayed table answered otherwise: {wrong[:3]}")
        calls += len(todo)
    return seconds, calls


def _timed(todo):
    """CPU seconds of making the calls, and their answers."""
    answers = []
    started = time.process_time()
    for fn, args, kw, _ in todo:
        try:
            answers.append(fn(*args, **kw))
        except Exception as exc:
            answers.append(type(exc))
    return time.process_time() - started, answers


def _nothing(*args, **kwargs):
    return None


def where_the_time_goes(setup, plays):
    """CPU seconds per play: {account: seconds}, and the plain total."""
    seeds = range(1, plays + 1)
    started = time.process_time()
    backtest.play_chunk(setup, seeds)
    plain = (time.process_time() - started) / plays
    outside, log = record(setup, seeds)
    table, table_calls = replay(log, set(TABLE_OPS) | {"time", "sleep"})
    books, book_calls = replay(log, set(BOOK_OPS))
    split = {"table": table / plays, "bookkeeping": (outside + books) / plays}
    split["engine"] = plain - split["table"] - split["bookkeeping"]
    return split, plain, table_calls / plays


def load():
    return "load average %.2f %.2f %.2f" % os.getloadavg()


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--plays", type=int, default=10_000)
    p.add_argument("--profile-plays", type=int, default=300)
    p.add_argument("--skip-timing", action="store_true", help="only show where the time goes")
    args = p.parse_args()
    setup = demo_auto()
    print(f"demo's automatic settings: {options.replay_command(setup)}")
    print(f"cores: {os.cpu_count()}; {load()}")

    failed = False
    if not args.skip_timing:
        times, cpu, rows = {}, {}, {}
        for workers in (2, 1):
            times[workers], (here, there), rows[workers] = timed_backtest(setup, args.plays, workers)
            cpu[workers] = here + there
            rate = args.plays / times[workers]
            print(f"{args.plays} plays on {workers} worker{'s' if workers > 1 else ''}: "
                  f"{times[workers]:.1f} s, {rate:.0f} plays/s, {rate / workers:.0f} plays/s per core; "
                  f"CPU {1000 * (here + there) / args.plays:.2f} ms per play "
                  f"({here:.1f} s here, {there:.1f} s in the workers) ({load()})", flush=True)
        if rows[1] != rows[2]:
            print("FAILED: the rows differ between 1 and 2 workers")
            failed = True
        print(f"speed-up from 1 to 2 workers: {times[1] / times[2]:.2f}x measured; "
              f"{2 * cpu[1] / cpu[2]:.2f}x on two idle cores from the CPU each run took "
              "(what the pool itself costs)")

    split, plain, calls = where_the_time_goes(setup, args.profile_plays)
    print(f"\nwhere one play's time goes ({args.profile_plays} plays in this process, CPU time; "
          f"{1000 * plain:.2f} ms per play, {calls:.0f} calls of the strategy on the table per play):")
    for account in ("engine", "table", "bookkeeping"):
        print(f"  {account:12} {1000 * split[account]:6.2f} ms  {100 * split[account] / plain:5.1f} %")
    print(f"({load()})")
    return 1 if failed else 0


if __name__ == "__main__":
    raise SystemExit(main())
