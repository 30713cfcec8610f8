// The money rules: stakes, the guards that refuse them, debits and payouts,
// the double-street dummy's accounting and the checks that end the play.
//
// The balance is the strategy's own bookkeeping, never read from the table,
// and is re-rounded with round(x, 2) after every change. The loss floor and
// the goal line are compared unrounded.
#include "common/interp.hpp"
#include "common/rules/game.hpp"
#include "common/rules/stakes.hpp"
#include "halvern/engine/play_state.hpp"
#include "halvern/engine/values.hpp"

namespace halvern::engine {

Stake PlayState::stake_for(size_t K) const { return rules::stake_of(base_unit, progression[step_idx], K); }

bool PlayState::pre_bet_guard_stops(const Stake &stake) const {
    if (interp::lt(balance - stake.total, initial_balance - max_loss)) {
        return true;  // would go below the loss floor; landing on it is allowed
    }
    if (interp::ge(balance, initial_balance + goal)) {
        return true;
    }
    return !per_number_limit_ok(stake.per_number);
}

void PlayState::place_real_bet(const Stake &stake, const std::vector<int> &play_numbers) {
    place_numbers_optimized(stake.total, play_numbers);
    // Debited only once the placement has returned: a placement that raised
    // never reaches the bookkeeping.
    balance = interp::round2(balance - stake.total);
    wait_cycles_no_real_bet = 0;
    interp::print({interp::text("[HLV] Bet placed on "), int_list_text(play_numbers), interp::text(" | total="),
                   interp::str(stake.total)});
}

void PlayState::handle_dummies() {
    place_dummy_coin();
    ++wait_cycles_no_real_bet;
    if (wait_cycles_no_real_bet >= rules::kDummyThreshold && interp::eq(pending_dummy_total, py::float_(0.0))) {
        py::object amt = place_wait_dummy_double_streets();
        if (interp::gt(amt, py::float_(0.0))) {
            balance = interp::round2(balance - amt);
            pending_dummy_total = amt;
            wait_cycles_no_real_bet = 0;
        }
        // Otherwise tried again on the next pass without a real bet.
    }
}

void PlayState::settle_dummy(const SpinResult &r) {
    if (!interp::gt(pending_dummy_total, py::float_(0.0))) {
        return;
    }
    if (r.value == 0) {
        interp::print({interp::text("[HLV] Dummy zero loss kept: -"), interp::str(pending_dummy_total)});
    } else {
        balance = interp::round2(balance + pending_dummy_total);
        interp::print({interp::text("[HLV] Dummy refund (non-zero): +"), interp::str(pending_dummy_total)});
    }
    pending_dummy_total = py::float_(0.0);
}

void PlayState::settle_bet(const SpinResult &r, const Stake &stake, const std::vector<int> &play_numbers) {
    const bool automatic = follow_mode;
    bool won = false;
    for (int nb : play_numbers) {
        won = won || nb == r.value;
    }
    if (won) {
        // Only the winning number returns its stake; the others stay lost.
        py::object payout = rules::straight_win(stake.per_number);
        balance = interp::round2(balance + interp::round2(payout));
        interp::print({py::str(automatic ? "[HLV] WIN, payout=" : "[HLV] MANUAL WIN, payout="), interp::str(payout),
                       interp::text(", balance="), interp::str(balance)});
        step_idx = 0;
        state = State::WaitRepeater;
        wait_cycles_no_real_bet = 0;
        interp::print({py::str(automatic ? "[HLV] -> WAIT_REPEATER (auto)"
                                         : "[HLV] -> WAIT_REPEATER (manual, trigger=any in fixed list)")});
        return;
    }
    if (step_idx + 1 < progression.size()) {
        ++step_idx;
        interp::print({py::str(automatic ? "[HLV] LOSS: advance step -> " : "[HLV] MANUAL LOSS: advance step -> "),
                       int_text(step_idx)});
        return;
    }
    interp::print(
        {py::str(automatic ? "[HLV] LOSS at last step -> WAIT_REPEATER (auto)"
                           : "[HLV] MANUAL LOSS at last step -> WAIT_REPEATER (manual, trigger=any in fixed list)")});
    step_idx = 0;
    state = State::WaitRepeater;
    wait_cycles_no_real_bet = 0;
}

bool PlayState::end_check_stops() const {
    return interp::lt(balance, initial_balance - max_loss) || interp::ge(balance, initial_balance + goal);
}

}  // namespace halvern::engine
