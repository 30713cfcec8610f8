// The solvers' figures as the result objects the functions hand back:
// amounts in the play's floats, balances as (balance, chance) pairs.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "halvern_odds/play_odds.hpp"
#include "halvern_odds/sizing_odds.hpp"

namespace halvern::odds {

namespace py = pybind11;

struct SizingResult {
    py::object probability, expected_spins, expected_profit, final_balances, score_range, expected_wagered;
};

struct PlayResult {
    py::object outcomes, expected_profit, expected_bets, expected_spins, mean_wait, final_balances, expected_wagered,
        chance_bound, mean_bound;
};

// With the range of the sizing's score over its runs.
SizingResult sizing_result(const SizingOdds &o);
PlayResult play_result(const PlayOdds &o);

std::string sizing_repr(const SizingResult &r);
std::string play_repr(const PlayResult &r);

}  // namespace halvern::odds
