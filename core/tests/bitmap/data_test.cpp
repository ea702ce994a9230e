// Bitmap data: storage, keeping the CPU copy and the renderer texture in step,
// the pixel, copy and colour operations' edge cases, Perlin noise and drawing
// into bitmaps.

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <fstream>
#include <random>
#include <sstream>

#include "core/bitmap/draw.hpp"
#include "core/bitmap/operations.hpp"
#include "core/bitmap/operations/simd.hpp"
#include "core/bitmap/turbulence.hpp"
#include "core/display_object/bitmap.hpp"
#include "core/tests/bitmap/test_util.hpp"
#include "render/software/backend.hpp"
#include "render/tests/log_capture.hpp"
#include "render/utils.hpp"

namespace vindle {
namespace {

using bitmap::BitmapData;
using bitmap::Color;
using bitmap::DirtyState;
using bitmap::PixelRegion;
using test::PixelRenderer;

// A context for drawing into bitmaps with `renderer`.
struct Ctx {
    // The context below points at this member, so a Ctx has to stay where it was built; a copy's
    // context would still point at the first object's stack.
    render::TransformStack stack;
    RenderContext context;
    // Everything but the stack is borrowed: the mutation, the root's library and the renderer must
    // outlive the Ctx.
    Ctx(gc::Mutation& mc, test::RenderRoot& root, render::RenderBackend& renderer) {
        context.renderer = &renderer;
        context.transform_stack = &stack;
        context.library = &*root.library;
        context.stage = root.stage;
        context.gc_context = &mc;
    }
};

// These two helpers look at the stored state as it stands. They are given no renderer, so asking
// for the state cannot itself cause an upload or a read-back.
DirtyState::Kind kind(BitmapData b) { return b.read()->dirty_state.kind; }
PixelRegion dirty(BitmapData b) { return b.read()->dirty_state.region; }

// ---- storage and synchronisation ----

TEST(BitmapData, NewStoresTheFillColourByTheBitmapsRule) {
    auto arena = test::make_arena();
    arena.mutate([](gc::Mutation& mc, test::TestRoot&) {
        // An opaque bitmap replaces the fill's alpha with 255 and keeps red 255. A transparent one
        // stores premultiplied colour: with alpha 0x80 = 128, red becomes 255 * 128 / 255 = 128.
        BitmapData opaque = BitmapData::create(mc, 2, 2, false, 0x80FF0000);
        EXPECT_EQ(opaque.read()->pixels[0], Color::rgba(255, 0, 0, 255));
        BitmapData clear = BitmapData::create(mc, 2, 2, true, 0x80FF0000);
        EXPECT_EQ(clear.read()->pixels[3], Color::rgba(128, 0, 0, 0x80));
        // A bitmap of size 0 by 0 has no pixels, and restoring its pixel vector must leave it
        // empty.
        BitmapData empty = BitmapData::create(mc, 0, 0, true, 0);
        EXPECT_TRUE(empty.read()->pixels.empty());
        empty.write()->restore_pixels();
        EXPECT_TRUE(empty.read()->pixels.empty());
        // Filling a new bitmap does not count as a change, so its state starts as Clean.
        EXPECT_EQ(kind(clear), DirtyState::Kind::Clean);
    });
}

TEST(BitmapData, CpuWritesUniteTheirRegionsAndInvalidateShowingObjectsOnce) {
    auto arena = test::make_render_arena();
    arena.mutate([](gc::Mutation& mc, test::RenderRoot&) {
        BitmapData b = BitmapData::create(mc, 8, 4, true, 0);
        auto shown = display_object::Bitmap::create_with_data(mc, 0, b, true);
        EXPECT_EQ(shown->width_px(), 8);
        // The flag is cleared by hand, so that finding it set afterwards can only come from the
        // write that follows.
        shown->base().set_flag(DisplayObjectFlags::CACHE_INVALIDATED, false);
        // Regions are given as left, top, right, bottom with the right and bottom edges excluded,
        // so this one is the single pixel (1, 1).
        b.write()->set_cpu_dirty(mc, PixelRegion{1, 1, 2, 2});
        EXPECT_TRUE(shown->base().has(DisplayObjectFlags::CACHE_INVALIDATED));
        shown->base().set_flag(DisplayObjectFlags::CACHE_INVALIDATED, false);
        // The bitmap is already CPU dirty, so this second write does not flag the showing object
        // again; it just widens the region. The union takes the smaller left and top and the
        // larger right and bottom: {1, 1, 2, 2} with {5, 0, 6, 1} gives {1, 0, 6, 2}.
        b.write()->set_cpu_dirty(mc, PixelRegion{5, 0, 6, 1});
        EXPECT_FALSE(shown->base().has(DisplayObjectFlags::CACHE_INVALIDATED));
        EXPECT_EQ(kind(b), DirtyState::Kind::CpuModified);
        EXPECT_EQ(dirty(b), (PixelRegion{1, 0, 6, 2}));
    });
}

TEST(BitmapData, RenderRegistersOnceThenUploadsOnlyTheDirtyRegion) {
    auto arena = test::make_render_arena();
    arena.mutate([](gc::Mutation& mc, test::RenderRoot& root) {
        PixelRenderer r;
        Ctx c(mc, root, r);
        BitmapData b = BitmapData::create(mc, 4, 3, true, 0xFF00FF00);
        // The first render registers a texture from the whole picture, so no separate upload goes
        // with it; the upload list holds a single entry after the second render.
        b.render(c.context, true, PixelSnapping::Auto);
        EXPECT_EQ(r.registrations, 1);
        ASSERT_EQ(c.context.commands.commands.size(), 1u);
        EXPECT_EQ(root.library->bitmap_textures.size(), 1u);
        // The pixel marks {2, 1, 3, 2} and the rectangle {0, 0, 1, 1}. Their union {0, 0, 3, 2}
        // goes up in one upload, together with the untouched pixels between them.
        bitmap::set_pixel32(mc, &r, b, 2, 1, 0xFFFF0000);
        bitmap::fill_rect(mc, &r, b, 0, 0, 1, 1, 0xFF0000FF);
        b.render(c.context, true, PixelSnapping::Auto);
        EXPECT_EQ(r.registrations, 1);
        ASSERT_EQ(r.uploads.size(), 1u);
        EXPECT_EQ(r.uploads[0], (PixelRegion{0, 0, 3, 2}));
        EXPECT_EQ(kind(b), DirtyState::Kind::Clean);
        EXPECT_EQ(root.library->bitmap_textures.size(), 1u);  // listed once
        // A failed upload keeps the region for the next use.
        bitmap::set_pixel32(mc, &r, b, 0, 2, 0);
        // If a failed upload set the state to Clean, the texture would stay behind the CPU copy
        // for good. With CpuModified kept, the render after the failure tries again and succeeds.
        r.fail_update = true;
        b.render(c.context, true, PixelSnapping::Auto);
        EXPECT_EQ(kind(b), DirtyState::Kind::CpuModified);
        r.fail_update = false;
        b.render(c.context, true, PixelSnapping::Auto);
        EXPECT_EQ(kind(b), DirtyState::Kind::Clean);
        // Refused registration draws nothing.
        BitmapData big = BitmapData::create(mc, 2, 2, true, 0);
        r.refuse_register = true;
        // Earlier renders have left their commands in the same list, so the check compares counts
        // instead of expecting an empty list.
        const size_t before = c.context.commands.commands.size();
        big.render(c.context, true, PixelSnapping::Auto);
        EXPECT_EQ(c.context.commands.commands.size(), before);
        EXPECT_FALSE(big.bitmap_handle(&r));
    });
}

TEST(BitmapData, GpuDrawingIsReadBackOnlyWhenItsRegionIsRead) {
    auto arena = test::make_render_arena();
    arena.mutate([](gc::Mutation& mc, test::RenderRoot& root) {
        PixelRenderer r;
        Ctx c(mc, root, r);
        BitmapData target = BitmapData::create(mc, 6, 4, true, 0);
        BitmapData source = BitmapData::create(mc, 2, 2, true, 0xFFFFFFFF);
        render::Transform t;
        // The matrix doubles x and moves by 20 twips, which is one pixel, both ways. The 2 by 2
        // source therefore covers x from 1 to 1 + 2 * 2 = 5 and y from 1 to 1 + 2 = 3, the region
        // expected below.
        t.matrix = render::Matrix{2.0f, 0.0f, 0.0f, 1.0f, swf::Twips(20), swf::Twips(20)};
        // The source is a pair of which one half is set: here the display object is left empty and
        // the bitmap data supplies the picture.
        ASSERT_TRUE(bitmap::draw(c.context, target, {DisplayObject(), source}, t, false,
                                 swf::BlendMode::Normal, std::nullopt, render::StageQuality::High));
        EXPECT_EQ(r.offscreen, 1);
        EXPECT_EQ(kind(target), DirtyState::Kind::GpuModified);
        EXPECT_EQ(dirty(target), (PixelRegion{1, 1, 5, 3}));
        // Outside the drawn region: no read-back.
        EXPECT_EQ(bitmap::get_pixel32(&r, target, 0, 0), 0u);
        EXPECT_EQ(r.resolves, 0);
        // The drawing starts at x = 1, so column 0 is current in the CPU copy over its full height
        // and can be read although the bitmap as a whole is GpuModified.
        EXPECT_TRUE(target.can_read(PixelRegion{0, 0, 1, 4}));
        // This pixel lies inside the drawn region, so the read has to fetch the GPU's picture
        // first. The red expected here is not the source's white: it is what the test renderer
        // delivers on read-back, which shows where the value came from.
        EXPECT_EQ(bitmap::get_pixel32(&r, target, 2, 1), 0xFFFF0000u);
        EXPECT_EQ(r.resolves, 1);
        EXPECT_EQ(kind(target), DirtyState::Kind::Clean);
    });
}

TEST(BitmapData, WholeGpuWriteDropsTheCpuCopyAndAReadRecreatesIt) {
    auto arena = test::make_render_arena();
    arena.mutate([](gc::Mutation& mc, test::RenderRoot&) {
        PixelRenderer r;
        BitmapData b = BitmapData::create(mc, 3, 2, false, 0xFF123456);
        auto s = std::make_unique<test::PixSync>();
        s->region = PixelRegion{0, 0, 3, 2};
        // These words have red in the lowest byte and blue in the third, unlike the ARGB words
        // that the pixel functions take and return.
        s->rgba = 0x00FF0000u;  // blue with alpha 0: an opaque bitmap reads alpha 255
        // The region covers all 3 by 2 pixels, so nothing in the CPU copy is current any more and
        // the vector can go. After a partial drawing it has to stay, because the pixels outside
        // the region exist nowhere else on the CPU.
        b.write()->set_gpu_dirty(mc, std::move(s), PixelRegion{0, 0, 3, 2});
        EXPECT_TRUE(b.read()->pixels.empty());
        EXPECT_EQ(bitmap::get_pixel32(&r, b, 1, 1), 0xFF0000FFu);
        // One read brings back the whole vector of 3 * 2 = 6 pixels, not just the pixel asked for.
        EXPECT_EQ(b.read()->pixels.size(), 6u);
    });
}

// A pixel written while GPU drawing is pending lands on the read-back picture:
// the drawing is kept around it, and only the written pixel is CPU dirty.
TEST(BitmapData, PixelWritesReadPendingGpuDrawingBackFirst) {
    auto arena = test::make_render_arena();
    arena.mutate([](gc::Mutation& mc, test::RenderRoot&) {
        // The first region covers the whole bitmap, so the CPU copy is dropped and must be built
        // anew; the second leaves out column 2, so the read-back goes into a copy that still
        // exists.
        for (const PixelRegion drawn : {PixelRegion{0, 0, 3, 2}, PixelRegion{0, 0, 2, 2}}) {
            PixelRenderer r;
            BitmapData b = BitmapData::create(mc, 3, 2, true, 0);
            auto s = std::make_unique<test::PixSync>();
            s->region = drawn;
            s->rgba = 0xFF0000FFu;  // opaque red
            b.write()->set_gpu_dirty(mc, std::move(s), drawn);
            // Writing before the read-back would either touch a dropped vector or have the new
            // pixel overwritten when the older drawing arrives.
            bitmap::set_pixel32(mc, &r, b, 1, 0, 0xFF00FF00);
            EXPECT_EQ(r.resolves, 1);
            EXPECT_EQ(kind(b), DirtyState::Kind::CpuModified);
            // The texture already holds the drawing, so the written pixel is all that a later
            // upload must carry.
            EXPECT_EQ(dirty(b), (PixelRegion{1, 0, 2, 1}));
            EXPECT_EQ(bitmap::get_pixel32(&r, b, 1, 0), 0xFF00FF00u);
            EXPECT_EQ(bitmap::get_pixel32(&r, b, 0, 0), 0xFFFF0000u);
            EXPECT_EQ(bitmap::get_pixel32(&r, b, 1, 1), 0xFFFF0000u);
            // The count is still 1: the write's read-back made the CPU copy current, and the three
            // reads needed no other.
            EXPECT_EQ(r.resolves, 1);
        }
    });
}

TEST(BitmapData, FailedReadBackKeepsTheTextureUntilItIsLost) {
    auto arena = test::make_render_arena();
    arena.mutate([](gc::Mutation& mc, test::RenderRoot& root) {
        render::rtest::LogCapture log("vindle_core::bitmap::bitmap_data");
        PixelRenderer r;
        Ctx c(mc, root, r);
        BitmapData b = BitmapData::create(mc, 4, 4, true, 0);
        // The texture has to exist before the GPU write is declared, because the steps below
        // depend on it being kept and later lost.
        auto handle = b.bitmap_handle(&r);
        ASSERT_TRUE(handle);
        auto s = std::make_unique<test::PixSync>();
        s->region = PixelRegion{0, 0, 4, 4};
        b.write()->set_gpu_dirty(mc, std::move(s), PixelRegion{0, 0, 4, 4});
        r.read_back = PixelRenderer::ReadBack::Fail;
        EXPECT_EQ(bitmap::get_pixel32(&r, b, 0, 0), 0u);  // zero pixels where the copy was dropped
        EXPECT_NE(log.text().find("Couldn't read back BitmapData's pixels"), std::string::npos);
        // The flag records that the zeros in the CPU copy are not the real picture, so the texture
        // must not be given up in their favour.
        EXPECT_TRUE(b.read()->read_back_failed);
        // The local handle goes first. Otherwise the refusal to release could come from this extra
        // holder and not from the failed read-back.
        handle.reset();
        EXPECT_EQ(b.release_idle_texture(1000), std::nullopt);  // the texture holds the only good copy
        // With the texture gone too, the drawing cannot be recovered. The next request for a
        // handle still has to give one, made from the CPU copy, and it ends the failed state.
        PixelRenderer::tex(*b.read()->texture).lost = true;
        ASSERT_TRUE(b.bitmap_handle(&r));
        EXPECT_FALSE(b.read()->read_back_failed);
        const std::string text = log.text();
        const auto first = text.find("lost what was drawn with the GPU");
        ASSERT_NE(first, std::string::npos);
        // Searching again from just past the first match shows that the loss is logged once and
        // not repeated.
        EXPECT_EQ(text.find("lost what was drawn with the GPU", first + 1), std::string::npos);
    });
}

TEST(BitmapData, IdleTexturesAreReleasedUnlessStillUsed) {
    auto arena = test::make_render_arena();
    arena.mutate([](gc::Mutation& mc, test::RenderRoot& root) {
        PixelRenderer r;
        Ctx c(mc, root, r);
        BitmapData none = BitmapData::create(mc, 4, 4, true, 0);
        // Set by hand to stand in for a listed bitmap that has no texture.
        none.write()->in_texture_list = true;
        // A number means that the bitmap leaves the list and tells how many bytes were freed, here
        // 0 because there was no texture. A texture that must be kept gives nullopt instead.
        EXPECT_EQ(none.release_idle_texture(5), 0u);
        EXPECT_FALSE(none.read()->in_texture_list);

        root.library->frame_counter = 10;
        BitmapData b = BitmapData::create(mc, 4, 4, true, 0);
        b.render(c.context, false, PixelSnapping::Never);
        // A texture counts as idle when its last use lies before the frame given: one drawn at
        // frame 10 is in use for the argument 10 and idle for 11.
        EXPECT_EQ(root.library->release_idle_bitmap_textures(mc, 10), 0u);  // drawn at frame 10
        {
            auto held = b.bitmap_handle(&r);  // someone else holds it
            EXPECT_EQ(root.library->release_idle_bitmap_textures(mc, 11), 0u);
        }
        EXPECT_EQ(root.library->release_idle_bitmap_textures(mc, 11), 0u);  // the drawn command holds it too
        // Replacing the list destroys the recorded draw command and with it the last outside hold
        // on the texture.
        c.context.commands = render::CommandList{};
        // 4 * 4 pixels at 4 bytes each make the 64 bytes reported as freed.
        EXPECT_EQ(root.library->release_idle_bitmap_textures(mc, 11), 64u);
        EXPECT_EQ(root.library->bitmap_textures.size(), 0u);
        EXPECT_FALSE(b.read()->texture.has_value());
    });
}

TEST(BitmapData, MemorySavingReadsBackShownGpuDrawingAfterThirtyFrames) {
    auto arena = test::make_render_arena();
    arena.mutate([](gc::Mutation& mc, test::RenderRoot& root) {
        PixelRenderer r;
        r.saving = true;
        Ctx c(mc, root, r);
        BitmapData b = BitmapData::create(mc, 2, 2, true, 0);
        ASSERT_TRUE(b.bitmap_handle(&r));
        auto s = std::make_unique<test::PixSync>();
        s->region = PixelRegion{0, 0, 1, 1};
        b.write()->set_gpu_dirty(mc, std::move(s), PixelRegion{0, 0, 1, 1});
        // The wait runs from this first render of the drawing at frame 100. At frame 129 just 29
        // frames have passed and the drawing stays on the GPU; at 130 the thirtieth has passed and
        // it is read back.
        root.library->frame_counter = 100;
        b.render(c.context, false, PixelSnapping::Auto);
        root.library->frame_counter = 129;
        b.render(c.context, false, PixelSnapping::Auto);
        EXPECT_EQ(r.resolves, 0);
        root.library->frame_counter = 130;
        b.render(c.context, false, PixelSnapping::Auto);
        EXPECT_EQ(r.resolves, 1);
        EXPECT_EQ(kind(b), DirtyState::Kind::Clean);
    });
}

TEST(BitmapData, CloneAndDispose) {
    auto arena = test::make_render_arena();
    arena.mutate([](gc::Mutation& mc, test::RenderRoot&) {
        BitmapData b = BitmapData::create(mc, 3, 3, true, 0x40102030);
        // No GPU drawing is pending, so the pixels can be copied without a renderer.
        BitmapData copy = b.clone_data(mc, nullptr);
        EXPECT_EQ(copy.read()->pixels, b.read()->pixels);
        // Equality of bitmap data is identity: the clone holds the same pixels and still is a
        // different bitmap.
        EXPECT_FALSE(copy == b);
        b.write()->dispose();
        EXPECT_FALSE(b.check_valid());
        EXPECT_EQ(b.check_valid().error().to_string(), "Error #2015: Invalid BitmapData.");
        // Cloning a disposed bitmap does not fail; it gives another disposed one of width 0.
        BitmapData gone = b.clone_data(mc, nullptr);
        EXPECT_EQ(gone.width(), 0u);
        EXPECT_TRUE(gone.disposed());
    });
}

TEST(BitmapData, CancelledDrawsKeepThePixelVectorWhole) {
    auto arena = test::make_render_arena();
    arena.mutate([](gc::Mutation& mc, test::RenderRoot& root) {
        // Both ways of drawing through the renderer are tried, the filter and the plain draw,
        // since each has to cope with a render that fails halfway.
        for (bool filter : {false, true}) {
            PixelRenderer r;
            r.filters = true;
            Ctx c(mc, root, r);
            BitmapData target = BitmapData::create(mc, 5, 5, true, 0xFF00FF00);
            BitmapData source = BitmapData::create(mc, 5, 5, true, 0xFFFFFFFF);
            ASSERT_TRUE(target.bitmap_handle(&r));
            // A GPU write over the full size empties the CPU vector, so the operation under test
            // begins without any CPU pixels.
            target.write()->set_gpu_dirty(mc, std::make_unique<test::PixSync>(), PixelRegion{0, 0, 5, 5});
            EXPECT_TRUE(target.read()->pixels.empty());
            r.offscreen_fails = true;
            if (filter) {
                bitmap::apply_filter(c.context, target, source, 0, 0, 5, 5, 0, 0, render::Filter{});
            } else {
                render::Transform t;
                // Halving the width rules out a plain pixel copy on the CPU, so the draw must go
                // through the renderer, where it fails.
                t.matrix.a = 0.5f;
                EXPECT_FALSE(bitmap::draw(c.context, target, {DisplayObject(), source}, t, false,
                                          swf::BlendMode::Normal, std::nullopt, render::StageQuality::High));
            }
            EXPECT_EQ(kind(target), DirtyState::Kind::Clean);
            // All 5 * 5 = 25 pixels must be back although the draw came to nothing. The read at
            // (4, 4) then uses the last of them, index 4 * 5 + 4 = 24, which an empty or short
            // vector would not have.
            EXPECT_EQ(target.read()->pixels.size(), 25u);
            EXPECT_EQ(bitmap::get_pixel32(&r, target, 4, 4), 0u);
        }
    });
}

// ---- pixel access and copies ----

TEST(BitmapOps, PixelAccessEdgeCases) {
    auto arena = test::make_arena();
    arena.mutate([](gc::Mutation& mc, test::TestRoot&) {
        BitmapData b = BitmapData::create(mc, 4, 4, true, 0);
        // Green 128 at alpha 128 is stored as 128 * 128 / 255, about 64. Reading it back gives 64
        // * 255 / 128 = 127.5, returned as 0x7F, so a half-transparent colour does not survive the
        // premultiplied storage exactly. Blue goes from 64 to 32 and returns as 0x40.
        bitmap::set_pixel32(mc, nullptr, b, 1, 1, 0x80FF8040);
        EXPECT_EQ(b.read()->get(1, 1), Color::rgba(128, 64, 32, 128));
        EXPECT_EQ(bitmap::get_pixel32(nullptr, b, 1, 1), 0x80FF7F40u);
        EXPECT_EQ(bitmap::get_pixel(nullptr, b, 1, 1), 0x00FF7F40u);
        bitmap::set_pixel(mc, nullptr, b, 0, 0, Color::rgba(255, 255, 255, 0));
        EXPECT_EQ(b.read()->get(0, 0).value, 0u);  // alpha 0 loses the colour
        EXPECT_EQ(bitmap::get_pixel32(nullptr, b, 9, 0), 0u);
        bitmap::set_pixel32(mc, nullptr, b, 4, 0, 0xFFFFFFFF);  // outside: nothing
        // The writes at (1, 1) and (0, 0) unite to this region; the ignored one at x = 4 must not
        // stretch it.
        EXPECT_EQ(dirty(b), (PixelRegion{0, 0, 2, 2}));

        BitmapData f = BitmapData::create(mc, 20, 2, false, 0);
        // A negative width reaches to the left of x: 10 + -10 = 0, so columns 0 to 9 are filled
        // and column 10 is not.
        bitmap::fill_rect(mc, nullptr, f, 10, 0, -10, 1, 0xFFFFFFFF);
        EXPECT_EQ(dirty(f), (PixelRegion{0, 0, 10, 1}));
        EXPECT_EQ(bitmap::get_pixel(nullptr, f, 9, 0), 0xFFFFFFu);
        EXPECT_EQ(bitmap::get_pixel(nullptr, f, 10, 0), 0u);
    });
}

TEST(BitmapOps, CopyOntoItselfMatchesACopyFromASnapshot) {
    auto arena = test::make_arena();
    arena.mutate([](gc::Mutation& mc, test::TestRoot&) {
        std::mt19937 rng(7);
        // An overlapping copy has to run its rows and pixels in an order that depends on the
        // direction of the move, so up, down, left, right and both diagonals occur. Some blocks
        // also leave the bitmap: with dx = -2 the target starts at x = 1 - 2 = -1, and with dy = 3
        // it ends at 1 + 3 + 5 = 9, past the height of 7.
        const std::pair<int, int> offsets[] = {{-1, 1}, {1, -1}, {2, 0}, {-2, 0}, {0, 3}, {0, -3}, {1, 1}};
        for (bool merge : {false, true})
            for (auto [dx, dy] : offsets) {
                std::vector<Color> px(9 * 7);
                for (Color& c : px) c = Color::from_argb(rng(), true);
                // All three bitmaps start with the same pixels. The first is copied onto itself,
                // while the expected one takes the same block from a separate bitmap that is not
                // written to, so overlap cannot affect it.
                BitmapData b = BitmapData::new_with_pixels(mc, 9, 7, true, px);
                BitmapData snap = BitmapData::new_with_pixels(mc, 9, 7, true, px);
                BitmapData expect = BitmapData::new_with_pixels(mc, 9, 7, true, px);
                bitmap::copy_pixels(mc, nullptr, b, b, 1, 1, 6, 5, 1 + dx, 1 + dy, merge);
                bitmap::copy_pixels(mc, nullptr, expect, snap, 1, 1, 6, 5, 1 + dx, 1 + dy, merge);
                EXPECT_EQ(b.read()->pixels, expect.read()->pixels) << dx << "," << dy << " merge " << merge;
            }
    });
}

TEST(BitmapOps, TransparentOntoOpaqueComposites) {
    auto arena = test::make_arena();
    arena.mutate([](gc::Mutation& mc, test::TestRoot&) {
        BitmapData src = BitmapData::create(mc, 1, 1, true, 0x80FF0000);
        BitmapData dst = BitmapData::create(mc, 1, 1, false, 0xFF0000FF);
        // Merging is off, and still the source is laid over the target instead of replacing it,
        // because the opaque target must keep alpha 255. Red is the source's premultiplied 128
        // plus 0 from the target.
        bitmap::copy_pixels(mc, nullptr, dst, src, 0, 0, 1, 1, 0, 0, false);
        const Color c = dst.read()->get(0, 0);
        EXPECT_EQ(c.alpha(), 255);
        EXPECT_EQ(c.red(), 128);
        EXPECT_EQ(c.blue(), 127);  // 255 * 128 >> 8
    });
}

TEST(BitmapOps, ScrollFloodFillHitTestsAndBounds) {
    auto arena = test::make_arena();
    arena.mutate([](gc::Mutation& mc, test::TestRoot&) {
        BitmapData b = BitmapData::create(mc, 4, 3, true, 0);
        // A scroll by nothing, or by the full width of 4, has no pixel to move and must not mark
        // the bitmap dirty.
        bitmap::scroll(mc, nullptr, b, 0, 0);
        bitmap::scroll(mc, nullptr, b, 4, 0);
        EXPECT_EQ(kind(b), DirtyState::Kind::Clean);
        bitmap::set_pixel32(mc, nullptr, b, 0, 0, 0xFFFFFFFF);
        // The white pixel moves from (0, 0) to (0 + 2, 0 + 1) = (2, 1).
        bitmap::scroll(mc, nullptr, b, 2, 1);
        EXPECT_EQ(bitmap::get_pixel32(nullptr, b, 2, 1), 0xFFFFFFFFu);
        EXPECT_EQ(bitmap::get_pixel32(nullptr, b, 0, 0), 0xFFFFFFFFu);  // received nothing: kept

        // The pixel at (3, 2) already has the fill colour, so the fill reports that nothing
        // changed.
        EXPECT_FALSE(bitmap::flood_fill(mc, nullptr, b, 3, 2, 0));
        // At threshold 0 the two tests treat the same clear pixel differently: the point test does
        // not count alpha 0 as a hit, while the rectangle test does. At threshold 255 an alpha of
        // exactly 255 is a hit.
        EXPECT_FALSE(bitmap::hit_test_point(nullptr, b, 0, 3, 2));
        EXPECT_TRUE(bitmap::hit_test_rectangle(nullptr, b, 0, 3, 2, 1, 1));
        EXPECT_TRUE(bitmap::hit_test_point(nullptr, b, 255, 2, 1));

        BitmapData one = BitmapData::create(mc, 3, 3, true, 0);
        bitmap::set_pixel32(mc, nullptr, one, 0, 0, 0xFF00FF00);
        // Searching for the colour gives the bounds of matching pixels, here the single green one,
        // and an empty rectangle if there is no match. With the flag false it bounds the pixels
        // that do not match: the other eight, which together span the full 3 by 3.
        EXPECT_EQ(bitmap::color_bounds_rect(nullptr, one, true, 0xFFFFFFFF, 0xFF00FF00),
                  (bitmap::IntRect{0, 0, 1, 1}));
        EXPECT_EQ(bitmap::color_bounds_rect(nullptr, one, true, 0xFFFFFFFF, 0xFF123456), (bitmap::IntRect{}));
        EXPECT_EQ(bitmap::color_bounds_rect(nullptr, one, false, 0xFFFFFFFF, 0xFF00FF00),
                  (bitmap::IntRect{0, 0, 3, 3}));

        BitmapData other = BitmapData::create(mc, 2, 2, true, 0xFF000000);
        // Placed at (-1, -1), the 2 by 2 bitmap lays its pixel (1, 1) on the one opaque pixel at
        // (0, 0), so they hit. At (1, 1) it overlaps just clear pixels, and at x = 3 it lies
        // beside the 3 wide bitmap without any overlap.
        EXPECT_TRUE(bitmap::hit_test_bitmapdata(nullptr, one, 0, 0, 1, other, -1, -1, 1));
        EXPECT_FALSE(bitmap::hit_test_bitmapdata(nullptr, one, 0, 0, 1, other, 1, 1, 1));
        EXPECT_FALSE(bitmap::hit_test_bitmapdata(nullptr, one, 0, 0, 1, other, 3, 0, 1));
    });
}

// The fill of the stack model: 4-connected pixels of exactly the old word.
std::vector<Color> reference_fill(std::vector<Color> px, uint32_t w, uint32_t h, uint32_t x, uint32_t y,
                                  Color fill) {
    const Color old = px[size_t{y} * w + x];
    // With equal colours a filled pixel would still pass for an unfilled one, and the loop below
    // would push neighbours without end.
    if (old == fill) return px;
    std::vector<std::pair<uint32_t, uint32_t>> stack{{x, y}};
    while (!stack.empty()) {
        auto [cx, cy] = stack.back();
        stack.pop_back();
        Color& p = px[size_t{cy} * w + cx];
        // A pixel can be pushed by several neighbours before its turn comes; the later visits find
        // it filled and stop here.
        if (p != old) continue;
        // Each neighbour is checked against the edge before it is pushed: the coordinates are
        // unsigned, so 0 - 1 would wrap to a huge index.
        if (cx > 0) stack.emplace_back(cx - 1, cy);
        if (cy > 0) stack.emplace_back(cx, cy - 1);
        if (cx + 1 < w) stack.emplace_back(cx + 1, cy);
        if (cy + 1 < h) stack.emplace_back(cx, cy + 1);
        p = fill;
    }
    return px;
}

TEST(BitmapOps, FloodFillMatchesThePixelStackModel) {
    auto arena = test::make_arena();
    arena.mutate([](gc::Mutation& mc, test::TestRoot&) {
        std::mt19937 rng(11);
        for (int k = 0; k < 60; ++k) {
            const uint32_t w = 1 + rng() % 24, h = 1 + rng() % 18;
            std::vector<Color> px(size_t{w} * h);
            // About one pixel in three gets the second colour, which breaks the picture into
            // irregular areas with holes and dead ends. The start point may fall on either colour.
            for (Color& c : px) c = (rng() % 3 == 0) ? Color::rgba(9, 9, 9, 255) : Color::rgba(0, 0, 0, 255);
            BitmapData b = BitmapData::new_with_pixels(mc, w, h, false, px);
            const uint32_t x = rng() % w, y = rng() % h;
            const bool changed = bitmap::flood_fill(mc, nullptr, b, x, y, 0xFFFF0000);
            const auto expected = reference_fill(px, w, h, x, y, Color::from_argb(0xFFFF0000, false));
            EXPECT_EQ(b.read()->pixels, expected) << "case " << k;
            // Red is neither of the two starting colours, so at least the start pixel changes and
            // the fill has to report it.
            EXPECT_EQ(changed, expected != px);
        }
        // A large open area fills with a short work list.
        BitmapData big = BitmapData::create(mc, 2000, 1500, true, 0);
        EXPECT_TRUE(bitmap::flood_fill(mc, nullptr, big, 1000, 700, 0xFF00FF00));
        // All 2000 * 1500 pixels are connected, so the dirty region is the whole bitmap and the
        // far corner (1999, 1499) is reached.
        EXPECT_EQ(dirty(big), (PixelRegion{0, 0, 2000, 1500}));
        EXPECT_EQ(bitmap::get_pixel32(nullptr, big, 1999, 1499), 0xFF00FF00u);
    });
}

TEST(BitmapOps, PixelsIntoByteArrays) {
    auto arena = test::make_arena();
    arena.mutate([](gc::Mutation& mc, test::TestRoot&) {
        BitmapData b = BitmapData::create(mc, 2, 1, true, 0xFF102030);
        bitmap::set_pixel32(mc, nullptr, b, 1, 0, 0x80FF8040);
        auto big = common::ByteArrayStorage::from_vec(std::span<const uint8_t>{}, lso::AMFVersion::AMF3);
        ASSERT_TRUE(bitmap::get_pixels_as_byte_array(nullptr, b, 0, 0, 2, 1, big));
        // Each pixel is written as alpha, red, green, blue in the array's default byte order. The
        // second pixel's green comes out as 0x7F, not 0x80, because it went through premultiplied
        // storage.
        EXPECT_EQ(std::vector<uint8_t>(big.bytes().begin(), big.bytes().end()),
                  (std::vector<uint8_t>{0xFF, 0x10, 0x20, 0x30, 0x80, 0xFF, 0x7F, 0x40}));
        auto little = common::ByteArrayStorage::from_vec(std::span<const uint8_t>{}, lso::AMFVersion::AMF3);
        little.set_endian(common::Endian::Little);
        // Writing starts at the position, not at the array's end: position 2 in an empty array
        // leaves two zero bytes in front, and then the word 0xFF102030 follows with its lowest
        // byte first.
        little.set_position(2);
        ASSERT_TRUE(bitmap::get_pixels_as_byte_array(nullptr, b, 0, 0, 1, 1, little));
        EXPECT_EQ(std::vector<uint8_t>(little.bytes().begin(), little.bytes().end()),
                  (std::vector<uint8_t>{0, 0, 0x30, 0x20, 0x10, 0xFF}));
        // At the 32-bit limit: an error before the array grows.
        auto high = common::ByteArrayStorage::from_vec(std::span<const uint8_t>{}, lso::AMFVersion::AMF3);
        // Two pixels need 8 bytes, and 0xFFFFFFFC + 8 no longer fits in 32 bits. The whole size
        // has to be checked before the first byte goes out, or a part would be written ahead of
        // the error.
        high.set_position(0xFFFFFFFCu);
        EXPECT_EQ(bitmap::get_pixels_as_byte_array(nullptr, b, 0, 0, 2, 1, high).error(),
                  common::ByteArrayError::IndexOutOfBounds);
        EXPECT_EQ(high.len(), 0u);
        // Empty rectangle: nothing written.
        EXPECT_TRUE(bitmap::get_pixels_as_byte_array(nullptr, b, 5, 5, 2, 2, high));
    });
}

// ---- colour and channel operations ----

TEST(BitmapOps, ColourOperationEdgeCases) {
    auto arena = test::make_arena();
    arena.mutate([](gc::Mutation& mc, test::TestRoot&) {
        using bitmap::ThresholdOperation;
        // The comparison must be unsigned: 0x7F000000 is below the threshold 0x80000000 and the
        // second pixel is equal to it, so one pixel is changed. Taken as signed numbers,
        // 0x80000000 would be the lowest value and the first pixel would fail.
        BitmapData src = BitmapData::create(mc, 2, 1, true, 0x7F000000);
        bitmap::set_pixel32(mc, nullptr, src, 1, 0, 0x80000000);
        BitmapData dst = BitmapData::create(mc, 2, 1, true, 0);
        EXPECT_EQ(bitmap::threshold(mc, nullptr, dst, src, 0, 0, 2, 1, 0, 0, ThresholdOperation::LessThan,
                                    0x80000000, 0xFFFFFFFF, 0xFF000000, false),
                  1u);
        EXPECT_EQ(bitmap::get_pixel32(nullptr, dst, 0, 0), 0xFFFFFFFFu);
        // A mask of 0 turns both sides of the comparison into 0, so the pixel matches. The
        // replacement colour's alpha 0 is then stored as it is, even though the bitmap is opaque.
        BitmapData opaque = BitmapData::create(mc, 1, 1, false, 0xFFFFFFFF);
        bitmap::threshold(mc, nullptr, opaque, opaque, 0, 0, 1, 1, 0, 0, ThresholdOperation::Equals, 0,
                          0x00FF0000, 0, false);
        EXPECT_EQ(opaque.read()->get(0, 0).alpha(), 0);

        // Operator texts have to match exactly; a leading space or one more sign is refused.
        for (const char* text : {"=", " ==", "===", ""})
            EXPECT_FALSE(bitmap::threshold_operation_from_wstr(wstr::WStr(text))) << text;
        EXPECT_EQ(bitmap::threshold_operation_from_wstr(wstr::WStr(">=")),
                  ThresholdOperation::GreaterThanOrEquals);

        BitmapData a = BitmapData::create(mc, 1, 1, true, 0xFF336699);
        BitmapData b = BitmapData::create(mc, 1, 1, true, 0xFF336699);
        // Bitmaps with equal pixels give no difference bitmap at all.
        EXPECT_FALSE(bitmap::compare(mc, nullptr, a, b));
        BitmapData c = BitmapData::create(mc, 1, 1, true, 0xFFFFFFFF);
        BitmapData d = BitmapData::create(mc, 1, 1, true, 0x30FFFFFF);
        // The colours agree and just the alphas differ, so the result holds the alpha difference,
        // 0xFF - 0x30 = 0xCF, with white as its colour.
        auto diff = bitmap::compare(mc, nullptr, c, d);
        ASSERT_TRUE(diff);
        EXPECT_EQ(bitmap::get_pixel32(nullptr, *diff, 0, 0), 0xCFFFFFFFu);

        BitmapData n1 = BitmapData::create(mc, 4, 4, true, 0);
        BitmapData n0 = BitmapData::create(mc, 4, 4, true, 0);
        // Seeds 1 and 0 must give the same noise.
        bitmap::noise(mc, n1, 1, 0, 255, 15, false);
        bitmap::noise(mc, n0, 0, 0, 255, 15, false);
        EXPECT_EQ(n1.read()->pixels, n0.read()->pixels);
        BitmapData wrap = BitmapData::create(mc, 16, 16, false, 0);
        // The low bound 200 lies above the high bound 100, so the range wraps around past 255:
        // values from 200 to 255 and from 0 to 100 may occur, and none in between.
        bitmap::noise(mc, wrap, 5, 200, 100, 1, false);
        for (Color p : wrap.read()->pixels) EXPECT_TRUE(p.red() >= 200 || p.red() <= 100) << int(p.red());

        BitmapData pd = BitmapData::create(mc, 3, 3, true, 0);
        // The count of 0 still fills pixel (0, 0), and the seed to continue with is returned, here
        // 5 after 21.
        EXPECT_EQ(bitmap::pixel_dissolve(mc, nullptr, pd, pd, 0, 0, 3, 3, 0, 0, 21, 0, 0xFFFFFFFF), 5);
        EXPECT_EQ(bitmap::get_pixel32(nullptr, pd, 0, 0), 0xFFFFFFFFu);
        EXPECT_EQ(bitmap::get_pixel32(nullptr, pd, 1, 0), 0u);
        BitmapData four = BitmapData::create(mc, 2, 2, true, 0);
        // Three pixels are asked for and all four get filled, since (0, 0) is filled besides the
        // counted ones.
        bitmap::pixel_dissolve(mc, nullptr, four, four, 0, 0, 2, 2, 0, 0, 0, 3, 0xFFFFFFFF);
        for (Color p : four.read()->pixels) EXPECT_EQ(p.value, 0xFFFFFFFFu);

        BitmapData clear = BitmapData::create(mc, 1, 1, true, 0);
        swf::ColorTransform ct;
        // Adding 255 to alpha would turn this pixel opaque black, but a fully transparent pixel
        // has to stay as it is.
        ct.a_add = 255;
        bitmap::color_transform(mc, nullptr, clear, 0, 0, 1, 1, ct);
        EXPECT_EQ(clear.read()->get(0, 0).value, 0u);

        BitmapData round = BitmapData::create(mc, 1, 1, true, 0);
        // The pixel is stored directly, because the colour given to set_pixel32 would be
        // premultiplied on its way in.
        round.write()->pixels[0] = Color::rgba(100, 3, 0, 128);
        // The value 3 is not one of the single channel bits 1, 2, 4 and 8, so no channel is
        // replaced. The pixel still goes through the change to plain ARGB and back, and the
        // expected value takes the same way to get the same rounding.
        bitmap::copy_channel(mc, nullptr, round, 0, 0, 0, 0, 1, 1, round, 1, 3);
        EXPECT_EQ(round.read()->get(0, 0), Color::from_argb(Color::rgba(100, 3, 0, 128).to_argb(), true));
    });
}

// ---- Perlin noise ----

TEST(PerlinNoise, Rules) {
    auto arena = test::make_arena();
    arena.mutate([](gc::Mutation& mc, test::TestRoot&) {
        // All octave offsets are zero, so the differences below come from the other arguments
        // alone.
        const std::vector<std::pair<double, double>> zero(4, {0.0, 0.0});
        const auto make = [&](bool transparent, uint32_t octaves, int64_t seed, bool stitch, bool fractal,
                              double bx, double by, uint8_t channels, bool gray) {
            BitmapData b = BitmapData::create(mc, 16, 12, transparent, 0);
            bitmap::perlin_noise(mc, b, octaves, seed, stitch, fractal, bx, by, channels, gray, zero);
            return b;
        };
        const auto px = [](BitmapData b) { return b.read()->pixels; };
        // The same arguments must give the same picture again. In the next check the seeds 0 and 1
        // have to agree as well.
        EXPECT_EQ(px(make(true, 3, 7, false, true, 8, 6, 15, false)),
                  px(make(true, 3, 7, false, true, 8, 6, 15, false)));
        EXPECT_EQ(px(make(true, 2, 0, false, true, 8, 6, 7, false)),
                  px(make(true, 2, 1, false, true, 8, 6, 7, false)));
        // Octaves past where the sum turns NaN change nothing and cost nothing.
        EXPECT_EQ(px(make(true, 4000000000u, 3, false, true, 8, 6, 7, false)),
                  px(make(true, 1030, 3, false, true, 8, 6, 7, false)));
        // Extreme seeds are taken into the generator's range without overflow.
        EXPECT_EQ(px(make(true, 1, INT64_MIN, false, true, 8, 6, 7, false)).size(), 16u * 12u);
        // A seed above the generator's range acts as the largest one in it, 2147483646 = 2^31 - 2.
        EXPECT_EQ(px(make(true, 1, INT64_MAX, false, true, 8, 6, 7, false)),
                  px(make(true, 1, 2147483646, false, true, 8, 6, 7, false)));
        // Without octaves the noise sum is 0. Fractal noise maps it to the middle, (0 * 255 + 255)
        // / 2 = 127.5, stored as 127; the other kind scales it directly and gives black.
        for (Color p : px(make(false, 0, 3, false, true, 8, 6, 7, false)))
            EXPECT_EQ(p, Color::rgba(127, 127, 127, 255));
        for (Color p : px(make(false, 0, 3, false, false, 8, 6, 7, false)))
            EXPECT_EQ(p, Color::rgba(0, 0, 0, 255));
        // A base of 0 for x means a frequency of 0 in that direction, so each row has one value
        // along its whole width.
        BitmapData flat = make(false, 2, 3, false, true, 0, 6, 7, true);
        for (uint32_t y = 0; y < 12; ++y)
            for (uint32_t x = 1; x < 16; ++x) EXPECT_EQ(flat.read()->get(x, y), flat.read()->get(0, y));
        // Green alone is selected here, and grey output is made beside it with the same seed and
        // bases. Channels that were not selected must stay 0.
        BitmapData green = make(false, 2, 3, false, true, 5, 5, 2, false);
        BitmapData gray = make(false, 2, 3, false, true, 5, 5, 7, true);
        for (size_t i = 0; i < 16 * 12; ++i) {
            const Color g = green.read()->pixels[i];
            EXPECT_EQ(g.red(), 0);
            EXPECT_EQ(g.blue(), 0);
            EXPECT_EQ(g.green(), gray.read()->pixels[i].red());  // both from channel 0
        }
        // Alpha is among the selected channels here, but an opaque bitmap has to keep 255.
        for (Color p : px(make(false, 2, 3, false, true, 5, 5, 15, false))) EXPECT_EQ(p.alpha(), 255);
        // Stored pixels are premultiplied, so no colour channel may be above its alpha, whatever
        // noise each of them drew.
        for (Color p : px(make(true, 2, 3, false, true, 5, 5, 15, false)))
            EXPECT_TRUE(p.red() <= p.alpha() && p.green() <= p.alpha() && p.blue() <= p.alpha());
        // Stitched tiles continue each other: the noise one tile further along is the same.
        const bitmap::Turbulence t(42);
        // 16 * 0.17 = 2.72 is no whole number of cells, so stitching must adjust the frequency
        // before x = 16 can match x = 0.
        for (double y : {0.0, 3.0, 11.0})
            EXPECT_DOUBLE_EQ(t.turbulence(0, {16.0, y}, true, true, zero, 3, 0.17, 0.2, 16, 12),
                             t.turbulence(0, {0.0, y}, true, true, zero, 3, 0.17, 0.2, 16, 12));
    });
}

// perlin_noise against rsvg-convert's feTurbulence with the same seed, frequency,
// octaves and stitching (fixtures/bitmap/make_turbulence.py). The PNG holds
// unpremultiplied channels that went through premultiplied storage, so colour is
// compared within that rounding where alpha is low.
TEST(PerlinNoise, MatchesSvgTurbulence) {
    std::ifstream in(std::string(VINDLE_TEST_FIXTURES) + "/bitmap/turbulence.txt");
    ASSERT_TRUE(in) << "missing fixture; run core/tests/fixtures/bitmap/make_turbulence.py";
    auto arena = test::make_arena();
    arena.mutate([&](gc::Mutation& mc, test::TestRoot&) {
        std::string line;
        int cases = 0;
        while (std::getline(in, line)) {
            std::istringstream s(line);
            std::string type;
            uint32_t w, h, octaves;
            double bx, by;
            int64_t seed;
            int stitch;
            // One line holds a whole case: these eight settings come first, and the pixels follow
            // as hexadecimal words taken from the same stream further down.
            s >> type >> w >> h >> bx >> by >> octaves >> seed >> stitch;
            // The line also carries the pixels, so just its beginning goes into the failure
            // message.
            SCOPED_TRACE(line.substr(0, 60));
            const bool fractal = type == "fractalNoise";
            const std::vector<std::pair<double, double>> zero(octaves, {0.0, 0.0});
            // Colour is taken from an opaque bitmap, where no premultiplying blurs the channels.
            // Alpha needs a second, transparent bitmap with all four channels selected.
            BitmapData colour = BitmapData::create(mc, w, h, false, 0);
            bitmap::perlin_noise(mc, colour, octaves, seed, stitch != 0, fractal, bx, by, 7, false, zero);
            BitmapData alpha = BitmapData::create(mc, w, h, true, 0);
            bitmap::perlin_noise(mc, alpha, octaves, seed, stitch != 0, fractal, bx, by, 15, false, zero);
            // rsvg-convert does not move lattice points past the tile's edge back by
            // a tile (it only adjusts the frequencies), so stitched images are
            // compared where no octave reaches past the edge.
            const auto adjust = [](double f, double tile) {
                // A frequency of 0 would make both candidates 0 and the comparison below
                // meaningless.
                if (f == 0.0) return f;
                // The candidates are the nearest frequencies that fit a whole number of cells into
                // the tile, and the one closer by ratio wins. For f = 0.17 and a tile of 16 they
                // are 2/16 = 0.125 and 3/16 = 0.1875; f / lo = 1.36 is not below hi / f = 1.10, so
                // 0.1875 is used. When lo is 0 the ratio is infinite and hi wins.
                const double lo = std::floor(tile * f) / tile, hi = std::ceil(tile * f) / tile;
                return f / lo < hi / f ? lo : hi;
            };
            const double fx = stitch ? adjust(1.0 / bx, w) : 1.0 / bx,
                         fy = stitch ? adjust(1.0 / by, h) : 1.0 / by;
            const auto wrapped = [&](double p, double f, double tile) {
                if (!stitch) return false;
                const double size = std::trunc(tile * f + 0.5);
                // Noise at a point uses its cell's lattice point and the next one, and both the
                // frequency and the cell count double with each octave. With f = 0.1875 on a tile
                // of 16 there are 3 cells: x = 10 gives floor(1.875) + 1 = 2, still inside, and x
                // = 11 gives floor(2.06) + 1 = 3, which reaches the edge and is left out.
                for (uint32_t k = 0; k < octaves; ++k)
                    if (std::floor(p * f * std::ldexp(1.0, k)) + 1 >= size * std::ldexp(1.0, k)) return true;
                return false;
            };
            int worst = 0, compared = 0;
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x) {
                    std::string word;
                    // The word is taken before the pixel may be skipped; otherwise the following
                    // words would belong to the wrong pixels.
                    s >> word;
                    if (wrapped(x, fx, w) || wrapped(y, fy, h)) continue;
                    ++compared;
                    const uint32_t v = static_cast<uint32_t>(std::stoul(word, nullptr, 16));
                    const int r = v >> 24, g = (v >> 16) & 255, b = (v >> 8) & 255, a = v & 255;
                    const Color ours = colour.read()->get(x, y);
                    EXPECT_LE(std::abs(int(alpha.read()->get(x, y).alpha()) - a), 1) << x << "," << y;
                    // The lower the alpha, the more the fixture's channels lost in premultiplied
                    // storage. Alpha 255 allows 1 + 382 / 255 = 2, alpha 16 allows 1 + 143 / 16 =
                    // 9, and alpha 0 allows 256, which accepts any colour.
                    const int slack = 1 + (a == 0 ? 255 : (128 + a - 1) / a);
                    for (auto [o, t] :
                         {std::pair{int(ours.red()), r}, {int(ours.green()), g}, {int(ours.blue()), b}}) {
                        EXPECT_LE(std::abs(o - t), slack) << x << "," << y;
                        // Fully opaque pixels lost nothing that way, so their largest difference
                        // is kept apart and held to the tighter limit of 1 below.
                        if (a == 255) worst = std::max(worst, std::abs(o - t));
                    }
                }
            EXPECT_LE(worst, 1);
            // At least a quarter of the pixels must really have been compared, so the skipping
            // above cannot empty the check.
            EXPECT_GE(compared, int(w * h / 4));
            ++cases;
        }
        // A fixture with lines missing would otherwise pass with fewer comparisons.
        EXPECT_EQ(cases, 4);
    });
}

// ---- drawing into bitmaps ----

TEST(BitmapDraw, WholePixelCopiesStayOnTheCpu) {
    auto arena = test::make_render_arena();
    arena.mutate([](gc::Mutation& mc, test::RenderRoot& root) {
        PixelRenderer r;
        Ctx c(mc, root, r);
        BitmapData src = BitmapData::create(mc, 2, 2, false, 0xFFFF0000);
        BitmapData dst = BitmapData::create(mc, 4, 4, true, 0);
        render::Transform t;
        // 25 twips are 1.25 pixels, which the copy takes as the whole pixel 1, so the source lands
        // on columns 1 and 2.
        t.matrix.tx = swf::Twips(25);
        ASSERT_TRUE(bitmap::draw(c.context, dst, {DisplayObject(), src}, t, true, swf::BlendMode::Normal,
                                 std::nullopt, render::StageQuality::High));
        EXPECT_EQ(r.offscreen, 0);
        EXPECT_EQ(bitmap::get_pixel32(&r, dst, 0, 0), 0u);
        EXPECT_EQ(bitmap::get_pixel32(&r, dst, 1, 0), 0xFFFF0000u);
        EXPECT_EQ(bitmap::get_pixel32(&r, dst, 2, 1), 0xFFFF0000u);
        EXPECT_EQ(kind(dst), DirtyState::Kind::CpuModified);
        // Halved alpha: the faded source is composited on the CPU.
        BitmapData dst2 = BitmapData::create(mc, 2, 2, true, 0xFF0000FF);
        render::Transform half;
        // Multipliers count in steps of 1/256, so 128 is one half.
        half.color_transform.a_multiply = swf::Fixed8(128);
        ASSERT_TRUE(bitmap::draw(c.context, dst2, {DisplayObject(), src}, half, true, swf::BlendMode::Normal,
                                 std::nullopt, render::StageQuality::High));
        EXPECT_EQ(r.offscreen, 0);
        // alpha (255 * 128) >> 8 = 127: red 127 over blue 255 * 129 >> 8 = 128.
        EXPECT_EQ(dst2.read()->get(0, 0), Color::rgba(127, 0, 128, 255));
        // Erase from a bitmap and drawings outside the target do nothing.
        const auto before = dst2.read()->pixels;
        ASSERT_TRUE(bitmap::draw(c.context, dst2, {DisplayObject(), src}, {}, true, swf::BlendMode::Erase,
                                 std::nullopt, render::StageQuality::High));
        render::Transform away;
        // 2000 twips are 100 pixels, far to the right of the 2 by 2 target.
        away.matrix.tx = swf::Twips(2000);
        ASSERT_TRUE(bitmap::draw(c.context, dst2, {DisplayObject(), src}, away, true, swf::BlendMode::Normal,
                                 std::nullopt, render::StageQuality::High));
        EXPECT_EQ(dst2.read()->pixels, before);
        EXPECT_EQ(r.offscreen, 0);
        // A clip marks the whole drawn area as drawn by the GPU.
        render::Transform scaled;
        // Doubling the width needs the renderer and makes the 2 by 2 source 4 by 2. The clip lets
        // through a single pixel of 20 by 20 twips, but the dirty region is still the full {0, 0,
        // 4, 2}.
        scaled.matrix.a = 2.0f;
        ASSERT_TRUE(
            bitmap::draw(c.context, dst, {DisplayObject(), src}, scaled, true, swf::BlendMode::Normal,
                         render::TwipsRect{swf::Twips(0), swf::Twips(20), swf::Twips(0), swf::Twips(20)},
                         render::StageQuality::High));
        EXPECT_EQ(dirty(dst), (PixelRegion{0, 0, 4, 2}));
    });
}

TEST(BitmapDraw, SoftwareRendererDrawsWholePixelTranslationsLikeTheCpu) {
    auto arena = test::make_render_arena();
    arena.mutate([](gc::Mutation& mc, test::RenderRoot& root) {
        render_software::SoftwareRenderBackend renderer(render::ViewportDimensions{64, 64, 1.0},
                                                        render_software::BackendOptions{false, false, 1});
        Ctx c(mc, root, renderer);
        std::mt19937 rng(3);
        std::vector<Color> px(6 * 5);
        // Setting the top byte makes the source pixels opaque while their colours stay random.
        for (Color& p : px) p = Color::from_argb(rng() | 0xFF000000u, true);
        BitmapData src = BitmapData::new_with_pixels(mc, 6, 5, false, px);
        // The three moves leave the picture in the corner, push it right up to the edge at 2 + 6 =
        // 8, and cut off its first three columns at x = -3.
        for (auto [dx, dy] : {std::pair{0, 0}, std::pair{2, 1}, std::pair{-3, 2}}) {
            BitmapData cpu = BitmapData::create(mc, 8, 8, true, 0x40204060);
            BitmapData gpu = BitmapData::create(mc, 8, 8, true, 0x40204060);
            render::Transform t;
            t.matrix.tx = swf::Twips(dx * 20);
            t.matrix.ty = swf::Twips(dy * 20);
            ASSERT_TRUE(bitmap::draw(c.context, cpu, {DisplayObject(), src}, t, false, swf::BlendMode::Normal,
                                     std::nullopt, render::StageQuality::High));
            // Pending GPU drawing (an empty offscreen render) sends the same draw
            // through the renderer.
            auto s = renderer.render_offscreen(*gpu.bitmap_handle(&renderer), render::CommandList{},
                                               render::StageQuality::High, PixelRegion{0, 0, 1, 1});
            ASSERT_TRUE(s);
            gpu.write()->set_gpu_dirty(mc, std::move(s), PixelRegion{0, 0, 1, 1});
            ASSERT_TRUE(bitmap::draw(c.context, gpu, {DisplayObject(), src}, t, false, swf::BlendMode::Normal,
                                     std::nullopt, render::StageQuality::High));
            // Shows that the draw really went through the renderer; had it been done on the CPU,
            // the comparison would set the CPU result against itself.
            EXPECT_EQ(kind(gpu), DirtyState::Kind::GpuModified);
            // read() returns the stored pixels without fetching anything, so the GPU's result has
            // to be synced first.
            gpu.sync(&renderer);
            EXPECT_EQ(gpu.read()->pixels, cpu.read()->pixels) << dx << "," << dy;

            // A display object showing the same pixels is drawn without its own
            // position: only the draw matrix applies.
            BitmapData shown = BitmapData::create(mc, 8, 8, true, 0x40204060);
            auto object = display_object::Bitmap::create_with_data(mc, 0, src, false);
            // The object is moved by 60 / 20 = 3 and 40 / 20 = 2 pixels, so a draw that applied
            // its matrix would miss the expected picture.
            object->set_matrix(mc, render::Matrix::translate(swf::Twips(60), swf::Twips(40)));
            ASSERT_TRUE(bitmap::draw(c.context, shown, {DisplayObject(object), BitmapData()}, t, false,
                                     swf::BlendMode::Normal, std::nullopt, render::StageQuality::High));
            shown.sync(&renderer);
            EXPECT_EQ(shown.read()->pixels, cpu.read()->pixels) << "object " << dx << "," << dy;
        }
    });
}

}  // namespace
}  // namespace vindle

namespace vindle {
namespace {

// The vector kernels give the scalar kernels' bytes, over random pixels and row
// lengths that leave tails.
TEST(BitmapSimd, KernelsMatchTheScalarForms) {
    namespace simd = bitmap::simd;
    // The fixed seed lets a failing case be repeated with the same pixels.
    std::mt19937 rng(99);
    const auto pixels = [&](size_t n) {
        std::vector<Color> v(n);
        for (Color& c : v) {
            const uint32_t r = rng();
            // One pixel in eight gets alpha 0 and one in eight alpha 255, the two ends where
            // blending and colour transforms take their special cases; an even spread would
            // produce them rarely.
            const uint8_t a = (r & 7) == 0 ? 0 : (r & 7) == 1 ? 255 : static_cast<uint8_t>(r >> 24);
            c = Color::from_argb((r & 0x00FFFFFFu) | (uint32_t{a} << 24), true);
        }
        return v;
    };
    // The lengths include the empty row, one pixel, both neighbours of the eight-pixel step, and
    // longer rows with and without a tail.
    for (size_t n : {0, 1, 7, 8, 9, 31, 64, 257}) {
        for (bool transparent : {true, false}) {
            const auto s = pixels(n), d = pixels(n);
            auto v = d, w = d;
            simd::blend_row(s.data(), v.data(), n, transparent);
            simd::scalar::blend_row(s.data(), w.data(), n, transparent);
            EXPECT_EQ(v, w) << "blend " << n;

            swf::ColorTransform ct;
            // Multipliers run from -300 to 599, so negative ones and ones above 256, the value of
            // 1.0, both occur. The conversion to int has to come before the subtraction, because
            // the random number is unsigned and would wrap below 0.
            ct.r_multiply = swf::Fixed8(static_cast<int16_t>(int(rng() % 900) - 300));
            ct.g_multiply = swf::Fixed8(static_cast<int16_t>(int(rng() % 900) - 300));
            ct.b_multiply = swf::Fixed8(200);
            ct.a_multiply = swf::Fixed8(static_cast<int16_t>(int(rng() % 600) - 100));
            ct.r_add = static_cast<int16_t>(int(rng() % 600) - 300);
            ct.a_add = static_cast<int16_t>(int(rng() % 100) - 50);
            v = s;
            w = s;
            simd::color_transform_row(v.data(), n, ct, transparent);
            simd::scalar::color_transform_row(w.data(), n, ct, transparent);
            EXPECT_EQ(v, w) << "colour transform " << n;
            // Rows of one alpha (the kernel takes their factor once), and one
            // whose last pixel breaks the run.
            for (uint32_t alpha : {0u, 1u, 0x80u, 255u}) {
                auto one = s;
                for (Color& c : one) c = Color::from_argb((c.to_argb() & 0x00FFFFFFu) | (alpha << 24), true);
                // Index 7 is the last pixel of the first group of eight, so a kernel that judged
                // the group by its leading pixels would be caught. Rows of up to 8 pixels keep a
                // single alpha.
                if (n > 8) one[7] = Color::from_argb(0x40FFFFFFu, true);
                v = one;
                w = one;
                simd::color_transform_row(v.data(), n, ct, transparent);
                simd::scalar::color_transform_row(w.data(), n, ct, transparent);
                EXPECT_EQ(v, w) << "colour transform of alpha " << alpha << ", " << n;
            }

            for (int op = 0; op < 6; ++op) {
                // Odd operations compare alpha alone, and even ones use a random mask over all
                // four channels.
                const uint32_t t = rng(), mask = (op & 1) ? 0xFF000000u : rng();
                const bool copy = (rng() & 1) != 0;
                v = d;
                w = d;
                const uint32_t a = simd::threshold_row(s.data(), v.data(), n, static_cast<simd::Op>(op), t,
                                                       mask, Color(0x12345678), copy);
                const uint32_t b = simd::scalar::threshold_row(
                    s.data(), w.data(), n, static_cast<simd::Op>(op), t, mask, Color(0x12345678), copy);
                // The return value counts the matched pixels, so a kernel can store the right
                // pixels and still fail here by miscounting its tail.
                EXPECT_EQ(a, b);
                EXPECT_EQ(v, w) << "threshold " << op << " " << n;
            }
        }
    }
}

// The many-row colour transform gives the scalar row's bytes for every stored
// channel under every alpha (stored words taken as they are, channels above
// their alpha too), and for random words, over a table of transforms at the
// edges: multipliers 0, 1, 256, 257 (the last of the narrow form), 258 and
// beyond (the wide form), negative and the 16-bit extremes; offsets 0, +-255
// and the 16-bit extremes. Rows are `stride` apart with pixels between them
// that must stay as they were, and their width leaves a tail. At every SIMD
// level the processor has (SSE4.2: four pixels a step; AVX2: eight).
TEST(BitmapSimd, ColorTransformRowsMatchTheScalarRow) {
    namespace simd = bitmap::simd;
    // The first four numbers are the multipliers for red, green, blue and alpha, in steps of
    // 1/256; the last four are the offsets in the same order.
    struct Case {
        int16_t rm, gm, bm, am, ra, ga, ba, aa;
    };
    const Case cases[] = {
        {256, 256, 256, 256, 0, 0, 0, 0},
        {128, 192, 256, 256, 10, 20, 30, 0},
        {128, 192, 256, 256, 10, -20, 30, 0},
        {0, 0, 0, 0, 0, 0, 0, 0},
        {1, 1, 1, 1, 0, 0, 0, 0},
        {257, 257, 257, 257, 0, 0, 0, 0},
        {258, 256, 0, 256, 0, 0, 0, 0},
        {256, 256, 256, 128, 255, -255, 255, -255},
        {0, 0, 0, 256, -255, 255, 0, 0},
        {-1, -256, -257, -1, 0, 0, 0, 0},
        {-256, -256, -256, 256, 255, 255, 255, 0},
        {512, 300, 1000, 512, -100, -200, -255, 0},
        {32767, -32768, 32767, 32767, 0, 0, 0, 0},
        {-32768, 32767, 100, -32768, 32767, -32768, 32767, -32768},
        {200, 100, 50, 300, 32767, -32768, 0, 1},
        {256, 256, 256, 0, 0, 0, 0, 255},
        {256, 256, 256, 256, 0, 0, 0, -1},
        {256, 256, 256, 384, 0, 0, 0, 1},
    };
    // 259 = 64 * 4 + 3 = 32 * 8 + 3 leaves a tail of three pixels for either vector width, and the
    // stride of 263 puts four untouched pixels between rows.
    constexpr size_t WIDTH = 259, STRIDE = 263;
    // Every (channel, alpha) pair, red rising, green falling, blue stepping by 7,
    // then random words (fixed seed) with a quarter of their alphas 0 or 255.
    std::vector<Color> rows;
    for (uint32_t k = 0; k < 65536; ++k) {
        // The low byte counts through the channel values and the high byte through the alphas. k =
        // 0x8010 gives alpha 128, red 16, green 255 - 16 = 239 and blue 16 * 7 = 112.
        const uint32_t c = k & 0xFF, a = k >> 8;
        // Blue wraps at 256, and since 7 is odd it still takes each of the 256 values once per
        // alpha.
        rows.push_back(Color::rgba(uint8_t(c), uint8_t(255 - c), uint8_t(c * 7), uint8_t(a)));
    }
    std::mt19937 rng(93);
    for (int k = 0; k < 20000; ++k) {
        // The words are stored without premultiplying, so channels above their alpha occur. The
        // low bits choose the alpha: 0 for one word in eight and 255 for another.
        uint32_t w = rng();
        if ((w & 7) == 0) w &= 0x00FFFFFFu;
        if ((w & 7) == 1) w |= 0xFF000000u;
        rows.push_back(Color(w));
    }
    // Rounded up to whole rows: 65536 + 20000 = 85536 pixels need 331 rows, and the last row's 193
    // spare places keep the random filler laid below.
    const size_t height = (rows.size() + WIDTH - 1) / WIDTH;
    std::vector<Color> laid(height * STRIDE);
    for (size_t k = 0; k < laid.size(); ++k) laid[k] = Color(static_cast<uint32_t>(rng()));
    // Pixel k goes to row k / 259 and column k % 259: pixel 300 is row 1, column 41, at index 263
    // + 41 = 304.
    for (size_t k = 0; k < rows.size(); ++k) laid[k / WIDTH * STRIDE + k % WIDTH] = rows[k];
    const auto check = [&](const char* level) {
        for (const Case& c : cases) {
            for (bool transparent : {true, false}) {
                swf::ColorTransform ct;
                ct.r_multiply = swf::Fixed8(c.rm);
                ct.g_multiply = swf::Fixed8(c.gm);
                ct.b_multiply = swf::Fixed8(c.bm);
                ct.a_multiply = swf::Fixed8(c.am);
                ct.r_add = c.ra;
                ct.g_add = c.ga;
                ct.b_add = c.ba;
                ct.a_add = c.aa;
                // Both copies include the gaps between rows, so comparing the full buffers also
                // finds a kernel that wrote outside its width.
                auto got = laid, want = laid;
                simd::color_transform_rows(got.data(), WIDTH, height, STRIDE, ct, transparent);
                for (size_t y = 0; y < height; ++y)
                    simd::scalar::color_transform_row(want.data() + y * STRIDE, WIDTH, ct, transparent);
                size_t wrong = 0, first = 0;
                // The loop counts all differing pixels but remembers the place of the first, which
                // gives one readable message in place of thousands. The increment runs on
                // mismatches alone, because && stops at equal pixels.
                for (size_t k = 0; k < got.size(); ++k)
                    if (got[k] != want[k] && wrong++ == 0) first = k;
                EXPECT_EQ(wrong, 0u) << "multipliers " << c.rm << " " << c.gm << " " << c.bm << " " << c.am
                                     << ", offsets " << c.ra << " " << c.ga << " " << c.ba << " " << c.aa
                                     << (transparent ? ", transparent" : ", opaque") << ": first at " << first
                                     << " from " << std::hex << laid[first].value << ", got "
                                     << got[first].value << ", want " << want[first].value << " (" << level
                                     << ")";
            }
        }
    };
    const int64_t supported = hwy::SupportedTargets();
    for (const int64_t target : {int64_t{HWY_SSE4}, int64_t{HWY_AVX2}}) {
        if ((supported & target) == 0) continue;
        // Limits the dispatch to this one target, so the narrower kernel also runs on a processor
        // that would normally choose the wider one.
        hwy::SetSupportedTargetsForTest(target);
        check(hwy::TargetName(target));
    }
    // 0 lifts the limit. The setting is global and would otherwise carry over into tests that run
    // later; the last check then covers the level chosen by default.
    hwy::SetSupportedTargetsForTest(0);
    check(simd::level_name());
}

// The vector fill sets exactly the scalar fill's words: runs that start on every
// word offset from a vector boundary (the single-word head), widths around one
// and four vectors of either level (the tails), rows end to end (one run) and
// with gaps between them that must stay as they were, and a bitmap-sized fill.
TEST(BitmapSimd, FillRowsMatchTheScalarFill) {
    namespace simd = bitmap::simd;
    struct Case {
        size_t width, height, gap;
    };
    // Width 0 and height 0 are among the cases and must leave the buffer untouched.
    const Case cases[] = {
        {0, 3, 0},  {1, 1, 0},    {1, 5, 3},  {3, 4, 0},   {4, 2, 1},     {7, 3, 0},    {8, 3, 0},
        {9, 3, 2},  {15, 2, 0},   {16, 2, 5}, {17, 3, 0},  {31, 2, 1},    {32, 3, 0},   {33, 3, 7},
        {63, 2, 0}, {64, 2, 1},   {65, 2, 0}, {259, 3, 4}, {2048, 2, 0},  {2048, 1, 9}, {5, 0, 2},
        {96, 4, 0}, {100, 5, 28}, {1, 40, 0}, {513, 9, 0}, {2048, 64, 0},
    };
    // These are words as stored. All bits clear and all bits set cover the extremes, and the
    // unequal bytes of the other two make a swapped byte visible.
    const Color values[] = {Color(0), Color(0xFFFFFFFFu), Color(0x80336699u), Color(0x00FF0001u)};
    std::mt19937 rng(930);
    const auto check = [&](const char* level) {
        for (const Case& c : cases) {
            const size_t stride = c.width + c.gap;
            // Nine neighbouring start words include all eight positions within a 32-byte vector,
            // wherever the buffer itself happens to begin.
            for (size_t offset = 0; offset < 9; ++offset) {
                // A word before and after every run, and the whole last row's gap.
                std::vector<Color> laid(offset + c.height * stride + 8);
                // Random words around the runs make it very unlikely that a stray write goes
                // unseen by matching what was already there.
                for (Color& p : laid) p = Color(static_cast<uint32_t>(rng()));
                // The value changes with the offset, so the nine offsets of a case use all four:
                // width 3 at offset 2 takes index 5 % 4 = 1.
                const Color value = values[(offset + c.width) % std::size(values)];
                auto got = laid, want = laid;
                simd::fill_rows(got.data() + offset, c.width, c.height, stride, value);
                simd::scalar::fill_rows(want.data() + offset, c.width, c.height, stride, value);
                size_t wrong = 0, first = 0;
                // The comparison covers the whole buffer, so words before the first run, between
                // rows and after the last one count as well.
                for (size_t k = 0; k < got.size(); ++k)
                    if (got[k] != want[k] && wrong++ == 0) first = k;
                EXPECT_EQ(wrong, 0u) << c.width << "x" << c.height << " gap " << c.gap << " at word "
                                     << offset << ": first at " << first << " got " << std::hex
                                     << got[first].value << ", want " << want[first].value << " (" << level
                                     << ")";
            }
        }
    };
    const int64_t supported = hwy::SupportedTargets();
    for (const int64_t target : {int64_t{HWY_SSE4}, int64_t{HWY_AVX2}}) {
        if ((supported & target) == 0) continue;
        hwy::SetSupportedTargetsForTest(target);
        check(hwy::TargetName(target));
    }
    // Ends the limit set in the loop before checking the level that the processor gets by default.
    hwy::SetSupportedTargetsForTest(0);
    check(simd::level_name());
}

}  // namespace
}  // namespace vindle

namespace vindle {
namespace {

// A loaded image drawn through its bitmap data gives the frame that registering
// the decoded picture and drawing its handle gave: same pixels, any transform,
// smoothing or not.
TEST(BitmapDraw, LoadedImagesDrawAsTheirDecodedPictures) {
    std::ifstream in(std::string(VINDLE_TEST_FIXTURES) + "/loader/tiny.png", std::ios::binary);
    std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), {});
    // A file that could not be opened gives an empty vector, which stops the test here instead of
    // in the decoder.
    ASSERT_FALSE(png.empty());
    // A transparent picture too: 5 x 4 RGBA with varying alpha.
    std::vector<uint8_t> rgba;
    // 20 pixels fill the 5 by 4 picture. Alpha climbs from 0 to 19 * 12 = 228 with red equal to
    // it, while green stays at 100 and so lies above alpha for the first nine pixels, up to 8 * 12
    // = 96.
    for (int i = 0; i < 20; ++i)
        rgba.insert(rgba.end(), {uint8_t(i * 12), uint8_t(100), uint8_t(i * 3), uint8_t(i * 12)});
    std::vector<render::Bitmap> pictures;
    auto decoded = render::decode_define_bits_jpeg(png, std::nullopt);
    ASSERT_TRUE(decoded);
    pictures.push_back(std::move(*decoded));
    pictures.emplace_back(5, 4, render::BitmapFormat::Rgba, rgba);
    // The placements are a move by whole pixels, an uneven scale starting between pixels at 207 /
    // 20 = 10.35, and a rotation with scale 3, as 2.4 * 2.4 + 1.8 * 1.8 = 9.
    const render::Matrix placements[] = {
        render::Matrix::translate(swf::Twips(200), swf::Twips(300)),
        render::Matrix{3.5f, 0.0f, 0.0f, 2.25f, swf::Twips(207), swf::Twips(313)},
        render::Matrix{2.4f, 1.8f, -1.8f, 2.4f, swf::Twips(600), swf::Twips(100)}};
    for (const render::Bitmap& picture : pictures)
        for (const render::Matrix& m : placements)
            for (bool smoothing : {false, true}) {
                // Each call builds its own arena and renderer, so the two frames share no texture
                // or other state and differ just in the route taken.
                const auto frame = [&](bool through_data) {
                    auto arena = test::make_render_arena();
                    std::vector<uint8_t> pixels;
                    arena.mutate([&](gc::Mutation& mc, test::RenderRoot& root) {
                        render_software::SoftwareRenderBackend renderer(
                            render::ViewportDimensions{80, 60, 1.0},
                            render_software::BackendOptions{false, false, 1});
                        Ctx c(mc, root, renderer);
                        render::Transform t;
                        t.matrix = m;
                        // Both routes take their placement from the top of this stack, so it has
                        // to be pushed before either of them draws.
                        c.stack.push(t);
                        const uint32_t w = picture.width(), h = picture.height();
                        if (through_data) {
                            // An RGBA picture needs a transparent bitmap; an opaque one would lose
                            // its alpha.
                            const bool transparent = picture.format() == render::BitmapFormat::Rgba;
                            auto data = BitmapData::new_with_pixels(
                                mc, w, h, transparent, bitmap::colors_from_words(picture.as_colors()));
                            data.render(c.context, smoothing, PixelSnapping::Auto);
                        } else {
                            auto handle = renderer.register_bitmap(picture);
                            ASSERT_TRUE(handle);
                            c.context.commands.render_bitmap(*handle, c.context.transform(), smoothing,
                                                             render::PixelSnapping::Auto,
                                                             PixelRegion::for_whole_size(w, h));
                        }
                        renderer.submit_frame(render::Color{255, 255, 255, 255},
                                              std::move(c.context.commands), {});
                        // The frame must be finished before its pixels are read, and they are
                        // copied while its lock is held.
                        renderer.wait();
                        std::lock_guard lock(renderer.frame()->lock);
                        pixels = renderer.frame()->pixels;
                    });
                    return pixels;
                };
                const auto old_frame = frame(false), new_frame = frame(true);
                // A failed ASSERT inside the lambda just leaves that lambda, so an empty frame
                // here is how such a failure stops the test.
                ASSERT_FALSE(old_frame.empty());
                // The background is white, all bytes 255. One differing byte proves that something
                // was drawn; two blank frames would also be equal.
                EXPECT_TRUE(
                    std::any_of(old_frame.begin(), old_frame.end(), [](uint8_t b) { return b != 255; }));
                EXPECT_EQ(old_frame, new_frame) << "smoothing " << smoothing;
            }
}

}  // namespace
}  // namespace vindle

namespace vindle {
namespace {

// The library's texture list forgets collected bitmaps when it has grown to
// max(64, twice its length after the last pruning), and idle release drops them.
TEST(BitmapData, TextureListPrunesCollectedBitmaps) {
    auto arena = test::make_render_arena();
    arena.mutate([](gc::Mutation& mc, test::RenderRoot& root) {
        // Nothing but the list refers to these bitmaps once the mutation ends.
        for (int i = 0; i < 64; ++i)
            root.library->bitmap_textures.append(mc, BitmapData::create(mc, 1, 1, true, 0));
    });
    // Collection runs between the two mutations, when no local handle can keep a bitmap alive. The
    // list itself does not keep its entries alive either.
    arena.collect_all();
    arena.mutate([](gc::Mutation& mc, test::RenderRoot& root) {
        // The collected entries still count towards the size, because they are not removed until
        // the list is next pruned.
        EXPECT_EQ(root.library->bitmap_textures.size(), 64u);
        // The list stands at its limit of 64, so this append prunes first: the 64 dead entries go
        // and the new bitmap is the one left.
        root.library->bitmap_textures.append(mc, BitmapData::create(mc, 1, 1, true, 0));
        EXPECT_EQ(root.library->bitmap_textures.size(), 1u);  // the dead ones went first
        // The new bitmap never had a texture, so it leaves the list with 0 bytes freed.
        EXPECT_EQ(root.library->release_idle_bitmap_textures(mc, 1), 0u);
        EXPECT_EQ(root.library->bitmap_textures.size(), 0u);
    });
}

}  // namespace
}  // namespace vindle
