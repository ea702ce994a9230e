/*
 * Draws one job at a time: the cache entries first, in runs of equal level, then the frame that
 * may use them. The planner's choice held in each entry and in the job picks the route: whole, in
 * parts or bands, or by plain copies. Parts come back as separate pixel buffers that are pasted
 * under the target's lock, unless the frame's parts can be drawn straight into it. What was
 * redrawn travels back in Done as rectangles, with the warnings and the time taken. Worker runs a
 * Raster on its own thread and passes jobs and answers through two channels, whose closing also
 * ends the thread.
 */
#include "render/software/raster_thread.hpp"

#include <pthread.h>

#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>

#include "base/fatal.hpp"
#include "render/software/bitmap/soft_bitmap.hpp"
#include "render/software/engine.hpp"
#include "render/software/filters/filters.hpp"
#include "render/software/planner.hpp"
#include "render/software/pool.hpp"
#include "render/software/strip/strip_cache.hpp"

namespace vindle::render_software {

namespace {

// Copies `rows` rows of `cols` pixels from src (stride ss bytes) at (sx, sy)
// into dst (stride ds bytes) at (dx, dy).
void copy_block(uint8_t* dst, size_t ds, uint32_t dx, uint32_t dy, const uint8_t* src, size_t ss, uint32_t sx,
                uint32_t sy, uint32_t cols, uint32_t rows) {
    // Nothing is clipped here, so callers must pass a block that fits both buffers, and the
    // buffers must not overlap because of memcpy. The size_t casts come before the products so
    // that large offsets don't wrap in 32 bits.
    for (uint32_t r = 0; r < rows; ++r)
        std::memcpy(dst + (size_t{dy} + r) * ds + size_t{dx} * 4,
                    src + (size_t{sy} + r) * ss + size_t{sx} * 4, size_t{cols} * 4);
}

// Copies a drawn part into a w × h buffer at the part's place, clipped.
void paste(std::span<uint8_t> buffer, uint32_t w, uint32_t h, const DrawnPart& part) {
    // The place comes from rect, but the extent and the row stride come from size, the real
    // dimensions of the drawn buffer. With w = 100, x = 90 and a buffer 64 pixels wide, 10 columns
    // are copied from each row.
    const auto [x, y, pw, ph] = part.rect;
    if (!part.pixels || x >= w || y >= h) return;
    const uint32_t cols = std::min(w - x, part.size.first), rows = std::min(h - y, part.size.second);
    copy_block(buffer.data(), size_t{w} * 4, x, y, part.pixels->data(), size_t{part.size.first} * 4, 0, 0,
               cols, rows);
    (void)pw;
    (void)ph;
}

// The surface a cache bitmap is redrawn into: its own when it has this size.
std::optional<raster::Surface> redraw_buffer(SoftBitmap& bitmap, uint32_t w, uint32_t h) {
    // Only the surface from make is known to be zeroed, so callers whose drawing may leave gaps
    // must clear the result first.
    if (auto s = bitmap.take_for_redraw()) return s;
    return raster::Surface::make(w, h);
}

// Without a surface the bitmap keeps what it has. Filters run before the handover, so the bitmap
// receives finished pixels, and the names they return join the job's warnings.
void commit(SoftBitmap& bitmap, std::optional<raster::Surface> surface, uint32_t w, uint32_t h,
            const std::vector<render::Filter>& filters, std::vector<std::string_view>& warnings) {
    if (!surface) return;
    if (!filters.empty()) {
        auto names = filters::apply(*surface, filters);
        warnings.insert(warnings.end(), names.begin(), names.end());
    }
    // Started after the filters, so that their time isn't counted as copying.
    stages::Scope scope;
    bitmap.set_surface(std::move(*surface));
    scope.end(stages::Stage::CopyOut, uint64_t{w} * h);
}

uint64_t entry_pixels(const JobEntry& e) {
    const auto [w, h] = as_soft(e.entry.handle).size();
    return uint64_t{w} * h;
}

}  // namespace

Raster::Raster(std::shared_ptr<FrameSurface> frame, uint64_t threads_, bool tracing_, bool paths_)
    : frame_surface(std::move(frame)), threads(threads_), tracing(tracing_), paths(paths_) {}

raster::Surface Raster::run(raster::Surface surface, bool antialias, render::CommandList commands) {
    try {
        // The statistics are collected only while tracing; the set of names already warned about
        // is shared with the strip layer.
        Draw draw(std::move(surface), warned, tracing ? &stats : nullptr, antialias);
        draw.run(std::move(commands));
        return std::move(draw).take_result();
    } catch (const std::exception& e) {
        vindle::fatal(std::string("The path drawing layer failed: ") + e.what());
    }
}

namespace {

// A w x h surface filled with the colour, premultiplied (rounded to nearest).
std::optional<raster::Surface> cleared(uint32_t w, uint32_t h, render::Color c) {
    auto s = raster::Surface::make(w, h);
    if (!s) return s;
    // Adding 127 before the division rounds to nearest: v = 200 with alpha 128 gives (25600 + 127)
    // / 255 = 100. Alpha itself is stored unscaled.
    auto pre = [&](uint8_t v) { return static_cast<uint8_t>((uint32_t{v} * c.a + 127) / 255); };
    const uint8_t px[4] = {pre(c.r), pre(c.g), pre(c.b), c.a};
    uint32_t word = 0;
    // Copying the bytes, rather than shifting them into place, keeps red first in memory, as the
    // surface's byte view expects.
    std::memcpy(&word, px, 4);
    std::ranges::fill(s->words(), word);
    return s;
}

}  // namespace

bool Raster::on_band_threads(const std::vector<Part>& parts) const {
    uint64_t sum = 0;
    for (const auto& p : parts) sum += uint64_t{p.rect[2]} * p.rect[3];
    // Both conditions must hold: two 256 × 128 parts reach 65536 pixels and qualify with two
    // threads, while a single part stays on this thread whatever its size.
    return sum > 65535 && std::min<uint64_t>(parts.size(), threads) >= 2;
}

uint64_t Raster::threads_for(const std::vector<Part>& parts) const {
    uint64_t sum = 0;
    for (const auto& p : parts) sum += uint64_t{p.rect[2]} * p.rect[3];
    // Rounded up, and never under 2, so that a set of parts which just passes on_band_threads
    // still gets a second thread. For 200000 pixels in 6 parts with 8 threads this gives 4, and
    // the minimum below keeps 4.
    const uint64_t by_pixels = std::max<uint64_t>(2, (sum + PIXELS_A_THREAD - 1) / PIXELS_A_THREAD);
    return std::min<uint64_t>({parts.size(), threads, by_pixels});
}

bool Raster::draw_parts_into_frame(std::vector<Part>& parts, const Job& job, bool whole, Done& done) {
    // Held for all of the drawing, since the parts are rendered directly into the shared pixels.
    std::lock_guard lock(frame_surface->lock);
    const uint32_t fw = frame_surface->width, fh = frame_surface->height;
    // Must come before any commands are moved out: after a false return draw_frame renders the
    // same parts again through render_parts.
    if (fw != job.width || fh != job.height || frame_surface->pixels.size() != size_t{fw} * fh * 4)
        return false;
    stages::ContextGuard guard(stages::Context::Frame);
    for (auto& p : parts) {
        const auto [x, y, w, h] = p.rect;
        // The commands are consumed even if the part fails; a failed part is then left out of the
        // reported rectangles.
        if (!tarnstrip::render_part_into(tarnstrip, warned, std::move(p.commands), static_cast<int32_t>(x),
                                         static_cast<int32_t>(y), w, h, job.clear, job.antialias,
                                         frame_surface->pixels, fw, fh))
            continue;
        if (!whole) done.rects.push_back(p.rect);
    }
    // A whole redraw is reported as one rectangle covering the frame, whichever parts succeeded.
    if (whole) done.rects.push_back({0, 0, job.width, job.height});
    return true;
}

std::vector<DrawnPart> Raster::render_parts(std::vector<Part> parts, render::Color clear, bool antialias,
                                            stages::Context context) {
    std::vector<DrawnPart> out;
    // With the path layer no parts are drawn, and the empty list leaves callers nothing to paste.
    if (paths) return out;
    out.reserve(parts.size());
    const uint64_t n = threads_for(parts);
    if (on_band_threads(parts)) {
        // The rectangles are copied out first because the parts move into the tasks, and each
        // result must be matched with its place again by index.
        std::vector<PartRect> rects;
        std::vector<Task> tasks;
        for (auto& p : parts) {
            rects.push_back(p.rect);
            tasks.emplace_back(PartTask{std::move(p)});
        }
        auto work = run_work(tarnstrip, warned, std::move(tasks), clear, antialias, context, n);
        for (size_t i = 0; i < rects.size(); ++i) {
            auto r = work->take_result(i);
            out.push_back(DrawnPart{rects[i], std::move(r.pixels), r.size});
        }
        return out;
    }
    stages::ContextGuard guard(context);
    for (auto& p : parts) {
        const auto [x, y, w, h] = p.rect;
        DrawnPart d{p.rect, std::nullopt, {w, h}};
        // Only drawing on this thread takes buffers from spare_parts. An empty vector goes in when
        // none is left.
        std::vector<uint8_t> reuse;
        if (!spare_parts.empty()) {
            reuse = std::move(spare_parts.back());
            spare_parts.pop_back();
        }
        d.pixels = tarnstrip::render_part(tarnstrip, warned, std::move(p.commands), static_cast<int32_t>(x),
                                          static_cast<int32_t>(y), w, h, clear, antialias, std::move(reuse));
        out.push_back(std::move(d));
    }
    return out;
}

// Redraws one cache entry in the way its plan asks. An early return for an empty or too wide
// bitmap, or for a surface that can't be made, leaves the bitmap without new pixels.
void Raster::draw_serial(JobEntry& je, bool antialias, std::vector<std::string_view>& warnings) {
    SoftBitmap& bitmap = as_soft(je.entry.handle);
    const auto [w, h] = bitmap.size();
    if (std::holds_alternative<entry_plan::Whole>(je.plan) && paths) {
        if (w == 0 || h == 0 || w > MAX_FRAME_WIDTH) return;
        auto surface = cleared(w, h, je.entry.clear);
        if (!surface) return;
        surface = run(std::move(*surface), antialias, std::move(je.entry.commands));
        commit(bitmap, std::move(surface), w, h, je.entry.filters, warnings);
    } else if (std::holds_alternative<entry_plan::Whole>(je.plan)) {
        // The entry moves away here, its handle included, so this branch doesn't touch bitmap
        // afterwards.
        auto names = draw_whole_entry(tarnstrip, warned, std::move(je.entry), antialias);
        warnings.insert(warnings.end(), names.begin(), names.end());
    } else if (auto* bands = std::get_if<entry_plan::Bands>(&je.plan)) {
        auto drawn = render_parts(std::move(bands->parts), je.entry.clear, antialias, stages::Context::Cache);
        if (w == 0 || h == 0 || w > MAX_FRAME_WIDTH) return;
        auto surface = redraw_buffer(bitmap, w, h);
        if (!surface) return;
        // Bands that were all drawn are taken to cover the surface, so clearing is needed only
        // when one is missing; otherwise its area could show old pixels.
        bool missing = false;
        for (const auto& d : drawn) missing |= !d.pixels.has_value();
        if (missing) std::ranges::fill(surface->pixels(), uint8_t{0});
        for (const auto& d : drawn) paste(surface->pixels(), w, h, d);
        commit(bitmap, std::move(surface), w, h, je.entry.filters, warnings);
    } else if (auto* parts = std::get_if<entry_plan::Parts>(&je.plan)) {
        // Parts are pasted over the pixels the bitmap already has, so everything outside them
        // stays. The entry's filters aren't applied on this route.
        auto drawn = render_parts(std::move(parts->parts), je.entry.clear, antialias, stages::Context::Cache);
        for (const auto& d : drawn) {
            if (!d.pixels) continue;
            stages::Scope scope;
            bool done = false;
            {
                std::lock_guard lock(bitmap.pixels_lock);
                auto* pm = std::get_if<tarnstrip_cpu::SharedPixmap>(&bitmap.pixels);
                // Writing through the const pixmap is acceptable only while this bitmap is its
                // sole owner; with another owner, the change would show up in pixels held
                // elsewhere. The part then goes through surface() instead.
                if (pm && *pm && pm->use_count() == 1) {
                    auto& owned = const_cast<tarnstrip_cpu::Pixmap&>(**pm);
                    const uint32_t pw = owned.width, ph = owned.height;
                    const auto [x, y, cw, ch] = d.rect;
                    if (x < pw && y < ph && owned.pixels.size() == size_t{pw} * ph)
                        copy_block(owned.bytes(), size_t{pw} * 4, x, y, d.pixels->data(),
                                   size_t{d.size.first} * 4, 0, 0, std::min(pw - x, d.size.first),
                                   std::min(ph - y, d.size.second));
                    (void)cw;
                    (void)ch;
                    // Also set when the part starts outside the pixmap, as there is nothing to
                    // copy then.
                    done = true;
                }
            }
            if (!done) {
                // Reached after pixels_lock has been let go, for a bitmap that holds no pixmap or
                // one shared with others.
                auto s = bitmap.surface();
                const uint32_t sw = s->width(), sh = s->height();
                const auto [x, y, cw, ch] = d.rect;
                if (x < sw && y < sh)
                    copy_block(s->pixels().data(), size_t{sw} * 4, x, y, d.pixels->data(),
                               size_t{d.size.first} * 4, 0, 0, std::min(sw - x, d.size.first),
                               std::min(sh - y, d.size.second));
                (void)cw;
                (void)ch;
                bitmap.lost.store(false);
            }
            // Both routes meet here, so each pasted part counts as a write of its own, and tinted
            // versions of the old pixels are dropped. A part that failed to draw skips this.
            bitmap.writes.fetch_add(1);
            bitmap.drop_tinted();
            scope.end(stages::Stage::CopyOut, uint64_t{d.size.first} * d.size.second);
        }
    } else {
        // Copies: whole-pixel 1:1 copies of bitmap regions.
        stages::Scope scope;
        if (w == 0 || h == 0 || w > MAX_FRAME_WIDTH) return;
        auto surface = redraw_buffer(bitmap, w, h);
        if (!surface) return;
        auto buffer = surface->pixels();
        // The copies needn't cover the whole bitmap, and a reused surface may hold earlier pixels,
        // so the gaps are made transparent first.
        std::ranges::fill(buffer, uint8_t{0});
        for (auto& cmd : je.entry.commands.commands) {
            const auto* rb = std::get_if<render::RenderBitmap>(&cmd.value);
            if (rb == nullptr) continue;
            SoftBitmap& src = as_soft(rb->bitmap);
            const auto& r = rb->region;
            // The offsets are divided by 20 to get pixels: a tx of 60 lands in column 3. They must
            // not be negative, since the cast would turn them into huge columns, and the region
            // must fit both bitmaps because copy_block doesn't clip.
            const uint32_t dx = static_cast<uint32_t>(rb->transform.matrix.tx.get() / 20);
            const uint32_t dy = static_cast<uint32_t>(rb->transform.matrix.ty.get() / 20);
            // Each source is locked only for its own copy, which keeps its pixel storage in place
            // while bytes points into it.
            std::lock_guard lock(src.pixels_lock);
            const uint8_t* bytes = nullptr;
            uint32_t sw = 0;
            if (auto* s = std::get_if<raster::Surface>(&src.pixels)) {
                bytes = s->pixels().data();
                sw = s->width();
            } else if (auto* pm = std::get_if<tarnstrip_cpu::SharedPixmap>(&src.pixels); pm && *pm) {
                bytes = reinterpret_cast<const uint8_t*>((*pm)->pixels.data());
                sw = (*pm)->width;
            }
            // Still null when the source holds neither a surface nor a pixmap; its area then stays
            // transparent.
            if (bytes == nullptr) continue;
            copy_block(buffer.data(), size_t{w} * 4, dx, dy, bytes, size_t{sw} * 4, r.x_min, r.y_min,
                       r.x_max - r.x_min, r.y_max - r.y_min);
        }
        bitmap.set_surface(std::move(*surface));
        scope.end(stages::Stage::CopyOut, uint64_t{w} * h);
    }
}

// Works through runs of neighbouring entries with equal level, so the entries must arrive grouped
// by level: levels 0, 0, 1 make the runs [0, 2) and [2, 3). Within a run, small whole entries may
// go to several threads, and the rest are drawn here one after another.
void Raster::draw_entries(std::vector<JobEntry>& entries, bool antialias,
                          std::vector<std::string_view>& warnings) {
    size_t start = 0;
    while (start < entries.size()) {
        size_t end = start + 1;
        while (end < entries.size() && entries[end].level == entries[start].level) ++end;
        std::vector<size_t> parallel, serial;
        for (size_t i = start; i < end; ++i) {
            // Larger entries stay serial; those planned as bands or parts can still spread over
            // the band threads inside render_parts.
            const bool small = std::holds_alternative<entry_plan::Whole>(entries[i].plan) &&
                               entry_pixels(entries[i]) < 65536;
            (threads >= 2 && small && !paths ? parallel : serial).push_back(i);
        }
        // A lone small entry gains nothing from the thread pool. Sorting puts it back in entry
        // order: 2 joined with {1, 3} gives {1, 2, 3}.
        if (parallel.size() == 1) {
            serial.insert(serial.begin(), parallel.front());
            std::sort(serial.begin(), serial.end());
            parallel.clear();
        }
        if (parallel.size() >= 2) {
            std::vector<Task> tasks;
            for (size_t i : parallel) tasks.emplace_back(EntryTask{std::move(entries[i].entry)});
            const uint64_t n = std::min<uint64_t>(parallel.size(), threads);
            // The clear colour passed here is only a default, as each entry carries its own.
            auto work = run_work(tarnstrip, warned, std::move(tasks), render::Color{}, antialias,
                                 stages::Context::Cache, n);
            auto names = work->take_unsupported();
            warnings.insert(warnings.end(), names.begin(), names.end());
        }
        for (size_t i : serial) draw_serial(entries[i], antialias, warnings);
        start = end;
    }
}

// Draws the frame by the job's plan and adds the changed rectangles to done. A plan that is
// neither parts nor whole draws nothing and reports nothing.
void Raster::draw_frame(Job& job, Done& done) {
    if (auto* parts = std::get_if<plan::Parts>(&job.plan)) {
        // Drawn on this thread, the parts need no buffers of their own.
        if (!paths && !on_band_threads(parts->parts) &&
            draw_parts_into_frame(parts->parts, job, parts->whole, done))
            return;
        // Rendered before the lock is taken, so the frame is held only while the finished parts
        // are pasted.
        auto drawn = render_parts(std::move(parts->parts), job.clear, job.antialias, stages::Context::Frame);
        {
            std::lock_guard lock(frame_surface->lock);
            for (const auto& d : drawn) {
                if (!d.pixels) continue;
                stages::Scope scope;
                paste(frame_surface->pixels, frame_surface->width, frame_surface->height, d);
                scope.end(stages::Stage::CopyOut, uint64_t{d.size.first} * d.size.second);
                if (!parts->whole) done.rects.push_back(d.rect);
            }
            if (parts->whole) done.rects.push_back({0, 0, job.width, job.height});
        }
        // Kept for the next frame's parts: as many as a frame of this size has tiles.
        constexpr size_t TW = TILE_WIDTH, TH = TILE_HEIGHT;
        // Tiles are counted rounded up in both directions: a frame 2 × TW + 1 wide and TH high
        // keeps 3 buffers.
        const size_t keep = (size_t{job.width} + TW - 1) / TW * ((size_t{job.height} + TH - 1) / TH);
        for (auto& d : drawn)
            if (d.pixels && spare_parts.size() < keep) spare_parts.push_back(std::move(*d.pixels));
        // Lets go of surplus buffers after the frame has become smaller.
        if (spare_parts.size() > keep) spare_parts.resize(keep);
        return;
    }
    auto* whole = std::get_if<plan::Whole>(&job.plan);
    if (whole == nullptr) return;
    const uint32_t w = job.width, h = job.height;
    if (paths) {
        auto surface = cleared(w, h, job.clear);
        if (!surface) return;
        raster::Surface drawn = run(std::move(*surface), job.antialias, std::move(whole->commands));
        stages::Scope scope;
        {
            std::lock_guard lock(frame_surface->lock);
            // Pixels and size change under one lock, so that another holder of the lock never sees
            // a buffer that doesn't match its dimensions.
            frame_surface->pixels = std::move(drawn).take_pixels();
            frame_surface->width = w;
            frame_surface->height = h;
        }
        scope.end(stages::Stage::CopyOut, 0);
        done.rects.push_back({0, 0, w, h});
        return;
    }
    // Also protects the casts to uint16_t below, which would cut off a longer side.
    if (w == 0 || h == 0 || w > MAX_STRIP_SIDE || h > MAX_STRIP_SIDE) return;
    tarnstrip::VDraw layer(tarnstrip::new_part_context(tarnstrip, static_cast<uint16_t>(w),
                                                       static_cast<uint16_t>(h), job.clear, job.antialias),
                           warned, tarnstrip, 0, 0, w, h, job.antialias);
    std::move(whole->commands).execute(layer);
    auto ctx = layer.take_context();
    std::vector<uint8_t> buffer;
    {
        stages::Scope scope;
        {
            std::lock_guard lock(frame_surface->lock);
            // The frame's buffer is borrowed so that rasterizing can run without the lock.
            // Meanwhile the frame is a consistent 1 × 1 surface of 4 bytes.
            buffer = std::exchange(frame_surface->pixels, std::vector<uint8_t>(4));
            const bool same = frame_surface->width == w && frame_surface->height == h;
            frame_surface->width = 1;
            frame_surface->height = 1;
            // A buffer of the right size is reused with the last frame's pixels still in it; any
            // other is replaced by zeros.
            if (!same || buffer.size() != size_t{w} * h * 4) buffer.assign(size_t{w} * h * 4, 0);
        }
        tarnstrip::rasterize_into(*ctx, tarnstrip, buffer, w, h);
        scope.end(stages::Stage::Rasterize, uint64_t{w} * h);
    }
    stages::Scope scope;
    {
        std::lock_guard lock(frame_surface->lock);
        frame_surface->pixels = std::move(buffer);
        frame_surface->width = w;
        frame_surface->height = h;
    }
    // Counted as 0 pixels because the buffer is moved into the frame, not copied.
    scope.end(stages::Stage::CopyOut, 0);
    done.rects.push_back({0, 0, w, h});
}

// The order matters: the cache entries must be up to date before the frame draws from them, and
// the frame's tints are released only once it is finished.
Done Raster::execute(Job job) {
    const auto start = std::chrono::steady_clock::now();
    Done done;
    if (!paths) strip_cache::end_frame();
    stages::set_context(stages::Context::Cache);
    draw_entries(job.entries, job.antialias, done.warnings);
    stages::set_context(stages::Context::Frame);
    draw_frame(job, done);
    tarnstrip::release_frame_tints();
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
            .count();
    // In milliseconds: 2,500,000 ns gives 2.5.
    done.time = ns > 0 ? static_cast<float>(static_cast<double>(ns) / 1e6) : 0.0f;
    return done;
}

std::unique_ptr<Worker> Worker::spawn(std::unique_ptr<Raster> raster) {
    std::unique_ptr<Worker> w(new Worker());
    w->jobs_ = std::make_shared<Channel<Job>>();
    w->done_ = std::make_shared<Channel<Done>>();
    // The thread holds its own references to both channels, so they last as long as either side
    // uses them.
    auto jobs = w->jobs_;
    auto done = w->done_;
    try {
        w->thread_ = std::thread([jobs, done, raster = std::move(raster)]() mutable {
            // Linux allows 15 characters and a terminator; this name has exactly 15, and a longer
            // one would be refused.
            pthread_setname_np(pthread_self(), "software-raster");
            qos::raise_frame_thread();
            for (;;) {
                auto job = jobs->receive();
                if (!job) break;
                // Asked once per job, so that the counts raised before drawing are given back
                // afterwards even if the setting changes in between.
                const bool forced = budget::on();
                if (forced) {
                    budget::BUDGET.in_use.fetch_add(1);
                    ++budget::FORCED;
                }
                Done d = raster->execute(std::move(*job));
                if (forced) {
                    budget::give_back();
                    if (budget::FORCED > 0) --budget::FORCED;
                }
                // Fails once the Worker has closed its end, which stops the loop even if more jobs
                // are queued.
                if (!done->send(d)) break;
            }
            // The drawing state is destroyed on this thread before the channels close. Closing
            // them then makes further sends fail and lets a waiting receive() return none once the
            // queued answers are taken.
            raster.reset();
            jobs->close_receiver();
            done->close_sender();
        });
    } catch (const std::system_error& e) {
        vindle::fatal(std::string("The raster thread couldn't be started: ") + e.what());
    }
    return w;
}

// Both ends must be closed before the join: the first wakes a thread waiting for a job, the second
// makes its next answer fail, so it leaves without drawing jobs still in the queue.
Worker::~Worker() {
    if (jobs_) jobs_->close_sender();
    if (done_) done_->close_receiver();
    if (thread_.joinable()) thread_.join();
}

std::optional<Job> Worker::send(Job job) {
    // A failed send leaves the job unmoved, so it can be handed back whole for the caller to draw
    // elsewhere.
    if (!jobs_->send(job)) return job;
    busy = true;
    return std::nullopt;
}

// Waits until an answer is there or the thread has closed its end. It doesn't clear busy; that is
// left to the caller.
std::optional<Done> Worker::receive() { return done_->receive(); }

// Jobs already queued are still drawn, as the thread's receive() gives none only once the queue is
// empty.
void Worker::end_thread_for_test() { jobs_->close_sender(); }

}  // namespace vindle::render_software
