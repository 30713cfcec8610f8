// The simulated run: 13 numbers backed on every spin with a Fibonacci
// progression of the base unit, until the goal is reached or the next bet is
// no longer covered above the loss floor.
#include "common/interp.hpp"
#include "halvern/sizing/runs.hpp"

namespace halvern::sizing {

namespace {

// The run with interpreter objects, from any point of its loop: every value
// keeps the type the interpreter's arithmetic gives it, and `random` is
// looked up in the module at every spin.
bool interpreted_run(const interp::Namespace &ns, const RunTerms &t, py::object balance, py::list fibonacci,
                     size_t index) {
    const py::int_ lowest(rules::kLowestNumber), highest(rules::kHighestNumber);
    const py::int_ first_backed(model::kFirstBacked), last_backed(model::kLastBacked);
    const py::int_ numbers_backed(model::kNumbersBacked), payout(rules::kStraightPayout);
    for (;;) {
        // One operation per statement: the operands of an overloaded operator
        // are not evaluated in a fixed order, and the interpreter works out
        // the floor before the thirteen units.
        py::object floor = t.initial_balance - t.max_loss;
        py::object units = numbers_backed * t.base_unit;
        py::object multiplier = fibonacci[index];
        py::object need = floor + units * multiplier;
        if (!interp::ge(balance, need) || !interp::lt(balance, t.initial_balance + t.goal)) {
            break;
        }
        py::object bet_amount = (multiplier * t.base_unit) * numbers_backed;
        py::object result = ns.get("random").attr("randint")(lowest, highest);
        balance = interp::checked(PyNumber_InPlaceSubtract(balance.ptr(), bet_amount.ptr()));
        if (interp::le(first_backed, result) && interp::le(result, last_backed)) {
            py::object credit = interp::round2((payout * multiplier) * t.base_unit);
            balance = interp::checked(PyNumber_InPlaceAdd(balance.ptr(), credit.ptr()));
            fibonacci = progression_start();
            index = 0;
        } else {
            size_t length = py::len(fibonacci);
            if (index + 1 >= length) {
                fibonacci.append(fibonacci[length - 1] + fibonacci[length - 2]);
            }
            ++index;
        }
        // The interpreter's own loop would let Ctrl-C through here too.
        if (PyErr_CheckSignals() != 0) {
            throw py::error_already_set();
        }
    }
    return interp::ge(balance, t.initial_balance + t.goal);
}

}  // namespace

bool simulate(GeneratorLoan &loan, std::optional<StakeLadder> &ladder, const interp::Namespace &ns,
              const RunTerms &terms) {
    const bool plain = terms.plain();
    // Zero, negative or NaN units would make a run that never ends (or that
    // wins by betting), so they are refused before the first draw. Plain
    // values give the same answer every time: the ladder exists only once
    // they passed.
    if (!plain || !ladder) {
        if (!plain) {
            loan.give_back();  // comparing such values may run any code
        }
        if (!interp::gt(terms.base_unit, py::int_(0))) {
            throw py::value_error("base_unit must be positive");
        }
    }
    if (plain) {
        if (!ladder) {
            ladder.emplace(terms);
        }
        if (ladder->usable()) {
            RunState run{ladder->start(), 0};
            for (Draws draws; (draws = loan.take()) != Draws::Interpreted;) {
                RunEnd end =
                    draws == Draws::Native
                        ? run_native(run, ladder->steps(), ladder->goal_line(), loan.generator(), loan.slice())
                        : run_native(run, ladder->steps(), ladder->goal_line(), loan.direct(), loan.direct_slice());
                if (end == RunEnd::Reached || end == RunEnd::Missed) {
                    return end == RunEnd::Reached;
                }
                if (end == RunEnd::Pause) {
                    loan.pause();
                    if (!ladder->still_usable()) {
                        break;
                    }
                } else if (end == RunEnd::Unproven || !ladder->add_step()) {
                    break;
                }
            }
            // The interpreter takes the run over exactly where it stands.
            loan.give_back();
            return interpreted_run(ns, terms, StakeLadder::to_object(run.balance), ladder->progression(run.step),
                                   run.step);
        }
    }
    loan.give_back();
    return interpreted_run(ns, terms, terms.initial_balance, progression_start(), 0);
}

py::object halvern_simulator(const interp::Namespace &ns, const OwnFunctions &own, py::object base_unit,
                             py::object initial_balance, py::object goal, py::object max_loss) {
    RunTerms terms{std::move(base_unit), std::move(initial_balance), std::move(goal), std::move(max_loss)};
    GeneratorLoan loan(ns, own.random);
    std::optional<StakeLadder> ladder;
    bool reached = simulate(loan, ladder, ns, terms);
    loan.give_back();
    return py::str(reached ? "yes" : "no");
}

}  // namespace halvern::sizing
