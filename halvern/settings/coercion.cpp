#include "halvern/settings/coercion.hpp"

#include <bitset>

#include "common/interp.hpp"
#include "common/rules/game.hpp"

namespace halvern::settings {

namespace {

// A str goes through ast.literal_eval; anything else is taken as it is.
py::object structured(py::handle literal_eval, py::handle raw) {
    if (PyUnicode_Check(raw.ptr())) {
        return literal_eval(raw);
    }
    return py::reinterpret_borrow<py::object>(raw);
}

// str(raw) with ";" read as ",".
py::str as_text(py::handle raw) { return interp::str(raw).attr("replace")(";", ","); }

}  // namespace

py::object read_flag(py::handle x) {
    if (PyBool_Check(x.ptr())) {
        return py::reinterpret_borrow<py::object>(x);
    }
    py::object text = interp::str(x).attr("strip")().attr("lower")();
    for (const char *yes : {"1", "true", "yes", "on"}) {
        if (interp::eq(text, py::str(yes))) {
            return py::bool_(true);
        }
    }
    return py::bool_(false);
}

py::object to_list_of_floats(py::handle literal_eval, py::handle raw, py::handle fallback) {
    py::list seq;
    bool read = interp::guarded([&] {
        py::object v = structured(literal_eval, raw);
        py::list values;
        for (py::handle item : interp::items_of(v)) {
            values.append(interp::to_float(item));
        }
        seq = values;
    });
    if (!read) {
        // Free text: "2x, 4x", "2;4;6", "2×;4×" ...
        py::str text = as_text(raw).attr("replace")(py::str("\u00d7"), py::str("x"));
        seq = py::list();
        for (py::handle piece_h : text.attr("split")(",")) {
            py::object piece = piece_h.attr("strip")();
            if (piece.attr("endswith")("x").cast<bool>()) {
                piece = piece[py::slice(py::none(), py::int_(-1), py::none())];
            }
            if (interp::truthy(piece)) {
                interp::guarded([&] { seq.append(interp::to_float(piece)); });
            }
        }
    }
    py::list positive;
    py::int_ zero(0);
    for (py::handle value : seq) {
        if (interp::gt(value, zero)) {
            positive.append(value);
        }
    }
    if (positive.empty()) {
        return py::reinterpret_borrow<py::object>(fallback);
    }
    return std::move(positive);
}

py::list to_list_of_ints_0_36(py::handle literal_eval, py::handle raw) {
    py::object values;
    bool read = interp::guarded([&] { values = interp::items_of(structured(literal_eval, raw)); });
    if (!read) {
        // Free text, split at every separator; pieces are not stripped here,
        // int() does that itself.
        values = as_text(raw).attr("split")(",");
    }
    py::list out;
    std::bitset<rules::kPockets> seen;
    for (py::handle item : values) {
        interp::guarded([&] {
            py::object n = interp::to_int(item);
            std::optional<std::int64_t> v = interp::as_int64(n);
            if (v && rules::is_number(*v) && !seen[*v]) {
                seen[*v] = true;
                out.append(n);
            }
        });
    }
    return out;
}

}  // namespace halvern::settings
