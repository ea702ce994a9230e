// Scrolling a cache texture: the plan's geometry (whether to scroll, the strips,
// the kept part, the offset and the new position) from a table, and a scroll
// drawn by the software renderer compared pixel by pixel with a whole redraw.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/render/bitmap_cache.hpp"
#include "core/render/cache_scroll.hpp"
#include "core/tests/render/test_util.hpp"
#include "render/backend/null.hpp"
#include "render/software/backend.hpp"
#include "render/testing/forwarding_renderer.hpp"
#include "render/tests/log_capture.hpp"

namespace vindle {
namespace {

using render::testing::ForwardingRenderer;
using test::make_render_arena;
using test::RenderRoot;

// Checks scrolling a cached texture in two stages. The plan tests feed hand-built ScrollInputs to
// scroll_cache_texture and compare the returned strips, kept rectangle, offset and position with
// worked values, without drawing. The drawing tests build a ScrollScene, turn a plan into a
// ScrollDrawing and pass both to draw_cache_scroll, which queues its draws in the scene's entries;
// the textures are filled when submit() hands that queue to the renderer. Twenty twips make a
// pixel: positions and covered areas are in twips, while strips, kept parts and offsets are in
// pixels.
render::TwipsRect twips_rect(int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
    return {Twips(x0), Twips(x1), Twips(y0), Twips(y1)};
}

// The plan tests read only sizes and rectangles back, so a handle with no pixels behind it is
// enough for them.
CacheBitmap null_texture(uint32_t w, uint32_t h) {
    return CacheBitmap{render::BitmapHandle::make<render::NullBitmapHandle>(), w, h};
}

// An old texture of 120 x 100 pixels at position 0 covering [0, 120) x [0, 100)
// pixels of the object; the screen moved by the given twips (the object moved the
// other way), with an unchanged matrix.
ScrollInputs panned(int32_t dx_twips, int32_t dy_twips, double reach = 0.0) {
    ScrollInputs in;
    in.texture_width = 120;
    in.texture_height = 100;
    // The size a whole redraw would take; the plans below come out one pixel larger each way, 121
    // x 101.
    in.width = 120;
    in.height = 100;
    in.old_position = {0, 0};
    // The position and the covered area must move by the same twips, or the inputs would describe
    // two different pans. For dx 60 the position is 60 and the cover runs from 60 to 2460, which
    // is 3 pixels past the old right edge at 2400.
    in.position = {dx_twips, dy_twips};
    in.old_covered = twips_rect(0, 2400, 0, 2000);
    in.covered = twips_rect(dx_twips, 2400 + dx_twips, dy_twips, 2000 + dy_twips);
    in.reach = {reach, reach};
    return in;
}

// One row of the table. Rows with planned false leave the remaining fields empty, because the loop
// stops before comparing them.
struct PlanCase {
    const char* name;
    ScrollInputs inputs;
    bool planned;
    std::vector<ScrollStrip> strips;
    PixelRect kept;
    std::pair<int64_t, int64_t> offset;
    std::pair<int32_t, int32_t> position;
};

// The first rectangle is the part of the new texture that the strip supplies, the second the
// larger area around it that is drawn, so that the pixels at the seam are not at the edge of the
// drawing. Both are left, top, right, bottom, with the last two exclusive.
ScrollStrip strip(PixelRect s, PixelRect w) { return ScrollStrip{s, w}; }

TEST(CacheScrollPlan, GeometryTable) {
    // For a move of 60 twips, old column 3 becomes new column 0, so the old columns 3 to 119 land
    // on 0 to 116 and the kept part is 117 x 100. What is left of 121 x 101 is row 100 over the
    // full width and columns 117 to 120 above it. The drawn areas add 2 pixels plus the reach on
    // each side and are cut at the texture's edges, so the row strip starts at 98, or at 93 with a
    // reach of 5.
    const std::vector<PlanCase> cases = {
        {"screen 3 px right: the new side and a thin strip where the need reaches past the old cover",
         panned(60, 0),
         true,
         {strip({0, 100, 121, 101}, {0, 98, 121, 101}), strip({117, 0, 121, 100}, {115, 0, 121, 101})},
         {0, 0, 117, 100},
         {3, 0},
         {60, 0}},
        {"screen 3 px left",
         panned(-60, 0),
         true,
         {strip({0, 100, 121, 101}, {0, 98, 121, 101}), strip({0, 0, 3, 100}, {0, 0, 5, 101})},
         {3, 0, 121, 100},
         {-3, 0},
         {-60, 0}},
        {"screen 3 px right and 2 down",
         panned(60, 40),
         true,
         {strip({0, 98, 121, 101}, {0, 96, 121, 101}), strip({117, 0, 121, 98}, {115, 0, 121, 100})},
         {0, 0, 117, 98},
         {3, 2},
         {60, 40}},
        {"a glow reaching 5 px widens each strip by 7 px, within the texture",
         panned(60, 0, 5.0),
         true,
         {strip({0, 100, 121, 101}, {0, 93, 121, 101}), strip({117, 0, 121, 100}, {110, 0, 121, 101})},
         {0, 0, 117, 100},
         {3, 0},
         {60, 0}},
        {"less than half of the needed area kept", panned(1400, 0), false, {}, {}, {}, {}},
        {"strips with their margins over half the texture", panned(60, 0, 30.0), false, {}, {}, {}, {}},
    };
    // The two refused rows, against half of 121 x 101, which is about 6110 pixels: a move of 1400
    // twips is 70 pixels and keeps only 50 x 100 = 5000. A reach of 30 gives a margin of 32, so
    // the strips draw 121 x 33 and 36 x 101, together 7629 pixels, although the kept part is as
    // large as in the first row.
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto plan = scroll_cache_texture(c.inputs, null_texture(120, 100));
        // Asserted before the plan is read, so a wrong decision ends the test here and never
        // dereferences an empty plan.
        ASSERT_EQ(plan.has_value(), c.planned);
        if (!plan) continue;
        EXPECT_EQ(plan->scroll.strips, c.strips);
        EXPECT_EQ(plan->scroll.kept, c.kept);
        EXPECT_EQ(plan->scroll.offset, c.offset);
        EXPECT_EQ(plan->position, c.position);
        // One pixel more each way than a whole redraw.
        EXPECT_EQ(plan->texture_width, 121u);
        EXPECT_EQ(plan->texture_height, 101u);
        EXPECT_EQ(plan->region_width, 121u);
        EXPECT_EQ(plan->region_height, 101u);
        // The plan carries the old texture with its own size; only the new texture is a pixel
        // larger.
        EXPECT_EQ(plan->scroll.old_bitmap.width, 120u);
        EXPECT_EQ(plan->scroll.old_bitmap.height, 100u);
    }
}

// The texture keeps its sub-pixel phase: moves of 0 to 19 twips keep the old
// position, a move of -1 twip is a whole pixel back.
TEST(CacheScrollPlan, OffsetKeepsTheSubPixelPhase) {
    // The move is in twips, the offset in whole pixels, and the position is the old one plus 20
    // times the offset.
    struct Case {
        std::pair<int32_t, int32_t> move;
        std::pair<int64_t, int64_t> offset;
        std::pair<int32_t, int32_t> position;
    };
    // The offset is the move divided by 20 and rounded down, not towards zero. A move of -21 gives
    // -2, so the position goes from 13 to 13 - 40 = -27; a move of 59 gives 2, so it goes from 7
    // to 47 and the remaining 19 twips stay uncovered on one side. That remainder is why the new
    // texture needs its extra pixel.
    const std::vector<Case> cases = {
        {{0, 0}, {0, 0}, {7, 13}},       {{19, 19}, {0, 0}, {7, 13}},  {{-1, 0}, {-1, 0}, {-13, 13}},
        {{20, -21}, {1, -2}, {27, -27}}, {{59, 41}, {2, 2}, {47, 53}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.move.first << "," << c.move.second);
        // Only the sizes and the reach of this unmoved pan are used; the positions and covers are
        // replaced to start at (7, 13), which is not on a whole pixel.
        ScrollInputs in = panned(0, 0);
        in.old_position = {7, 13};
        in.position = {7 + c.move.first, 13 + c.move.second};
        in.old_covered = twips_rect(7, 2407, 13, 2013);
        in.covered =
            twips_rect(7 + c.move.first, 2407 + c.move.first, 13 + c.move.second, 2013 + c.move.second);
        const auto plan = scroll_cache_texture(in, null_texture(120, 100));
        ASSERT_TRUE(plan);
        EXPECT_EQ(plan->scroll.offset, c.offset);
        EXPECT_EQ(plan->position, c.position);
    }
}

// ---- drawing a scroll ----

struct ScrollScene {
    // The software backend really draws, and the forwarding wrapper around it lets a test refuse
    // chosen textures through refuse_texture.
    ForwardingRenderer renderer{std::make_unique<render_software::SoftwareRenderBackend>(
        render::ViewportDimensions{200, 200, 1.0}, render_software::BackendOptions{false, false, 1})};
    // The queue of textures to fill. The context points at it, so draw_cache_scroll and whole()
    // add to the same list and their order in it is the drawing order.
    std::vector<render::BitmapCacheEntry> entries;
    render::TransformStack stack;
    RenderContext context;
    DisplayObject object;
    BitmapCache cache;

    ScrollScene(gc::Mutation& mc, RenderRoot& root) {
        // The context keeps plain pointers to members of this same object, so a scene must stay
        // where it was built: a moved or copied one would still point into the old.
        context.renderer = &renderer;
        context.transform_stack = &stack;
        context.library = &*root.library;
        context.stage = root.stage;
        context.cache_draws = &entries;
        // Colour bands along both axes, so that a misplaced pixel shows.
        auto sprite = test::TestSprite::make(mc);
        // Each row is x, y, width, height and colour. The last rectangle spans x 115 to 135 and y
        // 90 to 120, so it lies across the old texture's corner at (120, 100), where the kept
        // pixels meet both strips.
        const std::vector<std::tuple<double, double, double, double, swf::Color>> rects = {
            {0, 0, 50, 100, swf::Color{255, 0, 0, 255}},   {50, 0, 57, 100, swf::Color{0, 255, 0, 255}},
            {107, 0, 93, 100, swf::Color{0, 0, 255, 255}}, {0, 37, 200, 9, swf::Color{255, 255, 0, 255}},
            {115, 90, 20, 30, swf::Color{0, 0, 0, 255}},
        };
        // Counts up with each rectangle, so later rows lie above earlier ones and the yellow and
        // black ones cover parts of the three bands.
        int32_t depth = 1;
        for (const auto& [x, y, w, h, color] : rects) {
            auto shared =
                std::make_shared<GraphicShared>(depth, CompactShape(test::rect_shape(x, y, w, h, color)));
            auto g = display_object::Graphic::from_shared(mc, shared);
            g->base().set_movie(mc, root.movie);
            test::put(mc, sprite, g, depth++);
        }
        // Makes the sprite reachable from the arena's root, not just from this scene.
        root.kept.push_back(sprite);
        object = sprite;
    }

    render::CommandList record(std::pair<int32_t, int32_t> position) {
        render::TransformStack inner_stack;
        render::Transform inner;
        // Shifting by the negative position puts the object's point at that position on the
        // texture's top left corner: for (60, 40), object pixel (3, 2) is drawn at texture pixel
        // (0, 0).
        inner.matrix = Matrix::translate(Twips(-position.first), Twips(-position.second));
        inner_stack.push(inner);
        // The nested context works on a stack of its own, so recording leaves the scene's stack
        // and command list as they were.
        RenderContext nested = context.nested(inner_stack);
        nested.is_offscreen = true;
        nested.in_between = nullptr;
        object->render_self(nested);
        return std::move(nested.commands);
    }

    // A whole redraw at `position` into a texture of its own.
    render::BitmapHandle whole(std::pair<int32_t, int32_t> position, uint32_t w, uint32_t h) {
        // The texture is still empty when the handle is returned; its pixels exist only after the
        // next submit(). Callers use this only while no texture is refused, since the result is
        // dereferenced at once.
        auto texture = *renderer.create_empty_texture(w, h);
        entries.push_back(
            render::BitmapCacheEntry{record(position), {}, texture, {0.0, 0.0}, {0, 0, 0, 0}, 0});
        return texture;
    }
    void submit() {
        // The main command list is empty, so a submit only fills cache textures. The queue is
        // handed over whole, and later checks count on it starting empty for the next batch.
        renderer.submit_frame(render::Color{0, 0, 0, 255}, render::CommandList(), std::move(entries));
    }
};

ScrollDrawing drawing_for(const ScrollPlan& plan, bool may_create = true) {
    // Size, position and region come from the plan, so the drawing covers the same pixels its
    // strips were worked out for. With may_create false the scroll has to manage without a new
    // texture.
    return ScrollDrawing{plan.texture_width,
                         plan.texture_height,
                         plan.position,
                         render::Transform::identity(),
                         {},
                         CacheRegion{0, 0, plan.region_width, plan.region_height},
                         1.0f,
                         std::nullopt,
                         may_create};
}

TEST(CacheScrollDraw, ScrolledTextureEqualsAWholeRedraw) {
    auto arena = make_render_arena();
    arena.mutate([](gc::Mutation& mc, RenderRoot& root) {
        ScrollScene s(mc, root);
        // The old texture, drawn whole at position 0.
        auto old = s.cache.texture_for(s.renderer, 120, 100, false, true);
        ASSERT_TRUE(old);
        // The old texture needs real pixels before the scroll, because most of the new one is
        // copied from it.
        s.entries.push_back(
            render::BitmapCacheEntry{s.record({0, 0}), {}, old->handle, {0.0, 0.0}, {0, 0, 0, 0}, 0});
        s.submit();

        const auto plan = scroll_cache_texture(panned(60, 40), *old);
        ASSERT_TRUE(plan);
        auto logger = vindle::logger("cache_redraw");
        const auto level = logger->level();
        // The message is at debug level, so the level is raised for this one call and put back
        // before the next assertion can leave the test.
        logger->set_level(spdlog::level::debug);
        render::rtest::LogCapture log("cache_redraw");
        const auto scrolled =
            draw_cache_scroll(plan->scroll, s.object, s.cache, s.context, drawing_for(*plan));
        logger->set_level(level);
        ASSERT_TRUE(scrolled);
        // The new texture has 121 x 101 = 12221 pixels. The kept part is 117 x 98 = 11466 and the
        // strips are 121 x 3 = 363 and 4 x 98 = 392, which gives 755 and fills the rest without
        // overlap.
        EXPECT_EQ(log.text(),
                  "debug Cache scrolled by (3, 2) px: 121x101 px, kept 11466 px, 2 strips of 755 px\n");
        // A scroll draws into another texture, as the old one is being read; the slot then holds
        // the new one, with no key under which it could be shared.
        EXPECT_NE(scrolled->handle, old->handle);
        EXPECT_EQ(scrolled->width, 121u);
        EXPECT_EQ(scrolled->height, 101u);
        EXPECT_EQ(s.cache.slot->texture, scrolled->handle);
        EXPECT_FALSE(s.cache.slot->held);
        EXPECT_EQ(s.cache.redrawn_frame, s.context.library->frame_counter);
        // Two strip textures, then the new texture drawing the old one and the strips.
        ASSERT_EQ(s.entries.size(), 3u);
        EXPECT_EQ(test::kinds(s.entries[2].commands), "Bitmap Bitmap Bitmap");
        // The slot remembers which queued entry fills its texture: the last of the three.
        EXPECT_EQ(s.cache.slot->entry_index, 2u);
        const auto& moved = std::get<render::RenderBitmap>(s.entries[2].commands.commands[0].value);
        EXPECT_EQ(moved.bitmap, old->handle);
        // The part read from the old texture starts at (3, 2) and is 117 x 98, so it ends exactly
        // at the old corner (120, 100). Snapping and no smoothing keep this a plain copy of
        // pixels, which the exact comparison below depends on.
        EXPECT_EQ(moved.region, render::PixelRegion::for_region(3, 2, 117, 98));
        EXPECT_EQ(moved.pixel_snapping, render::PixelSnapping::Always);
        EXPECT_FALSE(moved.smoothing);

        // Drawn at the plan's position and size, so both textures have the same sub-pixel phase
        // and must agree in every pixel. It is queued behind the scroll's entries and filled by
        // the same submit.
        const render::BitmapHandle reference = s.whole(plan->position, 121, 101);
        s.submit();
        const auto diff = render::testing::compare_textures(s.renderer, scrolled->handle, reference,
                                                            render::PixelRegion::for_whole_size(121, 101));
        ASSERT_TRUE(diff);
        // The comparison gives the number of differing pixels first and the largest difference
        // second.
        EXPECT_EQ(diff->first, 0u) << "largest difference " << int(diff->second);
        // The comparison sees what a misplaced copy would show.
        const render::BitmapHandle shifted = s.whole({80, 40}, 121, 101);
        s.submit();
        EXPECT_GT(render::testing::compare_textures(s.renderer, scrolled->handle, shifted,
                                                    render::PixelRegion::for_whole_size(121, 101))
                      ->first,
                  0u);
    });
}

TEST(CacheScrollDraw, AbandonedWhenATextureCannotBeMade) {
    auto arena = make_render_arena();
    arena.mutate([](gc::Mutation& mc, RenderRoot& root) {
        struct Case {
            const char* name;
            // Returns true for a size that is to be refused; a null function marks the row that
            // forbids a new texture through may_create instead.
            std::function<bool(uint32_t, uint32_t)> refuse;
            bool old_texture_kept;
        };
        // For this plan the strips draw 121 x 3 and 6 x 101, so each has a side below 10 and the
        // first rule hits them but not the 121 x 101 texture. The second rule hits only that one.
        const std::vector<Case> cases = {
            {"a strip texture", [](uint32_t w, uint32_t h) { return w < 10 || h < 10; }, true},
            {"the new texture", [](uint32_t w, uint32_t h) { return w > 120 && h > 100; }, false},
            {"no new texture may be made", nullptr, false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ScrollScene s(mc, root);
            auto old = s.cache.texture_for(s.renderer, 120, 100, false, true);
            ASSERT_TRUE(old);
            const auto plan = scroll_cache_texture(panned(60, 0), *old);
            ASSERT_TRUE(plan);
            // Set after the old texture is made, so that only textures asked for by the scroll can
            // be refused.
            s.renderer.refuse_texture = c.refuse;
            const bool may_create = c.refuse != nullptr;
            EXPECT_FALSE(draw_cache_scroll(plan->scroll, s.object, s.cache, s.context,
                                           drawing_for(*plan, may_create)));
            // The strip textures are made first, so a refusal there leaves the slot untouched. By
            // the time the new texture is wanted, the slot has given up the old one, and a failure
            // leaves it empty for a whole redraw.
            EXPECT_EQ(s.cache.slot->texture.has_value(), c.old_texture_kept);
        }
    });
}

// A cache holding a slot shared with another object leaves that slot (and its
// texture) to the other holder and scrolls into a slot of its own.
TEST(CacheScrollDraw, SharedSlotIsLeftToItsOtherHolders) {
    auto arena = make_render_arena();
    arena.mutate([](gc::Mutation& mc, RenderRoot& root) {
        ScrollScene s(mc, root);
        auto old = s.cache.texture_for(s.renderer, 120, 100, false, true);
        ASSERT_TRUE(old);
        // A second reference to the slot is all that makes it shared; it stands in for the other
        // object's cache.
        const std::shared_ptr<CacheSlot> other_holder = s.cache.slot;
        const auto plan = scroll_cache_texture(panned(60, 0), *old);
        ASSERT_TRUE(plan);
        const auto scrolled =
            draw_cache_scroll(plan->scroll, s.object, s.cache, s.context, drawing_for(*plan));
        ASSERT_TRUE(scrolled);
        // Replacing the texture inside the shared slot would change what the other holder draws,
        // so the cache must have switched to a different slot while the old one still has its
        // texture.
        EXPECT_NE(s.cache.slot, other_holder);
        EXPECT_EQ(other_holder->texture, old->handle);
    });
}

}  // namespace
}  // namespace vindle
