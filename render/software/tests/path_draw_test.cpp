// The path drawing layer (AGG): its commands, masks, alpha masks and blends,
// paints and colour transforms, compared with the strip layer and cairo on
// the same command lists, and the edge cases as tables.

#include <gtest/gtest.h>

#include <cstdlib>

#include "render/software/backend.hpp"
#include "render/software/bitmap/soft_bitmap.hpp"
#include "render/software/draw.hpp"
#include "render/software/raster/paint.hpp"
#include "render/software/tests/strip_fixtures.hpp"

namespace vindle::render_software::test {
namespace {

constexpr swf::Color RED{255, 0, 0, 255};
constexpr swf::Color BLUE{0, 0, 255, 255};
constexpr swf::Color GREEN{0, 255, 0, 255};

// Draws with the path layer over a w x h surface cleared to `clear` (premultiplied here).
std::vector<uint8_t> paths(render::CommandList list, uint32_t w, uint32_t h, swf::Color clear = CLEAR,
                           bool antialias = true, DrawStats* stats = nullptr, ts::Warned* warned = nullptr) {
    auto s = raster::Surface::make(w, h);
    for (size_t i = 0; i < s->pixels().size(); i += 4) {
        // Integer division truncates, but an opaque clear colour passes through unchanged, as does
        // a channel of 255 over any alpha: 255 * 128 / 255 = 128.
        s->pixels()[i] = uint8_t(clear.r * clear.a / 255);
        s->pixels()[i + 1] = uint8_t(clear.g * clear.a / 255);
        s->pixels()[i + 2] = uint8_t(clear.b * clear.a / 255);
        s->pixels()[i + 3] = clear.a;
    }
    // Stands in when the caller doesn't want to look at the warnings. It is declared before d, so
    // it outlives the drawing that may add to it.
    ts::Warned own;
    Draw d(std::move(*s), warned ? *warned : own, stats, antialias);
    d.run(std::move(list));
    // Masks and blends may open layers while the list runs; by the end just the base layer may
    // remain, or the pixels taken below would not be the whole picture.
    EXPECT_EQ(d.layers.size(), 1u);
    return std::move(d).take_result().take_pixels();
}

// Copies what f returns byte for byte, so f must give premultiplied RGBA, with no channel above
// its alpha.
render::BitmapHandle soft_bitmap(uint32_t w, uint32_t h,
                                 const std::function<std::array<uint8_t, 4>(uint32_t, uint32_t)>& f) {
    auto s = raster::Surface::make(w, h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const auto c = f(x, y);
            std::memcpy(&s->pixels()[(size_t(y) * w + x) * 4], c.data(), 4);
        }
    return render::BitmapHandle(std::make_shared<SoftBitmap>(std::move(*s), w, h, Origin::Runtime));
}

// Cells of 2 x 2 pixels. (0, 0) and (2, 2) fall in half-transparent blue cells and (2, 0) in an
// opaque red one, so scaling, filtering and blending all leave visible traces.
render::BitmapHandle checker_bitmap(uint32_t w, uint32_t h) {
    return soft_bitmap(w, h, [](uint32_t x, uint32_t y) -> std::array<uint8_t, 4> {
        return ((x / 2 + y / 2) % 2) ? std::array<uint8_t, 4>{200, 40, 40, 255}
                                     : std::array<uint8_t, 4>{20, 20, 110, 128};
    });
}

// A five-pointed star drawn in one closed line that crosses itself. The middle is wound twice, so
// an even-odd fill leaves a hole there while a non-zero fill would not, which makes the fill rule
// visible.
Path star(float cx, float cy, float r) {
    std::vector<std::array<float, 2>> pts;
    for (int i = 0; i < 5; ++i) {
        // Starts at the top, as y grows downwards, and moves on by 144 degrees, passing over one
        // corner each time.
        const double a = -M_PI / 2 + i * 4 * M_PI / 5;
        pts.push_back({float(cx + r * std::cos(a)), float(cy + r * std::sin(a))});
    }
    return polygon(pts);
}

// Leaving focal empty gives a linear gradient; a value gives a radial one, with 0 in the centre. m
// maps the gradient's own square, -16384 to 16384 on each axis, to pixels.
GradientData two_stop(swf::Color a, swf::Color b, raster::Affine m, std::optional<float> focal = std::nullopt,
                      raster::Spread spread = raster::Spread::Pad) {
    GradientData g;
    g.focal = focal;
    g.stops = {{0.0f, a}, {1.0f, b}};
    g.spread = spread;
    g.transform = m;
    return g;
}

// ---- Against the strip layer on the same command lists ----

struct Scene {
    const char* name;
    // A function rather than a finished list, because running a list consumes it and each scene is
    // drawn by two renderers.
    std::function<render::CommandList()> make;
    double mean;      // mean channel difference allowed
    // A 64 x 64 picture has 16384 channels, so 300 here allows 54 of them to be far off and 100
    // allows 163.
    size_t over_per;  // channels differing by more than 48: at most size / over_per
};

// One scene for each kind of drawing. The tolerances leave room for edge pixels, where two
// rasterisers rarely agree exactly.
std::vector<Scene> scenes() {
    auto bm = checker_bitmap(16, 16);
    return {
        {"star fills and a circle",
         [] {
             render::CommandList l;
             l.render_shape(
                 make_shape({fill_item(star(32, 32, 28), RED, false), fill_item(circle(48, 48, 10), BLUE)}),
                 transform(translate(0, 0)));
             return l;
         },
         1.0, 300},
        {"linear and radial gradients",
         [] {
             render::CommandList l;
             // Scaling by 64 / 32768 turns the span from -16384 to 16384 into -32 to 32, and the
             // shift by 32 places it at x from 0 to 64.
             const raster::Affine lin{64.0f / 32768, 0, 0, 64.0f / 32768, 32, 16};
             // The same square shrunk to 40 pixels: a circle of radius 20 around (32, 48), so the
             // corners of its rectangle lie beyond the last stop.
             const raster::Affine rad{40.0f / 32768, 0, 0, 40.0f / 32768, 32, 48};
             l.render_shape(
                 make_shape({fill_item(rect_path(0, 0, 64, 32), two_stop(RED, BLUE, lin)),
                             fill_item(rect_path(0, 32, 64, 64), two_stop(GREEN, BLUE, rad, 0.0f))}),
                 transform(translate(0, 0)));
             return l;
         },
         2.0, 100},
        {"strokes",
         [] {
             render::CommandList l;
             l.render_shape(make_shape({stroke_item(open_polyline({{4, 10}, {60, 12}, {30, 50}}), RED, 3),
                                        stroke_item(circle(40, 40, 12), BLUE, 2)}),
                            transform(translate(0, 0)));
             return l;
         },
         2.0, 100},
        {"bitmap scaled and colour-transformed",
         [bm] {
             render::CommandList l;
             l.render_bitmap(bm, transform(matrix(3, 0, 0, 3, 4, 4)), false, render::PixelSnapping::Never,
                             {0, 0, 16, 16});
             // An alpha multiplier of 128 out of 256 draws this copy at half strength. It starts
             // at (40, 40) and overlaps the enlarged one, which reaches to 52.
             l.render_bitmap(
                 bm, transform(translate(40, 40), color_transform({256, 256, 256, 128}, {0, 0, 0, 0})), false,
                 render::PixelSnapping::Never, {0, 0, 16, 16});
             return l;
         },
         1.5, 100},
        {"mask, alpha mask and multiply blend",
         [] {
             render::CommandList l;
             l.draw_rect(WHITE, matrix(64, 0, 0, 64, 0, 0));
             // Steps in the order a mask needs: draw its shape, activate, draw the masked content,
             // deactivate, draw the shape again, pop. The blue rectangle ends at y = 32, so just
             // the upper half of the circle turns blue.
             l.push_mask();
             l.render_shape(make_shape({fill_item(circle(32, 32, 20), RED)}), transform(translate(0, 0)));
             l.activate_mask();
             l.draw_rect(BLUE, matrix(64, 0, 0, 32, 0, 0));
             l.deactivate_mask();
             l.render_shape(make_shape({fill_item(circle(32, 32, 20), RED)}), transform(translate(0, 0)));
             l.pop_mask();
             render::CommandList nested;
             nested.draw_rect(swf::Color{255, 128, 0, 255}, matrix(30, 0, 0, 30, 20, 20));
             // Bounds are in twips, 20 to a pixel, ordered x min, x max, y min, y max: 400 to 1000
             // is pixel 20 to 50, exactly the nested rectangle.
             l.blend(std::move(nested), render::RenderBlendMode::builtin(swf::BlendMode::Multiply),
                     render::TwipsRect{swf::Twips(400), swf::Twips(1000), swf::Twips(400), swf::Twips(1000)});
             render::CommandList maskee, mask;
             maskee.draw_rect(GREEN, matrix(20, 0, 0, 20, 2, 42));
             // Covers the left half of the green square at alpha 128. That half shows at about
             // half strength and the right half, with no mask over it, disappears.
             mask.draw_rect(swf::Color{0, 0, 0, 128}, matrix(10, 0, 0, 20, 2, 42));
             l.render_alpha_mask(std::move(maskee), std::move(mask));
             return l;
         },
         1.5, 100},
    };
}

TEST(PathDraw, MatchesTheStripLayer) {
    for (const auto& s : scenes()) {
        const auto ours = paths(s.make(), 64, 64, WHITE);
        const auto strip = draw(s.make(), 64, 64, WHITE);
        // Channels further apart than 48 are counted separately from the mean, since a few badly
        // wrong pixels would hardly move an average over the whole picture.
        const Diff d = diff(ours, strip, 48);
        EXPECT_LE(d.mean, s.mean) << s.name;
        EXPECT_LE(d.over, ours.size() / s.over_per) << s.name << " max " << d.max;
    }
}

// ---- Against cairo drawing the same paths, gradients and bitmap transforms ----

TEST(PathDraw, FillsGradientsAndBitmapsMatchCairo) {
    {
        render::CommandList l;
        // 0.8 and 0.6 are the cosine and sine of one angle, so this is a pure rotation around the
        // star's centre, without scaling.
        const auto m = matrix(0.8f, 0.6f, -0.6f, 0.8f, 32, 32);
        l.render_shape(make_shape({fill_item(star(0, 0, 28), RED, false)}), transform(m));
        const auto ours = paths(std::move(l), 64, 64);
        const auto ref = cairo_draw(64, 64, [&](cairo_t* cr) {
            cairo_matrix_t cm;
            cairo_matrix_init(&cm, 0.8, 0.6, -0.6, 0.8, 32, 32);
            cairo_set_matrix(cr, &cm);
            cairo_path(cr, star(0, 0, 28));
            // Matches the false passed to fill_item above. Under the non-zero rule cairo would
            // fill the star's middle and the pictures would differ.
            cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
            cairo_set_source_rgba(cr, 1, 0, 0, 1);
            cairo_fill(cr);
        });
        const Diff d = diff(ours, ref, 32);
        EXPECT_LE(d.mean, 0.5);
        EXPECT_LE(d.over, ours.size() / 500) << "max " << d.max;
    }
    for (auto spread : {raster::Spread::Pad, raster::Spread::Repeat, raster::Spread::Reflect}) {
        // A gradient 32 pixels long, starting at x = 16, over a 64-pixel rectangle.
        const raster::Affine lin{32.0f / 32768, 0, 0, 32.0f / 32768, 32, 16};
        render::CommandList l;
        l.render_shape(
            make_shape({fill_item(rect_path(0, 0, 64, 32), two_stop(RED, BLUE, lin, std::nullopt, spread))}),
            transform(translate(0, 0)));
        const auto ours = paths(std::move(l), 64, 32);
        const auto ref = cairo_draw(64, 32, [&](cairo_t* cr) {
            // Same span as the matrix above: -16384 lands on 32 - 16 = 16 and 16384 on 48. The 16
            // pixels on either side are where the three spreads differ.
            cairo_pattern_t* p = cairo_pattern_create_linear(16, 0, 48, 0);
            cairo_pattern_add_color_stop_rgba(p, 0, 1, 0, 0, 1);
            cairo_pattern_add_color_stop_rgba(p, 1, 0, 0, 1, 1);
            cairo_pattern_set_extend(p, spread == raster::Spread::Pad      ? CAIRO_EXTEND_PAD
                                        : spread == raster::Spread::Repeat ? CAIRO_EXTEND_REPEAT
                                                                           : CAIRO_EXTEND_REFLECT);
            cairo_set_source(cr, p);
            cairo_rectangle(cr, 0, 0, 64, 32);
            cairo_fill(cr);
            cairo_pattern_destroy(p);
        });
        const Diff d = diff(ours, ref, 12);
        EXPECT_LE(d.mean, 2.0) << int(spread);
        EXPECT_LE(d.over, ours.size() / 50) << int(spread) << " max " << d.max;
    }
    {
        // A radial gradient with its focal point halfway to the edge.
        const raster::Affine rad{24.0f / 16384, 0, 0, 24.0f / 16384, 32, 32};
        render::CommandList l;
        l.render_shape(make_shape({fill_item(rect_path(0, 0, 64, 64), two_stop(GREEN, BLUE, rad, 0.5f))}),
                       transform(translate(0, 0)));
        const auto ours = paths(std::move(l), 64, 64);
        const auto ref = cairo_draw(64, 64, [&](cairo_t* cr) {
            // The gradient's unit circle has radius 24 around (32, 32), so a focal value of 0.5
            // puts the focus 12 pixels to the right, at x = 44. In cairo that is a starting circle
            // of radius 0.
            cairo_pattern_t* p = cairo_pattern_create_radial(32 + 12, 32, 0, 32, 32, 24);
            cairo_pattern_add_color_stop_rgba(p, 0, 0, 1, 0, 1);
            cairo_pattern_add_color_stop_rgba(p, 1, 0, 0, 1, 1);
            cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
            cairo_set_source(cr, p);
            cairo_paint(cr);
            cairo_pattern_destroy(p);
        });
        const Diff d = diff(ours, ref, 12);
        EXPECT_LE(d.mean, 2.0);
        EXPECT_LE(d.over, ours.size() / 50) << "max " << d.max;
    }
    {
        // A bitmap rotated and scaled, nearest sampling, against cairo's nearest filter.
        auto bm = checker_bitmap(16, 16);
        // Twice the size, rotated by 0.8 and 0.6. The corners stay between x = 10.8 and 55.6 and
        // between y = 6 and 50.8, so nothing is cut off by the 64-pixel surface.
        const auto m = matrix(2.0f * 0.8f, 2.0f * 0.6f, -2.0f * 0.6f, 2.0f * 0.8f, 30, 6);
        render::CommandList l;
        l.render_bitmap(bm, transform(m), false, render::PixelSnapping::Never, {0, 0, 16, 16});
        const auto ours = paths(std::move(l), 64, 64);
        std::vector<uint8_t> src(16 * 16 * 4);
        {
            auto g = as_soft(bm).surface();
            for (size_t i = 0; i < 16 * 16; ++i) {
                const uint8_t* p = &g->pixels()[i * 4];
                // Cairo's ARGB32 is one native-endian 32-bit word with alpha on top, premultiplied
                // like the bitmap, so the channels change places and keep their values.
                const uint32_t v = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
                std::memcpy(&src[i * 4], &v, 4);
            }
        }
        const auto ref = cairo_draw(64, 64, [&](cairo_t* cr) {
            // Cairo draws straight from src and doesn't copy it, which is why src is declared
            // outside the lambda. The stride is 16 pixels of 4 bytes, 64.
            cairo_surface_t* img =
                cairo_image_surface_create_for_data(src.data(), CAIRO_FORMAT_ARGB32, 16, 16, 64);
            cairo_matrix_t cm;
            cairo_matrix_init(&cm, m.a, m.b, m.c, m.d, 30, 6);
            cairo_set_matrix(cr, &cm);
            cairo_set_source_surface(cr, img, 0, 0);
            // The filter belongs to the current source pattern, so it has to be set after
            // cairo_set_source_surface; setting a new source would lose it.
            cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
            cairo_rectangle(cr, 0, 0, 16, 16);
            cairo_fill(cr);
            cairo_surface_destroy(img);
        });
        const Diff d = diff(ours, ref, 48);
        EXPECT_LE(d.mean, 2.0);
        EXPECT_LE(d.over, ours.size() / 40) << "max " << d.max;
    }
}

// ---- Paints and colour transforms ----

TEST(PathPaints, ColourTransformOfAColour) {
    // Multipliers are in 256ths and offsets in channel units. A colour with alpha 0 comes back
    // untouched, even when the offset would make it opaque. Otherwise results clamp: 200 * 2 + 100
    // = 500 becomes 255, and 100 * -1 becomes 0.
    struct Case {
        swf::Color c;
        swf::ColorTransform ct;
        raster::Rgba out;
    } cases[] = {
        {{10, 20, 30, 0}, color_transform({256, 256, 256, 256}, {255, 255, 255, 255}), {10, 20, 30, 0}},
        {{200, 0, 0, 255}, color_transform({512, 256, 256, 256}, {100, 0, 0, 0}), {255, 0, 0, 255}},
        {{100, 100, 100, 255}, color_transform({128, 256, -256, 256}, {0, 5, 0, 0}), {50, 105, 0, 255}},
    };
    for (const auto& c : cases) EXPECT_EQ(color_transformed(c.c, c.ct), c.out);
}

TEST(PathPaints, ColorTransformedSurfaces) {
    // Pixels are premultiplied and the transform acts on the plain colour. Halving alpha therefore
    // halves the stored red as well, 64 to 32. Unlike the single colour above, a fully transparent
    // pixel does take the offsets and can become opaque red. 0.5 * 255 = 127.5 rounds to 128.
    struct Case {
        std::array<uint8_t, 4> in;
        std::array<float, 4> mult, add;
        std::array<uint8_t, 4> out;
    } cases[] = {
        {{64, 0, 0, 128}, {1, 1, 1, 1}, {0, 0, 0, 0}, {64, 0, 0, 128}},
        {{64, 0, 0, 128}, {1, 1, 1, 0.5f}, {0, 0, 0, 0}, {32, 0, 0, 64}},
        {{0, 0, 0, 0}, {1, 1, 1, 1}, {1, 0, 0, 1}, {255, 0, 0, 255}},
        {{255, 255, 255, 255}, {0.5f, 2, 0, 1}, {0, 0, 0.25f, 0}, {128, 255, 64, 255}},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> px(c.in.begin(), c.in.end());
        auto s = raster::Surface::from_pixels(1, 1, px);
        const auto out = raster::color_transformed(*s, c.mult, c.add);
        EXPECT_EQ(
            (std::array<uint8_t, 4>{out.pixels()[0], out.pixels()[1], out.pixels()[2], out.pixels()[3]}),
            c.out);
    }
}

TEST(PathPaints, GradientStopsAndRefusedPaints) {
    // Positions outside 0 to 1 are pulled to the nearer end and NaN becomes 0. The stops keep the
    // order they came in.
    const auto stops = raster::gradient_stops(
        {{1.5f, {255, 0, 0, 255}}, {-0.2f, {0, 0, 0, 0}}, {std::nanf(""), {0, 0, 0, 0}}});
    ASSERT_EQ(stops.size(), 3u);
    EXPECT_EQ(stops[0].position, 1.0f);
    EXPECT_EQ(stops[0].color[0], 1.0f);
    EXPECT_EQ(stops[1].position, 0.0f);
    EXPECT_EQ(stops[2].position, 0.0f);
    const auto id = raster::Affine::identity();
    EXPECT_FALSE(raster::paint(raster::LinearFill{raster::Spread::Pad, {0, 0}, {10, 0}, id, {}}, id, true));
    // A single stop has nothing to blend with, so the result is a plain colour, already
    // premultiplied: red 255 at alpha 128 is stored as 128.
    const auto one = raster::paint(
        raster::LinearFill{raster::Spread::Pad, {0, 0}, {10, 0}, id, {{0.3f, {255, 0, 0, 128}}}}, id, true);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->kind, raster::Paint::Kind::Solid);
    EXPECT_EQ(one->premultiplied, (raster::Rgba{128, 0, 0, 128}));
    const raster::Stops two{{0, {0, 0, 0, 255}}, {1, {255, 255, 255, 255}}};
    // A radius this close to zero is refused just like a negative one, while 5 is accepted.
    EXPECT_FALSE(raster::paint(raster::RadialFill{raster::Spread::Pad, 1.0f / 4096, {0, 0}, {0, 0}, id, two},
                               id, true));
    EXPECT_FALSE(
        raster::paint(raster::RadialFill{raster::Spread::Pad, -5, {0, 0}, {0, 0}, id, two}, id, true));
    EXPECT_TRUE(raster::paint(raster::RadialFill{raster::Spread::Pad, 5, {0, 0}, {0, 0}, id, two}, id, true));
    // Its determinant is 1 * 4 - 2 * 2 = 0, so there is no way back from pixels to gradient space
    // and no paint can be made.
    const raster::Affine singular{1, 2, 2, 4, 0, 0};
    EXPECT_FALSE(
        raster::paint(raster::LinearFill{raster::Spread::Pad, {0, 0}, {10, 0}, singular, two}, id, true));
    EXPECT_FALSE(raster::paint(raster::PatternFill{nullptr, raster::Spread::Pad, false, 1, id}, id, true));
    auto s = raster::Surface::make(2, 2);
    // A NaN opacity doesn't refuse the paint; it counts as 0, so the result exists but draws
    // nothing visible.
    const auto nan_opacity =
        raster::paint(raster::PatternFill{&*s, raster::Spread::Pad, false, std::nanf(""), id}, id, true);
    ASSERT_TRUE(nan_opacity);
    EXPECT_EQ(nan_opacity->opacity, 0.0f);
}

TEST(PathPaints, MiterLimitBelowOneStrokesAsOne) {
    // A sharp corner: limit 0.5 and limit 1.0 draw the same (bevelled) joint.
    auto stroke = [](float limit) {
        auto s = raster::Surface::make(40, 40);
        // Each side runs 15 across and 30 down from the tip. That makes the miter about 2.24 times
        // the stroke width, over a limit of 1 and well under 10.
        const auto p = open_polyline({{5, 35}, {20, 5}, {35, 35}});
        raster::stroke_path(*s, p, raster::SolidFill{{255, 0, 0, 255}}, raster::Cap::Butt,
                            raster::Join::Kind::Miter, raster::Affine::identity(), 4, limit, nullptr, true);
        return std::move(*s).take_pixels();
    };
    EXPECT_EQ(stroke(0.5f), stroke(1.0f));
    // Guards the check above: if the limit had no effect at all, the first comparison would pass
    // as well.
    EXPECT_NE(stroke(1.0f), stroke(10.0f));
}

// ---- Command execution ----

TEST(PathDraw, PixelSnapping) {
    // A 1-pixel opaque bitmap drawn at x = 1.5 px: snapped it covers pixel 2 whole.
    auto dot = soft_bitmap(1, 1, [](uint32_t, uint32_t) { return std::array<uint8_t, 4>{0, 0, 255, 255}; });
    // Unsnapped, the dot covers half of pixel 1 and half of pixel 2, so no pixel is full. Auto
    // snaps at a scale of 1.0005 but not at 1.002, so it accepts small deviations from 1 only.
    struct Case {
        render::PixelSnapping mode;
        float a;
        double tx;
        int32_t covered;  // the pixel fully covered, or -1 for none
    } cases[] = {
        {render::PixelSnapping::Auto, 1.0005f, 1.5, 2}, {render::PixelSnapping::Auto, 1.002f, 1.5, -1},
        {render::PixelSnapping::Always, 1.0f, 1.5, 2},  {render::PixelSnapping::Never, 1.0f, 1.5, -1},
        {render::PixelSnapping::Always, 1.0f, 5.5, 6},
    };
    for (const auto& c : cases) {
        render::CommandList l;
        l.render_bitmap(dot, transform(matrix(c.a, 0, 0, 1, c.tx, 0)), false, c.mode, {0, 0, 1, 1});
        const auto px = paths(std::move(l), 8, 1);
        bool any_full = false;
        for (uint32_t x = 0; x < 8; ++x)
            if (pixel(px, 8, x, 0)[3] == 255) {
                // For the cases with -1 any full pixel fails here at once, and the check after the
                // loop fails too.
                EXPECT_EQ(int32_t(x), c.covered);
                any_full = true;
            }
        EXPECT_EQ(any_full, c.covered >= 0) << int(c.mode) << " " << c.a;
    }
    // Always, tx = -30 twips (-1.5 px): snapped to -2, so pixel 0 is empty
    // and a 3-pixel-wide bitmap covers only pixel 0 at x = -2..1.
    auto wide = soft_bitmap(3, 1, [](uint32_t, uint32_t) { return std::array<uint8_t, 4>{0, 0, 255, 255}; });
    render::CommandList l;
    l.render_bitmap(wide, transform(matrix(1, 0, 0, 1, -1.5, 0)), false, render::PixelSnapping::Always,
                    {0, 0, 3, 1});
    const auto px = paths(std::move(l), 4, 1);
    EXPECT_EQ(pixel(px, 4, 0, 0)[3], 255);
    EXPECT_EQ(pixel(px, 4, 1, 0)[3], 0);
}

TEST(PathDraw, BitmapOpacityCopiesAndRegions) {
    auto bm = soft_bitmap(32, 32, [](uint32_t x, uint32_t y) {
        return std::array<uint8_t, 4>{uint8_t(x * 8), uint8_t(y * 8), 0, 255};
    });
    // The source pixel at (3, 3) is (24, 24, 0, 255). Half alpha halves every stored channel. A
    // multiplier of 512 clamps alpha at 255 and must not brighten the colour. The offset of 10
    // applies to blue alone.
    struct Case {
        swf::ColorTransform ct;
        std::array<uint8_t, 4> at_3_3;
    } cases[] = {
        {color_transform({256, 256, 256, 128}, {0, 0, 0, 0}), {12, 12, 0, 128}},
        {color_transform({256, 256, 256, 512}, {0, 0, 0, 0}), {24, 24, 0, 255}},
        {color_transform({256, 256, 256, 256}, {0, 0, 10, 0}), {24, 24, 10, 255}},
    };
    for (const auto& c : cases) {
        render::CommandList l;
        l.render_bitmap(bm, transform(translate(0, 0), c.ct), false, render::PixelSnapping::Never,
                        {0, 0, 32, 32});
        const auto px = paths(std::move(l), 32, 32);
        const auto p = pixel(px, 32, 3, 3);
        for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(p[i], c.at_3_3[i], 1) << i;
    }
    // Region (10, 10)-(20, 30): a 10 x 20 rectangle showing the bitmap from (10, 10).
    render::CommandList l;
    l.render_bitmap(bm, transform(translate(2, 3)), false, render::PixelSnapping::Never, {10, 10, 20, 30});
    const auto px = paths(std::move(l), 32, 32);
    EXPECT_EQ(pixel(px, 32, 2, 3), (std::array<uint8_t, 4>{80, 80, 0, 255}));
    // Output (11, 22) lies 9 columns and 19 rows into the region, so it shows bitmap pixel (19,
    // 29): 19 * 8 = 152 and 29 * 8 = 232. The next two checks lie just past the right and lower
    // edges.
    EXPECT_EQ(pixel(px, 32, 11, 22), (std::array<uint8_t, 4>{152, 232, 0, 255}));
    EXPECT_EQ(pixel(px, 32, 12, 3)[3], 0);
    EXPECT_EQ(pixel(px, 32, 2, 23)[3], 0);
}

TEST(PathDraw, HairlinesAndStrokeWidths) {
    render::CommandList l;
    // The line runs through pixel centres, from x = 0.5 to 100.5. Row 0 is fully covered, while
    // the first and last pixels, 0 and 100, are covered by half.
    l.draw_line(RED, matrix(100, 0, 0, 1, 0, 0));
    const auto px = paths(std::move(l), 104, 3);
    EXPECT_EQ(pixel(px, 104, 50, 0), (std::array<uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(pixel(px, 104, 50, 1)[3], 0);
    EXPECT_NEAR(pixel(px, 104, 0, 0)[3], 128, 2);
    EXPECT_NEAR(pixel(px, 104, 100, 0)[3], 128, 2);
    EXPECT_EQ(pixel(px, 104, 101, 0)[3], 0);
    // A stroke of width 0.2 in a shape scaled by 2, "both" mode: 1 pixel wide.
    render::CommandList s;
    s.render_shape(make_shape({stroke_item(open_polyline({{0, 5}, {20, 5}}), BLUE, 0.2f, 3)}),
                   transform(matrix(2, 0, 0, 2, 0, 0.25)));
    const auto sp = paths(std::move(s), 48, 24);
    // At 0.2 * 2 = 0.4 pixels the stroke is too thin and is widened to 1. Centred on y = 5 * 2 +
    // 0.25 = 10.25, it falls on rows 9 and 10, about a quarter and three quarters, so only the
    // column's sum shows its width.
    uint32_t column = 0;
    for (uint32_t y = 0; y < 24; ++y) column += pixel(sp, 48, 20, y)[3];
    EXPECT_NEAR(column, 255, 8);
}

TEST(PathDraw, CollectingChangesOnlyTheMaskAndStage3DWarnsOnce) {
    auto bm = checker_bitmap(8, 8);
    render::CommandList l;
    l.push_mask();
    // The checker has alpha 128 at (4, 4), yet full blue is expected there later, so a bitmap
    // enters the mask by its rectangle and not by its alpha.
    l.render_bitmap(bm, transform(translate(0, 0)), false, render::PixelSnapping::Never, {0, 0, 8, 8});
    l.render_shape(make_shape({fill_item(rect_path(8, 0, 16, 8), RED)}), transform(translate(0, 0)));
    l.draw_rect(RED, matrix(8, 0, 0, 8, 16, 0));
    // Lines add nothing to a mask: the blue rectangle reaches down to row 16, yet (4, 10) must
    // stay empty.
    l.draw_line(RED, matrix(32, 0, 0, 1, 0, 10));
    l.activate_mask();
    l.draw_rect(BLUE, matrix(32, 0, 0, 16, 0, 0));
    l.deactivate_mask();
    l.pop_mask();
    l.render_stage3d(bm, transform(translate(0, 0)));
    l.render_stage3d(bm, transform(translate(0, 0)));
    ts::Warned warned;
    const auto px = paths(std::move(l), 32, 16, CLEAR, true, nullptr, &warned);
    // Blue where the mask was drawn (three 8-pixel squares), nothing else.
    EXPECT_EQ(pixel(px, 32, 4, 4), (std::array<uint8_t, 4>{0, 0, 255, 255}));
    EXPECT_EQ(pixel(px, 32, 12, 4), (std::array<uint8_t, 4>{0, 0, 255, 255}));
    EXPECT_EQ(pixel(px, 32, 20, 4), (std::array<uint8_t, 4>{0, 0, 255, 255}));
    EXPECT_EQ(pixel(px, 32, 28, 4)[3], 0);
    EXPECT_EQ(pixel(px, 32, 4, 10)[3], 0);
    // Both Stage3D commands warn under the same key, and the set keeps it once.
    EXPECT_EQ(warned.size(), 1u);
    EXPECT_TRUE(warned.contains("Stage3D"));
}

TEST(PathDraw, StatisticsCountFailedFillsOnce) {
    GradientData bad = two_stop(RED, BLUE, raster::Affine{0, 0, 0, 0, 0, 0});  // cannot be inverted
    GradientData empty;
    render::CommandList l;
    // Four fills and one stroke. Two fills share a gradient whose matrix is all zeros, one has a
    // gradient without stops, and the last is plain red.
    l.render_shape(make_shape({fill_item(rect_path(0, 0, 8, 8), bad), fill_item(rect_path(0, 0, 8, 8), bad),
                               fill_item(rect_path(0, 0, 8, 8), empty), fill_item(rect_path(0, 0, 8, 8), RED),
                               stroke_item(open_polyline({{0, 1}, {8, 1}}), RED, 1)}),
                   transform(translate(0, 0)));
    DrawStats stats;
    testing::internal::CaptureStderr();
    paths(std::move(l), 8, 8, CLEAR, true, &stats);
    const std::string err = testing::internal::GetCapturedStderr();
    // Fills are counted when tried, not when drawn: three gradients and one solid make 4. The
    // failure counter reaches 2 although the message is printed a single time.
    EXPECT_EQ(stats.failed_fills, 2u);
    EXPECT_EQ(stats.fills.count, 4u);
    EXPECT_EQ(stats.gradient_fills.count, 3u);
    EXPECT_EQ(stats.solid_fills.count, 1u);
    EXPECT_EQ(stats.strokes.count, 1u);
    size_t lines = 0;
    // Searching on from p + 1 finds each further occurrence, so a second message would raise the
    // count to 2.
    for (size_t p = err.find("SW fill failed: "); p != std::string::npos;
         p = err.find("SW fill failed: ", p + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << err;
}

// ---- Masks, alpha masks and blends ----

TEST(PathLayers, BlendRectangles) {
    using R = std::array<int32_t, 4>;
    // Bounds are twips and the result is x, y, width, height in pixels. There is a border of 2
    // pixels on each side: 200 to 1200 is pixel 10 to 60, widened to 8 to 62, so the width is 54.
    struct Case {
        int32_t x0, x1, y0, y1;
        std::optional<R> rect;
    } cases[] = {
        {200, 1200, 200, 800, R{8, 8, 54, 34}},
        {200, 200, 200, 800, R{0, 0, 800, 600}},        // zero width: the whole layer
        {-4000, -2000, 200, 800, std::nullopt},         // outside
        {20000, 1000, 200, 800, R{0, 0, 800, 600}},     // invalid bounds: the whole layer
        {-200, 40000, -200, 40000, R{0, 0, 800, 600}},  // covering it all
    };
    for (const auto& c : cases) {
        const render::TwipsRect b{swf::Twips(c.x0), swf::Twips(c.x1), swf::Twips(c.y0), swf::Twips(c.y1)};
        EXPECT_EQ(blend_rect(b, {0, 0}, 800, 600), c.rect) << c.x0 << " " << c.x1;
    }
    // The trace line.
    setenv("VINDLE_SW_TRACE_BLEND", "1", 1);
    // The nested square spans 20 to 30 only, while the expected layer starts at 8: the layer's
    // size follows the bounds handed to blend, not what is drawn inside.
    render::CommandList nested;
    nested.draw_rect(RED, matrix(10, 0, 0, 10, 20, 20));
    render::CommandList l;
    l.blend(std::move(nested), render::RenderBlendMode::builtin(swf::BlendMode::Multiply),
            render::TwipsRect{swf::Twips(200), swf::Twips(1200), swf::Twips(200), swf::Twips(800)});
    DrawStats stats;
    testing::internal::CaptureStderr();
    paths(std::move(l), 800, 600, WHITE, true, &stats);
    const std::string err = testing::internal::GetCapturedStderr();
    unsetenv("VINDLE_SW_TRACE_BLEND");
    // Expects the first case from the table above, as corners and then as a rectangle: 62 - 8 = 54
    // and 42 - 8 = 34.
    EXPECT_NE(
        err.find("SW blend Multiply bounds (8,8)-(62,42) layer (8, 8, 54, 34) whole (0, 0, 800, 600)\n"),
        std::string::npos)
        << err;
    EXPECT_EQ(stats.blends.count, 1u);
}

TEST(PathLayers, PerPixelBlends) {
    // All values are premultiplied. Erase keeps the share the source leaves uncovered, 255 - 128 =
    // 127, and Alpha keeps the covered share, 128. A fully transparent source leaves the parent
    // alone in both modes, Alpha included. Subtract stops at 0, and Invert takes 255 - 100 = 155.
    struct Case {
        swf::BlendMode mode;
        std::array<uint8_t, 4> src, dst, out;
    } cases[] = {
        {swf::BlendMode::Erase, {0, 0, 0, 128}, {255, 255, 255, 255}, {127, 127, 127, 127}},
        {swf::BlendMode::Erase, {0, 0, 0, 0}, {10, 20, 30, 40}, {10, 20, 30, 40}},
        {swf::BlendMode::Alpha, {0, 0, 0, 0}, {10, 20, 30, 40}, {10, 20, 30, 40}},
        {swf::BlendMode::Alpha, {0, 0, 0, 128}, {255, 255, 255, 255}, {128, 128, 128, 128}},
        {swf::BlendMode::Subtract, {200, 10, 10, 255}, {100, 100, 100, 255}, {0, 90, 90, 255}},
        {swf::BlendMode::Invert, {255, 255, 255, 255}, {100, 150, 200, 255}, {155, 105, 55, 255}},
    };
    for (const auto& c : cases) {
        auto parent = raster::Surface::from_pixels(1, 1, std::vector<uint8_t>(c.dst.begin(), c.dst.end()));
        auto layer = raster::Surface::from_pixels(1, 1, std::vector<uint8_t>(c.src.begin(), c.src.end()));
        composite_per_pixel(*parent, *layer, 0, 0, c.mode, nullptr);
        const auto p = parent->pixels();
        EXPECT_EQ((std::array<uint8_t, 4>{p[0], p[1], p[2], p[3]}), c.out) << int(c.mode);
    }
}

TEST(PathLayers, BlendsDrawOnlyInsideTheirRectangle) {
    // Alpha: the blend layer is transparent outside the drawn square, so the
    // parent keeps its pixels there; bounds outside the layer draw nothing.
    render::CommandList nested;
    // Opaque over pixels 10 to 20, the same square as the bounds below, so Alpha keeps the white
    // beneath it in full.
    nested.draw_rect(swf::Color{0, 0, 0, 255}, matrix(10, 0, 0, 10, 10, 10));
    render::CommandList l;
    l.blend(std::move(nested), render::RenderBlendMode::builtin(swf::BlendMode::Alpha),
            render::TwipsRect{swf::Twips(200), swf::Twips(400), swf::Twips(200), swf::Twips(400)});
    render::CommandList outside;
    outside.draw_rect(RED, matrix(10, 0, 0, 10, 0, 0));
    l.blend(std::move(outside), render::RenderBlendMode::builtin(swf::BlendMode::Multiply),
            render::TwipsRect{swf::Twips(-4000), swf::Twips(-2000), swf::Twips(0), swf::Twips(200)});
    render::CommandList outside_again;
    outside_again.draw_rect(RED, matrix(10, 0, 0, 10, 0, 0));
    l.blend(std::move(outside_again), render::RenderBlendMode::builtin(swf::BlendMode::Screen),
            render::TwipsRect{swf::Twips(-4000), swf::Twips(-2000), swf::Twips(0), swf::Twips(200)});
    ts::Warned warned;
    const auto px = paths(std::move(l), 32, 32, WHITE, true, nullptr, &warned);
    // Dropped drawing is logged once per Raster (one entry in its warned set).
    EXPECT_EQ(warned.size(), 1u);
    // The first point lies under the opaque square and the other two lie outside the blend's
    // rectangle. All must stay white, though for different reasons.
    EXPECT_EQ(pixel(px, 32, 15, 15), (std::array<uint8_t, 4>{255, 255, 255, 255}));
    EXPECT_EQ(pixel(px, 32, 2, 2), (std::array<uint8_t, 4>{255, 255, 255, 255}));
    EXPECT_EQ(pixel(px, 32, 25, 25), (std::array<uint8_t, 4>{255, 255, 255, 255}));
}

TEST(PathLayers, NestedMasksAndAlphaMasks) {
    // Two masks on one layer: the second clips to the product, and after its
    // pop the first clips again. (Built command by command: the recorder would
    // leave out nested mask steps.)
    render::CommandList l;
    // Appends straight to the command vector and so gets past the recorder's own methods, which
    // would drop some of these steps.
    auto rect = [&](swf::Color c, float w, float h, double x, double y) {
        l.commands.emplace_back(render::DrawRect{c, matrix(w, 0, 0, h, x, y)});
    };
    l.commands.emplace_back(render::PushMask{});
    rect(RED, 20, 10, 0, 0);  // x 0..20
    l.commands.emplace_back(render::ActivateMask{});
    l.commands.emplace_back(render::PushMask{});
    rect(RED, 20, 10, 10, 0);                     // x 10..30
    l.commands.emplace_back(render::PushMask{});  // ignored while collecting
    l.commands.emplace_back(render::ActivateMask{});
    rect(BLUE, 40, 5, 0, 0);  // only x 10..20 shows
    l.commands.emplace_back(render::DeactivateMask{});
    l.commands.emplace_back(render::DeactivateMask{});  // ignored while skipping
    // Between deactivate and pop nothing is drawn. Otherwise this red would show at x from 10 to
    // 20, where the first mask still lets pixels through.
    rect(RED, 20, 10, 10, 0);
    l.commands.emplace_back(render::PopMask{});
    rect(GREEN, 40, 5, 0, 5);  // x 0..20 shows
    l.commands.emplace_back(render::DeactivateMask{});
    rect(RED, 20, 10, 0, 0);
    l.commands.emplace_back(render::PopMask{});
    const auto px = paths(std::move(l), 40, 10);
    // At row 2, x = 5 is inside the first mask only and x = 25 inside the second only, so both
    // stay empty; 15 is in both and shows blue.
    EXPECT_EQ(pixel(px, 40, 5, 2)[3], 0);
    EXPECT_EQ(pixel(px, 40, 15, 2), (std::array<uint8_t, 4>{0, 0, 255, 255}));
    EXPECT_EQ(pixel(px, 40, 25, 2)[3], 0);
    // Row 7 is drawn after the inner mask's pop. x = 5 shows green again because just the first
    // mask is left, and x = 25 is still outside it.
    EXPECT_EQ(pixel(px, 40, 5, 7), (std::array<uint8_t, 4>{0, 255, 0, 255}));
    EXPECT_EQ(pixel(px, 40, 25, 7)[3], 0);
    // Alpha masks: opaque keeps the maskee, alpha 0 hides it, 50% halves it.
    for (uint8_t a : {uint8_t(255), uint8_t(0), uint8_t(128)}) {
        render::CommandList maskee, mask, m;
        maskee.draw_rect(RED, matrix(8, 0, 0, 8, 0, 0));
        mask.draw_rect(swf::Color{0, 0, 0, a}, matrix(8, 0, 0, 8, 0, 0));
        m.render_alpha_mask(std::move(maskee), std::move(mask));
        const auto out = paths(std::move(m), 8, 8);
        // Red is stored premultiplied, so the red channel falls together with alpha and both
        // should be about a.
        EXPECT_NEAR(pixel(out, 8, 4, 4)[0], a, 1);
        EXPECT_NEAR(pixel(out, 8, 4, 4)[3], a, 1);
    }
}

TEST(PathLayers, SwitchSelectsThePathLayer) {
    // The whole word must match, whatever its case. A shorter or longer text, an empty one and an
    // unset variable all leave the path layer off.
    struct Case {
        std::optional<std::string_view> text;
        bool paths;
    } cases[] = {{"tiny", true}, {"TINY", true},        {"TiNy", true},  {"tin", false}, {"tinyy", false},
                 {"", false},    {std::nullopt, false}, {"cair", false}, {"tIny", true}};
    for (const auto& c : cases)
        EXPECT_EQ(selects_path_layer(c.text), c.paths) << (c.text ? *c.text : "unset");
}

}  // namespace
}  // namespace vindle::render_software::test
