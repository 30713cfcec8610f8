"""Backtests on a spins file: where each play starts in the file.

By default the plays follow one another: play i starts where play i-1 ended,
its display taking the next thirteen results and its table dealing from the
one after, so no two plays share a result and the file is played once
through. Where play i starts is known only once play i-1 is over, so a chain
is played in order, a chunk of plays at a time; the chains of a sweep's
settings run side by side. With a stride, play i starts at result i x
stride: the starts are known, the plays go out as a backtest's seeds do, and
they overlap.
"""

import concurrent.futures as cf
import dataclasses
import threading

from simtable import backtest
from simtable.spins_file import DISPLAYED

CHAIN_CHUNK = 20  # plays of a chain handed out at a time: the progress moves, a stop waits little


@dataclasses.dataclass
class Chain(backtest.Job):
    """Plays of one setup, each starting where the last ended; seeds are the starts, filled in as played."""

    next_start: int = 0
    limit: int | None = None  # plays at most; None: until the file is used up

    def more(self):
        return (self.setup.spins_file.spins_from(self.next_start) > 0
                and (self.limit is None or len(self.seeds) < self.limit))


def stride_starts(spins_file, stride, limit=None):
    """Every stride-th result at which a play has its display and at least one result to deal."""
    starts = range(0, spins_file.count - DISPLAYED, stride)
    return list(starts if limit is None else starts[:limit])


def job(setup, stride=None, limit=None):
    """The job of a backtest of setup on its spins file: a chain, or plays every stride results."""
    if stride is None:
        return Chain(setup, [], limit=limit)
    return backtest.Job(setup, stride_starts(setup.spins_file, stride, limit))


def consumed(rows):
    """Results of the file the rows' plays read: each play's display and the spins it dealt."""
    return sum(DISPLAYED + row.spins for row in rows)


def play_chain(setup, start, plays, series=True, chart=False, email=False):
    """Up to plays plays of setup from result start on, each where the last ended; (rows, next start)."""
    rows = []
    while len(rows) < plays and setup.spins_file.spins_from(start) > 0:
        rows += backtest.play_chunk(setup, [start], series, chart, email)
        start += DISPLAYED + rows[-1].spins
    return rows, start


def run_chains(jobs, pool, slots, *, series=True, chart=False, email=False, stop=None, on_rows=None):
    """Plays every chain to its file's end (or limit) on pool; True if all were played.

    A chain has one chunk out at a time; once stop is set no chunk is handed
    out and those under way are waited for."""
    stop = stop or threading.Event()
    waiting = [j for j in jobs if j.more()]
    running = {}

    def collect(done):
        for future in done:
            chain = running.pop(future)
            if future.cancelled():
                continue
            rows, chain.next_start = future.result()
            chain.seeds += [row.seed for row in rows]
            chain.rows.update((row.seed, row) for row in rows)
            if on_rows is not None:
                on_rows(rows)
            if chain.more():
                waiting.append(chain)

    try:
        while not stop.is_set():
            while waiting and len(running) < slots and not stop.is_set():
                chain = waiting.pop(0)
                plays = CHAIN_CHUNK if chain.limit is None else min(CHAIN_CHUNK, chain.limit - len(chain.seeds))
                future = pool.submit(play_chain, chain.setup, chain.next_start, plays, series, chart, email)
                running[future] = chain
            if not running:
                return True
            done, _ = cf.wait(running, timeout=0.2, return_when=cf.FIRST_COMPLETED)
            collect(done)
        for future in running:
            future.cancel()
        collect(cf.wait(running).done)
    except KeyboardInterrupt:
        for future in running:
            future.cancel()
        collect([f for f in running if f.done()])
    return False
