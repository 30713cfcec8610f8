// How large an amount or a model may be.
#pragma once

#include <cstdint>
#include <stdexcept>

namespace halvern::odds {

// Amounts beyond this many cents (a hundred thousand million) are refused:
// every balance the play can hold then still converts to a float and back
// to the same cents, and no sum of a few of them overflows.
constexpr std::int64_t kMostCents = 10'000'000'000'000;

// Sequences taken from the caller: a table's chips and a progression's
// steps. Longer ones are refused before they are read, by their length
// where they have one, so that no caller can make the module hold a
// sequence of any size.
constexpr std::int64_t kMostChips = 64;
constexpr std::int64_t kMostSteps = 64;

// A model whose tables would not fit the stated memory or time bound.
class ModelTooLarge : public std::length_error {
public:
    using std::length_error::length_error;
};

}  // namespace halvern::odds
