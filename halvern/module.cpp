// The Halvern strategy module as the host imports it.
//
// The module is initialised only once per process: the host may drop it from
// sys.modules, but a second module object would share nothing with the
// first, so that is refused with a RuntimeError. A failed import leaves
// nothing behind and a later import runs every step again.
#include <pybind11/pybind11.h>

#include "common/module_def.hpp"
#include "common/namespace.hpp"
#include "halvern/engine/strategy.hpp"
#include "halvern/settings/settings.hpp"
#include "halvern/sizing/sizing.hpp"

namespace py = pybind11;

namespace {

namespace sizing = halvern::sizing;

// What the module keeps of its own set-up, for its functions to read at each
// call.
struct ModuleState {
    sizing::OwnFunctions own;

    template <class Visit>
    void each_reference(Visit &&visit) {
        own.each_reference(visit);
    }
};

const sizing::OwnFunctions &own_functions(const interp::Namespace &ns) {
    return interp::ModuleDefinition::state<ModuleState>(ns.module()).own;
}

void bind_modules(py::module_ &m) {
    // In this order; a missing host module fails the import with its own
    // ModuleNotFoundError.
    for (const char *name : {"Wheelhand", "random", "Live_Graph", "os", "json"}) {
        m.attr(name) = py::module_::import(name);
    }
    m.attr("test") = 0;
}

void define_functions(py::module_ &m, const interp::Namespace &ns) {
    // Each function reaches the module through its own reference, never
    // through a global, so nothing outlives the module it belongs to.
    m.def(
        "read_data_from_file",
        [ns](py::object file_path) { return halvern::settings::read_data_from_file(ns, file_path); },
        py::arg("file_path"), py::pos_only());
    m.def(
        "process_halvern_data", [](py::object data) { return halvern::settings::process_halvern_data(data); },
        halvern::settings::process_halvern_data_doc, py::arg("data"), py::pos_only());
    m.def(
        "Halvern_Strategy",
        [ns](py::object casino, py::object table, py::object currency, py::object base_unit, py::object initial_balance,
             py::object goal, py::object max_loss, py::object number, py::object to_addr, py::object version,
             py::object liveStats) {
            return halvern::engine::halvern_strategy(ns, {casino, table, currency, base_unit, initial_balance, goal,
                                                          max_loss, number, to_addr, version, liveStats});
        },
        py::arg("casino"), py::arg("table"), py::arg("currency"), py::arg("base_unit"), py::arg("initial_balance"),
        py::arg("goal"), py::arg("max_loss"), py::arg("number"), py::arg("to_addr"), py::arg("version"),
        py::arg("liveStats"));
    m.def(
        "Halvern_Simulator",
        [ns](py::object base_unit, py::object initial_balance, py::object goal, py::object max_loss) {
            return sizing::halvern_simulator(ns, own_functions(ns), base_unit, initial_balance, goal, max_loss);
        },
        py::arg("base_unit"), py::arg("initial_balance"), py::arg("goal"), py::arg("max_loss"));
    m.def(
        "Halvern_Percentage",
        [ns](py::object base_unit, py::object initial_balance, py::object goal, py::object max_loss, py::object quiet) {
            return sizing::halvern_percentage(ns, own_functions(ns), base_unit, initial_balance, goal, max_loss, quiet);
        },
        py::arg("base_unit"), py::arg("initial_balance"), py::arg("goal"), py::arg("max_loss"), py::arg("quiet"));
    m.def(
        "Halvern_Optimal_Base_Unit",
        [ns](py::object casino, py::object table, py::object currency, py::object initial_balance, py::object goal,
             py::object max_loss) {
            return sizing::halvern_optimal_base_unit(ns, own_functions(ns), casino, table, currency, initial_balance,
                                                     goal, max_loss);
        },
        py::arg("casino"), py::arg("table"), py::arg("currency"), py::arg("initial_balance"), py::arg("goal"),
        py::arg("max_loss"));
}

// Taken once every function exists, so that the order of the definitions
// above cannot leave one of them unrecognised: the sizing functions run
// natively only while a name still reaches these very objects.
void remember_own_functions(const interp::Namespace &ns) {
    sizing::OwnFunctions &own = interp::ModuleDefinition::state<ModuleState>(ns.module()).own;
    own.random = sizing::StockRandom::capture(ns.get("random"));
    own.simulator = ns.get("Halvern_Simulator");
    own.percentage = ns.get("Halvern_Percentage");
}

void set_up(py::module_ &m) {
    bind_modules(m);
    interp::Namespace ns(m);
    define_functions(m, ns);
    remember_own_functions(ns);
}

interp::ModuleDefinition definition("Halvern", set_up, interp::Reinitialisation::Refused,
                                    interp::state_of_type<ModuleState>());

}  // namespace

extern "C" PYBIND11_EXPORT PyObject *PyInit_Halvern() { return definition.init(); }
