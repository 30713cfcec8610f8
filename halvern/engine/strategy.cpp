// The life of one play: settings, set-up, the wait for the table, the chart,
// the spin loop, and the records handed to the host at the end.
//
// Nothing is caught here: an exception from the host, the chart or the loop
// ends the play at once, and then nothing is recorded or mailed.
#include "halvern/engine/strategy.hpp"

#include "common/interp.hpp"
#include "common/namespace.hpp"
#include "halvern/engine/environment.hpp"
#include "halvern/engine/play_settings.hpp"
#include "halvern/engine/play_state.hpp"

namespace halvern::engine {

namespace {

constexpr double kSettingsPoll = 0.5;
constexpr double kLightPoll = 0.1;
constexpr int kBetweenNotices = 7;  // seconds

// The saved form, used by one play only: the file is emptied once read. A
// play started before the host saved anything waits for it, and a file
// caught half-written is read again rather than taken as settings.
py::object acquire_settings(const interp::Namespace &ns, const py::object &time) {
    py::object file_path = ns.get("os").attr("path").attr("join")(settings_folder(ns), "form_data.txt");
    auto read = [&] { return ns.get("read_data_from_file")(file_path); };
    auto empty_file = [&] { interp::builtin("open")(file_path, "w").attr("close")(); };

    py::object data = read();
    empty_file();
    if (data.is_none()) {
        do {
            time.attr("sleep")(kSettingsPoll);
            try {
                data = read();
            } catch (py::error_already_set &err) {
                if (!err.matches(PyExc_ValueError)) {
                    throw;
                }
                data = py::none();
            }
        } while (data.is_none());
        empty_file();
    }
    return ns.get("process_halvern_data")(data);
}

// While the host reports its light state, the table is muted and the user
// told twice; then the play only waits for it to clear.
void wait_while_light(const PlayState &play) {
    bool mute_called = false;
    bool message_told = false;
    while (interp::truthy(play.host("is_light")(play.casino, play.table))) {
        if (!mute_called) {
            play.host("mute")(play.casino, play.table);
            mute_called = true;
        }
        if (!message_told) {
            play.host("speak_message")();
            play.sleep(kBetweenNotices);
            play.host("speak_message")();
            message_told = true;
        }
        play.sleep(kLightPoll);
    }
}

py::str outcome_of(const PlayState &play) {
    if (interp::ge(play.balance, play.initial_balance + play.goal)) {
        return py::str("Won");
    }
    if (interp::lt(play.balance, play.initial_balance - play.max_loss)) {
        return py::str("Lost");
    }
    if (interp::eq(play.balance, play.initial_balance)) {
        return py::str("Tied");
    }
    // Ended by a pre-bet guard (loss floor or table maximum) off the start.
    return py::str("Table Limit");
}

void end_play(PlayState &play, const PlayArguments &args, const py::object &datetime) {
    play.spins.append(py::int_(play.spin - 1));
    play.balances.append(play.balance);
    if (play.live_stats) {
        play.update_graph(py::int_(0));
    }
    py::str outcome = outcome_of(play);

    py::object elapsed = play.time.attr("time")() - play.start_time;
    py::object total_time = play.host("format_time")(interp::to_int(elapsed));
    py::object formatted_date = datetime.attr("now")().attr("date")().attr("strftime")("%d/%m/%Y");

    play.host("save_balance")(play.spins);
    play.host("save_balance")(play.balances);
    py::list record;
    for (py::handle item : {formatted_date, play.casino, py::object(play.label), play.base_unit, play.initial_balance,
                            play.goal, play.balance, py::object(outcome), total_time}) {
        record.append(item);
    }
    play.host("save_data")(record);
    play.host("send_email")(play.casino, play.table, args.to_addr, outcome, play.currency, play.base_unit,
                            play.initial_balance, play.balance, play.goal, total_time, play.label,
                            py::arg("from_addr") = report_sender(play.ns));
    if (play.live_stats) {
        play.live_graph.attr("run")();
    }
}

}  // namespace

py::object halvern_strategy(const interp::Namespace &ns, const PlayArguments &args) {
    py::object time = interp::import_module("time");
    py::object datetime = interp::import_module("datetime").attr("datetime");

    py::object number = args.number;
    if (interp::eq(number, py::int_(0))) {
        number = acquire_settings(ns, time);
    }

    PlayState play(ns, time);
    play.casino = args.casino;
    play.table = args.table;
    play.currency = args.currency;
    play.version = args.version;
    play.base_unit = args.base_unit;
    interpret_settings(play, number);

    play.start_time = time.attr("time")();
    play.initial_balance = interp::round2(args.initial_balance);
    play.balance = play.initial_balance;
    play.goal = interp::round2(args.goal);
    play.max_loss = interp::round2(args.max_loss);
    // Manual mode bets on its list from the first spin it can.
    play.state = play.follow_mode ? State::WaitUniques : State::Armed;

    wait_while_light(play);

    play.live_stats = interp::truthy(args.liveStats);
    if (play.live_stats) {
        py::object live_graph_class = ns.get("Live_Graph").attr("LiveGraph");
        play.live_graph = live_graph_class("Live Stats", play.label, "assets/Wheelhand_logo.ico", play.initial_balance);
        py::list first_spin, first_balance;
        first_spin.append(py::int_(0));
        first_balance.append(play.initial_balance);
        play.live_graph.attr("update_graph")(play.label, first_spin, first_balance, 0);
        play.live_graph.attr("keep_alive")();
    }

    play.recent.clear();
    if (!play.follow_mode && play.fixed_numbers.empty()) {
        // Nothing could ever be bet, and nothing would end the play.
        interp::print(py::str("[HLV] Manual list is empty: no number to play; ending the play."));
    } else {
        play.run_spin_loop();
    }
    end_play(play, args, datetime);
    return py::none();
}

}  // namespace halvern::engine
