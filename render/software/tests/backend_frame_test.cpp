// Frame submission: the pixels of a frame of shapes and bitmaps, the redraw
// counters, the regions handed to the presenter, a lost raster thread, and
// viewport changes.

#include <cairo.h>

#include <cmath>

#include "render/software/tests/backend_support.hpp"

namespace vindle::render_software::test {
namespace {

// The same frame is drawn with and without the worker thread, and both runs must meet the same
// expectations.
TEST(BackendFrame, ShapesAndBitmapsLandOnTheirPixels) {
    for (bool worker : {false, true}) {
        SCOPED_TRACE(worker);
        SoftwareRenderBackend b({64, 48, 1.0}, options(worker, true, 1));
        Styles styles;
        auto red = fill_shape(b, styles, swf::Color{255, 0, 0, 255}, rect_path(0, 0, 16, 8));
        auto half = fill_shape(b, styles, swf::Color{0, 0, 255, 128}, rect_path(0, 0, 4, 4));
        auto pic = make_bitmap(b, 8, 6, [](uint32_t x, uint32_t y) {
            return Color{static_cast<uint8_t>(x * 30), static_cast<uint8_t>(y * 40), 77, 255};
        });
        CommandList c;
        add_shape(c, red, at(8, 8));
        add_shape(c, half, at(40, 4));
        add_bitmap(c, pic, at(30, 20));
        b.submit_frame(Color{10, 20, 30, 255}, std::move(c), {});
        const auto px = frame_pixels(b);
        ASSERT_EQ(px.size(), 64u * 48 * 4);
        EXPECT_EQ(pixel(px, 64, 0, 0), (std::array<uint8_t, 4>{10, 20, 30, 255}));
        EXPECT_EQ(pixel(px, 64, 8, 8), (std::array<uint8_t, 4>{255, 0, 0, 255}));
        // The 16 × 8 rectangle placed at (8, 8) covers columns 8 to 23 and rows 8 to 15. This is
        // its last pixel; the two checks below take the neighbours just outside its right and left
        // edges.
        EXPECT_EQ(pixel(px, 64, 23, 15), (std::array<uint8_t, 4>{255, 0, 0, 255}));
        EXPECT_EQ(pixel(px, 64, 24, 15), (std::array<uint8_t, 4>{10, 20, 30, 255}));
        EXPECT_EQ(pixel(px, 64, 7, 8), (std::array<uint8_t, 4>{10, 20, 30, 255}));
        // Half-transparent blue over the clear colour.
        const auto blended = pixel(px, 64, 41, 5);
        // Alpha 128 is a weight of 0.502: red is 10 × 0.498 = 5, blue 255 × 0.502 + 30 × 0.498 =
        // 143. One level of slack allows either rounding.
        EXPECT_NEAR(blended[0], 5, 1);
        EXPECT_NEAR(blended[2], 143, 1);
        EXPECT_EQ(blended[3], 255);
        // The bitmap, 1:1 without smoothing: its own pixels.
        for (uint32_t y = 0; y < 6; ++y)
            for (uint32_t x = 0; x < 8; ++x)
                EXPECT_EQ(pixel(px, 64, 30 + x, 20 + y),
                          (std::array<uint8_t, 4>{static_cast<uint8_t>(x * 30), static_cast<uint8_t>(y * 40),
                                                  77, 255}));
    }
}

// A filled circle and a gradient rectangle, against cairo's drawing of the same
// geometry: anti-aliasing may differ on edges, nowhere else.
TEST(BackendFrame, VectorShapesMatchCairo) {
    const int w = 120, h = 90;
    SoftwareRenderBackend b({w, h, 1.0}, options(false, true, 1));
    Styles styles;
    // The disc is placed at a fractional position, so its outline cuts through pixels and
    // anti-aliasing is really exercised.
    auto disc = fill_shape(b, styles, swf::Color{200, 50, 20, 255}, circle(0, 0, 25));
    // The gradient runs from 0 to 100 in the shape's own space. Placed at x = 10 it spans 10 to
    // 110 in the frame, the same end points as cairo's pattern below.
    auto ramp = fill_shape(b, styles, linear_gradient({0, 0, 0, 255}, {255, 255, 255, 255}, 0, 100),
                           rect_path(0, 0, 100, 20));
    CommandList c;
    add_shape(c, disc, at(40.5, 35.25));
    add_shape(c, ramp, at(10, 65));
    b.submit_frame(Color{255, 255, 255, 255}, std::move(c), {});
    const auto ours = frame_pixels(b);

    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // The same path as `circle`: 16 quadratic arcs, as cubics.
    const double pi = 3.14159265358979323846, r = 25, cx = 40.5, cy = 35.25;
    cairo_move_to(cr, cx + r, cy);
    for (int i = 0; i < 16; ++i) {
        // The control point of each arc lies where the tangents at its two ends meet, on a radius
        // of r / cos(π/16), here about 25.49 for r = 25.
        const double a0 = 2 * pi * i / 16, a1 = 2 * pi * (i + 1) / 16, am = (a0 + a1) / 2,
                     rc = r / std::cos(pi / 16);
        const double x0 = cx + r * std::cos(a0), y0 = cy + r * std::sin(a0);
        const double qx = cx + rc * std::cos(am), qy = cy + rc * std::sin(am);
        const double x1 = cx + r * std::cos(a1), y1 = cy + r * std::sin(a1);
        // A quadratic curve is exactly a cubic whose control points lie two thirds of the way from
        // each end to the quadratic's control point, so this step adds no error.
        cairo_curve_to(cr, x0 + 2.0 / 3 * (qx - x0), y0 + 2.0 / 3 * (qy - y0), x1 + 2.0 / 3 * (qx - x1),
                       y1 + 2.0 / 3 * (qy - y1), x1, y1);
    }
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 200 / 255.0, 50 / 255.0, 20 / 255.0);
    cairo_fill(cr);
    cairo_pattern_t* g = cairo_pattern_create_linear(10, 0, 110, 0);
    cairo_pattern_add_color_stop_rgb(g, 0, 0, 0, 0);
    cairo_pattern_add_color_stop_rgb(g, 1, 1, 1, 1);
    cairo_set_source(cr, g);
    cairo_rectangle(cr, 10, 65, 100, 20);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
    // Cairo must finish pending drawing before its pixel memory is read directly.
    cairo_surface_flush(s);
    const uint8_t* data = cairo_image_surface_get_data(s);
    // Cairo chooses the row length and may pad it, so rows are addressed by stride and not by w *
    // 4.
    const int stride = cairo_image_surface_get_stride(s);
    int worst = 0, off = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // ARGB32 pixels are 32-bit words in native byte order, so channels are taken by
            // shifting, while the backend's buffer is read as R, G, B, A bytes. Cairo's colours
            // are premultiplied, which changes nothing here because the white background makes
            // each pixel opaque.
            uint32_t v;
            std::memcpy(&v, data + y * stride + x * 4, 4);
            const int theirs[3] = {int(v >> 16 & 255), int(v >> 8 & 255), int(v & 255)};
            for (int k = 0; k < 3; ++k) {
                const int d = std::abs(int(ours[(size_t(y) * w + x) * 4 + k]) - theirs[k]);
                worst = std::max(worst, d);
                // Counts single channel values, not pixels: one edge pixel can add up to three.
                off += d > 8;
            }
        }
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    // Edge pixels differ by the two rasterisers' coverage estimates only: at
    // most the circle's edge pixels (about 2πr) in three channels.
    EXPECT_LE(worst, 48);
    // For r = 25 the outline is about 157 pixels long, giving some 471 channel values, just under
    // the limit.
    EXPECT_LE(off, 480);
}

// Five submissions, each meant for one counter: a first frame, the same again, a moved square, a
// new clear colour, and an unchanged frame while resizing.
TEST(BackendFrame, RedrawCountersAndSkippedJobs) {
    SoftwareRenderBackend b({100, 80, 1.0}, options(true, true, 1));
    Styles styles;
    auto sq = fill_shape(b, styles, swf::Color{0, 128, 0, 255}, rect_path(0, 0, 10, 10));
    auto frame = [&](double x) {
        CommandList c;
        add_shape(c, sq, at(x, 10));
        return c;
    };
    b.submit_frame(Color{0, 0, 0, 255}, frame(5), {});
    // The drawing happens on the worker, so its result is waited for before frame_times is read.
    b.wait();
    EXPECT_EQ(b.frame_times.size(), 1u);
    b.submit_frame(Color{0, 0, 0, 255}, frame(5), {});
    b.wait();
    // Nothing changed: no job was sent.
    EXPECT_EQ(b.frame_times.size(), 1u);
    // The square moves from columns 5–14 to 9–18. Old and new place together cover 14 × 10 = 140
    // of 8000 pixels, and may be reported as one rectangle or as two, which is why the sums below
    // are checked as ranges.
    b.submit_frame(Color{0, 0, 0, 255}, frame(9), {});
    b.submit_frame(Color{0, 0, 255, 255}, frame(9), {});
    b.set_resizing(true);
    // Equal to the frame before it, yet drawn whole and not counted as unchanged, because resizing
    // is switched on.
    b.submit_frame(Color{0, 0, 255, 255}, frame(9), {});
    b.set_resizing(false);
    const auto stats = b.take_redraw_stats();
    EXPECT_EQ(stats.whole_new_setup, 2u);  // the first frame and the new clear colour
    EXPECT_EQ(stats.unchanged, 1u);
    EXPECT_EQ(stats.partial, 1u);
    EXPECT_EQ(stats.whole_other, 1u);  // resizing
    EXPECT_GE(stats.partial_rect_sum, 1u);
    EXPECT_LE(stats.partial_rect_sum, 2u);
    EXPECT_GT(stats.partial_area_sum, 0.0);
    EXPECT_LT(stats.partial_area_sum, 0.2);
    // Taking the counters also resets them, so a second call finds them all at zero.
    EXPECT_EQ(b.take_redraw_stats(), render::RedrawStats{});
}

// Calls absorb directly with made-up job results, so that the number of regions is exact.
TEST(BackendFrame, RegionsCollectUntilTheyCoverTheFrame) {
    SoftwareRenderBackend b({50, 40, 1.0}, options(false, true, 1));
    ASSERT_TRUE(b.regions.has_value());
    Done d;
    // The 32 rectangles touch each other but are neither merged nor dropped; the next one makes
    // the list collapse into a single region of the whole frame.
    for (uint32_t i = 0; i < 32; ++i) d.rects.push_back({i, 0, 1, 1});
    b.absorb(d);
    EXPECT_EQ(b.regions->size(), 32u);
    Done one;
    one.rects.push_back({3, 3, 2, 2});
    b.absorb(one);
    ASSERT_EQ(b.regions->size(), 1u);
    EXPECT_EQ(b.regions->front(), (PartRect{0, 0, 50, 40}));
}

TEST(BackendFrame, LostRasterThreadRedrawsTheNextFrameWhole) {
    SoftwareRenderBackend b({60, 40, 1.0}, options(true, true, 1));
    Styles styles;
    auto sq = fill_shape(b, styles, swf::Color{0, 0, 255, 255}, rect_path(0, 0, 10, 10));
    CommandList c;
    add_shape(c, sq, at(5, 5));
    // The command list is copied here, not moved, because the same one is submitted again after
    // the thread is lost.
    b.submit_frame(Color{255, 255, 255, 255}, c, {});
    b.wait();
    // Emptied so that the check at the end sees only regions added from here on.
    b.regions->clear();
    b.end_worker_for_test();
    // Waiting is what notices the ended thread: it counts the loss, sets remake and forgets the
    // last frame. If last_frame were kept, the identical frame submitted next could pass for
    // unchanged and not be drawn.
    b.wait();
    EXPECT_EQ(b.panics, 1u);
    EXPECT_TRUE(b.remake);
    EXPECT_FALSE(b.last_frame.has_value());
    // The same frame again: drawn whole by a new raster thread.
    b.take_redraw_stats();
    b.submit_frame(Color{255, 255, 255, 255}, c, {});
    const auto px = frame_pixels(b);
    EXPECT_EQ(pixel(px, 60, 6, 6), (std::array<uint8_t, 4>{0, 0, 255, 255}));
    EXPECT_EQ(b.take_redraw_stats().whole_new_setup, 1u);
    ASSERT_EQ(b.regions->size(), 1u);
    EXPECT_EQ(b.regions->front(), (PartRect{0, 0, 60, 40}));
}

TEST(BackendFrame, ViewportChanges) {
    SoftwareRenderBackend b({0, 0, 2.0}, options(true, true, 1));
    // An empty viewport becomes 1 × 1, and its scale factor falls back from 2.0 to 1.0. The 30 ×
    // 20 viewport set later keeps its factor of 2.0.
    EXPECT_EQ(b.viewport_dimensions().width, 1u);
    EXPECT_EQ(b.viewport_dimensions().height, 1u);
    EXPECT_EQ(b.viewport_dimensions().scale_factor, 1.0);
    b.submit_frame(Color{1, 2, 3, 255}, {}, {});
    EXPECT_EQ(frame_pixels(b), (std::vector<uint8_t>{1, 2, 3, 255}));
    b.set_viewport_dimensions({30, 20, 2.0});
    EXPECT_FALSE(b.last_frame.has_value());
    // The frame buffer has its new size at once, before any frame is submitted for it.
    EXPECT_EQ(frame_pixels(b).size(), 30u * 20 * 4);
    EXPECT_EQ(b.viewport_dimensions().scale_factor, 2.0);
    b.submit_frame(Color{1, 2, 3, 255}, {}, {});
    const auto px = frame_pixels(b);
    EXPECT_EQ(pixel(px, 30, 29, 19), (std::array<uint8_t, 4>{1, 2, 3, 255}));
}

// Small masks on the edges of the tiles a frame is drawn in (256 × 64, the
// last ones narrower and shorter here, 46 × 38) and on the frame's own edges,
// each over a larger square: the square shows exactly inside its mask, on one
// thread or several.
TEST(BackendFrame, SmallMasksOnTileEdgesClipTheirShapes) {
    constexpr uint32_t W = 302, H = 102;
    struct Masked {
        int x, y;  // the 8 × 8 mask's corner; the 12 × 12 square starts 2 pixels above and left of it
    };
    // In the first row the masks cross the tile edge at x = 256, the one at y = 64, both at once,
    // and start exactly on x = 256. In the second they run over the frame's right, bottom, lower
    // right and upper left edges; the one at (-4, -4) leaves 4 × 4 pixels visible.
    const Masked placed[] = {{252, 20}, {100, 60}, {252, 60}, {256, 70},
                             {296, 40}, {150, 96}, {298, 98}, {-4, -4}};
    for (uint64_t threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        SoftwareRenderBackend b({W, H, 1.0}, options(false, false, threads));
        Styles styles;
        auto square = fill_shape(b, styles, swf::Color{255, 0, 0, 255}, rect_path(0, 0, 12, 12));
        CommandList c;
        for (const Masked& m : placed) {
            // Scales the unit rectangle to 8 × 8 pixels and moves it to the corner. Here px is the
            // conversion helper; the pixel vector of that name is declared further down.
            const Matrix mask{8.0f, 0.0f, 0.0f, 8.0f, px(m.x), px(m.y)};
            // The order matters: what is drawn between push_mask and activate_mask forms the mask,
            // what follows is clipped by it, and the same mask geometry is repeated between
            // deactivate_mask and pop_mask.
            c.push_mask();
            c.draw_rect(Color{0, 0, 0, 255}, mask);
            c.activate_mask();
            add_shape(c, square, at(m.x - 2, m.y - 2));
            c.deactivate_mask();
            c.draw_rect(Color{0, 0, 0, 255}, mask);
            c.pop_mask();
        }
        b.submit_frame(Color{255, 255, 255, 255}, std::move(c), {});
        const auto px = frame_pixels(b);
        ASSERT_EQ(px.size(), size_t{W} * H * 4);
        for (uint32_t y = 0; y < H; ++y)
            for (uint32_t x = 0; x < W; ++x) {
                bool in = false;
                // Ranges are half-open, so a mask at 252 owns columns 252 to 259. The casts to int
                // are needed for the mask at -4, which would become a huge number in an unsigned
                // comparison.
                for (const Masked& m : placed)
                    in = in || (int(x) >= m.x && int(x) < m.x + 8 && int(y) >= m.y && int(y) < m.y + 8);
                // An assertion that returns at the first wrong pixel, as the frame has 30,804 of
                // them to report.
                ASSERT_EQ(pixel(px, W, x, y), (in ? std::array<uint8_t, 4>{255, 0, 0, 255}
                                                  : std::array<uint8_t, 4>{255, 255, 255, 255}))
                    << x << "," << y;
            }
    }
}

// Pins answers that depend on no drawing, among them the exact error text for the 3D context,
// which this backend does not provide.
TEST(BackendFrame, FixedAnswers) {
    SoftwareRenderBackend b({10, 10, 1.0}, options(false, true, 1));
    EXPECT_EQ(b.name(), "software");
    EXPECT_EQ(b.debug_info(), "Renderer: CPU raster (tarnstrip_cpu)");
    EXPECT_TRUE(b.is_offscreen_supported());
    auto ctx = b.create_context3d(render::Context3DProfile::Baseline);
    ASSERT_FALSE(ctx.has_value());
    EXPECT_EQ(render::to_string(ctx.error()), "Not yet implemented: createContext3D");
    EXPECT_TRUE(b.is_filter_supported(render::Filter::make<render::FilterKind::BlurFilter>()));
}

}  // namespace
}  // namespace vindle::render_software::test
