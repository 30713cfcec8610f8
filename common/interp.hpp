// Interpreter semantics, asked of the interpreter itself.
//
// Whatever the host can observe (the text of a value, a rounded amount, a line
// on its standard output, the outcome of a comparison) is produced by the
// interpreter's own operations, so a host that redirects sys.stdout or passes
// unusual number types sees exactly what the equivalent Python code would give
// it.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>

namespace interp {

namespace py = pybind11;

// A new reference that a C API call returned, or its pending error raised.
py::object checked(PyObject *result);

// PyObject_GetAttr, its error raised; a new reference.
PyObject *checked_attr(py::handle obj, py::handle name);

// The interned str of a name written in the source (a string literal: the
// cache is keyed by its address). Made once and kept for the life of the
// process: the names are few and fixed, and a lookup with an interned name
// hits the interpreter's own caches instead of building and hashing a new
// str each time. Looking a name up this way finds exactly what looking it up
// with a new str finds.
py::handle name_from_literal(const char *literal);
template <std::size_t N>
py::handle name(const char (&literal)[N]) {
    return name_from_literal(literal);
}

// The same for a fixed text written in the source (the words of a message).
template <std::size_t N>
py::handle text(const char (&literal)[N]) {
    return name_from_literal(literal);
}

// getattr(obj, name), for a name written in the source.
template <std::size_t N>
py::object attr(py::handle obj, const char (&literal)[N]) {
    return py::reinterpret_steal<py::object>(checked_attr(obj, name(literal)));
}

// A built-in function (print, round, max, ...), looked up when it is needed.
py::object builtin_named(py::handle name);
template <std::size_t N>
py::object builtin(const char (&literal)[N]) {
    return builtin_named(name(literal));
}

// True when fn is the function `name` of the C module `module_name` itself,
// not whatever someone put in its place.
bool is_builtin_function(py::handle fn, const char *module_name, const char *name);

// sys.<name>, read from the interpreter's own sys module without the import
// machinery; an AttributeError when it is missing.
py::object sys_attribute(const char *name);

// str(value).
py::str str(py::handle value);

// The pieces joined into one str; each piece must already be a str.
py::str concat(std::initializer_list<py::handle> pieces);

// print(text), the built-in, so the line goes to the current sys.stdout.
void print(py::handle text);
// The same for a line made of pieces, each already a str.
void print(std::initializer_list<py::handle> pieces);

// The truth of value as `if value:` tests it.
bool truthy(py::handle value);

// `a <op> b` for op one of Py_LT, Py_LE, Py_EQ, Py_NE, Py_GT, Py_GE, tested
// for truth once. Rich comparison with no identity shortcut, so a value
// compares as `a == b` would, NaN included; money values that may be ints or
// floats (or whatever number type the host passes) are compared this way.
bool compare(py::handle a, int op, py::handle b);

inline bool lt(py::handle a, py::handle b) { return compare(a, Py_LT, b); }
inline bool le(py::handle a, py::handle b) { return compare(a, Py_LE, b); }
inline bool gt(py::handle a, py::handle b) { return compare(a, Py_GT, b); }
inline bool ge(py::handle a, py::handle b) { return compare(a, Py_GE, b); }
inline bool eq(py::handle a, py::handle b) { return compare(a, Py_EQ, b); }
inline bool ne(py::handle a, py::handle b) { return compare(a, Py_NE, b); }

// int(value) and float(value), the built-in conversions (a float subclass
// is asked for its __float__, a str parsed as Python parses it). int()
// always gives an exact int.
py::object to_int(py::handle value);
py::object to_float(py::handle value);

// The value of an exact int when it fits in 64 bits; nothing otherwise.
std::optional<std::int64_t> as_int64(py::handle exact_int);

// An exact int or float: the number types whose arithmetic and comparisons
// run none of the host's code.
bool is_plain_number(py::handle value);

// isinstance(value, (list, tuple)).
bool is_list_or_tuple(py::handle value);

// value itself when it is a list or tuple, otherwise a new list holding it:
// what "one value or several" reads as several.
py::object items_of(py::handle value);

// round(value, 2), the built-in: an int stays an int, a float is rounded on
// its exact binary value.
py::object round2(py::handle value);

// os.getenv(name) when the variable is set and not empty; None otherwise.
py::object env_value(py::handle os, const char *name);

// True when the pending Python error belongs to the Exception family, the
// ones a guard written as "except Exception" would catch.
bool is_exception_family(const py::error_already_set &err);

// Runs body and gives its result. An Exception-family error that it raises
// (one a guard written as "except Exception as error" would catch) is handed
// to on_error as the error object, and on_error's result is given instead;
// anything else (KeyboardInterrupt, SystemExit) propagates.
template <class Body, class OnError>
auto guarded(Body &&body, OnError &&on_error) -> decltype(body()) {
    try {
        return body();
    } catch (py::error_already_set &err) {
        if (!is_exception_family(err)) {
            throw;
        }
        return on_error(err.value());
    }
}

// The same with the error swallowed: true when body ran to its end.
template <class Body>
bool guarded(Body &&body) {
    return guarded(
        [&] {
            body();
            return true;
        },
        [](py::handle) { return false; });
}

// Runs body while another error is on its way out (the clean-up after a
// failed read or write): whatever body raises is dropped, so that it cannot
// hide the first error.
template <class Body>
void quietly(Body &&body) {
    py::error_scope keep_pending;
    try {
        body();
    } catch (py::error_already_set &) {
    }
    PyErr_Clear();
}

// file.close(), quietly.
void close_quietly(py::handle file);

// body(file) with the file closed afterwards, as a with-block closes it: also
// when body raises, and then without an error from close hiding body's.
template <class Body>
py::object closing(py::handle file, Body &&body) {
    py::object result;
    try {
        result = body(file);
    } catch (...) {
        close_quietly(file);
        throw;
    }
    file.attr("close")();
    return result;
}

}  // namespace interp
