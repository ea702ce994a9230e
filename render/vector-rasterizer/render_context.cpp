/*
 * Holds the current drawing state and turns each draw call into an encoded paint plus a call on
 * the dispatcher. When a filter is set, a draw is wrapped in a layer of its own. Layers also push
 * a root transform, which shifts their content to make room for filter padding and is removed
 * again on pop. Rasterizing ends the recording and passes on the same encoded paint list that the
 * recorded fills index into. The image registry at the end maps ids to pixmaps.
 */
#include "render/vector-rasterizer/render_context.hpp"

#include <algorithm>
#include <cmath>

#include "base/fatal.hpp"
#include "base/log.hpp"

namespace vindle::tarnstrip_cpu {

RenderContext::RenderContext(uint16_t w, uint16_t h, RenderSettings s)
    : width_(w),
      height_(h),
      settings_(s),
      dispatcher_(std::make_unique<SingleThreadedDispatcher>(w, h, s.level)) {
    root_.reserve(4);
    // The identity at the bottom stays for the life of the context; pop_layer never removes it.
    root_.push_back(Affine{});
}

std::unique_ptr<RenderContext> RenderContext::new_with(uint16_t width, uint16_t height,
                                                       RenderSettings settings) {
    return std::make_unique<RenderContext>(width, height, settings);
}

// The root acts last, so layer shifts apply in device space and the caller's own transform stays
// unchanged.
Affine RenderContext::effective() const {
    if (root_.empty()) vindle::fatal("root transform stack should never be empty");
    return root_.back() * transform;
}

// Paint space goes through paint_transform, then transform, then the root. Call it after any
// push_layer for the same draw, or the paint will miss the layer's shift. An empty result means
// the draw is skipped.
std::optional<Paint> RenderContext::encode_current_paint() {
    if (root_.empty()) vindle::fatal("root transform stack should never be empty");
    return encode_paint(paint, root_.back() * transform * paint_transform, tint, encoded_);
}

void RenderContext::push_layer(uint8_t compose, uint8_t mix, SharedMask layer_mask,
                               SharedFilter layer_filter) {
    // A mask of another size is dropped, and the layer then goes unmasked.
    if (layer_mask && (layer_mask->width != width_ || layer_mask->height != height_)) layer_mask = nullptr;
    const Affine A = effective();
    std::optional<FilterDesc> desc;
    Affine pushed = root_.back();
    if (layer_filter) {
        auto pad = [&](const FilterRect& r) {
            double xs[4] = {r.x0, r.x1, r.x0, r.x1}, ys[4] = {r.y0, r.y0, r.y1, r.y1};
            double mnx = INFINITY, mny = INFINITY, mxx = -INFINITY, mxy = -INFINITY;
            for (int i = 0; i < 4; ++i) {
                // Only the linear part of the transform is used, because these are extents around
                // the content, not positions. All four corners are needed since rotation can make
                // any of them the extreme one.
                double x = A.a * xs[i] + A.c * ys[i], y = A.b * xs[i] + A.d * ys[i];
                mnx = std::min(mnx, x);
                mny = std::min(mny, y);
                mxx = std::max(mxx, x);
                mxy = std::max(mxy, y);
            }
            // Rounds outward to a multiple of 4. At scale 2, an expansion from x = -3 to 5 becomes
            // -6 to 10, so left is 8 and right is 12. Negative and NaN values give 0.
            auto q = [](double v) {
                double r4 = std::ceil(v / 4.0) * 4.0;
                if (!(r4 > 0)) return uint16_t{0};
                return static_cast<uint16_t>(std::min(r4, 65535.0));
            };
            return Padding{q(-mnx), q(-mny), q(mxx), q(mxy)};
        };
        FilterDesc d;
        d.filter = layer_filter;
        d.transform = A;
        d.filter_pad = pad(layer_filter->filter_expansion);
        d.source_pad = pad(layer_filter->source_expansion);
        // Moves the content right and down by the source padding, so what spills over its left and
        // top still has room.
        pushed = Affine::translate(d.source_pad.left, d.source_pad.top) * root_.back();
        desc = std::move(d);
    }
    // Pushed even without a filter, so that each pop_layer has one entry to remove.
    root_.push_back(pushed);
    // 255 asks for default blending, and mix is then ignored.
    BlendMode bm = compose == 255 ? BlendMode{} : BlendMode{compose, mix};
    dispatcher_->push_layer(nullptr, fill_rule, A, bm.compose, bm.mix, 1.0f, aliasing_threshold,
                            std::move(layer_mask), std::move(desc));
}

void RenderContext::pop_layer() {
    dispatcher_->pop_layer();
    if (root_.size() > 1) root_.pop_back();
}

// The layer is pushed before the paint is encoded, so both path and paint see the shifted root. It
// is popped even when the paint is refused. The wrapping layer itself blends by default;
// blend_mode applies to the draw inside it.
void RenderContext::fill_path(const BezPath& path) {
    const bool wrap = filter != nullptr;
    if (wrap) push_layer(255, 0, nullptr, filter);
    if (auto p = encode_current_paint())
        dispatcher_->fill_path(path, fill_rule, effective(), *p, blend_mode.compose, blend_mode.mix,
                               aliasing_threshold, mask);
    if (wrap) pop_layer();
}

void RenderContext::fill_rect(double x0, double y0, double x1, double y1) {
    const bool wrap = filter != nullptr;
    if (wrap) push_layer(255, 0, nullptr, filter);
    if (auto p = encode_current_paint()) {
        const Affine M = effective();
        const double e = 1.0 / 4096.0;
        // Without rotation or skew the rectangle stays aligned to the axes and can skip path
        // handling. An aliasing threshold needs the path route, as the fast call does not take
        // one.
        if (std::abs(M.b) <= e && std::abs(M.c) <= e && !aliasing_threshold) {
            Point c[4] = {M.apply({x0, y0}), M.apply({x1, y0}), M.apply({x0, y1}), M.apply({x1, y1})};
            // A mirroring transform swaps the corners, so the bounds are sorted again: x from 10
            // to 20 at scale -1 becomes -20 to -10.
            double mnx = c[0].x, mny = c[0].y, mxx = c[0].x, mxy = c[0].y;
            for (const Point& q : c) {
                mnx = std::fmin(mnx, q.x);
                mny = std::fmin(mny, q.y);
                mxx = std::fmax(mxx, q.x);
                mxy = std::fmax(mxy, q.y);
            }
            dispatcher_->fill_rect_fast(mnx, mny, mxx, mxy, *p, blend_mode.compose, blend_mode.mix, mask);
        } else {
            // The scratch path is reused between calls and must be emptied first.
            scratch_.clear();
            scratch_.move_to(x0, y0);
            scratch_.line_to(x1, y0);
            scratch_.line_to(x1, y1);
            scratch_.line_to(x0, y1);
            scratch_.close();
            dispatcher_->fill_path(scratch_, fill_rule, M, *p, blend_mode.compose, blend_mode.mix,
                                   aliasing_threshold, mask);
        }
    }
    if (wrap) pop_layer();
}

void RenderContext::stroke_path(const BezPath& path) {
    const bool wrap = filter != nullptr;
    if (wrap) push_layer(255, 0, nullptr, filter);
    if (auto p = encode_current_paint())
        dispatcher_->stroke_path(path, stroke, effective(), *p, blend_mode.compose, blend_mode.mix,
                                 aliasing_threshold, mask);
    if (wrap) pop_layer();
}

// Recording is finished before the check for open layers. If one is still open, it returns false
// without drawing to the target.
bool RenderContext::rasterize(RasterTarget target, const ImageResolver* resolver) {
    dispatcher_->finish_recording();
    if (dispatcher_->has_layers()) {
        logger("vindle_render::vector_rasterizer")->error("some layers haven't been popped yet");
        return false;
    }
    dispatcher_->rasterize(target, width_, height_, 0, encoded_, resolver);
    return true;
}

// Keeps ids unique: a known id gets its pixmap replaced in place. Holders of the old shared
// pointer keep the old pixels alive.
void ImageRegistry::insert(uint32_t id, SharedPixmap pm) {
    for (auto& e : entries_)
        if (e.first == id) {
            e.second = std::move(pm);
            return;
        }
    entries_.emplace_back(id, std::move(pm));
}

// An unknown id gives null, which callers must handle.
SharedPixmap ImageRegistry::resolve(uint32_t id) const {
    if (entries_.empty()) return nullptr;
    for (const auto& e : entries_)
        if (e.first == id) return e.second;
    return nullptr;
}

}  // namespace vindle::tarnstrip_cpu
