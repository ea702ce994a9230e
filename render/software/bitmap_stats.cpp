/*
 * Gathers the statistics by watching bitmaps from creation to use. track files each new bitmap in
 * a list that belongs to the calling thread, and sample later adds up the bytes of those still
 * alive, so a sample covers bitmaps tracked on its own thread, while the totals it raises are
 * shared by the process. touch_frame_at drives both halves: it samples at intervals, then stamps
 * the bitmaps drawn by the frame's commands and by its cache entries. The touch functions don't
 * consult on(); track and report do.
 */
#include "render/software/bitmap_stats.hpp"

#include <fmt/format.h>

#include "base/log.hpp"
#include "render/bitmap/bitmap_stats.hpp"
#include "render/software/raster/shape.hpp"

namespace vindle::render_software::bitmap_stats {

namespace {

std::atomic<int> forced{-1};

// This thread's live bitmaps; weak, so never keeping one alive.
thread_local std::vector<std::weak_ptr<SoftBitmap>> LIVE;

// A failed exchange reloads `seen`, so the loop ends as soon as another thread has stored
// something as large. With 100 stored and 150 offered, a rival's 200 makes the exchange fail and
// stays in place.
void raise_to(std::atomic<uint64_t>& slot, uint64_t value) {
    uint64_t seen = slot.load(std::memory_order_relaxed);
    while (seen < value && !slot.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
    }
}

void note_handle(const render::BitmapHandle& handle, uint64_t now) {
    // The pointer cast gives null for another renderer's handle, which is passed over here,
    // whereas as_soft would end the program.
    if (auto* soft = dynamic_cast<SoftBitmap*>(&handle.impl())) note_use(*soft, now);
}

void sample() {
    std::array<uint64_t, 4> sums{};
    for (const auto& weak : LIVE)
        if (auto bitmap = weak.lock()) sums[static_cast<size_t>(bitmap->origin)] += bitmap->ram_bytes();
    uint64_t total = 0;
    for (size_t i = 0; i < sums.size(); ++i) {
        raise_to(PEAK[i], sums[i]);
        total += sums[i];
    }
    // The peak of the sums, not the sum of the peaks: samples of 10 + 1 and then 2 + 8 bytes leave
    // origin peaks of 10 and 8 but a total of 11.
    raise_to(PEAK_TOTAL, total);
}

}  // namespace

bool on() {
    const int f = forced.load(std::memory_order_relaxed);
    return f >= 0 ? f == 1 : render::bitmap_stats::on();
}

void set_on_for_test(int value) { forced.store(value); }

const char* origin_name(Origin origin) {
    switch (origin) {
        case Origin::Swf: return "Swf";
        case Origin::Runtime: return "Runtime";
        case Origin::Cache: return "Cache";
        case Origin::Text: return "Text";
    }
    return "?";
}

render::BitmapHandle track(std::shared_ptr<SoftBitmap> bitmap) {
    if (on()) {
        const size_t n = LIVE.size();
        // Expired entries are swept out when the size is a power of two from 1024 up (2048 & 2047
        // is 0), so the cost of a sweep is spread over many insertions.
        if (n >= 1024 && (n & (n - 1)) == 0) std::erase_if(LIVE, [](const auto& w) { return w.expired(); });
        LIVE.emplace_back(bitmap);
    }
    return render::BitmapHandle(std::move(bitmap));
}

void note_use(SoftBitmap& bitmap, uint64_t now) {
    const uint64_t old = bitmap.last_use.exchange(now);
    // A clock reading older than the stored one counts as no gap; the unsigned subtraction would
    // otherwise wrap to a huge one.
    const uint64_t gap = now > old ? now - old : 0;
    const auto row = static_cast<size_t>(bitmap.origin);
    for (size_t col = 0; col < GAPS_MS.size(); ++col) {
        // The columns ascend, so the first one not reached ends the search. A gap of 12000 ms
        // counts in the 2000 and 10000 columns.
        if (gap < GAPS_MS[col]) break;
        REUSES[row][col].fetch_add(1, std::memory_order_relaxed);
        REUSE_BYTES[row][col].fetch_add(bitmap.ram_bytes(), std::memory_order_relaxed);
    }
}

void touch_commands(const render::CommandList& commands, uint64_t now) {
    commands.for_each_drawn([&](const render::BitmapHandle& h) { note_handle(h, now); },
                            [&](const render::ShapeHandle& h) {
                                const auto* shape = dynamic_cast<const ShapeData*>(&h.impl());
                                if (shape == nullptr) return;
                                for (const auto& item : shape->items) {
                                    const PaintSource& source = std::visit(
                                        [](const auto& i) -> const PaintSource& { return i.source; }, item);
                                    if (const auto* b = std::get_if<BitmapPaint>(&source))
                                        note_handle(b->handle, now);
                                }
                            });
}

void touch_frame_at(const render::CommandList& commands, const std::vector<render::BitmapCacheEntry>& entries,
                    uint64_t now) {
    if (FRAMES.fetch_add(1) % 8 == 0) sample();
    touch_commands(commands, now);
    for (const auto& entry : entries) {
        note_handle(entry.handle, now);
        touch_commands(entry.commands, now);
    }
}

void touch_frame(const render::CommandList& commands, const std::vector<render::BitmapCacheEntry>& entries) {
    touch_frame_at(commands, entries, render::bitmap_stats::clock_ms());
}

std::vector<std::string> report_lines() {
    std::vector<std::string> lines;
    for (size_t i = 0; i < 4; ++i) {
        const auto& r = REUSES[i];
        const auto& b = REUSE_BYTES[i];
        lines.push_back(fmt::format(
            "Bitmap statistics, {} bitmaps: peak {} bytes of {} in all over {} frames; used again after 2 s, "
            "10 s, 60 s idle: {}, {}, {} times ({}, {}, {} bytes)",
            origin_name(static_cast<Origin>(i)), PEAK[i].load(), PEAK_TOTAL.load(), FRAMES.load(),
            r[0].load(), r[1].load(), r[2].load(), b[0].load(), b[1].load(), b[2].load()));
    }
    return lines;
}

void report() {
    if (!on()) return;
    auto log = vindle::logger("vindle_render_software::bitmap_stats");
    for (const auto& line : report_lines()) log->info("{}", line);
}

}  // namespace vindle::render_software::bitmap_stats
