// Where a count of successes out of a fixed number of runs falls.
#pragma once

#include <utility>

namespace halvern::odds {

// The central range of a binomial count: the smallest count whose
// cumulative chance reaches `tail`, and the smallest whose cumulative chance
// reaches 1 - `tail`. The count lies within both ends with a chance of at
// least 1 - 2 * tail.
std::pair<int, int> binomial_range(int runs, double chance, double tail);

}  // namespace halvern::odds
