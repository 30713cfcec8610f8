// Interpreter semantics, asked of the interpreter itself.
//
// Whatever the host can observe (the text of a value, a rounded amount, a line
// on its standard output) is produced by the interpreter's own built-ins, so a
// host that redirects sys.stdout or passes unusual number types sees exactly
// what the equivalent Python code would give it.
#pragma once

#include <pybind11/pybind11.h>

#include <initializer_list>

namespace interp {

namespace py = pybind11;

// A built-in function (print, round, max, ...), looked up when it is needed.
py::object builtin(const char *name);

// str(value).
py::str str(py::handle value);

// The pieces joined into one str; each piece must already be a str.
py::str concat(std::initializer_list<py::handle> pieces);

// print(text), the built-in, so the line goes to the current sys.stdout.
void print(py::handle text);
// The same for a line made of pieces, each already a str.
void print(std::initializer_list<py::handle> pieces);

// int(value) and float(value), the built-in conversions (a float subclass
// is asked for its __float__, a str parsed as Python parses it).
py::object to_int(py::handle value);
py::object to_float(py::handle value);

// isinstance(value, (list, tuple)).
bool is_list_or_tuple(py::handle value);

// round(value, 2), the built-in: an int stays an int, a float is rounded on
// its exact binary value.
py::object round2(py::handle value);

// True when the pending Python error belongs to the Exception family, the
// ones a guard written as "except Exception" would catch.
bool is_exception_family(const py::error_already_set &err);

// Runs body; an Exception-family error it raises is swallowed and reported by
// returning false, anything else (KeyboardInterrupt, SystemExit) propagates.
template <class Body>
bool guarded(Body &&body) {
    try {
        body();
        return true;
    } catch (py::error_already_set &err) {
        if (!is_exception_family(err)) {
            throw;
        }
        return false;
    }
}

}  // namespace interp
