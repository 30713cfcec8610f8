#include "halvern_odds/play_odds.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>

#include "common/rules/game.hpp"
#include "halvern_odds/band_system.hpp"
#include "halvern_odds/bounds.hpp"
#include "halvern_odds/cents.hpp"
#include "halvern_odds/chances.hpp"
#include "halvern_odds/visit_solve.hpp"
#include "halvern_odds/waits.hpp"

namespace halvern::odds {

namespace {

constexpr int kPockets = halvern::rules::kPockets;

std::int64_t floor_div(std::int64_t a, std::int64_t b) {  // b > 0
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// What one arming leads to, handed to a sink: the next arming (with the
// zeros its wait's dummies met), an end of the play, a real bet, passes of
// the spin loop, stakes that stayed on the layout through a spin.
struct Sink {
    virtual void arm(std::int64_t balance, double chance, std::size_t zeros) = 0;
    virtual void end(std::int64_t balance, double chance) = 0;
    virtual void bets(double) {}
    virtual void passes(double) {}
    virtual void wagered(double) {}  // cents, times their chance
    virtual ~Sink() = default;
};

class Play {
public:
    explicit Play(const PlayTerms &t)
        : t_(t),
          pairs_first_(t.automatic && t.numbers == 1),
          wait_(t.automatic ? automatic_wait(t.numbers) : manual_wait(t.numbers, t.zero_backed)) {}

    const Wait &wait() const { return wait_; }

    // The play's own tests, on the floats it holds.
    bool below_floor(std::int64_t balance) const { return as_float(balance) < t_.loss_floor; }
    bool at_goal(std::int64_t balance) const { return as_float(balance) >= t_.goal_line; }
    bool stake_goes_below(std::int64_t balance, std::int64_t stake) const {
        return as_float(balance) - as_float(stake) < t_.loss_floor;
    }

    // The start of the play up to its first arming.
    void opening(Sink &sink) const {
        if (!t_.automatic) {
            sink.arm(t_.initial_balance, 1.0, 0);  // manual mode bets from the first pass
            return;
        }
        const Opening opening = opening_wait(t_.numbers);
        sink.arm(t_.initial_balance, opening.at_once, 0);
        const double waiting = 1.0 - opening.at_once;
        if (waiting <= 0.0) {
            return;
        }
        if (below_floor(t_.initial_balance) || at_goal(t_.initial_balance)) {
            sink.passes(waiting);  // the first pass's checks end the play
            sink.end(t_.initial_balance, waiting);
            return;
        }
        sink.passes(waiting * opening.waiting.mean_passes);
        through_wait(t_.initial_balance, waiting, opening.waiting, sink);
    }

    // One betting cycle from an arming at `balance`, and the wait after it;
    // `after_wait` for an arming that ends a wait (not the opening's).
    void cycle(std::int64_t balance, double chance, Sink &sink, bool after_wait) const {
        if (after_wait && pairs_first_) {
            const double pair = double(kPockets - 1) / kPockets;  // the result after the repeater was new
            bets(balance, chance * pair, sink, 2);
            bets(balance, chance * (1.0 - pair), sink, 1);
        } else {
            bets(balance, chance, sink, t_.numbers);
        }
    }

private:
    // The cycle's bets, the first on `first_numbers` numbers, the others on
    // the play's count.
    void bets(std::int64_t balance, double chance, Sink &sink, int first_numbers) const {
        double reach = chance;
        for (std::size_t j = 0; j < t_.steps.size(); ++j) {
            const PlayStep &step = t_.steps[j];
            const int numbers = j == 0 ? first_numbers : t_.numbers;
            const std::int64_t total = numbers == t_.numbers ? step.total : t_.pair_total;
            // The pre-bet guards, in the play's order.
            if (stake_goes_below(balance, total) || at_goal(balance) || !step.within_limit) {
                sink.end(balance, reach);
                return;
            }
            sink.bets(reach);
            sink.passes(reach);
            sink.wagered(reach * double(total));
            const std::int64_t staked = balance - total;
            after_cycle(staked + step.credit, reach * double(numbers) / kPockets, sink);
            reach *= double(kPockets - numbers) / kPockets;
            if (reach == 0.0) {
                return;
            }
            if (j + 1 == t_.steps.size()) {
                after_cycle(staked, reach, sink);
                return;
            }
            if (below_floor(staked) || at_goal(staked)) {
                sink.end(staked, reach);
                return;
            }
            balance = staked;
        }
    }

    // The end-of-pass checks after a cycle's last result, then the wait.
    void after_cycle(std::int64_t balance, double chance, Sink &sink) const {
        if (below_floor(balance) || at_goal(balance)) {
            sink.end(balance, chance);
            return;
        }
        sink.passes(chance * wait_.mean_passes);
        through_wait(balance, chance, wait_, sink);
    }

    // The dummies' zeros of one wait: each loses the dummy stake, until the
    // risk guard refuses the next dummy or a loss ends the play. Every dummy
    // placed stays through its spin: those placed before the guard refuses,
    // or before the zero that ends the play.
    void through_wait(std::int64_t balance, double chance, const Wait &wait, Sink &sink) const {
        if (t_.dummy_stake <= 0) {
            sink.arm(balance, chance, 0);
            return;
        }
        const double dummy = double(t_.dummy_stake);
        for (std::size_t k = 0;; ++k) {
            const bool refused = stake_goes_below(balance, t_.dummy_stake);
            if (k == wait.most_zeros() || refused) {
                sink.arm(balance, chance * wait.zero_tail[k], k);
                sink.wagered(chance * dummy * wait.dummies_below[refused ? k : k + 1]);
                return;
            }
            sink.arm(balance, chance * wait.exactly(k), k);
            balance -= t_.dummy_stake;
            if (below_floor(balance)) {
                // The play ends with the pass of this zero, not with the wait.
                sink.passes(chance * (wait.zero_passes[k + 1] - wait.passes_at_least[k + 1]));
                sink.wagered(chance * dummy * wait.dummies_below[k + 1]);
                sink.end(balance, chance * wait.zero_tail[k + 1]);
                return;
            }
        }
    }

    const PlayTerms &t_;
    bool pairs_first_;
    Wait wait_;
};

// Balances as indices: initial_balance + index * unit.
struct Lattice {
    std::int64_t origin, unit, low, high;

    std::size_t size() const { return std::size_t(high - low + 1); }
    // Where a balance is kept: its index less the lowest.
    std::size_t slot(std::int64_t balance) const {
        const std::int64_t offset = balance - origin;
        if (offset % unit != 0 || offset / unit < low || offset / unit > high) {
            throw std::logic_error("a balance outside the lattice of the play's amounts");
        }
        return std::size_t(offset / unit - low);
    }
    std::int64_t at_slot(std::size_t slot) const { return origin + (low + std::int64_t(slot)) * unit; }
};

// The chance of each final balance. Tallied densely over the span the ends
// can reach where that fits the memory bound; by balance otherwise, for a
// stake far above the money's step reaches only a few of the balances in
// its span (a stake above the whole balance ends the play where it starts).
class FinalTally {
public:
    static constexpr std::size_t kMaxDenseFinals = 20'000'000;  // 160 MB

    explicit FinalTally(const Lattice &ends) : ends_(ends), dense_(ends.size() <= kMaxDenseFinals) {
        if (dense_) {
            chances_.assign(ends.size(), 0.0);
        }
    }

    void add(std::int64_t balance, double p) {
        const std::size_t slot = ends_.slot(balance);
        if (dense_) {
            chances_[slot] += p;
        } else {
            reached_[slot] += p;
        }
    }

    // (balance, chance) of every balance the play can end at, ascending; the
    // chances made a distribution.
    std::vector<std::pair<std::int64_t, double>> distribution() const {
        std::vector<std::int64_t> balances;
        std::vector<double> chances;
        if (dense_) {
            chances = chances_;
            for (std::size_t i = 0; i < chances.size(); ++i) {
                balances.push_back(ends_.at_slot(i));
            }
        } else {
            for (const auto &[slot, p] : reached_) {
                balances.push_back(ends_.at_slot(slot));
                chances.push_back(p);
            }
        }
        as_distribution(chances);
        std::vector<std::pair<std::int64_t, double>> out;
        for (std::size_t i = 0; i < chances.size(); ++i) {
            if (chances[i] > 0.0) {
                out.emplace_back(balances[i], chances[i]);
            }
        }
        return out;
    }

private:
    const Lattice &ends_;
    bool dense_;
    std::vector<double> chances_;
    std::map<std::size_t, double> reached_;
};

// The largest step that divides every amount a cycle moves the balance by.
std::int64_t cycle_unit(const PlayTerms &t) {
    std::int64_t unit = t.pair_total;
    for (const PlayStep &s : t.steps) {
        unit = std::gcd(unit, std::gcd(s.total, s.credit));
    }
    return unit;
}

// How a solve splits the play into layers, solved one after the other: a
// wait whose dummies meet more than `kept` zeros moves the play on to a
// later layer, by one layer (`by_zero` false) or by one layer per zero
// (`by_zero`, with `kept` 0). Within a layer the balances of the armings lie
// on one lattice of step `unit`; with `by_zero` the layers count every zero
// and each has the lattice of the cycles' own step, shifted by its zeros.
struct Layering {
    std::int64_t unit;
    std::size_t kept;
    bool by_zero;

    std::size_t layers_on(std::size_t zeros) const { return zeros <= kept ? 0 : by_zero ? zeros : 1; }
};

// A solve spent more work than it was given.
struct OverBudget {};

struct Reach {
    std::int64_t up = 0;    // the largest gain of one cycle
    std::int64_t lost = 0;  // all that the dearer lost cycle stakes
};

Reach reach_of(const PlayTerms &t) {
    // A cycle's first bet backs the play's count or, in automatic mode with
    // one number, the pair: the win is the same, so the cheaper first bet
    // gains the most and the dearer one loses the most.
    const std::int64_t extra = t.pair_total > 0 ? t.pair_total - t.steps[0].total : 0;
    Reach r;
    for (const std::int64_t first_extra : {std::min<std::int64_t>(0, extra), std::max<std::int64_t>(0, extra)}) {
        std::int64_t staked = first_extra;
        for (const PlayStep &s : t.steps) {
            staked += s.total;
            r.up = std::max(r.up, s.credit - staked);
        }
        r.lost = std::max(r.lost, staked);
    }
    return r;
}

// The figures a solve gathers besides the final balances.
struct Gathered {
    double bets = 0.0, spins = 0.0, wagered = 0.0;
};

// The armings of one layer's lattice, relative to the initial balance:
// first, first + unit, ..., and the layer's system over them, factored.
struct LayerSystem {
    std::int64_t first = 0;
    std::size_t size = 0;
    std::unique_ptr<BandSystem> system;
};

class LayeredSolve {
public:
    LayeredSolve(const PlayTerms &t, const Play &play, const Layering &how, const Reach &reach, double budget,
                 FinalTally &final, Gathered &gathered)
        : t_(t), play_(play), how_(how), budget_(budget), final_(final), gathered_(gathered) {
        // Armings happen between the loss floor and the goal line, the start
        // included; a cent's leeway covers where the floats put a balance on
        // a line.
        low_ = std::min<std::int64_t>(0, -t.max_loss - 1);
        high_ = std::max<std::int64_t>(0, t.goal + 1);
        const std::int64_t kept_zeros = std::int64_t(std::min(how.kept, play.wait().most_zeros()));
        up_ = std::size_t(reach.up / how.unit + 1);
        down_ = std::size_t((reach.lost + kept_zeros * std::max<std::int64_t>(t.dummy_stake, 0)) / how.unit + 1);
    }

    // Follows the play layer by layer until the chance still to be placed
    // is at most `negligible`; returns that chance.
    double run(double negligible) {
        struct Start : Sink {
            LayeredSolve &solve;
            std::size_t layers;  // the layers the opening's wait moved on
            explicit Start(LayeredSolve &s) : solve(s), layers(0) {}
            void arm(std::int64_t b, double p, std::size_t zeros) override {
                solve.first_cycle(b, p, solve.how_.layers_on(zeros));
            }
            void end(std::int64_t b, double p) override { solve.final_.add(b, p); }
            void bets(double p) override { solve.gathered_.bets += p; }
            void passes(double p) override { solve.gathered_.spins += p; }
            void wagered(double c) override { solve.gathered_.wagered += c; }
        } start(*this);
        play_.opening(start);
        while (!pending_.empty()) {
            // The running sum drifts by rounding; it is summed afresh before
            // it is trusted.
            if (pending_total_ <= 2.0 * negligible && (pending_total_ = pending_mass()) <= negligible) {
                return pending_total_;
            }
            auto next = pending_.begin();
            const std::size_t layer = next->first;
            std::vector<double> armings = std::move(next->second);
            pending_.erase(next);
            for (double p : armings) {
                pending_total_ -= p;
            }
            LayerSystem &system = system_for(layer);
            spend(system.system->solve_work());
            system.system->solve_factored(armings);
            spend(double(system.size) * double(t_.steps.size()));
            Outflow out(*this, layer);
            for (std::size_t i = 0; i < system.size; ++i) {
                if (armings[i] > 0.0) {
                    play_.cycle(t_.initial_balance + system.first + std::int64_t(i) * how_.unit, armings[i], out, true);
                }
            }
        }
        return 0.0;
    }

    double work() const { return work_; }
    double budget_left() const { return budget_; }
    std::size_t layers_solved() const { return layers_; }

private:
    // What the armings of one layer lead to beyond that layer.
    struct Outflow : Sink {
        LayeredSolve &solve;
        std::size_t layer;
        Outflow(LayeredSolve &s, std::size_t l) : solve(s), layer(l) {}
        void arm(std::int64_t b, double p, std::size_t zeros) override {
            const std::size_t on = solve.how_.layers_on(zeros);
            if (on > 0) {
                solve.arrive(layer + on, b, p);
            }
        }
        void end(std::int64_t b, double p) override { solve.final_.add(b, p); }
        void bets(double p) override { solve.gathered_.bets += p; }
        void passes(double p) override { solve.gathered_.spins += p; }
        void wagered(double c) override { solve.gathered_.wagered += c; }
    };

    // The opening's first cycle backs the play's count of numbers; the
    // armings after it end waits.
    void first_cycle(std::int64_t balance, double chance, std::size_t layer) {
        struct First : Outflow {
            using Outflow::Outflow;
            void arm(std::int64_t b, double p, std::size_t zeros) override {
                solve.arrive(layer + solve.how_.layers_on(zeros), b, p);
            }
        } first(*this, layer);
        play_.cycle(balance, chance, first, false);
    }

    // Where the balances of a layer lie: the initial balance less the
    // layer's zeros, on the lattice of the cycles' step.
    std::int64_t shift_of(std::size_t layer) const {
        if (!how_.by_zero) {
            return 0;
        }
        const std::int64_t moved = -std::int64_t(layer) * t_.dummy_stake;
        return ((moved % how_.unit) + how_.unit) % how_.unit;
    }

    LayerSystem shape(std::int64_t shift) const {
        LayerSystem s;
        s.first = low_ + (((shift - low_) % how_.unit) + how_.unit) % how_.unit;
        s.size = s.first > high_ ? 0 : std::size_t((high_ - s.first) / how_.unit + 1);
        return s;
    }

    std::size_t slot(const LayerSystem &s, std::int64_t balance) const {
        const std::int64_t offset = balance - t_.initial_balance - s.first;
        if (offset < 0 || offset % how_.unit != 0 || std::size_t(offset / how_.unit) >= s.size) {
            throw std::logic_error("an arming outside the lattice of its layer");
        }
        return std::size_t(offset / how_.unit);
    }

    void arrive(std::size_t layer, std::int64_t balance, double chance) {
        spend(kArrivalWork);
        pending_total_ += chance;
        auto [it, fresh] = pending_.try_emplace(layer);
        const LayerSystem s = shape(shift_of(layer));
        if (fresh) {
            it->second.assign(s.size, 0.0);
        }
        it->second[slot(s, balance)] += chance;
    }

    double pending_mass() const {
        double mass = 0.0;
        for (const auto &[layer, armings] : pending_) {
            for (double p : armings) {
                mass += p;
            }
        }
        return mass;
    }

    // What one arrival in a later layer costs, in multiply-adds.
    static constexpr double kArrivalWork = 30.0;

    void spend(double work) {
        work_ += work;
        budget_ -= work;
        if (budget_ < 0.0) {
            throw OverBudget{};
        }
    }

    // The layer's system, factored once for every layer of the same
    // lattice: its matrix depends on the balances alone.
    LayerSystem &system_for(std::size_t layer) {
        ++layers_;
        const std::int64_t shift = shift_of(layer);
        auto found = systems_.find(shift);
        if (found != systems_.end()) {
            return found->second;
        }
        LayerSystem s = shape(shift);
        const std::size_t n = s.size;
        const std::size_t below = std::min(up_, n - 1), above = std::min(down_, n - 1);
        if (double(n) * double(below + above + 1) + double(cells_) > double(kMaxBandCells)) {
            throw OverBudget{};
        }
        s.system = std::make_unique<BandSystem>(n, below, above);
        spend(s.system->factor_work() + double(n) * double(t_.steps.size() + play_.wait().most_zeros()));
        struct Matrix : Sink {
            const LayeredSolve &solve;
            const LayerSystem &layer;
            std::size_t from = 0;
            Matrix(const LayeredSolve &so, const LayerSystem &l) : solve(so), layer(l) {}
            void arm(std::int64_t b, double p, std::size_t zeros) override {
                if (solve.how_.layers_on(zeros) == 0) {
                    layer.system->entry(solve.slot(layer, b), from) -= p;
                }
            }
            void end(std::int64_t, double) override {}
        } matrix(*this, s);
        for (std::size_t i = 0; i < n; ++i) {
            s.system->entry(i, i) += 1.0;
            matrix.from = i;
            play_.cycle(t_.initial_balance + s.first + std::int64_t(i) * how_.unit, 1.0, matrix, true);
        }
        s.system->factor();
        cells_ += s.system->cells();
        return systems_.emplace(shift, std::move(s)).first->second;
    }

    const PlayTerms &t_;
    const Play &play_;
    Layering how_;
    double budget_;
    FinalTally &final_;
    Gathered &gathered_;
    std::int64_t low_ = 0, high_ = 0;
    std::size_t up_ = 0, down_ = 0;
    std::map<std::size_t, std::vector<double>> pending_;
    std::map<std::int64_t, LayerSystem> systems_;
    std::size_t cells_ = 0;
    std::size_t layers_ = 0;
    double work_ = 0.0;
    double pending_total_ = 0.0;
};

// The whole play as one chain over the finest lattice, every wait within
// it, its visits solved iteratively to a proven bound (visit_solve.hpp):
// the memory grows with the balances, not with the square of the moves as
// a factorization's band does.
class ChainSolve {
public:
    ChainSolve(const PlayTerms &t, const Play &play, std::int64_t unit, double budget, FinalTally &final,
               Gathered &gathered)
        : t_(t), play_(play), unit_(unit), budget_(budget), final_(final), gathered_(gathered) {
        const std::int64_t low = std::min<std::int64_t>(0, -t.max_loss - 1);
        const std::int64_t high = std::max<std::int64_t>(0, t.goal + 1);
        first_ = low + ((-low % unit) + unit) % unit;
        size_ = first_ > high ? 0 : std::size_t((high - first_) / unit + 1);
    }

    // Follows the play to a residual bound of at most `target`; returns the
    // bound on every chance. Throws OverBudget when the budget runs out
    // first or the bound stays above kMostChainBound.
    double run(double target, std::size_t &iterations) {
        ChainMoves moves(size_);
        std::vector<double> bets(size_, 0.0), passes(size_, 0.0), wagered(size_, 0.0);
        std::vector<std::size_t> end_start{0};
        std::vector<std::int64_t> end_balance;
        std::vector<double> end_chance;
        // Away from the lines no guard of the play comes out otherwise than
        // at the middle balance, so each row there is the middle one's moved
        // along. Every guard compares the balance less a fixed amount with a
        // line, so its outcome changes once along the balances: the rows like
        // the middle one are one run, found by halving, and copied.
        const Image middle = image_of(size_ / 2);
        std::size_t like_low = size_, like_high = 0;  // none
        if (middle.ends.empty()) {
            std::size_t lo = 0, hi = size_ / 2;
            while (lo < hi) {
                const std::size_t at = lo + (hi - lo) / 2;
                if (image_of(at) == middle) {
                    hi = at;
                } else {
                    lo = at + 1;
                }
            }
            like_low = lo;
            lo = size_ / 2, hi = size_ - 1;
            while (lo < hi) {
                const std::size_t at = hi - (hi - lo) / 2;
                if (image_of(at) == middle) {
                    lo = at;
                } else {
                    hi = at - 1;
                }
            }
            like_high = hi;
        }
        if (like_low <= like_high) {
            moves.set_alike(like_low, like_high, middle.moves);
        }
        moves.reserve((size_ - (like_low <= like_high ? like_high + 1 - like_low : 0)) * middle.moves.size());
        for (std::size_t i = 0; i < size_; ++i) {
            const bool alike = i >= like_low && i <= like_high;
            Image own;
            if (!alike) {
                own = image_of(i);
            }
            const Image &row = alike ? middle : own;
            if (alike) {
                moves.add_alike_row();
            } else {
                for (const auto &[offset, chance] : row.moves) {
                    moves.add(std::size_t(std::int64_t(i) + offset), chance);
                }
                moves.end_row();
                for (const auto &[balance, chance] : row.ends) {
                    end_balance.push_back(balance);
                    end_chance.push_back(chance);
                }
            }
            bets[i] = row.bets;
            passes[i] = row.passes;
            wagered[i] = row.wagered;
            end_start.push_back(end_balance.size());
        }
        spend(double(moves.moves()));

        // The opening and its first cycle, which backs the play's count.
        std::vector<double> start(size_, 0.0);
        struct First : Sink {
            ChainSolve &solve;
            std::vector<double> &start;
            First(ChainSolve &s, std::vector<double> &st) : solve(s), start(st) {}
            void arm(std::int64_t b, double p, std::size_t) override { start[solve.slot(b)] += p; }
            void end(std::int64_t b, double p) override { solve.final_.add(b, p); }
            void bets(double p) override { solve.gathered_.bets += p; }
            void passes(double p) override { solve.gathered_.spins += p; }
            void wagered(double c) override { solve.gathered_.wagered += c; }
        } first(*this, start);
        // The opening's armings start a first cycle, whose armings start the chain.
        struct Start : First {
            First &then;
            Start(ChainSolve &s, std::vector<double> &st, First &f) : First(s, st), then(f) {}
            void arm(std::int64_t b, double p, std::size_t) override { solve.play_.cycle(b, p, then, false); }
        } opening(*this, start, first);
        play_.opening(opening);

        Visits visits;
        double work = 0.0;
        const bool met = solve_visits(moves, std::size_t(cycle_unit(t_) / unit_), start, target, budget_, visits, work);
        spend(work);
        if (!met && !(visits.residual_bound <= kMostChainBound && visits.visits.size() == size_)) {
            unproven_ = visits.residual_bound;
            throw OverBudget{};
        }
        iterations = visits.iterations;
        for (std::size_t i = 0; i < size_; ++i) {
            const double x = visits.visits[i];
            if (x == 0.0) {
                continue;
            }
            gathered_.bets += x * bets[i];
            gathered_.spins += x * passes[i];
            gathered_.wagered += x * wagered[i];
            for (std::size_t k = end_start[i]; k < end_start[i + 1]; ++k) {
                final_.add(end_balance[k], x * end_chance[k]);
            }
        }
        return visits.residual_bound;
    }

    double work() const { return work_; }
    // The bound a solve that stopped short proved at best: infinite when its
    // budget ran out, finite when its iterations stopped above
    // kMostChainBound.
    double unproven() const { return unproven_; }

private:
    // One row as the play gives it: its moves as offsets from its own
    // balance, kept as the chain keeps them, its ends (balance, chance) and
    // its figures. Rows with ends are never alike: their ends lie at
    // balances of their own.
    struct Image {
        std::vector<std::pair<std::int64_t, double>> moves, ends;
        double bets = 0.0, passes = 0.0, wagered = 0.0;
        bool operator==(const Image &o) const {
            return ends.empty() && o.ends.empty() && moves == o.moves && bets == o.bets && passes == o.passes &&
                   wagered == o.wagered;
        }
    };

    Image image_of(std::size_t i) {
        struct One : Sink {
            ChainSolve &solve;
            std::vector<std::pair<std::uint32_t, double>> row;
            Image image;
            explicit One(ChainSolve &s) : solve(s) {}
            void arm(std::int64_t b, double p, std::size_t) override {
                if (p != 0.0) {
                    row.emplace_back(std::uint32_t(solve.slot(b)), p);
                }
            }
            void end(std::int64_t b, double p) override { image.ends.emplace_back(b, p); }
            void bets(double p) override { image.bets += p; }
            void passes(double p) override { image.passes += p; }
            void wagered(double c) override { image.wagered += c; }
        } one(*this);
        play_.cycle(balance_at(i), 1.0, one, true);
        settle_row(one.row);
        for (const auto &[to, chance] : one.row) {
            one.image.moves.emplace_back(std::int64_t(to) - std::int64_t(i), chance);
        }
        spend(kRowWork * double(one.image.moves.size() + one.image.ends.size()));
        return one.image;
    }

public:
    // What building one stored move or end costs, in multiply-adds: the play
    // works each out through its guards.
    static constexpr double kRowWork = 10.0;
    // A chain solve that cannot prove every chance within this is not taken.
    static constexpr double kMostChainBound = 1e-9;

private:
    std::int64_t balance_at(std::size_t i) const { return t_.initial_balance + first_ + std::int64_t(i) * unit_; }
    std::size_t slot(std::int64_t balance) const {
        const std::int64_t offset = balance - t_.initial_balance - first_;
        if (offset < 0 || offset % unit_ != 0 || std::size_t(offset / unit_) >= size_) {
            throw std::logic_error("an arming outside the lattice of the play's chain");
        }
        return std::size_t(offset / unit_);
    }
    void spend(double w) {
        work_ += w;
        budget_ -= w;
        if (budget_ < 0.0) {
            throw OverBudget{};
        }
    }

    const PlayTerms &t_;
    const Play &play_;
    std::int64_t unit_;
    double budget_;
    FinalTally &final_;
    Gathered &gathered_;
    std::int64_t first_ = 0;
    std::size_t size_ = 0;
    double work_ = 0.0;
    double unproven_ = std::numeric_limits<double>::infinity();
};

// Below this many multiply-adds a solve is quick whatever else might be.
constexpr double kQuickWork = 1e8;
// How far past its estimate a try may run while another way is left.
constexpr double kOverrun = 4.0;

// One way to split a play into layers and what it should cost, in
// multiply-adds: known for the whole play in one layer (one factorization
// and one solve), estimated for the others (how many layers they need
// shows only as they are solved).
struct Way {
    Layering how;
    double cost;
    bool known;
    bool chain = false;  // the whole play as one chain, solved iteratively
};

// A chain solve holds its moves (a double and an index each) and the
// vectors of its iterations within this many bytes.
constexpr double kMaxChainBytes = 700e6;
// A chain solve may take this many multiply-adds (some 20 s): its
// cost grows only linearly with the balances, so it is what answers the
// largest amounts.
constexpr double kMaxChainWork = 3.2e10;
// The iterations a chain solve is reckoned to take, for its estimate.
constexpr double kChainIterations = 40.0;

// The ways to split the play, cheapest first as far as can be told before
// solving: every wait in one layer on the finest lattice (one factorization,
// as wide as the most zeros a wait holds); rare waits in later layers (a
// narrower band, solved again for each layer); every zero a layer of the
// cycles' own, coarser lattice (a far narrower band when the dummy's step
// does not divide the stakes'). The whole play comes only where it fits the
// bounds, or alone when it is asked for or nothing else applies.
std::vector<Way> ways_of(const PlayTerms &t, const Wait &wait, const Reach &reach, Split split) {
    const std::int64_t dummy = std::max<std::int64_t>(t.dummy_stake, 0);
    const std::int64_t coarse = cycle_unit(t);
    const std::int64_t fine = std::gcd(coarse, dummy);
    const double levels = double(std::max<std::int64_t>(t.goal + 1, 0) + std::max<std::int64_t>(t.max_loss + 1, 0));
    struct Band {
        double n, work, cells;  // levels, factorization's multiply-adds, cells
    };
    auto band = [&](std::int64_t unit, std::size_t kept) {
        const double n = levels / double(unit) + 1.0;
        const double up = std::min(n, double(reach.up / unit + 1));
        const double down =
            std::min(n, double((reach.lost + std::int64_t(std::min(kept, wait.most_zeros())) * dummy) / unit + 1));
        return Band{n, n * up * down, n * (up + down + 1)};
    };
    std::size_t rare = 0;  // zeros a wait meets at most but once in a billion
    while (rare < wait.most_zeros() && wait.zero_tail[rare + 1] > 1e-9) {
        ++rare;
    }
    const Band whole_band = band(fine, wait.most_zeros());
    const Way whole{{fine, wait.most_zeros(), false},
                    whole_band.work + whole_band.cells + whole_band.n * double(t.steps.size() + wait.most_zeros()),
                    true};
    const bool whole_fits = whole_band.cells <= double(kMaxBandCells) && whole.cost <= kMaxBandWork;

    // How many layers a split may need, from what a play can stake at most:
    // every bet and dummy returns 36/37 of its stake on average and the play
    // cannot lose more than its loss limit, so it wagers at most 37 times
    // that; a cycle stakes at least its first bet.
    double zeros_per_wait = 0.0;
    for (std::size_t k = 1; k < wait.zero_tail.size(); ++k) {
        zeros_per_wait += wait.zero_tail[k];
    }
    const std::int64_t first_bet = t.pair_total > 0 ? std::min(t.pair_total, t.steps[0].total) : t.steps[0].total;
    const double cycles =
        double(kPockets) * double(std::max<std::int64_t>(t.max_loss, 0) + reach.lost) / double(first_bet) + 2.0;
    // The chance that a wait meets more than `kept` zeros; none meets more than its most.
    auto beyond = [&](std::size_t kept) { return kept + 1 < wait.zero_tail.size() ? wait.zero_tail[kept + 1] : 0.0; };
    auto estimated = [&](const Layering &how) {
        const Band b = band(how.unit, how.kept);
        const double layers =
            how.by_zero ? cycles * zeros_per_wait * 2.0 + 40.0 : cycles * beyond(how.kept) * 2.0 + 5.0;
        const double lattices = how.by_zero ? std::min(layers, double(how.unit / std::gcd(how.unit, dummy))) : 1.0;
        return Way{how, b.work * lattices + layers * b.cells * 1.5, false};
    };

    // The whole play as one chain: its moves are each arming's cycle
    // outcomes times its wait's zeros.
    const double chain_states = levels / double(fine) + 1.0;
    const double row = double(t.steps.size() + 1) * double(wait.most_zeros() + 1) * (t.pair_total > 0 ? 2.0 : 1.0);
    const double chain_entries = chain_states * row;
    // Only the rows near the lines are kept move by move (those between are
    // one row moved along), twice (every move, and the preconditioner's).
    const std::int64_t down_most = reach.lost + std::int64_t(wait.most_zeros()) * dummy;
    const double kept_rows = std::min(chain_states, double(reach.up + down_most) / double(fine) * 2.0 + 8.0);
    const double chain_bytes = kept_rows * row * 24.0 + double(visit_solve_doubles(std::size_t(chain_states))) * 8.0 +
                               chain_states * 8.0 * 6.0;
    // Its cost is known but for the iterations it takes, which vary little:
    // the kept rows built through the play's guards, then each iteration
    // some five passes over the moves. Those passes run along contiguous
    // runs, about three times the speed of a factorization's multiply-adds,
    // in whose units the cost is reckoned.
    Way chain{{fine, wait.most_zeros(), false},
              kept_rows * row * 40.0 + kChainIterations * (5.0 * chain_entries / 3.0 + 40.0 * chain_states),
              true,
              true};
    // Nor is a chain tried that should run past its multiply-adds: it would
    // spend them all only to be refused.
    const bool chain_fits = chain_bytes <= kMaxChainBytes && chain.cost <= kMaxChainWork;

    std::vector<Way> ways;
    switch (split) {
    case Split::iterative:
        if (chain_fits) {
            ways.push_back(chain);
        }
        break;
    case Split::whole: break;
    case Split::rare_waits: ways.push_back(estimated({fine, rare, false})); break;
    case Split::every_zero: ways.push_back(estimated({coarse, 0, true})); break;
    case Split::cheapest:
        if (whole_fits && whole.cost <= kQuickWork) {
            break;
        }
        // The factorization (exact) and the chain (to the bound it proves)
        // go first, the cheaper of them before; the splits into layers only
        // where neither fits, for over thousands of layers their roundings
        // add up beyond what their chance_bound says (up to about 1e-10 of
        // a mean).
        if (whole_fits) {
            ways.push_back(whole);
        }
        if (chain_fits) {
            ways.push_back(chain);
        }
        if (ways.empty()) {
            if (dummy > 0 && coarse % dummy != 0 && coarse != fine) {
                ways.push_back(estimated({coarse, 0, true}));
            }
            if (dummy > 0 && rare < wait.most_zeros()) {
                ways.push_back(estimated({fine, rare, false}));
            }
        }
        std::stable_sort(ways.begin(), ways.end(), [](const Way &x, const Way &y) { return x.cost < y.cost; });
        return ways.empty() ? std::vector<Way>{whole} : ways;
    }
    if (ways.empty() && split == Split::iterative) {
        throw ModelTooLarge("the play's chain would take " + std::to_string(std::int64_t(chain_bytes / 1e6)) +
                            " MB over " + std::to_string(std::int64_t(chain_states)) + " balances, beyond " +
                            std::to_string(std::int64_t(kMaxChainBytes / 1e6)) + " MB");
    }
    if (ways.empty()) {
        ways.push_back(whole);
    }
    return ways;
}

// A bound as a message shows it: two significant digits.
std::string shown_bound(double bound) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1e", bound);
    return text;
}

}  // namespace

PlayOdds solve_play(const PlayTerms &t, Split split) {
    // Zero stakes move no money, so the play never ends (dummies alone only
    // take the balance down to where their risk guard stops them).
    if (std::all_of(t.steps.begin(), t.steps.end(), [](const PlayStep &s) { return s.total <= 0; })) {
        throw std::invalid_argument("every stake rounds to 0.00: the play would never end");
    }
    const Play play(t);
    const Wait &wait = play.wait();
    const Reach reach = reach_of(t);
    const std::int64_t dummy = std::max<std::int64_t>(t.dummy_stake, 0);
    const std::int64_t coarse = cycle_unit(t);
    const std::int64_t fine = std::gcd(coarse, dummy);

    // Final balances lie within one cycle and one wait of an arming.
    const std::int64_t down_most = reach.lost + std::int64_t(wait.most_zeros()) * dummy;
    const Lattice ends{t.initial_balance, fine,
                       std::min<std::int64_t>(0, floor_div(-t.max_loss - 1, fine)) - down_most / fine - 2,
                       std::max<std::int64_t>(0, floor_div(t.goal + 1, fine)) + reach.up / fine + 2};

    const std::vector<Way> ways = ways_of(t, wait, reach, split);
    const double levels = double(std::max<std::int64_t>(t.goal + 1, 0) + std::max<std::int64_t>(t.max_loss + 1, 0));

    PlayOdds odds;
    // One budget for all the first tries. A way whose cost is only
    // estimated, with another way after it, is first given a few times its
    // estimate, and never more than a way of known cost after it takes: a
    // try that runs past that was estimated wrong, and the next way starts
    // with what is left rather than after the whole budget is spent. A way
    // of known cost (it fits the bounds) may spend the whole budget. Once
    // every way has been tried, those that were cut short are tried again
    // with a whole budget each, so every play one way answers within the
    // bounds is answered.
    struct Try {
        std::size_t way;
        bool cut;    // given less than all that is left
        bool again;  // cut short before: a whole budget of its own
    };
    std::vector<Try> tries;
    for (std::size_t w = 0; w < ways.size(); ++w) {
        tries.push_back({w, !ways[w].known && w + 1 < ways.size(), false});
    }
    double budget = kMaxBandWork;
    bool answered = false;
    bool chain_tried = false;
    double chain_unproven = 0.0;
    for (std::size_t i = 0; i < tries.size(); ++i) {
        const Way &way = ways[tries[i].way];
        double given = way.chain ? kMaxChainWork : way.known || tries[i].again ? kMaxBandWork : budget;
        if (given <= 0.0) {
            continue;
        }
        if (tries[i].cut) {
            given = std::min(given, std::max(kOverrun * way.cost, kQuickWork));
            for (std::size_t later = tries[i].way + 1; later < ways.size(); ++later) {
                if (ways[later].known) {
                    given = std::min(given, std::max(ways[later].cost, kQuickWork));
                }
            }
        }
        FinalTally final(ends);
        Gathered gathered;
        LayeredSolve solve(t, play, way.how, reach, given, final, gathered);
        ChainSolve chain(t, play, way.how.unit, given, final, gathered);
        double left = 0.0;
        std::size_t iterations = 0;
        try {
            left = way.chain ? chain.run(kChainTarget, iterations) : solve.run(kNegligibleChance);
        } catch (const OverBudget &) {
            const double spent = way.chain ? chain.work() : solve.work();
            if (way.chain) {
                chain_tried = true;
                chain_unproven = chain.unproven();
            }
            if (!tries[i].again) {
                budget -= spent;
            }
            odds.work += spent;
            if (tries[i].cut) {
                tries.push_back({tries[i].way, false, true});
            }
            continue;
        }
        odds.expected_bets = gathered.bets;
        odds.expected_spins = gathered.spins;
        odds.expected_wagered = gathered.wagered;
        odds.chance_bound = left;
        odds.layers = way.chain ? 0 : solve.layers_solved();
        odds.iterations = iterations;
        odds.work += way.chain ? chain.work() : solve.work();
        const double initial = as_float(t.initial_balance);
        for (const auto &[balance, chance] : final.distribution()) {
            if (play.at_goal(balance)) {
                odds.won += chance;
            } else if (play.below_floor(balance)) {
                odds.lost += chance;
            } else if (as_float(balance) == initial) {
                odds.tied += chance;
            } else {
                odds.table_limit += chance;
            }
            odds.expected_profit += chance * double(balance - t.initial_balance);
            odds.final_balances.emplace_back(balance, chance);
        }
        answered = true;
        break;
    }
    if (!answered) {
        throw ModelTooLarge(
            "the play has " + std::to_string(std::int64_t(levels / double(fine)) + 1) +
            " balances to arm at, with moves of up to " + std::to_string(std::max(reach.up, down_most) / fine + 1) +
            " of them from one arming to the next; at most " + std::to_string(kMaxBandCells) + " band cells and " +
            std::to_string(std::int64_t(kMaxBandWork)) + " multiply-adds are solved, or as one chain at most " +
            std::to_string(std::int64_t(kMaxChainBytes / 1e6)) + " MB and " +
            std::to_string(std::int64_t(kMaxChainWork)) + " multiply-adds" +
            (!chain_tried                 ? std::string(" (the chain would not fit)")
             : std::isinf(chain_unproven) ? std::string(" (the chain ran past its multiply-adds)")
                                          : " (the chain's iterations stopped with every chance proved only within " +
                                                shown_bound(chain_unproven) + ", above 1e-9)"));
    }
    for (double *outcome : {&odds.won, &odds.lost, &odds.tied, &odds.table_limit}) {
        *outcome = as_chance(*outcome);
    }
    odds.mean_wait = wait.mean_passes;
    // What the chance left unproven can still add to each mean: from any
    // arming the play wagers at most 37 times what it can still lose (each
    // stake returns 36/37 of itself on average), places at most that over
    // its smallest bet in bets, and passes at most its bets' cycles with a
    // wait after each; its final balance lies within its ends' span.
    if (odds.chance_bound > 0.0) {
        const double lowest = double(t.max_loss + 1 + down_most);
        const double wagered = double(kPockets) * (double(t.goal + 1) + lowest);
        std::int64_t least = 0;
        for (const PlayStep &s : t.steps) {
            if (s.total > 0 && (least == 0 || s.total < least)) {
                least = s.total;
            }
        }
        if (t.pair_total > 0) {
            least = std::min(least, t.pair_total);
        }
        // A bet whose stake rounds to 0.00 takes no money, so such bets are
        // bounded through the cycles: a cycle reaches a staking bet unless one
        // of the stakeless bets before it wins first.
        std::size_t stakeless = 0, leading = 0;
        for (const PlayStep &s : t.steps) {
            if (s.total <= 0) {
                ++stakeless;
                leading += leading == std::size_t(&s - t.steps.data()) ? 1 : 0;
            }
        }
        const int backed = t.pair_total > 0 ? std::max(t.numbers, 2) : t.numbers;
        const double staking = wagered / double(least);
        const double cycles = (staking + 1.0) / std::pow(double(kPockets - backed) / kPockets, double(leading));
        const double bets = staking + double(stakeless) * cycles;
        const double passes = (bets + 1.0) * (1.0 + wait.mean_passes);
        const double span = std::max(double(t.goal + 1 + reach.up), lowest);
        double share = 0.0;
        for (const auto &[most, mean] :
             {std::pair{bets, odds.expected_bets}, std::pair{passes, odds.expected_spins},
              std::pair{wagered, odds.expected_wagered}, std::pair{span, odds.expected_wagered / double(kPockets)}}) {
            share = std::max(share, mean > 0.0 ? odds.chance_bound * most / mean : 0.0);
        }
        odds.mean_bound = share;
    }
    return odds;
}

}  // namespace halvern::odds
