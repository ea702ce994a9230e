/*
 * Generates one repeatable pseudo-random scene and offers it to two renderers. The list from
 * scene() is built once and kept by placed(). OurScene turns each entry into a fill item, a stroke
 * item and a matrix, and list() puts them in a command list, while draw_cairo walks the same paths
 * directly. The comparison holds only while both routes agree on order, colours, line widths,
 * round caps and joins, and positions cut to 1/20 pixel, so change them together.
 */
#pragma once
// The benchmark scene shared by the drawing layers' benchmarks: 400 shapes
// (filled stars and circles with stroked outlines, alpha) on a 1920x1080
// frame, as our shape data and as cairo drawing.

#include <cairo.h>

#include <cmath>
#include <vector>

#include "render/commands.hpp"
#include "render/software/raster/shape.hpp"

namespace vindle::render_software::bench {

using V = raster::Path::Verb;

inline constexpr uint32_t W = 1920, H = 1080;

// Is both the handle object that a command list refers to and the shape data itself; the inherited
// constructor takes the items and an id.
class BenchShape final : public render::ShapeHandleImpl, public ShapeData {
public:
    using ShapeData::ShapeData;
    std::string debug_text() const override { return "BenchShape"; }
    bool is_missing_bitmaps() const override { return false; }
    bool needs_remaking() const override { return false; }
    bool is_fixed() const override { return true; }
};

// Places 2 * points vertices at equal angles, alternating between radius r and 0.45 r. With 5
// points that is ten vertices 36 degrees apart: one Move, nine Lines and a Close.
inline raster::Path star(float r, int points) {
    std::vector<V> verbs{V::Move};
    std::vector<std::array<float, 2>> pts;
    for (int i = 0; i < points * 2; ++i) {
        const double a = M_PI * i / points;
        const double rr = i % 2 == 0 ? r : r * 0.45;
        pts.push_back({float(rr * std::cos(a)), float(rr * std::sin(a))});
        // The first point belongs to the Move, so lines start at the second. Verbs and points must
        // match: Move and Line use one point, Cubic three, Close none.
        if (i > 0) verbs.push_back(V::Line);
    }
    verbs.push_back(V::Close);
    return *raster::Path::make(verbs, pts);
}

inline raster::Path circle(float r) {
    // The usual control point distance for a quarter circle drawn as one cubic; r = 100 gives
    // about 55.2. Four cubics after the Move need 1 + 4 * 3 = 13 points, the last equal to the
    // first.
    const float k = 0.5522847498f * r;
    return *raster::Path::make({V::Move, V::Cubic, V::Cubic, V::Cubic, V::Cubic, V::Close}, {{r, 0},
                                                                                             {r, k},
                                                                                             {k, r},
                                                                                             {0, r},
                                                                                             {-k, r},
                                                                                             {-r, k},
                                                                                             {-r, 0},
                                                                                             {-r, -k},
                                                                                             {-k, -r},
                                                                                             {0, -r},
                                                                                             {k, -r},
                                                                                             {r, -k},
                                                                                             {r, 0}});
}

struct Placed {
    raster::Path path;
    swf::Color fill, line;
    float width;
    double x, y;
};

inline std::vector<Placed> scene() {
    std::vector<Placed> out;
    uint32_t seed = 12345;
    auto rnd = [&] {
        seed = seed * 1664525u + 1013904223u;
        // Drops the weak low 8 bits and divides the other 24 by 2^24, giving a value from 0 up to
        // but not including 1.
        return double(seed >> 8) / double(1u << 24);
    };
    for (int i = 0; i < 400; ++i) {
        const float r = float(10 + rnd() * 60);
        // Braced initializers are evaluated left to right, so the order of the rnd() calls is
        // fixed; adding or moving one changes the whole scene. Stars occur at even i, so 5 + i % 4
        // is 5 or 7. Alpha runs from 128 to 254, so every fill lets something through.
        Placed p{i % 2 == 0 ? star(r, 5 + i % 4) : circle(r),
                 swf::Color{uint8_t(rnd() * 255), uint8_t(rnd() * 255), uint8_t(rnd() * 255),
                            uint8_t(128 + rnd() * 127)},
                 swf::Color{0, 0, 0, 255},
                 float(1 + rnd() * 3),
                 rnd() * W,
                 rnd() * H};
        out.push_back(std::move(p));
    }
    return out;
}

struct OurScene {
    std::vector<render::ShapeHandle> shapes;
    std::vector<render::Matrix> matrices;
    // Ids are distinct within a scene, but each OurScene starts from the same number, so shape i
    // has the same id in all of them.
    uint64_t next_id = 1ull << 50;

    explicit OurScene(const std::vector<Placed>& placed) {
        for (const auto& p : placed) {
            std::vector<Item> items;
            FillItem f{p.path,
                       {p.path.bounds().x0, p.path.bounds().y0, p.path.bounds().x1, p.path.bounds().y1},
                       {},
                       true,
                       p.fill};
            // The box grows by the full width on each side, though a round-joined line reaches out
            // only half of it: 1.5 for a width of 3.
            StrokeItem s{p.path,
                         {p.path.bounds().x0 - p.width, p.path.bounds().y0 - p.width,
                          p.path.bounds().x1 + p.width, p.path.bounds().y1 + p.width},
                         {},
                         p.line,
                         p.width,
                         3,
                         raster::Cap::Round,
                         raster::Join::round()};
            // The fill goes in before the stroke, the order in which draw_cairo paints them.
            items.emplace_back(std::move(f));
            items.emplace_back(std::move(s));
            shapes.push_back(render::ShapeHandle(std::make_shared<BenchShape>(std::move(items), next_id++)));
            // Twips are 1/20 pixel: x = 100.37 becomes 2007, or 100.35 pixels. Positions are not
            // negative, so this truncation equals the floor in draw_cairo.
            matrices.push_back(render::Matrix{1, 0, 0, 1, render::Twips(int32_t(p.x * 20)),
                                              render::Twips(int32_t(p.y * 20))});
        }
    }
    render::CommandList list() const {
        render::CommandList l;
        // shapes and matrices are parallel, and their order is the painting order, which matters
        // because the fills are translucent.
        for (size_t i = 0; i < shapes.size(); ++i) {
            render::Transform t;
            t.matrix = matrices[i];
            l.render_shape(shapes[i], t);
        }
        return l;
    }
};

inline void draw_cairo(cairo_t* cr, const std::vector<Placed>& placed) {
    // Opaque white covers what the previous iteration left on the reused surface.
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    cairo_paint(cr);
    for (const auto& p : placed) {
        cairo_save(cr);
        cairo_translate(cr, std::floor(p.x * 20) / 20, std::floor(p.y * 20) / 20);
        // Index of the next unused point; each verb moves it on by the points it uses.
        size_t k = 0;
        const auto& pts = p.path.points();
        for (V v : p.path.verbs()) {
            if (v == V::Move)
                cairo_move_to(cr, pts[k][0], pts[k][1]), k += 1;
            else if (v == V::Line)
                cairo_line_to(cr, pts[k][0], pts[k][1]), k += 1;
            else if (v == V::Cubic)
                cairo_curve_to(cr, pts[k][0], pts[k][1], pts[k + 1][0], pts[k + 1][1], pts[k + 2][0],
                               pts[k + 2][1]),
                    k += 3;
            else if (v == V::Close)
                cairo_close_path(cr);
        }
        cairo_set_source_rgba(cr, p.fill.r / 255.0, p.fill.g / 255.0, p.fill.b / 255.0, p.fill.a / 255.0);
        // Keeps the path for the outline; the stroke below then clears it, so the next shape
        // starts with an empty path.
        cairo_fill_preserve(cr);
        cairo_set_source_rgba(cr, 0, 0, 0, 1);
        cairo_set_line_width(cr, p.width);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_stroke(cr);
        cairo_restore(cr);
    }
}

inline const std::vector<Placed>& placed() {
    // Built by the first call; callers on other threads wait until it is done, then share the one
    // list.
    static const auto p = scene();
    return p;
}

}  // namespace vindle::render_software::bench
