/*
 * Holds a bitmap's pixels in one of three forms, Blank, a drawing surface or a shared strip
 * pixmap, and changes form on demand. surface() and pixmap() convert under pixels_lock, moving the
 * buffer where nobody else holds it. let_go() drops the pixels and marks the bitmap as away; the
 * next conversion counts it again, starting from blank pixels. BITMAP_BYTES is kept in step
 * through the away flag, which is swapped atomically so that no change is counted twice.
 */
#include "render/software/bitmap/soft_bitmap.hpp"

#include <cstring>

#include <fmt/format.h>

#include "base/fatal.hpp"
#include "render/bitmap/bitmap_stats.hpp"
#include "render/software/bitmap_stats.hpp"
#include "render/software/drawn_record.hpp"

namespace vindle::render_software {

namespace {
// Both sides share one 64-bit value, so a single atomic load never mixes the width of one size
// with the height of another.
uint64_t pack_dims(uint32_t w, uint32_t h) { return (uint64_t{w} << 32) | h; }

const char* origin_name(Origin o) {
    switch (o) {
        case Origin::Swf: return "Swf";
        case Origin::Runtime: return "Runtime";
        case Origin::Cache: return "Cache";
        case Origin::Text: return "Text";
    }
    return "?";
}
}  // namespace

std::optional<raster::Surface> surface_from_pixmap(tarnstrip_cpu::Pixmap&& pixmap) {
    const uint32_t w = pixmap.width, h = pixmap.height;
    // An empty or inconsistent pixmap is refused before anything is moved, so the caller's buffer
    // is still intact then.
    if (w == 0 || h == 0 || pixmap.pixels.size() != size_t{w} * h) return std::nullopt;
    // Both forms keep packed words: the buffer moves, no pixel is touched.
    return raster::Surface::from_words(w, h, std::move(pixmap.pixels));
}

std::optional<raster::Surface> surface_copy_of(const tarnstrip_cpu::Pixmap& pixmap, uint32_t w, uint32_t h) {
    if (!raster::Surface::valid_size(w, h) || pixmap.pixels.size() != size_t{w} * h) return std::nullopt;
    return raster::Surface::from_words(w, h, pixmap.pixels);
}

std::shared_ptr<tarnstrip_cpu::Pixmap> pixmap_from_surface(raster::Surface&& surface) {
    auto pm = std::make_shared<tarnstrip_cpu::Pixmap>();
    // The strip form has 16-bit sides, so callers must check the size first. A width of 70000
    // would be cut to 4464, and the count below would no longer match.
    pm->width = static_cast<uint16_t>(surface.width());
    pm->height = static_cast<uint16_t>(surface.height());
    const size_t count = size_t{pm->width} * pm->height;
    pm->pixels = std::move(surface).take_words();
    if (pm->pixels.size() != count)
        vindle::fatal("Expected `data` to have length of exactly `width * height`");
    // The pixels are not scanned, so transparency has to be assumed.
    pm->may_have_transparency = true;
    return pm;
}

SoftBitmap::SoftBitmap(Pixels p, uint32_t width, uint32_t height, Origin o)
    : pixels(std::move(p)), bytes(uint64_t{width} * height * 4), origin(o) {
    dims_bits.store(pack_dims(width, height));
    version.store(next_version());
    BITMAP_BYTES.fetch_add(bytes);
}

SoftBitmap::~SoftBitmap() {
    // let_go() has already subtracted the bytes of a bitmap that is away.
    if (!away.load()) BITMAP_BYTES.fetch_sub(bytes);
    drop_tinted();
}

std::string SoftBitmap::debug_text() const {
    const auto [w, h] = size();
    return fmt::format(
        "SoftBitmap {{ pixels: {}, tinted: {}, drawn: {}, dims: {}x{}, version: {}, bytes: {}, writes: {}, "
        "gpu: {}, "
        "away: {}, lost: {}, idle_dropped: {}, origin: {}, last_use: {} }}",
        form() == 0 ? "Blank" : (form() == 1 ? "Surface(..)" : "Pixmap(..)"), "..", "..", w, h,
        version.load(), bytes, writes.load(), "..", away.load(), lost.load(), idle_dropped.load(),
        origin_name(origin), last_use.load());
}

size_t SoftBitmap::form() const {
    std::unique_lock lock(pixels_lock, std::try_to_lock);
    // Gives 3 when the lock is taken, so that asking for the form never waits; 0, 1 and 2 are
    // Blank, surface and pixmap.
    if (!lock.owns_lock()) return 3;
    return pixels.index();
}

void SoftBitmap::touch_away() {
    // Of several callers only one sees true, so the bytes are added back once.
    if (away.exchange(false)) BITMAP_BYTES.fetch_add(bytes);
}

// The guard returned carries pixels_lock, so other threads cannot convert or replace the pixels
// until it is released.
SurfaceGuard SoftBitmap::surface() {
    if (bitmap_stats::on()) bitmap_stats::note_use(*this, render::bitmap_stats::clock_ms());
    std::unique_lock lock(pixels_lock);
    touch_away();
    if (auto* s = std::get_if<raster::Surface>(&pixels)) return SurfaceGuard(std::move(lock), *s);
    Pixels old = std::exchange(pixels, Blank{});
    std::optional<raster::Surface> made;
    const auto [w, h] = size();
    if (std::holds_alternative<Blank>(old)) {
        made = raster::Surface::make(w, h);
    } else {
        auto& pm = std::get<tarnstrip_cpu::SharedPixmap>(old);
        // A count of 1 means that no pixmap() caller still holds the pixels. Otherwise they are
        // copied, and the holders keep what they were given.
        if (pm && pm.use_count() == 1) {
            // Ours alone: the object was made mutable, so its buffer may move.
            auto& owned = const_cast<tarnstrip_cpu::Pixmap&>(*pm);
            made = surface_from_pixmap(std::move(owned));
        } else if (pm) {
            made = surface_copy_of(*pm, w, h);
        }
    }
    // Any failed conversion ends in a 1x1 surface, so the std::get below always finds one.
    if (!made) made = raster::Surface::make(1, 1);
    pixels = std::move(*made);
    return SurfaceGuard(std::move(lock), std::get<raster::Surface>(pixels));
}

tarnstrip_cpu::SharedPixmap SoftBitmap::pixmap() {
    std::lock_guard lock(pixels_lock);
    // The caller shares these pixels, and while it keeps the pointer, surface() has to copy
    // instead of moving.
    if (auto* pm = std::get_if<tarnstrip_cpu::SharedPixmap>(&pixels)) return *pm;
    {
        // The strip form holds at most 65,535 pixels a side: such a bitmap is
        // not drawn from.
        const auto [w, h] = size();
        const auto* s = std::get_if<raster::Surface>(&pixels);
        // A surface may differ in size from dims_bits, as the 1x1 fallback does, so its own sides
        // are tested.
        const uint32_t fw = s ? s->width() : w, fh = s ? s->height() : h;
        // Returns before anything is changed, so the pixels stay as they were.
        if (fw > 0xFFFF || fh > 0xFFFF) return nullptr;
    }
    touch_away();
    Pixels old = std::exchange(pixels, Blank{});
    std::shared_ptr<tarnstrip_cpu::Pixmap> made;
    if (std::holds_alternative<Blank>(old)) {
        const auto [w, h] = size();
        made = tarnstrip_cpu::Pixmap::zeroed(static_cast<uint16_t>(w), static_cast<uint16_t>(h));
    } else {
        made = pixmap_from_surface(std::move(std::get<raster::Surface>(old)));
    }
    made->may_have_transparency = true;
    tarnstrip_cpu::SharedPixmap shared = std::move(made);
    pixels = shared;
    return shared;
}

// Hands the surface out only if its size matches the bitmap's and nobody shares the pixels, and
// then leaves the bitmap Blank. A surface of another size or a shared pixmap is put back.
std::optional<raster::Surface> SoftBitmap::take_for_redraw() {
    std::lock_guard lock(pixels_lock);
    Pixels old = std::exchange(pixels, Blank{});
    const auto [w, h] = size();
    if (std::holds_alternative<Blank>(old)) return std::nullopt;
    if (auto* s = std::get_if<raster::Surface>(&old)) {
        if (s->width() == w && s->height() == h) return std::move(*s);
        pixels = std::move(old);
        return std::nullopt;
    }
    auto& pm = std::get<tarnstrip_cpu::SharedPixmap>(old);
    if (pm && pm.use_count() == 1) {
        auto& owned = const_cast<tarnstrip_cpu::Pixmap&>(*pm);
        auto made = surface_from_pixmap(std::move(owned));
        if (!made) return std::nullopt;
        if (made->width() == w && made->height() == h) return made;
        // The buffer has already moved into a surface, so it is kept in that form.
        pixels = std::move(*made);
        return std::nullopt;
    }
    pixels = std::move(old);
    return std::nullopt;
}

void SoftBitmap::set_surface(raster::Surface surface) {
    dims_bits.store(pack_dims(surface.width(), surface.height()));
    {
        std::lock_guard lock(pixels_lock);
        pixels = std::move(surface);
    }
    touch_away();
    lost.store(false);
    writes.fetch_add(1);
    // Tinted copies were made from the old pixels.
    drop_tinted();
}

void SoftBitmap::drop_tinted() { tarnstrip::drop_tinted(tint, dims_bits.load()); }

uint64_t SoftBitmap::ram_bytes() const {
    uint64_t count = 0;
    {
        // A part whose lock is taken is left out rather than waited for, so the result can be too
        // low. A 100x100 bitmap gives 0, 40,000 or, with a kept tinted copy, 80,000.
        std::unique_lock lock(pixels_lock, std::try_to_lock);
        if (lock.owns_lock() && !std::holds_alternative<Blank>(pixels)) ++count;
    }
    {
        std::unique_lock lock(tint.lock, std::try_to_lock);
        if (lock.owns_lock() && tint.slot && std::holds_alternative<Kept>(tint.slot->second)) ++count;
    }
    return count * bytes;
}

bool SoftBitmap::let_go() {
    lost.store(false);
    // A second call finds the flag already set and returns before subtracting the bytes again.
    if (away.exchange(true)) return false;
    {
        std::lock_guard lock(pixels_lock);
        pixels = Blank{};
    }
    drop_tinted();
    {
        // pixels_lock is released before this lock is taken, so the two are never held together
        // here.
        std::lock_guard lock(drawn_lock);
        drawn.reset();
    }
    BITMAP_BYTES.fetch_sub(bytes);
    return true;
}

void SoftBitmap::note_whole_write() {
    lost.store(false);
    writes.fetch_add(1);
    drop_tinted();
    version.store(next_version());
}

SoftBitmap& as_soft(const render::BitmapHandle& handle) {
    // The pointer form of the cast gives null for another kind of bitmap, which ends in the fatal
    // message instead of an exception.
    auto* soft = dynamic_cast<SoftBitmap*>(&handle.impl());
    if (soft == nullptr) vindle::fatal("Bitmap handle must be a software bitmap");
    return *soft;
}

}  // namespace vindle::render_software
