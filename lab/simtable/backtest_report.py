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

from simtable import files, options, reporting
from simtable import table as table_mod

NO_RECORD = "no record"
Z95 = statistics.NormalDist().inv_cdf(0.975)
QUANTILES = (0.05, 0.25, 0.5, 0.75, 0.95)
CSV_FIELDS = ("seed", "outcome", "stop", "spins", "bets", "final_balance", "net", "exact", "ledger")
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
    inexact: list  # rows with a stake the chips could not make
    disagree: list  # exact rows whose ledger did not agree
    reached_spins: int  # plays the table stopped by its spin limit
    stops: dict  # why the plays stopped -> plays, most first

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
            inexact=[r for r in rows if not r.exact],
            disagree=[r for r in rows if r.exact and not r.agree],
            reached_spins=sum(r.reached_spins for r in rows),
            stops=dict(collections.Counter(r.stop for r in rows).most_common()))

    def share(self, outcome):
        return self.counts.get(outcome, 0) / self.plays if self.plays else 0.0

    def interval(self, outcome):
        return wilson(self.counts.get(outcome, 0), self.plays)


# The exact odds beside the measured shares -------------------------------

def compare_with_prediction(totals, prediction):
    """[(outcome, predicted chance, whether it lies in the measured 95 % interval)]."""
    out = []
    for outcome in reporting.OUTCOMES:
        p = float(prediction.get(outcome, 0.0))
        lo, hi = totals.interval(outcome)
        out.append((outcome, p, lo <= p <= hi))
    return out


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
            cells += ["" if p is None else reporting.share(p), "" if ok is None else ("yes" if ok else "NO")]
        table.add_row(*cells)
    return table


def result_lines(totals, setup):
    lines = []
    if totals.net_mean is not None:
        q = totals.net_quantiles
        lines.append(f"Result per play (final balance minus initial): mean {reporting.amount(totals.net_mean, '+')} "
                     f"(± {totals.net_margin:.2f}); "
                     f"5 % {q[0]:+.2f}, 25 % {q[1]:+.2f}, median {q[2]:+.2f}, "
                     f"75 % {q[3]:+.2f}, 95 % {q[4]:+.2f}")
    lines.append(f"Per play: {totals.spins_mean:.1f} spins dealt, {totals.bets_mean:.1f} bets placed "
                 "(mean)")
    if totals.stops:
        lines.append("Why the plays stopped: " + "; ".join(f"{why} {n}" for why, n in totals.stops.items()))
    if totals.reached_spins:
        lines.append(f"{totals.reached_spins} plays were still going when the table stopped dealing "
                     f"after {setup.spins} spins; they end as the table closing ends them "
                     "(raise --spins to let them run).")
    return lines


def ledger_lines(totals, setup):
    exact = totals.plays - len(totals.inexact)
    agreeing = exact - len(totals.disagree)
    lines = [f"Ledger: agrees to the cent in {agreeing} of the {exact} plays whose stakes "
             "were all laid as asked."]
    if totals.inexact:
        first = totals.inexact[0]
        lines.append(f"{len(totals.inexact)} plays asked for stakes the table's chips cannot make; "
                     "the table laid less and its ledger says by how much, e.g. "
                     f"seed {first.seed}: {first.line}")
    if totals.disagree:
        lines.append(f"{len(totals.disagree)} plays whose ledger did NOT agree; the first of them:")
        for row in totals.disagree[:LISTED]:
            lines.append(f"  seed {row.seed}: {row.line}")
            lines.append(f"    replay: {options.replay_command(dataclasses.replace(setup, seed=row.seed))}")
    return lines


def describe(setup):
    return (f"{reporting.numbers(setup)}, progression {setup.progression}, base unit {setup.base_unit} at "
            f"{setup.table}, balance {setup.balance}, goal {setup.goal}, loss limit {setup.loss_limit}, "
            f"the table closing after {setup.spins} spins")


@contextlib.contextmanager
def progress_bar(total, what="plays"):
    """A progress bar on stderr; yields the function that advances it."""
    bar = Progress(TextColumn("{task.description}"), BarColumn(), MofNCompleteColumn(),
                   TextColumn(what), TimeElapsedColumn(), TextColumn("left"), TimeRemainingColumn(),
                   console=reporting.console(stderr=True), transient=False)
    with bar:
        task = bar.add_task("playing", total=total)
        yield lambda n: bar.advance(task, n)


# Files ---------------------------------------------------------------------

def csv_row(row):
    return [row.seed, row.outcome or "", row.stop, row.spins, row.bets,
            "" if row.final_balance is None else f"{row.final_balance:.2f}",
            "" if row.net is None else table_mod.money(row.net),
            "yes" if row.exact else "no", "agrees" if row.agree else "differs"]


def write_csv(rows, path):
    def write(p):
        with open(p, "w", newline="", encoding="utf-8") as f:
            out = csv.writer(f)
            out.writerow(CSV_FIELDS)
            out.writerows(csv_row(row) for row in sorted(rows, key=lambda r: r.seed))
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

SWEEP_FIELDS = ("base_unit", "goal", "loss_limit", "progression", "plays", "won", "won_share",
                "won_low", "won_high", "lost", "tied", "table_limit", "no_record", "mean_net",
                "mean_spins", "mean_bets", "inexact", "ledger_disagreements")


def sweep_row(setup, totals):
    lo, hi = totals.interval("Won")
    return [setup.base_unit, setup.goal, setup.loss_limit, setup.progression, totals.plays,
            totals.counts["Won"], f"{totals.share('Won'):.4f}", f"{lo:.4f}", f"{hi:.4f}",
            totals.counts["Lost"], totals.counts["Tied"], totals.counts["Table Limit"],
            totals.counts.get(NO_RECORD, 0),
            "" if totals.net_mean is None else reporting.amount(totals.net_mean),
            f"{totals.spins_mean:.1f}", f"{totals.bets_mean:.1f}", len(totals.inexact),
            len(totals.disagree)]


def write_sweep_csv(cells, path):
    def write(p):
        with open(p, "w", newline="", encoding="utf-8") as f:
            out = csv.writer(f)
            out.writerow(SWEEP_FIELDS)
            out.writerows(sweep_row(setup, totals) for setup, totals in cells)
    files.write_atomically(path, write)


def sweep_table(cells):
    table = Table()
    for name in ("base unit", "goal", "loss limit", "progression", "plays", "Won", "95 % interval",
                 "Lost", "Tied", "Table Limit", "mean result", "spins"):
        table.add_column(name, justify="left" if name == "progression" else "right")
    for setup, t in cells:
        lo, hi = t.interval("Won")
        table.add_row(f"{setup.base_unit:g}", f"{setup.goal:g}", f"{setup.loss_limit:g}", setup.progression,
                      str(t.plays), reporting.share(t.share("Won")), f"{100 * lo:.1f}-{100 * hi:.1f}",
                      reporting.share(t.share("Lost")), reporting.share(t.share("Tied")),
                      reporting.share(t.share("Table Limit")),
                      "" if t.net_mean is None else reporting.amount(t.net_mean, "+"), f"{t.spins_mean:.0f}")
    return table


def write_heat_map(cells, path):
    """The chance of "Won" per cell: one panel per base unit and progression,
    goals up and loss limits across."""
    import numpy as np

    def axis(name):
        return list(dict.fromkeys(getattr(s, name) for s, _ in cells))

    units, goals, limits, progressions = (axis(n) for n in ("base_unit", "goal", "loss_limit", "progression"))
    shares = {(s.base_unit, s.goal, s.loss_limit, s.progression): t.share("Won") if t.plays else np.nan
              for s, t in cells}
    fig = reporting.figure(3.2 * len(progressions) + 1.2, 2.6 * len(units) + 0.8)
    panels = np.atleast_2d(fig.subplots(len(units), len(progressions), squeeze=False))
    image = None
    for (i, unit), (j, prog) in itertools.product(enumerate(units), enumerate(progressions)):
        ax = panels[i, j]
        grid = np.array([[shares.get((unit, g, m, prog), np.nan) for m in limits] for g in goals])
        image = ax.imshow(grid, origin="lower", vmin=0, vmax=1, cmap="viridis", aspect="auto")
        for (gi, mi), value in np.ndenumerate(grid):
            if not np.isnan(value):
                ax.text(mi, gi, f"{100 * value:.0f}%", ha="center", va="center", fontsize="small",
                        color="white" if value < 0.6 else "black")
        ax.set_xticks(range(len(limits)), [f"{m:g}" for m in limits])
        ax.set_yticks(range(len(goals)), [f"{g:g}" for g in goals])
        ax.set_title(f"base unit {unit:g}, progression {prog}", fontsize="small")
        if i == len(units) - 1:
            ax.set_xlabel("loss limit")
        if j == 0:
            ax.set_ylabel("goal")
    fig.colorbar(image, ax=panels, label='chance of "Won"', shrink=0.9)
    fig.suptitle(f'Chance of "Won" per setting ({cells[0][0].table}, balance {cells[0][0].balance})',
                 fontsize="medium")
    files.write_atomically(path, lambda p: fig.savefig(p, format="png"))
