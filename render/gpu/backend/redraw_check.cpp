// Redraw checks and pixel comparisons of textures.

#include "render/gpu/backend/redraw_check.hpp"

#include <fmt/format.h>

#include <cstring>

#include "base/fatal.hpp"
#include "base/log.hpp"
#include "render/gpu/backend/render_backend.hpp"

namespace vindle::render::gpu {

namespace {
// Checks a partly redrawn frame by drawing it a second time in full and comparing the two pixel by
// pixel, and measures how far two bitmaps differ. A check has two halves: `record` adds the full
// drawing and two texture-to-buffer copies to the frame, and `passes` later maps both buffers and
// compares them. The frame's encoder has to be submitted between the two, since `passes` submits
// nothing itself. `differing_pixels` takes a separate path through `read_region`, which submits
// its own copy and waits for it.
constexpr const char* REDRAW_CHECK_LOG_TARGET = "vindle_render_gpu::backend";
std::atomic<bool> UNCHECKED_WARNED{false};

// Maps a read-back buffer after the queue is done with it; none when mapping failed.
std::optional<std::vector<uint8_t>> map_all(vgpu::Device& device, vgpu::Buffer& buffer, uint64_t size) {
    // Each positive count makes one call report failure before the buffer is touched, so the
    // unread path of `passes` can be exercised on a working device.
    if (FAIL_NEXT_CHECK_READBACKS.load() > 0) {
        FAIL_NEXT_CHECK_READBACKS.fetch_sub(1);
        return std::nullopt;
    }
    bool mapped = false;
    // The callback writes to a local by reference, and the blocking poll below is what lets it run
    // before `mapped` is read.
    buffer.map_async(vgpu::MapMode::Read, 0, size,
                     [&](vgpu::MapStatus s) { mapped = s == vgpu::MapStatus::Success; });
    device.poll(true);
    if (!mapped) return std::nullopt;
    auto bytes = buffer.mapped_range(0, size);
    // The bytes are copied out because the mapped range is no longer valid after `unmap`.
    std::vector<uint8_t> out(bytes.begin(), bytes.end());
    buffer.unmap();
    return out;
}

// Gives "[]" for no regions; the doubled braces in the format string print as single ones.
std::string regions_text(const std::vector<PixelRegion>& regions) {
    std::string out = "[";
    for (size_t i = 0; i < regions.size(); ++i) {
        const auto& r = regions[i];
        out += fmt::format("{}PixelRegion {{ x_min: {}, y_min: {}, x_max: {}, y_max: {} }}", i ? ", " : "",
                           r.x_min, r.y_min, r.x_max, r.y_max);
    }
    return out + "]";
}
}  // namespace

// How many of the coming `map_all` calls are to fail. `read_region` maps its buffer itself and
// does not look at it.
std::atomic<uint32_t> FAIL_NEXT_CHECK_READBACKS{0};

// Compares only the `width` * 4 pixel bytes of each row, so whatever lies in the row padding is
// never counted. With a width of 100 and a padded row of 512, row 2 starts at byte 1024 and is
// compared up to byte 1424.
PixelDifference compare_rows(std::span<const uint8_t> drawn, std::span<const uint8_t> whole,
                             uint32_t padded_row, uint32_t width, uint32_t height) {
    PixelDifference d;
    for (uint32_t y = 0; y < height; ++y) {
        const size_t at = size_t(y) * padded_row;
        // Ends at the first row that does not lie wholly in both buffers; the rows before it still
        // count.
        if (at + size_t(width) * 4 > drawn.size() || at + size_t(width) * 4 > whole.size()) break;
        // Equal rows, the usual case, are passed over with one comparison; the pixel loop runs
        // only for rows that differ.
        if (std::memcmp(drawn.data() + at, whole.data() + at, size_t(width) * 4) == 0) continue;
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* a = drawn.data() + at + size_t(x) * 4;
            const uint8_t* b = whole.data() + at + size_t(x) * 4;
            if (std::memcmp(a, b, 4) == 0) continue;
            // The scan goes row by row from the top, so the position and colours kept are those of
            // the topmost difference, leftmost in its row.
            if (d.count == 0) {
                d.x = x;
                d.y = y;
                std::memcpy(d.drawn.data(), a, 4);
                std::memcpy(d.whole.data(), b, 4);
            }
            d.count++;
        }
    }
    return d;
}

// `target` must already have its drawing recorded, as its copy is recorded here. The regions do
// not limit the second drawing; they are kept for the message in `passes`.
RedrawCheck RedrawCheck::record(GpuBackendCore& core, const CommandList& commands, Color clear,
                                const TargetFrame& target, std::vector<PixelRegion> regions) {
    auto& d = *core.descriptors;
    auto texture = d.device.create_texture(
        {.size = {target.width, target.height, 1},
         .format = target.format,
         .usage = vgpu::TEXTURE_RENDER_ATTACHMENT | vgpu::TEXTURE_BINDING | vgpu::TEXTURE_COPY_SRC});
    // The clear colour is premultiplied by its alpha: red 255 with alpha 128 becomes about 0.502
    // for both.
    const double a = clear.a / 255.0;
    TargetFrame whole{texture, texture.create_view(), target.width, target.height, target.format};
    // A failed drawing is counted, but the copies are still recorded, so the check always has two
    // buffers to map.
    if (!core.record_into(commands, whole, core.sample_count,
                          vgpu::Color{clear.r / 255.0 * a, clear.g / 255.0 * a, clear.b / 255.0 * a, a},
                          std::nullopt))
        core.texture_failures->fetch_add(1);
    RedrawCheck check;
    check.regions_ = std::move(regions);
    check.dimensions_ = BufferDimensions::of(target.width, target.height);
    auto buffer = [&] {
        return d.device.create_buffer(
            {.size = check.dimensions_.bytes(), .usage = vgpu::BUFFER_MAP_READ | vgpu::BUFFER_COPY_DST});
    };
    check.drawn_ = buffer();
    check.whole_ = buffer();
    const uint32_t row = check.dimensions_.padded_bytes_per_row;
    // Both copies use the same padded row length, which lets `compare_rows` use one offset for the
    // two buffers.
    core.frame->encoder.copy_texture_to_buffer({.texture = target.texture},
                                               {.buffer = check.drawn_, .layout = {.bytes_per_row = row}},
                                               {target.width, target.height, 1});
    core.frame->encoder.copy_texture_to_buffer({.texture = texture},
                                               {.buffer = check.whole_, .layout = {.bytes_per_row = row}},
                                               {target.width, target.height, 1});
    return check;
}

// True means that no difference was found, which includes a frame that could not be read back.
// Blocks until the device is done.
bool RedrawCheck::passes(GpuBackendCore& core, uint32_t width, uint32_t height) {
    auto& d = *core.descriptors;
    auto drawn = map_all(d.device, drawn_, dimensions_.bytes());
    // The second buffer is mapped only if the first was, so one forced failure uses up one count
    // and leaves one check undone.
    auto whole = drawn ? map_all(d.device, whole_, dimensions_.bytes()) : std::nullopt;
    if (!drawn || !whole) {
        // `exchange` gives the old value, so the warning is logged once per process, however many
        // checks go unread.
        if (!UNCHECKED_WARNED.exchange(true))
            logger(REDRAW_CHECK_LOG_TARGET)
                ->warn("A redraw check could not read the frame back; the frame went unchecked");
        return true;
    }
    // Clamped to the recorded size, so that a larger size passed in cannot run the comparison into
    // the row padding.
    const uint32_t w = std::min<uint32_t>(width, uint32_t(dimensions_.width));
    const uint32_t h = std::min<uint32_t>(height, uint32_t(dimensions_.height));
    const auto diff = compare_rows(*drawn, *whole, dimensions_.padded_bytes_per_row, w, h);
    if (diff.count == 0) return true;
    logger(REDRAW_CHECK_LOG_TARGET)
        ->error(
            "Redraw check: a frame drawing only {} differs from it drawn whole at {} pixels, first at ({}, "
            "{}): [{}, {}, "
            "{}, {}] instead of [{}, {}, {}, {}]",
            regions_text(regions_), diff.count, diff.x, diff.y, diff.drawn[0], diff.drawn[1], diff.drawn[2],
            diff.drawn[3], diff.whole[0], diff.whole[1], diff.whole[2], diff.whole[3]);
    return false;
}

// Returns the region's pixels as tightly packed rows of four bytes a pixel, or none when mapping
// fails. The maximum edges are exclusive and must not be below the minimum ones, since the sizes
// are unsigned differences.
std::optional<std::vector<uint8_t>> read_region(GpuBackendCore& core, const vgpu::Texture& texture,
                                                PixelRegion region) {
    auto& d = *core.descriptors;
    const uint32_t w = region.x_max - region.x_min, h = region.y_max - region.y_min;
    const auto dims = BufferDimensions::of(w, h);
    auto buffer = d.device.create_buffer(
        {.size = dims.bytes(), .usage = vgpu::BUFFER_MAP_READ | vgpu::BUFFER_COPY_DST});
    auto encoder = d.device.create_command_encoder();
    encoder.copy_texture_to_buffer({.texture = texture, .origin = {region.x_min, region.y_min, 0}},
                                   {.buffer = buffer, .layout = {.bytes_per_row = dims.padded_bytes_per_row}},
                                   {w, h, 1});
    d.queue.submit(encoder.finish());
    bool mapped = false;
    buffer.map_async(vgpu::MapMode::Read, 0, dims.bytes(),
                     [&](vgpu::MapStatus s) { mapped = s == vgpu::MapStatus::Success; });
    d.device.poll(true);
    if (!mapped) return std::nullopt;
    auto bytes = buffer.mapped_range(0, dims.bytes());
    std::vector<uint8_t> out(size_t(w) * h * 4);
    // Drops the row padding: at a width of 100, row 1 is read from one padded row into the buffer
    // but written at byte 400.
    for (uint32_t y = 0; y < h; ++y)
        std::memcpy(out.data() + size_t(y) * w * 4, bytes.data() + size_t(y) * dims.padded_bytes_per_row,
                    size_t(w) * 4);
    buffer.unmap();
    return out;
}

// Gives the number of pixels that differ and the largest difference in a single channel, or none
// when either bitmap cannot be read back. The region is in pixels of the GPU textures.
std::optional<std::pair<uint64_t, uint8_t>> GpuBackendCore::differing_pixels(const BitmapHandle& a,
                                                                             const BitmapHandle& b,
                                                                             PixelRegion region) {
    // An empty region has no differences, and returning here avoids a zero-sized buffer and copy.
    if (region.x_min == region.x_max || region.y_min == region.y_max)
        return std::pair<uint64_t, uint8_t>{0, 0};
    auto* ta = dynamic_cast<Texture*>(&a.impl());
    auto* tb = dynamic_cast<Texture*>(&b.impl());
    // The cast gives null for a handle of another type, which has no GPU texture to read.
    if (ta == nullptr || tb == nullptr) fatal("A bitmap handle of another renderer reached the GPU renderer");
    // The work recorded so far (uploads, offscreen drawing) goes first.
    frame->submit_direct(*descriptors);
    // `read_region` submits an encoder of its own, so drawing still waiting in the frame's encoder
    // would be missing from the pixels without the submission above.
    auto pa = read_region(*this, ta->texture, region);
    if (!pa) return std::nullopt;
    auto pb = read_region(*this, tb->texture, region);
    if (!pb) return std::nullopt;
    uint64_t count = 0;
    uint8_t largest = 0;
    const size_t n = std::min(pa->size(), pb->size()) / 4;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* x = pa->data() + i * 4;
        const uint8_t* y = pb->data() + i * 4;
        if (std::memcmp(x, y, 4) == 0) continue;
        count++;
        // Channels are widened to int before subtracting, so 10 against 250 gives 240 whichever
        // bitmap comes first. A pixel counts once even if all four channels differ.
        for (int c = 0; c < 4; ++c)
            largest = std::max<uint8_t>(largest, uint8_t(std::abs(int(x[c]) - int(y[c]))));
    }
    return std::pair{count, largest};
}

}  // namespace vindle::render::gpu
