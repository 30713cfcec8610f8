// Putting a stake on straight-up numbers through the host's clicks.
#include "common/interp.hpp"
#include "common/rules/stakes.hpp"
#include "halvern/engine/play_state.hpp"

namespace halvern::engine {

namespace {

// The table maximums come one per bet kind; straight up is the first.
constexpr int kStraightUpMaxIndex = 0;

constexpr double kChipPause = 0.05;

// `first, second = plan`, with the interpreter's own unpacking errors.
std::pair<py::object, py::object> unpack_pair(py::handle plan) {
    auto raw = py::reinterpret_steal<py::object>(PyObject_GetIter(plan.ptr()));
    if (!raw) {
        PyTypeObject *type = Py_TYPE(plan.ptr());
        if (PyErr_ExceptionMatches(PyExc_TypeError) && type->tp_iter == nullptr && !PySequence_Check(plan.ptr())) {
            PyErr_Clear();
            PyErr_Format(PyExc_TypeError, "cannot unpack non-iterable %.200s object", type->tp_name);
        }
        throw py::error_already_set();
    }
    auto it = py::reinterpret_borrow<py::iterator>(raw);
    std::vector<py::object> items;
    for (; it != py::iterator::sentinel(); ++it) {
        items.push_back(py::reinterpret_borrow<py::object>(*it));
        if (items.size() > 2) {
            throw py::value_error("too many values to unpack (expected 2)");
        }
    }
    if (items.size() < 2) {
        throw py::value_error("not enough values to unpack (expected 2, got " + std::to_string(items.size()) + ")");
    }
    return {items[0], items[1]};
}

}  // namespace

bool PlayState::per_number_limit_ok(py::handle stake_per_number) const {
    py::object stake = rules::stake_against_maximum(stake_per_number);
    py::object maximums = host("max_bets")(casino, table);
    py::object straight_up_max = maximums[py::int_(kStraightUpMaxIndex)];
    return interp::le(stake, straight_up_max);
}

void PlayState::place_numbers_optimized(py::handle total_amount, const std::vector<int> &numbers) const {
    py::object T = interp::round2(total_amount);
    if (interp::le(T, py::int_(0)) || numbers.empty()) {
        return;
    }
    py::int_ K(numbers.size());
    py::object plan = host("optimize_bet_placement")(casino, table, currency, K, T, version);

    auto chips_on_every_number = [&](py::handle chip) {
        host("click_at_base_unit")(casino, table, currency, chip, balance, initial_balance, version);
        for (int nb : numbers) {
            host("click_on_number")(casino, table, nb);
            sleep(kChipPause);
        }
    };

    if (interp::eq(plan, interp::text("Old way"))) {
        // Each number built chip by chip: one chip value at a time, all
        // numbers for that value before the next.
        py::object per_nb = interp::round2(T / py::float_(static_cast<double>(numbers.size())));
        py::object unit_counts = host("find_best_combination")(casino, table, currency, per_nb, version);
        py::object range = interp::builtin("range");
        for (py::handle item : interp::attr(unit_counts, "items")()) {
            auto [chip, count] = unpack_pair(item);
            host("click_at_base_unit")(casino, table, currency, chip, balance, initial_balance, version);
            for (int nb : numbers) {
                for (py::handle _ : range(count)) {
                    (void)_;
                    host("click_on_number")(casino, table, nb);
                    sleep(kChipPause);
                }
            }
        }
        return;
    }

    // Rounds of one chip per number, the table's double control pressed
    // between rounds as the plan says.
    auto [bets, doubles] = unpack_pair(plan);
    size_t rounds = py::len(bets);
    py::object range = interp::builtin("range");
    for (size_t i = 0; i < rounds; ++i) {
        py::int_ index(i);
        py::object chip = bets[index];
        if (interp::ne(chip, py::int_(0))) {
            chips_on_every_number(chip);
        }
        py::object presses = doubles[index];
        if (interp::ne(presses, py::int_(0))) {
            for (py::handle _ : range(presses)) {
                (void)_;
                // That casino's table needs longer to register each press.
                sleep(interp::eq(casino, interp::text("Stake_us")) ? 0.5 : 0.2);
                host("click_at_double")(casino, table, initial_balance, version);
            }
        }
    }
}

}  // namespace halvern::engine
