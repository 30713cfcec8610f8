// The passes without a real bet between two betting cycles, and what their
// double-street dummies cost.
//
// Plain C++. While the play waits its balance moves only when a dummy it
// placed meets a zero, so a wait is summed up by how many such zeros it
// holds. That count is worked out here as if the risk guard never refused a
// dummy: the guard depends on the balance alone, which stands still between
// dummy losses, so once it refuses one it refuses every later one of the
// same wait, and the real count is simply this one cut off where the guard
// starts refusing (the play model does the cutting).
//
// Manual mode is exact. In automatic mode the results are exact but for one
// thing, the history window: a wait for a repeater looks for the new result
// among the N-1 results before it, and the results that were in that window
// when the wait began are taken as N-1 independent spins, not as what the
// betting cycle before the wait left there. From the wait's own first result
// on everything is followed exactly, and after N-1 results the window holds
// only results of the wait itself. A second, smaller simplification: a zero
// is taken as independent of whether the same result repeats or is new
// (which holds on average over the numbers but not once earlier zeros of
// the same wait are known).
#pragma once

#include <cstddef>
#include <vector>

namespace halvern::odds {

struct Wait {
    // zero_tail[k]: chance that at least k dummies of the wait meet a zero;
    // zero_tail[0] is 1. The list ends where the chance falls below 1e-18;
    // the last entry also stands for every larger count.
    std::vector<double> zero_tail;
    // passes_at_least[k]: the wait's passes summed over the ways it can go
    // that meet at least k zeros, each way's passes times its chance (so
    // passes_at_least[0] is mean_passes); zero_passes[k]: the same sum for
    // the pass in which the k-th zero comes, where a zero that ends the play
    // stops its passes.
    std::vector<double> passes_at_least;
    std::vector<double> zero_passes;
    // dummies_below[k]: the dummies the wait places, summed over its ways as
    // above, while fewer than k of them have met a zero; the risk guard that
    // refuses every dummy from the k-th zero on leaves exactly these.
    std::vector<double> dummies_below;
    double mean_passes = 0.0;

    std::size_t most_zeros() const { return zero_tail.size() - 1; }
    // Chance of exactly k zeros (k up to most_zeros()).
    double exactly(std::size_t k) const {
        return k + 1 < zero_tail.size() ? zero_tail[k] - zero_tail[k + 1] : zero_tail[k];
    }
};

// Manual mode: waiting for any of `numbers_backed` numbers, zero among them
// or not.
Wait manual_wait(int numbers_backed, bool zero_backed);

// Automatic mode after a betting cycle: waiting for a repeater within the
// last N-1 results (the last result when N is 1), then gathering N distinct
// numbers from it.
Wait automatic_wait(int count);

// Automatic mode from the start: the seeded history holds `count` distinct
// numbers at once, or the play waits until it does.
struct Opening {
    double at_once = 0.0;  // chance that the seed arms the play before its first pass
    Wait waiting;          // the wait otherwise
};
Opening opening_wait(int count);

}  // namespace halvern::odds
