/*
 * Keeps each bitmap's pixels in a CPU vector and, once it has been drawn, in a GPU texture as
 * well, with dirty_state saying which side is newer. CPU writes mark a region that is uploaded at
 * the next draw; GPU writes leave a sync handle that sync() resolves back into the vector before
 * the CPU reads or writes there. Drawing registers the texture on demand and lists the bitmap
 * weakly, so that idle textures can be dropped later and rebuilt from the vector. A process-wide
 * byte count, charged per bitmap, is what try_create checks against the budget.
 */
#include "core/bitmap/bitmap_data.hpp"

#include <sys/sysinfo.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <new>

#include "base/fatal.hpp"
#include "base/log.hpp"
#include "core/context.hpp"
#include "core/display_object/bitmap.hpp"
#include "core/display_object/display_object.hpp"
#include "core/library.hpp"
#include "render/backend.hpp"

namespace vindle::bitmap {

namespace {
constexpr const char* LOG_TARGET = "vindle_core::bitmap::bitmap_data";

// Gives the bounding box, not the exact union: x ranges 0..10 and 50..60 become 0..60, so an
// upload may include pixels nobody changed.
PixelRegion region_union(PixelRegion a, PixelRegion b) {
    return PixelRegion{std::min(a.x_min, b.x_min), std::min(a.y_min, b.y_min), std::max(a.x_max, b.x_max),
                       std::max(a.y_max, b.y_max)};
}

// Maximums are exclusive, so x ranges 0..10 and 10..20 merely touch and do not overlap. The empty
// checks are needed because an empty range such as 5..5 inside 0..10 would pass the comparisons.
bool intersects(PixelRegion a, PixelRegion b) {
    return !a.is_empty() && !b.is_empty() && a.x_min < b.x_max && b.x_min < a.x_max && a.y_min < b.y_max &&
           b.y_min < a.y_max;
}

// The span aliases the vector, so it is invalid as soon as the vector is resized or cleared.
std::span<const uint8_t> pixel_bytes(const std::vector<Color>& pixels) {
    return {reinterpret_cast<const uint8_t*>(pixels.data()), pixels.size() * sizeof(Color)};
}

// The whole pixel vector as an RGBA bitmap, fitted to width x height when its
// length differs.
render::Bitmap as_bitmap(const BitmapRawData& d, bool copy) {
    // The length differs when a whole-bitmap GPU write has emptied the vector; the result must
    // still have the full size the renderer expects.
    const uint64_t expected = d.area() * 4;
    std::span<const uint8_t> bytes = pixel_bytes(d.pixels);
    // A view borrows the pixels without copying and must not outlive them or a change to them. A
    // vector of the wrong length is copied even when no copy was asked for, as it has to be
    // resized.
    if (!copy && bytes.size() == expected)
        return render::Bitmap::view(d.width, d.height, render::BitmapFormat::Rgba, bytes);
    render::Bitmap b(d.width, d.height, render::BitmapFormat::Rgba,
                     std::vector<uint8_t>(bytes.begin(), bytes.end()));
    if (bytes.size() != expected) b.resize_data(expected);
    return b;
}
}  // namespace

const std::array<uint32_t, 256> UNMULTIPLY_TABLE = {
    0x0,      0xFE8000, 0x7F4000, 0x54D556, 0x3FA000, 0x32E667, 0x2A6AAB, 0x246AAB, 0x1FD556, 0x1C5000,
    0x197334, 0x172AAB, 0x153A2F, 0x139C72, 0x123556, 0x10F778, 0xFEDB7,  0xEF879,  0xE2800,  0xD6AAB,
    0xCBC3D,  0xC238F,  0xB9556,  0xB1556,  0xA9E1F,  0xA3217,  0x9CDEA,  0x970F1,  0x91AAB,  0x8CAAB,
    0x87BBC,  0x83852,  0x7F778,  0x7B9CF,  0x77C3D,  0x74889,  0x714A6,  0x6E319,  0x6B4F8,  0x688D4,
    0x65F2E,  0x637CC,  0x611C8,  0x5EDB7,  0x5CAEE,  0x5A9AD,  0x58AAB,  0x56BA3,  0x54F92,  0x533E5,
    0x518E4,  0x4FD7E,  0x4E6F5,  0x4CEC5,  0x4B7A7,  0x4A1E2,  0x48CCD,  0x478E4,  0x464ED,  0x451C8,
    0x43EEB,  0x42DE4,  0x41BD4,  0x40BDB,  0x3FBDF,  0x3EBCB,  0x3DCE8,  0x3CDEA,  0x3BF04,  0x3B1F4,
    0x3A3EF,  0x396ED,  0x389B3,  0x37DF0,  0x371F9,  0x365F8,  0x359E0,  0x34EFB,  0x343E1,  0x339E8,
    0x32FC3,  0x324FB,  0x31BE6,  0x311EC,  0x308EF,  0x2FE7F,  0x2F6FD,  0x2EDF3,  0x2E4F6,  0x2DCF4,
    0x2D4D7,  0x2CC82,  0x2C4CD,  0x2BCF4,  0x2B5E6,  0x2AEEF,  0x2A7E6,  0x29FAC,  0x299F9,  0x292F7,
    0x28BE9,  0x285F5,  0x27EBF,  0x278FD,  0x272FC,  0x26CFA,  0x266F5,  0x261F6,  0x25BF2,  0x255F9,
    0x250FB,  0x24BEF,  0x245FA,  0x240FD,  0x23BF4,  0x236DC,  0x231FC,  0x22CFA,  0x228E9,  0x223F5,
    0x21FBA,  0x21AE5,  0x216FA,  0x211FC,  0x20DFC,  0x209F5,  0x205FC,  0x201F9,  0x1FDF8,  0x1F9F7,
    0x1F5FC,  0x1F1F4,  0x1EDF3,  0x1E9F8,  0x1E6FE,  0x1E2FD,  0x1DFC2,  0x1DBF7,  0x1D8FA,  0x1D4FC,
    0x1D1F8,  0x1CDF7,  0x1CAFE,  0x1C7F0,  0x1C4FF,  0x1C1FB,  0x1BEF8,  0x1BBF7,  0x1B8FD,  0x1B5FD,
    0x1B2FC,  0x1AFE3,  0x1ACF3,  0x1A9F8,  0x1A6FF,  0x1A4F6,  0x1A1FC,  0x19EFC,  0x19CFC,  0x199F9,
    0x197F2,  0x194FC,  0x191F8,  0x18FE7,  0x18DF7,  0x18AFF,  0x188FC,  0x185FA,  0x183F9,  0x181FD,
    0x17F40,  0x17CFD,  0x17AFB,  0x178FD,  0x176FA,  0x174FE,  0x171F9,  0x16FE9,  0x16DF9,  0x16BFB,
    0x169FB,  0x167F5,  0x165FB,  0x163F9,  0x161FD,  0x15FD4,  0x15DFD,  0x15CFE,  0x15AFD,  0x158FE,
    0x156FC,  0x154FE,  0x153FA,  0x151FB,  0x14FEA,  0x14DFB,  0x14CFD,  0x14AFC,  0x148FE,  0x147F4,
    0x145FA,  0x143F9,  0x142FD,  0x140FD,  0x13FB0,  0x13DFD,  0x13BF9,  0x13AFE,  0x138FF,  0x137F6,
    0x135FA,  0x134FF,  0x132FE,  0x131FC,  0x130FD,  0x12EFD,  0x12DFC,  0x12BFB,  0x12AFD,  0x129FC,
    0x127F6,  0x126FE,  0x125FE,  0x123FC,  0x122FD,  0x121FE,  0x11FDB,  0x11EFE,  0x11DFE,  0x11CFF,
    0x11AFF,  0x119FD,  0x118FF,  0x117F7,  0x115FE,  0x114FF,  0x113FB,  0x112FF,  0x111FC,  0x110FE,
    0x10FEF,  0x10DFC,  0x10CFD,  0x10BFB,  0x10AFE,  0x109FD,  0x108FF,  0x107F8,  0x106FE,  0x105FE,
    0x104FD,  0x103FC,  0x102FE,  0x101FE,  0x100FF,  0xFF80,
};

std::string InvalidBitmapData::to_string() const { return "Error #2015: Invalid BitmapData."; }

// ---- BitmapRawData ----

bool BitmapRawData::can_read(PixelRegion region) const {
    // In the clean and CPU-modified states the vector is up to date. During a pending GPU write
    // just the pixels inside its region are stale, so reads elsewhere need no read-back.
    if (!is_gpu_modified()) return true;
    return !intersects(dirty_state.region, region);
}

namespace {
// Relaxed ordering is enough for this counter, since no other data is published through it.
std::atomic<uint64_t> g_live_pixel_bytes{0};

// Half of the physical memory, at most 4 GiB: a machine with 6 GiB gets 3 GiB, one with 16 GiB
// gets 4 GiB. If the system can't be asked, the cap itself is used.
uint64_t default_pixel_budget() {
    constexpr uint64_t CAP = uint64_t{4} << 30;
    struct sysinfo info {};
    if (sysinfo(&info) != 0) return CAP;
    // totalram counts units of mem_unit bytes, so it is widened to 64 bits before the
    // multiplication.
    const uint64_t half = uint64_t{info.totalram} * info.mem_unit / 2;
    return std::min(CAP, half);
}

// A function-local static, so the system is queried once, at first use, and initialisation is
// thread-safe.
std::atomic<uint64_t>& budget_cell() {
    static std::atomic<uint64_t> budget{default_pixel_budget()};
    return budget;
}
}  // namespace

// Moves the charge without touching the global count for the moved bytes. The source is zeroed so
// that they are subtracted once, and the self check keeps release() from wiping the charge being
// moved.
PixelCharge& PixelCharge::operator=(PixelCharge&& o) noexcept {
    if (this != &o) {
        release();
        bytes_ = o.bytes_;
        o.bytes_ = 0;
    }
    return *this;
}

// Replaces the previous charge rather than adding to it: set(400) followed by set(100) leaves 100
// bytes counted.
void PixelCharge::set(uint64_t bytes) {
    release();
    bytes_ = bytes;
    g_live_pixel_bytes.fetch_add(bytes, std::memory_order_relaxed);
}

void PixelCharge::release() {
    if (bytes_ == 0) return;
    g_live_pixel_bytes.fetch_sub(bytes_, std::memory_order_relaxed);
    // Zeroing makes a second release harmless, for instance one that follows dispose().
    bytes_ = 0;
}

uint64_t PixelCharge::live_bytes() { return g_live_pixel_bytes.load(std::memory_order_relaxed); }

uint64_t pixel_budget() { return budget_cell().load(std::memory_order_relaxed); }
// Takes effect at the next try_create. A budget below what is already live frees nothing; it just
// makes new requests fail.
void set_pixel_budget(uint64_t bytes) { budget_cell().store(bytes, std::memory_order_relaxed); }

// Gives the memory back at once instead of waiting for the collector to free the cell. With width
// and height at 0 the area is 0 too, so an empty vector is the right length and restore_pixels()
// allocates nothing.
void BitmapRawData::dispose() {
    charge.release();
    width = 0;
    height = 0;
    pixels.clear();
    // clear() alone keeps the capacity, so the vector is also asked to give up its storage.
    pixels.shrink_to_fit();
    texture.reset();
    dirty_state = DirtyState{};
    disposed = true;
}

// Ensures the vector has area() entries, so that indexing stays in bounds. A vector of the right
// length is left alone; any other is replaced entirely by default colours, keeping none of its old
// contents.
void BitmapRawData::restore_pixels() {
    if (pixels.size() != area()) pixels.assign(area(), Color());
}

void BitmapRawData::invalidate_display_objects(gc::Mutation& mc) {
    for (const auto& weak : display_objects) {
        // Objects already collected upgrade to null and are skipped; add_display_object removes
        // their entries later.
        if (gc::Gc<TDisplayObject> o = weak.upgrade(mc)) o->invalidate_cached_bitmap();
    }
}

// Must be called with no GPU write pending: callers first run sync() or cancel_gpu_sync(),
// otherwise this is fatal, because the two sides would each hold newer pixels.
void BitmapRawData::set_cpu_dirty(gc::Mutation& mc, PixelRegion region) {
    preview_texture.reset();
    switch (dirty_state.kind) {
        case DirtyState::Kind::Clean:
            dirty_state.kind = DirtyState::Kind::CpuModified;
            dirty_state.region = region;
            // Display objects are told on the change from clean to modified; further writes just
            // widen the region. An upload while drawing makes the state clean again, so the next
            // write notifies them anew.
            invalidate_display_objects(mc);
            break;
        case DirtyState::Kind::CpuModified:
            dirty_state.region = region_union(dirty_state.region, region);
            break;
        case DirtyState::Kind::GpuModified:
            fatal("Attempted to modify CPU dirty state while GPU sync is in progress!");
    }
}

// Records that the texture is now newer than the vector within the region. The region replaces any
// earlier one instead of being merged with it, so it has to cover GPU writes that were not read
// back yet.
void BitmapRawData::set_gpu_dirty(gc::Mutation& mc, std::unique_ptr<render::SyncHandle> sync,
                                  PixelRegion region) {
    // When every pixel is going to be overwritten by the read-back, the CPU copy is useless and
    // its memory is released. After a partial write the pixels outside the region are still the
    // valid ones, so the vector stays.
    if (region == whole()) {
        pixels.clear();
        pixels.shrink_to_fit();
    }
    // Restarts the frame count that render() uses to decide on an early read-back.
    gpu_dirty_seen_at.reset();
    dirty_state.sync.reset();
    dirty_state.kind = DirtyState::Kind::GpuModified;
    dirty_state.sync = std::move(sync);
    dirty_state.region = region;
    invalidate_display_objects(mc);
}

// Returns the live texture, or registers a new one from the whole vector. It does not upload
// pending CPU changes to an existing texture; update_dirty_texture does that.
std::expected<render::BitmapHandle, std::string> BitmapRawData::try_bitmap_handle(
    render::RenderBackend* renderer) {
    if (texture) {
        if (!(*texture)->is_lost()) return *texture;
        texture.reset();
        // In both cases the lost texture held the sole copy of what the GPU drew, so that drawing
        // is gone. The bitmap continues with the CPU pixels, or with default colours if the vector
        // had been emptied.
        if (is_gpu_modified() || read_back_failed) {
            logger(LOG_TARGET)
                ->warn("A {}x{} BitmapData drawn on the GPU lost what was drawn with the GPU", width, height);
            restore_pixels();
        }
        read_back_failed = false;
        dirty_state = DirtyState{};
    }
    if (renderer == nullptr) return std::unexpected(std::string("no renderer"));
    auto handle = renderer->register_bitmap(as_bitmap(*this, true));
    if (!handle) return std::unexpected(render::to_string(handle.error()));
    // Registration uploaded every pixel, so a pending CPU region is covered by it and needs no
    // second upload.
    dirty_state = DirtyState{};
    texture = *handle;
    return *handle;
}

void BitmapRawData::update_dirty_texture(render::RenderBackend* renderer) {
    auto handle = try_bitmap_handle(renderer);
    if (!handle) return;
    // A texture registered just above is already clean, and in the GPU-modified state the texture
    // is newer than the vector, so uploading would overwrite the drawing.
    if (dirty_state.kind != DirtyState::Kind::CpuModified) return;
    auto r = renderer->update_texture(*handle, as_bitmap(*this, false), dirty_state.region);
    if (r) {
        // The region is cleared on success alone; after a failure it remains, and the next draw
        // tries again.
        dirty_state = DirtyState{};
    } else {
        logger(LOG_TARGET)
            ->error("Failed to update dirty bitmap {}: {}", handle->debug_text(),
                    render::to_string(r.error()));
    }
}

// A value, even 0, means the bitmap can leave the texture list; nullopt means it must stay. With
// first_kept_frame 100, a bitmap last used in frame 99 is released and one used in frame 100 is
// kept. A 200x100 texture counts as 80,000 bytes.
std::optional<uint64_t> BitmapRawData::release_idle_texture(uint32_t first_kept_frame) {
    // After a GPU write, or a read-back that failed, the texture holds pixels the vector lacks, so
    // dropping it would lose them.
    if (last_used_frame >= first_kept_frame || read_back_failed || is_gpu_modified()) return std::nullopt;
    // A use count above 1 means the handle is held elsewhere too, so resetting it here would free
    // nothing.
    if (texture && texture->use_count() != 1) return std::nullopt;
    const uint64_t freed = texture ? area() * 4 : 0;
    texture.reset();
    // Dropping a pending CPU region is fine, because the next use registers the whole vector
    // again.
    dirty_state = DirtyState{};
    in_texture_list = false;
    return freed;
}

// ---- cell and borrows ----

void BitmapDataCell::trace(gc::Tracer& t) const {
    t.visit(data_.avm2_object);
    // Weak visits do not keep the display objects alive, whereas the AVM2 object above is held
    // strongly.
    for (const auto& w : data_.display_objects) t.visit_weak(w);
}

void BitmapData::borrow_fault(const char* what) { fatal(what); }

// ---- BitmapData ----

BitmapData BitmapData::create(gc::Mutation& mc, uint32_t width, uint32_t height, bool transparency,
                              uint32_t fill_argb) {
    const uint64_t area = uint64_t{width} * height;
    std::vector<Color> pixels(area, Color::from_argb(fill_argb, transparency));
    return new_with_pixels(mc, width, height, transparency, std::move(pixels));
}

BitmapData BitmapData::new_with_pixels(gc::Mutation& mc, uint32_t width, uint32_t height, bool transparency,
                                       std::vector<Color> pixels) {
    BitmapData b(mc.alloc<BitmapDataCell>());
    {
        auto w = b.write();
        w->width = width;
        w->height = height;
        w->transparency = transparency;
        w->pixels = std::move(pixels);
        // A vector whose length doesn't match width x height is replaced by default colours here.
        w->restore_pixels();
    }
    b.write()->charge.set(uint64_t{width} * height * 4);
    // Tells the collector about the pixel memory, which lies outside the cell it allocated.
    mc.report_external_bytes(static_cast<size_t>(uint64_t{width} * height * 4));
    return b;
}

std::optional<BitmapData> BitmapData::try_create(gc::Mutation& mc, uint32_t width, uint32_t height,
                                                 bool transparency, uint32_t fill_argb) {
    const uint64_t bytes = uint64_t{width} * height * 4;
    const uint64_t live = PixelCharge::live_bytes();
    const uint64_t budget = pixel_budget();
    // The first test keeps the subtraction in the second from wrapping below zero. With a budget
    // of 100, 70 live and 40 requested, 70 > 60 refuses the request.
    if (bytes > budget || live > budget - bytes) return std::nullopt;
    std::vector<Color> pixels;
    try {
        pixels.assign(static_cast<size_t>(uint64_t{width} * height),
                      Color::from_argb(fill_argb, transparency));
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    return new_with_pixels(mc, width, height, transparency, std::move(pixels));
}

std::expected<void, InvalidBitmapData> BitmapData::check_valid() const {
    if (read()->disposed) return std::unexpected(InvalidBitmapData{});
    return {};
}

BitmapData BitmapData::clone_data(gc::Mutation& mc, render::RenderBackend* renderer) const {
    // Pending GPU pixels have to arrive before the vector is copied, and sync() takes its own
    // write borrow, so it runs before read().
    sync(renderer);
    auto r = read();
    BitmapData copy = new_with_pixels(mc, r->width, r->height, r->transparency, r->pixels);
    // A disposed source has size 0x0, and the flag is carried over so that the copy fails
    // check_valid() as well.
    copy.write()->disposed = r->disposed;
    return copy;
}

// Adding the same object twice has no effect, so one removal is enough.
void BitmapData::add_display_object(gc::Mutation& mc, DisplayObject object) const {
    auto w = write();
    for (const auto& e : w->display_objects)
        if (e == object.gc().downgrade()) return;
    // Dead entries are dropped while adding, so the list stays short.
    std::erase_if(w->display_objects, [&](const gc::GcWeak<TDisplayObject>& e) { return e.is_dead(mc); });
    // The barrier lets a collection already in progress learn of the new weak reference.
    mc.weak_barrier(object.get());
    w->display_objects.push_back(object.gc().downgrade());
}

void BitmapData::remove_display_object(DisplayObject object) const {
    auto w = write();
    std::erase(w->display_objects, object.gc().downgrade());
}

void BitmapData::set_avm2_object(gc::Mutation& mc, gc::Gc<gc::Object> object) const {
    write()->avm2_object = object;
    // The cell may already have been traced in the current collection; the barrier keeps the newly
    // stored object from being missed.
    mc.write_barrier(cell_);
}

// Brings the GPU's pixels into the vector and leaves the state clean, whether or not the read
// succeeded. It does nothing unless a GPU write is pending.
void BitmapData::sync(render::RenderBackend* renderer) const {
    auto w = write();
    if (!w->is_gpu_modified()) return;
    std::unique_ptr<render::SyncHandle> handle = std::move(w->dirty_state.sync);
    const PixelRegion region = w->dirty_state.region;
    // A whole-bitmap write emptied the vector, so it must regain its full length before the
    // callback writes into it.
    w->restore_pixels();
    BitmapRawData& d = *w;
    // This error stands if there is no renderer or no handle, so those cases take the same failure
    // path as a failed read.
    std::expected<void, render::Error> result = std::unexpected(render::Error::unimplemented("no renderer"));
    if (renderer != nullptr && handle) {
        result = renderer->resolve_sync_handle(
            std::move(handle), [&](std::span<const uint8_t> bytes, uint32_t row_bytes) {
                // Both ends are clamped to the bitmap, so the difference can't go below zero:
                // region 90..120 on a width of 100 gives 10 columns, and 110..120 gives 0.
                const uint32_t rw = std::min(region.x_max, d.width) - std::min(region.x_min, d.width);
                const uint32_t rh = std::min(region.y_max, d.height) - std::min(region.y_min, d.height);
                for (uint32_t y = 0; y < rh; ++y) {
                    // The bytes start at the region's corner, and rows are row_bytes apart, which
                    // may exceed the pixel data. For a region starting at (10, 5) with 256-byte
                    // rows, pixel (12, 6) is read from 256 + 2 * 4 = 264.
                    const uint64_t row = uint64_t{y} * row_bytes;
                    for (uint32_t x = 0; x < rw; ++x) {
                        const uint64_t off = row + uint64_t{x} * 4;
                        // A buffer shorter than the region ends the copy; the remaining pixels
                        // keep their previous values.
                        if (off + 4 > bytes.size()) return;
                        uint32_t word;
                        std::memcpy(&word, bytes.data() + off, 4);
                        // Bitmaps without transparency stay fully opaque, whatever alpha the GPU
                        // produced.
                        if (!d.transparency) word |= 0xFF000000u;
                        d.at(region.x_min + x, region.y_min + y) = Color(word);
                    }
                }
            });
    }
    if (!result) {
        logger(LOG_TARGET)
            ->warn("Couldn't read back BitmapData's pixels: {}", render::to_string(result.error()));
        // The texture still has the drawing although the vector does not, so this flag stops
        // release_idle_texture from dropping it.
        d.read_back_failed = true;
    }
    d.dirty_state = DirtyState{};
    d.preview_texture.reset();
}

// Skips the costly read-back when the wanted pixels lie outside the pending region; otherwise the
// entire pending region is read, not just the part asked for.
void BitmapData::sync_region(render::RenderBackend* renderer, PixelRegion region) const {
    if (!can_read(region)) sync(renderer);
}

std::optional<render::BitmapHandle> BitmapData::bitmap_handle(render::RenderBackend* renderer) const {
    auto w = write();
    // Uploads pending CPU changes first, so the handle returned below refers to current pixels.
    w->update_dirty_texture(renderer);
    auto h = w->try_bitmap_handle(renderer);
    if (!h) return std::nullopt;
    return *h;
}

// Discards a pending read-back without running it, for when the GPU's result will be overwritten.
// The returned region tells the caller which pixels in the vector are not up to date; nullopt
// means nothing was pending.
std::optional<PixelRegion> BitmapData::cancel_gpu_sync() const {
    auto w = write();
    w->preview_texture.reset();
    if (!w->is_gpu_modified()) return std::nullopt;
    const PixelRegion region = w->dirty_state.region;
    w->dirty_state = DirtyState{};
    // A whole-bitmap GPU write dropped the CPU copy; when the drawing that would
    // have replaced it does not happen, CPU reads must still stay in bounds.
    w->restore_pixels();
    return region;
}

void BitmapData::render(RenderContext& context, bool smoothing, PixelSnapping snapping) const {
    render::RenderBackend* renderer = context.renderer;
    if (renderer == nullptr) return;
    Library* library = context.library;
    const uint32_t frame = library != nullptr ? library->frame_counter : 0;
    {
        bool read_back = false;
        {
            auto w = write();
            // A bitmap left in the GPU-modified state can't have its idle texture released. When
            // saving memory, one that has stayed so for 30 frames is read back: first seen in
            // frame 100, it is read in frame 130. Without a library the frame is always 0, so this
            // never triggers.
            if (renderer->memory_saving().first && w->is_gpu_modified()) {
                if (!w->gpu_dirty_seen_at) {
                    w->gpu_dirty_seen_at = frame;
                } else if (frame - *w->gpu_dirty_seen_at >= 30) {
                    read_back = true;
                }
            }
        }
        // Done after the block above has ended its write borrow, since sync() takes one itself.
        if (read_back) {
            const auto start = std::chrono::steady_clock::now();
            sync(renderer);
            const auto took =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
            logger(LOG_TARGET)
                ->debug("Read back a {}x{} BitmapData drawn into on the GPU in {:.3}ms", width(), height(),
                        took.count());
        }
    }
    std::optional<render::BitmapHandle> handle;
    uint32_t w_px = 0, h_px = 0;
    bool newly_listed = false;
    {
        auto w = write();
        if (w->disposed) return;
        w->update_dirty_texture(renderer);
        auto h = w->try_bitmap_handle(renderer);
        if (!h) return;
        handle = *h;
        w->last_used_frame = frame;
        // The flag keeps a bitmap from being listed twice, and release_idle_texture clears it so
        // that a later draw lists it again. Without a GC context it stays unset, and a later draw
        // can still add the bitmap.
        if (!w->in_texture_list && library != nullptr && context.gc_context != nullptr) {
            w->in_texture_list = true;
            newly_listed = true;
        }
        w_px = w->width;
        h_px = w->height;
    }
    if (newly_listed) library->bitmap_textures.append(*context.gc_context, *this);
    render::PixelSnapping snap = render::PixelSnapping::Auto;
    switch (snapping) {
        case PixelSnapping::Never: snap = render::PixelSnapping::Never; break;
        case PixelSnapping::Always: snap = render::PixelSnapping::Always; break;
        case PixelSnapping::Auto: snap = render::PixelSnapping::Auto; break;
    }
    context.commands.render_bitmap(*handle, context.transform(), smoothing, snap,
                                   PixelRegion::for_whole_size(w_px, h_px));
}

// ---- texture list ----

void BitmapTextureList::trace(gc::Tracer& t) const {
    for (const auto& e : entries_) t.visit_weak(e);
}

void BitmapTextureList::append(gc::Mutation& mc, BitmapData bitmap) {
    // Pruning waits until the list has doubled since the last time, with a minimum of 64, so its
    // cost is spread over many appends. If 100 entries survive, the next prune comes at 200.
    if (entries_.size() >= std::max<size_t>(64, 2 * length_after_prune_)) {
        std::erase_if(entries_, [&](const gc::GcWeak<BitmapDataCell>& e) { return e.is_dead(mc); });
        length_after_prune_ = entries_.size();
    }
    mc.weak_barrier(bitmap.gc().get());
    entries_.push_back(bitmap.gc().downgrade());
}

// Drops the textures of bitmaps last drawn before first_kept_frame and returns the bytes freed.
// Dead and released bitmaps leave the list; those that must keep their texture remain and are
// tried again at the next call.
uint64_t BitmapTextureList::release_idle(gc::Mutation& mc, uint32_t first_kept_frame) {
    uint64_t freed = 0;
    std::erase_if(entries_, [&](const gc::GcWeak<BitmapDataCell>& e) {
        gc::Gc<BitmapDataCell> cell = e.upgrade(mc);
        if (!cell) return true;
        std::optional<uint64_t> bytes = BitmapData(cell).release_idle_texture(first_kept_frame);
        if (!bytes) return false;
        freed += *bytes;
        return true;
    });
    return freed;
}

}  // namespace vindle::bitmap
