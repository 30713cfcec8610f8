// The odds of one live play, counted in whole cents.
//
// Plain C++. Between two betting cycles the play waits; a betting cycle
// starts at the first step of the progression, bets every pass until a win
// or the last step's loss, and the wait after it ends when the play arms
// again. The balance at each arming is therefore a Markov chain, and it
// moves by bounded amounts: the cycle's win or loss and the few dummies the
// wait loses on zeros. The expected number of armings at every balance
// solves banded linear systems, from which the chance of every final
// balance, and so of every outcome, follows exactly. The dummies only ever
// take money, so counting the zeros they meet orders the play into layers
// that lead only to later ones: each layer is solved on its own, on the
// lattice of the cycles' amounts (far coarser than one that also holds the
// dummy's step), after the layers before it.
//
// Every comparison the play makes (the pre-bet guards, the dummy's risk
// guard, the end-of-pass checks, the outcome words) is made here on the
// same floats the play holds, so a balance that lands exactly on a line
// falls on the side the play puts it. The waits are those of waits.hpp,
// with its one approximation in automatic mode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace halvern::odds {

// One step of the progression with its amounts as the play rounds them.
struct PlayStep {
    std::int64_t total;   // cents staked over all the numbers backed
    std::int64_t credit;  // cents a win returns
    bool within_limit;    // the stake per number stays within the table's maximum
};

struct PlayTerms {
    std::int64_t initial_balance;  // cents
    std::int64_t goal;             // cents
    std::int64_t max_loss;         // cents
    // The lines as the play holds them: initial_balance + goal and
    // initial_balance - max_loss, worked out with the interpreter's numbers.
    double goal_line;
    double loss_floor;
    std::vector<PlayStep> steps;  // at least one
    int numbers;                  // how many numbers a bet backs, 1 to 37
    bool automatic;               // automatic mode backs `numbers` latest distinct numbers
    bool zero_backed;             // manual mode: 0 is one of the numbers
    std::int64_t dummy_stake;     // cents on the double streets; 0 when none is placed
    // Automatic mode with one number only: the gather completes on the
    // result after the repeater whatever it is, so the first bet after a wait
    // backs two numbers when that result was new; their total at step 0.
    std::int64_t pair_total = 0;
};

struct PlayOdds {
    // Chances of the outcome words: "Won", "Lost", "Tied", "Table Limit".
    double won = 0.0, lost = 0.0, tied = 0.0, table_limit = 0.0;
    double expected_profit = 0.0;   // cents
    double expected_bets = 0.0;     // real bets placed
    double expected_spins = 0.0;    // results read, that is passes of the spin loop
    double mean_wait = 0.0;         // passes without a real bet after a betting cycle
    double expected_wagered = 0.0;  // cents staked that stay on the layout through a spin
    // The chance of the plays the solve did not follow to their end (those
    // whose dummies meet a great many zeros): no chance is further than this
    // from the model's own, beside the rounding of floating-point sums.
    double chance_bound = 0.0;
    // Bounds each mean (bets, spins, wagered; the profit as a share of the
    // wagered) as a share of itself, from chance_bound and the most any mean
    // can still come to from an arming.
    double mean_bound = 0.0;
    std::size_t layers = 0;                                       // layers of the play solved one after the other
    std::size_t iterations = 0;                                   // of a chain solved iteratively
    double work = 0.0;                                            // multiply-adds spent, tries that ran out included
    std::vector<std::pair<std::int64_t, double>> final_balances;  // ascending, cents
};

// Bounds of one solve: the bands of its linear systems hold at most this
// many doubles (about 480 MB), and their elimination and substitutions take
// at most this many multiply-adds (a few seconds).
constexpr std::size_t kMaxBandCells = 60'000'000;
constexpr double kMaxBandWork = 4e9;

// A solve in layers stops once the chance of the plays still to follow is
// at most this.
constexpr double kNegligibleChance = 1e-16;

// A chain solved iteratively is solved until the bound it proves on every
// chance is at most this, or its roundings hold it (then at most 1e-9).
constexpr double kChainTarget = 1e-13;

// How the play is split into layers solved one after the other: chosen by
// cost, or one of them for a check that every split gives the same figures.
enum class Split {
    cheapest,
    whole,       // one layer on the finest lattice: every wait within it
    rare_waits,  // a wait that meets more zeros than one in a billion does starts a later layer
    every_zero,  // each zero starts a later layer, on the cycles' own lattice
    iterative,   // one chain on the finest lattice, its visits solved iteratively to a proven bound
};

// Throws ModelTooLarge (bounds.hpp) beyond those bounds, and
// std::invalid_argument when no stake moves any money (such a play never
// ends).
PlayOdds solve_play(const PlayTerms &terms, Split split = Split::cheapest);

}  // namespace halvern::odds
