// Chips placed while the strategy has nothing to bet: the table keeps seeing
// activity, and the double-street cover costs nothing unless zero comes up.
#include "common/interp.hpp"
#include "common/rules/game.hpp"
#include "common/rules/stakes.hpp"
#include "halvern/engine/play_state.hpp"

namespace halvern::engine {

void PlayState::place_dummy_coin() const {
    // Whatever fails here must not interrupt the play: the coin is only a
    // gesture, and nothing has been staked for it.
    interp::guarded([&] {
        py::object chips = host("get_base_units")(casino, table, currency);
        py::object min_chip = interp::truthy(chips) ? py::object(chips[py::int_(0)]) : py::object(py::float_(0.1));
        host("click_at_base_unit")(casino, table, currency, min_chip, balance, initial_balance, version);
        host("click_on_black")(casino, table);
        sleep(0.1);
        host("click_at_undo")(casino, table, balance, initial_balance);
    });
}

py::object PlayState::place_wait_dummy_double_streets() const {
    return interp::guarded(
        [&]() -> py::object {
            py::object chips = host("get_base_units")(casino, table, currency);
            py::object min_chip = interp::truthy(chips) ? py::object(chips[py::int_(0)])
                                                        : py::object(py::float_(rules::kFallbackDummyChip));
            py::object total_amt = rules::double_streets_stake(min_chip);
            if (interp::lt(balance - total_amt, initial_balance - max_loss)) {
                interp::print({interp::text("[HLV] Skip DS dummy (risk guard). Need "), interp::str(total_amt),
                               interp::text(", balance="), interp::str(balance)});
                return py::float_(0.0);
            }
            host("click_at_base_unit")(casino, table, currency, min_chip, balance, initial_balance, version);
            for (int ds : rules::kDoubleStreetRows) {
                host("click_on_six")(casino, table, ds);
                sleep(0.05);
            }
            interp::print({interp::text("[HLV] WAIT 10-cycles: placed DS dummy @chip="), interp::str(min_chip),
                           interp::text(" total="), interp::str(total_amt)});
            return total_amt;
        },
        [](py::handle error) -> py::object {
            // Chips already on the table are not accounted: the loop only ever
            // settles what this returns.
            interp::print({interp::text("[HLV] DS dummy placement failed: "), interp::str(error)});
            return py::float_(0.0);
        });
}

}  // namespace halvern::engine
