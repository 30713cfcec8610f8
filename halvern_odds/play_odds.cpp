#include "halvern_odds/play_odds.hpp"

#include <algorithm>
#include <map>
#include <numeric>
#include <stdexcept>
#include <string>

#include "common/rules/game.hpp"
#include "halvern_odds/band_system.hpp"
#include "halvern_odds/bounds.hpp"
#include "halvern_odds/cents.hpp"
#include "halvern_odds/chances.hpp"
#include "halvern_odds/waits.hpp"

namespace halvern::odds {

namespace {

constexpr int kPockets = halvern::rules::kPockets;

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
                // The play ends with the pass of this zero, not with the wait.
                sink.passes(chance * (wait.zero_passes[k + 1] - wait.passes_at_least[k + 1]));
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
    explicit FinalTally(const Lattice &ends) : ends_(ends), dense_(double(ends.size()) <= double(kMaxBandCells)) {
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

std::int64_t lattice_unit(const PlayTerms &t) {
    std::int64_t unit = std::gcd(t.dummy_stake > 0 ? t.dummy_stake : 0, t.pair_total);
    for (const PlayStep &s : t.steps) {
        unit = std::gcd(unit, std::gcd(s.total, s.credit));
    }
    return unit;
}

}  // namespace

PlayOdds solve_play(const PlayTerms &t) {
    // Zero stakes move no money, so the play never ends (dummies alone only
    // take the balance down to where their risk guard stops them).
    if (std::all_of(t.steps.begin(), t.steps.end(), [](const PlayStep &s) { return s.total <= 0; })) {
        throw std::invalid_argument("every stake rounds to 0.00: the play would never end");
    }
    const std::int64_t unit = lattice_unit(t);
    const Play play(t);

    // Armings happen between the loss floor and the goal line, the start
    // included; a cent's leeway covers where the floats put a balance on a
    // line.
    Lattice arming{t.initial_balance, unit, std::min<std::int64_t>(0, floor_div(-t.max_loss - 1, unit)),
                   std::max<std::int64_t>(0, floor_div(t.goal + 1, unit))};
    // How far one arming can move the next: up by the best win of a cycle,
    // down by a lost cycle and the most zeros a wait holds.
    // A cycle's first bet backs the play's count or, in automatic mode with
    // one number, the pair: the win is the same, so the cheaper first bet
    // gains the most and the dearer one loses the most.
    const std::int64_t extra = t.pair_total > 0 ? t.pair_total - t.steps[0].total : 0;
    std::int64_t up = 0, lost = 0;  // lost: all that the dearer of the two cycles stakes
    for (const std::int64_t first_extra : {std::min<std::int64_t>(0, extra), std::max<std::int64_t>(0, extra)}) {
        std::int64_t staked = first_extra;
        for (const PlayStep &s : t.steps) {
            staked += s.total;
            up = std::max(up, s.credit - staked);
        }
        lost = std::max(lost, staked);
    }
    const std::int64_t down = lost + std::int64_t(play.wait().most_zeros()) * std::max<std::int64_t>(t.dummy_stake, 0);
    const std::size_t n = arming.size();
    const std::size_t reach_up = std::size_t(up / unit + 1), reach_down = std::size_t(down / unit + 1);
    // Within the armings' own range, a move is never wider than the range.
    const std::size_t below = std::min(reach_up, n - 1), above = std::min(reach_down, n - 1);
    const double cells = double(n) * double(below + above + 1);
    const double work = double(n) * double(below) * double(above);
    if (cells > double(kMaxBandCells) || work > kMaxBandWork) {
        throw ModelTooLarge("the play has " + std::to_string(n) + " balances to arm at, with moves of up to " +
                            std::to_string(std::max(below, above)) + " of them from one arming to the next; at most " +
                            std::to_string(kMaxBandCells) + " band cells and " +
                            std::to_string(std::int64_t(kMaxBandWork)) + " multiply-adds are solved");
    }
    // Final balances lie within one cycle and one wait of an arming.
    Lattice ends{t.initial_balance, unit, arming.low - std::int64_t(reach_down) - 1,
                 arming.high + std::int64_t(reach_up) + 1};

    PlayOdds odds;
    FinalTally final(ends);

    // The opening and its first cycle, whose bets all back the play's count
    // of numbers; the armings after it end waits.
    struct Tally : Sink {
        FinalTally &final;
        PlayOdds &odds;
        Tally(FinalTally &f, PlayOdds &o) : final(f), odds(o) {}
        void arm(std::int64_t, double) override {}
        void end(std::int64_t b, double p) override { final.add(b, p); }
        void bets(double p) override { odds.expected_bets += p; }
        void passes(double p) override { odds.expected_spins += p; }
    };
    struct FirstCycle : Tally {
        const Lattice &arming;
        std::vector<double> &rhs;
        FirstCycle(const Lattice &a, std::vector<double> &r, FinalTally &f, PlayOdds &o)
            : Tally(f, o), arming(a), rhs(r) {}
        void arm(std::int64_t b, double p) override { rhs[arming.slot(b)] += p; }
    };
    struct Start : Tally {
        const Play &play;
        FirstCycle &first;
        Start(const Play &pl, FirstCycle &f, FinalTally &fin, PlayOdds &o) : Tally(fin, o), play(pl), first(f) {}
        void arm(std::int64_t b, double p) override { play.cycle(b, p, first, false); }
    };
    std::vector<double> armings(n, 0.0);
    FirstCycle first(arming, armings, final, odds);
    Start start(play, first, final, odds);
    play.opening(start);

    BandSystem system(n, below, above);
    struct Matrix : Sink {
        const Lattice &arming;
        BandSystem &system;
        std::size_t from = 0;
        Matrix(const Lattice &a, BandSystem &s) : arming(a), system(s) {}
        void arm(std::int64_t b, double p) override { system.entry(arming.slot(b), from) -= p; }
        void end(std::int64_t, double) override {}
    } matrix(arming, system);
    for (std::size_t i = 0; i < n; ++i) {
        system.entry(i, i) += 1.0;
        matrix.from = i;
        play.cycle(arming.at_slot(i), 1.0, matrix, true);
    }
    armings = system.solve(std::move(armings));

    Tally tally(final, odds);
    for (std::size_t i = 0; i < n; ++i) {
        if (armings[i] > 0.0) {
            play.cycle(arming.at_slot(i), armings[i], tally, true);
        }
    }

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
    for (double *outcome : {&odds.won, &odds.lost, &odds.tied, &odds.table_limit}) {
        *outcome = as_chance(*outcome);
    }
    odds.mean_wait = play.wait().mean_passes;
    return odds;
}

}  // namespace halvern::odds
