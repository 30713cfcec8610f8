// The exact-odds module as the host imports it: arguments in, figures out.
//
// Everything here converts: interpreter numbers to cents (refusing what is
// not a whole number of cents), the settings list and the table's chips to
// the play's terms, the stakes rounded by the interpreter's own round() as
// the play rounds them, and the solvers' figures to result objects. The
// solving is the plain C++ of sizing_odds, play_odds and waits.
//
// The module is initialised in phases (PEP 489) and once per process: its
// result types are registered with the binding library, which a second
// module object would register again.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <string>

#include "common/interp.hpp"
#include "common/module_def.hpp"
#include "halvern/sizing/model.hpp"
#include "halvern_odds/bounds.hpp"
#include "halvern_odds/cents.hpp"
#include "halvern_odds/play_odds.hpp"
#include "halvern_odds/play_rules.hpp"
#include "halvern_odds/score_range.hpp"
#include "halvern_odds/sizing_odds.hpp"

namespace py = pybind11;
namespace odds = halvern::odds;

namespace {

// Halvern_Percentage scores 1000 runs; its score is their count in tenths
// of a percent.
constexpr int kScoreRuns = 1000;
constexpr double kScoreTail = 0.025;
// The double-street dummy's chip when the host lists no chips, as the play
// falls back to it.
constexpr double kFallbackDummyChip = 0.01;

[[noreturn]] void fail(PyObject *type, const std::string &message) {
    PyErr_SetString(type, message.c_str());
    throw py::error_already_set();
}

std::string shown(py::handle value) { return py::repr(value).cast<std::string>(); }

// A sequence's items, at most `most` of them: one that says it holds more is
// refused before a single item is read, and one without a length (an
// iterator) once it yields one too many.
py::list at_most(py::handle sequence, std::int64_t most, const std::string &what) {
    const std::string refusal = what + " may hold at most " + std::to_string(most) + " values";
    const Py_ssize_t length = PyObject_Length(sequence.ptr());
    if (length < 0) {
        PyErr_Clear();  // no length to go by (or one past counting): the items are counted instead
    } else if (length > most) {
        fail(PyExc_ValueError, refusal + ", got " + std::to_string(length));
    }
    py::list items;
    for (py::handle item : sequence) {
        if (static_cast<std::int64_t>(py::len(items)) == most) {
            fail(PyExc_ValueError, refusal + ", got more");
        }
        items.append(item);
    }
    return items;
}

bool is_int(py::handle v) { return PyLong_Check(v.ptr()); }
bool is_float(py::handle v) { return PyFloat_Check(v.ptr()); }

// An amount as an int or float the interpreter holds, in whole cents.
std::int64_t cents(py::handle value, const std::string &name) {
    if (is_int(value) || (!is_float(value) && PyIndex_Check(value.ptr()))) {
        py::int_ whole = py::reinterpret_steal<py::int_>(PyNumber_Index(value.ptr()));
        if (!whole) {
            throw py::error_already_set();
        }
        int overflow = 0;
        const long long v = PyLong_AsLongLongAndOverflow(whole.ptr(), &overflow);
        if (overflow != 0 || v > odds::kMostCents / 100 || v < -odds::kMostCents / 100) {
            fail(PyExc_ValueError, name + " is too large: at most " + std::to_string(odds::kMostCents / 100) +
                                       " is counted, got " + shown(value));
        }
        return v * 100;
    }
    if (!is_float(value)) {
        fail(PyExc_TypeError, name + " must be an int or a float, got " + shown(value));
    }
    const double d = PyFloat_AS_DOUBLE(value.ptr());
    if (!std::isfinite(d)) {
        fail(PyExc_ValueError, name + " must be finite, got " + shown(value));
    }
    if (std::fabs(d) > double(odds::kMostCents) / 100.0) {
        fail(PyExc_ValueError, name + " is too large: at most " + std::to_string(odds::kMostCents / 100) +
                                   " is counted, got " + shown(value));
    }
    auto whole = odds::whole_cents(d);
    if (!whole) {
        fail(PyExc_ValueError, name + " must be a whole number of cents, got " + shown(value));
    }
    return *whole;
}

// A positive, finite number the play multiplies (not necessarily whole cents).
void check_positive(py::handle value, const std::string &name) {
    if (!is_int(value) && !is_float(value) && !PyIndex_Check(value.ptr())) {
        fail(PyExc_TypeError, name + " must be an int or a float, got " + shown(value));
    }
    const double d = interp::to_float(value).cast<double>();
    if (!std::isfinite(d) || !(d > 0.0)) {
        fail(PyExc_ValueError, name + " must be positive and finite, got " + shown(value));
    }
}

py::float_ money(std::int64_t c) { return py::float_(odds::as_float(c)); }

py::list balance_list(const std::vector<std::pair<std::int64_t, double>> &finals) {
    py::list out(finals.size());
    for (std::size_t i = 0; i < finals.size(); ++i) {
        out[i] = py::make_tuple(money(finals[i].first), finals[i].second);
    }
    return out;
}

// The results, as the functions hand them back.
struct SizingResult {
    py::object probability, expected_spins, expected_profit, final_balances, score_range;
};

struct PlayResult {
    py::object outcomes, expected_profit, expected_bets, expected_spins, mean_wait, final_balances;
};

odds::SizingOdds sizing_of(std::int64_t unit, std::int64_t initial, std::int64_t goal, std::int64_t max_loss) {
    try {
        return odds::solve_sizing({unit, initial, goal, max_loss});
    } catch (const odds::ModelTooLarge &err) {
        fail(PyExc_ValueError, std::string("goal, max_loss and base_unit make too large a model: ") + err.what());
    }
}

SizingResult sizing_odds(py::handle base_unit, py::handle initial_balance, py::handle goal, py::handle max_loss) {
    const std::int64_t unit = cents(base_unit, "base_unit");
    if (unit <= 0) {
        fail(PyExc_ValueError, "base_unit must be positive, got " + shown(base_unit));
    }
    const std::int64_t initial = cents(initial_balance, "initial_balance");
    const std::int64_t aim = cents(goal, "goal");
    const std::int64_t loss = cents(max_loss, "max_loss");
    const odds::SizingOdds o = sizing_of(unit, initial, aim, loss);
    const auto range = odds::binomial_range(kScoreRuns, o.probability, kScoreTail);
    const double tenths = kScoreRuns / 100.0;
    return {py::float_(o.probability), py::float_(o.expected_spins), py::float_(o.expected_profit / 100.0),
            balance_list(o.final_balances), py::make_tuple(range.first / tenths, range.second / tenths)};
}

py::tuple best_base_unit(py::handle casino, py::handle table, py::handle currency, py::handle initial_balance,
                         py::handle goal, py::handle max_loss) {
    const std::int64_t initial = cents(initial_balance, "initial_balance");
    const std::int64_t aim = cents(goal, "goal");
    const std::int64_t loss = cents(max_loss, "max_loss");
    // The host's module as it stands now.
    py::object host = py::module_::import("Wheelhand");
    py::object chips = host.attr("get_base_units")(casino, table, currency);
    py::list candidates = at_most(chips, odds::kMostChips, "get_base_units");
    if (candidates.empty()) {
        fail(PyExc_ValueError, "get_base_units gave no chip values for this table");
    }
    std::size_t best = 0;
    double best_chance = -1.0;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        py::object chip = candidates[i];
        double chance = 0.0;
        // The affordability test, in its order, on the host's own values.
        if (chip <= goal && chip <= initial_balance && chip <= max_loss) {
            const std::string name = "the chip value " + shown(chip) + " from get_base_units";
            const std::int64_t unit = cents(chip, name);
            if (unit <= 0) {
                fail(PyExc_ValueError, name + " is not positive");
            }
            chance = sizing_of(unit, initial, aim, loss).probability;
        }
        if (chance > best_chance) {  // the earliest of equal best stays
            best = i;
            best_chance = chance;
        }
    }
    return py::make_tuple(candidates[best], best_chance);
}

// The settings list as the normaliser returns it:
// [True, N_unique, progression] or [False, numbers_list, progression].
struct Settings {
    bool automatic;
    int numbers;
    bool zero_backed = false;
    std::vector<double> progression;
};

Settings read_settings(py::handle settings) {
    const std::string shape = "settings must be [True, count, progression] or [False, numbers, progression]";
    if (!interp::is_list_or_tuple(settings) || py::len(settings) != 3) {
        fail(PyExc_ValueError, shape + ", got " + shown(settings));
    }
    py::sequence items = py::reinterpret_borrow<py::sequence>(settings);
    py::object mode = items[0], which = items[1], progression = items[2];
    if (!PyBool_Check(mode.ptr())) {
        fail(PyExc_ValueError, shape + "; settings[0] is " + shown(mode));
    }
    Settings s;
    s.automatic = mode.ptr() == Py_True;
    if (s.automatic) {
        if (!is_int(which) || PyBool_Check(which.ptr())) {
            fail(PyExc_ValueError,
                 "settings[1], the count of numbers, must be an int from 1 to 37, got " + shown(which));
        }
        const long long count = which.cast<long long>();
        if (count < 1 || count > halvern::model::kPockets) {
            fail(PyExc_ValueError, "settings[1], the count of numbers, must be from 1 to 37, got " + shown(which));
        }
        s.numbers = int(count);
    } else {
        const std::string what = "settings[1] must be a non-empty list of distinct numbers from 0 to 36, got ";
        if (!interp::is_list_or_tuple(which) || py::len(which) == 0) {
            fail(PyExc_ValueError, what + shown(which));
        }
        bool seen[halvern::model::kPockets] = {};
        for (py::handle n : which) {
            if (!is_int(n) || PyBool_Check(n.ptr())) {
                fail(PyExc_ValueError, what + shown(which));
            }
            const long long v = n.cast<long long>();
            if (!halvern::model::is_number(v) || seen[v]) {
                fail(PyExc_ValueError, what + shown(which));
            }
            seen[v] = true;
        }
        s.numbers = int(py::len(which));
        s.zero_backed = seen[0];
    }
    const std::string steps = "settings[2], the progression, must be a non-empty list of positive multipliers, got ";
    if (!interp::is_list_or_tuple(progression) || py::len(progression) == 0) {
        fail(PyExc_ValueError, steps + shown(progression));
    }
    if (static_cast<std::int64_t>(py::len(progression)) > odds::kMostSteps) {
        fail(PyExc_ValueError, "settings[2], the progression, may have at most " + std::to_string(odds::kMostSteps) +
                                   " steps, got " + std::to_string(py::len(progression)));
    }
    for (py::handle m : progression) {
        if (!is_int(m) && !is_float(m)) {
            fail(PyExc_ValueError, steps + shown(progression));
        }
        const double d = interp::to_float(m).cast<double>();
        if (!std::isfinite(d) || !(d > 0.0)) {
            fail(PyExc_ValueError, steps + shown(progression));
        }
        s.progression.push_back(d);
    }
    return s;
}

// A float the interpreter's round() gave, in cents.
std::int64_t rounded_cents(py::handle value, const std::string &what) {
    auto whole = odds::whole_cents(interp::to_float(value).cast<double>());
    if (!whole) {
        fail(PyExc_ValueError, what + " is too large to count: " + shown(value));
    }
    return *whole;
}

PlayResult play_odds(py::handle base_unit, py::handle initial_balance, py::handle goal, py::handle max_loss,
                     py::handle settings, py::handle max_per_number, py::handle chips) {
    check_positive(base_unit, "base_unit");
    odds::PlayTerms t;
    t.initial_balance = cents(initial_balance, "initial_balance");
    t.goal = cents(goal, "goal");
    t.max_loss = cents(max_loss, "max_loss");
    const Settings s = read_settings(settings);
    if (!max_per_number.is_none()) {
        if (!is_int(max_per_number) && !is_float(max_per_number)) {
            fail(PyExc_TypeError, "max_per_number must be None, an int or a float, got " + shown(max_per_number));
        }
        if (std::isnan(interp::to_float(max_per_number).cast<double>())) {
            fail(PyExc_ValueError, "max_per_number must be a number, got " + shown(max_per_number));
        }
    }
    // The lines as the play works them out from its rounded amounts.
    py::object initial = interp::round2(initial_balance);
    t.goal_line = interp::to_float(initial + interp::round2(goal)).cast<double>();
    t.loss_floor = interp::to_float(initial - interp::round2(max_loss)).cast<double>();
    t.numbers = s.numbers;
    t.automatic = s.automatic;
    t.zero_backed = s.zero_backed;

    // Each step's stakes, rounded where the play rounds them.
    const py::float_ payout(static_cast<double>(halvern::model::kStraightPayout));
    if (s.automatic && s.numbers == 1) {
        // After a wait the first bet may back the two gathered numbers.
        py::object per_number = interp::round2(base_unit * py::float_(s.progression[0]));
        t.pair_total =
            rounded_cents(interp::round2(per_number * py::int_(2)), "the stake of base_unit " + shown(base_unit));
    }
    for (double m : s.progression) {
        py::object per_number = interp::round2(base_unit * py::float_(m));
        py::object total = interp::round2(per_number * py::int_(s.numbers));
        py::object credit = interp::round2(payout * per_number);
        const bool within = max_per_number.is_none() || interp::round2(per_number) <= max_per_number;
        t.steps.push_back({rounded_cents(total, "the stake of base_unit " + shown(base_unit)),
                           rounded_cents(credit, "the win of base_unit " + shown(base_unit)), within});
    }

    // The double-street dummy: six of the table's first chip.
    py::list chip_list;
    if (!chips.is_none()) {
        chip_list = at_most(chips, odds::kMostChips, "chips");
    }
    py::object first_chip = chip_list.empty() ? py::object(py::float_(kFallbackDummyChip)) : chip_list[0];
    if (!is_int(first_chip) && !is_float(first_chip)) {
        fail(PyExc_ValueError, "chips[0] must be the table's smallest chip value, got " + shown(first_chip));
    }
    py::object dummy = interp::round2(first_chip * py::float_(double(odds::play_rules::kDoubleStreets)));
    t.dummy_stake = dummy > py::float_(0.0) ? rounded_cents(dummy, "chips[0]") : 0;

    odds::PlayOdds o;
    try {
        o = odds::solve_play(t);
    } catch (const odds::ModelTooLarge &err) {
        fail(PyExc_ValueError, std::string("goal, max_loss and base_unit make too large a model: ") + err.what());
    } catch (const std::invalid_argument &err) {
        fail(PyExc_ValueError, std::string("base_unit ") + shown(base_unit) + " with this progression: " + err.what());
    }
    py::dict outcomes;
    outcomes["Won"] = o.won;
    outcomes["Lost"] = o.lost;
    outcomes["Tied"] = o.tied;
    outcomes["Table Limit"] = o.table_limit;
    return {outcomes,
            py::float_(o.expected_profit / 100.0),
            py::float_(o.expected_bets),
            py::float_(o.expected_spins),
            py::float_(o.mean_wait),
            balance_list(o.final_balances)};
}

std::string sizing_repr(const SizingResult &r) {
    return py::str(
               "SizingOdds(probability={:.6f}, expected_spins={:.2f}, expected_profit={:.2f}, "
               "score_range={}, final_balances=<{} balances>)")
        .format(r.probability, r.expected_spins, r.expected_profit, r.score_range, py::len(r.final_balances))
        .cast<std::string>();
}

std::string play_repr(const PlayResult &r) {
    py::dict o = r.outcomes;
    return py::str(
               "PlayOdds(outcomes={{'Won': {:.6f}, 'Lost': {:.6f}, 'Tied': {:.6f}, 'Table Limit': {:.6f}}}, "
               "expected_profit={:.2f}, expected_bets={:.1f}, expected_spins={:.1f}, mean_wait={:.2f}, "
               "final_balances=<{} balances>)")
        .format(o["Won"], o["Lost"], o["Tied"], o["Table Limit"], r.expected_profit, r.expected_bets, r.expected_spins,
                r.mean_wait, py::len(r.final_balances))
        .cast<std::string>();
}

void set_up(py::module_ &m) {
    py::class_<SizingResult>(m, "SizingOdds")
        .def_readonly("probability", &SizingResult::probability)
        .def_readonly("expected_spins", &SizingResult::expected_spins)
        .def_readonly("expected_profit", &SizingResult::expected_profit)
        .def_readonly("final_balances", &SizingResult::final_balances)
        .def_readonly("score_range", &SizingResult::score_range)
        .def("__repr__", &sizing_repr);
    py::class_<PlayResult>(m, "PlayOdds")
        .def_readonly("outcomes", &PlayResult::outcomes)
        .def_readonly("expected_profit", &PlayResult::expected_profit)
        .def_readonly("expected_bets", &PlayResult::expected_bets)
        .def_readonly("expected_spins", &PlayResult::expected_spins)
        .def_readonly("mean_wait", &PlayResult::mean_wait)
        .def_readonly("final_balances", &PlayResult::final_balances)
        .def("__repr__", &play_repr);

    m.def("sizing_odds", &sizing_odds, py::arg("base_unit"), py::arg("initial_balance"), py::arg("goal"),
          py::arg("max_loss"));
    m.def("best_base_unit", &best_base_unit, py::arg("casino"), py::arg("table"), py::arg("currency"),
          py::arg("initial_balance"), py::arg("goal"), py::arg("max_loss"));
    m.def("play_odds", &play_odds, py::arg("base_unit"), py::arg("initial_balance"), py::arg("goal"),
          py::arg("max_loss"), py::arg("settings"), py::arg("max_per_number") = py::none(), py::kw_only(),
          py::arg("chips") = py::none());
}

// Lives as long as the shared library.
interp::ModuleDefinition definition("Halvern_Odds", set_up, interp::Reinitialisation::Refused);

}  // namespace

extern "C" PYBIND11_EXPORT PyObject *PyInit_Halvern_Odds() { return definition.init(); }
