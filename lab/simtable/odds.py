"""The exact odds, where the exact odds module is installed: of one play's
settings, and of a table's best chip. The lab asks for them here only."""

from simtable import host, virtual_clock
from simtable import table as table_mod

NOT_INSTALLED = "the exact-odds module Halvern_Odds is not installed"


def module():
    """The exact odds module, or None where it is not installed."""
    try:
        import Halvern_Odds
    except ImportError:
        return None
    return Halvern_Odds


def of_play(setup):
    """Halvern_Odds.play_odds of the setup's play: (odds, None), or (None,
    why there are none). The odds take the table's chips and straight-up
    maximum as the play meets them."""
    odds_module = module()
    if odds_module is None:
        return None, NOT_INSTALLED
    import Halvern

    profile = setup.profile()
    settings = Halvern.process_halvern_data(setup.form())
    try:
        odds = odds_module.play_odds(setup.base_unit, setup.balance, setup.goal, setup.loss_limit,
                                     settings, profile.maxima[0], chips=list(profile.chips))
    except (ValueError, TypeError, MemoryError) as exc:
        return None, f"play_odds does not cover these settings: {exc}"
    return odds, None


def best_chip(profile, balance, goal, loss_limit):
    """(base unit, probability) of the table's chip with the best exact odds."""
    with host.seated(table_mod.Table(profile, seed=0, clock=virtual_clock.VirtualClock(), balance=balance)):
        return module().best_base_unit(profile.casino, profile.name, profile.currency, balance, goal, loss_limit)


def best(table_name, balance, goal, loss_limit):
    """Halvern_Odds.best_base_unit for a table: ((chip, chance), None), or (None, why there is none)."""
    if module() is None:
        return None, NOT_INSTALLED
    try:
        return best_chip(table_mod.PROFILES[table_name], balance, goal, loss_limit), None
    except ValueError as exc:
        return None, str(exc)
