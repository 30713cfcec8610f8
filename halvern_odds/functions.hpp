// The module's functions as the host calls them: arguments in (arguments.hpp,
// play_terms.hpp), the plain solvers, result objects out (results.hpp).
#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "halvern_odds/results.hpp"

namespace halvern::odds {

namespace py = pybind11;

SizingResult sizing_odds(py::handle base_unit, py::handle initial_balance, py::handle goal, py::handle max_loss);

// The table's chips are asked of the host's Wheelhand module as it stands
// when the function is called.
py::tuple best_base_unit(py::handle casino, py::handle table, py::handle currency, py::handle initial_balance,
                         py::handle goal, py::handle max_loss);

PlayResult play_odds(py::handle base_unit, py::handle initial_balance, py::handle goal, py::handle max_loss,
                     py::handle settings, py::handle max_per_number, py::handle chips);

// The same play solved one named way ("cheapest", "whole", "rare_waits" or
// "every_zero"), for the checks that every way gives the same figures.
PlayResult play_odds_by(const std::string &way, py::handle base_unit, py::handle initial_balance, py::handle goal,
                        py::handle max_loss, py::handle settings, py::handle max_per_number, py::handle chips);

}  // namespace halvern::odds
