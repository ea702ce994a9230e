// The strip drawing layer's drawing commands: shapes (fills and strokes)
// compared with cairo drawing the same outlines, bitmaps with snapping,
// rectangles, hairlines, visibility, parts and warnings.

#include <gtest/gtest.h>

#include "render/software/tests/strip_fixtures.hpp"

namespace vindle::render_software::test {
namespace {

// Builds small command lists, renders them through draw, and checks the premultiplied RGBA8 bytes
// either against cairo's rendering of the same outline or at chosen pixels whose value can be
// worked out by hand. The tests move their lists into draw, so a second rendering needs a newly
// built list. Comparisons with cairo allow a small mean error and limit the number of larger ones,
// while shapes on whole-pixel edges are compared exactly. The visibility, nested blend, path
// conversion and warning tests call the layer's own functions instead, because their answers
// cannot be read from pixels.
constexpr swf::Color STRIP_COMMANDS_RED{255, 0, 0, 255};
constexpr swf::Color STRIP_COMMANDS_BLUE{0, 0, 255, 255};

// A five-pointed star whose edges cross: even-odd leaves the centre empty.
Path strip_commands_star(float cx, float cy, float r) {
    std::vector<std::array<float, 2>> pts;
    for (int i = 0; i < 5; ++i) {
        // Each step turns by 144 degrees, two fifths of a circle, so an edge skips the
        // neighbouring tip and crosses others. The first tip points straight up: for centre (32,
        // 32) and radius 28 it is (32, 4). The outline winds twice around the centre, which is an
        // even count but not zero, so the two fill rules disagree there.
        const double a = -M_PI / 2 + i * 4 * M_PI / 5;
        pts.push_back({float(cx + r * std::cos(a)), float(cy + r * std::sin(a))});
    }
    return polygon(pts);
}

struct FillCase {
    const char* name;
    Path path;
    // Chooses the rule on both sides: it goes into the fill item and also selects cairo's winding
    // or even-odd rule, so the two renderings cannot drift apart.
    bool non_zero;
    render::Matrix m;
};

TEST(StripCommands, FillsMatchCairo) {
    const FillCase cases[] = {
        {"star even-odd", strip_commands_star(32, 32, 28), false, translate(0, 0)},
        {"star non-zero", strip_commands_star(32, 32, 28), true, translate(0, 0)},
        {"circle scaled and moved", circle(10, 10, 9), true, matrix(2.5f, 0, 0, 2.5f, 6.3, 7.1)},
        {"rotated rectangle", rect_path(-10, -6, 10, 6), true, matrix(0.8f, 0.6f, -0.6f, 0.8f, 32, 32)},
    };
    for (const auto& c : cases) {
        render::CommandList list;
        list.render_shape(make_shape({fill_item(c.path, STRIP_COMMANDS_RED, c.non_zero)}), transform(c.m));
        const auto ours = draw(std::move(list), 64, 64);
        const auto ref = cairo_draw(64, 64, [&](cairo_t* cr) {
            cairo_matrix_t cm;
            // The coefficients go over in the order a, b, c, d because cairo also takes the x
            // column first, then the y column. The translation is divided by 20 to turn twips into
            // pixels. The matrix must be set before the path is followed, since cairo transforms
            // points as they are added.
            cairo_matrix_init(&cm, c.m.a, c.m.b, c.m.c, c.m.d, c.m.tx.get() / 20.0, c.m.ty.get() / 20.0);
            cairo_set_matrix(cr, &cm);
            cairo_path(cr, c.path);
            cairo_set_fill_rule(cr, c.non_zero ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
            cairo_set_source_rgba(cr, 1, 0, 0, 1);
            cairo_fill(cr);
        });
        // Anti-aliasing differs a little between the two rasterisers, most at sharp tips.
        const Diff d = diff(ours, ref, 48);
        EXPECT_LE(d.mean, 1.0) << c.name;
        // The image has 64 × 64 × 4 = 16384 channel values, so the integer division allows 32 of
        // them to differ by more than 48. A premultiplied red edge pixel differs in both red and
        // alpha, so that is about 16 pixels.
        EXPECT_LE(d.over, ours.size() / 500) << c.name << " max " << d.max;
    }
    // The star's centre: empty under even-odd, filled under non-zero.
    render::CommandList eo, nz;
    eo.render_shape(make_shape({fill_item(strip_commands_star(32, 32, 28), STRIP_COMMANDS_RED, false)}),
                    transform(translate(0, 0)));
    nz.render_shape(make_shape({fill_item(strip_commands_star(32, 32, 28), STRIP_COMMANDS_RED, true)}),
                    transform(translate(0, 0)));
    // Alpha alone decides here: the image starts transparent, so 0 means the centre was never
    // painted and 255 means it was fully covered.
    EXPECT_EQ(pixel(draw(std::move(eo), 64, 64), 64, 32, 32)[3], 0);
    EXPECT_EQ(pixel(draw(std::move(nz), 64, 64), 64, 32, 32)[3], 255);
}

struct StrokeCase {
    const char* name;
    float width;
    uint8_t scale_mode;
    render::Matrix m;
    // Written out by hand instead of computed from width and scale_mode, so the test does not
    // repeat the rule it checks. Under a uniform scale of 2, width 3 gives 6 in mode 3 but stays 3
    // in mode 0. Widths 0.1, 0 and NaN all end up as 1.
    double device_width;  // expected width in device pixels
};

TEST(StripCommands, StrokeWidthsFollowTheScaleModeAndMatchCairo) {
    const Path line = open_polyline({{4, 10}, {28, 10}});
    const StrokeCase cases[] = {
        {"mode 3, uniform scale 2", 3, 3, matrix(2, 0, 0, 2, 0, 0), 6},
        {"mode 0 ignores the matrix", 3, 0, matrix(2, 0, 0, 2, 0, 0), 3},
        {"hairline-thin width becomes 1", 0.1f, 3, matrix(1, 0, 0, 1, 0, 12), 1},
        {"zero width becomes 1", 0, 3, matrix(1, 0, 0, 1, 0, 12), 1},
        {"NaN width becomes 1", std::nanf(""), 3, matrix(1, 0, 0, 1, 0, 12), 1},
    };
    for (const auto& c : cases) {
        render::CommandList list;
        list.render_shape(
            make_shape({stroke_item(line, STRIP_COMMANDS_BLUE, c.width, c.scale_mode, raster::Cap::Butt)}),
            transform(c.m));
        const auto ours = draw(std::move(list), 64, 64);
        const auto ref = cairo_draw(64, 64, [&](cairo_t* cr) {
            // The stroke is made in device pixels: transform the points, stroke with the device width.
            double x0 = 4, y0 = 10, x1 = 28, y1 = 10;
            const double tx = c.m.tx.get() / 20.0, ty = c.m.ty.get() / 20.0;
            // Cairo's own matrix stays the identity, because cairo_stroke would otherwise scale
            // the pen as well and the mode 0 case could not be expressed. With scale 2 the line
            // runs from (8, 20) to (56, 20); in the thin cases it is moved down by 12 to y = 22.
            cairo_move_to(cr, c.m.a * x0 + c.m.c * y0 + tx, c.m.b * x0 + c.m.d * y0 + ty);
            cairo_line_to(cr, c.m.a * x1 + c.m.c * y1 + tx, c.m.b * x1 + c.m.d * y1 + ty);
            cairo_set_line_width(cr, c.device_width);
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
            cairo_set_source_rgba(cr, 0, 0, 1, 1);
            cairo_stroke(cr);
        });
        const Diff d = diff(ours, ref, 48);
        EXPECT_LE(d.mean, 1.0) << c.name;
        // No channel may be off by more than 48, stricter than for the fills, since a straight
        // line with butt caps has no sharp tips where the rasterisers disagree.
        EXPECT_EQ(d.over, 0u) << c.name << " max " << d.max;
    }
}

TEST(StripCommands, MiterLimitBelowOneActsAsOneAndJoinsMatchCairo) {
    // The half angle at the tip has sine 24 / 40 = 0.6, so the miter ratio is 1 / 0.6, about 1.67.
    // Limit 10 therefore keeps the pointed tip, which reaches 5 pixels above y = 8 at width 6,
    // while a limit of 1 cuts it to a bevel. The two miter cases thus take different routes
    // through the joiner.
    const Path vee = open_polyline({{8, 40}, {32, 8}, {56, 40}});
    for (auto join :
         {raster::Join::miter(0.5f), raster::Join::miter(10), raster::Join::bevel(), raster::Join::round()}) {
        render::CommandList list;
        list.render_shape(make_shape({stroke_item(vee, STRIP_COMMANDS_BLUE, 6, 3, raster::Cap::Butt, join)}),
                          transform(translate(0, 0)));
        const auto ours = draw(std::move(list), 64, 48);
        const auto ref = cairo_draw(64, 48, [&](cairo_t* cr) {
            cairo_path(cr, vee);
            cairo_set_line_width(cr, 6);
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
            switch (join.kind) {
                case raster::Join::Kind::Round: cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND); break;
                case raster::Join::Kind::Bevel: cairo_set_line_join(cr, CAIRO_LINE_JOIN_BEVEL); break;
                case raster::Join::Kind::Miter:
                    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
                    // The clamp states the expected rule on the reference side: 0.5 is compared
                    // with cairo drawing at limit 1, whereas 10 passes unchanged.
                    cairo_set_miter_limit(cr, std::max(join.miter_limit, 1.0f));
                    break;
            }
            cairo_set_source_rgba(cr, 0, 0, 1, 1);
            cairo_stroke(cr);
        });
        const Diff d = diff(ours, ref, 64);
        EXPECT_LE(d.mean, 1.0);
        EXPECT_EQ(d.over, 0u) << "max " << d.max;
    }
}

TEST(StripCommands, DrawRectFillsItsUnitSquareUnderTheMatrix) {
    render::CommandList list;
    // The unit square maps to x from 3 to 13 and y from 4 to 9. Its edges lie on pixel boundaries,
    // so there is no partial coverage and each pixel can be compared exactly, including the empty
    // ones around it.
    list.draw_rect(swf::Color{0, 255, 0, 255}, matrix(10, 0, 0, 5, 3, 4));
    const auto px = draw(std::move(list), 20, 20);
    for (uint32_t y = 0; y < 20; ++y)
        for (uint32_t x = 0; x < 20; ++x) {
            // The upper bounds are exclusive: column 13 and row 9 begin where the rectangle ends
            // and must stay empty.
            const bool inside = x >= 3 && x < 13 && y >= 4 && y < 9;
            EXPECT_EQ(pixel(px, 20, x, y),
                      (inside ? std::array<uint8_t, 4>{0, 255, 0, 255} : std::array<uint8_t, 4>{}))
                << x << "," << y;
        }
}

TEST(StripCommands, HairlinesStayOnePixelWideAtAnyScale) {
    for (float scale : {1.0f, 100.0f}) {
        render::CommandList list;
        // A horizontal line from (2, 5) to (2 + scale·0.15, 5): on pixel centres of row 5.
        list.draw_line(swf::Color{0, 0, 0, 255}, matrix(scale * 0.15f, 0, 0, scale * 0.15f, 2, 5));
        const auto px = draw(std::move(list), 32, 12, WHITE);
        int dark_rows = 0;
        // Column 8 is crossed only by the long line: at scale 100 it runs from x = 2 to 17, but at
        // scale 1 it ends at 2.15. That is why the count of dark rows is checked for scale 100
        // alone.
        for (uint32_t y = 0; y < 12; ++y)
            if (pixel(px, 32, 8, y)[0] < 128) ++dark_rows;
        if (scale == 100.0f) {
            EXPECT_EQ(dark_rows, 1) << scale;
        }
        EXPECT_LT(pixel(px, 32, 2, 5)[0], 128);
        // Rows 4 and 6 must stay pure white, so the line may neither thicken with the scale nor
        // spill over by anti-aliasing.
        EXPECT_EQ(pixel(px, 32, 2, 4)[0], 255);
        EXPECT_EQ(pixel(px, 32, 2, 6)[0], 255);
    }
    render::CommandList rect;
    rect.draw_line_rect(swf::Color{0, 0, 0, 255}, matrix(10, 0, 0, 10, 4, 4));
    // The unit outline maps to the corners (4, 4) and (14, 14). Row 9 runs through the middle, so
    // it meets the left and right edges but not the top or bottom.
    const auto px = draw(std::move(rect), 20, 20, WHITE);
    EXPECT_LT(pixel(px, 20, 4, 9)[0], 128);   // left edge
    EXPECT_LT(pixel(px, 20, 14, 9)[0], 128);  // right edge
    EXPECT_EQ(pixel(px, 20, 9, 9)[0], 255);   // inside stays
}

// A 2 × 2 bitmap of four colours.
std::shared_ptr<TestBitmap> quad_bitmap() {
    return make_test_bitmap(
        2, 2, {rgba(255, 0, 0, 255), rgba(0, 255, 0, 255), rgba(0, 0, 255, 255), rgba(255, 255, 255, 255)});
}

struct SnapCase {
    const char* name;
    render::PixelSnapping snapping;
    render::Matrix m;
    // An at_x of -1 puts the bitmap's first column just left of the image. Only the white pixel in
    // column 0 can then be read, and the check for the red one is skipped.
    int at_x, at_y;  // where the bitmap's first pixel lands exactly, or -1 when it is not drawn 1:1
};

TEST(StripCommands, BitmapSnapping) {
    const SnapCase cases[] = {
        {"auto at 1.0005 snaps", render::PixelSnapping::Auto, matrix(1.0005f, 0, 0, 1.0005f, 3.4, 2.6), 3, 3},
        {"always rounds 2.5 up", render::PixelSnapping::Always, matrix(1, 0, 0, 1, 2.5, 4), 3, 4},
        {"always rounds -0.5 away from zero", render::PixelSnapping::Always, matrix(1, 0, 0, 1, -0.5, 4), -1,
         4},
        {"never keeps whole pixels", render::PixelSnapping::Never, matrix(1, 0, 0, 1, 5, 1), 5, 1},
    };
    for (const auto& c : cases) {
        auto bmp = quad_bitmap();
        render::CommandList list;
        list.render_bitmap(handle_of(bmp), transform(c.m), false, c.snapping,
                           render::PixelRegion::for_whole_size(2, 2));
        const auto px = draw(std::move(list), 10, 10);
        // The bitmap's bottom-right pixel (white) lands at (at_x + 1, at_y + 1) exactly.
        EXPECT_EQ(pixel(px, 10, uint32_t(c.at_x + 1), uint32_t(c.at_y + 1)),
                  (std::array<uint8_t, 4>{255, 255, 255, 255}))
            << c.name;
        if (c.at_x >= 0) {
            EXPECT_EQ(pixel(px, 10, uint32_t(c.at_x), uint32_t(c.at_y)),
                      (std::array<uint8_t, 4>{255, 0, 0, 255}))
                << c.name;
        }
    }
    // Auto at 1.002 stays unsnapped: the half-pixel translation blends edge pixels.
    auto bmp = quad_bitmap();
    render::CommandList list;
    list.render_bitmap(handle_of(bmp), transform(matrix(1.002f, 0, 0, 1.002f, 3.5, 3)), false,
                       render::PixelSnapping::Auto, render::PixelRegion::for_whole_size(2, 2));
    const auto px = draw(std::move(list), 10, 10);
    const auto edge = pixel(px, 10, 3, 3);
    // The left edge at x = 3.5 covers about half of column 3, so its alpha must lie strictly
    // between empty and full. A snapped bitmap would give exactly 0 or 255.
    EXPECT_GT(edge[3], 0);
    EXPECT_LT(edge[3], 255);
}

TEST(StripCommands, BitmapRegionsAndEmptyRegions) {
    auto bmp = quad_bitmap();
    render::CommandList list;
    // Only the region's bottom-right pixel (white), drawn at (1, 1).
    list.render_bitmap(handle_of(bmp), transform(translate(1, 1)), false, render::PixelSnapping::Never,
                       render::PixelRegion{1, 1, 2, 2});
    // This region runs from x = 1 to x = 1, so it has no width and must draw nothing, even though
    // its height is 1. The loop below looks at the 4 × 4 block around (5, 5) to catch a stray
    // pixel.
    list.render_bitmap(handle_of(bmp), transform(translate(5, 5)), false, render::PixelSnapping::Never,
                       render::PixelRegion{1, 1, 1, 2});
    const auto px = draw(std::move(list), 8, 8);
    EXPECT_EQ(pixel(px, 8, 1, 1), (std::array<uint8_t, 4>{255, 255, 255, 255}));
    EXPECT_EQ(pixel(px, 8, 2, 1)[3], 0);
    for (uint32_t y = 4; y < 8; ++y)
        for (uint32_t x = 4; x < 8; ++x) EXPECT_EQ(pixel(px, 8, x, y)[3], 0);
}

struct VisCase {
    const char* name;
    std::array<float, 4> bounds;
    std::optional<ts::ClipRect> clip;
    bool visible;
};

TEST(StripCommands, VisibilityKeepsATwoPixelMargin) {
    ts::Tarnstrip tarnstrip;
    ts::Warned warned;
    // With a 50 × 50 layer the margin reaches from -2 to 52: a right edge at -1.5 still counts and
    // one at -2.5 does not, and a top edge at 51.5 counts while 52.5 does not. The clip case works
    // alike, as a box starting at 11 lies within 10 + 2 and one starting at 30 lies beyond it.
    const VisCase cases[] = {
        {"inside", {10, 10, 20, 20}, {}, true},
        {"overlaps the left margin", {-10, 10, -1.5f, 20}, {}, true},
        {"wholly beyond the left margin", {-10, 10, -2.5f, 20}, {}, false},
        {"wholly below", {10, 52.5f, 20, 60}, {}, false},
        {"just within the bottom margin", {10, 51.5f, 20, 60}, {}, true},
        {"outside the top clip", {30, 30, 40, 40}, ts::ClipRect{0, 0, 10, 10}, false},
        {"near the clip's corner", {11, 11, 20, 20}, ts::ClipRect{0, 0, 10, 10}, true},
    };
    for (const auto& c : cases) {
        // A new layer is made for each case, so a clip pushed for one case cannot affect the next.
        ts::VDraw layer(tarnstrip_cpu::RenderContext::new_with(50, 50, tarnstrip.settings), warned, tarnstrip,
                        0, 0, 50, 50, true);
        if (c.clip) layer.clip_rects.push_back(*c.clip);
        EXPECT_EQ(layer.visible(tarnstrip_cpu::Affine{}, c.bounds), c.visible) << c.name;
    }
}

TEST(StripCommands, BandsMatchTheWholeFrame) {
    auto bmp = quad_bitmap();
    // Builds the same list anew on each call, because a list is consumed by drawing it and every
    // band needs the complete set of commands.
    auto make = [&] {
        render::CommandList list;
        list.render_shape(make_shape({fill_item(strip_commands_star(40, 30, 25), STRIP_COMMANDS_RED, false),
                                      stroke_item(circle(40, 30, 20), STRIP_COMMANDS_BLUE, 3)}),
                          transform(translate(0.35, 0.8)));
        list.render_bitmap(handle_of(bmp), transform(matrix(7.3f, 0, 0, 6.1f, 5.5, 41.2)), true,
                           render::PixelSnapping::Never, render::PixelRegion::for_whole_size(2, 2));
        list.draw_line(swf::Color{0, 0, 0, 255}, matrix(60, 0, 0, 60, 3, 55));
        return list;
    };
    const uint32_t W = 80, H = 64;
    const auto whole = draw(make(), W, H, WHITE);
    // Heights 8 and 20 or 12 cut the shapes at different rows. The last band can be shorter: 12
    // leaves a band of 4 rows starting at 60, which is why h is the smaller of band_h and H - y.
    for (uint32_t band_h : {8u, 12u, 20u}) {
        std::vector<uint8_t> joined(whole.size());
        for (uint32_t y = 0; y < H; y += band_h) {
            const uint32_t h = std::min(band_h, H - y);
            // The part starts at row y of the frame and returns only its own h rows, which are
            // then copied to byte y × W × 4 of the joined image.
            const auto part = draw(make(), W, h, WHITE, true, 0, int32_t(y));
            std::memcpy(joined.data() + size_t(y) * W * 4, part.data(), part.size());
        }
        // Device coordinates are single precision relative to the part's origin, so an
        // edge pixel may round one step apart; nothing else may differ.
        const Diff d = diff(joined, whole, 1);
        EXPECT_LE(d.max, 1) << band_h;
        EXPECT_LE(d.over, 0u) << band_h;
        // There are 80 × 64 × 4 = 20480 channel values, so this mean allows at most 20 of them to
        // be one step apart.
        EXPECT_LE(d.mean, 0.001) << band_h;
    }
}

TEST(StripCommands, StageThreeDAndShaderBlendsWarnOncePerSet) {
    ts::Warned warned;
    ts::warn(warned, "Stage3D");
    ts::warn(warned, "Stage3D");
    EXPECT_EQ(warned.size(), 1u);
    ts::Tarnstrip tarnstrip;
    ts::Warned set;
    auto bmp = quad_bitmap();
    render::CommandList list;
    list.render_stage3d(handle_of(bmp), transform(translate(0, 0)));
    list.render_stage3d(handle_of(bmp), transform(translate(0, 0)));
    // Calls render_part directly because draw keeps its warning set to itself, and here the set
    // has to be examined afterwards. The two Stage3D commands must leave one entry.
    auto px = ts::render_part(tarnstrip, set, std::move(list), 0, 0, 4, 4, CLEAR, true);
    ASSERT_TRUE(px.has_value());
    EXPECT_EQ(set, (ts::Warned{"Stage3D"}));
    for (uint8_t b : *px) EXPECT_EQ(b, 0);
}

TEST(StripCommands, HasAlphaOrEraseLooksIntoNestedBlendsOnly) {
    auto blend_of = [](render::CommandList inner, swf::BlendMode m) {
        render::CommandList l;
        l.blend(std::move(inner), render::RenderBlendMode::builtin(m), render::TwipsRect{});
        return l;
    };
    EXPECT_FALSE(ts::has_alpha_or_erase(render::CommandList{}));
    EXPECT_TRUE(ts::has_alpha_or_erase(blend_of({}, swf::BlendMode::Alpha)));
    EXPECT_TRUE(ts::has_alpha_or_erase(blend_of({}, swf::BlendMode::Erase)));
    EXPECT_FALSE(ts::has_alpha_or_erase(blend_of({}, swf::BlendMode::Multiply)));
    // The Erase sits one level down inside a Layer blend, so a true answer proves that the search
    // descends through blends that do not count themselves.
    EXPECT_TRUE(ts::has_alpha_or_erase(blend_of(blend_of({}, swf::BlendMode::Erase), swf::BlendMode::Layer)));
    render::CommandList masked;
    // The same Erase inside an alpha mask's list must not be found, which fixes the limit of the
    // search.
    masked.render_alpha_mask(blend_of({}, swf::BlendMode::Erase), {});
    EXPECT_FALSE(ts::has_alpha_or_erase(masked));
}

TEST(StripCommands, BezCopiesSegmentsWithoutClosing) {
    // The verbs use 1, 1, 2 and 3 points, seven in all, so the cubic's end point p[2] is the last
    // one, (6, 0.5). No Close is given, and exactly four elements must come back.
    const Path p = *Path::make({V::Move, V::Line, V::Quad, V::Cubic},
                               {{0, 0}, {1, 0}, {2, 1}, {3, 0}, {4, 1}, {5, 2}, {6, 0.5f}});
    const auto b = ts::bez(p);
    ASSERT_EQ(b.els.size(), 4u);
    EXPECT_EQ(b.els[2].verb, tarnstrip_cpu::PathVerb::Quad);
    EXPECT_EQ(b.els[3].p[2].x, 6.0);
    EXPECT_EQ(b.els[3].p[2].y, 0.5);
}

TEST(StripCommandsDeathTest, ForeignHandlesStopTheProgram) {
    // A valid handle implementation that does not derive from ShapeData, so the renderer has no
    // items to draw from it.
    struct Other final : render::ShapeHandleImpl {
        std::string debug_text() const override { return "Other"; }
        bool is_missing_bitmaps() const override { return false; }
        bool needs_remaking() const override { return false; }
        bool is_fixed() const override { return true; }
    };
    render::CommandList list;
    list.render_shape(render::ShapeHandle(std::make_shared<Other>()), transform(translate(0, 0)));
    // The statement runs in a child process, so the list is moved from only there and the abort
    // does not end the test run. The message is matched against the child's error output.
    EXPECT_DEATH(draw(std::move(list), 4, 4), "Shape handle must be a software shape");
}

}  // namespace
}  // namespace vindle::render_software::test
