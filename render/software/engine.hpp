#pragma once
// Process-wide facts of the software renderer: the raster thread count, the
// frame-thread scheduling class, the CPU count line and the CPU budget shared
// by the raster thread, the band threads and the filter threads.

#include <atomic>
#include <cstdint>

namespace vindle::render_software {

namespace engine {
// The number of raster threads, decided on the first call
// (VINDLE_RASTER_THREADS, else from the CPU count); at least 1.
uint64_t raster_threads();

// The decision itself, for a given switch text and CPU count (no logging of the
// switch road; the CPU road logs as `raster_threads` does). Exposed for tests.
struct ThreadChoice {
    uint64_t threads = 1;
    bool budget_two = false;       // set the budget up for two CPUs
    const char* reason = nullptr;  // null when the switch decided
};
ThreadChoice choose_threads(const char* switch_text, uint64_t cpus);

// Set to true by every filter pool thread when it starts.
inline thread_local bool RECOVERABLE = false;
}  // namespace engine

namespace cpus {
// The number of CPUs this process may run on (sched_getaffinity); 1 when the
// system cannot say.
uint64_t available();
// Logs the CPU count once per process.
void log_once();
}  // namespace cpus

namespace qos {
// Called first by every frame thread (the raster thread, the band threads and
// the filter threads). Linux has no quality-of-service classes, and an
// unprivileged thread may not raise its own priority (a lower nice value), so
// frame threads keep the default niceness. It touches no process-wide state
// (no logging): frame threads can outlive `main`.
void raise_frame_thread();
// Logs the frame threads' scheduling choice once per process; called by the
// thread that starts frame threads, before it starts them.
void log_once();
}  // namespace qos

namespace budget {
// The process-wide budget of CPUs that render work may use at once. Until
// `set_up` is set no limit applies and nothing is counted.
//  - total:   the CPU count the budget was set up with;
//  - in_use:  threads now rasterizing under the budget;
//  - set_up:  1 once `init` ran;
//  - mode:    1 while scripts run (the player's "script busy" flag): the limit
//             is then total - 1, but at least 1.
struct Budget {
    std::atomic<uint64_t> total{0};
    std::atomic<uint64_t> in_use{0};
    std::atomic<uint8_t> set_up{0};
    std::atomic<uint8_t> mode{0};
};
inline Budget BUDGET;

// Budget slots the calling thread holds for a whole job (the raster thread).
inline thread_local uint32_t FORCED = 0;

// Sets the budget up with `cpus` CPUs; only the first call takes effect.
void init(uint64_t cpus);
bool on();
// The present limit of `in_use`.
uint64_t limit();
// Swaps the "scripts busy" flag, answering the old value.
bool swap_script_busy(bool busy);
// Tries once to take a slot (in_use + 1 while below the limit).
bool try_take();
void give_back();
}  // namespace budget

// Parses an unsigned decimal switch value: an optional leading '+', digits
// only, within 64 bits.
bool parse_count(const char* text, uint64_t& out);

}  // namespace vindle::render_software
