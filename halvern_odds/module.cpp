// The exact-odds module as the host imports it: its result types and
// functions (functions.hpp, ceiling_binding.hpp), registered.
//
// The module is initialised in phases (PEP 489) and once per process: its
// result types are registered with the binding library, which a second
// module object would register again.
#include <pybind11/pybind11.h>

#include "common/module_def.hpp"
#include "halvern_odds/ceiling_binding.hpp"
#include "halvern_odds/functions.hpp"
#include "halvern_odds/results.hpp"

namespace py = pybind11;

namespace {

namespace odds = halvern::odds;

void set_up(py::module_ &m) {
    py::class_<odds::SizingResult>(m, "SizingOdds")
        .def_readonly("probability", &odds::SizingResult::probability)
        .def_readonly("expected_spins", &odds::SizingResult::expected_spins)
        .def_readonly("expected_profit", &odds::SizingResult::expected_profit)
        .def_readonly("final_balances", &odds::SizingResult::final_balances)
        .def_readonly("score_range", &odds::SizingResult::score_range)
        .def_readonly("expected_wagered", &odds::SizingResult::expected_wagered)
        .def("__repr__", &odds::sizing_repr);
    py::class_<odds::PlayResult>(m, "PlayOdds")
        .def_readonly("outcomes", &odds::PlayResult::outcomes)
        .def_readonly("expected_profit", &odds::PlayResult::expected_profit)
        .def_readonly("expected_bets", &odds::PlayResult::expected_bets)
        .def_readonly("expected_spins", &odds::PlayResult::expected_spins)
        .def_readonly("mean_wait", &odds::PlayResult::mean_wait)
        .def_readonly("final_balances", &odds::PlayResult::final_balances)
        .def_readonly("expected_wagered", &odds::PlayResult::expected_wagered)
        .def_readonly("chance_bound", &odds::PlayResult::chance_bound)
        .def_readonly("mean_bound", &odds::PlayResult::mean_bound)
        .def("__repr__", &odds::play_repr);

    m.def("sizing_odds", &odds::sizing_odds, py::arg("base_unit"), py::arg("initial_balance"), py::arg("goal"),
          py::arg("max_loss"));
    m.def("best_base_unit", &odds::best_base_unit, py::arg("casino"), py::arg("table"), py::arg("currency"),
          py::arg("initial_balance"), py::arg("goal"), py::arg("max_loss"));
    m.def("play_odds", &odds::play_odds, py::arg("base_unit"), py::arg("initial_balance"), py::arg("goal"),
          py::arg("max_loss"), py::arg("settings"), py::arg("max_per_number") = py::none(), py::kw_only(),
          py::arg("chips") = py::none());
    m.def("_play_odds_by", &odds::play_odds_by, py::arg("way"), py::arg("base_unit"), py::arg("initial_balance"),
          py::arg("goal"), py::arg("max_loss"), py::arg("settings"), py::arg("max_per_number") = py::none(),
          py::kw_only(), py::arg("chips") = py::none());
    odds::register_ceiling(m);
}

// Lives as long as the shared library.
interp::ModuleDefinition definition("Halvern_Odds", set_up, interp::Reinitialisation::Refused);

}  // namespace

extern "C" PYBIND11_EXPORT PyObject *PyInit_Halvern_Odds() { return definition.init(); }
