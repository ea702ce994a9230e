/*
 * Records paths, strokes, rectangles, clips and layers as coverage strips plus a tree of nodes,
 * then turns that recording into pixels. Drawing calls have generator_ write strips, cut them by
 * the active clip and pass the new range of strip_storage to record_fill. Pushing a filter layer
 * swaps in a padded generator and a fresh clip context, and popping it restores the previous ones.
 * rasterize refuses to run while layers are open; it renders filter layers into their own pixmaps
 * first and the root nodes last, both through the bucketer and then draw_bands, band by band.
 */
#include "render/vector-rasterizer/dispatcher.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/fatal.hpp"
#include "base/log.hpp"

namespace vindle::tarnstrip_cpu {

namespace {

auto log() { return logger("vindle_render::vector_rasterizer"); }

// Curves of fills and clips are flattened to within a tenth of a pixel.
constexpr double FILL_TOLERANCE = 0.1;

// Saturates instead of wrapping, so an oversized padded width such as 70000 becomes 65535 and not
// 4464.
uint16_t sat16(uint32_t v) { return static_cast<uint16_t>(std::min<uint32_t>(v, 65535)); }
// Rounds up to a multiple of 4, so 13 gives 16. Above 65532, the largest such multiple in 16 bits,
// rounding up would wrap to 0, hence the cap.
uint16_t round_tile(uint16_t v) { return v > 65532 ? 65532 : static_cast<uint16_t>((v + 3u) & ~3u); }

// Union of two boxes, where a missing `a` means nothing has been collected yet and `b` is taken as
// it is.
BBox merge(const std::optional<BBox>& a, const BBox& b) {
    if (!a) return b;
    return {std::min(a->x0, b.x0), std::min(a->y0, b.y0), std::max(a->x1, b.x1), std::max(a->y1, b.y1)};
}

// A missing box stands for "covers nothing", so the result is missing if either input is, and an
// empty overlap is turned into a missing box too. Callers can then test one condition.
std::optional<BBox> dispatcher_intersect(const std::optional<BBox>& a, const std::optional<BBox>& b) {
    if (!a || !b) return std::nullopt;
    BBox r{std::max(a->x0, b->x0), std::max(a->y0, b->y0), std::min(a->x1, b->x1), std::min(a->y1, b->y1)};
    if (r.empty()) return std::nullopt;
    return r;
}

// Appends `src` to `dst`, moving the alpha indices along.
void append_storage(const StripStorage& src, StripStorage& dst) {
    // Must be read before the insert: the copied bytes begin here, and the copied strips are
    // shifted by it. With 64 bytes already in `dst`, a strip at index 16 becomes 80.
    auto base = static_cast<uint32_t>(dst.alphas.size());
    dst.alphas.insert(dst.alphas.end(), src.alphas.begin(), src.alphas.end());
    for (const Strip& s : src.strips)
        dst.strips.push_back(Strip::make(s.alpha_idx() + base, s.fill_gap(), s.x, s.y));
}

}  // namespace

// The generator keeps the exact size while the recorded scene size is rounded up to whole 4-pixel
// tiles. If either dimension is zero, both scene dimensions become zero.
SingleThreadedDispatcher::SingleThreadedDispatcher(uint16_t width, uint16_t height, uint8_t lvl)
    : level(lvl), ops_(&u8_ops(lvl)), generator_(width, height, lvl) {
    uint16_t tw = 0, th = 0;
    if (width != 0 && height != 0) {
        tw = round_tile(width);
        th = round_tile(height);
    }
    recorder.scene_width = tw;
    recorder.scene_height = th;
    bucketer.reset({0, 0, tw, th});
}

// Bounds the geometry worth generating right now. Clip entries are cumulative, so the active one
// alone decides. A clip without a box hides everything, which the zero box expresses; without a
// clip the current generator's size is the limit, including the padding inside a filter layer.
CullBox SingleThreadedDispatcher::cull_box() const {
    if (const ClipEntry* c = active_clip()) {
        if (!c->bbox) return {0, 0, 0, 0};
        return {float(c->bbox->x0), float(c->bbox->y0), float(c->bbox->x1), float(c->bbox->y1)};
    }
    return {0, 0, float(generator_.width()), float(generator_.height())};
}

// With a clip active, the generated strips are already cut by it, and inside a filter layer they
// come from a padded generator. Strips made in either state depend on more than the path, so they
// are not fit for reuse elsewhere.
bool SingleThreadedDispatcher::strips_keepable() const {
    return clip_.clips.empty() && generator_stack_.empty();
}

// Take the marks before drawing and hand them to strips_since afterwards to get what was added in
// between.
std::pair<size_t, size_t> SingleThreadedDispatcher::strip_marks() const {
    return {strip_storage.strips.size(), strip_storage.alphas.size()};
}

// The returned spans point into strip_storage and become invalid once it grows or is cleared. The
// strips keep alpha indices counted from the start of the whole storage, not from `byte_mark`.
std::pair<std::span<const Strip>, std::span<const uint8_t>> SingleThreadedDispatcher::strips_since(
    size_t strip_mark, size_t byte_mark) const {
    if (strip_mark > strip_storage.strips.size() || byte_mark > strip_storage.alphas.size())
        vindle::fatal("strip marks beyond the strip storage");
    return {std::span<const Strip>(strip_storage.strips).subspan(strip_mark),
            std::span<const uint8_t>(strip_storage.alphas).subspan(byte_mark)};
}

// Turns the strips from `start` to the end of strip_storage into one draw, so callers note the
// strip count before generating. An empty range is still recorded as a draw.
void SingleThreadedDispatcher::record_fill(size_t start, const Paint& paint, uint8_t compose, uint8_t mix,
                                           SharedMask mask) {
    size_t end = strip_storage.strips.size();
    if (start > end) vindle::fatal("strip start beyond the strip storage");
    if (!recorder.open_layers.empty()) {
        // Only the innermost open layer grows here; pop_layer passes the box on to the parent,
        // after clipping or filter padding has changed it.
        if (auto b = strips_bbox(std::span<const Strip>(strip_storage.strips).subspan(start))) {
            RecordedLayer& L = recorder.layers[recorder.open_layers.back()];
            L.bbox = merge(L.bbox, *b);
        }
    }
    auto idx = static_cast<uint32_t>(recorder.draws.size());
    recorder.draws.push_back({0, static_cast<uint32_t>(start), static_cast<uint32_t>(end), paint,
                              BlendMode{compose, mix}, std::move(mask)});
    std::vector<Node>& nodes = recorder.current_nodes();
    // Draws that follow each other directly share one node with a half-open range: draws 3 and 4
    // give {Fills, 3, 5}. A layer pushed in between puts its own node last, so the next draw
    // starts a new range and paint order is kept.
    if (!nodes.empty() && nodes.back().tag == Node::Tag::Fills && nodes.back().b == idx)
        ++nodes.back().b;
    else
        nodes.push_back({Node::Tag::Fills, idx, idx + 1});
}

// Adds strips generated earlier as a new draw. Their alpha indices must count from the start of
// `bytes`, and neither span may point into strip_storage, because appending can reallocate it.
void SingleThreadedDispatcher::replay(std::span<const Strip> strips, std::span<const uint8_t> bytes,
                                      const Paint& paint, uint8_t compose, uint8_t mix, SharedMask mask) {
    size_t s = strip_storage.strips.size();
    size_t b = strip_storage.alphas.size();
    // The check runs over all strips before anything is appended, so a shifted index that does not
    // fit in 31 bits leaves the storage untouched and records no draw.
    for (const Strip& st : strips)
        if (uint64_t(st.alpha_idx()) + b > 0x7FFF'FFFFu) {
            log()->error("`alpha_idx` too large");
            return;
        }
    strip_storage.alphas.insert(strip_storage.alphas.end(), bytes.begin(), bytes.end());
    for (const Strip& st : strips)
        strip_storage.strips.push_back(
            Strip::make(st.alpha_idx() + static_cast<uint32_t>(b), st.fill_gap(), st.x, st.y));
    record_fill(s, paint, compose, mix, std::move(mask));
}

// Appends the strips of a filled path to strip_storage. It records nothing itself, since
// push_layer also uses it for layer clips, which are not draws.
void SingleThreadedDispatcher::generate_fill(const BezPath& path, FillRule rule, const Affine& transform,
                                             double tolerance, std::optional<uint8_t> threshold) {
    generator_.lines.clear();
    flatten(path, transform, tolerance, cull_box(), generator_.lines);
    const ClipEntry* clip = active_clip();
    if (!clip) {
        generator_.generate(generator_.lines, rule, threshold, strip_storage);
        return;
    }
    // Under a clip, the raw strips go to the generator's scratch storage first, and only their
    // intersection with the clip's strips reaches strip_storage.
    generator_.scratch.clear();
    generator_.generate(generator_.lines, rule, threshold, generator_.scratch);
    intersect_strips(generator_.scratch.strips, generator_.scratch.alphas,
                     std::span<const Strip>(clip_.storage.strips)
                         .subspan(clip->strip_start, clip->strip_end - clip->strip_start),
                     clip_.storage.alphas, strip_storage);
}

void SingleThreadedDispatcher::fill_path(const BezPath& path, FillRule rule, const Affine& transform,
                                         const Paint& paint, uint8_t compose, uint8_t mix,
                                         std::optional<uint8_t> threshold, SharedMask mask) {
    size_t s = strip_storage.strips.size();
    generate_fill(path, rule, transform, FILL_TOLERANCE, threshold);
    record_fill(s, paint, compose, mix, std::move(mask));
}

void SingleThreadedDispatcher::stroke_path(const BezPath& path, const StrokeStyle& style,
                                           const Affine& transform, const Paint& paint, uint8_t compose,
                                           uint8_t mix, std::optional<uint8_t> threshold, SharedMask mask) {
    // The outline is built before the transform, so the tolerance is divided by the scale to stay
    // near a quarter pixel on screen: a scale of 4 gives 0.0625. The floor of 1.0 keeps it from
    // exceeding 0.25 for shrinking transforms.
    double tol = 0.25 / std::max({std::abs(transform.a), std::abs(transform.d), 1.0});
    stroke_to_fill(path, style, tol, stroke_scratch_, stroke_path_);
    size_t s = strip_storage.strips.size();
    // A stroke outline can overlap itself at joins and tight curves; the non-zero rule keeps those
    // areas filled where even-odd would punch holes.
    generate_fill(stroke_path_, FillRule::NonZero, transform, 0.25, threshold);
    record_fill(s, paint, compose, mix, std::move(mask));
}

// Takes the corners in any order, as min and max sort them, and limits the rectangle to the cull
// box before generating anything. There is no transform, so the coordinates must already be those
// of the current generator.
void SingleThreadedDispatcher::fill_rect_fast(double x0, double y0, double x1, double y1, const Paint& paint,
                                              uint8_t compose, uint8_t mix, SharedMask mask) {
    size_t s = strip_storage.strips.size();
    CullBox b = cull_box();
    double ax = std::max(std::min(x0, x1), double(b.x0)), bx = std::min(std::max(x0, x1), double(b.x1));
    double ay = std::max(std::min(y0, y1), double(b.y0)), by = std::min(std::max(y0, y1), double(b.y1));
    if (ax < bx && ay < by) {
        const ClipEntry* clip = active_clip();
        // An opaque solid rectangle on whole pixels, outside layers and clips:
        // its whole 4-row bands become plain row fills (no coverage bytes), and
        // only a partly covered top and bottom band go through strips.
        const bool aligned = ax == std::floor(ax) && bx == std::floor(bx) && ay == std::floor(ay) &&
                             by == std::floor(by) && bx <= 65535.0 && by <= 65535.0;
        // Being outside layers matters for bounds too: record_fill grows a layer's box from strips
        // alone, so bands stored without strips would be left out of it.
        if (!clip && aligned && !mask && recorder.open_layers.empty() &&
            BlendMode{compose, mix}.is_default() && paint.is_solid() && paint.premul[3] == 1.0f) {
            const auto iy0 = static_cast<uint32_t>(ay), iy1 = static_cast<uint32_t>(by);
            // The first band is rounded up and the end band down, leaving fully covered bands.
            // Rows 5 to 18 give band0 = 2 and band1 = 4: bands 2 and 3 (rows 8 to 15) are plain,
            // while rows 5 to 7 and 16 to 17 become strips. Rows 5 to 11 give 2 and 2, so the
            // whole rectangle falls through to strips.
            const uint32_t band0 = (iy0 + 3) / 4, band1 = iy1 / 4;
            if (band0 < band1) {
                if (iy0 < band0 * 4) generator_.fill_rect(ax, ay, bx, double(band0 * 4), strip_storage);
                if (iy1 > band1 * 4) generator_.fill_rect(ax, double(band1 * 4), bx, by, strip_storage);
                record_fill(s, paint, compose, mix, std::move(mask));
                // The draw just recorded holds the strips of the partial edge bands, possibly
                // none. The plain bands are attached to that same draw, so both parts share one
                // paint and one place in the order.
                RecordedFill& f = recorder.draws.back();
                f.rect_x0 = static_cast<uint16_t>(ax);
                f.rect_x1 = static_cast<uint16_t>(bx);
                f.rect_band0 = static_cast<uint16_t>(band0);
                f.rect_band1 = static_cast<uint16_t>(band1);
                return;
            }
        }
        if (!clip) {
            generator_.fill_rect(ax, ay, bx, by, strip_storage);
        } else {
            generator_.scratch.clear();
            generator_.fill_rect(ax, ay, bx, by, generator_.scratch);
            intersect_strips(generator_.scratch.strips, generator_.scratch.alphas,
                             std::span<const Strip>(clip_.storage.strips)
                                 .subspan(clip->strip_start, clip->strip_end - clip->strip_start),
                             clip_.storage.alphas, strip_storage);
        }
    }
    // Also reached when the rectangle lies outside the cull box or has no area; the draw then has
    // an empty strip range.
    record_fill(s, paint, compose, mix, std::move(mask));
}

// Adds one clip to `ctx`, already intersected with the one below it, so drawing code needs to look
// at the top entry alone. It overwrites the generator's lines and scratch, and it culls the first
// clip by the current generator's size, so generator_ must be the one that belongs to `ctx`.
void SingleThreadedDispatcher::push_clip_into(ClipContext& ctx, std::span<const PathEl> els,
                                              const Affine& transform, FillRule rule,
                                              std::optional<uint8_t> threshold) {
    generator_.lines.clear();
    CullBox box{0, 0, float(generator_.width()), float(generator_.height())};
    // This pointer stays valid because ctx.clips does not grow until the new entry is pushed at
    // the very end.
    const ClipEntry* prev = ctx.clips.empty() ? nullptr : &ctx.clips.back();
    if (prev) {
        box = prev->bbox ? CullBox{float(prev->bbox->x0), float(prev->bbox->y0), float(prev->bbox->x1),
                                   float(prev->bbox->y1)}
                         : CullBox{0, 0, 0, 0};
    }
    flatten(els, transform, FILL_TOLERANCE, box, generator_.lines);
    generator_.scratch.clear();
    generator_.generate(generator_.lines, rule, threshold, generator_.scratch);
    auto start = static_cast<uint32_t>(ctx.storage.strips.size());
    if (!prev) {
        append_storage(generator_.scratch, ctx.storage);
    } else {
        // The intersection reads the previous clip's strips from ctx.storage, so its output goes
        // to a separate buffer; appending to the storage being read could reallocate it under the
        // spans.
        clip_tmp_.clear();
        intersect_strips(generator_.scratch.strips, generator_.scratch.alphas,
                         std::span<const Strip>(ctx.storage.strips)
                             .subspan(prev->strip_start, prev->strip_end - prev->strip_start),
                         ctx.storage.alphas, clip_tmp_);
        append_storage(clip_tmp_, ctx.storage);
    }
    auto end = static_cast<uint32_t>(ctx.storage.strips.size());
    // The clip's box is the cull box of everything drawn under it, so it must
    // stay inside the generator's box. Its strips alone may reach past it: a
    // run ending on the box's right edge is closed by a strip in the tile just
    // beyond it, and strips are whole tiles, 4 pixels wide and tall, where the
    // box's width or height is not a multiple of 4.
    const BBox whole{0, 0, generator_.width(), generator_.height()};
    ctx.clips.push_back(
        {start, end,
         dispatcher_intersect(
             strips_bbox(std::span<const Strip>(ctx.storage.strips).subspan(start, end - start)), whole)});
}

void SingleThreadedDispatcher::push_clip_path(const BezPath& path, FillRule rule, const Affine& transform,
                                              std::optional<uint8_t> threshold) {
    // The path is copied, not referenced, because entering or leaving a filter layer may have to
    // generate the clip again long after the caller's path is gone.
    auto el_start = static_cast<uint32_t>(clip_elements_.size());
    clip_elements_.insert(clip_elements_.end(), path.els.begin(), path.els.end());
    auto el_end = static_cast<uint32_t>(clip_elements_.size());
    // The clip is generated with the filter frame's transform in front, but raw_clips_ stores the
    // caller's transform alone, so that rebuild_clip_context can place the same clip in another
    // frame.
    Affine eff = (clip_frames_.empty() ? Affine{} : clip_frames_.back().transform) * transform;
    push_clip_into(clip_, std::span<const PathEl>(clip_elements_).subspan(el_start, el_end - el_start), eff,
                   rule, threshold);
    raw_clips_.push_back({el_start, el_end, transform, rule, threshold});
    // Any push or pop bumps the revision. pop_layer compares it with the value saved by push_layer
    // to learn whether the outer clip context is stale.
    ++clip_revision_;
}

// Undoes the latest push in both places, the raw list and the generated context. Popping with
// nothing left is logged and changes nothing.
void SingleThreadedDispatcher::pop_clip_path() {
    if (raw_clips_.empty() || clip_.clips.empty()) {
        log()->error("clip stack underflowed");
        return;
    }
    clip_elements_.resize(raw_clips_.back().el_start);
    raw_clips_.pop_back();
    const ClipEntry& top = clip_.clips.back();
    // The clip's bytes were appended when it was pushed, so the alpha index of its first strip
    // marks where they begin. It has to be read before the strips are cut off. A clip without
    // strips leaves the bytes as they are.
    size_t alpha_start = top.strip_start < clip_.storage.strips.size()
                             ? clip_.storage.strips[top.strip_start].alpha_idx()
                             : clip_.storage.alphas.size();
    clip_.storage.strips.resize(top.strip_start);
    clip_.storage.alphas.resize(alpha_start);
    clip_.clips.pop_back();
    ++clip_revision_;
}

// Regenerates the clip stack for another frame, oldest first, since each entry is cut by the one
// before it. generator_ must already be the one for that frame. The revision stays unchanged
// because the set of clips is the same.
void SingleThreadedDispatcher::rebuild_clip_context(ClipContext& ctx, const Affine& frame_transform) {
    ctx.clear();
    for (const RawClip& rc : raw_clips_)
        push_clip_into(ctx,
                       std::span<const PathEl>(clip_elements_).subspan(rc.el_start, rc.el_end - rc.el_start),
                       frame_transform * rc.transform, rc.rule, rc.threshold);
}

// Opens a layer; draws go into it until the matching pop_layer. For a filter layer the generator
// and clips are switched before the layer's own clip path is generated, so that path is rasterized
// in the padded space.
void SingleThreadedDispatcher::push_layer(const BezPath* clip_path, FillRule rule,
                                          const Affine& clip_transform, uint8_t compose, uint8_t mix,
                                          float opacity, std::optional<uint8_t> threshold, SharedMask mask,
                                          std::optional<FilterDesc> filter) {
    if (filter) {
        const Padding& sp = filter->source_pad;
        // The padding leaves room for content outside the visible area that the filter can pull
        // in. A width of 800 with 12 on both sides gives 824. In nested filter layers it adds to
        // the already padded size.
        uint16_t w = sat16(uint32_t(generator_.width()) + sp.left + sp.right);
        uint16_t h = sat16(uint32_t(generator_.height()) + sp.top + sp.bottom);
        generator_stack_.push_back(std::move(generator_));
        generator_ = StripGenerator(w, h, level);
        ClipContext fresh;
        // Reuses a context cleared by an earlier pop_layer or reset, avoiding fresh allocations
        // for its storage.
        if (!clip_pool_.empty()) {
            fresh = std::move(clip_pool_.back());
            clip_pool_.pop_back();
        }
        Affine parent = clip_frames_.empty() ? Affine{} : clip_frames_.back().transform;
        // Moves content right and down by the padding, on top of what outer filter layers have
        // already shifted. With pads of 12 and 8, clips in the inner layer move by 20 on that axis
        // if the parent has no other offset.
        Affine ft = Affine::translate(sp.left, sp.top) * parent;
        clip_frames_.push_back({std::move(clip_), ft, clip_revision_});
        clip_ = std::move(fresh);
        // Comes after generator_ has been replaced, because the rebuild generates and culls the
        // clips with it.
        rebuild_clip_context(clip_, ft);
    }
    RecordedLayer L;
    if (clip_path) {
        size_t s = strip_storage.strips.size();
        generate_fill(*clip_path, rule, clip_transform, FILL_TOLERANCE, threshold);
        size_t e = strip_storage.strips.size();
        L.clip = LayerClip{static_cast<uint32_t>(s), static_cast<uint32_t>(e), 0,
                           strips_bbox(std::span<const Strip>(strip_storage.strips).subspan(s, e - s))};
    }
    L.blend_mode = {compose, mix};
    L.opacity = opacity;
    L.mask = std::move(mask);
    L.filter = std::move(filter);
    L.depth = static_cast<uint32_t>(recorder.open_layers.size() + 1);
    auto idx = static_cast<uint32_t>(recorder.layers.size());
    // The node is added before the layer joins open_layers, so that it lands in the enclosing node
    // list and not in the layer's own.
    recorder.current_nodes().push_back({Node::Tag::Layer, idx, 0});
    if (L.filter) recorder.filter_layers.push_back(idx);
    recorder.layers.push_back(std::move(L));
    recorder.open_layers.push_back(idx);
}

// Closes the innermost layer: settles its final box, passes the covered area to the parent and,
// for a filter layer, brings back the outer generator and clips. Without an open layer it logs an
// error and returns.
void SingleThreadedDispatcher::pop_layer() {
    if (recorder.open_layers.empty()) {
        log()->error("no layer to pop");
        return;
    }
    uint32_t idx = recorder.open_layers.back();
    recorder.open_layers.pop_back();
    RecordedLayer& L = recorder.layers[idx];
    std::optional<BBox> merge_box;
    if (!L.filter) {
        // Content outside the layer's clip cannot show, so the box shrinks to the clip. If they do
        // not overlap, the box goes missing and the parent is not grown.
        L.bbox = L.clip ? dispatcher_intersect(L.bbox, L.clip->bbox) : L.bbox;
        merge_box = L.bbox;
    } else if (!L.bbox || L.bbox->empty()) {
        // Without a box, rasterize skips this layer, so no pixmap is allocated and no filter runs
        // for it.
        L.bbox = std::nullopt;
        L.placement = {};
    } else {
        const BBox c = *L.bbox;
        const Padding& fp = L.filter->filter_pad;
        const Padding& sp = L.filter->source_pad;
        BBox pm;
        // Grows the content box by the reach of the filter and rounds outward to whole tiles,
        // stopping at zero on the left and top. Content from x = 10 to 21 with a filter pad of 3
        // gives 7 to 24, then 4 to 24.
        pm.x0 = static_cast<uint16_t>((c.x0 > fp.left ? c.x0 - fp.left : 0) & ~3u);
        pm.y0 = static_cast<uint16_t>((c.y0 > fp.top ? c.y0 - fp.top : 0) & ~3u);
        pm.x1 = round_tile(sat16(uint32_t(c.x1) + fp.right));
        pm.y1 = round_tile(sat16(uint32_t(c.y1) + fp.bottom));
        // Maps the pixmap box back to the parent's coordinates by removing the source padding.
        // Continuing with 4 to 24 and a source pad of 8, it lands at 0 to 16, the left edge being
        // held at zero.
        BBox dest{static_cast<uint16_t>(pm.x0 > sp.left ? pm.x0 - sp.left : 0),
                  static_cast<uint16_t>(pm.y0 > sp.top ? pm.y0 - sp.top : 0),
                  static_cast<uint16_t>(pm.x1 > sp.left ? pm.x1 - sp.left : 0),
                  static_cast<uint16_t>(pm.y1 > sp.top ? pm.y1 - sp.top : 0)};
        L.placement.pixmap_box = pm;
        L.placement.dest_box = dest;
        // Counts the pixmap columns cut off by that clamp. In the same example 8 - 4 = 4, so the
        // copy begins at column 4 and the remaining 16 columns match the 16 of dest_box.
        L.placement.src_x = static_cast<uint16_t>(sp.left > pm.x0 ? sp.left - pm.x0 : 0);
        L.placement.src_y = static_cast<uint16_t>(sp.top > pm.y0 ? sp.top - pm.y0 : 0);
        L.bbox = pm;
        merge_box = dest;
    }
    if (L.bbox) {
        uint16_t w = L.bbox->x1 - L.bbox->x0, h = L.bbox->y1 - L.bbox->y0;
        recorder.largest_layer_w = std::max(recorder.largest_layer_w, w);
        recorder.largest_layer_h = std::max(recorder.largest_layer_h, h);
        if (L.filter) {
            recorder.largest_filter_w = std::max(recorder.largest_filter_w, w);
            recorder.largest_filter_h = std::max(recorder.largest_filter_h, h);
        }
    }
    // The parent grows by merge_box and not by L.bbox, since a filter layer's box is in padded
    // coordinates that mean nothing to the parent.
    if (!recorder.open_layers.empty() && merge_box && !merge_box->empty()) {
        RecordedLayer& parent = recorder.layers[recorder.open_layers.back()];
        parent.bbox = merge(parent.bbox, *merge_box);
    }
    if (L.filter) {
        if (generator_stack_.empty()) vindle::fatal("root viewport stack underflow");
        if (clip_frames_.empty()) vindle::fatal("filter clip stack underflow");
        // The generator is restored before any rebuild of the clips below, which depends on its
        // size. This runs even for an empty filter layer, as push_layer has pushed to both stacks
        // regardless of content.
        generator_ = std::move(generator_stack_.back());
        generator_stack_.pop_back();
        ClipFrame frame = std::move(clip_frames_.back());
        clip_frames_.pop_back();
        clip_.clear();
        clip_pool_.push_back(std::move(clip_));
        clip_ = std::move(frame.saved);
        // If clips were pushed or popped inside the filter layer, the saved context no longer
        // matches raw_clips_ and is generated anew with the outer frame's transform, or the
        // identity at the root. Otherwise the saved strips are used directly.
        if (frame.revision != clip_revision_)
            rebuild_clip_context(clip_, clip_frames_.empty() ? Affine{} : clip_frames_.back().transform);
    }
}

// Leaves scene_width and scene_height alone; reset sets them itself.
void Recorder::clear() {
    nodes.clear();
    draws.clear();
    layers.clear();
    filter_layers.clear();
    open_layers.clear();
    largest_layer_w = largest_layer_h = largest_filter_w = largest_filter_h = 0;
}

// Prepares for a new scene, also when layers or clips are still open. The contexts saved by open
// filter layers go back to the pool instead of being dropped.
void SingleThreadedDispatcher::reset(uint16_t width, uint16_t height) {
    if (width == 0 || height == 0) {
        recorder.scene_width = recorder.scene_height = 0;
    } else {
        recorder.scene_width = round_tile(width);
        recorder.scene_height = round_tile(height);
    }
    recorder.clear();
    strip_storage.clear();
    clip_.clear();
    for (ClipFrame& f : clip_frames_) {
        f.saved.clear();
        clip_pool_.push_back(std::move(f.saved));
    }
    clip_frames_.clear();
    clip_elements_.clear();
    raw_clips_.clear();
    clip_revision_ = 0;
    // The front of the stack is the root generator, as the first filter layer pushed it; the
    // padded ones above it are discarded.
    if (!generator_stack_.empty()) {
        generator_ = std::move(generator_stack_.front());
        generator_stack_.clear();
    }
    if (generator_.width() != width || generator_.height() != height) generator_.reset(width, height);
}

void SingleThreadedDispatcher::rasterize(RasterTarget target, uint16_t width, uint16_t height,
                                         uint64_t options, std::span<const EncodedPaint> encoded,
                                         const ImageResolver* resolver) {
    if (has_layers()) {
        log()->error("some layers haven't been popped yet");
        return;
    }
    FilterContext filters;
    // Slots are indexed by layer index, not by position in filter_layers, so there is one for each
    // recorded layer, filtered or not.
    filters.slots.resize(recorder.layers.size());
    // A nested filter layer is pushed after its parent, so walking backwards finishes inner
    // results before the outer layer that draws them is rendered.
    for (size_t k = recorder.filter_layers.size(); k-- > 0;) {
        uint32_t li = recorder.filter_layers[k];
        if (li >= recorder.layers.size() || !recorder.layers[li].filter)
            vindle::fatal(
                "internal error: entered unreachable code: filter_layers only contains filter layers");
        const RecordedLayer& L = recorder.layers[li];
        if (!L.bbox || L.bbox->empty()) continue;
        const BBox b = *L.bbox;
        uint16_t w = b.x1 - b.x0, h = b.y1 - b.y0;
        auto pm = Pixmap::zeroed(w, h);
        RasterTarget t{std::span<uint8_t>(pm->bytes(), pm->pixels.size() * 4), w, h};
        const bool precise = (options & OPT_FLOAT) != 0;
        // The layer's own box serves as the viewport, so the pixmap need only be as large as that
        // box. It starts from zeroed pixels with no offset and no kept background.
        bucket_and_rasterize(L.nodes, b, filters, t, w, h, 0, 0, false, encoded, resolver, precise);
        auto err = precise ? filter_highp(*L.filter->filter, *pm, filters.scratch, L.filter->transform)
                           : filter_lowp(*L.filter->filter, *pm, filters.scratch, L.filter->transform);
        if (err) log()->error("{}", *err);
        filters.set_layer(li, std::move(pm));
    }
    // The low 16 bits of the options are the x offset and the next 16 the y offset, so 0x00140008
    // means x = 8 and y = 20. Offsets and the keep flag apply to this final pass, not to the
    // filter pixmaps.
    bucket_and_rasterize(recorder.nodes, {0, 0, width, height}, filters, target, width, height,
                         static_cast<uint16_t>(options & 0xFFFF),
                         static_cast<uint16_t>((options >> 16) & 0xFFFF), (options & OPT_KEEP) != 0, encoded,
                         resolver, (options & OPT_FLOAT) != 0);
}

// Runs the coarse and the fine stage for one target. Bucketing comes first because it yields
// live_rows, the clip box and filter_paints, which the later steps read. The borrowed flag makes a
// nested or repeated entry fatal while the shared bucketer is in use.
void SingleThreadedDispatcher::bucket_and_rasterize(std::span<const Node> nodes, BBox bbox,
                                                    FilterContext& filters, RasterTarget target,
                                                    uint16_t width, uint16_t height, uint16_t x_off,
                                                    uint16_t y_off, bool keep,
                                                    std::span<const EncodedPaint> encoded,
                                                    const ImageResolver* resolver, bool precise) {
    if (bucketer.borrowed) vindle::fatal("the bucketer is already borrowed");
    bucketer.borrowed = true;
    bucketer.reset(bbox);
    bucketer.bucket_commands(nodes, recorder.draws, recorder.layers, strip_storage.strips, encoded, filters);
    make_regions(target.bytes, target.width, target.height, width, height, x_off, y_off, bucketer.live_rows,
                 regions_);
    if (bucketer.clip_bboxes.empty()) vindle::fatal("the bucketer has no clip box");
    const BBox& c0 = bucketer.clip_bboxes.front();
    const uint16_t W = c0.x1 > c0.x0 ? c0.x1 - c0.x0 : 0;
    const PaintContext ctx{strip_storage.alphas, encoded, bucketer.filter_paints, resolver};
    if (precise) {
        fine_f32_.begin(&f32_ops(ops_->level), W);
        draw_bands(fine_f32_, keep, ctx);
    } else {
        fine_.begin(ops_, W);
        draw_bands(fine_, keep, ctx);
    }
    bucketer.borrowed = false;
}

// Paints the bands of the current target with either the 8-bit or the float stage. A band first
// gets its opaque depth fills, then a background in the buckets still uncovered, then the
// remaining commands in order, skipping buckets hidden by a later opaque fill.
template <typename FineT>
void SingleThreadedDispatcher::draw_bands(FineT& fine_, bool keep, const PaintContext& ctx) {
    const BBox& c0 = bucketer.clip_bboxes.front();
    const uint16_t W = c0.x1 > c0.x0 ? c0.x1 - c0.x0 : 0;
    const uint32_t BW = BUCKET_WIDTH;
    // Rounds up so that a partly filled last bucket counts: a width of 100 with buckets of 32
    // gives 4.
    const uint32_t nb = (W + BW - 1) / BW;
    bucket_depths_.assign(nb, 0);
    const std::span<const uint8_t> alphas = strip_storage.alphas;

    // Finds the coverage for a run that may start inside a fill. Coverage takes 4 bytes per pixel
    // column, one for each row of the band, and alpha_idx is stored plus one. With alpha_idx = 17,
    // span.x = 8 and xr = 12 the offset is 16 + 16 = 32. A null pointer means full coverage.
    auto coverage = [&](const FillCmd& f, uint16_t xr, const uint8_t*& cov, size_t& cov_len) {
        cov = nullptr;
        cov_len = 0;
        if (f.alpha_idx == 0) return;
        size_t off = size_t(f.alpha_idx - 1) + 4 * size_t(xr - f.span.x);
        if (off > alphas.size()) vindle::fatal("coverage offset beyond the coverage bytes");
        cov = alphas.data() + off;
        cov_len = alphas.size() - off;
    };

    for (const Region& region : regions_) {
        const size_t i = region.index;
        if (i >= bucketer.live_rows) vindle::fatal("band index beyond the bucketer rows");
        fine_.y = static_cast<uint16_t>(4 * i);
        // Depth values carry over from the previous band unless cleared. Zero means uncovered,
        // which works because draw ids start at 1.
        std::fill(bucket_depths_.begin(), bucket_depths_.end(), 0u);
        const RowState& row = bucketer.rows[i];
        // Depth pass: topmost opaque fills first, each bucket painted once. Runs of
        // covered buckets are skipped through `next_open_` (the next bucket at or
        // after b that no depth fill covers yet, found with path halving).
        if (!row.depth_cmds.empty()) {
            // The extra entry at nb points to itself, so a search past the last open bucket ends
            // there instead of running off the array.
            next_open_.resize(nb + 1);
            for (uint32_t k = 0; k <= nb; ++k) next_open_[k] = k;
            auto find = [&](uint32_t b) {
                while (next_open_[b] != b) {
                    next_open_[b] = next_open_[next_open_[b]];
                    b = next_open_[b];
                }
                return b;
            };
            // Going in reverse lets the last recorded fill claim its buckets first; earlier fills
            // then paint just what is still open.
            for (auto it = row.depth_cmds.rbegin(); it != row.depth_cmds.rend(); ++it) {
                const PaintFillAttrs& attrs = bucketer.paint_fill_attrs.at(it->attrs_idx);
                const uint32_t fs = std::min<uint32_t>(it->bucket_range.start * BW, 65535);
                const uint32_t fe = std::min<uint32_t>(it->bucket_range.end * BW, 65535);
                const uint32_t be = std::min<uint32_t>(it->bucket_range.end, nb);
                uint32_t b = find(std::min<uint32_t>(it->bucket_range.start, nb));
                while (b < be) {
                    uint32_t l = b;
                    while (b < be && bucket_depths_[b] == 0) ++b;
                    // Suppose buckets are 16 wide and a fill covers buckets 1 to 4, with bucket 3
                    // already taken. The first run stops at 3 and paints 16 to 48, then the search
                    // moves on to bucket 4 and paints 64 to 80.
                    uint32_t c0x = std::max(l * BW, fs), c1x = std::min(b * BW, fe);
                    if (c1x <= c0x) break;
                    fine_.paint_fill(static_cast<uint16_t>(c0x), static_cast<uint16_t>(c1x - c0x), attrs, ctx,
                                     nullptr, 0);
                    for (uint32_t k = l; k < b; ++k) {
                        // Storing the draw id, not a mere flag, lets the command pass tell draws
                        // below this fill from draws above it.
                        bucket_depths_[k] = attrs.draw_id;
                        next_open_[k] = b;
                    }
                    b = find(b);
                }
            }
        }
        // Band background.
        {
            // Background is prepared for no more buckets than the region has pixels for, even if
            // the clip box is wider.
            uint32_t n = std::min<uint32_t>(nb, (region.width + BW - 1) / BW);
            uint32_t b = 0;
            while (b < n) {
                if (bucket_depths_[b] != 0) {
                    ++b;
                    continue;
                }
                uint32_t r = b;
                while (b < n && bucket_depths_[b] == 0) ++b;
                uint32_t cs = r * BW, ce = std::min<uint32_t>(b * BW, region.width);
                if (ce <= cs) break;
                // Without `keep` the uncovered columns start cleared; with it they are loaded from
                // the target so that later commands blend over the existing pixels. Buckets with a
                // depth fill need neither, being fully overwritten.
                if (!keep)
                    fine_.clear_columns(cs, ce);
                else
                    fine_.load_columns(cs, ce, region);
            }
        }
        // Commands.
        const DepthState& ds = row.depth;
        // Calls `fn` for the parts of sx to ex that no later opaque fill hides. With buckets of
        // 16, depths {0, 7, 0, 0} and draw id 5, the range 10 to 50 is drawn as 10 to 16 and 32 to
        // 50. Equal ids are not hidden.
        auto for_runs = [&](uint16_t sx, uint16_t ex, uint32_t d, auto&& fn) {
            // If no depth fill has a higher draw id, nothing can hide this draw and the bucket
            // scan is skipped. The test below does the same for ranges that share no 4-pixel tile
            // with the depth fills' bounds.
            bool whole = d >= ds.max_draw_id || !ds.bounds;
            if (!whole) {
                uint32_t bx = ds.bounds->x, bend = std::min<uint32_t>(bx + ds.bounds->width, 65535);
                uint32_t ct0 = sx / 4u, ct1 = (ex + 3u) / 4u, bt0 = bx / 4u, bt1 = (bend + 3u) / 4u;
                if (ct1 <= bt0 || bt1 <= ct0) whole = true;
            }
            if (whole) {
                fn(sx, ex);
                return;
            }
            uint32_t b = sx / BW, bend = std::min<uint32_t>(nb, (ex + BW - 1) / BW);
            while (b < bend) {
                if (bucket_depths_[b] > d) {
                    ++b;
                    continue;
                }
                uint32_t k = b;
                while (b < bend && bucket_depths_[b] <= d) ++b;
                uint32_t rs = std::max<uint32_t>(k * BW, sx), re = std::min<uint32_t>(b * BW, ex);
                if (re <= rs) break;
                fn(static_cast<uint16_t>(rs), static_cast<uint16_t>(re));
            }
        };
        for (const RenderCmd& cmd : row.render_cmds) {
            switch (cmd.kind) {
                case RenderCmd::Kind::PushBuf: fine_.push_buf(cmd.push_span()); break;
                case RenderCmd::Kind::PopBuf: fine_.pop_buf(); break;
                case RenderCmd::Kind::PaintFill:
                case RenderCmd::Kind::LayerFill: {
                    const FillCmd& f = cmd.fill;
                    uint32_t x0 = std::max<uint32_t>(fine_.x, f.span.x);
                    // The sums are formed in 32 bits and capped at 65535, so a span near the right
                    // limit cannot wrap before it is narrowed to 16 bits again.
                    uint32_t end =
                        std::min<uint32_t>(std::min<uint32_t>(uint32_t(fine_.x) + fine_.width, 65535),
                                           std::min<uint32_t>(uint32_t(f.span.x) + f.span.width, 65535));
                    if (end <= x0) break;
                    if (cmd.kind == RenderCmd::Kind::PaintFill) {
                        const PaintFillAttrs& attrs = bucketer.paint_fill_attrs.at(f.attrs_idx);
                        if (attrs.thread_idx != 0) vindle::fatal("thread index is not 0");
                        for_runs(static_cast<uint16_t>(x0), static_cast<uint16_t>(end), attrs.draw_id,
                                 [&](uint16_t rs, uint16_t re) {
                                     const uint8_t* cov;
                                     size_t cl;
                                     // Looked up anew for each run, since a run beginning after a
                                     // hidden bucket needs coverage from further along.
                                     coverage(f, rs, cov, cl);
                                     fine_.paint_fill(rs, re - rs, attrs, ctx, cov, cl);
                                 });
                    } else {
                        const LayerFillAttrs& attrs = bucketer.layer_fill_attrs.at(f.attrs_idx);
                        if (attrs.thread_idx != 0) vindle::fatal("thread index is not 0");
                        for_runs(static_cast<uint16_t>(x0), static_cast<uint16_t>(end), attrs.draw_id,
                                 [&](uint16_t rs, uint16_t re) {
                                     const uint8_t* cov;
                                     size_t cl;
                                     coverage(f, rs, cov, cl);
                                     fine_.layer_fill(rs, re - rs, attrs, cov, cl);
                                 });
                    }
                    break;
                }
            }
        }
        // The band is written to the target once, after its last command.
        fine_.store(region);
    }
}

}  // namespace vindle::tarnstrip_cpu
