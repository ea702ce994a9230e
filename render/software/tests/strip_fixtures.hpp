/*
 * Supplies the two sides of a pixel comparison and the means to judge it. Paths are wrapped into
 * fill or stroke items, the items into a shape handle, and the handle into a command list that
 * draw renders; cairo_draw renders the reference into the same byte layout, so diff and pixel work
 * on either result. Both buffers are tightly packed rows of premultiplied RGBA8. Translations are
 * given in pixels and stored as twips, 20 to the pixel.
 */
#pragma once
// Shared helpers of the strip drawing layer's tests: test shapes and bitmaps,
// drawing a command list into pixels, cairo renderings of the same shapes.

#include <cairo.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "render/commands.hpp"
#include "render/software/raster/geometry.hpp"
#include "render/software/raster/shape.hpp"
#include "render/software/strip/tarnstrip.hpp"

namespace vindle::render_software::test {

using raster::Path;
using V = raster::Path::Verb;
namespace ts = tarnstrip;

// Joins the handle interface to the shape data in one object, so the renderer can reach the items
// through the handle it is given.
class TestShape final : public render::ShapeHandleImpl, public ShapeData {
public:
    using ShapeData::ShapeData;
    std::string debug_text() const override { return "TestShape"; }
    bool is_missing_bitmaps() const override { return false; }
    bool needs_remaking() const override { return false; }
    bool is_fixed() const override { return true; }
};

// Shape ids far from the backend's own counter.
inline uint64_t next_test_shape_id() {
    // One counter serves all files that include this header, since a static in an inline function
    // is shared. Being atomic, it gives distinct ids even when shapes are made on several threads.
    static std::atomic<uint64_t> next{1ull << 40};
    return next++;
}

inline render::ShapeHandle make_shape(std::vector<Item> items) {
    return render::ShapeHandle(std::make_shared<TestShape>(std::move(items), next_test_shape_id()));
}

inline std::array<float, 4> bounds_of(const Path& p) {
    return {p.bounds().x0, p.bounds().y0, p.bounds().x1, p.bounds().y1};
}

// Takes at least one point: the first goes to Move, each further one to a Line, and Close uses
// none, so n points need n + 1 verbs. The result of Path::make is dereferenced at once, so the
// points must form a path it accepts.
inline Path polygon(const std::vector<std::array<float, 2>>& pts) {
    std::vector<V> verbs{V::Move};
    for (size_t i = 1; i < pts.size(); ++i) verbs.push_back(V::Line);
    verbs.push_back(V::Close);
    return *Path::make(std::move(verbs), pts);
}

inline Path open_polyline(const std::vector<std::array<float, 2>>& pts) {
    std::vector<V> verbs{V::Move};
    for (size_t i = 1; i < pts.size(); ++i) verbs.push_back(V::Line);
    return *Path::make(std::move(verbs), pts);
}

inline Path rect_path(float x0, float y0, float x1, float y1) {
    return polygon({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

// A circle of four cubic arcs.
inline Path circle(float cx, float cy, float r) {
    // The usual control distance for a quarter circle, about 5.52 for radius 10. The list holds 13
    // points, one for Move and three for each of four arcs, and the last repeats the first so that
    // Close adds no visible edge.
    const float k = 0.5522847498f * r;
    std::vector<V> verbs{V::Move, V::Cubic, V::Cubic, V::Cubic, V::Cubic, V::Close};
    std::vector<std::array<float, 2>> p{
        {cx + r, cy},     {cx + r, cy + k}, {cx + k, cy + r}, {cx, cy + r},     {cx - k, cy + r},
        {cx - r, cy + k}, {cx - r, cy},     {cx - r, cy - k}, {cx - k, cy - r}, {cx, cy - r},
        {cx + k, cy - r}, {cx + r, cy - k}, {cx + r, cy}};
    return *Path::make(std::move(verbs), std::move(p));
}

inline FillItem fill_item(Path p, PaintSource source, bool non_zero = true) {
    FillItem f{std::move(p), {}, {}, non_zero, std::move(source)};
    // Reads the path from the item, because p has already been moved from.
    f.bounds = bounds_of(f.path);
    return f;
}

inline StrokeItem stroke_item(Path p, PaintSource source, float width, uint8_t scale_mode = 3,
                              raster::Cap cap = raster::Cap::Round,
                              raster::Join join = raster::Join::round()) {
    StrokeItem s{std::move(p), {}, {}, std::move(source), width, scale_mode, cap, join};
    auto b = bounds_of(s.path);
    // The bounds grow by half the width on each side, so a path from 8 to 56 at width 6 reaches
    // from 5 to 59. A NaN width adds nothing, since it would otherwise turn all four bounds into
    // NaN.
    const float half = std::isnan(width) ? 0.0f : width / 2;
    s.bounds = {b[0] - half, b[1] - half, b[2] + half, b[3] + half};
    return s;
}

class TestBitmap final : public render::BitmapHandleImpl, public ts::PaintBitmap {
public:
    // Expects w × h words in row order, as quad_bitmap passes four for 2 × 2.
    TestBitmap(uint16_t w, uint16_t h, std::vector<uint32_t> words) {
        auto p = std::make_shared<tarnstrip_cpu::Pixmap>();
        p->width = w;
        p->height = h;
        p->pixels = std::move(words);
        pm = p;
        // Packs the width into the upper 32 bits and the height into the lower. The cast must come
        // before the shift, as a 16-bit width would be promoted only to int.
        d = (uint64_t(w) << 32) | h;
    }
    // Runs while slot and d still exist, because members are destroyed after the destructor's
    // body.
    ~TestBitmap() override { ts::drop_tinted(slot, d); }
    std::string debug_text() const override { return "TestBitmap"; }
    bool is_lost() const override { return false; }
    bool needs_remaking() const override { return false; }
    tarnstrip_cpu::SharedPixmap pixmap() override {
        // Counts the requests, so a test holding the bitmap can tell how often its pixels were
        // asked for.
        ++pixmap_calls;
        return pm;
    }
    uint64_t dims() const override { return d; }
    ts::TintSlot& tinted() override { return slot; }

    tarnstrip_cpu::SharedPixmap pm;
    ts::TintSlot slot;
    uint64_t d = 0;
    int pixmap_calls = 0;
};

inline uint32_t rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    // Red is the lowest byte, so opaque red is 0xFF0000FF and opaque green 0xFF00FF00. In
    // little-endian memory the bytes then read R, G, B, A.
    return uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16) | (uint32_t(a) << 24);
}

inline std::shared_ptr<TestBitmap> make_test_bitmap(uint16_t w, uint16_t h, std::vector<uint32_t> words) {
    return std::make_shared<TestBitmap>(w, h, std::move(words));
}
inline render::BitmapHandle handle_of(const std::shared_ptr<TestBitmap>& b) {
    return render::BitmapHandle(b);
}

inline render::Matrix matrix(float a, float b, float c, float d, double tx_px, double ty_px) {
    return render::Matrix{a,
                          b,
                          c,
                          d,
                          render::Twips(int32_t(std::lround(tx_px * 20))),
                          render::Twips(int32_t(std::lround(ty_px * 20)))};
}
inline render::Matrix translate(double x, double y) { return matrix(1, 0, 0, 1, x, y); }

inline render::Transform transform(render::Matrix m, swf::ColorTransform ct = {}) {
    render::Transform t;
    t.matrix = m;
    t.color_transform = ct;
    return t;
}

// Both arrays are in the order red, green, blue, alpha. The multipliers are wrapped in Fixed8,
// while the additions are stored as plain integers.
inline swf::ColorTransform color_transform(std::array<int16_t, 4> mult, std::array<int16_t, 4> add) {
    swf::ColorTransform ct;
    ct.r_multiply = swf::Fixed8(mult[0]);
    ct.g_multiply = swf::Fixed8(mult[1]);
    ct.b_multiply = swf::Fixed8(mult[2]);
    ct.a_multiply = swf::Fixed8(mult[3]);
    ct.r_add = add[0];
    ct.g_add = add[1];
    ct.b_add = add[2];
    ct.a_add = add[3];
    return ct;
}

// Starting from transparent black makes a nonzero alpha mean that something was painted; the white
// background serves tests that look for dark pixels.
inline constexpr swf::Color CLEAR{0, 0, 0, 0};
inline constexpr swf::Color WHITE{255, 255, 255, 255};

// Draws `list` as the part (x, y, w, h) of a frame; the pixels, premultiplied RGBA8.
inline std::vector<uint8_t> draw(render::CommandList list, uint32_t w, uint32_t h, swf::Color clear = CLEAR,
                                 bool antialias = true, int32_t x = 0, int32_t y = 0) {
    // Kept for the life of the thread, so successive draws share one renderer state, while the
    // warning set is new for each call and is dropped with it.
    thread_local ts::Tarnstrip tarnstrip;
    ts::Warned warned;
    auto px = ts::render_part(tarnstrip, warned, std::move(list), x, y, w, h, clear, antialias);
    // When render_part gives no pixels the answer is an empty vector, whose size no longer matches
    // a reference image.
    return px ? std::move(*px) : std::vector<uint8_t>{};
}

inline std::array<uint8_t, 4> pixel(const std::vector<uint8_t>& px, uint32_t w, uint32_t x, uint32_t y) {
    // For width 64 the pixel (32, 32) starts at byte (32 × 64 + 32) × 4 = 8320. The caller must
    // keep x below w and y inside the image, as nothing is checked here.
    const size_t i = (size_t(y) * w + x) * 4;
    return {px[i], px[i + 1], px[i + 2], px[i + 3]};
}

// Draws with cairo into a w × h image; answers premultiplied RGBA8 bytes.
inline std::vector<uint8_t> cairo_draw(int w, int h, const std::function<void(cairo_t*)>& paint) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    paint(cr);
    cairo_destroy(cr);
    // Pending drawing must reach the image before its bytes are read directly.
    cairo_surface_flush(s);
    std::vector<uint8_t> out(size_t(w) * h * 4);
    const unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t v;
            // Cairo may pad its rows, so the source offset uses the stride while the output has
            // none. The pixel is read as one 32-bit number because ARGB32 is defined by bit
            // position, with alpha on top, which makes the shifts below right for either byte
            // order.
            std::memcpy(&v, data + size_t(y) * stride + size_t(x) * 4, 4);
            uint8_t* o = &out[(size_t(y) * w + x) * 4];
            o[0] = uint8_t(v >> 16);
            o[1] = uint8_t(v >> 8);
            o[2] = uint8_t(v);
            o[3] = uint8_t(v >> 24);
        }
    // The data pointer belongs to the surface, so the surface is released only after the copy.
    cairo_surface_destroy(s);
    return out;
}

// Follows a path with cairo (coordinates mapped by `m`).
inline void cairo_path(cairo_t* cr, const Path& p) {
    // Index of the next unused point. Verbs take different numbers of points, so it advances by 1
    // for Move and Line, 2 for Quad, 3 for Cubic and not at all for Close.
    size_t k = 0;
    const auto& pts = p.points();
    for (V v : p.verbs()) {
        switch (v) {
            case V::Move:
                cairo_move_to(cr, pts[k][0], pts[k][1]);
                k += 1;
                break;
            case V::Line:
                cairo_line_to(cr, pts[k][0], pts[k][1]);
                k += 1;
                break;
            case V::Quad: {
                double x0, y0;
                cairo_get_current_point(cr, &x0, &y0);
                const double cx = pts[k][0], cy = pts[k][1], x = pts[k + 1][0], y = pts[k + 1][1];
                // Cairo has no quadratic curve, so an equal cubic is used whose control points lie
                // two thirds of the way from each end to the quadratic's one. From (1, 0) over (2,
                // 1) to (3, 0) they are about (1.67, 0.67) and (2.33, 0.67).
                cairo_curve_to(cr, x0 + 2.0 / 3 * (cx - x0), y0 + 2.0 / 3 * (cy - y0), x + 2.0 / 3 * (cx - x),
                               y + 2.0 / 3 * (cy - y), x, y);
                k += 2;
                break;
            }
            case V::Cubic:
                cairo_curve_to(cr, pts[k][0], pts[k][1], pts[k + 1][0], pts[k + 1][1], pts[k + 2][0],
                               pts[k + 2][1]);
                k += 3;
                break;
            case V::Close: cairo_close_path(cr); break;
        }
    }
}

struct Diff {
    int max = 0;
    double mean = 0;
    size_t over = 0;  // channel values differing by more than the threshold given
};
inline Diff diff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int threshold = 8) {
    Diff d;
    if (a.size() != b.size()) {
        // Two bytes can differ by at most 255, so 256 in max marks images of different size.
        d.max = 256;
        return d;
    }
    uint64_t sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const int e = std::abs(int(a[i]) - int(b[i]));
        d.max = std::max(d.max, e);
        sum += uint64_t(e);
        if (e > threshold) ++d.over;
    }
    // Averages over all channel values, untouched background included, so a few bad pixels barely
    // move it and over has to catch them. Empty input gives 0 instead of dividing by zero.
    d.mean = a.empty() ? 0 : double(sum) / double(a.size());
    return d;
}

}  // namespace vindle::render_software::test
