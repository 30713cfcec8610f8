// Simulation and sizing: the simulated run, its success percentage and the
// search for the best base unit, as the module exports them.
#pragma once

#include <pybind11/pybind11.h>

#include "common/namespace.hpp"
#include "halvern/sizing/generator_sync.hpp"

namespace halvern::sizing {

namespace py = pybind11;

// What the module's own functions are, so that a name in the namespace can
// be told to still reach them: strong references taken once all of them
// exist, kept in the module's state.
struct OwnFunctions {
    StockRandom random;
    py::object simulator, percentage;

    template <class Visit>
    void each_reference(Visit &&visit) {
        random.each_reference(visit);
        visit(simulator);
        visit(percentage);
    }
};

// "yes" when one simulated run reaches the goal, "no" otherwise.
py::object halvern_simulator(const interp::Namespace &ns, const OwnFunctions &own, py::object base_unit,
                             py::object initial_balance, py::object goal, py::object max_loss);

// The share of 1000 runs that reach the goal, in percent.
py::object halvern_percentage(const interp::Namespace &ns, const OwnFunctions &own, py::object base_unit,
                              py::object initial_balance, py::object goal, py::object max_loss, py::object quiet);

// (the table's chip value with the best percentage, that percentage).
py::object halvern_optimal_base_unit(const interp::Namespace &ns, const OwnFunctions &own, py::object casino,
                                     py::object table, py::object currency, py::object initial_balance, py::object goal,
                                     py::object max_loss);

}  // namespace halvern::sizing
