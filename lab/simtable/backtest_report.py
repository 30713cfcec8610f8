"""What the plays of a backtest add up to, on the terminal and in files.

Reports only: the plays are run by simtable.backtest, which hands the rows
here. The totals are counts over the rows: each outcome's share with its 95 %
interval (Wilson's, sound for shares near 0 or 1 and for few plays), the
result per play, spins and bets, and the ledger's verdicts. Where the exact
odds of the settings can be had, they stand beside the measured shares. The
CSV holds one row per play in seed order, the PNG the final balances and the
balance over the spins; both are written whole under a temporary name and
then renamed, so a stopped run leaves no half-written file.
"""

import collections
import contextlib
import csv
import dataclasses
import itertools
import math
import statistics

from rich.progress import BarColumn, MofNCompleteColumn, Progress, TextColumn, TimeElapsedColumn, TimeRemainingColumn
from rich.table import Table

from simtable import files, options, reporting, summary
from simtable import odds as exact
from simtable import table as table_mod

NO_RECORD = "no record"
Z95 = statistics.NormalDist().inv_cdf(0.975)
QUANTILES = (0.05, 0.25, 0.5, 0.75, 0.95)
CSV_FIELDS = ("seed", "outcome", "stop", "spins", "bets", "final_balance", "net", "exact", "ledger", "wagered",
              "cut")
# What ended the plays the strategy recorded as "Table Limit": its guard against the loss
# floor, the table's straight-up maximum, or the table closing (its round limit, the player).
STOP_KINDS = (("loss floor", (summary.FLOOR,)), ("table maximum", (summary.TABLE_MAX,)),
              ("table closed", (summary.TABLE_CLOSED, summary.PLAYER)))
NOT_APPLICABLE = "n/a: cut"
LISTED = 5  # disagreeing plays listed by seed


def wilson(k, n, z=Z95):
    """The 95 % interval of a share k/n (Wilson's score interval)."""
    if n == 0:
        return 0.0, 1.0
    p = k / n
    centre = (p + z * z / (2 * n)) / (1 + z * z / n)
    half = z * math.sqrt(p * (1 - p) / n + z * z / (4 * n * n)) / (1 + z * z / n)
    # At 0 or n of n one end is the share itself, exactly.
    return (0.0 if k == 0 else centre - half), (1.0 if k == n else centre + half)


def quantiles(values, qs=QUANTILES):
    """Quantiles of values, interpolated between order statistics."""
    data = sorted(values)
    out = []
    for q in qs:
        x = q * (len(data) - 1)
        lo = math.floor(x)
        hi = min(lo + 1, len(data) - 1)
        out.append(data[lo] + (data[hi] - data[lo]) * (x - lo))
    return out


@dataclasses.dataclass
class Totals:
    """The sums of a set of plays of one setup."""

    plays: int
    counts: dict  # outcome (or NO_RECORD) -> plays
    net_mean: float | None  # money per play, over the plays with a record
    net_margin: float  # half the 95 % interval of net_mean
    net_quantiles: list  # at QUANTILES
    spins_mean: float
    bets_mean: float
    wagered_mean: float  # money per play
    inexact: list  # rows with a stake the chips could not make
    disagree: list  # exact rows whose ledger did not agree
    reached_spins: int  # plays the table stopped by its spin limit
    stops: dict  # why the plays stopped -> plays, most first
    unrecorded: int = 0  # exact plays a spins file's end left between bets: no record to compare

    @classmethod
    def of(cls, rows):
        counts = {o: 0 for o in reporting.OUTCOMES}
        for row in rows:
            key = row.outcome or NO_RECORD
            counts[key] = counts.get(key, 0) + 1
        nets = [row.net / 100 for row in rows if row.net is not None]
        n = len(rows)
        return cls(
            plays=n, counts=counts,
            net_mean=statistics.fmean(nets) if nets else None,
            net_margin=Z95 * statistics.stdev(nets) / math.sqrt(len(nets)) if len(nets) > 1 else math.inf,
            net_quantiles=quantiles(nets) if nets else [],
            spins_mean=statistics.fmean(r.spins for r in rows) if rows else 0.0,
            bets_mean=statistics.fmean(r.bets for r in rows) if rows else 0.0,
            wagered_mean=statistics.fmean(r.wagered for r in rows) / 100 if rows else 0.0,
            inexact=[r for r in rows if not r.exact],
            disagree=[r for r in rows if r.exact and not r.agree and not r.file_end],
            unrecorded=sum(1 for r in rows if r.exact and r.file_end),
            reached_spins=sum(r.reached_spins for r in rows),
            stops=dict(collections.Counter(r.stop for r in rows).most_common()))

    def stopped_by(self, kind):
        """Plays that stopped for one of STOP_KINDS."""
        reasons = dict(STOP_KINDS)[kind]
        return sum(n for why, n in self.stops.items() if why in reasons)

    def share(self, outcome):
        return self.counts.get(outcome, 0) / self.plays if self.plays else 0.0

    def interval(self, outcome):
        return wilson(self.counts.get(outcome, 0), self.plays)


# The exact odds beside the measured shares -------------------------------

def compare_with_prediction(totals, prediction):
    """[(outcome, predicted chance, whether it lies in the measured 95 % interval)]; None in
    place of the verdict where the table's round limit cut plays: the odds are of whole plays."""
    out = []
    for outcome in reporting.OUTCOMES:
        p = float(prediction.get(outcome, 0.0))
        lo, hi = totals.interval(outcome)
        out.append((outcome, p, None if totals.reached_spins else lo <= p <= hi))
    return out


def verdict(ok):
    return NOT_APPLICABLE if ok is None else ("yes" if ok else "NO")


# The terminal -------------------------------------------------------------

def outcome_table(totals, comparison=None, title=None):
    table = Table(title=title, title_justify="left")
    table.add_column("outcome")
    table.add_column("plays", justify="right")
    table.add_column("share", justify="right")
    table.add_column("95 % interval", justify="right")
    if comparison is not None:
        table.add_column("exact odds", justify="right")
        table.add_column("agree", justify="center")
    predicted = {o: (p, ok) for o, p, ok in comparison or ()}
    keys = list(reporting.OUTCOMES) + [k for k in totals.counts if k not in reporting.OUTCOMES]
    for outcome in keys:
        lo, hi = totals.interval(outcome)
        cells = [outcome, str(totals.counts.get(outcome, 0)), reporting.share(totals.share(outcome)),
                 f"{100 * lo:.1f} to {100 * hi:.1f}%"]
        if comparison is not None:
            p, ok = predicted.get(outcome, (None, None))
            cells += ["" if p is None else reporting.share(p), "" if p is None else verdict(ok)]
        table.add_row(*cells)
    return table


def result_lines(totals, setup, odds=None):
    """The sampled means, each with the exact one beside it where there are odds."""
    def beside(sampled, exact_value, text=reporting.amount):
        if odds is None or exact_value is None:
            return sampled
        return f"{sampled} (exact {text(exact_value)}{'' if not totals.reached_spins else ', ' + NOT_APPLICABLE})"

    lines = []
    if totals.net_mean is not None:
        q = totals.net_quantiles
        exact_mean = odds.expected_profit if odds is not None else None
        lines.append("Result per play (final balance minus initial): mean "
                     + beside(f"{reporting.amount(totals.net_mean, '+')} ± {totals.net_margin:.2f}", exact_mean,
                              lambda x: reporting.amount(x, "+"))
                     + f"; 5 % {q[0]:+.2f}, 25 % {q[1]:+.2f}, median {q[2]:+.2f}, "
                       f"75 % {q[3]:+.2f}, 95 % {q[4]:+.2f}")
    lines.append("Per play (mean): "
                 + beside(f"{totals.spins_mean:.1f} spins", odds and odds.expected_spins, lambda x: f"{x:.1f}")
                 + ", " + beside(f"{totals.bets_mean:.1f} bets", odds and odds.expected_bets, lambda x: f"{x:.1f}")
                 + ", " + beside(f"{reporting.amount(totals.wagered_mean)} wagered",
                                 exact.wagered(odds) if odds is not None else None))
    if totals.stops:
        lines.append("Why the plays stopped: " + "; ".join(f"{why} {n}" for why, n in totals.stops.items()))
    if totals.reached_spins and setup.spins_file is None:
        lines.append(f"CUT: {totals.reached_spins} of {totals.plays} plays were still going when the table took "
                     f"no more straight-up stakes after round {setup.spins} (--spins); they end as the closing "
                     "ends them, so their shares and means are not those of whole plays and the exact odds do "
                     "not apply (leave --spins out to let every play run to its end).")
    return lines


def ledger_lines(totals, setup):
    exact = totals.plays - len(totals.inexact) - totals.unrecorded
    agreeing = exact - len(totals.disagree)
    lines = [f"Ledger: agrees to the cent in {agreeing} of the {exact} plays whose stakes were all laid as asked"
             + (f" and that saved a record ({totals.unrecorded} more ended at the spins file's end between bets, "
                "without one)." if totals.unrecorded else ".")]
    if totals.inexact:
        first = totals.inexact[0]
        lines.append(f"{len(totals.inexact)} plays asked for stakes the table's chips cannot make; "
                     "the table laid less and its ledger says by how much, e.g. "
                     f"{play_at(setup)} {first.seed}: {first.line}")
    if totals.disagree:
        lines.append(f"{len(totals.disagree)} plays whose ledger did NOT agree; the first of them:")
        for row in totals.disagree[:LISTED]:
            lines.append(f"  {play_at(setup)} {row.seed}: {row.line}")
            lines.append(f"    replay: {options.replay_command(dataclasses.replace(setup, seed=row.seed))}")
    return lines


def play_at(setup):
    """What tells a play apart: its seed, or its start in a spins file."""
    return "seed" if setup.spins_file is None else "start"


def describe(setup):
    if setup.spins_file is not None:
        closing = ", the table closing at the spins file's end"
    else:
        closing = "" if setup.spins is None else f", no straight-up stake after round {setup.spins}"
    return (f"{reporting.settings(setup)}, base unit {reporting.amount(setup.base_unit)} at {setup.table}, "
            f"balance {reporting.amount(setup.balance)}, goal {reporting.amount(setup.goal)}, "
            f"loss limit {reporting.amount(setup.loss_limit)}" + closing)


@contextlib.contextmanager
def progress_bar(total, what="plays", doing="playing"):
    """A progress bar on stderr; yields the function that advances it."""
    bar = Progress(TextColumn("{task.description}"), BarColumn(), MofNCompleteColumn(),
                   TextColumn(what), TimeElapsedColumn(), TextColumn("left"), TimeRemainingColumn(),
                   console=reporting.console(stderr=True), transient=False)
    with bar:
        task = bar.add_task(doing, total=total)
        yield lambda n: bar.advance(task, n)


# Files ---------------------------------------------------------------------

def csv_row(row):
    return [row.seed, row.outcome or "", row.stop, row.spins, row.bets,
            "" if row.final_balance is None else f"{row.final_balance:.2f}",
            "" if row.net is None else table_mod.money(row.net),
            "yes" if row.exact else "no", "agrees" if row.agree else "differs", table_mod.money(row.wagered),
            "yes" if row.reached_spins else "no"]


def write_csv(rows, path, odds=None, first="seed"):
    """One row per play; first names the column of its seed (or, on a spins file, its start); the exact
    figures of the settings (the same on every row) at its end."""
    columns = list(exact.exact_columns(odds).values())
    write_rows(path, (first,) + CSV_FIELDS[1:] + exact.EXACT_FIELDS,
               (csv_row(row) + columns for row in sorted(rows, key=lambda r: r.seed)))


def write_rows(path, header, rows):
    """A CSV file of a header and rows, put in place whole."""
    def write(p):
        with open(p, "w", newline="", encoding="utf-8") as f:
            out = csv.writer(f)
            out.writerow(header)
            out.writerows(rows)
    files.write_atomically(path, write)


def balance_paths(rows):
    """One row per play of its balance after each spin, held at its last
    value once the play is over (a finished play keeps its money)."""
    import numpy as np

    series = [r.balances for r in rows if r.balances]
    length = max(len(s) for s in series)
    paths = np.empty((len(series), length))
    for i, s in enumerate(series):
        paths[i, :len(s)] = s
        paths[i, len(s):] = s[-1]
    return paths


def write_png(rows, setup, path):
    """Final-balance histogram and the fan of balances over the spins."""
    import numpy as np

    fig = reporting.figure(12, 5)
    hist, fan = fig.subplots(1, 2, width_ratios=[2, 3])
    finals = [r.final_balance for r in rows if r.final_balance is not None]
    lines = ((setup.balance, "initial balance", "grey"),
             (setup.balance + setup.goal, "goal", "tab:green"),
             (setup.balance - setup.loss_limit, "loss floor", "tab:red"))
    if finals:
        hist.hist(finals, bins=min(40, max(5, len(set(finals)))), color="tab:blue", alpha=0.8)
    for value, label, colour in lines:
        hist.axvline(value, color=colour, linestyle="--", linewidth=0.9, label=label)
    hist.set_xlabel("final balance")
    hist.set_ylabel("plays")
    hist.set_title(f"Final balance of {len(rows)} plays")
    hist.legend(loc="best", fontsize="small")
    hist.grid(alpha=0.3)

    if any(r.balances for r in rows):
        paths = balance_paths(rows)
        spins = np.arange(paths.shape[1])
        q = np.percentile(paths, [5, 25, 50, 75, 95], axis=0)
        fan.fill_between(spins, q[0], q[4], color="tab:blue", alpha=0.15, label="5 to 95 %")
        fan.fill_between(spins, q[1], q[3], color="tab:blue", alpha=0.35, label="25 to 75 %")
        fan.plot(spins, q[2], color="tab:blue", linewidth=1.5, label="median")
        fan.plot(spins, paths.mean(axis=0), color="black", linewidth=1, linestyle=":", label="mean")
    for value, label, colour in lines:
        fan.axhline(value, color=colour, linestyle="--", linewidth=0.9)
    fan.set_xlabel("spin of the play (a finished play keeps its final balance)")
    fan.set_ylabel("balance")
    fan.set_title("Balance over the spins, across the plays")
    fan.legend(loc="best", fontsize="small")
    fan.grid(alpha=0.3)
    fig.suptitle(describe(setup), fontsize="small")
    fig.tight_layout()
    files.write_atomically(path, lambda p: fig.savefig(p, format="png"))


# Sweeps ------------------------------------------------------------------

# A sweep's cells: (setup, Totals, PlayOdds or None).
SWEEP_FIELDS = ("base_unit", "goal", "loss_limit", "progression", "plays", "won", "won_share",
                "won_low", "won_high", "lost", "tied", "table_limit", "loss_floor", "table_maximum",
                "table_closed", "no_record", "mean_net", "mean_spins", "mean_bets", "mean_wagered",
                "inexact", "ledger_disagreements", "cut") + exact.EXACT_FIELDS


def sweep_row(setup, totals, odds=None):
    lo, hi = totals.interval("Won")
    return [reporting.amount(setup.base_unit), reporting.amount(setup.goal), reporting.amount(setup.loss_limit),
            setup.progression, totals.plays,
            totals.counts["Won"], f"{totals.share('Won'):.4f}", f"{lo:.4f}", f"{hi:.4f}",
            totals.counts["Lost"], totals.counts["Tied"], totals.counts["Table Limit"],
            *(totals.stopped_by(kind) for kind, _ in STOP_KINDS), totals.counts.get(NO_RECORD, 0),
            "" if totals.net_mean is None else reporting.amount(totals.net_mean),
            f"{totals.spins_mean:.1f}", f"{totals.bets_mean:.1f}", reporting.amount(totals.wagered_mean),
            len(totals.inexact), len(totals.disagree), totals.reached_spins,
            *exact.exact_columns(odds).values()]


# sweep --exact's cells: (setup, the search's Odds or None, why none); the
# figures as the solver gave them, to the last digit.
EXACT_SWEEP_FIELDS = ("base_unit", "goal", "loss_limit", "progression") + exact.EXACT_FIELDS + (
    "exact_mean_spins", "no_odds")


def exact_sweep_row(setup, odds, why):
    """A cell's exact figures (Advice's Odds), or why it has none."""
    head = [setup.base_unit, setup.goal, setup.loss_limit, setup.progression]
    if odds is None:
        return head + [""] * 7 + [why]
    return head + [repr(odds.won), repr(odds.lost), repr(odds.tied), repr(odds.table_limit),
                   repr(odds.expected_profit), repr(odds.expected_wagered), repr(odds.expected_spins), ""]


def write_exact_sweep_csv(cells, path):
    """One row per (setup, odds or None, why none) cell; chances and means as the solver gave them."""
    write_rows(path, EXACT_SWEEP_FIELDS, (exact_sweep_row(*cell) for cell in cells))


def exact_sweep_table(cells):
    table = Table()
    for name in ("base unit", "goal", "loss limit", "progression", "Won", "Lost", "Tied", "Table Limit",
                 "mean result", "mean wagered", "spins"):
        table.add_column(name, justify="left" if name == "progression" else "right")
    for setup, odds, why in cells:
        head = [f"{setup.base_unit:g}", f"{setup.goal:g}", f"{setup.loss_limit:g}", setup.progression]
        if odds is None:
            table.add_row(*head, f"no odds: {why}", *[""] * 6)
            continue
        table.add_row(*head, *(f"{100 * x:.2f}%" for x in (odds.won, odds.lost, odds.tied, odds.table_limit)),
                      reporting.amount(odds.expected_profit, "+"), reporting.amount(odds.expected_wagered),
                      f"{odds.expected_spins:.0f}")
    return table


def write_sweep_csv(cells, path):
    write_rows(path, SWEEP_FIELDS, (sweep_row(*cell) for cell in cells))


def _sampled_exact(sampled, exact_value, cut):
    """A sampled figure with the exact one beneath it (or why there is none to compare)."""
    if exact_value is None:
        return sampled
    return f"{sampled}\n{exact_value}" + (" n/a" if cut else "")


def sweep_table(cells):
    """One row per cell: each sampled share and mean above its exact value (where the
    odds are known); a cell whose plays the round limit cut is flagged, its exact values
    marked n/a."""
    table = Table(caption="each cell: sampled over exact (Halvern_Odds.play_odds); "
                          "n/a: plays cut by --spins, the exact figures are of whole plays",
                  caption_justify="left")
    for name in ("base unit", "goal", "loss limit", "progression", "plays", "Won", "95 % interval", "Lost",
                 "Tied", "loss floor", "table max", "table closed", "mean result", "wagered", "spins", "cut"):
        table.add_column(name, justify="left" if name == "progression" else "right")
    for setup, t, odds in cells:
        lo, hi = t.interval("Won")
        cut = bool(t.reached_spins)
        chance = (lambda o: reporting.share(odds.outcomes.get(o, 0.0))) if odds is not None else (lambda o: None)
        floor_exact = None
        if odds is not None:
            # The exact "Table Limit" is the floor's guard and the table's maximum together: its table never closes.
            floor_exact = reporting.share(odds.outcomes.get("Table Limit", 0.0)) + " (with max)"
        table.add_row(
            reporting.amount(setup.base_unit), reporting.amount(setup.goal), reporting.amount(setup.loss_limit),
            setup.progression, str(t.plays),
            _sampled_exact(reporting.share(t.share("Won")), chance("Won"), cut), f"{100 * lo:.1f}-{100 * hi:.1f}",
            _sampled_exact(reporting.share(t.share("Lost")), chance("Lost"), cut),
            _sampled_exact(reporting.share(t.share("Tied")), chance("Tied"), cut),
            _sampled_exact(reporting.share(t.stopped_by("loss floor") / t.plays if t.plays else 0.0),
                           floor_exact, cut),
            reporting.share(t.stopped_by("table maximum") / t.plays if t.plays else 0.0),
            reporting.share(t.stopped_by("table closed") / t.plays if t.plays else 0.0),
            _sampled_exact("" if t.net_mean is None else reporting.amount(t.net_mean, "+"),
                           None if odds is None else reporting.amount(odds.expected_profit, "+"), cut),
            _sampled_exact(reporting.amount(t.wagered_mean),
                           None if odds is None or exact.wagered(odds) is None
                           else reporting.amount(exact.wagered(odds)), cut),
            _sampled_exact(f"{t.spins_mean:.0f}", None if odds is None else f"{odds.expected_spins:.0f}", cut),
            f"CUT {t.reached_spins}" if cut else "")
    return table


def write_sweep_files(out, cells, write_csv, write_map, draw):
    """sweep.csv, and sweep.png where there is anything to draw (an older one removed where not)."""
    csv_path, png_path = out / "sweep.csv", out / "sweep.png"
    write_csv(cells, csv_path)
    if draw:
        write_map(cells, png_path)
    else:
        png_path.unlink(missing_ok=True)
    return csv_path, png_path


def write_heat_map(cells, path):
    """The share of plays "Won" per (setup, Totals, PlayOdds or None) cell, with the exact chance beside it
    (see draw_heat_map)."""
    shares, notes = {}, {}
    for s, t, odds in cells:
        key = _cell_key(s)
        shares[key] = 100 * t.share("Won") if t.plays else math.nan
        cut = bool(t.reached_spins)
        note = ""
        if odds is not None:
            note += f"\nexact {100 * odds.outcomes.get('Won', 0.0):.0f}%" + (" n/a" if cut else "")
        if cut:
            note += "\nCUT"
        notes[key] = note
    draw_heat_map([s for s, _, _ in cells], shares, notes, path, 'share of plays "Won" (%)',
                  'Share of plays "Won" per setting, sampled over exact')


def write_exact_heat_map(cells, path):
    """The exact chance of "Won" per (setup, Odds or None, why) cell of sweep --exact."""
    shares = {_cell_key(s): 100 * odds.won if odds is not None else math.nan for s, odds, _ in cells}
    draw_heat_map([s for s, _, _ in cells], shares, {}, path, 'exact chance of "Won" (%)',
                  'Exact chance of "Won" per setting')


def _cell_key(setup):
    return setup.base_unit, setup.goal, setup.loss_limit, setup.progression


def draw_heat_map(setups, shares, notes, path, label, title):
    """shares (percent, nan for none) per cell of the setups, with notes under them: one panel per
    base unit and progression, goals up and loss limits across."""
    import numpy as np

    def axis(name):
        return list(dict.fromkeys(getattr(s, name) for s in setups))

    units, goals, limits, progressions = (axis(n) for n in ("base_unit", "goal", "loss_limit", "progression"))
    fig = reporting.figure(3.2 * len(progressions) + 1.2, 2.6 * len(units) + 0.8)
    panels = np.atleast_2d(fig.subplots(len(units), len(progressions), squeeze=False))
    image = None
    for (i, unit), (j, prog) in itertools.product(enumerate(units), enumerate(progressions)):
        ax = panels[i, j]
        grid = np.array([[shares.get((unit, g, m, prog), np.nan) for m in limits] for g in goals])
        image = ax.imshow(grid, origin="lower", vmin=0, vmax=100, cmap="viridis", aspect="auto")
        for (gi, mi), value in np.ndenumerate(grid):
            if not np.isnan(value):
                text = f"{value:.0f}%" + notes.get((unit, goals[gi], limits[mi], prog), "")
                ax.text(mi, gi, text, ha="center", va="center", fontsize="x-small",
                        color="white" if value < 60 else "black")
        ax.set_xticks(range(len(limits)), [f"{m:g}" for m in limits])
        ax.set_yticks(range(len(goals)), [f"{g:g}" for g in goals])
        ax.set_title(f"base unit {reporting.amount(unit)}, progression {prog}", fontsize="small")
        if i == len(units) - 1:
            ax.set_xlabel("loss limit")
        if j == 0:
            ax.set_ylabel("goal")
    fig.colorbar(image, ax=panels, label=label, shrink=0.9, format="%.0f%%")
    fig.suptitle(f"{title} ({setups[0].table}, balance {reporting.amount(setups[0].balance)})", fontsize="medium")
    files.write_atomically(path, lambda p: fig.savefig(p, format="png"))
