// The GPU renderer: targets, recording of command lists into draw lists, the
// frame's render pass with its stencil mask steps, and read-back.

#include "render/gpu/backend/render_backend.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/fatal.hpp"
#include "base/log.hpp"
#include "render/gpu/backend/damage_bounds.hpp"
#include "render/gpu/backend/redraw_check.hpp"
#include "render/gpu/buffers/dynamic_transforms.hpp"
#include "render/gpu/device/backend.hpp"
#include "render/gpu/device/gpu_jobs.hpp"
#include "render/gpu/filters/filters.hpp"
#include "render/gpu/pipelines/pipelines.hpp"
#include "render/gpu/pipelines/quad.hpp"
#include "render/gpu/pipelines/shaders.hpp"
#include "render/tessellator/shape_tessellator.hpp"

namespace vindle::render::gpu {

namespace {
constexpr const char* LOG_TARGET = "vindle_render_gpu::backend";

std::string_view render_backend_trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r' ||
                          s.front() == '\v' || s.front() == '\f'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r' ||
                          s.back() == '\v' || s.back() == '\f'))
        s.remove_suffix(1);
    return s;
}

// The view points into the process environment rather than at a copy, so it has to be used before
// that variable is changed. An unset variable gives none, while one set to nothing gives an empty
// view.
std::optional<std::string_view> env_text(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string_view(v);
}

// Rounds a length in twips, 20 to the pixel, to a whole pixel and returns it in twips again: 30 is
// 1.5 pixels and becomes 40, -30 becomes -40, and 29 becomes 20. The work is done in double, and
// the range checks come before the cast because converting an out-of-range double to int32_t is
// undefined.
int32_t round_twips_to_pixel(Twips t) {
    double px = double(t.get()) / 20.0;
    double r = std::round(px) * 20.0;  // half away from zero
    if (std::isnan(r)) return 0;
    if (r >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    if (r <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    return int32_t(r);
}
}  // namespace

// Three outcomes: on, off, or none for an unset or unknown word. The comparison is case-sensitive,
// so "ON" gives none and the caller's value_or default stays in force. Spaces around the word are
// ignored.
std::optional<bool> parse_env_flag(std::optional<std::string_view> value) {
    if (!value) return std::nullopt;
    auto v = render_backend_trim(*value);
    if (v == "1" || v == "on" || v == "true") return true;
    if (v == "0" || v == "off" || v == "false") return false;
    return std::nullopt;
}

std::optional<bool> env_flag(const char* name) { return parse_env_flag(env_text(name)); }

// Reads a plain decimal count with an optional leading plus sign. "+12" gives 12 and "0" is kept
// as 0, while "-1", "8x", an empty text or a number past 64 bits give the fallback of 8.
uint64_t parse_max_redraw_rects(std::optional<std::string_view> value) {
    constexpr uint64_t fallback = 8;
    if (!value) return fallback;
    auto v = render_backend_trim(*value);
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    if (v.empty()) return fallback;
    uint64_t n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return fallback;
        uint64_t digit = uint64_t(c - '0');
        // Tests before multiplying whether n * 10 + digit still fits. The integer division rounds
        // down, which makes the bound exact: the largest uint64_t is accepted and one more is
        // refused.
        if (n > (std::numeric_limits<uint64_t>::max() - digit) / 10) return fallback;
        n = n * 10 + digit;
    }
    return n;
}

BackendSwitches BackendSwitches::from_env() {
    BackendSwitches s;
    // Presence alone switches this on, so even the value "0" does. The flags below go through
    // env_flag and read the text instead.
    s.gpu_times = std::getenv("VINDLE_GPU_TIMES") != nullptr;
    s.partial_redraw = env_flag("VINDLE_PARTIAL_REDRAW").value_or(true);
    s.max_redraw_rects = parse_max_redraw_rects(env_text("VINDLE_REDRAW_MAX_RECTS"));
    s.price_redraws = env_flag("VINDLE_REDRAW_COST").value_or(true);
    s.verify_redraws = env_flag("VINDLE_VERIFY_REDRAW").value_or(false);
    return s;
}

// ---------------------------------------------------------------- clamping

namespace {
// Converts by dropping the fraction and holds the result to the range of uint32_t, because the
// bare cast is undefined outside it. The negated comparison also sends NaN to 0.
uint32_t saturating_u32(float v) {
    if (!(v > 0.0f)) return 0;
    // The bound is 2 to the power 32, since the largest uint32_t has no exact float.
    if (v >= 4294967296.0f) return std::numeric_limits<uint32_t>::max();
    return uint32_t(v);
}

float catmull_rom(float x) {
    // Cubic convolution with B = 0, C = 0.5.
    x = std::fabs(x);
    // The kernel is 1 at distance 0 and 0 at distances 1 and 2, so the two pieces meet without a
    // step. Between 1 and 2 it is negative, for example -0.0625 at 1.5, so a weighted sum can
    // leave the range of its inputs.
    if (x < 1.0f) return (1.5f * x - 2.5f) * x * x + 1.0f;
    if (x < 2.0f) return ((-0.5f * x + 2.5f) * x - 4.0f) * x + 2.0f;
    return 0.0f;
}

// Resamples `count` lines of `in_len` pixels (RGBA floats, pixel i of line l at
// l * line_step + i * pixel_step) into `out_len` pixels each.
struct Axis {
    // Index of the first input pixel that contributes to each output pixel; weights[x][k] belongs
    // to input pixel first[x] + k.
    std::vector<uint32_t> first;
    // One list per output pixel. Lists near the edges are shorter because the window is cut to the
    // input there.
    std::vector<std::vector<float>> weights;
};
// Works out, for one direction, which input pixels make up each output pixel and by how much.
// Shrinking 4 pixels to 2 gives a ratio of 2 and a support of 4, so output pixel 0, centred at 1,
// reads inputs 0 to 3 at scaled distances 0.25, 0.25, 0.75 and 1.25. out_len must not be 0, as it
// is a divisor.
Axis axis_weights(uint32_t in_len, uint32_t out_len) {
    Axis a;
    a.first.resize(out_len);
    a.weights.resize(out_len);
    const float ratio = float(in_len) / float(out_len);
    // When shrinking, the kernel is widened by the ratio so that each input pixel still counts;
    // when enlarging it keeps its normal width of two pixels to either side.
    const float scale = std::max(ratio, 1.0f);
    const float support = 2.0f * scale;
    for (uint32_t x = 0; x < out_len; ++x) {
        // Pixel centres lie at half positions, so the centre of an output pixel is mapped, not its
        // left edge. Without the 0.5 the picture would shift.
        const float centre = (float(x) + 0.5f) * ratio;
        const int64_t lo = std::max<int64_t>(0, int64_t(std::floor(centre - support)));
        const int64_t hi = std::min<int64_t>(int64_t(in_len), int64_t(std::ceil(centre + support)));
        float sum = 0.0f;
        std::vector<float> w;
        for (int64_t i = lo; i < hi; ++i) {
            float v = catmull_rom((float(i) + 0.5f - centre) / scale);
            w.push_back(v);
            sum += v;
        }
        // Scales the weights to a sum of 1, which keeps a flat colour flat even where the window
        // was cut at an edge. A zero sum is left alone to avoid dividing by it.
        if (sum != 0.0f)
            for (float& v : w) v /= sum;
        a.first[x] = uint32_t(lo);
        a.weights[x] = std::move(w);
    }
    return a;
}
}  // namespace

// Fits a size into limit by limit while keeping its proportions, apart from rounding down. With a
// limit of 100, 200 by 100 becomes 100 by 50, and 100 by 400 becomes 25 by 100. A very long, thin
// size can round down to 0 on its short side, so callers have to cope with an empty result.
std::pair<uint32_t, uint32_t> clamped_size(uint32_t limit, uint32_t width, uint32_t height) {
    if (width <= limit && height <= limit) return {width, height};
    const float r = float(width) / float(height);
    // The width is dealt with first: if it is too large, the height that goes with a width of
    // limit is taken. If that height is still too large, the next line derives the width from the
    // height instead.
    const uint32_t h0 = width > limit ? saturating_u32(float(limit) / r) : height;
    const uint32_t new_width = h0 > limit ? saturating_u32(r * float(limit)) : std::min(width, limit);
    return {new_width, std::min(h0, limit)};
}

// Scales the bitmap down in place if either side is over the limit and tells whether it did. A
// bitmap that fits is returned untouched and unchecked. One that must be scaled has to be RGBA
// already, with at least width * height * 4 bytes, or the process stops.
bool clamp_bitmap(uint32_t limit, Bitmap& bitmap) {
    const uint32_t w = bitmap.width(), h = bitmap.height();
    if (w <= limit && h <= limit) return false;
    auto data = bitmap.data();
    if (data.size() < uint64_t(w) * h * 4 || data.empty())
        fatal("Width and height of bitmap must match bitmap data");
    const auto [nw, nh] = clamped_size(limit, w, h);
    // Horizontal pass into floats (w -> nw), then vertical (h -> nh).
    const Axis ax = axis_weights(w, std::max(1u, nw));
    // The values between the passes stay floats, neither rounded nor clamped, so overshoot from
    // the negative weights can cancel out in the second pass. Only the final write turns them into
    // bytes.
    std::vector<float> mid(size_t(nw) * h * 4, 0.0f);
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* row = data.data() + size_t(y) * w * 4;
        for (uint32_t x = 0; x < nw; ++x) {
            float acc[4] = {0, 0, 0, 0};
            const auto& wt = ax.weights[x];
            for (size_t k = 0; k < wt.size(); ++k) {
                const uint8_t* p = row + size_t(ax.first[x] + k) * 4;
                for (int c = 0; c < 4; ++c) acc[c] += wt[k] * float(p[c]);
            }
            float* o = &mid[(size_t(y) * nw + x) * 4];
            for (int c = 0; c < 4; ++c) o[c] = acc[c];
        }
    }
    // Output lengths of 0 are raised to 1 for the weights only, because axis_weights divides by
    // the length. The loops still run to the real nw and nh, so an empty side simply yields no
    // pixels.
    const Axis ay = axis_weights(h, std::max(1u, nh));
    std::vector<uint8_t> out(size_t(nw) * nh * 4);
    for (uint32_t y = 0; y < nh; ++y) {
        const auto& wt = ay.weights[y];
        for (uint32_t x = 0; x < nw; ++x) {
            float acc[4] = {0, 0, 0, 0};
            for (size_t k = 0; k < wt.size(); ++k) {
                const float* p = &mid[(size_t(ay.first[y] + k) * nw + x) * 4];
                for (int c = 0; c < 4; ++c) acc[c] += wt[k] * p[c];
            }
            uint8_t* o = &out[(size_t(y) * nw + x) * 4];
            // The clamp is needed because the kernel's negative weights can push a sum below 0 or
            // above 255 next to a sharp edge, and the cast to a byte would not hold such a value.
            for (int c = 0; c < 4; ++c) o[c] = uint8_t(std::clamp(std::round(acc[c]), 0.0f, 255.0f));
        }
    }
    bitmap = Bitmap(nw, nh, BitmapFormat::Rgba, std::move(out));
    return true;
}

// ---------------------------------------------------------------- PictureTarget

PictureTarget::PictureTarget(vgpu::Device device, uint32_t width, uint32_t height, vgpu::TextureFormat format)
    : device_(std::move(device)), width_(width), height_(height), format_(format) {}

// Hands out the frame set by draw_into if there is one, otherwise a texture of its own, made on
// first use and kept until resize. The same texture comes back on each call, so its picture
// survives from frame to frame, which partial and unchanged redraws depend on.
std::optional<TargetFrame> PictureTarget::get_next_texture() {
    // The given frame is not cleared here, so it goes on being returned on later calls and takes
    // precedence over an own texture.
    if (given_) return given_;
    if (!own_) {
        auto texture =
            device_.create_texture({.size = {width_, height_, 1},
                                    .format = format_,
                                    .usage = vgpu::TEXTURE_COPY_SRC | vgpu::TEXTURE_COPY_DST |
                                             vgpu::TEXTURE_BINDING | vgpu::TEXTURE_RENDER_ATTACHMENT});
        auto view = texture.create_view();
        own_ = TargetFrame{std::move(texture), std::move(view), width_, height_, format_};
    }
    return own_;
}

// Only passes the buffers to the queue. There is no surface to present, so the frame argument goes
// unused.
vgpu::SubmissionIndex PictureTarget::submit(vgpu::Device&, vgpu::Queue& queue,
                                            std::span<const vgpu::CommandBuffer> buffers, TargetFrame) {
    return queue.submit(buffers);
}

void PictureTarget::draw_into(TargetFrame frame) { given_ = std::move(frame); }

// Drops the own texture so that the next get_next_texture makes one of the new size. A frame given
// through draw_into is left as it is.
void PictureTarget::resize(uint32_t width, uint32_t height) {
    width_ = width;
    height_ = height;
    own_.reset();
}

// Counts four bytes per pixel of the own texture, and 0 before it is made. A given frame is not
// counted because this target did not allocate it.
uint64_t PictureTarget::owned_bytes() const { return own_ ? uint64_t(own_->width) * own_->height * 4 : 0; }

// ---------------------------------------------------------------- transforms

Matrix snap_matrix(Matrix m, PixelSnapping snapping) {
    // Auto snaps only matrices that merely move the picture, with scales within 0.001 of 1 and no
    // skew. The scales are then set to exactly 1 so that texels fall on pixels. For example, a =
    // 1.0005 with tx = 30 twips becomes a = 1 with tx = 40.
    auto near_one = [](float v) { return v >= 0.999f && v <= 1.001f; };
    // Always rounds the position but leaves scale and skew as they are. With any other mode, and
    // with Auto on a scaled or turned matrix, the matrix is returned unchanged.
    bool snap = snapping == PixelSnapping::Always;
    if (snapping == PixelSnapping::Auto && near_one(m.a) && near_one(m.d) && m.b == 0.0f && m.c == 0.0f) {
        m.a = 1.0f;
        m.d = 1.0f;
        snap = true;
    }
    if (snap) {
        m.tx = Twips(round_twips_to_pixel(m.tx));
        m.ty = Twips(round_twips_to_pixel(m.ty));
    }
    return m;
}

// Lays the matrix out column by column, with the translation last, in pixels relative to the
// origin of the target. A tx of 240 twips is 12 pixels, and with an origin at 10 it becomes 2. The
// subtraction is done in double, so a position left of the origin goes negative instead of
// wrapping.
Transforms make_transforms(const Matrix& m, float tz, const swf::ColorTransform& ct,
                           std::pair<uint32_t, uint32_t> origin) {
    Transforms t;
    const float world[16] = {m.a,
                             m.b,
                             0,
                             0,
                             m.c,
                             m.d,
                             0,
                             0,
                             0,
                             0,
                             1,
                             0,
                             float(double(m.tx.get()) / 20.0 - origin.first),
                             float(double(m.ty.get()) / 20.0 - origin.second),
                             tz,
                             1};
    std::copy(std::begin(world), std::end(world), t.world_matrix);
    // The multipliers are fixed-point numbers with 256 standing for 1.0, whereas the added terms
    // are on the 0 to 255 scale of a colour byte; hence the two divisors.
    const float mult[4] = {float(ct.r_multiply.get()) / 256.0f, float(ct.g_multiply.get()) / 256.0f,
                           float(ct.b_multiply.get()) / 256.0f, float(ct.a_multiply.get()) / 256.0f};
    std::copy(std::begin(mult), std::end(mult), t.mult_color);
    const float add[4] = {float(ct.r_add) / 255.0f, float(ct.g_add) / 255.0f, float(ct.b_add) / 255.0f,
                          float(ct.a_add) / 255.0f};
    std::copy(std::begin(add), std::end(add), t.add_color);
    return t;
}

// Paints in a plain colour by using it as the multiplier with nothing added.
Transforms make_transforms(const Matrix& m, Color color, std::pair<uint32_t, uint32_t> origin) {
    // Brings a colour byte to steps of 1/256, the same steps the colour transforms have, dropping
    // the rest. 255 gives exactly 1.0, and 128 gives 128.5, cut to 128, so 0.5.
    auto fixed = [](uint8_t c) {
        float t = float(c) / 255.0f * 256.0f;
        t = std::clamp(t, -32768.0f, 32767.0f);
        return float(int32_t(t)) / 256.0f;
    };
    Transforms t = make_transforms(m, 0.0f, swf::ColorTransform{}, origin);
    const float mult[4] = {fixed(color.r), fixed(color.g), fixed(color.b), fixed(color.a)};
    std::copy(std::begin(mult), std::end(mult), t.mult_color);
    std::fill(std::begin(t.add_color), std::end(t.add_color), 0.0f);
    return t;
}

// Maps a mask command and the current mask depth to the depth afterwards, the state to draw in and
// the depth that goes with that state. A push from depth 0 gives depth 1 with 0 as the last value,
// and a pop from depth 2 gives 1 for both and keeps masked content. Commands that are not about
// masks must not be passed in; they stop the process.
MaskStep mask_step(DrawCommand::Kind kind, uint32_t count) {
    switch (kind) {
        case DrawCommand::Kind::PushMask: return {count + 1, MaskState::DrawMaskStencil, count};
        case DrawCommand::Kind::ActivateMask: return {count, MaskState::DrawMaskedContent, count};
        case DrawCommand::Kind::DeactivateMask: return {count, MaskState::ClearMaskStencil, count};
        case DrawCommand::Kind::PopMask: {
            // The depth is unsigned, so subtracting from 0 would wrap round to a huge value.
            uint32_t after = count > 0 ? count - 1 : 0;
            // Popping the only mask ends masking altogether. Popping an inner one goes back to
            // content masked by the outer ones.
            return {after, count == 1 ? MaskState::NoMask : MaskState::DrawMaskedContent, after};
        }
        default: break;
    }
    fatal("mask_step of a drawing command");
}

// ---------------------------------------------------------------- the core

GpuBackendCore::GpuBackendCore(std::shared_ptr<Descriptors> d, ViewportDimensions viewport,
                               vgpu::TextureFormat format)
    : descriptors(std::move(d)),
      viewport(viewport),
      format(format),
      switches(BackendSwitches::from_env()),
      layer_pool(TexturePool::layer(1ull << 30, texture_failures)),
      offscreen_pool(TexturePool::offscreen(1ull << 30, texture_failures)),
      atlas_pool(TexturePool::atlas(1ull << 30, texture_failures)),
      frame(std::make_unique<ActiveFrame>(*descriptors)) {
    // A discrete GPU with memory of its own reports its budget; elsewhere the limit is learned.
    if (auto report = descriptors->device.memory_budget();
        report && !report->unified && descriptors->info.device_type == vgpu::DeviceType::DiscreteGpu)
        budget.source = BudgetSource::driver(report->budget);
    // Has to follow the choice of budget source above, so that the limits come from the driver's
    // figure where there is one.
    apply_budget();
    if (switches.gpu_times) gpu_times.emplace();
    if (GpuPasses::on()) gpu_passes.emplace();
    if (auto made = make_profiler(*descriptors)) {
        profiler = std::move(*made);
    } else {
        // Frames are drawn without pass timing rather than not at all.
        logger(LOG_TARGET)->warn("Couldn't make the GPU profiler: {}", made.error());
        profiler = std::make_unique<PassProfiler>(descriptors->device, descriptors->queue, false);
    }
    sample_count = descriptors->quality_sample_count(quality, format);
    // Kept at 1 or more so that a list can hold at least one transform whatever the shaders
    // report.
    max_per_list_ = std::max<uint32_t>(1, descriptors->shaders().max_transforms);
    if (auto text = descriptors->unverified().describe()) logger(LOG_TARGET)->info("{}", *text);
}

GpuBackendCore::~GpuBackendCore() = default;

// Also for the quality in force: the surface is made anew and the next frame drawn whole.
void GpuBackendCore::set_quality(StageQuality q) {
    // The sample count depends on both quality and format, so it is worked out again together with
    // the quality. DrawnParams holds both, so a frame recorded under other settings is not used
    // for a partial redraw.
    quality = q;
    uint32_t samples = descriptors->quality_sample_count(q, format);
    sample_count = samples;
    full_redraw_pending = true;
    texture_changes++;
}

std::string GpuBackendCore::debug_info() const {
    const auto& info = descriptors->info;
    std::vector<std::string> lines;
    auto feature_set = [](vgpu::Features f) {
        std::string names;
        for (auto n : vgpu::feature_names(f)) names += (names.empty() ? "" : " | ") + std::string(n);
        return "Features(" + names + ")";
    };
    const vgpu::Features enabled = descriptors->device.features();
    std::string limits;
    for (const auto& [n, v] : vgpu::limit_list(descriptors->limits))
        limits += fmt::format("{}{}: {}", limits.empty() ? "" : ", ", n, v);
    lines.push_back("Renderer: vulk");
    lines.push_back(fmt::format("Adapter Backend: {}", vgpu::debug_name(info.backend)));
    lines.push_back(fmt::format("Adapter Name: \"{}\"", info.name));
    lines.push_back(fmt::format("Adapter Device Type: {}", vgpu::debug_name(info.device_type)));
    lines.push_back(fmt::format("Adapter Driver Name: \"{}\"", info.driver));
    lines.push_back(fmt::format("Adapter Driver Info: \"{}\"", info.driver_info));
    lines.push_back("Enabled features: " + feature_set(enabled));
    // Lists only what the adapter offers beyond the enabled features, so the two lists do not
    // overlap.
    lines.push_back("Available features: " + feature_set(descriptors->adapter.features() & ~enabled));
    lines.push_back("Current limits: Limits { " + limits + " }");
    lines.push_back(fmt::format("Surface quality: {}", to_string(quality)));
    lines.push_back(fmt::format("Surface samples: {}", sample_count));
    lines.push_back(
        fmt::format("Surface size: Extent3d {{ width: {}, height: {}, depth_or_array_layers: 1 }}",
                    viewport.width, viewport.height));
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
    return out;
}

// Runs a call that may allocate GPU memory and tries once more after freeing what can be freed.
// The call can therefore run twice and must be repeatable; the callers here either assign their
// result or write the same pixels again. False means that the second attempt failed too.
bool GpuBackendCore::guarded_call(const std::function<void()>& call) {
    auto& d = *descriptors;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        // On this backend the call is made once and reported as done, without looking for a memory
        // error.
        if (d.backend == vgpu::Backend::BrowserWebGpu) {
            call();
            return true;
        }
        const bool ok = d.check_memory<bool>([&] {
                             call();
                             return true;
                         }).second;
        if (ok) return true;
        if (attempt == 1) {
            // What is kept for reuse goes, and the work that may still hold memory is waited for.
            release_unused_memory();
            d.device.poll(true);
        }
    }
    return false;
}

// Makes a texture that can be sampled, copied either way and drawn into, because a bitmap may
// later become the target of render_offscreen, apply_filter or a cache. Both sides must be at
// least 1; the callers raise zero sizes first.
std::expected<vgpu::Texture, Error> GpuBackendCore::create_bitmap_texture(uint32_t width, uint32_t height) {
    vgpu::Texture texture;
    const bool ok = guarded_call([&] {
        texture = descriptors->device.create_texture(
            {.size = {width, height, 1},
             .format = vgpu::TextureFormat::Rgba8Unorm,
             .usage = vgpu::TEXTURE_COPY_SRC | vgpu::TEXTURE_COPY_DST | vgpu::TEXTURE_BINDING |
                      vgpu::TEXTURE_RENDER_ATTACHMENT});
    });
    // By now guarded_call has already freed memory and tried again, so the caller gains nothing by
    // retrying at once.
    if (!ok) return std::unexpected(Error::out_of_memory());
    return texture;
}

std::expected<BitmapHandle, Error> GpuBackendCore::register_bitmap(Bitmap bitmap) {
    logger(LOG_TARGET)->debug("register_bitmap");
    return make_bitmap(std::move(bitmap).to_rgba(), false);
}

std::expected<BitmapHandle, Error> GpuBackendCore::register_text_bitmap(Bitmap bitmap) {
    return make_bitmap(std::move(bitmap).to_rgba(), false);
}

std::expected<BitmapHandle, Error> GpuBackendCore::register_bitmap_drawn_only(Bitmap bitmap) {
    return make_bitmap(std::move(bitmap).to_rgba(), true);
}

// The shared path behind the register functions. It checks the pixels, scales them to what the
// device takes, uploads them and wraps the texture in a counted handle. Running out of memory is
// returned as an error, and the texture made so far is released with the local variable.
std::expected<BitmapHandle, Error> GpuBackendCore::make_bitmap(Bitmap rgba, bool drawn_only) {
    if (descriptors->shared->lost.get()) return std::unexpected(Error::device_lost());
    // Taken before the scaling below, because the handle reports these original sizes even when
    // its texture is smaller.
    const uint32_t w = rgba.width(), h = rgba.height();
    // The product is computed in 64 bits so that large sides cannot wrap and make a short buffer
    // look long enough.
    if (rgba.data().size() < uint64_t(w) * h * 4) return std::unexpected(Error::too_large());
    // Larger than the device takes: the pixels are scaled down, the handle keeps the size.
    clamp_bitmap(descriptors->limits.max_texture_dimension_2d, rgba);
    // An empty bitmap still gets a texture the draws can bind.
    const uint32_t tw = std::max(1u, rgba.width()), th = std::max(1u, rgba.height());
    auto texture = create_bitmap_texture(tw, th);
    if (!texture) return std::unexpected(texture.error());
    perf::UPLOADED.fetch_add(rgba.data().size());
    // A bitmap without pixels has nothing to write; its texture of at least 1 by 1 keeps the
    // contents it was created with.
    if (rgba.width() > 0 && rgba.height() > 0) {
        const bool written = guarded_call([&] {
            descriptors->queue.write_texture({.texture = *texture}, rgba.data(), {.bytes_per_row = tw * 4},
                                             {tw, th, 1});
        });
        if (!written) return std::unexpected(Error::out_of_memory());
        note_upload(uint64_t(tw) * th * 4);
    }
    auto made = std::make_shared<Texture>(std::move(*texture), w, h, descriptors->shared->lost);
    const auto& t = made->texture;
    // Ties the bytes of the texture to the lifetime of the bitmap object in the memory count. They
    // are computed from the real texture, which may be scaled down, and not from w and h.
    made->ticket = CountedMemory(descriptors->memory,
                                 counted_texture_bytes(t.size(), t.format(), t.usage(), t.sample_count()),
                                 MemoryKind::Bitmaps);
    // Records who may write to the texture later. render_offscreen reads this mark: anything other
    // than ByCaches is started from a copy of its present contents.
    made->written = drawn_only ? Written::Never : Written::Freely;
    return BitmapHandle(std::move(made));
}

// Makes a texture without uploading pixels, reusing a spare one of the same size where there is
// one. A size over the limit is refused rather than scaled.
std::expected<BitmapHandle, Error> GpuBackendCore::create_empty_texture(uint32_t width, uint32_t height) {
    if (descriptors->shared->lost.get()) return std::unexpected(Error::device_lost());
    // Blank textures are never scaled down.
    const uint32_t limit = descriptors->limits.max_texture_dimension_2d;
    if (width > limit || height > limit) return std::unexpected(Error::too_large());
    const uint32_t tw = std::max(1u, width), th = std::max(1u, height);
    std::optional<vgpu::Texture> texture = spare_textures.take(tw, th);
    if (!texture) {
        auto made = create_bitmap_texture(tw, th);
        if (!made) return std::unexpected(made.error());
        texture = std::move(*made);
    }
    auto made = std::make_shared<Texture>(std::move(*texture), width, height, descriptors->shared->lost);
    const auto& t = made->texture;
    made->ticket = CountedMemory(descriptors->memory,
                                 counted_texture_bytes(t.size(), t.format(), t.usage(), t.sample_count()),
                                 MemoryKind::Bitmaps);
    made->spares = spare_textures.weak();
    made->count = descriptors->memory;
    // With this mark render_offscreen clears the texture to transparent before drawing, instead of
    // first copying what it holds.
    made->written = Written::ByCaches;
    return BitmapHandle(std::move(made));
}

// Replaces a rectangle of the texture with the same rectangle of the given bitmap, which holds the
// whole picture and not just the changed part. All checks come before the change counters, so a
// refused update leaves no trace.
std::expected<void, Error> GpuBackendCore::update_texture(const BitmapHandle& handle, Bitmap bitmap,
                                                          PixelRegion region) {
    logger(LOG_TARGET)->debug("update_texture");
    // An empty region succeeds before anything else is looked at, even for a handle that is lost.
    if (region.x_min == region.x_max || region.y_min == region.y_max) return {};
    if (handle->is_lost()) return std::unexpected(Error::out_of_memory());
    auto* texture = dynamic_cast<Texture*>(&handle.impl());
    if (texture == nullptr) fatal("A bitmap handle of another renderer reached the GPU renderer");
    Bitmap rgba = std::move(bitmap).to_rgba();
    const uint32_t w = rgba.width(), h = rgba.height();
    // The region must lie in both the given pixels and the texture, and the
    // pixels must reach the region's last row.
    if (region.x_min > region.x_max || region.y_min > region.y_max || region.x_max > w || region.y_max > h ||
        region.x_max > texture->width || region.y_max > texture->height ||
        rgba.data().size() < uint64_t(region.y_max) * w * 4)
        return std::unexpected(Error::too_large());
    texture_changes++;
    // A new version marks the contents as changed, so that results derived from the old pixels can
    // be told apart.
    texture->version.fetch_add(1);
    // The texture holds the bitmap scaled down: the whole picture is scaled again and written.
    if (clamp_bitmap(descriptors->limits.max_texture_dimension_2d, rgba))
        region = PixelRegion{0, 0, rgba.width(), rgba.height()};
    // Draws recorded before this update read the old pixels.
    frame->submit_direct(*descriptors);
    // These are the bytes that really change, used for the upload counts. The span passed to the
    // queue is larger because it includes the full width of each row.
    const uint64_t bytes = uint64_t(region.x_max - region.x_min) * (region.y_max - region.y_min) * 4;
    perf::UPLOADED.fetch_add(bytes);
    // Rows of the given pixels (the texture's own width when it holds the whole bitmap).
    const uint64_t row = uint64_t(rgba.width()) * 4;
    auto data = rgba.data();
    if (data.size() < uint64_t(region.y_max) * row)
        fatal("Width and height of bitmap must match bitmap data");
    // The span starts at the first changed row, and the byte offset given with the write skips the
    // pixels left of the region. For x 10 to 20 and y 5 to 7 in a bitmap 100 wide, a row is 400
    // bytes, the span starts at byte 2000 and is 800 long, the offset is 40, and 80 bytes are
    // changed.
    const auto rows = data.subspan(size_t(region.y_min * row), size_t((region.y_max - region.y_min) * row));
    const bool written = guarded_call([&] {
        // Runs inside the guarded call, so whatever the hook does counts as part of the attempt
        // and is repeated with it.
        if (texture_hook) texture_hook();
        descriptors->queue.write_texture(
            {.texture = texture->texture, .origin = {region.x_min, region.y_min, 0}}, rows,
            {.offset = uint64_t(region.x_min) * 4, .bytes_per_row = uint32_t(row)},
            {region.x_max - region.x_min, region.y_max - region.y_min, 1});
    });
    if (!written) return std::unexpected(Error::out_of_memory());
    note_upload(bytes);
    return {};
}

// Adds up uploaded bytes and, once they pass UPLOAD_WAIT_BYTES, pays for them with a blocking
// wait. The count starts again afterwards, and also after each frame that draw_frame completes.
// Exactly at the limit there is no wait yet.
void GpuBackendCore::note_upload(uint64_t bytes) {
    uploaded_bytes += bytes;
    if (uploaded_bytes <= UPLOAD_WAIT_BYTES) return;
    // Queued writes hold staging memory until a submission: submit them and wait.
    frame->submit_direct(*descriptors);
    descriptors->device.poll(true);
    uploaded_bytes = 0;
}

// Records a command list into the frame's encoder without submitting it. With a clear colour the
// target starts from that colour; without one the drawing goes over what the target already holds,
// as the single-sampled partial redraw needs. False means that it could not be recorded in full,
// and callers add that to texture_failures.
bool GpuBackendCore::record_into(const CommandList& commands, const TargetFrame& target, uint32_t samples,
                                 std::optional<vgpu::Color> clear, const std::optional<Scissors>& cuts) {
    TargetStart start = clear ? TargetStart::clear_into(*clear, target.texture)
                              : TargetStart::draw_onto(false, target.texture);
    auto ct = CommandTarget::new_at(*descriptors, layer_pool, {0, 0}, {target.width, target.height, 1},
                                    target.format, samples, std::move(start), frame->encoder);
    return draw_commands(ct, commands, cuts);
}

// Handles a frame that arrives while the device is lost. It looks for a working device at most
// about once a second, and leaves the state such that the first frame on a new device is drawn
// whole.
void GpuBackendCore::lost_frame() {
    const auto now = clock();
    // The clock can be replaced, so a time before the last attempt is handled too: it counts as
    // recent, which also keeps the subtraction from going negative.
    const bool recent = last_replace_attempt && (now < *last_replace_attempt ||
                                                 now - *last_replace_attempt < std::chrono::seconds(1));
    if (!recent) {
        last_replace_attempt = now;
        replace_attempts++;
        std::expected<void, std::string> probed;
        // Where a probe is installed it takes the place of waiting for the GPU and opening a real
        // device.
        if (probe_device) {
            probed = probe_device();
        } else {
            // Work still under way is finished before another device is asked for on the same
            // instance. The backend's number serves as a bit position below, so only the backend
            // in use is tried.
            wait_for_finish();
            // A device that opens is let go at once: the frontend moves the renderer over to it.
            auto opened = request_adapter_and_device(descriptors->instance,
                                                     vgpu::Backends(1u << uint32_t(descriptors->backend)),
                                                     power_preference);
            if (!opened) probed = std::unexpected(opened.error());
        }
        if (!probed) logger(LOG_TARGET)->warn("Couldn't replace the lost GPU yet: {}", probed.error());
    }
    dropped_frame = true;
    texture_changes++;
    full_redraw_pending = true;
    // The record of the last frame describes a picture on the lost device, so nothing may be
    // compared with it.
    last_drawn.reset();
}

std::expected<std::unique_ptr<PassProfiler>, std::string> make_profiler(Descriptors& d) {
    return make_profiler(d, GpuPasses::on());
}

// Builds the profiler inside two error scopes, so that a device which refuses its resources gives
// an error message here. The constructor of the core then falls back to an untimed profiler.
std::expected<std::unique_ptr<PassProfiler>, std::string> make_profiler(Descriptors& d, bool timed) {
    if (d.backend == vgpu::Backend::BrowserWebGpu)
        return std::make_unique<PassProfiler>(d.device, d.queue, timed);
    d.device.push_error_scope(vgpu::ErrorFilter::OutOfMemory);
    d.device.push_error_scope(vgpu::ErrorFilter::Validation);
    auto profiler = std::make_unique<PassProfiler>(d.device, d.queue, timed);
    // Error scopes form a stack, so the validation scope, pushed last, is popped first. Both are
    // popped before any return; one left open would catch the errors of later calls.
    auto validation = d.device.pop_error_scope();
    auto oom = d.device.pop_error_scope();
    // Out of memory is reported ahead of a validation error and is also noted on the descriptors.
    if (oom) {
        d.note_out_of_memory();
        return std::unexpected(oom->message);
    }
    if (validation) return std::unexpected(validation->message);
    return profiler;
}

// Makes the change once under the memory check and reports whether it went through. Unlike
// guarded_call it neither frees memory nor tries again; that is left to the caller.
bool GpuBackendCore::guarded_target_change(const std::function<void()>& change) {
    return descriptors
        ->check_memory<bool>([&] {
            change();
            return true;
        })
        .second;
}

// Holds back memory growth within a frame. Textures let go while recorded commands still use them
// are freed only after those commands have run, so once enough is pending the commands are
// submitted and waited for. Returns whether it waited.
bool GpuBackendCore::wait_for_release() {
    auto& d = *descriptors;
    const uint64_t released = d.memory.released(), freed = d.memory.freed();
    // Guards the unsigned subtraction, since the two counters are read one after the other and
    // need not agree.
    const uint64_t pending = released > freed ? released - freed : 0;
    if (pending <= release_wait_bytes(texture_memory)) return false;
    RELEASE_WAITS.fetch_add(1);
    frame->submit_direct(d);
    d.memory.note_submitted(d.queue);
    d.device.poll(true);
    return true;
}

// Draws commands into an existing bitmap through the frame's encoder and returns a handle for
// reading the result back. A lost bitmap or device gives nullptr. A failed drawing still gives a
// handle: the failure is only counted, and draw_frame later drops its frame because of it.
std::unique_ptr<SyncHandle> GpuBackendCore::render_offscreen(const BitmapHandle& handle, CommandList commands,
                                                             StageQuality q, PixelRegion bounds) {
    auto& d = *descriptors;
    logger(LOG_TARGET)->debug("render_offscreen");
    texture_changes++;
    auto* texture = dynamic_cast<Texture*>(&handle.impl());
    if (texture == nullptr) fatal("A bitmap handle of another renderer reached the GPU renderer");
    if (texture->lost.get() || d.shared->lost.get()) return nullptr;
    tessellate_pending_shapes();
    texture->version.fetch_add(1);
    const auto size = texture->texture.size();
    TextureTarget target(texture->texture, {0, 0}, {size.width, size.height});
    const auto format = texture->texture.format();
    const uint32_t samples = d.quality_sample_count(q, format);
    // A bitmap only caches draw into starts transparent; any other starts as a
    // copy of itself, in pooled textures, so that it may show itself.
    TargetStart start = texture->written == Written::ByCaches ? TargetStart::clear({0, 0, 0, 0})
                                                              : TargetStart::copy_of(texture->texture);
    // The quality member is swapped for the duration of the drawing, so code that reads it sees
    // the quality asked for. It is put back below, and no return may be added in between.
    const StageQuality kept = std::exchange(quality, q);
    const uint32_t scope = profiler->begin_scope(frame->encoder, "Offscreen commands");
    const bool ok =
        draw_commands_and_copy_to(texture->texture.create_view(), size, format, samples, std::move(start),
                                  commands, offscreen_pool, BlendSource{BlendSource::Kind::This, nullptr});
    profiler->end_scope(frame->encoder, scope);
    quality = kept;
    if (!ok) texture_failures->fetch_add(1);
    // Each drawing is counted towards the frame, and then wait_for_release may submit what has
    // been recorded so far.
    frame->count_draw(d);
    wait_for_release();
    return make_queue_sync_handle(std::move(target), std::nullopt, handle, bounds);
}

// Tries to leave the filters of a cache to the shared atlas pass. True means that they are queued
// and the caller must not apply them itself; false means that nothing was queued. It fails when
// the atlas is off, the filters do not form a chain it can run, or the texture is not admitted.
bool GpuBackendCore::queue_in_filter_atlas(Texture& texture, const BitmapHandle& handle,
                                           const std::vector<Filter>& filters) {
    if (!filter_atlas_on) return false;
    auto& d = *descriptors;
    const bool computed = d.filters().blur.computes();
    auto chain = AtlasFilter::chain(filters, computed);
    if (!chain || !filter_atlas_admits(texture.texture, *chain, d.filters().blur,
                                       filter_atlas_side(d.limits.max_texture_dimension_2d)))
        return false;
    const auto s = texture.texture.size();
    filter_atlas.caches.push_back({std::move(*chain), handle, texture.texture, {0, 0, s.width, s.height}});
    return true;
}

// Either queues the filters for the atlas or applies them to the texture right away, but not both.
void GpuBackendCore::filter_cache(Texture& texture, const BitmapHandle& handle, std::vector<Filter> filters) {
    if (queue_in_filter_atlas(texture, handle, filters)) return;
    const uint32_t scope = profiler->begin_scope(frame->encoder, "Filters");
    apply_cache_filters(texture, filters);
    profiler->end_scope(frame->encoder, scope);
}

// Draws what is queued, cache drawings first, because the filter atlas takes the finished drawings
// as its source. The filter queue is looked at only after that step.
void GpuBackendCore::draw_atlases() {
    draw_cache_atlas();
    if (filter_atlas.caches.empty()) return;
    const uint32_t scope = profiler->begin_scope(frame->encoder, "Filter atlas");
    filter_atlas.apply(*descriptors, frame->encoder, atlas_pool, frame->upload_buffers);
    profiler->end_scope(frame->encoder, scope);
}

// Runs the filters one after another, each reading the result of the one before and the first
// reading the cache itself, then copies the last result back into the cache. With no filters
// nothing is recorded.
void GpuBackendCore::apply_cache_filters(Texture& texture, const std::vector<Filter>& filters) {
    auto& d = *descriptors;
    auto& set = d.filters();
    const auto size = texture.texture.size();
    std::optional<CommandTarget> current;
    for (const auto& filter : filters) {
        const FilterSource source =
            current ? FilterSource::whole(current->color().texture) : FilterSource::whole(texture.texture);
        const uint32_t one = profiler->begin_scope(
            frame->encoder,
            filter_scope_name(filter, std::max(size.width, size.height), gpu_passes.has_value()));
        auto next = set.apply(d, frame->encoder, offscreen_pool, frame->upload_buffers, source, filter);
        profiler->end_scope(frame->encoder, one);
        // The previous result is the source of the filter just recorded, so it is let go only now.
        // At most two results are held at a time.
        current.reset();
        current.emplace(std::move(next));
    }
    if (current) {
        const uint32_t copy = profiler->begin_scope(frame->encoder, "Copy filtered to CAB");
        const auto& colour = current->color();
        // A texture copy needs one sample per pixel, the same format and, as it covers the whole
        // cache, the same size. A result that differs in any of these, for instance one that a
        // filter made larger, is drawn across with the copy pipeline instead.
        if (colour.texture.sample_count() == 1 && colour.texture.format() == texture.texture.format() &&
            colour.texture.size() == size)
            frame->encoder.copy_texture_to_texture({.texture = colour.texture}, {.texture = texture.texture},
                                                   size);
        else
            run_copy_pipeline(d, texture.texture.format(), texture.texture.create_view(), colour.view,
                              current->globals()->bind_group, 1, frame->encoder);
        profiler->end_scope(frame->encoder, copy);
    }
}

// Places a result along one axis: how much to cut from its start, where it begins in the
// destination and how many pixels are copied. At point -5 with a result of 20 and a destination of
// 10, cut is 5, at is 0 and 10 pixels are copied. At point 8 the same result has room for 2.
FilterPlacement place_filter_result(int32_t point, uint32_t result, uint32_t destination) {
    FilterPlacement p;
    // Widened to 64 bits before negating, because the smallest int32_t has no positive counterpart
    // in 32 bits.
    p.cut = point < 0 ? uint32_t(-int64_t(point)) : 0;
    p.at = point > 0 ? uint32_t(point) : 0;
    const uint32_t from_result = result > p.cut ? result - p.cut : 0;
    const uint32_t room = destination > p.at ? destination - p.at : 0;
    p.size = std::min(from_result, room);
    return p;
}

// Filters a rectangle of one bitmap and copies the part that falls inside the destination. It
// returns nullptr when a bitmap or the device is lost, or when nothing of the source or the result
// is left after cutting. The filter writes to a pooled target first, so source and destination may
// be the same bitmap.
std::unique_ptr<SyncHandle> GpuBackendCore::apply_filter(const BitmapHandle& source,
                                                         std::pair<uint32_t, uint32_t> source_point,
                                                         std::pair<uint32_t, uint32_t> source_size,
                                                         const BitmapHandle& destination,
                                                         std::pair<int32_t, int32_t> dest_point,
                                                         const Filter& filter) {
    auto& d = *descriptors;
    texture_changes++;
    auto* from = dynamic_cast<Texture*>(&source.impl());
    auto* to = dynamic_cast<Texture*>(&destination.impl());
    if (from == nullptr || to == nullptr)
        fatal("A bitmap handle of another renderer reached the GPU renderer");
    if (from->lost.get() || to->lost.get() || d.shared->lost.get()) return nullptr;
    to->version.fetch_add(1);
    const auto dest_size = to->texture.size();
    TextureTarget target(to->texture, {0, 0}, {dest_size.width, dest_size.height});
    // The source rectangle, kept inside the source texture.
    const auto src_size = from->texture.size();
    // The corner is clamped before the size, so the subtractions below cannot wrap. In a source
    // 100 wide, a rectangle of 20 from x = 90 is cut to 10, and one from x = 150 becomes empty.
    const uint32_t sx = std::min(source_point.first, src_size.width),
                   sy = std::min(source_point.second, src_size.height);
    const uint32_t sw = std::min(source_size.first, src_size.width - sx),
                   sh = std::min(source_size.second, src_size.height - sy);
    if (sw == 0 || sh == 0) return nullptr;
    auto result = d.filters().apply(d, frame->encoder, offscreen_pool, frame->upload_buffers,
                                    FilterSource{from->texture, {sx, sy}, {sw, sh}}, filter);
    const auto rs = result.size();
    const FilterPlacement px = place_filter_result(dest_point.first, rs.width, dest_size.width);
    const FilterPlacement py = place_filter_result(dest_point.second, rs.height, dest_size.height);
    if (px.size == 0 || py.size == 0) return nullptr;
    if (!result.resolve_buffer() && !result.frame_buffer())
        fatal("Samples must be allocated before the target is drawn to");
    frame->encoder.copy_texture_to_texture({.texture = result.color().texture, .origin = {px.cut, py.cut, 0}},
                                           {.texture = to->texture, .origin = {px.at, py.at, 0}},
                                           {px.size, py.size, 1});
    frame->count_draw(d);
    wait_for_release();
    return make_queue_sync_handle(std::move(target), std::nullopt, destination,
                                  PixelRegion::for_whole_size(dest_size.width, dest_size.height));
}

// Chooses between two ways to read back. A target without a buffer gives a handle that remembers
// the bitmap and the area and has the copy made later; one with a buffer hands that buffer over,
// already filled.
std::unique_ptr<SyncHandle> GpuBackendCore::make_queue_sync_handle(TextureTarget target,
                                                                   std::optional<vgpu::SubmissionIndex> index,
                                                                   BitmapHandle handle,
                                                                   PixelRegion copy_area) {
    if (!target.has_buffer())
        return QueueSyncHandle::not_copied(std::move(handle), copy_area, descriptors, readback_buffers);
    if (!target.has_pooled_buffer()) fatal("Buffer must be Borrowed as it was set to be Borrowed earlier");
    // Read before the buffer is taken out of the target on the next line.
    const BufferDimensions dims = target.dimensions();
    return QueueSyncHandle::already_copied(index, std::move(*target.take_pooled_buffer()), dims, descriptors);
}

// Starts the read-back and passes the pixels to the callback. The handle is owned here and goes
// away on return, so it can be resolved only once. A capture that fails is reported as out of
// memory.
std::expected<void, Error> GpuBackendCore::resolve_sync_handle(std::unique_ptr<SyncHandle> handle,
                                                               SyncCallback callback) {
    auto* h = dynamic_cast<QueueSyncHandle*>(handle.get());
    if (h == nullptr) fatal("A sync handle of another renderer reached the GPU renderer");
    if (h->capture(std::move(callback), *frame, *descriptors)) return {};
    return std::unexpected(Error::out_of_memory());
}

// Brings the bitmap caches up to date before the frame that shows them. Small ones are queued for
// a shared atlas and the others drawn one by one. Returns whether a draw was skipped for a
// pipeline still being made, in which case draw_frame has the next frame drawn whole.
bool GpuBackendCore::draw_caches(std::vector<BitmapCacheEntry> entries) {
    auto& d = *descriptors;
    entries = in_drawing_order(std::move(entries));
    const uint32_t samples = d.quality_sample_count(quality, vgpu::TextureFormat::Rgba8Unorm);
    for (auto& entry : entries) {
        auto* texture = dynamic_cast<Texture*>(&entry.handle.impl());
        if (texture == nullptr) fatal("A bitmap cache of another renderer reached the GPU renderer");
        if (texture->lost.get()) continue;
        // The queued caches are drawn first when this one redraws or shows one of them.
        if (cache_atlas.holds(entry.handle) || cache_atlas.is_needed_by(entry.commands) ||
            filter_atlas.holds(entry.handle) || filter_atlas.is_needed_by(entry.commands))
            draw_atlases();
        // Comes after the queued atlases have been drawn, so that those still record the earlier
        // state of this cache.
        texture->version.fetch_add(1);
        // A queued cache is not drawn yet. Its commands, filters and handle wait in the atlas
        // until draw_atlases, which runs at the latest after the loop.
        if (cache_atlas_on && cache_fits_atlas(texture->texture, entry.clear, entry.commands)) {
            cache_atlas.caches.push_back({std::move(entry.commands), std::move(entry.filters), entry.handle});
        } else {
            const auto size = texture->texture.size();
            TargetFrame target{texture->texture, texture->texture.create_view(), size.width, size.height,
                               texture->texture.format()};
            // The target holds premultiplied colours, so each channel is scaled by alpha: red 255
            // with alpha 128 clears to about 0.502 in both red and alpha.
            const double a = entry.clear.a / 255.0;
            const vgpu::Color clear{entry.clear.r / 255.0 * a, entry.clear.g / 255.0 * a,
                                    entry.clear.b / 255.0 * a, a};
            // Filters applied here enclose the drawing in their scope; a chain
            // the filter atlas takes is applied with the atlases.
            const bool direct =
                !entry.filters.empty() && !queue_in_filter_atlas(*texture, entry.handle, entry.filters);
            // The filter scope opens before the drawing scope and closes after it, so the two nest
            // properly. queue_in_filter_atlas above also does the queuing, which is why it must be
            // called no more than once per cache.
            const uint32_t filters_scope = direct ? profiler->begin_scope(frame->encoder, "Filters") : 0;
            const uint32_t scope = profiler->begin_scope(frame->encoder, "Draw to CAB");
            // A failure does not stop the loop. The count makes draw_frame drop this frame, and
            // the generation below marks the caches as stale.
            if (!record_into(entry.commands, target, samples, clear, std::nullopt))
                texture_failures->fetch_add(1);
            profiler->end_scope(frame->encoder, scope);
            if (direct) {
                apply_cache_filters(*texture, entry.filters);
                profiler->end_scope(frame->encoder, filters_scope);
            }
        }
        frame->count_draw(d);
        wait_for_release();
    }
    // Draws what is still queued, since the commands of the frame recorded next sample these
    // textures.
    draw_atlases();
    // Caches drawn without a pipeline still being made are stale.
    const bool missed = d.compiler && d.compiler->missed.exchange(false);
    // The failures are only read here; draw_frame takes and resets them at its end.
    if (missed || texture_failures->load() != 0) cache_generation++;
    return missed;
}

// Compares the frame with the last one drawn and decides whether to draw nothing, some rectangles
// or everything. The result is returned untouched for a whole redraw, with one of the counters
// saying why. It must run before last_drawn is replaced by the new record.
GpuBackendCore::RedrawChoice GpuBackendCore::choose_redraw(damage::DrawnFrame& record,
                                                           const DrawnParams& params, bool forced) {
    RedrawChoice choice;
    const uint32_t width = params.width, height = params.height;
    // Measured, a frame drawn whole without looking at the damage still learns
    // which entries changed, when the last frame is comparable.
    if (measured_redraws && last_drawn && last_drawn->params == params && !resizing &&
        (!switches.partial_redraw || forced))
        record.mark_damage(last_drawn->record);
    if (!switches.partial_redraw) {
        redraw_stats.whole_other++;
        return choice;
    }
    // Damage means something only against a picture made with the same format, background, sizes,
    // samples and quality. Otherwise the whole frame is drawn.
    if (forced || !last_drawn || last_drawn->params != params) {
        redraw_stats.whole_new_setup++;
        return choice;
    }
    // Both ways find the damage between the two records; when redraws are measured, the new record
    // also marks which of its entries changed, for areas_in later.
    const damage::Damage dmg = measured_redraws ? record.mark_damage(last_drawn->record)
                                                : damage::DrawnFrame::damage(last_drawn->record, record);
    // The setting is 64 bits wide and comes from the environment, so it is held to the range of
    // uint32_t instead of being cut off.
    const uint32_t max_rects = uint32_t(std::min<uint64_t>(switches.max_redraw_rects, 0xffffffffu));
    damage::Redraw redraw = dmg.redraw_in(width, height, max_rects);
    // Only a list of rectangles is priced. The outcome replaces the list and may say that drawing
    // the frame whole is cheaper.
    if (const auto* found = redraw.regions(); found && switches.price_redraws)
        redraw = record.priced(*found, width, height);
    if (redraw.is_nothing()) {
        redraw_stats.unchanged++;
        choice.kind = RedrawKind::Unchanged;
        return choice;
    }
    if (const auto* rects = redraw.regions()) {
        // Single-sampled, the rectangles are drawn over the last picture behind an
        // opaque background; multisampled, into a copy that needs memory to spare.
        const bool possible = params.samples == 1 ? params.clear.a == 255 : !short_of_memory;
        if (!possible) {
            redraw_stats.whole_other++;
            return choice;
        }
        uint64_t area = 0;
        for (const auto& r : *rects) area += r.area();
        redraw_stats.partial++;
        // Holds the share of one frame to 1, since the areas are simply added up. Two rectangles
        // of 5000 pixels in a frame of 1000 by 100 add 0.1.
        redraw_stats.partial_area_sum += std::min(1.0, double(area) / (double(width) * height));
        redraw_stats.partial_rect_sum += rects->size();
        choice.kind = RedrawKind::Partial;
        choice.rects = *rects;
        return choice;
    }
    if (std::holds_alternative<damage::Redraw::TooLarge>(redraw.value)) {
        redraw_stats.whole_mostly_changed++;
    } else if (std::holds_alternative<damage::Redraw::TooCostly>(redraw.value)) {
        redraw_stats.whole_cheaper++;
    } else {
        redraw_stats.whole_other++;
    }
    return choice;
}

// Draws one frame from start to finish: finds the damage, draws the caches, records the picture,
// submits, waits for the GPU and copies the pixels into last_pixels. False means that the frame
// was lost or refused; last_pixels then keeps its earlier contents and the next frame is drawn
// whole.
bool GpuBackendCore::draw_frame(Color clear, CommandList commands, std::vector<BitmapCacheEntry> caches,
                                const TargetFrame& target,
                                const std::function<void(std::span<const vgpu::CommandBuffer>)>& submit,
                                uint64_t target_owned_bytes) {
    auto& d = *descriptors;
    frame_number++;
    // The exchange stands first so that the pending flag is taken even while resizing. Anything
    // that goes wrong further down sets it again for the next frame.
    const bool forced = std::exchange(full_redraw_pending, false) || resizing;
    // A frame that draws nothing measures nothing.
    redraw_areas.reset();
    if (d.shared->lost.get()) {
        lost_frame();
        return false;
    }
    tessellate_pending_shapes();
    // Pipelines missing now may be made in the background while this frame is drawn.
    if (d.compiler) {
        d.compiler->frame.fetch_add(1);
        // Allows pipelines to be made in the background only while this frame is recorded; it is
        // switched off again once recording ends.
        d.compiler->background_now = d.compiler->background_allowed;
    }
    if (gpu_times) gpu_times->started = GpuTimes::Clock::now();
    // Cleared here and read at the end, so that only a shortage during this frame drops it.
    d.shared->oom_since_frame.store(false);
    const uint32_t width = target.width, height = target.height;
    layer_pool.set_watched_size(std::pair{width, height});

    // What to redraw: nothing, some rectangles, or everything.
    const auto finding = std::chrono::steady_clock::now();
    DrawnBounds bounds(width, height, false, clear.a == 255);
    // Built from the full command list, before culling or moving changes it, because the next
    // frame is compared with everything this one shows.
    damage::DrawnFrame record(commands, bounds, width, height, clear.a == 255);
    const DrawnParams params{target.format, clear,  viewport.width, viewport.height,
                             width,         height, sample_count,   quality};
    RedrawChoice choice = choose_redraw(record, params, forced);
    if (measured_redraws) {
        const damage::Rect whole{0, 0, int32_t(std::min<uint32_t>(viewport.width, INT32_MAX)),
                                 int32_t(std::min<uint32_t>(viewport.height, INT32_MAX))};
        switch (choice.kind) {
            case RedrawKind::Unchanged: redraw_areas = record.areas_in({}); break;
            case RedrawKind::Partial: redraw_areas = record.areas_in(choice.rects); break;
            case RedrawKind::Whole: redraw_areas = record.areas_in(std::span(&whole, 1)); break;
        }
    }
    std::optional<CommandList> check_copy;
    // The check needs the full list, and below the commands are culled and, in the single-sampled
    // case, moved out. Only this debugging switch pays for the copy.
    if (switches.verify_redraws && choice.kind != RedrawKind::Whole) check_copy = commands;
    std::vector<uint8_t> parts;
    if (choice.kind == RedrawKind::Partial) parts = record.cull(commands, choice.rects);
    std::vector<PixelRegion> drawn_regions;
    for (const auto& r : choice.rects) {
        // Rectangles may reach past the picture. In a frame 800 wide, x from -5 to 900 becomes 0
        // to 800, which the copies and scissors need.
        const auto at = [](int32_t v, uint32_t hi) { return uint32_t(std::clamp<int64_t>(v, 0, hi)); };
        drawn_regions.push_back(
            PixelRegion{at(r.x_min, width), at(r.y_min, height), at(r.x_max, width), at(r.y_max, height)});
    }
    // The record is moved away here, so culling and measuring had to come first. It is stored
    // before the frame is known to succeed; a dropped frame resets it at the end.
    last_drawn = LastDrawn{std::move(record), params};
    regions.rects.clear();
    for (const auto& r : drawn_regions)
        regions.rects.push_back({int32_t(r.x_min), int32_t(r.y_min), int32_t(r.x_max), int32_t(r.y_max)});
    regions.value = uint64_t(choice.kind);
    regions.flag = true;
    {
        const auto took = std::chrono::steady_clock::now() - finding;
        // The old nanoseconds are added first and whole seconds carried over: 700,000,000 kept
        // plus 400,000,000 new gives one more second and 100,000,000 left.
        const auto ns = uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(took).count()) +
                        redraw_stats.finding_time_nanos;
        redraw_stats.finding_time_secs += ns / 1000000000u;
        redraw_stats.finding_time_nanos = uint32_t(ns % 1000000000u);
    }

    // A frame the device refused (a spoiled encoder) is dropped, not shown as drawn.
    d.device.push_error_scope(vgpu::ErrorFilter::Validation);
    // The caches come first in the encoder because the frame's commands show them. This happens
    // even for an unchanged frame.
    bool missed = draw_caches(std::move(caches));

    const double a = clear.a / 255.0;
    const vgpu::Color clear_colour{clear.r / 255.0 * a, clear.g / 255.0 * a, clear.b / 255.0 * a, a};
    const uint32_t scope = profiler->begin_scope(frame->encoder, "Frame commands");
    bool recorded = true;
    switch (choice.kind) {
        // Nothing is drawn, so the target must still hold the last picture; it is read back below
        // like any other frame.
        case RedrawKind::Unchanged: break;
        case RedrawKind::Whole:
            recorded = record_into(commands, target, sample_count, clear_colour, scissors);
            break;
        case RedrawKind::Partial: {
            Scissors cuts;
            for (const auto& r : drawn_regions) cuts.rects.push_back({r.x_min, r.y_min, r.x_max, r.y_max});
            if (sample_count == 1) {
                // Drawn over the last picture inside the rectangles, the background
                // first as one rectangle over the whole picture.
                CommandList drawn;
                // Stands in for the clear, which would wipe the picture outside the rectangles as
                // well. The matrix stretches a unit square over the whole target and the scissors
                // confine it. Painting over works only with an opaque background, which
                // choose_redraw has made sure of.
                drawn.draw_rect(clear, Matrix{float(width), 0.0f, 0.0f, float(height), Twips(0), Twips(0)});
                drawn.commands.reserve(commands.commands.size() + 1);
                for (auto& c : commands.commands) drawn.commands.push_back(std::move(c));
                cuts.parts.reserve(parts.size() + 1);
                // There is one entry in parts for each command, so the background rectangle put in
                // front needs its own, or each later entry would apply to the wrong command.
                cuts.parts.push_back(255);
                cuts.parts.insert(cuts.parts.end(), parts.begin(), parts.end());
                // No clear colour is passed, so what lies outside the rectangles stays from the
                // last frame.
                recorded = record_into(drawn, target, 1, std::nullopt, cuts);
                break;
            }
            // The rectangles are drawn into a cleared copy of the frame's size and copied over.
            cuts.parts = std::move(parts);
            auto pooled = layer_pool.get_texture(d, {width, height, 1},
                                                 vgpu::TEXTURE_COPY_SRC | vgpu::TEXTURE_COPY_DST |
                                                     vgpu::TEXTURE_BINDING | vgpu::TEXTURE_RENDER_ATTACHMENT,
                                                 target.format, 1);
            if (!pooled) {
                recorded = false;
                break;
            }
            TargetFrame copy{(*pooled)->texture, (*pooled)->view, width, height, target.format};
            // The copy is valid only inside the rectangles, so only those are copied to the
            // target, at the same position in both.
            recorded = record_into(commands, copy, sample_count, clear_colour, cuts);
            for (const auto& r : drawn_regions) {
                // A rectangle clamped to nothing at the edge is skipped: its size would be zero
                // or, subtracted as unsigned, huge.
                if (r.x_max <= r.x_min || r.y_max <= r.y_min) continue;
                frame->encoder.copy_texture_to_texture(
                    {.texture = copy.texture, .origin = {r.x_min, r.y_min, 0}},
                    {.texture = target.texture, .origin = {r.x_min, r.y_min, 0}},
                    {r.x_max - r.x_min, r.y_max - r.y_min, 1});
            }
            break;
        }
    }
    std::optional<RedrawCheck> check;
    // Recorded on the same encoder after the drawing, so it copies the finished target. Its result
    // can be read only after the submission below.
    if (check_copy) check = RedrawCheck::record(*this, *check_copy, clear, target, drawn_regions);
    profiler->end_scope(frame->encoder, scope);
    profiler->resolve(frame->encoder);
    if (!recorded) texture_failures->fetch_add(1);
    if (d.compiler) {
        d.compiler->background_now = false;
        // The exchange is on the left so that it runs even when the caches already missed a
        // pipeline. Otherwise the flag would carry over into the next frame.
        missed = d.compiler->missed.exchange(false) || missed;
    }
    if (missed) {
        // Draws were skipped: the next frame is drawn whole.
        texture_changes++;
        full_redraw_pending = true;
    }
    const BufferDimensions dims = BufferDimensions::of(width, height);
    const uint32_t row_pitch = dims.padded_bytes_per_row;
    vgpu::Buffer readback_buffer;
    // Both the member and the local refer to the same buffer, so a frame of equal dimensions
    // reuses it. It must be unmapped by the end of each frame, or the next one could not copy into
    // it.
    if (readback && readback->first == dims) {
        readback_buffer = readback->second;
    } else {
        readback.reset();
        readback_buffer = d.device.create_buffer(
            {.size = dims.bytes(), .usage = vgpu::BUFFER_MAP_READ | vgpu::BUFFER_COPY_DST});
        if (kept_for_reuse(dims)) readback = std::pair{dims, readback_buffer};
    }
    // Comes after all the drawing and the check on the same encoder, so the buffer receives the
    // finished picture. Its rows are padded to row_pitch.
    frame->encoder.copy_texture_to_buffer({.texture = target.texture},
                                          {.buffer = readback_buffer, .layout = {.bytes_per_row = row_pitch}},
                                          {width, height, 1});
    auto [writes, recorded_frame] = frame->finish(d);
    std::vector<vgpu::CommandBuffer> buffers;
    // The uploads go ahead of the drawing commands in the submission, because those commands read
    // what the uploads write.
    if (writes) buffers.push_back(std::move(*writes));
    buffers.push_back(std::move(recorded_frame));
    submit(buffers);
    frame->last_submitted_buffers = buffers.size();
    // Closes the scope opened before the caches. It is popped after submit so that errors raised
    // by finishing and submitting count as well.
    const bool refused = d.device.pop_error_scope().has_value();
    frame->recycle();
    profiler->end_frame();
    if (auto passes = profiler->finished_frame(); passes && gpu_passes) gpu_passes->add(*passes);
    if (gpu_times) gpu_times->end(d.device);
    layer_pool.end_frame(d.queue);
    offscreen_pool.end_frame(d.queue);
    atlas_pool.end_frame(d.queue);
    // Atlas textures are large: past 48 MiB the idle ones go at once.
    if (atlas_pool.bytes() > (48ull << 20)) atlas_pool.release_idle();
    readback_buffers->end_frame(frame_number);
    spare_textures.end_frame(texture_memory / 8);
    if (d.memory.released() > d.memory.freed()) d.memory.note_submitted(d.queue);
    // Takes the failures of the whole frame, including those from offscreen drawings since the
    // last one, and starts the count again.
    const uint32_t failures = texture_failures->exchange(0);

    bool mapped = false;
    readback_buffer.map_async(vgpu::MapMode::Read, 0, dims.bytes(),
                              [&](vgpu::MapStatus s) { mapped = s == vgpu::MapStatus::Success; });
    // Blocks until the GPU is done and the mapping has been answered, so mapped is valid below.
    // The callback writes to a local variable, so it must have run before this function returns.
    d.device.poll(true);
    if (refused) logger(LOG_TARGET)->error("The GPU refused a frame's commands; the frame is dropped");
    // A frame that missed pipelines is drawn whole next: its check is left out.
    if (check && !refused && failures == 0 && !missed && !check->passes(*this, width, height)) {
        // The frame itself is still delivered. Only the next one is drawn whole, which replaces a
        // picture that went wrong.
        redraw_stats.check_failures++;
        texture_changes++;
        full_redraw_pending = true;
    }
    if (refused || failures != 0 || d.shared->lost.get() || d.shared->oom_since_frame.exchange(false) ||
        !mapped) {
        // The frame is lost: what it kept is let go, and the next frame is drawn whole.
        if (mapped) readback_buffer.unmap();
        // A lost frame often means that memory has run out, so what is kept for reuse is freed
        // before the next attempt.
        release_unused_memory();
        dropped_frame = true;
        full_redraw_pending = true;
        last_drawn.reset();
        return false;
    }
    // A frame with skipped draws counts as stalled but is still delivered. The first complete
    // frame after it sets dropped_frame once.
    if (missed) {
        stalled = true;
    } else if (std::exchange(stalled, false)) {
        dropped_frame = true;
    }
    // The budget learns from what is in use; the pipeline cache file is saved when it may have grown.
    check_budget(target_owned_bytes);
    if (d.pipeline_cache_may_have_grown()) d.save_pipeline_cache_in_background();
    FramePixels px{width, height, std::vector<uint8_t>(size_t(width) * height * 4)};
    auto bytes = readback_buffer.mapped_range(0, dims.bytes());
    // Copies row by row to strip the padding: a source row starts every row_pitch bytes, a
    // destination row every width * 4.
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(px.rgba.data() + size_t(y) * width * 4, bytes.data() + size_t(y) * row_pitch,
                    size_t(width) * 4);
    // The mapped bytes may not be touched after this, so it follows the copy. It also makes the
    // kept buffer ready for the next frame.
    readback_buffer.unmap();
    // All uploads queued so far were submitted and waited for with this frame, so note_upload
    // starts counting from zero.
    uploaded_bytes = 0;
    last_pixels = std::move(px);
    return true;
}

std::string filter_scope_name(const Filter& filter, uint32_t largest_side, bool timing) {
    static constexpr const char* NAMES[] = {
        "Bevel",       "Blur", "Color Matrix",   "Convolution",   "Displacement Map",
        "Drop Shadow", "Glow", "Gradient Bevel", "Gradient Glow", "Shader"};
    // The names are picked by position, so their order must follow the alternatives of the filter
    // variant. gpu_filter_supported depends on the same order.
    std::string name = NAMES[filter.value.index()];
    if (!timing) return name;
    // Rounds the larger side up to a power of two, so that passes of similar size share one name
    // in the timings: 300 gives "up to 512px", and 512 stays 512. Without timing the plain name is
    // enough.
    uint64_t n = 1;
    while (n < largest_side) n <<= 1;
    return fmt::format("{} up to {}px", name, n);
}

// Tells the caller whether this renderer can run a filter. The cases are positions in the filter
// variant, so adding or moving an alternative means adjusting them here.
bool gpu_filter_supported(const Filter& filter) {
    switch (filter.value.index()) {
        case 3:  // convolution
        case 7:  // gradient bevel
        case 8:  // gradient glow
            return false;
        default: return true;
    }
}

}  // namespace vindle::render::gpu
