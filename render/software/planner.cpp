/*
 * Turns bitmap cache entries and frame command lists into redraw plans, so that work is spent on
 * the tiles that may have changed. The main path is plan_entries: it orders the entries so that a
 * bitmap comes before those that draw it, records what each one draws, compares that with the
 * record kept on the bitmap, and picks copies, parts, bands, a whole redraw or no job. State
 * carries over between calls in each bitmap's drawn record and version. Versions must move on
 * before a later entry is recorded, because SoftBounds reads them while the record is built.
 */
#include "render/software/planner.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include <fmt/format.h>

#include "base/log.hpp"
#include "render/software/bitmap/soft_bitmap.hpp"
#include "render/software/drawn_record.hpp"
#include "render/software/raster/shape.hpp"
#include "render/software/shapes.hpp"

namespace vindle::render_software {

namespace {

// Coordinates are clamped to this before the cast to int32_t, since casting a double that is out
// of range is undefined behaviour.
constexpr double LIMIT = 1073741824.0;  // 2^30
const damage::Rect EVERYWHERE{-(1 << 30), -(1 << 30), 1 << 30, 1 << 30};

// Bounding box that starts inverted, so the first point added sets all four sides. One non-finite
// point marks the box bad for good, and rect() then answers EVERYWHERE: a box too large costs
// extra drawing, while one too small would leave stale pixels.
struct Box {
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    bool bad = false;
    void add(double x, double y) {
        if (!std::isfinite(x) || !std::isfinite(y)) {
            bad = true;
            return;
        }
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    }
    // Also true when each point added was non-finite, so a caller that skips empty boxes has to
    // look at `bad` as well.
    bool empty() const { return !(x0 <= x1 && y0 <= y1); }
    // Widened by `margin` pixels, rounded outwards and clamped to ±2^30.
    damage::Rect rect(double margin) const {
        if (bad) return EVERYWHERE;
        auto c = [](double v) { return static_cast<int32_t>(std::clamp(v, -LIMIT, LIMIT)); };
        return {c(std::floor(x0 - margin)), c(std::floor(y0 - margin)), c(std::ceil(x1 + margin)),
                c(std::ceil(y1 + margin))};
    }
};

// The corners of (x0, y0, x1, y1) under the matrix, in pixels.
void add_mapped(Box& box, const render::Matrix& m, double x0, double y0, double x1, double y1) {
    // Translation is held in twentieths of a pixel, while a to d are plain factors. All four
    // corners are added because under rotation or skew any of them may be the extreme one: with a
    // = 0, b = 1, c = -1, d = 0 and no translation, the box 0,0 to 10,4 covers x from -4 to 0 and
    // y from 0 to 10.
    const double tx = m.tx.get() / 20.0, ty = m.ty.get() / 20.0;
    const double xs[2] = {x0, x1}, ys[2] = {y0, y1};
    for (double x : xs)
        for (double y : ys) box.add(m.a * x + m.c * y + tx, m.b * x + m.d * y + ty);
}

bool filters_equal(const render::Filter& a, const render::Filter& b) {
    // The typed get calls below read both filters as the kind of `a`, so kinds must match first.
    if (a.kind() != b.kind()) return false;
    if (a.kind() == render::FilterKind::DisplacementMapFilter) {
        const auto& x = *a.get<render::FilterKind::DisplacementMapFilter>();
        const auto& y = *b.get<render::FilterKind::DisplacementMapFilter>();
        // Two absent maps count as equal. The handles are dereferenced only when both are present.
        const bool maps = x.map_bitmap.has_value() == y.map_bitmap.has_value() &&
                          (!x.map_bitmap || *x.map_bitmap == *y.map_bitmap);
        return maps && x.color == y.color && x.component_x == y.component_x &&
               x.component_y == y.component_y && x.map_point == y.map_point && x.mode == y.mode &&
               x.scale_x == y.scale_x && x.scale_y == y.scale_y && x.viewscale_x == y.viewscale_x &&
               x.viewscale_y == y.viewscale_y;
    }
    using K = render::FilterKind;
    switch (a.kind()) {
        case K::BevelFilter: return *a.get<K::BevelFilter>() == *b.get<K::BevelFilter>();
        case K::BlurFilter: return *a.get<K::BlurFilter>() == *b.get<K::BlurFilter>();
        case K::ColorMatrixFilter: return *a.get<K::ColorMatrixFilter>() == *b.get<K::ColorMatrixFilter>();
        case K::ConvolutionFilter: return *a.get<K::ConvolutionFilter>() == *b.get<K::ConvolutionFilter>();
        case K::DropShadowFilter: return *a.get<K::DropShadowFilter>() == *b.get<K::DropShadowFilter>();
        case K::GlowFilter: return *a.get<K::GlowFilter>() == *b.get<K::GlowFilter>();
        case K::GradientBevelFilter:
            return *a.get<K::GradientBevelFilter>() == *b.get<K::GradientBevelFilter>();
        case K::GradientGlowFilter: return *a.get<K::GradientGlowFilter>() == *b.get<K::GradientGlowFilter>();
        case K::ShaderFilter: return *a.get<K::ShaderFilter>() == *b.get<K::ShaderFilter>();
        // A kind not listed counts as different even from itself, which makes plan_entries redraw
        // the entry whole instead of keeping old pixels.
        default: return false;
    }
}

// Compares position by position, so the same filters in another order count as a change. Two empty
// lists are equal.
bool same_filters(const std::vector<render::Filter>& a, const std::vector<render::Filter>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!filters_equal(a[i], b[i])) return false;
    return true;
}

// Converts exclusive right and bottom edges to a width and height, cutting off what lies left of
// or above zero: x from -5 to 10 becomes x = 0 with width 10. An empty rectangle gets size 0 by 0.
PartRect to_part(const damage::Rect& r) {
    if (r.is_empty())
        return {static_cast<uint32_t>(std::max(r.x_min, 0)), static_cast<uint32_t>(std::max(r.y_min, 0)), 0,
                0};
    const int32_t x = std::max(r.x_min, 0), y = std::max(r.y_min, 0);
    return {static_cast<uint32_t>(x), static_cast<uint32_t>(y),
            static_cast<uint32_t>(std::max(r.x_max - x, 0)), static_cast<uint32_t>(std::max(r.y_max - y, 0))};
}

// Reports each bitmap the list draws, going down into both sides of an alpha mask and into blends,
// so that a dependency nested at any depth still counts in in_drawing_order.
void walk_drawn(const render::CommandList& list,
                const std::function<void(const render::BitmapHandle&)>& on_bitmap) {
    for (const auto& c : list.commands) {
        if (const auto* rb = std::get_if<render::RenderBitmap>(&c.value)) {
            on_bitmap(rb->bitmap);
        } else if (const auto* s3 = std::get_if<render::RenderStage3D>(&c.value)) {
            on_bitmap(s3->bitmap);
        } else if (const auto* am = std::get_if<render::RenderAlphaMask>(&c.value)) {
            walk_drawn(am->maskee_commands, on_bitmap);
            walk_drawn(am->mask_commands, on_bitmap);
        } else if (const auto* bl = std::get_if<render::Blend>(&c.value)) {
            walk_drawn(bl->commands, on_bitmap);
        }
    }
}

}  // namespace

damage::Drawn SoftBounds::leaf(const render::Command& command) {
    damage::Drawn d;
    if (const auto* rb = std::get_if<render::RenderBitmap>(&command.value)) {
        Box box;
        add_mapped(box, rb->transform.matrix, 0, 0, rb->region.width(), rb->region.height());
        d.work = {1, 4, true};
        // The version goes into the record so that new pixels under the same handle show up as a
        // difference although the command itself is the same. It is set before the return for an
        // empty region.
        d.version = as_soft(rb->bitmap).version.load();
        if (rb->region.is_empty()) return d;
        d.bounds = box.rect(1.0);
    } else if (const auto* rs = std::get_if<render::RenderShape>(&command.value)) {
        const auto* shape = shape_data_of(rs->shape.impl());
        const auto& m = rs->transform.matrix;
        d.work = {1, 0, false};
        if (shape == nullptr) return d;
        Box box;
        double margin = 1.0;
        // Largest number of pixels one unit of shape space can span along either axis, and at
        // least 1. With a = 2, d = 3 and no skew it is 3.
        const double norm = std::max({1.0, std::abs(double{m.a}) + std::abs(double{m.c}),
                                      std::abs(double{m.b}) + std::abs(double{m.d})});
        for (const auto& item : shape->items) {
            if (const auto* f = std::get_if<FillItem>(&item)) {
                add_mapped(box, m, f->bounds[0], f->bounds[1], f->bounds[2], f->bounds[3]);
                d.work.indices += static_cast<uint32_t>(f->path.verbs().size());
            } else {
                const auto& s = std::get<StrokeItem>(item);
                const auto& b = s.path.bounds();
                add_mapped(box, m, b.x0, b.y0, b.x1, b.y1);
                // A non-finite stroke width is taken as one pixel. A finite one is scaled by
                // `norm` and kept at one pixel or more; if the product overflows, LIMIT stands in,
                // and rect() clamps the result.
                double width = std::isfinite(s.width) ? std::max(1.0, s.width * norm) : 1.0;
                if (!std::isfinite(width)) width = LIMIT;
                // A miter join may reach out by its limit times half the width. Other joins use
                // 1.5, a little over the 1.414 half-widths to the corner of a square. For a scaled
                // width of 12, a miter limit of 4 gives a margin of 12 / 2 * 4 + 2 = 26, any other
                // join 12 / 2 * 1.5 + 2 = 11. The largest margin found is applied to the box of
                // the whole shape, fills included.
                const double limit = s.join.kind == raster::Join::Kind::Miter
                                         ? std::max(1.0, double{s.join.miter_limit})
                                         : 1.5;
                margin = std::max(margin, width / 2.0 * limit + 2.0);
                d.work.indices += static_cast<uint32_t>(s.path.verbs().size());
            }
        }
        // Nothing measurable was added, so bounds stay unset. A bad box goes on, because rect()
        // turns it into EVERYWHERE.
        if (box.empty() && !box.bad) return d;
        d.bounds = box.rect(margin);
    } else if (const auto* dr = std::get_if<render::DrawRect>(&command.value)) {
        Box box;
        // The matrix carries position and size: the rectangle drawn is the unit square mapped
        // through it. Lines work the same way from the segment (0,0) to (1,0).
        add_mapped(box, dr->matrix, 0, 0, 1, 1);
        d.work = {1, 4, false};
        d.bounds = box.rect(1.0);
    } else if (const auto* dl = std::get_if<render::DrawLine>(&command.value)) {
        Box box;
        add_mapped(box, dl->matrix, 0, 0, 1, 0);
        d.work = {1, 4, false};
        d.bounds = box.rect(2.0);
    } else if (const auto* dlr = std::get_if<render::DrawLineRect>(&command.value)) {
        Box box;
        add_mapped(box, dlr->matrix, 0, 0, 1, 1);
        d.work = {1, 8, false};
        d.bounds = box.rect(2.0);
    } else if (const auto* s3 = std::get_if<render::RenderStage3D>(&command.value)) {
        d.version = as_soft(s3->bitmap).version.load();
    }
    return d;
}

damage::BlendDrawn SoftBounds::blend(const render::Blend& blend, std::optional<damage::Rect> children) {
    damage::BlendDrawn d;
    d.bounds = children;
    const auto* mode = blend.mode.as_builtin();
    // For a mode that is not built in, and for Alpha and Erase, the children's box is not used as
    // a limit. EVERYWHERE makes tile_parts hand the blend to each tile instead.
    if (mode == nullptr || *mode == swf::BlendMode::Alpha || *mode == swf::BlendMode::Erase)
        d.bounds = EVERYWHERE;
    return d;
}

// Reads the versions of the drawn bitmaps at the moment of the call, so any of them redrawn in the
// same pass must have its new version by then.
damage::DrawnFrame record_of(const render::CommandList& commands, uint32_t width, uint32_t height,
                             bool is_opaque) {
    SoftBounds bounds;
    return damage::DrawnFrame(commands, bounds, width, height, is_opaque);
}

// Gives each entry a level one above the highest level among the earlier entries it draws, then
// sorts by level. If B draws A and D draws B, the list A, B, C, D gets levels 0, 1, 0, 2 and comes
// out as A, C, B, D with levels 0, 0, 1, 2. No entry of a level draws another of the same level.
Ordered in_drawing_order(std::vector<render::BitmapCacheEntry> entries) {
    Ordered out;
    const size_t n = entries.size();
    out.levels.assign(n, 0);
    if (n <= 1) {
        out.entries = std::move(entries);
        return out;
    }
    std::unordered_map<const void*, size_t> index;
    // For a handle listed twice the later position wins, so an entry between the two that draws it
    // counts as a forward reference.
    for (size_t i = 0; i < n; ++i) index[entries[i].handle.identity()] = i;
    bool forward = false;
    for (size_t i = 0; i < n && !forward; ++i) {
        walk_drawn(entries[i].commands, [&](const render::BitmapHandle& b) {
            auto it = index.find(b.identity());
            if (it == index.end()) return;
            const size_t j = it->second;
            // Levels of earlier entries are final here because i only grows. An entry that draws
            // itself (j == i) adds no dependency.
            if (j < i)
                out.levels[i] = std::max(out.levels[i], out.levels[j] + 1);
            else if (j > i)
                forward = true;
        });
    }
    // An entry draws one that comes later, so list order is kept as it was. Giving each entry a
    // level of its own keeps them all apart, and `real` tells plan_entries not to compare records.
    if (forward) {
        for (size_t i = 0; i < n; ++i) out.levels[i] = i;
        out.real = false;
        out.entries = std::move(entries);
        return out;
    }
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = i;
    // The stable sort keeps the given order within a level.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return out.levels[a] < out.levels[b]; });
    // Collected apart because out.levels is still indexed by the old positions while the loop
    // reads it.
    std::vector<size_t> levels;
    for (size_t i : order) {
        out.entries.push_back(std::move(entries[i]));
        levels.push_back(out.levels[i]);
    }
    out.levels = std::move(levels);
    return out;
}

// Returns the tiles touched by the rectangles, each once, row by row from left to right, cut to
// the frame at the right and bottom. Rectangles wholly outside the frame add nothing.
std::vector<damage::Rect> tiles_of(const std::vector<damage::Rect>& rects, uint32_t width, uint32_t height) {
    const int64_t w = std::min<int64_t>(width, INT32_MAX), h = std::min<int64_t>(height, INT32_MAX);
    const int64_t cols = (w + TILE_WIDTH - 1) / TILE_WIDTH, rows = (h + TILE_HEIGHT - 1) / TILE_HEIGHT;
    // Rows of chosen columns: a tile may be claimed by several rectangles.
    std::vector<std::vector<std::pair<int64_t, int64_t>>> spans(static_cast<size_t>(rows));
    for (const auto& r : rects) {
        const int64_t x0 = std::max<int64_t>(r.x_min, 0), y0 = std::max<int64_t>(r.y_min, 0);
        const int64_t x1 = std::min<int64_t>(r.x_max, w), y1 = std::min<int64_t>(r.y_max, h);
        if (x0 >= x1 || y0 >= y1) continue;
        // The right and bottom edges are exclusive, hence the - 1: a rectangle that ends exactly
        // on a tile border does not claim the tile beyond it.
        for (int64_t row = y0 / TILE_HEIGHT; row <= (y1 - 1) / TILE_HEIGHT; ++row)
            spans[static_cast<size_t>(row)].emplace_back(x0 / TILE_WIDTH, (x1 - 1) / TILE_WIDTH);
    }
    std::vector<damage::Rect> out;
    for (int64_t row = 0; row < rows; ++row) {
        auto& s = spans[static_cast<size_t>(row)];
        if (s.empty()) continue;
        // Sorted by first column, so `next` is enough to drop repeats: spans 0..2 and 1..4 give
        // columns 0, 1, 2 and then 3, 4. A repeated tile would be drawn twice.
        std::sort(s.begin(), s.end());
        int64_t next = 0;  // first column not yet given out in this row
        for (const auto& [c0, c1] : s) {
            for (int64_t col = std::max(c0, next); col <= c1 && col < cols; ++col) {
                const int64_t x = col * TILE_WIDTH, y = row * TILE_HEIGHT;
                out.push_back({static_cast<int32_t>(x), static_cast<int32_t>(y),
                               static_cast<int32_t>(std::min<int64_t>(x + TILE_WIDTH, w)),
                               static_cast<int32_t>(std::min<int64_t>(y + TILE_HEIGHT, h))});
            }
            next = std::max(next, c1 + 1);
        }
    }
    return out;
}

// Gives each tile its own copy of the commands that may touch it. Commands are appended in list
// order, so what is painted on top stays on top within a tile.
std::vector<Part> tile_parts(const std::vector<std::optional<damage::Rect>>& bounds,
                             const render::CommandList& commands, const std::vector<damage::Rect>& rects,
                             uint32_t width, uint32_t height) {
    const std::vector<damage::Rect> tiles = tiles_of(rects, width, height);
    std::vector<Part> parts(tiles.size());
    for (size_t t = 0; t < tiles.size(); ++t) parts[t].rect = to_part(tiles[t]);
    // Bounds are matched to commands by index. If the counts differ, or a command has no bounds,
    // it goes to every tile, which costs time but loses nothing.
    const bool matched = bounds.size() == commands.commands.size();
    for (size_t i = 0; i < commands.commands.size(); ++i) {
        const std::optional<damage::Rect>* b = matched && bounds[i] ? &bounds[i] : nullptr;
        for (size_t t = 0; t < tiles.size(); ++t)
            if (b == nullptr || (*b)->overlaps(tiles[t]))
                parts[t].commands.commands.push_back(commands.commands[i]);
    }
    return parts;
}

Plan whole_plan(const damage::DrawnFrame& record, render::CommandList commands, uint32_t width,
                uint32_t height) {
    // A frame that fits in one tile gains nothing from splitting, and one with a side above 65535
    // is beyond the strip rasterizer. Past this check both sides also fit in int32_t.
    if ((width <= TILE_WIDTH && height <= TILE_HEIGHT) || width > MAX_STRIP_SIDE || height > MAX_STRIP_SIDE)
        return plan::Whole{std::move(commands)};
    const std::vector<damage::Rect> all{{0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)}};
    return plan::Parts{tile_parts(record.bounds, commands, all, width, height), true};
}

// Like whole_plan, but for a cached bitmap, with the size taken from the bitmap itself. When it
// returns Bands it has emptied entry.commands, so anything that needs the commands, such as
// building the record, has to come first, and the entry may be moved into a job only afterwards.
EntryPlan whole_entry(render::BitmapCacheEntry& entry, const damage::DrawnFrame& record) {
    const auto [w, h] = as_soft(entry.handle).size();
    if ((w <= TILE_WIDTH && h <= TILE_HEIGHT) || w > MAX_STRIP_SIDE || h > MAX_STRIP_SIDE)
        return entry_plan::Whole{};
    const std::vector<damage::Rect> all{{0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)}};
    auto parts = tile_parts(record.bounds, entry.commands, all, w, h);
    entry.commands = render::CommandList();
    return entry_plan::Bands{std::move(parts)};
}

// Carries changed rectangles of `bitmap` over to where this list draws them, in the pixels of the
// list's target. The result may overlap or repeat, which tiles_of tolerates.
std::vector<damage::Rect> drawn_rects(const render::CommandList& commands, const render::BitmapHandle& bitmap,
                                      const std::vector<damage::Rect>& rects) {
    std::vector<damage::Rect> out;
    for (const auto& c : commands.commands) {
        if (const auto* rb = std::get_if<render::RenderBitmap>(&c.value)) {
            if (!(rb->bitmap == bitmap)) continue;
            const auto& reg = rb->region;
            const damage::Rect region{static_cast<int32_t>(std::min<uint32_t>(reg.x_min, INT32_MAX)),
                                      static_cast<int32_t>(std::min<uint32_t>(reg.y_min, INT32_MAX)),
                                      static_cast<int32_t>(std::min<uint32_t>(reg.x_max, INT32_MAX)),
                                      static_cast<int32_t>(std::min<uint32_t>(reg.y_max, INT32_MAX))};
            for (const auto& r : rects) {
                if (!r.overlaps(region)) continue;
                const auto o = r.intersection(region);
                Box box;
                // The region's top left corner is drawn at the matrix origin, so the overlap is
                // taken relative to it. For a region starting at x = 10, a change covering 0 to 15
                // overlaps in 10 to 15, or 0 to 5 locally; a translation of 200 (10 pixels) puts
                // it at 10 to 15, widened to 8 to 17.
                add_mapped(box, rb->transform.matrix, double(o.x_min) - region.x_min,
                           double(o.y_min) - region.y_min, double(o.x_max) - region.x_min,
                           double(o.y_max) - region.y_min);
                out.push_back(box.rect(2.0));
            }
        } else if (const auto* am = std::get_if<render::RenderAlphaMask>(&c.value)) {
            auto a = drawn_rects(am->maskee_commands, bitmap, rects);
            auto b = drawn_rects(am->mask_commands, bitmap, rects);
            out.insert(out.end(), a.begin(), a.end());
            out.insert(out.end(), b.begin(), b.end());
        } else if (const auto* bl = std::get_if<render::Blend>(&c.value)) {
            auto a = drawn_rects(bl->commands, bitmap, rects);
            out.insert(out.end(), a.begin(), a.end());
        }
    }
    return out;
}

// True when the entry amounts to plain pixel copies. A premultiplied pixel laid over transparent
// black with no colour change comes out as it was, so this needs an empty background, no filters,
// unit scale and whole-pixel positions, and no two destinations that overlap.
bool is_copies(const render::BitmapCacheEntry& entry) {
    if (!entry.filters.empty() || entry.clear != render::Color{0, 0, 0, 0} || entry.commands.empty())
        return false;
    const auto [tw, th] = as_soft(entry.handle).size();
    std::vector<damage::Rect> placed;
    for (const auto& c : entry.commands.commands) {
        const auto* rb = std::get_if<render::RenderBitmap>(&c.value);
        if (rb == nullptr || rb->smoothing || rb->transform.perspective_projection) return false;
        const auto& m = rb->transform.matrix;
        if (m.a != 1.0f || m.d != 1.0f || m.b != 0.0f || m.c != 0.0f) return false;
        const int32_t tx = m.tx.get(), ty = m.ty.get();
        // 20 units make a pixel: 200 is pixel 10, while 210 falls on a half pixel and is refused.
        if (tx < 0 || ty < 0 || tx % 20 != 0 || ty % 20 != 0) return false;
        if (!rb->transform.color_transform.is_identity()) return false;
        const auto [sw, sh] = as_soft(rb->bitmap).size();
        const auto& r = rb->region;
        // The region has to lie inside the source, and below, its destination inside the target,
        // so that a copy never runs past either buffer.
        if (r.x_min > r.x_max || r.y_min > r.y_max || r.x_max > sw || r.y_max > sh) return false;
        const int64_t dx = tx / 20, dy = ty / 20;
        // Summed in 64 bits, so a large offset plus a large width cannot wrap and pass the test.
        if (dx + r.width() > tw || dy + r.height() > th) return false;
        const damage::Rect dest{static_cast<int32_t>(dx), static_cast<int32_t>(dy),
                                static_cast<int32_t>(dx + r.width()), static_cast<int32_t>(dy + r.height())};
        for (const auto& p : placed)
            if (p.overlaps(dest)) return false;
        placed.push_back(dest);
    }
    return true;
}

EntryPlans plan_entries(std::vector<render::BitmapCacheEntry> entries, bool tracking, bool strips) {
    EntryPlans out;
    Ordered ordered = in_drawing_order(std::move(entries));
    for (size_t k = 0; k < ordered.entries.size(); ++k) {
        render::BitmapCacheEntry& entry = ordered.entries[k];
        SoftBitmap& bitmap = as_soft(entry.handle);
        const auto [w, h] = bitmap.size();
        // Stores the record for the next call to compare with. Storing null forgets it, so the
        // next comparison finds nothing and the bitmap is redrawn whole.
        auto set_record = [&](std::unique_ptr<DrawnRecord> r) {
            std::lock_guard lock(bitmap.drawn_lock);
            bitmap.drawn = std::move(r);
        };
        if (is_copies(entry)) {
            set_record(nullptr);
            // A fresh version makes the records of entries that draw this bitmap differ from their
            // previous ones.
            bitmap.version.store(next_version());
            out.entries.push_back(JobEntry{std::move(entry), entry_plan::Copies{}, ordered.levels[k]});
            continue;
        }
        // With a forward reference an entry would be recorded before the bitmap it draws gets its
        // new version, so comparing records would miss that change. Records are dropped and
        // everything is redrawn.
        if (!tracking || !ordered.real) {
            set_record(nullptr);
            bitmap.version.store(next_version());
            if (!strips) {
                out.entries.push_back(JobEntry{std::move(entry), entry_plan::Whole{}, ordered.levels[k]});
                continue;
            }
            // Used only for the bounds that sort commands into tiles, and not kept.
            auto record = record_of(entry.commands, w, h, opaque(entry.clear));
            EntryPlan p = whole_entry(entry, record);
            out.entries.push_back(JobEntry{std::move(entry), std::move(p), ordered.levels[k]});
            continue;
        }
        auto record = std::make_unique<DrawnRecord>();
        // Built before the commands are moved out of the entry by whole_entry or into the job.
        record->frame = record_of(entry.commands, w, h, opaque(entry.clear));
        record->size = {w, h};
        record->clear = entry.clear;
        record->filters = entry.filters;
        std::unique_ptr<DrawnRecord> previous;
        {
            std::lock_guard lock(bitmap.drawn_lock);
            // Moved out under the lock, which leaves the bitmap without a record; each path below
            // stores the new one.
            previous = std::move(bitmap.drawn);
        }
        enum class Outcome { Unchanged, Parts, Whole } outcome = Outcome::Whole;
        std::vector<damage::Rect> rects;
        // Without a comparable record, or after a change of size or clear colour, the outcome
        // stays Whole.
        if (previous && previous->size == std::make_pair(w, h) && previous->clear == entry.clear) {
            damage::Damage dmg = damage::DrawnFrame::damage(previous->frame, record->frame);
            if (dmg.rects)
                for (const auto& [bm, changed] : out.changed) {
                    auto more = drawn_rects(entry.commands, bm, changed);
                    dmg.rects->insert(dmg.rects->end(), more.begin(), more.end());
                }
            const bool filters_same = same_filters(previous->filters, entry.filters);
            const damage::Redraw redraw = dmg.redraw_in(w, h, 8);
            if (!filters_same) {
                outcome = Outcome::Whole;
            } else if (redraw.is_nothing()) {
                outcome = Outcome::Unchanged;
            } else if (const auto* regions = redraw.regions()) {
                // A filter such as a blur makes a pixel depend on its neighbours, so a change can
                // show outside the damaged area. Only entries without filters are redrawn in
                // parts.
                outcome = entry.filters.empty() ? Outcome::Parts : Outcome::Whole;
                rects = *regions;
            }
        }
        // No job is made and the version stays, so entries that draw this bitmap can be found
        // unchanged as well.
        if (outcome == Outcome::Unchanged) {
            set_record(std::move(record));
            continue;
        }
        if (outcome == Outcome::Parts) {
            // The bounds are read before the record is given away, and the handle is copied into
            // out.changed before the entry is moved into the job. The version is left alone so
            // that later entries redraw only the areas listed there.
            auto parts = tile_parts(record->frame.bounds, entry.commands, rects, w, h);
            set_record(std::move(record));
            out.changed.emplace_back(entry.handle, rects);
            out.entries.push_back(
                JobEntry{std::move(entry), entry_plan::Parts{std::move(parts)}, ordered.levels[k]});
            continue;
        }
        EntryPlan p = whole_entry(entry, record->frame);
        set_record(std::move(record));
        bitmap.version.store(next_version());
        out.entries.push_back(JobEntry{std::move(entry), std::move(p), ordered.levels[k]});
    }
    return out;
}

}  // namespace vindle::render_software
