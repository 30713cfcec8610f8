#include "common/interp.hpp"

namespace interp {

py::object builtin(const char *name) {
    return py::module_::import("builtins").attr(name);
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

py::object round2(py::handle value) {
    return builtin("round")(value, 2);
}

bool is_exception_family(const py::error_already_set &err) {
    return err.matches(PyExc_Exception);
}

}  // namespace interp
