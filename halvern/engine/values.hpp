// Roulette numbers as the interpreter's ints, for the host and for messages.
#pragma once

#include <pybind11/pybind11.h>

#include <vector>

namespace halvern::engine {

namespace py = pybind11;

inline py::list int_list(const std::vector<int> &numbers) {
    py::list out(numbers.size());
    for (size_t i = 0; i < numbers.size(); ++i) {
        out[i] = py::int_(numbers[i]);
    }
    return out;
}

}  // namespace halvern::engine
