// What a play takes from the user's environment.
#pragma once

#include <pybind11/pybind11.h>

#include "common/namespace.hpp"

namespace halvern::engine {

namespace py = pybind11;

// The per-user folder that holds the host's saved strategy form, created
// when missing.
py::object settings_folder(const interp::Namespace &ns);

// The sender address of the play report: HALVERN_FROM_ADDR when set and not
// empty, otherwise the maker's support mailbox.
py::object report_sender(const interp::Namespace &ns);

}  // namespace halvern::engine
