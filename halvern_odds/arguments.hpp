// The module's arguments read as the solvers count: amounts in whole cents,
// multipliers checked, the settings list in plain C++. Bad input is refused
// here with a one-line ValueError or TypeError naming the argument, before
// anything is solved.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <vector>

namespace halvern::odds {

namespace py = pybind11;

// Raises `type` with this message.
[[noreturn]] void fail(PyObject *type, const std::string &message);

// repr(value), as the messages show a value.
std::string shown(py::handle value);

// A sequence's items, at most `most` of them: one that says it holds more is
// refused before a single item is read, and one without a length (an
// iterator) once it yields one too many. `what` names it in the refusal.
py::list at_most(py::handle sequence, std::int64_t most, const std::string &what);

// An amount as an int or float the interpreter holds, in whole cents.
std::int64_t cents(py::handle value, const std::string &name);

// An amount as cents() reads it that must be more than nothing.
std::int64_t positive_cents(py::handle value, const std::string &name);

// A positive, finite number the play multiplies (not necessarily whole cents).
void check_positive(py::handle value, const std::string &name);

// A float the interpreter's round() gave, in cents.
std::int64_t rounded_cents(py::handle value, const std::string &what);

// The table's chips in hundredths of a cent (so that a stake per number of
// whole cents is compared with them exactly), or nothing when the host lists
// none; a chip that is not a positive whole number of such units is refused.
std::vector<std::int64_t> chip_units(const py::list &chips);

// The settings list as the normaliser returns it:
// [True, N_unique, progression] or [False, numbers_list, progression].
struct PlaySettings {
    bool automatic;
    int numbers;
    bool zero_backed = false;
    std::vector<double> progression;
};

PlaySettings read_settings(py::handle settings);

}  // namespace halvern::odds
