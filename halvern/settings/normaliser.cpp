#include "common/interp.hpp"
#include "common/namespace.hpp"
#include "halvern/settings/coercion.hpp"
#include "halvern/settings/settings.hpp"

namespace halvern::settings {

const char *const process_halvern_data_doc =
    "\n"
    "    Parse HTML form data for Halvern.\n"
    "\n"
    "    Accepts (tolerant names):\n"
    "      - hlv_follow: bool or string truthy ('true','1','yes','on',...)\n"
    "      - hlv_count : int >= 1 (used only if follow == True)\n"
    "      - hlv_numbers: list/csv of ints in 0..36 (used only if follow == False)\n"
    "      - hlv_progression: list/csv of positive numbers; per-number multipliers on base_unit\n"
    "\n"
    "    Returns normalized `number`:\n"
    "      Follow mode  : [True, N_unique, progression]\n"
    "      Fixed mode   : [False, numbers_list, progression]\n"
    "    ";

py::list default_progression() {
    py::list l;
    l.append(py::float_(1.0));
    return l;
}

py::object process_halvern_data(py::handle data) {
    py::object literal_eval = interp::import_module("ast").attr("literal_eval");
    py::object get = py::getattr(data, "get");

    py::object follow = read_flag(get("hlv_follow", true));
    py::object progression =
        to_list_of_floats(literal_eval, get("hlv_progression", default_progression()), default_progression());

    py::list settings;
    if (follow.is(py::handle(Py_True))) {
        py::object count = py::int_(13);
        interp::guarded([&] {
            py::object n = interp::to_int(get("hlv_count", 13));
            count = interp::builtin("max")(1, interp::builtin("min")(37, n));
        });
        settings.append(follow);
        settings.append(count);
    } else {
        py::list numbers = to_list_of_ints_0_36(literal_eval, get("hlv_numbers", py::list()));
        if (numbers.empty()) {
            numbers.append(py::int_(0));
        }
        settings.append(follow);
        settings.append(numbers);
    }
    settings.append(progression);
    return std::move(settings);
}

}  // namespace halvern::settings
