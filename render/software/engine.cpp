#include "render/software/engine.hpp"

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
        if (v > (UINT64_MAX - d) / 10) return false;
        v = v * 10 + d;
    }
    out = v;
    return true;
}

namespace {
uint64_t process_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
    int n = CPU_COUNT(&set);
    return n > 0 ? static_cast<uint64_t>(n) : 1;
}
}  // namespace

namespace engine {
uint64_t raster_threads() {
    static const uint64_t threads = [] {
        uint64_t v = 0;
        if (parse_count(std::getenv("VINDLE_RASTER_THREADS"), v)) return std::max<uint64_t>(v, 1);
        auto log = vindle::logger("vindle_render_software::engine");
        const uint64_t n = process_cpus();
        log->info("Process CPUs: {} (from {})", n, "available parallelism");
        uint64_t t = 1;
        const char* why = "one CPU";
        if (n == 2) {
            budget::init(2);
            t = 2;
            why = "two CPUs: both rasterize, the second making room for scripts";
        } else if (n >= 3) {
            t = std::min<uint64_t>(n - 1, 8);
            why = "the CPUs but one, at most 8";
        }
        log->info("Raster threads: {} of {} CPUs ({})", t, n, why);
        return t;
    }();
    return threads;
}
}  // namespace engine

namespace qos {
void raise_frame_thread() {}
}  // namespace qos

namespace budget {
void init(uint64_t cpus) {
    uint8_t expected = 0;
    if (!BUDGET.set_up.compare_exchange_strong(expected, 1)) return;
    BUDGET.total.store(cpus);
    vindle::logger("vindle_render_software::engine")
        ->info("CPU budget: {} CPUs, {} tokens while scripts run", cpus, std::max<uint64_t>(cpus > 0 ? cpus - 1 : 0, 1));
}
}  // namespace budget

}  // namespace vindle::render_software
