#include "halvern/sizing/stake_ladder.hpp"

#include <algorithm>
#include <optional>

#include "common/interp.hpp"

namespace halvern::sizing {

namespace {

// An int the native loop can add and subtract without overflow, or a float.
bool hold(py::handle value, Money &out) {
    if (PyFloat_CheckExact(value.ptr())) {
        out = Money::of_float(PyFloat_AS_DOUBLE(value.ptr()));
        return true;
    }
    if (!PyLong_CheckExact(value.ptr())) {
        return false;
    }
    std::optional<std::int64_t> v = interp::as_int64(value);
    if (!v || *v >= Money::kIntLimit || *v <= -Money::kIntLimit) {
        return false;
    }
    out = Money::of_int(*v);
    return true;
}

// One operation of the interpreter's arithmetic. When it fails (an int too
// large for a float, say) the amount is left to the interpreter's own run,
// which raises the same error at the spin where it arises, if it ever does.
template <class Op>
py::object attempt(Op op) {
    try {
        return op();
    } catch (py::error_already_set &) {
        return py::object();
    }
}

}  // namespace

bool RunTerms::plain() const {
    return interp::is_plain_number(base_unit) && interp::is_plain_number(initial_balance) &&
           interp::is_plain_number(goal) && interp::is_plain_number(max_loss);
}

py::list progression_start() {
    py::list terms;
    terms.append(py::int_(model::kFirstTerm));
    terms.append(py::int_(model::kSecondTerm));
    return terms;
}

StakeLadder::StakeLadder(const RunTerms &terms) : terms_(terms) {
    fibonacci_ = {py::int_(model::kFirstTerm), py::int_(model::kSecondTerm)};
    round_ = interp::builtin("round");
    floor_ = attempt([&] { return terms.initial_balance - terms.max_loss; });
    thirteen_units_ = attempt([&] { return py::int_(model::kNumbersBacked) * terms.base_unit; });
    py::object goal_line = attempt([&] { return terms.initial_balance + terms.goal; });
    usable_ = interp::is_builtin_function(round_, "builtins", "round") && floor_ && thirteen_units_ && goal_line &&
              hold(terms.initial_balance, start_) && hold(goal_line, goal_line_);
}

py::handle StakeLadder::term(size_t k) {
    while (fibonacci_.size() <= k) {
        size_t n = fibonacci_.size();
        fibonacci_.push_back(fibonacci_[n - 1] + fibonacci_[n - 2]);
    }
    return fibonacci_[k];
}

bool StakeLadder::add_step() {
    py::object m = py::reinterpret_borrow<py::object>(term(steps_.list.size()));
    const py::object &unit = terms_.base_unit;
    py::object need = attempt([&] { return floor_ + thirteen_units_ * m; });
    py::object stake = attempt([&] { return (m * unit) * py::int_(model::kNumbersBacked); });
    py::object credit = attempt([&] { return round_((py::int_(rules::kStraightPayout) * m) * unit, 2); });
    Step step;
    if (!need || !stake || !credit || !hold(need, step.need) || !hold(stake, step.stake) ||
        !hold(credit, step.credit)) {
        return false;
    }
    steps_.add(step);
    return true;
}

bool StakeLadder::still_usable() {
    usable_ = usable_ && interp::builtin("round").is(round_);
    return usable_;
}

py::list StakeLadder::progression(size_t step) {
    size_t count = std::max<size_t>(2, step + 1);
    py::list terms(count);
    for (size_t k = 0; k < count; ++k) {
        terms[k] = term(k);
    }
    return terms;
}

py::object StakeLadder::to_object(const Money &m) {
    if (m.is_int) {
        return py::int_(static_cast<long long>(m.i));
    }
    return py::float_(m.d);
}

}  // namespace halvern::sizing
