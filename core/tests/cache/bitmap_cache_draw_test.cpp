// Drawing through a bitmap cache: the texture is drawn in place of the content,
// redrawn only when the content or its transform changed, and gives the same
// drawing as the uncached path.

#include <gtest/gtest.h>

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

struct CachedScene {
    gc::Gc<test::TestSprite> clip;
    gc::Gc<display_object::Graphic> shape;
    gc::Gc<test::TestSprite> holder;  // drawn as a frame would, readying the clip as a child
};

CachedScene cached_clip(gc::Mutation& mc, RenderRoot& root, double w, double h) {
    CachedScene s{test::TestSprite::make(mc, Matrix::translate(Twips(1000), Twips(2000))),
                  movie_rect(mc, root, 0, 0, w, h),
                  {}};
    s.clip->base().set_movie(mc, root.movie);
    put(mc, s.clip, s.shape, 1);
    s.clip->set_cache_as_bitmap(true);
    s.holder = test::TestSprite::make(mc);
    put(mc, s.holder, s.clip, 1);
    root.kept.push_back(s.holder);
    return s;
}

TEST(BitmapCacheDraw, CachedAndUncachedDrawTheSame) {
    auto arena = make_render_arena();
    arena.mutate([](gc::Mutation& mc, RenderRoot& root) {
        RecordingRenderer renderer;
        Frame f(renderer, root);
        std::vector<render::BitmapCacheEntry> entries;
        f.context.cache_draws = &entries;
        CachedScene s = cached_clip(mc, root, 10, 10);
        ASSERT_TRUE(s.clip->base().bitmap_cache);

        const render::CommandList plain = f.draw(s.holder);
        ASSERT_EQ(kinds(plain), "Shape");
        const Matrix direct = std::get<render::RenderShape>(plain.commands[0].value).transform.matrix;

        f.context.use_bitmap_cache = true;
        const render::CommandList cached = f.draw(s.holder);
        ASSERT_EQ(kinds(cached), "Bitmap");
        ASSERT_EQ(entries.size(), 1u);
        ASSERT_EQ(kinds(entries[0].commands), "Shape");
        const auto& bmp = std::get<render::RenderBitmap>(cached.commands[0].value);
        const Matrix inner =
            std::get<render::RenderShape>(entries[0].commands.commands[0].value).transform.matrix;
        // The texture placed at the bitmap's translation shows the shape where the
        // direct drawing puts it.
        EXPECT_EQ(bmp.transform.matrix * inner, direct);
        EXPECT_EQ(bmp.pixel_snapping, render::PixelSnapping::Always);
        // 10 pixels of content and one of slack for the sub-pixel phase.
        EXPECT_EQ(bmp.region, render::PixelRegion::for_whole_size(11, 11));
        // Textures are allocated in steps of 64 pixels.
        EXPECT_EQ(renderer.textures.back(), (std::pair<uint32_t, uint32_t>{64, 64}));
        EXPECT_EQ(entries[0].clear, (swf::Color{0, 0, 0, 0}));
    });
}

TEST(BitmapCacheDraw, RedrawnOnlyWhenSomethingChanged) {
    auto arena = make_render_arena();
    arena.mutate([](gc::Mutation& mc, RenderRoot& root) {
        RecordingRenderer renderer;
        Frame f(renderer, root);
        std::vector<render::BitmapCacheEntry> entries;
        f.context.cache_draws = &entries;
        f.context.use_bitmap_cache = true;
        CachedScene s = cached_clip(mc, root, 10, 10);

        f.draw(s.holder);
        ASSERT_EQ(entries.size(), 1u);
        // Unchanged, moved: the texture is reused.
        s.clip->base().transform.matrix = Matrix::translate(Twips(3000), Twips(2000));
        const render::CommandList moved = f.draw(s.holder);
        EXPECT_EQ(entries.size(), 1u);
        EXPECT_EQ(std::get<render::RenderBitmap>(moved.commands[0].value).transform.matrix,
                  Matrix::translate(Twips(3000), Twips(2000)));
        // A change below marks it for redraw, into the same texture.
        s.shape->invalidate_cached_bitmap();
        f.draw(s.holder);
        EXPECT_EQ(entries.size(), 2u);
        EXPECT_EQ(renderer.textures.size(), 1u);
        // A new scale redraws at the new size, into the same texture while it fits.
        s.clip->base().transform.matrix = Matrix::scale(2.0f, 2.0f);
        const render::CommandList scaled = f.draw(s.holder);
        EXPECT_EQ(entries.size(), 3u);
        EXPECT_EQ(renderer.textures.size(), 1u);
        EXPECT_EQ(std::get<render::RenderBitmap>(scaled.commands[0].value).region,
                  render::PixelRegion::for_whole_size(21, 21));

        // Without redraws allowed the old texture is mapped onto the new matrix.
        f.context.allow_cache_redraw = false;
        s.clip->base().transform.matrix = Matrix::scale(4.0f, 4.0f);
        const render::CommandList mapped = f.draw(s.holder);
        EXPECT_EQ(entries.size(), 3u);
        const auto& b = std::get<render::RenderBitmap>(mapped.commands[0].value);
        EXPECT_EQ(b.pixel_snapping, render::PixelSnapping::Never);
        EXPECT_FLOAT_EQ(b.transform.matrix.a, 2.0f);
    });
}

TEST(BitmapCacheDraw, FiltersAreAppliedInTheTexture) {
    auto arena = make_render_arena();
    arena.mutate([](gc::Mutation& mc, RenderRoot& root) {
        RecordingRenderer renderer;
        Frame f(renderer, root);
        std::vector<render::BitmapCacheEntry> entries;
        f.context.cache_draws = &entries;
        f.context.use_bitmap_cache = true;
        CachedScene s = cached_clip(mc, root, 10, 10);
        swf::BlurFilter blur;
        blur.blur_x = swf::Fixed16{4 << 16};
        blur.blur_y = swf::Fixed16{4 << 16};
        blur.flags.bits = 1 << 3;
        s.clip->set_filters({render::Filter::make<render::FilterKind::BlurFilter>(blur)});
        const render::CommandList list = f.draw(s.holder);
        ASSERT_EQ(kinds(list), "Bitmap");
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].filters.size(), 1u);
        // 11 pixels grown by 4 on each side.
        EXPECT_EQ(std::get<render::RenderBitmap>(list.commands[0].value).region,
                  render::PixelRegion::for_whole_size(19, 19));
        EXPECT_EQ(std::get<render::RenderBitmap>(list.commands[0].value).transform.matrix,
                  Matrix::translate(Twips(1000 - 80), Twips(2000 - 80)));
    });
}

TEST(BitmapCacheDraw, CachesLeftAsideAreDrawnPlainly) {
    struct Case {
        uint8_t version;
        double width;
        bool offscreen_supported;
    };
    const Case cases[] = {
        {9, 2900, true},    // over 2880 pixels in an old movie
        {10, 70000, true},  // over 65535 pixels: warned once
        {13, 10, false},    // the renderer cannot draw offscreen
    };
    for (const Case& c : cases) {
        auto arena = make_render_arena(c.version);
        arena.mutate([&](gc::Mutation& mc, RenderRoot& root) {
            RecordingRenderer renderer;
            renderer.offscreen_supported = c.offscreen_supported;
            Frame f(renderer, root);
            std::vector<render::BitmapCacheEntry> entries;
            f.context.cache_draws = &entries;
            f.context.use_bitmap_cache = true;
            CachedScene s = cached_clip(mc, root, c.width, 10);
            s.clip->base().transform.matrix = Matrix::identity();
            EXPECT_EQ(kinds(f.draw(s.holder)), "Shape") << c.width;
            EXPECT_TRUE(entries.empty());
            EXPECT_EQ(s.clip->base().bitmap_cache->warned_too_large, c.width > 65535);
        });
    }
}

TEST(BitmapCacheDraw, WithoutAListOfCacheDrawsTheObjectIsDrawnPlainly) {
    auto arena = make_render_arena();
    arena.mutate([](gc::Mutation& mc, RenderRoot& root) {
        RecordingRenderer renderer;
        Frame f(renderer, root);
        f.context.use_bitmap_cache = true;  // but no cache_draws to fill a texture through
        CachedScene s = cached_clip(mc, root, 10, 10);
        EXPECT_EQ(kinds(f.draw(s.holder)), "Shape");
        EXPECT_TRUE(renderer.textures.empty());
    });
}

}  // namespace
}  // namespace vindle
