// The host keeps its per-user files under APPDATA on Windows. Elsewhere
// (where APPDATA is normally unset) the platform's own per-user data folder
// is used, so the play finds the same folder the host writes to.
#include "common/interp.hpp"
#include "halvern/engine/environment.hpp"

namespace halvern::engine {

namespace {

constexpr const char *kFolderName = "Brokmere_Roulette";

py::object per_user_data_folder(const py::object &os) {
    py::object path = os.attr("path");
    py::object appdata = interp::env_value(os, "APPDATA");
    if (!appdata.is_none()) {
        return appdata;
    }
    py::object home = path.attr("expanduser")("~");
    // sys.platform as the module's own code would read it, without the
    // import machinery.
    py::object platform = interp::sys_attribute("platform");
    if (interp::eq(platform, py::str("darwin"))) {
        return path.attr("join")(home, "Library", "Application Support");
    }
    if (interp::eq(platform, py::str("win32"))) {
        return path.attr("join")(home, "AppData", "Roaming");
    }
    // XDG: a relative XDG_DATA_HOME is to be ignored.
    py::object xdg = interp::env_value(os, "XDG_DATA_HOME");
    if (!xdg.is_none() && interp::truthy(path.attr("isabs")(xdg))) {
        return xdg;
    }
    return path.attr("join")(home, ".local", "share");
}

}  // namespace

py::object settings_folder(const interp::Namespace &ns) {
    py::object os = ns.get("os");
    py::object folder = os.attr("path").attr("join")(per_user_data_folder(os), kFolderName);
    os.attr("makedirs")(folder, py::arg("exist_ok") = true);
    return folder;
}

}  // namespace halvern::engine
