// The path drawing layer's rasteriser: AGG with premultiplied RGBA8 pixels
// (the byte order of Surface, so surfaces are drawn into in place), its
// scanline rasteriser with both fill rules, 8-bit coverage masks as clips,
// gradient and image spans, strokes, and its compositing operators.

#include "render/software/raster/paint.hpp"
#include "render/software/raster/solid_span.hpp"

#include <agg_alpha_mask_u8.h>
#include <agg_conv_curve.h>
#include <agg_conv_stroke.h>
#include <agg_conv_transform.h>
#include <agg_gamma_functions.h>
#include <agg_image_accessors.h>
#include <agg_path_storage.h>
#include <agg_pixfmt_amask_adaptor.h>
#include <agg_pixfmt_gray.h>
#include <agg_pixfmt_rgba.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_u.h>
#include <agg_span_allocator.h>
#include <agg_span_converter.h>
#include <agg_span_gradient.h>
#include <agg_span_image_filter_rgba.h>
#include <agg_span_interpolator_linear.h>
#include <agg_trans_affine.h>

#include <algorithm>
#include <cmath>

#include "render/software/raster/cell_sort.hpp"

// The rasteriser's row sort, ours (declared before anything here makes the
// rasteriser's sort_cells, which calls it).
template <>
inline void agg::qsort_cells<agg::cell_aa>(agg::cell_aa** start, unsigned num) {
    // AGG hands over the cells of one row at a time, and its sweep adds up cover from left to
    // right, so they must come back in ascending x. Cells of equal x may come in either order,
    // since the sweep sums them first.
    vindle::render_software::raster::sort_cells_by_x(start, num);
}

namespace vindle::render_software::raster {

namespace {

// The rasteriser's premultiplied RGBA8 format with its solid spans (the bulk of
// every fill) blended four pixels a step; the bytes are its own.
class PixFmt : public agg::pixfmt_rgba32_pre {
public:
    explicit PixFmt(agg::rendering_buffer& rb) : agg::pixfmt_rgba32_pre(rb) {}
    // Hides the base's method of the same name, which is not virtual: AGG's renderers and the mask
    // adaptor reach it through their template parameter, so they must be made over PixFmt and not
    // over its base. scanline_u8 gives a cover for each pixel, so the solid fills here all come
    // through this method.
    void blend_solid_hspan(int x, int y, unsigned len, const color_type& c, const agg::int8u* covers) {
        if (c.is_transparent() || len == 0) return;
        const uint8_t colour[4] = {c.r, c.g, c.b, c.a};
        // The scanlines of a fill come one after another: the span's pixels on
        // the next row are asked for from memory while this one is blended.
        if (y + 1 < static_cast<int>(height())) {
            const uint8_t* next = pix_ptr(x, y + 1);
            for (size_t b = 0; b < size_t{len} * 4; b += 64) __builtin_prefetch(next + b, 1);
        }
        blend_(pix_ptr(x, y), len, colour, covers);
    }

private:
    SolidSpanBlend blend_ = solid_span_blend();
};
using MaskPixFmt = agg::pixfmt_gray8;
using Rasterizer = agg::rasterizer_scanline_aa<agg::rasterizer_sl_clip_dbl>;
using Interpolator = agg::span_interpolator_linear<agg::trans_affine>;
using ClipMask = agg::amask_no_clip_gray8;
using Masked = agg::pixfmt_amask_adaptor<PixFmt, ClipMask>;

constexpr size_t LUT_SIZE = 1024;

agg::trans_affine to_agg(const Affine& a) { return agg::trans_affine(a.sx, a.ky, a.kx, a.sy, a.tx, a.ty); }
agg::trans_affine to_agg(const std::array<double, 6>& a) {
    return agg::trans_affine(a[0], a[1], a[2], a[3], a[4], a[5]);
}
std::array<double, 6> from_agg(const agg::trans_affine& m) { return {m.sx, m.shy, m.shx, m.sy, m.tx, m.ty}; }

bool finite(const agg::trans_affine& m) {
    return std::isfinite(m.sx) && std::isfinite(m.shy) && std::isfinite(m.shx) && std::isfinite(m.sy) &&
           std::isfinite(m.tx) && std::isfinite(m.ty);
}
// A matrix that flattens the plane has no way back from device to paint space. A scale of 0.001 on
// both axes has a determinant of 1e-6 and passes; one of 1e-7 gives 1e-14 and is refused.
bool invertible(const agg::trans_affine& m) {
    const double det = m.determinant();
    return finite(m) && std::isfinite(det) && std::abs(det) > 1e-12 && std::isfinite(1.0 / det);
}

// i walks the points while the verbs say how many to use: one for a move or line, two for a quad,
// three for a cubic, none for a close. Move, Quad, Close thus needs exactly three points, and the
// path must hold them. The close flag matters to strokes, where it puts a join in place of two
// caps.
agg::path_storage to_agg(const Path& path) {
    agg::path_storage out;
    const auto& pts = path.points();
    size_t i = 0;
    for (auto verb : path.verbs()) {
        switch (verb) {
            case Path::Verb::Move:
                out.move_to(pts[i][0], pts[i][1]);
                i += 1;
                break;
            case Path::Verb::Line:
                out.line_to(pts[i][0], pts[i][1]);
                i += 1;
                break;
            case Path::Verb::Quad:
                out.curve3(pts[i][0], pts[i][1], pts[i + 1][0], pts[i + 1][1]);
                i += 2;
                break;
            case Path::Verb::Cubic:
                out.curve4(pts[i][0], pts[i][1], pts[i + 1][0], pts[i + 1][1], pts[i + 2][0], pts[i + 2][1]);
                i += 3;
                break;
            case Path::Verb::Close: out.close_polygon(); break;
        }
    }
    return out;
}

agg::rendering_buffer buffer_of(Surface& s) {
    return agg::rendering_buffer(s.pixels().data(), s.width(), s.height(), static_cast<int>(s.width() * 4));
}
agg::rendering_buffer buffer_of(const Surface& s) {
    // Read only: AGG's buffer type has no const form.
    return agg::rendering_buffer(const_cast<uint8_t*>(s.pixels().data()), s.width(), s.height(),
                                 static_cast<int>(s.width() * 4));
}

Rgba premultiply(Rgba c) {
    // Adding 127 before the division rounds to the nearest byte: 200 at alpha 128 is 25,600, and
    // 25,727 / 255 gives 100. The result never exceeds alpha, which premultiplied blending counts
    // on.
    auto mul = [&](uint8_t v) { return static_cast<uint8_t>((v * c[3] + 127) / 255); };
    return {mul(c[0]), mul(c[1]), mul(c[2]), c[3]};
}

// A premultiplied ramp of LUT_SIZE colours, interpolated between the stops in
// straight colour.
std::shared_ptr<const std::vector<Rgba>> ramp(const std::vector<GradientStop>& stops) {
    auto out = std::make_shared<std::vector<Rgba>>(LUT_SIZE);
    for (size_t i = 0; i < LUT_SIZE; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(LUT_SIZE - 1);
        std::array<float, 4> c = stops.front().color;
        if (t >= stops.back().position) {
            c = stops.back().color;
        } else if (t > stops.front().position) {
            for (size_t k = 1; k < stops.size(); ++k) {
                const auto& a = stops[k - 1];
                const auto& b = stops[k];
                // The first stop at or past t ends the pair. Two stops at one position make a hard
                // edge: with A and B both at 0.5 and another stop after them, t = 0.5 still gives
                // A, and anything above it starts from B.
                if (t > b.position) continue;
                const float span = b.position - a.position;
                const float f = span > 0 ? (t - a.position) / span : 1.0f;
                for (size_t ch = 0; ch < 4; ++ch) c[ch] = a.color[ch] + (b.color[ch] - a.color[ch]) * f;
                break;
            }
        }
        // Colours are multiplied by alpha only here, after mixing. From opaque black to opaque
        // white, entry 512 has t = 512 / 1023, about 0.5005, and stores 128.
        const float alpha = std::clamp(c[3], 0.0f, 1.0f);
        Rgba px{};
        for (size_t ch = 0; ch < 3; ++ch)
            px[ch] = static_cast<uint8_t>(std::clamp(c[ch], 0.0f, 1.0f) * alpha * 255.0f + 0.5f);
        px[3] = static_cast<uint8_t>(alpha * 255.0f + 0.5f);
        (*out)[i] = px;
    }
    return out;
}

// span_gradient's colour function over a ramp.
struct RampColors {
    // Borrowed from the Paint, which must outlive the spans. It has to hold LUT_SIZE colours,
    // because AGG scales the distance by size() and clamps the index to the range 0 to size() - 1.
    const std::vector<Rgba>* ramp;
    static unsigned size() { return LUT_SIZE; }
    agg::rgba8 operator[](unsigned i) const {
        const Rgba& c = (*ramp)[i];
        return agg::rgba8(c[0], c[1], c[2], c[3]);
    }
};

// Scales every channel of premultiplied spans by an opacity.
class SpanOpacity {
public:
    // The opacity must lie in 0 to 1, as paint clamps it. It becomes 256ths so that a shift can
    // divide: 0.5 is 128 and turns 200 into 100, while 1 is 256 and leaves spans untouched, as
    // does 0.999, which rounds up to it.
    explicit SpanOpacity(float opacity) : scale_(static_cast<unsigned>(std::lround(opacity * 256.0f))) {}
    void prepare() {}
    void generate(agg::rgba8* span, int, int, unsigned len) const {
        if (scale_ >= 256) return;
        for (unsigned i = 0; i < len; ++i) {
            span[i].r = static_cast<uint8_t>((span[i].r * scale_) >> 8);
            span[i].g = static_cast<uint8_t>((span[i].g * scale_) >> 8);
            span[i].b = static_cast<uint8_t>((span[i].b * scale_) >> 8);
            span[i].a = static_cast<uint8_t>((span[i].a * scale_) >> 8);
        }
    }

private:
    unsigned scale_;
};

template <typename SpanGen, typename Ren>
void render_spans(Rasterizer& ras, Ren& ren, SpanGen& gen) {
    agg::scanline_u8 sl;
    agg::span_allocator<agg::rgba8> alloc;
    agg::render_scanlines_aa(ras, sl, ren, alloc, gen);
}

template <typename Gradient, typename Ren>
void render_gradient(Rasterizer& ras, Ren& ren, const Paint& p, Interpolator& inter, const Gradient& g,
                     double d2) {
    RampColors colors{p.lut.get()};
    // The spread decides what happens to a distance outside 0 to d2. For d2 = 100 and a distance
    // of 130, Pad holds the last colour, Repeat reads at 30 and Reflect at 70. Pad needs no
    // adaptor, because the span clamps the index itself.
    switch (p.spread) {
        case Spread::Pad: {
            agg::span_gradient<agg::rgba8, Interpolator, const Gradient, RampColors> gen(inter, g, colors, 0,
                                                                                         d2);
            render_spans(ras, ren, gen);
            break;
        }
        case Spread::Repeat: {
            using Adaptor = agg::gradient_repeat_adaptor<Gradient>;
            // gen keeps pointers to inter, a and colors, and a points to g, so these must live
            // until the spans are drawn.
            Adaptor a(g);
            agg::span_gradient<agg::rgba8, Interpolator, Adaptor, RampColors> gen(inter, a, colors, 0, d2);
            render_spans(ras, ren, gen);
            break;
        }
        case Spread::Reflect: {
            using Adaptor = agg::gradient_reflect_adaptor<Gradient>;
            Adaptor a(g);
            agg::span_gradient<agg::rgba8, Interpolator, Adaptor, RampColors> gen(inter, a, colors, 0, d2);
            render_spans(ras, ren, gen);
            break;
        }
    }
}

template <typename Source, typename Ren>
void render_pattern_with(Rasterizer& ras, Ren& ren, const Paint& p, Interpolator& inter, Source& source) {
    SpanOpacity opacity(p.opacity);
    if (p.bilinear) {
        using Gen = agg::span_image_filter_rgba_bilinear<Source, Interpolator>;
        Gen gen(source, inter);
        agg::span_converter<Gen, SpanOpacity> conv(gen, opacity);
        render_spans(ras, ren, conv);
    } else {
        using Gen = agg::span_image_filter_rgba_nn<Source, Interpolator>;
        Gen gen(source, inter);
        agg::span_converter<Gen, SpanOpacity> conv(gen, opacity);
        render_spans(ras, ren, conv);
    }
}

template <typename Ren>
void render_paint(Rasterizer& ras, Ren& ren, const Paint& p, const agg::trans_affine& path_to_device) {
    if (p.kind == Paint::Kind::Solid) {
        agg::scanline_u8 sl;
        const Rgba& c = p.premultiplied;
        agg::render_scanlines_aa_solid(ras, sl, ren, agg::rgba8(c[0], c[1], c[2], c[3]));
        return;
    }
    // Device pixels back to paint space.
    agg::trans_affine m = to_agg(p.transform);
    // AGG's *= applies the right side last: paint space to path space, then to the device. The
    // inverse lets each device pixel look up its place in the paint. paint checked only its own
    // half, so the product is checked again.
    m *= path_to_device;
    if (!invertible(m)) return;
    m.invert();
    Interpolator inter(m);
    switch (p.kind) {
        // paint has turned this space so that the gradient runs along x, which is why the plain x
        // distance is enough.
        case Paint::Kind::Linear: render_gradient(ras, ren, p, inter, agg::gradient_x(), p.length); break;
        case Paint::Kind::Radial: {
            agg::gradient_radial_focus g(p.radius, p.focal_x, p.focal_y);
            render_gradient(ras, ren, p, inter, g, p.radius);
            break;
        }
        case Paint::Kind::Pattern: {
            agg::rendering_buffer rb = buffer_of(*p.surface);
            PixFmt pf(rb);
            // The spread picks the column read outside the surface. With a width of 4 and column
            // 5, Pad reads column 3, Repeat column 1 and Reflect column 2.
            switch (p.spread) {
                case Spread::Pad: {
                    agg::image_accessor_clone<PixFmt> src(pf);
                    render_pattern_with(ras, ren, p, inter, src);
                    break;
                }
                case Spread::Repeat: {
                    agg::image_accessor_wrap<PixFmt, agg::wrap_mode_repeat, agg::wrap_mode_repeat> src(pf);
                    render_pattern_with(ras, ren, p, inter, src);
                    break;
                }
                case Spread::Reflect: {
                    agg::image_accessor_wrap<PixFmt, agg::wrap_mode_reflect, agg::wrap_mode_reflect> src(pf);
                    render_pattern_with(ras, ren, p, inter, src);
                    break;
                }
            }
            break;
        }
        case Paint::Kind::Solid: break;
    }
}

// Renders what the rasteriser holds into the surface, through the clip mask when given.
void render_into(Surface& surface, Rasterizer& ras, const Paint& p, const agg::trans_affine& path_to_device,
                 const CoverageMask* clip) {
    agg::rendering_buffer rb = buffer_of(surface);
    PixFmt pf(rb);
    // ClipMask reads the mask without checking bounds, so it is used only when its size equals the
    // surface's. With another size, or no mask, the path is drawn unclipped.
    if (clip != nullptr && clip->width == surface.width() && clip->height == surface.height()) {
        agg::rendering_buffer mb(const_cast<uint8_t*>(clip->bytes.data()), clip->width, clip->height,
                                 static_cast<int>(clip->width));
        ClipMask mask(mb);
        Masked masked(pf, mask);
        agg::renderer_base<Masked> ren(masked);
        render_paint(ras, ren, p, path_to_device);
    } else {
        agg::renderer_base<PixFmt> ren(pf);
        render_paint(ras, ren, p, path_to_device);
    }
}

void set_up(Rasterizer& ras, uint32_t w, uint32_t h, FillRule rule, bool anti_alias) {
    // Must run before add_path: clip_box resets the rasteriser, and lines are clipped as they are
    // added. The fill rule and gamma, by contrast, take effect when the rows are swept.
    ras.clip_box(0, 0, w, h);
    ras.filling_rule(rule == FillRule::NonZero ? agg::fill_non_zero : agg::fill_even_odd);
    // Turns covers into all or nothing: 127 of 255 is below one half and becomes 0, while 128
    // becomes 255.
    if (!anti_alias) ras.gamma(agg::gamma_threshold(0.5));
}

}  // namespace

// Order and count stay as given; nothing is sorted or merged. A ratio that is not finite counts as
// 0, since clamp would let NaN through.
std::vector<GradientStop> gradient_stops(const Stops& stops) {
    std::vector<GradientStop> out;
    out.reserve(stops.size());
    for (const auto& [ratio, c] : stops) {
        GradientStop s;
        s.position = std::isfinite(ratio) ? std::clamp(ratio, 0.0f, 1.0f) : 0.0f;
        for (size_t i = 0; i < 4; ++i) s.color[i] = static_cast<float>(c[i]) / 255.0f;
        out.push_back(s);
    }
    return out;
}

// Resolves a fill into what render_paint needs, with one matrix that takes paint space through the
// fill's matrix and transform. No value means nothing is to be drawn, as with no stops, a matrix
// that can't be inverted, a radius near zero or no surface. Gradients with one stop become solid
// colours, so ramp gets at least two.
std::optional<Paint> paint(const RasterFill& fill, const Affine& transform, bool anti_alias) {
    Paint p;
    p.anti_alias = anti_alias;
    auto solid = [&](Rgba c) {
        p.kind = Paint::Kind::Solid;
        p.premultiplied = premultiply(c);
        return p;
    };
    auto placed = [&](const Affine& matrix, const agg::trans_affine& local) -> bool {
        // local: paint space -> gradient/pattern space; then the fill's matrix, then `transform`.
        agg::trans_affine m = local;
        m *= to_agg(matrix);
        m *= to_agg(transform);
        if (!invertible(m)) return false;
        p.transform = from_agg(m);
        return true;
    };
    if (const auto* s = std::get_if<SolidFill>(&fill)) return solid(s->color);
    if (const auto* g = std::get_if<LinearFill>(&fill)) {
        if (g->stops.empty()) return std::nullopt;
        if (g->stops.size() == 1) return solid(g->stops.front().second);
        const double dx = double(g->end[0]) - g->start[0], dy = double(g->end[1]) - g->start[1];
        const double len = std::hypot(dx, dy);
        if (!std::isfinite(len)) return std::nullopt;
        if (len <= 1.0 / 4096) return solid(g->stops.back().second);
        // The line's own space: x along the line from 0 to len.
        agg::trans_affine local(dx / len, dy / len, -dy / len, dx / len, g->start[0], g->start[1]);
        if (!placed(g->matrix, local)) return std::nullopt;
        p.kind = Paint::Kind::Linear;
        // From (10, 20) to (10, 120) the length is 100, and local takes x = 50 to (10, 70), the
        // middle of the line. render_paint stretches the ramp over 0 to this length.
        p.length = len;
        p.spread = g->spread;
        p.lut = ramp(gradient_stops(g->stops));
        return p;
    }
    if (const auto* g = std::get_if<RadialFill>(&fill)) {
        if (g->stops.empty()) return std::nullopt;
        if (g->stops.size() == 1) return solid(g->stops.front().second);
        // Written as a negated comparison so that NaN fails it too; infinity passes it and needs
        // the second test.
        if (!(g->radius > 1.0f / 4096) || !std::isfinite(g->radius)) return std::nullopt;
        agg::trans_affine local = agg::trans_affine_translation(g->centre[0], g->centre[1]);
        if (!placed(g->matrix, local)) return std::nullopt;
        p.kind = Paint::Kind::Radial;
        p.radius = g->radius;
        // local only moves the origin to the centre, so the focal point is given as an offset:
        // centre 50 and focal 60 make 10.
        p.focal_x = double(g->focal[0]) - g->centre[0];
        p.focal_y = double(g->focal[1]) - g->centre[1];
        if (!std::isfinite(p.focal_x) || !std::isfinite(p.focal_y)) return std::nullopt;
        p.spread = g->spread;
        p.lut = ramp(gradient_stops(g->stops));
        return p;
    }
    const auto& pat = std::get<PatternFill>(fill);
    if (pat.surface == nullptr) return std::nullopt;
    if (!placed(pat.matrix, agg::trans_affine())) return std::nullopt;
    p.kind = Paint::Kind::Pattern;
    p.surface = pat.surface;
    p.spread = pat.spread;
    p.bilinear = pat.bilinear;
    p.opacity = std::isfinite(pat.opacity) ? std::clamp(pat.opacity, 0.0f, 1.0f) : 0.0f;
    return p;
}

// The path runs through a chain of adaptors that add_path pulls from. The transform comes before
// the curves are split into lines, so that a small curve scaled up is split finely enough for its
// size on the surface. The paint's matrix is relative to the path, so render_into gets m as well.
void fill_path(Surface& surface, const Path& path, const Paint& p, FillRule rule, const Affine& transform,
               const CoverageMask* clip) {
    agg::trans_affine m = to_agg(transform);
    if (!finite(m)) return;
    agg::path_storage ps = to_agg(path);
    agg::conv_transform<agg::path_storage> placed(ps, m);
    agg::conv_curve<agg::conv_transform<agg::path_storage>> curves(placed);
    Rasterizer ras;
    set_up(ras, surface.width(), surface.height(), rule, p.anti_alias);
    ras.add_path(curves);
    render_into(surface, ras, p, m, clip);
}

// Blends the path into the mask as white spans. The mask is not cleared first, so a second path
// joins the first and coverage only goes up. A caller that wants one path alone needs a mask of
// zeros.
void fill_path_mask(CoverageMask& mask, const Path& path, FillRule rule, const Affine& transform,
                    bool anti_alias) {
    agg::trans_affine m = to_agg(transform);
    if (!finite(m) || mask.width == 0 || mask.height == 0) return;
    agg::path_storage ps = to_agg(path);
    agg::conv_transform<agg::path_storage> placed(ps, m);
    agg::conv_curve<agg::conv_transform<agg::path_storage>> curves(placed);
    Rasterizer ras;
    set_up(ras, mask.width, mask.height, rule, anti_alias);
    ras.add_path(curves);
    agg::rendering_buffer rb(mask.bytes.data(), mask.width, mask.height, static_cast<int>(mask.width));
    MaskPixFmt pf(rb);
    agg::renderer_base<MaskPixFmt> ren(pf);
    agg::scanline_u8 sl;
    agg::render_scanlines_aa_solid(ras, sl, ren, agg::gray8(255));
}

// The path is taken to be in the surface's pixels already: paint_transform places only the fill,
// and width is in pixels too. Curves are split into lines before the stroker, which works on
// straight segments.
void stroke_path(Surface& surface, const Path& path, const RasterFill& fill, Cap cap, Join::Kind join,
                 const Affine& paint_transform, float width, float miter_limit, const CoverageMask* clip,
                 bool anti_alias) {
    const auto p = paint(fill, paint_transform, anti_alias);
    if (!p || !std::isfinite(width)) return;
    agg::path_storage ps = to_agg(path);
    agg::conv_curve<agg::path_storage> curves(ps);
    agg::conv_stroke<agg::conv_curve<agg::path_storage>> stroke(curves);
    stroke.width(width);
    switch (cap) {
        case Cap::Butt: stroke.line_cap(agg::butt_cap); break;
        case Cap::Round: stroke.line_cap(agg::round_cap); break;
        case Cap::Square: stroke.line_cap(agg::square_cap); break;
    }
    switch (join) {
        case Join::Kind::Round: stroke.line_join(agg::round_join); break;
        case Join::Kind::Bevel: stroke.line_join(agg::bevel_join); break;
        case Join::Kind::Miter:
            // A miter past its limit becomes a bevel.
            stroke.line_join(agg::miter_join_revert);
            // The limit compares the miter's length with the stroke width. A right angle gives
            // about 1.41, so it stays pointed at 4 and is bevelled at 1. No miter is shorter than
            // the width, so limits below 1 are raised to it.
            stroke.miter_limit(std::max(miter_limit, 1.0f));
            break;
    }
    if (join != Join::Kind::Miter) stroke.miter_limit(4.0);
    Rasterizer ras;
    // An outline crosses itself at tight bends and where a path meets itself. NonZero keeps those
    // overlaps filled, where even-odd would leave holes.
    set_up(ras, surface.width(), surface.height(), FillRule::NonZero, anti_alias);
    ras.add_path(stroke);
    // The identity, because paint_transform already leads from the fill to the surface.
    render_into(surface, ras, *p, agg::trans_affine(), clip);
}

// Works in straight colour on a copy: divides out alpha, applies mult and add on a scale of 0 to
// 1, then multiplies by the new alpha. Byte 100 at alpha 200 is 0.5; halving it with alpha kept
// gives 0.25 × 200 + 0.5, stored as 50.
Surface color_transformed(const Surface& source, std::array<float, 4> mult, std::array<float, 4> add) {
    auto out = *Surface::from_words(source.width(), source.height(),
                                    std::vector<uint32_t>(source.words().begin(), source.words().end()));
    auto bytes = out.pixels();
    for (size_t i = 0; i + 3 < bytes.size(); i += 4) {
        const float a = static_cast<float>(bytes[i + 3]) / 255.0f;
        // A pixel with alpha 0 has no colour to recover and starts from black, so add alone
        // decides it: adding 1 to red and to alpha makes it opaque red.
        const float inv = a > 0.0f ? 1.0f / a : 0.0f;
        std::array<float, 3> c{};
        for (size_t ch = 0; ch < 3; ++ch) {
            const float u = std::min(static_cast<float>(bytes[i + ch]) / 255.0f * inv, 1.0f);
            c[ch] = std::clamp(u * mult[ch] + add[ch], 0.0f, 1.0f);
        }
        const float a2 = std::clamp(a * mult[3] + add[3], 0.0f, 1.0f);
        for (size_t ch = 0; ch < 3; ++ch)
            bytes[i + ch] = static_cast<uint8_t>(std::clamp(c[ch] * a2 * 255.0f + 0.5f, 0.0f, 255.0f));
        bytes[i + 3] = static_cast<uint8_t>(std::clamp(a2 * 255.0f + 0.5f, 0.0f, 255.0f));
    }
    return out;
}

void draw_surface(Surface& target, const Surface& source, int32_t dx, int32_t dy, Composite op,
                  const CoverageMask* clip) {
    using Custom = agg::pixfmt_custom_blend_rgba<agg::comp_op_adaptor_rgba_pre<agg::rgba8, agg::order_rgba>,
                                                 agg::rendering_buffer>;
    agg::rendering_buffer trb = buffer_of(target);
    agg::rendering_buffer srb = buffer_of(source);
    Custom tpf(trb);
    PixFmt spf(srb);
    switch (op) {
        case Composite::SourceOver: tpf.comp_op(agg::comp_op_src_over); break;
        case Composite::Plus: tpf.comp_op(agg::comp_op_plus); break;
        case Composite::Multiply: tpf.comp_op(agg::comp_op_multiply); break;
        case Composite::Screen: tpf.comp_op(agg::comp_op_screen); break;
        case Composite::Overlay: tpf.comp_op(agg::comp_op_overlay); break;
        case Composite::Darken: tpf.comp_op(agg::comp_op_darken); break;
        case Composite::Lighten: tpf.comp_op(agg::comp_op_lighten); break;
        case Composite::HardLight: tpf.comp_op(agg::comp_op_hard_light); break;
        case Composite::Difference: tpf.comp_op(agg::comp_op_difference); break;
    }
    const int64_t tw = target.width(), th = target.height();
    const int64_t x0 = std::max<int64_t>(dx, 0), x1 = std::min<int64_t>(tw, int64_t{dx} + source.width());
    const int64_t y0 = std::max<int64_t>(dy, 0), y1 = std::min<int64_t>(th, int64_t{dy} + source.height());
    const bool masked = clip != nullptr && clip->width == target.width() && clip->height == target.height();
    for (int64_t y = y0; y < y1; ++y) {
        if (!masked) {
            // Source columns are counted from its own corner: at dx = -3, target column 0 takes
            // source column 3.
            tpf.blend_from(spf, static_cast<int>(x0), static_cast<int>(y), static_cast<int>(x0 - dx),
                           static_cast<int>(y - dy), static_cast<unsigned>(x1 - x0), agg::cover_full);
            continue;
        }
        // Runs of equal mask value, each blended with that cover.
        const uint8_t* row = clip->bytes.data() + static_cast<size_t>(y) * clip->width;
        int64_t x = x0;
        while (x < x1) {
            // A row of 255, 255, 128, 0, 0 makes two blends, one of two pixels and one of a single
            // pixel, and the zeros are passed over.
            const uint8_t cover = row[x];
            int64_t end = x + 1;
            while (end < x1 && row[end] == cover) ++end;
            if (cover != 0)
                tpf.blend_from(spf, static_cast<int>(x), static_cast<int>(y), static_cast<int>(x - dx),
                               static_cast<int>(y - dy), static_cast<unsigned>(end - x), cover);
            x = end;
        }
    }
}

}  // namespace vindle::render_software::raster
