// The mesh pool and its range allocator, read-back and render-texture pools,
// and spare textures.

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "render/gpu/buffers/buffer_pool.hpp"
#include "render/gpu/buffers/inline_vector.hpp"
#include "render/gpu/buffers/mesh_pool.hpp"
#include "render/gpu/buffers/spare_textures.hpp"
#include "render/gpu/tests/device_fixture.hpp"

namespace vindle::render::gpu {
namespace {

using testing::GpuDeviceTest;
using vgpu::TextureFormat;
// The unit is 64 bits wide, so products such as 5 * POOLS_MIB have the same type as the byte
// counts they are compared with.
constexpr uint64_t POOLS_MIB = 1u << 20;

// Elements that count how many of them are alive and refuse to be used after
// being moved from or destroyed.
struct Counted {
    // Shared by every instance. Both constructors raise it and the destructor lowers it, so it is
    // 0 again only when each constructed element, moved-from ones included, was destroyed exactly
    // once.
    static inline int alive = 0;
    int value = 0;
    // Turns false once the element is moved from, so a vector that hands out a moved-from slot
    // shows up even when the value still looks right.
    bool valid = true;
    explicit Counted(int v) : value(v) { ++alive; }
    // The source keeps counting as alive until its own destructor runs. A container that moves
    // elements to new room and forgets to destroy the old ones therefore leaves the count too
    // high.
    Counted(Counted&& o) noexcept : value(o.value), valid(std::exchange(o.valid, false)) { ++alive; }
    // With assignment deleted, and copying ruled out by the declared move constructor, a vector
    // can relocate elements only by constructing the new one and destroying the old one.
    Counted& operator=(Counted&&) = delete;
    ~Counted() {
        // One destructor call too many is caught here once the count has reached 0.
        EXPECT_GT(alive, 0);
        --alive;
        valid = false;
    }
};

// Every size from empty to past the inline room, moved whole into a fresh
// vector and onto one that holds elements: values, order and the count of
// live elements stay right, and heap room is handed over rather than copied.
TEST(GpuInlineVector, KeepsItsElementsThroughGrowthAndMoves) {
    for (int n = 0; n <= 7; ++n) {
        SCOPED_TRACE(n);
        {
            InlineVector<Counted, 2> v;
            for (int i = 0; i < n; ++i) v.emplace_back(i * 10);
            // With room for two inline, n = 2 is the last inline size and n = 3 the first on the
            // heap.
            EXPECT_EQ(v.is_inline(), n <= 2);
            // The address must be read before the move. Finding the same address in the new vector
            // afterwards shows that the block itself changed hands and no element was touched.
            const Counted* heap = v.is_inline() ? nullptr : v.data();
            InlineVector<Counted, 2> moved(std::move(v));
            EXPECT_TRUE(v.empty());
            EXPECT_TRUE(v.is_inline());
            if (heap) EXPECT_EQ(moved.data(), heap);
            InlineVector<Counted, 2> onto;
            // Three elements exceed the inline room, so the target owns a heap block of its own.
            // Assigning to it must destroy these elements whatever n is, including n = 0, where
            // nothing replaces them.
            for (int i = 0; i < 3; ++i) onto.emplace_back(-1);
            onto = std::move(moved);
            ASSERT_EQ(onto.size(), size_t(n));
            for (int i = 0; i < n; ++i) {
                EXPECT_TRUE(onto[size_t(i)].valid);
                EXPECT_EQ(onto[size_t(i)].value, i * 10);
            }
            // Only the elements in onto may remain: none in v or moved, and none of the three with
            // value -1. For n = 2 the count is 2, not 5.
            EXPECT_EQ(Counted::alive, n);
            if (n > 0) {
                onto.pop_back();
                EXPECT_EQ(Counted::alive, n - 1);
            }
            v.emplace_back(5);  // a moved-from vector is usable again
            EXPECT_EQ(v[0].value, 5);
        }
        // The inner scope has ended and with it all three vectors, so a count above 0 means an
        // element was never destroyed. It also gives the next round a clean start.
        EXPECT_EQ(Counted::alive, 0);
    }
}

TEST(GpuRangeAllocator, BestFitAndMerging) {
    RangeAllocator a(100);
    // The ranges are laid out from the front: 0..10, 10..30 and 30..60, which leaves 60..100 free.
    auto r1 = a.allocate(10), r2 = a.allocate(20), r3 = a.allocate(30);
    ASSERT_TRUE(r1 && r2 && r3);
    EXPECT_EQ(*r3, (ByteRange{30, 60}));
    a.free(*r1);  // free: 0..10, 60..100
    // Both free ranges could hold 8, one with 10 units and one with 40. Taking from the smaller
    // keeps the larger whole for the request of 40 below.
    auto small = a.allocate(8);
    EXPECT_EQ(small, (ByteRange{0, 8})) << "the smallest range that fits";
    // Giving back 0..8 joins it with the leftover 8..10, so 0..10 is whole again.
    a.free(*small);
    auto exact = a.allocate(40);
    EXPECT_EQ(exact, (ByteRange{60, 100})) << "an exact fit";
    // Only 0..10 is free now, so a request for 11 finds no range. A request for 0 is refused as
    // well, which is why callers that want a place for empty data must round up first.
    EXPECT_FALSE(a.allocate(11));
    EXPECT_FALSE(a.allocate(0));
    // Neighbours freed in either order end as one range.
    for (bool reversed : {false, true}) {
        RangeAllocator b(64);
        auto x = *b.allocate(16), y = *b.allocate(16);
        // In order, 0..16 stays apart from the free tail 32..64 until 16..32 joins all three.
        // Reversed, 16..32 first merges with the tail and 0..16 then merges with 16..64.
        if (reversed) std::swap(x, y);
        b.free(x);
        b.free(y);
        EXPECT_EQ(b.free_ranges(), (std::vector<ByteRange>{{0, 64}})) << reversed;
        EXPECT_TRUE(b.is_empty());
    }
    // A range between two free ones joins both.
    RangeAllocator c(30);
    auto p = *c.allocate(10), q = *c.allocate(10), s = *c.allocate(10);
    c.free(p);
    c.free(s);
    // The free ranges 0..10 and 20..30 do not touch while q still holds 10..20, so they must stay
    // two entries.
    EXPECT_EQ(c.free_ranges().size(), 2u);
    c.free(q);
    EXPECT_TRUE(c.is_empty());
}

TEST(GpuRangeAllocatorDeathTest, FreeingAFreeRangeIsFatal) {
    // This style runs the test binary again for the dying statement instead of continuing from a
    // bare fork, which matters when the process has other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    RangeAllocator a(16);
    auto r = *a.allocate(8);
    a.free(r);
    // The statement runs in a child process, so the allocator in this process is unchanged and can
    // be used for the next check.
    EXPECT_DEATH(a.free(r), "overlaps a free range");
    // The range starts inside the 16 units but ends at 20, past them.
    EXPECT_DEATH(a.free({8, 20}), "not inside its chunk");
}

TEST_F(GpuDeviceTest, MeshPoolRoundsRangesAndWrites) {
    auto geometry = MeshPool::geometry();
    EXPECT_EQ(geometry.debug(), "MeshPool { .. }");
    auto ten = geometry.upload(*d, std::vector<uint8_t>(10, 1));
    ASSERT_TRUE(ten);
    // Ten bytes are rounded up to 12, the next multiple of 4, so the next range starts aligned.
    EXPECT_EQ(ten->range(), (ByteRange{0, 12}));
    EXPECT_EQ(ten->buffer().usage(), vgpu::BUFFER_VERTEX | vgpu::BUFFER_INDEX | vgpu::BUFFER_COPY_DST);
    auto none = geometry.upload(*d, {});
    ASSERT_TRUE(none);
    EXPECT_EQ(none->range(), (ByteRange{12, 16})) << "nothing still reserves one aligned unit";
    // The whole chunk is counted as soon as it is made, although only 16 bytes of it are reserved.
    EXPECT_EQ(d->memory.bytes(MemoryKind::Geometry), MeshPool::CHUNK_SIZE);
    EXPECT_FALSE(geometry.has_writes()) << "written through the queue at once";

    auto uniforms = MeshPool("Mesh uniforms", 256, vgpu::BUFFER_UNIFORM | vgpu::BUFFER_COPY_DST);
    auto u1 = uniforms.upload(*d, std::vector<uint8_t>(16, 2));
    auto u2 = uniforms.upload(*d, std::vector<uint8_t>(16, 3));
    ASSERT_TRUE(u1 && u2);
    // Sixteen bytes take a full 256, because each range must start at a multiple of the pool's
    // alignment.
    EXPECT_EQ(u1->range(), (ByteRange{0, 256}));
    EXPECT_EQ(u2->range(), (ByteRange{256, 512}));
    EXPECT_EQ(MeshPool::uniforms(*d).data()->alignment, d->limits.min_uniform_buffer_offset_alignment);
}

TEST_F(GpuDeviceTest, MeshPoolChunksComeAndGo) {
    auto pool = MeshPool::geometry();
    auto big = pool.upload(*d, std::vector<uint8_t>(5 * POOLS_MIB));
    auto small = pool.upload(*d, std::vector<uint8_t>(100));
    ASSERT_TRUE(big && small);
    EXPECT_EQ(pool.chunk_size(big->chunk_id()), 5 * POOLS_MIB) << "a chunk fits an upload larger than 4 MiB";
    // The 5 MiB chunk was made to measure and is full, so even 100 bytes need a second chunk,
    // which gets the usual 4 MiB.
    EXPECT_EQ(pool.chunk_size(small->chunk_id()), 4 * POOLS_MIB);
    EXPECT_NE(big->chunk_id(), small->chunk_id());
    EXPECT_EQ(d->memory.bytes(MemoryKind::Geometry), 9 * POOLS_MIB);
    auto second = pool.upload(*d, std::vector<uint8_t>(100));
    EXPECT_EQ(second->chunk_id(), small->chunk_id());

    big.reset();
    EXPECT_EQ(pool.chunk_count(), 2u) << "freed ranges wait for release_freed";
    pool.release_freed();
    EXPECT_EQ(pool.chunk_count(), 1u);
    EXPECT_EQ(d->memory.bytes(MemoryKind::Geometry), 4 * POOLS_MIB);
    // The id is read first because small is empty after the reset.
    uint64_t id = small->chunk_id();
    small.reset();
    pool.release_freed();
    EXPECT_EQ(pool.chunk_count(), 1u) << "a chunk with an allocation left stays";
    // The first 100 bytes came back from small. The second upload still holds 100..200, so the two
    // free ranges cannot merge.
    EXPECT_EQ(pool.free_ranges(id), (std::vector<ByteRange>{{0, 100}, {200, 4 * POOLS_MIB}}));
    second.reset();
    pool.release_freed();
    EXPECT_EQ(pool.chunk_count(), 0u);
    EXPECT_EQ(d->memory.bytes(MemoryKind::Geometry), 0u);
    auto next = pool.upload(*d, std::vector<uint8_t>(4));
    EXPECT_EQ(next->chunk_id(), 2u) << "chunk ids are not reused";
    EXPECT_NE(next->debug().find("chunk_id: 2, buffer: Buffer, range: 0..4"), std::string::npos)
        << next->debug();
}

TEST_F(GpuDeviceTest, MeshPoolOutOfMemoryGivesNothing) {
    auto pool = MeshPool::geometry();
    // The next allocation on the device fails, and just that one, so the upload further down
    // succeeds.
    d->device.inject_out_of_memory_at(1);
    EXPECT_FALSE(pool.upload(*d, std::vector<uint8_t>(16)));
    EXPECT_EQ(pool.chunk_count(), 0u);
    EXPECT_EQ(d->memory.bytes(MemoryKind::Geometry), 0u);
    EXPECT_TRUE(d->has_run_out());
    EXPECT_TRUE(pool.upload(*d, std::vector<uint8_t>(16)));
    // In a batch the failed chunk is the upload's answer: no second try.
    auto fresh = MeshPool::geometry();
    MeshPool::Batch batch(fresh, *d);
    d->device.inject_out_of_memory_at(1);
    EXPECT_FALSE(fresh.upload(*d, std::vector<uint8_t>(16)));
    EXPECT_EQ(fresh.chunk_count(), 0u);
    EXPECT_TRUE(fresh.upload(*d, std::vector<uint8_t>(16)));
}

TEST_F(GpuDeviceTest, ReadbackPoolTakesTheBestFit) {
    auto pool = readback_buffer_pool();
    {
        // Optionals let the test give entries back in a chosen order. Plain locals would be
        // destroyed in reverse, c first, and the order decides a tie below.
        std::optional<ReadbackPool::Entry> a, b, c;
        a.emplace(pool.take(*d, BufferDimensions(512, 256, 2048, 512)));
        b.emplace(pool.take(*d, BufferDimensions(256, 64, 1024, 1024)));
        c.emplace(pool.take(*d, BufferDimensions(64, 256, 256, 256)));
        // The size is the height times the padded row pitch: 256 * 512 = 131072 here, 64 * 1024 =
        // 65536 for b and 256 * 256 = 65536 for c.
        EXPECT_EQ((*a)->buffer.size(), 131072u);
        EXPECT_EQ((*a)->buffer.usage(), vgpu::BUFFER_MAP_READ | vgpu::BUFFER_COPY_DST);
        EXPECT_EQ(d->memory.bytes(MemoryKind::Buffers), 131072u + 65536 + 65536);
        EXPECT_EQ(pool.handed_out(), 3u);
        a.reset();  // given back in the order a, b, c
        b.reset();
        c.reset();
    }
    EXPECT_EQ(pool.idle_count(), 3u);
    // This needs 100 * 512 = 51200 bytes. Entries b and c tie as the smallest that fit, and b wins
    // because it was given back first. Its layout stays 64 rows of 1024 bytes, so rows written at
    // a pitch of 512 would be read from the wrong places.
    auto e = pool.take(*d, BufferDimensions(128, 100, 512, 512));
    EXPECT_EQ(e.description().padded_bytes_per_row, 1024u) << "the caller must use the entry's own row pitch";
    EXPECT_EQ(e.description().height, 64u);
    EXPECT_EQ(pool.idle_count(), 2u);
    EXPECT_EQ(e.debug(), "PoolEntry(Some(..))");
}

TEST_F(GpuDeviceTest, ReadbackPoolDropsEntriesIdleForMoreThan120Frames) {
    auto pool = readback_buffer_pool();
    pool.end_frame(10);
    { auto e = pool.take(*d, BufferDimensions::of(4, 4)); }
    // An entry is stamped with the frame in which it was given back, not the one in which it was
    // made.
    EXPECT_EQ(pool.idle_frames(), (std::vector<uint64_t>{10}));
    // 130 - 10 = 120 frames idle is still allowed; at 131 it is 121 and the entry goes.
    pool.end_frame(130);
    EXPECT_EQ(pool.idle_count(), 1u);
    pool.end_frame(131);
    EXPECT_EQ(pool.idle_count(), 0u);
    { auto e = pool.take(*d, BufferDimensions::of(4, 4)); }
    // The result tells whether an entry was there to release, so a caller can repeat the call
    // until it returns false.
    EXPECT_TRUE(pool.release_oldest());
    EXPECT_FALSE(pool.release_oldest());
}

TEST(GpuTexturePool, KeysAndMatrices) {
    const TextureKey plain{{4, 4, 1}, TextureFormat::Rgba8Unorm, vgpu::TEXTURE_RENDER_ATTACHMENT, 4};
    // Width 4 * height 4 * 4 bytes per pixel * 4 samples = 256.
    EXPECT_EQ(plain.estimated_bytes(), 4u * 4 * 4 * 4);
    TextureKey transient = plain;
    transient.usage |= vgpu::TEXTURE_TRANSIENT;
    // The transient flag alone brings the count to 0. Since usage is part of the key, such a
    // texture never shares a pool with a plain one.
    EXPECT_EQ(transient.estimated_bytes(), 0u);
    EXPECT_EQ(counted_texture_bytes(transient.size, transient.format, transient.usage, 4), 0u);
    EXPECT_EQ(counted_texture_bytes({8, 2, 1}, TextureFormat::R8Unorm, vgpu::TEXTURE_BINDING, 1), 16u);
    EXPECT_NE(TextureKeyHash{}(plain), TextureKeyHash{}(transient));

    const float f = 1.9209821f;
    auto m = view_matrix(800, 600);
    // For a point with z = 0 these terms divide out f: x becomes 2x / 800 - 1, so pixel 0 lands on
    // -1 and pixel 800 on 1. The minus sign in m[5] flips y, so row 0 is at 1 and row 600 at -1.
    EXPECT_FLOAT_EQ(m[0], 2 * f / 800);
    EXPECT_FLOAT_EQ(m[5], -2 * f / 600);
    EXPECT_FLOAT_EQ(m[12], -f);
    EXPECT_FLOAT_EQ(m[13], f);
    EXPECT_FLOAT_EQ(m[14], f);
    EXPECT_FLOAT_EQ(m[15], f);
    EXPECT_FLOAT_EQ(m[11], 2.0f / 800) << "z feeds w: perspective";

    auto failed = std::make_shared<std::atomic<uint32_t>>(0);
    auto layer = TexturePool::layer(1024 * POOLS_MIB, failed);
    EXPECT_EQ(layer.idle_limit(), 60u);
    EXPECT_EQ(layer.byte_limit(), 128 * POOLS_MIB);
    EXPECT_EQ(TexturePool::atlas(1024 * POOLS_MIB, failed).byte_limit(), 48 * POOLS_MIB);
    EXPECT_EQ(TexturePool::offscreen(1024 * POOLS_MIB, failed).byte_limit(), 64 * POOLS_MIB);
}

constexpr vgpu::TextureUsages RT = vgpu::TEXTURE_RENDER_ATTACHMENT | vgpu::TEXTURE_BINDING;

TEST_F(GpuDeviceTest, TexturePoolReusesAndAgesTextures) {
    auto pool = TexturePool(60, 64 * POOLS_MIB, nullptr);
    const TextureKey key{{16, 16, 1}, TextureFormat::Rgba8Unorm, RT, 1};
    // Keeping a handle holds the first texture alive, so an equal impl further down can only mean
    // reuse and not a new object at an old address.
    vgpu::Texture first;
    {
        auto e = pool.get_texture(*d, key.size, RT, key.format, 1);
        ASSERT_TRUE(e);
        first = (*e)->texture;
        EXPECT_TRUE((*e)->view.valid());
        // 16 * 16 pixels * 4 bytes = 1024.
        EXPECT_EQ(d->memory.bytes(MemoryKind::Pooled), 1024u);
        EXPECT_EQ(pool.bytes(), 1024u) << "handed out textures count";
    }
    EXPECT_EQ(pool.bytes(), 1024u);
    {
        auto e = pool.get_texture(*d, key.size, RT, key.format, 1);
        EXPECT_EQ((*e)->texture.impl, first.impl) << "the idle texture is handed out again";
    }
    // The test's own handle must go before the aging steps, or it would keep the texture alive
    // after the pool drops it.
    first = {};
    // Given back while frame 0 is recorded: dropped at the end of frame 60.
    for (int f = 0; f < 60; ++f) pool.end_frame(d->queue);
    EXPECT_EQ(pool.pool(key)->idle_count(), 1u);
    pool.end_frame(d->queue);
    EXPECT_EQ(pool.key_count(), 0u) << "an empty key with nothing handed out goes";
    EXPECT_EQ(d->memory.bytes(MemoryKind::Pooled), 0u);
    d->device.poll(true);
    // Sixty frames ended in the loop and one after it. The poll comes first so that the finished
    // work is known before the number is read.
    EXPECT_EQ(pool.finished_frame(), 61u);
}

TEST_F(GpuDeviceTest, TexturePoolMakesRoomWithinItsByteLimit) {
    auto pool = TexturePool(60, 8 * POOLS_MIB, nullptr);
    { auto four = pool.get_texture(*d, {1024, 1024, 1}, RT, TextureFormat::Rgba8Unorm, 1); }
    EXPECT_EQ(pool.bytes(), 4 * POOLS_MIB);
    // 1024 * 1536 * 4 bytes is 6 MiB. With the idle 4 MiB that would be 10, over the limit of 8.
    auto six = pool.get_texture(*d, {1024, 1536, 1}, RT, TextureFormat::Rgba8Unorm, 1);
    ASSERT_TRUE(six);
    EXPECT_EQ(pool.bytes(), 6 * POOLS_MIB) << "the idle 4 MiB texture made room";
    EXPECT_EQ(d->memory.released(), 4 * POOLS_MIB) << "released while the GPU may still use it";
    // Past the limit even with nothing idle: made all the same.
    auto more = pool.get_texture(*d, {1024, 1024, 1}, RT, TextureFormat::Rgba8Unorm, 1);
    EXPECT_TRUE(more);
    // The 6 MiB texture is still handed out and cannot be evicted, so the total goes to 6 + 4 =
    // 10. The byte limit governs what is kept idle and is not a hard cap on what callers get.
    EXPECT_EQ(pool.bytes(), 10 * POOLS_MIB);
}

TEST_F(GpuDeviceTest, TexturePoolEndOfFrameKeepsIdleBytesWithinTheLimit) {
    // The limit of 5 MiB lies below the 4 + 2 MiB used here, but dropping one texture is enough to
    // get back under it.
    auto pool = TexturePool(60, 5 * POOLS_MIB, nullptr);
    {
        auto a = pool.get_texture(*d, {1024, 1024, 1}, RT, TextureFormat::Rgba8Unorm, 1);
        pool.end_frame(d->queue);
        auto b = pool.get_texture(*d, {512, 1024, 1}, RT, TextureFormat::Rgba8Unorm, 1);
    }                          // a given back in frame 1, b in frame 1 too (both while frame 1 records)
    pool.end_frame(d->queue);  // n = 1: nothing idle since before frame 1
    EXPECT_EQ(pool.bytes(), 6 * POOLS_MIB);
    pool.end_frame(d->queue);  // n = 2: 6 MiB idle, over 5: the oldest goes (first pool on ties)
    EXPECT_EQ(pool.bytes(), 2 * POOLS_MIB);
}

TEST_F(GpuDeviceTest, TexturePoolOutOfMemory) {
    auto failed = std::make_shared<std::atomic<uint32_t>>(0);
    auto pool = TexturePool(60, 64 * POOLS_MIB, failed);
    { auto idle = pool.get_texture(*d, {8, 8, 1}, RT, TextureFormat::Rgba8Unorm, 1); }
    // One failure: idle textures are released, then the second try succeeds.
    d->device.inject_out_of_memory_at(1);
    auto once = pool.get_texture(*d, {32, 32, 1}, RT, TextureFormat::Rgba8Unorm, 1);
    EXPECT_TRUE(once);
    EXPECT_EQ(pool.pool({{8, 8, 1}, TextureFormat::Rgba8Unorm, RT, 1})->idle_count(), 0u);
    // A failure that the second try makes good is not reported to the shared counter.
    EXPECT_EQ(failed->load(), 0u);
    // Two failures: nothing, counted, and the watched size is flagged.
    pool.set_watched_size(std::pair{64u, 64u});
    // The second argument makes two allocations in a row fail, so the retry after releasing idle
    // textures fails too.
    d->device.inject_out_of_memory_at(1, 2);
    auto twice = pool.get_texture(*d, {64, 64, 1}, RT, TextureFormat::Rgba8Unorm, 1);
    EXPECT_FALSE(twice);
    EXPECT_EQ(failed->load(), 1u);
    EXPECT_TRUE(pool.watched_size_failed());
    EXPECT_EQ(d->shared->pool_oom_count.load(), 1u);
    EXPECT_TRUE(d->has_run_out());
    EXPECT_EQ(pool.pool({{64, 64, 1}, TextureFormat::Rgba8Unorm, RT, 1})->idle_count(), 0u)
        << "a texture that could not be made is not given back";
}

TEST_F(GpuDeviceTest, TexturePoolGlobalsAreMadeOncePerSize) {
    auto pool = TexturePool(8, 64 * POOLS_MIB, nullptr);
    auto a = pool.get_globals(*d, 800, 600);
    auto b = pool.get_globals(*d, 800, 600);
    auto c = pool.get_globals(*d, 600, 800);
    EXPECT_EQ(a, b);
    // Width and height are not interchangeable: 800 by 600 and 600 by 800 give different matrices
    // and so need separate entries.
    EXPECT_NE(a, c);
    EXPECT_TRUE(a->bind_group.valid());
    // Sixty-four bytes hold the 16 floats of one view matrix.
    EXPECT_EQ(a->buffer.size(), 64u);
    EXPECT_EQ(a->buffer.usage(), vgpu::BUFFER_UNIFORM);
}

// ---------------------------------------------------------------- spare textures

vgpu::Texture spare(Descriptors& d, uint32_t w, uint32_t h) {
    return d.device.create_texture({.size = {w, h},
                                    .format = TextureFormat::Rgba8Unorm,
                                    .usage = vgpu::TEXTURE_BINDING | vgpu::TEXTURE_COPY_DST});
}

TEST_F(GpuDeviceTest, SpareTexturesTakeTheLastGivenBack) {
    SpareTextures spares;
    std::vector<vgpu::Texture> given;
    for (int i = 0; i < 3; ++i) {
        given.push_back(spare(*d, 4, 4));
        // The giver needs only a weak handle to the store, so a texture can come back after the
        // store is gone.
        SpareTextures::give_back(spares.weak(), given.back(), d->memory);
    }
    EXPECT_EQ(spares.bytes(), 3u * 64);
    EXPECT_EQ(d->memory.bytes(MemoryKind::Pooled), 3u * 64);
    // The most recent texture of a size is taken first, so the older ones are left to age out.
    auto t = spares.take(4, 4);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->impl, given[2].impl);
    EXPECT_EQ(spares.bytes(), 2u * 64);
    EXPECT_EQ(d->memory.bytes(MemoryKind::Pooled), 2u * 64) << "the taker counts it again as its own";
    // Sizes must match exactly. The two 4 by 4 textures left do not serve a request for 4 by 5.
    EXPECT_FALSE(spares.take(4, 5));
    spares.release();
    EXPECT_FALSE(spares.take(4, 4));
    EXPECT_EQ(spares.bytes(), 0u);
    EXPECT_EQ(d->memory.bytes(MemoryKind::Pooled), 0u);
}

TEST_F(GpuDeviceTest, SpareTexturesAgeOut) {
    SpareTextures spares;
    // Five frames pass first, so the texture is stamped 5. It stays at frame 35, after 30 frames,
    // and goes at 36. The huge byte limit leaves age as the only reason to drop it.
    for (int i = 0; i < 5; ++i) spares.end_frame(UINT64_MAX);
    SpareTextures::give_back(spares.weak(), spare(*d, 2, 2), d->memory);
    while (spares.frame() < 35) spares.end_frame(UINT64_MAX);
    EXPECT_EQ(spares.count(2, 2), 1u);
    spares.end_frame(UINT64_MAX);  // 36
    EXPECT_EQ(spares.count(2, 2), 0u);
    EXPECT_EQ(spares.sizes(), 0u) << "empty sizes are removed";
    EXPECT_EQ(spares.bytes(), 0u);
}

TEST_F(GpuDeviceTest, SpareTexturesKeepWithinTheByteLimit) {
    SpareTextures spares;
    for (int i = 0; i < 7; ++i) spares.end_frame(UINT64_MAX);
    SpareTextures::give_back(spares.weak(), spare(*d, 512, 512), d->memory);
    SpareTextures::give_back(spares.weak(), spare(*d, 256, 256), d->memory);
    // 512 * 512 * 4 = 1048576 and 256 * 256 * 4 = 262144, together 1310720.
    EXPECT_EQ(spares.bytes(), 1310720u);
    // Dropping either texture would satisfy the limit of 1 MiB, so the tie rule decides. What
    // remains is exactly 1048576 bytes, and a total equal to the limit is kept.
    spares.end_frame(POOLS_MIB);
    EXPECT_EQ(spares.count(256, 256), 0u) << "equal stamps: the smaller size goes first";
    EXPECT_EQ(spares.count(512, 512), 1u);
    EXPECT_EQ(spares.bytes(), 1048576u);
}

TEST_F(GpuDeviceTest, SpareTexturesGoneDropTheTexture) {
    // Declared outside the inner scope so that it outlives the store it points to.
    std::weak_ptr<Spares> weak;
    {
        SpareTextures spares;
        weak = spares.weak();
    }
    // The weak handle has expired, so the texture has nowhere to go. It must be let go without
    // being added to the pooled bytes, since no store is left to subtract it again.
    SpareTextures::give_back(weak, spare(*d, 4, 4), d->memory);
    EXPECT_EQ(d->memory.bytes(MemoryKind::Pooled), 0u);
}

}  // namespace
}  // namespace vindle::render::gpu
