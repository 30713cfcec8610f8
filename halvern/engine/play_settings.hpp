// The settings list of a play, read leniently: every item falls back to a
// default rather than refuse the play.
#pragma once

#include <pybind11/pybind11.h>

#include "halvern/engine/play_state.hpp"

namespace halvern::engine {

// Sets follow_mode, N_unique or fixed_numbers, and progression from `number`
// (a list or tuple; anything else is read as automatic mode), and prints the
// mode line.
void interpret_settings(PlayState &play, py::handle number);

}  // namespace halvern::engine
