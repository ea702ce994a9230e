// Buffer builders, deferred writes through the staging belt, upload buffers and
// transform chunks.

#include <gtest/gtest.h>

#include <numeric>

#include "render/gpu/buffers/buffer_builder.hpp"
#include "render/gpu/buffers/dynamic_transforms.hpp"
#include "render/gpu/buffers/upload_buffers.hpp"
#include "render/gpu/pipelines/shaders.hpp"
#include "render/gpu/tests/device_fixture.hpp"

namespace vindle::render::gpu {
namespace {

using testing::GpuDeviceTest;

// Checks how bytes travel to the GPU: packed into aligned ranges on the CPU, then copied into
// pooled buffers or held back until an encoder records them. The builder and size checks need no
// device; the others use the fixture's `d` and compare its memory counter with exact byte totals.
// The pools share one cycle: an upload puts a buffer or chunk in use, recycling frees it, and a
// later upload may take it again. The totals depend on that order, since each upload builds on the
// ones before it in the same test.
TEST(GpuBufferBuilder, AlignsAndZeroFills) {
    // With an alignment of 256, the 100 bytes end at 100, the next start is rounded up to 256, and
    // the 96 bytes of `Transforms` end at 352. The length includes the gap.
    BufferBuilder b(256, 1 << 20);
    std::vector<uint8_t> hundred(100, 0xab);
    auto first = b.add_bytes(hundred);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, (ByteRange{0, 100}));
    Transforms t;
    auto second = b.add(t);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, (ByteRange{256, 352}));
    ASSERT_EQ(b.len(), 352u);
    // The padding is part of the bytes that get uploaded, so it must hold zeros and not leftover
    // memory.
    for (size_t i = 100; i < 256; ++i) ASSERT_EQ(b.bytes()[i], 0) << i;
    EXPECT_EQ(std::memcmp(b.bytes().data() + 256, &t, 96), 0);
}

TEST(GpuBufferBuilder, FillsToExactlyItsLimit) {
    // An alignment of 0 packs items without gaps. The limit is 200 * 96, so the last item covers
    // 19104..19200 and touches the limit without passing it.
    BufferBuilder b(0, 19200);
    for (int i = 0; i < 200; ++i) {
        auto r = b.add(Transforms{});
        ASSERT_TRUE(r) << i;
        EXPECT_EQ(r->start, uint64_t(i) * 96);
    }
    auto full = b.add(Transforms{});
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().debug(), "BufferFull");
    EXPECT_EQ(b.len(), 19200u) << "a full builder does not change";
    // A slice of vertices goes in whole or not at all.
    BufferBuilder v(0, 100);
    // A vertex takes 20 bytes, so five fill the 100 bytes exactly. The refused six must leave the
    // length at 100, with no part of them written.
    std::vector<PosUvVertex> five(5), six(6);
    EXPECT_TRUE(v.add(std::span<const PosUvVertex>(five)));
    EXPECT_FALSE(v.add(std::span<const PosUvVertex>(six)));
    EXPECT_EQ(v.len(), 100u);
    // An aligned start past the limit is full even for nothing.
    BufferBuilder a(64, 70);
    // These 3 bytes move the next aligned start to 64. An empty range fits there, but 7 bytes
    // would end at 71, past the limit of 70.
    EXPECT_TRUE(a.add_bytes(std::vector<uint8_t>(3, 1)));
    EXPECT_TRUE(a.add_bytes({}));  // 64..64
    EXPECT_FALSE(a.add_bytes(std::vector<uint8_t>(7, 1)));
}

TEST(GpuUploadBuffers, SizesArePowersOfTwo) {
    // Sizes round up to a power of two, never below 16: 17 becomes 32, while 1024 is already a
    // power and stays.
    const std::pair<uint64_t, uint64_t> cases[] = {{0, 16},  {1, 16},      {2, 16},     {16, 16},
                                                   {17, 32}, {1000, 1024}, {1024, 1024}};
    for (auto [len, size] : cases) EXPECT_EQ(UploadBuffers::size_for(len), size) << len;
}

TEST_F(GpuDeviceTest, UploadBuffersHoldTheirBytesAndAreReused) {
    UploadBuffers uploads;
    for (uint64_t len : {0u, 1u, 16u, 17u, 1000u}) {
        std::vector<uint8_t> data(len, 7);
        auto b = uploads.upload(*d, vgpu::BUFFER_UNIFORM, data);
        EXPECT_EQ(b.size(), UploadBuffers::size_for(len)) << len;
        EXPECT_EQ(b.usage(), vgpu::BUFFER_UNIFORM | vgpu::BUFFER_COPY_DST);
    }
    // The counter takes the rounded sizes, so 1034 bytes of data count as 1104. Nothing has been
    // recycled yet, so each of the five uploads had to make its own buffer.
    EXPECT_EQ(d->memory.bytes(MemoryKind::Buffers), 16u + 16 + 16 + 32 + 1024);
    std::vector<uint8_t> data(20);
    std::iota(data.begin(), data.end(), 1);
    // COPY_SRC lets the test read the buffer back. It also makes the usage differ from that of the
    // uniform buffers.
    auto b = uploads.upload(*d, vgpu::BUFFER_VERTEX | vgpu::BUFFER_COPY_SRC, data);
    auto got = read(b, 0, 20);
    EXPECT_EQ(got, data);

    uploads.recycle();
    EXPECT_EQ(uploads.in_use(), 0u);
    // Lengths 0, 1 and 16 all rounded to 16, which gives three free buffers under one size and
    // usage.
    EXPECT_EQ(uploads.free_count(16, vgpu::BUFFER_UNIFORM | vgpu::BUFFER_COPY_DST), 3u);
    auto again = uploads.upload(*d, vgpu::BUFFER_VERTEX | vgpu::BUFFER_COPY_SRC, data);
    EXPECT_EQ(again.impl, b.impl) << "the recycled buffer of that size and usage is taken";
    // The vertex buffer added 32 bytes once; the second upload of the same data added none.
    EXPECT_EQ(d->memory.bytes(MemoryKind::Buffers), 16u + 16 + 16 + 32 + 1024 + 32);
}

TEST_F(GpuDeviceTest, UploadBuffersIdleForMoreThan240FramesGo) {
    UploadBuffers uploads;
    // Starting at frame 5 shows that idle time is counted from the buffer's last use and not from
    // frame 0.
    for (int i = 0; i < 5; ++i) uploads.recycle();
    ASSERT_EQ(uploads.frame(), 5u);
    // The returned buffer is dropped at once, so the pool is its last holder and the memory
    // counter can fall to 0 when the pool lets it go.
    uploads.upload(*d, vgpu::BUFFER_UNIFORM, std::vector<uint8_t>(4));
    while (uploads.frame() < 245) uploads.recycle();
    // Used in frame 5, the buffer has been idle for 240 frames at frame 245 and is kept. One more
    // recycle makes it 241, over the limit.
    EXPECT_EQ(uploads.free_count(16, vgpu::BUFFER_UNIFORM | vgpu::BUFFER_COPY_DST), 1u);
    uploads.recycle();  // frame 246
    EXPECT_EQ(uploads.free_count(16, vgpu::BUFFER_UNIFORM | vgpu::BUFFER_COPY_DST), 0u);
    EXPECT_EQ(uploads.free_keys(), 0u) << "empty keys are removed";
    EXPECT_EQ(d->memory.bytes(MemoryKind::Buffers), 0u);
}

TEST_F(GpuDeviceTest, DeferredWritesGoStraightToTheQueueUnlessBatched) {
    auto target =
        d->device.create_buffer({.size = 64, .usage = vgpu::BUFFER_COPY_DST | vgpu::BUFFER_COPY_SRC});
    DeferredWrites w;
    std::vector<uint8_t> a(8, 0x11), b(12, 0x22);
    // Not batched (every backend but GL): at once.
    w.write(*d, target, 0, a);
    EXPECT_FALSE(w.has_writes());
    // Batched: an empty write still goes to the queue, others wait for `record`.
    w.write_to(d->queue, true, target, 16, {});
    EXPECT_FALSE(w.has_writes());
    // The two writes cover 16..28 and 40..48. The untouched bytes around them show later that
    // neither write spills over.
    w.write_to(d->queue, true, target, 16, b);
    w.write_to(d->queue, true, target, 40, a);
    EXPECT_EQ(w.pending(), 2u);
    auto before = read(target, 0, 64);
    EXPECT_EQ(before[16], 0) << "batched writes wait for the frame's encoder";

    // The order matters: `record` puts the copies into the encoder, `finish` closes the belt
    // before the submit, and `recall` comes after the submitted work has been read back.
    StagingBelt belt(d->device);
    auto enc = d->device.create_command_encoder();
    w.record(enc, belt);
    EXPECT_FALSE(w.has_writes());
    belt.finish();
    // Both small writes share a single staging buffer.
    EXPECT_EQ(belt.staging_buffers(), 1u);
    d->queue.submit(enc.finish());
    auto after = read(target, 0, 64);
    std::vector<uint8_t> want(64, 0);
    std::fill(want.begin(), want.begin() + 8, 0x11);
    std::fill(want.begin() + 16, want.begin() + 28, 0x22);
    std::fill(want.begin() + 40, want.begin() + 48, 0x11);
    EXPECT_EQ(after, want);
    belt.recall();
    EXPECT_EQ(belt.staging_buffers(), 0u);
}

TEST_F(GpuDeviceTest, TransformChunksAreReusedAfterRecycling) {
    auto dt = DynamicTransforms::for_device(*d);
    EXPECT_EQ(dt.transforms_chunk_size(), uint64_t(d->shaders().max_transforms) * 96);
    EXPECT_EQ(dt.vertex_chunk_size(), 16000u);
    BufferBuilder transforms(0, dt.transforms_chunk_size()), vertices(0, dt.vertex_chunk_size());
    Transforms t;
    t.mult_color[0] = 0.5f;
    ASSERT_TRUE(transforms.add(t));
    std::vector<PosUvVertex> quad(4);
    quad[3].position[0] = 9;
    ASSERT_TRUE(vertices.add(std::span<const PosUvVertex>(quad)));
    auto chunk = dt.upload(*d, transforms.bytes(), vertices.bytes());
    EXPECT_TRUE(chunk->bind_group.valid());
    // A chunk is made at full size whatever it holds: here 96 bytes of transforms and 80 bytes of
    // vertices still count as both whole chunk sizes.
    EXPECT_EQ(d->memory.bytes(MemoryKind::Buffers), dt.transforms_chunk_size() + dt.vertex_chunk_size());
    EXPECT_EQ(dt.used_chunks(), 1u);
    EXPECT_EQ(chunk->transforms.size(), dt.transforms_chunk_size());
    EXPECT_EQ(chunk->transforms.usage(), vgpu::BUFFER_UNIFORM | vgpu::BUFFER_COPY_DST);
    EXPECT_EQ(chunk->vertices.usage(), vgpu::BUFFER_VERTEX | vgpu::BUFFER_COPY_DST);

    // Empty input still takes a whole chunk, which gives the pool two chunks to choose from after
    // recycling.
    auto second = dt.upload(*d, {}, {});
    EXPECT_NE(second, chunk) << "a chunk in use is not handed out again";
    dt.recycle();
    EXPECT_EQ(dt.used_chunks(), 0u);
    EXPECT_EQ(dt.free_chunks(), 2u);
    auto third = dt.upload(*d, transforms.bytes(), {});
    EXPECT_EQ(third, second) << "the last free chunk is taken";
    dt.release_free();
    EXPECT_EQ(dt.free_chunks(), 0u);
    // `release_free` dropped the pool's hold on the first chunk, so this was its last owner and
    // its memory goes. `second` and `third` are the same chunk, which is why one chunk stays
    // counted.
    chunk.reset();
    EXPECT_EQ(d->memory.bytes(MemoryKind::Buffers), dt.transforms_chunk_size() + dt.vertex_chunk_size())
        << "the chunk still in use stays counted";
}

}  // namespace
}  // namespace vindle::render::gpu
