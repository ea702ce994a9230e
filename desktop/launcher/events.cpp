/*
 * Keeps the record of games being started, so that one URL is not started twice and a start that
 * never finishes runs out. begin adds an entry and hands out its id, end removes it by that id,
 * and expire drops overdue entries and tells the loop how long it may sleep.
 */
#include "desktop/launcher/events.hpp"

#include <algorithm>

namespace vindle::desktop::launcher {

const char* name(LauncherEvent::Kind kind) {
    switch (kind) {
#define VINDLE_X(n) \
    case LauncherEvent::Kind::n: return #n;
        VINDLE_LAUNCHER_EVENTS(VINDLE_X)
#undef VINDLE_X
    }
    // Reached only by a value outside the enum, since the macro makes a case for each kind.
    return "?";
}

std::optional<uint64_t> Starting::begin(const std::string& url, std::chrono::steady_clock::time_point now) {
    if (std::any_of(games_.begin(), games_.end(), [&](const StartingGame& g) { return g.url == url; }))
        return std::nullopt;
    // Counting up before use makes the first id 1, so 0 is not handed out.
    ++last_id_;
    games_.push_back({url, now + TIMEOUT, last_id_});
    return last_id_;
}

std::optional<std::string> Starting::end(uint64_t id) {
    auto it = std::find_if(games_.begin(), games_.end(), [&](const StartingGame& g) { return g.id == id; });
    // An id that has expired or ended already is simply not found, so a late end does no harm.
    if (it == games_.end()) return std::nullopt;
    std::string url = std::move(it->url);
    games_.erase(it);
    return url;
}

std::vector<StartingGame> Starting::take_expired(std::chrono::steady_clock::time_point now) {
    std::vector<StartingGame> out;
    // Stable, so both the games that stay and those taken out keep their starting order.
    auto keep = std::stable_partition(games_.begin(), games_.end(),
                                      [&](const StartingGame& g) { return g.deadline > now; });
    out.assign(std::make_move_iterator(keep), std::make_move_iterator(games_.end()));
    games_.erase(keep, games_.end());
    return out;
}

std::optional<std::chrono::steady_clock::time_point> Starting::earliest_deadline() const {
    std::optional<std::chrono::steady_clock::time_point> best;
    for (const auto& g : games_)
        if (!best || g.deadline < *best) best = g.deadline;
    return best;
}

std::optional<std::chrono::milliseconds> Starting::expire(
    std::chrono::steady_clock::time_point now, const std::function<void(const StartingGame&)>& ended) {
    for (const auto& g : take_expired(now)) ended(g);
    // Read after the callbacks, so a game that `ended` starts or ends is counted.
    auto next = earliest_deadline();
    if (!next) return std::nullopt;
    // Rounding down would turn 0.4 ms into 0 and wake the loop before the deadline; rounding up
    // gives 1 ms.
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - now);
    return std::max(wait, std::chrono::milliseconds(1));
}

}  // namespace vindle::desktop::launcher
