// The fixed betting scheme of the simulated run, and the amounts it deals in,
// as plain C++.
//
// Thirteen straight-up numbers (1 to 13) are backed on every spin of a
// single-zero wheel, each with the same stake; a win pays 36 times the stake
// on the winning number; the stake multiplier follows the Fibonacci sequence
// 1, 1, 2, 3, 5, ... after each loss and restarts at the first term after a
// win. A success estimate counts the runs, out of a fixed number, that reach
// their goal. Everything that runs or solves this scheme reads its rules from
// here and the wheel's from game.hpp; nothing here knows the interpreter.
#pragma once

#include <cstdint>

#include "common/rules/game.hpp"

namespace halvern::model {

// The simulated run backs the numbers kFirstBacked..kLastBacked.
constexpr int kFirstBacked = 1;
constexpr int kLastBacked = 13;
constexpr int kNumbersBacked = kLastBacked - kFirstBacked + 1;

constexpr bool backed_wins(std::int64_t result) { return result >= kFirstBacked && result <= kLastBacked; }

// The first two terms of the progression; each later term is the sum of the
// two before it.
constexpr int kFirstTerm = 1;
constexpr int kSecondTerm = 1;

// Runs per success estimate: its percentage is a whole number of tenths.
constexpr int kRunsPerEstimate = 1000;

// An amount as the interpreter holds it, an int or a float.
struct Money {
    // Ints are kept well inside int64 so that one sum or difference of two of
    // them can never overflow.
    static constexpr std::int64_t kIntLimit = std::int64_t(1) << 61;
    // Every int up to this size converts to a float exactly.
    static constexpr std::int64_t kExactInFloat = std::int64_t(1) << 53;

    bool is_int = true;
    std::int64_t i = 0;
    double d = 0.0;

    static Money of_int(std::int64_t v) { return Money{true, v, 0.0}; }
    static Money of_float(double v) { return Money{false, 0, v}; }
};

// The amounts of one step of the progression, for the step's multiplier m and
// the base unit u:
//   need   = (initial_balance - max_loss) + (kNumbersBacked * u) * m, the
//            balance that still covers the bet above the loss floor;
//   stake  = (m * u) * kNumbersBacked, the whole bet of the spin;
//   credit = round((rules::kStraightPayout * m) * u, 2), what a win pays back.
struct Step {
    Money need;
    Money stake;
    Money credit;
};

}  // namespace halvern::model
