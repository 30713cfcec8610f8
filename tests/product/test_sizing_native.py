"""Native spins against the interpreter's: the same outcomes and the same
generator state, for every kind of number; and long calls that stay
interruptible and let other threads in."""
import _thread
import random
import sys
import threading
import time
import types
from decimal import Decimal
from fractions import Fraction

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import Halvern
from references import sizing as reference

TERMS = [
    pytest.param((1, 100, 20, 50), id="ints"),
    pytest.param((0.1, 100.0, 20.0, 50.0), id="floats"),
    pytest.param((0.3, 55.5, 10.25, 30.75), id="odd-floats"),
    pytest.param((0.1, 100, 20, 50), id="float-unit"),
    pytest.param((2, 100, 20.5, 50), id="int-balance-float-goal"),
    pytest.param((1, 100.5, 20, 50), id="float-balance"),
    pytest.param((1, 100, 0, 50), id="goal-zero"),
    pytest.param((0.5, 100, -5, 50), id="goal-negative"),
    pytest.param((5, 100, 20, 50), id="loss-below-13-units"),
    pytest.param((1, 100, 20, 13), id="loss-equal-13-units"),
    pytest.param((0.5, 100.0, 20, 6.5), id="loss-equal-13-float-units"),
    pytest.param((0.01, 1000, 5, 900), id="long-losing-streaks"),
    pytest.param((1, 10**12, 50, 200), id="large-int-balance"),
    pytest.param((0.05, 1e9, 5, 20), id="large-float-balance"),
    pytest.param((1, 2**61 - 30, 25, 50), id="int-range-left-mid-run"),
    pytest.param((0.5, 2**60, 20, 50), id="int-beyond-float-precision"),
    pytest.param((1, 10**30, 20, 50), id="huge-int"),
    pytest.param((True, 100, 20, 50), id="bool-unit"),
    pytest.param((Fraction(1, 10), Fraction(100), Fraction(20), Fraction(50)), id="fractions"),
    pytest.param((Decimal("0.1"), Decimal(100), Decimal(20), Decimal(50)), id="decimals"),
]


@pytest.fixture(params=["stock", "rebound"])
def draws_from(request, monkeypatch):
    """The module's `random` as imported, or rebound to an object that draws
    from the same shared generator (which the module cannot spin natively)."""
    if request.param == "rebound":
        monkeypatch.setattr(Halvern, "random", types.SimpleNamespace(randint=random.randint))
    return request.param


def play(simulator, terms, seed, runs=150):
    random.seed(seed)
    return [simulator(*terms) for _ in range(runs)], random.getstate()


@pytest.mark.parametrize("terms", TERMS)
def test_runs_match_the_reference(terms, draws_from):
    for seed in (0, 1, 2):
        assert play(Halvern.Halvern_Simulator, terms, seed) == play(reference.Halvern_Simulator, terms, seed)


@pytest.mark.parametrize("terms", [(1, 100, 20, 50), (0.1, 100, 20, 50), (2, 100, 20.5, 50), (0.25, 80.5, 15, 40)])
def test_percentages_match_the_reference(terms):
    for seed in (5, 6):
        random.seed(seed)
        expected = reference.Halvern_Percentage(*terms, True), random.getstate()
        random.seed(seed)
        assert (Halvern.Halvern_Percentage(*terms, True), random.getstate()) == expected


def python_draws(call):
    """How often the interpreter's randint runs during call()."""
    count = 0
    code = random.Random.randint.__code__

    def profile(frame, event, arg):
        nonlocal count
        if event == "call" and frame.f_code is code:
            count += 1
    sys.setprofile(profile)
    try:
        call()
    finally:
        sys.setprofile(None)
    return count


def test_only_the_stock_generator_is_spun_natively(draws_from):
    random.seed(2)
    before = random.getstate()
    draws = python_draws(lambda: Halvern.Halvern_Percentage(0.5, 100, 20, 50, True))
    assert random.getstate() != before
    assert (draws == 0) == (draws_from == "stock")


# Interruption. A consistent generator is one that the interpreter's own
# draws could have left: some whole number of randint(0, 36) draws after
# the seed, none cut in the middle of its rejected words.

def temper(y):
    y ^= y >> 11
    y ^= (y << 7) & 0x9D2C5680
    y ^= (y << 15) & 0xEFC60000
    return y ^ (y >> 18)


def after_whole_draws(before, after, max_blocks=200_000):
    words, position = before[1][:624], before[1][624]
    later_words, later_position = after[1][:624], after[1][624]
    if (later_words, later_position) == (words, position):
        return True
    if later_words != words or later_position < position:
        # Skip whole blocks until the generator produces the later block,
        # recognised by its tempered words.
        generator = random.Random()
        generator.setstate(before)
        generator.getrandbits(32 * (624 - position))
        block = sum(temper(w) << (32 * i) for i, w in enumerate(later_words))
        for _ in range(max_blocks):
            if generator.getrandbits(32 * 624) == block:
                break
        else:
            return False
    # The last word used must be one that a draw accepted.
    return later_position > 0 and temper(later_words[later_position - 1]) >> 26 < 37


def test_whole_draws_are_told_from_cut_ones():
    random.seed(1)
    before = random.getstate()
    for _ in range(5000):
        random.randint(0, 36)
    assert after_whole_draws(before, random.getstate())
    while random.getrandbits(6) < 37:
        pass
    assert not after_whole_draws(before, random.getstate())


def never_interrupted(a, b):
    raise AssertionError("the call was not interrupted")


@pytest.mark.parametrize("terms", [(1, 10**9, 10**9, 10**9), (0.01, 1e7, 1e7, 1e7)], ids=["ints", "floats"])
def test_interrupted_call_leaves_a_consistent_generator(terms, monkeypatch):
    monkeypatch.setattr(Halvern, "random", random)  # restored afterwards
    random.seed(9)
    before = random.getstate()
    timer = threading.Timer(0.1, _thread.interrupt_main)
    # Ends the call that would take hours should Ctrl-C go unheard.
    safety = threading.Timer(5, setattr, (Halvern, "random", types.SimpleNamespace(randint=never_interrupted)))
    started = time.monotonic()
    timer.start()
    safety.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            Halvern.Halvern_Percentage(*terms, True)
    finally:
        safety.cancel()
    elapsed = time.monotonic() - started
    timer.join()
    # Heard well before the safety net would have ended the call; no tighter,
    # as a slow (instrumented, busy) machine may stall for a second or two.
    assert elapsed < 4.0
    after = random.getstate()
    assert after != before and after_whole_draws(before, after)


def test_rebinding_by_another_thread_is_obeyed_mid_call(monkeypatch):
    class Rebound(Exception):
        pass

    def randint(a, b):
        raise Rebound

    monkeypatch.setattr(Halvern, "random", random)  # restored afterwards
    timer = threading.Timer(0.05, setattr, (Halvern, "random", types.SimpleNamespace(randint=randint)))
    safety = threading.Timer(5, _thread.interrupt_main)  # should the rebinding go unseen
    timer.start()
    safety.start()
    try:
        with pytest.raises(Rebound):
            Halvern.Halvern_Percentage(1, 10**9, 10**9, 10**9, True)
    finally:
        safety.cancel()
    timer.join()


def test_other_threads_keep_running_during_a_long_call():
    ticks = []
    stop = threading.Event()

    def tick():  # a host's window, redrawn every millisecond
        while not stop.is_set():
            time.sleep(0.001)
            ticks.append(1)
    drawer = threading.Thread(target=tick)
    timer = threading.Timer(0.3, _thread.interrupt_main)
    drawer.start()
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            Halvern.Halvern_Percentage(0.01, 1e7, 1e7, 1e7, True)
    finally:
        stop.set()
        drawer.join()
        timer.join()
    # Held without a break, the lock would have let it in at most once.
    assert len(ticks) >= 5



@st.composite
def run_terms(draw):
    """A base unit (int or float of cents), a balance, and a goal and loss
    limit within a few dozen units of it, so that runs stay short."""
    cents = draw(st.integers(1, 500))
    unit = draw(st.sampled_from([cents / 100, max(1, cents // 100)]))
    balance = draw(st.one_of(st.integers(0, 10**6), st.floats(0, 1e6).map(lambda x: round(x, 2))))
    span = st.one_of(st.integers(-5, 40), st.floats(-5, 40).map(lambda x: round(x, 2)))
    goal, loss = draw(span), draw(span)
    return unit, balance, goal * unit, loss * unit


@settings(max_examples=60, deadline=None)
@given(terms=run_terms(), seed=st.integers(0, 2**32 - 1))
def test_any_mixture_of_ints_and_floats_matches_the_reference(terms, seed):
    assert play(Halvern.Halvern_Simulator, terms, seed, 40) == play(reference.Halvern_Simulator, terms, seed, 40)
