// Keys of shared bitmap caches and the pool they are filed in: which drawings get
// a key, what makes a key volatile, that every field tells keys apart, that a
// stored key keeps nothing alive, and how the pool finds, files and sweeps slots.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/render/bitmap_cache.hpp"
#include "core/render/shared_caches.hpp"
#include "render/backend/null.hpp"
#include "render/testing/forwarding_renderer.hpp"
#include "render/tests/log_capture.hpp"

namespace vindle {
namespace {

using render::BitmapContent;
using render::BitmapHandle;
using render::CommandList;
using render::Filter;
using render::FilterKind;
using render::ShapeHandle;
using render::testing::ForwardingRenderer;

struct TestShape final : render::ShapeHandleImpl {
    bool fixed = true;
    std::string debug_text() const override { return "TestShape"; }
    bool is_missing_bitmaps() const override { return false; }
    bool needs_remaking() const override { return false; }
    bool is_fixed() const override { return fixed; }
};

// Both answers can be set by a test: what is known about the bitmap's content, and whether its
// texture is lost.
struct TestBitmap final : render::BitmapHandleImpl {
    BitmapContent answer = BitmapContent::fixed();
    bool lost = false;
    std::string debug_text() const override { return "TestBitmap"; }
    bool is_lost() const override { return lost; }
    bool needs_remaking() const override { return false; }
    BitmapContent content() const override { return answer; }
};

// A compiled shader that is never run.
struct TestShader final : render::PixelBenderShaderImpl {
    std::string debug_text() const override { return "TestShader"; }
    // Ends the process if making a key ever looks inside the shader.
    const render::PixelBenderShader& parsed_shader() const override { std::abort(); }
};

Filter shader_filter() {
    return Filter::make<FilterKind::ShaderFilter>(0, 0, 0, 0, nullptr,
                                                  render::PixelBenderShaderHandle::make<TestShader>(),
                                                  std::vector<render::PixelBenderShaderArgument>{});
}

ShapeHandle shape(bool fixed = true) {
    // Every call makes a separate object, so two shapes from here are alike in all but identity,
    // which is what the key tests compare. bitmap() works the same way.
    auto impl = std::make_shared<TestShape>();
    impl->fixed = fixed;
    return ShapeHandle(impl);
}

BitmapHandle bitmap(BitmapContent content = BitmapContent::fixed()) {
    auto impl = std::make_shared<TestBitmap>();
    impl->answer = content;
    return BitmapHandle(impl);
}

render::Transform shared_cache_key_at(int32_t x, int32_t y) {
    render::Transform t;
    t.matrix = render::Matrix::translate(Twips(x), Twips(y));
    return t;
}

Filter shared_cache_key_blur(double amount) {
    swf::BlurFilter f;
    // A 16.16 fixed-point number: an amount of 2 is stored as 131072.
    f.blur_x = f.blur_y = swf::Fixed16(static_cast<int32_t>(amount * 65536.0));
    f.flags = swf::BlurFilterFlags(1 << 3);
    return Filter::make<FilterKind::BlurFilter>(f);
}

// Everything a key is made from; tests change one field at a time.
struct KeyInputs {
    CommandList commands;
    std::vector<Filter> filters;
    render::Color clear{0, 0, 0, 0};
    CacheRegion region{0, 0, 10, 10};
    // The drawn size and the texture's size are separate inputs, since a texture may be larger
    // than the drawing in it.
    uint32_t width = 11, height = 11;
    uint32_t texture_width = 64, texture_height = 64;
    uint32_t frame = 5;
    uint32_t generation = 0;
    // Empty stands for a renderer that gives no fingerprint.
    std::optional<render::CacheDrawing> drawing = render::CacheDrawing{render::StageQuality::High, 1, 0};

    // Being const, it leaves the inputs as they were, so one set can make several keys and still
    // be compared with the commands handed back. On failure the result holds those commands in
    // place of a key.
    std::expected<CacheKey, CommandList> make(const SharedCaches& shared) const {
        auto r = ForwardingRenderer::over_null();
        r->cache_drawing_answer = drawing;
        return CacheKey::make(commands, filters, clear, region, width, height, texture_width, texture_height,
                              *r, shared, frame, generation);
    }
};

TEST(SharedCacheKey, NoKeyHandsTheCommandsBack) {
    SharedCaches shared;
    const ShapeHandle s = shape();
    struct Case {
        const char* name;
        std::function<void(KeyInputs&)> change;
    };
    // The last row puts the displacement map behind a blur, so a check of the first filter alone
    // would wrongly give a key.
    const std::vector<Case> cases = {
        {"renderer gives no fingerprint", [](KeyInputs& k) { k.drawing.reset(); }},
        {"displacement map filter",
         [](KeyInputs& k) { k.filters.push_back(Filter::make<FilterKind::DisplacementMapFilter>()); }},
        {"shader filter", [](KeyInputs& k) { k.filters.push_back(shader_filter()); }},
        {"displacement map after a blur",
         [](KeyInputs& k) {
             k.filters.push_back(shared_cache_key_blur(4));
             k.filters.push_back(Filter::make<FilterKind::DisplacementMapFilter>());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyInputs in;
        // Two different commands are recorded, so an incomplete or reordered list would show when
        // it comes back.
        in.commands.render_shape(s, shared_cache_key_at(20, 40));
        in.commands.render_bitmap(bitmap(), shared_cache_key_at(0, 0), true, render::PixelSnapping::Auto,
                                  render::PixelRegion::for_whole_size(4, 4));
        c.change(in);
        auto made = in.make(shared);
        ASSERT_FALSE(made.has_value());
        // The caller has given its commands away and needs them whole to draw the cache unshared.
        EXPECT_EQ(made.error(), in.commands);
    }
    // The counterpart without any of the obstacles: a key is made, and the commands travel inside
    // it.
    KeyInputs plain;
    plain.commands.render_shape(s, shared_cache_key_at(20, 40));
    auto made = plain.make(shared);
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(made->commands, plain.commands);
}

TEST(SharedCacheKey, DrawnContentDecidesVolatility) {
    SharedCaches shared;
    const BitmapHandle drawn_now = bitmap(BitmapContent::id(99));
    // This bitmap has a known content id, yet its texture counts as filled in the current frame.
    // The mark must be in place before the key is made.
    shared.drawn_this_frame.insert(SharedCaches::texture_identity(drawn_now));
    struct Case {
        const char* name;
        std::function<void(CommandList&)> record;
        bool is_volatile;
        // The ids of the identified bitmaps, in drawing order. Bitmaps that are fixed or of
        // unknown content add nothing to it.
        std::vector<uint64_t> drawn;
    };
    const auto draw_bitmap = [](CommandList& l, const BitmapHandle& b) {
        l.render_bitmap(b, shared_cache_key_at(0, 0), false, render::PixelSnapping::Always,
                        render::PixelRegion::for_whole_size(2, 2));
    };
    const std::vector<Case> cases = {
        {"fixed shape",
         [](CommandList& l) { l.render_shape(shape(true), shared_cache_key_at(0, 0)); },
         false,
         {}},
        {"shape that may change",
         [](CommandList& l) { l.render_shape(shape(false), shared_cache_key_at(0, 0)); },
         true,
         {}},
        {"fixed bitmap", [&](CommandList& l) { draw_bitmap(l, bitmap(BitmapContent::fixed())); }, false, {}},
        {"identified bitmaps in drawing order",
         [&](CommandList& l) {
             // The ids 7 and 3 are out of numeric order on purpose, so a sorted list would fail.
             draw_bitmap(l, bitmap(BitmapContent::id(7)));
             draw_bitmap(l, bitmap(BitmapContent::id(3)));
         },
         false,
         {7, 3}},
        {"bitmap of unknown content",
         [&](CommandList& l) { draw_bitmap(l, bitmap(BitmapContent::unknown())); },
         true,
         {}},
        {"texture filled in this frame", [&](CommandList& l) { draw_bitmap(l, drawn_now); }, true, {99}},
        {"changing shape inside a blend",
         [](CommandList& l) {
             // The shape sits in a nested list, so the search for changing content has to go into
             // blends as well.
             CommandList inner;
             inner.render_shape(shape(false), shared_cache_key_at(0, 0));
             l.blend(std::move(inner), render::RenderBlendMode::builtin(swf::BlendMode::Multiply), {});
         },
         true,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyInputs in;
        c.record(in.commands);
        auto key = in.make(shared);
        ASSERT_TRUE(key.has_value());
        EXPECT_EQ(key->is_volatile, c.is_volatile);
        EXPECT_EQ(key->drawn, c.drawn);
        // The frame is stored in the key whether it is volatile or not.
        EXPECT_EQ(key->frame, 5u);
    }
}

// Every field of a key tells it apart from the original (through the hash where
// the hash covers it, and always through the held key's comparison).
TEST(SharedCacheKey, EveryFieldTellsKeysApart) {
    SharedCaches shared;
    const ShapeHandle s = shape();
    const ShapeHandle other = shape();
    // All inputs share the one shape s; a new shape for each call would make every key differ for
    // that reason alone.
    const auto base = [&] {
        KeyInputs in;
        in.commands.render_shape(s, shared_cache_key_at(20, 40));
        in.filters.push_back(shared_cache_key_blur(2));
        return in;
    };
    const KeyInputs original = base();
    auto key = original.make(shared);
    ASSERT_TRUE(key.has_value());
    // The held key is the side a slot stores, and matches() compares it with a freshly made key.
    // Making the key twice from equal inputs must give the same hash and a match, or nothing would
    // ever be found.
    const HeldKey held(*key);
    EXPECT_TRUE(held.matches(*key));
    auto again = original.make(shared);
    EXPECT_EQ(again->hash, key->hash);
    EXPECT_TRUE(held.matches(*again));

    struct Case {
        const char* name;
        std::function<void(KeyInputs&)> change;
        // False makes no claim about the hash; for those rows only the full comparison is required
        // to notice the change. This is why a lookup by hash must still compare the keys.
        bool hash_differs;
    };
    const std::vector<Case> cases = {
        {"another shape",
         [&](KeyInputs& k) {
             // The list is emptied first, so the new command replaces the recorded one and is not
             // added to it.
             k.commands = CommandList(), k.commands.render_shape(other, shared_cache_key_at(20, 40));
         },
         false},
        {"moved by a twip",
         [&](KeyInputs& k) {
             // One twip is a twentieth of a pixel, so even a sub-pixel shift makes another
             // drawing.
             k.commands = CommandList(), k.commands.render_shape(s, shared_cache_key_at(21, 40));
         },
         true},
        {"another blur", [](KeyInputs& k) { k.filters = {shared_cache_key_blur(3)}; }, false},
        {"no filter", [](KeyInputs& k) { k.filters.clear(); }, true},
        {"clear colour",
         [](KeyInputs& k) {
             k.clear = render::Color{255, 0, 0, 255};
         },
         true},
        {"region", [](KeyInputs& k) { k.region.right = 9; }, true},
        {"width", [](KeyInputs& k) { k.width = 12; }, true},
        {"height", [](KeyInputs& k) { k.height = 12; }, true},
        {"texture width", [](KeyInputs& k) { k.texture_width = 128; }, false},
        {"texture height", [](KeyInputs& k) { k.texture_height = 128; }, false},
        {"fingerprint", [](KeyInputs& k) { k.drawing->sample_count = 4; }, true},
        {"generation", [](KeyInputs& k) { k.generation = 1; }, true},
        {"a bitmap drawn as well",
         [](KeyInputs& k) {
             // An added command changes the drawing although everything recorded before it is the
             // same.
             k.commands.render_bitmap(bitmap(BitmapContent::id(1)), shared_cache_key_at(0, 0), false,
                                      render::PixelSnapping::Always,
                                      render::PixelRegion::for_whole_size(1, 1));
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyInputs in = base();
        c.change(in);
        auto changed = in.make(shared);
        ASSERT_TRUE(changed.has_value());
        EXPECT_FALSE(held.matches(*changed));
        if (c.hash_differs) {
            EXPECT_NE(changed->hash, key->hash);
        }
    }

    // The frame counts only for volatile keys.
    KeyInputs later = base();
    // Frame 6 instead of 5, with only fixed content: the texture stays usable from one frame to
    // the next.
    later.frame = 6;
    auto steady = later.make(shared);
    EXPECT_EQ(steady->hash, key->hash);
    EXPECT_TRUE(held.matches(*steady));

    KeyInputs changing = base();
    // The changing shape makes the key volatile. It is kept in the inputs, so all keys made from
    // them name the same shape and only the frame can tell them apart.
    changing.commands.render_shape(shape(false), shared_cache_key_at(0, 0));
    auto now = changing.make(shared);
    const HeldKey held_changing(*now);
    // Within one frame a volatile drawing can still be shared; in the next frame neither the hash
    // nor the comparison may accept it.
    EXPECT_TRUE(held_changing.matches(*changing.make(shared)));
    changing.frame = 6;
    auto next = changing.make(shared);
    EXPECT_NE(next->hash, now->hash);
    EXPECT_FALSE(held_changing.matches(*next));
}

TEST(SharedCacheKey, HeldKeyKeepsNothingAlive) {
    SharedCaches shared;
    // Watches the shape without owning it, so the test can see when the last owner is gone.
    std::weak_ptr<render::ShapeHandleImpl> gone;
    std::optional<HeldKey> held;
    {
        // The shape, the inputs and the key all end with this block, and only the held key
        // outlives them. If it owned the shape, the weak pointer would not expire.
        const ShapeHandle s = shape();
        gone = s.shared();
        KeyInputs in;
        in.commands.render_shape(s, shared_cache_key_at(0, 0));
        auto key = in.make(shared);
        held.emplace(*key);
        EXPECT_TRUE(held->matches(*key));
    }
    EXPECT_TRUE(gone.expired());
    // A new shape at the same place is another drawing.
    KeyInputs in;
    in.commands.render_shape(shape(), shared_cache_key_at(0, 0));
    EXPECT_FALSE(held->matches(*in.make(shared)));
}

// ---- the pool ----

std::shared_ptr<CacheSlot> filed_slot(const CacheKey& key, uint64_t hash, bool shareable = false,
                                      bool lost = false) {
    // The hash is passed apart from the key, so a test can give a slot a hash its key does not
    // have, as if its drawing had changed since it was filed.
    auto slot = std::make_shared<CacheSlot>();
    auto impl = std::make_shared<TestBitmap>();
    impl->lost = lost;
    slot->texture = BitmapHandle(impl);
    // The slot stores its current hash beside the held key; the pool compares that hash with the
    // one the slot is listed under.
    slot->held.emplace(hash, std::make_shared<HeldKey>(key));
    slot->shareable = shareable;
    return slot;
}

// A pool with two keys for the same shape, the second 20 twips to the right, so the keys belong to
// different drawings.
struct Pool {
    SharedCaches shared;
    ShapeHandle s = shape();
    CacheKey key;
    CacheKey other;
    Pool() {
        KeyInputs a;
        a.commands.render_shape(s, shared_cache_key_at(0, 0));
        key = *a.make(shared);
        KeyInputs b;
        b.commands.render_shape(s, shared_cache_key_at(20, 0));
        other = *b.make(shared);
    }
};

TEST(SharedCachePool, FindAnswersAndPrunes) {
    Pool p;
    const uint64_t h = p.key.hash;
    auto stale_hash = filed_slot(p.key, h + 1);  // its key changed since it was filed
    auto other = filed_slot(p.other, h);         // same hash, another drawing
    auto lost = filed_slot(p.key, h, true, true);
    auto unconfirmed = filed_slot(p.key, h);
    auto confirmed = filed_slot(p.key, h, true);
    // These references keep the slots alive, since the pool's own are weak. The usable slot comes
    // last, so the lookup has to pass all the others first.
    std::vector<std::shared_ptr<CacheSlot>> slots = {stale_hash, other, lost, unconfirmed, confirmed};
    {
        // The only owner ends with this block, which leaves an expired reference at the front of
        // the list.
        auto dead = filed_slot(p.key, h, true);
        p.shared.by_hash[h].emplace_back(dead);
    }
    for (const auto& s : slots) p.shared.by_hash[h].emplace_back(s);
    auto without_key = std::make_shared<CacheSlot>();
    p.shared.by_hash[h].emplace_back(without_key);
    // The references were put in directly and not through add(), so the count is set by hand: one
    // dead, five from the list and one without a key.
    p.shared.total = 7;

    ShareLookup found = p.shared.find(h, p.key);
    EXPECT_EQ(found.kind, ShareLookup::Kind::Found);
    // The other drawing fails the comparison, the lost slot matches but has no usable texture, and
    // the unconfirmed one is not shareable yet. All three stay filed, as they may still answer
    // another lookup.
    EXPECT_EQ(found.slot, confirmed);
    // The dead slot, the changed key and the slot without a key are gone.
    EXPECT_EQ(p.shared.by_hash[h].size(), 4u);
    EXPECT_EQ(p.shared.total, 4u);

    // Not confirmed and not drawn in this frame: a match that is not ready yet,
    // until its texture is drawn in this frame.
    confirmed->held.reset();
    found = p.shared.find(h, p.key);
    EXPECT_EQ(found.kind, ShareLookup::Kind::MatchNotReady);
    EXPECT_EQ(found.slot, nullptr);
    // A texture drawn in the current frame can be used at once, even though its slot is not marked
    // shareable.
    p.shared.drawn_this_frame.insert(SharedCaches::texture_identity(*unconfirmed->texture));
    found = p.shared.find(h, p.key);
    EXPECT_EQ(found.kind, ShareLookup::Kind::Found);
    EXPECT_EQ(found.slot, unconfirmed);

    EXPECT_EQ(p.shared.find(h + 7, p.key).kind, ShareLookup::Kind::Nothing);
    // A list emptied by pruning leaves the map.
    other.reset(), lost.reset(), unconfirmed.reset(), slots.clear(), found.slot.reset();
    EXPECT_EQ(p.shared.find(h, p.key).kind, ShareLookup::Kind::Nothing);
    EXPECT_FALSE(p.shared.by_hash.contains(h));
    EXPECT_EQ(p.shared.total, 0u);
}

TEST(SharedCachePool, AddFilesOnceAndSweepsWhenGrown) {
    Pool p;
    auto slot = filed_slot(p.key, p.key.hash);
    p.shared.add(slot, p.key.hash);
    // The second call finds the slot already listed and changes neither the list nor the count.
    p.shared.add(slot, p.key.hash);
    EXPECT_EQ(p.shared.total, 1u);
    EXPECT_EQ(p.shared.by_hash[p.key.hash].size(), 1u);

    // 256 references do not sweep yet (2 x 0 + 256); the 257th does, and only
    // living slots filed under their own hash stay.
    std::vector<std::shared_ptr<CacheSlot>> alive;
    // Adds 255 slots to the one above. The 127 with an even number are kept alive; the others die
    // at the end of their round but stay counted until a sweep.
    for (uint64_t i = 1; i < 256; ++i) {
        auto s = filed_slot(p.key, i);
        p.shared.add(s, i);
        if (i % 2 == 0) alive.push_back(s);
    }
    EXPECT_EQ(p.shared.total, 256u);
    EXPECT_EQ(p.shared.total_at_sweep, 0u);
    // The count reaches 257 and passes the limit. What stays is the 127 kept slots, the first one
    // and this one, 129 in all, so by the same rule the next sweep waits until there are more than
    // 2 x 129 + 256 = 514.
    auto last = filed_slot(p.key, 1000);
    p.shared.add(last, 1000);
    EXPECT_EQ(p.shared.total, alive.size() + 2);
    EXPECT_EQ(p.shared.total_at_sweep, p.shared.total);
}

TEST(SharedCachePool, VerifyLogsOnlyDifferences) {
    struct Case {
        // The renderer's reply: the number of differing pixels and the largest difference, or
        // nothing if it has no answer. Neither an empty reply nor a count of zero is logged.
        std::optional<std::pair<uint64_t, uint8_t>> answer;
        std::string logged;
    };
    const std::vector<Case> cases = {
        {std::nullopt, ""},
        {std::pair<uint64_t, uint8_t>{0, 0}, ""},
        {std::pair<uint64_t, uint8_t>{12, 40},
         "error A shared bitmap cache differs from the cache drawn on its own (30x20): 12 pixels, by up to "
         "40\n"},
    };
    for (const Case& c : cases) {
        SharedCaches shared;
        auto renderer = ForwardingRenderer::over_null();
        std::optional<render::PixelRegion> asked;
        // Records the region asked for before replying, so the test can check it together with the
        // log.
        renderer->differing_pixels_answer = [&](const BitmapHandle&, const BitmapHandle&,
                                                render::PixelRegion r) {
            asked = r;
            return c.answer;
        };
        std::weak_ptr<render::BitmapHandleImpl> own_texture;
        {
            // The handle's scope ends before verify() runs, which leaves the pending check as the
            // texture's only owner.
            BitmapHandle own = bitmap();
            own_texture = own.shared();
            shared.pending_checks.push_back(PendingCheck{own, bitmap(), CacheRegion{0, 0, 30, 20}});
        }
        render::rtest::LogCapture log("vindle_core::display_object::cache_share");
        shared.verify(*renderer);
        EXPECT_EQ(log.text(), c.logged);
        // The whole region of the check is compared, and the message gives its size, 30x20.
        EXPECT_EQ(asked, (render::PixelRegion{0, 0, 30, 20}));
        // The check is dropped whatever the reply was, so its textures are released and no
        // comparison runs twice.
        EXPECT_TRUE(shared.pending_checks.empty());
        EXPECT_TRUE(own_texture.expired());
    }
}

TEST(SharedCacheSwitches, ReadLikeThePlayerDoes) {
    struct Case {
        std::optional<std::string> text;
        bool share;
        bool verify;
    };
    // The text "0" turns both switches off, while "off" and "00" turn both on like any other
    // readable text. Unset leaves sharing on and checking off, and bytes that are not valid UTF-8
    // give the same two answers.
    const std::vector<Case> cases = {
        {std::nullopt, true, false}, {"0", false, false}, {"1", true, true},         {"", true, true},
        {"off", true, true},         {"00", true, true},  {"\xff\xfe", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.value_or("(unset)"));
        // The view points into the row's own string, which outlives both calls; an unset text
        // stays an empty optional and does not become an empty view.
        const auto view = c.text ? std::optional<std::string_view>(*c.text) : std::nullopt;
        EXPECT_EQ(cache_share_from(view), c.share);
        EXPECT_EQ(verify_cache_share_from(view), c.verify);
    }
}

}  // namespace
}  // namespace vindle
