// The success percentage: the share of a fixed number of simulated runs that
// reach the goal.
#include "common/interp.hpp"
#include "halvern/sizing/runs.hpp"

namespace halvern::sizing {

py::object success_percentage(GeneratorLoan &loan, const interp::Namespace &ns, const OwnFunctions &own,
                              const RunTerms &terms) {
    const long repetition = model::kRunsPerEstimate;
    const py::str yes("yes"), simulator_name("Halvern_Simulator");
    std::optional<StakeLadder> ladder;
    long result = 0;
    for (long i = 0; i < repetition; ++i) {
        // Looked up for every run, so a host that rebinds it is obeyed.
        py::object simulator = ns.get(simulator_name);
        if (simulator.is(own.simulator)) {
            result += simulate(loan, ladder, ns, terms) ? 1 : 0;
            continue;
        }
        loan.give_back();
        py::object outcome = simulator(terms.base_unit, terms.initial_balance, terms.goal, terms.max_loss);
        result += interp::eq(outcome, yes) ? 1 : 0;
        if (ladder) {
            ladder->still_usable();  // that code may have replaced round
        }
    }
    return interp::round2(py::int_(result * 100) / py::int_(repetition));
}

py::object halvern_percentage(const interp::Namespace &ns, const OwnFunctions &own, py::object base_unit,
                              py::object initial_balance, py::object goal, py::object max_loss, py::object quiet) {
    if (!interp::truthy(quiet)) {
        interp::print(py::str("Please wait while calculating the probability ..."));
    }
    RunTerms terms{std::move(base_unit), std::move(initial_balance), std::move(goal), std::move(max_loss)};
    GeneratorLoan loan(ns, own.random);
    py::object percentage = success_percentage(loan, ns, own, terms);
    loan.give_back();
    return percentage;
}

}  // namespace halvern::sizing
