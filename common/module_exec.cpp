#include "common/module_exec.hpp"

namespace interp {

int exec_module(PyObject *module, void (*set_up)(pybind11::module_ &)) {
    try {
        pybind11::options options;
        options.disable_function_signatures();
        auto m = pybind11::reinterpret_borrow<pybind11::module_>(module);
        set_up(m);
    } catch (pybind11::error_already_set &err) {
        err.restore();
        return -1;
    } catch (const std::exception &err) {
        PyErr_SetString(PyExc_ImportError, err.what());
        return -1;
    }
    return 0;
}

}  // namespace interp
