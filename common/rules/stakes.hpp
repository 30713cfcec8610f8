// The amounts of the live play, worked out with the interpreter's own numbers
// and its round(x, 2), in the order the play works them out: the play itself
// stakes and credits them, and its exact odds count in them, so both take
// them from here.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>

#include "common/interp.hpp"
#include "common/rules/game.hpp"

namespace halvern::rules {

namespace py = pybind11;

// The stake of one step of the progression.
struct Stake {
    py::object per_number;  // round(base_unit * multiplier, 2)
    py::object total;       // round(per_number * count, 2)
};

// The stake of the step with this multiplier on `count` numbers: the total
// from the rounded stake per number, so that it is always `count` equal
// stakes.
inline Stake stake_of(py::handle base_unit, double multiplier, std::size_t count) {
    py::object per_number = interp::round2(base_unit * py::float_(multiplier));
    py::object total = interp::round2(per_number * py::int_(count));
    return {per_number, total};
}

// What a win returns for the winning number's stake, stake included, before
// the play rounds it (the play shows it unrounded).
inline py::object straight_win(py::handle per_number) { return py::float_(kStraightPayoutFloat) * per_number; }

// A stake per number as it is held against the table's straight-up maximum
// (within it when at most the maximum).
inline py::object stake_against_maximum(py::handle per_number) { return interp::round2(interp::to_float(per_number)); }

// The double-street dummy's whole stake: the chip on each double street.
inline py::object double_streets_stake(py::handle chip) {
    return interp::round2(chip * py::float_(double(kDoubleStreets)));
}

}  // namespace halvern::rules
