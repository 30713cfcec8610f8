// What the three sizing functions share: one run, and the count of an estimate.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>

#include "common/namespace.hpp"
#include "halvern/sizing/generator_sync.hpp"
#include "halvern/sizing/sizing.hpp"
#include "halvern/sizing/stake_ladder.hpp"

namespace halvern::sizing {

// One run of this module's simulator: natively while the loan and the
// ladder allow it, with interpreter objects from wherever they stop. The
// ladder is kept by the caller for further runs of the same terms.
bool simulate(GeneratorLoan &loan, std::optional<StakeLadder> &ladder, const interp::Namespace &ns,
              const RunTerms &terms);

// model::kRunsPerEstimate calls of whatever `Halvern_Simulator` names at
// each call, counted and turned into a percentage.
py::object success_percentage(GeneratorLoan &loan, const interp::Namespace &ns, const OwnFunctions &own,
                              const RunTerms &terms);

}  // namespace halvern::sizing
