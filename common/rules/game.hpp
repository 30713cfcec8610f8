// The rules of the game that the play, the simulated run and their odds all
// follow: the wheel, what a straight-up win pays, the double-street dummy and
// the history the play starts from. Plain C++; the amounts the play computes
// from them with the interpreter's numbers are in stakes.hpp.
#pragma once

#include <cstdint>

namespace halvern::rules {

// Pockets of the wheel: 0 to 36.
constexpr int kPockets = 37;
constexpr int kLowestNumber = 0;
constexpr int kHighestNumber = 36;

constexpr bool is_number(std::int64_t v) { return v >= kLowestNumber && v <= kHighestNumber; }

// A straight-up win returns the stake and 35 more: 36 times the stake. The
// simulated run multiplies the interpreter's int 36, the live play the float
// 36.0 (its amounts are floats already); the two differ in what the
// interpreter's arithmetic gives for an int amount, so each keeps its own.
constexpr int kStraightPayout = 36;
constexpr double kStraightPayoutFloat = 36.0;
static_assert(kStraightPayoutFloat == kStraightPayout, "one payout in two number types");

// The double-street dummy puts the smallest chip on each of the six double
// streets, numbered as the host numbers them by their first row: together
// they cover every number but zero.
constexpr int kDoubleStreetRows[] = {1, 3, 5, 7, 9, 11};
constexpr int kDoubleStreets = sizeof kDoubleStreetRows / sizeof kDoubleStreetRows[0];
static_assert(kDoubleStreets * 6 == kHighestNumber, "the double streets cover 1 to 36 once each");

// The dummy's chip when the host lists no chips at all.
constexpr double kFallbackDummyChip = 0.01;

// Passes in a row without a real bet after which the double-street dummy
// goes down; it is settled by the very next result, lost only on a zero.
constexpr int kDummyThreshold = 10;

// The history the play starts from: the table's thirteen displayed results,
// then one more result unless it repeats the newest of them.
constexpr int kDisplayedResults = 13;

}  // namespace halvern::rules
