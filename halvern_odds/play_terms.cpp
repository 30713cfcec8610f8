#include "halvern_odds/play_terms.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <queue>
#include <string>
#include <vector>

#include "common/interp.hpp"
#include "common/rules/game.hpp"
#include "common/rules/stakes.hpp"
#include "halvern_odds/arguments.hpp"
#include "halvern_odds/bounds.hpp"

namespace halvern::odds {

namespace {

// Whether `amount` is a sum of the chips (both in the same units): the
// smallest sum in each residue modulo the smallest chip, found by a
// shortest-path pass over the residues, is at most the amount.
bool made_of_chips(std::int64_t amount, std::vector<std::int64_t> chips) {
    std::int64_t common = 0;
    for (std::int64_t chip : chips) {
        common = std::gcd(common, chip);
    }
    if (amount % common != 0) {
        return false;
    }
    amount /= common;
    for (std::int64_t &chip : chips) {
        chip /= common;
    }
    const std::int64_t least = *std::min_element(chips.begin(), chips.end());
    std::vector<std::int64_t> smallest(std::size_t(least), -1);
    smallest[0] = 0;
    using Entry = std::pair<std::int64_t, std::int64_t>;  // sum, residue
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
    queue.push({0, 0});
    while (!queue.empty()) {
        const auto [sum, residue] = queue.top();
        queue.pop();
        if (sum != smallest[std::size_t(residue)]) {
            continue;
        }
        for (std::int64_t chip : chips) {
            const std::int64_t next = sum + chip, r = next % least;
            if (smallest[std::size_t(r)] < 0 || next < smallest[std::size_t(r)]) {
                smallest[std::size_t(r)] = next;
                queue.push({next, r});
            }
        }
    }
    const std::int64_t s = smallest[std::size_t(amount % least)];
    return s >= 0 && s <= amount;
}

}  // namespace

PlayTerms play_terms(py::handle base_unit, py::handle initial_balance, py::handle goal, py::handle max_loss,
                     py::handle settings, py::handle max_per_number, py::handle chips) {
    check_positive(base_unit, "base_unit");
    PlayTerms t;
    t.initial_balance = cents(initial_balance, "initial_balance");
    t.goal = cents(goal, "goal");
    t.max_loss = cents(max_loss, "max_loss");
    if (t.max_loss > t.initial_balance) {
        fail(PyExc_ValueError, "max_loss " + shown(max_loss) + " is more than initial_balance " +
                                   shown(initial_balance) + ": no table lets the balance go below zero");
    }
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

    py::list chip_list;
    if (!chips.is_none()) {
        chip_list = at_most(chips, kMostChips, "chips");
    }
    const std::vector<std::int64_t> units = chip_units(chip_list);

    // Each step's stakes, rounded where the play rounds them.
    const std::string stake_of = "the stake of base_unit " + shown(base_unit);
    if (s.automatic && s.numbers == 1) {
        // After a wait the first bet may back the two gathered numbers.
        t.pair_total = rounded_cents(rules::stake_of(base_unit, s.progression[0], 2).total, stake_of);
    }
    for (double m : s.progression) {
        const rules::Stake stake = rules::stake_of(base_unit, m, std::size_t(s.numbers));
        if (!units.empty()) {
            // The table lays each number's stake from its chips.
            const std::int64_t per_number = rounded_cents(stake.per_number, stake_of);
            if (per_number <= 0 || !made_of_chips(per_number * 100, units)) {
                fail(PyExc_ValueError, "base_unit " + shown(base_unit) + " with multiplier " + shown(py::float_(m)) +
                                           " stakes " + shown(stake.per_number) +
                                           " per number, which the table's chips cannot make");
            }
        }
        py::object credit = interp::round2(rules::straight_win(stake.per_number));
        const bool within =
            max_per_number.is_none() || interp::le(rules::stake_against_maximum(stake.per_number), max_per_number);
        t.steps.push_back({rounded_cents(stake.total, stake_of),
                           rounded_cents(credit, "the win of base_unit " + shown(base_unit)), within});
    }

    // The double-street dummy: the table's first chip on each double street.
    py::object first_chip = chip_list.empty() ? py::object(py::float_(rules::kFallbackDummyChip)) : chip_list[0];
    if (!PyLong_Check(first_chip.ptr()) && !PyFloat_Check(first_chip.ptr())) {
        fail(PyExc_ValueError, "chips[0] must be the table's smallest chip value, got " + shown(first_chip));
    }
    py::object dummy = rules::double_streets_stake(first_chip);
    t.dummy_stake = dummy > py::float_(0.0) ? rounded_cents(dummy, "chips[0]") : 0;
    return t;
}

}  // namespace halvern::odds
