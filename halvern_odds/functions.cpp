#include "halvern_odds/functions.hpp"

#include <stdexcept>
#include <string>

#include "common/namespace.hpp"
#include "halvern_odds/arguments.hpp"
#include "halvern_odds/bounds.hpp"
#include "halvern_odds/play_terms.hpp"

namespace halvern::odds {

namespace {

SizingOdds sizing_of(std::int64_t unit, std::int64_t initial, std::int64_t goal, std::int64_t max_loss) {
    try {
        return solve_sizing({unit, initial, goal, max_loss});
    } catch (const ModelTooLarge &err) {
        fail(PyExc_ValueError, std::string("goal, max_loss and base_unit make too large a model: ") + err.what());
    }
}

PlayResult solved_play(Split split, py::handle base_unit, py::handle initial_balance, py::handle goal,
                       py::handle max_loss, py::handle settings, py::handle max_per_number, py::handle chips) {
    const PlayTerms terms = play_terms(base_unit, initial_balance, goal, max_loss, settings, max_per_number, chips);
    PlayOdds o;
    try {
        o = solve_play(terms, split);
    } catch (const ModelTooLarge &err) {
        fail(PyExc_ValueError, std::string("goal, max_loss and base_unit make too large a model: ") + err.what());
    } catch (const std::invalid_argument &err) {
        fail(PyExc_ValueError, std::string("base_unit ") + shown(base_unit) + " with this progression: " + err.what());
    }
    return play_result(o);
}

}  // namespace

SizingResult sizing_odds(py::handle base_unit, py::handle initial_balance, py::handle goal, py::handle max_loss) {
    const std::int64_t unit = positive_cents(base_unit, "base_unit");
    const std::int64_t initial = cents(initial_balance, "initial_balance");
    const std::int64_t aim = cents(goal, "goal");
    const std::int64_t loss = cents(max_loss, "max_loss");
    return sizing_result(sizing_of(unit, initial, aim, loss));
}

py::tuple best_base_unit(py::handle casino, py::handle table, py::handle currency, py::handle initial_balance,
                         py::handle goal, py::handle max_loss) {
    const std::int64_t initial = cents(initial_balance, "initial_balance");
    const std::int64_t aim = cents(goal, "goal");
    const std::int64_t loss = cents(max_loss, "max_loss");
    py::object host = interp::import_module("Wheelhand");
    py::object chips = host.attr("get_base_units")(casino, table, currency);
    py::list candidates = at_most(chips, kMostChips, "get_base_units");
    if (candidates.empty()) {
        fail(PyExc_ValueError, "get_base_units gave no chip values for this table");
    }
    std::size_t best = 0;
    double best_chance = -1.0;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        py::object chip = candidates[i];
        double chance = 0.0;
        // The affordability test, in its order, on the host's own values.
        if (chip <= goal && chip <= initial_balance && chip <= max_loss) {
            const std::string name = "the chip value " + shown(chip) + " from get_base_units";
            const std::int64_t unit = cents(chip, name);
            if (unit <= 0) {
                fail(PyExc_ValueError, name + " is not positive");
            }
            chance = sizing_of(unit, initial, aim, loss).probability;
        }
        if (chance > best_chance) {  // the earliest of equal best stays
            best = i;
            best_chance = chance;
        }
    }
    return py::make_tuple(candidates[best], best_chance);
}

PlayResult play_odds(py::handle base_unit, py::handle initial_balance, py::handle goal, py::handle max_loss,
                     py::handle settings, py::handle max_per_number, py::handle chips) {
    return solved_play(Split::cheapest, base_unit, initial_balance, goal, max_loss, settings, max_per_number, chips);
}

PlayResult play_odds_by(const std::string &way, py::handle base_unit, py::handle initial_balance, py::handle goal,
                        py::handle max_loss, py::handle settings, py::handle max_per_number, py::handle chips) {
    const Split split = way == "whole"        ? Split::whole
                        : way == "rare_waits" ? Split::rare_waits
                        : way == "every_zero" ? Split::every_zero
                        : way == "iterative"  ? Split::iterative
                                              : Split::cheapest;
    if (split == Split::cheapest && way != "cheapest") {
        fail(PyExc_ValueError,
             "way must be 'cheapest', 'whole', 'rare_waits', 'every_zero' or 'iterative', got '" + way + "'");
    }
    return solved_play(split, base_unit, initial_balance, goal, max_loss, settings, max_per_number, chips);
}

}  // namespace halvern::odds
