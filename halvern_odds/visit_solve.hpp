// The expected visits of every state of an absorbing Markov chain, solved
// iteratively, with a bound on what the answer can be off that the solve
// proves rather than hopes for.
//
// Plain C++. The visits x solve (I - Q^T) x = s, with Q the moves between
// the chain's states and s where the chain starts. Every chance the chain's
// end can have is h . x for some h that lies between 0 and 1 in every state
// (the chance of that end from there), so for any x' the chance worked out
// from x' is off by h . r, where r = s - (I - Q^T) x' is the residual: by at
// most the sum of |r|. A mean (of bets, say) is off by at most that sum
// times the most that mean can still come to from any state. The residual
// is worked out in twice the precision of a double, so its bound holds
// however the iterations rounded.
//
// The iteration is GMRES, restarted, with a two-level preconditioner:
// every move down (the chain's losses) solved exactly by one sweep from the
// top, then a correction on cells of nearby states that carries what that
// sweep leaves (the wins, far across the states), then a sweep from the
// bottom that solves every move up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace halvern::odds {

// A row's moves as a chain keeps them: ascending by the state they lead
// to, the moves to one state summed.
void settle_row(std::vector<std::pair<std::uint32_t, double>> &row);

// The moves of a chain over states 0 .. size-1, row by row: row i holds
// (to, chance) for each move from state i that stays in the chain; what a
// row's chances lack of 1 leaves the chain.
class ChainMoves {
public:
    explicit ChainMoves(std::size_t size);

    std::size_t size() const { return size_; }
    // The moves kept row by row, and all the moves, those of alike rows too.
    std::size_t entries() const { return to_.size(); }
    std::size_t moves() const {
        return to_.size() + (alike_first_ <= alike_last_ ? (alike_last_ + 1 - alike_first_) * alike_.size() : 0);
    }

    // Room for this many moves, so that building does not move them.
    void reserve(std::size_t entries) {
        start_.reserve(size_ + 1);
        to_.reserve(entries);
        chance_.reserve(entries);
    }

    // Builds the rows in order: moves of the row being built, then its end.
    void add(std::size_t to, double chance);
    void end_row();
    // Rows first .. last are alike: each has the moves `offsets` (from its
    // own state, ascending, each once, as a row built keeps them). They are
    // kept once, and the solve takes them a whole run at a time; each is
    // added in its turn by add_alike_row.
    void set_alike(std::size_t first, std::size_t last, std::vector<std::pair<std::int64_t, double>> offsets);
    void add_alike_row();

private:
    friend class VisitSolver;
    std::size_t size_;
    std::vector<std::size_t> start_;  // row i: entries start_[i] .. start_[i+1]-1, ascending by `to`
    std::vector<std::uint32_t> to_;
    std::vector<double> chance_;
    std::vector<std::pair<std::uint32_t, double>> row_;  // the row being built
    std::size_t alike_first_ = 1, alike_last_ = 0;       // none
    std::vector<std::pair<std::int64_t, double>> alike_;
};

struct Visits {
    std::vector<double> visits;  // expected visits of each state
    // At least the sum of |s - (I - Q^T) visits|, roundings included;
    // infinite when no visits were proved.
    double residual_bound = 0.0;
    std::size_t iterations = 0;  // of GMRES, over every restart
};

// Solves for the visits from `start` until the residual bound is at most
// `target`, or it stops shrinking, or `budget` multiply-adds are spent.
// `period`: the step, in states, that the chain's common moves keep to
// (states that far apart are alike); 1 when there is none.
// Adds what it spends to `work`; returns false (with `out` as far as it
// got) when it stopped short of `target`. `period`: the step, in states,
// that the chain's common moves keep to (states that far apart are alike);
// 1 when there is none.
bool solve_visits(const ChainMoves &moves, std::size_t period, const std::vector<double> &start, double target,
                  double budget, Visits &out, double &work);

// The doubles the solve holds besides the moves, for a memory bound.
std::size_t visit_solve_doubles(std::size_t states);

}  // namespace halvern::odds
