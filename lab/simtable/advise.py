"""The advise command: the best of the strategy's own settings for a table and money.

It scores every setting of a family by its exact odds (simtable.advice), on
this machine's processes or a Dask cluster, and shows the best beside the
player's own settings, the host's sizing answer and the exact best chip, the
ceiling no betting of one kind per spin can pass and the fair bound no
strategy at all can pass; with a chart of every setting scored.
"""

import argparse
import contextlib
import dataclasses
import io
import json
import sys
import threading
import time

from simtable import advice, backtest, files, interrupts, options, reporting, sizing, typed
from simtable import backtest_report as report
from simtable import odds as exact
from simtable import play as play_mod

DEFAULT_OUT = "out/advise"
EXIT_STATUS = ("exit status: 0 the family was searched; 2 an option was refused; "
               "130 stopped by Ctrl-C (the best of the settings scored is shown)")
FAMILY_NOTE = (
    "By default the family is automatic mode with 1 to 36 numbers, every progression of 1 to --most-steps "
    "(4) steps whose multipliers are 1, 2, 3, 5 or 8 and never fall (125 of them at 4 steps), and the "
    "table's chips at most the goal, the balance and the loss limit: 22,500 settings at the demo's money. "
    "Manual mode searches how many numbers you name, without zero among them and with it (beyond that, "
    "which numbers they are does not change the odds). Ties (within 1e-12) go to the "
    "earlier setting in the order mode, count, progression, base unit. Once a setting reaches the ceiling "
    "no other can beat it and the search stops; under --objective loss a --min-won above the ceiling "
    "needs no search at all.")


# Options ----------------------------------------------------------------------

def counts(text):
    """A count 1 to 37, or a range of them such as 1-6: a list of counts."""
    low, dash, high = text.partition("-")
    try:
        first = options.count(low.strip())
        last = options.count(high.strip()) if dash else first
    except argparse.ArgumentTypeError as exc:
        raise argparse.ArgumentTypeError(f"{text!r}: {exc}") from None
    if last < first:
        raise argparse.ArgumentTypeError(f"{text!r} is an empty range")
    return list(range(first, last + 1))


def chance(text):
    value = options.non_negative_number(text)
    if value > 1:
        raise argparse.ArgumentTypeError(f"{text!r} is not a chance (0 to 1)")
    return value


def register(sub):
    """The advise command, in the simulated host's command line."""
    p = sub.add_parser(
        "advise", formatter_class=options.HELP_FORMAT, epilog=FAMILY_NOTE + " " + EXIT_STATUS,
        help="the best of the strategy's settings for your table and money, by exact odds",
        description="Searches a family of the strategy's settings (mode and count, progression, base unit) "
                    "for the best exact chance of Won (Halvern_Odds.play_odds), or with --objective loss "
                    "the least mean loss among the settings that win at least --min-won of the time, and "
                    "shows it beside your own settings, the host's sizing answer, the ceiling and the fair "
                    "bound. Your settings are those of --count or --numbers, --progression and --base-unit; "
                    "give none of them to see the best alone.")
    p.add_argument("--mode", dest="search_mode", choices=("auto", "manual", "both"), default="auto",
                   help="the modes searched")
    p.add_argument("--counts", type=counts, nargs="+", default=None,
                   help="counts searched (automatic: numbers picked; manual: numbers named), e.g. 1-6 or 3 5 8; "
                        "default 1-36")
    p.add_argument("--progressions", type=options.progression, nargs="+", default=None,
                   help='progressions searched, each one argument, e.g. 1 1,2 1,2,4 (default: see below)')
    p.add_argument("--most-steps", type=options.positive_int, default=advice.DEFAULT_MOST_STEPS,
                   help="the longest of the default progressions (without --progressions)")
    p.add_argument("--base-units", type=options.positive_amount, nargs="+", default=None,
                   help="base units searched (default: the table's chips the sizing tries)")
    p.add_argument("--objective", choices=advice.OBJECTIVES, default="won",
                   help="won: the best chance of Won; loss: the least mean loss among settings whose chance "
                        "of Won is at least --min-won")
    p.add_argument("--min-won", type=chance, default=0.0, help="the least chance of Won, 0 to 1 (--objective loss)")
    p.add_argument("--count", type=options.count, default=None, help="your settings: automatic mode's count")
    p.add_argument("--numbers", type=options.numbers, default=None,
                   help='your settings: manual mode\'s numbers, e.g. "3, 17, 25"')
    p.add_argument("--progression", type=options.progression, default=None,
                   help='your settings: the progression, e.g. "1,2,4" (default 1)')
    p.add_argument("--base-unit", type=options.positive_amount, default=None,
                   help="your settings: the base unit (default 0.1)")
    options.add_money_options(p)
    p.add_argument("--round-seconds", type=options.round_seconds, default=None,
                   help="length of one round, for the time at the table; without it the table's own, 30 s")
    options.add_seed_option(p, "the host's sizing request")
    backtest.add_executor_options(p)
    p.add_argument("--out", type=options.data_folder, default=DEFAULT_OUT, help="folder for the chart")
    p.add_argument("--json", action="store_true", help="print one JSON object instead of the report")
    p.set_defaults(run=command, parser=p, check=lambda args: check(p, args))


def check(p, args):
    if args.count is not None and args.numbers is not None:
        p.error("argument --numbers: your settings are automatic (--count) or manual (--numbers), not both")
    if args.numbers is not None and not any(ch.isdigit() for ch in args.numbers):
        p.error("argument --numbers: manual mode needs at least one number")
    if args.min_won and args.objective != "loss":
        p.error("argument --min-won: it is the floor of --objective loss")
    if exact.module() is None:
        p.error(exact.NOT_INSTALLED)
    money = advice.Money(args.table, args.balance, args.goal, args.loss_limit)
    args.progressions = [normalised(text) for text in args.progressions] if args.progressions else None
    if args.base_units is None and not advice.default_base_units(money):
        p.error("argument --base-units: none of the table's chips is at most the goal, the balance and the "
                "loss limit, so give the base units to search")
    try:
        advice.ceiling(money)
    except ValueError as exc:
        p.error(f"the ceiling of this money cannot be worked out: {exc}")
    args.seed_drawn = args.seed is None
    backtest.check_run_options(p, args)


def normalised(text):
    """A progression as the strategy reads it from its form."""
    return tuple(typed.strategy_reading(typed.form("auto", 1, "", text))[2])


def yours(args):
    """Your settings, or None where none were given."""
    if all(getattr(args, name) is None for name in ("count", "numbers", "progression", "base_unit")):
        return None
    base = play_mod.Setup()
    return advice.setting_of(dataclasses.replace(
        base, mode="manual" if args.numbers is not None else "auto",
        count=args.count if args.count is not None else base.count, numbers=args.numbers or "",
        progression=args.progression or base.progression,
        base_unit=args.base_unit if args.base_unit is not None else base.base_unit))


def searched_family(args, money):
    modes = ("auto", "manual") if args.search_mode == "both" else (args.search_mode,)
    counts_ = sorted({c for group in args.counts for c in group}) if args.counts else advice.DEFAULT_COUNTS
    progressions = args.progressions or advice.default_progressions(most_steps=args.most_steps)
    base_units = args.base_units or advice.default_base_units(money)
    return advice.family(modes, counts_, progressions, base_units)


# Running -----------------------------------------------------------------------

def run_search(money, settings, args, objective, min_won, *, show_progress):
    """The search on the executor the options name; (Search, seconds)."""
    stop = threading.Event()
    started = time.perf_counter()
    with contextlib.ExitStack() as stack:
        pool, slots = stack.enter_context(backtest.executor(args.workers, args.client))
        if show_progress:
            advance = stack.enter_context(report.progress_bar(len(settings), "settings", "scoring"))
        else:
            advance = None
        stack.enter_context(interrupts.stop_on_interrupt(
            stop, on_first=lambda: print("Stopping: the settings under way are scored, no more are handed out "
                                         "(Ctrl-C again to stop at once).", file=sys.stderr)))
        found = advice.search(money, settings, objective=objective, min_won=min_won, pool=pool, slots=slots,
                              stop=stop, on_chunk=advance)
    return found, time.perf_counter() - started


def host_sizing(money, seed):
    """The host's sizing answer (base unit, percentage), its own printed lines kept out of the report."""
    with contextlib.redirect_stdout(io.StringIO()):
        return sizing.size(money.table, money.balance, money.goal, money.loss_limit, seed)


def round_length(money, round_seconds):
    profile = play_mod.Setup(table=money.table, round_seconds=round_seconds).profile()
    return profile.betting_seconds + profile.spinning_seconds


def entry(setting, odds):
    """A setting and its figures, as --json prints them."""
    if setting is None:
        return None
    kept = setting.as_json()
    if odds is not None:
        kept |= {"won": odds.won, "expected_profit": odds.expected_profit,
                 "expected_wagered": odds.expected_wagered}
    return kept


@dataclasses.dataclass
class Advice:
    money: advice.Money
    found: advice.Search
    seconds: float
    yours: tuple | None  # (Setting, Odds or None, why none)
    sizing: tuple  # (base unit, percentage, seed, whether the seed was drawn)
    best_chip: tuple | None
    best_chip_refused: str | None
    round_seconds: float

    def as_json(self):
        best = self.found.best_setting
        yours_ = entry(*self.yours[:2]) if self.yours else None
        return {
            "best": entry(*best) if best else None, "yours": yours_,
            "ceiling": self.found.ceiling, "fair_bound": self.found.fair_bound,
            "searched": len(self.found.scored), "family": len(self.found.family),
            "objective": self.found.objective, "min_won": self.found.min_won,
            "stopped_at_ceiling": self.found.stopped_at_ceiling, "complete": self.found.complete,
            "refused": len(self.found.refused), "seconds": self.seconds,
            "sizing": {"base_unit": self.sizing[0], "percentage": self.sizing[1], "seed": self.sizing[2]},
            "best_chip": ({"base_unit": self.best_chip[0], "probability": self.best_chip[1]}
                          if self.best_chip else None),
        }


def advise(args):
    money = advice.Money(args.table, args.balance, args.goal, args.loss_limit)
    settings = searched_family(args, money)
    own = yours(args)
    try:
        found, seconds = run_search(money, settings, args, args.objective, args.min_won,
                                    show_progress=not args.json)
    finally:
        backtest.close_client(args)
    own_odds = (own, *advice.odds_of(money, own)) if own is not None else None
    chip, refused = exact.best(money.table, money.balance, money.goal, money.loss_limit)
    unit, percentage = host_sizing(money, args.seed)
    return Advice(money, found, seconds, own_odds, (unit, percentage, args.seed, args.seed_drawn), chip, refused,
                  round_length(money, args.round_seconds))


# The report --------------------------------------------------------------------

def figures_row(what, setting, odds, round_seconds):
    if odds is None:
        return [what, setting.describe(), "-", "-", "-", "-"]
    minutes = odds.expected_spins * round_seconds / 60
    return [what, setting.describe(), odds_percent(odds.won), reporting.amount(odds.expected_profit, "+"),
            reporting.amount(odds.expected_wagered), f"{minutes:.1f} min ({odds.expected_spins:.1f} rounds)"]


def odds_percent(p):
    return f"{100 * p:.2f} %"


def print_report(result, chart):
    from rich.table import Table

    console = reporting.console()
    money, found = result.money, result.found
    what = "the best chance of Won" if found.objective == "won" else \
        f"the least mean loss among settings that win at least {odds_percent(found.min_won)} of the time"
    console.print(f"=== advice: {what}, at {money.table}, balance {money.balance}, goal {money.goal}, "
                  f"loss limit {money.loss_limit} ===", soft_wrap=True)
    table = Table("", "settings", "chance of Won", "mean result", "mean wagered", "mean time at the table")
    if result.yours is not None:
        setting, odds, why = result.yours
        table.add_row(*figures_row("yours", setting, odds, result.round_seconds))
    best = found.best_setting
    if best is not None:
        table.add_row(*figures_row("best found", *best, result.round_seconds))
    console.print(table)
    if result.yours is not None and result.yours[1] is None:
        console.print(f"Your settings have no exact odds: {result.yours[2]}", soft_wrap=True)
    if best is None:
        console.print("No setting of the family " + (
            f"wins at least {odds_percent(found.min_won)} of the time." if found.objective == "loss"
            else "has exact odds."), soft_wrap=True)
    unit, percentage, seed, drawn = result.sizing
    seed_note = f"seed {seed}" + (f", drawn: --seed {seed} repeats it" if drawn else "")
    console.print(f"The host's sizing answer (Halvern_Optimal_Base_Unit, {seed_note}): base unit {unit}, "
                  f"{percentage}% of its simulated runs reach the goal (13 numbers, Fibonacci).", soft_wrap=True)
    if result.best_chip is not None:
        console.print(f"The exact best chip of that run (Halvern_Odds.best_base_unit): {result.best_chip[0]}, "
                      f"{odds_percent(result.best_chip[1])}.", soft_wrap=True)
    else:
        console.print(f"The exact best chip: none ({result.best_chip_refused}).", soft_wrap=True)
    console.print(f"The ceiling: no betting of one kind per spin at this table wins more often than "
                  f"{odds_percent(found.ceiling)}; the fair bound: no strategy at all wins more often than "
                  f"{odds_percent(found.fair_bound)} (loss limit / (goal + loss limit)).", soft_wrap=True)
    how = ("stopped at the ceiling: no later setting can beat the best" if found.stopped_at_ceiling else
           "stopped by Ctrl-C" if not found.complete else
           "nothing to search: no play wins as often as asked" if not found.scored and found.family else
           "the whole family")
    refused = f"; {len(found.refused)} have no exact odds (play_odds refuses them)" if found.refused else ""
    console.print(f"Searched {len(found.scored)} of {len(found.family)} settings ({how}){refused} in "
                  f"{result.seconds:.1f} s; chart {chart}", soft_wrap=True)


def write_chart(result, path):
    """Every setting scored, chance of Won against mean result; the best and yours marked."""
    found = result.found
    fig = reporting.figure(9, 7)
    ax = fig.add_subplot()
    points = [odds for _, odds in found.scored if odds is not None]
    ax.scatter([o.expected_profit for o in points], [100 * o.won for o in points], s=6, alpha=0.35,
               color="tab:blue", label=f"settings scored ({len(points)})", linewidths=0)
    ax.axhline(100 * found.ceiling, color="tab:red", linestyle="--",
               label=f"ceiling {odds_percent(found.ceiling)}")
    ax.axhline(100 * found.fair_bound, color="black", linestyle=":",
               label=f"fair bound {odds_percent(found.fair_bound)}")
    if found.objective == "loss" and found.min_won:
        ax.axhline(100 * found.min_won, color="tab:gray", linewidth=0.8, label="least chance asked")
    best = found.best_setting
    if best is not None and best[1] is not None:
        ax.scatter([best[1].expected_profit], [100 * best[1].won], s=120, marker="*", color="tab:orange",
                   edgecolors="black", zorder=3, label=f"best: {best[0].describe()}")
    if result.yours is not None and result.yours[1] is not None:
        own = result.yours[1]
        ax.scatter([own.expected_profit], [100 * own.won], s=70, marker="D", color="tab:green",
                   edgecolors="black", zorder=3, label=f"yours: {result.yours[0].describe()}")
    money = result.money
    ax.set_title(f"{len(found.scored)} settings at {money.table}, balance {money.balance}, goal {money.goal}, "
                 f"loss limit {money.loss_limit}")
    ax.set_xlabel("mean result (final balance minus balance)")
    ax.set_ylabel('chance of "Won" (%)')
    ax.set_ylim(0, 100)
    ax.grid(alpha=0.3)
    ax.legend(loc="upper center", bbox_to_anchor=(0.5, -0.1), ncol=2, fontsize=8)
    fig.tight_layout()
    buffer = io.BytesIO()
    fig.savefig(buffer, format="png")
    files.write_bytes(path, buffer.getvalue())


def command(args):
    result = advise(args)
    chart = args.out / "advise.png"
    write_chart(result, chart)
    if args.json:
        print(json.dumps(result.as_json()))
    else:
        print_report(result, chart)
    return 0 if result.found.complete else 130
