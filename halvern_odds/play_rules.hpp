// What the live play does that its odds depend on, beside the wheel itself.
#pragma once

namespace halvern::odds::play_rules {

// Passes in a row without a real bet after which the double-street dummy
// goes down; it is settled by the very next result, lost only on a zero.
constexpr int kDummyThreshold = 10;

// The double-street dummy puts the smallest chip on each of the six double
// streets.
constexpr int kDoubleStreets = 6;

// The history the play reads its first distinct numbers from: the table's
// thirteen displayed results, then one more result unless it repeats the
// newest of them.
constexpr int kSeedResults = 13;

}  // namespace halvern::odds::play_rules
