"""The simulated host's exact odds on the command line: the sizing beside its
score, the odds of a player's own settings, their charts and refusals."""

import itertools
import math
import random
import re

import pytest

import Halvern
import Halvern_Odds
from simtable import cli, options, play, table

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
CLASSIC = table.PROFILES["Classic"]


def table_rows(out):
    """The cells of the rich table in out: {header: cell} per row."""
    lines = out.splitlines()
    header = next(line for line in lines if line.startswith("┃"))
    names = [cell.strip() for cell in header.strip("┃").split("┃")]
    return [dict(zip(names, (cell.strip() for cell in line.strip("│").split("│"))))
            for line in lines if line.startswith("│")]


def number(cell):
    """The figure in a cell such as "76.57 %", "-1.08" or "+0.00"."""
    return float(re.fullmatch(r"([+-]?\d+(?:\.\d+)?)( %)?", cell).group(1))


def chart_of(out, what):
    path = re.search(rf"^--- chart of {what}: (.+)$", out, re.M).group(1)
    with open(path, "rb") as f:
        assert f.read(8) == PNG_SIGNATURE
    return path


def run(capsys, *argv):
    assert cli.main(list(argv)) == 0
    return capsys.readouterr().out


# The sizing ------------------------------------------------------------------

def score_beats(p, q, runs=1000, ties=False):
    """The chance that a score of `runs` runs at chance p comes out above one
    at chance q (or equal to it, with ties)."""
    def pmf(c):
        return [math.comb(runs, k) * c ** k * (1 - c) ** (runs - k) for k in range(runs + 1)]
    a, at_most = pmf(p), list(itertools.accumulate(pmf(q)))
    return math.fsum(a[k] * at_most[k if ties else k - 1] for k in range(0 if ties else 1, runs + 1))


AMOUNTS = (100, 10, 50)  # balance, goal, loss limit: two chips within noise of each other


def tried(chip):
    balance, goal, loss = AMOUNTS
    return chip <= goal and chip <= balance and chip <= loss


def scores_drawn_anew(seed):
    """The request's scores, drawn again: each tried chip in the table's order from the seeded generator."""
    random.seed(seed)
    return {chip: Halvern.Halvern_Percentage(chip, *AMOUNTS, True) for chip in CLASSIC.chips if tried(chip)}


# seed 0: the score picks the exact best chip; seed 2: it picks the other one within noise.
@pytest.mark.parametrize("seed, pick_is_best", [(0, True), (2, False)])
def test_size_shows_score_and_exact_odds_per_chip_and_marks_what_the_score_cannot_tell_apart(
        tmp_path, capsys, seed, pick_is_best):
    balance, goal, loss = AMOUNTS
    out = run(capsys, "size", "--seed", str(seed), "--balance", str(balance), "--goal", str(goal),
              "--loss-limit", str(loss), "--data", str(tmp_path))
    rows = {row["chip"]: row for row in table_rows(out)}
    assert list(rows) == [str(c) for c in CLASSIC.chips]

    scores = scores_drawn_anew(seed)
    odds = {chip: Halvern_Odds.sizing_odds(chip, *AMOUNTS) for chip in scores}
    chances = [odds[c].probability if c in odds else 0.0 for c in CLASSIC.chips]
    best = CLASSIC.chips[chances.index(max(chances))]
    lo, hi = odds[best].score_range
    p_best = odds[best].probability
    # A chip within the noise outscores the best in at least 1 request in 40,
    # the earlier of the two winning a tie.
    within = {c for c in odds if c != best and score_beats(
        odds[c].probability, p_best, ties=CLASSIC.chips.index(c) < CLASSIC.chips.index(best)) >= 0.025}
    # The amounts hold both sides of the rule: a chip within the noise and tried chips beyond it.
    assert within and set(odds) - within - {best}

    pick, percentage = max(scores.items(), key=lambda item: item[1])  # the earliest of equal best
    assert (pick == best) is pick_is_best
    for chip in CLASSIC.chips:
        row = rows[str(chip)]
        if chip not in odds:
            assert row["note"].startswith("not tried: larger than the")
            assert {row[k] for k in ("score", "exact chance", "score's 95 % range", "mean result")} == {"-"}
            continue
        assert number(row["score"]) == scores[chip]
        assert number(row["exact chance"]) == pytest.approx(100 * odds[chip].probability, abs=0.005)
        assert row["score's 95 % range"] == "{} to {} %".format(*odds[chip].score_range)
        assert number(row["mean result"]) == pytest.approx(odds[chip].expected_profit, abs=0.005)
        marks = set(row["note"].split("; "))
        assert ("exact best" in marks) == (chip == best), chip
        assert ("within the noise of the exact best" in marks) == (chip in within), chip
        assert ("Monte-Carlo pick" in marks) == (chip == pick), chip
    assert f"(whose score falls within {lo} to {hi} % 95 times out of 100)" in out

    # The request's own answer is what it would be without the table around it.
    assert cli.size("Classic", *AMOUNTS, seed) == (pick, percentage)
    assert f"--- optimal base unit at Classic: {pick} ({percentage}% of simulated runs" in out
    line = next(line for line in out.splitlines() if line.startswith("--- best exact chance"))
    assert line.startswith(f"--- best exact chance of the sizing run at Classic: {best} "
                           f"({100 * max(chances):.2f} % of runs")
    assert line.endswith("the Monte-Carlo pick is the same chip" if pick_is_best else
                         f"the Monte-Carlo pick, {pick}, is not it "
                         f"(its exact chance {100 * odds[pick].probability:.2f} %)")
    assert chart_of(out, "the chips") == str(tmp_path / "sizing.png")


def test_a_chip_the_exact_solver_refuses_shows_its_message_and_the_score_still_stands(tmp_path, capsys):
    balance = 100.005  # not whole cents: the Monte-Carlo runs take it, the exact solver does not
    with pytest.raises(ValueError) as refusal:
        Halvern_Odds.sizing_odds(0.1, balance, 10, 50)
    chart = tmp_path / "elsewhere" / "chips.png"
    out = run(capsys, "size", "--seed", "2", "--balance", str(balance), "--chart", str(chart))
    rows = table_rows(out)
    tried_rows = [row for row in rows if not row["note"].startswith("not tried")]
    assert tried_rows and all(row["exact chance"] == str(refusal.value) for row in tried_rows)
    assert all(row["score"] != "-" for row in tried_rows)
    assert "--- optimal base unit at Classic: " in out
    assert ("--- best exact chance of the sizing run at Classic: none "
            f"(Halvern_Odds.best_base_unit: {refusal.value})") in out
    assert chart_of(out, "the chips") == str(chart)


def test_size_help_says_what_each_column_means(tmp_path, capsys):
    headers = list(table_rows(run(capsys, "size", "--seed", "1", "--data", str(tmp_path)))[0])
    with pytest.raises(SystemExit):
        cli.main(["size", "--help"])
    text = " ".join(capsys.readouterr().out.split())
    assert all(f"{name}: " in text for name in headers), headers


# The odds of a play ---------------------------------------------------------------

ODDS_CASES = [
    [],  # the defaults: automatic, five numbers, flat stakes
    ["--count", "3", "--progression", "1,2,4", "--base-unit", "0.5", "--goal", "25"],
    ["--mode", "manual", "--numbers", "3, 17, 25", "--progression", "1,2,3,4", "--table", "Mini",
     "--base-unit", "0.2", "--balance", "200", "--loss-limit", "30"],
    ["--progression", "1,2,4,8,16", "--base-unit", "1", "--table", "Salon", "--loss-limit", "100"],
    # Solved iteratively: the page states the bound the solver proved.
    ["--count", "1", "--progression", "1,2,4,8", "--base-unit", "0.5", "--balance", "500", "--goal", "250",
     "--loss-limit", "500"],
]


def setup_of(argv):
    parser = cli.parser()
    args = parser.parse_args(["odds", *argv])
    options.check(parser, args)  # the base unit left out: the table's smallest chip
    return play.Setup(mode=args.mode, count=args.count, numbers=args.numbers, progression=args.progression,
                      base_unit=args.base_unit, balance=args.balance, goal=args.goal,
                      loss_limit=args.loss_limit, table=args.table)


@pytest.mark.parametrize("argv", ODDS_CASES, ids=lambda a: " ".join(a) or "defaults")
def test_odds_shows_the_exact_outcomes_of_the_players_settings(tmp_path, capsys, argv):
    out = run(capsys, "odds", *argv, "--data", str(tmp_path))
    setup = setup_of(argv)
    profile = table.PROFILES[setup.table]
    want = Halvern_Odds.play_odds(setup.base_unit, setup.balance, setup.goal, setup.loss_limit,
                                  Halvern.process_halvern_data(setup.form()), profile.maxima[0],
                                  chips=list(profile.chips))
    shown = {row["outcome"]: number(row["chance"]) for row in table_rows(out)}
    assert list(shown) == ["Won", "Lost", "Tied", "Table Limit"]
    for word, chance in shown.items():
        assert chance == pytest.approx(100 * want.outcomes[word], abs=0.005), word
    mean = re.search(r"^Mean result per play \(final balance minus initial\): ([+-]\d+\.\d\d)$", out, re.M)
    assert float(mean.group(1)) == pytest.approx(want.expected_profit, abs=0.005)
    bets, spins, wait = map(float, re.search(
        r"^Per play \(mean\): (\S+) bets placed, (\S+) results read; (\S+) passes", out, re.M).groups())
    assert (bets, spins, wait) == pytest.approx((want.expected_bets, want.expected_spins, want.mean_wait), abs=0.05)
    assert ("Automatic mode: the results that stand in the repeater window" in out) == (setup.mode == "auto")
    bound = re.search(r"^Every chance above is within (\S+) of what the model gives exactly, "
                      r"every mean within (\S+) of itself", out, re.M)
    if want.chance_bound > 0:
        assert (float(bound.group(1)), float(bound.group(2))) == pytest.approx(
            (want.chance_bound, want.mean_bound), rel=0.5)
    else:
        assert bound is None
    assert chart_of(out, "the final balances") == str(tmp_path / "odds.png")


@pytest.mark.parametrize("argv", [
    ["--balance", "100.001"],
    # Two million balances between floor and goal line, in steps of 0.10: more than the solver takes on.
    ["--balance", "100000", "--goal", "100000", "--loss-limit", "100000", "--progression", "1,2,3"],
], ids=["not whole cents", "too large"])
def test_odds_the_solver_refuses_end_with_its_message_and_status_2(tmp_path, capsys, argv):
    setup = setup_of(argv)
    with pytest.raises(ValueError) as refusal:
        Halvern_Odds.play_odds(setup.base_unit, setup.balance, setup.goal, setup.loss_limit,
                               Halvern.process_halvern_data(setup.form()), CLASSIC.maxima[0],
                               chips=list(CLASSIC.chips))
    with pytest.raises(SystemExit) as exit_:
        cli.main(["odds", *argv, "--data", str(tmp_path / "out")])
    assert exit_.value.code == 2
    err = capsys.readouterr().err
    # One line, no usage block before it.
    assert err == ("python -m simtable odds: error: play_odds does not cover these settings: "
                   f"{refusal.value} (see python -m simtable odds --help)\n")
    assert not (tmp_path / "out").exists()




def test_a_chip_whose_score_often_beats_the_best_chips_score_is_marked_within_the_noise(tmp_path, capsys):
    # Both chips' scores are noisy: a chip just outside the best chip's own
    # range still outscores it in several requests out of a hundred, so the
    # request can pick it and 1000 runs cannot tell the two apart.
    balance, goal, loss = 100, 10, 100
    out = run(capsys, "size", "--seed", "0", "--balance", str(balance), "--goal", str(goal),
              "--loss-limit", str(loss), "--data", str(tmp_path))
    rows = {row["chip"]: row for row in table_rows(out)}
    chances = {chip: Halvern_Odds.sizing_odds(chip, balance, goal, loss).probability
               for chip in CLASSIC.chips if chip <= min(balance, goal, loss)}
    best = max(chances, key=chances.get)
    rivals = [chip for chip, p in chances.items() if chip != best and score_beats(p, chances[best]) >= 0.025]
    assert rivals
    for chip in rivals:
        assert "within the noise of the exact best" in rows[str(chip)]["note"].split("; "), (
            chip, score_beats(chances[chip], chances[best]))


@pytest.mark.parametrize("size", [(9, 4.8), (4, 3)])
def test_the_odds_chart_shows_every_final_balance_that_has_a_chance(monkeypatch, tmp_path, size):
    from simtable import files, odds, odds_report

    drawn = []
    monkeypatch.setattr(files, "write_atomically", lambda path, write: drawn.append(path))
    setup = play.Setup()
    exact, _ = odds.of_play(setup)
    figures = []
    monkeypatch.setattr(odds_report.reporting, "figure",
                        lambda *a, _made=odds_report.reporting.figure: figures.append(_made(*a)) or figures[-1])
    odds_report.write_odds_chart(exact, setup, tmp_path / "odds.png", size=size)
    ax = figures[0].axes[0]
    # A marker of a fixed size on every final balance with a chance, the smallest and the most likely too.
    markers = [line for line in ax.lines if line.get_marker() == "o"][0]
    with_chance = [(b, 100 * c) for b, c in exact.final_balances if c > 0]
    assert list(markers.get_xdata()) == [b for b, _ in with_chance]
    assert list(markers.get_ydata()) == pytest.approx([c for _, c in with_chance])
    assert markers.get_markersize() >= 3
    top = max(c for _, c in with_chance)
    assert ax.get_ylim()[1] > top and any(f"{top:.2f} %" in t.get_text() for t in ax.texts)


def test_size_says_which_run_it_scores_and_the_best_chip_for_the_players_own_settings(tmp_path, capsys):
    argv = ["--mode", "manual", "--numbers", "3, 17", "--progression", "1,2", "--balance", "100", "--goal", "20",
            "--loss-limit", "40"]
    out = run(capsys, "size", *argv, "--seed", "1", "--data", str(tmp_path))
    assert "the sizing scores the host's own sizing run (13 numbers at one base unit each" in out
    won = {}
    for chip in CLASSIC.chips:
        try:
            won[chip] = Halvern_Odds.play_odds(chip, 100, 20, 40, [False, [3, 17], [1.0, 2.0]], CLASSIC.maxima[0],
                                               chips=list(CLASSIC.chips)).outcomes["Won"]
        except ValueError:
            continue
    best = max(won, key=won.get)  # the earliest of equal ones
    assert (f"--- for your own settings (manual, numbers [3, 17], progression [1.0, 2.0]): chip {best} gives "
            f"the best exact chance, Won {100 * won[best]:.2f} %") in out
