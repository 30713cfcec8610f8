// One play at the table: everything that lives from one spin to the next.
//
// A play state is created by each call of Halvern_Strategy and dies with it.
// Money values, the host's identifiers and the time module stay interpreter
// objects (an int balance stays an int until a float stake touches it);
// roulette numbers, counters and the progression are plain C++ once they have
// been read from the settings.
#pragma once

#include <pybind11/pybind11.h>

#include <bitset>
#include <cstddef>
#include <optional>
#include <vector>

#include "common/namespace.hpp"
#include "common/rules/game.hpp"
#include "common/rules/stakes.hpp"

namespace halvern::engine {

namespace py = pybind11;

enum class State { WaitUniques, Armed, WaitRepeater, GatherFromRepeater };

// The state's name as the status lines show it.
const char *state_name(State state);

// A winning number as the table reported it, after int(): the int itself for
// the messages, and its value for the strategy (-1 for a reading that did not
// convert; any value outside 0..36 is never played).
struct SpinResult {
    py::object shown;
    long long value;
    bool valid() const { return rules::is_number(value); }
};

// The stake of one pass.
using rules::Stake;

struct PlayState {
    PlayState(interp::Namespace module_ns, py::object time_module)
        : ns(std::move(module_ns)), time(std::move(time_module)) {}

    interp::Namespace ns;

    // Read by the play operations (history, placement, dummies); only the
    // strategy body assigns them.
    py::object casino, table, currency, version;
    py::object initial_balance, max_loss, balance;
    py::object time;
    bool follow_mode = true;
    long N_unique = 0;              // automatic mode only
    std::vector<long long> recent;  // every result read, oldest first

    // The strategy body's own.
    py::object goal, base_unit;
    std::vector<double> progression;  // every multiplier > 0, never empty
    std::vector<int> fixed_numbers;   // manual mode's list
    State state = State::WaitUniques;
    size_t step_idx = 0;
    long spin = 1;
    py::list spins, balances;  // the graph's series
    std::vector<int> gather_list;
    std::bitset<rules::kPockets> gather_set;
    std::optional<std::vector<int>> armed_fixed_set;
    long wait_cycles_no_real_bet = 0;
    py::object pending_dummy_total = py::float_(0.0);
    py::str label{"Halvern"};
    py::object start_time;
    bool live_stats = false;
    py::object live_graph;

    // Host operations, looked up on the module bound as Wheelhand now.
    template <std::size_t N>
    py::object host(const char (&operation)[N]) const {
        return interp::attr(ns.get("Wheelhand"), operation);
    }
    void sleep(double seconds) const { interp::attr(time, "sleep")(seconds); }
    void sleep(int seconds) const { interp::attr(time, "sleep")(seconds); }

    // Spin history.
    SpinResult normalize_result(py::handle reported) const;
    static std::vector<int> last_window(const std::vector<long long> &hist, long N);
    static std::vector<int> latest_unique_from_history(const std::vector<long long> &hist, long N);
    bool have_enough_unique_global() const;
    void record(const SpinResult &r);

    // Bet placement.
    bool per_number_limit_ok(py::handle stake_per_number) const;
    void place_numbers_optimized(py::handle total_amount, const std::vector<int> &numbers) const;

    // Dummy chips on passes without a real bet.
    void place_dummy_coin() const;
    py::object place_wait_dummy_double_streets() const;

    // Staking and accounting.
    Stake stake_for(size_t K) const;
    bool pre_bet_guard_stops(const Stake &stake) const;
    void place_real_bet(const Stake &stake, const std::vector<int> &play_numbers);
    void handle_dummies();
    void settle_dummy(const SpinResult &r);
    void settle_bet(const SpinResult &r, const Stake &stake, const std::vector<int> &play_numbers);
    bool end_check_stops() const;

    // State machines and the loop.
    void arm();
    void automatic_step(const SpinResult &r, bool placed_bet, const Stake &stake, const std::vector<int> &play_numbers);
    void manual_step(const SpinResult &r, bool placed_bet, const Stake &stake, const std::vector<int> &play_numbers);
    void seed_history();
    void run_spin_loop();
    void update_graph(py::handle current_bet) const;
};

}  // namespace halvern::engine
