// Own content: library shapes through the four-slot tessellation cache, morph
// frames, bitmaps and the colour blend of in-between frames.

#include <gtest/gtest.h>

#include "core/display_object/bitmap.hpp"
#include "core/display_object/morph_shape.hpp"
#include "core/render/interpolation.hpp"
#include "core/render/nine_slice.hpp"
#include "core/render/render_base.hpp"
#include "core/tests/render/test_util.hpp"

namespace vindle {
namespace {

using test::Frame;
using test::kinds;
using test::make_render_arena;
using test::movie_rect;
using test::RecordingRenderer;
using test::RenderRoot;

// Entries come in use order with the least recently used first, so comparing the whole vector
// checks both which scales are cached and which slot would be evicted next.
std::vector<float> slot_scales(const display_object::Graphic& g) {
    std::vector<float> out;
    for (const auto& e : g.shared()->tessellations.entries()) out.push_back(e.scale);
    return out;
}

TEST(RenderShape, TessellationSlotsServeAFactorOfTwo) {
    struct Case {
        std::vector<float> preset;  // slots put in place before drawing
        std::vector<float> draws;
        size_t registrations;
        std::vector<float> slots;  // scales in use order after the draws
    };
    // The last row shows that a hit refreshes a slot. After four draws the order is 1, 3, 9, 27;
    // drawing at 1 again makes it 3, 9, 27, 1, so 81 evicts 3 instead of 1. In the first row the
    // reused slot keeps its scale 1.0 and does not take on the scale it was drawn at.
    const Case cases[] = {
        {{}, {1.0f, 2.0f, 0.5f}, 1, {1.0f}},    // exactly twice and half reuse the slot
        {{}, {1.0f, 2.01f}, 2, {1.0f, 2.01f}},  // just above twice registers again
        // Ratios 1.5 and 0.5 are equally far from 1: the earlier slot wins and moves last.
        {{1.0f, 3.0f}, {1.5f}, 0, {3.0f, 1.0f}},
        // The closer ratio wins: 1.1 / 1.2 is nearer 1 than 1.1 / 1.0.
        {{1.2f, 1.0f}, {1.1f}, 0, {1.0f, 1.2f}},
        // A fifth band evicts the least recently used slot.
        {{}, {1.0f, 3.0f, 9.0f, 27.0f, 81.0f}, 5, {3.0f, 9.0f, 27.0f, 81.0f}},
        {{}, {1.0f, 3.0f, 9.0f, 27.0f, 1.0f, 81.0f}, 5, {9.0f, 27.0f, 1.0f, 81.0f}},
    };
    for (const Case& c : cases) {
        // A new arena and renderer per case, so no slot or registration carries over from the row
        // before.
        auto arena = make_render_arena();
        arena.mutate([&](gc::Mutation& mc, RenderRoot& root) {
            RecordingRenderer renderer;
            Frame f(renderer, root);
            auto g = movie_rect(mc, root, 0, 0, 1, 1);
            // Preset handles go straight into the cache and never pass through the renderer, so
            // the registration count below covers only draws that found no usable slot. Insertion
            // order sets the starting use order.
            for (float s : c.preset)
                g->shared()->tessellations.insert(s, render::ShapeHandle::make<test::RecShapeImpl>());
            for (float s : c.draws) {
                // The tessellation scale is taken from the object's matrix, so a uniform scale of
                // s asks the cache for exactly s.
                g->base().transform.matrix = Matrix::scale(s, s);
                EXPECT_EQ(kinds(f.draw(g)), "Shape");
            }
            EXPECT_EQ(renderer.registrations.size(), c.registrations);
            EXPECT_EQ(slot_scales(*g), c.slots);
        });
    }
}

TEST(RenderShape, HandlesThatNeedRemakingOrMissBitmaps) {
    auto arena = make_render_arena();
    arena.mutate([](gc::Mutation& mc, RenderRoot& root) {
        RecordingRenderer renderer;
        Frame f(renderer, root);
        auto g = movie_rect(mc, root, 0, 0, 1, 1);
        // 4 is more than twice 1, so the second draw cannot use the first slot and the cache ends
        // up with two.
        for (float s : {1.0f, 4.0f}) {
            g->base().transform.matrix = Matrix::scale(s, s);
            f.draw(g);
        }
        // An assertion that stops the test here, because the next step indexes the first
        // registration.
        ASSERT_EQ(renderer.registrations.size(), 2u);
        // One slot needing remaking empties the cache: registered again at the current scale.
        renderer.registrations[0].impl->remake = true;
        // The slot at 4.0 would match this draw exactly, and the flagged handle is the one at 1.0.
        // A third registration therefore shows that one stale handle discards its neighbours too,
        // not just itself.
        g->base().transform.matrix = Matrix::scale(4.0f, 4.0f);
        f.draw(g);
        ASSERT_EQ(renderer.registrations.size(), 3u);
        EXPECT_EQ(slot_scales(*g), std::vector<float>{4.0f});

        // A handle missing bitmaps is drawn but not cached: the next draw registers again.
        renderer.missing_bitmaps_next = true;
        // 16 is four times the cached 4.0, so that slot cannot serve it. The renderer's flag stays
        // set, so both draws get an incomplete handle and each registers: 3 + 2 = 5, with the
        // cache left as it was.
        g->base().transform.matrix = Matrix::scale(16.0f, 16.0f);
        EXPECT_EQ(kinds(f.draw(g)), "Shape");
        EXPECT_EQ(kinds(f.draw(g)), "Shape");
        EXPECT_EQ(renderer.registrations.size(), 5u);
        EXPECT_EQ(slot_scales(*g), std::vector<float>{4.0f});
    });
}

TEST(RenderShape, ShapesWithoutRecordsAreNeverRegistered) {
    auto arena = make_render_arena();
    arena.mutate([](gc::Mutation& mc, RenderRoot& root) {
        RecordingRenderer renderer;
        Frame f(renderer, root);
        // An empty graphic has a movie but no shape records, so drawing must stop before the
        // renderer is asked for a handle.
        auto g = display_object::Graphic::empty(mc);
        g->base().set_movie(mc, root.movie);
        EXPECT_EQ(kinds(f.draw(g)), "");
        EXPECT_TRUE(renderer.registrations.empty());
    });
}

TEST(RenderShape, ScriptDrawingsRegisterOncePerChange) {
    auto arena = make_render_arena();
    arena.mutate([](gc::Mutation& mc, RenderRoot& root) {
        RecordingRenderer renderer;
        Frame f(renderer, root);
        auto g = display_object::Graphic::empty(mc);
        g->base().set_movie(mc, root.movie);
        // The reference stays in use across the draws below, so each later command changes the
        // same drawing that was just rendered.
        Drawing& d = g->drawing_mut();
        d.new_fill(swf::FillStyle(swf::Color{255, 0, 0, 255}));
        d.draw_command(render::LineTo{{Twips(200), Twips(0)}});
        d.draw_command(render::LineTo{{Twips(200), Twips(200)}});
        EXPECT_EQ(kinds(f.draw(g)), "Shape");
        EXPECT_EQ(kinds(f.draw(g)), "Shape");
        // The second draw reuses the handle of the first, because no command was added in between.
        EXPECT_EQ(renderer.registrations.size(), 1u);
        // One more line makes the stored handle out of date, so the next draw registers the longer
        // path and the count goes from 1 to 2.
        d.draw_command(render::LineTo{{Twips(0), Twips(200)}});
        EXPECT_EQ(kinds(f.draw(g)), "Shape");
        EXPECT_EQ(renderer.registrations.size(), 2u);
        // Cleared: nothing to draw.
        d.clear();
        EXPECT_EQ(kinds(f.draw(g)), "");
    });
}

TEST(RenderShape, MorphFramesKeepTheirHandle) {
    auto arena = make_render_arena();
    arena.mutate([](gc::Mutation& mc, RenderRoot& root) {
        RecordingRenderer renderer;
        Frame f(renderer, root);
        swf::DefineMorphShape def;
        const swf::Shape start = test::rect_shape(0, 0, 10, 10);
        const swf::Shape end = test::rect_shape(0, 0, 20, 20);
        def.start.shape_bounds = start.shape_bounds;
        def.end.shape_bounds = end.shape_bounds;
        def.start.shape = start.shape;
        def.end.shape = end.shape;
        // Start and end each carry one fill style, so the in-between frame has a pair of colours
        // to blend.
        def.start.fill_styles.push_back(swf::FillStyle(swf::Color{255, 0, 0, 255}));
        def.end.fill_styles.push_back(swf::FillStyle(swf::Color{0, 0, 255, 255}));
        auto shared = std::make_shared<MorphShapeShared>(3, def);
        auto morph = display_object::MorphShape::from_shared(mc, shared);
        morph->base().set_movie(mc, root.movie);
        // The ratio runs from 0 to 65535, so 32768 is about halfway and the frame must be built
        // from both shapes.
        morph->set_ratio(32768);
        EXPECT_EQ(kinds(f.draw(morph)), "Shape");
        EXPECT_EQ(kinds(f.draw(morph)), "Shape");
        // The handle belongs to the frame of this ratio, so drawing twice at the same ratio
        // registers once.
        ASSERT_EQ(renderer.registrations.size(), 1u);
        EXPECT_EQ(renderer.registrations[0].scale, 0.0f);  // registered without a scale
        // A handle that needs remaking is replaced in the frame.
        renderer.registrations[0].impl->remake = true;
        f.draw(morph);
        EXPECT_EQ(renderer.registrations.size(), 2u);
        // Another ratio is another frame.
        morph->set_ratio(0);
        // The handle for ratio 32768 is still usable, yet it must not be drawn for ratio 0, whose
        // outline and colour differ. Hence the third registration.
        f.draw(morph);
        EXPECT_EQ(renderer.registrations.size(), 3u);
    });
}

TEST(RenderShape, BitmapsDrawTheirWholeRegion) {
    auto arena = make_render_arena();
    arena.mutate([](gc::Mutation& mc, RenderRoot& root) {
        RecordingRenderer renderer;
        Frame f(renderer, root);
        auto bmp = display_object::Bitmap::create(mc, 0, 4, 3, true);
        // Without bitmap data the object gives no command at all, not an empty bitmap command.
        EXPECT_EQ(kinds(f.draw(bmp)), "");  // no pixels yet
        bmp->set_bitmap_data(mc, bitmap::BitmapData::create(mc, 4, 3, true, 0));
        bmp->set_pixel_snapping(PixelSnapping::Never);
        // The list is kept in a local because the reference taken from it below points into its
        // commands.
        const render::CommandList list = f.draw(bmp);
        // This must hold before the first command is read as a bitmap, since std::get throws on
        // another kind.
        ASSERT_EQ(kinds(list), "Bitmap");
        const auto& b = std::get<render::RenderBitmap>(list.commands[0].value);
        EXPECT_TRUE(b.smoothing);
        EXPECT_EQ(b.pixel_snapping, render::PixelSnapping::Never);
        EXPECT_EQ(b.region, render::PixelRegion::for_whole_size(4, 3));
    });
}

TEST(Interpolation, ColourTransformsBlendPerChannel) {
    swf::ColorTransform from;
    swf::ColorTransform to;
    to.a_multiply = swf::Fixed8(0);
    to.r_add = 101;
    // Multipliers are 8.8 fixed point with 256 as one. Alpha goes from 256 to 0, giving 128
    // halfway, while green is 256 at both ends and stays there.
    const auto half = interpolate_color_transform(from, to, 0.5f);
    EXPECT_EQ(half.a_multiply.get(), 128);
    EXPECT_EQ(half.r_add, 51);  // 50.5 rounds away from zero
    EXPECT_EQ(half.g_multiply.get(), 256);
    EXPECT_EQ(interpolate_color_transform(from, to, 0.0f), from);
    EXPECT_EQ(interpolate_color_transform(from, to, 1.0f), to);
    // Factors below zero are clamped to the start. Without the clamp, -1 would extrapolate the red
    // offset to -101.
    EXPECT_EQ(interpolate_color_transform(from, to, -1.0f), from);
    swf::ColorTransform neg;
    neg.r_add = -101;
    // The negative half rounds away from zero as well: -50.5 becomes -51, where rounding up would
    // give -50.
    EXPECT_EQ(interpolate_color_transform(swf::ColorTransform{}, neg, 0.5f).r_add, -51);
}

}  // namespace
}  // namespace vindle
