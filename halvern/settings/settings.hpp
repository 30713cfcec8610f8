// The saved strategy form: strict reading of the file, tolerant normalising.
#pragma once

#include <pybind11/pybind11.h>

#include "common/namespace.hpp"

namespace halvern::settings {

namespace py = pybind11;

// None for an empty file, otherwise the JSON value it holds. Reaches os and
// json through the module's namespace; catches nothing.
py::object read_data_from_file(const interp::Namespace &ns, py::handle file_path);

// The settings list [True, N_unique, progression] or
// [False, numbers_list, progression] for any object with get(key, default).
py::object process_halvern_data(py::handle data);

// A new list [1.0]: the progression used when none is given or none is
// usable.
py::list default_progression();

extern const char *const process_halvern_data_doc;

}  // namespace halvern::settings
