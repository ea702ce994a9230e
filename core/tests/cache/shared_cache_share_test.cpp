// The share step of a whole cache redraw, drawn by the software renderer behind a
// test renderer that offers cache keys: instances of one symbol end up drawn from
// one texture, confirmation across frames, the switch that turns taking over off,
// the budget of content that changes every frame, and the verification that
// compares a shared texture with the object's own drawing.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/render/bitmap_cache.hpp"
#include "core/render/shared_caches.hpp"
#include "core/tests/render/test_util.hpp"
#include "render/software/backend.hpp"
#include "render/testing/forwarding_renderer.hpp"
#include "render/tests/log_capture.hpp"

namespace vindle {
namespace {

using render::testing::ForwardingRenderer;
using test::make_render_arena;
using test::RenderRoot;

// Draws with the software renderer on the calling thread, offering cache keys.
struct Harness {
    ForwardingRenderer renderer{std::make_unique<render_software::SoftwareRenderBackend>(
        render::ViewportDimensions{200, 200, 1.0}, render_software::BackendOptions{false, false, 1})};
    std::vector<render::BitmapCacheEntry> entries;
    render::TransformStack stack;
    RenderContext context;
    Library& library;

    explicit Harness(RenderRoot& root) : library(*root.library) {
        renderer.cache_drawing_answer = render::CacheDrawing{render::StageQuality::High, 1, 0};
        context.renderer = &renderer;
        context.transform_stack = &stack;
        context.library = &library;
        context.stage = root.stage;
        context.cache_draws = &entries;
    }

    // What the player does before each render.
    void begin_frame() {
        ++library.frame_counter;
        library.share_frame = library.frame_counter;
        library.share_budget = 0;
        if (library.shared_caches) library.shared_caches->drawn_this_frame.clear();
        entries.clear();
    }
    // Fills the frame's cache textures.
    void submit() {
        renderer.submit_frame(render::Color{0, 0, 0, 255}, render::CommandList(), std::move(entries));
    }

    // The object's content as a whole redraw records it, with the texture's
    // top-left at `position` twips from the drawing translation.
    render::CommandList record(DisplayObject object, std::pair<int32_t, int32_t> position) {
        render::TransformStack inner_stack;
        render::Transform inner;
        inner.matrix = Matrix::translate(Twips(-position.first), Twips(-position.second));
        inner_stack.push(inner);
        RenderContext nested = context.nested(inner_stack);
        nested.is_offscreen = true;
        nested.use_bitmap_cache = true;
        nested.in_between = nullptr;
        object->render_self(nested);
        return std::move(nested.commands);
    }

    // The share step for an object whose content spans 10 x 10 pixels at the origin.
    std::optional<CacheBitmap> redraw(DisplayObject object, BitmapCache& cache) {
        ShareRequest request{record(object, {0, 0}),
                             {},
                             render::Color{0, 0, 0, 0},
                             CacheRegion{0, 0, 11, 11},
                             11,
                             11,
                             false,
                             true};
        return share_or_fill_cache(object, cache, context, std::move(request));
    }
};

// Two instances of one symbol (one definition, so one registered shape).
std::pair<gc::Gc<display_object::Graphic>, gc::Gc<display_object::Graphic>> twins(gc::Mutation& mc,
                                                                                  RenderRoot& root) {
    auto shared = std::make_shared<GraphicShared>(1, CompactShape(test::rect_shape(0, 0, 10, 10)));
    auto a = display_object::Graphic::from_shared(mc, shared);
    auto b = display_object::Graphic::from_shared(mc, shared);
    a->base().set_movie(mc, root.movie);
    b->base().set_movie(mc, root.movie);
    root.kept.push_back(a);
    root.kept.push_back(b);
    return {a, b};
}

TEST(SharedCacheShare, InstancesMetInOneFrameShareOneTexture) {
    auto arena = make_render_arena();
    arena.mutate([](gc::Mutation& mc, RenderRoot& root) {
        Harness h(root);
        auto [a, b] = twins(mc, root);
        BitmapCache cache_a, cache_b;

        h.begin_frame();
        auto drawn_a = h.redraw(a, cache_a);
        ASSERT_TRUE(drawn_a);
        ASSERT_EQ(h.entries.size(), 1u);
        EXPECT_EQ(h.entries[0].shared, 0);
        EXPECT_EQ(h.renderer.texture_requests.size(), 1u);
        EXPECT_EQ(h.renderer.texture_requests[0], (std::pair<uint32_t, uint32_t>{64, 64}));

        // B meets A's texture drawn in this very frame: A's content is confirmed,
        // B draws from it, and no second texture is filled.
        auto drawn_b = h.redraw(b, cache_b);
        ASSERT_TRUE(drawn_b);
        EXPECT_EQ(drawn_b->handle, drawn_a->handle);
        EXPECT_EQ(drawn_b->width, 11u);
        EXPECT_EQ(cache_b.slot, cache_a.slot);
        EXPECT_TRUE(cache_a.slot->shareable);
        ASSERT_EQ(h.entries.size(), 1u);
        EXPECT_EQ(h.entries[0].shared, 1);
        EXPECT_EQ(h.renderer.texture_requests.size(), 1u);
        h.submit();

        // Next frame: A drawn again with the same content keeps its confirmed
        // texture without drawing; so does B.
        h.begin_frame();
        auto again = h.redraw(a, cache_a);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->handle, drawn_a->handle);
        EXPECT_TRUE(h.entries.empty());
        EXPECT_EQ(h.redraw(b, cache_b)->handle, drawn_a->handle);
        EXPECT_TRUE(h.entries.empty());
        EXPECT_EQ(h.renderer.texture_requests.size(), 1u);
    });
}

TEST(SharedCacheShare, UnconfirmedMatchIsMarkedAndTakenOverLater) {
    auto arena = make_render_arena();
    arena.mutate([](gc::Mutation& mc, RenderRoot& root) {
        Harness h(root);
        auto [a, b] = twins(mc, root);
        BitmapCache cache_a, cache_b;

        h.begin_frame();
        auto drawn_a = h.redraw(a, cache_a);
        h.submit();
        EXPECT_FALSE(cache_a.slot->shareable);

        // B appears while A is not drawn: A's texture is not confirmed, so B draws
        // its own and offers it as confirmed.
        h.begin_frame();
        h.begin_frame();
        auto drawn_b = h.redraw(b, cache_b);
        ASSERT_TRUE(drawn_b);
        EXPECT_NE(drawn_b->handle, drawn_a->handle);
        ASSERT_EQ(h.entries.size(), 1u);
        EXPECT_EQ(h.entries[0].shared, 1);
        EXPECT_TRUE(cache_b.slot->shareable);
        h.submit();

        // A whose texture was given back meets B's confirmed texture and takes
        // over B's slot instead of drawing.
        cache_a.clear();
        EXPECT_FALSE(cache_a.slot->texture.has_value());
        h.begin_frame();
        h.begin_frame();
        auto shared_a = h.redraw(a, cache_a);
        ASSERT_TRUE(shared_a);
        EXPECT_EQ(shared_a->handle, drawn_b->handle);
        EXPECT_EQ(cache_a.slot, cache_b.slot);
        EXPECT_TRUE(h.entries.empty());
        // Redrawn with other content, A gets a slot of its own again and B keeps its.
        auto other = test::movie_rect(mc, root, 0, 0, 10, 10);
        root.kept.push_back(other);
        auto own = h.redraw(other, cache_a);
        ASSERT_TRUE(own);
        EXPECT_NE(own->handle, drawn_b->handle);
        EXPECT_NE(cache_a.slot, cache_b.slot);
        EXPECT_TRUE(cache_b.slot->texture.has_value());
    });
}

TEST(SharedCacheShare, SwitchedOffKeysAreFiledButNeverTakenOver) {
    auto arena = make_render_arena();
    arena.mutate([](gc::Mutation& mc, RenderRoot& root) {
        Harness h(root);
        h.library.share_caches = false;
        auto [a, b] = twins(mc, root);
        BitmapCache cache_a, cache_b;
        h.begin_frame();
        auto drawn_a = h.redraw(a, cache_a);
        auto drawn_b = h.redraw(b, cache_b);
        ASSERT_TRUE(drawn_a && drawn_b);
        EXPECT_NE(drawn_a->handle, drawn_b->handle);
        ASSERT_EQ(h.entries.size(), 2u);
        EXPECT_EQ(h.entries[0].shared, 0);
        EXPECT_EQ(h.entries[1].shared, 0);
        ASSERT_TRUE(cache_a.slot->held && cache_b.slot->held);
        EXPECT_EQ(cache_a.slot->held->first, cache_b.slot->held->first);
        EXPECT_EQ(h.library.shared_caches->total, 2u);
    });
}

TEST(SharedCacheShare, RendererWithoutFingerprintMakesNoKey) {
    auto arena = make_render_arena();
    arena.mutate([](gc::Mutation& mc, RenderRoot& root) {
        Harness h(root);
        h.renderer.cache_drawing_answer.reset();  // the software renderer's own answer: none
        auto [a, b] = twins(mc, root);
        BitmapCache cache_a, cache_b;
        h.begin_frame();
        auto drawn_a = h.redraw(a, cache_a);
        auto drawn_b = h.redraw(b, cache_b);
        ASSERT_TRUE(drawn_a && drawn_b);
        EXPECT_NE(drawn_a->handle, drawn_b->handle);
        EXPECT_FALSE(cache_a.slot->held);
        EXPECT_TRUE(h.library.shared_caches->by_hash.empty());
        EXPECT_EQ(h.entries.size(), 2u);
    });
}

// Content drawn again in consecutive renders takes part in at most 8
// confirmations or shares per render.
TEST(SharedCacheShare, ContentChangingEveryFrameIsHeldToTheBudget) {
    auto arena = make_render_arena();
    arena.mutate([](gc::Mutation& mc, RenderRoot& root) {
        Harness h(root);
        std::vector<gc::Gc<display_object::Graphic>> objects;
        for (int i = 0; i < 10; ++i) {
            auto g = test::movie_rect(mc, root, 0, 0, 10, 10);  // ten symbols
            root.kept.push_back(g);
            objects.push_back(g);
        }
        std::vector<BitmapCache> caches(objects.size());
        h.begin_frame();
        for (size_t i = 0; i < objects.size(); ++i) ASSERT_TRUE(h.redraw(objects[i], caches[i]));
        EXPECT_EQ(h.library.share_budget, 0u);  // not drawn in the render before
        h.submit();

        // Each finds its own unconfirmed content again: the first eight are
        // confirmed, the last two are not.
        h.begin_frame();
        for (size_t i = 0; i < objects.size(); ++i) ASSERT_TRUE(h.redraw(objects[i], caches[i]));
        EXPECT_EQ(h.library.share_budget, 8u);
        ASSERT_EQ(h.entries.size(), 10u);
        for (size_t i = 0; i < objects.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(caches[i].slot->shareable, i < 8);
            EXPECT_EQ(h.entries[i].shared, i < 8 ? 1 : 0);
        }
    });
}

// Where the per-render reset is not made, the first cache drawing of a render
// (a new frame counter) starts the render's set of drawn textures and budget.
TEST(SharedCacheShare, EachRenderStartsItsOwnSharingState) {
    auto arena = make_render_arena();
    arena.mutate([](gc::Mutation& mc, RenderRoot& root) {
        Harness h(root);
        auto [a, b] = twins(mc, root);
        BitmapCache cache_a, cache_b;
        ++h.library.frame_counter;
        auto drawn_a = h.redraw(a, cache_a);
        ASSERT_TRUE(drawn_a);
        h.library.share_budget = 8;
        h.submit();
        h.entries.clear();

        // Next render, counter only: A's texture no longer counts as drawn now, so
        // B's match is not ready yet; B offers its own texture as confirmed.
        h.library.frame_counter += 2;
        auto drawn_b = h.redraw(b, cache_b);
        ASSERT_TRUE(drawn_b);
        EXPECT_NE(drawn_b->handle, drawn_a->handle);
        EXPECT_TRUE(cache_b.slot->shareable);
        EXPECT_EQ(h.library.share_budget, 0u);
        EXPECT_EQ(h.library.share_frame, h.library.frame_counter);
        EXPECT_EQ(h.library.shared_caches->drawn_this_frame.size(), 1u);
    });
}

// Pixels: with verification on, a share also draws the object's own version; the
// two agree, so nothing is logged. A texture spoiled behind the cache's back is
// reported with the number of differing pixels.
TEST(SharedCacheShare, VerificationComparesTheSharedTextureWithTheOwnDrawing) {
    auto arena = make_render_arena();
    arena.mutate([](gc::Mutation& mc, RenderRoot& root) {
        for (bool spoil : {false, true}) {
            SCOPED_TRACE(spoil ? "spoiled" : "intact");
            Harness h(root);
            h.library.shared_caches.reset();
            h.library.verify_shares = true;
            h.renderer.compare_by_readback = true;
            auto [a, b] = twins(mc, root);
            BitmapCache cache_a, cache_b;
            h.begin_frame();
            auto drawn_a = h.redraw(a, cache_a);
            auto drawn_b = h.redraw(b, cache_b);
            ASSERT_TRUE(drawn_a && drawn_b);
            ASSERT_EQ(drawn_b->handle, drawn_a->handle);
            // The own drawing of B is one more entry, marked shared.
            ASSERT_EQ(h.entries.size(), 2u);
            EXPECT_EQ(h.entries[1].shared, 1);
            EXPECT_NE(h.entries[1].handle, drawn_a->handle);
            ASSERT_EQ(h.library.shared_caches->pending_checks.size(), 1u);
            EXPECT_EQ(h.library.shared_caches->pending_checks[0].region, (CacheRegion{0, 0, 11, 11}));
            h.submit();

            // The shared texture really shows the red square.
            auto pixels = render::testing::read_texture(h.renderer, drawn_a->handle,
                                                        render::PixelRegion::for_whole_size(11, 11));
            ASSERT_TRUE(pixels);
            ASSERT_EQ(pixels->size(), 11u * 11u * 4u);
            EXPECT_EQ((*pixels)[(5 * 11 + 5) * 4], 255);
            EXPECT_EQ((*pixels)[(5 * 11 + 5) * 4 + 3], 255);

            if (spoil) {
                render::Bitmap blank(64, 64, render::BitmapFormat::Rgba,
                                     std::vector<uint8_t>(64 * 64 * 4, 0));
                ASSERT_TRUE(h.renderer.update_texture(drawn_a->handle, std::move(blank),
                                                      render::PixelRegion::for_region(0, 0, 3, 2)));
            }
            render::rtest::LogCapture log("vindle_core::display_object::cache_share");
            h.library.shared_caches->verify(h.renderer);
            EXPECT_EQ(h.renderer.comparisons, 1u);
            if (spoil)
                EXPECT_EQ(log.text(),
                          "error A shared bitmap cache differs from the cache drawn on its own (11x11): 6 "
                          "pixels, by "
                          "up to 255\n");
            else
                EXPECT_EQ(log.text(), "");
        }
    });
}

}  // namespace
}  // namespace vindle
