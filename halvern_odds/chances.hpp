// Rounding in the solved chains can leave a chance a few units in the last
// place outside [0, 1] or a distribution summing to 1 +- a few ulps; the
// player is shown chances, so they are put back where chances live.
#pragma once

#include <algorithm>
#include <vector>

namespace halvern::odds {

// Negative rounding residue becomes 0 and the rest is scaled to sum to 1
// (the chains end with certainty, so any gap is rounding alone).
inline void as_distribution(std::vector<double> &chances) {
    double sum = 0.0, carry = 0.0;  // compensated: many tiny terms beside a large one
    for (double &p : chances) {
        p = std::max(p, 0.0);
        const double y = p - carry;
        const double t = sum + y;
        carry = (t - sum) - y;
        sum = t;
    }
    if (sum > 0.0) {
        for (double &p : chances) {
            p /= sum;
        }
    }
}

inline double as_chance(double p) { return std::clamp(p, 0.0, 1.0); }

}  // namespace halvern::odds
