#include "common/interp.hpp"

namespace interp {

py::object builtin(const char *name) {
    // The builtins that the calling code sees, as a name lookup in Python
    // would find them; not through the import machinery, whose hooks may
    // run arbitrary code.
    PyObject *builtins = PyEval_GetBuiltins();  // borrowed
    PyObject *found = builtins ? PyDict_GetItemString(builtins, name) : nullptr;
    if (!found) {
        PyErr_Format(PyExc_NameError, "name '%s' is not defined", name);
        throw py::error_already_set();
    }
    return py::reinterpret_borrow<py::object>(found);
}

py::str str(py::handle value) {
    return py::str(value);
}

py::str concat(std::initializer_list<py::handle> pieces) {
    py::list parts(pieces.size());
    size_t i = 0;
    for (py::handle piece : pieces) {
        parts[i++] = piece;
    }
    return py::str("").attr("join")(parts);
}

void print(py::handle text) {
    builtin("print")(text);
}

namespace {

py::object checked(PyObject *result) {
    if (!result) {
        throw py::error_already_set();
    }
    return py::reinterpret_steal<py::object>(result);
}

}  // namespace

void print(std::initializer_list<py::handle> pieces) {
    print(concat(pieces));
}

py::object to_int(py::handle value) {
    return checked(PyNumber_Long(value.ptr()));
}

py::object to_float(py::handle value) {
    return checked(PyNumber_Float(value.ptr()));
}

bool is_list_or_tuple(py::handle value) {
    return PyList_Check(value.ptr()) || PyTuple_Check(value.ptr());
}

py::object round2(py::handle value) {
    return builtin("round")(value, 2);
}

bool is_exception_family(const py::error_already_set &err) {
    return err.matches(PyExc_Exception);
}

}  // namespace interp
