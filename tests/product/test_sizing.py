"""The sizing functions as the host calls them: arguments, output, errors,
the tie-break, and the names they reach through the module."""
import _random
import math
import random
import types

import pytest

import Halvern
from references import sizing as reference

PROBABILITY = "Please wait while calculating the probability ...\n"
OPTIMAL = "Please wait while calculating the optimal base unit ...\n"


@pytest.fixture
def chips(monkeypatch):
    """Makes the host's table offer the given chip values, to the module and
    the reference alike; returns the list of calls the host saw."""
    calls = []

    def offer(values):
        def get_base_units(*args):
            calls.append(args)
            return values
        table = types.SimpleNamespace(get_base_units=get_base_units)
        monkeypatch.setattr(Halvern, "Wheelhand", table)
        monkeypatch.setattr(reference, "Wheelhand", table)
        return calls
    return offer


@pytest.fixture
def scores(monkeypatch):
    """Rebinds Halvern_Percentage to a fake scoring each base unit from a
    table; returns the calls it received."""
    calls = []

    def rebind(table):
        def fake(*args):
            calls.append(args)
            return table[args[0]]
        monkeypatch.setattr(Halvern, "Halvern_Percentage", fake)
        return calls
    return rebind


def test_parameters_by_keyword_in_any_order():
    random.seed(4)
    expected = Halvern.Halvern_Simulator(1, 100, 20, 50)
    random.seed(4)
    assert Halvern.Halvern_Simulator(max_loss=50, goal=20, initial_balance=100, base_unit=1) == expected
    random.seed(4)
    by_keyword = Halvern.Halvern_Percentage(quiet=True, max_loss=50, goal=20, base_unit=1, initial_balance=100)
    random.seed(4)
    assert by_keyword == Halvern.Halvern_Percentage(1, 100, 20, 50, True)


@pytest.mark.parametrize("call", [
    lambda: Halvern.Halvern_Simulator(1, 100, 20),
    lambda: Halvern.Halvern_Simulator(1, 100, 20, 50, 0),
    lambda: Halvern.Halvern_Simulator(1, 100, 20, max_loss=50, stake=2),
    lambda: Halvern.Halvern_Percentage(1, 100, 20, 50, True, base_unit=1),
    lambda: Halvern.Halvern_Percentage(1, 100, 20, 50),
    lambda: Halvern.Halvern_Optimal_Base_Unit("c", "t", "EUR", 1000, 200),
])
def test_wrong_arguments_raise_type_error_before_anything(call, capsys, chips):
    host = chips([1])
    state = random.getstate()
    with pytest.raises(TypeError):
        call()
    assert random.getstate() == state and host == [] and capsys.readouterr().out == ""


@pytest.mark.parametrize("quiet, printed", [
    (False, PROBABILITY), (None, PROBABILITY), (0, PROBABILITY), ("", PROBABILITY),
    (True, ""), (1, ""), ("yes", ""),
])
def test_percentage_announces_unless_quiet(quiet, printed, capsys):
    assert Halvern.Halvern_Percentage(1, 100, 0, 50, quiet) == 100.0
    assert capsys.readouterr().out == printed


def test_percentage_is_a_float_in_tenths(monkeypatch):
    outcomes = iter(["yes"] * 537 + ["no"] * 463)
    monkeypatch.setattr(Halvern, "Halvern_Simulator", lambda *args: next(outcomes))
    result = Halvern.Halvern_Percentage(1, 100, 20, 50, True)
    assert result == 53.7 and type(result) is float
    monkeypatch.undo()
    result = Halvern.Halvern_Percentage(5, 100, 20, 50, True)  # no run affords a bet
    assert result == 0.0 and type(result) is float


def test_rebound_simulator_is_called_1000_times(monkeypatch):
    calls = []

    def fake(*args):
        calls.append(args)
        return "yes" if len(calls) % 4 == 0 else "no"
    monkeypatch.setattr(Halvern, "Halvern_Simulator", fake)
    state = random.getstate()
    assert Halvern.Halvern_Percentage(0.5, 100, 20, 50, True) == 25.0
    assert calls == [(0.5, 100, 20, 50)] * 1000
    assert random.getstate() == state


def test_optimal_base_unit_scores_affordable_chips(chips, capsys):
    host = chips([0.1, 0.2, 0.5, 1, 2, 5, 10, 25, 50, 100])
    random.seed(11)
    expected = reference.Halvern_Optimal_Base_Unit("c", "t", "EUR", 100, 20, 50)
    state = random.getstate()
    capsys.readouterr()
    random.seed(11)
    assert Halvern.Halvern_Optimal_Base_Unit("c", "t", "EUR", 100, 20, 50) == expected
    assert random.getstate() == state
    assert host == [("c", "t", "EUR")] * 2
    # One line only: the estimates it runs stay quiet.
    assert capsys.readouterr().out == OPTIMAL


def test_tie_break_and_affordability(chips, scores):
    candidates = [0.1, 0.2, 0.5, 25, 20, 0]
    chips(candidates)
    calls = scores({0.1: 40.0, 0.2: 40.0, 0.5: 35.5, 20: 40.0})
    # 25 exceeds the goal, 0 is not a positive unit: neither is scored; 20
    # equals the goal and the loss limit and is.
    assert Halvern.Halvern_Optimal_Base_Unit("c", "t", "EUR", 100, 20, 20) == (0.1, 40.0)
    assert calls == [(u, 100, 20, 20, True) for u in (0.1, 0.2, 0.5, 20)]


def test_returns_the_hosts_own_chip_object(chips, scores):
    unit = 2.5
    candidates = [1000.0, unit]
    chips(candidates)
    scores({unit: 12.3})
    chosen, score = Halvern.Halvern_Optimal_Base_Unit("c", "t", "EUR", 100, 20, 50)
    assert chosen is candidates[1] and score == 12.3


def test_nothing_affordable_gives_the_first_chip_with_zero(chips, scores):
    first = 30
    chips((first, 40.0, -1, math.nan))
    calls = scores({})
    chosen, score = Halvern.Halvern_Optimal_Base_Unit("c", "t", "EUR", 100, 20, 50)
    assert chosen is first and score == 0.0 and type(score) is float
    assert calls == []


def test_empty_chip_list_raises_after_the_announcement(chips, capsys):
    chips([])
    with pytest.raises(ValueError, match="empty"):
        Halvern.Halvern_Optimal_Base_Unit("c", "t", "EUR", 100, 20, 50)
    assert capsys.readouterr().out == OPTIMAL


@pytest.mark.parametrize("unit", [0, 0.0, -1, -0.5, math.nan])
def test_base_unit_must_be_positive(unit, capsys):
    state = random.getstate()
    with pytest.raises(ValueError, match="^base_unit must be positive$"):
        Halvern.Halvern_Simulator(unit, 100, 20, 50)
    with pytest.raises(ValueError, match="^base_unit must be positive$"):
        Halvern.Halvern_Percentage(unit, 100, 20, 50, False)
    assert capsys.readouterr().out == PROBABILITY
    assert random.getstate() == state


def test_base_unit_that_cannot_be_compared():
    with pytest.raises(TypeError):
        Halvern.Halvern_Simulator("1", 100, 20, 50)
    with pytest.raises(TypeError):
        Halvern.Halvern_Simulator(None, 100, 20, 50)


def test_unusable_chip_type_propagates(chips):
    chips([1, "x"])
    with pytest.raises(TypeError):
        Halvern.Halvern_Optimal_Base_Unit("c", "t", "EUR", 100, 20, 50)


# Whatever the names reach is obeyed: the module's random generator, the
# functions the others call, and each piece of the stock random module.

def test_random_rebound_to_a_generator_instance(monkeypatch):
    state = random.getstate()
    monkeypatch.setattr(Halvern, "random", random.Random(21))
    monkeypatch.setattr(reference, "random", random.Random(21))
    module = [Halvern.Halvern_Simulator(0.5, 100, 20, 50) for _ in range(100)]
    expected = [reference.Halvern_Simulator(0.5, 100, 20, 50) for _ in range(100)]
    assert module == expected
    assert Halvern.random.getstate() == reference.random.getstate()
    assert random.getstate() == state


def test_random_rebound_to_a_module_like_object(monkeypatch):
    numbers = iter([14, 0, 36, 5])  # three losses, then a win at the third term (3)
    drawn = []

    def randint(a, b):
        drawn.append((a, b))
        return next(numbers)
    monkeypatch.setattr(Halvern, "random", types.SimpleNamespace(randint=randint))
    # 100 - 13 - 13 - 26 - 39 + 108 = 117: the goal line, after four spins.
    assert Halvern.Halvern_Simulator(1, 100, 17, 100) == "yes"
    assert drawn == [(0, 36)] * 4
    # The same spins, but the floor of 10 leaves 48 short of the fourth bet.
    numbers = iter([14, 0, 36, 5])
    assert Halvern.Halvern_Simulator(1, 100, 17, 90) == "no"
    assert len(drawn) == 7


def _counting(calls, original):
    def wrapper(*args, **kwargs):
        calls.append(args)
        return original(*args, **kwargs)
    return wrapper


@pytest.mark.parametrize("owner, name", [
    (random, "randint"),
    (random._inst, "getrandbits"),
    (random._inst, "randrange"),
    (random.Random, "randrange"),
    (random.Random, "_randbelow"),
    (_random.Random, "getrandbits"),
], ids=["module.randint", "instance.getrandbits", "instance.randrange", "class.randrange",
        "class._randbelow", "base.getrandbits"])
def test_replaced_pieces_of_random_are_obeyed(owner, name, monkeypatch):
    calls = []
    monkeypatch.setattr(owner, name, _counting(calls, getattr(owner, name)), raising=False)
    random.seed(8)
    module = [Halvern.Halvern_Simulator(0.5, 100, 20, 50) for _ in range(50)]
    state, used = random.getstate(), len(calls)
    random.seed(8)
    assert [reference.Halvern_Simulator(0.5, 100, 20, 50) for _ in range(50)] == module
    assert random.getstate() == state
    assert used > 0 and len(calls) == 2 * used


def test_replaced_round_is_obeyed(monkeypatch):
    import builtins
    calls = []
    monkeypatch.setattr(builtins, "round", _counting(calls, round))
    random.seed(8)
    module = [Halvern.Halvern_Simulator(0.5, 100, 20, 50) for _ in range(50)]
    used = len(calls)
    random.seed(8)
    assert [reference.Halvern_Simulator(0.5, 100, 20, 50) for _ in range(50)] == module
    assert used > 0 and len(calls) == 2 * used

