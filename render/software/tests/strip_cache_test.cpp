// Shape strips kept across frames: the verdicts over a draw's life, aging,
// the record size limit, memory limits, release and shortage, and the same
// bytes with the cache on and off.

#include <gtest/gtest.h>

#include "render/software/strip/strip_cache.hpp"
#include "render/software/tests/strip_fixtures.hpp"

namespace vindle::render_software::test {
namespace {

namespace sc = strip_cache;
using tarnstrip_cpu::Strip;

// Keys made here differ in shape and item alone; matrix and place keep their defaults. The area
// packs two 16-bit sizes, 64 and 64.
sc::Key key_of(uint64_t shape, uint32_t item = 0) {
    sc::Key k;
    k.shape = shape;
    k.item = item;
    k.area = (64u << 16) | 64u;
    return k;
}

// A lookup also changes the cache: it marks the key as seen, which later verdicts depend on, and a
// Replay fills the shared scratch with the stored strips and alphas.
sc::Verdict look(const sc::Key& k) {
    auto& s = sc::scratch();
    return sc::lookup(k, s);
}

// Strip i starts its alphas at base + 16 × i, so base 1000 and three strips give 1000, 1016 and
// 1032, with 48 alpha bytes in total. The fill flag alternates.
std::vector<Strip> strips_from(uint32_t base, int n) {
    std::vector<Strip> v;
    for (int i = 0; i < n; ++i)
        v.push_back(Strip::make(base + uint32_t(i) * 16, i % 2 == 1, uint16_t(4 * i), 8));
    return v;
}

// The cache outlives a single test, so it is emptied before and after. Shortage is cleared first
// because a stopped test may have left it on, and lookups would then stay Plain.
class StripCache : public ::testing::Test {
protected:
    void SetUp() override {
        sc::set_short(false);
        sc::release();
    }
    void TearDown() override { sc::release(); }
};

TEST_F(StripCache, AnItemDrawnEveryFrameIsPlainThenKeptThenReplayed) {
    const auto k = key_of(11);
    sc::end_frame();
    EXPECT_EQ(look(k), sc::Verdict::Plain);
    EXPECT_EQ(look(k), sc::Verdict::Plain);  // again in the same frame
    sc::end_frame();
    EXPECT_EQ(look(k), sc::Verdict::Keep);
    const auto strips = strips_from(1000, 3);
    std::vector<uint8_t> alphas(48);
    for (size_t i = 0; i < alphas.size(); ++i) alphas[i] = uint8_t(i * 5);
    // The last argument is the base of the strips' alpha indices. The replay has it subtracted and
    // yields 0, 16 and 32, which index an alpha buffer that starts at zero.
    sc::keep(k, strips, alphas, 1000);
    // Once stored, a second draw in the same frame is a replay.
    ASSERT_EQ(look(k), sc::Verdict::Replay);
    const auto& s = sc::scratch();
    ASSERT_EQ(s.strips.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(s.strips[i].alpha_idx(), strips[i].alpha_idx() - 1000);
        EXPECT_EQ(s.strips[i].fill_gap(), strips[i].fill_gap());
        EXPECT_EQ(s.strips[i].x, strips[i].x);
        EXPECT_EQ(s.strips[i].y, strips[i].y);
    }
    EXPECT_EQ(s.alphas, alphas);
    sc::end_frame();
    EXPECT_EQ(look(k), sc::Verdict::Replay);
}

TEST_F(StripCache, AgingOfPendingAndStoredEntries) {
    const auto a = key_of(21), b = key_of(22), c = key_of(23);
    sc::end_frame();
    EXPECT_EQ(look(a), sc::Verdict::Plain);
    EXPECT_EQ(look(b), sc::Verdict::Plain);
    sc::end_frame();
    // Two calls put a and b two frames past their first sighting. Here a is looked up in time,
    // while b waits one more frame and its pending entry lapses.
    sc::end_frame();
    // a: seen again two frames later: recorded.
    EXPECT_EQ(look(a), sc::Verdict::Keep);
    sc::end_frame();
    // b: first seen again three frames later: a new pending entry.
    EXPECT_EQ(look(b), sc::Verdict::Plain);

    // c stored, then unused: still replayed after 29 idle frames, gone after 30.
    EXPECT_EQ(look(c), sc::Verdict::Plain);
    sc::end_frame();
    EXPECT_EQ(look(c), sc::Verdict::Keep);
    sc::keep(c, strips_from(0, 1), std::vector<uint8_t>(16, 7), 0);
    for (int i = 0; i < 29; ++i) sc::end_frame();
    EXPECT_EQ(look(c), sc::Verdict::Replay);
    for (int i = 0; i < 31; ++i) sc::end_frame();
    EXPECT_EQ(look(c), sc::Verdict::Plain);
}

TEST_F(StripCache, RecordsUpTo16384WordsAreStored) {
    const auto fits = key_of(31), too_big = key_of(32);
    sc::end_frame();
    // The verdicts are ignored, but the calls are needed: a key has to be seen in an earlier frame
    // before Keep is given.
    look(fits);
    look(too_big);
    sc::end_frame();
    ASSERT_EQ(look(fits), sc::Verdict::Keep);
    ASSERT_EQ(look(too_big), sc::Verdict::Keep);
    // One strip (2 words) + 16,382 words of alpha bytes = 16,384 words.
    sc::keep(fits, strips_from(0, 1), std::vector<uint8_t>(16382 * 4, 1), 0);
    // One byte more rounds up to 16,383 alpha words, 16,385 with the strip, so the record is
    // refused and the next verdict is Plain instead of Replay.
    sc::keep(too_big, strips_from(0, 1), std::vector<uint8_t>(16382 * 4 + 1, 1), 0);
    EXPECT_EQ(look(fits), sc::Verdict::Replay);
    EXPECT_EQ(look(too_big), sc::Verdict::Plain);
    EXPECT_EQ(sc::figures().live_words, 16384u);
}

TEST_F(StripCache, LimitsFollowTheSystemMemory) {
    struct Case {
        uint64_t memory, limit, capacity, footprint;
    };
    // The rows cover 0, 4 GiB, 4.5 GiB, one byte under 7 GiB, and 8 GiB, with limits of 32, 24,
    // 32, 32 and 64 MiB. A capacity of 57,344 is seven eighths of 65,536 slots, and 65,536 × 73
    // bytes gives the footprint 4,784,128.
    const Case cases[] = {
        {0, 33554432, 57344, 4784128},
        {4ull << 30, 25165824, 57344, 4784128},
        {4831838208ull, 33554432, 57344, 4784128},
        {7516192767ull, 33554432, 57344, 4784128},
        {8ull << 30, 67108864, 114688, 9568256},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sc::limit_for(c.memory), c.limit) << c.memory;
        EXPECT_EQ(sc::capacity_for(c.limit), c.capacity) << c.memory;
        EXPECT_EQ(sc::footprint_for(c.capacity), c.footprint) << c.memory;
    }
    // 583 is one byte less than eight slots of 73 bytes.
    EXPECT_EQ(sc::capacity_for(583), 0u);
    EXPECT_EQ(sc::footprint_for(1), 73u);  // 8 × 1 below 14: one slot
    EXPECT_GT(sc::system_memory_from_sysinfo(), 0u);
}

TEST_F(StripCache, ReleaseAndShortageEmptyTheCache) {
    const auto k = key_of(41);
    sc::end_frame();
    look(k);
    sc::end_frame();
    look(k);
    sc::keep(k, strips_from(0, 2), std::vector<uint8_t>(32, 3), 0);
    EXPECT_EQ(look(k), sc::Verdict::Replay);
    EXPECT_EQ(sc::figures().blocks_with_storage, 1u);
    sc::release();
    EXPECT_EQ(sc::figures().entries, 0u);
    EXPECT_EQ(look(k), sc::Verdict::Plain);
    sc::end_frame();
    EXPECT_EQ(look(k), sc::Verdict::Keep);

    sc::set_short(true);
    // Set twice and cleared once further down, where caching resumes: shortage is a flag, not a
    // count.
    sc::set_short(true);
    EXPECT_EQ(look(k), sc::Verdict::Plain);
    EXPECT_EQ(sc::figures().entries, 0u);
    // Under shortage the lookup above left no pending entry, so the next frame gives Plain again
    // where Keep would otherwise follow.
    sc::end_frame();
    EXPECT_EQ(look(k), sc::Verdict::Plain);
    sc::set_short(false);
    EXPECT_EQ(look(k), sc::Verdict::Plain);
    sc::end_frame();
    EXPECT_EQ(look(k), sc::Verdict::Keep);
}

TEST_F(StripCache, KeysSeparateMatricesOriginsAndQuality) {
    ts::Tarnstrip tarnstrip;
    ts::Warned warned;
    auto layer = [&](int32_t ox, bool hq) {
        return std::make_unique<ts::VDraw>(tarnstrip_cpu::RenderContext::new_with(16, 16, tarnstrip.settings),
                                           warned, tarnstrip, ox, 0, 16, 16, hq);
    };
    const auto m = translate(1, 1);
    auto m2 = m;
    // A shift of one twip, the smallest step in position, must already give another key.
    m2.tx = render::Twips(m.tx.get() + 1);
    const auto base = layer(0, true)->kept(7, 3, m);
    ASSERT_TRUE(base);
    EXPECT_EQ(base->first.item, 7u);
    EXPECT_EQ(base->first.area, (16u << 16) | 16u);
    EXPECT_FALSE(layer(0, true)->kept(7, 3, m2)->first == base->first);
    EXPECT_FALSE(layer(4, true)->kept(7, 3, m)->first == base->first);
    // The quality lies in the item field: false gives 6 where true gave 7, with the other
    // arguments equal.
    EXPECT_EQ(layer(0, false)->kept(7, 3, m)->first.item, 6u);
    // No verdict: a layer as wide as 65,536, a context with a filter, an active clip.
    ts::VDraw wide(tarnstrip_cpu::RenderContext::new_with(16, 16, tarnstrip.settings), warned, tarnstrip, 0,
                   0, 65536, 16, true);
    EXPECT_FALSE(wide.kept(7, 3, m));
    auto filtered = layer(0, true);
    filtered->context->filter = std::make_shared<tarnstrip_cpu::Filter>();
    EXPECT_FALSE(filtered->kept(7, 3, m));
    auto clipped = layer(0, true);
    clipped->push_mask();
    clipped->draw_rect(swf::Color{0, 0, 0, 255}, matrix(8, 0, 0, 8, 0, 0));
    clipped->activate_mask();
    EXPECT_FALSE(clipped->kept(7, 3, m));
    clipped->deactivate_mask();
    clipped->pop_mask();
}

// Frames of an animation: some shapes still, one moving, one with a changing colour, strokes and bands.
render::CommandList frame_commands(int f, const std::vector<render::ShapeHandle>& shapes) {
    render::CommandList list;
    list.render_shape(shapes[0], transform(translate(3.25, 2.5)));
    list.render_shape(shapes[1], transform(translate(10 + (f % 3), 20)));
    // The matrix stays fixed while the alpha multiplier runs from 128 to 176 out of 256, so kept
    // strips must still take the colour of the current frame.
    list.render_shape(shapes[2],
                      transform(matrix(1.5f, 0.2f, -0.2f, 1.5f, 30, 10),
                                color_transform({256, 256, 256, int16_t(128 + 16 * (f % 4))}, {0, 0, 0, 0})));
    list.render_shape(shapes[0], transform(translate(40, 40)));
    return list;
}

TEST_F(StripCache, KeptStripsOnAndOffGiveTheSameBytes) {
    const std::vector<render::ShapeHandle> shapes{
        make_shape({fill_item(circle(8, 8, 7), swf::Color{200, 30, 30, 255}),
                    stroke_item(circle(8, 8, 7), swf::Color{0, 0, 0, 255}, 2)}),
        make_shape({fill_item(rect_path(0, 0, 12, 9), swf::Color{30, 200, 30, 200}, false)}),
        make_shape({fill_item(polygon({{0, 0}, {20, 4}, {6, 18}}), swf::Color{30, 30, 200, 255}),
                    stroke_item(open_polyline({{0, 0}, {20, 4}, {6, 18}}), swf::Color{250, 250, 0, 255}, 1.5f,
                                3, raster::Cap::Square, raster::Join::miter(3))})};
    auto run = [&] {
        std::vector<std::vector<uint8_t>> frames;
        for (int f = 0; f < 8; ++f) {
            // Called once per frame, not per band: the four 16-pixel bands at y = 0, 16, 32 and 48
            // belong to the same frame.
            sc::end_frame();
            std::vector<uint8_t> joined;
            for (int32_t y = 0; y < 64; y += 16) {
                auto part = draw(frame_commands(f, shapes), 64, 16, WHITE, f % 2 == 0, 0, y);
                joined.insert(joined.end(), part.begin(), part.end());
            }
            frames.push_back(std::move(joined));
        }
        return frames;
    };
    const auto on = run();
    // Without stored strips the first run would not differ from the second, and the comparison
    // would prove nothing.
    EXPECT_GT(sc::figures().live_words, 0u);
    // Shortage empties the cache and keeps lookups at Plain, so the second run draws its shapes
    // afresh.
    sc::set_short(true);
    const auto off = run();
    sc::set_short(false);
    ASSERT_EQ(on.size(), off.size());
    for (size_t i = 0; i < on.size(); ++i) EXPECT_EQ(on[i], off[i]) << "frame " << i;
}

TEST(StripCacheHash, WordHashOfAKey) {
    // h = (rotl(h, 5) ^ w) · 0x517CC1B727220A95 over shape, item, area, 4, the matrix, 4, the place.
    sc::Key k;
    k.shape = 1;
    uint64_t h = 0;
    // Unsigned multiplication wraps modulo 2^64, as the hash needs. From h = 0 the first word, 1,
    // gives the multiplier itself.
    auto absorb = [&](uint64_t w) { h = (std::rotl(h, 5) ^ w) * 0x517CC1B727220A95ull; };
    for (uint64_t w : {uint64_t(1), uint64_t(0), uint64_t(0), uint64_t(4), uint64_t(0), uint64_t(0),
                       uint64_t(4), uint64_t(0), uint64_t(0)})
        absorb(w);
    EXPECT_EQ(sc::hash_key(k), h);
    // Changes the place alone, so a hash that left it out would fail here.
    k.place = {1, 2, 3, 4};
    EXPECT_NE(sc::hash_key(k), h);
}

}  // namespace
}  // namespace vindle::render_software::test
