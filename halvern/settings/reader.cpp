#include "common/interp.hpp"
#include "halvern/settings/settings.hpp"

namespace halvern::settings {

py::object read_data_from_file(const interp::Namespace &ns, py::handle file_path) {
    // An empty file means "no settings saved yet"; it is not even opened.
    py::object size = ns.get("os").attr("stat")(file_path).attr("st_size");
    if (interp::eq(size, py::int_(0))) {
        return py::none();
    }
    // Closed also when the parse fails, as a with-block would close it.
    return interp::closing(interp::builtin("open")(file_path, "r"),
                           [&](py::handle file) { return ns.get("json").attr("load")(file); });
}

}  // namespace halvern::settings
