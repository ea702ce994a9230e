// What the player does for bitmap caches around each render: the sharing state
// starts afresh, a renderer that cannot share turns sharing off for good, a dropped
// frame starts a new cache generation, idle caches are let go every 10 seconds and
// when the renderer is short of memory, and shares are verified only when asked for.
// Also: invalidating every cache of a very deep tree.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "core/display_object/display_object.hpp"
#include "core/library.hpp"
#include "core/player.hpp"
#include "core/player_builder.hpp"
#include "core/render/bitmap_cache.hpp"
#include "core/render/shared_caches.hpp"
#include "core/tests/display/test_util.hpp"
#include "render/testing/forwarding_renderer.hpp"

namespace vindle {
namespace {

using render::testing::ForwardingRenderer;
using test::TestSprite;

// A player drawing into a forwarding renderer over the null renderer, on a clock
// the test moves.
struct CachePlayer {
    ForwardingRenderer* renderer = nullptr;  // owned by the player
    SharedPlayerRef player;
    Instant start = std::chrono::steady_clock::now();
    std::chrono::milliseconds elapsed{0};

    CachePlayer() {
        auto r = ForwardingRenderer::over_null();
        renderer = r.get();
        player = PlayerBuilder().with_renderer(std::move(r)).build();
        start = std::chrono::steady_clock::now();  // not before the player's own start
        player->lock()->set_render_clock([this] { return start + elapsed; });
    }
    void render() { player->lock()->render_at(0.0); }
    template <class F>
    decltype(auto) with_library(F&& f) {
        return player->lock()->mutate_with_update_context([&](UpdateContext& c) { return f(*c.library, c); });
    }
    SharedCaches& shared(Library& library) {
        if (!library.shared_caches) library.shared_caches = std::make_shared<SharedCaches>();
        return *library.shared_caches;
    }
};

// A cache holding a texture, last drawn in the library's current frame.
std::unique_ptr<BitmapCache> drawn_cache(Library& library, render::RenderBackend& renderer) {
    auto cache = std::make_unique<BitmapCache>();
    EXPECT_TRUE(cache->texture_for(renderer, 10, 10, false, true));
    note_slot_use(cache->slot, library);
    return cache;
}

TEST(PlayerCaches, SharingStateStartsAfreshEachRender) {
    CachePlayer p;
    for (int render = 1; render <= 2; ++render) {
        p.with_library([&](Library& library, UpdateContext&) {
            library.share_budget = 5;
            library.share_frame = 12345;
            p.shared(library).drawn_this_frame = {1, 2, 3};
        });
        p.render();
        p.with_library([&](Library& library, UpdateContext&) {
            EXPECT_EQ(library.frame_counter, uint32_t(render));
            EXPECT_EQ(library.share_frame, library.frame_counter);
            EXPECT_EQ(library.share_budget, 0u);
            EXPECT_TRUE(library.shared_caches->drawn_this_frame.empty());
            EXPECT_TRUE(library.share_caches);
            EXPECT_EQ(library.cache_generation, 0u);  // no frame was dropped
        });
    }
}

TEST(PlayerCaches, RendererThatCannotShareTurnsSharingOffForGood) {
    CachePlayer p;
    p.render();
    EXPECT_TRUE(p.with_library([](Library& library, UpdateContext&) { return library.share_caches; }));
    p.renderer->shares_caches_answer = false;
    p.render();
    EXPECT_FALSE(p.with_library([](Library& library, UpdateContext&) { return library.share_caches; }));
    // The renderer answering yes again later does not bring sharing back.
    p.renderer->shares_caches_answer = true;
    p.render();
    EXPECT_FALSE(p.with_library([](Library& library, UpdateContext&) { return library.share_caches; }));
}

TEST(PlayerCaches, DroppedFrameStartsANewGenerationAndInvalidatesEveryCache) {
    CachePlayer p;
    std::shared_ptr<CacheSlot> filed;
    gc::Gc<TestSprite> sprite;
    p.with_library([&](Library& library, UpdateContext& c) {
        // A hidden cached object on the stage: its cache is not drawn, only marked.
        sprite = TestSprite::make(c.gc());
        sprite->set_cache_as_bitmap(true);
        sprite->set_visible(c.gc(), false);
        replace_at_depth(c.gc(), DisplayObject(c.stage), sprite, 1);
        sprite->base().bitmap_cache->clear_dirty();
        filed = std::make_shared<CacheSlot>();
        p.shared(library).by_hash[7].push_back(filed);
        p.shared(library).total = 1;
    });
    p.render();
    p.with_library([&](Library& library, UpdateContext&) {
        EXPECT_EQ(library.cache_generation, 0u);
        EXPECT_EQ(library.shared_caches->by_hash.size(), 1u);
        EXPECT_FALSE(sprite->base().bitmap_cache->is_dirty());
    });

    p.renderer->dropped_frame_answer = true;
    p.render();
    p.with_library([&](Library& library, UpdateContext&) {
        EXPECT_EQ(library.cache_generation, 1u);
        EXPECT_TRUE(library.shared_caches->by_hash.empty());
        EXPECT_TRUE(sprite->base().bitmap_cache->is_dirty());
        EXPECT_FALSE(sprite->base().has(DisplayObjectFlags::CACHE_INVALIDATED));
    });
    p.render();  // reported once
    EXPECT_EQ(p.with_library([](Library& library, UpdateContext&) { return library.cache_generation; }), 1u);
}

TEST(PlayerCaches, IdleCachesAreReleasedEveryTenSeconds) {
    CachePlayer p;
    p.render();
    auto cache =
        p.with_library([&](Library& library, UpdateContext&) { return drawn_cache(library, *p.renderer); });

    // The first period: the cache was drawn during it and stays.
    p.elapsed = std::chrono::seconds(9);
    p.render();
    EXPECT_TRUE(cache->slot->texture);
    p.elapsed = std::chrono::seconds(10);
    p.render();
    EXPECT_TRUE(cache->slot->texture);
    // A whole period without drawing it: its texture goes.
    p.elapsed = std::chrono::seconds(19);
    p.render();
    EXPECT_TRUE(cache->slot->texture);
    p.elapsed = std::chrono::seconds(20);
    p.render();
    EXPECT_FALSE(cache->slot->texture);
}

TEST(PlayerCaches, CachesNotDrawnLatelyGoWhenShortOfMemory) {
    struct Case {
        const char* what;
        bool short_of_memory;
        uint32_t frames_since_drawn;
        bool kept;
    };
    const Case cases[] = {
        {"plenty of memory", false, 100, true},
        {"short of memory, drawn long ago", true, 100, false},
        {"short of memory, drawn lately", true, 10, true},
    };
    for (const Case& c : cases) {
        CachePlayer p;
        p.render();
        auto cache = p.with_library([&](Library& library, UpdateContext&) {
            auto made = drawn_cache(library, *p.renderer);
            library.frame_counter += c.frames_since_drawn - 1;  // the render adds one
            return made;
        });
        p.renderer->short_of_memory_answer = c.short_of_memory;
        p.render();
        EXPECT_EQ(bool(cache->slot->texture), c.kept) << c.what;
    }
}

TEST(PlayerCaches, SharesAreVerifiedOnlyWhenAskedFor) {
    {
        CachePlayer p;  // the switch is unset in the tests
        EXPECT_FALSE(p.player->lock()->verify_cache_shares());
    }
    for (const bool verify : {false, true}) {
        CachePlayer p;
        p.player->lock()->set_verify_cache_shares(verify);
        p.renderer->differing_pixels_answer = [](const render::BitmapHandle&, const render::BitmapHandle&,
                                                 render::PixelRegion) {
            return std::optional<std::pair<uint64_t, uint8_t>>(std::pair<uint64_t, uint8_t>{0, 0});
        };
        p.with_library([&](Library& library, UpdateContext&) {
            auto own = p.renderer->create_empty_texture(4, 4);
            auto held = p.renderer->create_empty_texture(4, 4);
            ASSERT_TRUE(own && held);
            p.shared(library).pending_checks.push_back(PendingCheck{*own, *held, CacheRegion{0, 0, 4, 4}});
        });
        p.render();
        EXPECT_EQ(p.renderer->comparisons, verify ? 1u : 0u) << verify;
        EXPECT_EQ(p.with_library([](Library& library, UpdateContext&) {
            return library.shared_caches->pending_checks.empty();
        }),
                  verify)
            << verify;
        EXPECT_EQ(p.with_library([](Library& library, UpdateContext&) { return library.verify_shares; }),
                  verify);
    }
}

TEST(PlayerCaches, InvalidatingAVeryDeepTreeMarksEveryCacheWithoutRecursion) {
    auto arena = test::make_arena();
    arena.mutate([](gc::Mutation& mc, test::TestRoot& root) {
        constexpr int DEPTH = 100'000;
        auto top = TestSprite::make(mc);
        root.kept.push_back(top);
        gc::Gc<TestSprite> last = top;
        for (int i = 0; i < DEPTH; ++i) {
            auto next = TestSprite::make(mc);
            replace_at_depth(mc, last, next, 1);
            last = next;
        }
        top->set_cache_as_bitmap(true);
        last->set_cache_as_bitmap(true);
        top->base().bitmap_cache->clear_dirty();
        last->base().bitmap_cache->clear_dirty();
        invalidate_bitmap_caches(top);
        EXPECT_TRUE(top->base().bitmap_cache->is_dirty());
        EXPECT_TRUE(last->base().bitmap_cache->is_dirty());
    });
}

}  // namespace
}  // namespace vindle
