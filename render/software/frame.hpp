#pragma once
// The values that travel between the backend and its raster thread: the frame
// buffer both share, one frame's job with its plans, and the answer to a job.

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "render/backend.hpp"
#include "render/commands.hpp"

namespace vindle::render_software {

// The largest width whose row byte count fits in 32 bits.
inline constexpr uint32_t MAX_FRAME_WIDTH = 0x1FFFFFFF;
// The largest side the strip rasterizer draws.
inline constexpr uint32_t MAX_STRIP_SIDE = 0xFFFF;

// The finished frame: premultiplied RGBA8, width * 4 bytes a row. Guarded by
// `lock`; the raster thread moves the buffer out while it draws the whole frame
// and puts it back after, so readers take it only after the job's Done.
struct FrameSurface {
    std::mutex lock;
    std::vector<uint8_t> pixels;
    uint32_t width = 1;
    uint32_t height = 1;

    FrameSurface(uint32_t w, uint32_t h) : pixels(size_t{w} * h * 4), width(w), height(h) {}
};

// (x, y, width, height) in target pixels.
using PartRect = std::array<uint32_t, 4>;

// One rectangle to redraw and the commands that may touch it.
struct Part {
    PartRect rect{};
    render::CommandList commands;
};

namespace plan {
struct Unchanged {};
struct Whole {
    render::CommandList commands;
};
struct Parts {
    std::vector<Part> parts;
    bool whole = false;  // the parts are every tile of the frame
};
}  // namespace plan
using Plan = std::variant<plan::Unchanged, plan::Whole, plan::Parts>;

namespace entry_plan {
struct Whole {};
struct Bands {
    std::vector<Part> parts;
};
struct Parts {
    std::vector<Part> parts;
};
struct Copies {};
}  // namespace entry_plan
using EntryPlan = std::variant<entry_plan::Whole, entry_plan::Bands, entry_plan::Parts, entry_plan::Copies>;

struct JobEntry {
    render::BitmapCacheEntry entry;
    EntryPlan plan;
    size_t level = 0;
};

// One frame for the raster thread.
struct Job {
    std::vector<JobEntry> entries;
    Plan plan = plan::Unchanged{};
    uint32_t width = 1;
    uint32_t height = 1;
    render::Color clear{};
    bool antialias = true;
};

// The raster thread's answer to one job.
struct Done {
    std::vector<PartRect> rects;             // regions of the frame rewritten
    std::vector<std::string_view> warnings;  // filters not drawn
    std::optional<std::string> panic;        // only set by the backend
    float time = 0;                          // milliseconds
};

// One drawn part: its rectangle and its pixels (none when not drawn).
struct DrawnPart {
    PartRect rect{};
    std::optional<std::vector<uint8_t>> pixels;
    std::pair<uint32_t, uint32_t> size{0, 0};
};

}  // namespace vindle::render_software
