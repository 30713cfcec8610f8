// The spin history: what the table reported, as numbers the strategy can use.
#include <climits>

#include "common/interp.hpp"
#include "halvern/engine/play_state.hpp"

namespace halvern::engine {

namespace {

constexpr size_t kHistoryLimit = 2000;

// Python's w[-N:] for a list w.
std::vector<int> tail(const std::vector<int> &w, long N) {
    long long start = -static_cast<long long>(N);
    long long size = static_cast<long long>(w.size());
    if (start < 0) {
        start += size;
    }
    if (start < 0) {
        start = 0;
    }
    if (start > size) {
        start = size;
    }
    return std::vector<int>(w.begin() + start, w.end());
}

}  // namespace

SpinResult PlayState::normalize_result(py::handle reported) const {
    // int() of whatever the host reported; a reading that does not convert
    // is the marker -1, never a playable number.
    SpinResult r{py::int_(-1), -1};
    interp::guarded([&] {
        py::object n = interp::to_int(reported);
        std::optional<std::int64_t> v = interp::as_int64(n);
        r.shown = n;
        r.value = v.value_or(LLONG_MIN);  // far outside the wheel either way
    });
    return r;
}

void PlayState::record(const SpinResult &r) {
    recent.push_back(r.value);
    if (recent.size() > kHistoryLimit) {
        recent.erase(recent.begin(), recent.end() - kHistoryLimit);
    }
}

std::vector<int> PlayState::last_window(const std::vector<long long> &hist, long N) {
    std::vector<int> w;
    for (long long v : hist) {
        if (rules::is_number(v)) {
            w.push_back(static_cast<int>(v));
        }
    }
    if (static_cast<long long>(w.size()) >= N) {
        return tail(w, N);
    }
    return w;
}

std::vector<int> PlayState::latest_unique_from_history(const std::vector<long long> &hist, long N) {
    // Newest first, each number at its latest occurrence; the count is
    // tested after an addition, so N <= 0 still yields the latest number.
    std::vector<int> out;
    std::bitset<rules::kPockets> seen;
    for (auto it = hist.rbegin(); it != hist.rend(); ++it) {
        if (!rules::is_number(*it) || seen[*it]) {
            continue;
        }
        seen[*it] = true;
        out.push_back(static_cast<int>(*it));
        if (static_cast<long long>(out.size()) >= N) {
            break;
        }
    }
    return std::vector<int>(out.rbegin(), out.rend());
}

bool PlayState::have_enough_unique_global() const {
    if (!follow_mode) {
        return true;
    }
    std::bitset<rules::kPockets> seen;
    for (long long v : recent) {
        if (rules::is_number(v)) {
            seen[v] = true;
        }
    }
    return static_cast<long>(seen.count()) >= N_unique;
}

}  // namespace halvern::engine
