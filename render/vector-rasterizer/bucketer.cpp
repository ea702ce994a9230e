/*
 * Sorts a recorded tree of fills and layers into one command list per 4-pixel-high row of a
 * viewport. reset must come first, since it sets the viewport, the row count and the base clip box
 * that later steps read. bucket_commands then walks the tree, recursing through nested layers, and
 * sends strips, filled gaps and rectangles to the rows they touch. Layers open in a row only when
 * needed and close innermost first, so the layer stack, clip stack and row lists stay in step.
 * make_regions separately cuts a pixel buffer into bands of the same height.
 */
#include "render/vector-rasterizer/bucketer.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/fatal.hpp"

namespace vindle::tarnstrip_cpu {

// Width in pixels of a depth bucket. push_fill divides by a quarter of it, so it must be at least
// 4, and a multiple of 4 keeps bucket edges on tile edges.
uint16_t BUCKET_WIDTH = 128;

std::string Span::debug_text() const { return fmt::format("Span {{ x: {}, width: {} }}", x, width); }

std::string BucketRange::debug_text() const {
    return fmt::format("BucketRange {{ start: {}, end: {} }}", start, end);
}

std::string DepthState::debug_text() const {
    return fmt::format("DepthState {{ bounds: {}, max_draw_id: {} }}",
                       bounds ? "Some(" + bounds->debug_text() + ")" : std::string("None"), max_draw_id);
}

namespace {

// Takes 32-bit arguments so that the sum of two 16-bit values cannot wrap before it is clamped to
// 65535.
uint16_t sat_add(uint32_t a, uint32_t b) { return static_cast<uint16_t>(std::min<uint32_t>(a + b, 65535)); }
uint16_t sat_sub(uint16_t a, uint16_t b) { return a > b ? static_cast<uint16_t>(a - b) : 0; }

// Rounds up to a whole 4-pixel tile, so 5 gives 8 and 8 stays 8. Without the clamp, 65533 would
// round to 65536 and wrap to 0.
uint16_t round_up4(uint16_t v) {
    if (v > 65532 && v % 4 != 0) return 65532;  // cannot be rounded: clamp to the last whole tile
    return static_cast<uint16_t>((v + 3u) & ~3u);
}

// Returns the smallest span covering both inputs, including any hole between them: {8, 4} and {20,
// 8} give {8, 20}. With no old span the new one is taken as it is.
Span widen(const std::optional<Span>& old, Span s) {
    if (!old) return s;
    uint32_t nx = std::min(old->x, s.x);
    uint32_t ne = std::max<uint32_t>(sat_add(old->x, old->width), sat_add(s.x, s.width));
    return {static_cast<uint16_t>(nx), static_cast<uint16_t>(ne > nx ? ne - nx : 0)};
}

BBox intersect(BBox a, BBox b) {
    BBox r{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
    if (r.x1 < r.x0) r.x1 = r.x0;
    if (r.y1 < r.y0) r.y1 = r.y0;
    return r;
}

}  // namespace

// The regions hold raw pointers into target at 4 bytes per pixel, so target must outlive them. An
// offset outside the target leaves out empty.
void make_regions(std::span<uint8_t> target, uint16_t tw, uint16_t th, uint16_t width, uint16_t height,
                  uint16_t x_off, uint16_t y_off, size_t band_limit, std::vector<Region>& out) {
    out.clear();
    uint16_t rw = x_off < tw ? std::min<uint16_t>(tw - x_off, width) : 0;
    uint16_t rh = y_off < th ? std::min<uint16_t>(th - y_off, height) : 0;
    if (rw == 0 || rh == 0) return;
    size_t stride = static_cast<size_t>(tw) * 4;
    // Checked once for the last row used, which covers the row pointers computed below.
    if (stride * (static_cast<size_t>(y_off) + rh) > target.size()) vindle::fatal("mid > len");
    // A partial last band still gets a region: a height of 10 makes three bands of 4, 4 and 2
    // rows, unless band_limit is lower.
    size_t bands = std::min<size_t>((rh + 3u) / 4u, band_limit);
    for (size_t i = 0; i < bands; ++i) {
        Region r;
        r.index = i;
        r.width = rw;
        r.height = static_cast<uint16_t>(std::min<size_t>(4, rh - 4 * i));
        for (uint16_t k = 0; k < r.height; ++k)
            r.rows[k] = target.data() + (y_off + 4 * i + k) * stride + static_cast<size_t>(x_off) * 4;
        out.push_back(r);
    }
}

// Grows the viewport outward to whole tiles: {5, 3, 13, 9} becomes {4, 0, 16, 12}, which gives
// three live rows. An empty box gives none.
void CommandBucketer::reset(BBox b) {
    uint16_t x0 = b.x0 & ~3u, y0 = b.y0 & ~3u;
    uint16_t x1, y1;
    if (b.x0 >= b.x1 || b.y0 >= b.y1) {
        x1 = x0;
        y1 = y0;
    } else {
        x1 = round_up4(b.x1);
        y1 = round_up4(b.y1);
    }
    live_rows = y1 > y0 ? (y1 - y0) / 4u : 0;
    // rows never shrinks, so row lists keep their storage between uses. Entries past live_rows may
    // hold old commands, which is why indexes are checked against live_rows and not rows.size().
    if (rows.size() < live_rows) rows.resize(live_rows);
    for (size_t i = 0; i < live_rows; ++i) {
        RowState& r = rows[i];
        r.render_cmds.clear();
        r.depth_cmds.clear();
        r.layer_stack.clear();
        r.layer_depth = 0;
        r.depth = {};
    }
    paint_fill_attrs.clear();
    layer_fill_attrs.clear();
    filter_paints.clear();
    for (ActiveLayer& l : active_layers) {
        l.occupied_rows.clear();
        occupied_rows_pool.push_back(std::move(l.occupied_rows));
    }
    active_layers.clear();
    occupied_rows_bool_scratch.assign(live_rows, 0);
    next_draw_id = 1;
    viewport = {x0, y0, x1, y1};
    clip_bboxes.clear();
    // Clip boxes are relative to the viewport origin, so the base box starts at 0, 0. It stays at
    // the bottom of the stack for every later intersection.
    clip_bboxes.push_back({0, 0, static_cast<uint16_t>(x1 - x0), static_cast<uint16_t>(y1 - y0)});
}

// Brings one row up to date with active_layers, outermost first. layer_depth counts how many of
// them the row has already opened, so each layer adds the row to its occupied_rows once.
void CommandBucketer::open_pending_layers(size_t row) {
    RowState& r = rows[row];
    while (r.layer_depth < active_layers.size()) {
        ActiveLayer& l = active_layers[r.layer_depth];
        r.render_cmds.push_back(RenderCmd::push_buf());
        // Remembers the push command by index, because render_cmds may reallocate as it grows. The
        // span starts empty and is written back into that command when the layer closes.
        r.layer_stack.push_back({r.render_cmds.size() - 1, std::nullopt});
        ++r.layer_depth;
        l.occupied_rows.push_back(static_cast<uint32_t>(row));
    }
}

// Widens only the innermost layer open in the row, so pending layers must be opened before this is
// called.
void CommandBucketer::widen_top(size_t row, Span s) {
    RowState& r = rows[row];
    if (!r.layer_stack.empty()) r.layer_stack.back().span = widen(r.layer_stack.back().span, s);
}

void CommandBucketer::push_fill(size_t row, uint16_t x, uint16_t width, uint32_t attrs_idx, bool opaque,
                                uint32_t draw_id) {
    open_layers_in(row);
    RowState& r = rows[row];
    // Inlined: a rectangle of many bands comes here once per band.
    auto paint_fill = [&](uint16_t px, uint16_t pw) __attribute__((always_inline)) {
        if (!r.layer_stack.empty()) widen_top(row, {px, pw});
        r.render_cmds.push_back(RenderCmd::paint_fill({px, pw}, 0, attrs_idx));
    };
    // Depth fills are kept for opaque paint in a row with no open layer. Anything else goes to the
    // ordered command list.
    if (!opaque || r.layer_depth != 0) {
        paint_fill(x, width);
        return;
    }
    // Whole depth buckets inside the span take depth fills; the head and tail
    // around them (whole tiles, or pixels for a rectangle's pixel span) are
    // plain fills.
    const uint32_t B = BUCKET_WIDTH / 4u;
    const uint32_t end = sat_add(x, width);
    uint32_t m = (x + 3u) / 4u;  // first tile wholly inside
    uint32_t u = end / 4u;       // end of the last tile wholly inside
    // Rounds the start up and the end down to whole buckets. With 128-pixel buckets, x 100 and
    // width 500 give tiles 32 to 128: a head of 28 pixels at 100, buckets 1 to 4 (end excluded) as
    // one depth fill, and a tail of 88 pixels at 512. If no whole bucket fits, the span stays one
    // plain fill.
    uint32_t A = (m + B - 1) / B * B;
    uint32_t E = u / B * B;
    if (A < E) {
        if (A * 4 > x) paint_fill(x, static_cast<uint16_t>(A * 4 - x));
        BucketRange br{static_cast<uint16_t>(A / B), static_cast<uint16_t>(u / B)};
        r.depth_cmds.push_back({br, attrs_idx});
        uint32_t bw = B * 4;
        Span ds{static_cast<uint16_t>(std::min<uint32_t>(bw * br.start, 65535)),
                static_cast<uint16_t>(std::min<uint32_t>(bw * (br.end - br.start), 65535))};
        // The bounds and the highest draw id summarise the row's depth fills, so both must be
        // updated with each one added.
        r.depth.bounds = widen(r.depth.bounds, ds);
        r.depth.max_draw_id = std::max(r.depth.max_draw_id, draw_id);
        if (end > E * 4) paint_fill(static_cast<uint16_t>(E * 4), static_cast<uint16_t>(end - E * 4));
    } else {
        paint_fill(x, width);
    }
}

void CommandBucketer::push_rect_bands(const RecordedFill& f, uint32_t attrs_idx, bool opaque,
                                      uint32_t draw_id) {
    // The same clipping as walk_strips, on pixel columns instead of tiles.
    const BBox clip = clip_bboxes.back();
    if (clip.empty()) return;
    const uint32_t vty = viewport.y0 / 4u;
    const uint32_t cty0 = sat_add(clip.y0, viewport.y0) / 4u, cty1 = sat_add(clip.y1, viewport.y0) / 4u;
    // The clip box is moved back to absolute pixels to match the rectangle. With the viewport at x
    // 4, a clip of 0..12 covers 4..16, so a rectangle from 6 to 30 is cut to 6..16 and pushed as x
    // 2, width 10.
    const uint32_t cx0 = sat_add(clip.x0, viewport.x0), cx1 = sat_add(clip.x1, viewport.x0);
    const uint32_t x0 = std::max<uint32_t>(f.rect_x0, cx0), x1 = std::min<uint32_t>(f.rect_x1, cx1);
    if (x0 >= x1) return;
    const uint32_t b1 = std::min<uint32_t>(f.rect_band1, cty1);
    for (uint32_t band = std::max<uint32_t>(f.rect_band0, cty0); band < b1; ++band) {
        const size_t row = band - vty;
        if (row >= live_rows) vindle::fatal("band index outside the live rows");
        push_fill(row, static_cast<uint16_t>(x0 - viewport.x0), static_cast<uint16_t>(x1 - x0), attrs_idx,
                  opaque, draw_id);
    }
}

// Calls piece for the part of each strip inside the current clip and gap for filled stretches
// between strips. The strips must be ordered by y, because the loop stops at the first band below
// the clip.
template <class PieceFn, class GapFn>
void CommandBucketer::walk_strips(std::span<const Strip> strips, uint32_t start, uint32_t end,
                                  PieceFn&& piece, GapFn&& gap) {
    const BBox clip = clip_bboxes.back();
    if (clip.empty()) return;
    const uint32_t vtx = viewport.x0 / 4u, vty = viewport.y0 / 4u;
    const uint32_t ctx0 = sat_add(clip.x0, viewport.x0) / 4u, cty0 = sat_add(clip.y0, viewport.y0) / 4u;
    const uint32_t ctx1 = sat_add(clip.x1, viewport.x0) / 4u, cty1 = sat_add(clip.y1, viewport.y0) / 4u;
    // The last strip in the range only ends the one before it and is not drawn itself. Ranges with
    // fewer than two strips yield nothing.
    for (uint32_t i = start; i + 1 < end; ++i) {
        const Strip& s = strips[i];
        const Strip& nx = strips[i + 1];
        uint32_t band = s.y / 4u;
        if (band < cty0) continue;
        if (band >= cty1) break;
        size_t row = band - vty;
        if (row >= live_rows) vindle::fatal("band index outside the live rows");
        uint32_t t0 = s.x / 4u;
        // A strip stores no width. It follows from the distance to the next strip's alpha index,
        // at 16 values per 4x4 tile: indexes 32 and 64 mean two tiles.
        uint32_t t1 = t0 + (nx.alpha_idx() - s.alpha_idx()) / 16u;
        uint32_t c0 = std::max(t0, ctx0), c1 = std::min(t1, ctx1);
        if (c0 < c1) {
            // Tiles clipped off on the left must skip their alpha values too: with index 32 and
            // one tile cut, the result is 32 + 16 + 1 = 49. The added 1 keeps 0 free for fills
            // without alpha values.
            piece(row, Span{static_cast<uint16_t>((c0 - vtx) * 4), static_cast<uint16_t>((c1 - c0) * 4)},
                  s.alpha_idx() + 16 * (c0 - t0) + 1);
        }
        // The next strip carries the flag for the gap to its left, which counts only if both
        // strips share a band.
        if (nx.y == s.y && nx.fill_gap()) {
            uint32_t g0 = std::max(t1, ctx0), g1 = std::min<uint32_t>(nx.x / 4u, ctx1);
            if (g0 < g1)
                gap(row, Span{static_cast<uint16_t>((g0 - vtx) * 4), static_cast<uint16_t>((g1 - g0) * 4)});
        }
    }
}

// Must be paired with close_layer. A clip box is pushed only for a layer with a clip, and
// close_layer pops one under the same condition.
void CommandBucketer::push_layer(const RecordedLayer& L) {
    if (clip_bboxes.empty()) vindle::fatal("bucketer has no clip box");
    if (L.clip) {
        BBox b{};
        if (L.clip->bbox) {
            const BBox& cb = *L.clip->bbox;
            b = {sat_sub(cb.x0, viewport.x0), sat_sub(cb.y0, viewport.y0), sat_sub(cb.x1, viewport.x0),
                 sat_sub(cb.y1, viewport.y0)};
        }
        clip_bboxes.push_back(intersect(b, clip_bboxes.back()));
    }
    const BBox cur = clip_bboxes.back();
    ActiveLayer a;
    a.mask = L.mask;
    a.blend_mode = L.blend_mode;
    a.opacity = L.opacity;
    a.clip = L.clip;
    // Used by close_layer as the fill span when the layer has no clip of its own.
    a.span = cur.empty() ? Span{cur.x0, 0} : Span{cur.x0, static_cast<uint16_t>(cur.x1 - cur.x0)};
    if (!occupied_rows_pool.empty()) {
        a.occupied_rows = std::move(occupied_rows_pool.back());
        occupied_rows_pool.pop_back();
    }
    active_layers.push_back(std::move(a));
    uint8_t op = L.blend_mode.compose;
    // Compose codes 0, 1, 5, 6, 7 and 10 open the layer at once in every row its clip box touches,
    // even if nothing is drawn there. For the others a row opens on its first draw, and
    // close_layer skips rows that never opened.
    if (op <= 10 && ((0x4E3u >> op) & 1u) && !cur.empty()) {
        size_t r0 = cur.y0 / 4u, r1 = std::min<size_t>((cur.y1 + 3u) / 4u, live_rows);
        for (size_t r = r0; r < r1; ++r) open_layers_in(r);
    }
}

void CommandBucketer::close_layer(std::span<const Strip> strips) {
    if (active_layers.empty()) vindle::fatal("no active layer to close");
    ActiveLayer& a = active_layers.back();
    uint32_t draw_id = next_draw_id++;
    // Relies on the closing layer being on top of the row's stack, which holds because inner
    // layers have already closed. push must not be used after the push_back below, which can move
    // the commands.
    auto finish_row = [&](uint32_t row) {
        RowState& r = rows[row];
        RowLayerState st = r.layer_stack.back();
        r.layer_stack.pop_back();
        RenderCmd& push = r.render_cmds[st.push_cmd_idx];
        if (push.kind != RenderCmd::Kind::PushBuf)
            vindle::fatal(
                "internal error: entered unreachable code: layer stack must point to a PushBuf command");
        push.has_span = st.span.has_value();
        if (st.span) push.fill.span = *st.span;
        r.render_cmds.push_back(RenderCmd::pop_buf());
        --r.layer_depth;
        occupied_rows_bool_scratch[row] = 0;
    };
    if (a.clip) {
        layer_fill_attrs.push_back({a.blend_mode, a.opacity, a.mask, draw_id, a.clip->thread_idx});
        auto attrs = static_cast<uint32_t>(layer_fill_attrs.size() - 1);
        // Popped before the walk, since walk_strips reads the top box: the layer's strips are
        // clipped by the enclosing box.
        clip_bboxes.pop_back();
        // Marks the rows that opened this layer so the callbacks can test a row directly.
        // finish_row clears each mark, leaving the flags zero for the next layer.
        for (uint32_t row : a.occupied_rows) occupied_rows_bool_scratch[row] = 1;
        walk_strips(
            strips, a.clip->strip_start, a.clip->strip_end,
            [&](size_t row, Span s, uint32_t alpha) {
                if (!occupied_rows_bool_scratch[row]) return;
                widen_top(row, s);
                rows[row].render_cmds.push_back(RenderCmd::layer_fill(s, alpha, attrs));
            },
            [&](size_t row, Span s) {
                if (!occupied_rows_bool_scratch[row]) return;
                widen_top(row, s);
                rows[row].render_cmds.push_back(RenderCmd::layer_fill(s, 0, attrs));
            });
        // Rows are finished only after the walk, because one row can receive several layer fills
        // and all must come before its pop command.
        for (uint32_t row : a.occupied_rows) finish_row(row);
    } else {
        layer_fill_attrs.push_back({a.blend_mode, a.opacity, a.mask, draw_id, 0});
        auto attrs = static_cast<uint32_t>(layer_fill_attrs.size() - 1);
        for (uint32_t row : a.occupied_rows) {
            widen_top(row, a.span);
            rows[row].render_cmds.push_back(RenderCmd::layer_fill(a.span, 0, attrs));
            finish_row(row);
        }
    }
    // Hands the emptied vector back to the pool so that a later push_layer can reuse its storage.
    a.occupied_rows.clear();
    occupied_rows_pool.push_back(std::move(a.occupied_rows));
    active_layers.pop_back();
}

// Handles nodes in order, which fixes the draw ids. A Fills node covers fills a up to but not
// including b; any other node uses a as a layer index.
void CommandBucketer::bucket_commands(std::span<const Node> nodes, std::span<const RecordedFill> fills,
                                      std::span<const RecordedLayer> layers, std::span<const Strip> strips,
                                      std::span<const EncodedPaint> encoded, const FilterContext& filters) {
    for (const Node& node : nodes) {
        if (node.tag == Node::Tag::Fills) {
            for (uint32_t fi = node.a; fi < node.b; ++fi) {
                const RecordedFill& f = fills[fi];
                uint32_t draw_id = next_draw_id++;
                const bool rect = f.rect_band1 > f.rect_band0;
                // A fill may consist of strips, a rectangle or both. One with neither is skipped
                // but has still used up a draw id.
                if (f.strip_start >= f.strip_end && !rect) continue;
                paint_fill_attrs.push_back(
                    {f.paint, f.blend_mode, f.mask, draw_id, f.thread_idx, viewport.x0, viewport.y0});
                auto attrs = static_cast<uint32_t>(paint_fill_attrs.size() - 1);
                bool opaque = false;
                // A layer that is active but not yet opened in a row also rules out opacity, so
                // the test is on active_layers and not on a row's depth.
                if (!f.mask && f.blend_mode.is_default() && active_layers.empty()) {
                    if (f.paint.is_solid()) {
                        opaque = f.paint.premul[3] == 1.0f;
                    } else {
                        if (f.paint.index >= encoded.size())
                            vindle::fatal("paint index outside the encoded paints");
                        opaque = !encoded_may_have_transparency(encoded[f.paint.index]);
                    }
                }
                walk_strips(
                    strips, f.strip_start, f.strip_end,
                    [&](size_t row, Span s, uint32_t alpha) {
                        open_layers_in(row);
                        widen_top(row, s);
                        rows[row].render_cmds.push_back(RenderCmd::paint_fill(s, alpha, attrs));
                    },
                    [&](size_t row, Span s) { push_fill(row, s.x, s.width, attrs, opaque, draw_id); });
                if (rect) push_rect_bands(f, attrs, opaque, draw_id);
            }
            continue;
        }
        const RecordedLayer& L = layers[node.a];
        if (L.filter) {
            // A filter layer is drawn as an image from its slot, and its child nodes are not
            // walked here. It needs a real layer around it only for a clip, mask, opacity or
            // non-default blend.
            bool wrapper = L.clip || L.mask || L.opacity != 1.0f || !L.blend_mode.is_default();
            if (wrapper) push_layer(L);
            const auto* pm = node.a < filters.slots.size() ? filters.slots[node.a].get() : nullptr;
            if (pm) {
                const BBox& db = L.placement.dest_box;
                BBox rel{sat_sub(db.x0, viewport.x0), sat_sub(db.y0, viewport.y0),
                         sat_sub(db.x1, viewport.x0), sat_sub(db.y1, viewport.y0)};
                BBox b = intersect(rel, clip_bboxes.back());
                if (!b.empty()) {
                    uint32_t draw_id = next_draw_id++;
                    EncodedImage img;
                    img.source = filters.slots[node.a];
                    img.sampler = {Extend::Pad, Extend::Pad, ImageQuality::Low, 1.0f};
                    // Shifts positions so that the corner of dest_box lands on the source offset:
                    // with src_x 2 and x0 10 the shift is -8, taking 10 to 2.
                    img.transform = Affine::translate(double(L.placement.src_x) - db.x0,
                                                      double(L.placement.src_y) - db.y0);
                    img.x_advance[0] = 1;
                    img.x_advance[1] = 0;
                    img.y_advance[0] = 0;
                    img.y_advance[1] = 1;
                    img.may_have_transparency = true;
                    // Filter paints are numbered on from the encoded ones: with 5 encoded and 2
                    // filter paints so far, the next index is 7. The order of filter_paints must
                    // therefore not change.
                    uint64_t idx = encoded.size() + filter_paints.size();
                    if (idx >= 0xFFFF'FFFFull) vindle::fatal("exceeded the maximum number of paints");
                    filter_paints.emplace_back(std::move(img));
                    paint_fill_attrs.push_back({Paint::indexed(static_cast<uint32_t>(idx)), BlendMode{},
                                                nullptr, draw_id, 0, viewport.x0, viewport.y0});
                    auto attrs = static_cast<uint32_t>(paint_fill_attrs.size() - 1);
                    size_t r1 = std::min<size_t>((b.y1 + 3u) / 4u, live_rows);
                    for (size_t r = b.y0 / 4u; r < r1; ++r)
                        push_fill(r, b.x0, static_cast<uint16_t>(b.x1 - b.x0), attrs, false, draw_id);
                }
            }
            // Without a wrapper nothing was pushed, so reaching close_layer would close an
            // enclosing layer or fail on an empty stack. With one, the close still runs when the
            // slot is empty.
            if (!wrapper) continue;
        } else {
            push_layer(L);
            bucket_commands(L.nodes, fills, layers, strips, encoded, filters);
        }
        close_layer(strips);
    }
}

}  // namespace vindle::tarnstrip_cpu
