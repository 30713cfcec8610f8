// One simulated run, spun natively.
//
// Plain C++. The amounts that depend only on the progression step (the
// balance a bet needs, the stake, the credit of a win) are worked out by the
// interpreter beforehand and handed in; the loop itself only subtracts, adds
// and compares the balance, and it does so only where the result is the one
// the interpreter's int or float arithmetic gives. Whenever it cannot be sure
// of that, it stops before the spin and says so, leaving the run exactly where
// the interpreter can carry on.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "common/rules/model.hpp"

namespace halvern::sizing {

using model::Money;
using model::Step;

// The steps worked out so far, and whether their amounts are all of one kind
// (then the loop can run on plain doubles or plain int64 values).
struct Steps {
    std::vector<Step> list;
    bool all_floats = true;
    bool all_ints = true;

    void add(const Step &step) {
        list.push_back(step);
        all_floats = all_floats && !step.need.is_int && !step.stake.is_int && !step.credit.is_int;
        all_ints = all_ints && step.need.is_int && step.stake.is_int && step.credit.is_int;
    }
};

// Where a run stands at the top of its loop.
struct RunState {
    Money balance;
    std::size_t step = 0;
};

// Tells a long loop when to stop for a while: asked before every spin.
class Slice {
public:
    // A slice of wall-clock time.
    explicit Slice(std::chrono::microseconds length) : length_(length) { restart(); }

    // A slice of a number of spins, over for good once they are spun.
    static Slice of_spins(int spins) {
        Slice slice(std::chrono::microseconds(0));
        slice.counted_ = true;
        slice.countdown_ = spins + 1;
        return slice;
    }

    bool spent() const { return counted_ && countdown_ == 0; }

    void restart() {
        deadline_ = std::chrono::steady_clock::now() + length_;
        countdown_ = kSpinsPerLook;
    }

    // Looks at the clock only every few thousand spins.
    bool over() {
        if (--countdown_ > 0) {
            return false;
        }
        if (counted_) {
            countdown_ = 0;
            return true;
        }
        countdown_ = kSpinsPerLook;
        return std::chrono::steady_clock::now() >= deadline_;
    }

private:
    static constexpr int kSpinsPerLook = 2048;
    std::chrono::microseconds length_;
    std::chrono::steady_clock::time_point deadline_;
    int countdown_ = kSpinsPerLook;
    bool counted_ = false;
};

enum class RunEnd {
    Reached,   // the run ended at or above the goal line: "yes"
    Missed,    // it ended below: "no"
    NeedStep,  // the progression went past the steps worked out so far
    Unproven,  // the next spin's arithmetic is not certain natively
    Pause,     // the slice is over; the run can go on later
};

namespace native_detail {

// A comparison that may not be decidable natively.
enum class Truth { False, True, Unknown };

inline bool as_float(const Money &m, double &out) {
    if (!m.is_int) {
        out = m.d;
        return true;
    }
    if (m.i > Money::kExactInFloat || m.i < -Money::kExactInFloat) {
        return false;
    }
    out = static_cast<double>(m.i);
    return true;
}

inline bool within_int_limit(std::int64_t v) { return v < Money::kIntLimit && v > -Money::kIntLimit; }

// int with int stays an int; anything with a float is float arithmetic on
// the int's exact value, as the interpreter does it.
template <bool Subtract>
bool combine(const Money &a, const Money &b, Money &out) {
    if (a.is_int && b.is_int) {
        std::int64_t r = Subtract ? a.i - b.i : a.i + b.i;
        if (!within_int_limit(r)) {
            return false;
        }
        out = Money::of_int(r);
        return true;
    }
    double x, y;
    if (!as_float(a, x) || !as_float(b, y)) {
        return false;
    }
    out = Money::of_float(Subtract ? x - y : x + y);
    return true;
}

// The interpreter compares an int with a float exactly; on ints that a float
// holds exactly that is the float comparison (NaN compares false either way).
template <class Op>
Truth compare(const Money &a, const Money &b, Op op) {
    if (a.is_int && b.is_int) {
        return op(a.i, b.i) ? Truth::True : Truth::False;
    }
    double x, y;
    if (!as_float(a, x) || !as_float(b, y)) {
        return Truth::Unknown;
    }
    return op(x, y) ? Truth::True : Truth::False;
}

inline Truth at_least(const Money &a, const Money &b) {
    return compare(a, b, [](auto x, auto y) { return x >= y; });
}

inline Truth below(const Money &a, const Money &b) {
    return compare(a, b, [](auto x, auto y) { return x < y; });
}

inline RunEnd finish(const Money &balance, const Money &goal_line) {
    switch (at_least(balance, goal_line)) {
    case Truth::True: return RunEnd::Reached;
    case Truth::False: return RunEnd::Missed;
    default: return RunEnd::Unproven;
    }
}

// The amount of one kind: the double of a float, the int64 of an int.
template <class T>
T amount(const Money &m) {
    if constexpr (std::is_integral_v<T>) {
        return m.i;
    } else {
        return m.d;
    }
}

// Every amount of one kind: plain double arithmetic, which is what the
// interpreter's floats are, or plain int64 arithmetic, stopped before any
// spin whose outcome could leave the range where no overflow can occur.
template <class T, class Spins>
RunEnd uniform_run(RunState &run, const Steps &steps, T goal_line, Spins &mt, Slice &slice) {
    T balance = amount<T>(run.balance);
    std::size_t step = run.step;
    const std::size_t known = steps.list.size();
    const Step *list = steps.list.data();
    RunEnd end;
    for (;;) {
        if (step >= known) {
            end = RunEnd::NeedStep;
            break;
        }
        const Step &s = list[step];
        if (!(balance >= amount<T>(s.need)) || !(balance < goal_line)) {
            end = balance >= goal_line ? RunEnd::Reached : RunEnd::Missed;
            break;
        }
        if (slice.over()) {
            end = RunEnd::Pause;
            break;
        }
        // Both outcomes are worked out and one is kept, which spares the
        // processor a guess it would lose a third of the time.
        const T after_loss = balance - amount<T>(s.stake);
        const T after_win = after_loss + amount<T>(s.credit);
        if constexpr (std::is_integral_v<T>) {
            if (!within_int_limit(after_loss) || !within_int_limit(after_win)) {
                end = RunEnd::Unproven;
                break;
            }
        }
        const bool won = model::backed_wins(mt.spin());
        balance = won ? after_win : after_loss;
        step = won ? 0 : step + 1;
    }
    if constexpr (std::is_integral_v<T>) {
        run.balance = Money::of_int(balance);
    } else {
        run.balance = Money::of_float(balance);
    }
    run.step = step;
    return end;
}

// Any mixture of ints and floats, one spin at a time. Returns nothing (and
// goes on) while the run is not at an end.
template <class Spins>
bool mixed_spin(RunState &run, const Steps &steps, const Money &goal_line, Spins &mt, RunEnd &end) {
    if (run.step >= steps.list.size()) {
        end = RunEnd::NeedStep;
        return true;
    }
    const Step &step = steps.list[run.step];
    // The bet must be covered first; the goal is looked at only then.
    Truth covered = at_least(run.balance, step.need);
    if (covered != Truth::True) {
        end = covered == Truth::False ? finish(run.balance, goal_line) : RunEnd::Unproven;
        return true;
    }
    Truth short_of_goal = below(run.balance, goal_line);
    if (short_of_goal != Truth::True) {
        end = short_of_goal == Truth::False ? finish(run.balance, goal_line) : RunEnd::Unproven;
        return true;
    }
    // Both outcomes are worked out before the draw, so that a doubtful
    // amount stops the run before its spin rather than in the middle.
    Money after_loss, after_win;
    if (!combine<true>(run.balance, step.stake, after_loss) || !combine<false>(after_loss, step.credit, after_win)) {
        end = RunEnd::Unproven;
        return true;
    }
    if (model::backed_wins(mt.spin())) {
        run.balance = after_win;
        run.step = 0;
    } else {
        run.balance = after_loss;
        ++run.step;
    }
    return false;
}

}  // namespace native_detail

// Spins the run until it ends or one of the other stops. The run is always
// left at the top of its loop: no spin is ever half played. `spins` is
// anything whose spin() gives the next result of randint(0, 36): the native
// generator, or draws taken from the interpreter's one by one.
template <class Spins>
RunEnd run_native(RunState &run, const Steps &steps, const Money &goal_line, Spins &spins, Slice &slice) {
    using namespace native_detail;
    double goal_as_float = 0.0;
    const bool goal_fits_float = as_float(goal_line, goal_as_float);
    for (;;) {
        if (steps.all_floats && !run.balance.is_int && goal_fits_float) {
            return uniform_run<double>(run, steps, goal_as_float, spins, slice);
        }
        if (steps.all_ints && run.balance.is_int && goal_line.is_int) {
            return uniform_run<std::int64_t>(run, steps, goal_line.i, spins, slice);
        }
        if (slice.over()) {
            return RunEnd::Pause;
        }
        RunEnd end;
        if (mixed_spin(run, steps, goal_line, spins, end)) {
            return end;
        }
    }
}

}  // namespace halvern::sizing
