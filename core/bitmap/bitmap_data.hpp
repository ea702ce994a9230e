#pragma once
// BitmapData: the pixels behind script bitmap data and behind Bitmap display
// objects that show them.
//
// The pixels live in up to two places: a CPU copy (premultiplied RGBA words) that
// every CPU operation reads and writes, and a renderer texture made lazily when the
// bitmap is drawn or used by a GPU operation. `DirtyState` records which copy is
// newer and where: CPU writes reach the texture as one region upload just before
// it is used; GPU drawing reaches the CPU copy only when a CPU operation reads the
// pixels it touched.
//
//     BitmapData b = BitmapData::create(mc, 4, 4, true, 0x80FF0000);
//     {
//         auto w = b.write();                   // exclusive borrow
//         w->pixels[0] = Color::from_argb(0xFF00FF00, true);
//         w->set_cpu_dirty(mc, PixelRegion{0, 0, 1, 1});
//     }
//     b.render(context, true, PixelSnapping::Auto);   // uploads the dirty region
//
// Borrowing against an outstanding borrow is fatal, as is a CPU write while the GPU
// copy is newer (callers `sync` or `cancel_gpu_sync` first).

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gc/gc.hpp"
#include "render/bitmap/bitmap.hpp"
#include "render/handles.hpp"

namespace vindle {

class TDisplayObject;
class DisplayObject;
class Library;
struct RenderContext;
enum class PixelSnapping : uint8_t;

namespace render {
class RenderBackend;
}

namespace bitmap {

using render::PixelRegion;

// The unpremultiplication table, indexed by alpha: channel c of alpha a reads back
// as (c * T[a] + 32768) >> 16.
extern const std::array<uint32_t, 256> UNMULTIPLY_TABLE;

// (c * a + 127) / 255: a colour channel stored under alpha a.
constexpr uint8_t premultiply_channel(uint32_t c, uint32_t a) {
    return static_cast<uint8_t>((c * a + 127) / 255);
}
// A stored channel c of alpha a read back through the table.
inline uint8_t unmultiply_channel(uint32_t c, uint32_t a) {
    return static_cast<uint8_t>((c * UNMULTIPLY_TABLE[a] + 32768) >> 16);
}

// One pixel: premultiplied RGBA with red in the low byte (in memory red, green,
// blue, alpha). Every colour channel is at most the alpha.
struct Color {
    uint32_t value = 0;

    constexpr Color() = default;
    constexpr explicit Color(uint32_t v) : value(v) {}
    static constexpr Color rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
        return Color(uint32_t{r} | (uint32_t{g} << 8) | (uint32_t{b} << 16) | (uint32_t{a} << 24));
    }
    constexpr uint8_t red() const { return static_cast<uint8_t>(value); }
    constexpr uint8_t green() const { return static_cast<uint8_t>(value >> 8); }
    constexpr uint8_t blue() const { return static_cast<uint8_t>(value >> 16); }
    constexpr uint8_t alpha() const { return static_cast<uint8_t>(value >> 24); }

    // A script colour (ARGB) stored under the bitmap's rule: alpha from the colour
    // on a transparent bitmap, 255 on an opaque one.
    static constexpr Color from_argb(uint32_t argb, bool transparent) {
        const uint32_t a = transparent ? argb >> 24 : 255;
        return rgba(premultiply_channel((argb >> 16) & 0xFF, a), premultiply_channel((argb >> 8) & 0xFF, a),
                    premultiply_channel(argb & 0xFF, a), static_cast<uint8_t>(a));
    }
    // The stored word read as ARGB, without unpremultiplying.
    constexpr uint32_t raw_argb() const {
        return (uint32_t{alpha()} << 24) | (uint32_t{red()} << 16) | (uint32_t{green()} << 8) | blue();
    }
    // The word taken as ARGB (alpha top byte) back into storage order, unchanged.
    static constexpr Color from_raw_argb(uint32_t argb) {
        return rgba(static_cast<uint8_t>(argb >> 16), static_cast<uint8_t>(argb >> 8),
                    static_cast<uint8_t>(argb), static_cast<uint8_t>(argb >> 24));
    }
    // Unpremultiplied through the table, as ARGB.
    uint32_t to_argb() const {
        const uint8_t a = alpha();
        return (uint32_t{a} << 24) | (uint32_t{unmultiply_channel(red(), a)} << 16) |
               (uint32_t{unmultiply_channel(green(), a)} << 8) | unmultiply_channel(blue(), a);
    }
    // Unpremultiplied through the table, kept in storage order.
    Color unmultiplied() const {
        const uint8_t a = alpha();
        return rgba(unmultiply_channel(red(), a), unmultiply_channel(green(), a),
                    unmultiply_channel(blue(), a), a);
    }
    // Channels (taken as unpremultiplied) stored under alpha a.
    constexpr Color premultiplied_with(uint8_t a) const {
        return rgba(premultiply_channel(red(), a), premultiply_channel(green(), a),
                    premultiply_channel(blue(), a), a);
    }
    friend constexpr bool operator==(Color, Color) = default;
};
static_assert(sizeof(Color) == 4);

// Pixel words (red in the low byte) as colours.
inline std::vector<Color> colors_from_words(const std::vector<uint32_t>& words) {
    std::vector<Color> out(words.size());
    for (size_t i = 0; i < words.size(); ++i) out[i] = Color(words[i]);
    return out;
}

struct DirtyState {
    enum class Kind : uint8_t { Clean, CpuModified, GpuModified };
    Kind kind = Kind::Clean;
    PixelRegion region;                        // CpuModified and GpuModified
    std::unique_ptr<render::SyncHandle> sync;  // GpuModified: the renderer's read-back ticket
};

// The error of `check_valid`: ArgumentError 2015.
struct InvalidBitmapData {
    static constexpr uint32_t ID = 2015;
    // "Error #2015: Invalid BitmapData."
    std::string to_string() const;
};

class BitmapDataCell;

// Pixel memory of the process's live bitmaps, charged while a bitmap holds its
// pixels (released by `dispose` and when the bitmap is collected). The desktop
// and the runner hold one player per process, so this is the player's figure.
class PixelCharge {
public:
    PixelCharge() = default;
    PixelCharge(const PixelCharge&) = delete;
    PixelCharge& operator=(const PixelCharge&) = delete;
    PixelCharge(PixelCharge&& o) noexcept : bytes_(o.bytes_) { o.bytes_ = 0; }
    PixelCharge& operator=(PixelCharge&& o) noexcept;
    ~PixelCharge() { release(); }
    // Replaces the charge with `bytes`.
    void set(uint64_t bytes);
    void release();
    uint64_t bytes() const { return bytes_; }
    // The bytes charged by every live bitmap.
    static uint64_t live_bytes();

private:
    uint64_t bytes_ = 0;
};

// The budget of pixel memory new script bitmaps may take: by default the lesser
// of 4 GiB and half the machine's memory.
uint64_t pixel_budget();
void set_pixel_budget(uint64_t bytes);

// The stored data of one bitmap; reached through a borrow of its `BitmapData`.
class BitmapRawData {
public:
    std::vector<Color> pixels;
    std::vector<gc::GcWeak<TDisplayObject>> display_objects;
    std::optional<uint32_t> gpu_dirty_seen_at;
    DirtyState dirty_state;
    std::optional<render::BitmapHandle> texture;
    gc::Gc<gc::Object> avm2_object;  // set once by the AS3 side; traced strongly
    std::shared_ptr<void> preview_texture;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t last_used_frame = 0;
    bool transparency = true;
    bool disposed = false;
    bool in_texture_list = false;
    bool read_back_failed = false;
    PixelCharge charge;

    // Pixel count in 64 bits.
    uint64_t area() const { return uint64_t{width} * height; }
    PixelRegion whole() const { return PixelRegion::for_whole_size(width, height); }
    bool is_gpu_modified() const { return dirty_state.kind == DirtyState::Kind::GpuModified; }
    // The GpuModified region, empty otherwise.
    PixelRegion gpu_region() const { return is_gpu_modified() ? dirty_state.region : PixelRegion{}; }
    // True unless GPU drawing that the CPU copy lacks intersects `region`.
    bool can_read(PixelRegion region) const;

    const Color& get(uint32_t x, uint32_t y) const { return pixels[size_t{y} * width + x]; }
    Color& at(uint32_t x, uint32_t y) { return pixels[size_t{y} * width + x]; }

    void dispose();
    // Re-creates a pixel vector of width x height transparent black pixels when the
    // vector does not hold that many.
    void restore_pixels();
    // The CPU copy changed inside `region`.
    void set_cpu_dirty(gc::Mutation& mc, PixelRegion region);
    // The renderer drew into the texture inside `region`.
    void set_gpu_dirty(gc::Mutation& mc, std::unique_ptr<render::SyncHandle> sync, PixelRegion region);
    // Uploads the CpuModified region to the texture.
    void update_dirty_texture(render::RenderBackend* renderer);
    std::expected<render::BitmapHandle, std::string> try_bitmap_handle(render::RenderBackend* renderer);
    // Drops the texture of a bitmap not drawn since `first_kept_frame`: the bytes
    // freed, or none when the texture is kept.
    std::optional<uint64_t> release_idle_texture(uint32_t first_kept_frame);

private:
    void invalidate_display_objects(gc::Mutation& mc);
};

// The GC cell holding one bitmap's data and its borrow state.
class BitmapDataCell final : public gc::Object {
public:
    BitmapDataCell() = default;
    void trace(gc::Tracer& t) const override;

private:
    friend class BitmapData;
    BitmapRawData data_;
    mutable int32_t borrows_ = 0;  // > 0 shared borrows, -1 exclusive
};

// Handle of one bitmap's data (the same handle serves as the synchronising
// wrapper). Copyable; compared by identity.
class BitmapData {
public:
    // Borrows are taken per pixel by the script APIs: their bodies stay inline.
    class Ref {
    public:
        explicit Ref(const BitmapDataCell* c) : cell_(c) {
            if (c->borrows_ < 0) borrow_fault("BitmapData already mutably borrowed");
            ++c->borrows_;
        }
        ~Ref() {
            if (cell_ != nullptr) --cell_->borrows_;
        }
        Ref(Ref&& o) noexcept : cell_(o.cell_) { o.cell_ = nullptr; }
        Ref(const Ref&) = delete;
        Ref& operator=(const Ref&) = delete;
        const BitmapRawData* operator->() const { return &cell_->data_; }
        const BitmapRawData& operator*() const { return cell_->data_; }

    private:
        const BitmapDataCell* cell_;
    };
    class RefMut {
    public:
        explicit RefMut(BitmapDataCell* c) : cell_(c) {
            if (c->borrows_ != 0) borrow_fault("BitmapData already borrowed");
            c->borrows_ = -1;
        }
        ~RefMut() {
            if (cell_ != nullptr) cell_->borrows_ = 0;
        }
        RefMut(RefMut&& o) noexcept : cell_(o.cell_) { o.cell_ = nullptr; }
        RefMut(const RefMut&) = delete;
        RefMut& operator=(const RefMut&) = delete;
        BitmapRawData* operator->() const { return &cell_->data_; }
        BitmapRawData& operator*() const { return cell_->data_; }

    private:
        BitmapDataCell* cell_;
    };

    BitmapData() = default;
    explicit BitmapData(gc::Gc<BitmapDataCell> cell) : cell_(cell) {}

    // Stops the process: a borrow against an outstanding one.
    [[noreturn]] static void borrow_fault(const char* what);

    // Every pixel is `fill_argb` stored under the bitmap's rule. Reports the pixel
    // memory to the collector.
    static BitmapData create(gc::Mutation& mc, uint32_t width, uint32_t height, bool transparency,
                             uint32_t fill_argb);
    // Takes already premultiplied pixels (decoded images); a vector of another
    // length is fitted to width x height.
    static BitmapData new_with_pixels(gc::Mutation& mc, uint32_t width, uint32_t height, bool transparency,
                                      std::vector<Color> pixels);
    // As `create`, but none when the pixels would pass the pixel budget or the
    // memory cannot be had.
    static std::optional<BitmapData> try_create(gc::Mutation& mc, uint32_t width, uint32_t height,
                                                bool transparency, uint32_t fill_argb);

    gc::Gc<BitmapDataCell> gc() const { return cell_; }
    explicit operator bool() const { return static_cast<bool>(cell_); }
    friend bool operator==(const BitmapData& a, const BitmapData& b) { return a.cell_ == b.cell_; }

    Ref read() const { return Ref(cell_.get()); }
    RefMut write() const { return RefMut(cell_.get()); }
    bool is_borrowed() const { return cell_->borrows_ != 0; }

    uint32_t width() const { return read()->width; }
    uint32_t height() const { return read()->height; }
    bool transparency() const { return read()->transparency; }
    bool disposed() const { return read()->disposed; }

    std::expected<void, InvalidBitmapData> check_valid() const;
    bool can_read(PixelRegion region) const { return read()->can_read(region); }
    // A Clean copy of the (synced) pixels without texture or display objects.
    BitmapData clone_data(gc::Mutation& mc, render::RenderBackend* renderer) const;

    void add_display_object(gc::Mutation& mc, DisplayObject object) const;
    void remove_display_object(DisplayObject object) const;
    void set_avm2_object(gc::Mutation& mc, gc::Gc<gc::Object> object) const;

    // Makes the CPU copy current (reads GPU drawing back).
    void sync(render::RenderBackend* renderer) const;
    // `sync` only when the GPU drew inside `region`.
    void sync_region(render::RenderBackend* renderer, PixelRegion region) const;
    // The texture with every CPU change uploaded; none when none can be made.
    std::optional<render::BitmapHandle> bitmap_handle(render::RenderBackend* renderer) const;
    // Abandons a pending read-back; the region of the abandoned drawing.
    std::optional<PixelRegion> cancel_gpu_sync() const;
    // Records a RenderBitmap of the texture under the context's current transform.
    void render(RenderContext& context, bool smoothing, PixelSnapping snapping) const;
    std::optional<uint64_t> release_idle_texture(uint32_t first_kept_frame) const {
        return write()->release_idle_texture(first_kept_frame);
    }

private:
    gc::Gc<BitmapDataCell> cell_;
};

// The synchronising operations (`sync`, `bitmap_handle`, `cancel_gpu_sync`,
// `render`, `release_idle_texture`) are those of the same handle.
using BitmapRawDataWrapper = BitmapData;

// The library's list of bitmaps holding a texture: appended by `render`, swept by
// `release_idle`.
class BitmapTextureList {
public:
    void trace(gc::Tracer& t) const;
    // Appends; prunes dead entries first when the length reached max(64, twice the
    // length after the last pruning).
    void append(gc::Mutation& mc, BitmapData bitmap);
    // Releases the textures not used since `first_kept_frame`; bitmaps that released
    // theirs and dead entries leave the list. The bytes freed.
    uint64_t release_idle(gc::Mutation& mc, uint32_t first_kept_frame);
    size_t size() const { return entries_.size(); }

private:
    std::vector<gc::GcWeak<BitmapDataCell>> entries_;
    size_t length_after_prune_ = 0;
};

}  // namespace bitmap
}  // namespace vindle
