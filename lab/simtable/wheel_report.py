"""The wheel check on the terminal, as JSON, and as a chart of the counts.

Reports only: the command line runs the check and hands it here."""

from simtable import files, reporting, wheel_check


def _p(p):
    return f"{p:.3g}"


def lines(check, path):
    """What the check found, a few lines a part."""
    verdict = ("fits a fair wheel" if check.fair else "does NOT fit a fair wheel")
    out = [f"=== wheel: {check.spins:,} spins of {path} ===",
           f"Counts per number (a fair wheel: {check.spins / wheel_check.NUMBERS:.1f} each): "
           + " ".join(f"{n}:{c}" for n, c in enumerate(check.counts)),
           f"Chi-square of the counts: {check.chi_square:.2f} on {wheel_check.NUMBERS - 1} degrees of freedom, "
           f"p = {_p(check.p_value)}: at level {check.level:g} the wheel {verdict}."]
    most, least = check.extremes
    out.append("Most frequent: " + ", ".join(f"{n} ({c}, z {z:+.2f})" for n, c, z in most)
               + "; least frequent: " + ", ".join(f"{n} ({c}, z {z:+.2f})" for n, c, z in least))
    for group in check.groups:
        parts = "; ".join(f"{s.name} {s.count} ({s.count / check.spins:.2%}, expected {s.expected:.0f}, "
                          f"z {s.z:+.2f})" for s in group.shares)
        out.append(f"{group.name.capitalize()}: {parts}; chi-square {group.chi_square:.2f}, p = {_p(group.p_value)}")
    order = " ".join(f"{n}:{check.counts[n]}" for n in wheel_check.WHEEL_ORDER)
    out.append(f"In wheel order: {order}")
    for runs in check.runs:
        out.append(f"Runs of {runs.name} (zero breaks a run): {runs.runs:,} against {runs.expected:,.1f} expected, "
                   f"z {runs.z:+.2f}, p = {_p(runs.p_value)}"
                   + ("" if runs.p_value >= check.level else f": NOT as a fair wheel's at level {check.level:g}"))
    d = check.detection
    out.append(f"To detect one number at {d.bias:g} times its weight with a chance of {d.power:.0%} at level "
               f"{d.level:g}, the chi-square test needs {d.spins:,} spins; this file holds {check.spins:,}.")
    return out


def as_json(check, chart):
    return {
        "spins": check.spins, "counts": list(check.counts), "chi_square": check.chi_square,
        "p_value": check.p_value, "level": check.level, "fair": check.fair,
        "most_frequent": [{"number": n, "count": c, "z": z} for n, c, z in check.extremes[0]],
        "least_frequent": [{"number": n, "count": c, "z": z} for n, c, z in check.extremes[1]],
        "groups": {g.name: {"chi_square": g.chi_square, "p_value": g.p_value,
                            "shares": [{"name": s.name, "numbers": list(s.numbers), "count": s.count,
                                        "expected": s.expected, "z": s.z} for s in g.shares]}
                   for g in check.groups},
        "runs": {r.name: {"runs": r.runs, "expected": r.expected, "variance": r.variance, "z": r.z,
                          "p_value": r.p_value} for r in check.runs},
        "spins_to_detect": {"bias": check.detection.bias, "power": check.detection.power,
                            "level": check.detection.level, "spins": check.detection.spins},
        "chart": str(chart),
    }


def write_chart(check, path):
    """The counts in number order and in wheel order, with the band all 37 counts of a fair
    wheel stay within but with chance level."""
    low, high = wheel_check.fair_band(check.spins, check.level)
    fig = reporting.figure(12, 6)
    by_number, by_wheel = fig.subplots(2, 1)
    colour = ["tab:green" if n == 0 else "tab:red" if n in wheel_check.RED else "black"
              for n in range(wheel_check.NUMBERS)]
    for ax, order, what in ((by_number, range(wheel_check.NUMBERS), "number"),
                            (by_wheel, wheel_check.WHEEL_ORDER, "pocket, in wheel order")):
        ax.bar(range(wheel_check.NUMBERS), [check.counts[n] for n in order], color=[colour[n] for n in order])
        ax.axhspan(low, high, color="tab:blue", alpha=0.15, zorder=0,
                   label=f"a fair wheel's 37 counts all stay here but with chance {check.level:g}")
        ax.axhline(check.spins / wheel_check.NUMBERS, color="tab:blue", linewidth=0.9)
        ax.set_xticks(range(wheel_check.NUMBERS), [str(n) for n in order], fontsize="x-small")
        ax.set_xlabel(what)
        ax.set_ylabel("spins")
        top = max(max(check.counts), high)
        ax.set_ylim(max(0, 2 * low - high), top + (high - low) * 0.3 + 1)
    by_number.legend(loc="upper right", fontsize="small")
    fig.suptitle(f"{check.spins:,} spins: chi-square {check.chi_square:.1f}, p = {_p(check.p_value)}",
                 fontsize="medium")
    fig.tight_layout()
    files.write_atomically(path, lambda p: fig.savefig(p, format="png"))

