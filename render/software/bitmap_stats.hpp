#pragma once
// Bitmap statistics of the software renderer: every SoftBitmap carries the
// Origin it was made from and, while VINDLE_BITMAP_STATS is on, the process
// gathers the peak bytes held per origin and how often bitmaps are used again
// after idle gaps of 2, 10 and 60 seconds (and the bytes such bitmaps hold).
// Totals only grow; they are reported when a renderer is dropped.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "render/backend.hpp"
#include "render/commands.hpp"
#include "render/software/bitmap/soft_bitmap.hpp"

namespace vindle::render_software::bitmap_stats {

// Idle gaps (ms) that count a reuse, one column each.
inline constexpr std::array<uint64_t, 3> GAPS_MS{2000, 10000, 60000};

inline std::atomic<uint64_t> FRAMES{0};
inline std::array<std::atomic<uint64_t>, 4> PEAK{};
inline std::atomic<uint64_t> PEAK_TOTAL{0};
inline std::array<std::array<std::atomic<uint64_t>, 3>, 4> REUSES{};
inline std::array<std::array<std::atomic<uint64_t>, 3>, 4> REUSE_BYTES{};

// Whether the statistics are gathered: the render model's switch, unless a
// test has set it.
bool on();
// Tests: 1 forces the statistics on, 0 off, -1 back to the switch.
void set_on_for_test(int value);

// The "Swf", "Runtime", "Cache", "Text" debug text of an origin.
const char* origin_name(Origin origin);

// Wraps a new bitmap in its shared handle; while on, also remembers it (weakly)
// in this thread's list of live bitmaps.
render::BitmapHandle track(std::shared_ptr<SoftBitmap> bitmap);
// Notes one use of the bitmap at `now` (statistics clock): swaps its
// last_use and counts the reuse columns its idle gap reaches.
void note_use(SoftBitmap& bitmap, uint64_t now);
// Notes a frame: counts it, samples the live bitmaps' bytes on every eighth
// frame (the first included), then notes every software bitmap the frame and
// its cache entries draw.
void touch_frame(const render::CommandList& commands, const std::vector<render::BitmapCacheEntry>& entries);
// touch_frame at a given clock reading (the clock is the caller's).
void touch_frame_at(const render::CommandList& commands, const std::vector<render::BitmapCacheEntry>& entries,
                    uint64_t now);
// Notes every software bitmap the commands draw, nested lists included; other
// renderers' handles are passed over.
void touch_commands(const render::CommandList& commands, uint64_t now);

// One line per origin: peak bytes, reuse counts and bytes per gap.
std::vector<std::string> report_lines();
// Logs report_lines at info level (when on).
void report();

}  // namespace vindle::render_software::bitmap_stats
