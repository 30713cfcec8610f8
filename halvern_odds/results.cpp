#include "halvern_odds/results.hpp"

#include <cstdint>
#include <utility>
#include <vector>

#include "common/rules/model.hpp"
#include "halvern_odds/cents.hpp"
#include "halvern_odds/score_range.hpp"

namespace halvern::odds {

namespace {

// Where a score falls with a chance of at least 95 %: its 2.5 % and 97.5 %
// quantiles.
constexpr double kScoreTail = 0.025;

py::float_ money(std::int64_t c) { return py::float_(as_float(c)); }

py::list balance_list(const std::vector<std::pair<std::int64_t, double>> &finals) {
    py::list out(finals.size());
    for (std::size_t i = 0; i < finals.size(); ++i) {
        out[i] = py::make_tuple(money(finals[i].first), finals[i].second);
    }
    return out;
}

}  // namespace

SizingResult sizing_result(const SizingOdds &o) {
    // Halvern_Percentage's score is its count of successful runs in tenths
    // of a percent.
    const auto range = binomial_range(model::kRunsPerEstimate, o.probability, kScoreTail);
    const double tenths = model::kRunsPerEstimate / 100.0;
    return {py::float_(o.probability),
            py::float_(o.expected_spins),
            py::float_(o.expected_profit / 100.0),
            balance_list(o.final_balances),
            py::make_tuple(range.first / tenths, range.second / tenths),
            py::float_(o.expected_wagered / 100.0)};
}

PlayResult play_result(const PlayOdds &o) {
    py::dict outcomes;
    outcomes["Won"] = o.won;
    outcomes["Lost"] = o.lost;
    outcomes["Tied"] = o.tied;
    outcomes["Table Limit"] = o.table_limit;
    return {outcomes,
            py::float_(o.expected_profit / 100.0),
            py::float_(o.expected_bets),
            py::float_(o.expected_spins),
            py::float_(o.mean_wait),
            balance_list(o.final_balances),
            py::float_(o.expected_wagered / 100.0),
            py::float_(o.chance_bound),
            py::float_(o.mean_bound)};
}

std::string sizing_repr(const SizingResult &r) {
    return py::str(
               "SizingOdds(probability={:.6f}, expected_spins={:.2f}, expected_profit={:.2f}, "
               "score_range={}, final_balances=<{} balances>)")
        .format(r.probability, r.expected_spins, r.expected_profit, r.score_range, py::len(r.final_balances))
        .cast<std::string>();
}

std::string play_repr(const PlayResult &r) {
    py::dict o = r.outcomes;
    return py::str(
               "PlayOdds(outcomes={{'Won': {:.6f}, 'Lost': {:.6f}, 'Tied': {:.6f}, 'Table Limit': {:.6f}}}, "
               "expected_profit={:.2f}, expected_bets={:.1f}, expected_spins={:.1f}, mean_wait={:.2f}, "
               "final_balances=<{} balances>)")
        .format(o["Won"], o["Lost"], o["Tied"], o["Table Limit"], r.expected_profit, r.expected_bets, r.expected_spins,
                r.mean_wait, py::len(r.final_balances))
        .cast<std::string>();
}

}  // namespace halvern::odds
