// Automatic mode: back the latest distinct numbers; after a win or an
// exhausted progression, wait for a number that repeats within the recent
// window and gather a fresh set of distinct numbers starting from it.
#include "common/interp.hpp"
#include "halvern/engine/play_state.hpp"
#include "halvern/engine/values.hpp"

namespace halvern::engine {

void PlayState::arm() {
    state = State::Armed;
    step_idx = 0;
    wait_cycles_no_real_bet = 0;
}

void PlayState::automatic_step(const SpinResult &r, bool placed_bet, const Stake &stake,
                               const std::vector<int> &play_numbers) {
    switch (state) {
    case State::WaitUniques:
        if (have_enough_unique_global()) {
            arm();
            interp::print({interp::text("[HLV] WAIT_UNIQUES -> ARMED (have N uniques)")});
        }
        break;

    case State::Armed:
        // A gathered list is backed in one pass at most, bet or no bet.
        if (armed_fixed_set) {
            interp::print({interp::text("[HLV] First ARMED spin used gathered list; clearing fixed set.")});
            armed_fixed_set.reset();
        }
        if (placed_bet) {
            settle_bet(r, stake, play_numbers);
        }
        break;

    case State::WaitRepeater: {
        std::vector<long long> before(recent.begin(), recent.end() - 1);
        std::vector<int> prev_window = last_window(before, N_unique);
        const long keep = N_unique - 1;
        if (static_cast<long>(prev_window.size()) >= keep && keep > 0) {
            prev_window.erase(prev_window.begin(), prev_window.end() - keep);
        }
        interp::print({interp::text("[HLV] WAIT_REPEATER | prev_window="), int_list_text(prev_window),
                       interp::text(" | r="), interp::str(r.shown)});
        bool repeater = false;
        for (int v : prev_window) {
            repeater = repeater || v == r.value;
        }
        if (repeater) {
            interp::print({interp::text("[HLV] repeater occurred: r="), interp::str(r.shown), interp::text(" in set")});
            state = State::GatherFromRepeater;
            gather_list = {static_cast<int>(r.value)};
            gather_set.reset();
            gather_set[r.value] = true;
            wait_cycles_no_real_bet = 0;
            interp::print({interp::text("[HLV] GATHER start from repeater: gather_list="), int_list_text(gather_list)});
        }
        break;
    }

    case State::GatherFromRepeater:
        if (r.valid() && !gather_set[r.value]) {
            gather_set[r.value] = true;
            gather_list.push_back(static_cast<int>(r.value));
            interp::print({interp::text("[HLV] GATHER add: "), interp::str(r.shown), interp::text(" -> gather_list="),
                           int_list_text(gather_list)});
        } else {
            interp::print({interp::text("[HLV] GATHER dup/ignored: "), interp::str(r.shown),
                           interp::text(" | gather_list="), int_list_text(gather_list)});
        }
        if (static_cast<long>(gather_list.size()) >= N_unique) {
            interp::print(
                {interp::text("[HLV] GATHER complete -> ARMED with gathered set "), int_list_text(gather_list)});
            state = State::Armed;
            step_idx = 0;
            armed_fixed_set = gather_list;
            gather_list.clear();
            gather_set.reset();
            wait_cycles_no_real_bet = 0;
        }
        break;
    }
}

}  // namespace halvern::engine
