#pragma once
// The software renderer's bitmap: the pixels in whichever of three forms was
// needed last (none yet, a surface for the filters and CPU drawing, a shared
// pixmap for the strip rasterizer), one cached tinted copy, the record of what
// was last drawn into it as a cache, and the counters that frame planning, the
// damage tracker and the hybrid renderer read.
//
// Every pixel buffer is premultiplied RGBA8, rows top to bottom, stride
// width * 4.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "render/handles.hpp"
#include "render/software/raster/surface.hpp"
#include "render/software/strip/tarnstrip.hpp"
#include "render/vector-rasterizer/paint.hpp"

namespace vindle::render_software {

// Where a bitmap came from (for the bitmap statistics).
enum class Origin : uint8_t { Swf = 0, Runtime = 1, Cache = 2, Text = 3 };

// Process-wide totals.
inline std::atomic<uint64_t> BITMAP_BYTES{0};  // bytes of live bitmaps that are not let go
inline std::atomic<uint64_t> VERSIONS{0};      // source of content versions
// Bytes of kept tinted copies: the strip layer's total.
using tarnstrip::TINTED_BYTES;

inline uint64_t next_version() { return VERSIONS.fetch_add(1); }

// The pixel forms.
struct Blank {};
using Pixels = std::variant<Blank, raster::Surface, tarnstrip_cpu::SharedPixmap>;

// The cached tinted copy (the strip layer's slot type): kept by the bitmap
// (counted in TINTED_BYTES), or kept alive by the frame being drawn only.
using tarnstrip::ForFrame;
using tarnstrip::Kept;
using tarnstrip::Tinted;
using tarnstrip::TintKey;

// What the frame planner last drew into a cache bitmap; defined by the planner.
struct DrawnRecord;

// The hybrid renderer's GPU copy of a bitmap; opaque here.
class Twin {
public:
    virtual ~Twin() = default;
};

class SoftBitmap;

// The locked pixels in the surface form; the lock is held while it lives.
class SurfaceGuard {
public:
    SurfaceGuard(std::unique_lock<std::mutex> lock, raster::Surface& surface)
        : lock_(std::move(lock)), surface_(&surface) {}
    raster::Surface& operator*() const { return *surface_; }
    raster::Surface* operator->() const { return surface_; }

private:
    std::unique_lock<std::mutex> lock_;
    raster::Surface* surface_;
};

class SoftBitmap final : public render::BitmapHandleImpl, public tarnstrip::PaintBitmap {
public:
    // A bitmap holding `pixels` (a surface or Blank) of the given size; books
    // width * height * 4 bytes and takes a version.
    SoftBitmap(Pixels pixels, uint32_t width, uint32_t height, Origin origin);
    ~SoftBitmap() override;
    SoftBitmap(const SoftBitmap&) = delete;
    SoftBitmap& operator=(const SoftBitmap&) = delete;

    // BitmapHandleImpl.
    std::string debug_text() const override;
    bool is_lost() const override { return lost.load(); }
    bool needs_remaking() const override { return false; }

    // The pixels as a surface, converted first; locked while the guard lives.
    SurfaceGuard surface();
    // The pixels as a shared strip pixmap, converted first.
    tarnstrip_cpu::SharedPixmap pixmap() override;
    // PaintBitmap.
    uint64_t dims() const override { return dims_bits.load(); }
    tarnstrip::TintSlot& tinted() override { return tint; }
    // Takes the pixels out for a redraw when they are a surface of the current
    // size (the bitmap is Blank until set_surface); otherwise none.
    std::optional<raster::Surface> take_for_redraw();
    // Installs new pixels.
    void set_surface(raster::Surface surface);
    void drop_tinted();
    // Bytes held now, never waiting for a lock.
    uint64_t ram_bytes() const;
    // Releases the pixels and what derives from them; true when this call did it.
    bool let_go();

    std::pair<uint32_t, uint32_t> size() const {
        const uint64_t d = dims_bits.load();
        return {static_cast<uint32_t>(d >> 32), static_cast<uint32_t>(d)};
    }
    // A whole write: lost cleared, one more write, no tinted copy, a new version.
    void note_whole_write();
    // The pixels form now held (for tests): 0 Blank, 1 Surface, 2 Pixmap.
    size_t form() const;

    // Fields (the locks guard the fields after them).
    mutable std::mutex pixels_lock;
    Pixels pixels;
    mutable tarnstrip::TintSlot tint;  // the `tinted` lock and slot
    mutable std::mutex drawn_lock;
    std::unique_ptr<DrawnRecord> drawn;
    std::atomic<uint64_t> dims_bits{0};  // width << 32 | height
    std::atomic<uint64_t> version{0};
    const uint64_t bytes;
    std::atomic<uint64_t> writes{0};
    mutable std::mutex gpu_lock;
    std::unique_ptr<Twin> gpu;
    std::atomic<bool> away{false};
    std::atomic<bool> lost{false};
    std::atomic<bool> idle_dropped{false};
    const Origin origin;
    std::atomic<uint64_t> last_use{0};

private:
    void touch_away();
};

// The software bitmap behind a handle; any other renderer's handle ends the
// program ("Bitmap handle must be a software bitmap").
SoftBitmap& as_soft(const render::BitmapHandle& handle);

// Surface <-> pixmap buffers (same byte layout).
std::optional<raster::Surface> surface_from_pixmap(tarnstrip_cpu::Pixmap&& pixmap);
std::optional<raster::Surface> surface_copy_of(const tarnstrip_cpu::Pixmap& pixmap, uint32_t width,
                                               uint32_t height);
std::shared_ptr<tarnstrip_cpu::Pixmap> pixmap_from_surface(raster::Surface&& surface);

}  // namespace vindle::render_software
