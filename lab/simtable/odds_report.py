"""The exact odds beside the sizing score, and the odds of a player's own play.

The sizing request scores each chip with 1000 simulated runs, so its answer
carries about 1.5 points of noise; the exact chance of the same run, from
Halvern_Odds, shows which differences are real. Each chip's row holds both,
with the range the score falls in 95 times out of 100. Both chips' scores
are noisy, so a chip the request would answer instead of the best in at
least one request in 40 is one the score cannot tell from the best. The
odds of a play are the outcome words of the player's own settings with their
chances. Both come with a PNG chart, written whole.
"""

import dataclasses
import math
import textwrap

from rich.table import Table

from simtable import files, reporting, rules
from simtable import odds as exact
from simtable import table as table_mod

EXACT_BEST = "exact best"
MONTE_CARLO_PICK = "Monte-Carlo pick"
WITHIN_NOISE = "within the noise of the exact best"

SIZING_COLUMNS = (
    ("chip", "the table's chip, as the host lists it"),
    ("score", "Halvern_Percentage: the share of 1000 simulated runs that reached the goal, "
              "as the sizing request scored the chip"),
    ("exact chance", "Halvern_Odds.sizing_odds: the true chance that such a run reaches the goal"),
    ("score's 95 % range", "where the 1000-run score falls 95 times out of 100, given the exact chance"),
    ("mean result", "the mean of final balance minus balance over one run"),
    ("note", f"{EXACT_BEST}: the highest exact chance (the earliest of equal ones); {MONTE_CARLO_PICK}: "
             f"the chip the sizing request answers; {WITHIN_NOISE}: a chip whose score beats the exact best "
             "chip's score (the earlier chip winning a tie) in at least 2.5 % of requests, so 1000 runs "
             "cannot tell it from the best; "
             "chips the request does not try say why"),
)

# What Halvern_Odds.play_odds approximates in automatic mode, as its stub states it.
AUTOMATIC_APPROXIMATION = (
    "Automatic mode: the results that stand in the repeater window when a wait for a repeater begins are "
    "taken as independent spins (what the betting cycle before the wait left there is not followed), and "
    "a zero during a wait as independent of whether that result repeats; from the first result of each "
    "wait on, everything is followed exactly.")


def percent(chance):
    return f"{100 * chance:.2f} %"


def unaffordable(chip, balance, goal, loss_limit):
    """Why the sizing does not try a chip, tested as it tests them; None if it does."""
    for limit, what in ((goal, "goal"), (balance, "balance"), (loss_limit, "loss limit")):
        if not chip <= limit:
            return f"not tried: larger than the {what} ({limit})"
    return None


# The sizing, chip by chip ----------------------------------------------------

@dataclasses.dataclass
class ChipRow:
    chip: object  # the host's own chip value
    not_tried: str | None = None  # why the sizing request skipped it
    score: float | None = None  # the request's 1000-run percentage
    odds: object = None  # Halvern_Odds.SizingOdds
    refused: str | None = None  # why the exact solver gave no figures
    marks: list = dataclasses.field(default_factory=list)

    @property
    def chance(self):
        return self.odds.probability if self.odds is not None else None


@dataclasses.dataclass
class Sizing:
    """One sizing request's answer and the exact odds of every chip it scored."""

    table: str
    balance: float
    goal: float
    loss_limit: float
    seed: int
    pick: object  # what Halvern_Optimal_Base_Unit answered
    percentage: float
    rows: list
    best: object = None  # (chip, chance) of Halvern_Odds.best_base_unit
    best_refused: str | None = None

    def row_of(self, chip):
        return self.rows[[r.chip for r in self.rows].index(chip)]

    @property
    def noise(self):
        """The exact best chip's 95 % score range, where it has a chance to speak of."""
        if self.best is None or self.best[1] <= 0:
            return None
        row = self.row_of(self.best[0])
        return row.odds.score_range if row.odds is not None else None


def _runs_reaching(chance):
    """The chance of each count of runs reaching the goal, 0 to rules.SCORE_RUNS."""
    return [math.comb(rules.SCORE_RUNS, k) * chance ** k * (1.0 - chance) ** (rules.SCORE_RUNS - k)
            for k in range(rules.SCORE_RUNS + 1)]


def chance_to_outscore(chance, best, wins_ties):
    """The chance that a chip's score comes out above the best chip's (or
    equal to it, where the chip comes first and so wins a tie): how often the
    request answers it instead, had they been the only two. best is the best
    chip's _runs_reaching, made once for all the chips."""
    mine = _runs_reaching(chance)
    total = below = 0.0  # below: the best chip's score under k runs
    for k in range(rules.SCORE_RUNS + 1):
        total += mine[k] * (below + (best[k] if wins_ties else 0.0))
        below += best[k]
    return total


def chip_rows(chips, scores, balance, goal, loss_limit):
    """A row per chip: what the request made of it and, for the chips it tried, the exact figures."""
    odds = exact.module()
    rows = []
    for chip in chips:
        row = ChipRow(chip, not_tried=unaffordable(chip, balance, goal, loss_limit))
        rows.append(row)
        if row.not_tried:
            continue
        row.score = scores.get(chip)
        if odds is None:
            row.refused = "the exact-odds module Halvern_Odds is not installed"
            continue
        try:
            row.odds = odds.sizing_odds(chip, balance, goal, loss_limit)
        except ValueError as exc:
            row.refused = str(exc)
    return rows


def mark(sizing):
    """Notes each row with what sets it apart: best, pick, indistinguishable from the best."""
    first_bet_note = "no run can make its first bet, {n} x {chip} = {bet:g}: above the loss limit"
    if sizing.percentage > 0:
        sizing.row_of(sizing.pick).marks.append(MONTE_CARLO_PICK)
    best = sizing.best if sizing.best is not None and sizing.best[1] > 0 else None
    best_runs = _runs_reaching(best[1]) if best is not None else None
    chips = [r.chip for r in sizing.rows]
    for row in sizing.rows:
        if row.not_tried:
            continue
        if best is not None and row.chip == best[0]:
            row.marks.insert(0, EXACT_BEST)
        elif best is not None and row.chance is not None and chance_to_outscore(
                row.chance, best_runs, wins_ties=chips.index(row.chip) < chips.index(best[0])) >= rules.NOISE_SHARE:
            row.marks.append(WITHIN_NOISE)
        first_bet = rules.SIZING_NUMBERS * row.chip
        if first_bet > sizing.loss_limit:
            row.marks.append(first_bet_note.format(n=rules.SIZING_NUMBERS, chip=row.chip, bet=first_bet))


def sizing_table(sizing):
    table = Table()
    for name, _ in SIZING_COLUMNS:
        table.add_column(name, justify="left" if name in ("chip", "note") else "right")
    for row in sizing.rows:
        if row.not_tried:
            table.add_row(str(row.chip), "-", "-", "-", "-", row.not_tried)
            continue
        score = "-" if row.score is None else f"{row.score} %"
        if row.odds is None:
            table.add_row(str(row.chip), score, row.refused, "-", "-", "; ".join(row.marks))
            continue
        lo, hi = row.odds.score_range
        table.add_row(str(row.chip), score, percent(row.chance), f"{lo} to {hi} %",
                      reporting.amount(row.odds.expected_profit, "+"), "; ".join(row.marks))
    return table


def noise_line(sizing):
    noise = sizing.noise
    if noise is None:
        return None
    return (f"{WITHIN_NOISE}: the chip's 1000-run score beats the exact best chip's (whose score falls "
            f"within {noise[0]} to {noise[1]} % 95 times out of 100) in at least 1 request in 40: "
            "the score cannot tell it from the best.")


# What Halvern_Optimal_Base_Unit scores, whatever the player's own settings.
SIZING_RUN = f"{exact.SIZING_PLAY}, scored over {rules.SCORE_RUNS} simulated runs"


def own_best_line(setup, best, why_not=None):
    """The chip that gives the player's own settings the best exact chance of "Won"."""
    head = f"--- for your own settings ({reporting.settings(setup)}): "
    if best is None:
        return head + f"no chip has exact odds ({why_not})"
    chip, odds = best
    return (head + f"chip {chip} gives the best exact chance, Won {percent(odds.outcomes.get('Won', 0.0))} "
            "(Halvern_Odds.play_odds over the chips)")


def best_line(sizing):
    head = f"--- best exact chance of the sizing run at {sizing.table}: "
    if sizing.best is None:
        return head + f"none (Halvern_Odds.best_base_unit: {sizing.best_refused})"
    chip, chance = sizing.best
    line = head + f"{chip} ({percent(chance)} of runs reach the goal, Halvern_Odds.best_base_unit); "
    if sizing.pick == chip:
        return line + "the Monte-Carlo pick is the same chip"
    pick = sizing.row_of(sizing.pick)
    known = f" (its exact chance {percent(pick.chance)})" if pick.chance is not None else ""
    return line + f"the Monte-Carlo pick, {sizing.pick}, is not it{known}"


def write_sizing_chart(sizing, path):
    """Exact chance per chip, the score's 95 % range as error bars, the score as a marker."""
    fig = reporting.figure(8, 4.8)
    ax = fig.subplots()
    labels = [str(r.chip) for r in sizing.rows]
    solved = [(i, r) for i, r in enumerate(sizing.rows) if r.odds is not None]
    noise = sizing.noise
    if noise is not None:
        ax.axhspan(noise[0], noise[1], color="tab:green", alpha=0.12,
                   label="the exact best chip's 95 % score range")
    if solved:
        xs = [i for i, _ in solved]
        exact = [100 * r.chance for _, r in solved]
        below = [max(0.0, e - r.odds.score_range[0]) for e, (_, r) in zip(exact, solved)]
        above = [max(0.0, r.odds.score_range[1] - e) for e, (_, r) in zip(exact, solved)]
        ax.errorbar(xs, exact, yerr=[below, above], fmt="o", color="tab:blue", capsize=5,
                    label="exact chance, with the score's 95 % range")
    scored = [(i, r.score) for i, r in enumerate(sizing.rows) if r.score is not None]
    if scored:
        ax.scatter([i for i, _ in scored], [s for _, s in scored], marker="x", color="tab:red", zorder=3,
                   label="score (1000 simulated runs)")
    for i, row in enumerate(sizing.rows):
        if row.odds is None:
            ax.annotate("not tried" if row.not_tried else "no exact figure", (i, 0), xytext=(0, 4),
                        textcoords="offset points", ha="center", fontsize="x-small", color="grey", rotation=90)
    ax.set_xticks(range(len(labels)), labels)
    ax.set_xlim(-0.5, len(labels) - 0.5)
    ax.set_ylim(0, 100)
    ax.set_xlabel("chip (base unit)")
    ax.set_ylabel("chance of reaching the goal (%)")
    ax.set_title(f"Sizing at {sizing.table}: balance {reporting.amount(sizing.balance)}, "
                 f"goal {reporting.amount(sizing.goal)}, loss limit {reporting.amount(sizing.loss_limit)}, "
                 f"seed {sizing.seed}", fontsize="medium")
    ax.grid(alpha=0.3)
    ax.legend(loc="best", fontsize="small")
    fig.tight_layout()
    files.write_atomically(path, lambda p: fig.savefig(p, format="png"))


# The odds of one play -----------------------------------------------------------

def describe_play(setup):
    profile = table_mod.PROFILES[setup.table]
    return (f"{reporting.settings(setup)}, base unit {reporting.amount(setup.base_unit)} at "
            f"{setup.table} (chips {list(profile.chips)}, straight-up maximum {profile.maxima[0]}), "
            f"balance {reporting.amount(setup.balance)}, goal {reporting.amount(setup.goal)}, "
            f"loss limit {reporting.amount(setup.loss_limit)}")


def outcome_table(odds):
    table = Table()
    table.add_column("outcome")
    table.add_column("chance", justify="right")
    for outcome in reporting.OUTCOMES:
        table.add_row(outcome, percent(odds.outcomes.get(outcome, 0.0)))
    return table


def play_lines(odds, setup):
    lines = [f"Mean result per play (final balance minus initial): {reporting.amount(odds.expected_profit, '+')}",
             f"Per play (mean): {odds.expected_bets:.1f} bets placed, {odds.expected_spins:.1f} results read; "
             f"{odds.mean_wait:.1f} passes without a real bet after each betting cycle",
             reporting.at_the_table(odds, setup)]
    if odds.chance_bound > 0:
        lines.append(bound_line(odds))
    if setup.mode == "auto":
        lines.append(AUTOMATIC_APPROXIMATION)
    return lines


def bound_line(odds):
    """What the solver vouches for when it did not solve the play outright."""
    return (f"Every chance above is within {odds.chance_bound:.0e} of what the model gives exactly, "
            f"every mean within {odds.mean_bound:.0e} of itself (the solver's bound).")


def write_odds_chart(odds, setup, path, size=(9, 4.8)):
    """The chance of each final balance, with the loss floor, the start and the goal line.

    Each final balance with a chance is a stem with a marker on top: a bar a
    cent wide on an axis a hundred wide would vanish, a marker keeps its
    size at any size of the picture. The most likely one is named."""
    fig = reporting.figure(*size)
    ax = fig.subplots()
    shown = [(b, 100 * c) for b, c in odds.final_balances if c > 0]
    balances = [b for b, _ in shown]
    chances = [c for _, c in shown]
    ax.vlines(balances, 0, chances, color="tab:blue", linewidth=1.2)
    ax.plot(balances, chances, "o", color="tab:blue", markersize=4, label="a final balance and its chance")
    if shown:
        top = max(shown, key=lambda bc: bc[1])
        ax.annotate(f"most likely {reporting.amount(top[0])}: {top[1]:.2f} %", top, xytext=(6, -2),
                    textcoords="offset points", fontsize="small", va="top")
        ax.set_ylim(0, 1.12 * top[1])
    for value, label, colour in ((setup.balance - setup.loss_limit, "loss floor", "tab:red"),
                                 (setup.balance, "start", "grey"),
                                 (setup.balance + setup.goal, "goal line", "tab:green")):
        ax.axvline(value, color=colour, linestyle="--", linewidth=1, label=f"{label} ({reporting.amount(value)})")
    ax.set_xlabel(f"final balance ({table_mod.PROFILES[setup.table].currency})")
    ax.set_ylabel("chance (%)")
    won = odds.outcomes.get("Won", 0.0)
    # Titles wrapped to the picture's width, so that a small one keeps them whole.
    ax.set_title(textwrap.fill(f"Final balance of one play, exactly: Won {percent(won)}, "
                               f"mean result {reporting.amount(odds.expected_profit, '+')}", int(9 * size[0])),
                 fontsize="medium")
    # Between the losses and the wins, where a play seldom ends.
    ax.legend(loc="lower center", fontsize="small" if size[0] >= 6 else "xx-small")
    ax.grid(alpha=0.3)
    fig.suptitle(textwrap.fill(describe_play(setup), int(15 * size[0])), fontsize="x-small")
    fig.tight_layout()
    files.write_atomically(path, lambda p: fig.savefig(p, format="png"))
