#include "common/interp.hpp"
#include "halvern/engine/environment.hpp"

namespace halvern::engine {

namespace {

constexpr const char *kSupportMailbox = "support@halvern.example";

}  // namespace

py::object report_sender(const interp::Namespace &ns) {
    py::object value = interp::env_value(ns.get("os"), "HALVERN_FROM_ADDR");
    if (value.is_none()) {
        return py::str(kSupportMailbox);
    }
    return value;
}

}  // namespace halvern::engine
