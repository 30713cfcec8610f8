#include "halvern_odds/score_range.hpp"

#include <cmath>
#include <vector>

namespace halvern::odds {

std::pair<int, int> binomial_range(int runs, double chance, double tail) {
    if (chance <= 0.0) {
        return {0, 0};
    }
    if (chance >= 1.0) {
        return {runs, runs};
    }
    // Each count's chance from logarithms, so that no term underflows on its
    // way to the sum.
    std::vector<double> pmf(std::size_t(runs) + 1);
    const double log_p = std::log(chance), log_q = std::log1p(-chance);
    const double log_all = std::lgamma(runs + 1.0);
    for (int k = 0; k <= runs; ++k) {
        pmf[std::size_t(k)] =
            std::exp(log_all - std::lgamma(k + 1.0) - std::lgamma(runs - k + 1.0) + k * log_p + (runs - k) * log_q);
    }
    int low = 0;
    for (double below = pmf[0]; below < tail && low < runs; below += pmf[std::size_t(++low)]) {
    }
    // The upper end from the top, where the sum of the few counts above it
    // is accurate and the cumulative chance near 1 would not be.
    int high = runs;
    for (double above = 0.0; high > 0 && above + pmf[std::size_t(high)] <= tail; --high) {
        above += pmf[std::size_t(high)];
    }
    return {low, high};
}

}  // namespace halvern::odds
