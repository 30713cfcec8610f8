"""The wheel check: its statistics against scipy's on the same counts, its runs test against
every arrangement of a short sequence, and its verdicts on a biased wheel and a fair one."""

import itertools
import json
import math

import numpy as np
import pytest
from scipy import stats

from simtable import cli, wheel_check

LEVEL = 0.01


def spins_of(weights, n, seed):
    rng = np.random.default_rng(seed)
    return rng.choice(37, size=n, p=np.asarray(weights) / np.sum(weights))


def biased(n=100_000, number=17, bias=1.5, seed=2024):
    weights = np.ones(37)
    weights[number] = bias
    return spins_of(weights, n, seed)


def test_the_counts_and_their_splits_are_tested_as_scipy_tests_them():
    results = biased(20_000)
    check = wheel_check.check(results, level=LEVEL)
    counts = np.bincount(results, minlength=37)
    assert check.counts == tuple(counts) and check.spins == 20_000
    chi, p = stats.chisquare(counts)
    assert check.chi_square == pytest.approx(chi, rel=1e-12) and check.p_value == pytest.approx(p, rel=1e-9)
    dozens = next(g for g in check.groups if g.name == "dozens")
    observed = [counts[1:13].sum(), counts[13:25].sum(), counts[25:37].sum(), counts[0]]
    chi, p = stats.chisquare(observed, np.array([12, 12, 12, 1]) * 20_000 / 37)
    assert [s.count for s in dozens.shares] == observed
    assert (dozens.chi_square, dozens.p_value) == (pytest.approx(chi), pytest.approx(p))
    sectors = next(g for g in check.groups if g.name == "sectors")
    assert sorted(n for s in sectors.shares for n in s.numbers) == list(range(37))
    most, least = check.extremes
    assert most[0][0] == 17 and most[0][2] == pytest.approx((counts[17] - 20_000 / 37)
                                                           / math.sqrt(20_000 * (1 / 37) * (36 / 37)))
    assert least[0][1] == counts.min()


@pytest.mark.parametrize("results", [
    [1, 2, 3, 4, 5, 6, 7],
    [1, 3, 0, 2, 4, 5, 0, 0, 7, 8, 9, 10],
    [0, 19, 18, 21, 0, 32, 15, 0],
], ids=["no-zero", "zeros-between", "zeros-at-the-ends"])
def test_the_runs_test_has_the_mean_and_variance_of_every_arrangement(results):
    # Under a fair wheel, given each segment's colours, every order within a
    # segment is equally likely: the runs over all of them give the exact moments.
    red = np.zeros(37, dtype=bool)
    red[sorted(wheel_check.RED)] = True
    segments, current = [], []
    for n in results + [0]:
        if n == 0:
            segments.append(current)
            current = []
        else:
            current.append(n)
    runs = []
    for orders in itertools.product(*(set(itertools.permutations(s)) for s in segments)):
        arranged = []
        for order in orders:
            arranged += list(order) + [0]
        runs.append(wheel_check.runs_test("colour", arranged, red).runs)
    found = wheel_check.runs_test("colour", results, red)
    assert found.expected == pytest.approx(np.mean(runs))
    assert found.variance == pytest.approx(np.var(runs))


def test_a_biased_wheel_is_found_and_a_fair_one_is_not():
    found = wheel_check.check(biased(), level=LEVEL)
    assert not found.fair and found.p_value < LEVEL
    assert found.extremes[0][0][0] == 17 and found.extremes[0][0][2] > 5
    fair = wheel_check.check(spins_of(np.ones(37), 100_000, seed=2024), level=LEVEL)
    assert fair.fair and fair.p_value >= LEVEL
    assert all(r.p_value >= LEVEL for r in fair.runs)
    # Alternating colours, never a streak: the runs test sees what the counts cannot.
    alternating = np.tile([1, 2], 5000)
    check = wheel_check.check(alternating, level=LEVEL)
    assert check.runs[0].z > 10 and check.runs[0].p_value < LEVEL


def test_the_spins_to_detect_a_bias_detect_it_with_the_power_asked():
    detection = wheel_check.spins_to_detect(1.5, 0.8, LEVEL)
    chances = wheel_check.biased_chances(1.5)
    rng = np.random.default_rng(7)
    critical = stats.chi2.isf(LEVEL, 36)

    def detected(n, trials=4000):
        counts = rng.multinomial(n, chances, size=trials)
        chi = ((counts - n / 37) ** 2 / (n / 37)).sum(axis=1)
        return np.mean(chi > critical)

    # The noncentral chi-square runs a few points high for a bias this size
    # (simulated: 0.77 where it says 0.80); 4000 trials add under 0.01 of noise.
    assert 0.74 <= detected(detection.spins) <= 0.82
    assert detected(detection.spins // 2) < 0.5
    assert wheel_check.spins_to_detect(2.0, 0.8, LEVEL).spins < detection.spins


CHANCES = {"Won": 0.6, "Lost": 0.38, "Table Limit": 0.017, "Tied": 0.003}


@pytest.mark.parametrize("counts, fits, pooled", [
    # Tied is too rare to test alone, so it joins the least likely outcome kept.
    ({"Won": 600, "Lost": 385, "Table Limit": 12, "Tied": 3}, True, ("Table Limit", "Tied")),
    ({"Won": 520, "Lost": 480}, False, ("Table Limit", "Tied")),
    # Enough plays for every outcome to be tested alone.
    ({"Won": 3000, "Lost": 1880, "Table Limit": 100, "Tied": 20}, True, ()),
    ({"Won": 3000, "Lost": 1900, "Table Limit": 60, "Tied": 40}, False, ()),
])
def test_outcomes_are_fitted_to_their_exact_chances(counts, fits, pooled):
    fit = wheel_check.outcome_fit(counts, CHANCES, LEVEL)
    assert fit.fits is fits and sorted(fit.pooled) == sorted(pooled)
    plays = sum(counts.values())
    kept = [o for o in CHANCES if o not in pooled]
    rest = [[sum(counts.get(o, 0) for o in pooled)], [plays * sum(CHANCES[o] for o in pooled)]] if pooled \
        else [[], []]
    chi, p = stats.chisquare([counts.get(o, 0) for o in kept] + rest[0],
                             [plays * CHANCES[o] for o in kept] + rest[1])
    assert (fit.chi_square, fit.p_value) == (pytest.approx(chi), pytest.approx(p))


def test_the_wheel_command_prints_json_and_draws_its_chart(tmp_path, capsys):
    path = tmp_path / "spins.csv"
    results = biased(100_000)
    path.write_text("time,number\n" + "".join(f"{i},{n:02d}\n" for i, n in enumerate(results)))
    chart = tmp_path / "wheel.png"
    code = cli.main(["wheel", str(path), "--json", "--chart", str(chart)])
    figures = json.loads(capsys.readouterr().out)
    assert code == 1  # the wheel is not fair
    assert figures["spins"] == 100_000 and figures["counts"] == np.bincount(results, minlength=37).tolist()
    chi, p = stats.chisquare(figures["counts"])
    assert (figures["chi_square"], figures["p_value"]) == (pytest.approx(chi), pytest.approx(p))
    assert chart.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
