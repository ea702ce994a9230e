// The strip drawing layer's masks: vector masks clip to the union of their
// fill outlines (nested masks to the intersection), alpha masks weight by the
// mask's alpha; the clip-rectangle stack follows the masks.

#include <gtest/gtest.h>

#include "render/software/tests/strip_fixtures.hpp"

namespace vindle::render_software::test {
namespace {

// The masked content is drawn in green and the mask shapes in red, so a red byte in a result would
// mean that mask content had been painted.
constexpr swf::Color STRIP_MASKS_RED{255, 0, 0, 255};
constexpr swf::Color STRIP_MASKS_GREEN{0, 255, 0, 255};

// The colour counts only if the square is painted; as vector mask content it contributes nothing
// but its outline.
render::ShapeHandle square(float x0, float y0, float x1, float y1, swf::Color c = STRIP_MASKS_RED) {
    return make_shape({fill_item(rect_path(x0, y0, x1, y1), c)});
}

// PushMask, mask content, ActivateMask, masked content, DeactivateMask, mask content, PopMask.
void masked(render::CommandList& list, const std::function<void(render::CommandList&)>& mask,
            const std::function<void(render::CommandList&)>& content) {
    // The mask content is issued twice, before ActivateMask to gather the mask and again between
    // DeactivateMask and PopMask. Only the first run may have an effect.
    list.commands.push_back(render::PushMask{});
    mask(list);
    list.commands.push_back(render::ActivateMask{});
    content(list);
    list.commands.push_back(render::DeactivateMask{});
    // If this second run painted, its red squares would cover the green content, which the exact
    // colour check in the first test would catch.
    mask(list);
    list.commands.push_back(render::PopMask{});
}

// Pixels are four bytes in the order red, green, blue, alpha, so index 3 is the alpha; w is the
// row width in pixels.
uint8_t alpha_at(const std::vector<uint8_t>& px, uint32_t w, uint32_t x, uint32_t y) {
    return pixel(px, w, x, y)[3];
}

TEST(StripMasks, VectorMaskClipsToTheUnionOfItsFills) {
    render::CommandList list;
    masked(
        list,
        [](render::CommandList& l) {
            // Two overlapping squares (same direction) unite; a stroke and a hairline add nothing.
            l.render_shape(square(2, 2, 10, 10), transform(translate(0, 0)));
            // The squares share 8 to 10 on both axes, and their common bounds run from 2 to 16.
            l.render_shape(square(8, 8, 16, 16), transform(translate(0, 0)));
            l.render_shape(make_shape({stroke_item(open_polyline({{20, 0}, {20, 32}}), STRIP_MASKS_RED, 6)}),
                           transform(translate(0, 0)));
            // The hairline lies along y = 24 over the full width, clear of both squares, so the
            // sample at (5, 24) can be reached by nothing else.
            l.draw_line(STRIP_MASKS_RED, matrix(32, 0, 0, 32, 0, 24));
        },
        [](render::CommandList& l) { l.draw_rect(STRIP_MASKS_GREEN, matrix(32, 0, 0, 32, 0, 0)); });
    const auto px = draw(std::move(list), 32, 32);
    // The three opaque samples lie in the first square only, in both, and in the second only. (14,
    // 4) is inside the common bounds but in neither square, so clipping to the bounds alone would
    // fail there.
    EXPECT_EQ(alpha_at(px, 32, 5, 5), 255);
    // Covered by both squares: with an even-odd rule the two layers would cancel and give 0 here.
    EXPECT_EQ(alpha_at(px, 32, 9, 9), 255);
    EXPECT_EQ(alpha_at(px, 32, 14, 14), 255);
    EXPECT_EQ(alpha_at(px, 32, 14, 4), 0);
    EXPECT_EQ(alpha_at(px, 32, 20, 20), 0);  // under the stroke
    EXPECT_EQ(alpha_at(px, 32, 5, 24), 0);   // under the hairline
    EXPECT_EQ(pixel(px, 32, 5, 5), (std::array<uint8_t, 4>{0, 255, 0, 255}));
}

TEST(StripMasks, OppositeWindingsCancel) {
    // The second square runs the other way round: where both overlap, the windings cancel.
    const Path cw = rect_path(2, 2, 12, 12);
    const Path ccw = polygon({{8, 8}, {8, 18}, {18, 18}, {18, 8}});
    render::CommandList list;
    masked(
        list,
        [&](render::CommandList& l) {
            // Both fills belong to one shape here, and their outlines still add up in the same
            // mask.
            l.render_shape(make_shape({fill_item(cw, STRIP_MASKS_RED), fill_item(ccw, STRIP_MASKS_RED)}),
                           transform(translate(0, 0)));
        },
        [](render::CommandList& l) { l.draw_rect(STRIP_MASKS_GREEN, matrix(32, 0, 0, 32, 0, 0)); });
    const auto px = draw(std::move(list), 32, 32);
    EXPECT_EQ(alpha_at(px, 32, 4, 4), 255);
    // The overlap runs from 8 to 12, where +1 and -1 sum to a winding of 0. The other two samples
    // each lie in one square, with a winding of +1 or -1, and stay visible.
    EXPECT_EQ(alpha_at(px, 32, 10, 10), 0);
    EXPECT_EQ(alpha_at(px, 32, 15, 15), 255);
}

TEST(StripMasks, BitmapsAndRectanglesMaskTheirWholeRectangle) {
    // All sixteen pixels are fully transparent, so a mask that looked at the bitmap's alpha would
    // hide everything.
    auto transparent = make_test_bitmap(4, 4, std::vector<uint32_t>(16, 0));
    render::CommandList list;
    masked(
        list,
        [&](render::CommandList& l) {
            // The 4 by 4 bitmap moved by (2, 2) covers 2 to 6 on both axes, and the rectangle
            // after it covers 20 to 23.
            l.render_bitmap(handle_of(transparent), transform(translate(2, 2)), false,
                            render::PixelSnapping::Never, render::PixelRegion::for_whole_size(4, 4));
            l.draw_rect(STRIP_MASKS_RED, matrix(3, 0, 0, 3, 20, 20));
        },
        [](render::CommandList& l) { l.draw_rect(STRIP_MASKS_GREEN, matrix(32, 0, 0, 32, 0, 0)); });
    const auto px = draw(std::move(list), 32, 32);
    EXPECT_EQ(alpha_at(px, 32, 3, 3), 255);
    EXPECT_EQ(alpha_at(px, 32, 21, 21), 255);
    EXPECT_EQ(alpha_at(px, 32, 10, 10), 0);
}

TEST(StripMasks, EmptyMaskHidesEverythingAndHasAZeroClipRect) {
    ts::Tarnstrip tarnstrip;
    ts::Warned warned;
    // The layer is driven directly instead of through a command list, so that its clip rectangles
    // and mask depth can be read between the steps.
    ts::VDraw layer(ts::new_part_context(tarnstrip, 16, 16, CLEAR, true), warned, tarnstrip, 0, 0, 16, 16,
                    true);
    layer.push_mask();
    layer.activate_mask();
    ASSERT_EQ(layer.clip_rects.size(), 1u);
    // With no outline gathered there are no bounds to take, and the rectangle is all zeros rather
    // than the whole 16 by 16 area. The mask still counts towards the depth and needs its closing
    // steps.
    EXPECT_EQ(layer.clip_rects[0], (ts::ClipRect{0, 0, 0, 0}));
    EXPECT_EQ(layer.mask_depth, 1u);
    layer.draw_rect(STRIP_MASKS_GREEN, matrix(16, 0, 0, 16, 0, 0));
    layer.deactivate_mask();
    layer.pop_mask();
    EXPECT_TRUE(layer.clip_rects.empty());
    EXPECT_EQ(layer.mask_depth, 0u);
    auto ctx = layer.take_context();
    std::vector<uint8_t> px(16 * 16 * 4);
    // The fill was recorded while the empty mask was active, so none of it may reach the pixels.
    ts::rasterize_into(*ctx, tarnstrip, px, 16, 16);
    for (uint8_t b : px) EXPECT_EQ(b, 0);
}

TEST(StripMasks, NestedMasksIntersect) {
    ts::Tarnstrip tarnstrip;
    ts::Warned warned;
    ts::VDraw layer(ts::new_part_context(tarnstrip, 32, 32, CLEAR, true), warned, tarnstrip, 0, 0, 32, 32,
                    true);
    layer.push_mask();
    layer.render_shape(square(0, 0, 20, 20), transform(translate(0, 0)));
    layer.activate_mask();
    // The second mask is gathered while the first is still active, which makes it a nested mask
    // rather than a replacement.
    layer.push_mask();
    layer.render_shape(square(10, 10, 30, 30), transform(translate(0, 0)));
    layer.activate_mask();
    ASSERT_EQ(layer.clip_rects.size(), 2u);
    // Each entry holds the running intersection and not the mask's own bounds: 0 to 20 and 10 to
    // 30 meet in 10 to 20.
    EXPECT_EQ(layer.clip_rects[1], (ts::ClipRect{10, 10, 20, 20}));
    layer.draw_rect(STRIP_MASKS_GREEN, matrix(32, 0, 0, 32, 0, 0));
    // The inner mask is closed first; each DeactivateMask and PopMask pair ends the most recent
    // mask.
    layer.deactivate_mask();
    layer.pop_mask();
    layer.deactivate_mask();
    layer.pop_mask();
    EXPECT_EQ(layer.mask_depth, 0u);
    auto ctx = layer.take_context();
    std::vector<uint8_t> px(32 * 32 * 4);
    ts::rasterize_into(*ctx, tarnstrip, px, 32, 32);
    EXPECT_EQ(alpha_at(px, 32, 15, 15), 255);
    // (5, 5) is inside the outer mask only and (25, 25) inside the inner one only, so each sample
    // shows that one mask alone is not enough.
    EXPECT_EQ(alpha_at(px, 32, 5, 5), 0);
    EXPECT_EQ(alpha_at(px, 32, 25, 25), 0);

    // Bounds that do not overlap give a zero-sized rectangle at the lower corner.
    ts::VDraw apart(ts::new_part_context(tarnstrip, 32, 32, CLEAR, true), warned, tarnstrip, 0, 0, 32, 32,
                    true);
    apart.push_mask();
    apart.render_shape(square(0, 0, 5, 5), transform(translate(0, 0)));
    apart.activate_mask();
    apart.push_mask();
    apart.render_shape(square(20, 20, 30, 30), transform(translate(0, 0)));
    apart.activate_mask();
    // The larger of the lower edges is 20 and the smaller of the upper edges is 5. The upper edge
    // is held at 20, so the size is zero and never negative.
    EXPECT_EQ(apart.clip_rects.back(), (ts::ClipRect{20, 20, 20, 20}));
    apart.deactivate_mask();
    apart.pop_mask();
    apart.deactivate_mask();
    apart.pop_mask();
}

TEST(StripMasks, UnpairedStepsChangeNothing) {
    ts::Tarnstrip tarnstrip;
    ts::Warned warned;
    ts::VDraw layer(ts::new_part_context(tarnstrip, 8, 8, CLEAR, true), warned, tarnstrip, 0, 0, 8, 8, true);
    layer.pop_mask();  // Idle: nothing
    EXPECT_TRUE(std::holds_alternative<ts::MaskIdle>(layer.mask));
    layer.activate_mask();  // Idle: nothing
    EXPECT_TRUE(layer.clip_rects.empty());
    layer.push_mask();
    layer.deactivate_mask();  // Collecting: nothing
    EXPECT_TRUE(std::holds_alternative<ts::MaskCollecting>(layer.mask));
    // A second PushMask while gathering does not start a nested mask: one activation gives depth
    // 1, and one closing pair brings it back to 0.
    layer.push_mask();  // Collecting: nothing
    layer.activate_mask();
    EXPECT_EQ(layer.mask_depth, 1u);
    layer.deactivate_mask();
    layer.pop_mask();
    EXPECT_EQ(layer.mask_depth, 0u);
    // DeactivateMask and PopMask with no mask activated close no clip.
    layer.deactivate_mask();
    layer.pop_mask();
    EXPECT_EQ(layer.mask_depth, 0u);
    auto ctx = layer.take_context();
    std::vector<uint8_t> px(8 * 8 * 4);
    // No pixel is compared; the context only has to rasterize to its end after the unpaired steps.
    ts::rasterize_into(*ctx, tarnstrip, px, 8, 8);
}

TEST(StripMasks, AlphaMaskWeightsByTheMaskAlpha) {
    render::CommandList mask, maskee;
    // Left half of the mask at alpha 128, right half opaque.
    mask.draw_rect(swf::Color{0, 0, 0, 128}, matrix(8, 0, 0, 16, 0, 0));
    // Both halves of the mask are black and differ only in alpha, so a mask weighted by brightness
    // would hide everything.
    mask.draw_rect(swf::Color{0, 0, 0, 255}, matrix(8, 0, 0, 16, 8, 0));
    maskee.draw_rect(swf::Color{255, 255, 255, 255}, matrix(16, 0, 0, 16, 0, 0));
    render::CommandList list;
    list.render_alpha_mask(std::move(maskee), std::move(mask));
    const auto px = draw(std::move(list), 16, 16);
    // White at alpha 255 weighted by 128 / 255 gives 128. The colour bytes are multiplied by
    // alpha, so red falls to 128 as well; the tolerance of 1 allows for rounding.
    EXPECT_NEAR(alpha_at(px, 16, 3, 3), 128, 1);
    EXPECT_NEAR(pixel(px, 16, 3, 3)[0], 128, 1);
    EXPECT_EQ(alpha_at(px, 16, 12, 3), 255);

    // A mask that draws nothing hides the masked content.
    render::CommandList hidden;
    render::CommandList content;
    content.draw_rect(STRIP_MASKS_GREEN, matrix(16, 0, 0, 16, 0, 0));
    // An empty command list leaves the mask at alpha 0 everywhere, which weights each pixel of the
    // content to 0.
    hidden.render_alpha_mask(std::move(content), render::CommandList{});
    for (uint8_t b : draw(std::move(hidden), 16, 16)) EXPECT_EQ(b, 0);
}

TEST(StripMasks, AlphaMaskContentJoinsAVectorMaskBeingGathered) {
    // A RenderAlphaMask inside mask content: its masked commands add their outlines, unrestricted.
    render::CommandList list;
    masked(
        list,
        [](render::CommandList& l) {
            render::CommandList m, inner;
            m.draw_rect(swf::Color{0, 0, 0, 255}, matrix(1, 0, 0, 1, 0, 0));  // a tiny mask
            inner.render_shape(square(0, 0, 8, 8), transform(translate(0, 0)));
            l.render_alpha_mask(std::move(inner), std::move(m));
        },
        [](render::CommandList& l) { l.draw_rect(STRIP_MASKS_GREEN, matrix(16, 0, 0, 16, 0, 0)); });
    const auto px = draw(std::move(list), 16, 16);
    // (6, 6) is far outside the one-pixel alpha mask but inside the 8 by 8 square, so it is
    // visible only if the alpha mask puts no limit on the gathered outline.
    EXPECT_EQ(alpha_at(px, 16, 6, 6), 255);
    EXPECT_EQ(alpha_at(px, 16, 12, 12), 0);
}

}  // namespace
}  // namespace vindle::render_software::test
