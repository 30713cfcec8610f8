// The progression's amounts, step by step, as the interpreter computes them.
//
// For a base unit, balance, goal and loss limit that are plain ints or floats,
// the amounts a run needs at each step of the Fibonacci progression depend on
// the step alone, and the interpreter's arithmetic on them has no side
// effects: so each is asked of the interpreter once, when a run first reaches
// its step, and kept for every later spin of the same estimate. An amount the
// native loop could not hold exactly ends the ladder there; the run then goes
// on with interpreter objects.
#pragma once

#include <pybind11/pybind11.h>

#include <vector>

#include "common/rules/model.hpp"
#include "halvern/sizing/native_run.hpp"

namespace halvern::sizing {

namespace py = pybind11;

// The four values one simulated run is called with.
struct RunTerms {
    py::object base_unit, initial_balance, goal, max_loss;

    // Every value an exact int or float: then the run's arithmetic is pure.
    bool plain() const;
};

// A new list of the progression's first two terms, [1, 1], as a run starts
// it and restarts it after every win.
py::list progression_start();

class StakeLadder {
public:
    // The terms must be plain().
    explicit StakeLadder(const RunTerms &terms);

    // False when the starting balance or the goal line cannot be held.
    bool usable() const { return usable_; }
    const Money &start() const { return start_; }
    const Money &goal_line() const { return goal_line_; }
    const Steps &steps() const { return steps_; }

    // Works out the next step; false when its amounts cannot be held.
    bool add_step();

    // After other Python code may have run: false (and unusable from then
    // on) once the built-in round has been replaced, since the credits kept
    // so far came from the original.
    bool still_usable();

    // The list of Fibonacci terms that a run at `step` holds.
    py::list progression(size_t step);

    // The interpreter's value for a native amount.
    static py::object to_object(const Money &m);

private:
    py::handle term(size_t k);

    RunTerms terms_;
    py::object round_, floor_, thirteen_units_;
    std::vector<py::object> fibonacci_;
    Money start_, goal_line_;
    bool usable_ = false;
    Steps steps_;
};

}  // namespace halvern::sizing
