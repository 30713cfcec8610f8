"""What a backtest on a spins file says of the file: the plays it held, and whether the
plays' outcomes fit a fair wheel's."""

from simtable import spins_runs, wheel_check
from simtable.spins_file import DISPLAYED


def layout(job):
    """How the job's plays lie in the file."""
    spins = job.setup.spins_file
    if isinstance(job, spins_runs.Chain):
        return (f"each play starting where the last ended, after {DISPLAYED} results for the display "
                f"(no two plays share a result)")
    stride = job.seeds[1] - job.seeds[0] if len(job.seeds) > 1 else spins.count
    return (f"a play starting every {stride} results; the plays OVERLAP (each runs on until it stops, "
            "over the results of the plays after it), so they are not independent")


def header(job, where):
    spins = job.setup.spins_file
    what = f"column {spins.column_name!r} of " if spins.column_name else ""
    return f"=== backtest on {what}{spins.path} ({spins.count:,} results): {layout(job)}; {where} ==="


def held_line(job, rows):
    spins = job.setup.spins_file
    ended = sum(1 for r in rows if r.reached_spins)
    unrecorded = sum(1 for r in rows if r.file_end)
    line = f"The file held {len(rows)} plays"
    if isinstance(job, spins_runs.Chain):
        unused = spins.count - min(spins.count, spins_runs.consumed(rows))
        line += f"; {unused} results at its end were left for no play" if unused else ""
    if ended:
        line += (f"; {ended} ended at the file's end, the table closing because it had no result "
                 "left for the next spin")
    if unrecorded:
        line += (f" ({unrecorded} of them between bets, so the strategy saved no record: "
                 "no ledger to compare)")
    return line + "."


def fit_line(job, rows, odds, level=wheel_check.DEFAULT_LEVEL):
    """Whether the outcomes of the plays that ran to a stop of their own fit the exact odds."""
    if not isinstance(job, spins_runs.Chain):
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
