/*
 * Plays a command list into a stack of layers, drawing on the CPU. Each layer has a surface, the
 * origin of that surface in pixels, a stack of coverage masks and a mask state, and the drawing
 * methods work on the topmost one. blend and render_alpha_mask push fresh layers, execute nested
 * lists into them, pop them and composite the result onto the layer below. The mask commands must
 * come in order: push_mask starts collecting coverage, activate_mask puts it in force,
 * deactivate_mask ignores drawing while the mask shape is repeated, and pop_mask removes it.
 * take_result finally moves out the bottom surface.
 */
#include "render/software/draw.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "base/fatal.hpp"
#include "base/log.hpp"
#include "base/numeric.hpp"
#include "render/software/bitmap/soft_bitmap.hpp"
#include "render/software/raster/shape.hpp"
#include "render/software/shapes.hpp"
#include "render/software/stages.hpp"

namespace vindle::render_software {

namespace {

using raster::Affine;
using raster::CoverageMask;
using raster::Path;
using raster::RasterFill;
using raster::Surface;

auto log() { return vindle::logger("vindle_render_software::draw"); }

// A monotonic timer for the statistics, read only while they are gathered.
class Timer {
public:
    explicit Timer(bool on) : on_(on) {
        if (on_) start_ = std::chrono::steady_clock::now();
    }
    uint64_t micros() const {
        if (!on_) return 0;
        const auto us =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start_)
                .count();
        return us > 0 ? static_cast<uint64_t>(us) : 0;
    }

private:
    bool on_;
    std::chrono::steady_clock::time_point start_{};
};

// Turns a matrix with a translation in twips (20 to a pixel) into a pixel transform relative to
// the layer's origin. `extra` is in twips and is added to both axes in double, so it can't
// overflow the integer. A tx of 250 with an origin of 2 gives 12.5 - 2 = 10.5.
Affine device(const render::Matrix& m, std::array<int32_t, 2> origin, int32_t extra = 0) {
    const float tx = static_cast<float>((double(m.tx.get()) + extra) / 20.0) - static_cast<float>(origin[0]);
    const float ty = static_cast<float>((double(m.ty.get()) + extra) / 20.0) - static_cast<float>(origin[1]);
    return Affine{m.a, m.c, m.b, m.d, tx, ty};
}

Path rect_path(float w, float h) {
    return *Path::make(
        {Path::Verb::Move, Path::Verb::Line, Path::Verb::Line, Path::Verb::Line, Path::Verb::Close},
        {{0, 0}, {w, 0}, {w, h}, {0, h}});
}

const Path& unit_square() {
    static const Path p = rect_path(1, 1);
    return p;
}

// Rounds to a whole pixel, halves away from zero: 29 twips become 20, 30 become 40 and -30 become
// -40. The result saturates at the ends of the integer range.
render::Twips snap_twips(render::Twips t) {
    const double px = std::round(double(t.get()) / 20.0);
    return render::Twips(saturating_i32(px * 20.0));
}

// The last mask is enough, because activate_mask has already multiplied the enclosing one into it.
const CoverageMask* clip_of(const Layer& l) { return l.masks.empty() ? nullptr : &l.masks.back(); }

// The area of a box under a transform, bounding box clipped to w x h.
uint64_t clipped_area(const Affine& t, float x0, float y0, float x1, float y1, uint32_t w, uint32_t h) {
    // Starts with an inverted box so that the first corner sets all four sides. All corners are
    // needed because a rotation or a flip can make any of them the extreme one.
    double lx = std::numeric_limits<double>::infinity(), ly = lx, ux = -lx, uy = -lx;
    for (auto [x, y] : {std::pair{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}) {
        const auto p = t.apply(x, y);
        lx = std::min<double>(lx, p[0]);
        ux = std::max<double>(ux, p[0]);
        ly = std::min<double>(ly, p[1]);
        uy = std::max<double>(uy, p[1]);
    }
    lx = std::max(lx, 0.0);
    ly = std::max(ly, 0.0);
    ux = std::min(ux, double(w));
    uy = std::min(uy, double(h));
    // A box wholly outside has its sides crossed after the clipping and counts 0. A 10 x 10 box
    // placed at x = -4 in a large layer counts 6 * 10 = 60.
    if (!(ux > lx) || !(uy > ly)) return 0;
    return static_cast<uint64_t>((ux - lx) * (uy - ly));
}

// True when the colours pass unchanged and alpha is at most scaled, 256 being a factor of 1.
// with_bitmap can then express the whole transform as an opacity.
bool alpha_only(const swf::ColorTransform& ct) {
    return ct.r_multiply.get() == 256 && ct.g_multiply.get() == 256 && ct.b_multiply.get() == 256 &&
           ct.r_add == 0 && ct.g_add == 0 && ct.b_add == 0 && ct.a_add == 0;
}

std::array<float, 4> multipliers(const swf::ColorTransform& ct) {
    return {ct.r_multiply.get() / 256.0f, ct.g_multiply.get() / 256.0f, ct.b_multiply.get() / 256.0f,
            ct.a_multiply.get() / 256.0f};
}
std::array<float, 4> addends(const swf::ColorTransform& ct) {
    return {ct.r_add / 255.0f, ct.g_add / 255.0f, ct.b_add / 255.0f, ct.a_add / 255.0f};
}

// The bitmap's pixels as a pattern fill under the colour transform; `step`
// runs with the bitmap locked.
template <typename Step>
void with_bitmap(const render::BitmapHandle& handle, const swf::ColorTransform& ct, raster::Spread spread,
                 bool bilinear, const Affine& matrix, Step&& step) {
    // The guard keeps the bitmap locked until `step` returns, so `step` must not ask for the same
    // bitmap's surface again: the mutex isn't recursive. The fill points at the locked surface or
    // at a local copy, so it must not outlive the call either.
    SoftBitmap& bitmap = as_soft(handle);
    auto guard = bitmap.surface();
    raster::PatternFill fill;
    fill.spread = spread;
    fill.bilinear = bilinear;
    fill.matrix = matrix;
    // Draws straight from the bitmap's own surface without copying it. An alpha multiplier of 128
    // becomes an opacity of 0.5, and one above 256 is held at 1.
    if (alpha_only(ct)) {
        fill.surface = &*guard;
        fill.opacity = std::clamp(ct.a_multiply.get() / 256.0f, 0.0f, 1.0f);
        step(RasterFill(fill));
        return;
    }
    // Any change to the colours needs a transformed copy of the whole surface. Alpha is already in
    // that copy, hence the opacity of 1; using the multiplier again would apply it twice.
    const Surface copy = raster::color_transformed(*guard, multipliers(ct), addends(ct));
    fill.surface = &copy;
    fill.opacity = 1.0f;
    step(RasterFill(fill));
}

raster::Stops stops_under(const GradientData& g, const swf::ColorTransform& ct) {
    raster::Stops out;
    out.reserve(g.stops.size());
    for (const auto& [ratio, c] : g.stops) out.emplace_back(ratio, color_transformed(c, ct));
    return out;
}

// Builds the fill of a paint source under a colour transform and runs `step` with it.
template <typename Step>
void with_source(const PaintSource& source, const swf::ColorTransform& ct, bool anti_alias, Step&& step) {
    if (const auto* c = std::get_if<swf::Color>(&source)) {
        step(RasterFill(raster::SolidFill{color_transformed(*c, ct)}));
    } else if (const auto* g = std::get_if<GradientData>(&source)) {
        // The presence of a focal value is what separates the two kinds: without one the gradient
        // is linear, so a radial gradient with a central focus has to carry 0.
        if (!g->focal) {
            raster::LinearFill f{g->spread, {-16384, 0}, {16384, 0}, g->transform, stops_under(*g, ct)};
            step(RasterFill(std::move(f)));
        } else {
            // The focal value is a fraction of the radius: 0.5 puts the focus at x = 8192 in
            // gradient space, before the gradient's own transform places it.
            raster::RadialFill f{g->spread, 16384,        {*g->focal * 16384, 0},
                                 {0, 0},    g->transform, stops_under(*g, ct)};
            step(RasterFill(std::move(f)));
        }
    } else {
        const auto& b = std::get<BitmapPaint>(source);
        // Outside its edges the bitmap either tiles or repeats its border pixels. Filtering needs
        // both the fill's smooth flag and anti-aliasing, so low quality samples bitmaps
        // unfiltered.
        with_bitmap(b.handle, ct, b.repeat ? raster::Spread::Repeat : raster::Spread::Pad,
                    b.smooth && anti_alias, b.transform, step);
    }
}

std::string source_debug(const PaintSource& source) {
    if (const auto* c = std::get_if<swf::Color>(&source))
        return fmt::format("Color({}, {}, {}, {})", c->r, c->g, c->b, c->a);
    if (const auto* g = std::get_if<GradientData>(&source))
        return fmt::format("Gradient {{ stops: {}, focal: {} }}", g->stops.size(),
                           g->focal ? fmt::format("{}", *g->focal) : "None");
    return "Bitmap(..)";
}

// Clamps to 0..1 and rounds to the nearest byte, so 0.5 becomes 128. Blend formulas may therefore
// pass values below 0 or above 1.
uint8_t byte_of(float v) {
    return static_cast<uint8_t>(std::clamp(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f, 0.0f, 255.0f));
}

// Rounded division by 255 for a product of two bytes, using shifts instead of a divide. For 128 *
// 255 = 32640 it gives 128, so a factor of 255 leaves a value unchanged.
uint8_t div255(uint32_t p) { return static_cast<uint8_t>((p + 128 + ((p + 128) >> 8)) >> 8); }

}  // namespace

raster::Rgba color_transformed(render::Color c, const swf::ColorTransform& ct) {
    // A fully transparent colour is returned untouched, so an alpha addend can't make it visible.
    if (c.a == 0) return {c.r, c.g, c.b, c.a};
    auto ch = [](uint8_t v, swf::Fixed8 m, int16_t k) {
        // Scales in 1/256 steps, then adds: 200 with a multiplier of 128 and an addend of 20 gives
        // 100 + 20 = 120. Negative results are legal until the final clamp, which is why the work
        // is done in 32 bits.
        const int32_t scaled = (int32_t{v} * m.get()) >> 8;
        const int32_t sum = std::clamp<int32_t>(saturating_cast<int16_t>(scaled) + k, -32768, 32767);
        return static_cast<uint8_t>(std::clamp(sum, 0, 255));
    };
    return {ch(c.r, ct.r_multiply, ct.r_add), ch(c.g, ct.g_multiply, ct.g_add),
            ch(c.b, ct.b_multiply, ct.b_add), ch(c.a, ct.a_multiply, ct.a_add)};
}

std::optional<std::array<int32_t, 4>> blend_rect(const render::TwipsRect& b, std::array<int32_t, 2> origin,
                                                 uint32_t w, uint32_t h, std::array<int32_t, 4>* raw) {
    // Converts twips to pixels, rounding outwards and adding 2 pixels on each side. Bounds of 0 to
    // 200 twips become -2 to 12.
    const int32_t x0 = saturating_i32(std::floor(double(b.x_min.get()) / 20.0) - 2);
    const int32_t y0 = saturating_i32(std::floor(double(b.y_min.get()) / 20.0) - 2);
    const int32_t x1 = saturating_i32(std::ceil(double(b.x_max.get()) / 20.0) + 2);
    const int32_t y1 = saturating_i32(std::ceil(double(b.y_max.get()) / 20.0) + 2);
    // `raw` receives two corners, whereas the returned array holds a corner and a size. It is
    // filled before clipping, so it is set even when the result is none.
    if (raw) *raw = {x0, y0, x1, y1};
    const int64_t lx0 = origin[0], ly0 = origin[1], lx1 = lx0 + w, ly1 = ly0 + h;
    // The margins alone account for 4 pixels, so a span of more than 4 means the bounds have some
    // extent on that axis. With both ends at 100 twips the span is 3 to 7, exactly 4, and the test
    // fails. The subtraction is done in 64 bits because saturated ends can lie further apart than
    // 32 bits hold.
    if (int64_t{x1} - x0 > 4 && int64_t{y1} - y0 > 4) {
        const int64_t ix0 = std::max<int64_t>(x0, lx0), iy0 = std::max<int64_t>(y0, ly0);
        const int64_t ix1 = std::min<int64_t>(x1, lx1), iy1 = std::min<int64_t>(y1, ly1);
        if (ix1 <= ix0 || iy1 <= iy0) return std::nullopt;
        return std::array<int32_t, 4>{static_cast<int32_t>(ix0), static_cast<int32_t>(iy0),
                                      static_cast<int32_t>(ix1 - ix0), static_cast<int32_t>(iy1 - iy0)};
    }
    // Bounds without extent on either axis select the whole layer instead of nothing, so content
    // with empty bounds is still drawn.
    return std::array<int32_t, 4>{origin[0], origin[1],
                                  static_cast<int32_t>(std::min<uint32_t>(w, INT32_MAX)),
                                  static_cast<int32_t>(std::min<uint32_t>(h, INT32_MAX))};
}

void composite_per_pixel(Surface& parent, const Surface& layer, int32_t dx, int32_t dy, swf::BlendMode mode,
                         const CoverageMask* mask) {
    // Limits the loops to the overlap of the two surfaces. The sums are 64-bit so that a large
    // offset can't overflow, and without an overlap the loops don't run.
    const int64_t pw = parent.width(), ph = parent.height();
    const int64_t x0 = std::max<int64_t>(dx, 0), x1 = std::min<int64_t>(pw, int64_t{dx} + layer.width());
    const int64_t y0 = std::max<int64_t>(dy, 0), y1 = std::min<int64_t>(ph, int64_t{dy} + layer.height());
    // The mask is indexed with the parent's pixel index, so it is used only when it has exactly
    // the parent's size; otherwise every pixel counts as fully covered.
    const bool masked = mask != nullptr && mask->width == parent.width() && mask->height == parent.height();
    auto pbytes = parent.pixels();
    const auto lbytes = layer.pixels();
    for (int64_t y = y0; y < y1; ++y) {
        for (int64_t x = x0; x < x1; ++x) {
            const size_t pi = static_cast<size_t>(y * pw + x);
            const uint32_t m = masked ? mask->bytes[pi] : 255;
            if (m == 0) continue;
            uint8_t* d = &pbytes[pi * 4];
            const uint8_t* s =
                &lbytes[(static_cast<size_t>(y - dy) * layer.width() + static_cast<size_t>(x - dx)) * 4];
            const float sr = s[0] / 255.0f, sg = s[1] / 255.0f, sb = s[2] / 255.0f, sa = s[3] / 255.0f;
            const float dr = d[0] / 255.0f, dg = d[1] / 255.0f, db = d[2] / 255.0f, da = d[3] / 255.0f;
            // The alpha of ordinary source-over. Subtract and Invert store it, while Alpha and
            // Erase scale the parent's alpha instead.
            const float ao = sa + da * (1.0f - sa);
            std::array<uint8_t, 4> out{d[0], d[1], d[2], d[3]};
            switch (mode) {
                case swf::BlendMode::Subtract:
                    out = {byte_of(dr - sr), byte_of(dg - sg), byte_of(db - sb), byte_of(ao)};
                    break;
                case swf::BlendMode::Invert:
                    if (s[3] == 0) break;
                    // Source-over on premultiplied values with the parent's inverse, da - dr, in
                    // the overlap. Where both are opaque, the result is 1 - dr, so 0.2 becomes
                    // 0.8.
                    out = {byte_of(sr * (1 - da) + dr * (1 - sa) + sa * (da - dr)),
                           byte_of(sg * (1 - da) + dg * (1 - sa) + sa * (da - dg)),
                           byte_of(sb * (1 - da) + db * (1 - sa) + sa * (da - db)), byte_of(ao)};
                    break;
                case swf::BlendMode::Alpha:
                    if (s[3] == 0) break;
                    // All four channels take the same factor, which keeps the pixel premultiplied:
                    // a layer alpha of 0.5 halves colour and alpha alike. Erase does the same with
                    // 1 - sa.
                    out = {byte_of(dr * sa), byte_of(dg * sa), byte_of(db * sa), byte_of(da * sa)};
                    break;
                case swf::BlendMode::Erase:
                    if (s[3] == 0) break;
                    out = {byte_of(dr * (1 - sa)), byte_of(dg * (1 - sa)), byte_of(db * (1 - sa)),
                           byte_of(da * (1 - sa))};
                    break;
                default: break;
            }
            // Partial coverage mixes the blended and the old pixel. With a coverage of 51, a
            // result of 255 over 0 stores 51.
            for (size_t c = 0; c < 4; ++c)
                d[c] = m == 255
                           ? out[c]
                           : static_cast<uint8_t>((uint32_t{out[c]} * m + uint32_t{d[c]} * (255 - m)) / 255);
        }
    }
}

Draw::Draw(Surface target, tarnstrip::Warned& w, DrawStats* s, bool hq)
    : warned(w), stats(s), high_quality(hq) {
    layers.push_back(Layer{std::move(target), {}, {}, {0, 0}});
}

void Draw::run(render::CommandList commands) { std::move(commands).execute(*this); }

Surface Draw::take_result() && {
    if (layers.empty()) vindle::fatal("A layer");
    return std::move(layers.front().surface);
}

// Methods that push layers and execute nested commands call this again afterwards to reach the
// parent.
Layer& Draw::top() {
    if (layers.empty()) vindle::fatal("A layer");
    return layers.back();
}

void Draw::warn_once(std::string_view what) {
    // The insertion succeeds for the first use of a text, so repeated messages are held back.
    // note_dropped shares the set, keyed by its own texts.
    if (warned.insert(what).second)
        log()->warn("The software renderer doesn't support {}; drawing without", what);
}

void Draw::note_dropped(std::string_view why) {
    if (warned.insert(why).second)
        log()->warn("The software renderer dropped drawing: {} (logged once)", why);
}

void Draw::render_bitmap(render::BitmapHandle bitmap, const render::Transform& transform, bool smoothing,
                         render::PixelSnapping snapping, render::PixelRegion region) {
    stages::Scope scope;
    const Timer timer(stats != nullptr);
    render::Matrix m = transform.matrix;
    switch (snapping) {
        case render::PixelSnapping::Always:
            m.tx = snap_twips(m.tx);
            m.ty = snap_twips(m.ty);
            break;
        case render::PixelSnapping::Auto:
            // Auto snaps only an upright image at very nearly its natural size. The scale is set
            // to exactly 1 as well, since a scale of 1.0005 would still drift by half a pixel over
            // 1000 pixels.
            if (m.a >= 0.999f && m.a <= 1.001f && m.d >= 0.999f && m.d <= 1.001f && m.b == 0 && m.c == 0) {
                m.a = 1.0f;
                m.d = 1.0f;
                m.tx = snap_twips(m.tx);
                m.ty = snap_twips(m.ty);
            }
            break;
        case render::PixelSnapping::Never: break;
    }
    Layer& layer = top();
    const Affine t = device(m, layer.origin);
    const float w = static_cast<float>(region.x_max - region.x_min);
    const float h = static_cast<float>(region.y_max - region.y_min);
    const Path rect = rect_path(w, h);
    // While a mask is collected, the image adds its whole rectangle as coverage. Its pixels and
    // their alpha play no part, so the bitmap isn't locked.
    if (layer.state.kind == LayerState::Kind::Collecting) {
        raster::fill_path_mask(layer.state.mask, rect, raster::FillRule::NonZero, t, high_quality);
        return;
    }
    if (layer.state.kind == LayerState::Kind::Skipping) return;
    // Shifts the bitmap so that the region's corner falls on the rectangle's corner. For a region
    // from x = 10 to 30 the rectangle runs from 0 to 20 and column 10 of the bitmap lands at 0.
    Affine place = Affine::identity();
    place.tx = -static_cast<float>(region.x_min);
    place.ty = -static_cast<float>(region.y_min);
    with_bitmap(bitmap, transform.color_transform, raster::Spread::Pad, smoothing && high_quality, place,
                [&](const RasterFill& fill) {
                    if (auto p = raster::paint(fill, Affine::identity(), high_quality))
                        raster::fill_path(layer.surface, rect, *p, raster::FillRule::NonZero, t,
                                          clip_of(layer));
                });
    if (stats) stats->bitmaps.add(timer.micros());
    // Tested on the matrix after snapping, so an image that Auto has set to scale 1 counts as one
    // to one if it isn't smoothed.
    const bool one_to_one =
        !smoothing && std::abs(m.a - 1.0f) < 0.001f && std::abs(m.d - 1.0f) < 0.001f && m.b == 0 && m.c == 0;
    scope.end(one_to_one ? stages::Stage::Bitmaps1to1 : stages::Stage::BitmapsScaled,
              clipped_area(t, 0, 0, w, h, layer.surface.width(), layer.surface.height()));
}

void Draw::render_stage3d(render::BitmapHandle, const render::Transform&) { warn_once("Stage3D"); }

void Draw::render_shape(render::ShapeHandle shape, const render::Transform& transform) {
    const auto* data = shape_data_of(shape.impl());
    if (data == nullptr) vindle::fatal("Shape handle must be a software shape");
    stages::Scope scope;
    Layer& layer = top();
    const render::Matrix& m = transform.matrix;
    const Affine t = device(m, layer.origin);
    // In a mask, only fills count: strokes add no coverage, and each path is filled by the
    // non-zero rule whatever its own rule says. When Skipping, nothing is drawn at all.
    if (layer.state.kind != LayerState::Kind::Idle) {
        if (layer.state.kind == LayerState::Kind::Collecting)
            for (const auto& item : data->items)
                if (const auto* f = std::get_if<FillItem>(&item))
                    raster::fill_path_mask(layer.state.mask, f->path, raster::FillRule::NonZero, t,
                                           high_quality);
        scope.end(stages::Stage::Shapes, 0);
        return;
    }
    const swf::ColorTransform& ct = transform.color_transform;
    // Stroke width factors by scale mode, worked out at the first stroke that needs one. They
    // depend on the matrix alone, so all strokes of this call can share them.
    std::optional<float> factors[4];
    uint32_t failed = 0;
    uint64_t pixels = 0;
    for (const auto& item : data->items) {
        const Timer timer(stats != nullptr);
        if (const auto* f = std::get_if<FillItem>(&item)) {
            pixels += clipped_area(t, f->bounds[0], f->bounds[1], f->bounds[2], f->bounds[3],
                                   layer.surface.width(), layer.surface.height());
            const auto* g = std::get_if<GradientData>(&f->source);
            // A gradient without stops has nothing to paint and is passed over without being
            // counted as a failure.
            if (!(g && g->stops.empty())) {
                bool drawn = false;
                with_source(f->source, ct, high_quality, [&](const RasterFill& fill) {
                    if (auto p = raster::paint(fill, Affine::identity(), high_quality)) {
                        raster::fill_path(layer.surface, f->path, *p,
                                          f->non_zero ? raster::FillRule::NonZero : raster::FillRule::EvenOdd,
                                          t, clip_of(layer));
                        drawn = true;
                    }
                });
                // The flag stays false when no paint could be made from the fill. Such fills are
                // all counted, but only the first of each shape is printed, and only with
                // statistics on.
                if (!drawn) {
                    if (stats && failed == 0)
                        std::fprintf(stderr, "SW fill failed: %s\n", source_debug(f->source).c_str());
                    ++failed;
                }
            }
            if (stats) {
                const uint64_t us = timer.micros();
                stats->fills.add(us);
                // The cases follow the order of the alternatives in PaintSource, so reordering
                // that variant would book times under the wrong kind.
                switch (f->source.index()) {
                    case 0: stats->solid_fills.add(us); break;
                    case 1: stats->gradient_fills.add(us); break;
                    default: stats->bitmap_fills.add(us); break;
                }
            }
            continue;
        }
        const auto& s = std::get<StrokeItem>(item);
        pixels += clipped_area(t, s.bounds[0], s.bounds[1], s.bounds[2], s.bounds[3], layer.surface.width(),
                               layer.surface.height());
        // The path is moved to device space before stroking, so the pen keeps an even width under
        // a skew or an uneven scale. That is why the width is scaled separately below, while `t`
        // is still passed along with the fill. A path that can't be transformed is left out.
        const auto path = s.path.transformed(t);
        if (!path) continue;
        const uint8_t mode = s.scale_mode & 3;
        if (!factors[mode]) {
            // The sums are the image of the vector (1, 1). Mode 1 scales by its horizontal part,
            // mode 2 by its vertical part, mode 0 not at all, and mode 3 by its length over the
            // square root of 2. With a = 3 and d = 1 the factors are 3, 1, 1 and about 2.24.
            const double ac = double(m.a) + m.c, bd = double(m.b) + m.d;
            switch (mode) {
                case 0: factors[mode] = 1.0f; break;
                case 1: factors[mode] = static_cast<float>(std::abs(ac)); break;
                case 2: factors[mode] = static_cast<float>(std::abs(bd)); break;
                default: factors[mode] = static_cast<float>(std::sqrt((ac * ac + bd * bd) / 2.0)); break;
            }
        }
        // Strokes don't get thinner than one device pixel: a width of 2 at a factor of 0.25 is
        // drawn as 1, not 0.5.
        const float width = std::max(s.width * *factors[mode], 1.0f);
        with_source(s.source, ct, high_quality, [&](const RasterFill& fill) {
            raster::stroke_path(layer.surface, *path, fill, s.cap, s.join.kind, t, width, s.join.miter_limit,
                                clip_of(layer), high_quality);
        });
        if (stats) stats->strokes.add(timer.micros());
    }
    if (stats) stats->failed_fills += failed;
    scope.end(stages::Stage::Shapes, pixels);
}

// The matrix carries both place and size, as the path is a unit square. Like the other fills, the
// rectangle can serve as mask coverage; hairlines can't.
void Draw::draw_rect(render::Color color, const render::Matrix& matrix) {
    Layer& layer = top();
    const Affine t = device(matrix, layer.origin);
    if (layer.state.kind == LayerState::Kind::Collecting) {
        raster::fill_path_mask(layer.state.mask, unit_square(), raster::FillRule::NonZero, t, high_quality);
        return;
    }
    if (layer.state.kind == LayerState::Kind::Skipping) return;
    if (auto p = raster::paint(raster::SolidFill{{color.r, color.g, color.b, color.a}}, Affine::identity(),
                               high_quality))
        raster::fill_path(layer.surface, unit_square(), *p, raster::FillRule::NonZero, t, clip_of(layer));
}

void Draw::draw_line(render::Color color, const render::Matrix& matrix) { hairline(color, matrix, false); }
void Draw::draw_line_rect(render::Color color, const render::Matrix& matrix) {
    hairline(color, matrix, true);
}

void Draw::hairline(render::Color color, const render::Matrix& matrix, bool closed) {
    Layer& layer = top();
    if (layer.state.kind != LayerState::Kind::Idle) return;
    // The extra 10 twips move the line by half a pixel onto pixel centres. A one-pixel stroke at a
    // whole coordinate would otherwise straddle two rows and cover each by half.
    const Affine t = device(matrix, layer.origin, 10);
    static const Path open = *Path::make({Path::Verb::Move, Path::Verb::Line}, {{0, 0}, {1, 0}});
    // Transforming first and stroking under the identity keeps the line one pixel wide at any
    // scale.
    const auto path = (closed ? unit_square() : open).transformed(t);
    if (!path) return;
    raster::stroke_path(layer.surface, *path, raster::SolidFill{{color.r, color.g, color.b, color.a}},
                        raster::Cap::Butt, raster::Join::Kind::Miter, Affine::identity(), 1.0f, 4.0f,
                        clip_of(layer), high_quality);
}

// Works from Idle only; a push while another mask is being collected or skipped changes nothing.
// The mask starts without coverage and has the layer's size, as composite_per_pixel requires.
void Draw::push_mask() {
    Layer& layer = top();
    if (layer.state.kind != LayerState::Kind::Idle) return;
    layer.state.kind = LayerState::Kind::Collecting;
    layer.state.mask = CoverageMask::zeroed(layer.surface.width(), layer.surface.height());
}

void Draw::activate_mask() {
    stages::Scope scope;
    const Timer timer(stats != nullptr);
    Layer& layer = top();
    // Takes the state out and leaves the layer Idle, so later drawing reaches the surface again.
    // If no mask was being collected, none is added.
    LayerState state = std::exchange(layer.state, LayerState{});
    if (state.kind == LayerState::Kind::Collecting) {
        CoverageMask mask = std::move(state.mask);
        if (!layer.masks.empty()) {
            // Nested masks intersect by multiplication: coverage of 128 inside 128 gives 64.
            // Storing the product lets pop_mask return to the outer mask by dropping one entry.
            const auto& t = layer.masks.back().bytes;
            const size_t n = std::min(mask.bytes.size(), t.size());
            for (size_t i = 0; i < n; ++i) mask.bytes[i] = div255(uint32_t{mask.bytes[i]} * t[i]);
        }
        layer.masks.push_back(std::move(mask));
    }
    if (stats) stats->masks.add(timer.micros());
    scope.end(stages::Stage::Layers, 0);
}

// Makes the layer ignore drawing until pop_mask, so the mask's shapes, when sent again, don't
// appear. The mask itself stays on the stack until then.
void Draw::deactivate_mask() {
    Layer& layer = top();
    if (layer.state.kind == LayerState::Kind::Idle) layer.state.kind = LayerState::Kind::Skipping;
}

// Removes a mask only after deactivate_mask, so a stray pop can't take away an enclosing mask.
void Draw::pop_mask() {
    Layer& layer = top();
    if (layer.state.kind != LayerState::Kind::Skipping) return;
    if (!layer.masks.empty()) layer.masks.pop_back();
    layer.state = LayerState{};
}

void Draw::render_alpha_mask(render::CommandList maskee_commands, render::CommandList mask_commands) {
    stages::Scope scope;
    const uint32_t w = top().surface.width(), h = top().surface.height();
    const auto origin = top().origin;
    // Checked before any layer is pushed, so returning here leaves the stack as it was; neither
    // list is executed.
    if (w > Surface::MAX_WIDTH) {
        note_dropped("a layer wider than 536,870,911 pixels");
        return;
    }
    // Both layers copy the parent's size and origin, so their pixels correspond one to one and the
    // result goes back at offset 0, 0. They start without masks; the parent's clip is applied
    // once, in the final composite.
    layers.push_back(Layer{*Surface::make(w, h), {}, {}, origin});
    std::move(maskee_commands).execute(*this);
    layers.push_back(Layer{*Surface::make(w, h), {}, {}, origin});
    std::move(mask_commands).execute(*this);
    if (layers.empty()) vindle::fatal("mask layer");
    // The mask's layer was pushed last, so it must come off first; swapping the two pops would
    // exchange mask and content.
    Layer mask = std::move(layers.back());
    layers.pop_back();
    if (layers.empty()) vindle::fatal("maskee layer");
    Layer maskee = std::move(layers.back());
    layers.pop_back();
    Layer& parent = top();
    auto mb = maskee.surface.pixels();
    const auto kb = mask.surface.pixels();
    const size_t n = std::min(mb.size(), kb.size()) / 4;
    // Only the mask's alpha matters, not its colours. Scaling colour and alpha together keeps the
    // pixels premultiplied: an alpha of 128 turns a channel of 255 into 128.
    for (size_t i = 0; i < n; ++i) {
        const uint32_t a = kb[i * 4 + 3];
        for (size_t c = 0; c < 4; ++c) mb[i * 4 + c] = div255(uint32_t{mb[i * 4 + c]} * a);
    }
    raster::draw_surface(parent.surface, maskee.surface, 0, 0, raster::Composite::SourceOver,
                         clip_of(parent));
    scope.end(stages::Stage::Layers, uint64_t{w} * h);
}

void Draw::blend(render::CommandList commands, render::RenderBlendMode mode, render::TwipsRect bounds) {
    const swf::BlendMode* builtin = mode.as_builtin();
    if (builtin == nullptr) {
        // A shader blend falls back to plain drawing, so the content still appears, without the
        // effect.
        warn_once("Pixel Bender blend shaders");
        std::move(commands).execute(*this);
        return;
    }
    // Normal needs no layer of its own: the commands draw directly into the current one, under its
    // masks.
    if (*builtin == swf::BlendMode::Normal) {
        std::move(commands).execute(*this);
        return;
    }
    Layer& current = top();
    const uint32_t cw = current.surface.width(), ch = current.surface.height();
    std::array<int32_t, 4> raw{};
    const auto rect = blend_rect(bounds, current.origin, cw, ch, &raw);
    if (stats && std::getenv("VINDLE_SW_TRACE_BLEND") != nullptr) {
        const std::string layer_text =
            rect ? fmt::format("({}, {}, {}, {})", (*rect)[0], (*rect)[1], (*rect)[2], (*rect)[3]) : "None";
        std::fprintf(stderr, "SW blend %s bounds (%d,%d)-(%d,%d) layer %s whole (%d, %d, %u, %u)\n",
                     std::string(swf::blend_mode_name(*builtin)).c_str(), raw[0], raw[1], raw[2], raw[3],
                     layer_text.c_str(), current.origin[0], current.origin[1], cw, ch);
    }
    // The nested commands are dropped as a whole. The size test also catches a current layer of
    // zero width or height, which blend_rect may return unclipped.
    if (!rect || (*rect)[2] <= 0 || (*rect)[3] <= 0) {
        note_dropped("a blend whose bounds lie outside its layer");
        return;
    }
    if (static_cast<uint32_t>((*rect)[2]) > Surface::MAX_WIDTH) {
        note_dropped("a layer wider than 536,870,911 pixels");
        return;
    }
    stages::Scope scope;
    const uint32_t lw = static_cast<uint32_t>((*rect)[2]), lh = static_cast<uint32_t>((*rect)[3]);
    // The layer covers just the clipped bounds and remembers its corner as its origin, which
    // device() subtracts. With a corner at x = 98, content at 100 lands in column 2.
    layers.push_back(Layer{*Surface::make(lw, lh), {}, {}, {(*rect)[0], (*rect)[1]}});
    std::move(commands).execute(*this);
    if (layers.empty()) vindle::fatal("The layer pushed");
    Layer layer = std::move(layers.back());
    layers.pop_back();
    Layer& parent = top();
    // Started after the nested commands have run, so the blend time covers the compositing and not
    // the drawing inside the layer.
    const Timer timer(stats != nullptr);
    // The difference of the origins is the layer's place in its parent: a layer at 98 within a
    // parent at 90 is composited at 8.
    const int32_t dx = layer.origin[0] - parent.origin[0], dy = layer.origin[1] - parent.origin[1];
    const std::optional<CoverageMask> mask =
        parent.masks.empty() ? std::nullopt : std::optional<CoverageMask>(parent.masks.back());
    const CoverageMask* clip = mask ? &*mask : nullptr;
    auto composite = [&](raster::Composite op) {
        raster::draw_surface(parent.surface, layer.surface, dx, dy, op, clip);
    };
    switch (*builtin) {
        case swf::BlendMode::Layer: composite(raster::Composite::SourceOver); break;
        case swf::BlendMode::Multiply: composite(raster::Composite::Multiply); break;
        case swf::BlendMode::Screen: composite(raster::Composite::Screen); break;
        case swf::BlendMode::Lighten: composite(raster::Composite::Lighten); break;
        case swf::BlendMode::Darken: composite(raster::Composite::Darken); break;
        case swf::BlendMode::Difference: composite(raster::Composite::Difference); break;
        case swf::BlendMode::Overlay: composite(raster::Composite::Overlay); break;
        case swf::BlendMode::HardLight: composite(raster::Composite::HardLight); break;
        case swf::BlendMode::Add: composite(raster::Composite::Plus); break;
        // These four go through the per-pixel loop above instead of raster::draw_surface, with the
        // same offset and clip.
        case swf::BlendMode::Subtract:
        case swf::BlendMode::Invert:
        case swf::BlendMode::Alpha:
        case swf::BlendMode::Erase:
            composite_per_pixel(parent.surface, layer.surface, dx, dy, *builtin, clip);
            break;
        case swf::BlendMode::Normal: break;
    }
    if (stats) stats->blends.add(timer.micros());
    scope.end(stages::Stage::Layers, uint64_t{lw} * lh);
}

}  // namespace vindle::render_software
