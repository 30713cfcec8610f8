// The spin loop: seed the history from the table's display, then pass after
// pass choose the numbers, bet (or place the dummy chips) while bets are
// accepted, read the result once the spin is decided, and step the state
// machine, until a stop condition ends the play.
//
// The loop keeps no memory of having bet in the current betting window: that
// a window sees one bet and a result is read once rests on the host's
// can_I_bet and bet_time_closed answering truthy only in their phase.
#include "common/interp.hpp"
#include "common/rules/game.hpp"
#include "halvern/engine/play_state.hpp"
#include "halvern/engine/values.hpp"

namespace halvern::engine {

namespace {

constexpr double kAfterClosePause = 0.2;
}  // namespace

const char *state_name(State state) {
    switch (state) {
    case State::WaitUniques: return "WAIT_UNIQUES";
    case State::Armed: return "ARMED";
    case State::WaitRepeater: return "WAIT_REPEATER";
    case State::GatherFromRepeater: return "GATHER_FROM_REPEATER";
    }
    return "";
}

void PlayState::update_graph(py::handle current_bet) const {
    live_graph.attr("update_graph")(label, spins, balances, current_bet);
    live_graph.attr("keep_alive")();
}

void PlayState::seed_history() {
    // The displayed results enter oldest first; the newest is read once more
    // in case a spin was decided meanwhile, and kept only when it differs.
    py::object last_seeded;
    if (interp::truthy(host("bet_time_closed")(casino, table))) {
        sleep(kAfterClosePause);
        if (interp::truthy(host("can_I_bet")(casino, table))) {
            for (int position = rules::kDisplayedResults; position >= 1; --position) {
                SpinResult r = normalize_result(host("result_check")(casino, table, position));
                record(r);
                last_seeded = r.shown;
            }
        }
    }
    if (interp::truthy(host("bet_time_closed")(casino, table))) {
        sleep(kAfterClosePause);
        if (interp::truthy(host("can_I_bet")(casino, table))) {
            SpinResult r = normalize_result(host("result_check")(casino, table, 1));
            if (recent.empty() || interp::ne(last_seeded, r.shown)) {
                record(r);
            }
        }
    }
    if (follow_mode && state == State::WaitUniques && have_enough_unique_global()) {
        arm();
        interp::print({interp::text("[HLV] Seed -> enough uniques, state="), py::str(state_name(state))});
    }
}

void PlayState::run_spin_loop() {
    seed_history();
    for (;;) {
        std::vector<int> play_numbers;
        if (state == State::Armed) {
            if (armed_fixed_set) {
                play_numbers = *armed_fixed_set;
            } else if (follow_mode) {
                play_numbers = latest_unique_from_history(recent, N_unique);
            } else {
                play_numbers = fixed_numbers;
            }
        }
        const size_t K = play_numbers.size();
        const bool betting = state == State::Armed && K > 0;
        const Stake stake = stake_for(K);

        long window = follow_mode ? N_unique : std::max<long>(5, static_cast<long>(fixed_numbers.size()));
        std::vector<int> raw_window = last_window(recent, window);
        interp::print({interp::text("[HLV] Spin="), int_text(spin), interp::text(" | state="),
                       py::str(state_name(state)), interp::text(" | step="), int_text(step_idx), interp::text("/"),
                       int_text(static_cast<long>(progression.size()) - 1), interp::text(" | stake_per_nb="),
                       interp::str(stake.per_number)});
        interp::print({interp::text("set="), int_list_text(std::vector<int>(raw_window.rbegin(), raw_window.rend()))});

        if (betting && pre_bet_guard_stops(stake)) {
            return;
        }

        bool placed_bet = false;
        if (interp::truthy(host("can_I_bet")(casino, table))) {
            spins.append(py::int_(spin - 1));
            balances.append(balance);
            if (live_stats) {
                update_graph(betting ? py::object(stake.total) : py::object(py::float_(0.0)));
            }
            if (betting) {
                place_real_bet(stake, play_numbers);
                placed_bet = true;
            } else {
                handle_dummies();
            }
        }

        if (interp::truthy(host("bet_time_closed")(casino, table))) {
            sleep(kAfterClosePause);
            if (interp::truthy(host("can_I_bet")(casino, table))) {
                ++spin;
                SpinResult r = normalize_result(host("result_check")(casino, table, 1));
                record(r);
                interp::print({interp::text("[HLV] Result r="), interp::str(r.shown)});
                settle_dummy(r);
                if (follow_mode) {
                    automatic_step(r, placed_bet, stake, play_numbers);
                } else {
                    manual_step(r, placed_bet, stake, play_numbers);
                }
            }
        }

        if (end_check_stops()) {
            return;
        }
    }
}

}  // namespace halvern::engine
