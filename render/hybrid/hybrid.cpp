// The hybrid renderer: construction, the renderer operations, frame
// submission, showing CPU-drawn pictures, the GPU side and the notes (the
// twins, GPU frames and the GPU side's offscreen work are in twins.cpp).

#include "render/hybrid/hybrid.hpp"
#include "render/hybrid/shared.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "base/log.hpp"
#include "render/gpu/backend/frame.hpp"
#include "render/gpu/device/unverified.hpp"
#include "render/gpu/pipelines/pipelines.hpp"
#include "render/gpu/stage3d/context3d.hpp"
#include "render/software/bitmap/soft_bitmap.hpp"
#include "render/software/bitmap_stats.hpp"
#include "render/software/engine.hpp"
#include "render/software/strip/strip_cache.hpp"

namespace vindle::hybrid {

using namespace detail;

// Runs two renderers behind one interface: a software one that registers the bitmaps and shapes,
// and a GPU side that is made when needed and let go when idle. submit_frame is the hub: it scales
// the commands, checks device and memory, estimates the work, prepares the GPU side, lets the
// router pick a side, draws, and then applies what was learned. CPU pictures reach the screen
// through show_drawn, and their times reach governor and router through note_cpu_time. While
// gpu_raster_off is set, frames stay on the CPU; the notes on disk carry hang and speed findings
// to later runs.
std::atomic<uint64_t> GPU_SIDES{0};
TextureCount IDLE_LET_GO;
TextureCount IDLE_REMADE;

namespace {

constexpr uint64_t SMALL_MACHINE = 4831838208ull;  // 4.5 GiB

uint32_t saturated_round(double v) {
    // The negated test also sends NaN to 0, and the upper test comes before the cast because
    // converting a double beyond the range of uint32_t is undefined.
    if (!(v > 0)) return 0;
    if (v >= 4294967295.0) return 0xFFFFFFFFu;
    return uint32_t(std::round(v));
}

// A command list's GPU-only content: "Stage3D" or "a Pixel Bender blend".
std::optional<std::string> gpu_only_of(const render::CommandList& list) {
    // The search goes into nested lists, those of blends and of both halves of an alpha mask, and
    // stops at the first hit. A Pixel Bender blend that the software renderer can run doesn't
    // count, but its inner commands are still searched.
    for (const auto& c : list.commands) {
        if (std::holds_alternative<render::RenderStage3D>(c.value)) return "Stage3D";
        if (const auto* b = std::get_if<render::Blend>(&c.value)) {
            if (const auto* s = std::get_if<render::PixelBenderShaderHandle>(&b->mode.mode))
                if (!render_software::is_cpu_shader(*s)) return "a Pixel Bender blend";
            if (auto r = gpu_only_of(b->commands)) return r;
        }
        if (const auto* m = std::get_if<render::RenderAlphaMask>(&c.value)) {
            if (auto r = gpu_only_of(m->maskee_commands)) return r;
            if (auto r = gpu_only_of(m->mask_commands)) return r;
        }
    }
    return std::nullopt;
}

}  // namespace

// ---------------------------------------------------------------- construction

HybridBackend::HybridBackend(HybridSetup setup, std::unique_ptr<PresenterAccess> p)
    : router(setup.clock ? setup.clock() : Clock::now()),
      software(std::move(setup.software)),
      presenter(std::move(p)),
      descriptors(std::move(setup.descriptors)),
      partial_redraw(setup.partial_redraw),
      cache_directory(std::move(setup.cache_directory)),
      clock(std::move(setup.clock)) {
    frame_start = now();
    device_seen = descriptors->device.impl.get();
    const auto& info = descriptors->info;
    if (setup.raster_rule) {
        gpu_raster_off = *setup.raster_rule;
    } else if (auto r = rgpu::gpu_raster_off(info)) {
        gpu_raster_off = std::string(*r);
    }
    if (gpu_raster_off)
        hybrid_log()->info("Frames stay on the CPU on {} ({}): {}", info.name, vgpu::debug_name(info.backend),
                           *gpu_raster_off);
    const Old old = Old::from_env();
    const ReturnRule return_rule = parse_return_rule(env("VINDLE_ROUTER_RETURN"));
    const Route route = parse_route(env("VINDLE_ROUTE"));
    if (route != Route::Auto) hybrid_log()->info("VINDLE_ROUTE: frames go to the {}", debug_text(route));
    // A forced CPU route is stored as a reason like any other, so the checks of gpu_raster_off
    // below also skip the owner rule, the pipelines and both notes.
    if (route == Route::Cpu) gpu_raster_off = "VINDLE_ROUTE=cpu";
    std::optional<std::string> owner;
    if (!gpu_raster_off)
        if (auto o = rgpu::router_returns_when_fits(info)) owner = std::string(*o);
    size_t threads = std::max<uint64_t>(render_software::engine::raster_threads(), 1);
    // Built a second time, now that the rules from the environment, the adapter's rule and the
    // thread count are known. Anything set on the router before this line would be lost.
    router = Router(frame_start, route, old, return_rule, owner, threads);
    if (route == Route::Gpu) {
        if (!gpu_raster_off)
            router.side = Side::Gpu;
        else
            hybrid_log()->warn("VINDLE_ROUTE=gpu, but frames stay on the CPU: {}", *gpu_raster_off);
    }
    if (!gpu_raster_off) router.tell_return();
    // This starts before the notes are read; a note that keeps frames on the CPU stops it again
    // through stop_warm_up.
    warm_up_pipelines();

    // The viewport, clamped into the device's texture limit.
    const uint32_t limit = descriptors->limits.max_texture_dimension_2d;
    scale_factor = setup.viewport.scale_factor;
    presenter->viewport() = {std::clamp<uint32_t>(setup.viewport.width, 1, limit),
                             std::clamp<uint32_t>(setup.viewport.height, 1, limit)};
    presenter->fit_target(false);
    // The CPU frame's own switch stays in force; the setting turns it off for both sides.
    software->partial_redraw = software->partial_redraw && partial_redraw;
    const auto [dw, dh] = drawn_size();
    router.drawn_pixels = uint64_t(dw) * dh;
    software->set_viewport_dimensions({dw, dh, scale_factor});
    // Panics up to here aren't held against the first frame: submit_frame reacts only to a change
    // from this count.
    panics_seen = software->panics;

    const uint64_t memory = setup.system_memory ? *setup.system_memory : rgpu::system_memory_bytes();
    // A size of 0 means unknown. system_memory then stays empty, and with it both note paths,
    // since the memory size is part of a note's key.
    if (memory != 0) {
        system_memory = memory;
        small_machine = memory < SMALL_MACHINE;
        render_software::strip_cache::set_system_memory(memory);
        router.memory_short = small_machine;
        router.memory_short_passing = false;
        if (!gpu_raster_off) {
            router.tell_return();
            start_slower_by_rule();
        }
    }
    if (system_memory && cache_directory) {
        slower_note = *cache_directory / "graphics" / "gpu-slower";
        hang_note = *cache_directory / "graphics" / "gpu-hung";
        // The hang note goes first: when it holds the GPU off it sets gpu_raster_off, and the
        // second call then returns without reading its own note.
        remember_hangs();
        remember_gpu_verdicts();
    }
}

HybridBackend::~HybridBackend() {
    if (software) software->wait();
    // The side's warm-up lives inside gpu, so it is moved to the retired list before gpu is reset;
    // the loop below then waits for its threads too.
    if (gpu) retire(gpu->warm_up);
    gpu.reset();
    retire(warm_up);
    retire(warm_up_idle);
    // The warm-up threads use the device: the one bounded wait at the end.
    for (auto& w : retired_warm_ups) {
        w.cancel();
        w.wait_finished(std::chrono::seconds(10));
    }
}

std::optional<uint64_t> HybridBackend::retire(std::optional<rgpu::WarmUp>& w) {
    if (!w) return std::nullopt;
    // Cancelling doesn't wait here. The object is parked in the retired list so that its threads
    // can end in their own time, and finished ones are swept out whenever one is added, which
    // keeps the list short. The result is empty when there was nothing to stop, and otherwise the
    // count that cancel gave.
    const uint64_t dropped = w->cancel();
    retired_warm_ups.push_back(std::move(*w));
    w.reset();
    std::erase_if(retired_warm_ups, [](const rgpu::WarmUp& r) { return r.finished(); });
    return dropped;
}

void HybridBackend::start_slower_by_rule() {
    // No adapter rule takes the GPU as slower on the GPUs this build knows.
}

void HybridBackend::warm_up_pipelines() {
    retire(warm_up);
    retire(warm_up_idle);
    if (gpu_raster_off) return;
    hybrid_log()->info("Pipelines: warmed at start, before any GPU side is made");
    rgpu::WarmUp w = rgpu::warm_up_pipelines(descriptors, presenter->format());
    // True from work means that the drawing thread has nothing left to do for it, so it is kept
    // where submit_frame doesn't pace it; the other kind gets one work call per frame there.
    if (w.work())
        warm_up_idle.emplace(std::move(w));
    else
        warm_up.emplace(std::move(w));
}

std::optional<uint64_t> HybridBackend::stop_warm_up() {
    auto a = retire(warm_up);
    auto b = retire(warm_up_idle);
    if (!a && !b) return std::nullopt;
    return a.value_or(0) + b.value_or(0);
}

// ---------------------------------------------------------------- notes

void HybridBackend::remember_hangs() {
    if (gpu_raster_off || !hang_note || !system_memory) return;
    auto note = GpuNote::read(*hang_note);
    if (!note) return;
    const auto& info = descriptors->info;
    const std::string key = GpuNote::key(info, *system_memory);
    if (note->gpu != key) {
        hybrid_log()->info(
            "Router: the note that the GPU hung here is of another GPU, driver or memory ({}), not this one "
            "({}): not "
            "used",
            note->gpu, key);
        return;
    }
    // A note without a hangs line reads as 0 but still stands for one hang.
    const uint32_t h = std::max<uint32_t>(note->hangs, 1);
    const HangState state = note->hang_state(unix_now());
    if (state == HangState::Lapsed) {
        std::error_code ec;
        std::filesystem::remove(*hang_note, ec);
        hybrid_log()->info(
            "Router: deleted the note that the GPU hung here ({}, {} time(s), {} sessions since): it "
            "expired, so the "
            "GPU is tried again",
            date(note->saved), h, note->sessions);
        return;
    }
    if (state == HangState::Held) {
        hybrid_log()->info(
            "Router: the GPU hung or was reset here before ({}, {}, {}, {} time(s), {} sessions since): "
            "frames are "
            "drawn on the CPU and only shown with the GPU, for {} from it, or until the driver changes",
            info.name, info.driver_info, date(note->saved), h, note->sessions,
            GpuNote::hang_latch_text(note->hangs));
        gpu_raster_off = "the GPU hung here before (see the note)";
        if (auto left = stop_warm_up())
            hybrid_log()->info(
                "Router: the pipelines aren't made ahead of time ({} left on the drawing thread, threads "
                "stop at their "
                "next)",
                *left);
    } else {
        // h + 1 is the count that the next hang would bring: after 2 hangs the message announces
        // 28 days.
        hybrid_log()->info(
            "Router: the GPU hung or was reset here before ({}, {}, {}, {} time(s), {} sessions since): the "
            "GPU is "
            "tried again; another hang within {} sessions or {} days keeps frames on the CPU for {} days",
            info.name, info.driver_info, date(note->saved), h, note->sessions, 20, 14,
            GpuNote::span_days(h + 1));
    }
    // Counted after the state was worked out, so this session is not part of its own verdict. The
    // guard keeps a second backend in the same process from counting the session twice.
    if (GpuNote::first_in_process(*hang_note)) {
        note->sessions += 1;
        (void)note->write(*hang_note);
    }
}

void HybridBackend::remember_gpu_verdicts() {
    if (gpu_raster_off || !slower_note || !system_memory) return;
    // The slower note guides only the case where the router has no firmer rule: a small machine,
    // short of memory, with no owner rule and no return rule from the environment.
    if (!(small_machine && router.memory_short && !router.owner_rule &&
          router.return_rule == ReturnRule::Unset))
        return;
    auto note = GpuNote::read(*slower_note);
    if (!note) return;
    const auto& info = descriptors->info;
    const std::string key = GpuNote::key(info, *system_memory);
    if (note->gpu != key) {
        hybrid_log()->info(
            "Router: the note that the GPU was found slower is of another GPU, driver or memory ({}), not "
            "this one "
            "({}): not used",
            note->gpu, key);
        return;
    }
    const uint64_t now_s = unix_now();
    // 1209600 s is 14 days. With the clock before the saved date only the 20 sessions can end the
    // note; testing the order first also keeps the unsigned subtraction from wrapping.
    const bool expired = (now_s >= note->saved && now_s - note->saved >= 1209600) || note->sessions >= 20;
    if (expired) {
        std::error_code ec;
        std::filesystem::remove(*slower_note, ec);
        hybrid_log()->info(
            "Router: deleted the note that the GPU was found slower here ({}, {} sessions since): it "
            "expired, so the "
            "GPU is tried again",
            date(note->saved), note->sessions);
        return;
    }
    std::string driver;
    for (const auto& part : {info.driver, info.driver_info})
        if (!part.empty()) driver += (driver.empty() ? "" : " ") + part;
    hybrid_log()->info(
        "Router: the GPU was found slower here before ({}, {}, {}): frames start on the CPU ({:.1f} ms a "
        "frame on the "
        "GPU, {:.1f} on the CPU then)",
        info.name, driver, date(note->saved), note->gpu_ms, note->cpu_ms);
    router.remember_slower(note->gpu_ms, note->work, note->gpu_fixed_ms);
    if (auto left = stop_warm_up())
        hybrid_log()->info(
            "Router: the pipelines aren't made ahead of time ({} left on the drawing thread, threads stop at "
            "their "
            "next); a GPU side made for a re-try makes its own",
            *left);
    if (GpuNote::first_in_process(*slower_note)) {
        note->sessions += 1;
        (void)note->write(*slower_note);
    }
}

void HybridBackend::settle_verdict() {
    // Without a note path the verdict stays where it is; otherwise it is taken out, so that each
    // one is handled once.
    if (!router.verdict || !slower_note) return;
    const Verdict v = *std::exchange(router.verdict, std::nullopt);
    if (v.kind == Verdict::Kind::Quicker) {
        std::error_code ec;
        if (std::filesystem::remove(*slower_note, ec))
            hybrid_log()->info(
                "Router: deleted the note that the GPU is slower here: a re-try found it faster ({:.1f} ms a "
                "frame, "
                "the CPU {:.1f})",
                v.gpu_ms, v.cpu_ms);
        return;
    }
    if (!system_memory) return;
    // A new note starts with 0 sessions, so a repeated slower verdict restarts both its 14 days
    // and its 20 sessions.
    GpuNote note;
    note.gpu = GpuNote::key(descriptors->info, *system_memory);
    note.gpu_ms = v.gpu_ms;
    note.cpu_ms = v.cpu_ms;
    note.work = v.work;
    note.gpu_fixed_ms = v.gpu_fixed_ms;
    note.saved = unix_now();
    if (auto ec = note.write(*slower_note))
        hybrid_log()->warn("Router: couldn't save the note that the GPU is slower here: {}", ec.message());
    else
        hybrid_log()->info(
            "Router: saved a note that the GPU is slower here ({:.1f} ms a frame, the CPU {:.1f}; {}): the "
            "next "
            "sessions start on the CPU, for {} days or {} sessions",
            v.gpu_ms, v.cpu_ms, note.gpu, 14, 20);
}

// ---------------------------------------------------------------- sizes and scale

std::pair<uint32_t, uint32_t> HybridBackend::drawn_size() const {
    const auto [w, h] = presenter->viewport();
    const float s = presenter->draw_scale();
    if (s >= 1) return {w, h};
    // At 0.75 a 1920 x 1080 window is drawn at 1440 x 810. The lower bound of 1 keeps a tiny
    // window from rounding to nothing. Width and height are rounded separately, so the true ratio
    // can differ slightly from the scale; submit_frame therefore uses the ratio of the sizes.
    return {std::max<uint32_t>(saturated_round(double(w) * s), 1),
            std::max<uint32_t>(saturated_round(double(h) * s), 1)};
}

render::ViewportDimensions HybridBackend::viewport_dimensions() const {
    const auto [w, h] = presenter->viewport();
    return {w, h, scale_factor};
}

void HybridBackend::set_viewport_dimensions(render::ViewportDimensions d) {
    const uint32_t limit = descriptors->limits.max_texture_dimension_2d;
    const std::pair<uint32_t, uint32_t> size{d.width == 0 ? 1 : std::min(d.width, limit),
                                             d.height == 0 ? 1 : std::min(d.height, limit)};
    // What the router learned of the GPU and the stored GPU frames belong to the old size, so they
    // are dropped, but only if the size really changed: a new scale factor alone keeps them.
    if (size != presenter->viewport()) {
        router.forget_gpu();
        if (gpu) gpu->frames.clear();
    }
    scale_factor = d.scale_factor;
    presenter->viewport() = size;
    presenter->fit_target(!presenter->resizing());
    // drawn_size reads the viewport, so it must come after the assignment above. The router, the
    // software renderer and the GPU side all get this one size; otherwise the work would be
    // weighed for a different picture than the one drawn.
    const auto [dw, dh] = drawn_size();
    router.drawn_pixels = uint64_t(dw) * dh;
    software->set_viewport_dimensions({dw, dh, scale_factor});
    if (gpu) gpu->backend->set_viewport_dimensions({dw, dh, scale_factor});
}

void HybridBackend::set_resizing(bool on) {
    software->set_resizing(on);
    if (presenter->resizing() != on) {
        presenter->resizing() = on;
        presenter->fit_target(false);
    }
    if (gpu) gpu->backend->set_resizing(on);
}

void HybridBackend::set_frame_rate(double fps) {
    // The negated test also refuses NaN, which leaves the old budget. Router and governor hold
    // their own copies, so both are set: 24 fps gives 41.7 ms in each.
    if (!(fps > 0)) return;
    const float budget = float(1000.0 / fps);
    router.frame_budget = budget;
    governor.frame_budget = budget;
}

void HybridBackend::set_stage_scale(double scale) {
    // At a stage scale of 2 the floor is 0.5, the movie's own size; at 1.6 it is 0.625. A scale of
    // 1 or less, or one that isn't a positive finite number, gives 1, which leaves no room to
    // shrink.
    governor.floor = std::isfinite(scale) && scale > 0 ? float(std::min(1.0 / scale, 1.0)) : 1.0f;
    apply_scale();
}

void HybridBackend::set_auto_scale(bool on) {
    if (on != governor.auto_scale)
        hybrid_log()->info("Drawing smaller than the window while frames are slow: {}", on ? "on" : "off");
    // Turning it off keeps the level; draw_scale just answers 1 from then on. Turning it on again
    // therefore resumes at the old level.
    governor.auto_scale = on;
    if (!on) governor.clear_history(now());
    apply_scale();
}

std::optional<std::pair<float, float>> HybridBackend::drawn_scale() const {
    const auto [w, h] = presenter->viewport();
    const auto [dw, dh] = drawn_size();
    if (dw == w && dh == h) return std::nullopt;
    return std::pair{float(dw) / float(w), float(dh) / float(h)};
}

std::pair<bool, float> HybridBackend::memory_saving() const {
    const float s = presenter->draw_scale();
    if (s < 1 && drawn_size() != presenter->viewport()) return {true, s};
    return {false, 1.0f};
}

void HybridBackend::apply_scale() {
    const float scale = governor.draw_scale();
    // The comparison is made on whole pixels, so a new scale that rounds to the same size skips
    // the resets below.
    const auto before = drawn_size();
    presenter->draw_scale() = scale;
    const auto after = drawn_size();
    if (after == before) return;
    presenter->fit_target(false);
    router.drawn_pixels = uint64_t(after.first) * after.second;
    if (router.side == Side::Gpu) router.forget_gpu();
    software->set_viewport_dimensions({after.first, after.second, scale_factor});
    if (gpu) {
        gpu->frames.clear();
        gpu->backend->set_viewport_dimensions({after.first, after.second, scale_factor});
    }
}

void HybridBackend::govern(float ms, Side side, Instant t, bool usable) {
    hybrid::govern(governor, router, ms, side, t, usable);
}

// ---------------------------------------------------------------- forwarded operations

void HybridBackend::release_unused(bool hidden) {
    if (hidden) {
        release_gpu("the movie isn't shown");
        render_software::strip_cache::release();
        return;
    }
    if (!gpu) return;
    const Instant t = frame_start;
    // On a small machine a side that never drew gives its memory back after 60 s without being
    // wanted. may_try_gpu is cleared too, so submit_frame no longer prepares one for merely slow
    // frames, only for a jump in work, a clearly quicker GPU, or an escape or slowness vote.
    if (router.side == Side::Cpu && small_machine && may_try_gpu && !gpu->used) {
        auto age = seconds_since(t, gpu->last_wanted);
        if (age && *age >= 60.0) {
            may_try_gpu = false;
            release_gpu(fmt::format("it never drew a frame, and no switch to the GPU was due for {} s", 60));
            return;
        }
    }
    // While frames go to the GPU, idle time runs from the start of the last frame, and otherwise
    // from the side's last use. Below 60 s the side is kept and let_go_idle runs instead.
    const Instant from = router.side == Side::Gpu ? frame_start : gpu->last_used;
    auto idle = seconds_since(now(), from);
    if (idle && *idle >= 60.0)
        release_gpu(fmt::format("unused for {} s", 60));
    else
        let_go_idle();
}

render::ShapeHandle HybridBackend::register_shape(render::DistilledShape shape,
                                                  render::BitmapSource& source) {
    return register_shape_with_scale(std::move(shape), source, 1.0f);
}

render::ShapeHandle HybridBackend::register_shape_with_scale(render::DistilledShape shape,
                                                             render::BitmapSource& source, float scale) {
    if (gpu_raster_off) return software->register_shape(std::move(shape), source);
    auto twin = std::make_shared<ShapeTwin>();
    twin->scale = scale;
    // The twin takes hold of the bitmap handles now, while source is at hand; it is a reference
    // that may not outlive this call. Each bitmap id is recorded once even if several fills use
    // it, and a bitmap with no handle is left out.
    for (const auto& path : shape.paths) {
        const auto* f = std::get_if<render::FillPath>(&path);
        if (!f || !f->style) continue;
        const auto* b = std::get_if<swf::FillStyle::Bitmap>(&f->style->value);
        if (!b) continue;
        if (std::any_of(twin->bitmaps.begin(), twin->bitmaps.end(),
                        [&](const ShapeTwin::Fill& x) { return x.id == b->id; }))
            continue;
        if (auto h = source.bitmap_handle(b->id, *this)) {
            std::optional<std::pair<uint32_t, uint32_t>> size;
            if (auto bs = source.bitmap_size(b->id)) size = std::pair{bs->width, bs->height};
            twin->bitmaps.push_back({b->id, *h, size});
        }
    }
    // Copied before the next line moves the shape away.
    twin->source = OwnedShape::of(shape);
    auto handle = software->register_shape(std::move(shape), source);
    // Twins of dead shapes are swept out only when the count is a power of two from 256 up (256,
    // 512, 1024), so registering many shapes doesn't scan the whole map each time.
    if (shape_twins.size() >= 256 && (shape_twins.size() & (shape_twins.size() - 1)) == 0)
        std::erase_if(shape_twins, [](const auto& kv) { return kv.second.first.expired(); });
    // This assigns and doesn't just insert: if an identity is used again after its old shape is
    // gone, the stale twin must give way.
    shape_twins.insert_or_assign(handle.identity(),
                                 std::pair{render::WeakShapeHandle(handle), std::move(twin)});
    return handle;
}

bool HybridBackend::is_filter_supported(const render::Filter& filter) const {
    if (filter.kind() != render::FilterKind::ShaderFilter) return true;
    return !render_software::is_cpu_shader(std::get<render::ShaderFilter>(filter.value).shader);
}

std::expected<render::BitmapHandle, render::Error> HybridBackend::create_empty_texture(uint32_t w,
                                                                                       uint32_t h) {
    auto made = software->create_empty_texture(w, h);
    if (made) {
        prune(empty_textures);
        empty_textures.emplace_back(*made);
    }
    return made;
}

std::expected<render::BitmapHandle, render::Error> HybridBackend::register_bitmap(render::Bitmap bitmap) {
    return software->register_with_origin(std::move(bitmap), uint8_t(render_software::Origin::Runtime));
}
std::expected<render::BitmapHandle, render::Error> HybridBackend::register_text_bitmap(
    render::Bitmap bitmap) {
    return software->register_with_origin(std::move(bitmap), uint8_t(render_software::Origin::Text));
}
std::expected<render::BitmapHandle, render::Error> HybridBackend::register_bitmap_drawn_only(
    render::Bitmap bitmap) {
    return software->register_with_origin(std::move(bitmap), uint8_t(render_software::Origin::Swf));
}

std::expected<void, render::Error> HybridBackend::update_texture(const render::BitmapHandle& handle,
                                                                 render::Bitmap bitmap,
                                                                 render::PixelRegion region) {
    return software->update_texture(handle, std::move(bitmap), region);
}

std::expected<std::unique_ptr<render::Context3D>, render::Error> HybridBackend::create_context3d(
    render::Context3DProfile profile) {
    auto side = gpu_for("Stage3D");
    if (!side) return std::unexpected(side.error());
    if (descriptors->shared->lost.get()) return std::unexpected(render::Error::device_lost());
    return std::unique_ptr<render::Context3D>(
        std::make_unique<render::gpu::GpuContext3D>(descriptors, profile));
}

std::string HybridBackend::debug_info() const {
    const auto& info = descriptors->info;
    std::string first = software->debug_info();
    std::string rest = fmt::format(
        "Adapter Backend: {}\nAdapter Name: {:?}\nAdapter Device Type: {}\nAdapter Driver Name: "
        "{:?}\nAdapter Driver "
        "Info: {:?}\nPicture size: {}x{}",
        vgpu::debug_name(info.backend), info.name, vgpu::debug_name(info.device_type), info.driver,
        info.driver_info, presenter->viewport().first, presenter->viewport().second);
    if (auto d = presenter->uploads().describe()) rest += "\n" + *d;
    return first + "\n\n" + rest;
}

void HybridBackend::set_quality(render::StageQuality q) {
    quality = q;
    software->set_quality(q);
    if (gpu) gpu->backend->set_quality(q);
}

bool HybridBackend::is_short_of_memory() const { return gpu && gpu->backend->is_short_of_memory(); }

bool HybridBackend::take_dropped_frame() {
    // Both flags are taken before they are combined. With the GPU call placed after the ||, a
    // dropped CPU frame would leave the GPU flag standing for the next caller.
    bool gpu_dropped = gpu && gpu->backend->take_dropped_frame();
    return std::exchange(dropped_frame, false) || gpu_dropped;
}

std::string HybridBackend::route_summary() const {
    double mean = 0;
    if (!router.cpu_recent_ms.empty()) {
        for (float v : router.cpu_recent_ms) mean += v;
        mean /= double(router.cpu_recent_ms.size());
    }
    return fmt::format("route={} cpu_ms={:.1f} gpu_ms={:.1f} frames={}/{} switches_left={:.0f} scale={:.2f}",
                       debug_text(router.side), mean, router.gpu_ms.value_or(0.0f), router.cpu_frame_count,
                       router.gpu_frame_count, router.switches_left, presenter->draw_scale());
}

void HybridBackend::set_partial_redraw(bool on) {
    partial_redraw = on;
    software->partial_redraw = on;
    if (gpu) gpu->backend->set_partial_redraw(on);
}

std::optional<render::PerfReport> HybridBackend::take_perf_report() {
    render::PerfReport report = software->take_perf_report().value_or(render::PerfReport{});
    uint64_t belt = 0;
    if (presenter->belt())
        for (const auto& [b, n] : *presenter->belt()) belt += n;
    const auto [w, h] = presenter->size();
    const uint64_t bytes = belt + uint64_t(w) * h * 4;
    report.memory.emplace_back("gpu", bytes);
    report.counted += bytes;
    // The process-wide counters are read and zeroed in one step, so each report covers what came
    // since the last one and nothing counted in the meantime is lost.
    report.uploaded += rgpu::perf::UPLOADED.exchange(0);
    report.pipelines += rgpu::perf::PIPELINES.exchange(0);
    if (gpu)
        if (auto side = gpu->backend->take_perf_report()) {
            // The side's total includes the belt, which was added above; subtracting it avoids
            // counting it twice, and the test keeps the unsigned result from wrapping.
            const uint64_t own = side->counted > belt ? side->counted - belt : 0;
            report.memory.emplace_back("gpu_side", own);
            report.counted += own;
            for (auto& s : side->stages) report.stages.push_back(std::move(s));
            for (float v : side->gpu_ms) report.gpu_ms.push_back(v);
        }
    return report;
}

render::RedrawStats HybridBackend::take_redraw_stats() {
    render::RedrawStats s = software->take_redraw_stats();
    if (gpu) {
        const render::RedrawStats g = gpu->backend->take_redraw_stats();
        s.whole_mostly_changed += g.whole_mostly_changed;
        s.whole_cheaper += g.whole_cheaper;
        s.whole_new_setup += g.whole_new_setup;
        s.whole_other += g.whole_other;
        s.partial += g.partial;
        s.unchanged += g.unchanged;
        s.skipped += g.skipped;
        s.partial_area_sum += g.partial_area_sum;
        s.partial_rect_sum += g.partial_rect_sum;
        s.check_failures += g.check_failures;
        // Nanoseconds are summed in 64 bits and carried: 0.7 s and 0.6 s give 1300000000, so 1 s
        // is carried and 300000000 stay. If the seconds overflow, the time sticks at its largest
        // value.
        uint64_t nanos = uint64_t(s.finding_time_nanos) + g.finding_time_nanos;
        uint64_t secs = s.finding_time_secs;
        if (__builtin_add_overflow(secs, g.finding_time_secs, &secs) ||
            __builtin_add_overflow(secs, nanos / 1000000000u, &secs)) {
            secs = UINT64_MAX;
            nanos = 999999999u;
        }
        s.finding_time_secs = secs;
        s.finding_time_nanos = uint32_t(nanos % 1000000000u);
    }
    return s;
}

std::expected<void, render::Error> HybridBackend::resolve_sync_handle(
    std::unique_ptr<render::SyncHandle> handle, render::SyncCallback callback) {
    return software->resolve_sync_handle(std::move(handle), std::move(callback));
}

// ---------------------------------------------------------------- the GPU side

std::expected<void, std::string> HybridBackend::make_gpu_side() {
    auto d = descriptors;
    // A side made with other descriptors is dropped and built anew, and lose_caches runs if frames
    // were going to it. With a side on the current descriptors the call changes nothing, so
    // callers may repeat it freely.
    if (gpu && gpu->backend->shell_descriptors() != d) {
        retire(gpu->warm_up);
        gpu.reset();
        if (router.side == Side::Gpu) lose_caches();
    }
    if (gpu) return {};
    const auto [w, h] = drawn_size();
    const uint32_t limit = d->limits.max_texture_dimension_2d;
    if (w > limit || h > limit)
        return std::unexpected(fmt::format(
            "Render target texture cannot be larger than {}px on either dimension (requested {} x {})", limit,
            w, h));
    rgpu::PictureTarget target(d->device, w, h, presenter->format());
    rgpu::WarmUp side_warm_up = rgpu::warm_up_pipelines(d, presenter->format());
    auto backend =
        std::make_unique<GpuBackend>(d, std::move(target), render::ViewportDimensions{w, h, scale_factor});
    backend->fit_target(!presenter->resizing());
    backend->set_quality(quality);
    backend->set_partial_redraw(partial_redraw);
    // Its frames tell the areas they redrew, which weigh them as CPU frames.
    backend->core().measured_redraws = true;
    hybrid_log()->info("Made the GPU side, getting it ready for frames to go to the GPU");
    retire(warm_up);
    retire(warm_up_idle);
    gpu.emplace();
    gpu->backend = std::move(backend);
    gpu->warm_up.emplace(std::move(side_warm_up));
    const Instant t = now();
    gpu->last_used = t;
    gpu->last_wanted = t;
    gpu->twins.gpu = GPU_SIDES.fetch_add(1);
    return {};
}

std::pair<bool, float> HybridBackend::prepare_gpu(const render::CommandList&,
                                                  const std::vector<render::BitmapCacheEntry>&,
                                                  bool switch_now, bool wanted) {
    const Instant start = now();
    using ms = std::chrono::duration<double, std::milli>;
    // A switch that is due now may take 100 ms. Otherwise the budget is a tenth of the newest CPU
    // frame, kept from 20 to 100 ms: a 300 ms frame allows 30 ms, a 50 ms frame 20 ms.
    double budget_ms = 100;
    if (!switch_now) {
        const float newest =
            router.cpu_recent_ms.empty() ? 0.0f : std::max(router.cpu_recent_ms.back(), 0.0f);
        budget_ms = std::clamp(0.1 * newest, 20.0, 100.0);
    }
    auto budget = std::chrono::duration_cast<Clock::duration>(ms(budget_ms));
    // An earlier overrun is paid back first: each call takes its budget off the debt and then
    // works with none, which puts off making a side. With a 30 ms budget, 50 ms of debt takes two
    // calls to clear (50, 20, 0).
    if (prepare_debt != Clock::duration::zero()) {
        prepare_debt = std::max(prepare_debt - budget, Clock::duration::zero());
        budget = Clock::duration::zero();
    }
    const Instant deadline = start + budget;
    bool ready = false;
    if (!gpu) {
        if (now() < deadline) {
            if (auto made = make_gpu_side(); !made) {
                hybrid_log()->warn("Couldn't make the GPU side, drawing on the CPU: {}", made.error());
                // Stored as the reason the GPU is off, so the attempt isn't repeated at each
                // frame.
                gpu_raster_off = "the GPU side couldn't be made";
            }
        }
        if (switch_now)
            while (gpu && memory_pressure == OsMemory::Fine && gpu->warm_up && !gpu->warm_up->ready() &&
                   now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } else {
        gpu->last_used = now();
        // Twins are made as the frame is drawn; the side is ready once its pipelines are.
        ready = !gpu->warm_up || gpu->warm_up->ready();
    }
    // Preparing for merely slow frames doesn't renew this time, so release_unused can still let go
    // of a side that was made ready but never drew.
    if ((switch_now || wanted) && gpu) gpu->last_wanted = now();
    const Instant end = now();
    const float took = ms_between(start, end);
    const double budget_f = std::chrono::duration<double, std::milli>(budget).count();
    // Up to twice the budget, and at least 20 ms, is forgiven. At a 30 ms budget a call of 110 ms
    // leaves 50 ms of debt. The total is capped at 100 ms, so repaying ends after at most five
    // calls even at the smallest budget of 20 ms.
    const double over = std::max(double(took) - std::max(2 * budget_f, 20.0), 0.0);
    if (over > 20.0)
        hybrid_log()->debug(
            "Getting the GPU side ready took {:.1f} ms of its {:.1f}: the next frames pay it back", took,
            budget_f);
    prepare_debt = std::min(prepare_debt + std::chrono::duration_cast<Clock::duration>(ms(over)),
                            std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(100)));
    return {ready, took};
}

std::expected<GpuSide*, render::Error> HybridBackend::gpu_for(std::string_view purpose) {
    if (gpu_raster_off)
        return std::unexpected(
            render::Error::unimplemented(fmt::format("{} without the GPU ({})", purpose, *gpu_raster_off)));
    // Unlike prepare_gpu, this has no time budget: the caller needs the side now, so it is made on
    // the spot, and a failure becomes an error without setting gpu_raster_off.
    if (auto made = make_gpu_side(); !made)
        return std::unexpected(render::Error::unimplemented(fmt::format("{}: {}", purpose, made.error())));
    if (!gpu)
        return std::unexpected(render::Error::unimplemented(fmt::format("{} without the GPU", purpose)));
    gpu->last_used = now();
    gpu->used = true;
    return &*gpu;
}

void HybridBackend::release_gpu(std::string_view reason) {
    if (!gpu) return;
    hybrid_log()->info("Let go of the GPU side: {}", reason);
    retire(gpu->warm_up);
    // What needs the side is read before the reset: the memory it held, the size of the shape
    // copies that stay behind, and its descriptors, held in a local so that their pipelines can
    // still be cleared afterwards.
    const MemoryHeld held = memory_held(*gpu->backend->shell_descriptors());
    uint64_t kept = 0;
    for (const auto& weak : gpu->twins.shapes)
        if (auto t = weak.lock()) {
            kept += sizeof(OwnedShape) + t->source.paths.capacity() * sizeof(OwnedPath);
            for (const auto& p : t->source.paths) kept += p.commands.capacity() * sizeof(render::DrawCommand);
        }
    auto side_descriptors = gpu->backend->shell_descriptors();
    const void* device = side_descriptors->device.impl.get();
    gpu.reset();
    // A small machine keeps no pipelines that only the side drew with.
    uint64_t pipeline_sets = 0;
    if (small_machine && side_descriptors->backend != vgpu::Backend::Gl)
        pipeline_sets = side_descriptors->clear_pipelines();
    give_back = GiveBack{device, now() + std::chrono::seconds(1), held, pipeline_sets, kept};
    // Frames can't stay on a side that is gone. The side is set back directly and not through
    // switch_to, and the next software frame is drawn whole, because its last picture is older
    // than what the GPU drew since.
    if (router.side == Side::Gpu) {
        router.side = Side::Cpu;
        governor.clear_history(now());
        lose_caches();
        software->last_frame.reset();
        software->whole_next = true;
    }
}

// ---------------------------------------------------------------- frames

std::optional<std::string> HybridBackend::reason_off() const {
    // The order decides which reason is reported when several hold. gpu_usable tests the same four
    // conditions and has to change together with this method, or preparing and switching would
    // disagree.
    if (gpu_raster_off) return gpu_raster_off;
    if (descriptors->shared->lost.get()) return "the device was lost";
    if (router.side == Side::Cpu && descriptors->has_run_out()) return "it's out of memory";
    if (memory_pressure == OsMemory::Full) return "GPU memory is at the system's budget";
    return std::nullopt;
}

bool HybridBackend::gpu_usable() const {
    if (gpu_raster_off || descriptors->shared->lost.get()) return false;
    if (router.side == Side::Cpu && descriptors->has_run_out()) return false;
    return memory_pressure != OsMemory::Full;
}

void HybridBackend::note_cpu_time() {
    // The exchanges take the frame's figures out, so two calls can't count one frame twice.
    // show_ms is cleared even when there is no rasterizing time to add it to.
    const float main_ms = std::exchange(show_ms, 0.0f);
    auto raster = std::exchange(software->last_time, std::nullopt);
    if (!raster) return;
    auto estimate = std::exchange(router.pending_estimate, std::nullopt);
    if (!estimate) return;
    const float main = main_ms + router.extra_main_ms;
    // With a worker the two run side by side and the longer one counts; without it they add up: 30
    // ms of rasterizing and 12 ms on the main thread make 30 or 42 ms. extra_ms, the late
    // preparing, comes on top in both cases.
    float t = software->has_worker() ? std::max(*raster, main) : *raster + main;
    t += router.extra_ms;
    router.extra_main_ms = 0;
    router.extra_ms = 0;
    const Instant n = now();
    if (t > router.frame_budget)
        hybrid_log()->debug(
            "Slow frame on the CPU: {:.1f} ms (rasterizing {:.1f}, main thread {:.1f}; budget {:.1f} ms); {}",
            t, *raster, main, router.frame_budget, debug_text(*estimate));
    // The governor goes first, while the router still holds its state from before this frame.
    // In-between frames are kept from the governor but are still noted by the router.
    if (!in_between_in_flight) govern(t, Side::Cpu, n, gpu_usable());
    router.note_cpu(*estimate, t, n);
}

void HybridBackend::write_rows(const vgpu::Texture& texture, const uint8_t* picture, uint32_t stride,
                               uint32_t x, uint32_t y, uint32_t w, uint32_t rows, bool bgra) {
    if (auto& rt = presenter->rebind_texture()) {
        const uint8_t zero[4] = {0, 0, 0, 0};
        descriptors->queue.write_texture({.texture = *rt}, zero, {.bytes_per_row = 4}, {1, 1, 1});
    }
    ++upload_writes;
    const uint8_t* first = picture + size_t(y) * stride + size_t(x) * 4;
    const size_t row_bytes = size_t(w) * 4;
    if (presenter->belt()) {
        // Copies from a buffer need rows aligned to 256 bytes. 64 pixels are exactly 256 bytes, so
        // multiples of 64 need no padding; 100 pixels take 400 bytes and are padded to 512.
        const uint32_t pitch = (w % 64 == 0) ? w * 4 : (w * 4 + 255) / 256 * 256;
        const uint64_t size = uint64_t(pitch) * rows;
        auto buffer =
            descriptors->device.create_buffer({.size = size,
                                               .usage = vgpu::BUFFER_MAP_WRITE | vgpu::BUFFER_COPY_SRC,
                                               .mapped_at_creation = true});
        auto mapped = buffer.mapped_range(0, size);
        for (uint32_t r = 0; r < rows; ++r) {
            uint8_t* out = mapped.data() + size_t(r) * pitch;
            if (bgra)
                copy_swapping_red_blue(out, first + size_t(r) * stride, w);
            else
                std::memcpy(out, first + size_t(r) * stride, row_bytes);
        }
        buffer.unmap();
        auto encoder = descriptors->device.create_command_encoder();
        encoder.copy_buffer_to_texture({.buffer = buffer, .layout = {.bytes_per_row = pitch}},
                                       {.texture = texture, .origin = {x, y, 0}}, {w, rows, 1});
        descriptors->queue.submit(encoder.finish());
        auto& belt = *presenter->belt();
        belt.emplace_back(std::move(buffer), size);
        if (belt.size() > 4) belt.erase(belt.begin());
        return;
    }
    if (bgra) {
        // Swapped on the way into the queue's staging memory.
        descriptors->queue.write_texture_rows(
            {.texture = texture, .origin = {x, y, 0}}, {w, rows, 1},
            [&](uint8_t* out, uint32_t r) { copy_swapping_red_blue(out, first + size_t(r) * stride, w); });
        return;
    }
    // The last row ends after the pixels copied, not after a full stride; with x above 0 a full
    // stride would run past the end of the picture at its last row. rows must be at least 1, or
    // the subtraction wraps, and show_drawn skips empty rectangles for that.
    const size_t length = size_t(stride) * (rows - 1) + row_bytes;
    descriptors->queue.write_texture({.texture = texture, .origin = {x, y, 0}}, std::span(first, length),
                                     {.bytes_per_row = stride}, {w, rows, 1});
}

void HybridBackend::show_drawn() {
    software->wait();
    auto& frame = software->frame();
    if (!frame || !software->regions || software->regions->empty()) {
        frame_in_flight = false;
        return;
    }
    std::lock_guard lock(frame->lock);
    auto& damage = *software->regions;
    const uint32_t pw = frame->width, ph = frame->height;
    const render_software::PartRect whole{0, 0, pw, ph};
    if (software->show_whole || std::find(damage.begin(), damage.end(), whole) != damage.end())
        damage = {whole};
    descriptors->gave(rgpu::WorkKind::PresenterUpload);
    const Instant start = now();
    // Each exit below runs this. It adds the time spent to show_ms, which note_cpu_time charges to
    // the main thread, and clears the damage so that nothing is uploaded twice.
    auto finish = [&] {
        picture_holds_gpu_frame = false;
        damage.clear();
        frame_in_flight = false;
        show_ms += ms_between(start, now());
    };
    if (descriptors->shared->lost.get() || descriptors->device.is_lost()) {
        presenter->belt().reset();
        presenter->replace_lost_device();
        viewport_changed = true;
        finish();
        return;
    }
    const auto format = presenter->format();
    if (format != vgpu::TextureFormat::Rgba8Unorm && format != vgpu::TextureFormat::Bgra8Unorm) {
        if (!std::exchange(presenter->warned_format(), true))
            hybrid_log()->error("Can't upload the picture into a {} target", vgpu::debug_name(format));
        finish();
        return;
    }
    const bool bgra = format == vgpu::TextureFormat::Bgra8Unorm;
    const vgpu::Texture texture = presenter->texture();
    const auto [tw, th] = presenter->size();
    const auto& ways = presenter->uploads();
    const uint32_t stride = pw * 4;
    if (frame->pixels.size() >= size_t(stride) * ph) {
        for (const auto& [x, y, w, h] : damage) {
            if (w == 0 || h == 0) continue;
            // The frame and the target can differ in size, so a rectangle that sticks out of
            // either is dropped, not cut. The sums are made in 64 bits to keep a large x + w from
            // wrapping.
            if (uint64_t(x) + w > std::min(tw, pw) || uint64_t(y) + h > std::min(th, ph)) continue;
            rgpu::perf::UPLOADED.fetch_add(uint64_t(w) * 4 * h);
            // per is the number of rows in one write: 64 in bands, or all but the last row when a
            // full upload is split, so 1080 rows go as 1079 and 1. With pieces a write also stays
            // within 4 MiB: at 1920 pixels wide that is 546 rows, so 1080 become 546 and 534.
            uint32_t per = h;
            if (ways.bands)
                per = 64;
            else if (ways.split && h >= 2 && x == 0 && y == 0 && w == tw && h == th)
                per = h - 1;
            if (ways.pieces) per = std::min(per, std::max<uint32_t>(1, (4u << 20) / (w * 4)));
            for (uint32_t r = 0; r < h; r += per)
                write_rows(texture, frame->pixels.data(), stride, x, y + r, w, std::min(per, h - r), bgra);
        }
    }
    if (!presenter->belt()) descriptors->queue.submit(std::span<const vgpu::CommandBuffer>{});
    presenter->drawn({pw, ph});
    finish();
}

void HybridBackend::draw_on_cpu(render::Color clear, render::CommandList commands,
                                std::vector<render::BitmapCacheEntry> entries,
                                std::optional<Estimate> estimate, float estimate_ms, float early_prepare_ms,
                                float late_prepare_ms, bool heavy) {
    const Instant start = now();
    const bool was_in_flight = frame_in_flight;
    float path_estimate_ms = 0;
    if (!estimate && router.route == Route::Auto) {
        const Instant e0 = now();
        estimate = software->estimate(commands, clear, entries);
        path_estimate_ms = ms_between(e0, now());
    }
    in_between_in_flight = in_between_frame;
    software->submit_frame(clear, std::move(commands), std::move(entries));
    frame_in_flight = true;
    const float path_ms = was_in_flight ? ms_between(start, now()) : path_estimate_ms;
    router.extra_main_ms = estimate_ms + path_ms + early_prepare_ms;
    router.extra_ms = late_prepare_ms;
    router.pending_estimate = estimate.value_or(Estimate{});
    router.slow_flag = heavy;
    // The flag is taken before the countdown drops, so a countdown of 3 covers three frames;
    // govern ignores their times.
    router.not_learning = router.back_countdown != 0;
    if (router.back_countdown != 0) --router.back_countdown;
    ++router.cpu_frame_count;
    if (!was_in_flight) {
        show_drawn();
        note_cpu_time();
    } else if (viewport_changed) {
        show_drawn();
    }
}

void HybridBackend::submit_frame(render::Color clear, render::CommandList commands,
                                 std::vector<render::BitmapCacheEntry> cache_entries) {
    // 1. Drawn smaller than the window: every transform scaled.
    const auto [vw, vh] = presenter->viewport();
    // The commands are scaled by the ratio of the whole-pixel sizes and not by the nominal scale,
    // so their edges meet the drawn size. This comes before the estimate, which then weighs the
    // smaller picture.
    const auto [dw, dh] = drawn_size();
    if (presenter->draw_scale() < 1 && (dw != vw || dh != vh))
        rgpu::scale_commands(commands, render::Matrix::scale(float(dw) / float(vw), float(dh) / float(vh)));
    // 2. Bitmap statistics.
    if (render_software::bitmap_stats::on())
        render_software::bitmap_stats::touch_frame(commands, cache_entries);
    // 3.
    frame_start = now();
    // Counts frames for the twins; the memory check below goes back one from it to find what the
    // last frame didn't draw.
    if (gpu) ++gpu->twins.clock;
    // 4. A GPU side on a lost device goes.
    let_go_of_lost_device();
    // 5. Upkeep before the frame: device replacement and memory pressure.
    if (descriptors->device.impl.get() != device_seen) {
        // What was measured on the old device no longer holds, so pressure starts at Fine and its
        // time is cleared, which makes the budget check below due in this same frame.
        device_seen = descriptors->device.impl.get();
        memory_pressure = OsMemory::Fine;
        pressure_measured_at.reset();
        router.memory_short = small_machine;
        router.memory_short_passing = false;
        const auto& info = descriptors->info;
        if (auto seen = std::exchange(adapter_seen, std::nullopt)) {
            const auto& o = seen->info;
            const bool other = o.name != info.name || o.vendor != info.vendor || o.device != info.device ||
                               o.backend != info.backend || o.device_type != info.device_type ||
                               o.driver != info.driver || o.driver_info != info.driver_info;
            if (other && info.device_type != vgpu::DeviceType::Cpu) {
                auto describe = [](const vgpu::AdapterInfo& a) {
                    return fmt::format("{} {:04x}:{:04x}, driver {} {}", a.name, a.vendor, a.device, a.driver,
                                       a.driver_info);
                };
                hybrid_log()->warn(
                    "The GPU was lost with a GPU change ({} replaced by {}): not put down to a hang, note "
                    "removed{}; "
                    "counted as any loss",
                    describe(o), describe(info), seen->note_before ? " (the one before it put back)" : "");
                if (hang_note && system_memory) {
                    auto note = GpuNote::read(*hang_note);
                    if (note && note->gpu == GpuNote::key(info, *system_memory)) {
                        std::error_code ec;
                        if (seen->note_before)
                            ec = seen->note_before->write(*hang_note);
                        else
                            std::filesystem::remove(*hang_note, ec);
                        if (ec)
                            hybrid_log()->warn("Router: couldn't remove the note that the GPU hung here: {}",
                                               ec.message());
                    }
                }
                // The match is by exact text, so other reasons, such as VINDLE_ROUTE=cpu, stay in
                // force.
                if (gpu_raster_off ==
                    std::optional<std::string>("the GPU hung or was reset while drawing frames"))
                    gpu_raster_off.reset();
                if (!gpu_raster_off && seen->to_count) count_loss();
            }
        }
        if (!gpu_raster_off) {
            // The new device may fall under other rules, so both are looked up again, and the
            // pipelines are warmed anew unless forget_gpu_on_move is set, in which case the
            // running warm-ups are only stopped.
            if (auto r = rgpu::gpu_raster_off(descriptors->info)) gpu_raster_off = std::string(*r);
            auto o = rgpu::router_returns_when_fits(descriptors->info);
            router.owner_rule = o ? std::optional<std::string>(std::string(*o)) : std::nullopt;
            router.tell_return();
            start_slower_by_rule();
            if (router.forget_gpu_on_move) {
                retire(warm_up);
                retire(warm_up_idle);
            } else {
                warm_up_pipelines();
            }
        }
    }
    report_give_back();
    // Read once, at the first frame of the process, so later changes to the environment have no
    // effect and the message appears once.
    static const BudgetChecks checks = [] {
        auto c = budget_checks(env("VINDLE_OS_BUDGET"), env("VINDLE_OS_BUDGET_MB"));
        if (!c.on) hybrid_log()->info("GPU memory: the system's budget isn't weighed (VINDLE_OS_BUDGET=0)");
        return c;
    }();
    // There is at most one measurement a second. A clock that went backwards gives no age, and
    // then a measurement is made, or the check would stall until the clock caught up.
    if (checks.on && (!pressure_measured_at || !seconds_since(frame_start, *pressure_measured_at) ||
                      *seconds_since(frame_start, *pressure_measured_at) >= 1.0)) {
        pressure_measured_at = frame_start;
        const OsMemory previous = memory_pressure;
        auto report = descriptors->device.memory_budget();
        if (report && checks.budget) report->budget = std::min(report->budget, *checks.budget);
        if (!report || report->budget == 0) {
            if (previous != OsMemory::Fine || report) memory_pressure = OsMemory::Fine;
        } else {
            // Leaving a level needs more room than entering it, so the level doesn't flicker. With
            // a budget of 2000 MB, 1900 is Full; falling to 1750 stays Full, 1600 is then Tight
            // and 1450 Fine. Coming from Fine, 1600 would still be Fine.
            const double ratio = double(report->usage) / double(report->budget);
            OsMemory level;
            if (ratio >= 0.95)
                level = OsMemory::Full;
            else if (previous == OsMemory::Full)
                level = ratio >= 0.85 ? OsMemory::Full : ratio >= 0.75 ? OsMemory::Tight : OsMemory::Fine;
            else if (ratio >= 0.85)
                level = OsMemory::Tight;
            else if (previous == OsMemory::Tight && ratio >= 0.75)
                level = OsMemory::Tight;
            else
                level = OsMemory::Fine;
            memory_pressure = level;
            const uint64_t mb_used = report->usage >> 20, mb_budget = report->budget >> 20;
            if (level != OsMemory::Fine) {
                std::pair<uint64_t, uint64_t> shed{0, 0};
                // The clock was already raised for this frame, so one less stands for the last
                // frame; the test keeps 0 from wrapping.
                if (gpu) shed = shed_unused_since(gpu->twins.clock > 0 ? gpu->twins.clock - 1 : 0);
                // The first parenthesis shows the level before this check.
                if (level != previous || shed.first + shed.second > 0)
                    hybrid_log()->info(
                        "GPU memory: {} of the system's {} MB budget in use (OS pressure {}) ({}), let go of "
                        "{} textures "
                        "and {} shapes the last frame didn't draw; VINDLE_OS_BUDGET=0 turns this off",
                        mb_used, mb_budget, debug_text(previous), debug_text(level), shed.first, shed.second);
            }
            // Full has to show in two checks running before the side goes, which gives the
            // shedding above a second to help. A side that frames are going to is kept.
            if (previous == OsMemory::Full && level == OsMemory::Full && router.side == Side::Cpu)
                release_gpu("GPU memory is at the system's budget");
            if (level == OsMemory::Fine && previous != OsMemory::Fine)
                hybrid_log()->info("GPU memory: {} of the system's {} MB budget in use, no longer tight",
                                   mb_used, mb_budget);
        }
        render_software::strip_cache::set_short(memory_pressure != OsMemory::Fine);
        const bool was_short = router.memory_short;
        // A small machine counts as short of memory at all times. The passing flag marks a
        // shortage that comes from pressure alone and may end.
        router.memory_short = memory_pressure != OsMemory::Fine || small_machine;
        router.memory_short_passing = !small_machine && memory_pressure != OsMemory::Fine;
        if (router.memory_short != was_short && !gpu_raster_off) router.tell_return();
    }
    // Warm-up pacing.
    if (!gpu) {
        // Without a side, this warm-up gets one work call per frame and is paused while memory is
        // tight. Once a side exists, the side's own warm-up takes over and this one is retired.
        if (warm_up) {
            warm_up->set_paused(memory_pressure != OsMemory::Fine);
            if (warm_up->work()) {
                // Nothing left for the drawing thread: its workers finish on their own.
                retired_warm_ups.push_back(std::move(*warm_up));
                warm_up.reset();
            }
        }
    } else {
        retire(warm_up);
        if (gpu->warm_up) gpu->warm_up->set_paused(memory_pressure != OsMemory::Fine);
    }
    // 6. Viewport change.
    viewport_changed = std::exchange(presenter->target_changed(), false);
    if (viewport_changed) {
        // The target may no longer hold the last picture, so a partial redraw could leave the rest
        // of it wrong; the next software frame is drawn whole.
        software->last_frame.reset();
        software->whole_next = true;
        picture_holds_gpu_frame = false;
    }
    software->show_whole = presenter->uploads().whole;
    // 7. GPU-only content.
    if (!gpu_raster_off) {
        std::optional<std::string> only;
        for (const auto& e : cache_entries)
            for (const auto& f : e.filters)
                if (!only && is_gpu_shader_filter(f)) only = "a Pixel Bender filter";
        for (const auto& e : cache_entries)
            if (!only) only = gpu_only_of(e.commands);
        if (!only) only = gpu_only_of(commands);
        if (only) {
            // Stamped whichever side is drawing: router_will_not_act reads it for 30 s, because
            // slow frames with such content can't be helped by a move to the CPU.
            router.gpu_only_at = frame_start;
            if (router.side == Side::Cpu && gpu_usable())
                router.switch_to(Side::Gpu, frame_start, "only the GPU draws " + *only);
        }
    }
    // 8. Estimate.
    std::optional<Estimate> estimate;
    float estimate_ms = 0;
    if (router.side == Side::Cpu && router.route == Route::Auto) {
        const Instant e0 = now();
        estimate = software->estimate(commands, clear, cache_entries);
        estimate_ms = ms_between(e0, now());
    }
    // 9. Heavy jump.
    std::optional<float> heavy;
    if (estimate && router.samples.size() >= 5 && !router.old.escape) {
        // A jump is at least 4 times the heaviest sampled frame and also 4 times the drawn pixels:
        // at 1280 x 720 that is 3686400. The second bound keeps a step from nearly nothing to
        // little from counting, and with fewer than 5 samples there is no base to compare with.
        const double w = weight(*estimate);
        if (w >= 4 * router.largest_sample_weight() && w >= 4 * double(router.drawn_pixels))
            heavy = router.heavy_jump_ms(*estimate);
    }
    // 10., 11. Early preparing.
    auto quicker = router.gpu_clearly_quicker(frame_start);
    std::optional<std::pair<bool, float>> prepared;
    const bool usable = gpu_usable();
    if (router.side == Side::Cpu && !gpu_raster_off) {
        // The three cases below differ in haste: a heavy jump gets the 100 ms budget, while slow
        // frames and a quicker GPU get the smaller one. wanted tells prepare_gpu whether to renew
        // last_wanted.
        const bool wanted = quicker.has_value() || heavy.has_value();
        if (may_try_gpu && router.getting_slow(frame_start)) {
            if (usable) prepared = prepare_gpu(commands, cache_entries, heavy.has_value(), wanted);
        } else if (heavy) {
            if (usable) prepared = prepare_gpu(commands, cache_entries, true, true);
        } else if (quicker && usable) {
            prepared = prepare_gpu(commands, cache_entries, false, wanted);
        }
    }
    const float early_ms = prepared ? prepared->second : 0.0f;
    // 12. The last CPU frame is shown.
    if (frame_in_flight && !(router.side == Side::Cpu && viewport_changed)) show_drawn();
    note_cpu_time();
    const Instant t = now();
    // 13. Rasterizer panics.
    bool panic_gpu = false;
    if (software->panics != panics_seen) {
        // The count is stored first, so a panic is handled once even when the GPU is ruled out.
        // Otherwise a panic sends this frame to the GPU, and from the third on the route itself
        // becomes Gpu, so later frames no longer depend on the router's choice.
        const uint32_t n = software->panics;
        panics_seen = n;
        if (!reason_off()) {
            panic_gpu = true;
            if (n >= 3 && router.route != Route::Gpu) {
                hybrid_log()->error("Rasterizing panicked {} times: frames are drawn on the GPU from now on",
                                    n);
                router.route = Route::Gpu;
                if (router.side == Side::Cpu) router.switch_uncounted(t);
            }
        }
    }
    // 14. The decision before the frame.
    float late_ms = 0;
    bool decided_early = false;
    on_gpu = panic_gpu || router.side == Side::Gpu;
    // On the CPU side the decision comes before the drawing, so a switch already helps this frame.
    // On the GPU side it is taken after the frame, further down.
    if (router.route == Route::Auto && router.side == Side::Cpu && !router.old.escape && !panic_gpu) {
        decided_early = true;
        const auto reason = reason_off();
        bool escape_vote = false, slower_vote = false;
        if (!reason) escape_vote = router.escaping(estimate, t);
        // After an unused side was let go, steady slowness or enough slow windows, two when memory
        // is short and one otherwise, can ask for a new one, but not while the GPU is taken to be
        // slower.
        if (!may_try_gpu &&
            (router.steady_slowness(4) || router.slow_windows >= (router.memory_short ? 2u : 1u)))
            slower_vote = !router.gpu_slower(t).has_value();
        if (!prepared && !reason) {
            const bool want = may_try_gpu ? (escape_vote || slower_vote || router.getting_slow(t))
                                          : (escape_vote || slower_vote);
            if (want) {
                prepared = prepare_gpu(commands, cache_entries, escape_vote, escape_vote || slower_vote);
                late_ms = prepared->second;
            }
        }
        const bool ready = prepared && prepared->first;
        bool quick = false;
        // A jump in work may switch ahead of the router's usual decision, but only to a side that
        // is ready and whose time, if known, is within twice the budget.
        if (heavy && !reason && ready && (!router.gpu_ms || *router.gpu_ms <= 2 * router.frame_budget)) {
            bool open = true;
            if (router.last_switch) {
                auto age = seconds_since(t, *router.last_switch);
                const double hold_s = std::chrono::duration<double>(router.hold).count();
                // Within the hold after a switch the jump must be big enough: with 40 ms on the
                // GPU, an estimate of 90 ms passes and 70 ms doesn't. With no known GPU time it
                // passes as well.
                if (!age || *age < hold_s) open = !router.gpu_ms || *heavy > 2 * *router.gpu_ms;
            }
            if (open && router.may_escape_keeping(t, false)) {
                router.switch_to(Side::Gpu, t, "a jump in work, with the GPU side ready");
                quick = true;
                on_gpu = true;
            }
        }
        // A decision for the GPU while its side isn't ready is dropped, not stored; the question
        // comes up again at the next frame.
        if (!quick)
            if (auto d = router.decide(estimate, reason, t); d && d->side == Side::Gpu && ready) {
                router.switch_to(Side::Gpu, t, d->reason);
                on_gpu = true;
            }
    }
    // 15. Drawing.
    if (!(on_gpu && draw_on_gpu(clear, commands, cache_entries, t, panic_gpu && router.side == Side::Cpu)))
        draw_on_cpu(clear, std::move(commands), std::move(cache_entries), estimate, estimate_ms, early_ms,
                    late_ms, heavy.has_value());
    // 16., 17. The decision after the frame.
    if (!decided_early && !panic_gpu) {
        const auto reason = reason_off();
        if (auto d = router.decide(estimate, reason, t)) {
            if (d->side == Side::Gpu) {
                if (prepared && prepared->first) router.switch_to(Side::Gpu, t, d->reason);
            } else {
                // This frame is already drawn, so the CPU takes over from the next one. The stored
                // GPU frames are cleared, as they would be out of date by the time frames return.
                router.switch_to(Side::Cpu, t, d->reason);
                lose_caches();
                if (gpu) gpu->frames.clear();
                // The whole side goes only when memory is short and the GPU's time is over twice
                // the budget with more than 4 frames behind it; otherwise it stays for a later
                // return.
                if (!router.old.escape && router.memory_short && router.gpu_frames > 4 && router.gpu_ms &&
                    *router.gpu_ms > 2 * router.frame_budget)
                    release_gpu("the GPU was hopeless for these frames");
            }
        }
    }
    // 18. A new switch restarts the governor's history.
    if (router.last_switch != last_switch_seen) {
        // One comparison catches a switch made at any of the places above. The governor's windows
        // hold times of the other side, which say little about this one.
        last_switch_seen = router.last_switch;
        governor.clear_history(t);
    }
    // 19., 20.
    settle_verdict();
    // Applied near the end: a level that the governor changed during this frame sizes the next
    // one, since the commands above were already scaled to the old size.
    apply_scale();
    release_unused(false);
}

}  // namespace vindle::hybrid
