// How a module of ours reaches a name: the one rule, for every module.
//
// 1. A name the module binds (the modules it imported at set-up, its own
//    functions, its constants, and whatever the host put there since) is read
//    from the module's dict at the moment of each use, exactly as a Python
//    function reads a global: no attribute hook of the module's class runs, a
//    name the host rebinds is obeyed from its next use on, and one the host
//    deleted is a NameError. Nothing is cached between uses.
// 2. A built-in function (print, round, open, ...) is found in the builtins
//    the calling code sees (interp::builtin), as a name lookup finds it.
// 3. A module is imported, through the import machinery and so through any
//    hook of the host's, only where the behaviour itself imports it: the
//    modules a module binds while it is set up, and those a function imports
//    when it runs (import_module below: time and datetime at the start of a
//    play, ast for each normalisation, tempfile for a safe rewrite, the host's
//    Wheelhand for each choice of the best chip by its exact odds).
// 4. What the interpreter knows of itself (sys.platform, the switch interval,
//    whether a function is the built-in one) is read without any import, so
//    that no code of the host's runs where the Python original would run
//    none.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>

#include "common/interp.hpp"

namespace interp {

namespace py = pybind11;

class Namespace {
public:
    explicit Namespace(py::module_ module) : module_(std::move(module)) {}

    // The object currently bound to `name` in the module, read from the
    // module's dict as a global name is.
    template <std::size_t N>
    py::object get(const char (&literal)[N]) const {
        return get(interp::name(literal));
    }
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

// A module imported where the behaviour itself imports it (3. above): by its
// absolute name through the import machinery, and so through any hook of the
// host's, as the module that sys.modules holds under that name once the
// import has run. Nothing is kept: each call imports again.
template <std::size_t N>
py::object import_module(const char (&literal)[N]) {
    return interp::checked(PyImport_Import(interp::name(literal).ptr()));
}

}  // namespace interp
