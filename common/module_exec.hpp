// The exec step of a module initialised in phases (PEP 489).
#pragma once

#include <pybind11/pybind11.h>

namespace interp {

// Runs set_up on the new module object. An interpreter error passes on as it
// is and any other C++ failure becomes an ImportError, so the import fails
// cleanly and a later import starts afresh. Generated signatures are kept
// out of the functions' docstrings: a function without a text of its own has
// none.
int exec_module(PyObject *module, void (*set_up)(pybind11::module_ &));

}  // namespace interp
