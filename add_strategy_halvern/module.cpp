// The installer module: importing it adds the Halvern strategy to the host's
// strategy page (its option, its four form fields and the script that shows,
// hides and requires them).
//
// The patching runs once per import; the interpreter's module cache makes that
// once per process.
#include <pybind11/pybind11.h>

#include "add_strategy_halvern/inserter.hpp"
#include "add_strategy_halvern/snippets_data.hpp"
#include "common/module_def.hpp"
#include "common/namespace.hpp"

namespace py = pybind11;

namespace {

using installer::Insertion;

void define_functions(py::module_ &m, const interp::Namespace &ns) {
    // Called by the host, each function keeps to its documented behaviour:
    // every call inserts its block once more. Each reaches the module through
    // its own reference, never through a global.
    struct Variant {
        const char *name;
        int copied_lines;
    };
    for (Variant variant : {Variant{"add_code_after_line", 0}, Variant{"add_code_after_two_lines", 1},
                            Variant{"add_code_after_three_lines", 3}}) {
        Insertion how{variant.copied_lines, false};
        m.def(
            variant.name,
            [ns, how](py::object file_path, py::object code_to_add, py::object target_line) {
                installer::insert_after_anchor(ns, file_path, code_to_add, target_line, how);
            },
            py::arg("file_path"), py::arg("code_to_add"), py::arg("target_line"));
    }
}

void bind_snippets(py::module_ &m) {
    namespace data = installer::snippets_data;
    m.attr("code1") = py::str(data::code1, data::code1_size);
    m.attr("code2") = py::str(data::code2, data::code2_size);
    m.attr("code3") = py::str(data::code3, data::code3_size);
    m.attr("code4") = py::str(data::code4, data::code4_size);
}

void locate_page(py::module_ &m, const interp::Namespace &ns) {
    py::object path = ns.get("os").attr("path");
    // The module's own folder is worked out even when a frozen host names
    // the folder it unpacked its data files into.
    py::object base_path = path.attr("dirname")(path.attr("abspath")(ns.get("__file__")));
    py::object sys = ns.get("sys");
    if (py::hasattr(sys, "_MEIPASS")) {
        base_path = sys.attr("_MEIPASS");
    }
    m.attr("base_path") = base_path;
    m.attr("file_path_html") = path.attr("join")(base_path, "index.html");
    m.attr("file_path_js") = path.attr("join")(base_path, "scripts.js");
}

void patch_page(const interp::Namespace &ns) {
    // Each step reports its own failure and the next one still runs. A block
    // already in its file is left alone: page files that persist between the
    // host's runs get it once.
    struct Step {
        const char *file;
        const char *block;
        const char *anchor;
        int copied_lines;
    };
    const Step steps[] = {
        {"file_path_html", "code1", "<option value=\"Crown Ladder\">Crown Ladder</option> ", 0},
        {"file_path_html", "code2",
         "                                        <input type=\"number\" id=\"pickMyNumber_center_input\" "
         "name=\"pickMyNumber_center\" placeholder=\"Your pick\" min=\"1\" max=\"36\">",
         1},
        {"file_path_js", "code3", "toggleSquaresOptions();", 0},
        {"file_path_js", "code4", "pickMyNumberInput.value = \"\";", 3},
    };
    for (const Step &step : steps) {
        installer::insert_after_anchor(ns, ns.get(py::str(step.file)), ns.get(py::str(step.block)),
                                       py::str(step.anchor), Insertion{step.copied_lines, true});
    }
}

void set_up(py::module_ &m) {
    m.attr("os") = py::module_::import("os");
    m.attr("sys") = py::module_::import("sys");
    interp::Namespace ns(m);
    define_functions(m, ns);
    bind_snippets(m);
    locate_page(m, ns);
    patch_page(ns);
}

interp::ModuleDefinition definition("Add_strategy_Halvern", set_up);

}  // namespace

extern "C" PYBIND11_EXPORT PyObject *PyInit_Add_strategy_Halvern() { return definition.init(); }
