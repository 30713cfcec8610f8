// Our own ints and lists of ints, as the status lines spell them.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

namespace halvern::engine {

namespace py = pybind11;

// str() of one of our own ints, and of a list of them: an exact int and a
// list of exact ints made here have one spelling only ("7", "[1, 20, 8]",
// "[]"), so the status lines spell them without building the objects first.
inline py::str int_text(long long value) { return py::str(std::to_string(value)); }

inline py::str int_list_text(const std::vector<int> &numbers) {
    std::string text = "[";
    for (size_t i = 0; i < numbers.size(); ++i) {
        if (i > 0) {
            text += ", ";
        }
        text += std::to_string(numbers[i]);
    }
    text += ']';
    return py::str(text);
}

}  // namespace halvern::engine
