#pragma once
// Process-wide facts of the software renderer that the CPU filters read: the
// raster thread count, the per-thread recoverable-work flag, the frame-thread
// scheduling class and the CPU budget shared by band threads and filters.

#include <atomic>
#include <cstdint>

namespace vindle::render_software {

namespace engine {
// The number of raster band threads, decided on the first call
// (VINDLE_RASTER_THREADS, else from the CPU count); at least 1.
uint64_t raster_threads();

// Set to true by every filter pool thread when it starts.
inline thread_local bool RECOVERABLE = false;
}  // namespace engine

namespace qos {
// Raises the calling thread to the frame-thread scheduling class. On Linux an
// unprivileged thread cannot raise its priority, so this only notes the thread.
void raise_frame_thread();
}  // namespace qos

namespace budget {
// The process-wide budget of CPUs that render work may use at once. Until
// `set_up` is set no limit applies and nothing is counted. In mode 1 the usable
// total is total - 1, but at least 1.
struct Budget {
    std::atomic<uint64_t> total{0};
    std::atomic<uint64_t> in_use{0};
    std::atomic<uint8_t> set_up{0};
    std::atomic<uint8_t> mode{0};
};
inline Budget BUDGET;

// Sets the budget up with `cpus` CPUs; only the first call takes effect.
void init(uint64_t cpus);
}  // namespace budget

// Parses an unsigned decimal switch value: an optional leading '+', digits
// only, within 64 bits.
bool parse_count(const char* text, uint64_t& out);

}  // namespace vindle::render_software
