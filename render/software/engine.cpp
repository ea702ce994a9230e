/*
 * Settles how many threads rasterize and counts the CPUs that render work holds at once. The
 * thread count comes from the environment switch or, failing that, from the affinity mask, and
 * stays fixed after the first call. On that second road a count of two also sets up the budget,
 * whose slots are claimed with `try_take` and returned with `give_back` while the script flag
 * moves the limit. The shared counters are atomics of one global, so no lock is taken.
 */
#include "render/software/engine.hpp"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cstdlib>

#include "base/log.hpp"

namespace vindle::render_software {

bool parse_count(const char* text, uint64_t& out) {
    if (text == nullptr) return false;
    const char* p = text;
    if (*p == '+') ++p;
    if (*p == '\0') return false;
    uint64_t v = 0;
    for (; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
        uint64_t d = static_cast<uint64_t>(*p - '0');
        // Tests before multiplying, so v * 10 + d cannot wrap: after 1844674407370955161 a final 5
        // still fits 64 bits, a final 6 is refused. On failure `out` keeps its old value.
        if (v > (UINT64_MAX - d) / 10) return false;
        v = v * 10 + d;
    }
    out = v;
    return true;
}

namespace {
auto engine_log() { return vindle::logger("vindle_render_software::engine"); }
}  // namespace

namespace cpus {
uint64_t available() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
    int n = CPU_COUNT(&set);
    return n > 0 ? static_cast<uint64_t>(n) : 1;
}

void log_once() {
    static const bool logged = [] {
        // The query's name is 21 characters, as the log line has always read.
        engine_log()->info("Process CPUs: {} (from {})", available(), "available parallelism");
        return true;
    }();
    (void)logged;
}
}  // namespace cpus

namespace engine {
ThreadChoice choose_threads(const char* switch_text, uint64_t n) {
    ThreadChoice c;
    uint64_t v = 0;
    if (parse_count(switch_text, v)) {
        // A switch of 0 still yields one thread; `reason` stays null on this road.
        c.threads = std::max<uint64_t>(v, 1);
        return c;
    }
    if (n <= 1) {
        c.threads = 1;
        c.reason = "one CPU";
    } else if (n == 2) {
        c.threads = 2;
        c.budget_two = true;
        c.reason = "two CPUs: both rasterize, the second making room for scripts";
    } else {
        // 4 CPUs give 3 threads, 12 give 8.
        c.threads = std::min<uint64_t>(n - 1, 8);
        c.reason = "the CPUs but one, at most 8";
    }
    return c;
}

uint64_t raster_threads() {
    static const uint64_t threads = [] {
        const char* text = std::getenv("VINDLE_RASTER_THREADS");
        uint64_t v = 0;
        // The switch wins outright: no CPU query, no log line, no budget. The count 1 passed here
        // is unused, since the text has already parsed.
        if (parse_count(text, v)) return choose_threads(text, 1).threads;
        cpus::log_once();
        const uint64_t n = cpus::available();
        const ThreadChoice c = choose_threads(nullptr, n);
        if (c.budget_two) budget::init(2);
        engine_log()->info("Raster threads: {} of {} CPUs ({})", c.threads, n, c.reason);
        return c.threads;
    }();
    return threads;
}
}  // namespace engine

namespace qos {
void raise_frame_thread() {
    // Nothing to ask of the system (see the header), and nothing to log: a
    // frame thread may start while the process is exiting, when the loggers
    // are already destroyed. The line is written by `log_once` instead.
}

void log_once() {
    static std::atomic<uint8_t> logged{0};
    // `fetch_or` answers the previous value, so just the first of several racing callers sees 0
    // and logs.
    if ((logged.fetch_or(1) & 1) == 0)
        engine_log()->info("Frame threads run at {}", "the default niceness (no quality-of-service classes)");
}
}  // namespace qos

namespace budget {
void init(uint64_t cpus) {
    uint8_t expected = 0;
    if (!BUDGET.set_up.compare_exchange_strong(expected, 1)) return;
    BUDGET.total.store(cpus);
    engine_log()->info("CPU budget: {} CPUs, {} tokens while scripts run", cpus,
                       std::max<uint64_t>(cpus > 0 ? cpus - 1 : 0, 1));
}

bool on() { return BUDGET.set_up.load() != 0; }

uint64_t limit() {
    const uint64_t total = BUDGET.total.load();
    // With a total of 2, busy scripts leave one slot; a total of 1 also keeps one, so rendering
    // can still advance.
    if (BUDGET.mode.load() == 1) return std::max<uint64_t>(total > 0 ? total - 1 : 0, 1);
    return total;
}

bool swap_script_busy(bool busy) { return BUDGET.mode.exchange(busy ? 1 : 0) == 1; }

bool try_take() {
    uint64_t used = BUDGET.in_use.load();
    const uint64_t lim = limit();
    while (used < lim) {
        // A failed exchange reloads `used`, so the loop condition checks the fresh count against
        // the limit.
        if (BUDGET.in_use.compare_exchange_weak(used, used + 1)) return true;
    }
    return false;
}

void give_back() {
    uint64_t used = BUDGET.in_use.load();
    // Stopping at zero keeps a surplus call from wrapping the unsigned count.
    while (used > 0 && !BUDGET.in_use.compare_exchange_weak(used, used - 1)) {
    }
}
}  // namespace budget

}  // namespace vindle::render_software
