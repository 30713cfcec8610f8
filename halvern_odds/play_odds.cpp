#include "halvern_odds/play_odds.hpp"

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <string>

#include "halvern/sizing/model.hpp"
#include "halvern_odds/band_system.hpp"
#include "halvern_odds/bounds.hpp"
#include "halvern_odds/cents.hpp"
#include "halvern_odds/waits.hpp"

namespace halvern::odds {

namespace {

constexpr int kPockets = halvern::model::kPockets;

std::int64_t floor_div(std::int64_t a, std::int64_t b) {  // b > 0
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// What one arming leads to, handed to a sink: the next arming, an end of the
// play, a real bet, passes of the spin loop.
struct Sink {
    virtual void arm(std::int64_t balance, double chance) = 0;
    virtual void end(std::int64_t balance, double chance) = 0;
    virtual void bets(double) {}
    virtual void passes(double) {}
    virtual ~Sink() = default;
};

class Play {
public:
    explicit Play(const PlayTerms &t)
        : t_(t),
          win_(double(t.numbers) / kPockets),
          loss_(double(kPockets - t.numbers) / kPockets),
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
            sink.arm(t_.initial_balance, 1.0);  // manual mode bets from the first pass
            return;
        }
        const Opening opening = opening_wait(t_.numbers);
        sink.arm(t_.initial_balance, opening.at_once);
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

    // One betting cycle from an arming at `balance`, and the wait after it.
    void cycle(std::int64_t balance, double chance, Sink &sink) const {
        double reach = chance;
        for (std::size_t j = 0; j < t_.steps.size(); ++j) {
            const PlayStep &step = t_.steps[j];
            // The pre-bet guards, in the play's order.
            if (stake_goes_below(balance, step.total) || at_goal(balance) || !step.within_limit) {
                sink.end(balance, reach);
                return;
            }
            sink.bets(reach);
            sink.passes(reach);
            const std::int64_t staked = balance - step.total;
            after_cycle(staked + step.credit, reach * win_, sink);
            reach *= loss_;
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

private:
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
    // risk guard refuses the next dummy or a loss ends the play.
    void through_wait(std::int64_t balance, double chance, const Wait &wait, Sink &sink) const {
        if (t_.dummy_stake <= 0) {
            sink.arm(balance, chance);
            return;
        }
        for (std::size_t k = 0;; ++k) {
            if (k == wait.most_zeros() || stake_goes_below(balance, t_.dummy_stake)) {
                sink.arm(balance, chance * wait.zero_tail[k]);
                return;
            }
            sink.arm(balance, chance * wait.exactly(k));
            balance -= t_.dummy_stake;
            if (below_floor(balance)) {
                sink.end(balance, chance * wait.zero_tail[k + 1]);
                return;
            }
        }
    }

    const PlayTerms &t_;
    double win_, loss_;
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

std::int64_t lattice_unit(const PlayTerms &t) {
    std::int64_t unit = t.dummy_stake > 0 ? t.dummy_stake : 0;
    for (const PlayStep &s : t.steps) {
        unit = std::gcd(unit, std::gcd(s.total, s.credit));
    }
    return unit;
}

}  // namespace

PlayOdds solve_play(const PlayTerms &t) {
    const std::int64_t unit = lattice_unit(t);
    if (unit <= 0) {
        throw std::invalid_argument("every stake rounds to 0.00: the play would never end");
    }
    const Play play(t);

    // Armings happen between the loss floor and the goal line, the start
    // included; a cent's leeway covers where the floats put a balance on a
    // line.
    Lattice arming{t.initial_balance, unit, std::min<std::int64_t>(0, floor_div(-t.max_loss - 1, unit)),
                   std::max<std::int64_t>(0, floor_div(t.goal + 1, unit))};
    // How far one arming can move the next: up by the best win of a cycle,
    // down by a lost cycle and the most zeros a wait holds.
    std::int64_t up = 0, staked = 0;
    for (const PlayStep &s : t.steps) {
        staked += s.total;
        up = std::max(up, s.credit - staked);
    }
    const std::int64_t down = staked + std::int64_t(play.wait().most_zeros()) * std::max<std::int64_t>(t.dummy_stake, 0);
    const std::size_t below = std::size_t(up / unit + 1), above = std::size_t(down / unit + 1);
    const std::size_t n = arming.size();
    const double cells = double(n) * double(below + above + 1);
    const double work = double(n) * double(below) * double(above);
    if (cells > double(kMaxBandCells) || work > kMaxBandWork) {
        throw ModelTooLarge("the play has " + std::to_string(n) + " balances to arm at, with moves of up to " +
                            std::to_string(std::max(below, above)) + " of them from one arming to the next; at most " +
                            std::to_string(kMaxBandCells) + " band cells and " + std::to_string(std::int64_t(kMaxBandWork)) +
                            " multiply-adds are solved");
    }
    // Final balances lie within one cycle and one wait of an arming.
    Lattice ends{t.initial_balance, unit, arming.low - std::int64_t(above) - 1, arming.high + std::int64_t(below) + 1};

    PlayOdds odds;
    std::vector<double> final(ends.size(), 0.0);

    // Expected armings at each balance: x = start + Q^T x.
    struct Start : Sink {
        const Lattice &arming, &ends;
        std::vector<double> &rhs, &final;
        double &spins;
        Start(const Lattice &a, const Lattice &e, std::vector<double> &r, std::vector<double> &f, double &s)
            : arming(a), ends(e), rhs(r), final(f), spins(s) {}
        void arm(std::int64_t b, double p) override { rhs[arming.slot(b)] += p; }
        void end(std::int64_t b, double p) override { final[ends.slot(b)] += p; }
        void passes(double p) override { spins += p; }
    };
    std::vector<double> armings(n, 0.0);
    Start start(arming, ends, armings, final, odds.expected_spins);
    play.opening(start);

    BandSystem system(n, below, above);
    struct Matrix : Sink {
        const Lattice &arming;
        BandSystem &system;
        std::size_t from = 0;
        Matrix(const Lattice &a, BandSystem &s) : arming(a), system(s) {}
        void arm(std::int64_t b, double p) override {
            system.at(arming.slot(b), from) -= p;
        }
        void end(std::int64_t, double) override {}
    } matrix(arming, system);
    for (std::size_t i = 0; i < n; ++i) {
        system.at(i, i) += 1.0;
        matrix.from = i;
        play.cycle(arming.at_slot(i), 1.0, matrix);
    }
    armings = system.solve(std::move(armings));

    struct Tally : Sink {
        const Lattice &ends;
        std::vector<double> &final;
        PlayOdds &odds;
        Tally(const Lattice &e, std::vector<double> &f, PlayOdds &o) : ends(e), final(f), odds(o) {}
        void arm(std::int64_t, double) override {}
        void end(std::int64_t b, double p) override { final[ends.slot(b)] += p; }
        void bets(double p) override { odds.expected_bets += p; }
        void passes(double p) override { odds.expected_spins += p; }
    } tally(ends, final, odds);
    for (std::size_t i = 0; i < n; ++i) {
        if (armings[i] > 0.0) {
            play.cycle(arming.at_slot(i), armings[i], tally);
        }
    }

    const double initial = as_float(t.initial_balance);
    for (std::size_t i = 0; i < final.size(); ++i) {
        const double chance = final[i];
        if (chance <= 0.0) {
            continue;
        }
        const std::int64_t balance = ends.at_slot(i);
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
    odds.mean_wait = play.wait().mean_passes;
    return odds;
}

}  // namespace halvern::odds
