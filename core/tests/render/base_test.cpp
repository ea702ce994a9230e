// Per-object rendering: what `render_base` records for small display trees.

#include <gtest/gtest.h>

#include "core/display_object/bitmap.hpp"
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

// Makes a blur of the same size both ways. Fixed16 holds 65536ths, so 10 pixels are stored as
// 655360.
render::Filter render_base_blur(float px) {
    swf::BlurFilter b;
    b.blur_x = swf::Fixed16{static_cast<int32_t>(px * 65536)};
    b.blur_y = swf::Fixed16{static_cast<int32_t>(px * 65536)};
    b.flags.bits = 1 << 3;  // one pass
    return render::Filter::make<render::FilterKind::BlurFilter>(b);
}

TEST(RenderBase, ShapesUnderAClipCarryTheCombinedTransform) {
    auto arena = make_render_arena();
    arena.mutate([](gc::Mutation& mc, RenderRoot& root) {
        RecordingRenderer renderer;
        Frame f(renderer, root);
        auto clip = test::TestSprite::make(mc, Matrix::translate(Twips(200), Twips(100)));
        auto shape = movie_rect(mc, root, 0, 0, 10, 10);
        shape->base().transform.matrix = Matrix{2.0f, 0.0f, 0.0f, 2.0f, Twips(20), Twips(0)};
        shape->base().transform.color_transform.a_multiply = swf::Fixed8(128);
        put(mc, clip, shape, 1);
        put(mc, root.stage, clip, 0);
        const render::CommandList list = f.draw(root.stage);
        ASSERT_EQ(kinds(list), "Shape");
        const auto& s = std::get<render::RenderShape>(list.commands[0].value);
        // The clip only translates, so the scale stays 2 and the offsets add up: 200 + 20 = 220
        // and 100 + 0 = 100 twips.
        EXPECT_EQ(s.transform.matrix, (Matrix{2.0f, 0.0f, 0.0f, 2.0f, Twips(220), Twips(100)}));
        EXPECT_EQ(s.transform.color_transform.a_multiply.get(), 128);
        // Each transform pushed while drawing has been popped again, which leaves only the bottom
        // entry.
        EXPECT_EQ(f.stack.depth(), 1u);
        // One registration, at the drawing scale 2.
        ASSERT_EQ(renderer.registrations.size(), 1u);
        EXPECT_FLOAT_EQ(renderer.registrations[0].scale, 2.0f);
    });
}

TEST(RenderBase, AMaskIsNotDrawnAsContentAndLeavesTheStackAlone) {
    auto arena = make_render_arena();
    arena.mutate([](gc::Mutation& mc, RenderRoot& root) {
        RecordingRenderer renderer;
        Frame f(renderer, root);
        auto masked = movie_rect(mc, root, 0, 0, 10, 10);
        auto mask = movie_rect(mc, root, 0, 0, 5, 5);
        // The link is set from both ends: the masked object knows its masker, and the mask knows
        // what it masks.
        masked->set_masker(mc, mask);
        mask->set_maskee(mc, masked);
        const size_t before = f.stack.depth();
        EXPECT_EQ(kinds(f.draw(mask)), "");
        EXPECT_EQ(f.stack.depth(), before);
        // Without skip_if_mask it is drawn.
        f.context.commands = render::CommandList();
        // The first option switches off the skipping of masks. The list was emptied just before,
        // so it holds this drawing alone.
        render_base(mask, f.context, RenderOptions{false, true, true});
        EXPECT_EQ(kinds(f.context.commands), "Shape");
    });
}

TEST(RenderBase, BlendModesGatherTheirDrawing) {
    struct Case {
        BlendMode mode;
        bool has_content;
        bool background;
        uint32_t maskers;
        std::string expected;
    };
    // The first row shows that an object without content records no empty blend. With a
    // background, the rectangle comes before the shape and inside the blend, so both are blended
    // as one picture. One mask in progress still allows the blend, two drop it. Normal needs no
    // wrapper, so its commands stay in the outer list.
    const Case cases[] = {
        {BlendMode::Multiply, false, false, 0, ""},
        {BlendMode::Multiply, true, false, 0, "Blend[Shape]"},
        {BlendMode::Multiply, true, true, 0, "Blend[Rect Shape]"},
        {BlendMode::Screen, true, false, 1, "Blend[Shape]"},
        // Two masks in progress: neither the blend nor its content is recorded.
        {BlendMode::Multiply, true, false, 2, ""},
        {BlendMode::Normal, true, true, 0, "Rect Shape"},
    };
    for (const Case& c : cases) {
        auto arena = make_render_arena();
        arena.mutate([&](gc::Mutation& mc, RenderRoot& root) {
            RecordingRenderer renderer;
            Frame f(renderer, root);
            auto clip = test::TestSprite::make(mc);
            clip->base().set_movie(mc, root.movie);
            if (c.has_content) put(mc, clip, movie_rect(mc, root, 0, 0, 10, 10), 1);
            // The alpha of 10 is there to be overridden: the check below expects 255.
            if (c.background) clip->set_opaque_background(swf::Color{0, 0, 255, 10});
            clip->set_blend_mode(c.mode);
            // Set by hand to stand for drawing inside that many masks, without building any.
            f.context.commands.maskers_in_progress = c.maskers;
            render_base(clip, f.context, RenderOptions::all());
            EXPECT_EQ(kinds(f.context.commands), c.expected) << static_cast<int>(c.mode) << " " << c.maskers;
            if (c.expected == "Blend[Shape]") {
                const auto& b = std::get<render::Blend>(f.context.commands.commands[0].value);
                // A mode that is not built in reads as Normal here. The rows that get this far use
                // Multiply and Screen, so that fallback fails the comparison.
                EXPECT_EQ(b.mode.as_builtin() ? *b.mode.as_builtin() : swf::BlendMode::Normal,
                          blend_mode_to_swf(c.mode));
                // The 10-pixel square is 200 twips on each side, at 20 twips a pixel.
                EXPECT_EQ(b.bounds, (TwipsRect{Twips(0), Twips(200), Twips(0), Twips(200)}));
            }
            if (c.background && c.maskers == 0) {
                // For Normal the rectangle lies in the outer list, for other modes inside the
                // blend's own list.
                const render::CommandList& inner =
                    c.mode == BlendMode::Normal
                        ? f.context.commands
                        : std::get<render::Blend>(f.context.commands.commands[0].value).commands;
                const auto& r = std::get<render::DrawRect>(inner.commands[0].value);
                EXPECT_EQ(r.color, (swf::Color{0, 0, 255, 255}));  // alpha forced opaque
                // The matrix stretches a unit square to the object's 10 x 10 pixels.
                EXPECT_EQ(r.matrix, (Matrix{10.0f, 0.0f, 0.0f, 10.0f, Twips(0), Twips(0)}));
            }
        });
    }
}

TEST(RenderBase, AShaderBlendWithoutShaderIsNormal) {
    auto arena = make_render_arena();
    arena.mutate([](gc::Mutation& mc, RenderRoot& root) {
        RecordingRenderer renderer;
        Frame f(renderer, root);
        auto shape = movie_rect(mc, root, 0, 0, 10, 10);
        shape->set_blend_mode(BlendMode::Shader);
        const render::CommandList list = f.draw(shape);
        // The blend wrapper stays and only its mode falls back to Normal, unlike an object set to
        // BlendMode::Normal, whose commands are recorded without a wrapper.
        ASSERT_EQ(kinds(list), "Blend[Shape]");
        const auto& b = std::get<render::Blend>(list.commands[0].value);
        ASSERT_TRUE(b.mode.as_builtin());
        EXPECT_EQ(*b.mode.as_builtin(), swf::BlendMode::Normal);
    });
}

TEST(RenderBase, WithoutCachesAFilteredObjectIsDrawnPlainOnScreen) {
    auto arena = make_render_arena();
    arena.mutate([](gc::Mutation& mc, RenderRoot& root) {
        RecordingRenderer renderer;
        Frame f(renderer, root);
        auto shape = movie_rect(mc, root, 0, 0, 10, 10);
        shape->set_filters({render_base_blur(10)});
        EXPECT_EQ(kinds(f.draw(shape)), "Shape");
        // The filter is really left out, not applied elsewhere: no texture was created for it.
        EXPECT_TRUE(renderer.textures.empty());
    });
}

TEST(RenderBase, OpaqueBackgroundLiesOutsideTheScrollWindow) {
    auto arena = make_render_arena();
    arena.mutate([](gc::Mutation& mc, RenderRoot& root) {
        RecordingRenderer renderer;
        Frame f(renderer, root);
        auto clip = test::TestSprite::make(mc);
        put(mc, clip, movie_rect(mc, root, 0, 0, 10, 10), 1);
        clip->set_opaque_background(swf::Color{1, 2, 3, 255});
        // 100 twips are 5 pixels, so the window shows a quarter of the 10-pixel square.
        clip->set_scroll_rect(TwipsRect{Twips(0), Twips(100), Twips(0), Twips(100)});
        // The first Rect is the background, recorded before the window's mask begins. The Rect
        // between Push and Activate draws the window into the mask, and the one between Deactivate
        // and Pop takes it out again. Only the shape is clipped.
        EXPECT_EQ(kinds(f.draw(clip)), "Rect Push Rect Activate Shape Deactivate Rect Pop");
    });
}

// BitmapData.draw of a 3000-pixel object with a 10-pixel blur into 100 x 100.
TEST(RenderFilteredForDraw, LargeFilteredObjectsByVersion) {
    struct Case {
        uint8_t version;
        bool convolution;
        double width;
        std::string expected;
        // Expected size of the first texture, read only in the rows that give a Bitmap.
        std::pair<uint32_t, uint32_t> size;
    };
    // The height is 3000 in each row, and the version and the filters decide the outcome. In the
    // last row the convolution rules out clipping to the target, so the texture takes the whole
    // object plus the blur's reach on both sides: 3000 + 2 * 10 = 3020.
    const Case cases[] = {
        {9, false, 3000, "Shape", {0, 0}},  // 3000 > 2880: no filters
        // Reach 10: the span -12..112 of the target widened to 64-pixel steps: 128.
        {13, false, 3000, "Bitmap", {128, 128}},
        // Never clipped: 9000 pixels wide is more than 8191 allows.
        {13, true, 9000, "Shape", {0, 0}},
        {13, true, 3000, "Bitmap", {3020, 3020}},
    };
    for (const Case& c : cases) {
        auto arena = make_render_arena(c.version);
        arena.mutate([&](gc::Mutation& mc, RenderRoot& root) {
            RecordingRenderer renderer;
            Frame f(renderer, root);
            f.context.is_offscreen = true;
            // The target's size is what the clipped row is cut down to, so its texture is 128
            // pixels wide and not 3020.
            f.context.draw_target_size = std::make_pair(100u, 100u);
            auto shape = movie_rect(mc, root, 0, 0, c.width, 3000);
            std::vector<render::Filter> filters{render_base_blur(10)};
            if (c.convolution) {
                swf::ConvolutionFilter cf;
                // A 1 x 1 matrix doubles each pixel without looking at its neighbours, so it adds
                // no reach and the size still comes from the blur alone.
                cf.num_matrix_rows = 1;
                cf.num_matrix_cols = 1;
                cf.matrix = {2.0f};
                cf.divisor = 1.0f;
                filters.push_back(render::Filter::make<render::FilterKind::ConvolutionFilter>(cf));
            }
            shape->set_filters(filters);
            const render::CommandList list = f.draw(shape);
            EXPECT_EQ(kinds(list), c.expected) << int(c.version);
            if (c.expected == "Bitmap") {
                // ASSERT guards the index on the next line.
                ASSERT_EQ(renderer.textures.size(), 2u);
                EXPECT_EQ(renderer.textures[0], c.size);
                EXPECT_EQ(renderer.offscreen_renders, 1);
                // Each filter is applied once, while the object itself is rendered offscreen a
                // single time however many filters it has.
                EXPECT_EQ(renderer.filters_applied, c.convolution ? 2 : 1);
                const auto& b = std::get<render::RenderBitmap>(list.commands[0].value);
                EXPECT_TRUE(b.smoothing);
                EXPECT_EQ(b.pixel_snapping, render::PixelSnapping::Never);
                // The bitmap shows the whole texture, including the margin the blur needs.
                EXPECT_EQ(b.region, render::PixelRegion::for_whole_size(c.size.first, c.size.second));
                EXPECT_TRUE(CLIPPED_NOTE.load());
            }
        });
    }
}

}  // namespace
}  // namespace vindle
