/*
 * Draws frames and offscreen bitmaps on the CPU. A submitted frame is compared with the last one
 * so that, where possible, only the changed rectangles go into a Job, which runs on the worker
 * thread, on a second Raster of the calling thread, or inline when there is no worker. The result
 * comes back through absorb(), at once for work on the calling thread and at the next wait() for
 * the worker. At most one frame is in flight, so calls that change existing pixels or resize the
 * frame buffer go through wait() first. A failed frame makes the next one whole.
 */
#include "render/software/backend.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

#include "base/log.hpp"
#include "render/software/bitmap/soft_bitmap.hpp"
#include "render/software/bitmap_stats.hpp"
#include "render/software/engine.hpp"
#include "render/software/env_text.hpp"
#include "render/software/filters/filters.hpp"
#include "render/software/planner.hpp"
#include "render/software/shapes.hpp"
#include "render/software/stages.hpp"
#include "render/software/strip/strip_cache.hpp"
#include "render/vector-rasterizer/kernels.hpp"

namespace vindle::render_software {

namespace {

auto backend_log() { return vindle::logger("vindle_render_software::backend"); }

// The mere presence of the variable turns tracing on, so an empty value or "0" does so too.
bool tracing_on() { return std::getenv("VINDLE_SW_TRACE") != nullptr; }

// True only for the exact text "0". An unset variable or a word such as "false" gives false, which
// leaves the switched feature on in with_thread().
bool switch_is_zero(const char* name) {
    const auto v = env_text(name);
    return v && *v == "0";
}

// Stage timing of a whole call on the player thread: the time not already
// counted by inner stages goes to "copy_out" of the offscreen context.
class OffscreenScope {
public:
    OffscreenScope() : guard_(stages::Context::Offscreen) {}
    void end(uint64_t pixels) { scope_.end(stages::Stage::CopyOut, pixels); }

private:
    // Declared before scope_, so the offscreen context is in force before the timing starts and is
    // still in force when scope_ is destroyed.
    stages::ContextGuard guard_;
    stages::Scope scope_;
};

const char* level_name(uint8_t level) {
    switch (level) {
        case tarnstrip_cpu::LEVEL_AVX2: return "avx2";
        case tarnstrip_cpu::LEVEL_SSE42: return "sse4.2";
        default: return "scalar";
    }
}

// The flag is static, so the process logs this once: later failures are silent, even for other
// bitmap sizes or another backend.
void warn_draw_failure(uint32_t w, uint32_t h) {
    static std::once_flag once;
    std::call_once(once, [&] {
        backend_log()->warn(
            "BitmapData.draw on the CPU failed, the {}x{} bitmap is left unchanged: SIMD level {}, "
            "rasterizer {}, free "
            "RAM {}",
            w, h, level_name(tarnstrip_cpu::best_level()), "tarnstrip_cpu", "unknown");
    });
}

// Holds a parsed shader without any means to run it. Its type is what is_cpu_shader() looks for,
// so handles made by this backend can be told from others.
class SoftShader final : public render::PixelBenderShaderImpl {
public:
    explicit SoftShader(render::PixelBenderShaderPtr s) : shader_(std::move(s)) {}
    std::string debug_text() const override { return "SoftShader"; }
    const render::PixelBenderShader& parsed_shader() const override { return *shader_; }

private:
    render::PixelBenderShaderPtr shader_;
};

}  // namespace

std::string SoftSync::debug_text() const {
    return fmt::format("SoftSync {{ handle: {}, bounds: {} }}", handle.debug_text(), bounds.debug_text());
}

// Estimates filter cost as pixels times a weight summed over the entry's filters. A 100x50 entry
// whose only filter is a glow with a low-five-bit value of 3 adds 5000 * 3 = 15,000. Entries
// without filters, and filter kinds that fall to the default case, add nothing.
uint64_t filter_work(const std::vector<render::BitmapCacheEntry>& entries) {
    uint64_t total = 0;
    for (const auto& e : entries) {
        uint64_t weight = 0;
        for (const auto& f : e.filters) {
            using K = render::FilterKind;
            switch (f.kind()) {
                // The pass count of a blur sits in the upper five bits of its flag byte, so
                // halving and masking gives four per pass: flags 0x18 hold 3 passes, 0x18 / 2 =
                // 12, and 12 & 0x7C = 12. The other kinds keep the count in their low bits and
                // weigh one per pass.
                case K::BlurFilter: weight += (f.get<K::BlurFilter>()->flags.bits / 2) & 0x7C; break;
                case K::DropShadowFilter: weight += f.get<K::DropShadowFilter>()->flags.bits & 0x1F; break;
                case K::GlowFilter: weight += f.get<K::GlowFilter>()->flags.bits & 0x1F; break;
                case K::BevelFilter: weight += f.get<K::BevelFilter>()->flags.bits & 0x0F; break;
                case K::GradientBevelFilter:
                    weight += f.get<K::GradientBevelFilter>()->flags.bits & 0x0F;
                    break;
                case K::GradientGlowFilter:
                    weight += f.get<K::GradientGlowFilter>()->flags.bits & 0x0F;
                    break;
                default: break;
            }
        }
        const auto [w, h] = as_soft(e.handle).size();
        total += uint64_t{w} * h * weight;
    }
    return total;
}

// Each switch is on unless its variable is "0". Without the raster thread, frames are drawn inside
// submit_frame() itself.
std::unique_ptr<SoftwareRenderBackend> SoftwareRenderBackend::with_thread(
    render::ViewportDimensions viewport) {
    BackendOptions o;
    o.worker = !switch_is_zero("VINDLE_RASTER_THREAD");
    o.partial_redraw = !switch_is_zero("VINDLE_PARTIAL_REDRAW");
    return std::make_unique<SoftwareRenderBackend>(viewport, o);
}

namespace {

DrawingLayer layer_from_environment() {
    const auto text = env_text("VINDLE_RASTER");
    return selects_path_layer(text ? std::optional<std::string_view>(*text) : std::nullopt)
               ? DrawingLayer::Paths
               : DrawingLayer::Strips;
}

}  // namespace

SoftwareRenderBackend::SoftwareRenderBackend(render::ViewportDimensions viewport, BackendOptions options)
    : SoftwareRenderBackend(viewport, options, layer_from_environment()) {}

// Sizes are raised to at least 1, so no surface is empty and later divisions by the frame area are
// defined. The scale factor given here is not taken over; it starts at 1.0 until
// set_viewport_dimensions() sets it.
SoftwareRenderBackend::SoftwareRenderBackend(render::ViewportDimensions viewport, BackendOptions options,
                                             DrawingLayer layer) {
    viewport_.width = std::max<uint32_t>(viewport.width, 1);
    viewport_.height = std::max<uint32_t>(viewport.height, 1);
    viewport_.scale_factor = 1.0;
    threads = options.threads > 0 ? options.threads : engine::raster_threads();
    // System memory is read once for the process, however many backends are made, and it must be
    // known to the strip cache before the first Raster draws.
    static std::once_flag memory_once;
    std::call_once(memory_once,
                   [] { strip_cache::set_system_memory(strip_cache::system_memory_from_sysinfo()); });
    backend_log()->info("Rasterizing frames on {} threads", threads);
    qos::log_once();
    strips = layer == DrawingLayer::Strips;
    const uint32_t fw = std::min(viewport_.width, MAX_FRAME_WIDTH);
    frame_ = std::make_shared<FrameSurface>(fw, viewport_.height);
    // Offscreen drawing has its own Raster with a 1x1 surface, so it never writes into the frame
    // buffer and its caches and settings stay apart from those of the frame's Raster.
    offscreen_raster_ =
        std::make_unique<Raster>(std::make_shared<FrameSurface>(1, 1), threads, tracing_on(), !strips);
    auto raster = make_raster();
    if (options.worker)
        worker_ = Worker::spawn(std::move(raster));
    else
        inline_raster_ = std::move(raster);
    partial_redraw = options.partial_redraw;
}

// The frame in flight is absorbed first, then the thread is ended, and only then are the bitmap
// statistics reported, when no frame can change them any more.
SoftwareRenderBackend::~SoftwareRenderBackend() {
    wait();
    worker_.reset();
    bitmap_stats::report();
}

// Every Raster made here draws into the same frame_, so two of them must not run at once.
// dispatch() keeps to this by using the small one only while the worker is idle.
std::unique_ptr<Raster> SoftwareRenderBackend::make_raster() const {
    return std::make_unique<Raster>(frame_, threads, tracing_on(), !strips);
}

render::ViewportDimensions SoftwareRenderBackend::viewport_dimensions() const { return viewport_; }

void SoftwareRenderBackend::set_viewport_dimensions(render::ViewportDimensions d) {
    viewport_.scale_factor = d.scale_factor;
    viewport_.width = std::max<uint32_t>(d.width, 1);
    viewport_.height = std::max<uint32_t>(d.height, 1);
    // The worker may still be drawing into the buffer that is about to be replaced, so its frame
    // is finished before the lock is taken.
    wait();
    std::lock_guard lock(frame_->lock);
    // The buffer is reallocated only when the size really changes and the width is within
    // MAX_FRAME_WIDTH. A change of the scale factor alone keeps the pixels and the last frame's
    // record.
    if ((frame_->width != viewport_.width || frame_->height != viewport_.height) &&
        viewport_.width <= MAX_FRAME_WIDTH) {
        frame_->pixels.assign(size_t{viewport_.width} * viewport_.height * 4, 0);
        frame_->width = viewport_.width;
        frame_->height = viewport_.height;
        // The new buffer is all zeros, so nothing of the old frame can be reused. Without a last
        // frame, submit() sees a new setup and redraws everything, and the old changed regions no
        // longer fit the new size.
        last_frame.reset();
        if (regions) regions->clear();
    }
}

render::ShapeHandle SoftwareRenderBackend::register_shape(render::DistilledShape shape,
                                                          render::BitmapSource& bitmap_source) {
    return render_software::register_shape(shape, bitmap_source, *this);
}

// Shader filters alone are refused, since this backend doesn't run Pixel Bender shaders.
bool SoftwareRenderBackend::is_filter_supported(const render::Filter& filter) const {
    return filter.kind() != render::FilterKind::ShaderFilter;
}

std::expected<std::unique_ptr<render::Context3D>, render::Error> SoftwareRenderBackend::create_context3d(
    render::Context3DProfile) {
    return std::unexpected(render::Error::unimplemented("createContext3D"));
}

std::string SoftwareRenderBackend::debug_info() const {
    return strips ? "Renderer: CPU raster (tarnstrip_cpu)" : "Renderer: CPU raster (agg)";
}

// Matches "tiny" in any letter case, such as "TINY" or "Tiny", and nothing longer or shorter. No
// text gives false, and with it the strip layer. The cast to unsigned char is needed because
// std::tolower is undefined for negative char values.
bool selects_path_layer(std::optional<std::string_view> text) {
    if (!text || text->size() != 4) return false;
    std::string lower(*text);
    for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return lower == "tiny";
}

// Hands out the counts gathered since the last call and starts again from zero.
render::RedrawStats SoftwareRenderBackend::take_redraw_stats() { return std::exchange(redraw_stats, {}); }

// ---- Frames ----

void SoftwareRenderBackend::submit_frame(render::Color clear, render::CommandList commands,
                                         std::vector<render::BitmapCacheEntry> cache_entries) {
    // Absorbing the previous frame first is what keeps a single frame in flight. It must also come
    // before submit() plans, because a failed frame sets whole_next and clears last_frame, both of
    // which the planning reads.
    wait();
    // With a worker, the stage times of a frame are complete only after wait(), so the row noted
    // here belongs to the previous frame. Without one, submit() has already drawn the frame when
    // it returns, and the row is noted after it.
    if (worker_) note_stages();
    if (bitmap_stats::on()) bitmap_stats::touch_frame(commands, cache_entries);
    submit(clear, std::move(commands), std::move(cache_entries));
    if (!worker_) note_stages();
}

// Chooses between no redraw, a redraw of some rectangles and a whole one, then hands the job to
// dispatch(). The caller must have called wait(), since this writes to the state that absorb()
// also changes.
void SoftwareRenderBackend::submit(render::Color clear, render::CommandList commands,
                                   std::vector<render::BitmapCacheEntry> entries) {
    stages::Scope scope;
    const uint32_t width = viewport_.width, height = viewport_.height;
    {
        std::lock_guard lock(frame_->lock);
        if ((frame_->width != width || frame_->height != height) && width <= MAX_FRAME_WIDTH) {
            frame_->pixels.assign(size_t{width} * height * 4, 0);
            frame_->width = width;
            frame_->height = height;
            // The buffer was just cleared, so a partial redraw would leave zeros around the
            // changed rectangles.
            whole_next = true;
        }
    }
    const bool antialias = quality_ != 0;
    EntryPlans planned = plan_entries(std::move(entries), strips && partial_redraw, strips);
    // A cached bitmap can get new pixels while the command that draws it stays the same, which
    // comparing commands alone would miss. Its changed rectangles are therefore mapped to the
    // places in the frame where it is drawn and added to the damage below.
    std::vector<damage::Rect> changed_rects;
    for (const auto& [bitmap, rects] : planned.changed) {
        auto more = drawn_rects(commands, bitmap, rects);
        changed_rects.insert(changed_rects.end(), more.begin(), more.end());
    }

    Plan frame_plan = plan::Unchanged{};
    // An estimate is good for one frame, so it is dropped as soon as a frame is really planned.
    estimated_frame.reset();
    // The record is built while commands are still whole, since they are moved into the plan
    // further down.
    damage::DrawnFrame record = record_of(commands, width, height, opaque(clear));
    // Both values are taken out, not just read: last_frame stays empty on the path layer, and
    // whole_next forces one whole redraw and no more.
    std::optional<LastFrame> last = std::exchange(last_frame, std::nullopt);
    const bool was_whole_next = std::exchange(whole_next, false);
    // Damage is meaningful only between frames of the same size, clear color and antialiasing.
    // After any other change even pixels outside the changed commands can differ.
    const bool new_setup = !last || last->antialias != antialias || last->width != width ||
                           last->height != height || last->clear != clear;
    // Whole is the starting value, so a path that only bumps a counter draws the entire frame.
    enum class Outcome { Nothing, Rects, Whole } outcome = Outcome::Whole;
    std::vector<damage::Rect> rects;
    if (!strips) {
        ++redraw_stats.whole_other;
    } else if (new_setup) {
        ++redraw_stats.whole_new_setup;
    } else if (resizing_ || !partial_redraw || was_whole_next) {
        ++redraw_stats.whole_other;
    } else {
        damage::Damage dmg = damage::DrawnFrame::damage(last->record, record);
        // Without a list of rectangles the damage isn't expressed as regions, and there is nothing
        // to add the bitmap changes to.
        if (dmg.rects) dmg.rects->insert(dmg.rects->end(), changed_rects.begin(), changed_rects.end());
        damage::Redraw redraw = dmg.redraw_in(width, height, 8);
        // Only a result made of regions is priced, and pricing may turn it into another kind of
        // redraw, so the checks below look at the new value.
        if (const auto* regions_found = redraw.regions())
            redraw = record.priced(*regions_found, width, height);
        if (redraw.is_nothing()) {
            outcome = Outcome::Nothing;
            ++redraw_stats.unchanged;
        } else if (const auto* r = redraw.regions()) {
            outcome = Outcome::Rects;
            rects = *r;
            uint64_t area = 0;
            for (const auto& q : rects) area += q.area();
            ++redraw_stats.partial;
            // Sums shares of the frame, not pixels: rectangles of 20,000 pixels in all in a
            // 1000x500 frame add 0.04. Divided by the partial count this gives the mean share.
            redraw_stats.partial_area_sum +=
                static_cast<double>(area) / (static_cast<double>(width) * height);
            redraw_stats.partial_rect_sum += rects.size();
        } else if (std::holds_alternative<damage::Redraw::TooLarge>(redraw.value)) {
            ++redraw_stats.whole_mostly_changed;
        } else {
            ++redraw_stats.whole_other;
        }
    }
    // tile_parts() and whole_plan() read the record, so the plan is made before the record is
    // moved into last_frame.
    if (!strips)
        frame_plan = plan::Whole{std::move(commands)};
    else if (outcome == Outcome::Rects)
        frame_plan = plan::Parts{tile_parts(record.bounds, commands, rects, width, height)};
    else if (outcome == Outcome::Whole)
        frame_plan = whole_plan(record, std::move(commands), width, height);
    // Stored before dispatch() on purpose: a job drawn on this thread is absorbed there, and if it
    // failed, absorb() must clear this record. Storing it afterwards would let the next frame
    // build on pixels that were never drawn.
    if (strips) last_frame = LastFrame{std::move(record), width, height, clear, antialias};
    {
        stages::ContextGuard guard(stages::Context::Frame);
        scope.end(stages::Stage::Damage, 0);
    }
    // An unchanged frame can still have cache entries to draw. Only when both are absent is no job
    // sent, and then no frame time is recorded either.
    if (std::holds_alternative<plan::Unchanged>(frame_plan) && planned.entries.empty()) return;
    Job job;
    job.entries = std::move(planned.entries);
    job.plan = std::move(frame_plan);
    job.width = width;
    job.height = height;
    job.clear = clear;
    job.antialias = antialias;
    dispatch(std::move(job));
}

namespace {

// A redraw of parts of the frame alone, below this many pixels in all, is drawn
// on the calling thread even with a raster thread: the raster thread would draw
// it alone too (the band threads help from 65,536 pixels on), and handing it
// over and waking the caller again costs about as much as drawing it.
constexpr uint64_t SMALL_REDRAW_PIXELS = 65536;

// Only a job that consists of nothing but parts qualifies. The limit is exclusive: one 255x256
// part is 65,280 pixels and counts as small, while 256x256 is exactly 65,536 and goes to the
// worker.
bool is_small_redraw(const Job& job) {
    if (!job.entries.empty()) return false;
    const auto* parts = std::get_if<plan::Parts>(&job.plan);
    if (parts == nullptr || parts->whole) return false;
    uint64_t area = 0;
    for (const auto& p : parts->parts) area += uint64_t{p.rect[2]} * p.rect[3];
    return area < SMALL_REDRAW_PIXELS;
}

}  // namespace

// Work done on this thread is absorbed before returning, while a job sent to the worker is
// absorbed by the next wait().
void SoftwareRenderBackend::dispatch(Job job) {
    if (!worker_) {
        absorb(inline_raster_->execute(std::move(job)));
        return;
    }
    if (!worker_->busy && is_small_redraw(job)) {
        // The raster thread is idle (no frame is in flight): this
        // thread's own Raster draws into the same frame buffer.
        if (!small_raster_) small_raster_ = make_raster();
        absorb(small_raster_->execute(std::move(job)));
        return;
    }
    // send() gives the job back when the thread can't take it, so the same job can be tried once
    // more on a new thread. If that fails too, the job is dropped with a log line.
    auto back = worker_->send(std::move(job));
    if (!back) return;
    backend_log()->error("The raster thread was gone: starting another");
    worker_ = Worker::spawn(make_raster());
    if (worker_->send(std::move(*back)))
        backend_log()->error("The new raster thread was gone too: the frame isn't drawn");
}

// Returns the previous state, so a caller can restore it later. With the budget off nothing is
// changed and the answer is false.
bool SoftwareRenderBackend::set_input_in_progress(bool in_progress) {
    if (!budget::on()) return false;
    return budget::swap_script_busy(in_progress);
}

// Finishes the frame in flight, if there is one, and absorbs its result. It returns at once
// without a worker or when the worker is idle, so calling it repeatedly costs next to nothing.
void SoftwareRenderBackend::wait() {
    if (!worker_ || !worker_->busy) return;
    worker_->busy = false;
    const bool on = budget::on();
    bool old = false;
    // While this thread only waits, no script is running, so the busy mark is taken off for the
    // duration of receive() and then put back to what it was.
    if (on) old = budget::swap_script_busy(false);
    std::optional<Done> done = worker_->receive();
    if (on) budget::swap_script_busy(old);
    // No result means that the thread ended without answering. It is turned into a panic result so
    // that absorb() handles both failures in one way.
    if (!done) {
        Done d;
        d.panic = "the raster thread ended";
        done = std::move(d);
    }
    absorb(std::move(*done));
}

// Takes the result of one job into the backend's state. A failed job returns early: it adds no
// time and no regions, and it makes the next frame whole because the buffer's contents are
// unknown.
void SoftwareRenderBackend::absorb(Done done) {
    if (done.panic) {
        ++panics;
        remake = true;
        backend_log()->error(
            "Rasterizing a frame panicked ({}), {} so far: it isn't shown, and the next is drawn whole, with "
            "the "
            "rasterizer made anew",
            *done.panic, panics);
        last_frame.reset();
        whole_next = true;
        return;
    }
    // Keeps a bounded history by dropping in blocks: at 1200 entries the oldest 600 go, leaving
    // 601 after the push. Erasing one entry per frame would shift the whole vector each time.
    if (frame_times.size() > 1199) frame_times.erase(frame_times.begin(), frame_times.begin() + 600);
    frame_times.push_back(done.time);
    last_time = done.time;
    // warned_ lives as long as the backend, so each unsupported filter is logged once and not at
    // every frame.
    for (auto name : done.warnings)
        if (warned_.insert(name).second)
            backend_log()->warn("The software renderer doesn't support the {} filter; drawing without", name);
    if (regions) {
        regions->insert(regions->end(), done.rects.begin(), done.rects.end());
        // A long list of regions is replaced by one rectangle covering the frame, which covers at
        // least as much and keeps the list at 32 entries or fewer.
        if (regions->size() >= 33) {
            std::lock_guard lock(frame_->lock);
            *regions = {PartRect{0, 0, frame_->width, frame_->height}};
        }
    }
}

void SoftwareRenderBackend::end_worker_for_test() {
    if (!worker_) return;
    wait();
    worker_->end_thread_for_test();
    // Marks a frame as in flight although none was sent, so that the next wait() doesn't return
    // early but goes on to receive() from the ended thread.
    worker_->busy = true;
}

// ---- Estimates and stage profiles ----

Estimate SoftwareRenderBackend::estimate(const render::CommandList& commands, render::Color clear,
                                         const std::vector<render::BitmapCacheEntry>& entries) {
    // Counts the pixels a frame would cost without drawing it. Cache sizes and filter work are
    // counted for both layers, while the path layer, which redraws everything, takes the viewport
    // area for the rest.
    Estimate e;
    for (const auto& entry : entries) {
        const auto [w, h] = as_soft(entry.handle).size();
        e.caches += uint64_t{w} * h;
    }
    e.filters = filter_work(entries);
    const uint32_t w = viewport_.width, h = viewport_.height;
    if (!strips) {
        e.damage = e.boxes = uint64_t{w} * h;
        return e;
    }
    damage::DrawnFrame record = record_of(commands, w, h, opaque(clear));
    const bool antialias = quality_ != 0;
    // Starts from the whole frame, which stands unless the comparison below finds less to redraw.
    // last_frame is only read here, whereas submit() takes it out.
    std::vector<damage::Rect> rects{{0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)}};
    if (last_frame && last_frame->antialias == antialias && last_frame->width == w &&
        last_frame->height == h && last_frame->clear == clear && !resizing_ && partial_redraw) {
        damage::Damage dmg = damage::DrawnFrame::damage(last_frame->record, record);
        if (dmg.rects)
            for (const auto& entry : entries) {
                const auto [bw, bh] = as_soft(entry.handle).size();
                // No entry plans exist at this point, so each cached bitmap counts as changed all
                // over. The result can therefore be larger than the area submit() redraws. Sizes
                // are capped at INT32_MAX because rectangles are signed.
                auto more = drawn_rects(commands, entry.handle,
                                        {{0, 0, static_cast<int32_t>(std::min<uint32_t>(bw, INT32_MAX)),
                                          static_cast<int32_t>(std::min<uint32_t>(bh, INT32_MAX))}});
                dmg.rects->insert(dmg.rects->end(), more.begin(), more.end());
            }
        damage::Redraw redraw = dmg.redraw_in(w, h, 8);
        if (redraw.is_nothing())
            rects.clear();
        else if (const auto* r = redraw.regions())
            rects = *r;
    }
    for (const auto& r : rects) e.damage += r.area();
    // Damage counts each redrawn area once, while boxes counts it for every command that covers
    // it. Two commands that both fill a 100x100 rectangle give 10,000 for damage and 20,000 for
    // boxes.
    for (size_t i = 0; i < record.bounds.size(); ++i) {
        if (!record.bounds[i]) continue;
        // The index check covers a work list shorter than the bounds; commands past its end count
        // as no bitmap.
        const bool is_bitmap = i < record.work.size() && record.work[i].bitmap;
        for (const auto& r : rects) {
            const uint64_t a = record.bounds[i]->intersection(r).area();
            e.boxes += a;
            if (is_bitmap) e.bitmaps += a;
        }
    }
    estimated_frame = std::move(record);
    return e;
}

// Stores one row of stage times per submitted frame, in step with the 1200 and 600 limits used for
// frame times. Nothing is gathered until take_perf_report() or other code turns the stages on.
void SoftwareRenderBackend::note_stages() {
    if (!stages::ON.load()) return;
    if (stage_rows.size() >= 1200) stage_rows.erase(stage_rows.begin(), stage_rows.begin() + 600);
    stage_rows.push_back(stages::take_ns());
}

std::optional<render::PerfReport> SoftwareRenderBackend::take_perf_report() {
    render::PerfReport report;
    uint64_t framebuffer = 0;
    {
        // Width and height are read under the lock, so the byte count belongs to one state of the
        // buffer.
        std::lock_guard lock(frame_->lock);
        framebuffer = uint64_t{frame_->width} * frame_->height * 4;
    }
    const uint64_t bitmaps = BITMAP_BYTES.load();
    // The first report switches stage timing on, so frames before it contribute no rows and its
    // stage list may be empty.
    stages::ON.store(true);
    auto rows = std::exchange(stage_rows, {});
    report.raster_ms = std::exchange(frame_times, {});
    report.memory = {{"framebuffer", framebuffer}, {"bitmaps", bitmaps}};
    report.counted = framebuffer + bitmaps;
    // The flat index is the context times STAGE_COUNT plus the stage, so division gives the side
    // and the remainder the name.
    for (size_t i = 0; i < stages::CONTEXT_COUNT * stages::STAGE_COUNT; ++i) {
        // Taken before the skip below, so the counter is read out for each slot, reported or not.
        const uint64_t pixels = stages::take_pixels(i);
        std::vector<float> times;
        bool any = false;
        for (const auto& row : rows) {
            // Nanoseconds to milliseconds: 2,500,000 becomes 2.5. Rows with zero time stay in, so
            // every reported stage has one sample per frame.
            times.push_back(static_cast<float>(static_cast<double>(row[i]) / 1e6));
            any |= row[i] > 0;
        }
        if (pixels == 0 && !any) continue;
        render::StageProfile p;
        p.side = stages::CONTEXT_NAMES[i / stages::STAGE_COUNT];
        p.name = stages::STAGE_NAMES[i % stages::STAGE_COUNT];
        p.samples_ms = std::move(times);
        p.frames = rows.size();
        p.pixels = pixels;
        report.stages.push_back(std::move(p));
    }
    return report;
}

// ---- Bitmaps ----

std::expected<render::BitmapHandle, render::Error> SoftwareRenderBackend::register_with_origin(
    render::Bitmap bitmap, uint8_t origin) {
    // Converting first means the size check can count on four bytes per pixel. The product is
    // computed in 64 bits, so large sides can't wrap around and match a short buffer. An empty,
    // too wide or wrongly sized bitmap is answered with the out-of-memory error.
    render::Bitmap rgba = std::move(bitmap).to_rgba();
    const uint32_t w = rgba.width(), h = rgba.height();
    if (w == 0 || h == 0 || w > MAX_FRAME_WIDTH || rgba.data().size() != uint64_t{w} * h * 4)
        return std::unexpected(render::Error::out_of_memory());
    auto surface = raster::Surface::from_pixels(w, h, std::move(rgba).into_data());
    if (!surface) return std::unexpected(render::Error::out_of_memory());
    return bitmap_stats::track(
        std::make_shared<SoftBitmap>(Pixels(std::move(*surface)), w, h, static_cast<Origin>(origin)));
}

std::expected<render::BitmapHandle, render::Error> SoftwareRenderBackend::register_bitmap(
    render::Bitmap bitmap) {
    return register_with_origin(std::move(bitmap), static_cast<uint8_t>(Origin::Runtime));
}
std::expected<render::BitmapHandle, render::Error> SoftwareRenderBackend::register_text_bitmap(
    render::Bitmap bitmap) {
    return register_with_origin(std::move(bitmap), static_cast<uint8_t>(Origin::Text));
}
std::expected<render::BitmapHandle, render::Error> SoftwareRenderBackend::register_bitmap_drawn_only(
    render::Bitmap bitmap) {
    return register_with_origin(std::move(bitmap), static_cast<uint8_t>(Origin::Swf));
}

// Makes a bitmap marked Blank that has its size but is given no pixel data here. Only the width is
// limited.
std::expected<render::BitmapHandle, render::Error> SoftwareRenderBackend::create_empty_texture(
    uint32_t width, uint32_t height) {
    if (width > MAX_FRAME_WIDTH) return std::unexpected(render::Error::out_of_memory());
    return bitmap_stats::track(std::make_shared<SoftBitmap>(Pixels(Blank{}), width, height, Origin::Cache));
}

std::expected<void, render::Error> SoftwareRenderBackend::update_texture(const render::BitmapHandle& handle,
                                                                         render::Bitmap bitmap,
                                                                         render::PixelRegion region) {
    // The frame in flight may still be reading this bitmap, so it must be finished before the
    // pixels change.
    wait();
    SoftBitmap& target = as_soft(handle);
    render::Bitmap rgba = std::move(bitmap).to_rgba();
    auto guard = target.surface();
    target.lost.store(false);
    target.writes.fetch_add(1);
    // Tinted copies were made from the old pixels, and the new version number tells holders of the
    // old one that the contents changed.
    target.drop_tinted();
    target.version.store(next_version());
    const uint32_t w = rgba.width(), h = rgba.height();
    raster::Surface& s = *guard;
    // At equal size only the region is copied; at any other size the surface is replaced whole and
    // the region plays no part.
    if (w == s.width() && h == s.height()) {
        const auto src = rgba.data();
        auto dst = s.pixels();
        const uint32_t y_end = std::min(h, region.y_max), x_end = std::min(w, region.x_max);
        if (region.x_min >= x_end) return {};
        const size_t row = size_t{w} * 4;
        for (uint32_t y = region.y_min; y < y_end; ++y) {
            // For a bitmap 100 wide and columns 10 to 20, row 3 starts at byte 3 * 400 + 40 = 1240
            // and 40 bytes are copied. The upper bounds of the region are exclusive.
            const size_t from = y * row + size_t{region.x_min} * 4;
            const size_t len = size_t{x_end - region.x_min} * 4;
            if (from + len > src.size() || from + len > dst.size()) continue;
            std::memcpy(dst.data() + from, src.data() + from, len);
        }
        return {};
    }
    if (w == 0 || h == 0 || w > MAX_FRAME_WIDTH || rgba.data().size() != uint64_t{w} * h * 4)
        return std::unexpected(render::Error::out_of_memory());
    auto fresh = raster::Surface::from_pixels(w, h, std::move(rgba).into_data());
    if (!fresh) return std::unexpected(render::Error::out_of_memory());
    s = std::move(*fresh);
    // Both sides share one atomic word, width in the high half and height in the low half, so a
    // reader never sees the width of one size with the height of another.
    target.dims_bits.store((uint64_t{w} << 32) | h);
    return {};
}

// Draws commands on top of what the target already holds, on the calling thread. The path layer
// draws into the bitmap's own surface, while the strip layer paints the old pixels into a new one
// and then swaps it in. The pixels are ready on return, and the handle only records which part is
// to be read back.
std::unique_ptr<render::SyncHandle> SoftwareRenderBackend::render_offscreen(render::BitmapHandle target,
                                                                            render::CommandList commands,
                                                                            render::StageQuality quality,
                                                                            render::PixelRegion bounds) {
    wait();
    OffscreenScope timing;
    SoftBitmap& bitmap = as_soft(target);
    const auto [w, h] = bitmap.size();
    if (!strips) {
        // Draw into the bitmap's own pixels; it keeps a copy meanwhile only
        // when the commands read it.
        bool reads_target = false;
        // Compares the shared objects, so another handle to the same bitmap counts as the target
        // as well.
        commands.for_each_drawn(
            [&](const render::BitmapHandle& b) { reads_target |= b.shared() == target.shared(); },
            [](const render::ShapeHandle&) {});
        std::optional<raster::Surface> taken;
        {
            // The guard ends with this block, before run() starts, because the commands may read
            // this very bitmap. They then find the copy, or a 1x1 surface when nothing was going
            // to read it.
            auto guard = bitmap.surface();
            raster::Surface& s = *guard;
            auto stand_in = reads_target ? raster::Surface::from_words(
                                               s.width(), s.height(),
                                               std::vector<uint32_t>(s.words().begin(), s.words().end()))
                                         : raster::Surface::make(1, 1);
            taken = std::exchange(s, std::move(*stand_in));
        }
        raster::Surface drawn = offscreen_raster_->run(
            std::move(*taken), quality != render::StageQuality::Low, std::move(commands));
        bitmap.set_surface(std::move(drawn));
        bitmap.note_whole_write();
        timing.end(0);
        return std::make_unique<SoftSync>(std::move(target), bounds);
    }
    // The strip context takes its sides as 16-bit values, so they are checked before the narrowing
    // casts. On failure the bitmap keeps its pixels and the caller gets null.
    if (w == 0 || h == 0 || w > MAX_STRIP_SIDE || h > MAX_STRIP_SIDE) {
        warn_draw_failure(w, h);
        return nullptr;
    }
    const bool high = quality != render::StageQuality::Low;
    auto& ts = offscreen_raster_->tarnstrip;
    auto ctx = tarnstrip_cpu::RenderContext::new_with(static_cast<uint16_t>(w), static_cast<uint16_t>(h),
                                                      ts.settings);
    // The old contents are the first thing painted, so that the commands blend over them. A bitmap
    // without a pixmap starts from an empty context.
    if (auto pm = bitmap.pixmap()) {
        tarnstrip_cpu::Image image;
        image.source = pm;
        image.sampler = tarnstrip_cpu::ImageSampler{tarnstrip_cpu::Extend::Pad, tarnstrip_cpu::Extend::Pad,
                                                    tarnstrip_cpu::ImageQuality::Low, 1.0f};
        ctx->paint = std::move(image);
        ctx->fill_rect(0, 0, w, h);
    }
    // Low quality means hard edges: coverage is cut at a threshold of 128 instead of being
    // blended.
    if (!high) ctx->aliasing_threshold = 128;
    tarnstrip::VDraw layer(std::move(ctx), offscreen_raster_->warned, ts, 0, 0, w, h, high);
    std::move(commands).execute(layer);
    auto done = layer.take_context();
    auto surface = raster::Surface::make(w, h);
    if (!surface) return nullptr;
    {
        stages::Scope scope;
        tarnstrip::rasterize_into(*done, ts, surface->pixels(), w, h);
        scope.end(stages::Stage::Rasterize, uint64_t{w} * h);
    }
    done.reset();
    tarnstrip::release_frame_tints();
    // The result was drawn into a separate surface, so commands that read the target saw its old
    // pixels until this point.
    bitmap.set_surface(std::move(*surface));
    bitmap.note_whole_write();
    timing.end(0);
    return std::make_unique<SoftSync>(std::move(target), bounds);
}

// Filters a copy of the source rectangle, enlarged by the margin the filter needs, and writes the
// result to the destination. It returns null when the source part is empty, the work area is too
// large or nothing lands inside the destination.
std::unique_ptr<render::SyncHandle> SoftwareRenderBackend::apply_filter(
    render::BitmapHandle source, std::pair<uint32_t, uint32_t> sp, std::pair<uint32_t, uint32_t> ss,
    render::BitmapHandle destination, std::pair<int32_t, int32_t> dp, render::Filter filter) {
    wait();
    OffscreenScope timing;
    // Sizes become twips at 20 per pixel and are capped at INT32_MAX: 100 pixels give 2000.
    auto sat = [](uint64_t v) { return static_cast<int32_t>(std::min<uint64_t>(v, INT32_MAX)); };
    render::TwipsRect r{swf::Twips(0), swf::Twips(sat(uint64_t{ss.first} * 20)), swf::Twips(0),
                        swf::Twips(sat(uint64_t{ss.second} * 20))};
    r = filter.calculate_dest_rect(r);
    auto clamp32 = [](double v) { return static_cast<uint32_t>(std::clamp(v, 0.0, 4294967295.0)); };
    // Margins are rounded up to whole pixels: a left edge at -130 twips is 6.5 pixels and gives 7.
    // An edge that moved inward gives a negative value, which clamp32 turns into no margin.
    const uint32_t pad_left = clamp32(std::ceil(-r.x_min.get() / 20.0));
    const uint32_t pad_top = clamp32(std::ceil(-r.y_min.get() / 20.0));
    const uint32_t right = std::max(clamp32(std::ceil(r.x_max.get() / 20.0)), ss.first);
    const uint32_t bottom = std::max(clamp32(std::ceil(r.y_max.get() / 20.0)), ss.second);
    if (uint64_t{pad_left} + right > MAX_FRAME_WIDTH) return nullptr;
    const uint32_t W = std::max<uint32_t>(pad_left + right, 1);
    const uint64_t H64 = std::max<uint64_t>(uint64_t{pad_top} + bottom, 1);
    // The work surface is limited to 2^34 bytes, checked in 64 bits before the height is narrowed.
    if (H64 > 0xFFFFFFFFull || uint64_t{W} * H64 * 4 > (uint64_t{1} << 34)) return nullptr;
    const uint32_t H = static_cast<uint32_t>(H64);
    std::vector<uint8_t> src_pixels;
    uint32_t sw = 0, sh = 0;
    {
        // The source is copied out and its guard released before the destination's is taken, so
        // source and destination can be the same bitmap.
        auto guard = as_soft(source).surface();
        sw = guard->width();
        sh = guard->height();
        src_pixels.assign(guard->pixels().begin(), guard->pixels().end());
    }
    // The source rectangle is cut to the surface, with sums in 64 bits so that a large offset plus
    // size can't wrap around.
    const uint64_t x0 = std::min<uint64_t>(sp.first, sw), y0 = std::min<uint64_t>(sp.second, sh);
    const uint64_t x1 = std::min<uint64_t>(uint64_t{sp.first} + ss.first, sw);
    const uint64_t y1 = std::min<uint64_t>(uint64_t{sp.second} + ss.second, sh);
    if (x0 >= x1 || y0 >= y1) return nullptr;
    auto work = raster::Surface::make(W, H);
    if (!work) return nullptr;
    auto wp = work->pixels();
    const uint32_t cols = static_cast<uint32_t>(std::min<uint64_t>(x1 - x0, W - std::min(pad_left, W)));
    const uint32_t rows = static_cast<uint32_t>(std::min<uint64_t>(y1 - y0, H - std::min(pad_top, H)));
    for (uint32_t y = 0; y < rows; ++y)
        std::memcpy(wp.data() + (size_t{pad_top} + y) * W * 4 + size_t{pad_left} * 4,
                    src_pixels.data() + (size_t{y0} + y) * sw * 4 + size_t{x0} * 4, size_t{cols} * 4);
    // The margin is filled with the nearest edge pixel of the source, so filters that read
    // neighbors don't meet empty pixels there. With a left margin of 7 and 100 columns, x = 3
    // takes column 7 and x = 110 takes column 106. A color matrix works on each pixel alone and
    // needs none of this.
    if (filter.kind() != render::FilterKind::ColorMatrixFilter && cols > 0 && rows > 0) {
        for (uint32_t y = 0; y < H; ++y) {
            const uint32_t sy = std::clamp(y, pad_top, pad_top + rows - 1);
            for (uint32_t x = 0; x < W; ++x) {
                // The copied block itself is skipped, and each clamped position lies inside it, so
                // filling in place never reads a pixel that this loop has written.
                if (y >= pad_top && y < pad_top + rows && x >= pad_left && x < pad_left + cols) continue;
                const uint32_t sx = std::clamp(x, pad_left, pad_left + cols - 1);
                std::memcpy(wp.data() + (size_t{y} * W + x) * 4, wp.data() + (size_t{sy} * W + sx) * 4, 4);
            }
        }
    }
    std::vector<render::Filter> list;
    list.push_back(std::move(filter));
    (void)filters::apply(*work, list);
    SoftBitmap& dst = as_soft(destination);
    // Skips the margin so that the source's own corner lands on the destination point, and a
    // negative point skips further: a margin of 7 and a point at -5 start at column 12 and write
    // to column 0.
    const int64_t start_x = int64_t{pad_left} - std::min<int64_t>(dp.first, 0);
    const int64_t start_y = int64_t{pad_top} - std::min<int64_t>(dp.second, 0);
    const int64_t tx = std::max<int64_t>(dp.first, 0), ty = std::max<int64_t>(dp.second, 0);
    uint32_t dw = 0, dh = 0;
    {
        auto guard = dst.surface();
        dw = guard->width();
        dh = guard->height();
        // The copy is limited by what is left of the work surface and of the destination. A point
        // beyond the destination makes this negative, which the check below catches before the
        // casts to size_t.
        const int64_t cw = std::min(std::max<int64_t>(int64_t{W} - start_x, 0), int64_t{dw} - tx);
        const int64_t ch = std::min(std::max<int64_t>(int64_t{H} - start_y, 0), int64_t{dh} - ty);
        if (cw < 1 || ch < 1) return nullptr;
        auto dpx = guard->pixels();
        for (int64_t y = 0; y < ch; ++y)
            std::memcpy(dpx.data() + (size_t(ty + y) * dw + size_t(tx)) * 4,
                        wp.data() + (size_t(start_y + y) * W + size_t(start_x)) * 4, size_t(cw) * 4);
    }
    dst.note_whole_write();
    timing.end(uint64_t{ss.first} * ss.second);
    return std::make_unique<SoftSync>(std::move(destination), render::PixelRegion{0, 0, dw, dh});
}

// Makes a handle for reading back the whole bitmap as it is now sized.
std::unique_ptr<SoftSync> SoftwareRenderBackend::sync_of(const render::BitmapHandle& handle) const {
    const auto [w, h] = as_soft(handle).size();
    return std::make_unique<SoftSync>(handle, render::PixelRegion{0, 0, w, h});
}

// Copies the handle's region into a tightly packed block and passes it to the callback with its
// row length in bytes. The callback runs before this returns, and the block lives only that long.
std::expected<void, render::Error> SoftwareRenderBackend::resolve_sync_handle(
    std::unique_ptr<render::SyncHandle> handle, render::SyncCallback callback) {
    wait();
    auto* sync = dynamic_cast<SoftSync*>(handle.get());
    // A handle of another type can't be resolved; the callback isn't called then.
    if (sync == nullptr) return std::unexpected(render::Error::unimplemented("foreign sync handle"));
    auto guard = as_soft(sync->handle).surface();
    const uint32_t w = guard->width(), h = guard->height();
    // The bounds are cut to the present surface, because the bitmap may have been given another
    // size since the handle was made.
    const uint32_t x0 = std::min(sync->bounds.x_min, w), x1 = std::min(sync->bounds.x_max, w);
    const uint32_t y0 = std::min(sync->bounds.y_min, h), y1 = std::min(sync->bounds.y_max, h);
    // An empty region still reaches the callback, with no data and a row length of 0, so the
    // caller gets an answer in either case.
    if (x0 >= x1 || y0 >= y1) {
        callback({}, 0);
        return {};
    }
    const uint32_t bw = x1 - x0;
    std::vector<uint8_t> block(size_t{bw} * (y1 - y0) * 4);
    const auto px = guard->pixels();
    for (uint32_t y = y0; y < y1; ++y)
        std::memcpy(block.data() + size_t{y - y0} * bw * 4, px.data() + (size_t{y} * w + x0) * 4,
                    size_t{bw} * 4);
    // Rows follow one another without gaps: a region 10 pixels wide has a row length of 40,
    // whatever the width of the bitmap.
    callback(block, bw * 4);
    return {};
}

std::expected<render::PixelBenderShaderHandle, render::Error>
SoftwareRenderBackend::compile_pixelbender_shader(render::PixelBenderShaderPtr shader) {
    // Compiling succeeds so that content can hold and inspect the shader; it is
    // run_pixelbender_shader() that answers with an error. The warning is logged once per backend,
    // through the same set as the filter names.
    if (warned_.insert("Pixel Bender shaders").second)
        backend_log()->warn("The CPU renderer doesn't run Pixel Bender shaders: they do nothing");
    return render::PixelBenderShaderHandle::make<SoftShader>(std::move(shader));
}

std::expected<render::PixelBenderOutput, render::Error> SoftwareRenderBackend::run_pixelbender_shader(
    render::PixelBenderShaderHandle, const std::vector<render::PixelBenderShaderArgument>&,
    const render::PixelBenderTarget&) {
    return std::unexpected(render::Error::unimplemented("run_pixelbender_shader"));
}

// Tells by type whether the handle came from compile_pixelbender_shader() above.
bool is_cpu_shader(const render::PixelBenderShaderHandle& shader) {
    return dynamic_cast<const SoftShader*>(shader.operator->()) != nullptr;
}

}  // namespace vindle::render_software
