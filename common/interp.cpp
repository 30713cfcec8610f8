#include "common/interp.hpp"

#include <cstdint>
#include <cstring>
#include <functional>
#include <unordered_map>

namespace interp {

py::object checked(PyObject *result) {
    if (!result) {
        throw py::error_already_set();
    }
    return py::reinterpret_steal<py::object>(result);
}

PyObject *checked_attr(py::handle obj, py::handle name) {
    PyObject *found = PyObject_GetAttr(obj.ptr(), name.ptr());
    if (!found) {
        throw py::error_already_set();
    }
    return found;
}

py::handle name_from_literal(const char *literal) {
    // Kept per interpreter: a str belongs to the interpreter that made it,
    // and an interpreter's id is never given to another, so the names of
    // one that has ended are simply never asked for again. Our modules
    // share their interpreters' GIL (they refuse isolated ones), which is
    // held here: the map needs no lock of its own.
    struct Key {
        std::int64_t interpreter;
        const char *literal;
        bool operator==(const Key &other) const { return interpreter == other.interpreter && literal == other.literal; }
    };
    struct KeyHash {
        std::size_t operator()(const Key &key) const {
            return std::hash<const char *>()(key.literal) ^ (std::hash<std::int64_t>()(key.interpreter) << 1);
        }
    };
    static std::unordered_map<Key, PyObject *, KeyHash> interned;
    const Key key{PyInterpreterState_GetID(PyInterpreterState_Get()), literal};
    auto found = interned.find(key);
    if (found != interned.end()) {
        return found->second;
    }
    PyObject *made = PyUnicode_InternFromString(literal);  // a reference kept for good
    if (!made) {
        throw py::error_already_set();
    }
    interned.emplace(key, made);
    return made;
}

py::object builtin_named(py::handle name) {
    // The builtins that the calling code sees, as a name lookup in Python
    // would find them; not through the import machinery, whose hooks may
    // run arbitrary code.
    PyObject *builtins = PyEval_GetBuiltins();  // borrowed
    PyObject *found = builtins ? PyDict_GetItemWithError(builtins, name.ptr()) : nullptr;
    if (!found) {
        if (!PyErr_Occurred()) {
            PyErr_Format(PyExc_NameError, "name '%U' is not defined", name.ptr());
        }
        throw py::error_already_set();
    }
    return py::reinterpret_borrow<py::object>(found);
}

bool is_builtin_function(py::handle fn, const char *module_name, const char *name) {
    if (!PyCFunction_Check(fn.ptr())) {
        return false;
    }
    PyObject *owner = PyCFunction_GET_SELF(fn.ptr());
    if (!owner || !PyModule_Check(owner)) {
        return false;
    }
    const char *owner_name = PyModule_GetName(owner);
    if (!owner_name) {
        PyErr_Clear();
        return false;
    }
    return std::strcmp(owner_name, module_name) == 0 &&
           std::strcmp(reinterpret_cast<PyCFunctionObject *>(fn.ptr())->m_ml->ml_name, name) == 0;
}

py::object sys_attribute(const char *name) {
    PyObject *found = PySys_GetObject(name);  // borrowed
    if (!found) {
        PyErr_Format(PyExc_AttributeError, "module 'sys' has no attribute '%s'", name);
        throw py::error_already_set();
    }
    return py::reinterpret_borrow<py::object>(found);
}

py::str str(py::handle value) { return py::str(value); }

py::str concat(std::initializer_list<py::handle> pieces) {
    py::list parts(pieces.size());
    size_t i = 0;
    for (py::handle piece : pieces) {
        parts[i++] = piece;
    }
    // What "".join(parts) runs: str.join cannot be replaced.
    return py::reinterpret_steal<py::str>(checked(PyUnicode_Join(name("").ptr(), parts.ptr())).release());
}

void print(py::handle text) { builtin("print")(text); }

void print(std::initializer_list<py::handle> pieces) { print(concat(pieces)); }

bool truthy(py::handle value) {
    int truth = PyObject_IsTrue(value.ptr());
    if (truth < 0) {
        throw py::error_already_set();
    }
    return truth == 1;
}

bool compare(py::handle a, int op, py::handle b) { return truthy(checked(PyObject_RichCompare(a.ptr(), b.ptr(), op))); }

py::object to_int(py::handle value) { return checked(PyNumber_Long(value.ptr())); }

py::object to_float(py::handle value) { return checked(PyNumber_Float(value.ptr())); }

std::optional<std::int64_t> as_int64(py::handle exact_int) {
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(exact_int.ptr(), &overflow);
    if (v == -1 && PyErr_Occurred()) {
        throw py::error_already_set();
    }
    if (overflow != 0) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(v);
}

bool is_plain_number(py::handle value) { return PyLong_CheckExact(value.ptr()) || PyFloat_CheckExact(value.ptr()); }

bool is_list_or_tuple(py::handle value) { return PyList_Check(value.ptr()) || PyTuple_Check(value.ptr()); }

py::object items_of(py::handle value) {
    if (is_list_or_tuple(value)) {
        return py::reinterpret_borrow<py::object>(value);
    }
    py::list one;
    one.append(value);
    return std::move(one);
}

py::object round2(py::handle value) { return builtin("round")(value, 2); }

py::object env_value(py::handle os, const char *name) {
    py::object value = os.attr("getenv")(name);
    if (value.is_none() || !truthy(value)) {
        return py::none();
    }
    return value;
}

bool is_exception_family(const py::error_already_set &err) { return err.matches(PyExc_Exception); }

void close_quietly(py::handle file) {
    quietly([&] { file.attr("close")(); });
}

}  // namespace interp
