// The Graphics drawing model: path order, bounds as commands arrive, the shape
// handed to the renderer and hit tests.

#include <gtest/gtest.h>

#include <thread>

#include "core/drawing/drawing.hpp"
#include "core/tests/render/test_util.hpp"

namespace vindle {
namespace {

using render::CubicCurveTo;
using render::LineTo;
using render::MoveTo;
using render::QuadraticCurveTo;

TwipsPoint drawing_model_pt(int x, int y) { return {Twips(x), Twips(y)}; }
TwipsRect drawing_model_rect(int x0, int x1, int y0, int y1) {
    return {Twips(x0), Twips(x1), Twips(y0), Twips(y1)};
}

swf::LineStyle line(int width) {
    swf::LineStyle l;
    l.width = Twips(width);
    return l;
}

const swf::FillStyle red{swf::Color{255, 0, 0, 255}};

// Recomputes the bounds from scratch from the distilled paths, to compare with
// the ones kept incrementally.
TwipsRect recomputed_edge_bounds(const render::DistilledShape& shape) {
    TwipsRect r = render::invalid_rectangle();
    for (const auto& p : shape.paths) {
        std::visit(
            [&](const auto& path) {
                TwipsPoint pen{};
                bool first = true;
                for (const auto& c : path.commands) {
                    if (const auto* m = std::get_if<MoveTo>(&c)) {
                        pen = m->point;
                        first = true;
                        continue;
                    }
                    if (first) r = stretch_bounds(r, MoveTo{pen}, Twips(0), pen);
                    first = false;
                    r = stretch_bounds(r, c, Twips(0), pen);
                    std::visit(
                        [&](const auto& v) {
                            using T = std::decay_t<decltype(v)>;
                            if constexpr (std::is_same_v<T, LineTo>)
                                pen = v.point;
                            else if constexpr (!std::is_same_v<T, MoveTo>)
                                pen = v.anchor;
                        },
                        c);
                }
            },
            p);
    }
    return r;
}

TEST(DrawingModel, BoundsGrowWithEachCommand) {
    struct Case {
        std::string name;
        std::function<void(Drawing&)> build;
        TwipsRect shape_bounds;
        TwipsRect edge_bounds;
    };
    const Case cases[] = {
        {"stroke of 4 twips",
         [](Drawing& d) {
             d.set_line_style(line(4));
             d.draw_command(MoveTo{drawing_model_pt(10, 10)});
             d.draw_command(LineTo{drawing_model_pt(20, 10)});
         },
         drawing_model_rect(8, 22, 8, 12), drawing_model_rect(10, 20, 10, 10)},
        {"a move alone", [](Drawing& d) { d.draw_command(MoveTo{drawing_model_pt(100, 100)}); },
         render::invalid_rectangle(), render::invalid_rectangle()},
        // Control points beyond the ends: the curve's true extremes, not the controls.
        {"cubic",
         [](Drawing& d) {
             d.new_fill(red);
             d.draw_command(CubicCurveTo{drawing_model_pt(0, 400), drawing_model_pt(400, 400),
                                         drawing_model_pt(400, 0)});
         },
         drawing_model_rect(0, 400, 0, 300), drawing_model_rect(0, 400, 0, 300)},
        {"quadratic",
         [](Drawing& d) {
             d.new_fill(red);
             d.draw_command(QuadraticCurveTo{drawing_model_pt(200, 400), drawing_model_pt(400, 0)});
         },
         drawing_model_rect(0, 400, 0, 200), drawing_model_rect(0, 400, 0, 200)},
        // A stroke widens the shape bounds of curves by half its width; a
        // 1-twip stroke's half is nothing.
        {"quadratic stroke of 40 twips",
         [](Drawing& d) {
             d.set_line_style(line(40));
             d.draw_command(QuadraticCurveTo{drawing_model_pt(200, 400), drawing_model_pt(400, 0)});
         },
         drawing_model_rect(-20, 420, -20, 220), drawing_model_rect(0, 400, 0, 200)},
        {"cubic stroke of 40 twips",
         [](Drawing& d) {
             d.set_line_style(line(40));
             d.new_fill(red);
             d.draw_command(CubicCurveTo{drawing_model_pt(0, 400), drawing_model_pt(400, 400),
                                         drawing_model_pt(400, 0)});
         },
         drawing_model_rect(-20, 420, -20, 320), drawing_model_rect(0, 400, 0, 300)},
        {"quadratic stroke of 1 twip",
         [](Drawing& d) {
             d.set_line_style(line(1));
             d.draw_command(QuadraticCurveTo{drawing_model_pt(200, 400), drawing_model_pt(400, 0)});
         },
         drawing_model_rect(0, 400, 0, 200), drawing_model_rect(0, 400, 0, 200)},
    };
    for (const Case& c : cases) {
        Drawing d;
        c.build(d);
        EXPECT_EQ(d.shape_bounds(), c.shape_bounds) << c.name;
        EXPECT_EQ(d.edge_bounds(), c.edge_bounds) << c.name;
        if (!render::is_invalid(c.edge_bounds)) {
            EXPECT_EQ(recomputed_edge_bounds(d.distilled()), d.edge_bounds()) << c.name;
        }
    }
}

TEST(DrawingModel, EndingAFillClosesItAndItsStroke) {
    Drawing d;
    d.set_line_style(line(20));
    d.new_fill(red);
    d.draw_command(LineTo{drawing_model_pt(100, 0)});
    d.draw_command(LineTo{drawing_model_pt(100, 100)});
    d.new_fill(std::nullopt);
    // The stroke begun before the fill was cut where the fill began: its empty
    // start, the fill, then the stroke drawn with the fill.
    ASSERT_EQ(d.paths().size(), 3u);
    const auto& fill = std::get<DrawingFill>(d.paths()[1]);
    const auto& stroke = std::get<DrawingLine>(d.paths()[2]);
    EXPECT_EQ(fill.commands.back(), render::DrawCommand(LineTo{drawing_model_pt(0, 0)}));
    EXPECT_EQ(stroke.commands.back(), render::DrawCommand(LineTo{drawing_model_pt(0, 0)}));
    EXPECT_FALSE(stroke.is_closed);  // the pen stays at the last point
    EXPECT_EQ(d.cursor(), drawing_model_pt(100, 100));
}

TEST(DrawingModel, StrokesFinishedDuringAFillLieAboveIt) {
    Drawing d;
    d.new_fill(red);
    d.set_line_style(line(20));
    d.draw_command(LineTo{drawing_model_pt(100, 0)});
    d.set_line_style(std::nullopt);  // finished while the fill is open
    d.draw_command(LineTo{drawing_model_pt(100, 100)});
    d.new_fill(std::nullopt);
    ASSERT_EQ(d.paths().size(), 2u);
    EXPECT_TRUE(std::holds_alternative<DrawingFill>(d.paths()[0]));
    EXPECT_TRUE(std::holds_alternative<DrawingLine>(d.paths()[1]));
    // While a fill is open, its strokes are handed over closed back to the start.
    Drawing open;
    open.new_fill(red);
    open.set_line_style(line(20));
    open.draw_command(LineTo{drawing_model_pt(100, 0)});
    const render::DistilledShape s = open.distilled();
    ASSERT_EQ(s.paths.size(), 2u);
    const auto& stroke = std::get<render::StrokePath>(s.paths[1]);
    EXPECT_TRUE(stroke.is_closed);
    EXPECT_EQ(stroke.commands.back(), render::DrawCommand(LineTo{drawing_model_pt(0, 0)}));
}

TEST(DrawingModel, EmptinessAndClear) {
    test::RecordingRenderer renderer;
    Drawing d;
    EXPECT_TRUE(d.is_empty());
    EXPECT_FALSE(d.register_or_replace(renderer));
    d.set_line_style(std::nullopt);  // a change that draws nothing visible
    EXPECT_FALSE(d.is_empty());
    d.new_fill(red);
    d.draw_command(LineTo{drawing_model_pt(10, 10)});
    d.set_default_winding_rule(render::FillRule::NonZero);
    d.clear();
    EXPECT_TRUE(d.is_empty());
    EXPECT_TRUE(render::is_invalid(d.shape_bounds()));
    EXPECT_EQ(d.cursor(), drawing_model_pt(0, 0));
    EXPECT_EQ(d.default_winding_rule(), render::FillRule::NonZero);  // kept
    EXPECT_FALSE(d.register_or_replace(renderer));
}

TEST(DrawingModel, HitTestsIncludeTheImplicitClosingEdge) {
    Drawing d;
    d.new_fill(red);
    d.set_line_style(line(100));
    d.draw_command(LineTo{drawing_model_pt(2000, 0)});
    d.draw_command(LineTo{drawing_model_pt(2000, 2000)});
    // Inside the open fill.
    EXPECT_TRUE(d.hit_test(drawing_model_pt(1500, 500), Matrix::identity()));
    // Just outside the fill beside the closing edge (0,0)-(2000,2000), within the stroke.
    EXPECT_TRUE(d.hit_test(drawing_model_pt(980, 1020), Matrix::identity()));
    EXPECT_FALSE(d.hit_test(drawing_model_pt(500, 1500), Matrix::identity()));
}

TEST(DrawingModel, BitmapSourceByIndex) {
    Drawing d;
    d.add_bitmap(render::BitmapInfo{render::BitmapHandle::make<test::RecBitmapImpl>(), 8, 4});
    EXPECT_EQ(d.bitmap_size(0), (render::BitmapSize{8, 4}));
    EXPECT_FALSE(d.bitmap_size(1));
    test::RecordingRenderer renderer;
    EXPECT_TRUE(d.bitmap_handle(0, renderer));
    EXPECT_FALSE(d.bitmap_handle(1, renderer));
}

TEST(DrawingModel, BitmapFillEntriesAreSharedPerBitmapAndSize) {
    Drawing d;
    const auto a = render::BitmapHandle::make<test::RecBitmapImpl>();
    const auto b = render::BitmapHandle::make<test::RecBitmapImpl>();
    EXPECT_EQ(d.bitmap_fill_entry({a, 8, 4}), std::optional<uint16_t>(0));
    EXPECT_EQ(d.bitmap_fill_entry({b, 8, 4}), std::optional<uint16_t>(1));
    EXPECT_EQ(d.bitmap_fill_entry({a, 8, 4}), std::optional<uint16_t>(0));
    // The same bitmap resized since: a new entry of its own size.
    EXPECT_EQ(d.bitmap_fill_entry({a, 16, 4}), std::optional<uint16_t>(2));
    EXPECT_EQ(d.bitmaps().size(), 3u);
    d.clear();
    EXPECT_EQ(d.bitmap_fill_entry({b, 8, 4}), std::optional<uint16_t>(0));
}

TEST(DrawingModel, BitmapFillEntriesStopAtTheSixteenBitRange) {
    Drawing d;
    const auto shared = render::BitmapHandle::make<test::RecBitmapImpl>();
    for (uint32_t i = 0; i <= UINT16_MAX; ++i) d.add_bitmap({shared, i + 1, 1});
    EXPECT_EQ(d.bitmaps().size(), 65536u);
    EXPECT_EQ(d.bitmap_fill_entry({shared, 0, 7}), std::nullopt);
    EXPECT_EQ(d.bitmaps().size(), 65536u);
    // A bitmap already held still finds its entry.
    EXPECT_EQ(d.bitmap_fill_entry({shared, 65536, 1}), std::optional<uint16_t>(65535));
}

TEST(DrawingModel, LineFillStyleStartsANewStroke) {
    Drawing d;
    d.set_line_fill_style(red);  // ignored without a stroke
    EXPECT_TRUE(d.is_empty());
    d.set_line_style(line(20));
    d.draw_command(LineTo{drawing_model_pt(100, 0)});
    swf::FillStyle gradient{swf::FillStyle::LinearGradient{}};
    d.set_line_fill_style(gradient);
    d.set_line_style(std::nullopt);
    ASSERT_EQ(d.paths().size(), 2u);
    const auto& second = std::get<DrawingLine>(d.paths()[1]);
    EXPECT_TRUE(second.style.flags.bits & swf::LineStyleFlag::HAS_FILL);
    EXPECT_EQ(second.style.fill_style, gradient);
    EXPECT_EQ(second.commands.front(), render::DrawCommand(MoveTo{drawing_model_pt(100, 0)}));
}

// Fills drawn and cleared one after another on a thread of their own (which
// keeps one spare command list, so that a drawing redrawn every frame does not
// grow its list again): a drawing's next path starts in the room it left and
// holds none of the cleared commands; no other drawing takes that room, and
// room past the limit is not kept.
TEST(DrawingModel, AClearedDrawingKeepsItsCommandRoomForItsNextPath) {
    std::thread([] {
        auto draw_fill = [](Drawing& d, int lines) {
            d.new_fill(red);
            for (int i = 0; i < lines; ++i) d.draw_command(LineTo{drawing_model_pt(i % 500, 20 + i % 7)});
        };
        auto finished_fill = [](Drawing& d) -> const DrawingFill& {
            d.new_fill(std::nullopt);
            return std::get<DrawingFill>(d.paths().back());
        };

        Drawing a, other;
        other.new_fill(red);  // begun before `a` is cleared: a small list of its own
        draw_fill(a, 1000);
        a.clear();
        other.clear();  // less room than `a` left: the larger room stays

        draw_fill(other, 2);
        EXPECT_LT(finished_fill(other).commands.capacity(), 1000u);  // not `a`'s

        draw_fill(a, 2);
        const DrawingFill& fill = finished_fill(a);
        EXPECT_GE(fill.commands.capacity(), 1001u);
        const std::vector<render::DrawCommand> expected{
            MoveTo{drawing_model_pt(0, 0)}, LineTo{drawing_model_pt(0, 20)}, LineTo{drawing_model_pt(1, 21)},
            LineTo{drawing_model_pt(0, 0)}};
        EXPECT_EQ(fill.commands, expected);

        // Room past the limit goes with its path.
        Drawing huge;
        draw_fill(huge, 70000);
        huge.clear();
        draw_fill(huge, 2);
        EXPECT_LT(finished_fill(huge).commands.capacity(), 70000u);
    }).join();
}

}  // namespace
}  // namespace vindle
