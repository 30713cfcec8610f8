#include "halvern_odds/sizing_odds.hpp"

#include <algorithm>
#include <string>

#include "common/rules/model.hpp"
#include "halvern_odds/chances.hpp"

namespace halvern::odds {

namespace {

constexpr double kWin = double(model::kNumbersBacked) / rules::kPockets;
constexpr double kLoss = double(rules::kPockets - model::kNumbersBacked) / rules::kPockets;

// All amounts of a run in base units beyond the starting balance: a balance
// is initial_balance + n * base_unit, n its index.
struct Ladder {
    // lost_terms[j]: the sum of the first j terms, what the first j losses
    // of a cycle cost per backed number, in base units.
    std::vector<std::int64_t> lost_terms{0};
    // win_shift[j]: how far a win at step j moves the index of the balance
    // the cycle began at.
    std::vector<std::int64_t> win_shift;

    // Steps worked out while a balance `room` cents above the floor can
    // still afford them, and one more, which no such balance affords.
    Ladder(std::int64_t unit, std::int64_t room) {
        std::int64_t term = model::kFirstTerm, next = model::kSecondTerm;
        for (;;) {
            const std::int64_t covered = lost_terms.back() + term;
            lost_terms.push_back(covered);
            win_shift.push_back(std::int64_t(rules::kStraightPayout) * term - model::kNumbersBacked * covered);
            if (win_shift.back() <= 0) {
                throw std::logic_error("a won cycle must gain money for the one-pass solve");
            }
            if (model::kNumbersBacked * unit * covered > room) {
                break;
            }
            const std::int64_t after = term + next;
            term = next;
            next = after;
        }
    }

    std::size_t steps() const { return win_shift.size(); }

    // Whether a balance `room` cents above the floor covers the bet of step j.
    bool covers(std::int64_t room, std::int64_t unit, std::size_t j) const {
        return j < steps() && room >= model::kNumbersBacked * unit * lost_terms[j + 1];
    }
};

struct Layout {
    std::int64_t top = -1;  // highest first-step index below the goal line; -1 when none
    std::int64_t low = 0;   // lowest final index
    std::int64_t high = 0;  // highest final index
};

std::int64_t ceil_div(std::int64_t a, std::int64_t b) {  // b > 0
    return a >= 0 ? (a + b - 1) / b : -((-a) / b);
}

Layout layout_of(const SizingTerms &t, const Ladder *ladder) {
    Layout l;
    if (t.goal > 0) {
        l.top = ceil_div(t.goal, t.base_unit) - 1;
    }
    // A failure lands at or above the floor, or where a cycle could not start.
    l.low = t.max_loss > 0 ? -(t.max_loss / t.base_unit) : 0;
    l.high = std::max<std::int64_t>(0, l.top);
    if (ladder && l.top >= 0) {
        std::int64_t room = t.max_loss + l.top * t.base_unit;
        for (std::size_t j = 0; j < ladder->steps() && ladder->covers(room, t.base_unit, j); ++j) {
            l.high = std::max(l.high, l.top + ladder->win_shift[j]);
        }
    }
    return l;
}

std::int64_t top_room(const SizingTerms &t) {
    Layout l = layout_of(t, nullptr);
    return t.max_loss + std::max<std::int64_t>(l.top, 0) * t.base_unit;
}

}  // namespace

SizingOdds solve_sizing(const SizingTerms &t) {
    if (t.base_unit <= 0) {
        throw std::invalid_argument("the base unit must be positive");
    }
    const Ladder ladder(t.base_unit, top_room(t));
    const Layout l = layout_of(t, &ladder);
    const std::size_t levels = std::size_t(l.top + 1) + std::size_t(l.high - l.low + 1);
    if (levels > kMaxSizingLevels) {
        throw ModelTooLarge("the run has " + std::to_string(levels) + " balance levels, more than the " +
                            std::to_string(kMaxSizingLevels) + " one solve may keep");
    }

    // first_step[n]: chance that the run stands at index n at the first
    // step; final[i - low]: chance that it ends at index i.
    std::vector<double> first_step(std::size_t(l.top + 1), 0.0);
    std::vector<double> final(std::size_t(l.high - l.low + 1), 0.0);
    auto ends_at = [&](std::int64_t index) -> double & { return final[std::size_t(index - l.low)]; };
    SizingOdds odds;

    if (l.top < 0) {
        ends_at(0) = 1.0;  // the start is at or above the goal line already
    } else {
        first_step[0] = 1.0;
    }
    for (std::int64_t n = 0; n <= l.top; ++n) {
        double reach = first_step[std::size_t(n)];
        if (reach == 0.0) {
            continue;
        }
        const std::int64_t room = t.max_loss + n * t.base_unit;
        for (std::size_t j = 0;; ++j) {
            if (!ladder.covers(room, t.base_unit, j)) {
                ends_at(n - model::kNumbersBacked * ladder.lost_terms[j]) += reach;
                odds.expected_spins += reach * double(j);
                break;
            }
            odds.expected_wagered += reach * double(model::kNumbersBacked * t.base_unit) *
                                     double(ladder.lost_terms[j + 1] - ladder.lost_terms[j]);
            const double won = reach * kWin;
            odds.expected_spins += won * double(j + 1);
            const std::int64_t after = n + ladder.win_shift[j];
            if (after > l.top) {
                ends_at(after) += won;
            } else {
                first_step[std::size_t(after)] += won;
            }
            reach *= kLoss;
        }
    }

    as_distribution(final);
    for (std::int64_t i = l.low; i <= l.high; ++i) {
        const double chance = ends_at(i);
        if (chance == 0.0) {
            continue;
        }
        const std::int64_t net = i * t.base_unit;
        if (net >= t.goal) {
            odds.probability += chance;
        }
        odds.expected_profit += chance * double(net);
        odds.final_balances.emplace_back(t.initial_balance + net, chance);
    }
    odds.probability = as_chance(odds.probability);
    return odds;
}

}  // namespace halvern::odds
