#include "halvern_odds/arguments.hpp"

#include <algorithm>
#include <cmath>

#include "common/interp.hpp"
#include "common/rules/game.hpp"
#include "halvern_odds/bounds.hpp"
#include "halvern_odds/cents.hpp"

namespace halvern::odds {

namespace {

bool is_int(py::handle v) { return PyLong_Check(v.ptr()); }
bool is_float(py::handle v) { return PyFloat_Check(v.ptr()); }

}  // namespace

void fail(PyObject *type, const std::string &message) {
    PyErr_SetString(type, message.c_str());
    throw py::error_already_set();
}

std::string shown(py::handle value) { return py::repr(value).cast<std::string>(); }

py::list at_most(py::handle sequence, std::int64_t most, const std::string &what) {
    const std::string refusal = what + " may hold at most " + std::to_string(most) + " values";
    const Py_ssize_t length = PyObject_Length(sequence.ptr());
    if (length < 0) {
        PyErr_Clear();  // no length to go by (or one past counting): the items are counted instead
    } else if (length > most) {
        fail(PyExc_ValueError, refusal + ", got " + std::to_string(length));
    }
    py::list items;
    for (py::handle item : sequence) {
        if (static_cast<std::int64_t>(py::len(items)) == most) {
            fail(PyExc_ValueError, refusal + ", got more");
        }
        items.append(item);
    }
    return items;
}

std::int64_t cents(py::handle value, const std::string &name) {
    if (is_int(value) || (!is_float(value) && PyIndex_Check(value.ptr()))) {
        py::int_ whole = py::reinterpret_steal<py::int_>(PyNumber_Index(value.ptr()));
        if (!whole) {
            throw py::error_already_set();
        }
        int overflow = 0;
        const long long v = PyLong_AsLongLongAndOverflow(whole.ptr(), &overflow);
        if (overflow != 0 || v > kMostCents / 100 || v < -kMostCents / 100) {
            fail(PyExc_ValueError, name + " is too large: at most " + std::to_string(kMostCents / 100) +
                                       " is counted, got " + shown(value));
        }
        return v * 100;
    }
    if (!is_float(value)) {
        fail(PyExc_TypeError, name + " must be an int or a float, got " + shown(value));
    }
    const double d = PyFloat_AS_DOUBLE(value.ptr());
    if (!std::isfinite(d)) {
        fail(PyExc_ValueError, name + " must be finite, got " + shown(value));
    }
    if (std::fabs(d) > double(kMostCents) / 100.0) {
        fail(PyExc_ValueError,
             name + " is too large: at most " + std::to_string(kMostCents / 100) + " is counted, got " + shown(value));
    }
    auto whole = whole_cents(d);
    if (!whole) {
        fail(PyExc_ValueError, name + " must be a whole number of cents, got " + shown(value));
    }
    return *whole;
}

std::int64_t positive_cents(py::handle value, const std::string &name) {
    const std::int64_t c = cents(value, name);
    if (c <= 0) {
        fail(PyExc_ValueError, name + " must be positive, got " + shown(value));
    }
    return c;
}

void check_positive(py::handle value, const std::string &name) {
    if (!is_int(value) && !is_float(value) && !PyIndex_Check(value.ptr())) {
        fail(PyExc_TypeError, name + " must be an int or a float, got " + shown(value));
    }
    const double d = interp::to_float(value).cast<double>();
    if (!std::isfinite(d) || !(d > 0.0)) {
        fail(PyExc_ValueError, name + " must be positive and finite, got " + shown(value));
    }
}

std::int64_t rounded_cents(py::handle value, const std::string &what) {
    auto whole = whole_cents(interp::to_float(value).cast<double>());
    if (!whole) {
        fail(PyExc_ValueError, what + " is too large to count: " + shown(value));
    }
    return *whole;
}

std::vector<std::int64_t> chip_units(const py::list &chips) {
    std::vector<std::int64_t> units;
    for (py::handle c : chips) {
        const std::string which = "chips[" + std::to_string(units.size()) + "]";
        if (!is_int(c) && !is_float(c)) {
            fail(PyExc_ValueError, which + " must be one of the table's chip values, got " + shown(c));
        }
        const double v = interp::to_float(c).cast<double>();
        const double scaled = v * 10000.0;
        if (!std::isfinite(v) || !(v > 0.0) || v > double(kMostCents) / 100.0 ||
            std::fabs(scaled - std::round(scaled)) > 1e-6 * std::max(1.0, std::fabs(scaled))) {
            fail(PyExc_ValueError, which + " must be a positive value of whole hundredths of a cent, got " + shown(c));
        }
        units.push_back(std::llround(scaled));
    }
    return units;
}

PlaySettings read_settings(py::handle settings) {
    const std::string shape = "settings must be [True, count, progression] or [False, numbers, progression]";
    if (!interp::is_list_or_tuple(settings) || py::len(settings) != 3) {
        fail(PyExc_ValueError, shape + ", got " + shown(settings));
    }
    py::sequence items = py::reinterpret_borrow<py::sequence>(settings);
    py::object mode = items[0], which = items[1], progression = items[2];
    if (!PyBool_Check(mode.ptr())) {
        fail(PyExc_ValueError, shape + "; settings[0] is " + shown(mode));
    }
    PlaySettings s;
    s.automatic = mode.ptr() == Py_True;
    if (s.automatic) {
        if (!is_int(which) || PyBool_Check(which.ptr())) {
            fail(PyExc_ValueError,
                 "settings[1], the count of numbers, must be an int from 1 to 37, got " + shown(which));
        }
        const long long count = which.cast<long long>();
        if (count < 1 || count > rules::kPockets) {
            fail(PyExc_ValueError, "settings[1], the count of numbers, must be from 1 to 37, got " + shown(which));
        }
        s.numbers = int(count);
    } else {
        const std::string what = "settings[1] must be a non-empty list of distinct numbers from 0 to 36, got ";
        if (!interp::is_list_or_tuple(which) || py::len(which) == 0) {
            fail(PyExc_ValueError, what + shown(which));
        }
        bool seen[rules::kPockets] = {};
        for (py::handle n : which) {
            if (!is_int(n) || PyBool_Check(n.ptr())) {
                fail(PyExc_ValueError, what + shown(which));
            }
            const long long v = n.cast<long long>();
            if (!rules::is_number(v) || seen[v]) {
                fail(PyExc_ValueError, what + shown(which));
            }
            seen[v] = true;
        }
        s.numbers = int(py::len(which));
        s.zero_backed = seen[0];
    }
    const std::string steps = "settings[2], the progression, must be a non-empty list of positive multipliers, got ";
    if (!interp::is_list_or_tuple(progression) || py::len(progression) == 0) {
        fail(PyExc_ValueError, steps + shown(progression));
    }
    if (static_cast<std::int64_t>(py::len(progression)) > kMostSteps) {
        fail(PyExc_ValueError, "settings[2], the progression, may have at most " + std::to_string(kMostSteps) +
                                   " steps, got " + std::to_string(py::len(progression)));
    }
    for (py::handle m : progression) {
        if (!is_int(m) && !is_float(m)) {
            fail(PyExc_ValueError, steps + shown(progression));
        }
        const double d = interp::to_float(m).cast<double>();
        if (!std::isfinite(d) || !(d > 0.0)) {
            fail(PyExc_ValueError, steps + shown(progression));
        }
        s.progression.push_back(d);
    }
    return s;
}

}  // namespace halvern::odds
