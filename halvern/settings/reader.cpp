#include "common/interp.hpp"
#include "halvern/settings/settings.hpp"

namespace halvern::settings {

py::object read_data_from_file(const Namespace &ns, py::handle file_path) {
    // An empty file means "no settings saved yet"; it is not even opened.
    py::object size = ns.get("os").attr("stat")(file_path).attr("st_size");
    if (size.equal(py::int_(0))) {
        return py::none();
    }
    py::object file = interp::builtin("open")(file_path, "r");
    py::object data;
    try {
        data = ns.get("json").attr("load")(file);
    } catch (...) {
        // Closed before the parse error leaves, as a with-block would; an
        // error from close itself must not hide the original one.
        py::error_scope keep_original;
        PyObject *closed = PyObject_CallMethod(file.ptr(), "close", nullptr);
        Py_XDECREF(closed);
        PyErr_Clear();
        throw;
    }
    file.attr("close")();
    return data;
}

}  // namespace halvern::settings
