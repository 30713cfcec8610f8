"""The host's own sizing request, Halvern_Optimal_Base_Unit, made at a simulated table."""

import contextlib
import random

from simtable import host, virtual_clock
from simtable import table as table_mod


@contextlib.contextmanager
def _collecting_scores(scores):
    """Keeps each candidate's score as the sizing request makes it."""
    import Halvern

    score = Halvern.Halvern_Percentage

    def collected(base_unit, initial_balance, goal, max_loss, quiet):
        value = score(base_unit, initial_balance, goal, max_loss, quiet)
        scores[base_unit] = value
        return value

    Halvern.Halvern_Percentage = collected
    try:
        yield
    finally:
        Halvern.Halvern_Percentage = score


def size(table_name, balance, goal, loss_limit, seed=None, scores=None):
    """Halvern_Optimal_Base_Unit for a table: (base unit, percentage).

    The simulated runs draw from the interpreter's shared generator; a seed
    makes the answer repeatable. scores, a dict, receives each simulated
    chip's percentage."""
    import Halvern

    if seed is not None:
        random.seed(seed)
    profile = table_mod.PROFILES[table_name]
    clock = virtual_clock.VirtualClock()
    with host.seated(table_mod.Table(profile, seed=0, clock=clock, balance=balance)), \
            _collecting_scores(scores if scores is not None else {}):
        return Halvern.Halvern_Optimal_Base_Unit(
            profile.casino, profile.name, profile.currency, balance, goal, loss_limit)
