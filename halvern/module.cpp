// The Halvern strategy module as the host imports it.
//
// The module is initialised in phases (PEP 489) and only once per process: the
// host may drop it from sys.modules, but a second module object would share
// nothing with the first, so that is refused with a RuntimeError. A failed
// import leaves nothing behind and a later import runs every step again.
#include <pybind11/pybind11.h>

#include "common/module_exec.hpp"
#include "halvern/engine/strategy.hpp"
#include "halvern/namespace.hpp"
#include "halvern/settings/settings.hpp"
#include "halvern/sizing/sizing.hpp"

namespace py = pybind11;

namespace {

bool initialised = false;

void bind_modules(py::module_ &m) {
    // In this order; a missing host module fails the import with its own
    // ModuleNotFoundError.
    for (const char *name : {"Wheelhand", "random", "Live_Graph", "os", "json"}) {
        m.attr(name) = py::module_::import(name);
    }
    m.attr("test") = 0;
}

void define_functions(py::module_ &m) {
    // Each function reaches the module through its own reference, never
    // through a global, so nothing outlives the module it belongs to.
    halvern::Namespace ns(m);

    m.def(
        "read_data_from_file",
        [ns](py::object file_path) { return halvern::settings::read_data_from_file(ns, file_path); },
        py::arg("file_path"), py::pos_only());
    m.def(
        "process_halvern_data",
        [](py::object data) { return halvern::settings::process_halvern_data(data); },
        halvern::settings::process_halvern_data_doc, py::arg("data"), py::pos_only());
    m.def(
        "Halvern_Strategy",
        [ns](py::object casino, py::object table, py::object currency, py::object base_unit,
             py::object initial_balance, py::object goal, py::object max_loss, py::object number,
             py::object to_addr, py::object version, py::object liveStats) {
            return halvern::engine::halvern_strategy(
                ns, {casino, table, currency, base_unit, initial_balance, goal, max_loss, number, to_addr, version,
                     liveStats});
        },
        py::arg("casino"), py::arg("table"), py::arg("currency"), py::arg("base_unit"), py::arg("initial_balance"),
        py::arg("goal"), py::arg("max_loss"), py::arg("number"), py::arg("to_addr"), py::arg("version"),
        py::arg("liveStats"));

    // Sizing: each function learns the module's own functions defined before
    // it, so that it can tell when a name still reaches them.
    namespace sizing = halvern::sizing;
    sizing::OwnFunctions own{sizing::StockRandom::capture(ns.get("random"))};
    m.def(
        "Halvern_Simulator",
        [ns, own](py::object base_unit, py::object initial_balance, py::object goal, py::object max_loss) {
            return sizing::halvern_simulator(ns, own, base_unit, initial_balance, goal, max_loss);
        },
        py::arg("base_unit"), py::arg("initial_balance"), py::arg("goal"), py::arg("max_loss"));
    own.simulator = m.attr("Halvern_Simulator");
    m.def(
        "Halvern_Percentage",
        [ns, own](py::object base_unit, py::object initial_balance, py::object goal, py::object max_loss,
                  py::object quiet) {
            return sizing::halvern_percentage(ns, own, base_unit, initial_balance, goal, max_loss, quiet);
        },
        py::arg("base_unit"), py::arg("initial_balance"), py::arg("goal"), py::arg("max_loss"), py::arg("quiet"));
    own.percentage = m.attr("Halvern_Percentage");
    m.def(
        "Halvern_Optimal_Base_Unit",
        [ns, own](py::object casino, py::object table, py::object currency, py::object initial_balance,
                  py::object goal, py::object max_loss) {
            return sizing::halvern_optimal_base_unit(ns, own, casino, table, currency, initial_balance, goal,
                                                     max_loss);
        },
        py::arg("casino"), py::arg("table"), py::arg("currency"), py::arg("initial_balance"), py::arg("goal"),
        py::arg("max_loss"));
}

void set_up(py::module_ &m) {
    bind_modules(m);
    define_functions(m);
}

int exec_halvern(PyObject *module) {
    if (initialised) {
        PyErr_SetString(PyExc_RuntimeError,
                        "Module 'Halvern' has already been imported. Re-initialisation is not supported.");
        return -1;
    }
    if (interp::exec_module(module, set_up) != 0) {
        return -1;
    }
    initialised = true;
    return 0;
}

PyModuleDef_Slot halvern_slots[] = {
    {Py_mod_exec, reinterpret_cast<void *>(exec_halvern)},
#ifdef Py_mod_multiple_interpreters
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
#endif
    {0, nullptr},
};

PyModuleDef halvern_def = {
    PyModuleDef_HEAD_INIT, "Halvern", nullptr, 0, nullptr, halvern_slots, nullptr, nullptr, nullptr,
};

}  // namespace

extern "C" PYBIND11_EXPORT PyObject *PyInit_Halvern() {
    return PyModuleDef_Init(&halvern_def);
}
