// Frame interpolation: capture, jump thresholds, timeline jumps and the blended
// transforms of in-between frames.

#include <cmath>

#include <gtest/gtest.h>

#include "core/render/interpolation.hpp"
#include "core/tests/render/test_util.hpp"

namespace vindle {
namespace {

using test::make_render_arena;
using test::movie_rect;
using test::put;
using test::RenderRoot;

// Radians per degree, so the cases below can state their turns in degrees.
constexpr float DEG = 3.1415927f / 180.0f;

// The translation is set after the rotation is built, so tx stays exactly as given instead of
// being turned with the axes.
Matrix rotated(float degrees, Twips tx = Twips(0)) {
    Matrix m = Matrix::rotate(degrees * DEG);
    m.tx = tx;
    return m;
}

// A container and its single child. Captures are taken on the parent, while matrices are changed
// and read back on the child.
struct RenderInterpolationScene {
    gc::Gc<test::TestSprite> parent;
    gc::Gc<display_object::Graphic> child;
};

// The timeline flag on the child selects which set of jump thresholds applies to it. Keeping the
// parent in the root keeps both objects reachable for the collector, the child through its parent.
RenderInterpolationScene make_scene(gc::Mutation& mc, RenderRoot& root, bool timeline) {
    RenderInterpolationScene s{test::TestSprite::make(mc), movie_rect(mc, root, 0, 0, 10, 10)};
    put(mc, s.parent, s.child, 1);
    s.child->base().set_flag(DisplayObjectFlags::PLACED_BY_TIMELINE, timeline);
    root.kept.push_back(s.parent);
    return s;
}

// Whether the child, moved from `from` to `to` after a capture, snaps (is drawn at
// its current matrix) in an in-between frame.
bool snaps(gc::Mutation& mc, RenderRoot& root, bool timeline, const Matrix& from, const Matrix& to) {
    RenderInterpolationScene s = make_scene(mc, root, timeline);
    // The starting matrix has to be in place before the capture, which records it as the state to
    // blend from.
    s.child->base().transform.matrix = from;
    capture_interpolation_sources(s.parent);
    s.child->base().transform.matrix = to;
    // Halfway between two different matrices a blend equals neither end, so getting exactly `to`
    // back means the child snapped.
    InBetween half{0.5f};
    // The threshold test is asked directly and also observed through drawing. The two must agree,
    // and the drawn result is what the caller gets.
    const bool by_test = jumps_to(*s.child->base().interpolation_source, to, timeline);
    const bool drawn_current = drawn_matrix(s.child, &half) == to;
    EXPECT_EQ(by_test, drawn_current);
    return drawn_current;
}

TEST(Interpolation, JumpThresholds) {
    struct Case {
        const char* name;
        bool timeline;
        Matrix from, to;
        bool snap;
    };
    // Distances are in twips, 20 to the pixel: 340 is 17 pixels and 2020 is 101. Pairs of cases
    // bracket the limits: a script turn passes at 9 degrees and snaps at 11, while a timeline turn
    // still blends at 40 and snaps at 46.
    const Case cases[] = {
        {"script move of 10 px from rest", false, Matrix{}, Matrix::translate(Twips(200), Twips(0)), false},
        {"script move of 17 px from rest", false, Matrix{}, Matrix::translate(Twips(340), Twips(0)), true},
        {"script turn of 9 degrees", false, rotated(0), rotated(9), false},
        {"script turn of 11 degrees", false, rotated(0), rotated(11), true},
        {"timeline turn of 40 degrees and 99 px", true, rotated(0), rotated(40, Twips(1980)), false},
        {"timeline move of 101 px", true, rotated(0), rotated(0, Twips(2020)), true},
        {"timeline turn of 46 degrees", true, rotated(0), rotated(46), true},
        {"timeline turn of 121 degrees", true, rotated(0), rotated(121), true},
        {"horizontal flip", true, Matrix{}, Matrix::scale(-1.0f, 1.0f), true},
    };
    for (const Case& c : cases) {
        // Each case gets its own arena, so no captured state carries over from the one before.
        auto arena = make_render_arena();
        arena.mutate([&](gc::Mutation& mc, RenderRoot& root) {
            EXPECT_EQ(snaps(mc, root, c.timeline, c.from, c.to), c.snap) << c.name;
        });
    }
}

TEST(Interpolation, VelocityRaisesTheThreshold) {
    auto arena = make_render_arena();
    arena.mutate([](gc::Mutation& mc, RenderRoot& root) {
        // The limit is inclusive: with a velocity of 100 twips, a step of 400 still blends and 401
        // snaps. From rest, 340 twips is already a jump.
        for (int step : {400, 401}) {
            RenderInterpolationScene s = make_scene(mc, root, false);
            // Velocity needs two captures: the first records x = 0, the second x = 100, and the
            // difference is the velocity.
            capture_interpolation_sources(s.parent);
            s.child->base().transform.matrix = Matrix::translate(Twips(100), Twips(0));
            capture_interpolation_sources(s.parent);  // velocity 100 twips per frame
            const auto& src = *s.child->base().interpolation_source;
            EXPECT_TRUE(src.has_velocity);
            EXPECT_EQ(src.velocity_x, 100.0f);
            // The target is 100 + step because the step counts from the last captured position,
            // not from the origin.
            EXPECT_EQ(jumps_to(src, Matrix::translate(Twips(100 + step), Twips(0)), false), step > 400)
                << step;
        }
    });
}

TEST(Interpolation, BlendsBetweenTheTwoStates) {
    auto arena = make_render_arena();
    arena.mutate([](gc::Mutation& mc, RenderRoot& root) {
        RenderInterpolationScene s = make_scene(mc, root, true);
        s.child->base().transform.matrix = Matrix::translate(Twips(0), Twips(0));
        capture_interpolation_sources(s.parent);
        // The odd 101 makes the midpoint fall on 50.5, which exposes the rounding.
        const Matrix now = Matrix::translate(Twips(101), Twips(40));
        s.child->base().transform.matrix = now;
        // Changed after the capture, so alpha blends from the captured full value of 256 down to
        // 0, giving 128 at the half.
        s.child->base().transform.color_transform.a_multiply = swf::Fixed8(0);
        InBetween t0{0.0f}, t1{1.0f}, half{0.5f};
        EXPECT_EQ(drawn_matrix(s.child, &t0), Matrix::identity());
        EXPECT_EQ(drawn_matrix(s.child, &t1), now);
        EXPECT_EQ(drawn_matrix(s.child, &half), Matrix::translate(Twips(51), Twips(20)));  // 50.5 rounds away
        // Without an in-between frame the current matrix is drawn as it is.
        EXPECT_EQ(drawn_matrix(s.child, nullptr), now);
        const render::Transform t = drawn_transform(s.child, half, true);
        EXPECT_EQ(t.matrix, Matrix::translate(Twips(51), Twips(20)));
        EXPECT_EQ(t.color_transform.a_multiply.get(), 128);
        EXPECT_TRUE(half.interpolated);
    });
}

TEST(Interpolation, NewlyVisibleOrReparentedObjectsSnap) {
    auto arena = make_render_arena();
    arena.mutate([](gc::Mutation& mc, RenderRoot& root) {
        RenderInterpolationScene s = make_scene(mc, root, false);
        s.child->set_visible(mc, false);
        // Captured while hidden, so there is no drawn state to blend from once the child is shown.
        // The move is only 5 pixels, too short to snap by distance.
        capture_interpolation_sources(s.parent);
        s.child->set_visible(mc, true);
        s.child->base().transform.matrix = Matrix::translate(Twips(100), Twips(0));
        InBetween half{0.5f};
        render::Transform t = drawn_transform(s.child, half, true);
        EXPECT_EQ(t.matrix, s.child->matrix());
        // The flag stays false when nothing was blended, in contrast to the blending test above.
        EXPECT_FALSE(half.interpolated);

        // Moved to another parent since the capture: drawn as it is now.
        RenderInterpolationScene other = make_scene(mc, root, false);
        // This capture still sees the child under its old parent; the later move of 40 twips is
        // far below any threshold, so only the change of parent can cause the snap.
        capture_interpolation_sources(s.parent);
        remove_child(mc, s.parent, s.child);
        put(mc, other.parent, s.child, 5);
        s.child->base().transform.matrix = Matrix::translate(Twips(140), Twips(0));
        EXPECT_EQ(drawn_matrix(s.child, &half), s.child->matrix());
    });
}

TEST(Interpolation, ATimelineGotoSnapsTheTimelinePlacedSiblings) {
    auto arena = make_render_arena();
    arena.mutate([](gc::Mutation& mc, RenderRoot& root) {
        RenderInterpolationScene s = make_scene(mc, root, true);
        capture_interpolation_sources(s.parent);
        s.child->base().transform.matrix = Matrix::translate(Twips(100), Twips(0));
        InBetween half{0.5f};
        // Before the goto the same 5-pixel move blends, so the snap further down comes from the
        // timeline jump alone.
        EXPECT_NE(drawn_matrix(s.child, &half), s.child->matrix());
        // A goto made a new clip appear: the container's timeline jumps.
        auto clip = display_object::MovieClip::create(mc, root.movie);
        clip->base().set_flag(DisplayObjectFlags::PLACED_BY_TIMELINE, true);
        put(mc, s.parent, clip, 2);
        s.parent->base().timeline_rewritten = true;
        // Resetting the memo to Unknown makes the next query work out the answer afresh.
        s.parent->base().timeline_jump_memo = TimelineJumpMemo::Unknown;
        // The counter is compared with its earlier value, since other tests may already have
        // raised it.
        const uint32_t before = SNAPPED_PARENTS.load();
        EXPECT_EQ(drawn_matrix(s.child, &half), s.child->matrix());
        EXPECT_EQ(SNAPPED_PARENTS.load(), before + 1);
        // Memoised until the next capture.
        EXPECT_TRUE(timeline_jumps(s.parent));
        // The second query answers from the memo, so the parent is not counted again.
        EXPECT_EQ(SNAPPED_PARENTS.load(), before + 1);
    });
}

// Angles beyond half a turn come back as the short way round: 270 degrees becomes -90, and -270
// becomes 90. The tolerance allows for float rounding.
TEST(Interpolation, WrapAngle) {
    EXPECT_FLOAT_EQ(wrap_angle(0.0f), 0.0f);
    EXPECT_NEAR(wrap_angle(3.0f * 3.1415927f / 2.0f), -3.1415927f / 2.0f, 1e-5);
    EXPECT_NEAR(wrap_angle(-3.0f * 3.1415927f / 2.0f), 3.1415927f / 2.0f, 1e-5);
}

}  // namespace
}  // namespace vindle
