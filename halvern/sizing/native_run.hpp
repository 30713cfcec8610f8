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
#include <vector>

#include "halvern/sizing/mt19937.hpp"

namespace halvern::sizing {

// An interpreter int or float, as the native loop holds it.
struct Money {
    // Ints are kept well inside int64 so that one sum or difference of two of
    // them can never overflow.
    static constexpr std::int64_t kIntLimit = std::int64_t(1) << 61;
    // Every int up to this size converts to a float exactly.
    static constexpr std::int64_t kExactInFloat = std::int64_t(1) << 53;

    bool is_int = true;
    std::int64_t i = 0;
    double d = 0.0;

    static Money of_int(std::int64_t v) { return Money{true, v, 0.0}; }
    static Money of_float(double v) { return Money{false, 0, v}; }
};

// The per-step amounts of the progression: for the step's multiplier m,
// need = (initial_balance - max_loss) + (13 * base_unit) * m,
// stake = (m * base_unit) * 13, credit = round((36 * m) * base_unit, 2).
struct Step {
    Money need;
    Money stake;
    Money credit;
};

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

// Tells a long loop when to pause.
class Slice {
public:
    explicit Slice(std::chrono::microseconds length) : length_(length) { restart(); }

    void restart() {
        deadline_ = std::chrono::steady_clock::now() + length_;
        countdown_ = kSpinsPerLook;
    }

    // Looks at the clock only every few thousand spins.
    bool over() {
        if (--countdown_ > 0) {
            return false;
        }
        countdown_ = kSpinsPerLook;
        return std::chrono::steady_clock::now() >= deadline_;
    }

private:
    static constexpr int kSpinsPerLook = 2048;
    std::chrono::microseconds length_;
    std::chrono::steady_clock::time_point deadline_;
    int countdown_ = kSpinsPerLook;
};

enum class RunEnd {
    Reached,   // the run ended at or above the goal line: "yes"
    Missed,    // it ended below: "no"
    NeedStep,  // the progression went past the steps worked out so far
    Unproven,  // the next spin's arithmetic is not certain natively
    Pause,     // the slice is over; the run can go on later
};

// Spins the run until it ends or one of the other stops. The run is always
// left at the top of its loop: no spin is ever half played.
RunEnd run_native(RunState &run, const Steps &steps, const Money &goal_line, Mt19937 &mt,
                  Slice &slice);

}  // namespace halvern::sizing
