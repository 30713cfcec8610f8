"""Times a backtest of the demo's automatic settings, and where one play's time goes.

Run after the build:  .venv/bin/python bench/backtest.py [--plays N]

1. N plays (default 10,000) on 1 worker (in this process) and on 2 worker
   processes, through the backtest's own executors; both runs must give the
   same rows, or the script fails. Prints plays/s, plays/s per core and the
   speed-up.
2. Where the time of one play goes, over a few hundred plays in this
   process: the host's operations on the table, wrapped with a timer that
   switches the account being charged; everything else inside the
   strategy's call is the engine (its own work and its printing); the rest
   (normalising, seating, the ledger's verdict, the row) is bookkeeping.
   The wrappers cost time of their own, shown as the instrumented total
   against the plain one.

The machine's load is printed beside the figures: other work on the cores
slows every figure here.
"""

import argparse
import collections
import dataclasses
import functools
import os
import time

import Halvern
import Wheelhand
from simtable import backtest, cli
from simtable import table as table_mod

# The host's operations that act on the table, and those that keep its books.
TABLE_OPS = ("get_base_units", "max_bets", "optimize_bet_placement", "find_best_combination",
             "click_at_base_unit", "click_on_number", "click_at_double", "click_on_black",
             "click_at_undo", "click_on_six", "bet_time_closed", "can_I_bet", "result_check",
             "is_light", "mute", "speak_message")
BOOK_OPS = ("format_time", "save_balance", "save_data", "send_email")


def demo_auto(seed=1):
    return dataclasses.replace(cli.demo_setups(seed)[0], chart=False, name="bench")


def timed_backtest(setup, plays, workers):
    job = backtest.Job(setup, backtest.seeds_from(1, plays))
    started = time.perf_counter()
    with backtest.executor(workers) as (pool, slots):
        assert backtest.run_jobs([job], pool, slots, series=True)
    return time.perf_counter() - started, job.finished()


class Accounts:
    """Seconds charged to whichever account is current; calls nest."""

    def __init__(self, first):
        self.seconds = collections.Counter()
        self.stack = [first]
        self.since = time.perf_counter()

    def switch(self, account):
        now = time.perf_counter()
        self.seconds[self.stack[-1]] += now - self.since
        self.since = now
        if account is None:
            self.stack.pop()
        else:
            self.stack.append(account)

    def charged(self, account, fn):
        @functools.wraps(fn)
        def wrapper(*args, **kwargs):
            self.switch(account)
            try:
                return fn(*args, **kwargs)
            finally:
                self.switch(None)
        return wrapper


def where_the_time_goes(setup, plays):
    """(seconds per account, instrumented total, plain total) over plays."""
    seeds = range(1, plays + 1)
    started = time.perf_counter()
    backtest.play_chunk(setup, seeds)
    plain = time.perf_counter() - started

    accounts = Accounts("bookkeeping")
    saved = {name: getattr(Wheelhand, name) for name in TABLE_OPS + BOOK_OPS}
    saved_strategy, saved_table = Halvern.Halvern_Strategy, table_mod.Table.__init__
    try:
        for name in TABLE_OPS:
            setattr(Wheelhand, name, accounts.charged("table", saved[name]))
        for name in BOOK_OPS:
            setattr(Wheelhand, name, accounts.charged("bookkeeping", saved[name]))
        Halvern.Halvern_Strategy = accounts.charged("engine", saved_strategy)
        table_mod.Table.__init__ = accounts.charged("table", saved_table)
        accounts.since = started = time.perf_counter()
        backtest.play_chunk(setup, seeds)
        accounts.switch(None)
        instrumented = time.perf_counter() - started
    finally:
        for name, fn in saved.items():
            setattr(Wheelhand, name, fn)
        Halvern.Halvern_Strategy, table_mod.Table.__init__ = saved_strategy, saved_table
    return accounts.seconds, instrumented, plain


def load():
    return "load average %.2f %.2f %.2f" % os.getloadavg()


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--plays", type=int, default=10_000)
    p.add_argument("--profile-plays", type=int, default=300)
    p.add_argument("--skip-timing", action="store_true", help="only show where the time goes")
    args = p.parse_args()
    setup = demo_auto()
    print(f"demo's automatic settings: {backtest.replay_command(setup)}")
    print(f"cores: {os.cpu_count()}; {load()}")

    failed = False
    if not args.skip_timing:
        times = {}
        rows = {}
        for workers in (2, 1):
            times[workers], rows[workers] = timed_backtest(setup, args.plays, workers)
            rate = args.plays / times[workers]
            print(f"{args.plays} plays on {workers} worker{'s' if workers > 1 else ''}: "
                  f"{times[workers]:.1f} s, {rate:.0f} plays/s, {rate / workers:.0f} plays/s per core "
                  f"({load()})", flush=True)
        if rows[1] != rows[2]:
            print("FAILED: the rows differ between 1 and 2 workers")
            failed = True
        print(f"speed-up from 1 to 2 workers: {times[1] / times[2]:.2f}x")

    seconds, instrumented, plain = where_the_time_goes(setup, args.profile_plays)
    n = args.profile_plays
    print(f"\nwhere one play's time goes ({n} plays in this process; "
          f"{1000 * plain / n:.2f} ms per play plain, {1000 * instrumented / n:.2f} ms instrumented):")
    total = sum(seconds.values())
    for account in ("engine", "table", "bookkeeping"):
        print(f"  {account:12} {1000 * seconds[account] / n:6.2f} ms  {100 * seconds[account] / total:5.1f} %")
    print(f"({load()})")
    return 1 if failed else 0


if __name__ == "__main__":
    raise SystemExit(main())
