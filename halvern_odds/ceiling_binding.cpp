// Halvern_Odds.ceiling: the amounts and the table's chips and maxima in
// cents, refused with a one-line error before anything is solved; the
// solving is the plain C++ of ceiling.cpp.
#include "halvern_odds/ceiling_binding.hpp"

#include <pybind11/stl.h>

#include <string>

#include "common/interp.hpp"
#include "halvern_odds/arguments.hpp"
#include "halvern_odds/ceiling.hpp"
#include "halvern_odds/cents.hpp"

namespace py = pybind11;

namespace halvern::odds {

namespace {

CeilingTerms read_terms(py::handle initial_balance, py::handle goal, py::handle max_loss, py::handle chips,
                        py::handle maxima) {
    CeilingTerms t;
    t.initial_balance = positive_cents(initial_balance, "initial_balance");
    t.goal = positive_cents(goal, "goal");
    t.max_loss = positive_cents(max_loss, "max_loss");
    if (t.max_loss > t.initial_balance) {
        fail(PyExc_ValueError,
             "max_loss must be at most initial_balance, got " + shown(max_loss) + " against " + shown(initial_balance));
    }
    if (!interp::is_list_or_tuple(chips) || py::len(chips) == 0) {
        fail(PyExc_TypeError, "chips must be a non-empty list or tuple of chip values, got " + shown(chips));
    }
    std::size_t i = 0;
    for (py::handle chip : chips) {
        t.chips.push_back(positive_cents(chip, "chips[" + std::to_string(i++) + "]"));
    }
    if (!maxima.is_none()) {
        if (!interp::is_list_or_tuple(maxima) || py::len(maxima) != std::size_t(kLayoutKinds)) {
            fail(PyExc_TypeError, "maxima must be None or a list or tuple of " + std::to_string(kLayoutKinds) +
                                      " entries (straight up, split, street, corner, double street, dozen or "
                                      "column, even chance), got " +
                                      shown(maxima));
        }
        i = 0;
        for (py::handle m : maxima) {
            if (!m.is_none()) {
                t.maxima[i] = positive_cents(m, "maxima[" + std::to_string(i) + "]");
            }
            ++i;
        }
    }
    return t;
}

// The result, as the function hands it back.
struct CeilingResult {
    py::object probability, fair_bound, first_wager, policy;
};

py::tuple wager_tuple(const Wager &w) {
    return py::make_tuple(as_float(w.balance), kind_name(w.kind), w.numbers, as_float(w.total));
}

CeilingResult ceiling(py::handle initial_balance, py::handle goal, py::handle max_loss, py::handle chips,
                      py::handle maxima) {
    const CeilingTerms terms = read_terms(initial_balance, goal, max_loss, chips, maxima);
    Ceiling c;
    try {
        py::gil_scoped_release free;
        c = solve_ceiling(terms);
    } catch (const ModelTooLarge &err) {
        fail(PyExc_ValueError, std::string("goal, max_loss and chips make too large a model: ") + err.what());
    }
    py::list policy(c.policy.size());
    for (std::size_t i = 0; i < c.policy.size(); ++i) {
        policy[i] = wager_tuple(c.policy[i]);
    }
    const double fair = double(terms.max_loss) / double(terms.goal + terms.max_loss);
    return {py::float_(c.probability), py::float_(fair),
            c.first_wager ? py::object(wager_tuple(*c.first_wager)) : py::object(py::none()), policy};
}

std::string ceiling_repr(const CeilingResult &r) {
    return py::str("Ceiling(probability={:.6f}, fair_bound={:.6f}, first_wager={}, policy=<{} balances>)")
        .format(r.probability, r.fair_bound, r.first_wager, py::len(r.policy))
        .cast<std::string>();
}

}  // namespace

void register_ceiling(py::module_ &m) {
    py::class_<CeilingResult>(m, "Ceiling")
        .def_readonly("probability", &CeilingResult::probability)
        .def_readonly("fair_bound", &CeilingResult::fair_bound)
        .def_readonly("first_wager", &CeilingResult::first_wager)
        .def_readonly("policy", &CeilingResult::policy)
        .def("__repr__", &ceiling_repr);
    m.def("ceiling", &ceiling, py::arg("initial_balance"), py::arg("goal"), py::arg("max_loss"), py::kw_only(),
          py::arg("chips"), py::arg("maxima") = py::none());
}

}  // namespace halvern::odds
