// The definition of one of our extension modules, written once for all of
// them.
//
// A module is initialised in phases (PEP 489): PyInit_<name> only hands over
// the definition, and the interpreter then creates the module object and runs
// its one exec step, which calls the module's set_up. An interpreter error in
// set_up passes on as it is and any other C++ failure becomes an ImportError,
// so the import fails cleanly and a later import starts afresh. Generated
// signatures are kept out of the functions' docstrings: a function without a
// text of its own has none.
//
// A module may keep a state of its own inside the module object, as the
// interpreter's own extension modules do: a State struct built before set_up
// runs, whose strong references the garbage collector is shown (m_traverse),
// which it may clear (m_clear) and which dies with the module (m_free). The
// State needs a default constructor and
//     template <class Visit> void each_reference(Visit &&visit);
// calling visit(py::object &) once for every strong reference it holds.
//
// The binding library's own multi-phase PYBIND11_MODULE (pybind11 3) does
// not do this. Its create slot hands a second import the first module object
// from a per-interpreter cache and its exec step then skips the set-up, so a
// re-initialisation can be neither seen nor refused (the old module comes
// back, with whatever the host changed in it); it wraps every error of the
// set-up in ImportError("initialization failed"), where a failed import of a
// host module must pass on as it is; and its definition has no module state
// (m_size 0, no traverse, clear or free).
//
// Usage, in the module's own file:
//     interp::ModuleDefinition definition("Name", set_up);
//     extern "C" PYBIND11_EXPORT PyObject *PyInit_Name() { return definition.init(); }
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <new>

namespace interp {

namespace py = pybind11;

// What the definition needs to know of a module state's type.
struct StateHooks {
    Py_ssize_t size = 0;
    void (*construct)(void *memory) = nullptr;
    int (*traverse)(void *memory, visitproc visit, void *arg) = nullptr;
    void (*clear)(void *memory) = nullptr;
    void (*destroy)(void *memory) = nullptr;
};

namespace module_detail {

// The memory the interpreter allocates for the state, zeroed before the exec
// step: `constructed` stays false until the State is built in it, so a
// module whose exec step never built one is cleared and freed safely.
template <class State>
struct StateMemory {
    alignas(State) unsigned char storage[sizeof(State)];
    bool constructed;

    State &state() { return *std::launder(reinterpret_cast<State *>(storage)); }
};

template <class State>
void construct(void *memory) {
    auto *m = static_cast<StateMemory<State> *>(memory);
    new (m->storage) State();
    m->constructed = true;
}

template <class State>
int traverse(void *memory, visitproc visit, void *arg) {
    auto *m = static_cast<StateMemory<State> *>(memory);
    int result = 0;
    if (m->constructed) {
        m->state().each_reference([&](py::object &ref) {
            if (result == 0 && ref) {
                result = visit(ref.ptr(), arg);
            }
        });
    }
    return result;
}

template <class State>
void clear(void *memory) {
    auto *m = static_cast<StateMemory<State> *>(memory);
    if (m->constructed) {
        // Each reference is emptied before it is released, as Py_CLEAR does.
        m->state().each_reference([](py::object &ref) { ref = py::object(); });
    }
}

template <class State>
void destroy(void *memory) {
    auto *m = static_cast<StateMemory<State> *>(memory);
    if (m->constructed) {
        m->state().~State();
        m->constructed = false;
    }
}

}  // namespace module_detail

// The hooks for a State as described above.
template <class State>
StateHooks state_of_type() {
    static_assert(alignof(State) <= alignof(std::max_align_t), "the interpreter's allocator aligns no further");
    return {static_cast<Py_ssize_t>(sizeof(module_detail::StateMemory<State>)), module_detail::construct<State>,
            module_detail::traverse<State>, module_detail::clear<State>, module_detail::destroy<State>};
}

// Whether a second module object may be initialised in the same process
// (after the host dropped the first from sys.modules and imported again).
enum class Reinitialisation { Allowed, Refused };

class ModuleDefinition {
public:
    // Lives as long as the shared library: define it at namespace scope.
    ModuleDefinition(const char *name, void (*set_up)(py::module_ &),
                     Reinitialisation reinitialisation = Reinitialisation::Allowed, StateHooks state = {});
    ModuleDefinition(const ModuleDefinition &) = delete;
    ModuleDefinition &operator=(const ModuleDefinition &) = delete;

    // What PyInit_<name> returns.
    PyObject *init();

    // The definition a module object of ours was made from.
    static ModuleDefinition &of(PyObject *module);

    // The module's state, which must have been defined with
    // state_of_type<State>().
    template <class State>
    static State &state(const py::module_ &module) {
        void *memory = state_memory(module.ptr(), module_detail::construct<State>);
        return static_cast<module_detail::StateMemory<State> *>(memory)->state();
    }

private:
    static int exec(PyObject *module);
    static int traverse_state(PyObject *module, visitproc visit, void *arg);
    static int clear_state(PyObject *module);
    static void free_state(void *module);
    static void *state_memory(PyObject *module, void (*construct)(void *));

    // First, so that the definition the interpreter holds leads back here.
    PyModuleDef def_;
    PyModuleDef_Slot slots_[3];
    void (*set_up_)(py::module_ &);
    Reinitialisation reinitialisation_;
    StateHooks state_;
    bool initialised_ = false;
};

}  // namespace interp
