// The module's own namespace, read at the moment of each use.
//
// Every call into a bound module (Wheelhand, Live_Graph, random, os, json) or
// into another exported function goes through here, so a host that rebinds
// one of those names in the module is obeyed from its next call on.
#pragma once

#include <pybind11/pybind11.h>

namespace halvern {

namespace py = pybind11;

class Namespace {
public:
    explicit Namespace(py::module_ module) : module_(std::move(module)) {}

    // The object currently bound to `name` in the module, read from the
    // module's dict as a global name is: no attribute hook of the module's
    // class runs, and a name the host deleted is a NameError.
    py::object get(const char *name) const { return get(py::str(name)); }
    // The same for a name made once and looked up many times.
    py::object get(py::handle name) const {
        PyObject *found = PyDict_GetItemWithError(PyModule_GetDict(module_.ptr()), name.ptr());  // borrowed
        if (!found) {
            if (!PyErr_Occurred()) {
                PyErr_Format(PyExc_NameError, "name '%U' is not defined", name.ptr());
            }
            throw py::error_already_set();
        }
        return py::reinterpret_borrow<py::object>(found);
    }

    const py::module_ &module() const { return module_; }

private:
    py::module_ module_;
};

}  // namespace halvern
