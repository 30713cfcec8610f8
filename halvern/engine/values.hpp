// Python truth and comparison, as an `if` statement in the host's language
// evaluates them.
//
// Money values may be ints or floats (or whatever number type the host
// passes), so they are compared by the interpreter. Rich comparison is used
// with no identity shortcut, so a value compares as `a == b` would, NaN
// included.
#pragma once

#include <pybind11/pybind11.h>

#include <vector>

namespace halvern::engine {

namespace py = pybind11;

inline bool truthy(py::handle value) {
    int rv = PyObject_IsTrue(value.ptr());
    if (rv < 0) {
        throw py::error_already_set();
    }
    return rv == 1;
}


inline bool compare(py::handle a, int op, py::handle b) {
    auto result = py::reinterpret_steal<py::object>(PyObject_RichCompare(a.ptr(), b.ptr(), op));
    if (!result) {
        throw py::error_already_set();
    }
    return truthy(result);
}

inline bool lt(py::handle a, py::handle b) { return compare(a, Py_LT, b); }
inline bool le(py::handle a, py::handle b) { return compare(a, Py_LE, b); }
inline bool gt(py::handle a, py::handle b) { return compare(a, Py_GT, b); }
inline bool ge(py::handle a, py::handle b) { return compare(a, Py_GE, b); }
inline bool eq(py::handle a, py::handle b) { return compare(a, Py_EQ, b); }
inline bool ne(py::handle a, py::handle b) { return compare(a, Py_NE, b); }

// Roulette numbers as the interpreter's ints, for the host and for messages.
inline py::list int_list(const std::vector<int> &numbers) {
    py::list out(numbers.size());
    for (size_t i = 0; i < numbers.size(); ++i) {
        out[i] = py::int_(numbers[i]);
    }
    return out;
}

}  // namespace halvern::engine
