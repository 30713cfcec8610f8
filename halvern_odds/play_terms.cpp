#include "halvern_odds/play_terms.hpp"

#include <cmath>
#include <string>

#include "common/interp.hpp"
#include "common/rules/game.hpp"
#include "common/rules/stakes.hpp"
#include "halvern_odds/arguments.hpp"

namespace halvern::odds {

PlayTerms play_terms(py::handle base_unit, py::handle initial_balance, py::handle goal, py::handle max_loss,
                     py::handle settings, py::handle max_per_number, py::handle chips) {
    check_positive(base_unit, "base_unit");
    PlayTerms t;
    t.initial_balance = cents(initial_balance, "initial_balance");
    t.goal = cents(goal, "goal");
    t.max_loss = cents(max_loss, "max_loss");
    const PlaySettings s = read_settings(settings);
    if (!max_per_number.is_none()) {
        if (!PyLong_Check(max_per_number.ptr()) && !PyFloat_Check(max_per_number.ptr())) {
            fail(PyExc_TypeError, "max_per_number must be None, an int or a float, got " + shown(max_per_number));
        }
        if (std::isnan(interp::to_float(max_per_number).cast<double>())) {
            fail(PyExc_ValueError, "max_per_number must be a number, got " + shown(max_per_number));
        }
    }
    // The lines as the play works them out from its rounded amounts.
    py::object initial = interp::round2(initial_balance);
    t.goal_line = interp::to_float(initial + interp::round2(goal)).cast<double>();
    t.loss_floor = interp::to_float(initial - interp::round2(max_loss)).cast<double>();
    t.numbers = s.numbers;
    t.automatic = s.automatic;
    t.zero_backed = s.zero_backed;

    // Each step's stakes, rounded where the play rounds them.
    const std::string stake_of = "the stake of base_unit " + shown(base_unit);
    if (s.automatic && s.numbers == 1) {
        // After a wait the first bet may back the two gathered numbers.
        t.pair_total = rounded_cents(rules::stake_of(base_unit, s.progression[0], 2).total, stake_of);
    }
    for (double m : s.progression) {
        const rules::Stake stake = rules::stake_of(base_unit, m, std::size_t(s.numbers));
        py::object credit = interp::round2(rules::straight_win(stake.per_number));
        const bool within =
            max_per_number.is_none() || interp::le(rules::stake_against_maximum(stake.per_number), max_per_number);
        t.steps.push_back({rounded_cents(stake.total, stake_of),
                           rounded_cents(credit, "the win of base_unit " + shown(base_unit)), within});
    }

    // The double-street dummy: the table's first chip on each double street.
    py::list chip_list;
    if (!chips.is_none()) {
        for (py::handle c : chips) {
            chip_list.append(c);
        }
    }
    py::object first_chip = chip_list.empty() ? py::object(py::float_(rules::kFallbackDummyChip)) : chip_list[0];
    if (!PyLong_Check(first_chip.ptr()) && !PyFloat_Check(first_chip.ptr())) {
        fail(PyExc_ValueError, "chips[0] must be the table's smallest chip value, got " + shown(first_chip));
    }
    py::object dummy = rules::double_streets_stake(first_chip);
    t.dummy_stake = dummy > py::float_(0.0) ? rounded_cents(dummy, "chips[0]") : 0;
    return t;
}

}  // namespace halvern::odds
