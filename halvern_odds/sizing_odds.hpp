// The exact odds of one simulated sizing run, counted in whole cents.
//
// Plain C++. The run backs the simulated scheme's numbers with its
// progression until the balance reaches the goal line or cannot cover the
// next bet. A cycle that starts at the first step and ends in a win always
// leaves the balance higher than where the cycle began, so the balances at
// the first step only ever rise: the chance of every such balance is known
// once every lower one has handed its chance on, and one pass upwards from
// the starting balance solves the whole run, with no iteration and no
// truncation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "halvern_odds/bounds.hpp"

namespace halvern::odds {

// The four amounts of a sizing run, in cents, each within kMostCents;
// base_unit must be positive.
struct SizingTerms {
    std::int64_t base_unit;
    std::int64_t initial_balance;
    std::int64_t goal;
    std::int64_t max_loss;
};

struct SizingOdds {
    double probability = 0.0;       // chance that the run ends at or above the goal line
    double expected_spins = 0.0;    // mean number of spins of a run
    double expected_profit = 0.0;   // mean of final minus initial balance, in cents
    double expected_wagered = 0.0;  // mean of all the run's bets together, in cents
    // Every final balance with a chance above zero, ascending, in cents.
    std::vector<std::pair<std::int64_t, double>> final_balances;
};

// The largest number of balance levels (first-step balances and final
// balances together) one solve keeps: two doubles each, so about 640 MB.
constexpr std::size_t kMaxSizingLevels = 40'000'000;

// Throws ModelTooLarge when the solve would keep more than
// kMaxSizingLevels balance levels (16 bytes each).
SizingOdds solve_sizing(const SizingTerms &terms);

}  // namespace halvern::odds
