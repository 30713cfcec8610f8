#include "halvern/sizing/native_run.hpp"

namespace halvern::sizing {

namespace {

// A comparison that may not be decidable natively.
enum class Truth { False, True, Unknown };

bool as_float(const Money &m, double &out) {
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

bool within_int_limit(std::int64_t v) {
    return v < Money::kIntLimit && v > -Money::kIntLimit;
}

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

Truth at_least(const Money &a, const Money &b) {
    return compare(a, b, [](auto x, auto y) { return x >= y; });
}

Truth below(const Money &a, const Money &b) {
    return compare(a, b, [](auto x, auto y) { return x < y; });
}

RunEnd finish(const Money &balance, const Money &goal_line) {
    switch (at_least(balance, goal_line)) {
    case Truth::True:
        return RunEnd::Reached;
    case Truth::False:
        return RunEnd::Missed;
    default:
        return RunEnd::Unproven;
    }
}

bool wins(unsigned result) {
    return result >= 1 && result <= 13;
}

// A float balance with float amounts: nothing but double arithmetic, which
// is what the interpreter's floats are.
RunEnd float_run(RunState &run, const Steps &steps, double goal_line, Mt19937 &mt, Slice &slice) {
    double balance = run.balance.d;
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
        if (!(balance >= s.need.d) || !(balance < goal_line)) {
            end = balance >= goal_line ? RunEnd::Reached : RunEnd::Missed;
            break;
        }
        if (slice.over()) {
            end = RunEnd::Pause;
            break;
        }
        // Both outcomes are worked out and one is kept, which spares the
        // processor a guess it would lose a third of the time.
        const bool won = wins(mt.spin());
        const double after_loss = balance - s.stake.d;
        const double after_win = after_loss + s.credit.d;
        balance = won ? after_win : after_loss;
        step = won ? 0 : step + 1;
    }
    run.balance = Money::of_float(balance);
    run.step = step;
    return end;
}

// An int balance with int amounts: int64 arithmetic, stopped before any
// spin whose outcome could leave the range where no overflow can occur.
RunEnd int_run(RunState &run, const Steps &steps, std::int64_t goal_line, Mt19937 &mt, Slice &slice) {
    std::int64_t balance = run.balance.i;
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
        if (!(balance >= s.need.i) || !(balance < goal_line)) {
            end = balance >= goal_line ? RunEnd::Reached : RunEnd::Missed;
            break;
        }
        if (slice.over()) {
            end = RunEnd::Pause;
            break;
        }
        std::int64_t after_loss = balance - s.stake.i;
        std::int64_t after_win = after_loss + s.credit.i;
        if (!within_int_limit(after_loss) || !within_int_limit(after_win)) {
            end = RunEnd::Unproven;
            break;
        }
        const bool won = wins(mt.spin());
        balance = won ? after_win : after_loss;
        step = won ? 0 : step + 1;
    }
    run.balance = Money::of_int(balance);
    run.step = step;
    return end;
}

// Any mixture of ints and floats, one spin at a time. Returns nothing (and
// goes on) while the run is not at an end.
bool mixed_spin(RunState &run, const Steps &steps, const Money &goal_line, Mt19937 &mt, RunEnd &end) {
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
    if (wins(mt.spin())) {
        run.balance = after_win;
        run.step = 0;
    } else {
        run.balance = after_loss;
        ++run.step;
    }
    return false;
}

}  // namespace

RunEnd run_native(RunState &run, const Steps &steps, const Money &goal_line, Mt19937 &mt, Slice &slice) {
    double goal_as_float = 0.0;
    const bool goal_fits_float = as_float(goal_line, goal_as_float);
    for (;;) {
        if (steps.all_floats && !run.balance.is_int && goal_fits_float) {
            return float_run(run, steps, goal_as_float, mt, slice);
        }
        if (steps.all_ints && run.balance.is_int && goal_line.is_int) {
            return int_run(run, steps, goal_line.i, mt, slice);
        }
        if (slice.over()) {
            return RunEnd::Pause;
        }
        RunEnd end;
        if (mixed_spin(run, steps, goal_line, mt, end)) {
            return end;
        }
    }
}

}  // namespace halvern::sizing
