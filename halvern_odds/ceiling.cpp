#include "halvern_odds/ceiling.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/rules/game.hpp"
#include "halvern_odds/band_system.hpp"

namespace halvern::odds {

namespace {

using rules::kPockets;
// Every layout bet pays so that its stake comes back kStraightReturn /
// numbers times, as a straight-up stake comes back kStraightReturn times.
constexpr std::int64_t kStraightReturn = rules::kStraightPayout;
constexpr std::int64_t kNoMaximum = std::numeric_limits<std::int64_t>::max();
constexpr int kLayoutNumbers[kLayoutKinds] = {1, 2, 3, 4, 6, 12, 18};

// A rule's chain is solved by elimination at once when its band takes at
// most kDirectWork multiply-adds. Otherwise iteration goes first: a short
// game (the best rules at loose maxima are bold) settles in a few dozen
// passes over the levels, a long one (small stakes) may take many
// thousands. It runs until it has cost what elimination would (a level
// update costs about kBandPerUpdate multiply-adds of it), then hands over,
// so the solve never costs much more than twice the better of the two.
// Without elimination (a band beyond kMaxBandCells) it may run to
// kMostIterationWork updates.
constexpr double kDirectWork = 3e7;
constexpr double kBandPerUpdate = 10.0;
constexpr double kMostIterationWork = 1e10;
constexpr std::size_t kMaxBandCells = 20'000'000;
// The iteration stops once its upper and lower bounds are this close, or
// once neither moves any more (the rounding of the sums keeps them a few
// units of 1e-14 apart in a long game) and they are within the second.
constexpr double kSettled = 1e-13;
constexpr double kStuck = 1e-11;
// Policy iteration improves the rule at every round, so it ends; this many
// rounds would mean a fault.
constexpr std::size_t kMostRounds = 1000;

// One kind of wager with its stake counted in steps t: a layout bet stakes
// t units on its spot, "straights" on k numbers stake t units on each.
struct Family {
    WagerKind kind;
    int numbers;
    std::int64_t cost;    // units staked per step
    std::int64_t gain;    // units a win adds to the balance per step
    std::int64_t most_t;  // steps the table's maximum allows
    double win;           // chance of a win
};

struct Choice {
    int family = -1;  // none: no chip can be staked
    std::int64_t t = 0;
};

// Where a choice leads: to `loss` on a loss, to `win` on a win (levels(),
// the goal, for any win that reaches or passes the goal line).
struct Move {
    std::int64_t loss, win;
    double p;
};

std::int64_t ceil_div(std::int64_t a, std::int64_t b) { return (a + b - 1) / b; }

// The chance of family f's step t at level x against the chances w (w[top]
// is the goal's 1).
inline double chance_of(const double *w, std::int64_t x, const Family &f, std::int64_t t, std::int64_t top) {
    return f.win * w[std::min(x + f.gain * t, top)] + (1.0 - f.win) * w[x - f.cost * t];
}

// The best chance among the first n steps of family f at level x,
// `step(i)` giving the i-th step; -1 for none. Four running bests: one
// would make every sum wait for the comparison before it.
template <class StepAt>
double best_chance(const double *w, std::int64_t x, const Family &f, std::int64_t top, std::size_t n, StepAt step) {
    double m[4] = {-1.0, -1.0, -1.0, -1.0};
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        for (std::size_t k = 0; k < 4; ++k) {
            m[k] = std::max(m[k], chance_of(w, x, f, step(i + k), top));
        }
    }
    for (std::size_t k = 0; i < n; ++i, ++k) {
        m[k] = std::max(m[k], chance_of(w, x, f, step(i), top));
    }
    return std::max(std::max(m[0], m[1]), std::max(m[2], m[3]));
}

// The same for the steps 1, 2, ..., n, walking the win and loss levels by
// their strides.
double best_chance_unbroken(const double *w, std::int64_t x, const Family &f, std::int64_t top, std::size_t n) {
    // Steps 1..free win below the goal; the rest reach it.
    std::size_t free = n;
    if (f.gain > 0) {
        free = std::min<std::size_t>(n, std::size_t((top - 1 - x) / f.gain));
    }
    const double p = f.win, q = 1.0 - f.win;
    const std::ptrdiff_t up = std::ptrdiff_t(f.gain), down = std::ptrdiff_t(f.cost);
    const double *win = w + x + up, *loss = w + x - down;
    double m[4] = {-1.0, -1.0, -1.0, -1.0};
    std::size_t i = 0;
    for (; i + 4 <= free; i += 4, win += 4 * up, loss -= 4 * down) {
        m[0] = std::max(m[0], p * win[0] + q * loss[0]);
        m[1] = std::max(m[1], p * win[up] + q * loss[-down]);
        m[2] = std::max(m[2], p * win[2 * up] + q * loss[-2 * down]);
        m[3] = std::max(m[3], p * win[3 * up] + q * loss[-3 * down]);
    }
    for (; i < free; ++i, win += up, loss -= down) {
        m[0] = std::max(m[0], p * win[0] + q * loss[0]);
    }
    if (free < n) {  // of the steps that reach the goal, the smallest loses least
        m[1] = std::max(m[1], p + q * w[x - f.cost * std::int64_t(free + 1)]);
    }
    return std::max(std::max(m[0], m[1]), std::max(m[2], m[3]));
}

class Model {
public:
    explicit Model(const CeilingTerms &terms);

    std::size_t levels() const { return levels_; }
    std::int64_t start() const { return start_; }
    // The wagers a round compares, counted until they pass `limit`.
    double work(double limit) const;

    // A guess that rewards boldness (the square of the share of the way to
    // the goal), so the first rule is a short game.
    std::vector<double> bold_guess() const;
    // One round of improvement: at every level, from the floor up or from
    // the goal down, the choice that is best by more than kEqualChance
    // against the chances `v`, with the levels already passed improved in
    // place (the chances of a better rule only rise, so using them early is
    // sound and saves rounds). False when no level changed its choice. `settled` receives, at every
    // level, the choice among those within kEqualChance of the best that
    // stakes least, then comes first in the order of families: once no
    // choice changes, that is the rule to hand back.
    bool improve(std::vector<Choice> &rule, std::vector<Choice> &settled, const std::vector<double> &v,
                 bool downward) const;
    // The chances of a rule at every level, and 1 at the goal (index
    // levels()).
    std::vector<double> chances(const std::vector<Choice> &rule) const;
    Wager wager(std::int64_t x, const Choice &c) const;

private:
    std::int64_t top() const { return std::int64_t(levels_); }
    Move move(std::int64_t x, const Family &f, std::int64_t t) const {
        const std::int64_t loss = x - f.cost * t;
        return {loss, std::min(x + f.gain * t, top()), f.win};
    }
    Move move(std::int64_t x, const Choice &c) const { return move(x, families_[std::size_t(c.family)], c.t); }
    static double chance(const Move &m, const std::vector<double> &v) {  // of a chosen wager
        return m.p * v[std::size_t(m.win)] + (1.0 - m.p) * v[std::size_t(m.loss)];
    }
    // The steps of family f worth trying at level x: those the balance and
    // the maximum allow, up to the first that reaches the goal (a larger
    // stake reaches it no more often and loses more), and short of those
    // whose loss leaves so little that even a sure win could not lift the
    // chance to `floor_q` (`most[y]`: the best chance at levels up to y).
    std::size_t steps_to_try(std::int64_t x, const Family &f, const std::vector<double> &most, double floor_q) const;
    // The best chance of the first n steps of family f at level x.
    double best_chance(const std::vector<double> &w, std::int64_t x, const Family &f, std::size_t n) const {
        if (n <= unbroken_) {  // the common case: the smallest chip is the unit
            return best_chance_unbroken(w.data(), x, f, top(), n);
        }
        return odds::best_chance(w.data(), x, f, top(), n, [this](std::size_t i) { return steps_[i]; });
    }
    // The first of the first n steps whose chance is at least `least`, or n.
    std::size_t first_step(const std::vector<double> &w, std::int64_t x, const Family &f, std::size_t n,
                           double least) const {
        std::size_t i = 0;
        while (i < n && chance_of(w.data(), x, f, steps_[i], top()) < least) {
            ++i;
        }
        return i;
    }
    // What improve() learnt of one family at one level: how many steps it
    // tried and the best chance among them.
    struct Tried {
        std::size_t steps;
        double best;
    };
    Choice settle(std::int64_t x, const std::vector<double> &w, const std::vector<Tried> &tried, double best_q) const;

    std::vector<double> solve_band(const std::vector<Move> &moves, std::size_t below, std::size_t above) const;
    bool iterate(const std::vector<Move> &moves, std::vector<double> &v, double budget) const;

    std::int64_t initial_ = 0, unit_ = 0, start_ = 0;
    std::size_t levels_ = 0;
    std::vector<std::int64_t> steps_;  // every stake in units that chips can make, ascending
    std::vector<std::size_t> up_to_;   // up_to_[s]: how many steps are at most s units
    std::size_t unbroken_ = 0;         // the steps 1, 2, 3, ... with none missing
    std::vector<Family> families_;
};

Model::Model(const CeilingTerms &t) {
    if (t.initial_balance <= 0 || t.goal <= 0 || t.max_loss <= 0 || t.max_loss > t.initial_balance) {
        throw std::invalid_argument(
            "the balance, goal and loss limit must be positive, the loss limit at most the balance");
    }
    if (t.chips.empty()) {
        throw std::invalid_argument("no chips");
    }
    for (std::int64_t c : t.chips) {
        if (c <= 0) {
            throw std::invalid_argument("a chip is not positive");
        }
        unit_ = std::gcd(unit_, c);
    }
    const std::int64_t floor_levels = t.max_loss / unit_;
    const std::int64_t levels = floor_levels + ceil_div(t.goal, unit_);
    if (levels > std::int64_t(kMaxCeilingLevels)) {
        const std::string cents = std::to_string(100 + unit_ % 100);
        throw ModelTooLarge(std::to_string(levels) + " balance levels in steps of " + std::to_string(unit_ / 100) +
                            "." + cents.substr(cents.size() - 2) + "; at most " + std::to_string(kMaxCeilingLevels) +
                            " are solved");
    }
    levels_ = std::size_t(levels);
    start_ = floor_levels;
    initial_ = t.initial_balance;

    // The stakes the chips make, up to the largest a level can stake.
    std::vector<char> made(levels_, 0);
    made[0] = 1;
    up_to_.assign(levels_, 0);
    for (std::size_t s = 1; s < levels_; ++s) {
        for (std::int64_t c : t.chips) {
            const std::size_t units = std::size_t(c / unit_);
            if (units <= s && made[s - units]) {
                made[s] = 1;
                steps_.push_back(std::int64_t(s));
                break;
            }
        }
        up_to_[s] = steps_.size();
    }
    while (unbroken_ < steps_.size() && steps_[unbroken_] == std::int64_t(unbroken_) + 1) {
        ++unbroken_;
    }
    auto most_of = [&](int kind) {
        const auto &m = t.maxima[std::size_t(kind)];
        return m ? *m / unit_ : kNoMaximum;
    };
    for (int i = 0; i < kLayoutKinds; ++i) {
        const std::int64_t back = kStraightReturn / kLayoutNumbers[i];
        families_.push_back(
            {WagerKind(i), kLayoutNumbers[i], 1, back - 1, most_of(i), double(kLayoutNumbers[i]) / kPockets});
    }
    for (int k = 2; k <= int(kStraightReturn); ++k) {
        families_.push_back({WagerKind::straights, k, k, kStraightReturn - k, most_of(0), double(k) / kPockets});
    }
    // A family no chip can be staked on within its maximum is no choice.
    families_.erase(std::remove_if(families_.begin(), families_.end(),
                                   [&](const Family &f) { return steps_.empty() || f.most_t < steps_[0]; }),
                    families_.end());
}

// The steps every level would try if none were skipped for their chance.
double Model::work(double limit) const {
    const std::vector<double> none(levels_ + 1, 0.0);
    double total = 0.0;
    for (std::int64_t x = 0; x < top() && total <= limit; ++x) {
        for (const Family &f : families_) {
            total += double(steps_to_try(x, f, none, -1.0));
        }
    }
    return total;
}

std::size_t Model::steps_to_try(std::int64_t x, const Family &f, const std::vector<double> &most,
                                double floor_q) const {
    // x / cost < levels, so up_to_ holds it.
    std::size_t end = up_to_[std::size_t(std::min(f.most_t, x / f.cost))];
    if (f.gain > 0) {
        const std::int64_t reaching = ceil_div(top() - x, f.gain);  // at least 1
        end = std::min(end, reaching < top() ? up_to_[std::size_t(reaching - 1)] + 1 : end);
    }
    // The best chance at the loss level falls as the stake grows.
    const double need = (floor_q - f.win) / (1.0 - f.win);
    if (need > 0.0) {
        const auto short_of = [&](std::int64_t t, double n) { return most[std::size_t(x - f.cost * t)] >= n; };
        end = std::size_t(std::partition_point(steps_.begin(), steps_.begin() + std::ptrdiff_t(end),
                                               [&](std::int64_t t) { return short_of(t, need); }) -
                          steps_.begin());
    }
    return end;
}

std::vector<double> Model::bold_guess() const {
    std::vector<double> v(levels_ + 1, 1.0);
    for (std::size_t x = 0; x < levels_; ++x) {
        const double share = double(x) / double(levels_);
        v[x] = share * share;
    }
    return v;
}

bool better(double a, double b) { return a > b + kEqualChance * std::max(a, b); }

bool Model::improve(std::vector<Choice> &rule, std::vector<Choice> &settled, const std::vector<double> &v,
                    bool downward) const {
    // Upward, a level's loss lands on choices already improved this round;
    // downward, its win does, so a better choice near the goal reaches down
    // in one round instead of one win's span per round. Rounds alternate.
    // The levels below x are v's own when going down, and `most` follows w
    // when going up.
    std::vector<double> w = v, most(levels_);
    double m = 0.0;
    for (std::size_t y = 0; y < levels_; ++y) {
        most[y] = m = std::max(m, v[y]);
    }
    std::vector<Tried> tried(families_.size());
    bool changed = false;
    double below = 0.0;
    for (std::int64_t i = 0; i < top(); ++i) {
        const std::int64_t x = downward ? top() - 1 - i : i;
        Choice &now = rule[std::size_t(x)];
        const double now_q = now.family >= 0 ? chance(move(x, now), w) : -1.0;
        Choice best = now;
        double best_q = now_q;
        for (std::size_t fi = 0; fi < families_.size(); ++fi) {
            const Family &f = families_[fi];
            // Equal chances are kept in sight for the settled choice.
            const std::size_t n = steps_to_try(x, f, most, best_q - kEqualChance * best_q);
            const double q = n > 0 ? best_chance(w, x, f, n) : -1.0;
            tried[fi] = {n, q};
            if (q > best_q) {
                // Which step it was: the sums are made again elsewhere, and
                // may differ in their last place.
                const std::size_t i = std::min(first_step(w, x, f, n, q - 4e-16 * q), n - 1);
                best = {int(fi), steps_[i]};
                best_q = q;
            }
        }
        if (best.family >= 0 && (now.family < 0 || better(best_q, now_q))) {
            changed = changed || best.family != now.family || best.t != now.t;
            now = best;
            w[std::size_t(x)] = best_q;
        } else if (now.family >= 0) {
            w[std::size_t(x)] = now_q;
        }
        const Choice pick = settle(x, w, tried, best_q);
        settled[std::size_t(x)] = pick.family >= 0 ? pick : now;
        if (!downward) {
            most[std::size_t(x)] = below = std::max(below, w[std::size_t(x)]);
        }
    }
    return changed;
}

Choice Model::settle(std::int64_t x, const std::vector<double> &w, const std::vector<Tried> &tried,
                     double best_q) const {
    const double equal = best_q - kEqualChance * best_q;
    Choice pick;
    std::int64_t pick_total = 0;
    for (std::size_t fi = 0; fi < families_.size() && best_q >= 0.0; ++fi) {
        if (tried[fi].best < equal) {
            continue;
        }
        const Family &f = families_[fi];
        std::size_t n = tried[fi].steps;
        if (pick.family >= 0) {  // only a smaller stake can come before: families come in the order that decides
            n = std::min(n, up_to_[std::size_t((pick_total - 1) / f.cost)]);
        }
        const std::size_t i = first_step(w, x, f, n, equal);
        if (i < n) {
            pick = {int(fi), steps_[i]};
            pick_total = f.cost * steps_[i];
        }
    }
    return pick;
}

std::vector<double> Model::solve_band(const std::vector<Move> &moves, std::size_t below, std::size_t above) const {
    BandSystem system(levels_, below, above);
    std::vector<double> rhs(levels_, 0.0);
    for (std::size_t x = 0; x < levels_; ++x) {
        system.entry(x, x) += 1.0;
        const Move &m = moves[x];
        if (m.p == 0.0) {
            continue;
        }
        system.entry(x, std::size_t(m.loss)) -= 1.0 - m.p;
        if (m.win >= top()) {
            rhs[x] = m.p;
        } else {
            system.entry(x, std::size_t(m.win)) -= m.p;
        }
    }
    std::vector<double> v = system.solve(std::move(rhs));
    for (double &c : v) {
        c = std::clamp(c, 0.0, 1.0);
    }
    v.push_back(1.0);
    return v;
}

// Iterates the rule's chances from below (0) and from above (1) at once,
// alternating upward and downward passes so that news from the goal and
// from the floor both travel far in one pass. The true chances always lie
// between the two, so once they meet the answer is known to that precision.
bool Model::iterate(const std::vector<Move> &moves, std::vector<double> &v, double budget) const {
    const std::size_t n = levels_;
    std::vector<double> low(n + 1, 0.0), high(n + 1, 1.0);
    low[n] = 1.0;
    for (std::size_t x = 0; x < n; ++x) {
        high[x] = moves[x].p > 0.0 ? 1.0 : 0.0;
    }
    bool moved = false;
    const auto pass = [&](std::size_t x) {
        const Move &m = moves[x];
        if (m.p > 0.0) {
            const double l = chance(m, low), h = chance(m, high);
            moved = moved || l != low[x] || h != high[x];
            low[x] = l;
            high[x] = h;
        }
    };
    for (double done = 0.0; done < budget; done += double(n)) {
        const bool upward = std::int64_t(done / double(n)) % 2 == 0;
        moved = false;
        for (std::size_t i = 0; i < n; ++i) {
            pass(upward ? i : n - 1 - i);
        }
        bool met = true;
        for (std::size_t x = 0; x < n && met; ++x) {
            met = high[x] - low[x] <= (moved ? kSettled : kStuck) * high[x];
        }
        if (!met && !moved) {
            return false;  // elimination will do better
        }
        if (met) {
            v.resize(n + 1);
            for (std::size_t x = 0; x <= n; ++x) {
                v[x] = 0.5 * (low[x] + high[x]);
            }
            return true;
        }
    }
    return false;
}

std::vector<double> Model::chances(const std::vector<Choice> &rule) const {
    std::vector<Move> moves(levels_, Move{0, 0, 0.0});
    std::size_t below = 0, above = 0;
    for (std::int64_t x = 0; x < top(); ++x) {
        const Choice &c = rule[std::size_t(x)];
        if (c.family < 0) {
            continue;  // no chip can be staked: the play is lost
        }
        const Move m = move(x, c);
        moves[std::size_t(x)] = m;
        below = std::max(below, std::size_t(x - m.loss));
        if (m.win < top()) {
            above = std::max(above, std::size_t(m.win - x));
        }
    }
    const double band_work = double(levels_) * double(below) * double(above);
    const bool band_fits = double(levels_) * double(below + above + 1) <= double(kMaxBandCells);
    if (band_fits && band_work <= kDirectWork) {
        return solve_band(moves, below, above);
    }
    std::vector<double> v;
    if (iterate(moves, v, band_fits ? std::min(band_work / kBandPerUpdate, kMostIterationWork) : kMostIterationWork)) {
        return v;
    }
    if (band_fits) {
        return solve_band(moves, below, above);
    }
    throw ModelTooLarge("the chances of a rule settle too slowly to be solved");
}

Wager Model::wager(std::int64_t x, const Choice &c) const {
    const Family &f = families_[std::size_t(c.family)];
    return {initial_ + (x - start_) * unit_, f.kind, f.numbers, f.cost * c.t * unit_};
}

}  // namespace

const char *kind_name(WagerKind kind) {
    switch (kind) {
    case WagerKind::straight: return "straight";
    case WagerKind::split: return "split";
    case WagerKind::street: return "street";
    case WagerKind::corner: return "corner";
    case WagerKind::six_line: return "six line";
    case WagerKind::dozen: return "dozen";
    case WagerKind::even: return "even";
    case WagerKind::straights: return "straights";
    }
    return "?";
}

Ceiling solve_ceiling(const CeilingTerms &terms) {
    const Model model(terms);
    if (model.work(kMaxCeilingWagers) > kMaxCeilingWagers) {
        throw ModelTooLarge(std::to_string(model.levels()) +
                            " balance levels compare too many wagers a round: at most " +
                            std::to_string(std::int64_t(kMaxCeilingWagers)) + " are compared");
    }
    Ceiling out;
    std::size_t rounds = 0;
    std::vector<double> v = model.bold_guess();
    std::vector<Choice> rule(model.levels()), settled(model.levels());
    model.improve(rule, settled, v, false);
    // Policy iteration: solve the rule, improve it, until no choice changes.
    for (;;) {
        v = model.chances(rule);
        ++rounds;
        if (!model.improve(rule, settled, v, rounds % 2 == 0)) {
            break;
        }
        if (rounds >= kMostRounds) {
            throw std::logic_error("policy iteration did not settle in " + std::to_string(kMostRounds) + " rounds");
        }
    }
    rule = settled;
    const std::vector<double> final_v = model.chances(rule);
    const auto start = std::size_t(model.start());
    if (final_v[start] < v[start] - 1e-9) {
        throw std::logic_error("the settled rule gives less than the best");
    }
    out.probability = final_v[start];
    for (std::int64_t x = 0; x < std::int64_t(model.levels()); ++x) {
        const Choice &c = rule[std::size_t(x)];
        if (c.family < 0) {
            continue;
        }
        const Wager w = model.wager(x, c);
        out.policy.push_back(w);
        if (x == model.start()) {
            out.first_wager = w;
        }
    }
    return out;
}

}  // namespace halvern::odds
