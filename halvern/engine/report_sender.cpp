#include "halvern/engine/environment.hpp"

#include "halvern/engine/values.hpp"

namespace halvern::engine {

namespace {

constexpr const char *kSupportMailbox = "support@halvern.example";

}  // namespace

py::object report_sender(const Namespace &ns) {
    py::object value = ns.get("os").attr("getenv")("HALVERN_FROM_ADDR");
    if (value.is_none() || !truthy(value)) {
        return py::str(kSupportMailbox);
    }
    return value;
}

}  // namespace halvern::engine
