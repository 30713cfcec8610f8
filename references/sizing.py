"""The three sizing functions written plainly in Python.

The extension module must give exactly what these give, draw for draw: the
tests compare against them, and bench/sizing.py times the module against
them. Like the module, they reach `random`, `Wheelhand` and one another
through this module's globals at the time of each call.
"""
import random

from simtable.host import Wheelhand


def Halvern_Simulator(base_unit, initial_balance, goal, max_loss):
    if not base_unit > 0:
        raise ValueError("base_unit must be positive")
    balance = initial_balance
    fibonacci = [1, 1]
    bet_sequence_index = 0
    while (balance >= (initial_balance - max_loss) + (13 * base_unit) * fibonacci[bet_sequence_index]
           and balance < initial_balance + goal):
        bet_amount = (fibonacci[bet_sequence_index] * base_unit) * 13
        result = random.randint(0, 36)
        balance -= bet_amount
        if 1 <= result <= 13:
            balance += round((36 * fibonacci[bet_sequence_index]) * base_unit, 2)
            fibonacci = [1, 1]
            bet_sequence_index = 0
        else:
            if bet_sequence_index + 1 >= len(fibonacci):
                fibonacci.append(fibonacci[-1] + fibonacci[-2])
            bet_sequence_index += 1
    return "yes" if balance >= initial_balance + goal else "no"


def Halvern_Percentage(base_unit, initial_balance, goal, max_loss, quiet):
    if not quiet:
        print("Please wait while calculating the probability ...")
    result = 0
    repetition = 1000
    for _ in range(repetition):
        if Halvern_Simulator(base_unit, initial_balance, goal, max_loss) == "yes":
            result += 1
    return round(result * 100 / repetition, 2)


def Halvern_Optimal_Base_Unit(casino, table, currency, initial_balance, goal, max_loss):
    print("Please wait while calculating the optimal base unit ...")
    percentages = []
    base_units = Wheelhand.get_base_units(casino, table, currency)
    for base_unit in base_units:
        if not base_unit > 0:
            percentages.append(0.0)
        elif base_unit <= goal and base_unit <= initial_balance and base_unit <= max_loss:
            percentages.append(Halvern_Percentage(base_unit, initial_balance, goal, max_loss, True))
        else:
            percentages.append(0.0)
    max_percentage = max(percentages)
    index = percentages.index(max_percentage)
    return (base_units[index], max_percentage)
