#include "common/module_def.hpp"

#include <stdexcept>
#include <type_traits>

namespace interp {

static_assert(std::is_standard_layout_v<ModuleDefinition>, "the definition must lead back to its object");

ModuleDefinition::ModuleDefinition(const char *name, void (*set_up)(py::module_ &), Reinitialisation reinitialisation,
                                   StateHooks state)
    // Every field named: Clang's -Wextra flags a definition left half-initialised.
    : def_{PyModuleDef_HEAD_INIT, name, nullptr, state.size, nullptr, slots_, nullptr, nullptr, nullptr},
      slots_{},
      set_up_(set_up),
      reinitialisation_(reinitialisation),
      state_(state) {
    slots_[0] = {Py_mod_exec, reinterpret_cast<void *>(exec)};
#ifdef Py_mod_multiple_interpreters
    slots_[1] = {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED};
#endif
    if (state.size > 0) {
        def_.m_traverse = traverse_state;
        def_.m_clear = clear_state;
        def_.m_free = free_state;
    }
}

PyObject *ModuleDefinition::init() { return PyModuleDef_Init(&def_); }

ModuleDefinition &ModuleDefinition::of(PyObject *module) {
    return *reinterpret_cast<ModuleDefinition *>(PyModule_GetDef(module));
}

int ModuleDefinition::exec(PyObject *module) {
    ModuleDefinition &self = of(module);
    if (self.reinitialisation_ == Reinitialisation::Refused && self.initialised_) {
        PyErr_Format(PyExc_RuntimeError, "Module '%s' has already been imported. Re-initialisation is not supported.",
                     self.def_.m_name);
        return -1;
    }
    try {
        if (self.state_.construct) {
            self.state_.construct(state_memory(module, self.state_.construct));
        }
        py::options options;
        options.disable_function_signatures();
        auto m = py::reinterpret_borrow<py::module_>(module);
        self.set_up_(m);
    } catch (py::error_already_set &err) {
        err.restore();
        return -1;
    } catch (const std::exception &err) {
        PyErr_SetString(PyExc_ImportError, err.what());
        return -1;
    }
    self.initialised_ = true;
    return 0;
}

int ModuleDefinition::traverse_state(PyObject *module, visitproc visit, void *arg) {
    void *memory = PyModule_GetState(module);
    return memory ? of(module).state_.traverse(memory, visit, arg) : 0;
}

int ModuleDefinition::clear_state(PyObject *module) {
    if (void *memory = PyModule_GetState(module)) {
        of(module).state_.clear(memory);
    }
    return 0;
}

void ModuleDefinition::free_state(void *module) {
    auto *object = static_cast<PyObject *>(module);
    if (void *memory = PyModule_GetState(object)) {
        of(object).state_.destroy(memory);
    }
}

void *ModuleDefinition::state_memory(PyObject *module, void (*construct)(void *)) {
    void *memory = PyModule_GetState(module);
    if (!memory) {
        if (!PyErr_Occurred()) {
            PyErr_SetString(PyExc_SystemError, "the module has no state");
        }
        throw py::error_already_set();
    }
    if (of(module).state_.construct != construct) {
        throw std::logic_error("the module's state is of another type");
    }
    return memory;
}

}  // namespace interp
