"""What the simulated host tells a player around a play: before it, why it stopped, what it came to.

The strategy itself says nothing when a stop condition ends its play; its
outcome word is its only record of the reason. The host knows more: the
table saw whether the last thing asked of it was its straight-up maximum
(the strategy's table-maximum guard) and whether it had closed, and the books
hold the final balance against the goal line and the loss floor. From these
the stop reason is read, never guessed.

Spin counts are always spins dealt: rounds the table settled while the player
sat, counted by the table, and bets placed: spins with a real stake on them.
"""

import re

from simtable import placement, rules
from simtable import records as records_mod
from simtable import table as table_mod

# The strategy's status line, printed before every bet:
# "[HLV] Spin=3 | state=ARMED | step=2/6 | stake_per_nb=0.2".
STATUS_LINE = re.compile(r"\[HLV\] Spin=(\d+) \| state=(\S+) \| step=(\d+/\d+) \| stake_per_nb=(.*)")


def status(line):
    """What the strategy's status line says (spin, state, step, stake), or None for another line."""
    match = STATUS_LINE.fullmatch(line)
    return match and {"spin": int(match[1]), "state": match[2], "step": match[3], "stake": match[4]}

GOAL = "goal reached"
BELOW_FLOOR = "balance below the loss floor"
FLOOR = "next stake would cross the loss floor"
TABLE_MAX = "stake per number above the table maximum"
TABLE_CLOSED = "table closed"
PLAYER = "stopped by the player"
NO_BET = "no bet possible"

amount = records_mod.amount_text

def loss_floor(initial_balance, loss_limit):
    return initial_balance - round(loss_limit, 2)


def goal_line(initial_balance, goal):
    return initial_balance + round(goal, 2)


def stop_reason(setup, record, table, closed):
    """(reason, detail): why the play ended, as the table and the books show it."""
    if record is None:
        return NO_BET, closed or f"the strategy saved no record after {counted(table.spin, "spin")} dealt"
    balance = record.balance
    floor = loss_floor(record.initial_balance, setup.loss_limit)
    if record.outcome == "Won":
        line = goal_line(record.initial_balance, setup.goal)
        return GOAL, f"balance {amount(balance)} reached the goal line {amount(line)}"
    if record.outcome == "Lost":
        return BELOW_FLOOR, f"balance {amount(balance)} is below the loss floor {amount(floor)}"
    if table.last_limits is not None:
        _, maximum, closing = table.last_limits
        if not closing:
            return TABLE_MAX, f"the table's straight-up maximum is {amount(maximum)}"
        after = f"the table closed after {counted(table.closes_after, "spin")} dealt and refused the next stake"
        if table.closed_by is not None:
            return PLAYER, f"{table.closed_by}; {after}"
        return TABLE_CLOSED, after
    return FLOOR, f"balance {amount(balance)}, loss floor {amount(floor)}"


def counted(n, word):
    """"1 spin", "2 spins"."""
    return f"{n} {word}" if n == 1 else f"{n} {word}s"


def deepest_drawdown(start_cents, ledger_spins):
    """(cents, spin): the table's deepest fall of the player's money below an earlier high.

    Counted on the table's ledger after each settled spin, so its spin is a
    spin dealt, as every other count in the summary."""
    best, at, peak, money = 0, None, start_cents, start_cents
    for spin, _number, staked, returned in ledger_spins:
        money += returned - staked
        peak = max(peak, money)
        if peak - money > best:
            best, at = peak - money, spin
    return best, at


def at_spin(cents, spin):
    text = table_mod.money(cents)
    return text if spin is None else f"{text} (spin {spin})"


def stake_warnings(setup, settings):
    """Lines warning of steps whose stake the table refuses, lays short, or cannot lay in time.

    The strategy stakes round(base unit x multiplier, 2) on each number; the
    table lays the largest amount below it that its chips make, takes nothing
    above its straight-up maximum, and refuses chips once betting has closed."""
    profile = setup.profile()
    chips = tuple(placement.to_cents(c) for c in profile.chips)
    numbers = settings[1] if settings[0] else len(settings[1])
    progression = settings[2]
    last = len(progression) - 1
    lines = []
    for step, multiplier in enumerate(progression):
        stake = round(setup.base_unit * float(multiplier), 2)
        cents = placement.to_cents(stake)
        where = f"step {step}/{last} (x{multiplier:g}, {amount(stake)} per number)"
        if cents > placement.to_cents(profile.maxima[0]):
            lines.append(f"{where} is above {profile.name}'s straight-up maximum of "
                         f"{amount(profile.maxima[0])}: the play stops when it gets there")
            continue
        made, counts = placement.combination(cents, chips)
        if made != cents:
            lines.append(f"{where} cannot be made from {profile.name}'s chips "
                         f"{list(profile.chips)}: the table lays {table_mod.money(made)} per number instead, "
                         f"and the strategy's books will not match the table")
        seconds = laying_seconds(cents, chips, numbers)
        if seconds > profile.betting_seconds:
            lines.append(f"{where} on {counted(numbers, 'number')} takes {seconds:.1f} s to lay, "
                         f"longer than the betting window of {profile.betting_seconds:.1f} s: "
                         "chips laid after it closes are refused")
    return lines


def laying_seconds(cents, chips, numbers):
    """How long the strategy's clicks take to lay cents on each of numbers, the way the table advises.

    With a plan of rounds: a pause after every chip and before every double
    press; otherwise chip by chip, a pause after every chip."""
    rounds = placement.plan_rounds(cents, chips, numbers) if numbers else None
    if rounds is not None:
        return sum((numbers * rules.CHIP_PAUSE_SECONDS if chip else 0) + doubles * rules.DOUBLE_PAUSE_SECONDS
                   for chip, doubles in rounds)
    _, counts = placement.combination(cents, chips)
    return numbers * sum(counts.values()) * rules.CHIP_PAUSE_SECONDS


def closing_lines(result, paths=None):
    """The summary a player reads at a glance once a play is over."""
    setup = result.setup
    head = f"--- {setup.name}: {result.outcome or 'no outcome'} ({result.stop}: {result.stop_detail})"
    closes = f"the table closes after {setup.spins}"
    lines = [head,
             f"    spins     {counted(result.spins, "spin")} dealt, {counted(result.bets, "bet")} placed ({closes})"]
    if result.record is not None:
        record = result.record
        lines.append(f"    balance   {amount(record.balance)} from {amount(record.initial_balance)}, "
                     f"net {table_mod.signed(result.strategy_net)}; largest bet {at_spin(*result.largest_bet)}; "
                     f"deepest drawdown {at_spin(*result.drawdown)}")
    lines += [f"    ledger    {result.line}",
              f"    seed      {setup.seed} (play it again with --seed {setup.seed}); "
              f"settings {result.settings}",
              f"    time      {result.real_seconds:.1f} s real, {result.virtual_seconds:.0f} s at the table"]
    if paths is not None:
        files = [f"chart {result.chart}" if result.chart else "no chart",
                 f"e-mail {result.email}" if result.email else "no e-mail",
                 f"records {paths.records}", f"plays {paths.plays}"]
        lines.append("    files     " + "; ".join(files))
    return lines


def play_row(result):
    """The host's own record of a play, for plays.csv."""
    setup = result.setup
    profile = setup.profile()
    record = result.record
    return {
        "play": setup.name, "started": result.started, "casino": profile.casino,
        "table": profile.name, "currency": profile.currency, "mode": setup.mode,
        **_settings_columns(setup, result.settings),
        "base_unit": amount(setup.base_unit), "balance": amount(setup.balance),
        "goal": amount(setup.goal), "loss_limit": amount(setup.loss_limit),
        "spins_limit": setup.spins, "clock": "real" if setup.real_time else "virtual",
        "round_seconds": amount(profile.betting_seconds + profile.spinning_seconds),
        "seed": setup.seed, "outcome": result.outcome or "", "stop_reason": result.stop,
        "final_balance": amount(record.balance) if record else "",
        "net": table_mod.money(result.strategy_net) if record else "",
        "spins": result.spins, "bets": result.bets,
        "largest_bet": table_mod.money(result.largest_bet[0]),
        "deepest_drawdown": table_mod.money(result.drawdown[0]),
        "ledger": "agree" if result.agree else "differ",
        "real_seconds": amount(round(result.real_seconds, 2)),
        "virtual_seconds": amount(round(result.virtual_seconds, 2)),
    }


def _settings_columns(setup, settings):
    """Mode, count, numbers and progression as the strategy read them, or as typed where it read
    them from the saved form itself (settings None)."""
    if settings is None:
        return {"count": setup.count if setup.mode == "auto" else "",
                "numbers": setup.numbers if setup.mode == "manual" else "", "progression": setup.progression}
    return {"count": settings[1] if settings[0] else "",
            "numbers": "" if settings[0] else " ".join(str(n) for n in settings[1]),
            "progression": " ".join(f"{float(m):g}" for m in settings[2])}
