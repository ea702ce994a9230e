// Target sizes of window renderers, the presenter's upload ways and the upload
// of CPU-drawn pictures.

#include "render/gpu/presenter.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/log.hpp"
#include "render/gpu/device/backend.hpp"
#include "render/gpu/device/gpu_jobs.hpp"

namespace vindle::render::gpu {

namespace {
// Decides how large a window target should be, how pixels drawn on the CPU are sent to it, and
// then sends them. `Presenter::fit_target` passes its viewport through `drawn_size` and then
// `fitted_size`. `Presenter::decide_uploads` takes its `Uploads` flags from `uploads_override`,
// falling back to `uploads_for`. Those flags travel in a `PictureUpload`, whose `upload` checks
// the picture, converts its colours and cuts it into row ranges, and whose `write` sends each
// range. The scratch bytes and the belt belong to the presenter and outlive a single upload.
constexpr const char* PRESENTER_LOG_TARGET = "vindle_render_gpu::presenter";

// Accepts decimal digits with one optional leading "+"; empty text, a lone "+" or any other
// character gives none. The range check runs after each digit, so the 64-bit sum cannot wrap
// however long the text is.
std::optional<uint32_t> read_u32(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    uint64_t n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + uint64_t(c - '0');
        if (n > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    }
    return uint32_t(n);
}

// Changes ASCII letters only, so the result does not depend on the locale.
std::string presenter_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// Returns a view into the caller's text, which must outlive it. The casts matter because `isspace`
// is undefined for negative char values.
std::string_view presenter_trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}
}  // namespace

uint32_t resize_step(uint32_t side) {
    // Sides up to 512 also end at 64, since an eighth of their power of two is no larger.
    if (side <= 1) return 64;
    // 64 bits, because for a side above 2^31 the next power of two does not fit in 32.
    uint64_t p = 1;
    while (p < side) p <<= 1;
    return uint32_t(std::max<uint64_t>(64, p / 8));
}

uint32_t rounded_side(uint32_t side, uint32_t limit) {
    const uint64_t step = resize_step(side);
    // A side of 1000 has step 128 and becomes 1024; 1100 has step 256 and becomes 1280.
    const uint64_t rounded = (uint64_t(side) + step - 1) / step * step;
    return uint32_t(
        std::min<uint64_t>(limit, std::min<uint64_t>(rounded, std::numeric_limits<uint32_t>::max())));
}

std::pair<uint32_t, uint32_t> fitted_size(std::pair<uint32_t, uint32_t> viewport,
                                          std::pair<uint32_t, uint32_t> current, bool resizing, bool fitted,
                                          uint32_t limit) {
    // Outside a resize the exact viewport is returned and `limit` is not applied.
    if (!resizing) return viewport;
    // Both sides must fit. With a current size of 1024 x 768, a viewport of 900 x 700 keeps the
    // target, while 900 x 800 gives 1024 x 896.
    if (viewport.first <= current.first && viewport.second <= current.second && fitted) return current;
    return {rounded_side(viewport.first, limit), rounded_side(viewport.second, limit)};
}

std::pair<uint32_t, uint32_t> drawn_size(std::pair<uint32_t, uint32_t> viewport, float scale) {
    // Written as a negation so that a NaN scale also returns the viewport unchanged.
    if (!(scale < 1.0f)) return viewport;
    auto side = [&](uint32_t s) {
        const double v = std::round(double(s) * double(scale));
        // The lower bound keeps a side at 1 when the scale rounds it to 0, as 3 x 0.1 would.
        return uint32_t(std::clamp(v, 1.0, double(std::numeric_limits<uint32_t>::max())));
    };
    return {side(viewport.first), side(viewport.second)};
}

Uploads uploads_for(const vgpu::AdapterInfo& info) {
    Uploads u;
    const bool gl = info.backend == vgpu::Backend::Gl;
    const std::string name_lc = presenter_lower(info.name);
    const std::string_view driver = info.driver_info;
    const bool powervr = info.vendor == 0x1010 || name_lc.find("powervr") != std::string::npos;
    if (gl && (info.name.starts_with("Mali-G") || info.name.starts_with("Immortalis-G")) &&
        info.name.find("ANGLE") == std::string::npos) {
        // Stays true when the driver text has no readable release number, so an unknown driver
        // gets the rebind way.
        bool chosen = true;
        if (auto at = driver.find("v1.r"); at != std::string_view::npos) {
            const auto rest = driver.substr(at + 4);
            // The number between "v1.r" and the next "p" decides: "v1.r20p0" gives 20 and keeps
            // rebind, "v1.r38p1" gives 38 and turns it off.
            if (auto p = rest.find('p'); p != std::string_view::npos)
                if (auto n = read_u32(rest.substr(0, p))) chosen = *n >= 17 && *n <= 23;
        }
        u.rebind = chosen;
    }
    if (gl) {
        const auto model = adreno_model(info.name);
        bool old_adreno = false;
        if (model && *model >= 400 && *model <= 499) {
            old_adreno = true;
            // Digits directly after "V@" are the driver number. 146 or more clears the flag; a
            // missing or unreadable number leaves it set.
            if (auto at = driver.find("V@"); at != std::string_view::npos) {
                size_t end = at + 2;
                while (end < driver.size() && driver[end] >= '0' && driver[end] <= '9') end++;
                if (auto n = read_u32(driver.substr(at + 2, end - at - 2)); n && *n >= 146)
                    old_adreno = false;
            }
        }
        u.whole = (model && *model == 630) || old_adreno || powervr;
    }
    if ((info.backend == vgpu::Backend::Vulkan || info.backend == vgpu::Backend::Dx12) &&
        (info.vendor == 0x1010 || info.vendor == 0x5143 || info.vendor == 0x8086 ||
         info.vendor == 0x4D4F4351))
        u.bands = true;
    if (gl && powervr && name_lc.find("angle") == std::string::npos) {
        // Missing or unreadable build numbers count as below 26.2, so the split way is kept for
        // them.
        bool below = true;
        if (auto at = driver.find("build "); at != std::string_view::npos) {
            const auto rest = driver.substr(at + 6);
            if (auto dot = rest.find('.'); dot != std::string_view::npos) {
                size_t end = dot + 1;
                while (end < rest.size() && rest[end] >= '0' && rest[end] <= '9') end++;
                const auto major = read_u32(rest.substr(0, dot));
                const auto minor = read_u32(rest.substr(dot + 1, end - dot - 1));
                // Compared as major then minor: 26.1 is below, 26.2 and 27.0 are not.
                if (major && minor) below = *major < 26 || (*major == 26 && *minor < 2);
            }
        }
        u.split = below;
    }
    // On GL the belt is the default, and any of the three special ways replaces it with direct
    // writes in pieces. Other backends get neither.
    u.belt = gl && !u.rebind && !u.whole && !u.split;
    u.pieces = gl && (u.rebind || u.whole || u.split);
    return u;
}

// Any text that is set yields a value, so it replaces the rules of `uploads_for` entirely. Unknown
// words are ignored, and `split` cannot be requested here.
std::optional<Uploads> uploads_override(std::optional<std::string_view> text, bool gl) {
    if (!text) return std::nullopt;
    Uploads u;
    std::string_view rest = *text;
    while (true) {
        const size_t cut = rest.find_first_of("+,");
        const auto word = presenter_trim(rest.substr(0, cut));
        if (word == "rebind") u.rebind = true;
        if (word == "whole") u.whole = true;
        if (word == "bands") u.bands = true;
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 1);
    }
    u.belt = gl && !u.rebind && !u.whole;
    u.pieces = gl && (u.rebind || u.whole);
    return u;
}

void PictureUpload::write(const vgpu::Texture& texture, std::span<const uint8_t> rows, uint32_t row_bytes,
                          uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    // Keeps `height - 1` below from wrapping at zero.
    if (width == 0 || height == 0) return;
    if (rebind) rebind();
    writes++;
    auto& d = *descriptors;
    if (belt != nullptr) {
        // Through a staging buffer: rows padded for the buffer copy.
        const uint32_t padded = (width * 4 + 255) / 256 * 256;
        // Buffer-to-texture copies need rows aligned to 256 bytes: a width of 100 has 400 bytes
        // per row and is padded to 512.
        const uint64_t size = std::max<uint64_t>(uint64_t(padded) * height, 4);
        auto buffer = d.device.create_buffer({.size = size,
                                              .usage = vgpu::BUFFER_MAP_WRITE | vgpu::BUFFER_COPY_SRC,
                                              .mapped_at_creation = true});
        auto mapped = buffer.mapped_range(0, size);
        for (uint32_t r = 0; r < height; ++r)
            std::memcpy(mapped.data() + size_t(r) * padded, rows.data() + size_t(r) * row_bytes,
                        size_t(width) * 4);
        // A buffer must be unmapped before submitted work may use it.
        buffer.unmap();
        auto encoder = d.device.create_command_encoder();
        encoder.copy_buffer_to_texture({.buffer = buffer, .layout = {.bytes_per_row = padded}},
                                       {.texture = texture, .origin = {x, y, 0}}, {width, height, 1});
        d.queue.submit(encoder.finish());
        // Holds the four newest staging buffers with their sizes, which `gpu_memory_in_use` adds
        // up.
        belt->emplace_back(std::move(buffer), size);
        if (belt->size() > 4) belt->erase(belt->begin());
        return;
    }
    // The last row is passed without its stride padding, because the picture's bytes may end right
    // after its pixels.
    d.queue.write_texture({.texture = texture, .origin = {x, y, 0}},
                          rows.subspan(0, size_t(row_bytes) * (height - 1) + size_t(width) * 4),
                          {.bytes_per_row = row_bytes}, {width, height, 1});
}

bool PictureUpload::upload(const vgpu::Texture& texture, std::span<const uint8_t> rgba, uint32_t width,
                           uint32_t height, uint32_t stride) {
    const auto size = texture.size();
    if (width > size.width || height > size.height) return false;
    // An empty picture counts as shown; returning here also protects `height - 1` and the division
    // by `width` further down.
    if (width == 0 || height == 0) return true;
    // The final row needs only its pixels: 100 x 10 with stride 512 takes 9 x 512 + 400 = 5008
    // bytes.
    if (stride < width * 4 || rgba.size() < size_t(stride) * (height - 1) + size_t(width) * 4) return false;
    std::span<const uint8_t> rows = rgba;
    uint32_t row_bytes = stride;
    if (texture.format() == vgpu::TextureFormat::Bgra8Unorm) {
        // Red and blue swapped into the scratch buffer, rows packed.
        scratch->resize(size_t(width) * height * 4);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                const uint8_t* s = rgba.data() + size_t(y) * stride + size_t(x) * 4;
                uint8_t* o = scratch->data() + (size_t(y) * width + x) * 4;
                o[0] = s[2];
                o[1] = s[1];
                o[2] = s[0];
                o[3] = s[3];
            }
        // `rows` now points into the scratch buffer, which must not be resized until the writes
        // are done.
        rows = *scratch;
        row_bytes = width * 4;
    } else if (texture.format() != vgpu::TextureFormat::Rgba8Unorm) {
        return false;
    }
    // Rows per write: bands of 64, pieces of at most 4 MiB.
    uint32_t per_write = height;
    if (ways.bands) per_write = std::min<uint32_t>(per_write, 64);
    // At width 2048 a row is 8192 bytes, giving 512 rows per write. The minimum of 1 keeps the
    // loop advancing when a single row exceeds 4 MiB.
    if (ways.pieces)
        per_write = std::min<uint32_t>(per_write, std::max<uint32_t>(1, (4u << 20) / (width * 4)));
    uint32_t end = height;
    // The last row goes out as its own write after the loop; a picture one row high is already a
    // single write.
    const bool split = ways.split && height > 1;
    if (split) end = height - 1;
    for (uint32_t y = 0; y < end; y += per_write) {
        const uint32_t n = std::min(per_write, end - y);
        write(texture, rows.subspan(size_t(y) * row_bytes), row_bytes, 0, y, width, n);
    }
    if (split)
        write(texture, rows.subspan(size_t(height - 1) * row_bytes), row_bytes, 0, height - 1, width, 1);
    return true;
}

// Tries the same backend as `d` and reports only whether a device could be opened. The opened
// device is dropped on return, so `d` itself is not replaced.
std::expected<void, std::string> probe_replacement(Descriptors& d, vgpu::PowerPreference preference) {
    wait_for_finish();
    auto opened =
        request_adapter_and_device(d.instance, vgpu::Backends(1u << uint32_t(d.backend)), preference);
    if (!opened) return std::unexpected(opened.error());
    return {};
}

// Level 0 is info, 1 a warning and anything else an error. Passing the text as an argument to "{}"
// keeps braces inside it from being read as format fields.
void presenter_log(int level, const std::string& text) {
    auto log = logger(PRESENTER_LOG_TARGET);
    switch (level) {
        case 0: log->info("{}", text); break;
        case 1: log->warn("{}", text); break;
        default: log->error("{}", text); break;
    }
}

std::string texture_format_name(vgpu::TextureFormat format) { return std::string(vgpu::debug_name(format)); }

}  // namespace vindle::render::gpu
