"""What a backtest on a spins file says of the file: the plays it held, and whether the
plays' outcomes fit a fair wheel's.

Reports only: the runner says how its plays lay in the file, a stride
between their starts (they overlap) or none (each started where the last
ended, and the chain got as far as its next start)."""

from simtable import rules, wheel_check


def layout(spins_file, stride):
    """How the plays lie in the file."""
    if stride is None:
        return (f"each play starting where the last ended, after {rules.RESULTS_READ_AT_START} results for "
                "the display (no two plays share a result)")
    return (f"a play starting every {stride} results; the plays OVERLAP (each runs on until it stops, "
            "over the results of the plays after it), so they are not independent")


def header(spins_file, stride, where):
    what = f"column {spins_file.column_name!r} of " if spins_file.column_name else ""
    return (f"=== backtest on {what}{spins_file.path} ({spins_file.count:,} results): "
            f"{layout(spins_file, stride)}; {where} ===")


def held_line(spins_file, rows, next_start=None):
    """How many plays the file held; next_start, for plays each where the last ended, is where they got to."""
    ended = sum(1 for r in rows if r.reached_spins)
    unrecorded = sum(1 for r in rows if r.file_end)
    line = f"The file held {len(rows)} plays"
    if next_start is not None:
        unused = spins_file.count - min(spins_file.count, next_start)
        line += f"; {unused} results at its end were left for no play" if unused else ""
    if ended:
        line += (f"; {ended} ended at the file's end, the table closing because it had no result "
                 "left for the next spin")
    if unrecorded:
        line += (f" ({unrecorded} of them between bets, so the strategy saved no record: "
                 "no ledger to compare)")
    return line + "."


def fit_line(rows, odds, stride=None, level=wheel_check.DEFAULT_LEVEL):
    """Whether the outcomes of the plays that ran to a stop of their own fit the exact odds."""
    if stride is not None:
        return ("Fair wheel: not tested (overlapping plays are not independent; "
                "without --stride each result is played once).")
    finished = [r for r in rows if not r.reached_spins]
    counts = {}
    for r in finished:
        counts[r.outcome] = counts.get(r.outcome, 0) + 1
    fit = wheel_check.outcome_fit(counts, dict(odds.outcomes), level)
    if fit is None:
        return f"Fair wheel: too few plays ({len(finished)} stopped on their own) to test the outcomes."
    pooled = f"; {', '.join(fit.pooled)} pooled, too rare alone" if fit.pooled else ""
    verdict = "fit" if fit.fits else "do NOT fit"
    return (f"Fair wheel: the outcomes of the {len(finished)} plays that stopped on their own {verdict} "
            f"the exact odds at level {level:g} (chi-square {fit.chi_square:.2f} on {fit.dof} degrees of "
            f"freedom, p = {fit.p_value:.3g}{pooled}); plays cut short by the file's end are left out.")
