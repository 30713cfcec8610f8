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

    // The object currently bound to `name` in the module.
    py::object get(const char *name) const { return module_.attr(name); }
    // The same for a name made once and looked up many times.
    py::object get(py::handle name) const { return module_.attr(name); }

    const py::module_ &module() const { return module_; }

private:
    py::module_ module_;
};

}  // namespace halvern
