// Shared caches through whole renders: two cached instances of one symbol drawn
// by render_base fill one texture and both draw it, with the same pixels as the
// uncached drawing; a renderer that gives no fingerprint shares nothing.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/library.hpp"
#include "core/render/shared_caches.hpp"
#include "core/tests/render/test_util.hpp"
#include "render/software/backend.hpp"
#include "render/testing/forwarding_renderer.hpp"

namespace vindle {
namespace {

using test::make_render_arena;
using test::put;
using test::RenderRoot;

// Two cached sprites holding instances of one rectangle symbol, whole pixels apart.
gc::Gc<test::TestSprite> twin_clips(gc::Mutation& mc, RenderRoot& root) {
    // Both clips take their graphic from this one symbol, so their drawings can name the same
    // shape; two equal shapes made separately would not match.
    auto symbol = std::make_shared<GraphicShared>(1, CompactShape(test::rect_shape(0, 0, 12, 8)));
    auto holder = test::TestSprite::make(mc);
    // The places differ by 600 and 300 twips, which is 30 and 15 whole pixels. Both leave the
    // remainders 7 and 13 when divided by 20, so the clips are drawn at the same sub-pixel phase.
    const Matrix places[] = {Matrix::translate(Twips(207), Twips(313)),
                             Matrix::translate(Twips(807), Twips(613))};
    int32_t depth = 1;
    for (const Matrix& m : places) {
        auto clip = test::TestSprite::make(mc, m);
        clip->base().set_movie(mc, root.movie);
        auto g = display_object::Graphic::from_shared(mc, symbol);
        g->base().set_movie(mc, root.movie);
        put(mc, clip, g, 1);
        // Only the clips are cached, not their holder, so the holder's drawing shows one bitmap
        // for each clip.
        clip->set_cache_as_bitmap(true);
        put(mc, holder, clip, depth++);
    }
    root.kept.push_back(holder);
    return holder;
}

// What one render gives back: the finished pixels, the commands of the main drawing and how many
// cache textures had to be filled.
struct Drawn {
    std::vector<uint8_t> pixels;
    render::CommandList commands;
    size_t entries = 0;
};

Drawn draw(RenderRoot& root, DisplayObject o, bool caches, bool keyed) {
    render::testing::ForwardingRenderer renderer(std::make_unique<render_software::SoftwareRenderBackend>(
        render::ViewportDimensions{80, 60, 1.0}, render_software::BackendOptions{false, false, 1}));
    // Without this answer the renderer gives no fingerprint, no key can be made and nothing is
    // shared.
    if (keyed) renderer.cache_drawing_answer = render::CacheDrawing{render::StageQuality::High, 1, 0};
    Library& library = *root.library;
    // Each call counts as a new frame and starts with an empty pool, so no texture from an earlier
    // call, made by another renderer, can be found.
    ++library.frame_counter;
    library.share_frame = library.frame_counter;
    library.share_budget = 0;
    library.shared_caches.reset();
    render::TransformStack stack;
    RenderContext context;
    std::vector<render::BitmapCacheEntry> entries;
    context.renderer = &renderer;
    context.transform_stack = &stack;
    context.library = &library;
    context.stage = root.stage;
    context.use_bitmap_cache = caches;
    context.cache_draws = &entries;
    render_base(o, context, RenderOptions::all());
    Drawn out;
    // Copied and counted here, because the submit below takes both lists away.
    out.commands = context.commands;
    out.entries = entries.size();
    renderer.submit_frame(render::Color{255, 255, 255, 255}, std::move(context.commands), std::move(entries));
    // The cast to a reference throws if the inner renderer is of another kind, so a wrong setup
    // cannot go unnoticed.
    auto& software = dynamic_cast<render_software::SoftwareRenderBackend&>(renderer.inner());
    // The drawing has to be finished before the pixels are read, and the frame's lock is held
    // while they are copied.
    software.wait();
    std::lock_guard lock(software.frame()->lock);
    out.pixels = software.frame()->pixels;
    return out;
}

TEST(SharedCacheFrame, InstancesOfOneSymbolDrawOneTexture) {
    auto arena = make_render_arena();
    arena.mutate([](gc::Mutation& mc, RenderRoot& root) {
        auto holder = twin_clips(mc, root);
        // The reference picture, drawn without any caches.
        const Drawn plain = draw(root, holder, false, true);

        // The same clips are drawn again, so their caches are marked dirty first; a cache taken as
        // still valid would queue no entry and upset the count.
        for (DisplayObject child : *holder->raw_container()->render_list())
            child->base().bitmap_cache->make_dirty();
        const Drawn shared = draw(root, holder, true, true);
        EXPECT_EQ(shared.entries, 1u);
        ASSERT_EQ(test::kinds(shared.commands), "Bitmap Bitmap");
        // The same handle in both commands shows that the second clip draws the first one's
        // texture and not a copy of it.
        EXPECT_EQ(std::get<render::RenderBitmap>(shared.commands.commands[0].value).bitmap,
                  std::get<render::RenderBitmap>(shared.commands.commands[1].value).bitmap);
        EXPECT_EQ(shared.pixels, plain.pixels);

        // Without a fingerprint each instance fills a texture of its own.
        for (DisplayObject child : *holder->raw_container()->render_list())
            child->base().bitmap_cache->make_dirty();
        const Drawn own = draw(root, holder, true, false);
        EXPECT_EQ(own.entries, 2u);
        EXPECT_NE(std::get<render::RenderBitmap>(own.commands.commands[0].value).bitmap,
                  std::get<render::RenderBitmap>(own.commands.commands[1].value).bitmap);
        EXPECT_EQ(own.pixels, plain.pixels);
    });
}

}  // namespace
}  // namespace vindle
