"""The odds of a play against many whole plays of the strategy at the simulated
table, in both modes, with the table's dummies: every outcome's chance lies
within the plays' 95 % interval, and the mean bets and passes within three
standard errors of the plays' means."""

import collections
import dataclasses
import math

import pytest

import Halvern
import Halvern_Odds
from simtable import play

PLAYS = 500
SETTINGS = [
    dict(mode="auto", count=5, progression="1,2,3", base_unit=0.1, balance=20, goal=2, loss_limit=5),
    dict(mode="manual", numbers="0,7,21,32", progression="1,2", base_unit=0.1, balance=30, goal=3, loss_limit=6),
    dict(mode="auto", count=1, progression="1,2,4", base_unit=0.2, balance=20, goal=3, loss_limit=4),
    # The third stake per number is above the table's maximum of 100.
    dict(mode="manual", numbers="5,10,15", progression="1,2,150", base_unit=1, balance=500, goal=20, loss_limit=499),
]


@dataclasses.dataclass
class Plays:
    outcomes: collections.Counter
    passes: list
    bets: list


def many_plays(settings, seeds):
    """Plays the settings once per seed at a table that never stops dealing."""
    plays = Plays(collections.Counter(), [], [])
    for seed in seeds:
        summary = play.run(play.Setup(seed=seed, spins=10**7, chart=False, **settings), capture=True)
        assert summary.closed is None
        plays.outcomes[summary.outcome] += 1
        plays.passes.append(summary.dealt - 2)  # the table dealt two rounds while the play read its history
        plays.bets.append(summary.bets)
    return plays


def wilson(hits, n, z=1.96):
    """The 95 % interval of a chance seen `hits` times in n."""
    p = hits / n
    centre = (p + z * z / (2 * n)) / (1 + z * z / n)
    half = z * math.sqrt(p * (1 - p) / n + z * z / (4 * n * n)) / (1 + z * z / n)
    return centre - half, centre + half


def within_three_errors(values, expected):
    n = len(values)
    mean = sum(values) / n
    error = math.sqrt(sum((v - mean) ** 2 for v in values) / (n - 1) / n)
    return abs(mean - expected) <= 3 * error + 1e-9


@pytest.mark.parametrize("settings", SETTINGS, ids=lambda s: f"{s['mode']}-{s.get('count', s.get('numbers'))}")
def test_the_odds_agree_with_whole_plays(settings):
    setup = play.Setup(**settings)
    profile = setup.profile()
    odds = Halvern_Odds.play_odds(setup.base_unit, setup.balance, setup.goal, setup.loss_limit,
                                  Halvern.process_halvern_data(setup.form()), profile.maxima[0],
                                  chips=list(profile.chips))
    plays = many_plays(settings, range(PLAYS))
    for word, chance in odds.outcomes.items():
        low, high = wilson(plays.outcomes[word], PLAYS)
        assert low - 1e-12 <= chance <= high + 1e-12, (word, chance, plays.outcomes)
    assert within_three_errors(plays.bets, odds.expected_bets)
    assert within_three_errors(plays.passes, odds.expected_spins)
