#include "halvern/engine/play_settings.hpp"

#include "common/interp.hpp"
#include "common/rules/game.hpp"
#include "halvern/engine/values.hpp"
#include "halvern/settings/settings.hpp"

namespace halvern::engine {

namespace {

constexpr long kFallbackCount = 5;

// The multipliers as floats, only those above zero; [1.0] when none is left
// or when one of them is no number at all.
std::vector<double> normalise_progression(py::handle progression) {
    std::vector<double> steps;
    bool read = interp::guarded([&] {
        for (py::handle item : py::iter(progression)) {
            py::object f = interp::to_float(item);
            if (interp::gt(f, py::int_(0))) {
                steps.push_back(f.cast<double>());
            }
        }
    });
    if (!read || steps.empty()) {
        return {1.0};
    }
    return steps;
}

}  // namespace

void interpret_settings(PlayState &play, py::handle number) {
    py::object settings = py::reinterpret_borrow<py::object>(number);
    play.follow_mode = true;
    if (interp::is_list_or_tuple(settings) && py::len(settings) >= 1) {
        play.follow_mode = interp::truthy(settings[py::int_(0)]);
    }

    py::object progression;
    if (play.follow_mode) {
        play.N_unique = kFallbackCount;
        interp::guarded([&] {
            py::object n = interp::to_int(settings[py::int_(1)]);
            py::object clamped = interp::builtin("max")(1, interp::builtin("min")(n, 37));
            play.N_unique = clamped.cast<long>();
        });
        progression = py::len(settings) >= 3 ? py::object(settings[py::int_(2)])
                                             : py::object(halvern::settings::default_progression());
        play.fixed_numbers.clear();
        interp::print({interp::text("[HLV] Mode=AUTO | N="), int_text(play.N_unique), interp::text(" | progression="),
                       interp::str(progression)});
    } else {
        py::object raw = py::len(settings) >= 2 ? py::object(settings[py::int_(1)]) : py::object(py::list());
        std::vector<int> numbers;
        bool converted = interp::guarded([&] {
            py::list items;
            for (py::handle item : interp::items_of(raw)) {
                items.append(interp::to_int(item));
            }
            std::bitset<rules::kPockets> kept;
            for (py::handle item : items) {
                std::optional<std::int64_t> v = interp::as_int64(item);
                if (v && rules::is_number(*v) && !kept[*v]) {
                    kept[*v] = true;
                    numbers.push_back(static_cast<int>(*v));
                }
            }
        });
        play.fixed_numbers = converted ? numbers : std::vector<int>{0};
        progression = py::len(settings) >= 3 ? py::object(settings[py::int_(2)])
                                             : py::object(halvern::settings::default_progression());
        interp::print({interp::text("[HLV] Mode=MANUAL | list="), int_list_text(play.fixed_numbers),
                       interp::text(" | progression="), interp::str(progression)});
    }
    play.progression = normalise_progression(progression);
}

}  // namespace halvern::engine
