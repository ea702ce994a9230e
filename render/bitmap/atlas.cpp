/*
 * Packs many small bitmaps into one large one, so that they can share a texture. A guillotine
 * allocator hands out rectangles; regions copy pixels into them in memory, and the changed area
 * collects in one dirty rectangle. handle_unsynced registers the whole bitmap with the renderer,
 * and sync later uploads what changed, so sync has an effect only once a handle exists. Atlas and
 * regions share one Cell, which lives until the last of them is gone.
 */
#include "render/bitmap/atlas.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "base/fatal.hpp"
#include "base/log.hpp"

namespace vindle::render {

namespace {

constexpr const char* ATLAS_LOG_TARGET = "vindle_render::bitmap::atlas";

// The allocator works in int32_t; a size above 2147483647 stops here instead of turning negative.
int32_t size_i32(uint64_t v) {
    if (v > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) vindle::fatal("bitmap size");
    return static_cast<int32_t>(v);
}

size_t bytes_per_pixel(BitmapFormat f) {
    if (f == BitmapFormat::Rgb) return 3;
    if (f == BitmapFormat::Rgba) return 4;
    vindle::fatal("Unsupported bitmap for region operations");
}

// Caps only the upper end, which is enough for the sizes added here, as they are not negative.
int32_t sat_add(int32_t a, int32_t b) {
    const int64_t s = int64_t{a} + b;
    return static_cast<int32_t>(std::min<int64_t>(s, std::numeric_limits<int32_t>::max()));
}

// Takes a corner and a size, and gives two corners: x = 10, w = 20 becomes x_min 10, x_max 30.
// Negative values become 0.
PixelRegion region_of(int32_t x, int32_t y, int32_t w, int32_t h) {
    auto c = [](int32_t v) { return static_cast<uint32_t>(std::max(v, 0)); };
    return PixelRegion{c(x), c(y), c(sat_add(x, w)), c(sat_add(y, h))};
}

// Keeps a single bounding box. {0, 0, 10, 10} and {50, 50, 60, 60} become {0, 0, 60, 60}, so an
// upload may include pixels that did not change.
void atlas_grow(std::optional<PixelRegion>& dirty, const PixelRegion& r) {
    if (!dirty) {
        dirty = r;
        return;
    }
    dirty->x_min = std::min(dirty->x_min, r.x_min);
    dirty->y_min = std::min(dirty->y_min, r.y_min);
    dirty->x_max = std::max(dirty->x_max, r.x_max);
    dirty->y_max = std::max(dirty->y_max, r.y_max);
}

}  // namespace

// ---------------------------------------------------------------------------

GuillotineAllocator::GuillotineAllocator(int32_t width, int32_t height) {
    // An empty size leaves no free rectangle, and every allocate then finds nothing.
    if (width > 0 && height > 0) {
        whole_ = Rect{0, 0, width, height};
        free_.push_back(whole_);
    }
}

// The rectangle must come from allocate and be released once; only the count of live rectangles is
// checked.
void GuillotineAllocator::release(const Rect& rect) {
    if (live_ == 0) vindle::fatal("released a rectangle of an empty allocator");
    --live_;
    if (live_ == 0) {
        // Everything is back: one free rectangle, however it was cut.
        free_.assign(1, whole_);
        return;
    }
    Rect r = rect;
    // Merge with free rectangles sharing a whole side until none does.
    for (bool merged = true; merged;) {
        merged = false;
        for (size_t i = 0; i < free_.size(); ++i) {
            const Rect& f = free_[i];
            const bool same_cols = f.x_min == r.x_min && f.x_max == r.x_max;
            const bool same_rows = f.y_min == r.y_min && f.y_max == r.y_max;
            // For example r {0, 0, 10, 10} and a free {10, 0, 30, 10} have the same rows and touch
            // at x = 10, so r becomes {0, 0, 30, 10}.
            if (same_cols && (f.y_max == r.y_min || f.y_min == r.y_max)) {
                r = Rect{r.x_min, std::min(f.y_min, r.y_min), r.x_max, std::max(f.y_max, r.y_max)};
            } else if (same_rows && (f.x_max == r.x_min || f.x_min == r.x_max)) {
                r = Rect{std::min(f.x_min, r.x_min), r.y_min, std::max(f.x_max, r.x_max), r.y_max};
            } else {
                continue;
            }
            // Overwrites the slot that f refers to, so r has to be computed before. The search
            // then starts again, because the larger r may now fit a rectangle passed over earlier.
            free_[i] = free_.back();
            free_.pop_back();
            merged = true;
            break;
        }
    }
    free_.push_back(r);
}

std::optional<GuillotineAllocator::Allocation> GuillotineAllocator::allocate(int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) return std::nullopt;
    // Best fit: the free rectangle with the least area left over.
    size_t best = free_.size();
    int64_t best_waste = std::numeric_limits<int64_t>::max();
    for (size_t i = 0; i < free_.size(); ++i) {
        const Rect& r = free_[i];
        // Computed in 64 bits, since the product of two int32_t sides can exceed 32.
        const int64_t fw = int64_t{r.x_max} - r.x_min, fh = int64_t{r.y_max} - r.y_min;
        if (fw < w || fh < h) continue;
        const int64_t waste = fw * fh - int64_t{w} * h;
        // The strict comparison keeps the first of several equally good rectangles.
        if (waste < best_waste) {
            best_waste = waste;
            best = i;
        }
    }
    if (best == free_.size()) return std::nullopt;
    const Rect r = free_[best];
    free_[best] = free_.back();
    free_.pop_back();
    const Rect taken{r.x_min, r.y_min, r.x_min + w, r.y_min + h};
    // Cut along the shorter leftover side so that the larger free piece stays whole.
    const int32_t right_w = r.x_max - taken.x_max, below_h = r.y_max - taken.y_max;
    Rect right, below;
    // A 30 x 20 request in a free 100 x 100 leaves 70 at the right and 80 below. 70 is less, so
    // the right piece is {30, 0, 100, 20} and the lower one {0, 20, 100, 100}, at full width.
    if (right_w < below_h) {
        right = Rect{taken.x_max, r.y_min, r.x_max, taken.y_max};
        below = Rect{r.x_min, taken.y_max, r.x_max, r.y_max};
    } else {
        right = Rect{taken.x_max, r.y_min, r.x_max, r.y_max};
        below = Rect{r.x_min, taken.y_max, taken.x_max, r.y_max};
    }
    // A request that fills a whole side leaves an empty piece, which is not stored.
    for (const Rect& f : {right, below})
        if (f.x_max > f.x_min && f.y_max > f.y_min) free_.push_back(f);
    ++live_;
    return Allocation{next_id_++, taken};
}

// ---------------------------------------------------------------------------

struct BitmapAtlas::Cell {
    GuillotineAllocator allocator;
    Bitmap bitmap;
    std::optional<BitmapHandle> handle;
    // Bounds of the pixels changed since the last upload; nullopt when nothing is waiting.
    std::optional<PixelRegion> dirty;
    bool in_use = false;
};

// Marks the cell as taken for writing for one operation.
class BitmapAtlas::Use {
public:
    explicit Use(Cell& c) : c_(c) {
        // Catches re-entry, such as a renderer calling back into the atlas during an upload. It is
        // a plain flag, not a lock between threads.
        if (c_.in_use) vindle::fatal("bitmap atlas already in use");
        c_.in_use = true;
    }
    ~Use() { c_.in_use = false; }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    Cell* operator->() { return &c_; }

private:
    Cell& c_;
};

BitmapAtlas::BitmapAtlas(Bitmap bitmap) {
    // Read before the bitmap is moved into the cell.
    const int32_t w = size_i32(bitmap.width()), h = size_i32(bitmap.height());
    cell_ = std::make_shared<Cell>(
        Cell{GuillotineAllocator(w, h), std::move(bitmap), std::nullopt, std::nullopt, false});
}

// Gives the rectangle of a region back when the region's last copy goes.
struct BitmapAtlas::Hold {
    std::shared_ptr<Cell> cell;
    GuillotineAllocator::Rect rect;
    // The body runs before the cell member is let go, so the allocator still exists even if this
    // was its last owner.
    ~Hold() { cell->allocator.release(rect); }
};

// hold_ reads the cell from the member atlas_, since the parameter has been moved from; atlas_
// therefore has to be declared before hold_.
BitmapAtlasRegion::BitmapAtlasRegion(BitmapAtlas atlas, uint32_t id, GuillotineAllocator::Rect rect)
    : atlas_(std::move(atlas)), hold_(new BitmapAtlas::Hold{atlas_.cell_, rect}), id_(id), rect_(rect) {}

bool BitmapAtlas::is_empty() const { return cell_->allocator.is_empty(); }

const Bitmap& BitmapAtlas::bitmap() const { return cell_->bitmap; }
std::optional<PixelRegion> BitmapAtlas::dirty() const { return cell_->dirty; }

std::string BitmapAtlas::debug_text() const {
    return fmt::format("BitmapAtlas {{ ptr: {}, width: {}, height: {}, format: {} }}",
                       static_cast<const void*>(cell_.get()), cell_->bitmap.width(), cell_->bitmap.height(),
                       debug_name(cell_->bitmap.format()));
}

std::optional<BitmapAtlasRegion> BitmapAtlas::allocate(uint32_t width, uint32_t height) {
    Use c(*cell_);
    const int32_t w = size_i32(width), h = size_i32(height);
    auto a = c->allocator.allocate(w, h);
    if (!a) return std::nullopt;
    const PixelRegion r = region_of(a->rect.x_min, a->rect.y_min, w, h);
    Bitmap& b = c->bitmap;
    const size_t bpp = bytes_per_pixel(b.format());
    if (!(r.x_max <= b.width())) vindle::fatal("assertion failed: x + width <= self.width");
    if (!(r.y_max <= b.height())) vindle::fatal("assertion failed: y + height <= self.height");
    std::span<uint8_t> data = b.data_mut();
    const size_t stride = size_t{b.width()} * bpp;
    // The rectangle may still hold pixels of a released region, so it is cleared row by row. In an
    // RGBA atlas 256 wide, row 3 from x = 10 starts at byte 3 * 1024 + 40 = 3112.
    for (uint32_t y = r.y_min; y < r.y_max; ++y)
        std::memset(data.data() + y * stride + size_t{r.x_min} * bpp, 0, size_t{r.width()} * bpp);
    atlas_grow(c->dirty, r);
    return BitmapAtlasRegion(*this, a->id, a->rect);
}

PixelRegion BitmapAtlasRegion::pixel_region() const {
    return region_of(rect_.x_min, rect_.y_min, rect_.x_max - rect_.x_min, rect_.y_max - rect_.y_min);
}

// Copies the source one pixel in from the region's top left corner, leaving the first row and
// column as they are. With a region from x = 20 to 32 the copy starts at 21: a width of 10 also
// leaves a column at the right, 11 reaches the edge, and 12 is fatal.
void BitmapAtlasRegion::set_region(const Bitmap& source) const {
    const PixelRegion r = pixel_region();
    const uint64_t x = uint64_t{r.x_min} + 1, y = uint64_t{r.y_min} + 1;
    if (!(x + source.width() <= r.x_max)) vindle::fatal("assertion failed: x + source.width <= region.x_max");
    if (!(y + source.height() <= r.y_max))
        vindle::fatal("assertion failed: y + source.height <= region.y_max");
    BitmapAtlas::Use c(*atlas_.cell_);
    Bitmap& b = c->bitmap;
    // Rows are copied as raw bytes without conversion, so both formats have to match.
    if (source.format() != b.format())
        vindle::fatal(fmt::format("Can't copy a region between bitmaps of different formats: {} and {}",
                                  debug_name(source.format()), debug_name(b.format())));
    const size_t bpp = bytes_per_pixel(b.format());
    if (!(x + source.width() <= b.width())) vindle::fatal("assertion failed: x + source.width <= self.width");
    if (!(y + source.height() <= b.height()))
        vindle::fatal("assertion failed: y + source.height <= self.height");
    std::span<uint8_t> data = b.data_mut();
    const size_t stride = size_t{b.width()} * bpp, row = size_t{source.width()} * bpp;
    const auto src = source.data();
    for (uint32_t r2 = 0; r2 < source.height(); ++r2)
        std::memcpy(data.data() + (y + r2) * stride + x * bpp, src.data() + r2 * row, row);
    // Marks the whole region, including the border that was not written.
    atlas_grow(c->dirty, r);
}

// The returned handle may lag behind the bitmap: an existing one is given back even while changes
// wait for sync.
std::optional<BitmapHandle> BitmapAtlas::handle_unsynced(RenderBackend& renderer) {
    Use c(*cell_);
    if (c->handle && !c->handle->impl().needs_remaking()) return c->handle;
    const Bitmap& b = c->bitmap;
    auto r = renderer.register_bitmap(Bitmap::view(b.width(), b.height(), b.format(), b.data()));
    if (r) {
        c->handle = std::move(*r);
        // Registration passed the whole bitmap, so no earlier change is left to upload.
        c->dirty.reset();
    } else {
        vindle::logger(ATLAS_LOG_TARGET)->warn("Failed to register a bitmap atlas: {}", to_string(r.error()));
        // The dirty rectangle stays, and the next call tries to register again.
        c->handle.reset();
    }
    return c->handle;
}

void BitmapAtlas::sync(RenderBackend& renderer) {
    Use c(*cell_);
    // The changes stay recorded; a later registration will carry them.
    if (!c->handle) return;
    std::optional<PixelRegion> dirty = std::exchange(c->dirty, std::nullopt);
    if (!dirty) return;
    const Bitmap& b = c->bitmap;
    auto r = renderer.update_texture(*c->handle, Bitmap::view(b.width(), b.height(), b.format(), b.data()),
                                     *dirty);
    if (!r) {
        vindle::logger(ATLAS_LOG_TARGET)->warn("Failed to update atlas texture: {}", to_string(r.error()));
        // Puts the rectangle back so that the next sync tries the same area again.
        atlas_grow(c->dirty, *dirty);
    }
}

}  // namespace vindle::render
