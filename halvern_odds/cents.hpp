// Amounts as whole cents.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

#include "halvern_odds/bounds.hpp"

namespace halvern::odds {

// The whole number of cents a float stands for: the one whose nearest float
// (as round(x, 2) gives it) is x itself. Nothing for a float that is not
// such a value, is not finite or is too large.
inline std::optional<std::int64_t> whole_cents(double value) {
    if (!std::isfinite(value) || std::fabs(value) > double(kMostCents) / 100.0) {
        return std::nullopt;
    }
    const std::int64_t cents = std::llround(value * 100.0);
    if (double(cents) / 100.0 != value) {
        return std::nullopt;
    }
    return cents;
}

// The float a balance of `cents` is held as once the play has rounded it.
inline double as_float(std::int64_t cents) { return double(cents) / 100.0; }

}  // namespace halvern::odds
