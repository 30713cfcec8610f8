// The best base unit among the table's chip values: each affordable one is
// scored with the success percentage, the first of the best ones wins.
#include "common/interp.hpp"
#include "halvern/sizing/runs.hpp"

namespace halvern::sizing {

namespace {

// A chip value that is not positive would never finish a run; one larger
// than the goal, the balance or the loss limit is not affordable.
bool worth_simulating(py::handle base_unit, py::handle initial_balance, py::handle goal, py::handle max_loss) {
    return interp::gt(base_unit, py::int_(0)) && interp::le(base_unit, goal) &&
           interp::le(base_unit, initial_balance) && interp::le(base_unit, max_loss);
}

}  // namespace

py::object halvern_optimal_base_unit(const interp::Namespace &ns, const OwnFunctions &own, py::object casino,
                                     py::object table, py::object currency, py::object initial_balance, py::object goal,
                                     py::object max_loss) {
    interp::print(py::str("Please wait while calculating the optimal base unit ..."));
    py::list percentages;
    py::object base_units = ns.get("Wheelhand").attr("get_base_units")(casino, table, currency);
    const bool plain_terms =
        interp::is_plain_number(initial_balance) && interp::is_plain_number(goal) && interp::is_plain_number(max_loss);
    const bool plain_sequence = PyList_CheckExact(base_units.ptr()) || PyTuple_CheckExact(base_units.ptr());

    // One loan for the whole request: the generator's state is read once and
    // written back before any code of the host's may run.
    GeneratorLoan loan(ns, own.random);
    py::iterator candidates = py::iter(base_units);
    for (;;) {
        if (!plain_sequence) {
            loan.give_back();
        }
        PyObject *next = PyIter_Next(candidates.ptr());
        if (!next) {
            if (PyErr_Occurred()) {
                throw py::error_already_set();
            }
            break;
        }
        auto base_unit = py::reinterpret_steal<py::object>(next);
        if (!plain_terms || !interp::is_plain_number(base_unit)) {
            loan.give_back();
        }
        if (!worth_simulating(base_unit, initial_balance, goal, max_loss)) {
            percentages.append(py::float_(0.0));
            continue;
        }
        py::object percentage = ns.get("Halvern_Percentage");
        if (percentage.is(own.percentage)) {
            RunTerms terms{base_unit, initial_balance, goal, max_loss};
            percentages.append(success_percentage(loan, ns, own, terms));
            continue;
        }
        loan.give_back();
        percentages.append(percentage(base_unit, initial_balance, goal, max_loss, true));
    }
    loan.give_back();

    py::object max_percentage = interp::builtin("max")(percentages);
    py::object index = percentages.attr("index")(max_percentage);
    return py::make_tuple(py::object(base_units[index]), max_percentage);
}

}  // namespace halvern::sizing
