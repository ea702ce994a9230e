/*
 * Implements the CPU side of the script bitmap operations: pixel access, fills, copies, hit tests,
 * channel arithmetic, noise and dissolve. Most operations clip their rectangles first, then bring
 * the needed pixels back from the GPU, borrow the data, work on premultiplied words and mark the
 * changed region with `set_cpu_dirty` for a later upload. Syncing has to precede borrowing, since
 * a borrow against an outstanding one is fatal. `writable` and `for_each_pair` package that order
 * for the operations that write. Operations that replace a whole bitmap cancel the pending
 * read-back instead of waiting for it.
 */
#include "core/bitmap/operations.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <vector>

#include "core/bitmap/operations/simd.hpp"
#include "wstr/ops.hpp"

namespace vindle::bitmap {

namespace {

// The maximum edges are exclusive, so an empty region contains no pixel. `get_pixel` and
// `get_pixel32` rely on that when no GPU drawing is pending.
bool contains(PixelRegion r, uint32_t x, uint32_t y) {
    return x >= r.x_min && x < r.x_max && y >= r.y_min && y < r.y_max;
}

// The target synced whole and its pixel vector at full size.
BitmapData::RefMut writable(render::RenderBackend* renderer, BitmapData target) {
    // The sync must finish before the exclusive borrow is taken. The caller then holds that borrow
    // and must not call `read()`, `width()` or similar on the same bitmap until it is released.
    target.sync(renderer);
    BitmapData::RefMut w = target.write();
    w->restore_pixels();
    return w;
}

// Visits each pixel pair of two same-sized regions in row order: f(source pixel,
// target pixel&). A bitmap copied onto itself is read as it is being written.
template <class F>
void for_each_pair(render::RenderBackend* renderer, BitmapData source, BitmapData target, PixelRegion src,
                   PixelRegion dst, F&& f) {
    // The counts come from `src` alone, so both regions must be equal in size and inside their
    // bitmaps, as `clip` leaves them. Nothing is marked dirty here; each caller does so after the
    // borrows have ended.
    const uint32_t w = src.width(), h = src.height();
    if (source == target) {
        auto t = writable(renderer, target);
        for (uint32_t j = 0; j < h; ++j)
            for (uint32_t i = 0; i < w; ++i) {
                const Color s = t->get(src.x_min + i, src.y_min + j);
                f(s, t->at(dst.x_min + i, dst.y_min + j));
            }
        return;
    }
    // Of the source only the region being read must be current. The target is synced whole,
    // because marking it CPU-modified is not allowed while GPU drawing is pending anywhere in it.
    source.sync_region(renderer, src);
    target.sync(renderer);
    auto s = source.read();
    auto t = target.write();
    // Has to run before row pointers are taken, as it may re-create the vector.
    t->restore_pixels();
    for (uint32_t j = 0; j < h; ++j) {
        const Color* srow = &s->get(src.x_min, src.y_min + j);
        Color* drow = &t->at(dst.x_min, dst.y_min + j);
        for (uint32_t i = 0; i < w; ++i) f(srow[i], drow[i]);
    }
}

// Limits a 64-bit sum to the int32 range but keeps the wide type for the clamping that follows.
int64_t saturate_i32(int64_t v) {
    return std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
}

}  // namespace

// Accepts negative sizes by swapping the ends: x 10 with width -4 covers columns 6 to 10. The
// result is cut to the bitmap, so x -5 with width 8 covers columns 0 to 3, and a rectangle wholly
// outside comes back empty.
PixelRegion normalise_rect(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t bw, uint32_t bh) {
    const auto axis = [](int32_t p, int32_t len, uint32_t limit) {
        const int64_t a = p, b = saturate_i32(int64_t{p} + len);
        const int64_t lo = std::clamp<int64_t>(std::min(a, b), 0, limit);
        const int64_t hi = std::clamp<int64_t>(std::max(a, b), 0, limit);
        return std::pair<uint32_t, uint32_t>(static_cast<uint32_t>(lo), static_cast<uint32_t>(hi));
    };
    const auto [x0, x1] = axis(x, width, bw);
    const auto [y0, y1] = axis(y, height, bh);
    return PixelRegion{x0, y0, x1, y1};
}

// Unlike `normalise_rect`, a size of zero or less gives no result instead of being flipped. Both
// regions are cut together, so what one bitmap lacks is also removed from the other and they stay
// equal in size.
std::optional<std::pair<PixelRegion, PixelRegion>> clip_copy(uint32_t sw, uint32_t sh, uint32_t tw,
                                                             uint32_t th, int32_t src_x, int32_t src_y,
                                                             int32_t width, int32_t height, int32_t dest_x,
                                                             int32_t dest_y) {
    if (width <= 0 || height <= 0) return std::nullopt;
    PixelRegion src = PixelRegion::for_whole_size(sw, sh);
    PixelRegion dst = PixelRegion::for_whole_size(tw, th);
    src.clamp_with_intersection({src_x, src_y}, {dest_x, dest_y}, {width, height}, dst);
    if (src.is_empty() || dst.is_empty()) return std::nullopt;
    return std::pair{src, dst};
}

namespace {
// The sizes are copied out under short borrows, so none is left when the caller goes on to sync or
// write.
std::optional<std::pair<PixelRegion, PixelRegion>> clip(BitmapData source, BitmapData target, int32_t sx,
                                                        int32_t sy, int32_t w, int32_t h, int32_t dx,
                                                        int32_t dy) {
    uint32_t sw, sh, tw, th;
    {
        auto s = source.read();
        sw = s->width;
        sh = s->height;
    }
    {
        auto t = target.read();
        tw = t->width;
        th = t->height;
    }
    return clip_copy(sw, sh, tw, th, sx, sy, w, h, dx, dy);
}
}  // namespace

// ---- pixel access ----

uint32_t get_pixel32(render::RenderBackend* renderer, BitmapData bitmap, uint32_t x, uint32_t y) {
    {
        auto r = bitmap.read();
        if (x >= r->width || y >= r->height) return 0;
        // A pixel outside the pending GPU drawing is already current on the CPU, so it is returned
        // without a costly read-back.
        if (!contains(r->gpu_region(), x, y)) {
            const Color c = r->get(x, y);
            // An opaque bitmap stores alpha 255, so its channels need no unpremultiplying and only
            // the top byte is forced.
            return r->transparency ? c.to_argb() : (c.raw_argb() | 0xFF000000u);
        }
    }
    // The block above has released its borrow, which leaves the bitmap free for the sync.
    bitmap.sync(renderer);
    auto r = bitmap.read();
    const Color c = r->get(x, y);
    return r->transparency ? c.to_argb() : (c.raw_argb() | 0xFF000000u);
}

// Returns the unpremultiplied colour with the alpha byte cleared, so a pixel outside the bitmap
// and a black one both read as 0. As in `get_pixel32`, the GPU is waited for only when it drew
// over this very pixel.
uint32_t get_pixel(render::RenderBackend* renderer, BitmapData bitmap, uint32_t x, uint32_t y) {
    {
        auto r = bitmap.read();
        if (x >= r->width || y >= r->height) return 0;
        if (!contains(r->gpu_region(), x, y)) return r->get(x, y).to_argb() & 0x00FFFFFFu;
    }
    bitmap.sync(renderer);
    return bitmap.read()->get(x, y).to_argb() & 0x00FFFFFFu;
}

void set_pixel(gc::Mutation& mc, render::RenderBackend* renderer, BitmapData bitmap, uint32_t x, uint32_t y,
               Color colour) {
    {
        auto r = bitmap.read();
        if (x >= r->width || y >= r->height) return;
    }
    auto w = writable(renderer, bitmap);
    Color& p = w->at(x, y);
    // The pixel keeps its alpha and only the colour changes: red 255 written over alpha 128 is
    // stored as 128. Over alpha 0 every channel becomes 0, so the colour is lost.
    const uint8_t a = w->transparency ? p.alpha() : 255;
    p = Color::rgba(colour.red(), colour.green(), colour.blue(), 0).premultiplied_with(a);
    w->set_cpu_dirty(mc, PixelRegion{x, y, x + 1, y + 1});
}

void set_pixel32(gc::Mutation& mc, render::RenderBackend* renderer, BitmapData bitmap, uint32_t x, uint32_t y,
                 uint32_t argb) {
    {
        // The bounds check and the quick write share one borrow, because this is called once per
        // pixel by scripts.
        auto w = bitmap.write();
        if (x >= w->width || y >= w->height) return;
        // Nothing drawn on the GPU is pending and the pixels are at full size: what
        // `writable` would do is already done.
        if (!w->is_gpu_modified() && w->pixels.size() == w->area()) {
            w->at(x, y) = Color::from_argb(argb, w->transparency);
            w->set_cpu_dirty(mc, PixelRegion{x, y, x + 1, y + 1});
            return;
        }
    }
    // Reached when GPU drawing is pending or the pixel vector is not at full size. The first
    // borrow ended with its block, so `writable` can take its own.
    auto w = writable(renderer, bitmap);
    w->at(x, y) = Color::from_argb(argb, w->transparency);
    w->set_cpu_dirty(mc, PixelRegion{x, y, x + 1, y + 1});
}

void fill_rect(gc::Mutation& mc, render::RenderBackend* renderer, BitmapData bitmap, int32_t x, int32_t y,
               int32_t width, int32_t height, uint32_t argb) {
    PixelRegion r;
    {
        auto b = bitmap.read();
        r = normalise_rect(x, y, width, height, b->width, b->height);
        if (r.is_empty()) return;
        if (r == b->whole()) {
            // Everything is overwritten: pending GPU drawing is dropped, not read.
            r = b->whole();
        }
    }
    // `width()` and `height()` borrow the bitmap themselves, so they are called before the
    // exclusive borrow below.
    const bool whole = r == PixelRegion::for_whole_size(bitmap.width(), bitmap.height());
    if (whole) {
        bitmap.cancel_gpu_sync();
    } else {
        // A partial fill keeps the pixels around it, so those must be read back first.
        bitmap.sync(renderer);
    }
    auto w = bitmap.write();
    w->restore_pixels();
    const Color c = Color::from_argb(argb, w->transparency);
    // The bitmap width is passed as the distance from one row to the next, since the filled rows
    // may be shorter than the bitmap's.
    simd::fill_rows(&w->at(r.x_min, r.y_min), r.width(), r.height(), w->width, c);
    w->set_cpu_dirty(mc, r);
}

void copy_pixels(gc::Mutation& mc, render::RenderBackend* renderer, BitmapData target, BitmapData source,
                 int32_t src_x, int32_t src_y, int32_t width, int32_t height, int32_t dest_x, int32_t dest_y,
                 bool merge_alpha) {
    auto regions = clip(source, target, src_x, src_y, width, height, dest_x, dest_y);
    if (!regions) return;
    // Copying a transparent source to an opaque target blends even when no merging was asked for,
    // as a plain copy would bring in alphas below 255.
    const bool blend = merge_alpha || (source.transparency() && !target.transparency());
    copy_on_cpu(mc, renderer, source, target, regions->first, regions->second, blend);
}

void copy_pixels_with_alpha_source(gc::Mutation& mc, render::RenderBackend* renderer, BitmapData target,
                                   BitmapData source, int32_t src_x, int32_t src_y, int32_t width,
                                   int32_t height, int32_t dest_x, int32_t dest_y, BitmapData alpha_bitmap,
                                   int32_t alpha_x, int32_t alpha_y, bool merge_alpha) {
    // The alpha would come from the very source pixel being copied, so the ordinary copy takes
    // over.
    if (alpha_bitmap == source && alpha_x == src_x && alpha_y == src_y) {
        copy_pixels(mc, renderer, target, source, src_x, src_y, width, height, dest_x, dest_y, merge_alpha);
        return;
    }
    // Also serves as the dirty region at the end. It may be larger than what is written, since
    // pixels without a source or alpha counterpart are skipped.
    const PixelRegion dest = normalise_rect(dest_x, dest_y, width, height, target.width(), target.height());
    if (width <= 0 || height <= 0 || dest.is_empty()) return;
    // Either bitmap may be the target itself, which is synced whole below and needs no sync of its
    // own region.
    if (source != target)
        source.sync_region(renderer,
                           normalise_rect(src_x, src_y, width, height, source.width(), source.height()));
    if (alpha_bitmap != target)
        alpha_bitmap.sync_region(renderer, normalise_rect(alpha_x, alpha_y, width, height,
                                                          alpha_bitmap.width(), alpha_bitmap.height()));
    target.sync(renderer);
    // The borrow lasts for this statement only, leaving the target free for the reads that follow.
    target.write()->restore_pixels();

    // The bitmaps are read by copying their pixel words when they are not the target.
    const auto snapshot = [&](BitmapData b) {
        auto r = b.read();
        return std::tuple<std::vector<Color>, uint32_t, uint32_t, bool>(r->pixels, r->width, r->height,
                                                                        r->transparency);
    };
    std::optional<std::tuple<std::vector<Color>, uint32_t, uint32_t, bool>> src_copy, alpha_copy;
    // An empty optional means that the bitmap is the target. Its pixels are then read through the
    // exclusive borrow, because a second borrow would be fatal.
    if (source != target) src_copy = snapshot(source);
    if (alpha_bitmap != target) alpha_copy = snapshot(alpha_bitmap);
    // Both flags are read before `t` is taken, since `transparency()` borrows the bitmap and
    // either one may be the target.
    const bool src_transparent = source.transparency();
    const bool alpha_transparent = alpha_bitmap.transparency();
    auto t = target.write();
    const bool target_transparent = t->transparency;
    // Returns false for a position outside the bitmap, which makes the loop leave that target
    // pixel as it was. Without a copy it reads the live target, including pixels written earlier
    // in the same loop.
    const auto pixel_of =
        [&](const std::optional<std::tuple<std::vector<Color>, uint32_t, uint32_t, bool>>& copy, int64_t x,
            int64_t y, Color& out) {
            const uint32_t bw = copy ? std::get<1>(*copy) : t->width;
            const uint32_t bh = copy ? std::get<2>(*copy) : t->height;
            if (x < 0 || y < 0 || x >= bw || y >= bh) return false;
            const size_t idx = static_cast<size_t>(y) * bw + static_cast<size_t>(x);
            out = copy ? std::get<0>(*copy)[idx] : t->pixels[idx];
            return true;
        };
    for (int64_t j = 0; j < height; ++j) {
        for (int64_t i = 0; i < width; ++i) {
            // The loop counters are 64 bits wide, so adding them to an offset near the int32 limit
            // cannot overflow.
            const int64_t tx = dest_x + i, ty = dest_y + j;
            if (tx < 0 || ty < 0 || tx >= t->width || ty >= t->height) continue;
            Color s;
            if (!pixel_of(src_copy, src_x + i, src_y + j, s)) continue;
            const uint8_t sa = src_transparent ? s.alpha() : 255;
            uint32_t a;
            if (alpha_transparent) {
                Color ap;
                if (!pixel_of(alpha_copy, alpha_x + i, alpha_y + j, ap)) continue;
                const uint32_t byte = ap.alpha();
                // The two alphas are multiplied with a shift by 8, so 128 with 255 gives 127. A
                // byte of 255 is handled apart because the shift would turn 255 with 255 into 254.
                a = src_transparent ? (byte == 255 ? sa : (byte * sa) >> 8) : byte;
            } else {
                // An opaque alpha bitmap contributes nothing, which leaves the source's own alpha.
                a = src_transparent ? sa : 255;
            }
            // Divides by the source alpha directly instead of using the table: channel 40 under
            // alpha 100 reads back as 102. Alpha 0 is answered first to avoid dividing by zero.
            const auto unmul = [&](uint8_t c) -> uint32_t {
                if (sa == 0) return 0;
                const double v = std::round(double(c) / (double(sa) / 255.0));
                return static_cast<uint32_t>(std::clamp(v, 0.0, 255.0));
            };
            const Color p =
                Color::rgba(premultiply_channel(unmul(s.red()), a), premultiply_channel(unmul(s.green()), a),
                            premultiply_channel(unmul(s.blue()), a), static_cast<uint8_t>(a));
            Color& d = t->at(static_cast<uint32_t>(tx), static_cast<uint32_t>(ty));
            if (merge_alpha || !target_transparent) {
                // With 256 as the base, alpha 0 keeps the old channel exactly (dc * 256 >> 8), and
                // alpha 255 leaves at most 255 >> 8, which is 0. The sum stays within a byte:
                // alpha 128 over 255 gives 128 + 127 = 255.
                const uint32_t inv = 256 - a;
                const auto ch = [&](uint8_t pc, uint8_t dc) {
                    return static_cast<uint8_t>(pc + ((dc * inv) >> 8));
                };
                d = Color::rgba(ch(p.red(), d.red()), ch(p.green(), d.green()), ch(p.blue(), d.blue()),
                                static_cast<uint8_t>(a + ((d.alpha() * inv) >> 8)));
            } else {
                d = p;
            }
        }
    }
    t->set_cpu_dirty(mc, dest);
}

void scroll(gc::Mutation& mc, render::RenderBackend* renderer, BitmapData bitmap, int32_t x, int32_t y) {
    uint32_t w, h;
    {
        auto r = bitmap.read();
        w = r->width;
        h = r->height;
    }
    if (x == 0 && y == 0) return;
    // A shift by the full width or height or more leaves the bitmap unchanged. The absolute value
    // is taken in 64 bits because that of INT32_MIN does not fit in 32.
    if (std::abs(int64_t{x}) >= w || std::abs(int64_t{y}) >= h) return;
    auto b = writable(renderer, bitmap);
    const uint32_t ax = static_cast<uint32_t>(std::abs(int64_t{x}));
    const uint32_t ay = static_cast<uint32_t>(std::abs(int64_t{y}));
    const uint32_t row_len = w - ax;
    // Moving right by 3 reads from column 0 and writes from column 3; moving left by 3 does the
    // reverse. The strip uncovered by the move keeps its old pixels.
    const uint32_t src_x = x >= 0 ? 0 : ax, dst_x = x >= 0 ? ax : 0;
    const uint32_t rows = h - ay;
    for (uint32_t k = 0; k < rows; ++k) {
        // Moving down copies the bottom row first, so that no row is overwritten before it has
        // been read: with 4 rows and y 1, rows 2, 1 and 0 go to 3, 2 and 1.
        const uint32_t j = y > 0 ? rows - 1 - k : k;  // source row index offset
        const uint32_t src_y = y >= 0 ? j : j + ay;
        const uint32_t dst_y = y >= 0 ? j + ay : j;
        // With y 0 the source and destination share one row and may overlap, which memcpy does not
        // allow.
        std::memmove(&b->at(dst_x, dst_y), &b->get(src_x, src_y), size_t{row_len} * sizeof(Color));
    }
    b->set_cpu_dirty(mc, b->whole());
}

bool flood_fill(gc::Mutation& mc, render::RenderBackend* renderer, BitmapData bitmap, uint32_t x, uint32_t y,
                uint32_t argb) {
    {
        auto r = bitmap.read();
        if (x >= r->width || y >= r->height) return false;
    }
    auto b = writable(renderer, bitmap);
    // Filling compares stored words, so colours that differ only before premultiplying are equal:
    // on a transparent bitmap every colour of alpha 0 is stored as 0.
    const Color fill = Color::from_argb(argb, b->transparency);
    const Color old = b->get(x, y);
    // Besides saving work, this lets the loop end: pixels are recognised as done by no longer
    // being equal to `old`.
    if (fill == old) return false;
    const uint32_t w = b->width, h = b->height;
    // Grows with each filled run, so that only the touched box is uploaded afterwards.
    PixelRegion box{x, y, x + 1, y + 1};
    // Seeds of runs still to fill; each run queues at most one seed per run of old
    // pixels above and below it.
    std::vector<std::pair<uint32_t, uint32_t>> work;
    work.emplace_back(x, y);
    // Queues the first pixel of each stretch of old colour between `l` and `r`. Pixels beyond
    // those ends are found later, when the seed's run is widened both ways.
    const auto queue_runs = [&](uint32_t l, uint32_t r, uint32_t row) {
        bool in_run = false;
        for (uint32_t i = l; i <= r; ++i) {
            const bool m = b->get(i, row) == old;
            if (m && !in_run) work.emplace_back(i, row);
            in_run = m;
        }
    };
    while (!work.empty()) {
        auto [px, py] = work.back();
        work.pop_back();
        // Another run may have filled this seed while it waited in the list.
        if (b->get(px, py) != old) continue;
        uint32_t l = px, r = px;
        while (l > 0 && b->get(l - 1, py) == old) --l;
        while (r + 1 < w && b->get(r + 1, py) == old) ++r;
        // The run is filled before its neighbouring rows are searched, so a later look back at
        // this row finds nothing left to queue from it.
        std::fill_n(&b->at(l, py), r - l + 1, fill);
        box.x_min = std::min(box.x_min, l);
        box.x_max = std::max(box.x_max, r + 1);
        box.y_min = std::min(box.y_min, py);
        box.y_max = std::max(box.y_max, py + 1);
        if (py > 0) queue_runs(l, r, py - 1);
        if (py + 1 < h) queue_runs(l, r, py + 1);
    }
    b->set_cpu_dirty(mc, box);
    return true;
}

std::expected<void, common::ByteArrayError> get_pixels_as_byte_array(render::RenderBackend* renderer,
                                                                     BitmapData bitmap, int32_t x, int32_t y,
                                                                     int32_t width, int32_t height,
                                                                     common::ByteArrayStorage& bytes) {
    PixelRegion r;
    {
        auto b = bitmap.read();
        r = normalise_rect(x, y, width, height, b->width, b->height);
    }
    // An empty rectangle is a success that writes nothing and leaves the position alone.
    if (r.is_empty()) return {};
    bitmap.sync_region(renderer, r);
    auto b = bitmap.read();
    // Only the pixels whose four bytes end within the 32-bit range are written; the
    // limit is checked before the array grows.
    const uint64_t total = uint64_t{r.width()} * r.height();
    const uint64_t pos = bytes.position();
    // Counts the whole pixels that still fit: at position MAX_LENGTH - 3 there is room for exactly
    // one, and one byte further for none. Testing first also keeps the unsigned subtraction from
    // wrapping.
    const uint64_t room = pos > common::ByteArrayStorage::MAX_LENGTH - 3
                              ? 0
                              : (common::ByteArrayStorage::MAX_LENGTH - pos + 1) / 4;
    const uint64_t n = std::min(total, room);
    const bool big = bytes.endian() == common::Endian::Big;
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(n * 4));
    uint64_t done = 0;
    for (uint32_t j = r.y_min; j < r.y_max && done < n; ++j) {
        for (uint32_t i = r.x_min; i < r.x_max && done < n; ++i, ++done) {
            const uint32_t argb = b->get(i, j).to_argb();
            // Each assignment keeps only the low byte of the shifted word.
            const uint8_t a = argb >> 24, rr = argb >> 16, g = argb >> 8, bb = argb;
            // The bytes are laid out by hand according to the array's own setting, so the
            // machine's byte order plays no part.
            if (big) {
                out.insert(out.end(), {a, rr, g, bb});
            } else {
                out.insert(out.end(), {bb, g, rr, a});
            }
        }
    }
    if (!out.empty()) {
        if (auto w = bytes.write_bytes(out); !w) return w;
    }
    // The pixels that fitted have been written by now, so the caller gets the error together with
    // a partly filled array.
    if (n < total) return std::unexpected(common::ByteArrayError::IndexOutOfBounds);
    return {};
}

std::expected<void, common::ByteArrayError> set_pixels_from_byte_array(
    gc::Mutation& mc, render::RenderBackend* renderer, BitmapData bitmap, int32_t x, int32_t y, int32_t width,
    int32_t height, common::ByteArrayStorage& bytes) {
    PixelRegion r;
    bool whole = false;
    {
        auto b = bitmap.read();
        r = normalise_rect(x, y, width, height, b->width, b->height);
        // Compared while the bitmap is borrowed, but acted on after the block, because cancelling
        // and syncing need it free.
        whole = r == b->whole();
    }
    // Every pixel is replaced: pending GPU drawing is dropped, not read back.
    if (whole) {
        bitmap.cancel_gpu_sync();
    } else {
        bitmap.sync(renderer);
    }
    auto w = bitmap.write();
    w->restore_pixels();
    if (r.is_empty()) return {};
    const bool transparent = w->transparency;
    for (uint32_t j = r.y_min; j < r.y_max; ++j) {
        for (uint32_t i = r.x_min; i < r.x_max; ++i) {
            auto word = bytes.read_u32();
            // Pixels already stored stay and are marked before the error is returned. For a region
            // starting at 0, 0 that fails at column 2 of row 1, this marks all of row 0 and then
            // columns 0 and 1 of row 1.
            if (!word) {
                // The rows before and this row up to the pixel that failed.
                if (j > r.y_min) w->set_cpu_dirty(mc, PixelRegion{r.x_min, r.y_min, r.x_max, j});
                if (i > r.x_min) w->set_cpu_dirty(mc, PixelRegion{r.x_min, j, i, j + 1});
                return std::unexpected(word.error());
            }
            // Each word is read as ARGB, and on an opaque bitmap its alpha byte is replaced by
            // 255.
            w->at(i, j) = Color::from_argb(*word, transparent);
        }
    }
    w->set_cpu_dirty(mc, r);
    return {};
}

// An empty rectangle gives an empty vector, while no value at all means that the memory could not
// be had.
std::optional<std::vector<uint32_t>> get_vector(render::RenderBackend* renderer, BitmapData bitmap, int32_t x,
                                                int32_t y, int32_t width, int32_t height) {
    PixelRegion r;
    {
        auto b = bitmap.read();
        r = normalise_rect(x, y, width, height, b->width, b->height);
    }
    std::vector<uint32_t> out;
    if (r.is_empty()) return out;
    const uint64_t count = uint64_t{r.width()} * r.height();
    // Reserving up front turns a failed allocation into a result for the caller. It also comes
    // before the sync, so a request that cannot be met costs no read-back.
    try {
        out.reserve(static_cast<size_t>(count));
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    } catch (const std::length_error&) {
        return std::nullopt;
    }
    bitmap.sync_region(renderer, r);
    auto b = bitmap.read();
    for (uint32_t j = r.y_min; j < r.y_max; ++j)
        for (uint32_t i = r.x_min; i < r.x_max; ++i) out.push_back(b->get(i, j).to_argb());
    return out;
}

// The region must already lie inside the bitmap and `argb` must hold a word for each of its pixels
// in row order. Neither is checked here.
void set_vector(gc::Mutation& mc, render::RenderBackend* renderer, BitmapData bitmap, PixelRegion region,
                std::span<const uint32_t> argb) {
    if (region.is_empty()) return;
    auto w = writable(renderer, bitmap);
    const bool transparent = w->transparency;
    size_t k = 0;
    for (uint32_t j = region.y_min; j < region.y_max; ++j)
        for (uint32_t i = region.x_min; i < region.x_max; ++i)
            w->at(i, j) = Color::from_argb(argb[k++], transparent);
    w->set_cpu_dirty(mc, region);
}

bool hit_test_point(render::RenderBackend* renderer, BitmapData bitmap, uint8_t threshold, int32_t x,
                    int32_t y) {
    {
        auto r = bitmap.read();
        if (x < 0 || y < 0 || uint32_t(x) >= r->width || uint32_t(y) >= r->height) return false;
    }
    bitmap.sync_region(renderer, PixelRegion{uint32_t(x), uint32_t(y), uint32_t(x) + 1, uint32_t(y) + 1});
    // A threshold of 0 is raised to 1, so a fully transparent pixel never counts as a hit.
    return bitmap.read()->get(uint32_t(x), uint32_t(y)).alpha() >= std::max<uint8_t>(threshold, 1);
}

// True as soon as one pixel in the clipped rectangle reaches the threshold. The threshold is used
// as given, so 0 is met by any pixel, unlike in `hit_test_point`.
bool hit_test_rectangle(render::RenderBackend* renderer, BitmapData bitmap, uint8_t threshold, int32_t x,
                        int32_t y, int32_t width, int32_t height) {
    const PixelRegion r = normalise_rect(x, y, width, height, bitmap.width(), bitmap.height());
    if (r.is_empty()) return false;
    bitmap.sync_region(renderer, r);
    auto b = bitmap.read();
    for (uint32_t j = r.y_min; j < r.y_max; ++j)
        for (uint32_t i = r.x_min; i < r.x_max; ++i)
            if (b->get(i, j).alpha() >= threshold) return true;
    return false;
}

bool hit_test_bitmapdata(render::RenderBackend* renderer, BitmapData first, int32_t x1, int32_t y1,
                         uint8_t threshold1, BitmapData second, int32_t x2, int32_t y2, uint8_t threshold2) {
    // Offset of the second bitmap from the first, in 64 bits because two int32 positions can
    // differ by more than int32 holds.
    const int64_t dx = int64_t{x2} - x1, dy = int64_t{y2} - y1;
    const int64_t w1 = first.width(), h1 = first.height(), w2 = second.width(), h2 = second.height();
    // The overlap starts inside the first bitmap when the second lies to its right, and inside the
    // second otherwise. With widths 10 and 8, an offset of 6 starts at column 6 of the first and
    // is 4 wide; an offset of -3 starts at column 3 of the second and is 5 wide.
    const int64_t fx = std::max<int64_t>(dx, 0), sx = std::max<int64_t>(-dx, 0);
    const int64_t fy = std::max<int64_t>(dy, 0), sy = std::max<int64_t>(-dy, 0);
    const int64_t w = dx >= 0 ? std::min(w1 - dx, w2) : std::min(dx + w2, w1);
    const int64_t h = dy >= 0 ? std::min(h1 - dy, h2) : std::min(dy + h2, h1);
    if (w <= 0 || h <= 0) return false;
    // Only the overlap is read back from each bitmap, and both syncs are done before either borrow
    // is held.
    first.sync_region(renderer, PixelRegion{uint32_t(fx), uint32_t(fy), uint32_t(fx + w), uint32_t(fy + h)});
    second.sync_region(renderer, PixelRegion{uint32_t(sx), uint32_t(sy), uint32_t(sx + w), uint32_t(sy + h)});
    auto a = first.read();
    std::optional<BitmapData::Ref> other;
    if (second != first) other.emplace(second.gc().get());
    // If both handles name one bitmap, the borrow already held serves for both sides.
    const BitmapRawData& b = other ? **other : *a;
    for (int64_t j = 0; j < h; ++j)
        for (int64_t i = 0; i < w; ++i)
            if (a->get(uint32_t(fx + i), uint32_t(fy + j)).alpha() >= threshold1 &&
                b.get(uint32_t(sx + i), uint32_t(sy + j)).alpha() >= threshold2)
                return true;
    return false;
}

IntRect color_bounds_rect(render::RenderBackend* renderer, BitmapData bitmap, bool find_color, uint32_t mask,
                          uint32_t argb) {
    bitmap.sync(renderer);
    auto b = bitmap.read();
    // The colour is brought into stored, premultiplied form once, so that pixels can be compared
    // without unpremultiplying each of them.
    const uint32_t colour = Color::from_argb(argb, b->transparency).raw_argb();
    // On an opaque bitmap the search colour has alpha 255. A mask without the alpha bits would
    // strip them from the pixel alone, and the two could never be equal.
    if (!b->transparency) mask |= 0xFF000000u;
    // The minimums start at the largest value and the maximums at 0, so the first match sets all
    // four. The maximums are exclusive, which makes the size a plain difference.
    uint32_t x0 = UINT32_MAX, y0 = UINT32_MAX, x1 = 0, y1 = 0;
    bool any = false;
    for (uint32_t j = 0; j < b->height; ++j)
        for (uint32_t i = 0; i < b->width; ++i) {
            // With `find_color` false the test is reversed, and the result encloses the pixels
            // that do not match.
            if (((b->get(i, j).raw_argb() & mask) == colour) != find_color) continue;
            any = true;
            x0 = std::min(x0, i);
            y0 = std::min(y0, j);
            x1 = std::max(x1, i + 1);
            y1 = std::max(y1, j + 1);
        }
    if (!any) return {};
    return IntRect{int32_t(x0), int32_t(y0), int32_t(x1 - x0), int32_t(y1 - y0)};
}

// ---- colour and channel operations ----

std::optional<ThresholdOperation> threshold_operation_from_wstr(wstr::WStr text) {
    static constexpr std::pair<const char*, ThresholdOperation> NAMES[] = {
        {"==", ThresholdOperation::Equals},     {"!=", ThresholdOperation::NotEquals},
        {"<", ThresholdOperation::LessThan},    {"<=", ThresholdOperation::LessThanOrEquals},
        {">", ThresholdOperation::GreaterThan}, {">=", ThresholdOperation::GreaterThanOrEquals},
    };
    // The text must match a name exactly; anything else gives no operation.
    for (const auto& [name, op] : NAMES)
        if (wstr::str_eq(text, wstr::WStr(name))) return op;
    return std::nullopt;
}

// The words are compared as unsigned numbers, so in an unmasked ARGB value alpha weighs most, then
// red, green and blue.
bool threshold_matches(ThresholdOperation op, uint32_t v, uint32_t t) {
    switch (op) {
        case ThresholdOperation::Equals: return v == t;
        case ThresholdOperation::NotEquals: return v != t;
        case ThresholdOperation::LessThan: return v < t;
        case ThresholdOperation::LessThanOrEquals: return v <= t;
        case ThresholdOperation::GreaterThan: return v > t;
        case ThresholdOperation::GreaterThanOrEquals: return v >= t;
    }
    return false;
}

void color_transform(gc::Mutation& mc, render::RenderBackend* renderer, BitmapData bitmap, uint32_t x_min,
                     uint32_t y_min, uint32_t x_max, uint32_t y_max, const swf::ColorTransform& ct) {
    // Leaving here, before `writable`, means that such a transform causes neither a read-back nor
    // an upload.
    if (ct.r_multiply.get() == 256 && ct.g_multiply.get() == 256 && ct.b_multiply.get() == 256 &&
        ct.a_multiply.get() >= 256 && ct.r_add == 0 && ct.g_add == 0 && ct.b_add == 0 && ct.a_add == 0)
        return;
    PixelRegion r;
    {
        auto b = bitmap.read();
        // The corners come in unsigned, so only the upper limits need clamping. Corners beyond the
        // bitmap collapse into an empty region.
        r = PixelRegion{std::min(x_min, b->width), std::min(y_min, b->height), std::min(x_max, b->width),
                        std::min(y_max, b->height)};
    }
    if (r.is_empty()) return;
    auto b = writable(renderer, bitmap);
    const bool transparent = b->transparency;
    simd::color_transform_rows(&b->at(r.x_min, r.y_min), r.width(), r.height(), b->width, ct, transparent);
    b->set_cpu_dirty(mc, r);
}

namespace {
// The ARGB bit offset of a single channel flag, or -1.
int channel_shift(uint32_t flag) {
    // Flags 1, 2, 4 and 8 select red, green, blue and alpha. A combination such as 3 is no single
    // channel and gives -1.
    switch (flag) {
        case 1: return 16;
        case 2: return 8;
        case 4: return 0;
        case 8: return 24;
        default: return -1;
    }
}
}  // namespace

void copy_channel(gc::Mutation& mc, render::RenderBackend* renderer, BitmapData target, int32_t dest_x,
                  int32_t dest_y, int32_t src_x, int32_t src_y, int32_t width, int32_t height,
                  BitmapData source, uint32_t source_channel, uint32_t dest_channel) {
    auto regions = clip(source, target, src_x, src_y, width, height, dest_x, dest_y);
    if (!regions) return;
    const int ss = channel_shift(source_channel), ds = channel_shift(dest_channel);
    const bool transparent = target.transparency();
    // Works on unpremultiplied ARGB so that replacing one channel leaves the others' colour values
    // in place; `from_argb` then stores them under the possibly new alpha.
    for_each_pair(renderer, source, target, regions->first, regions->second, [&](Color s, Color& d) {
        uint32_t argb = d.to_argb();
        // Without a single destination channel the pixel keeps its own value. Without a single
        // source channel the destination channel becomes 0.
        if (ds >= 0) {
            const uint32_t v = ss >= 0 ? (s.to_argb() >> ss) & 0xFF : 0;
            argb = (argb & ~(0xFFu << ds)) | (v << ds);
        }
        d = Color::from_argb(argb, transparent);
    });
    // `for_each_pair` has given up its borrows by now, so the target can be borrowed again to
    // record the change.
    target.write()->set_cpu_dirty(mc, regions->second);
}

void merge(gc::Mutation& mc, render::RenderBackend* renderer, BitmapData target, BitmapData source,
           int32_t src_x, int32_t src_y, int32_t width, int32_t height, int32_t dest_x, int32_t dest_y,
           int32_t red_mult, int32_t green_mult, int32_t blue_mult, int32_t alpha_mult) {
    auto regions = clip(source, target, src_x, src_y, width, height, dest_x, dest_y);
    if (!regions) return;
    // Clamping to 0 to 256 keeps both weights, m and 256 - m, from going negative and the mixed
    // channel within a byte.
    const uint32_t mr = std::clamp(red_mult, 0, 256), mg = std::clamp(green_mult, 0, 256);
    const uint32_t mb = std::clamp(blue_mult, 0, 256), ma = std::clamp(alpha_mult, 0, 256);
    const bool transparent = target.transparency();
    for_each_pair(renderer, source, target, regions->first, regions->second, [&](Color s, Color& d) {
        // Colours are mixed unpremultiplied, each channel with its own weight, and then stored
        // under the mixed alpha. A weight of 128 turns 200 and 100 into (25600 + 12800) >> 8 =
        // 150.
        const Color su = s.unmultiplied(), du = d.unmultiplied();
        const uint32_t a = transparent ? (ma * s.alpha() + (256 - ma) * d.alpha()) >> 8 : 255;
        const auto ch = [](uint32_t m, uint8_t sc, uint8_t dc) { return (m * sc + (256 - m) * dc) >> 8; };
        d = Color::rgba(premultiply_channel(ch(mr, su.red(), du.red()), a),
                        premultiply_channel(ch(mg, su.green(), du.green()), a),
                        premultiply_channel(ch(mb, su.blue(), du.blue()), a), static_cast<uint8_t>(a));
    });
    target.write()->set_cpu_dirty(mc, regions->second);
}

void palette_map(gc::Mutation& mc, render::RenderBackend* renderer, BitmapData target, BitmapData source,
                 int32_t src_x, int32_t src_y, int32_t width, int32_t height, int32_t dest_x, int32_t dest_y,
                 const std::array<uint32_t, 256>& red, const std::array<uint32_t, 256>& green,
                 const std::array<uint32_t, 256>& blue, const std::array<uint32_t, 256>& alpha) {
    auto regions = clip(source, target, src_x, src_y, width, height, dest_x, dest_y);
    if (!regions) return;
    for_each_pair(renderer, source, target, regions->first, regions->second, [&](Color s, Color& d) {
        const Color u = s.unmultiplied();
        // Each table supplies a whole ARGB word, so one source channel can feed several target
        // channels. The words are added, not combined by bits: 0x80 + 0x80 in blue carries into
        // green, and overflow past 32 bits wraps.
        const uint32_t v = red[u.red()] + green[u.green()] + blue[u.blue()] + alpha[s.alpha()];
        d = Color::from_argb(v, true);
    });
    target.write()->set_cpu_dirty(mc, regions->second);
}

uint32_t threshold(gc::Mutation& mc, render::RenderBackend* renderer, BitmapData target, BitmapData source,
                   int32_t src_x, int32_t src_y, int32_t width, int32_t height, int32_t dest_x,
                   int32_t dest_y, ThresholdOperation operation, uint32_t threshold_value, uint32_t colour,
                   uint32_t mask, bool copy_source) {
    auto regions = clip(source, target, src_x, src_y, width, height, dest_x, dest_y);
    if (!regions) return 0;
    const Color pass = Color::from_argb(colour, true);
    // Pixel and threshold are reduced by the same mask, so bits outside it never decide the
    // result.
    const uint32_t t = threshold_value & mask;
    uint32_t count = 0;
    // Two different bitmaps can be borrowed side by side and handled a row at a time. One bitmap
    // used for both goes through `for_each_pair`, which needs a single borrow.
    if (source != target) {
        const auto [src, dst] = *regions;
        source.sync_region(renderer, src);
        target.sync(renderer);
        {
            auto s = source.read();
            auto d = target.write();
            d->restore_pixels();
            // The operation is cast straight to `simd::Op`, so the two enums must keep the same
            // values in the same order.
            for (uint32_t j = 0; j < src.height(); ++j)
                count += simd::threshold_row(
                    &s->get(src.x_min, src.y_min + j), &d->at(dst.x_min, dst.y_min + j), src.width(),
                    static_cast<simd::Op>(operation), threshold_value, mask, pass, copy_source);
        }
        target.write()->set_cpu_dirty(mc, dst);
        return count;
    }
    for_each_pair(renderer, source, target, regions->first, regions->second, [&](Color s, Color& d) {
        // The comparison uses the stored, premultiplied channels. The count covers passing pixels
        // only, not those copied because of `copy_source`.
        if (threshold_matches(operation, s.raw_argb() & mask, t)) {
            d = pass;
            ++count;
        } else if (copy_source) {
            d = s;
        }
    });
    target.write()->set_cpu_dirty(mc, regions->second);
    return count;
}

std::optional<BitmapData> compare(gc::Mutation& mc, render::RenderBackend* renderer, BitmapData first,
                                  BitmapData second) {
    // Both syncs precede the reads, since the comparison covers every pixel.
    first.sync(renderer);
    second.sync(renderer);
    std::vector<Color> result;
    uint32_t w, h;
    bool differs = false;
    {
        auto a = first.read();
        std::optional<BitmapData::Ref> other;
        if (second != first) other.emplace(second.gc().get());
        const BitmapRawData& b = other ? **other : *a;
        w = a->width;
        h = a->height;
        // Pixels are paired by index, so positions correspond only when both bitmaps have the same
        // width. The shorter vector sets the limit, and the result takes the first bitmap's size.
        const size_t n = std::min(a->pixels.size(), b.pixels.size());
        // Starts as transparent black, which is how equal pixels appear in the result.
        result.assign(a->area(), Color());
        for (size_t k = 0; k < n; ++k) {
            const Color p = a->pixels[k].unmultiplied(), q = b.pixels[k].unmultiplied();
            if (p == q) continue;
            differs = true;
            // The colours agree and only alpha differs. The difference goes into all four
            // channels, which is premultiplied white at that alpha, and it wraps: 0x10 less 0x20
            // gives 0xF0.
            if ((p.value & 0xFFFFFFu) == (q.value & 0xFFFFFFu)) {
                const uint8_t d = static_cast<uint8_t>(p.alpha() - q.alpha());
                result[k] = Color::rgba(d, d, d, d);
            } else {
                result[k] = Color::rgba(static_cast<uint8_t>(p.red() - q.red()),
                                        static_cast<uint8_t>(p.green() - q.green()),
                                        static_cast<uint8_t>(p.blue() - q.blue()), 255);
            }
        }
    }
    // No value means that no compared pixel differed, and no bitmap is created.
    if (!differs) return std::nullopt;
    return BitmapData::new_with_pixels(mc, w, h, true, std::move(result));
}

void noise(gc::Mutation& mc, BitmapData bitmap, int32_t seed, uint8_t low, uint8_t high, uint8_t channels,
           bool grayscale) {
    // Every pixel is about to be replaced, so pending GPU drawing is dropped instead of read back.
    bitmap.cancel_gpu_sync();
    auto b = bitmap.write();
    b->restore_pixels();
    // Zero would stay zero under the multiplication below, so seeds of 0 or less are mapped to 1 -
    // seed: 0 starts from 1 and -5 from 6. The 64-bit step also covers INT32_MIN.
    uint64_t state = seed > 0 ? uint64_t(seed) : uint64_t(1 - int64_t{seed});
    const auto draw = [&]() {
        // A multiplicative (Lehmer) generator modulo 2^31 - 1; 64 bits are needed for the product.
        // From state 1 the first draw is 16807.
        state = (state * 16807) % 2147483647;
        return state;
    };
    // Number of values from `low` to `high`, both included: 10 to 20 gives 11. If `low` is larger
    // the range wraps around 255: 250 to 5 gives 12 values, 250 to 255 and then 0 to 5.
    const uint32_t n = uint32_t(uint8_t(high - low)) + 1;
    const auto value = [&](uint64_t x) { return static_cast<uint8_t>((low + x % n) % 256); };
    const bool alpha_drawn = channels >= 8 && b->transparency;
    for (Color& p : b->pixels) {
        uint8_t r = 0, g = 0, bl = 0, a = 255;
        if (grayscale) {
            r = g = bl = value(draw());
        } else {
            // Channels are drawn in the order red, green, blue, alpha, and unselected ones use up
            // no draw. Changing this order would change the picture a given seed produces.
            if (channels & 1) r = value(draw());
            if (channels & 2) g = value(draw());
            if (channels & 4) bl = value(draw());
        }
        if (alpha_drawn) a = value(draw());
        // The drawn channels count as unpremultiplied, so they are scaled by the drawn alpha
        // before being stored.
        p = Color::rgba(r, g, bl, 0).premultiplied_with(a);
    }
    b->set_cpu_dirty(mc, b->whole());
}

int32_t pixel_dissolve(gc::Mutation& mc, render::RenderBackend* renderer, BitmapData target,
                       BitmapData source, int32_t src_x, int32_t src_y, int32_t width, int32_t height,
                       int32_t dest_x, int32_t dest_y, int32_t seed, int32_t num_pixels, uint32_t fill_argb) {
    if (width < 1 || height < 1) return 0;
    auto regions = clip(source, target, src_x, src_y, width, height, dest_x, dest_y);
    if (!regions) return 0;
    const auto [src, dst] = *regions;
    const bool same = source == target;
    if (!same) source.sync_region(renderer, src);
    target.sync(renderer);
    const uint32_t rw = dst.width();
    const uint64_t area = uint64_t{rw} * dst.height();
    // Limited to the region's area, and a negative request counts as none.
    const uint64_t count = num_pixels <= 0 ? 0 : std::min<uint64_t>(area, uint64_t(num_pixels));
    {
        std::optional<BitmapData::Ref> s;
        if (!same) s.emplace(source.gc().get());
        auto t = target.write();
        t->restore_pixels();
        const Color fill = Color::from_argb(fill_argb, t->transparency);
        // Between two bitmaps the source pixel is copied; within a single one the fill colour is
        // written instead. The positions are relative to the clipped regions.
        const auto put = [&](uint64_t i, uint64_t j) {
            Color& d = t->at(dst.x_min + uint32_t(i), dst.y_min + uint32_t(j));
            d = same ? fill : (*s)->get(src.x_min + uint32_t(i), src.y_min + uint32_t(j));
        };
        // The sequence below accepts only positions above 0, so the first pixel is written here,
        // on every call and even when the count is 0.
        put(0, 0);
        // Finds enough bits to number every pixel, then rounds up to an even count so that they
        // split into two equal halves: an area of 10 needs 4 bits and an area of 5 needs 3, raised
        // to 4. H is then 16 for both.
        uint32_t bits = 1;
        if (area >= 3) bits = 64 - static_cast<uint32_t>(__builtin_clzll(area - 1));
        bits += bits & 1;
        const int64_t H = int64_t{1} << std::min<uint32_t>(bits, 62);
        const uint32_t half = bits / 2;
        const int64_t low = (int64_t{1} << half) - 1;
        int64_t c = int64_t{seed} % H;
        seed = static_cast<int32_t>(c);
        if (count > 0) {
            // With one pixel there is no position both above 0 and below the area, so the search
            // would find nothing.
            if (area == 1) {
                for (uint64_t k = 0; k < count; ++k) put(0, 0);
            } else {
                for (uint64_t k = 0; k < count; ++k) {
                    bool found = false;
                    // Numbers at or beyond the area are passed over until one fits. The bound of a
                    // little over one full cycle of `c` guarantees an end.
                    for (int64_t step = 0; step < H + 2; ++step) {
                        c = (c + 1) % H;
                        const int64_t L = c & low;
                        // Scrambles the counter without collisions: the low half stays and the
                        // high half is XORed with a value made from the low half alone. With H 16,
                        // counter 5 gives 13, which an area of 10 skips, and counter 6 gives 2,
                        // which is used.
                        const int64_t J = L | (((c >> half) ^ ((L * L + 1) & low)) << half);
                        if (J > 0 && uint64_t(J) < area) {
                            // The position number becomes column and row by the region's width:
                            // number 7 in a region 5 wide is column 2 of row 1.
                            put(uint64_t(J) % rw, uint64_t(J) / rw);
                            found = true;
                            break;
                        }
                    }
                    if (!found) break;
                }
            }
            // Returned to the caller, so that passing it to the next call continues the sequence
            // after the last pixel written.
            seed = static_cast<int32_t>(c);
        }
        t->set_cpu_dirty(mc, dst);
    }
    return seed;
}

}  // namespace vindle::bitmap
