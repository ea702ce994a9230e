// Render bounds with filter spread, filter reach, cache spans and nine-slice
// geometry.

#include <gtest/gtest.h>

#include "core/render/nine_slice.hpp"
#include "core/render/render_bounds.hpp"
#include "core/tests/render/test_util.hpp"

namespace vindle {
namespace {

using test::Frame;
using test::kinds;
using test::make_render_arena;
using test::movie_rect;
using test::put;
using test::RecordingRenderer;
using test::RenderRoot;

render::Filter render_bounds_blur(float px) {
    swf::BlurFilter b;
    b.blur_x = swf::Fixed16{static_cast<int32_t>(px * 65536)};
    b.blur_y = swf::Fixed16{static_cast<int32_t>(px * 65536)};
    b.flags.bits = 1 << 3;
    return render::Filter::make<render::FilterKind::BlurFilter>(b);
}

// A drop shadow without blur, `px` pixels to the right (angle 0).
render::Filter shadow_right(float px) {
    swf::DropShadowFilter s;
    s.distance = swf::Fixed16{static_cast<int32_t>(px * 65536)};
    s.strength = swf::Fixed8(256);
    s.flags.bits = 1 << 0;  // one pass
    return render::Filter::make<render::FilterKind::DropShadowFilter>(s);
}

TEST(RenderBounds, FiltersSpreadTheBounds) {
    auto arena = make_render_arena();
    arena.mutate([](gc::Mutation& mc, RenderRoot& root) {
        auto shape = movie_rect(mc, root, 0, 0, 100, 100);
        shape->set_filters({render_bounds_blur(10)});
        const Matrix m = Matrix::translate(Twips(1000), Twips(0));
        EXPECT_EQ(render_bounds_with_transform(shape, m, false, 1, 1),
                  (TwipsRect{Twips(1000), Twips(3000), Twips(0), Twips(2000)}));
        EXPECT_EQ(render_bounds_with_transform(shape, m, true, 1, 1),
                  (TwipsRect{Twips(800), Twips(3200), Twips(-200), Twips(2200)}));
        // Filter sizes follow the scale given: the blur above one pixel doubles, 10 to 19.
        EXPECT_EQ(render_bounds_with_transform(shape, m, true, 2, 2),
                  (TwipsRect{Twips(620), Twips(3380), Twips(-380), Twips(2380)}));

        // A child's filters count even when the clip's own are left out.
        auto clip = test::TestSprite::make(mc);
        EXPECT_TRUE(render::is_invalid(render_bounds_with_transform(clip, Matrix::identity(), true, 1, 1)));
        put(mc, clip, shape, 1);
        clip->set_filters({render_bounds_blur(50)});
        EXPECT_EQ(render_bounds_with_transform(clip, Matrix::identity(), false, 1, 1),
                  (TwipsRect{Twips(-200), Twips(2200), Twips(-200), Twips(2200)}));
    });
}

TEST(RenderBounds, FilterReach) {
    EXPECT_EQ(filter_reach({}, 1, 1), (std::pair<double, double>{0.0, 0.0}));
    // Spreading only to one side still counts as reach.
    const auto r = filter_reach({shadow_right(3)}, 1, 1);
    EXPECT_DOUBLE_EQ(r.first, 3.0);
    EXPECT_DOUBLE_EQ(r.second, 0.0);
    // Filters chain: the blur spreads the shadow further.
    const auto both = filter_reach({shadow_right(3), render_bounds_blur(2)}, 1, 1);
    EXPECT_DOUBLE_EQ(both.first, 5.0);
    EXPECT_DOUBLE_EQ(both.second, 2.0);
    const auto b = filter_reach({render_bounds_blur(4)}, 2, 1);
    EXPECT_DOUBLE_EQ(b.first, 7.0);  // (4 - 1) * 2 + 1
    EXPECT_DOUBLE_EQ(b.second, 4.0);
}

TEST(RenderBounds, ClipAxisSpans) {
    struct Case {
        double p, e, v, r, start, length;
    };
    const Case cases[] = {
        {0, 1000, 300, 0, 0, 320},         {-500, 2000, 300, 0, 448, 384},
        {0, 100, 300, 0, 0, 100},           // cut to the cache
        {400, 100, 300, 0, 0, -64},         // wholly to the right of the band
        {-2000, 1000, 300, 0, 1984, -984},  // wholly to the left
        {-500, 2000, 300, 10, 448, 384},
    };
    for (const Case& c : cases) {
        const AxisSpan s = clip_axis(c.p, c.e, c.v, c.r);
        EXPECT_DOUBLE_EQ(s.start, c.start) << c.p;
        EXPECT_DOUBLE_EQ(s.length, c.length) << c.p;
    }
}

TEST(NineSlice, GridAndMatrixDecideWhetherToSlice) {
    auto arena = make_render_arena();
    arena.mutate([](gc::Mutation& mc, RenderRoot& root) {
        auto clip = test::TestSprite::make(mc);
        put(mc, clip, movie_rect(mc, root, 0, 0, 100, 100), 1);
        EXPECT_FALSE(nine_slice(clip, Matrix::scale(3, 1)));  // no grid
        clip->base().scaling_grid = {Twips(200), Twips(1800), Twips(200), Twips(1800)};
        auto n = nine_slice(clip, Matrix::scale(3, 1));
        ASSERT_TRUE(n);
        EXPECT_EQ(n->x.bounds_min, 0.0);
        EXPECT_EQ(n->x.bounds_max, 2000.0);
        EXPECT_EQ(n->x.grid_min, 200.0);
        EXPECT_EQ(n->x.scale, 3.0);
        EXPECT_EQ(n->y.scale, 1.0);
        // Rotated and scaled: still sliced; the scales are the column lengths.
        Matrix rot = Matrix::rotate(0.5235988f) * Matrix::scale(2, 2);
        auto r = nine_slice(clip, rot);
        ASSERT_TRUE(r);
        EXPECT_NEAR(r->x.scale, 2.0, 1e-6);
        // A 1-degree shear is skew: not sliced.
        Matrix shear{1.0f, 0.0f, 0.017455f, 1.0f, Twips(0), Twips(0)};
        EXPECT_FALSE(nine_slice(clip, shear));
        EXPECT_FALSE(nine_slice(clip, Matrix::scale(0, 1)));
        clip->base().scaling_grid = {Twips(200), Twips(200), Twips(200), Twips(1800)};
        EXPECT_FALSE(nine_slice(clip, Matrix::scale(3, 1)));  // empty x range
    });
}

TEST(NineSlice, ASlicedClipKeepsItsCorners) {
    auto arena = make_render_arena();
    arena.mutate([](gc::Mutation& mc, RenderRoot& root) {
        RecordingRenderer renderer;
        Frame f(renderer, root);
        auto clip = display_object::MovieClip::create(mc, root.movie);
        put(mc, clip, movie_rect(mc, root, 0, 0, 100, 100), 1);
        clip->base().scaling_grid = {Twips(200), Twips(1800), Twips(200), Twips(1800)};
        clip->base().transform.matrix = Matrix::scale(3, 1);
        const render::CommandList list = f.draw(clip);
        ASSERT_EQ(kinds(list), "Shape");
        ASSERT_EQ(renderer.registrations.size(), 1u);
        // Laid out in scaled twips: 300 pixels wide, the corner columns still 10 pixels.
        std::set<int32_t> xs;
        for (const auto& path : renderer.registrations[0].paths)
            for (const auto& c : path)
                std::visit(
                    [&](const auto& v) {
                        using T = std::decay_t<decltype(v)>;
                        if constexpr (std::is_same_v<T, render::MoveTo> || std::is_same_v<T, render::LineTo>)
                            xs.insert(v.point.x.get());
                    },
                    c);
        EXPECT_TRUE(xs.contains(0));
        EXPECT_TRUE(xs.contains(6000));
        // Drawn under the inverse scale on top of the clip's: the identity overall.
        const auto& s = std::get<render::RenderShape>(list.commands[0].value);
        EXPECT_EQ(s.transform.matrix, Matrix::identity());
        // Drawn again unchanged: the sliced shape is reused.
        f.draw(clip);
        EXPECT_EQ(renderer.registrations.size(), 1u);
        // A child with a blend mode is drawn normally (scaled, not cut).
        auto child = clip->raw_container()->child_at_index(0);
        child->set_blend_mode(BlendMode::Multiply);
        EXPECT_EQ(kinds(f.draw(clip)), "Blend[Shape]");
    });
}

}  // namespace
}  // namespace vindle
