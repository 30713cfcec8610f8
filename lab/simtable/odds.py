"""The exact odds, where the exact odds module is installed: of one play's
settings, and of a table's best chip. The lab asks for them here only."""

import dataclasses

from simtable import host, rules, virtual_clock
from simtable import table as table_mod

NOT_INSTALLED = "the exact-odds module Halvern_Odds is not installed"

# The run the host's sizing scores (Halvern_Optimal_Base_Unit, Halvern_Odds.best_base_unit),
# whatever the player's own settings.
SIZING_PLAY = f"{rules.SIZING_NUMBERS} numbers at one base unit each, to the goal or the loss limit"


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


# The exact figures beside sampled ones, in every CSV that carries them
# (backtest, sweep): one column per outcome word and the two means.
EXACT_FIELDS = ("exact_won", "exact_lost", "exact_tied", "exact_table_limit", "exact_mean_result",
                "exact_mean_wagered")


def wagered(odds):
    """The mean total staked through the spins of a play (PlayOdds.expected_wagered), or None
    where the installed Halvern_Odds does not count it."""
    return getattr(odds, "expected_wagered", None)


def exact_columns(odds):
    """The exact_ columns of a CSV row for a PlayOdds: shares to six places, means to the cent;
    all empty where there are no odds (None)."""
    if odds is None:
        return dict.fromkeys(EXACT_FIELDS, "")
    shares = {f"exact_{o.lower().replace(' ', '_')}": f"{odds.outcomes.get(o, 0.0):.6f}"
              for o in ("Won", "Lost", "Tied", "Table Limit")}
    mean_wagered = wagered(odds)
    return {**shares, "exact_mean_result": f"{odds.expected_profit:.2f}",
            "exact_mean_wagered": "" if mean_wagered is None else f"{mean_wagered:.2f}"}


def best_chip_for_play(setup):
    """(chip, odds) of the table's chip that gives the setup's own settings the best exact chance
    of "Won" (play_odds over the chips, the earliest of equal ones), or (None, why there is none).
    Chips play_odds refuses for these settings (stakes the chips cannot make) are passed over."""
    best, refusals = None, []
    for chip in setup.profile().chips:
        odds, why_not = of_play(dataclasses.replace(setup, base_unit=chip))
        if odds is None:
            refusals.append(why_not)
            if why_not == NOT_INSTALLED:
                break
            continue
        if best is None or odds.outcomes.get("Won", 0.0) > best[1].outcomes.get("Won", 0.0):
            best = (chip, odds)
    return (best, None) if best is not None else (None, refusals[0] if refusals else "no chips")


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
