#include "halvern_odds/waits.hpp"

#include <algorithm>

#include "common/rules/game.hpp"

namespace halvern::odds {

namespace {

constexpr int kPockets = halvern::rules::kPockets;
constexpr double kZero = 1.0 / kPockets;  // the one pocket a double-street dummy loses on
// Chances below this are where a wait's figures stop.
constexpr double kNegligible = 1e-18;
// Counts of zeros beyond this are counted as this (their chance is far
// below kNegligible for any wait the play can make).
constexpr std::size_t kMostZerosFollowed = 32;

// Where a wait can stand between two passes, and what the next pass does
// from there: end the wait, or move it on, each with the pass's result a
// zero or not.
struct Move {
    std::size_t to;
    double zero, other;
};
struct Situation {
    double end_zero = 0.0, end_other = 0.0;
    std::vector<Move> moves;
};
using Phase = std::vector<Situation>;

// A chance shared between a zero and the other results, the zero taken as
// independent of what else the result does.
void end_with(Situation &s, double chance) {
    s.end_zero += chance * kZero;
    s.end_other += chance * (1.0 - kZero);
}
void move_with(Situation &s, std::size_t to, double chance) {
    if (chance > 0.0) {
        s.moves.push_back({to, chance * kZero, chance * (1.0 - kZero)});
    }
}

// Chances by the count of zeros met, each with the passes gone by: for each
// count k, the chance and the sum over the ways of chance times passes.
struct ByZeros {
    std::vector<double> chance = std::vector<double>(kMostZerosFollowed + 1, 0.0);
    std::vector<double> passes = std::vector<double>(kMostZerosFollowed + 1, 0.0);
};

// Follows one phase of a wait, pass by pass, from the situations `start`
// (their chances summing to 1) with the counter of passes without a real
// bet at zero, as every change of state leaves it, and `entering` as the
// wait comes in. Returns how it leaves; a dummy meeting the k-th zero of
// the wait adds chance times the pass it happens in to `zero_passes[k]`,
// and a dummy placed after k zeros its chance to `dummies_at[k]`.
ByZeros follow(const Phase &phase, const std::vector<double> &start, const ByZeros &entering,
               std::vector<double> &zero_passes, std::vector<double> &dummies_at) {
    constexpr std::size_t kCounter = rules::kDummyThreshold;
    const std::size_t zeros = kMostZerosFollowed + 1;
    const std::size_t per_count = phase.size() * kCounter;  // cells for one count of zeros
    auto at = [&](std::size_t x, std::size_t c, std::size_t k) { return (k * phase.size() + x) * kCounter + c; };

    // Per cell: the chance, and the chance times the passes gone by.
    std::vector<double> now(zeros * per_count, 0.0), next(now), now_passes(now), next_passes(now);
    ByZeros left;
    double coming = 0.0;
    std::size_t most = 0;  // largest count of zeros held so far
    for (std::size_t k = 0; k < zeros; ++k) {
        if (entering.chance[k] == 0.0) {
            continue;
        }
        coming += entering.chance[k];
        most = k;
        for (std::size_t x = 0; x < phase.size(); ++x) {
            now[at(x, 0, k)] = start[x] * entering.chance[k];
            now_passes[at(x, 0, k)] = start[x] * entering.passes[k];
        }
    }
    // Chances this small are let go: they change no figure of the wait.
    const double forgotten = 1e-30 * coming;
    for (;;) {
        // Only the counts of zeros reached so far hold anything.
        const std::size_t held = (most + 1) * per_count;
        double alive = 0.0;
        for (std::size_t i = 0; i < held; ++i) {
            alive += now[i];
        }
        if (alive <= kNegligible * coming) {
            // What little is left leaves as it stands.
            for (std::size_t i = 0; i < held; ++i) {
                left.chance[i / per_count] += now[i];
                left.passes[i / per_count] += now_passes[i];
            }
            return left;
        }
        const std::size_t most_before = most;
        // A dummy this pass may meet one more zero.
        const auto cleared = std::ptrdiff_t(std::min(most + 2, zeros) * per_count);
        std::fill(next.begin(), next.begin() + cleared, 0.0);
        std::fill(next_passes.begin(), next_passes.begin() + cleared, 0.0);
        for (std::size_t k = 0; k <= most_before; ++k) {
            for (std::size_t x = 0; x < phase.size(); ++x) {
                const Situation &s = phase[x];
                for (std::size_t c = 0; c < kCounter; ++c) {
                    const double m = now[at(x, c, k)];
                    if (m <= forgotten) {
                        continue;
                    }
                    const double t = now_passes[at(x, c, k)] + m;  // this pass included
                    // The pass's own count; at the threshold the dummy goes
                    // down and the count starts again.
                    const bool dummy = c + 1 >= kCounter;
                    const std::size_t c_next = dummy ? 0 : c + 1;
                    const std::size_t k_zero = dummy ? std::min(k + 1, kMostZerosFollowed) : k;
                    most = std::max(most, k_zero);
                    double zero = s.end_zero;
                    left.chance[k_zero] += m * s.end_zero;
                    left.passes[k_zero] += t * s.end_zero;
                    left.chance[k] += m * s.end_other;
                    left.passes[k] += t * s.end_other;
                    for (const Move &mv : s.moves) {
                        next[at(mv.to, c_next, k_zero)] += m * mv.zero;
                        next_passes[at(mv.to, c_next, k_zero)] += t * mv.zero;
                        next[at(mv.to, c_next, k)] += m * mv.other;
                        next_passes[at(mv.to, c_next, k)] += t * mv.other;
                        zero += mv.zero;
                    }
                    if (dummy) {
                        zero_passes[k_zero] += t * zero;
                        dummies_at[k] += m;
                    }
                }
            }
        }
        now.swap(next);
        now_passes.swap(next_passes);
    }
}

Wait summed_up(const ByZeros &left, const std::vector<double> &zero_passes, const std::vector<double> &dummies_at) {
    Wait wait;
    double total = 0.0;
    for (double m : left.chance) {
        total += m;
    }
    const std::size_t n = left.chance.size();
    std::vector<double> tail(n + 1, 0.0), tail_passes(n + 1, 0.0);
    for (std::size_t k = n; k-- > 0;) {
        tail[k] = tail[k + 1] + left.chance[k] / total;
        tail_passes[k] = tail_passes[k + 1] + left.passes[k] / total;
    }
    wait.mean_passes = tail_passes[0];
    double below = 0.0;
    for (std::size_t k = 0; k < n && (k == 0 || tail[k] >= kNegligible); ++k) {
        wait.zero_tail.push_back(k == 0 ? 1.0 : tail[k]);
        wait.passes_at_least.push_back(tail_passes[k]);
        wait.zero_passes.push_back(zero_passes[k] / total);
        wait.dummies_below.push_back(below);
        below += dummies_at[k] / total;
    }
    // Past the last count followed every dummy is placed.
    for (std::size_t k = wait.zero_tail.size(); k < n; ++k) {
        below += dummies_at[k] / total;
    }
    wait.dummies_below.push_back(below);
    return wait;
}

ByZeros none_met() {
    ByZeros entering;
    entering.chance[0] = 1.0;
    return entering;
}

// The distinct numbers among the newest `length` of a run of independent
// results, for every length up to `longest`: by_length[l][d].
std::vector<std::vector<double>> distinct_counts(int longest) {
    std::vector<std::vector<double>> by_length(std::size_t(longest) + 1, std::vector<double>(kPockets + 1, 0.0));
    by_length[0][0] = 1.0;
    for (int l = 0; l < longest; ++l) {
        for (int d = 0; d <= std::min(l, kPockets); ++d) {
            const double m = by_length[std::size_t(l)][std::size_t(d)];
            if (d < kPockets) {
                by_length[std::size_t(l) + 1][std::size_t(d) + 1] += m * double(kPockets - d) / kPockets;
            }
            by_length[std::size_t(l) + 1][std::size_t(d)] += m * double(d) / kPockets;
        }
    }
    return by_length;
}

// The wait for a number that repeats within the last `window` results.
//
// Every result of the wait that is no repeater differs from the `window`
// results before it, so at the wait's pass s (from 0) the window holds s
// distinct results of the wait and the newest window - s results from
// before it; the chance of a repeater is (s + their distinct count) / 37,
// and from pass `window` on it is window / 37. Those earlier results are
// taken as independent spins: their distinct counts, from the newest one
// back, grow as a chain, followed here backwards as the wait drops them.
Phase repeater_phase(int window, std::vector<double> &start) {
    const auto by_length = distinct_counts(window);
    // situation of (s, d) for s < window, d distinct among the last
    // window - s earlier results; then one more for every pass from window on
    std::vector<std::vector<std::size_t>> index(static_cast<std::size_t>(window));
    std::size_t count = 0;
    for (int s = 0; s < window; ++s) {
        index[std::size_t(s)].assign(std::size_t(window - s) + 1, 0);
        for (int d = 0; d <= window - s; ++d) {
            index[std::size_t(s)][std::size_t(d)] = count++;
        }
    }
    const std::size_t settled = count++;
    Phase phase(count);
    start.assign(count, 0.0);
    for (int d = 0; d <= window; ++d) {
        start[index[0][std::size_t(d)]] = by_length[std::size_t(window)][std::size_t(d)];
    }
    for (int s = 0; s < window; ++s) {
        const int length = window - s;  // earlier results still in the window
        for (int d = 0; d <= length; ++d) {
            Situation &here = phase[index[std::size_t(s)][std::size_t(d)]];
            const double held = by_length[std::size_t(length)][std::size_t(d)];
            if (held == 0.0) {
                continue;
            }
            const double repeater = double(s + d) / kPockets;
            end_with(here, repeater);
            const double goes_on = 1.0 - repeater;
            if (s + 1 == window) {
                move_with(here, settled, goes_on);
                continue;
            }
            // The oldest earlier result leaves the window: the distinct
            // count of the shorter run, given this one's.
            const auto &shorter = by_length[std::size_t(length) - 1];
            const double same = d <= length - 1 ? shorter[std::size_t(d)] * double(d) / kPockets / held : 0.0;
            const double fewer =
                d >= 1 ? shorter[std::size_t(d) - 1] * double(kPockets - d + 1) / kPockets / held : 0.0;
            if (d <= length - 1) {
                move_with(here, index[std::size_t(s) + 1][std::size_t(d)], goes_on * same);
            }
            if (d >= 1) {
                move_with(here, index[std::size_t(s) + 1][std::size_t(d) - 1], goes_on * fewer);
            }
        }
    }
    end_with(phase[settled], double(window) / kPockets);
    move_with(phase[settled], settled, 1.0 - double(window) / kPockets);
    return phase;
}

// Gathering `count` distinct numbers, the repeater the first of them; the
// gather is complete at the earliest on the result after the repeater.
Phase gather_phase(int count) {
    const int first = 1, last = std::max(count - 1, first);
    Phase phase(std::size_t(last - first) + 1);
    for (int g = first; g <= last; ++g) {
        Situation &here = phase[std::size_t(g - first)];
        if (count <= 1) {
            end_with(here, 1.0);
            continue;
        }
        const double fresh = double(kPockets - g) / kPockets;
        if (g + 1 >= count) {
            end_with(here, fresh);
        } else {
            move_with(here, std::size_t(g + 1 - first), fresh);
        }
        move_with(here, std::size_t(g - first), 1.0 - fresh);
    }
    return phase;
}

}  // namespace

Wait manual_wait(int numbers_backed, bool zero_backed) {
    Situation waiting;
    const double backed = double(numbers_backed) / kPockets;
    // Whether a zero ends the wait is known exactly here.
    waiting.end_zero = zero_backed ? kZero : 0.0;
    waiting.end_other = backed - waiting.end_zero;
    const double zero_stays = kZero - waiting.end_zero;
    waiting.moves.push_back({0, zero_stays, 1.0 - backed - zero_stays});
    std::vector<double> zero_passes(kMostZerosFollowed + 1, 0.0), dummies_at(zero_passes);
    return summed_up(follow(Phase{waiting}, {1.0}, none_met(), zero_passes, dummies_at), zero_passes, dummies_at);
}

Wait automatic_wait(int count) {
    std::vector<double> start;
    const Phase repeater = repeater_phase(std::max(count - 1, 1), start);
    std::vector<double> zero_passes(kMostZerosFollowed + 1, 0.0), dummies_at(zero_passes);
    const ByZeros after_repeater = follow(repeater, start, none_met(), zero_passes, dummies_at);
    const Phase gather = gather_phase(count);
    std::vector<double> gather_start(gather.size(), 0.0);
    gather_start[0] = 1.0;
    return summed_up(follow(gather, gather_start, after_repeater, zero_passes, dummies_at), zero_passes, dummies_at);
}

Opening opening_wait(int count) {
    // The seed: the thirteen displayed results, then one more unless it
    // repeats the newest, which leaves the distinct count as one more
    // result would.
    const auto seeded = distinct_counts(rules::kDisplayedResults + 1)[std::size_t(rules::kDisplayedResults) + 1];
    Opening opening;
    Phase phase(static_cast<std::size_t>(count));
    std::vector<double> start(static_cast<std::size_t>(count), 0.0);
    double short_of_count = 0.0;
    for (int d = 0; d <= kPockets; ++d) {
        if (d >= count) {
            opening.at_once += seeded[std::size_t(d)];
        } else {
            start[std::size_t(d)] = seeded[std::size_t(d)];
            short_of_count += seeded[std::size_t(d)];
        }
    }
    if (short_of_count == 0.0) {
        opening.waiting = Wait{{1.0}, {0.0}, {0.0}, {0.0, 0.0}, 0.0};
        return opening;
    }
    for (int d = 0; d < count; ++d) {
        start[std::size_t(d)] /= short_of_count;
        Situation &here = phase[std::size_t(d)];
        const double fresh = double(kPockets - d) / kPockets;
        if (d + 1 >= count) {
            end_with(here, fresh);
        } else {
            move_with(here, std::size_t(d) + 1, fresh);
        }
        move_with(here, std::size_t(d), 1.0 - fresh);
    }
    std::vector<double> zero_passes(kMostZerosFollowed + 1, 0.0), dummies_at(zero_passes);
    opening.waiting = summed_up(follow(phase, start, none_met(), zero_passes, dummies_at), zero_passes, dummies_at);
    return opening;
}

}  // namespace halvern::odds
