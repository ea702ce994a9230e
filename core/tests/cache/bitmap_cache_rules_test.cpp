// The rules bitmap caches keep their textures by: the switch values, the slack
// test for small turns and scalings, texture sizes and reuse, idle release, which
// filters allow scrolling and the reasons given for a redraw.

#include <gtest/gtest.h>

#include <cmath>

#include "core/library.hpp"
#include "core/render/bitmap_cache.hpp"
#include "core/tests/render/test_util.hpp"

namespace vindle {
namespace {

using test::RecordingRenderer;
using Size = std::pair<uint32_t, uint32_t>;

// Both parsers see the same text but limit it differently: slack is held to 0..1 and clip to 0..4,
// so "10" gives 1 and 4, and "-1" gives 0 for both. Text that is not a number to its very end,
// like "0.5x", falls back to the defaults 0.25 and 0.1, while "NaN" does parse and counts as 0.
TEST(BitmapCacheRules, SwitchValuesAndTheirLines) {
    struct Case {
        std::optional<std::string> text;
        double slack, clip;
    };
    const Case cases[] = {
        {std::nullopt, 0.25, 0.1}, {"abc", 0.25, 0.1}, {"", 0.25, 0.1},     {"2", 1.0, 2.0},
        {"10", 1.0, 4.0},          {"-1", 0.0, 0.0},   {"NaN", 0.0, 0.0},   {"0.5", 0.5, 0.5},
        {"+0.5", 0.5, 0.5},        {"inf", 1.0, 4.0},  {"0.5x", 0.25, 0.1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_cache_slack(c.text), c.slack) << c.text.value_or("<unset>");
        EXPECT_EQ(parse_cache_clip(c.text), c.clip) << c.text.value_or("<unset>");
    }
    EXPECT_EQ(cache_slack_line(0.25),
              "Caches are kept through turn and scale changes that move their contents by less than 0.25 px "
              "(VINDLE_CACHE_SLACK=0 draws them again at any change)");
    EXPECT_EQ(cache_slack_line(0.0),
              "Caches are drawn again at any turn or scale change (VINDLE_CACHE_SLACK=0)");
    EXPECT_EQ(cache_clip_line(0.1),
              "Caches of objects reaching well past the screen cover what's on it and 10% around "
              "(VINDLE_CACHE_CLIP=0 draws them whole)");
    // The spaces around the number matter: a line saying 150% would not match. The clip share is
    // shown as a percentage, so 0.5 becomes 50%.
    EXPECT_NE(cache_clip_line(0.5).find(" 50% "), std::string::npos);
    EXPECT_EQ(cache_clip_line(0.0),
              "Caches are drawn whole up to what Flash Player 10 draws (VINDLE_CACHE_CLIP=0)");
}

// A turn by `angle` radians of the identity.
std::array<float, 4> turned(double angle, double scale = 1.0) {
    // Worked out in double and narrowed at the end, because the matrices compared here hold
    // floats. The order is x axis first, then y axis.
    return {float(scale * std::cos(angle)), float(scale * std::sin(angle)), float(-scale * std::sin(angle)),
            float(scale * std::cos(angle))};
}

// The matrix change counts by how far it moves a point at the given reach: 0.003 radians at 100
// pixels is about 0.3, above the slack of 0.25. It is measured relative to the old matrix. From
// scale 2 to 2.004 is a factor of 1.002, so 0.2 pixels and kept, whereas the plain difference of
// 0.004 would give 0.4.
TEST(BitmapCacheRules, TurnWithinSlack) {
    const std::array<float, 4> id{1, 0, 0, 1};
    struct Case {
        const char* what;
        std::array<float, 4> from, to;
        double reach, slack;
        bool kept;
    };
    // The refusals at the edges: zero slack refuses even an unchanged matrix, NaN slack keeps
    // nothing, and {1, 1, 1, 1} has determinant 0, so no turn can be worked out from it. Mirroring
    // moves a point 1 pixel out by 2 pixels.
    const Case cases[] = {
        // A point 100 pixels out moves about 0.2 pixels.
        {"small turn", id, turned(0.002), 100, 0.25, true},
        {"larger turn", id, turned(0.003), 100, 0.25, false},
        {"scale by 0.2%", id, {1.002f, 0, 0, 1.002f}, 100, 0.25, true},
        {"same matrix, no slack", id, id, 100, 0.0, false},
        {"NaN slack", id, id, 100, std::nan(""), false},
        {"collapsed old matrix", {1, 1, 1, 1}, id, 1, 0.25, false},
        {"from a scaled matrix", {2, 0, 0, 2}, {2.004f, 0, 0, 2.004f}, 100, 0.25, true},
        {"mirrored", id, {-1, 0, 0, 1}, 1, 0.25, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(turn_within_slack(c.from, c.to, c.reach, c.reach, c.slack), c.kept) << c.what;
}

TEST(BitmapCacheRules, TexturesReusedWhileTheyFit) {
    // For w = 100 a texture 100 to 263 wide is reused; with `exact` only 100.
    struct Case {
        uint32_t texture_width;
        bool exact, reused;
    };
    const Case cases[] = {{99, false, false},  {100, false, true}, {263, false, true},
                          {264, false, false}, {100, true, true},  {128, true, false}};
    for (const Case& c : cases) {
        RecordingRenderer renderer;
        BitmapCache cache;
        // Asked for at the exact size, so the texture really has the width under test; with
        // rounding, 100 would become 128. The height is 30 on both sides, which leaves the width
        // to decide.
        ASSERT_TRUE(cache.texture_for(renderer, c.texture_width, 30, true, true));
        EXPECT_EQ(cache.can_draw_in_place(100, 30, c.exact), c.reused) << c.texture_width;
    }

    RecordingRenderer renderer;
    BitmapCache cache;
    // 100 x 30 asks for 128 x 64; a change within the tolerance keeps that texture.
    auto first = cache.texture_for(renderer, 100, 30, false, true);
    ASSERT_TRUE(first);
    EXPECT_EQ(renderer.textures, (std::vector<Size>{{128, 64}}));
    EXPECT_EQ(cache.slot->texture_size, (Size{128, 64}));
    // 120 x 40 still fits in 128 x 64, so the handle stays the same. The used size follows the
    // request while the texture size does not, and the bitmap reports the used width of 120, not
    // 128.
    auto second = cache.texture_for(renderer, 120, 40, false, true);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->handle, first->handle);
    EXPECT_EQ(cache.slot->used_size, (Size{120, 40}));
    EXPECT_EQ(cache.bitmap()->width, 120u);
    // A lost texture is never drawn in place.
    renderer.lose_textures();
    // The size alone would allow reuse here, as the same 120 x 40 was just accepted, so it is the
    // loss that rules it out.
    EXPECT_FALSE(cache.can_draw_in_place(120, 40, false));
    EXPECT_TRUE(cache.is_invalidated(1.0f));
}

TEST(BitmapCacheRules, TextureRequestsFallBackToTheExactSize) {
    struct Case {
        std::vector<Size> refused;
        std::vector<Size> asked;
        bool made;
    };
    // The rounded-up size is tried first and the exact size once after a refusal; when that is
    // refused too, the cache ends up without a texture.
    const Case cases[] = {
        {{}, {{128, 64}}, true},
        {{{128, 64}}, {{128, 64}, {100, 30}}, true},
        {{{128, 64}, {100, 30}}, {{128, 64}, {100, 30}}, false},
    };
    for (const Case& c : cases) {
        RecordingRenderer renderer;
        renderer.refused = c.refused;
        BitmapCache cache;
        cache.slot->texture = *renderer.create_empty_texture(1, 1);  // an old texture that cannot be reused
        cache.slot->texture_size = {1, 1};
        // Making the old 1 x 1 texture was itself recorded, so the list is emptied to leave just
        // what texture_for asks for. The list holds refused requests as well as granted ones.
        renderer.textures.clear();
        EXPECT_EQ(cache.texture_for(renderer, 100, 30, false, true).has_value(), c.made);
        EXPECT_EQ(renderer.textures, c.asked);
        EXPECT_EQ(cache.slot->texture.has_value(), c.made);  // a failure drops the old texture
    }
    // Nothing may be made, or nothing to make: the cache lets its texture go.
    for (auto [w, may_create] : {std::pair<uint32_t, bool>{0, true}, {10, false}}) {
        // A 500 x 500 texture comes first so that there is something to let go. The single
        // recorded request at the end shows that the second call asked the renderer for nothing.
        RecordingRenderer renderer;
        BitmapCache cache;
        ASSERT_TRUE(cache.texture_for(renderer, 500, 500, false, true));
        EXPECT_FALSE(cache.texture_for(renderer, w, 10, false, may_create));
        EXPECT_FALSE(cache.slot->texture);
        EXPECT_EQ(renderer.textures.size(), 1u);
    }
}

TEST(BitmapCacheRules, SharedSlotsAreLeftToTheirOtherHolders) {
    RecordingRenderer renderer;
    BitmapCache a, b;
    ASSERT_TRUE(a.texture_for(renderer, 10, 10, false, true));
    // Sharing means that two caches hold the same slot, so copying the pointer is enough to set it
    // up.
    b.slot = a.slot;
    EXPECT_TRUE(slot_is_shared(a));
    EXPECT_FALSE(a.can_draw_in_place(10, 10, false));  // shared textures are never drawn into
    // A raw pointer, so the test does not become a holder itself. The slot stays alive through b,
    // so its address cannot be taken by the new slot that a gets from clear.
    const CacheSlot* old = a.slot.get();
    a.clear();
    EXPECT_NE(a.slot.get(), old);
    EXPECT_TRUE(b.slot->texture);  // the other holder keeps the texture
    EXPECT_FALSE(slot_is_shared(b));
    // Not shared: clear drops the texture and the key.
    b.clear();
    EXPECT_FALSE(b.slot->texture);
    EXPECT_FALSE(b.slot->held);
}

TEST(BitmapCacheRules, IdleSlotsGiveTheirTexturesBack) {
    auto arena = test::make_render_arena();
    arena.mutate([](gc::Mutation&, test::RenderRoot& root) {
        Library& library = *root.library;
        RecordingRenderer renderer;
        // Slots last used at frames 5, 10 and 20; one without a texture; one whose
        // cache is gone.
        std::vector<std::unique_ptr<BitmapCache>> caches;
        for (uint32_t frame : {5u, 10u, 20u, 6u, 7u}) {
            // Set before note_slot_use, which stamps the slot with the library's current frame.
            library.frame_counter = frame;
            auto cache = std::make_unique<BitmapCache>();
            if (frame != 6) {
                ASSERT_TRUE(cache->texture_for(renderer, 100, 30, false, true));
            }
            note_slot_use(cache->slot, library);
            caches.push_back(std::move(cache));
        }
        // The library lists slots by weak pointers, so this frees the slot but its entry stays
        // until the next release pass: the list still counts five.
        caches[4].reset();
        ASSERT_EQ(library.cache_slots.size(), 5u);

        // Slots used before frame 10 release (128 x 64 x 4 bytes each with a texture).
        EXPECT_EQ(library.release_idle_caches(10), 128u * 64u * 4u);
        EXPECT_FALSE(caches[0]->slot->texture);
        // With this flag cleared, the next note_slot_use lists the slot again; left set, a
        // refilled slot could be missed by later passes.
        EXPECT_FALSE(caches[0]->slot->registered);
        EXPECT_TRUE(caches[1]->slot->texture);
        EXPECT_TRUE(caches[2]->slot->texture);
        ASSERT_EQ(library.cache_slots.size(), 2u);
        EXPECT_EQ(library.cache_slots[0].lock(), caches[1]->slot);  // survivors keep their order
        EXPECT_EQ(library.cache_slots[1].lock(), caches[2]->slot);
        // The first value says the slot was idle and can leave the list, the second how many bytes
        // that freed, which is 0 without a texture.
        EXPECT_EQ(caches[3]->slot->release_idle(100), (std::pair<bool, uint64_t>{true, 0}));

        // A released slot is filled and listed again at its next drawing.
        library.frame_counter = 30;
        ASSERT_TRUE(caches[0]->texture_for(renderer, 100, 30, false, true));
        note_slot_use(caches[0]->slot, library);
        EXPECT_EQ(library.cache_slots.size(), 3u);
        // Slots 10 and 20 go, 65536 bytes together; the one drawn at frame 30 is at the limit and
        // stays.
        EXPECT_EQ(library.release_idle_caches(30), 2u * 128u * 64u * 4u);
        EXPECT_EQ(library.cache_slots.size(), 1u);
    });
}

TEST(BitmapCacheRules, PlayerSchedulesOfIdleRelease) {
    auto arena = test::make_render_arena();
    arena.mutate([](gc::Mutation&, test::RenderRoot& root) {
        Library& library = *root.library;
        RecordingRenderer renderer;
        BitmapCache early, late;
        library.frame_counter = 100;
        ASSERT_TRUE(early.texture_for(renderer, 10, 10, false, true));
        note_slot_use(early.slot, library);
        library.frame_counter = 150;
        ASSERT_TRUE(late.texture_for(renderer, 10, 10, false, true));
        note_slot_use(late.slot, library);

        // Short of memory at frame 170: caches not drawn since frame 110 go.
        library.frame_counter = 170;
        EXPECT_EQ(release_caches_short_of_memory(library, renderer), 0u);  // not short: nothing
        renderer.short_of_memory = true;
        EXPECT_EQ(release_caches_short_of_memory(library, renderer), 64u * 64u * 4u);
        EXPECT_FALSE(early.slot->texture);
        EXPECT_TRUE(late.slot->texture);

        // Every 10 seconds: what was not drawn during the whole period.
        const auto start = IdleCacheRelease::Clock::time_point{};
        IdleCacheRelease release(start);
        EXPECT_FALSE(release.after_frame(library, start + std::chrono::seconds(9)));
        // A period that ends releases what was last drawn before the frame it began at, then notes
        // the current frame for the next one. Here the limit is 0 and 170 is noted, so at 21
        // seconds the cache drawn at 150 goes.
        EXPECT_TRUE(release.after_frame(library, start + std::chrono::seconds(10)));
        EXPECT_TRUE(late.slot->texture);  // drawn after frame 0
        library.frame_counter = 400;
        EXPECT_TRUE(release.after_frame(library, start + std::chrono::seconds(21)));
        EXPECT_FALSE(late.slot->texture);  // not drawn since frame 170
        EXPECT_TRUE(library.cache_slots.empty());
    });
}

// Sizes are 16.16 fixed point, so 2.5 is stored as 163840. The quality sits above the three lowest
// flag bits, hence the shift: quality 3 is stored as 24.
render::Filter blur(double x, double y, uint8_t quality) {
    swf::BlurFilter b;
    b.blur_x = swf::Fixed16(int32_t(x * 65536));
    b.blur_y = swf::Fixed16(int32_t(y * 65536));
    b.flags.bits = uint8_t(quality << 3);
    return render::Filter::make<render::FilterKind::BlurFilter>(b);
}

render::Filter glow(double x, uint8_t passes) {
    swf::GlowFilter g;
    g.blur_x = swf::Fixed16(int32_t(x * 65536));
    g.blur_y = g.blur_x;
    // Unlike the blur, a glow keeps its passes in the lowest bits, so there is no shift.
    g.flags.bits = passes;
    return render::Filter::make<render::FilterKind::GlowFilter>(g);
}

TEST(BitmapCacheRules, FiltersThatAllowScrolling) {
    struct Case {
        const char* what;
        std::vector<render::Filter> filters;
        bool scrolls;
    };
    // Size and passes count together: a blur of 16 may scroll at one pass but not at three, where
    // 8 still may. With no passes the size does not matter. One wide axis is enough to refuse, as
    // with 32 x 0, and so is one unsuitable filter in a list.
    const Case cases[] = {
        {"none", {}, true},
        {"blur 16 at quality 1", {blur(16, 16, 1)}, true},
        {"blur 16 at quality 3", {blur(16, 16, 3)}, false},
        {"blur 8 at quality 3", {blur(8, 8, 3)}, true},
        {"blur 15 at quality 1", {blur(15, 8, 1)}, true},
        {"blur 32 at quality 1", {blur(32, 0, 1)}, false},
        {"blur 300 at quality 0", {blur(255, 255, 0)}, true},
        {"glow 10 with 2 passes", {glow(10, 2)}, true},
        {"glow 12 with 2 passes", {glow(12, 2)}, false},
        {"color matrix", {render::Filter::make<render::FilterKind::ColorMatrixFilter>()}, true},
        {"bevel", {render::Filter::make<render::FilterKind::BevelFilter>()}, false},
        {"convolution after a blur",
         {blur(4, 4, 1), render::Filter::make<render::FilterKind::ConvolutionFilter>()},
         false},
    };
    for (const Case& c : cases) EXPECT_EQ(filters_scroll(c.filters), c.scrolls) << c.what;
}

// The reasons are tested in order: a missing texture hides everything else, then an invalidated
// cache hides a size change. "turn/scale" is what remains when nothing else differs, which is why
// it comes back for matching size and clip.
TEST(BitmapCacheRules, RedrawReasonsAndFilterNames) {
    RecordingRenderer renderer;
    BitmapCache cache;
    EXPECT_EQ(cache_redraw_reason(cache, 10, 10, std::nullopt), "no texture");
    ASSERT_TRUE(cache.texture_for(renderer, 10, 10, false, true));
    cache.width = cache.height = 10;
    cache.matrix = {1, 0, 0, 1};
    EXPECT_EQ(cache_redraw_reason(cache, 10, 10, std::nullopt), "turn/scale");
    EXPECT_EQ(cache_redraw_reason(cache, 11, 10, std::nullopt), "size");
    // Having a clip where the cache had none counts as a change, even at offset (0, 0).
    EXPECT_EQ(cache_redraw_reason(cache, 10, 10, std::make_pair(0, 0)), "clip");
    cache.clip = std::make_pair(0, 0);
    EXPECT_EQ(cache_redraw_reason(cache, 10, 10, std::make_pair(0, 20)), "clip");
    EXPECT_EQ(cache_redraw_reason(cache, 10, 10, std::make_pair(0, 0)), "turn/scale");
    cache.make_dirty();
    EXPECT_EQ(cache_redraw_reason(cache, 11, 10, std::nullopt), "invalidated");
    renderer.lose_textures();
    EXPECT_EQ(cache_redraw_reason(cache, 11, 10, std::nullopt), "no texture");

    // Whole sizes print without decimals, and the number after q is the pass count taken from the
    // flags, so both filters read alike although they store it in different bits.
    EXPECT_EQ(cache_filter_description(blur(4, 2.5, 1)), "blur 4x2.5 q1");
    EXPECT_EQ(cache_filter_description(glow(6, 3)), "glow 6x6 q3");
    EXPECT_EQ(cache_filter_description(render::Filter::make<render::FilterKind::GradientBevelFilter>()),
              "gradient bevel");
}

}  // namespace
}  // namespace vindle
