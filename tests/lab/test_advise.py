"""advise: the best of a family by exact odds, against a brute force over
play_odds; the loss objective's rule; the ceiling's stop; what --json prints
and what the command refuses."""

import contextlib
import io
import json

import pytest

import Halvern_Odds
from simtable import advice, backtest, cli
from simtable import table as table_mod

DEMO = advice.Money("Classic", 100, 10, 50)


def brute_force(money, settings):
    """play_odds of every setting, called one by one: (setting, won, mean result) or None where refused."""
    profile = table_mod.PROFILES[money.table]
    scored = []
    for s in settings:
        try:
            odds = Halvern_Odds.play_odds(s.base_unit, money.balance, money.goal, money.loss_limit,
                                          s.settings(), profile.maxima[0], chips=list(profile.chips))
        except ValueError:
            scored.append(None)
            continue
        scored.append((s, odds.outcomes["Won"], odds.expected_profit))
    return scored


def first_best(scored, value, allowed=lambda entry: True):
    """The first entry whose value is within the tie of the largest."""
    kept = [e for e in scored if e is not None and allowed(e)]
    if not kept:
        return None
    top = max(value(e) for e in kept)
    return next(e for e in kept if value(e) >= top - advice.TIE)


SMALL_FAMILIES = [
    (DEMO, ("auto",), [1, 2, 5, 12], [(1,), (1, 2), (1, 2, 4), (1, 1, 2, 3)], [0.1, 0.5, 1]),
    (DEMO, ("manual",), [1, 3, 6, 37], [(1,), (1, 3)], [0.1, 0.5]),
    (advice.Money("Mini", 60, 25, 30), ("auto", "manual"), [2, 4, 18], [(1,), (1, 2), (2, 3)], [0.2, 1, 5]),
]


@pytest.fixture(scope="module")
def pool():
    with backtest.executor(2) as (executor, slots):
        yield executor, slots


@pytest.mark.parametrize(("money", "modes", "counts", "progressions", "base_units"), SMALL_FAMILIES)
def test_the_search_finds_what_brute_force_finds(pool, money, modes, counts, progressions, base_units):
    settings = advice.family(modes, counts, progressions, base_units)
    manual_variants = sum(2 if c <= 36 else 1 for c in counts) if "manual" in modes else 0
    auto_variants = len(counts) if "auto" in modes else 0
    assert len(settings) == (auto_variants + manual_variants) * len(progressions) * len(base_units)
    executor, slots = pool
    scored = brute_force(money, settings)

    found = advice.search(money, settings, pool=executor, slots=slots)
    expected = first_best(scored, lambda e: e[1])
    assert found.best_setting[0] == expected[0]
    assert found.best_setting[1].won == expected[1]
    assert len(found.scored) == len(settings) and found.complete and not found.stopped_at_ceiling
    assert [odds.won if odds else None for _, odds in found.scored] == [e[1] if e else None for e in scored]

    # The least mean loss among the settings that win at least the median chance.
    floor = sorted(e[1] for e in scored if e is not None)[len(scored) // 2]
    by_loss = advice.search(money, settings, objective="loss", min_won=floor, pool=executor, slots=slots)
    expected = first_best(scored, lambda e: e[2], lambda e: e[1] >= floor)
    assert by_loss.best_setting[0] == expected[0]
    assert by_loss.best_setting[1].won >= floor


def test_a_setting_at_the_ceiling_ends_the_search():
    # One chip of balance at a table of 1 chips: a straight-up bet wins the goal of 35 or
    # loses everything, and the first manual setting plays just that.
    money = advice.Money("Salon", 1, 35, 1)
    settings = advice.family(("manual",), [1, 2, 3], [(1,), (1, 2)], [1])
    found = advice.search(money, settings)
    assert found.stopped_at_ceiling and len(found.scored) < len(settings)
    assert found.best_setting[1].won == pytest.approx(1 / 37, abs=1e-15) == found.ceiling
    expected = first_best(brute_force(money, settings), lambda e: e[1])
    assert found.best_setting[0] == expected[0]


def test_a_floor_above_the_ceiling_needs_no_search():
    settings = advice.family(("auto",), [3, 5], [(1,)], [0.1])
    found = advice.search(DEMO, settings, objective="loss", min_won=0.83)
    assert found.ceiling < 0.83 and found.scored == [] and found.best is None


def run_cli(*argv):
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        status = cli.main(["advise", *argv])
    return status, out.getvalue()


@pytest.mark.parametrize(("yours", "expected_yours"), [
    ((), None),
    (("--numbers", "0, 7, 9", "--progression", "1,2", "--base-unit", "0.5"),
     {"mode": "manual", "numbers": [0, 7, 9], "progression": [1.0, 2.0], "base_unit": 0.5}),
    (("--count", "4"), {"mode": "auto", "count": 4, "progression": [1.0], "base_unit": 0.1}),
])
def test_json_holds_the_best_yours_and_the_bounds(tmp_path, yours, expected_yours):
    status, printed = run_cli("--counts", "2-3", "5", "--progressions", "1", "1,2", "--base-units", "0.1", "1",
                              "--workers", "1", "--seed", "7", "--out", str(tmp_path), "--json", *yours)
    assert status == 0
    answer = json.loads(printed)
    figures = {"won", "expected_profit", "expected_wagered"}
    assert answer["family"] == 3 * 2 * 2 and answer["searched"] == answer["family"]
    assert set(answer["best"]) == {"mode", "count", "progression", "base_unit"} | figures
    ceiling = Halvern_Odds.ceiling(100, 10, 50, chips=list(table_mod.PROFILES["Classic"].chips),
                                   maxima=list(table_mod.PROFILES["Classic"].maxima))
    assert answer["ceiling"] == ceiling.probability and answer["fair_bound"] == pytest.approx(50 / 60)
    assert 0 < answer["best"]["won"] <= answer["ceiling"]
    best = answer["best"]
    odds = Halvern_Odds.play_odds(best["base_unit"], 100, 10, 50, [True, best["count"], best["progression"]],
                                  100, chips=list(table_mod.PROFILES["Classic"].chips))
    assert [best["won"], best["expected_profit"], best["expected_wagered"]] == [
        odds.outcomes["Won"], odds.expected_profit, odds.expected_wagered]
    if expected_yours is None:
        assert answer["yours"] is None
    else:
        assert {k: answer["yours"][k] for k in expected_yours} == expected_yours
        assert set(answer["yours"]) == set(expected_yours) | figures
    assert (tmp_path / "advise.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


@pytest.mark.parametrize(("argv", "words"), [
    (["--counts", "0-3"], "--counts"),
    (["--counts", "5-2"], "empty range"),
    (["--count", "3", "--numbers", "1,2"], "not both"),
    (["--min-won", "0.5"], "--objective loss"),
    (["--objective", "loss", "--min-won", "1.5"], "not a chance"),
    (["--progressions", "1", "2,x"], "--progressions"),
    (["--goal", "0.05"], "--base-units"),
])
def test_bad_options_are_refused_before_anything_runs(tmp_path, capsys, argv, words):
    with pytest.raises(SystemExit) as exited:
        cli.main(["advise", "--out", str(tmp_path / "out"), *argv])
    assert exited.value.code == 2
    error = capsys.readouterr().err.strip().splitlines()[-1]
    assert words in error
    assert not (tmp_path / "out").exists()


def test_advise_without_a_seed_draws_one_and_runs(tmp_path):
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        status = cli.main(["advise", "--counts", "1", "--progressions", "1", "--base-units", "0.5",
                           "--workers", "1", "--out", str(tmp_path), "--json"])
    assert status == 0
    answer = json.loads(out.getvalue())
    assert isinstance(answer["sizing"]["seed"], int)
    assert answer["searched"] == answer["family"] == 1
