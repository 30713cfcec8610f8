// Halvern_Odds.ceiling and its result type, registered on the module.
#pragma once

#include <pybind11/pybind11.h>

namespace halvern::odds {

void register_ceiling(pybind11::module_ &m);

}  // namespace halvern::odds
