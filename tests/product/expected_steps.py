"""The log entries that one step of a play is expected to leave, built from
what the host is promised (see recording_host for the log's shape).

The play's identifiers are those of recording_host.ARGS."""

C, T, CUR, V = "C", "T", "USD", "v1"


def line(text):
    return ("line", text)


def sleep(seconds):
    return ("sleep", (seconds,))


def status(spin, state, step, last, stake):
    return line(f"[HLV] Spin={spin} | state={state} | step={step}/{last} | stake_per_nb={stake}")


def window(newest_first):
    return line(f"set={newest_first}")


def pass_head(spin, state, step, last, stake, newest_first):
    return [status(spin, state, step, last, stake), window(newest_first)]


def betting_point():
    return [("can_I_bet", (C, T))]


def dummy_coin(balance, initial=100, chip=0.1):
    return [
        ("get_base_units", (C, T, CUR)),
        ("click_at_base_unit", (C, T, CUR, chip, balance, initial, V)),
        ("click_on_black", (C, T)),
        sleep(0.1),
        ("click_at_undo", (C, T, balance, initial)),
    ]


def double_streets(balance, initial=100, chip=0.1, total=0.6):
    out = [("get_base_units", (C, T, CUR)), ("click_at_base_unit", (C, T, CUR, chip, balance, initial, V))]
    for ds in (1, 3, 5, 7, 9, 11):
        out += [("click_on_six", (C, T, ds)), sleep(0.05)]
    return out + [line(f"[HLV] WAIT 10-cycles: placed DS dummy @chip={chip} total={total}")]


def limit_check():
    return [("max_bets", (C, T))]


def chips(numbers, chip, balance, initial=100, count=1):
    out = [("click_at_base_unit", (C, T, CUR, chip, balance, initial, V))]
    for nb in numbers:
        for _ in range(count):
            out += [("click_on_number", (C, T, nb)), sleep(0.05)]
    return out


def old_way_bet(numbers, total, per_nb, balance, initial=100):
    """A bet placed "Old way" with one chip of the stake itself per number."""
    return [
        ("optimize_bet_placement", (C, T, CUR, len(numbers), total, V)),
        ("find_best_combination", (C, T, CUR, per_nb, V)),
        *chips(numbers, per_nb, balance, initial),
        line(f"[HLV] Bet placed on {numbers} | total={total}"),
    ]


def result(r):
    return [
        ("bet_time_closed", (C, T)),
        sleep(0.2),
        ("can_I_bet", (C, T)),
        ("result_check", (C, T, 1)),
        line(f"[HLV] Result r={r}"),
    ]


def no_seeding():
    return [("bet_time_closed", (C, T)), ("bet_time_closed", (C, T))]


def end_of_play(spins, balances, outcome, *, base_unit=1, initial=100, goal=20, duration="0 s",
                date="07/03/2025", from_addr="support@halvern.example", to_addr="me@example.org"):
    seconds = int(duration.split()[0])
    balance = balances[-1]
    return [
        ("format_time", (seconds,)),
        ("save_balance", (spins,)),
        ("save_balance", (balances,)),
        ("save_data", ([date, C, "Halvern", base_unit, initial, goal, balance, outcome, duration],)),
        ("send_email", (C, T, to_addr, outcome, CUR, base_unit, initial, balance, goal, duration, "Halvern"),
         {"from_addr": from_addr}),
    ]


def typed(value):
    """The value with every number tagged by its type, so that comparing two
    logs also tells an int 100 from a float 100.0."""
    if isinstance(value, (list, tuple)):
        return type(value)(typed(v) for v in value)
    if isinstance(value, dict):
        return {k: typed(v) for k, v in value.items()}
    if isinstance(value, (bool, int, float)):
        return (type(value).__name__, value)
    return value
