// The hybrid renderer's GPU side at work: the GPU twins of bitmaps and shapes,
// command lists, cache entries, filters and Pixel Bender arguments in the GPU
// side's terms, frames drawn on the GPU side, the CPU side let go while frames
// stay there, and offscreen work drawn on the GPU and read back.

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "render/gpu/backend/frame.hpp"
#include "render/hybrid/hybrid.hpp"
#include "render/hybrid/shared.hpp"
#include "render/software/strip/strip_cache.hpp"

namespace vindle::hybrid {

using namespace detail;

// A bitmap that soft_of doesn't recognise has no CPU surface, so the software renderer can't draw
// it. Blends and masks are searched to the bottom, because one such bitmap deep inside is enough
// to send the whole list to the GPU in render_offscreen.
bool draws_gpu_textures(const render::CommandList& list) {
    for (const auto& c : list.commands) {
        if (std::holds_alternative<render::RenderStage3D>(c.value)) return true;
        if (const auto* b = std::get_if<render::RenderBitmap>(&c.value)) {
            if (!soft_of(b->bitmap)) return true;
        } else if (const auto* bl = std::get_if<render::Blend>(&c.value)) {
            if (draws_gpu_textures(bl->commands)) return true;
        } else if (const auto* m = std::get_if<render::RenderAlphaMask>(&c.value)) {
            if (draws_gpu_textures(m->maskee_commands) || draws_gpu_textures(m->mask_commands)) return true;
        }
    }
    return false;
}

GpuSide::~GpuSide() {
    // Twins of this side go with it; those of other sides stay.
    for (const auto& weak : twins.bitmaps)
        if (auto h = weak.upgrade())
            if (auto* sb = soft_of(*h)) {
                std::lock_guard lock(sb->gpu_lock);
                // A bitmap has room for one twin, and a later side may have put its own there
                // since. Comparing the serial keeps that one; the lock is the one twin_bitmap
                // takes around the same slot.
                if (auto* t = dynamic_cast<BitmapTwin*>(sb->gpu.get()); t && t->gpu == twins.gpu)
                    sb->gpu.reset();
            }
    // The shape twin itself stays, with its owned source; only the mesh goes. twin_shape then
    // finds no mesh of the current side and registers the shape again.
    for (const auto& weak : twins.shapes)
        if (auto t = weak.lock())
            if (t->made && t->made->first == twins.gpu) t->made.reset();
}

// A distilled shape points to its styles. Copying the styles by value lets the shape be registered
// again later, on another GPU side, when those pointers may no longer be valid.
OwnedShape OwnedShape::of(const render::DistilledShape& shape) {
    OwnedShape o;
    o.shape_bounds = shape.shape_bounds;
    o.edge_bounds = shape.edge_bounds;
    o.id = shape.id;
    for (const auto& path : shape.paths) {
        OwnedPath p;
        if (const auto* f = std::get_if<render::FillPath>(&path)) {
            // A path without a style has nothing to copy and is left out, so the owned shape can
            // have fewer paths than the given one.
            if (!f->style) continue;
            p.fill = true;
            p.fill_style = *f->style;
            p.commands = f->commands;
            p.winding_rule = f->winding_rule;
        } else {
            const auto& l = std::get<render::StrokePath>(path);
            if (!l.style) continue;
            p.fill = false;
            p.line_style = *l.style;
            p.commands = l.commands;
            p.is_closed = l.is_closed;
        }
        o.paths.push_back(std::move(p));
    }
    return o;
}

// The reverse of of(). The style pointers in the result lead into this object's paths, so the
// result must not outlive it, and the paths must not change while it is in use.
render::DistilledShape OwnedShape::distilled() const {
    render::DistilledShape d;
    d.shape_bounds = shape_bounds;
    d.edge_bounds = edge_bounds;
    d.id = id;
    for (const auto& p : paths) {
        if (p.fill)
            d.paths.emplace_back(render::FillPath{&p.fill_style, p.commands, p.winding_rule});
        else
            d.paths.emplace_back(render::StrokePath{&p.line_style, p.is_closed, p.commands});
    }
    return d;
}

// The bitmaps of a shape twin, found by character id, as the GPU side's twins.
class TwinSource final : public render::BitmapSource {
public:
    // Keeps references only. twin_shape makes one on its stack for the length of a registration,
    // during which the backend, the side and the twin all stay alive.
    TwinSource(HybridBackend& b, GpuSide& s, const ShapeTwin& t) : backend_(b), side_(s), twin_(t) {}
    std::optional<render::BitmapSize> bitmap_size(uint16_t id) const override {
        for (const auto& f : twin_.bitmaps)
            if (f.id == id) {
                // An id that is known but has no recorded size gives the same answer as an unknown
                // id.
                if (!f.size) return std::nullopt;
                return render::BitmapSize{f.size->first, f.size->second};
            }
        return std::nullopt;
    }
    // The backend passed in is ignored: the handle must be a texture of the side this source was
    // made for, and twin_bitmap makes or refreshes it.
    std::optional<render::BitmapHandle> bitmap_handle(uint16_t id, render::RenderBackend&) override {
        for (const auto& f : twin_.bitmaps)
            if (f.id == id) return backend_.twin_bitmap(side_, f.handle);
        return std::nullopt;
    }

private:
    HybridBackend& backend_;
    GpuSide& side_;
    const ShapeTwin& twin_;
};

// Has three ways to a texture: the twin as it is when its write count matches, the same texture
// with new pixels when only the count differs, or a new texture when there is no twin, it belongs
// to another side or its size changed. Gives nothing for a bitmap without a CPU surface, one of
// zero width or height, or when the backend refuses.
std::optional<render::BitmapHandle> HybridBackend::twin_bitmap(GpuSide& side,
                                                               const render::BitmapHandle& bitmap) {
    auto* sb = soft_of(bitmap);
    if (!sb) return std::nullopt;
    const uint64_t serial = side.twins.gpu, clock_now = side.twins.clock;
    std::lock_guard lock(sb->gpu_lock);
    auto* twin = dynamic_cast<BitmapTwin*>(sb->gpu.get());
    const auto dims = sb->size();
    // Read before the pixels are copied. A write that comes in between leaves the twin with the
    // older count, so the next use uploads again; read afterwards, the count could claim pixels
    // that were never copied.
    const uint64_t writes = sb->writes.load();
    bool refill = false;
    if (twin && twin->gpu == serial) {
        if (twin->writes == writes) {
            // The stamp marks the twin as drawn in the current frame, which keeps it when
            // draw_on_gpu sheds unused textures for want of memory.
            twin->used = clock_now;
            return twin->handle;
        }
        refill = twin->size == dims;
    }
    const auto [w, h] = dims;
    // The exchange clears the mark, so each idle drop is counted once however often the bitmap is
    // used afterwards. The size counted is four bytes a pixel.
    if (sb->idle_dropped.exchange(false)) IDLE_REMADE.add(1, uint64_t(w) * h * 4);
    if (w == 0 || h == 0) return std::nullopt;
    std::optional<render::BitmapHandle> made;
    const uint32_t limit = descriptors->limits.max_texture_dimension_2d;
    if (sb->away.load() && !refill && w <= limit && h <= limit) {
        // Its pixels exist on no side: a blank texture of its size, nothing uploaded.
        auto blank = side.backend->create_empty_texture(w, h);
        if (!blank) return std::nullopt;
        made = *blank;
    } else {
        // Starts as zeroes, so a surface with fewer bytes than the size calls for leaves the rest
        // transparent. A bitmap whose pixels are away gets here when it is refilled or larger than
        // the texture limit, and stays all zeroes.
        std::vector<uint8_t> bytes(size_t(w) * h * 4, 0);
        if (!sb->away.load()) {
            auto guard = sb->surface();
            auto px = guard->pixels();
            std::memcpy(bytes.data(), px.data(), std::min(px.size(), bytes.size()));
        }
        render::Bitmap picture(w, h, render::BitmapFormat::Rgba, std::move(bytes));
        if (refill) {
            hybrid_log()->debug("The GPU's texture of a {}x{} bitmap gets its pixels again", w, h);
            if (!side.backend->update_texture(twin->handle, std::move(picture),
                                              render::PixelRegion::for_whole_size(w, h)))
                return std::nullopt;
            // The handle doesn't change on a refill. twin_shape relies on that: it refreshes the
            // bitmaps of a shape and still returns the mesh made earlier with them.
            twin->writes = writes;
            twin->used = clock_now;
            ++bitmap_refills;
            return twin->handle;
        }
        auto registered = side.backend->register_bitmap(std::move(picture));
        if (!registered) return std::nullopt;
        made = *registered;
        ++bitmap_uploads;
    }
    prune(side.twins.bitmaps);
    // This list is how the side's destructor finds its twins. A bitmap missing from it would keep
    // a twin of a side that is gone.
    side.twins.bitmaps.emplace_back(bitmap);
    auto t = std::make_unique<BitmapTwin>(*made);
    t->gpu = serial;
    t->size = dims;
    t->writes = writes;
    t->used = clock_now;
    // Replaces whatever twin was there, be it of another side or of another size.
    sb->gpu = std::move(t);
    return *made;
}

// Looks only at which side the twin belongs to, not at the write count, so a twin with older
// pixels isn't missing. A bitmap without a CPU surface isn't missing either, since it needs no
// twin.
bool HybridBackend::twin_bitmap_missing(const render::BitmapHandle& bitmap, uint64_t serial) const {
    auto* sb = soft_of(bitmap);
    if (!sb) return false;
    std::lock_guard lock(sb->gpu_lock);
    auto* twin = dynamic_cast<BitmapTwin*>(sb->gpu.get());
    return !twin || twin->gpu != serial;
}

// Returns the mesh of this side for a shape, registering it on first use. A shape not in
// shape_twins gives nothing, and to_gpu then leaves its command out.
std::optional<render::ShapeHandle> HybridBackend::twin_shape(GpuSide& side,
                                                             const render::ShapeHandle& shape) {
    auto it = shape_twins.find(shape.identity());
    // Finding the identity isn't enough: the entry must also refer to this very shape, or the mesh
    // of a different one could be drawn.
    if (it == shape_twins.end() || !it->second.first.refers_to(shape)) return std::nullopt;
    auto twin = it->second.second;
    twin->used = side.twins.clock;
    // Runs even when the mesh exists already. It uploads bitmaps written since the last use and
    // stamps them as used, so they aren't shed while the shape that fills with them is being
    // drawn.
    for (const auto& f : twin->bitmaps) (void)twin_bitmap(side, f.handle);
    if (twin->made && twin->made->first == side.twins.gpu) return twin->made->second;
    // The source holds a reference to the twin, and the distilled shape points into the twin's
    // styles. The local shared pointer keeps the twin alive through the registration.
    TwinSource source(*this, side, *twin);
    auto distilled = twin->source.distilled();
    render::ShapeHandle mesh =
        twin->scale != 1.0f
            ? side.backend->register_shape_with_scale(std::move(distilled), source, twin->scale)
            : side.backend->register_shape(std::move(distilled), source);
    prune(side.twins.shapes);
    side.twins.shapes.push_back(twin);
    // Stored with the side's serial, so a mesh of an earlier side is recognised and made anew
    // instead of being drawn on the wrong device.
    twin->made = std::pair{side.twins.gpu, mesh};
    return mesh;
}

// Builds a new list in the same order, with every software bitmap and shape replaced by its twin.
// The given list keeps its own handles, so it can still be drawn on the CPU.
render::CommandList HybridBackend::to_gpu(GpuSide& side, const render::CommandList& commands) {
    render::CommandList out;
    for (const auto& c : commands.commands) {
        if (const auto* b = std::get_if<render::RenderBitmap>(&c.value)) {
            render::RenderBitmap copy = *b;
            if (soft_of(b->bitmap)) {
                auto twin = twin_bitmap(side, b->bitmap);
                // A bitmap without a twin, such as one of size 0 x 10, loses just its own command;
                // the rest of the list is drawn.
                if (!twin) continue;
                copy.bitmap = *twin;
            }
            out.commands.emplace_back(std::move(copy));
        } else if (const auto* s = std::get_if<render::RenderShape>(&c.value)) {
            auto mesh = twin_shape(side, s->shape);
            if (!mesh) continue;
            out.commands.emplace_back(render::RenderShape{*mesh, s->transform});
        } else if (const auto* m = std::get_if<render::RenderAlphaMask>(&c.value)) {
            // Masks and blends are kept even when everything inside them was left out, so the
            // structure of the list doesn't change.
            out.commands.emplace_back(
                render::RenderAlphaMask{to_gpu(side, m->maskee_commands), to_gpu(side, m->mask_commands)});
        } else if (const auto* bl = std::get_if<render::Blend>(&c.value)) {
            out.commands.emplace_back(render::Blend{to_gpu(side, bl->commands), bl->mode, bl->bounds});
        } else {
            out.commands.push_back(c);
        }
    }
    return out;
}

// An entry has bitmaps in three places: its target, its commands and the arguments of its shader
// filters. All three are turned into the side's terms. An entry whose target has no twin is left
// out and not drawn this frame.
std::vector<render::BitmapCacheEntry> HybridBackend::entries_to_gpu(
    GpuSide& side, const std::vector<render::BitmapCacheEntry>& entries) {
    std::vector<render::BitmapCacheEntry> out;
    for (const auto& e : entries) {
        auto twin = twin_bitmap(side, e.handle);
        if (!twin) continue;
        std::vector<render::Filter> filters;
        filters.reserve(e.filters.size());
        for (const auto& f : e.filters) filters.push_back(filter_to_gpu(side, f));
        render::BitmapCacheEntry n{
            to_gpu(side, e.commands), std::move(filters), *twin, e.filter_reach, e.clear, e.shared};
        out.push_back(std::move(n));
    }
    return out;
}

// Returns false when there is no GPU side, before anything was converted or submitted, so the
// caller can draw the same frame on the CPU. Once past that point it returns true, even if the
// device is lost on the way.
bool HybridBackend::draw_on_gpu(render::Color clear, const render::CommandList& commands,
                                const std::vector<render::BitmapCacheEntry>& entries, Instant decided,
                                bool panic_only) {
    if (auto made = make_gpu_side(); !made) {
        hybrid_log()->warn("Couldn't make the GPU side, drawing on the CPU: {}", made.error());
        // This mark outlasts the frame: compile_pixelbender_shader looks at it and from then on
        // compiles for the CPU.
        gpu_raster_off = "the GPU side couldn't be made";
        return false;
    }
    if (!gpu) return false;
    GpuSide& side = *gpu;
    // Taken before the lists are converted, because making twins uploads pixels. The differences
    // further down then cover the whole frame.
    const uint64_t uploaded_before = rgpu::perf::UPLOADED.load(),
                   pipelines_before = rgpu::perf::PIPELINES.load();
    const Instant submitted = now();
    const auto real = Clock::now();  // the device's callback measures on the real clock
    // Harvesting the times of earlier frames.
    if (!side.frames.empty() && !router.old.timing) {
        // A cell of 0 means the frame hasn't finished. The cells are read once before the poll and
        // again after it, since the poll can run the callbacks that fill them.
        std::vector<uint64_t> read;
        for (const auto& f : side.frames) read.push_back(f.finished->load());
        descriptors->device.poll(false);
        // The queue is taken out whole, and the frame still waiting is put back in the loop.
        std::deque<GpuFrame> queue = std::exchange(side.frames, {});
        size_t unfinished = 0;
        for (const auto& f : queue) unfinished += f.finished->load() == 0;
        std::vector<float> times;
        for (size_t i = 0; i < queue.size(); ++i) {
            GpuFrame& f = queue[i];
            const uint64_t ns = f.finished->load();
            float t;
            if (read[i] != 0) {
                t = float(double(read[i]) / 1e6);
            } else if (ns != 0) {
                // Cells hold nanoseconds, so 8000000 becomes 8 ms.
                t = float(double(ns) / 1e6);
            } else if (unfinished >= 2) {
                // With several frames unfinished, the older ones are given the time that has
                // passed so far and leave the queue; the last one waits on. Of three unfinished
                // frames, two are counted and the count falls from 3 to 1. A GPU that falls behind
                // is thus noticed without waiting for it to finish.
                t = ms_between(f.submitted, submitted);
                --unfinished;
            } else {
                f.state = 1;
                side.frames.push_back(std::move(f));
                continue;
            }
            // The time on the main thread is the lower limit: a frame the GPU finished in 3 ms
            // that took 12 ms to prepare counts as 12. Frames that were getting ready are dropped.
            if (!f.getting_ready) times.push_back(std::max(t, f.main_ms));
        }
        for (float t : times) {
            if (t > 2 * router.frame_budget)
                hybrid_log()->debug("Slow frame: the GPU took {:.1f} ms to finish it (budget {:.1f} ms)", t,
                                    router.frame_budget);
            // The times reach the router oldest first, after the queue has been settled.
            router.note_gpu(t, submitted);
            if (!in_between_frame) govern(t, Side::Gpu, submitted, true);
        }
    }
    // A cache is often both drawn by the list and refreshed by an entry. Whichever conversion
    // comes first makes its twin, and the other finds it.
    auto list = to_gpu(side, commands);
    auto gpu_entries = entries_to_gpu(side, entries);
    // Drawing: straight into the shown picture when its format is the side's,
    // else into the side's own picture, copied over.
    bool straight = false;
    // Drawing straight saves a copy, but needs a living device and a window picture in the side's
    // own format.
    if (!descriptors->shared->lost.get() && presenter->format() == side.backend->target().format()) {
        const vgpu::Texture shown = presenter->texture();
        const auto [tw, th] = presenter->size();
        // The side's last frame is not what the picture holds (a CPU frame was shown since): drawn whole.
        if (!picture_holds_gpu_frame) side.backend->core().full_redraw_pending = true;
        // The window's picture is lent to the target for this one frame. draw_into_own() has to
        // follow the submission, or the next frame would still go to this view.
        side.backend->target().draw_into(
            rgpu::TargetFrame{shown, shown.create_view(), tw, th, presenter->format()});
        side.backend->submit_frame(clear, std::move(list), std::move(gpu_entries));
        side.backend->target().draw_into_own();
        descriptors->queue.submit(std::span<const vgpu::CommandBuffer>{});
        straight = true;
        ++straight_frames;
    } else {
        // The own picture holds the side's last frame unless the last one went straight to the window.
        if (last_drew_straight || !picture_holds_gpu_frame) side.backend->core().full_redraw_pending = true;
        side.backend->submit_frame(clear, std::move(list), std::move(gpu_entries));
        // Checked again because the device can be lost during the submission. Nothing is shown
        // then; the presenter gets a new device and the viewport is marked as changed.
        if (descriptors->shared->lost.get()) {
            presenter->replace_lost_device();
            viewport_changed = true;
        } else if (auto picture = side.backend->target().get_next_texture()) {
            presenter->show_picture(picture->texture);
        }
    }
    // Read by the next frame: while it is true and the way of drawing hasn't changed, redrawing
    // the changed parts is enough.
    picture_holds_gpu_frame = true;
    last_drew_straight = straight;
    presenter->drawn(drawn_size());
    // The CPU pixels of the frame's caches go: their twins hold them (a cache
    // without a twin of this side was not drawn, and keeps its pixels).
    for (const auto& e : entries)
        if (auto* sb = soft_of(e.handle);
            sb && !twin_bitmap_missing(e.handle, side.twins.gpu) && sb->let_go()) {
            // The filter work is stored beside the handle because the entry is gone by the time
            // release_cpu_side adds up what the router should count for these caches.
            prune(let_go);
            let_go.emplace_back(render::WeakBitmapHandle(e.handle), render_software::filter_work({e}));
        }
    // Short of memory: what this frame didn't draw goes.
    if (side.backend->is_short_of_memory() || descriptors->has_run_out()) {
        // Done after the drawing, when everything the frame used carries the current clock.
        const auto [textures, shapes] = shed_unused_since(side.twins.clock);
        if (textures + shapes > 0)
            hybrid_log()->info(
                "The GPU is short of memory: let go of {} textures and {} shapes the frame didn't draw",
                textures, shapes);
    }
    // Learning when the GPU finished: the device stores the nanoseconds since
    // the frame began (at least 1) into a cell that frame submission reads.
    auto when_done = [this, real](std::shared_ptr<std::atomic<uint64_t>> cell) {
        // The callback may run long after this call has returned, even after the frame has left
        // the queue. It therefore holds the cell by shared ownership and the start time by value,
        // and doesn't touch the backend.
        descriptors->queue.on_submitted_work_done([cell = std::move(cell), real] {
            const auto n = Clock::now();
            const uint64_t ns =
                n < real ? 1
                         : uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(n - real).count());
            // Less than a nanosecond would be stored as 0, which the harvest reads as unfinished.
            cell->store(std::max<uint64_t>(ns, 1));
        });
    };
    bool getting_ready = false;
    if (router.old.timing) {
        // The old timing: the side's one cell, the last frame that finished.
        descriptors->device.poll(false);
        // The exchange empties the cell, so one measurement isn't noted twice.
        if (const uint64_t ns = side.done->exchange(0)) router.note_gpu(float(double(ns) / 1e6), now());
        when_done(side.done);
    } else if (!router.fits_regime() && side.warming_frames <= 8) {
        // Either a pipeline made or 1048576 bytes uploaded since the start of the call is enough.
        getting_ready = rgpu::perf::PIPELINES.load() != pipelines_before ||
                        rgpu::perf::UPLOADED.load() - uploaded_before >= (1u << 20);
        // Up to nine such frames in a row are excused: the ninth raises the count to 9, and the
        // tenth takes the other branch, counts as a normal frame and puts the count back to 0. A
        // side that is forever uploading can't hide its times this way. An ordinary frame in
        // between also starts the count over.
        side.warming_frames = getting_ready ? side.warming_frames + 1 : 0;
        static std::atomic<bool> told{false};
        if (getting_ready && !told.exchange(true))
            hybrid_log()->info(
                "Router: frames of the GPU side getting ready (pipelines made, a MB or more uploaded) don't "
                "count as "
                "what the GPU takes");
    } else {
        side.warming_frames = 0;
    }
    if (!router.old.timing) {
        // Each frame has a cell of its own, shared by the callback and the queue, so several
        // frames can be under way without mixing up their times.
        auto finished = std::make_shared<std::atomic<uint64_t>>(0);
        when_done(finished);
        side.frames.push_back(
            GpuFrame{finished, submitted, real, ms_between(submitted, now()), getting_ready, 0});
    }
    side.last_used = now();
    side.used = true;
    // The software renderer's last frame is no longer on screen: its next is drawn whole.
    software->wait();
    // The wait comes first, so the software renderer is no longer at work on a frame when its
    // record of the last one is dropped.
    software->last_frame.reset();
    software->whole_next = true;
    ++router.gpu_frame_count;
    if (panic_only) lose_caches();
    // What the frame would have cost on the CPU, from the areas the GPU side measured.
    std::optional<Estimate> e;
    if (const auto& areas = side.backend->core().redraw_areas; areas && router.route == Route::Auto) {
        // The three areas are the damage, the boxes and the bitmaps, in that order. The caches
        // start at 0 and are added from the entries: caches of 100 x 50 and 20 x 20 give 5400.
        e = Estimate{(*areas)[0], (*areas)[1], (*areas)[2], 0, render_software::filter_work(entries)};
        for (const auto& entry : entries)
            if (auto* sb = soft_of(entry.handle)) {
                const auto [w, h] = sb->size();
                e->caches += uint64_t{w} * h;
            }
        // Goes in under the time the caller decided on this side, not the time the drawing ended.
        router.note_gpu_frame(*e, decided);
    }
    release_cpu_side();
    const float main_ms = ms_between(submitted, now());
    if (main_ms > router.frame_budget)
        hybrid_log()->debug(
            "Slow frame on the GPU side: {:.1f} ms on the main thread (budget {:.1f} ms), {} KB uploaded, {} "
            "pipelines "
            "compiled, {} cache pixels held; {}",
            main_ms, router.frame_budget, (rgpu::perf::UPLOADED.load() - uploaded_before) / 1024,
            rgpu::perf::PIPELINES.load() - pipelines_before, router.gpu_cache_pixels,
            e ? debug_text(*e) : std::string("no estimate"));
    return true;
}

// Runs at the end of every GPU frame but does its work once for each switch, at the first frame
// that comes ten full seconds after it. Waiting spares the CPU caches when the router soon moves
// back.
void HybridBackend::release_cpu_side() {
    if (router.side != Side::Gpu || !router.last_switch || !gpu) return;
    // The switch time itself is the mark, so a new switch makes the work due again without
    // anything having to be reset.
    if (cpu_pixels_released_at == router.last_switch) return;
    const auto age = seconds_since(now(), *router.last_switch);
    // The age is cut to whole seconds: 9.9 s counts as 9 and is too early. An age that can't be
    // told also puts it off.
    if (!age || std::floor(*age) < 10.0) return;
    cpu_pixels_released_at = router.last_switch;
    render_software::strip_cache::release();
    const uint64_t serial = gpu->twins.gpu;
    uint64_t held = 0, not_shown = 0, bytes = 0;
    for (const auto& weak : empty_textures) {
        auto h = weak.upgrade();
        if (!h) continue;
        auto* sb = soft_of(*h);
        // Only caches are let go. Other bitmaps have pixels that the movie's entries don't draw
        // again, and those already away have nothing left to release.
        if (!sb || sb->origin != render_software::Origin::Cache || sb->away.load()) continue;
        // A cache counts as drawn when it was written to or when a drawing is recorded for it. One
        // that is still blank is left alone.
        bool drawn = sb->writes.load() != 0;
        if (!drawn) {
            std::lock_guard lock(sb->drawn_lock);
            drawn = sb->drawn != nullptr;
        }
        if (!drawn) continue;
        bool current = false;
        {
            std::lock_guard lock(sb->gpu_lock);
            auto* t = dynamic_cast<BitmapTwin*>(sb->gpu.get());
            // The twin must hold the latest writes to stand in for the CPU's pixels. An outdated
            // one is dropped along with them, so that old pixels aren't shown later.
            current = t && t->gpu == serial && t->writes == sb->writes.load();
            if (!current) sb->gpu.reset();
        }
        if (!sb->let_go()) continue;
        bytes += sb->bytes;
        // The two lists keep apart caches whose pixels live on in a texture and those whose pixels
        // are now on neither side.
        if (current) {
            prune(let_go);
            // No entry is at hand here to take the filter work from, so it is put down as 0.
            let_go.emplace_back(*h, 0);
            ++held;
        } else {
            prune(released_caches);
            released_caches.emplace_back(*h);
            ++not_shown;
        }
    }
    hybrid_log()->info(
        "Frames stayed on the GPU for {} s: let go of the CPU's pixels of {} caches its textures hold and {} "
        "not shown "
        "({:.1f} MB), and the kept shape strips",
        10, held, not_shown, double(bytes) / 1048576.0);
    // Added up over the whole list, including what earlier frames let go, and skipping bitmaps
    // that no longer exist. The router's coming_back() reports these sums as the caches and
    // filters of a return to the CPU.
    uint64_t pixels = 0, work = 0;
    for (const auto& [weak, filter] : let_go)
        if (auto h = weak.upgrade())
            if (auto* sb = soft_of(*h)) {
                const auto [w, hh] = sb->size();
                pixels += uint64_t(w) * hh;
                work += filter;
            }
    router.gpu_cache_pixels = pixels;
    router.gpu_filter_work = work;
}

// Copies a finished GPU drawing into the software bitmap. The sync handle must belong to this
// bitmap's current twin and cover its whole size, since the twin is marked as up to date at the
// end. The CPU's pixels change only after the whole picture has arrived.
std::expected<void, render::Error> HybridBackend::take_from_gpu(const render::BitmapHandle& bitmap,
                                                                std::unique_ptr<render::SyncHandle> sync) {
    if (!gpu) return std::unexpected(render::Error::unimplemented("reading back without the GPU"));
    auto& sb = render_software::as_soft(bitmap);
    const auto [w, h] = sb.size();
    std::vector<uint8_t> bytes;
    bytes.reserve(size_t(w) * h * 4);
    // Rows can be padded on the GPU. For a width of 10, a row is 40 bytes; with a pitch of 256 the
    // rows are taken from 0, 256, 512 and so on, 40 bytes each, and the padding is left behind.
    auto copy_rows = [&](std::span<const uint8_t> rgba, uint32_t pitch) {
        const size_t step = std::max<uint32_t>(pitch, 1), row = size_t(w) * 4;
        for (uint32_t y = 0; y < h; ++y) {
            const size_t at = size_t(y) * step;
            // Data that ends early stops the copy. The buffer is then shorter than the picture,
            // which the size check below turns into an error.
            if (at >= rgba.size()) break;
            const size_t n = std::min(row, rgba.size() - at);
            bytes.insert(bytes.end(), rgba.begin() + ptrdiff_t(at), rgba.begin() + ptrdiff_t(at + n));
        }
    };
    if (!gpu->backend->resolve_sync_handle(std::move(sync), copy_rows))
        return std::unexpected(render::Error::out_of_memory());
    if (bytes.size() != size_t(w) * h * 4)
        return std::unexpected(render::Error::unimplemented("a texture of another size"));
    if (auto r = software->update_texture(bitmap,
                                          render::Bitmap(w, h, render::BitmapFormat::Rgba, std::move(bytes)),
                                          render::PixelRegion::for_whole_size(w, h));
        !r)
        return r;
    // The GPU already holds these pixels: its next use uploads nothing.
    std::lock_guard lock(sb.gpu_lock);
    if (auto* t = dynamic_cast<BitmapTwin*>(sb.gpu.get())) t->writes = sb.writes.load();
    return {};
}

// Of the filters, those with a shader carry arguments that may be bitmaps, so the others pass
// through unchanged. The shader object is cloned, as the given filter keeps its own.
render::Filter HybridBackend::filter_to_gpu(GpuSide& side, const render::Filter& filter) {
    if (filter.kind() != render::FilterKind::ShaderFilter) return filter;
    const auto& f = std::get<render::ShaderFilter>(filter.value);
    render::ShaderFilter copy(f.bottom_extension, f.left_extension, f.right_extension, f.top_extension,
                              f.shader_object ? f.shader_object->clone_box() : nullptr, f.shader,
                              args_to_gpu(side, f.shader_args));
    return render::Filter{std::move(copy)};
}

std::vector<render::PixelBenderShaderArgument> HybridBackend::args_to_gpu(
    GpuSide& side, const std::vector<render::PixelBenderShaderArgument>& args) {
    std::vector<render::PixelBenderShaderArgument> out;
    out.reserve(args.size());
    for (const auto& a : args) {
        const auto* image = std::get_if<render::PixelBenderImageInput>(&a);
        const auto* texture =
            image && image->texture ? std::get_if<render::BitmapHandle>(&*image->texture) : nullptr;
        if (!texture) {
            out.push_back(a);
            continue;
        }
        // Starts without a texture. If no twin can be made, the argument stays in the list like
        // that, so the others keep their places and the shader still gets the same number of
        // arguments.
        render::PixelBenderImageInput converted{image->index, image->channels, image->name, std::nullopt};
        if (!soft_of(*texture))
            converted.texture = *texture;
        else if (auto twin = twin_bitmap(side, *texture))
            converted.texture = render::ImageInputTexture(*twin);
        out.emplace_back(std::move(converted));
    }
    return out;
}

// Lists the CPU can draw stay with the software renderer. For the rest, the target's current
// pixels go up first through its twin, the list is drawn over them, and the result is read back,
// so the bitmap ends up the same on both sides.
std::unique_ptr<render::SyncHandle> HybridBackend::render_offscreen(render::BitmapHandle target,
                                                                    render::CommandList commands,
                                                                    render::StageQuality q,
                                                                    render::PixelRegion bounds) {
    if (!draws_gpu_textures(commands))
        return software->render_offscreen(std::move(target), std::move(commands), q, bounds);
    // Every step that can fail returns from this lambda, which leaves one place for the warning
    // and the null result.
    auto drawn = [&]() -> std::expected<void, render::Error> {
        auto side = gpu_for("Drawing the GPU's textures");
        if (!side) return std::unexpected(side.error());
        auto twin = twin_bitmap(**side, target);
        if (!twin) return std::unexpected(render::Error::unimplemented("no texture on the GPU"));
        auto list = to_gpu(**side, commands);
        auto sync = (*side)->backend->render_offscreen(*twin, std::move(list), q, bounds);
        if (!sync) return std::unexpected(render::Error::unimplemented("no texture on the GPU"));
        return take_from_gpu(target, std::move(sync));
    }();
    if (!drawn) {
        hybrid_log()->warn("Couldn't draw into a bitmap on the GPU: {}", render::to_string(drawn.error()));
        return nullptr;
    }
    // The caller gets the software renderer's sync handle, not the GPU's: that one was used up by
    // the reading back.
    return software->sync_of(target);
}

std::unique_ptr<render::SyncHandle> HybridBackend::apply_filter(render::BitmapHandle source,
                                                                std::pair<uint32_t, uint32_t> source_point,
                                                                std::pair<uint32_t, uint32_t> source_size,
                                                                render::BitmapHandle destination,
                                                                std::pair<int32_t, int32_t> dest_point,
                                                                render::Filter filter) {
    // Filters that run on the GPU need both bitmaps there. The destination is uploaded as well,
    // because the filter may cover just a part of it and the whole picture is read back.
    if (is_gpu_shader_filter(filter)) {
        auto applied = [&]() -> std::expected<void, render::Error> {
            auto side = gpu_for("Pixel Bender filters");
            if (!side) return std::unexpected(side.error());
            auto from = twin_bitmap(**side, source);
            auto to = twin_bitmap(**side, destination);
            if (!from || !to) return std::unexpected(render::Error::unimplemented("no texture on the GPU"));
            auto sync = (*side)->backend->apply_filter(*from, source_point, source_size, *to, dest_point,
                                                       filter_to_gpu(**side, filter));
            if (!sync) return std::unexpected(render::Error::unimplemented("no texture on the GPU"));
            return take_from_gpu(destination, std::move(sync));
        }();
        if (!applied) {
            hybrid_log()->warn("Couldn't run a Pixel Bender filter: {}", render::to_string(applied.error()));
            return nullptr;
        }
        return software->sync_of(destination);
    }
    return software->apply_filter(std::move(source), source_point, source_size, std::move(destination),
                                  dest_point, std::move(filter));
}

std::expected<render::PixelBenderShaderHandle, render::Error> HybridBackend::compile_pixelbender_shader(
    render::PixelBenderShaderPtr shader) {
    // Where a shader is compiled decides where it can run. Handles made here by the software
    // renderer are turned away by run_pixelbender_shader.
    if (gpu_raster_off) return software->compile_pixelbender_shader(std::move(shader));
    auto side = gpu_for("Pixel Bender shaders");
    if (!side) return std::unexpected(side.error());
    return (*side)->backend->compile_pixelbender_shader(std::move(shader));
}

std::expected<render::PixelBenderOutput, render::Error> HybridBackend::run_pixelbender_shader(
    render::PixelBenderShaderHandle shader, const std::vector<render::PixelBenderShaderArgument>& arguments,
    const render::PixelBenderTarget& target) {
    if (render_software::is_cpu_shader(shader))
        return std::unexpected(render::Error::unimplemented("run_pixelbender_shader"));
    auto side = gpu_for("Pixel Bender shaders");
    if (!side) return std::unexpected(side.error());
    auto args = args_to_gpu(**side, arguments);
    const auto* bitmap = std::get_if<render::BitmapHandle>(&target);
    // A target that isn't a bitmap needs no twin and no reading back, so the GPU's output is
    // returned as it is.
    if (!bitmap) return (*side)->backend->run_pixelbender_shader(std::move(shader), args, target);
    auto twin = twin_bitmap(**side, *bitmap);
    if (!twin) return std::unexpected(render::Error::unimplemented("no texture on the GPU"));
    auto out =
        (*side)->backend->run_pixelbender_shader(std::move(shader), args, render::PixelBenderTarget(*twin));
    if (!out) return out;
    // For a bitmap target the output is normally a sync handle of the twin. It is used up by
    // reading the pixels back, and the software bitmap's handle takes its place in the same
    // output.
    auto* sync = std::get_if<std::unique_ptr<render::SyncHandle>>(&*out);
    if (!sync) return out;
    if (auto taken = take_from_gpu(*bitmap, std::move(*sync)); !taken) return std::unexpected(taken.error());
    *sync = software->sync_of(*bitmap);
    return out;
}

}  // namespace vindle::hybrid
