// Manual mode: back the user's fixed list while armed; after a win or an
// exhausted progression, wait until any number of the list comes up.
#include <algorithm>

#include "common/interp.hpp"
#include "halvern/engine/play_state.hpp"
#include "halvern/engine/values.hpp"

namespace halvern::engine {

void PlayState::manual_step(const SpinResult &r, bool placed_bet, const Stake &stake,
                            const std::vector<int> &play_numbers) {
    if (state == State::Armed) {
        if (placed_bet) {
            settle_bet(r, stake, play_numbers);
        }
        return;
    }
    if (state != State::WaitRepeater) {
        return;
    }
    std::vector<int> fset = fixed_numbers;  // already distinct
    std::sort(fset.begin(), fset.end());
    interp::print({interp::text("[HLV] MANUAL WAIT_REPEATER: r="), interp::str(r.shown), interp::text(" | fset="),
                   int_list_text(fset)});
    if (r.valid() && std::binary_search(fset.begin(), fset.end(), static_cast<int>(r.value))) {
        interp::print(
            {interp::text("[HLV] MANUAL trigger (in list): r="), interp::str(r.shown), interp::text(" -> ARMED")});
        arm();
    }
}

}  // namespace halvern::engine
