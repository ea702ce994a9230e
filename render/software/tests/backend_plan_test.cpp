// Frame planning decisions, shape registration and the thread-count choice.

#include <cmath>
#include <limits>

#include "render/software/engine.hpp"
#include "render/software/planner.hpp"
#include "render/software/shapes.hpp"
#include "render/software/tests/backend_support.hpp"

namespace vindle::render_software::test {
namespace {

// Checks the decisions taken before pixels are drawn, mostly by calling the planning functions
// directly and comparing their results with values worked out by hand. The cases cover the order
// of cache entries, the split into tiles, thread counts, gradients, shapes and paths. The small
// backend made here mainly supplies bitmap handles and registers shapes; only the test on copies
// submits a frame and reads pixels back. Rectangles come in two forms that are easy to mix up:
// PartRect holds x, y, width and height, while damage::Rect holds left, top, right and bottom.
std::unique_ptr<SoftwareRenderBackend> backend_plan_backend() {
    return std::make_unique<SoftwareRenderBackend>(render::ViewportDimensions{16, 16, 1.0},
                                                   options(false, true, 1));
}

// Starts with no commands and no filters; the tests add what they need to the entry afterwards.
render::BitmapCacheEntry entry_for(const render::BitmapHandle& target) {
    return render::BitmapCacheEntry{CommandList(), {}, target};
}

TEST(BackendPlan, DrawingOrderLevels) {
    auto b = backend_plan_backend();
    auto a = *b->create_empty_texture(8, 8), c = *b->create_empty_texture(8, 8),
         d = *b->create_empty_texture(8, 8);
    {
        // c draws a (given later): a gets level 0, c level 1; d is independent.
        std::vector<render::BitmapCacheEntry> list;
        list.push_back(entry_for(c));
        add_bitmap(list.back().commands, a, at(0, 0));
        list.push_back(entry_for(d));
        list.push_back(entry_for(a));
        add_bitmap(list.back().commands, a, at(0, 0));  // its own target: ignored
        auto o = in_drawing_order(std::move(list));
        EXPECT_FALSE(o.real);  // c (first) draws a later entry
        // An entry that draws a later one makes real false, and the levels then count up one per
        // entry instead of letting independent entries share one.
        EXPECT_EQ(o.levels, (std::vector<size_t>{0, 1, 2}));
    }
    {
        std::vector<render::BitmapCacheEntry> list;
        list.push_back(entry_for(a));
        list.push_back(entry_for(d));
        list.push_back(entry_for(c));
        // The draw of a sits inside a blend, so it is found only if nested lists are searched too.
        // The blend's empty bounds do not hide it.
        CommandList inner;
        add_bitmap(inner, a, at(0, 0));
        list.back().commands.blend(std::move(inner), render::RenderBlendMode::builtin(swf::BlendMode::Add),
                                   render::TwipsRect{});
        auto o = in_drawing_order(std::move(list));
        EXPECT_TRUE(o.real);
        // a and d do not depend on each other and share level 0; c draws a and has to wait for
        // level 1.
        EXPECT_EQ(o.levels, (std::vector<size_t>{0, 0, 1}));
        EXPECT_TRUE(o.entries[2].handle == c);
    }
}

TEST(BackendPlan, CopiesNeedWholePixelOffsets) {
    auto b = backend_plan_backend();
    auto target = *b->create_empty_texture(20, 20);
    auto src = make_bitmap(*b, 4, 4, [](uint32_t, uint32_t) { return Color{1, 2, 3, 255}; });
    struct Case {
        // In twips, 20 to a pixel.
        int32_t tx, ty;
        bool smoothing;
        bool copies;
    };
    // 40 and 60 twips are 2 and 3 whole pixels, so the first case is a copy. 30 twips is 1.5
    // pixels, and smoothing rules out the third case even at a whole offset. The last two leave
    // the 20-pixel target: -20 starts at column -1, and 340 starts at column 17, where 4 columns
    // would end at 21.
    for (auto c : {Case{40, 60, false, true}, Case{30, 60, false, false}, Case{40, 60, true, false},
                   Case{-20, 0, false, false}, Case{340, 0, false, false}}) {
        auto e = entry_for(target);
        render::Transform t;
        t.matrix.tx = swf::Twips(c.tx);
        t.matrix.ty = swf::Twips(c.ty);
        e.commands.render_bitmap(src, t, c.smoothing, render::PixelSnapping::Never, {0, 0, 4, 4});
        EXPECT_EQ(is_copies(e), c.copies) << c.tx;
    }
    // A Copies entry puts the region at column 2, row 3 of a cleared bitmap.
    auto e = entry_for(target);
    render::Transform t;
    t.matrix.tx = swf::Twips(40);
    t.matrix.ty = swf::Twips(60);
    e.commands.render_bitmap(src, t, false, render::PixelSnapping::Never, {0, 0, 4, 4});
    std::vector<render::BitmapCacheEntry> list;
    list.push_back(std::move(e));
    b->submit_frame(Color{0, 0, 0, 255}, {}, std::move(list));
    const auto px = bitmap_pixels(*b, target);
    EXPECT_EQ(pixel(px, 20, 2, 3), (std::array<uint8_t, 4>{1, 2, 3, 255}));
    // The copy fills columns 2 to 5, so columns 1 and 6 are its direct neighbours. Their alpha of
    // 0 shows that the bitmap is cleared to transparent, not to the frame's opaque black.
    EXPECT_EQ(pixel(px, 20, 1, 3)[3], 0);
    EXPECT_EQ(pixel(px, 20, 6, 3)[3], 0);
}

TEST(BackendPlan, TilesAndParts) {
    auto b = backend_plan_backend();
    // One tile (256 × 64) is drawn whole; anything larger in tiles, whatever the
    // thread count; a side above 65,535 is left to the whole path (not drawn).
    struct Case {
        uint32_t w, h;
        size_t parts;  // 0: Whole
    };
    // Counts are rounded up in each direction: 600 x 130 needs 3 columns and 3 rows, so 9 tiles,
    // while one extra pixel in 257 x 64 already adds a second tile.
    for (const auto& c :
         {Case{256, 64, 0}, Case{257, 64, 2}, Case{256, 65, 2}, Case{600, 130, 9}, Case{70000, 2, 0}}) {
        auto target = *b->create_empty_texture(c.w, c.h);
        auto e = entry_for(target);
        auto record = record_of(e.commands, c.w, c.h, false);
        const EntryPlan p = whole_entry(e, record);
        const auto* bands = std::get_if<entry_plan::Bands>(&p);
        // get_if gives null when the plan is not Bands, which is counted as 0 parts.
        EXPECT_EQ(bands ? bands->parts.size() : 0u, c.parts) << c.w << "x" << c.h;
        if (bands) {
            // The tiles cover the bitmap exactly, the last row and column cut short.
            uint64_t area = 0;
            for (const auto& part : bands->parts) area += uint64_t{part.rect[2]} * part.rect[3];
            EXPECT_EQ(area, uint64_t{c.w} * c.h);
            // Subtracting 1 before dividing keeps an exact multiple from giving an empty last
            // tile: a width of 256 starts at 0, not at 256. For 600 x 130 the last tile is at 512,
            // 128 and measures 88 x 2.
            EXPECT_EQ(bands->parts.back().rect,
                      (PartRect{(c.w - 1) / 256 * 256, (c.h - 1) / 64 * 64, c.w - (c.w - 1) / 256 * 256,
                                c.h - (c.h - 1) / 64 * 64}));
        }
    }
    // The same rule for the frame; a whole frame in tiles says so (one region).
    for (const auto& c : {Case{256, 64, 0}, Case{600, 130, 9}, Case{70000, 2, 0}}) {
        CommandList none;
        auto record = record_of(none, c.w, c.h, true);
        const Plan p = whole_plan(record, CommandList(), c.w, c.h);
        const auto* parts = std::get_if<plan::Parts>(&p);
        EXPECT_EQ(parts ? parts->parts.size() : 0u, c.parts) << c.w << "x" << c.h;
        EXPECT_EQ(parts == nullptr, std::holds_alternative<plan::Whole>(p));
        if (parts) {
            EXPECT_TRUE(parts->whole);
        }
    }
    // Rectangles map to the grid tiles they touch, each tile once, in row order,
    // clamped into the target.
    using R = damage::Rect;
    // Columns 300 to 309 lie in the second tile column, and rows 10 to 69 cross the border at 64,
    // so two tiles come back. The results are edges, not sizes.
    EXPECT_EQ(tiles_of({{300, 10, 310, 70}}, 1000, 1000),
              (std::vector<R>{{256, 0, 512, 64}, {256, 64, 512, 128}}));
    // All three rectangles touch one or both of the same two tiles, yet each tile is listed once.
    EXPECT_EQ(tiles_of({{0, 0, 10, 10}, {5, 5, 300, 20}, {250, 0, 260, 5}}, 1000, 1000),
              (std::vector<R>{{0, 0, 256, 64}, {256, 0, 512, 64}}));
    // The second rectangle starts in column 3 and row 15 of the grid, at 768 and 960; its tile is
    // cut at 1000 on both sides.
    EXPECT_EQ(tiles_of({{-50, -50, 10, 10}, {990, 990, 2000, 2000}}, 1000, 1000),
              (std::vector<R>{{0, 0, 256, 64}, {768, 960, 1000, 1000}}));
    // Right and bottom edges are exclusive, so a rectangle starting at x = 1000 is already
    // outside, and one with equal left and right edges touches nothing.
    EXPECT_TRUE(tiles_of({{1000, 0, 1100, 10}, {5, 5, 5, 50}}, 1000, 1000).empty());
    // A bounds list of the wrong length sends every command to every part;
    // a matching one only where the bounds touch.
    CommandList c;
    c.draw_rect(Color{1, 1, 1, 255}, Matrix{1, 0, 0, 1, px(0), px(0)});
    c.draw_rect(Color{1, 1, 1, 255}, Matrix{1, 0, 0, 1, px(300), px(70)});
    const std::vector<damage::Rect> rects{{0, 0, 10, 10}, {290, 70, 310, 80}};
    // The empty list has no entry for either of the two commands, so nothing can be left out of a
    // part without risking a missing draw.
    auto parts = tile_parts({}, c, rects, 600, 200);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].commands.size(), 2u);
    auto record = record_of(c, 600, 200, true);
    parts = tile_parts(record.bounds, c, rects, 600, 200);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].commands.size(), 1u);
    EXPECT_EQ(parts[1].commands.size(), 1u);
    // The tile at column 256, row 64, this time as position and size.
    EXPECT_EQ(parts[1].rect, (PartRect{256, 64, 256, 64}));
}

TEST(BackendPlan, DrawnRectsOfABitmap) {
    auto b = backend_plan_backend();
    auto bm = *b->create_empty_texture(10, 10);
    CommandList c;
    render::Transform t = at(100, 50, 2.0f, 2.0f);
    c.render_bitmap(bm, t, false, render::PixelSnapping::Never, {0, 0, 10, 10});
    auto r = drawn_rects(c, bm, {{2, 2, 4, 4}});
    ASSERT_EQ(r.size(), 1u);
    // Scaled by 2 and moved, the source rectangle is exactly 104, 54 to 108, 58. The expected
    // result is 2 pixels larger on every side.
    EXPECT_EQ(r[0], (damage::Rect{102, 52, 110, 60}));
    CommandList inf;
    t.matrix.a = std::numeric_limits<float>::infinity();
    inf.render_bitmap(bm, t, false, render::PixelSnapping::Never, {0, 0, 10, 10});
    r = drawn_rects(inf, bm, {{2, 2, 4, 4}});
    ASSERT_EQ(r.size(), 1u);
    // An infinite scale gives no usable position, so the answer is a rectangle large enough to
    // count as touching everything.
    EXPECT_EQ(r[0], (damage::Rect{-(1 << 30), -(1 << 30), 1 << 30, 1 << 30}));
}

TEST(BackendPlan, FilterWork) {
    auto b = backend_plan_backend();
    auto target = *b->create_empty_texture(100, 50);
    auto e = entry_for(target);
    swf::BlurFilter blur;
    blur.flags.bits = 3 << 3;
    swf::GlowFilter glow;
    glow.flags.bits = 2;
    e.filters.push_back(render::Filter::make<render::FilterKind::BlurFilter>(blur));
    e.filters.push_back(render::Filter::make<render::FilterKind::GlowFilter>(glow));
    std::vector<render::BitmapCacheEntry> list;
    list.push_back(std::move(e));
    // The target has 100 * 50 = 5000 pixels, so the expected total is 14 units per pixel for both
    // filters together.
    EXPECT_EQ(filter_work(list), 70000u);
}

TEST(BackendPlan, RasterThreadChoice) {
    struct Case {
        const char* text;
        uint64_t cpus;
        uint64_t threads;
        const char* reason;
    };
    // "0" is raised to 1 and "+3" is accepted; a null reason means that the text decided. "3 " is
    // refused for its trailing space, and the default for 4 CPUs also happens to be 3, so only the
    // reason tells the two apart. With 16 CPUs, 15 is cut to 8.
    for (auto c : {Case{"0", 8, 1, nullptr}, Case{"+3", 8, 3, nullptr},
                   Case{"3 ", 4, 3, "the CPUs but one, at most 8"},
                   Case{"-1", 2, 2, "two CPUs: both rasterize, the second making room for scripts"},
                   Case{"x", 1, 1, "one CPU"}, Case{nullptr, 16, 8, "the CPUs but one, at most 8"}}) {
        const auto choice = engine::choose_threads(c.text, c.cpus);
        EXPECT_EQ(choice.threads, c.threads) << (c.text ? c.text : "unset");
        EXPECT_EQ(choice.reason == nullptr, c.reason == nullptr);
        // EXPECT_STREQ runs only when both reasons are there; the line above has already reported
        // a mismatch.
        if (c.reason && choice.reason) {
            EXPECT_STREQ(choice.reason, c.reason);
        }
    }
}

TEST(BackendPlan, GradientRamps) {
    const swf::Color a{255, 0, 0, 255}, b2{0, 0, 255, 255}, c{0, 255, 0, 128}, d{10, 20, 30, 40};
    auto one = ramp_of({{100, a}}, false);
    ASSERT_EQ(one.size(), 256u);
    EXPECT_TRUE(std::all_of(one.begin(), one.end(), [&](auto& s) { return s.second == a; }));
    // Ramp positions are the centres of 256 equal steps, so the first is half a step from 0.
    EXPECT_FLOAT_EQ(one[0].first, 0.5f / 256);
    // The index advances at most once per ratio.
    auto four = ramp_of({{0, a}, {128, b2}, {128, c}, {255, d}}, false);
    // Two stops share ratio 128, so entry 129 has only reached the first of them, b2.
    EXPECT_EQ(four[129].second, b2);
    EXPECT_EQ(four[255].second, d);
    swf::Gradient g;
    g.records = {{0, a}, {255, b2}};
    // Without linear interpolation the two stops are passed on as they are; LinearRgb turns them
    // into a full ramp of 256.
    EXPECT_EQ(gradient_data(g, std::nullopt, true).stops.size(), 2u);
    g.interpolation = swf::GradientInterpolation::LinearRgb;
    const auto lin = gradient_data(g, std::nullopt, true);
    ASSERT_EQ(lin.stops.size(), 256u);
    // Halfway in linear light is brighter than halfway in sRGB.
    EXPECT_GT(lin.stops[128].second.r, 150);
}

TEST(BackendPlan, ShapeRegistration) {
    auto b = backend_plan_backend();
    Styles styles;
    swf::LineStyle ls;
    ls.width = swf::Twips(40);
    ls.fill_style = swf::FillStyle(swf::Color{0, 0, 0, 255});
    ls.flags.bits = swf::LineStyleFlag::MITER | swf::LineStyleFlag::NO_H_SCALE | (1 << 6);
    ls.miter_limit = swf::Fixed8(3 * 256);
    swf::FillStyle::FocalGradient focal;
    focal.focal_point = swf::Fixed8(256);
    focal.gradient.records = {{0, {1, 2, 3, 255}}, {255, {4, 5, 6, 255}}};
    swf::FillStyle::Bitmap missing;
    missing.id = 42;
    // Four paths go in and two items come out. The fill whose bitmap id is not found and the fill
    // made of a single move are dropped, and the others keep their order.
    render::DistilledShape shape;
    shape.paths.emplace_back(render::StrokePath{styles.line(ls), false, rect_path(0, 0, 10, 10)});
    shape.paths.emplace_back(render::FillPath{styles.fill(swf::FillStyle(focal)), rect_path(0, 0, 5, 5)});
    shape.paths.emplace_back(render::FillPath{styles.fill(swf::FillStyle(missing)), rect_path(0, 0, 5, 5)});
    shape.paths.emplace_back(render::FillPath{styles.fill(swf::FillStyle(swf::Color{1, 1, 1, 1})),
                                              {render::MoveTo{{px(1), px(1)}}}});
    Bitmaps none;
    auto h = b->register_shape(shape, none);
    const auto* data = dynamic_cast<const ShapeData*>(&h.impl());
    ASSERT_NE(data, nullptr);
    // Must stop the test on failure, because the items are read by index below.
    ASSERT_EQ(data->items.size(), 2u);
    const auto& stroke = std::get<StrokeItem>(data->items[0]);
    EXPECT_EQ(stroke.width, 2.0f);
    // The line is 40 twips, or 2 pixels, wide, so the 0 to 10 square grows by half of that on each
    // side.
    EXPECT_EQ(stroke.bounds, (std::array<float, 4>{-1, -1, 11, 11}));
    EXPECT_EQ(stroke.cap, raster::Cap::Butt);
    EXPECT_EQ(stroke.join, raster::Join::miter(3.0f));
    EXPECT_EQ(stroke.scale_mode, 2);
    const auto& fill = std::get<FillItem>(data->items[1]);
    // The focal point was given as 1.0, on the rim of the gradient circle, and is held to 0.98.
    EXPECT_EQ(std::get<GradientData>(fill.source).focal, 0.98f);
    // Ids grow by one per shape.
    auto h2 = b->register_shape(shape, none);
    EXPECT_EQ(dynamic_cast<const ShapeData*>(&h2.impl())->id, data->id + 1);
    // Two hex digits per channel, with the leading zero of 0x01 kept.
    EXPECT_EQ(debug_color({0xab, 0x01, 0xff, 0x10}), "Color(0xab01ff10)");
}

TEST(BackendPlan, PathBuilding) {
    using V = raster::Path::Verb;
    // A move right after a move replaces it; a segment after a close starts at the last move point.
    std::vector<render::DrawCommand> cmds{render::MoveTo{{px(5), px(5)}}, render::MoveTo{{px(1), px(1)}},
                                          render::LineTo{{px(3), px(1)}}, render::LineTo{{px(3), px(3)}}};
    auto p = build_path(cmds, true);
    ASSERT_TRUE(p.has_value());
    // The Close is added because of the second argument; the commands themselves stop at (3, 3).
    EXPECT_EQ(p->first.verbs(), (std::vector<V>{V::Move, V::Line, V::Line, V::Close}));
    // The replaced move to (5, 5) must not widen the bounds.
    EXPECT_EQ(p->second, (std::array<float, 4>{1, 1, 3, 3}));
    // A path that never draws a segment gives no result at all, not an empty path.
    EXPECT_FALSE(build_path({render::MoveTo{{px(1), px(1)}}}, false).has_value());
}

}  // namespace
}  // namespace vindle::render_software::test
