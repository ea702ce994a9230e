// Clip-depth masks, script masks, scroll rects and culling as recorded commands.

#include <gtest/gtest.h>

#include "core/display_object/movie_clip.hpp"
#include "core/render/masks.hpp"
#include "core/render/render_base.hpp"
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

// Each child is a shape whose registration serial tells it apart: names the
// shapes of a command list by the depth of the child that drew them.
std::string shapes_by_depth(const render::CommandList& list, const std::map<int, int>& serial_to_depth) {
    std::string out;
    for (const render::Command& c : list.commands) {
        if (!out.empty()) out += ' ';
        if (const auto* s = std::get_if<render::RenderShape>(&c.value)) {
            const auto* impl = dynamic_cast<const test::RecShapeImpl*>(&s->shape.impl());
            out += "S" + std::to_string(serial_to_depth.at(impl->serial));
        } else {
            out += kinds(render::CommandList([&] {
                render::CommandList one;
                one.commands.push_back(c);
                return one;
            }()));
        }
    }
    return out;
}

struct Child {
    int depth;
    int clip_depth;
    bool visible = true;
};

// Draws a container of rectangle shapes at the given depths; each shape is its
// own character, so each registers once, in drawing order of first use.
std::string draw_children(const std::vector<Child>& children) {
    std::string result;
    auto arena = make_render_arena();
    arena.mutate([&](gc::Mutation& mc, RenderRoot& root) {
        RecordingRenderer renderer;
        Frame f(renderer, root);
        auto clip = test::TestSprite::make(mc);
        std::map<const TDisplayObject*, int> depth_of;
        for (const Child& c : children) {
            auto shape = movie_rect(mc, root, c.depth, 0, 10, 10);
            put(mc, clip, shape, c.depth, c.clip_depth);
            shape->set_visible(mc, c.visible);
            depth_of[shape.get()] = c.depth;
        }
        // First pass registers every visible shape; map serials to depths by
        // each registration's bounds (x = depth pixels).
        const render::CommandList list = f.draw(clip);
        std::map<int, int> serial_to_depth;
        for (const auto& r : renderer.registrations)
            serial_to_depth[r.impl->serial] = r.bounds.x_min.get() / 20;
        result = shapes_by_depth(list, serial_to_depth);
    });
    return result;
}

TEST(RenderMasks, ClipDepthsOpenAndCloseMasks) {
    struct Case {
        std::vector<Child> children;
        std::string expected;
    };
    const Case cases[] = {
        // A mask at 1 clipping to 3 masks 2 and 3; 4 ends it first. The mask is drawn twice.
        {{{1, 3}, {2, 0}, {3, 0}, {4, 0}}, "Push S1 Activate S2 S3 Deactivate S1 Pop S4"},
        // Nested masks end innermost first, each restoring the depth in force before it.
        {{{1, 5}, {2, 3}, {3, 0}, {4, 0}, {6, 0}},
         "Push S1 Activate Push S2 Activate S3 Deactivate S2 Pop S4 Deactivate S1 Pop S6"},
        // A run still open after the last child is ended after the walk.
        {{{1, 9}, {2, 0}}, "Push S1 Activate S2 Deactivate S1 Pop"},
        // An invisible mask still masks; an invisible ordinary child is skipped.
        {{{1, 3, false}, {2, 0}, {3, 0, false}}, "Push S1 Activate S2 Deactivate S1 Pop"},
    };
    for (const Case& c : cases) EXPECT_EQ(draw_children(c.children), c.expected);
}

TEST(RenderMasks, AnEmptyClipWithAClipDepthMasksNothing) {
    auto arena = make_render_arena();
    arena.mutate([](gc::Mutation& mc, RenderRoot& root) {
        RecordingRenderer renderer;
        Frame f(renderer, root);
        auto container = test::TestSprite::make(mc);
        auto empty = display_object::MovieClip::create(mc, root.movie);
        EXPECT_FALSE(allow_as_mask(empty));
        put(mc, container, empty, 1, 3);
        put(mc, container, movie_rect(mc, root, 0, 0, 10, 10), 2);
        EXPECT_EQ(kinds(f.draw(container)), "Shape");
        // With a child it acts as a mask.
        put(mc, empty, movie_rect(mc, root, 0, 0, 5, 5), 1);
        EXPECT_TRUE(allow_as_mask(empty));
        EXPECT_EQ(kinds(f.draw(container)), "Push Shape Activate Shape Deactivate Shape Pop");
    });
}

TEST(RenderMasks, MasksInsideAMaskDrawNothingOfTheirOwn) {
    auto arena = make_render_arena();
    arena.mutate([](gc::Mutation& mc, RenderRoot& root) {
        RecordingRenderer renderer;
        Frame f(renderer, root);
        // The outer mask is a clip whose own children use a clip-depth mask.
        auto outer = test::TestSprite::make(mc);
        auto mask_clip = display_object::MovieClip::create(mc, root.movie);
        put(mc, mask_clip, movie_rect(mc, root, 0, 0, 4, 4), 1, 2);
        put(mc, mask_clip, movie_rect(mc, root, 0, 0, 8, 8), 2);
        put(mc, outer, mask_clip, 1, 2);
        put(mc, outer, movie_rect(mc, root, 0, 0, 10, 10), 2);
        // The inner mask neither brackets nor adds its shape: its content is
        // drawn unmasked into the outer mask.
        EXPECT_EQ(kinds(f.draw(outer)), "Push Shape Activate Shape Deactivate Shape Pop");
    });
}

TEST(RenderMasks, ScrollRectWindowAndOffset) {
    auto arena = make_render_arena();
    arena.mutate([](gc::Mutation& mc, RenderRoot& root) {
        RecordingRenderer renderer;
        Frame f(renderer, root);
        auto clip = test::TestSprite::make(mc, Matrix::translate(Twips(1000), Twips(2000)));
        put(mc, clip, movie_rect(mc, root, 0, 0, 200, 200), 1);
        // 100 x 50 pixels at (10, 20).
        clip->set_scroll_rect(TwipsRect{Twips(200), Twips(2200), Twips(400), Twips(1400)});
        const render::CommandList list = f.draw(clip);
        ASSERT_EQ(kinds(list), "Push Rect Activate Shape Deactivate Rect Pop");
        const auto& window = std::get<render::DrawRect>(list.commands[1].value);
        EXPECT_EQ(window.color, (swf::Color{255, 255, 255, 255}));
        EXPECT_EQ(window.matrix, (Matrix{100.0f, 0.0f, 0.0f, 50.0f, Twips(1000), Twips(2000)}));
        const auto& shape = std::get<render::RenderShape>(list.commands[3].value);
        EXPECT_EQ(shape.transform.matrix, Matrix::translate(Twips(800), Twips(1600)));
        EXPECT_EQ(f.stack.depth(), 1u);
    });
}

TEST(RenderMasks, ScriptMasksAreStencilUnlessBothAreCached) {
    struct Case {
        bool object_cached;
        bool masker_cached;
        std::string expected;
    };
    const Case cases[] = {
        {false, false, "Push Shape Activate Shape Deactivate Shape Pop"},
        {true, false, "Push Shape Activate Shape Deactivate Shape Pop"},
        {true, true, "AlphaMask[Shape | Shape]"},
    };
    for (const Case& c : cases) {
        auto arena = make_render_arena();
        arena.mutate([&](gc::Mutation& mc, RenderRoot& root) {
            RecordingRenderer renderer;
            Frame f(renderer, root);
            auto container = test::TestSprite::make(mc);
            auto masked = movie_rect(mc, root, 0, 0, 10, 10);
            auto mask = movie_rect(mc, root, 0, 0, 5, 5);
            mask->base().transform.matrix = Matrix::translate(Twips(40), Twips(0));
            put(mc, container, masked, 1);
            put(mc, container, mask, 2);
            masked->set_masker(mc, mask);
            mask->set_maskee(mc, masked);
            if (c.object_cached) masked->base().bitmap_cache = std::make_unique<BitmapCache>();
            if (c.masker_cached) mask->base().bitmap_cache = std::make_unique<BitmapCache>();
            const render::CommandList list = f.draw(container);
            EXPECT_EQ(kinds(list), c.expected);
            if (c.expected.starts_with("Push")) {
                // The mask is drawn at its own place, the masked shape at its own.
                const auto& m = std::get<render::RenderShape>(list.commands[1].value);
                EXPECT_EQ(m.transform.matrix, Matrix::translate(Twips(40), Twips(0)));
                const auto& s = std::get<render::RenderShape>(list.commands[3].value);
                EXPECT_EQ(s.transform.matrix, Matrix::identity());
            }
        });
    }
}

TEST(RenderMasks, LeavesOutsideTheStageAreCulledWithATwoPixelMargin) {
    struct Case {
        double x;
        bool offscreen;
        bool culled;
    };
    // The stage is 550 pixels wide.
    const Case cases[] = {
        {552, false, false}, {553, false, true},
        {-12, false, false},                       // a 10-pixel shape ending 2 pixels left of the stage
        {-13, false, true},  {5000, true, false},  // nothing is culled when drawing into a bitmap
    };
    for (const Case& c : cases) {
        auto arena = make_render_arena();
        arena.mutate([&](gc::Mutation& mc, RenderRoot& root) {
            RecordingRenderer renderer;
            Frame f(renderer, root);
            f.context.is_offscreen = c.offscreen;
            auto shape = movie_rect(mc, root, 0, 0, 10, 10);
            shape->base().transform.matrix = Matrix::translate(test::px(c.x), Twips(0));
            EXPECT_EQ(kinds(f.draw(shape)), c.culled ? "" : "Shape") << c.x;
            EXPECT_EQ(renderer.registrations.size(), c.culled ? 0u : 1u);
        });
    }
}

TEST(RenderMasks, HiddenChildrenLoseTheirInvalidationMarks) {
    auto arena = make_render_arena();
    arena.mutate([](gc::Mutation& mc, RenderRoot& root) {
        RecordingRenderer renderer;
        Frame f(renderer, root);
        auto container = test::TestSprite::make(mc);
        auto hidden = test::TestSprite::make(mc);
        auto inner = test::TestSprite::make(mc);
        auto leaf = movie_rect(mc, root, 0, 0, 1, 1);
        auto unmarked = test::TestSprite::make(mc);
        auto below_unmarked = movie_rect(mc, root, 0, 0, 1, 1);
        put(mc, inner, leaf, 1);
        put(mc, hidden, inner, 1);
        put(mc, hidden, unmarked, 2);
        put(mc, unmarked, below_unmarked, 1);
        put(mc, container, hidden, 1);
        hidden->set_visible(mc, false);
        for (TDisplayObject* o :
             {static_cast<TDisplayObject*>(hidden.get()), static_cast<TDisplayObject*>(inner.get()),
              static_cast<TDisplayObject*>(leaf.get()), static_cast<TDisplayObject*>(below_unmarked.get())})
            o->base().set_flag(DisplayObjectFlags::CACHE_INVALIDATED, true);
        unmarked->base().set_flag(DisplayObjectFlags::CACHE_INVALIDATED, false);
        EXPECT_EQ(kinds(f.draw(container)), "");
        EXPECT_FALSE(hidden->base().has(DisplayObjectFlags::CACHE_INVALIDATED));
        EXPECT_FALSE(inner->base().has(DisplayObjectFlags::CACHE_INVALIDATED));
        EXPECT_FALSE(leaf->base().has(DisplayObjectFlags::CACHE_INVALIDATED));
        // Not descended into below an unmarked child.
        EXPECT_TRUE(below_unmarked->base().has(DisplayObjectFlags::CACHE_INVALIDATED));
    });
}

TEST(RenderMasks, BlendsNormallyLooksThroughNestedContainers) {
    auto arena = make_render_arena();
    arena.mutate([](gc::Mutation& mc, RenderRoot& root) {
        auto top = test::TestSprite::make(mc);
        auto mid = test::TestSprite::make(mc);
        auto leaf = movie_rect(mc, root, 0, 0, 1, 1);
        put(mc, mid, leaf, 1);
        put(mc, top, mid, 1);
        top->set_blend_mode(BlendMode::Multiply);  // the starting object is not checked
        EXPECT_TRUE(blends_normally(top));
        leaf->set_blend_mode(BlendMode::Add);
        EXPECT_FALSE(blends_normally(top));
    });
}

}  // namespace
}  // namespace vindle
