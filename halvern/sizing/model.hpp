// The fixed betting scheme of the simulated run, as plain numbers.
//
// Thirteen straight-up numbers (1 to 13) are backed on every spin of a
// single-zero wheel, each with the same stake; a win pays 36 times the stake
// on the winning number; the stake multiplier follows the Fibonacci sequence
// 1, 1, 2, 3, 5, ... after each loss and restarts at the first term after a
// win. Everything that runs or solves this scheme reads its rules from here.
#pragma once

#include <cstdint>

namespace halvern::model {

// Pockets of the wheel: 0 to 36.
constexpr int kPockets = 37;
constexpr int kLowestNumber = 0;
constexpr int kHighestNumber = 36;

// A straight-up win returns the stake and 35 more: 36 times the stake.
constexpr int kStraightPayout = 36;

// The simulated run backs the numbers kFirstBacked..kLastBacked.
constexpr int kFirstBacked = 1;
constexpr int kLastBacked = 13;
constexpr int kNumbersBacked = kLastBacked - kFirstBacked + 1;

constexpr bool is_number(std::int64_t v) { return v >= kLowestNumber && v <= kHighestNumber; }
constexpr bool backed_wins(std::int64_t result) { return result >= kFirstBacked && result <= kLastBacked; }

// The first two terms of the progression; each later term is the sum of the
// two before it.
constexpr int kFirstTerm = 1;
constexpr int kSecondTerm = 1;

}  // namespace halvern::model
