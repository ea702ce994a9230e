/*
 * Keeps phase totals and a nesting depth in thread-local storage, so threads never share a counter
 * and no lock is needed. Scope objects move the depth and feed add(), which is the one place that
 * raises a total.
 */
#include "core/phase_timer.hpp"

#include "base/fatal.hpp"

namespace vindle::phase_timer {

namespace {

struct ThreadTimes {
    uint32_t depth = 0;
    std::array<Total, PHASE_COUNT> totals{};
};

ThreadTimes& times() {
    thread_local ThreadTimes t;
    return t;
}

}  // namespace

void add(Phase phase, std::chrono::nanoseconds elapsed) {
    Total& total = times().totals[static_cast<size_t>(phase)];
    std::chrono::nanoseconds::rep sum;
    if (__builtin_add_overflow(total.duration.count(), elapsed.count(), &sum) || total.count == UINT64_MAX)
        fatal("overflow when adding durations");
    total.duration = std::chrono::nanoseconds(sum);
    ++total.count;
}

Total total(Phase phase) { return times().totals[static_cast<size_t>(phase)]; }
std::array<Total, PHASE_COUNT> totals() { return times().totals; }
uint32_t depth() { return times().depth; }
void reset() { times().totals = {}; }

// The depth is read before the body raises it; the other way round no scope would ever count as
// outermost.
Scope::Scope(Phase phase) : phase_(phase), outermost_(times().depth == 0) {
    ++times().depth;
    if (outermost_) start_ = std::chrono::steady_clock::now();
}

Scope::~Scope() {
    --times().depth;
    if (outermost_) add(phase_, std::chrono::steady_clock::now() - start_);
}

}  // namespace vindle::phase_timer
