// Tolerant readers of one loosely typed settings value.
//
// Each accepts what a saved form can hold (JSON booleans, numbers, arrays, or
// the user's own free text) and never raises for a JSON value. The conversions
// themselves are the interpreter's (ast.literal_eval, int(), float(), str
// methods), so every odd spelling is read exactly as Python reads it.
#pragma once

#include <pybind11/pybind11.h>

namespace halvern::settings {

namespace py = pybind11;

// A form's on/off flag: the bool object itself when x is a bool; otherwise
// whether str(x), stripped and lower-cased, is "1", "true", "yes" or "on".
py::object read_flag(py::handle x);

// The positive floats that raw lists, in order, or `fallback` itself when it
// yields none.
py::object to_list_of_floats(py::handle literal_eval, py::handle raw, py::handle fallback);

// The distinct ints 0..36 that raw holds, in order of first appearance.
py::list to_list_of_ints_0_36(py::handle literal_eval, py::handle raw);

}  // namespace halvern::settings
