// 1920 × 1080 scenes drawn by our rasterizer at each SIMD level, by cairo and
// by pixman. Pairs: <scene>_ours/<level> against <scene>_anchor/<level>
// (cairo) and <scene>_pixman_ours/<level> against <scene>_pixman_anchor/<level>.
// At high precision, highp_N_ours/<level> (our float pass) against
// highp_N_anchor/<level>: pixman compositing the same scene into a float image
// and converting it to the 8-bit target; highp_N_anchor_u8/<level> is our own
// 8-bit pass on the same frames. The anchors do not depend on the level; they
// are repeated so that every level has its ratio.

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pixman.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "render/vector-rasterizer/render_context.hpp"

using namespace vindle::tarnstrip_cpu;

namespace {

// make_scene() takes remainders modulo W - 500 and H - 400, so W must stay above 500 and H above
// 400. The glyph grid is laid out by fixed steps that just fit this size.
constexpr int W = 1920, H = 1080;

// Four cubic quarter arcs, starting and ending at the rightmost point. The factor k places the
// control points so that each cubic stays very close to a true arc.
BezPath circle(double cx, double cy, double r) {
    const double k = 0.5522847498 * r;
    BezPath p;
    p.move_to(cx + r, cy);
    p.curve_to(cx + r, cy + k, cx + k, cy + r, cx, cy + r);
    p.curve_to(cx - k, cy + r, cx - r, cy + k, cx - r, cy);
    p.curve_to(cx - r, cy - k, cx - k, cy - r, cx, cy - r);
    p.curve_to(cx + k, cy - r, cx + r, cy - k, cx + r, cy);
    p.close();
    return p;
}

// A glyph-like blob of quadratic curves around (x, y), about `s` px tall.
BezPath glyph(double x, double y, double s, std::mt19937& rng) {
    BezPath p;
    // Between 6 and 10 curves. The outline has 2n evenly spaced angles: even indices are points on
    // the curve, odd ones are control points.
    const int n = 6 + rng() % 5;
    auto pt = [&](int i, double rr) {
        double a = 2 * M_PI * i / (2 * n);
        return Point{x + rr * std::cos(a), y + rr * std::sin(a)};
    };
    for (int i = 0; i < n; ++i) {
        // With s = 11 the on-curve radius is 3.3 to about 5.5 and the control radius 4.4 to about
        // 6.6. Both declarators draw from rng in order, so the outline is reproducible.
        double r0 = s * (0.3 + 0.2 * (rng() % 100) / 100.0), r1 = s * (0.4 + 0.2 * (rng() % 100) / 100.0);
        Point a = pt(2 * i, r0), c = pt(2 * i + 1, r1), b = pt(2 * i + 2, r0);
        // Only the first start point is used; later curves begin where the previous one ended,
        // since every iteration draws a new r0.
        if (i == 0) p.move_to(a.x, a.y);
        p.quad_to(c.x, c.y, b.x, b.y);
    }
    // The last curve ends at the starting angle but usually at another radius, so closing adds a
    // short straight edge. It points at the centre, so it adds no area to a triangle fan around
    // (x, y).
    p.close();
    return p;
}

// The kind decides which fields count: Path uses path, flat and center and leaves the box at zero,
// while the other kinds use only the box, plus the colour except for ImageFill. Shapes are built
// by position in braces, so reordering the members changes what those lists fill in.
struct Shape {
    enum Kind { Rect, Path, LinearGrad, RadialGrad, ImageFill } kind;
    double x0, y0, x1, y1;
    Color color;
    BezPath path;
    std::vector<Line> flat;  // for pixman's triangle fans
    Point center;
};

struct Scene {
    std::vector<Shape> shapes;
    // Set only in the bilinear image scene and null in the others, so the anchors test it before
    // wrapping the pixels.
    std::shared_ptr<Pixmap> image;
};

// Call it once the path is complete. The tolerance of 0.1 equals the one BM_cairo sets, so both
// anchors work from curves of like accuracy.
void flatten_for_pixman(Shape& s) { flatten(s.path, {}, 0.1, {-1e5f, -1e5f, 1e5f, 1e5f}, s.flat); }

Scene make_scene(int which) {
    Scene sc;
    // Seeding by scene index gives each scene its own fixed sequence. Changing how many numbers
    // one scene draws leaves the others alone, but alters every later shape in that scene.
    std::mt19937 rng(42 + which);
    auto col = [&](float a) {
        // Braces evaluate from left to right, so red, green and blue take their random numbers in
        // a fixed order.
        return Color{float(rng() % 256) / 255, float(rng() % 256) / 255, float(rng() % 256) / 255, a};
    };
    switch (which) {
        case 0:  // many opaque rectangles
            for (int i = 0; i < 2000; ++i) {
                // All four values are whole numbers, which sends these shapes down the plain
                // rectangle branch of draw_pixman(). As x is at most 1919 and w at least 10,
                // clamping to W still leaves a width of at least 1.
                double x = rng() % W, y = rng() % H, w = 10 + rng() % 300, h = 10 + rng() % 200;
                sc.shapes.push_back({Shape::Rect,
                                     x,
                                     y,
                                     std::min<double>(x + w, W),
                                     std::min<double>(y + h, H),
                                     col(1),
                                     {},
                                     {},
                                     {}});
            }
            break;
        case 5:  // the same opaque rectangles at fractional positions (anti-aliased edges)
            for (int i = 0; i < 2000; ++i) {
                // The left and top edges stay fractional even when the right or bottom edge is
                // clamped to the frame, so draw_pixman() takes its trapezoid branch for every
                // shape here.
                double x = rng() % W + 0.3, y = rng() % H + 0.7, w = 10 + rng() % 300, h = 10 + rng() % 200;
                sc.shapes.push_back({Shape::Rect,
                                     x,
                                     y,
                                     std::min<double>(x + w, W),
                                     std::min<double>(y + h, H),
                                     col(1),
                                     {},
                                     {},
                                     {}});
            }
            break;
        case 1:  // overlapping anti-aliased paths
            for (int i = 0; i < 300; ++i) {
                // Alpha 0.7 makes overlapping shapes blend with what lies below instead of
                // replacing it.
                Shape s{Shape::Path, 0, 0, 0, 0, col(0.7f), {}, {}, {}};
                // The centre keeps 50 px from the frame edge but the radius reaches 199, so some
                // paths run off the target: cx = 50 with r = 199 starts at x = -149.
                double cx = 50 + rng() % (W - 100), cy = 50 + rng() % (H - 100), r = 20 + rng() % 180;
                s.center = {cx, cy};
                if (i % 2) {
                    s.path = circle(cx, cy, r);
                } else {
                    for (int k = 0; k < 10; ++k) {  // a ten-point star, star-shaped around its centre
                        // The ten vertices alternate between r and 0.45 r, giving five tips and
                        // five notches; r = 100 puts them at 100 and 45.
                        double a = 2 * M_PI * k / 10, rr = k % 2 ? r * 0.45 : r;
                        if (k == 0)
                            s.path.move_to(cx + rr * std::cos(a), cy + rr * std::sin(a));
                        else
                            s.path.line_to(cx + rr * std::cos(a), cy + rr * std::sin(a));
                    }
                    s.path.close();
                }
                flatten_for_pixman(s);
                sc.shapes.push_back(std::move(s));
            }
            break;
        case 2:  // text-like glyphs: 80 lines of 120 glyphs
            for (int row = 0; row < 80; ++row)
                for (int c = 0; c < 120; ++c) {
                    Shape s{Shape::Path, 0, 0, 0, 0, Color{0.1f, 0.1f, 0.1f, 1}, {}, {}, {}};
                    // The last column lies at 10 + 119 * 15.9 = 1902.1 and the last row at 12 + 79
                    // * 13.3 = 1062.7, so the glyphs stay inside the frame. The fractional steps
                    // put glyphs at varying subpixel offsets.
                    double x = 10 + c * 15.9, y = 12 + row * 13.3;
                    s.center = {x, y};
                    s.path = glyph(x, y, 11, rng);
                    flatten_for_pixman(s);
                    sc.shapes.push_back(std::move(s));
                }
            break;
        case 3:  // gradients
            for (int i = 0; i < 40; ++i) {
                // The ranges leave each box at least 200 by 150 after clamping, so no gradient has
                // zero length or radius. The corners are whole numbers, so the int casts in
                // draw_pixman() lose nothing.
                double x = rng() % (W - 400), y = rng() % (H - 300), w = 200 + rng() % 400,
                       h = 150 + rng() % 300;
                sc.shapes.push_back({i % 2 ? Shape::RadialGrad : Shape::LinearGrad,
                                     x,
                                     y,
                                     std::min<double>(x + w, W),
                                     std::min<double>(y + h, H),
                                     col(1),
                                     {},
                                     {},
                                     {}});
            }
            break;
        case 4: {  // bilinear images
            auto pm = std::make_shared<Pixmap>();
            pm->width = 256;
            pm->height = 256;
            pm->pixels.resize(256 * 256);
            // x goes into the lowest byte, y into the next, x ^ y into the third, and alpha is
            // full. The pixel at x = 3, y = 5 is 0xFF060503.
            for (int y = 0; y < 256; ++y)
                for (int x = 0; x < 256; ++x)
                    pm->pixels[y * 256 + x] =
                        0xFF000000u | uint32_t(x) | uint32_t(y) << 8 | uint32_t((x ^ y) & 0xFF) << 16;
            // Holds because every pixel above has alpha 0xFF; it has to change if the pattern ever
            // gets translucent pixels.
            pm->may_have_transparency = false;
            sc.image = pm;
            for (int i = 0; i < 24; ++i) {
                // No clamping is needed: the furthest right edge is 1419 + 0.5 + 499 = 1918.5 and
                // the lowest bottom edge 679 + 0.25 + 399 = 1078.25.
                double x = rng() % (W - 500), y = rng() % (H - 400), w = 300 + rng() % 200,
                       h = 250 + rng() % 150;
                // The colour is not drawn for an image, but col() still takes three random
                // numbers, so dropping it would move the following images.
                sc.shapes.push_back(
                    {Shape::ImageFill, x + 0.5, y + 0.25, x + 0.5 + w, y + 0.25 + h, col(1), {}, {}, {}});
            }
            break;
        }
    }
    return sc;
}

// All six scenes are built on the first call and then shared unchanged by every benchmark, so the
// references stay valid. The benchmarks call this before their timed loops, which keeps
// construction out of the results. The index must be 0 to 5.
const Scene& scene(int which) {
    static std::vector<Scene> scenes = [] {
        std::vector<Scene> v;
        for (int i = 0; i < 6; ++i) v.push_back(make_scene(i));
        return v;
    }();
    return scenes[which];
}

// Ours and both anchors take their stops from here, so a colour change reaches all three. The
// geometry is repeated in cairo_gradient() and draw_pixman() and must be changed there as well.
Gradient gradient_for(const Shape& s) {
    Gradient g;
    g.stops = {{0, s.color}, {0.5f, Color{1, 1, 1, 1}}, {1, Color{0, 0, 0.5f, 1}}};
    if (s.kind == Shape::LinearGrad)
        g.kind = LinearGradient{{s.x0, s.y0}, {s.x1, s.y1}};
    else
        g.kind = RadialGradient{{(s.x0 + s.x1) / 2, (s.y0 + s.y1) / 2},
                                0.0f,
                                {(s.x0 + s.x1) / 2, (s.y0 + s.y1) / 2},
                                float((s.x1 - s.x0) / 2)};
    return g;
}

// Maps the 256 by 256 image onto the box: (0, 0) goes to (x0, y0) and (256, 256) to (x1, y1). A
// box 384 px wide gives a horizontal scale of 1.5. There is no skew or rotation, and the anchors
// rely on that by copying only a, d, e and f.
Affine image_transform(const Shape& s) {
    return Affine{(s.x1 - s.x0) / 256.0, 0, 0, (s.y1 - s.y0) / 256.0, s.x0, s.y0};
}

void draw_ours(RenderContext& ctx, const Scene& sc) {
    for (const Shape& s : sc.shapes) {
        // The context keeps its state between shapes and frames, so without this an image's
        // transform would carry over to the next shape's paint.
        ctx.paint_transform = {};
        switch (s.kind) {
            case Shape::Rect:
                ctx.paint = s.color;
                ctx.fill_rect(s.x0, s.y0, s.x1, s.y1);
                break;
            case Shape::Path:
                ctx.paint = s.color;
                ctx.fill_path(s.path);
                break;
            case Shape::LinearGrad:
            case Shape::RadialGrad:
                ctx.paint = gradient_for(s);
                ctx.fill_rect(s.x0, s.y0, s.x1, s.y1);
                break;
            case Shape::ImageFill:
                // Pad and Medium are the counterparts of the pad and bilinear settings that both
                // anchors use.
                ctx.paint = vindle::tarnstrip_cpu::Image{
                    sc.image, {Extend::Pad, Extend::Pad, ImageQuality::Medium, 1.0f}};
                ctx.paint_transform = image_transform(s);
                ctx.fill_rect(s.x0, s.y0, s.x1, s.y1);
                break;
        }
    }
}

void BM_ours(benchmark::State& st, int which) {
    BUCKET_WIDTH = 8;  // as the software renderer sets it
    const auto level = static_cast<uint8_t>(st.range(0));
    // Without this check a lower level could run and be reported under the requested level's name.
    if (effective_level(level) != level) {
        st.SkipWithError("level not available on this processor");
        return;
    }
    std::vector<uint8_t> target(size_t(W) * H * 4);
    const Scene& sc = scene(which);
    // One context reused frame after frame: the steady state of a renderer.
    auto ctx = RenderContext::new_with(W, H, {level, 0});
    for (auto _ : st) {
        // A recording outlasts rasterize(), as BM_full_fill_ours relies on, so both the recording
        // and the paints are emptied before the scene is drawn again. Recording is therefore part
        // of the measured time.
        ctx->dispatcher().reset(W, H);
        ctx->encoded_paints().clear();
        draw_ours(*ctx, sc);
        ctx->rasterize({target, W, H}, nullptr);
        benchmark::DoNotOptimize(target.data());
    }
}

// The same frames by our float pass (precise) or our 8-bit pass.
void BM_precision(benchmark::State& st, int which, bool precise) {
    BUCKET_WIDTH = 8;
    const auto level = static_cast<uint8_t>(st.range(0));
    if (effective_level(level) != level) {
        st.SkipWithError("level not available on this processor");
        return;
    }
    std::vector<uint8_t> target(size_t(W) * H * 4);
    const Scene& sc = scene(which);
    auto ctx = RenderContext::new_with(W, H, {level, 0});
    for (auto _ : st) {
        ctx->dispatcher().reset(W, H);
        ctx->encoded_paints().clear();
        draw_ours(*ctx, sc);
        // Going to the dispatcher directly lets the flags choose the float or the 8-bit pass.
        // Recording has to be finished before the rasterize call that follows.
        ctx->dispatcher().finish_recording();
        ctx->dispatcher().rasterize({target, W, H}, W, H, precise ? OPT_FLOAT : 0, ctx->encoded_paints(),
                                    nullptr);
        benchmark::DoNotOptimize(target.data());
    }
}

// The caller owns the returned pattern and must destroy it. Colours are passed as they are,
// without multiplying by alpha, unlike in pcolor().
cairo_pattern_t* cairo_gradient(const Shape& s) {
    Gradient g = gradient_for(s);
    cairo_pattern_t* p;
    if (s.kind == Shape::LinearGrad)
        p = cairo_pattern_create_linear(s.x0, s.y0, s.x1, s.y1);
    else
        p = cairo_pattern_create_radial((s.x0 + s.x1) / 2, (s.y0 + s.y1) / 2, 0, (s.x0 + s.x1) / 2,
                                        (s.y0 + s.y1) / 2, (s.x1 - s.x0) / 2);
    for (const ColorStop& cs : g.stops)
        cairo_pattern_add_color_stop_rgba(p, cs.offset, cs.color.r, cs.color.g, cs.color.b, cs.color.a);
    return p;
}

// Appends to the context's current path and relies on that path being empty, which holds because
// cairo_fill() clears it after each shape.
void add_cairo_path(cairo_t* cr, const BezPath& p) {
    for (const PathEl& e : p.els) {
        switch (e.verb) {
            case PathVerb::Move: cairo_move_to(cr, e.p[0].x, e.p[0].y); break;
            case PathVerb::Line: cairo_line_to(cr, e.p[0].x, e.p[0].y); break;
            // Cairo has no quadratic curves, so each is raised to an equal cubic whose control
            // points lie two thirds of the way from either end to the quadratic's control point.
            // From (0, 0) by (3, 3) to (6, 0) they are (2, 2) and (4, 2). The start is cairo's
            // current point, so it must be read before the curve is added.
            case PathVerb::Quad: {
                double x0, y0;
                cairo_get_current_point(cr, &x0, &y0);
                Point a = e.p[0], b = e.p[1];
                cairo_curve_to(cr, x0 + 2.0 / 3 * (a.x - x0), y0 + 2.0 / 3 * (a.y - y0),
                               b.x + 2.0 / 3 * (a.x - b.x), b.y + 2.0 / 3 * (a.y - b.y), b.x, b.y);
                break;
            }
            case PathVerb::Cubic:
                cairo_curve_to(cr, e.p[0].x, e.p[0].y, e.p[1].x, e.p[1].y, e.p[2].x, e.p[2].y);
                break;
            case PathVerb::Close: cairo_close_path(cr); break;
        }
    }
}

void BM_cairo(benchmark::State& st, int which) {
    cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
    const Scene& sc = scene(which);
    cairo_surface_t* img = nullptr;
    if (sc.image) {
        // The surface uses the scene's pixels in place, without a copy. They belong to the static
        // scene and so outlive it.
        img = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(sc.image->pixels.data()),
                                                  CAIRO_FORMAT_ARGB32, 256, 256, 256 * 4);
    }
    for (auto _ : st) {
        cairo_t* cr = cairo_create(surf);
        cairo_set_tolerance(cr, 0.1);
        // The surface is kept between iterations, so the last frame has to be wiped. The operator
        // must then go back to OVER, or the shapes would erase instead of draw.
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        for (const Shape& s : sc.shapes) {
            switch (s.kind) {
                case Shape::Rect:
                    cairo_set_source_rgba(cr, s.color.r, s.color.g, s.color.b, s.color.a);
                    cairo_rectangle(cr, s.x0, s.y0, s.x1 - s.x0, s.y1 - s.y0);
                    cairo_fill(cr);
                    break;
                case Shape::Path:
                    cairo_set_source_rgba(cr, s.color.r, s.color.g, s.color.b, s.color.a);
                    add_cairo_path(cr, s.path);
                    cairo_fill(cr);
                    break;
                case Shape::LinearGrad:
                case Shape::RadialGrad: {
                    cairo_pattern_t* p = cairo_gradient(s);
                    cairo_set_source(cr, p);
                    cairo_rectangle(cr, s.x0, s.y0, s.x1 - s.x0, s.y1 - s.y0);
                    cairo_fill(cr);
                    // cairo_set_source() holds its own reference, so this only gives up ours;
                    // leaving it out would leak one pattern per gradient per frame.
                    cairo_pattern_destroy(p);
                    break;
                }
                case Shape::ImageFill: {
                    // Restoring afterwards undoes the clip and the scale. Otherwise clips would
                    // intersect from image to image and later boxes would be scaled.
                    cairo_save(cr);
                    cairo_rectangle(cr, s.x0, s.y0, s.x1 - s.x0, s.y1 - s.y0);
                    // The clip is set while coordinates are still target pixels; after the
                    // translate and scale below, the same box would land elsewhere.
                    cairo_clip(cr);
                    Affine t = image_transform(s);
                    cairo_translate(cr, t.e, t.f);
                    cairo_scale(cr, t.a, t.d);
                    cairo_set_source_surface(cr, img, 0, 0);
                    // cairo_set_source_surface() makes a new pattern each time, so filter and
                    // extend have to be set after it for every image. Padding keeps the borders
                    // from blending with transparent pixels.
                    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
                    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
                    cairo_paint(cr);
                    cairo_restore(cr);
                    break;
                }
            }
        }
        cairo_destroy(cr);
        // Completes any pending drawing before the pixel data is accessed.
        cairo_surface_flush(surf);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surf));
    }
    if (img) cairo_surface_destroy(img);
    cairo_surface_destroy(surf);
}

// Pixman's solid colours are 16 bits per channel and premultiplied. Red 1 at alpha 0.5 gives
// 32767.5, rounded to 32768, for both red and alpha. The clamp keeps values outside 0 to 1 from
// wrapping in uint16_t.
pixman_color_t pcolor(const Color& c) {
    auto u = [](float v) { return uint16_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 65535)); };
    return {u(c.r * c.a), u(c.g * c.a), u(c.b * c.a), u(c.a)};
}

// Converts to 16.16 fixed point, so 1.5 becomes 98304. The integer part must fit in 16 signed
// bits.
pixman_fixed_t fx(double v) { return pixman_double_to_fixed(v); }

// Draws the scene into `dst` (any pixman format; the caller clears it).
void draw_pixman(pixman_image_t* dst, const Scene& sc, pixman_image_t* img,
                 std::vector<pixman_triangle_t>& tris) {
    for (const Shape& s : sc.shapes) {
        switch (s.kind) {
            case Shape::Rect: {
                pixman_color_t c = pcolor(s.color);
                // All four edges must be whole, because pixman_rectangle16_t holds only integers.
                if (s.x0 == std::floor(s.x0) && s.y0 == std::floor(s.y0) && s.x1 == std::floor(s.x1) &&
                    s.y1 == std::floor(s.y1)) {
                    pixman_rectangle16_t r{int16_t(s.x0), int16_t(s.y0), uint16_t(s.x1 - s.x0),
                                           uint16_t(s.y1 - s.y0)};
                    pixman_image_fill_rectangles(PIXMAN_OP_OVER, dst, &c, 1, &r);
                } else {  // anti-aliased edges: a trapezoid
                    pixman_trapezoid_t t{fx(s.y0),
                                         fx(s.y1),
                                         {{fx(s.x0), fx(s.y0)}, {fx(s.x0), fx(s.y1)}},
                                         {{fx(s.x1), fx(s.y0)}, {fx(s.x1), fx(s.y1)}}};
                    pixman_image_t* src = pixman_image_create_solid_fill(&c);
                    pixman_composite_trapezoids(PIXMAN_OP_OVER, src, dst, PIXMAN_a8, 0, 0, 0, 0, 1, &t);
                    pixman_image_unref(src);
                }
                break;
            }
            case Shape::Path: {
                // A fan of triangles around the shape's centre (the shapes are star-shaped).
                tris.clear();
                // Each flattened edge forms a triangle with the centre. A new shape must have
                // every edge visible from its center, or the triangles would cover area outside
                // the outline.
                for (const Line& l : s.flat)
                    tris.push_back(
                        {{fx(s.center.x), fx(s.center.y)}, {fx(l.x0), fx(l.y0)}, {fx(l.x1), fx(l.y1)}});
                pixman_color_t c = pcolor(s.color);
                pixman_image_t* src = pixman_image_create_solid_fill(&c);
                // All triangles go in one call, so their coverage is gathered in one a8 mask
                // before blending. One call per triangle would blend a translucent colour
                // separately along every shared edge.
                pixman_composite_triangles(PIXMAN_OP_OVER, src, dst, PIXMAN_a8, 0, 0, 0, 0,
                                           static_cast<int>(tris.size()), tris.data());
                pixman_image_unref(src);
                break;
            }
            case Shape::LinearGrad:
            case Shape::RadialGrad: {
                Gradient g = gradient_for(s);
                std::vector<pixman_gradient_stop_t> stops;
                // Every stop has alpha 1 in the gradient scene, so the multiplication in pcolor()
                // leaves its colours unchanged.
                for (const ColorStop& cs : g.stops) stops.push_back({fx(cs.offset), pcolor(cs.color)});
                pixman_image_t* src;
                if (s.kind == Shape::LinearGrad) {
                    pixman_point_fixed_t p1{fx(s.x0), fx(s.y0)}, p2{fx(s.x1), fx(s.y1)};
                    src = pixman_image_create_linear_gradient(&p1, &p2, stops.data(), int(stops.size()));
                } else {
                    pixman_point_fixed_t c{fx((s.x0 + s.x1) / 2), fx((s.y0 + s.y1) / 2)};
                    src = pixman_image_create_radial_gradient(&c, &c, 0, fx((s.x1 - s.x0) / 2), stops.data(),
                                                              int(stops.size()));
                }
                // The gradient's points are in target coordinates, so the source offset repeats
                // the destination offset. With 0, 0 the box would show the gradient from the
                // frame's top left corner.
                pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, int(s.x0), int(s.y0), 0, 0,
                                         int(s.x0), int(s.y0), int(s.x1 - s.x0), int(s.y1 - s.y0));
                pixman_image_unref(src);
                break;
            }
            case Shape::ImageFill: {
                // Pixman's transform goes from target to source, hence the inverse. For a box from
                // x = 100.5 to 484.5 the scale is 1.5, so inv.a is 2/3 and inv.e is -67: 100.5
                // maps to 0 and 484.5 to 256.
                Affine inv = image_transform(s).inverse();
                pixman_transform_t t;
                pixman_transform_init_identity(&t);
                t.matrix[0][0] = fx(inv.a);
                t.matrix[0][2] = fx(inv.e);
                t.matrix[1][1] = fx(inv.d);
                t.matrix[1][2] = fx(inv.f);
                pixman_image_set_transform(img, &t);
                pixman_image_set_filter(img, PIXMAN_FILTER_BILINEAR, nullptr, 0);
                pixman_image_set_repeat(img, PIXMAN_REPEAT_PAD);
                // The box is cut to whole pixels: x from 100.5 to 484.5 composites 384 pixels from
                // column 100. Source and destination offsets are equal because the transform
                // expects target coordinates.
                int x = int(s.x0), y = int(s.y0);
                pixman_image_composite32(PIXMAN_OP_OVER, img, nullptr, dst, x, y, 0, 0, x, y,
                                         int(s.x1 - s.x0), int(s.y1 - s.y0));
                break;
            }
        }
    }
}

void BM_pixman(benchmark::State& st, int which) {
    std::vector<uint32_t> bits(size_t(W) * H);
    // Red is in the lowest byte, as in the scene image's pixels. The image writes straight into
    // bits, and its stride is in bytes.
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8b8g8r8, W, H, bits.data(), W * 4);
    const Scene& sc = scene(which);
    pixman_image_t* img = nullptr;
    if (sc.image) img = pixman_image_create_bits(PIXMAN_a8b8g8r8, 256, 256, sc.image->pixels.data(), 256 * 4);
    std::vector<pixman_triangle_t> tris;
    for (auto _ : st) {
        // draw_pixman() blends over what is there, so the previous frame must be cleared first.
        std::memset(bits.data(), 0, bits.size() * 4);
        draw_pixman(dst, sc, img, tris);
        benchmark::DoNotOptimize(bits.data());
    }
    if (img) pixman_image_unref(img);
    pixman_image_unref(dst);
}

// The same frames composited at float precision by pixman: drawn into a
// 128-bit float image, which is then converted (a SRC composite) into the
// 8-bit target, the whole frame every iteration.
void BM_pixman_float(benchmark::State& st, int which) {
    std::vector<float> floats(size_t(W) * H * 4);
    // Four floats make 16 bytes per pixel, so the float frame takes about 33 MB against 8.3 MB for
    // the 8-bit one.
    pixman_image_t* wide =
        pixman_image_create_bits(PIXMAN_rgba_float, W, H, reinterpret_cast<uint32_t*>(floats.data()), W * 16);
    std::vector<uint32_t> bits(size_t(W) * H);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8b8g8r8, W, H, bits.data(), W * 4);
    const Scene& sc = scene(which);
    pixman_image_t* img = nullptr;
    if (sc.image) img = pixman_image_create_bits(PIXMAN_a8b8g8r8, 256, 256, sc.image->pixels.data(), 256 * 4);
    std::vector<pixman_triangle_t> tris;
    for (auto _ : st) {
        // All-zero bytes are 0.0f in every channel, which is transparent black. The 8-bit target
        // needs no clearing, since the SRC composite replaces each of its pixels.
        std::memset(floats.data(), 0, floats.size() * sizeof(float));
        draw_pixman(wide, sc, img, tris);
        pixman_image_composite32(PIXMAN_OP_SRC, wide, nullptr, dst, 0, 0, 0, 0, 0, 0, W, H);
        benchmark::DoNotOptimize(bits.data());
    }
    if (img) pixman_image_unref(img);
    pixman_image_unref(dst);
    pixman_image_unref(wide);
}

// The memory-bandwidth limit for an opaque fill: one full-screen opaque
// rectangle against a plain memset of the same target.
void BM_full_fill_ours(benchmark::State& st) {
    BUCKET_WIDTH = 8;
    const auto level = static_cast<uint8_t>(st.range(0));
    if (effective_level(level) != level) {
        st.SkipWithError("level not available on this processor");
        return;
    }
    std::vector<uint8_t> target(size_t(W) * H * 4);
    auto ctx = RenderContext::new_with(W, H, {level, 0});
    ctx->paint = Color{0.2f, 0.4f, 0.6f, 1};
    // Recorded once, before the loop, so only rasterizing is timed. For that reason the loop must
    // not reset the dispatcher.
    ctx->fill_rect(0, 0, W, H);
    for (auto _ : st) {
        ctx->rasterize({target, W, H}, nullptr);
        benchmark::DoNotOptimize(target.data());
    }
    // The cast comes first so that the product is 64-bit: at 8,294,400 bytes a frame, a 32-bit int
    // would overflow after 258 iterations.
    st.SetBytesProcessed(int64_t(st.iterations()) * W * H * 4);
}

void BM_full_fill_anchor(benchmark::State& st) {
    std::vector<uint32_t> target(size_t(W) * H);
    for (auto _ : st) {
        // The same colour as in BM_full_fill_ours: from the low byte up, 0x33, 0x66 and 0x99 are
        // 51, 102 and 153, or 0.2, 0.4 and 0.6 of 255.
        std::fill(target.begin(), target.end(), 0xFF996633u);
        benchmark::DoNotOptimize(target.data());
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * W * H * 4);
}

// Indexed by scene number, so the order must follow the case labels in make_scene(), not their
// position there. A new scene also needs the loop bounds in scene() and register_all() raised.
const char* NAMES[] = {"opaque_rects", "aa_paths",        "glyphs",
                       "gradients",    "bilinear_images", "opaque_rects_fractional"};

int register_all() {
    for (int i = 0; i < 6; ++i) {
        std::string n = NAMES[i];
        benchmark::RegisterBenchmark((n + "_ours").c_str(), BM_ours, i)
            ->DenseRange(0, 2)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((n + "_anchor").c_str(), BM_cairo, i)
            ->DenseRange(0, 2)
            ->Unit(benchmark::kMillisecond);
        // BM_ours is registered a second time under this name so that the pixman pair has its own
        // measurement of our side.
        benchmark::RegisterBenchmark((n + "_pixman_ours").c_str(), BM_ours, i)
            ->DenseRange(0, 2)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((n + "_pixman_anchor").c_str(), BM_pixman, i)
            ->DenseRange(0, 2)
            ->Unit(benchmark::kMillisecond);
    }
    // Only scenes 0 to 2 run at high precision, named by number: highp_1 is the aa_paths scene.
    for (int i = 0; i < 3; ++i) {
        const std::string n = std::string("highp_") + std::to_string(i);
        benchmark::RegisterBenchmark((n + "_ours").c_str(), BM_precision, i, true)
            ->DenseRange(0, 2)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((n + "_anchor").c_str(), BM_pixman_float, i)
            ->DenseRange(0, 2)
            ->Unit(benchmark::kMillisecond);
        // For the record, the same frames by our 8-bit pass (printed as highp_<scene>/u8).
        benchmark::RegisterBenchmark((n + "_anchor_u8").c_str(), BM_precision, i, false)
            ->DenseRange(0, 2)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("full_fill_bandwidth_ours", BM_full_fill_ours)
        ->DenseRange(0, 2)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("full_fill_bandwidth_anchor", BM_full_fill_anchor)
        ->DenseRange(0, 2)
        ->Unit(benchmark::kMillisecond);
    // The value carries no meaning; it exists so that the call can initialise a variable.
    return 0;
}
// Runs during static initialisation, so every benchmark is registered before main() starts. It
// must stay below NAMES, and no scene is built at this point.
const int registered = register_all();

}  // namespace
