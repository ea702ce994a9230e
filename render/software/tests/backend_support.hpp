/*
 * Builds small scenes in pixel units and reads back what the backend drew. Paths from `polygon`,
 * `rect_path` or `circle` go through `fill_shape` or `stroke_shape` to become registered handles,
 * and `make_bitmap` does the same for pixel data. `add_shape` and `add_bitmap` then put the
 * handles on a command list with a transform from `at`. After a submit, `frame_pixels` waits for
 * the drawing to finish and copies the frame, and `pixel` picks one value out of the copy.
 */
#pragma once
// Scene builders shared by the backend tests: shapes, bitmaps and command
// lists made by hand, and a few frame-buffer helpers.

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "render/software/backend.hpp"
#include "render/software/bitmap/soft_bitmap.hpp"

namespace vindle::render_software::test {

using render::Color;
using render::CommandList;
using render::Matrix;
using render::Transform;
using swf::Twips;

// A pixel is 20 twips. The cast drops the fraction towards zero, so 0.99 pixels (19.8) become 19
// twips.
inline Twips px(double v) { return Twips(static_cast<int32_t>(v * 20)); }

// A bitmap source with no bitmaps, or with some by id.
class Bitmaps final : public render::BitmapSource {
public:
    std::vector<std::pair<uint16_t, render::BitmapHandle>> known;
    // Sizes are unknown even for the ids in `known`; only handles can be looked up.
    std::optional<render::BitmapSize> bitmap_size(uint16_t) const override { return std::nullopt; }
    std::optional<render::BitmapHandle> bitmap_handle(uint16_t id, render::RenderBackend&) override {
        // The first entry with the id wins if it was added twice.
        for (auto& [k, h] : known)
            if (k == id) return h;
        return std::nullopt;
    }
};

// Keeps the fill and line styles alive as long as the shapes need them
// (registration reads them only while it runs, but tests keep them anyway).
struct Styles {
    // Paths hold pointers to these elements. A deque keeps them valid when more are pushed at the
    // back, where a vector could move them.
    std::deque<swf::FillStyle> fills;
    std::deque<swf::LineStyle> lines;
    const swf::FillStyle* fill(swf::FillStyle s) {
        fills.push_back(std::move(s));
        return &fills.back();
    }
    const swf::LineStyle* line(swf::LineStyle s) {
        lines.push_back(std::move(s));
        return &lines.back();
    }
};

// Moves to the first point, draws a line to each later one and then a line back to the start. The
// list needs at least one point, because the first is read again after the loop.
inline std::vector<render::DrawCommand> polygon(std::initializer_list<std::pair<double, double>> points) {
    std::vector<render::DrawCommand> cmds;
    bool first = true;
    for (auto [x, y] : points) {
        render::TwipsPoint p{px(x), px(y)};
        if (first)
            cmds.emplace_back(render::MoveTo{p});
        else
            cmds.emplace_back(render::LineTo{p});
        first = false;
    }
    auto [x0, y0] = *points.begin();
    cmds.emplace_back(render::LineTo{{px(x0), px(y0)}});
    return cmds;
}

inline std::vector<render::DrawCommand> rect_path(double x0, double y0, double x1, double y1) {
    return polygon({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

// A circle of four quadratic arcs per quarter, approximately.
inline std::vector<render::DrawCommand> circle(double cx, double cy, double r) {
    std::vector<render::DrawCommand> cmds;
    // Sixteen arcs go round the full circle.
    const int n = 16;
    const double pi = 3.14159265358979323846;
    cmds.emplace_back(render::MoveTo{{px(cx + r), px(cy)}});
    for (int i = 0; i < n; ++i) {
        const double a0 = 2 * pi * i / n, a1 = 2 * pi * (i + 1) / n, am = (a0 + a1) / 2;
        // Control points lie where the tangents at an arc's two ends meet, at r / cos(pi / 16)
        // from the centre: about 101.96 for a radius of 100. At plain r the curve would fall
        // inside the circle.
        const double rc = r / std::cos(pi / n);
        cmds.emplace_back(render::QuadraticCurveTo{{px(cx + rc * std::cos(am)), px(cy + rc * std::sin(am))},
                                                   {px(cx + r * std::cos(a1)), px(cy + r * std::sin(a1))}});
    }
    return cmds;
}

inline render::ShapeHandle fill_shape(render::RenderBackend& b, Styles& styles, swf::FillStyle style,
                                      std::vector<render::DrawCommand> path,
                                      render::FillRule rule = render::FillRule::NonZero) {
    render::DistilledShape shape;
    shape.paths.emplace_back(render::FillPath{styles.fill(std::move(style)), std::move(path), rule});
    // The source knows no ids, so a bitmap fill finds no handle here. Tests that need one register
    // the shape with their own `Bitmaps`.
    Bitmaps none;
    return b.register_shape(std::move(shape), none);
}

inline render::ShapeHandle stroke_shape(render::RenderBackend& b, Styles& styles, swf::Color color,
                                        double width, std::vector<render::DrawCommand> path,
                                        bool closed = true) {
    swf::LineStyle ls;
    // The style takes its width in twips, while callers give pixels.
    ls.width = px(width);
    ls.fill_style = swf::FillStyle(color);
    render::DistilledShape shape;
    shape.paths.emplace_back(render::StrokePath{styles.line(ls), closed, std::move(path)});
    Bitmaps none;
    return b.register_shape(std::move(shape), none);
}

inline swf::FillStyle linear_gradient(Color a, Color b, double x0, double width) {
    swf::FillStyle::LinearGradient g;
    // The gradient square spans -16384..16384 twips; scale it to `width` pixels.
    const double s = width * 20.0 / 32768.0;
    // The matrix entry is 16.16 fixed point. A width of 10 pixels is 200 twips, so s = 200 / 32768
    // and the raw value is 400.
    g.gradient.matrix.a = swf::Fixed16(static_cast<int32_t>(s * 65536));
    g.gradient.matrix.d = swf::Fixed16(static_cast<int32_t>(s * 65536));
    // The gradient square is centred on its origin, so moving it by half the width makes the ramp
    // run from x0 to x0 + width.
    g.gradient.matrix.tx = px(x0 + width / 2);
    g.gradient.records = {{0, a}, {255, b}};
    return swf::FillStyle(g);
}

// A w × h bitmap of premultiplied pixels from f(x, y).
template <typename F>
render::BitmapHandle make_bitmap(render::RenderBackend& b, uint32_t w, uint32_t h, F f) {
    // Widening first keeps the product from being computed in 32 bits.
    std::vector<uint8_t> data(size_t{w} * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const Color c = f(x, y);
            uint8_t* p = &data[(size_t{y} * w + x) * 4];
            // Integer division rounds down: blue 220 at alpha 160 is stored as 138, and red 30 as
            // 18.
            p[0] = static_cast<uint8_t>(c.r * c.a / 255);
            p[1] = static_cast<uint8_t>(c.g * c.a / 255);
            p[2] = static_cast<uint8_t>(c.b * c.a / 255);
            p[3] = c.a;
        }
    auto h_ = b.register_bitmap(render::Bitmap(w, h, render::BitmapFormat::Rgba, std::move(data)));
    EXPECT_TRUE(h_.has_value());
    return *h_;
}

inline render::BitmapHandle checker(render::RenderBackend& b, uint32_t w, uint32_t h) {
    return make_bitmap(b, w, h, [](uint32_t x, uint32_t y) {
        // Cells are 4 x 4 pixels and the one at the origin is the partly transparent blue. A 4 x 4
        // bitmap is therefore one flat colour, and 8 x 8 is the smallest square showing two full
        // cells each way.
        return ((x / 4 + y / 4) % 2) ? Color{200, 40, 40, 255} : Color{30, 30, 220, 160};
    });
}

inline Transform at(double x, double y, float sx = 1.0f, float sy = 1.0f) {
    Transform t;
    // Scales first, then moves: the offset is in pixels and isn't scaled by sx or sy.
    t.matrix = Matrix{sx, 0.0f, 0.0f, sy, px(x), px(y)};
    return t;
}

inline void add_shape(CommandList& list, const render::ShapeHandle& s, Transform t) {
    list.render_shape(s, t);
}

inline void add_bitmap(CommandList& list, const render::BitmapHandle& bm, Transform t,
                       bool smoothing = false) {
    // The region spans the full bitmap, so it is drawn uncropped.
    const auto [w, h] = as_soft(bm).size();
    list.render_bitmap(bm, t, smoothing, render::PixelSnapping::Never, render::PixelRegion{0, 0, w, h});
}

inline std::vector<uint8_t> frame_pixels(SoftwareRenderBackend& b) {
    // Without the wait the copy could be taken before a worker has drawn the frame. The lock is
    // held until the returned copy has been made.
    b.wait();
    std::lock_guard lock(b.frame()->lock);
    return b.frame()->pixels;
}

inline std::vector<uint8_t> bitmap_pixels(SoftwareRenderBackend& b, const render::BitmapHandle& h) {
    std::vector<uint8_t> out;
    auto sync = b.sync_of(h);
    auto r = b.resolve_sync_handle(
        std::move(sync), [&](std::span<const uint8_t> px, uint32_t) { out.assign(px.begin(), px.end()); });
    EXPECT_TRUE(r.has_value());
    return out;
}

// The pixel (x, y) of an RGBA buffer of width w.
inline std::array<uint8_t, 4> pixel(const std::vector<uint8_t>& buf, uint32_t w, uint32_t x, uint32_t y) {
    // Rows are packed without padding, so x must be below w and y inside the buffer; nothing
    // checks it.
    const uint8_t* p = &buf[(size_t{y} * w + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

inline BackendOptions options(bool worker, bool partial, uint64_t threads) {
    BackendOptions o;
    o.worker = worker;
    o.partial_redraw = partial;
    o.threads = threads;
    return o;
}

}  // namespace vindle::render_software::test
