// A live play's arguments as the odds solver's plain terms: the lines and
// every step's stakes as the play works them out with the interpreter's
// numbers, then counted in cents.
#pragma once

#include <pybind11/pybind11.h>

#include "halvern_odds/play_odds.hpp"

namespace halvern::odds {

namespace py = pybind11;

// The arguments of play_odds, checked (arguments.hpp) and converted.
PlayTerms play_terms(py::handle base_unit, py::handle initial_balance, py::handle goal, py::handle max_loss,
                     py::handle settings, py::handle max_per_number, py::handle chips);

}  // namespace halvern::odds
