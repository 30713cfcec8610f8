// Halvern_Strategy: one live play at the host's table.
#pragma once

#include <pybind11/pybind11.h>

#include "common/namespace.hpp"

namespace halvern::engine {

namespace py = pybind11;

struct PlayArguments {
    py::object casino, table, currency, base_unit, initial_balance, goal, max_loss, number, to_addr, version, liveStats;
};

// Plays until a stop condition, hands the records to the host, returns None.
py::object halvern_strategy(const interp::Namespace &ns, const PlayArguments &args);

}  // namespace halvern::engine
