// Rounding in the solved chains can leave a chance a few units in the last
// place outside [0, 1] or a distribution summing to 1 +- a few ulps; the
// player is shown chances, so they are put back where chances live.
#pragma once

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace halvern::odds {

// How far from 1 the solved chances may sum and still be taken as rounding.
constexpr double kRoundingGap = 1e-9;

// Negative rounding residue becomes 0 and the rest is scaled to sum to 1.
// The chains end with certainty, so a sum further from 1 than rounding
// explains is a fault of the model, raised rather than scaled away.
inline void as_distribution(std::vector<double> &chances) {
    double sum = 0.0, carry = 0.0;  // compensated: many tiny terms beside a large one
    for (double &p : chances) {
        p = std::max(p, 0.0);
        const double y = p - carry;
        const double t = sum + y;
        carry = (t - sum) - y;
        sum = t;
    }
    if (!(std::fabs(sum - 1.0) <= kRoundingGap)) {
        std::ostringstream shown;
        shown << std::setprecision(17) << sum;
        throw std::logic_error("the solved chances sum to " + shown.str() + ", not 1");
    }
    for (double &p : chances) {
        p /= sum;
    }
}

inline double as_chance(double p) { return std::clamp(p, 0.0, 1.0); }

}  // namespace halvern::odds
