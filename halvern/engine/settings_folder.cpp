// The host keeps its per-user files under APPDATA on Windows. Elsewhere
// (where APPDATA is normally unset) the platform's own per-user data folder
// is used, so the play finds the same folder the host writes to.
#include "halvern/engine/environment.hpp"

#include "halvern/engine/values.hpp"

namespace halvern::engine {

namespace {

constexpr const char *kFolderName = "Brokmere_Roulette";

// The value of an environment variable when it is set and not empty.
py::object env_value(const py::object &os, const char *name) {
    py::object value = os.attr("getenv")(name);
    if (value.is_none() || !truthy(value)) {
        return py::none();
    }
    return value;
}

py::object per_user_data_folder(const py::object &os) {
    py::object path = os.attr("path");
    py::object appdata = env_value(os, "APPDATA");
    if (!appdata.is_none()) {
        return appdata;
    }
    py::object home = path.attr("expanduser")("~");
    py::str platform = py::module_::import("sys").attr("platform");
    if (eq(platform, py::str("darwin"))) {
        return path.attr("join")(home, "Library", "Application Support");
    }
    if (eq(platform, py::str("win32"))) {
        return path.attr("join")(home, "AppData", "Roaming");
    }
    // XDG: a relative XDG_DATA_HOME is to be ignored.
    py::object xdg = env_value(os, "XDG_DATA_HOME");
    if (!xdg.is_none() && truthy(path.attr("isabs")(xdg))) {
        return xdg;
    }
    return path.attr("join")(home, ".local", "share");
}

}  // namespace

py::object settings_folder(const Namespace &ns) {
    py::object os = ns.get("os");
    py::object folder = os.attr("path").attr("join")(per_user_data_folder(os), kFolderName);
    os.attr("makedirs")(folder, py::arg("exist_ok") = true);
    return folder;
}

}  // namespace halvern::engine
