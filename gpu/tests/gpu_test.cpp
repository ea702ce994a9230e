// The GPU layer on lavapipe, under the validation layer: every test also fails
// on any validation or driver error message.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <limits>
#include <thread>

#include "gpu/tests/testing.hpp"

namespace vindle::gpu {
namespace {

using testing::Messages;

// Gives each test a device of its own on a Vulkan instance that reports into messages, and turns
// whatever went wrong unnoticed into failures at teardown. Most tests follow one path: make
// buffers and textures, queue writes, record copies or passes in an encoder, submit, then compare
// the bytes that testing::read_back returns. Errors a test provokes on purpose have to be caught
// in an error scope, as validation_of does; any other goes to the handler set in SetUp and fails
// the test unless expect_uncaptured is set.
class GpuTest : public ::testing::Test {
protected:
    void SetUp() override {
        instance = testing::validated_instance(messages);
        // hints() is a virtual call and reaches the override of a derived fixture because SetUp
        // runs after construction is complete. In the constructor of GpuTest the same call would
        // give the base version.
        auto o = testing::open_device(instance, hints());
        // The skip returns from SetUp with device still empty. The test body is then not run, but
        // TearDown is, which is why it looks at device.impl first.
        if (!o) GTEST_SKIP() << "no Vulkan here: " << instance.failure();
        adapter = o->adapter;
        device = o->device;
        queue = o->queue;
        // The handler only stores the error and does not fail at once, so that a test can look at
        // the list itself. It takes the mutex because errors can be raised on threads other than
        // the test's own.
        device.on_uncaptured_error([this](const Error& e) {
            std::lock_guard lock(uncaptured_mu);
            uncaptured.push_back(e);
        });
    }
    void TearDown() override {
        // Waiting for the submitted work first gives messages that only appear while it runs the
        // chance to arrive before the list is taken.
        if (device.impl) device.poll(true);
        auto errors = messages.take();
        for (auto& e : errors) ADD_FAILURE() << "validation: " << e;
        std::lock_guard lock(uncaptured_mu);
        // The flag spares only the errors given to the handler. Validation messages taken above
        // fail the test whatever its value.
        if (!expect_uncaptured)
            for (auto& e : uncaptured)
                ADD_FAILURE() << "uncaptured " << debug_name(e.kind) << ": " << e.message;
    }
    // Memory settings for the device that SetUp opens. A fixture that needs particular block sizes
    // overrides this, as GpuBlockTest does.
    virtual MemoryHints hints() const { return {}; }

    // Does not check that the buffer is valid, so tests can also ask for a refused one. The error
    // then goes to the scope pushed on the calling thread, or to the uncaptured handler.
    Buffer make_buffer(uint64_t size, BufferUsages usage, std::string label = "test") {
        return device.create_buffer({.label = std::move(label), .size = size, .usage = usage});
    }
    // Makes a texture of depth 1, with one sample unless told otherwise. Like make_buffer it
    // leaves validity to the caller, and several tests pass sizes or usages that must be refused.
    Texture make_texture(uint32_t w, uint32_t h, TextureFormat f, TextureUsages usage, uint32_t samples = 1) {
        return device.create_texture(
            {.label = "tex", .size = {w, h, 1}, .sample_count = samples, .format = f, .usage = usage});
    }
    // Runs `f` under a validation scope and gives what the scope caught.
    template <class F>
    std::optional<Error> validation_of(F&& f) {
        // Scopes belong to a thread and keep their first error, so f has to raise its error on
        // this thread, and a second one inside f is not seen. The result is empty when f raised no
        // validation error; errors of another kind pass this scope by.
        device.push_error_scope(ErrorFilter::Validation);
        f();
        return device.pop_error_scope();
    }

    // Declared first and so destroyed last: members go in reverse order, which lets the instance
    // that was made with messages, and the device opened on it, end before the list does.
    Messages messages;
    Instance instance;
    Adapter adapter;
    Device device;
    Queue queue;
    std::mutex uncaptured_mu;
    std::vector<Error> uncaptured;
    // Set by a test that provokes uncaptured errors and checks the list itself, so that TearDown
    // does not count them as failures.
    bool expect_uncaptured = false;
};

// Pins down what other tests in this file build on: 4-sample colour and stencil attachments,
// timestamp queries, and 8 samples being refused. If a driver changes one of these, this test
// shows it directly.
TEST_F(GpuTest, LavapipeAdapterFacts) {
    AdapterInfo info = adapter.info();
    EXPECT_EQ(info.backend, Backend::Vulkan);
    EXPECT_EQ(info.device_type, DeviceType::Cpu);
    EXPECT_EQ(info.driver, "llvmpipe");
    EXPECT_NE(info.name.find("llvmpipe"), std::string::npos);
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // that the text begins with "Mesa ".
    EXPECT_EQ(info.driver_info.rfind("Mesa ", 0), 0u);
    Features f = adapter.features();
    EXPECT_TRUE(f & FEATURE_TIMESTAMP_QUERY);
    EXPECT_TRUE(f & FEATURE_PIPELINE_CACHE);
    EXPECT_FALSE(f & FEATURE_FRAMEBUFFER_FETCH);
    EXPECT_TRUE(adapter.downlevel_capabilities().compute_shaders);
    // lavapipe multisamples 1x and 4x only, for colour and S8_UINT stencil alike.
    auto rgba = adapter.texture_format_features(TextureFormat::Rgba8Unorm);
    auto s8 = adapter.texture_format_features(TextureFormat::Stencil8);
    EXPECT_TRUE(rgba.supports_samples(4));
    EXPECT_FALSE(rgba.supports_samples(8));
    EXPECT_TRUE(rgba.resolve);
    EXPECT_TRUE(s8.supports_samples(4));
    EXPECT_TRUE(s8.allowed_usages & TEXTURE_RENDER_ATTACHMENT);
    EXPECT_FALSE(s8.resolve);
    EXPECT_FALSE(device.memory_budget()) << "lavapipe has no memory-budget report";
}

TEST(GpuLimits, CheckLimitsTable) {
    // Only two limits are set apart from their defaults, one of each sort. A maximum is better
    // when higher, so 8192 against 4096 is refused and 2048 passes; an alignment is better when
    // lower, so 32 against 64 is refused and 256 passes. The 96 is looser than 64 and would pass
    // that comparison, but is refused for not being a power of two.
    Limits allowed;
    allowed.max_texture_dimension_2d = 4096;
    allowed.min_uniform_buffer_offset_alignment = 64;
    struct Case {
        const char* what;
        std::function<void(Limits&)> change;
        const char* error;  // prefix, or null
    } cases[] = {
        {"equal", [](Limits&) {}, nullptr},
        {"lower max", [](Limits& l) { l.max_texture_dimension_2d = 2048; }, nullptr},
        {"higher max", [](Limits& l) { l.max_texture_dimension_2d = 8192; },
         "Limit 'max_texture_dimension_2d' value 8192 is better than allowed 4096"},
        {"looser alignment", [](Limits& l) { l.min_uniform_buffer_offset_alignment = 256; }, nullptr},
        {"tighter alignment", [](Limits& l) { l.min_uniform_buffer_offset_alignment = 32; },
         "Limit 'min_uniform_buffer_offset_alignment' value 32 is better than allowed 64"},
        {"alignment not a power of two", [](Limits& l) { l.min_uniform_buffer_offset_alignment = 96; },
         "Limit 'min_uniform_buffer_offset_alignment' value 96 is not a power of two"},
    };
    for (auto& c : cases) {
        // Each case starts from a fresh copy of the allowed limits, so the one value it changes is
        // the only possible reason for a refusal.
        Limits asked = allowed;
        c.change(asked);
        auto r = check_limits(asked, allowed);
        // An expected error is compared as a whole message. The "none" stands in when check_limits
        // found nothing, so that a missing error shows as a readable mismatch.
        if (c.error)
            EXPECT_EQ(r.value_or("none"), c.error) << c.what;
        else
            EXPECT_FALSE(r) << c.what << ": " << *r;
    }
}

TEST(GpuLimits, PaddedRowsAndNames) {
    // Rows are rounded up to 256 bytes after the texels are turned into bytes. At 4 bytes a texel,
    // 64 texels are exactly 256 and stay so, while 65 are 260 and become 512. At 1 byte a texel it
    // takes 257 texels to reach 512, and an empty row stays 0.
    EXPECT_EQ(padded_bytes_per_row(1, TextureFormat::Rgba8Unorm), 256u);
    EXPECT_EQ(padded_bytes_per_row(64, TextureFormat::Rgba8Unorm), 256u);
    EXPECT_EQ(padded_bytes_per_row(65, TextureFormat::Rgba8Unorm), 512u);
    EXPECT_EQ(padded_bytes_per_row(257, TextureFormat::R8Unorm), 512u);
    EXPECT_EQ(padded_bytes_per_row(0, TextureFormat::R8Unorm), 0u);
    EXPECT_EQ(feature_names(FEATURE_TIMESTAMP_QUERY | FEATURE_PIPELINE_CACHE),
              (std::vector<std::string_view>{"TIMESTAMP_QUERY", "PIPELINE_CACHE"}));
}

TEST_F(GpuTest, DeviceRefusesWhatTheAdapterLacks) {
    std::string error;
    DeviceDescriptor desc;
    desc.required_features = FEATURE_FRAMEBUFFER_FETCH;
    EXPECT_FALSE(adapter.request_device(desc, &error));
    EXPECT_EQ(error, "Unsupported features were requested: FRAMEBUFFER_FETCH");
    // Starting again from an empty descriptor drops the feature asked for above, which would
    // otherwise still be refused and hide the limit check.
    desc = {};
    // One more than the adapter's own limit is the smallest request that must fail, and it holds
    // whatever the adapter's limit is.
    desc.required_limits.max_texture_dimension_2d = adapter.limits().max_texture_dimension_2d + 1;
    EXPECT_FALSE(adapter.request_device(desc, &error));
    EXPECT_EQ(error.rfind("Limit 'max_texture_dimension_2d'", 0), 0u) << error;
}

TEST_F(GpuTest, BufferWritesReadBack) {
    std::vector<uint8_t> data(1000);
    // The factor 7 is odd, so the values repeat only after 256 bytes. Bytes that land a few places
    // off therefore do not match by chance.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + 3);
    auto src = make_buffer(1024, BUFFER_COPY_DST | BUFFER_COPY_SRC);
    // Mappable buffers take no usage besides COPY_DST, so the data goes to src first and reaches
    // dst by a copy on the GPU.
    auto dst = make_buffer(1024, BUFFER_MAP_READ | BUFFER_COPY_DST);
    // The 1000 bytes fill offsets 12 to 1011 of 1024, which leaves 12 untouched bytes at either
    // end for the zero checks below.
    queue.write_buffer(src, 12, data);
    auto enc = device.create_command_encoder("copy");
    enc.copy_buffer_to_buffer(src, 0, dst, 0, 1024);
    SubmissionIndex i = queue.submit(enc.finish());
    // Indices start at 1 on a new device. The queued write before this did not take an index of
    // its own.
    EXPECT_EQ(i, 1u);
    auto bytes = testing::read_back(device, dst);
    ASSERT_EQ(bytes.size(), 1024u);
    // Buffers start zeroed: the bytes around the write stay 0.
    for (size_t k = 0; k < 12; ++k) EXPECT_EQ(bytes[k], 0) << k;
    EXPECT_TRUE(std::equal(data.begin(), data.end(), bytes.begin() + 12));
    for (size_t k = 1012; k < 1024; ++k) EXPECT_EQ(bytes[k], 0) << k;
}

TEST_F(GpuTest, LaterWritesDoNotReachEarlierSubmissions) {
    // A write is ordered before the next submission only: the first copy sees 1s.
    auto src = make_buffer(16, BUFFER_COPY_DST | BUFFER_COPY_SRC);
    auto a = make_buffer(16, BUFFER_MAP_READ | BUFFER_COPY_DST);
    auto b = make_buffer(16, BUFFER_MAP_READ | BUFFER_COPY_DST);
    std::vector<uint8_t> ones(16, 1), twos(16, 2);
    queue.write_buffer(src, 0, ones);
    auto e1 = device.create_command_encoder();
    e1.copy_buffer_to_buffer(src, 0, a, 0, 16);
    queue.submit(e1.finish());
    queue.write_buffer(src, 0, twos);
    auto e2 = device.create_command_encoder();
    e2.copy_buffer_to_buffer(src, 0, b, 0, 16);
    queue.submit(e2.finish());
    // Both copies are read only after the second submission, so if the later write had reached src
    // before the first copy ran, a would hold 2s here.
    EXPECT_EQ(testing::read_back(device, a), ones);
    EXPECT_EQ(testing::read_back(device, b), twos);
}

// Writes that follow one another in a buffer are joined into one copy; a write
// elsewhere, to another buffer or a texture between them ends the join, and
// later writes over earlier bytes still win.
TEST_F(GpuTest, WritesInARowKeepTheirOrder) {
    auto a = make_buffer(256, BUFFER_COPY_DST | BUFFER_COPY_SRC);
    auto b = make_buffer(256, BUFFER_COPY_DST | BUFFER_COPY_SRC);
    auto tex = make_texture(4, 1, TextureFormat::Rgba8Unorm, TEXTURE_COPY_DST | TEXTURE_COPY_SRC);
    std::vector<uint8_t> want_a(256, 0), want_b(256, 0);
    // Applies the same write to the buffer and to the expected bytes in memory. As the calls run
    // in order, want always holds what the buffer must contain if later writes win over earlier
    // ones.
    auto write = [&](Buffer& buffer, std::vector<uint8_t>& want, uint64_t at, uint8_t value, uint64_t n) {
        std::vector<uint8_t> bytes(n, value);
        queue.write_buffer(buffer, at, bytes);
        std::fill_n(want.begin() + ptrdiff_t(at), n, value);
    };
    for (uint8_t i = 0; i < 8; ++i) write(a, want_a, 16 * i, uint8_t(i + 1), 16);  // one run of 128 bytes
    write(a, want_a, 32, 50, 8);                                                   // over the run
    write(b, want_b, 0, 60, 16);
    write(a, want_a, 40, 51, 8);  // follows the write over the run in a, not the one in b
    std::vector<uint8_t> texels(16, 70);
    // The texture's contents are never compared. The write is here to stand between two buffer
    // writes that follow one another in a, at 40 to 47 and at 48 to 51.
    queue.write_texture({tex, {}}, texels, {0, 16, 0}, {4, 1, 1});
    write(a, want_a, 48, 52, 4);
    // Bytes made in place join the run as copied ones do.
    queue.write_buffer_with(a, 52, 12, [](std::span<uint8_t> to) { std::fill(to.begin(), to.end(), 53); });
    // Mirrored by hand, since write_buffer_with does not go through the lambda. Bytes 32 to 39 now
    // expect 50, 40 to 47 expect 51, 48 to 51 expect 52 and 52 to 63 expect 53. From 64 on the
    // first run shows again with its value 5.
    std::fill_n(want_a.begin() + 52, 12, 53);
    auto out_a = make_buffer(256, BUFFER_MAP_READ | BUFFER_COPY_DST);
    auto out_b = make_buffer(256, BUFFER_MAP_READ | BUFFER_COPY_DST);
    auto enc = device.create_command_encoder();
    enc.copy_buffer_to_buffer(a, 0, out_a, 0, 256);
    enc.copy_buffer_to_buffer(b, 0, out_b, 0, 256);
    queue.submit(enc.finish());
    EXPECT_EQ(testing::read_back(device, out_a), want_a);
    EXPECT_EQ(testing::read_back(device, out_b), want_b);
}

// A write whose bytes come later is recorded in its place among the others and
// takes the bytes its staging memory holds at the submission; trimmed, it leaves
// the rest of its target alone; a submission ends its filling.
TEST_F(GpuTest, LaterWritesTakeTheirBytesAtSubmission) {
    auto a = make_buffer(256, BUFFER_COPY_DST | BUFFER_COPY_SRC);
    auto tex = make_texture(4, 1, TextureFormat::Rgba8Unorm, TEXTURE_COPY_DST | TEXTURE_COPY_SRC);
    std::vector<uint8_t> want(256, 0);
    // Reserves the place of bytes 64 to 95 in the order of writes now. The span that comes back is
    // writable memory, which the test fills only after other writes have been queued.
    auto later = queue.write_buffer_later(a, 64, 32);
    ASSERT_EQ(later.bytes.size(), 32u);
    EXPECT_TRUE(queue.can_fill(later));
    queue.write_buffer(a, 0, std::vector<uint8_t>(16, 1));  // another write and a texture's in between
    std::fill_n(want.begin(), 16, 1);
    std::vector<uint8_t> texels(16, 70);
    queue.write_texture({tex, {}}, texels, {0, 16, 0}, {4, 1, 1});
    // Filled after two further writes were queued and before the submission, the latest time at
    // which the bytes still count.
    std::fill(later.bytes.begin(), later.bytes.end(), 2);
    std::fill_n(want.begin() + 64, 32, 2);
    // Trimmed to its first 16 bytes: the rest of its target keeps what it had,
    // and the staging room goes to the next write, which joins the copy.
    auto trimmed = queue.write_buffer_later(a, 128, 64);
    ASSERT_EQ(trimmed.bytes.size(), 64u);
    // The whole span is filled with 0xEE before its first 16 bytes get their real value. If the
    // trim failed to cut the write short, 0xEE would show up from offset 152 on, where zeros are
    // expected.
    std::fill(trimmed.bytes.begin(), trimmed.bytes.end(), 0xEE);
    std::fill_n(trimmed.bytes.begin(), 16, 3);
    std::fill_n(want.begin() + 128, 16, 3);
    queue.trim_later_write(trimmed, 16);
    // Starts at 144, exactly where the trimmed write ends (128 + 16), so the two can go into one
    // copy. Bytes 152 to 191 lie in the target first asked for and are written by neither.
    queue.write_buffer(a, 144, std::vector<uint8_t>(8, 4));
    std::fill_n(want.begin() + 144, 8, 4);
    Queue::LaterWrite refused;
    auto no_copy_dst = make_buffer(16, BUFFER_COPY_SRC);
    // A refused later write must give an empty span and not count as fillable, so that a caller
    // who missed the error has no memory to write to.
    EXPECT_TRUE(validation_of([&] { refused = queue.write_buffer_later(no_copy_dst, 0, 16); }));
    EXPECT_TRUE(refused.bytes.empty());
    EXPECT_FALSE(queue.can_fill(refused));
    auto out = make_buffer(256, BUFFER_MAP_READ | BUFFER_COPY_DST);
    auto enc = device.create_command_encoder();
    enc.copy_buffer_to_buffer(a, 0, out, 0, 256);
    queue.submit(enc.finish());
    EXPECT_FALSE(queue.can_fill(later)) << "its submission has begun";
    EXPECT_EQ(testing::read_back(device, out), want);
}

// Block-compressed textures: copied by rows of 4 x 4 blocks, made zero, never
// render attachments, and only on a device with the feature.
TEST_F(GpuTest, CompressedTexturesCopyWholeBlocks) {
    // Not every adapter has the feature, so the test is skipped where it is absent and does not
    // fail.
    if (!(device.features() & FEATURE_TEXTURE_COMPRESSION_BC)) GTEST_SKIP() << "no BC textures";
    for (auto format : {TextureFormat::Bc1RgbaUnorm, TextureFormat::Bc3RgbaUnorm}) {
        SCOPED_TRACE(std::string(debug_name(format)));
        // BC1 takes 8 bytes for a block of 4 x 4 texels and BC3 takes 16. A row of 8 texels is 2
        // blocks, so 16 or 32 bytes, and both are padded to 256.
        const uint32_t block = bytes_per_block(format);
        EXPECT_EQ(block_dimension(format), 4u);
        EXPECT_TRUE(is_compressed(format));
        EXPECT_EQ(padded_bytes_per_row(8, format), 256u);
        // 8 x 12 texels: 2 x 3 blocks, the first two block rows written.
        auto tex = make_texture(8, 12, format, TEXTURE_COPY_DST | TEXTURE_COPY_SRC | TEXTURE_BINDING);
        ASSERT_TRUE(tex.valid());
        // Four blocks, two rows of two, which cover the upper 8 x 8 texels. The third block row of
        // the 12 texels in height is left unwritten on purpose.
        std::vector<uint8_t> blocks(size_t(block) * 4);
        for (size_t i = 0; i < blocks.size(); ++i) blocks[i] = uint8_t(i * 5 + 1);
        // The row length counts one row of blocks, not of texels. Queue writes accept it tightly
        // packed, at 16 or 32 bytes, whereas the copy to a buffer below needs its rows 256 bytes
        // apart.
        queue.write_texture({tex, {}}, blocks, {0, 2 * block, 0}, {8, 8, 1});
        auto out = make_buffer(256 * 3, BUFFER_MAP_READ | BUFFER_COPY_DST);
        auto enc = device.create_command_encoder();
        enc.copy_texture_to_buffer({tex, {}}, {out, {0, 256, 0}}, {8, 12, 1});
        queue.submit(enc.finish());
        auto bytes = testing::read_back(device, out);
        ASSERT_EQ(bytes.size(), 768u);
        for (uint32_t row = 0; row < 2; ++row)
            EXPECT_EQ(0, std::memcmp(bytes.data() + 256 * row, blocks.data() + 2 * block * row, 2 * block))
                << "block row " << row;
        // Only the first two blocks' worth of bytes in the third row come from the texture. The
        // rest of the 256 bytes is row padding and is left out of the check.
        EXPECT_TRUE(std::all_of(bytes.begin() + 512, bytes.begin() + 512 + 2 * block, [](uint8_t b) {
            return b == 0;
        })) << "the unwritten blocks start zero";
        // An origin of x = 2 lies inside a block, so the write is refused although its 4 x 4
        // extent is a whole block.
        auto e = validation_of([&] {
            queue.write_texture({tex, {2, 0, 0}}, blocks, {0, 2 * block, 0}, {4, 4, 1});
        });
        ASSERT_TRUE(e);
        EXPECT_NE(e->message.find("whole blocks"), std::string::npos) << e->message;
        e = validation_of([&] { make_texture(8, 8, format, TEXTURE_BINDING | TEXTURE_RENDER_ATTACHMENT); });
        EXPECT_TRUE(e) << "a compressed render attachment";
    }
}

TEST_F(GpuTest, TextureUploadCopyAndReadBackAtOddWidths) {
    // The widths lie around the places where padding changes. For example 65 RGBA texels are 260
    // bytes and need a pitch of 512, 255 single-byte texels fit in 256, and 257 of them need 512
    // again.
    struct Case {
        TextureFormat format;
        uint32_t w, h;
    } cases[] = {{TextureFormat::Rgba8Unorm, 1, 1},   {TextureFormat::Rgba8Unorm, 3, 5},
                 {TextureFormat::Rgba8Unorm, 63, 2},  {TextureFormat::Rgba8Unorm, 65, 3},
                 {TextureFormat::Bgra8Unorm, 257, 2}, {TextureFormat::R8Unorm, 1, 4},
                 {TextureFormat::R8Unorm, 255, 3},    {TextureFormat::R8Unorm, 257, 2},
                 {TextureFormat::Rgba16Float, 33, 3}};
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(debug_name(c.format)) + " " + std::to_string(c.w) + "x" +
                     std::to_string(c.h));
        uint32_t bpt = bytes_per_texel(c.format);
        uint32_t row = c.w * bpt;
        // Rows handed over with a little slack after each.
        uint32_t given = row + 4;
        std::vector<uint8_t> pixels(size_t(given) * c.h);
        // The width is added to the pattern so that cases differ from one another, and pixels left
        // over from an earlier case would not match.
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 13 + c.w);
        auto tex = make_texture(c.w, c.h, c.format, TEXTURE_COPY_DST | TEXTURE_COPY_SRC | TEXTURE_BINDING);
        queue.write_texture({tex, {}}, pixels, {0, given, 0}, {c.w, c.h, 1});
        // Copied on into a larger texture at an offset, then read back with a padded pitch.
        auto big = make_texture(c.w + 2, c.h + 1, c.format, TEXTURE_COPY_DST | TEXTURE_COPY_SRC);
        uint32_t pitch = padded_bytes_per_row(c.w, c.format);
        auto out = make_buffer(uint64_t(pitch) * c.h, BUFFER_MAP_READ | BUFFER_COPY_DST);
        auto enc = device.create_command_encoder();
        // Both copies are in one encoder, so the second has to see what the first wrote to big
        // without a submission in between.
        enc.copy_texture_to_texture({tex, {}}, {big, {2, 1, 0}}, {c.w, c.h, 1});
        enc.copy_texture_to_buffer({big, {2, 1, 0}}, {out, {0, pitch, 0}}, {c.w, c.h, 1});
        queue.submit(enc.finish());
        auto bytes = testing::read_back(device, out);
        ASSERT_EQ(bytes.size(), size_t(pitch) * c.h);
        // Compares row by row because the two sides have different strides, given for the source
        // and pitch for the read-back. Only the row bytes are compared, not the slack or the
        // padding.
        for (uint32_t y = 0; y < c.h; ++y)
            EXPECT_EQ(0,
                      std::memcmp(bytes.data() + size_t(y) * pitch, pixels.data() + size_t(y) * given, row))
                << "row " << y;
        EXPECT_EQ(pitch % COPY_BYTES_PER_ROW_ALIGNMENT, 0u);
    }
}

TEST_F(GpuTest, TexturesStartZeroed) {
    auto tex = make_texture(5, 3, TextureFormat::Rgba8Unorm, TEXTURE_COPY_SRC);
    auto out = make_buffer(256 * 3, BUFFER_MAP_READ | BUFFER_COPY_DST);
    auto enc = device.create_command_encoder();
    // The texture is used as a copy source without ever being written, so the zeroing has to
    // happen no later than this first use.
    enc.copy_texture_to_buffer({tex, {}}, {out, {0, 256, 0}}, {5, 3, 1});
    queue.submit(enc.finish());
    auto bytes = testing::read_back(device, out);
    ASSERT_EQ(bytes.size(), 768u);
    // All 768 bytes can be checked at once: each row has 20 bytes of texels, and the padding after
    // them is zero because buffers start zeroed too.
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(GpuTest, PartialFirstWritesKeepTheRestZeroed) {
    // Whole first writes skip the zeroing; partial ones must not.
    auto tex = make_texture(4, 4, TextureFormat::Rgba8Unorm, TEXTURE_COPY_DST | TEXTURE_COPY_SRC);
    auto whole = make_texture(2, 2, TextureFormat::Rgba8Unorm, TEXTURE_COPY_DST | TEXTURE_COPY_SRC);
    std::vector<uint8_t> px(16, 0xEE);
    queue.write_texture({tex, {1, 1, 0}}, px, {0, 8, 0}, {2, 2, 1});
    queue.write_texture({whole, {}}, px, {0, 8, 0}, {2, 2, 1});
    auto out = make_buffer(256 * 4, BUFFER_MAP_READ | BUFFER_COPY_DST);
    auto out2 = make_buffer(256 * 2, BUFFER_MAP_READ | BUFFER_COPY_DST);
    auto enc = device.create_command_encoder();
    enc.copy_texture_to_buffer({tex, {}}, {out, {0, 256, 0}}, {4, 4, 1});
    enc.copy_texture_to_buffer({whole, {}}, {out2, {0, 256, 0}}, {2, 2, 1});
    queue.submit(enc.finish());
    auto bytes = testing::read_back(device, out);
    ASSERT_EQ(bytes.size(), 1024u);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 16; ++x) {
            // Here x counts bytes, not texels. The write covers texels 1 and 2 in both directions,
            // which is bytes 4 to 11 of rows 1 and 2.
            bool inside = y >= 1 && y <= 2 && x >= 4 && x < 12;
            EXPECT_EQ(bytes[y * 256 + x], inside ? 0xEE : 0) << x << "," << y;
        }
    auto b2 = testing::read_back(device, out2);
    ASSERT_EQ(b2.size(), 512u);
    // The first and the last byte of the 2 x 2 texture: its second row starts at 256 and its two
    // texels end at byte 7 of that row.
    EXPECT_EQ(b2[0], 0xEE);
    EXPECT_EQ(b2[256 + 7], 0xEE);
}

TEST_F(GpuTest, FirstCopiesZeroWhatNoneOfThemWrites) {
    // Copies into a fresh texture that together write every texel stand for a
    // whole first write; texels that none of them writes still read zero, on
    // memory that held other pixels before.
    struct Case {
        const char* name;
        std::vector<std::array<uint32_t, 4>> rects;  // x, y, width, height
        bool queue_writes;                           // through the queue, not from a texture
    };
    // The rectangles are chosen so that adding up areas is not enough. The overlapping bands sum
    // to 24 for the 16 texels they cover. With one texel left out 15 are written, all but (3, 3),
    // and the case with the hole writes 14 and leaves x = 2 empty in rows 1 and 2.
    const Case cases[] = {
        {"two halves", {{0, 0, 4, 2}, {0, 2, 4, 2}}, false},
        {"four quarters", {{0, 0, 2, 2}, {2, 0, 2, 2}, {0, 2, 2, 2}, {2, 2, 2, 2}}, false},
        {"overlapping bands", {{0, 0, 3, 4}, {1, 0, 3, 4}}, false},
        {"one texel left out", {{0, 0, 4, 3}, {0, 3, 3, 1}}, false},
        {"a hole in the middle",
         {{0, 0, 4, 1}, {0, 3, 4, 1}, {0, 1, 1, 2}, {3, 1, 1, 2}, {1, 1, 1, 2}},
         false},
        {"a row left out, through the queue", {{0, 0, 4, 1}, {0, 2, 4, 2}}, true},
        {"two halves, through the queue", {{0, 0, 2, 4}, {2, 0, 2, 4}}, true},
    };
    // Two different marks tell failures apart: 0xEE is what the copies write, 0x77 is what earlier
    // memory held. A 0x77 in the result means that the zeroing was missed.
    std::vector<uint8_t> full(4 * 4 * 4, 0xEE), other(4 * 4 * 4, 0x77);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // Memory the texture below may be given again.
            auto before = make_texture(4, 4, TextureFormat::Rgba8Unorm, TEXTURE_COPY_DST | TEXTURE_COPY_SRC);
            queue.write_texture({before, {}}, other, {0, 16, 0}, {4, 4, 1});
            // An empty submission carries out the queued write, and the wait after it lets the
            // memory be given back as soon as the texture leaves this block.
            queue.submit(std::span<const CommandBuffer>{});
            device.poll(true);
        }
        auto src = make_texture(4, 4, TextureFormat::Rgba8Unorm, TEXTURE_COPY_DST | TEXTURE_COPY_SRC);
        queue.write_texture({src, {}}, full, {0, 16, 0}, {4, 4, 1});
        // Sends the source's pixels off before the texture under test exists, so that the last
        // submission of a case holds only the writes to that texture and its read-back.
        queue.submit(std::span<const CommandBuffer>{});
        auto tex = make_texture(4, 4, TextureFormat::Rgba8Unorm, TEXTURE_COPY_DST | TEXTURE_COPY_SRC);
        auto out = make_buffer(256 * 4, BUFFER_MAP_READ | BUFFER_COPY_DST);
        auto enc = device.create_command_encoder();
        for (const auto& [x, y, w, h] : c.rects) {
            // Queued writes run ahead of the command buffers of the next submission. The read-back
            // recorded in enc therefore sees them, even though they never pass through the
            // encoder.
            if (c.queue_writes)
                queue.write_texture({tex, {x, y, 0}}, full, {0, 16, 0}, {w, h, 1});
            else
                enc.copy_texture_to_texture({src, {x, y, 0}}, {tex, {x, y, 0}}, {w, h, 1});
        }
        enc.copy_texture_to_buffer({tex, {}}, {out, {0, 256, 0}}, {4, 4, 1});
        queue.submit(enc.finish());
        auto bytes = testing::read_back(device, out);
        ASSERT_EQ(bytes.size(), 1024u);
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x) {
                // Works out the expected result for each texel from the rectangles themselves,
                // with their right and lower edges excluded. A texel counts as written if at least
                // one rectangle holds it.
                const bool written = std::any_of(c.rects.begin(), c.rects.end(), [&](const auto& r) {
                    return r[0] <= x && x < r[0] + r[2] && r[1] <= y && y < r[1] + r[3];
                });
                EXPECT_EQ(bytes[y * 256 + x * 4], written ? 0xEE : 0) << x << "," << y;
            }
    }
}

TEST_F(GpuTest, TextureRowsAreWrittenWhereTheyGo) {
    auto tex = make_texture(4, 3, TextureFormat::Rgba8Unorm, TEXTURE_COPY_DST | TEXTURE_COPY_SRC);
    std::vector<uint32_t> asked;
    // The callback gets the place for one row and the row's number within the write, so 0 and 1
    // here, although they end up in rows 1 and 2 of the texture. A row is 2 texels of 4 bytes, and
    // no more than those 8 bytes are filled.
    queue.write_texture_rows({tex, {1, 1, 0}}, {2, 2, 1}, [&](uint8_t* out, uint32_t y) {
        asked.push_back(y);
        for (int i = 0; i < 8; ++i) out[i] = uint8_t(0x10 * (y + 1) + i);
    });
    EXPECT_EQ(asked, (std::vector<uint32_t>{0, 1}));
    auto out = make_buffer(256 * 3, BUFFER_MAP_READ | BUFFER_COPY_DST);
    auto enc = device.create_command_encoder();
    enc.copy_texture_to_buffer({tex, {}}, {out, {0, 256, 0}}, {4, 3, 1});
    queue.submit(enc.finish());
    auto bytes = testing::read_back(device, out);
    ASSERT_EQ(bytes.size(), 768u);
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 16; ++x) {
            const bool inside = y >= 1 && x >= 4 && x < 12;
            // The callback's y is one less than the texture's, so its 0x10 * (y + 1) becomes 0x10
            // * y here. Row 1 starts with 0x10 at byte 4, and row 2 ends with 0x27 at byte 11.
            EXPECT_EQ(bytes[y * 256 + x], inside ? uint8_t(0x10 * y + (x - 4)) : 0) << x << "," << y;
        }
}

TEST_F(GpuTest, MultisampledClearResolvesAndStencilKeepsItsValue) {
    // The 4-sample texture is only drawn into and its contents are discarded after the pass. What
    // the test reads is the single-sample texture it resolves to.
    auto msaa = make_texture(7, 5, TextureFormat::Rgba8Unorm, TEXTURE_RENDER_ATTACHMENT, 4);
    auto resolved =
        make_texture(7, 5, TextureFormat::Rgba8Unorm, TEXTURE_RENDER_ATTACHMENT | TEXTURE_COPY_SRC);
    auto stencil = make_texture(7, 5, TextureFormat::Stencil8, TEXTURE_RENDER_ATTACHMENT | TEXTURE_COPY_SRC);
    auto out = make_buffer(256 * 5, BUFFER_MAP_READ | BUFFER_COPY_DST);
    auto sout = make_buffer(256 * 5, BUFFER_MAP_READ | BUFFER_COPY_DST);
    // Matches the colour attachment's size and 4 samples, as both are used in one pass. It is
    // marked transient because its contents are not needed once the pass is over, and the pass
    // discards them.
    auto ms_stencil =
        make_texture(7, 5, TextureFormat::Stencil8, TEXTURE_RENDER_ATTACHMENT | TEXTURE_TRANSIENT, 4);
    auto enc = device.create_command_encoder();
    {
        RenderPassDescriptor rp;
        rp.color_attachments.push_back({.view = msaa.create_view(),
                                        .resolve_target = resolved.create_view(),
                                        .load = LoadOp::Clear,
                                        .store = StoreOp::Discard,
                                        .clear_value = {1.0, 0.5, 0.0, 1.0}});
        rp.depth_stencil_attachment =
            RenderPassDepthStencilAttachment{ms_stencil.create_view(), LoadOp::Clear, StoreOp::Discard, 3};
        // There is no call to end() here: leaving the block drops the pass, which has to end it so
        // that the encoder can begin the next one.
        auto pass = enc.begin_render_pass(rp);
        pass.set_stencil_reference(1);
    }
    {
        RenderPassDescriptor rp;
        rp.depth_stencil_attachment =
            RenderPassDepthStencilAttachment{stencil.create_view(), LoadOp::Clear, StoreOp::Store, 0x5A};
        // A pass with no colour attachment and no draws. Its clear alone has to write 0x5A, and
        // StoreOp::Store has to keep it for the copy below.
        enc.begin_render_pass(rp).end();
    }
    enc.copy_texture_to_buffer({resolved, {}}, {out, {0, 256, 0}}, {7, 5, 1});
    enc.copy_texture_to_buffer({stencil, {}}, {sout, {0, 256, 0}}, {7, 5, 1});
    queue.submit(enc.finish());
    auto px = testing::read_back(device, out);
    auto st = testing::read_back(device, sout);
    ASSERT_EQ(px.size(), 1280u);
    ASSERT_EQ(st.size(), 1280u);
    for (uint32_t y = 0; y < 5; ++y)
        for (uint32_t x = 0; x < 7; ++x) {
            const uint8_t* p = px.data() + y * 256 + x * 4;
            EXPECT_EQ(p[0], 255);
            // The clear value 0.5 stands for 127.5 out of 255, so rounding either way is accepted.
            // The other channels are exact at 0 or 255.
            EXPECT_TRUE(p[1] == 127 || p[1] == 128) << int(p[1]);
            EXPECT_EQ(p[2], 0);
            EXPECT_EQ(p[3], 255);
            // Stencil is one byte per texel, so x is not multiplied by 4 as it is for the colour.
            // Both buffers have the same 256-byte row pitch.
            EXPECT_EQ(st[y * 256 + x], 0x5A);
        }
}

TEST_F(GpuTest, TimestampsInEncodersAndPasses) {
    auto qs = device.create_query_set({.label = "times", .type = QueryType::Timestamp, .count = 6});
    ASSERT_TRUE(qs.valid());
    auto target = make_texture(64, 64, TextureFormat::Rgba8Unorm, TEXTURE_RENDER_ATTACHMENT);
    // Six timestamps of 8 bytes make 48. They are resolved to offset 256, not to the start, so
    // that an offset that was ignored would show up in the copy.
    auto resolve = make_buffer(256 + 48, BUFFER_QUERY_RESOLVE | BUFFER_COPY_SRC);
    auto out = make_buffer(48, BUFFER_MAP_READ | BUFFER_COPY_DST);
    auto enc = device.create_command_encoder();
    enc.write_timestamp(qs, 0);
    {
        RenderPassDescriptor rp;
        rp.color_attachments.push_back({.view = target.create_view()});
        // Query 1 is written at the start of the pass and query 2 at its end. Together with the
        // other writes, the order in time is 0, 1, 4, 2, 3.
        rp.timestamp_writes = RenderPassTimestampWrites{qs, 1, 2};
        auto pass = enc.begin_render_pass(rp);
        // One between the pass's draws.
        pass.write_timestamp(qs, 4);
    }
    enc.write_timestamp(qs, 3);
    // Query 5 is never written: it resolves to 0.
    enc.resolve_query_set(qs, 0, 6, resolve, 256);
    // A buffer with MAP_READ takes only COPY_DST besides, so it cannot be the target of the
    // resolve and needs this further copy.
    enc.copy_buffer_to_buffer(resolve, 256, out, 0, 48);
    queue.submit(enc.finish());
    auto bytes = testing::read_back(device, out);
    ASSERT_EQ(bytes.size(), 48u);
    uint64_t t[6];
    std::memcpy(t, bytes.data(), 48);
    EXPECT_GT(t[0], 0u);
    // Compared with "at most", not "less than", since two timestamps taken close together may read
    // the same tick.
    EXPECT_LE(t[0], t[1]);
    EXPECT_LE(t[1], t[4]);
    EXPECT_LE(t[4], t[2]);
    EXPECT_LE(t[2], t[3]);
    EXPECT_EQ(t[5], 0u);
    EXPECT_GT(queue.timestamp_period(), 0.0f);
}

TEST_F(GpuTest, ChecksGiveInvalidObjectsAndScopedErrors) {
    Limits l = device.limits();
    struct Case {
        const char* what;
        std::function<bool()> call;  // gives whether the made object is valid (false: no object)
        const char* needle;
    };
    // The sizes are picked for the cases below: 64 bytes make a 68-byte write too long, and 256
    // bytes hold one padded row but not the four that the 4 x 4 texture needs.
    auto buf = make_buffer(64, BUFFER_COPY_SRC | BUFFER_COPY_DST);
    auto readable = make_buffer(256, BUFFER_MAP_READ | BUFFER_COPY_DST);
    auto tex = make_texture(4, 4, TextureFormat::Rgba8Unorm, TEXTURE_COPY_SRC | TEXTURE_COPY_DST);
    std::vector<Case> cases = {
        {"no usage", [&] { return make_buffer(16, 0).valid(); }, "usage is empty"},
        {"map read with vertex", [&] { return make_buffer(16, BUFFER_MAP_READ | BUFFER_VERTEX).valid(); },
         "MAP_READ goes only with COPY_DST"},
        {"too large", [&] { return make_buffer(l.max_buffer_size + 1, BUFFER_COPY_DST).valid(); },
         "max_buffer_size"},
        {"empty texture",
         [&] { return make_texture(0, 4, TextureFormat::Rgba8Unorm, TEXTURE_COPY_DST).valid(); },
         "size is empty"},
        {"huge texture",
         [&] {
             return make_texture(l.max_texture_dimension_2d + 1, 1, TextureFormat::Rgba8Unorm,
                                 TEXTURE_COPY_DST)
                 .valid();
         },
         "max_texture_dimension_2d"},
        {"8 samples on lavapipe",
         [&] { return make_texture(4, 4, TextureFormat::Rgba8Unorm, TEXTURE_RENDER_ATTACHMENT, 8).valid(); },
         "8-sample"},
        {"multisampled copy target",
         [&] { return make_texture(4, 4, TextureFormat::Rgba8Unorm, TEXTURE_COPY_DST, 4).valid(); },
         "render attachment"},
        {"unpadded rows",
         [&] {
             auto e = device.create_command_encoder();
             // Rows of 16 bytes are just what 4 texels take, but copies to a buffer need a
             // multiple of 256.
             e.copy_texture_to_buffer({tex, {}}, {readable, {0, 16, 0}}, {4, 4, 1});
             return e.finish().valid();
         },
         "not a multiple of 256"},
        {"copy past the buffer",
         [&] {
             auto e = device.create_command_encoder();
             // The pitch is right this time, but the last of four rows ends at 3 * 256 + 16 = 784,
             // beyond the 256 bytes of the buffer.
             e.copy_texture_to_buffer({tex, {}}, {readable, {0, 256, 0}}, {4, 4, 1});
             return e.finish().valid();
         },
         "past the end of the buffer"},
        {"copy past the texture",
         [&] {
             auto e = device.create_command_encoder();
             // Starting at x = 2, a width of 3 ends at 5 in a texture 4 wide. The buffer side is
             // fine, since 3 texels take 12 of its 64 bytes, so only the texture check can fail.
             e.copy_buffer_to_texture({buf, {0, 256, 0}}, {tex, {2, 0, 0}}, {3, 1, 1});
             return e.finish().valid();
         },
         "past the texture"},
        {"buffer copy misaligned",
         [&] {
             auto e = device.create_command_encoder();
             // Only the source offset of 2 is at fault: the size is a multiple of 4, and bytes 2
             // to 9 lie within the buffer.
             e.copy_buffer_to_buffer(buf, 2, readable, 0, 8);
             return e.finish().valid();
         },
         "multiples of 4"},
        {"map without MAP_READ",
         [&] {
             buf.map_async(MapMode::Read, 0, 64, {});
             return false;
         },
         "no MAP_READ"},
        {"write past the end",
         [&] {
             // The length of 68 is a multiple of 4, so that the refusal is about the range and not
             // about alignment.
             std::vector<uint8_t> d(68);
             queue.write_buffer(buf, 0, d);
             return false;
         },
         "past the end"},
    };
    for (auto& c : cases) {
        // Starts as true so that a case passes only when the call itself reported an invalid
        // object, or false where it makes none.
        bool valid = true;
        auto e = validation_of([&] { valid = c.call(); });
        ASSERT_TRUE(e) << c.what;
        EXPECT_EQ(e->kind, ErrorFilter::Validation);
        EXPECT_NE(e->message.find(c.needle), std::string::npos) << c.what << ": " << e->message;
        EXPECT_FALSE(valid) << c.what;
    }
    // An invalid command buffer is refused at submission, and nothing runs.
    auto e = validation_of([&] {
        auto enc = device.create_command_encoder();
        enc.copy_buffer_to_buffer(buf, 0, buf, 0, 4);
        queue.submit(enc.finish());
    });
    ASSERT_TRUE(e);
    EXPECT_NE(e->message.find("same buffer"), std::string::npos) << e->message;
    // The refused submission's own error fell into the same scope, which keeps the first.
}

TEST_F(GpuTest, ScopesNestByFilterAndUncapturedErrorsReachTheHandler) {
    expect_uncaptured = true;
    device.push_error_scope(ErrorFilter::Validation);
    // The inner scope takes only out-of-memory errors, so the validation errors below pass through
    // it to the outer one.
    device.push_error_scope(ErrorFilter::OutOfMemory);
    make_buffer(16, 0, "first");
    make_buffer(16, 0, "second");
    // Scopes are popped innermost first, so this gives the out-of-memory scope, which must have
    // stayed empty.
    auto oom = device.pop_error_scope();
    auto val = device.pop_error_scope();
    EXPECT_FALSE(oom);
    ASSERT_TRUE(val);
    EXPECT_NE(val->message.find("'first'"), std::string::npos) << "the first error is kept";
    // Both scopes are popped by now, so this error has nowhere to go but the handler.
    make_buffer(16, 0, "third");
    EXPECT_FALSE(device.pop_error_scope());
    // Taken only after the last call that raises an error. The handler locks the same mutex within
    // these calls, so holding it earlier would block the test for good.
    std::lock_guard lock(uncaptured_mu);
    // Two errors: the one from "third", and the one the unmatched pop reports about itself besides
    // returning nothing.
    ASSERT_EQ(uncaptured.size(), 2u);
    EXPECT_NE(uncaptured[0].message.find("'third'"), std::string::npos);
    EXPECT_NE(uncaptured[1].message.find("no error scope is pushed"), std::string::npos);
}

TEST_F(GpuTest, ScopesBelongToTheirThread) {
    std::atomic<int> caught{0};
    // Each thread pushes its own scope and raises 20 errors under its own label. If scopes were
    // shared, one of them could catch the other's label first, or be popped by the wrong thread.
    auto work = [&](std::string label) {
        device.push_error_scope(ErrorFilter::Validation);
        for (int i = 0; i < 20; ++i) make_buffer(16, 0, label);
        auto e = device.pop_error_scope();
        // The quotes are part of the search, since a bare "a" would be found in almost any
        // message. The counter is atomic because both threads may add to it at once.
        if (e && e->message.find("'" + label + "'") != std::string::npos) ++caught;
    };
    std::thread a(work, "a"), b(work, "b");
    a.join();
    b.join();
    EXPECT_EQ(caught.load(), 2);
}

TEST_F(GpuTest, InjectedOutOfMemoryAtTheNthAllocation) {
    // Counts allocations from this call on: the buffer is the first and succeeds, the texture is
    // the second and fails, and the third succeeds again, so the injection works once.
    device.inject_out_of_memory_at(2);
    // Every creation gets a scope of its own, so that the test can tell which of the three raised
    // the error.
    device.push_error_scope(ErrorFilter::OutOfMemory);
    auto first = make_buffer(64, BUFFER_COPY_DST);
    auto e1 = device.pop_error_scope();
    device.push_error_scope(ErrorFilter::OutOfMemory);
    auto second = make_texture(8, 8, TextureFormat::Rgba8Unorm, TEXTURE_COPY_DST);
    auto e2 = device.pop_error_scope();
    device.push_error_scope(ErrorFilter::OutOfMemory);
    auto third = make_buffer(64, BUFFER_COPY_DST);
    auto e3 = device.pop_error_scope();
    EXPECT_TRUE(first.valid());
    EXPECT_FALSE(e1);
    EXPECT_FALSE(second.valid());
    ASSERT_TRUE(e2);
    EXPECT_EQ(e2->kind, ErrorFilter::OutOfMemory);
    EXPECT_TRUE(third.valid());
    EXPECT_FALSE(e3);
    // Using the texture that was never made is a validation error, and does nothing.
    auto e = validation_of([&] {
        // More than enough data for two rows of 32 bytes, so the refusal can only come from the
        // invalid texture.
        std::vector<uint8_t> px(256);
        queue.write_texture({second, {}}, px, {0, 32, 0}, {8, 2, 1});
    });
    ASSERT_TRUE(e);
    EXPECT_NE(e->message.find("invalid"), std::string::npos);
}

TEST_F(GpuTest, InjectedLossTellsTheCallbackOnceAndSilencesErrors) {
    for (auto [cause, text] : {std::pair{DeviceLossCause::Hang, "Device is lost"},
                               std::pair{DeviceLossCause::OutOfMemory, "Out of memory"}}) {
        // The loss is injected into a second device on the same instance, one for each cause. The
        // fixture's own device stays usable, and its handler sees nothing of this.
        auto o = testing::open_device(instance);
        ASSERT_TRUE(o);
        Device d = o->device;
        std::vector<std::pair<DeviceLostReason, std::string>> calls;
        d.set_device_lost_callback(
            [&](DeviceLostReason r, const std::string& m) { calls.emplace_back(r, m); });
        std::vector<Error> errors;
        d.on_uncaptured_error([&](const Error& e) { errors.push_back(e); });
        auto buf = d.create_buffer({.size = 16, .usage = BUFFER_MAP_READ | BUFFER_COPY_DST});
        d.inject_device_loss(cause);
        auto enc = d.create_command_encoder();
        enc.clear_buffer(buf, 0, std::nullopt);
        o->queue.submit(enc.finish());
        // The callback has run by the time submit returns; no poll is needed to learn of the loss.
        // Both causes give the reason Unknown and differ only in their text.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].first, DeviceLostReason::Unknown);
        EXPECT_EQ(calls[0].second, text);
        EXPECT_TRUE(d.is_lost());
        // After the loss: no errors, maps finish, polls end.
        d.create_buffer({.size = 16, .usage = 0});
        EXPECT_TRUE(errors.empty());
        // Stays empty until the callback runs, so the comparison below also fails if the map
        // request was never answered.
        std::optional<MapStatus> mapped;
        buf.map_async(MapMode::Read, 0, 16, [&](MapStatus s) { mapped = s; });
        EXPECT_TRUE(d.poll(true));
        EXPECT_EQ(mapped, MapStatus::DeviceLost);
        EXPECT_TRUE(buf.mapped_range(0, 16).empty());
        // Drops everything that may keep the device alive, so that it is really destroyed before
        // the count is checked again. A device that ended in the usual way would call the callback
        // with Destroyed at this point.
        buf = {};
        enc = {};
        d = {};
        o.reset();
        EXPECT_EQ(calls.size(), 1u) << "a lost device is not also reported destroyed";
    }
}

TEST_F(GpuTest, DroppingTheDeviceReportsDestroyed) {
    auto o = testing::open_device(instance);
    ASSERT_TRUE(o);
    std::vector<DeviceLostReason> calls;
    o->device.set_device_lost_callback([&](DeviceLostReason r, const std::string&) { calls.push_back(r); });
    // No other handle to the device was kept, so this destroys it. The callback has to run before
    // reset returns, since the result is read right after.
    o.reset();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], DeviceLostReason::Destroyed);
}

TEST_F(GpuTest, SubmissionIndicesAndDoneCallbacks) {
    auto buf = make_buffer(1 << 16, BUFFER_COPY_DST);
    std::vector<int> order;
    SubmissionIndex last = 0;
    for (int i = 0; i < 3; ++i) {
        auto enc = device.create_command_encoder();
        enc.clear_buffer(buf, 0, std::nullopt);
        SubmissionIndex s = queue.submit(enc.finish());
        // Indices rise by exactly one with each submission and start at 1, because last begins at
        // 0 on a new device.
        EXPECT_EQ(s, last + 1);
        last = s;
        // Takes i by value, since the callback runs after the loop has moved on. Each callback
        // belongs to the submission just made before it.
        queue.on_submitted_work_done([&order, i] { order.push_back(i); });
    }
    // Waits up to the last index, which covers the two earlier submissions as well, and all three
    // callbacks have run when it returns.
    EXPECT_TRUE(device.poll(true, last));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    // With nothing left to do, a poll that does not wait also reports that the work is finished.
    EXPECT_TRUE(device.poll(false));
}

TEST_F(GpuTest, ObjectsDroppedWhileInUseLiveUntilTheWorkIsDone) {
    auto dst = make_buffer(256 * 64, BUFFER_MAP_READ | BUFFER_COPY_DST);
    {
        auto tex = make_texture(64, 64, TextureFormat::Rgba8Unorm, TEXTURE_COPY_SRC | TEXTURE_COPY_DST);
        std::vector<uint8_t> px(64 * 64 * 4, 0xAB);
        // A row of 64 RGBA texels is exactly 256 bytes, so there is no padding and every byte of
        // dst must come out as 0xAB.
        queue.write_texture({tex, {}}, px, {0, 256, 0}, {64, 64, 1});
        auto enc = device.create_command_encoder();
        enc.copy_texture_to_buffer({tex, {}}, {dst, {0, 256, 0}}, {64, 64, 1});
        queue.submit(enc.finish());
        // Destroyed right after the submission, and the handle goes with the block, while the GPU
        // may not have started on the copy. The texture's memory has to stay until that work is
        // done, or the bytes read below could be something else.
        tex.destroy();
    }
    auto bytes = testing::read_back(device, dst);
    ASSERT_EQ(bytes.size(), size_t(256 * 64));
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xAB; }));
}

TEST_F(GpuTest, PipelineCacheRoundTripAndForeignData) {
    auto cache = device.create_pipeline_cache({});
    ASSERT_TRUE(cache.valid());
    auto data = cache.get_data();
    // 32 bytes is the length of the header that Vulkan puts in front of pipeline cache data, so
    // even an empty cache gives at least that much.
    ASSERT_GE(data.size(), 32u);
    auto again = device.create_pipeline_cache({.data = data});
    EXPECT_TRUE(again.valid());
    // Longer than the header, so that the data is turned down for what it holds and not for its
    // length.
    std::vector<uint8_t> foreign(64, 0x11);
    // With fallback set, data that does not fit still gives a valid cache and raises no error.
    // Without it, the same bytes give an invalid cache and a validation error.
    EXPECT_TRUE(device.create_pipeline_cache({.data = foreign, .fallback = true}).valid());
    auto e = validation_of(
        [&] { EXPECT_FALSE(device.create_pipeline_cache({.data = foreign, .fallback = false}).valid()); });
    EXPECT_TRUE(e);
    EXPECT_EQ(adapter.pipeline_cache_key().rfind("vulkan-", 0), 0u);
}

TEST_F(GpuTest, SamplersAreMade) {
    EXPECT_TRUE(
        device.create_sampler({.address_mode_u = AddressMode::Repeat, .mag_filter = FilterMode::Linear})
            .valid());
    // Anisotropy needs all three filters to be linear, and here they keep their defaults. The
    // sampler below sets all three and is accepted with a clamp of 4.
    auto e = validation_of([&] { EXPECT_FALSE(device.create_sampler({.anisotropy_clamp = 16}).valid()); });
    EXPECT_TRUE(e);
    // Every address mode, linear mipmaps and a level-of-detail range.
    EXPECT_TRUE(device
                    .create_sampler({.address_mode_w = AddressMode::Repeat,
                                     .mag_filter = FilterMode::Linear,
                                     .min_filter = FilterMode::Linear,
                                     .mipmap_filter = FilterMode::Linear,
                                     .lod_max_clamp = 100.0f,
                                     .anisotropy_clamp = 4})
                    .valid());
    // Each descriptor breaks one rule. The first has linear mag and min filters and lacks only the
    // mipmap one. The last needs a check of its own, because any ordered comparison with NaN is
    // false and "maximum under minimum" would not catch it.
    const struct {
        const char* what;
        SamplerDescriptor desc;
    } refused[] = {
        {"anisotropy with nearest mipmaps",
         {.mag_filter = FilterMode::Linear, .min_filter = FilterMode::Linear, .anisotropy_clamp = 4}},
        {"negative minimum", {.lod_min_clamp = -1.0f}},
        {"maximum under the minimum", {.lod_min_clamp = 2.0f, .lod_max_clamp = 1.0f}},
        {"no number", {.lod_max_clamp = std::numeric_limits<float>::quiet_NaN()}},
    };
    for (const auto& c : refused) {
        bool valid = true;
        auto caught = validation_of([&] { valid = device.create_sampler(c.desc).valid(); });
        EXPECT_TRUE(caught) << c.what;
        EXPECT_FALSE(valid) << c.what;
    }
}

TEST_F(GpuTest, BindGroupsMatchTheirLayouts) {
    auto uniforms = make_buffer(1024, BUFFER_UNIFORM | BUFFER_COPY_DST);
    auto tex = make_texture(8, 8, TextureFormat::Rgba8Unorm, TEXTURE_BINDING | TEXTURE_COPY_DST);
    auto msaa = make_texture(8, 8, TextureFormat::Rgba8Unorm, TEXTURE_BINDING | TEXTURE_RENDER_ATTACHMENT, 4);
    auto sampler =
        device.create_sampler({.mag_filter = FilterMode::Linear, .min_filter = FilterMode::Linear});
    // The layout the refused groups below are measured against: a uniform buffer with a dynamic
    // offset, a single-sampled texture and a filtering sampler. The valid group after it proves
    // that the layout itself is not the cause of a refusal.
    auto layout = device.create_bind_group_layout(
        {.label = "bitmap",
         .entries = {{.binding = 0,
                      .visibility = STAGE_VERTEX,
                      .type = BindingType::UniformBuffer,
                      .has_dynamic_offset = true},
                     {.binding = 1, .visibility = STAGE_FRAGMENT, .type = BindingType::FloatTexture},
                     {.binding = 2, .visibility = STAGE_FRAGMENT, .type = BindingType::FilteringSampler}}});
    ASSERT_TRUE(layout.valid());
    auto group = device.create_bind_group({.label = "bitmap",
                                           .layout = layout,
                                           .entries = {{.binding = 0, .buffer = uniforms, .size = 64},
                                                       {.binding = 1, .view = tex.create_view()},
                                                       {.binding = 2, .sampler = sampler}}});
    EXPECT_TRUE(group.valid());
    auto sized = device.create_bind_group_layout({.entries = {{.binding = 0,
                                                               .visibility = STAGE_VERTEX,
                                                               .type = BindingType::UniformBuffer,
                                                               .min_binding_size = 96}}});
    EXPECT_TRUE(
        device
            .create_bind_group({.layout = sized, .entries = {{.binding = 0, .buffer = uniforms, .size = 96}}})
            .valid());
    // No size is given, so the binding takes the buffer from its offset to the end: 1024 bytes,
    // which is well above the minimum of 96.
    EXPECT_TRUE(
        device.create_bind_group({.layout = sized, .entries = {{.binding = 0, .buffer = uniforms}}}).valid());
    // The resolve layout: one multisampled texture of unfilterable float samples.
    auto resolve =
        device.create_bind_group_layout({.entries = {{.binding = 0,
                                                      .visibility = STAGE_FRAGMENT,
                                                      .type = BindingType::UnfilterableFloatTexture,
                                                      .multisampled = true}}});
    EXPECT_TRUE(
        device.create_bind_group({.layout = resolve, .entries = {{.binding = 0, .view = msaa.create_view()}}})
            .valid());
    uint32_t align = device.limits().min_uniform_buffer_offset_alignment;
    struct Case {
        const char* what;
        std::function<bool()> make;
        const char* needle;
    } cases[] = {
        {"twice",
         [&] {
             return device
                 .create_bind_group_layout(
                     {.entries = {{.binding = 0, .visibility = 1}, {.binding = 0, .visibility = 1}}})
                 .valid();
         },
         "appears twice"},
        {"no stage", [&] { return device.create_bind_group_layout({.entries = {{.binding = 0}}}).valid(); },
         "no stage"},
        {"missing entry",
         [&] {
             // Gives one entry where the layout has three. The entry is correct in itself, so it
             // is the missing ones that are reported.
             return device
                 .create_bind_group({.layout = layout, .entries = {{.binding = 0, .buffer = uniforms}}})
                 .valid();
         },
         "do not match"},
        {"wrong usage",
         [&] {
             // The multisampled texture has TEXTURE_BINDING, so its usage is accepted. What does
             // not fit is its 4 samples in a slot for a single-sampled texture.
             return device
                 .create_bind_group({.layout = layout,
                                     .entries = {{.binding = 0, .buffer = uniforms, .size = 64},
                                                 {.binding = 1, .view = msaa.create_view()},
                                                 {.binding = 2, .sampler = sampler}}})
                 .valid();
         },
         "sample count"},
        {"misaligned offset",
         [&] {
             // Half the required alignment is the largest power of two that breaks it, and it is
             // taken from the device's limits so that the case holds for any alignment.
             return device
                 .create_bind_group(
                     {.layout = layout,
                      .entries = {{.binding = 0, .buffer = uniforms, .offset = align / 2, .size = 64},
                                  {.binding = 1, .view = tex.create_view()},
                                  {.binding = 2, .sampler = sampler}}})
                 .valid();
         },
         "not a multiple"},
        {"a minimum binding size on a texture",
         [&] {
             return device
                 .create_bind_group_layout({.entries = {{.binding = 0,
                                                         .visibility = STAGE_FRAGMENT,
                                                         .type = BindingType::FloatTexture,
                                                         .min_binding_size = 16}}})
                 .valid();
         },
         "only buffers"},
        {"a range under the minimum binding size",
         [&] {
             auto sized = device.create_bind_group_layout({.entries = {{.binding = 0,
                                                                        .visibility = STAGE_VERTEX,
                                                                        .type = BindingType::UniformBuffer,
                                                                        .min_binding_size = 96}}});
             // The layout made just above is valid, so the error comes from the group: 80 bytes
             // are offered where at least 96 are asked for.
             return device
                 .create_bind_group(
                     {.layout = sized, .entries = {{.binding = 0, .buffer = uniforms, .size = 80}}})
                 .valid();
         },
         "minimum binding size of 96"},
    };
    for (auto& c : cases) {
        bool valid = true;
        auto e = validation_of([&] { valid = c.make(); });
        ASSERT_TRUE(e) << c.what;
        EXPECT_NE(e->message.find(c.needle), std::string::npos) << c.what << ": " << e->message;
        EXPECT_FALSE(valid) << c.what;
    }
}

// Runs on a device whose memory blocks are small, from 1 to 4 MiB, so that a few dozen buffers are
// enough to see blocks grow, reach their largest size and be given back. The textures drawn into
// are asked to have memory apart from the blocks.
class GpuBlockTest : public GpuTest {
protected:
    MemoryHints hints() const override {
        return {.block_min = 1 << 20, .block_max = 4 << 20, .written_textures_apart = true};
    }
};

TEST_F(GpuBlockTest, SubAllocationHonoursTheBlockRange) {
    // Holds the buffers alive while the blocks are counted, since dropping them would let their
    // room be used again and no new blocks would be needed.
    std::vector<Buffer> keep;
    // 24 MiB in 256 KiB buffers: blocks of 1, 2, 4, 4, ... MiB.
    for (int i = 0; i < 96; ++i) keep.push_back(make_buffer(256 << 10, BUFFER_COPY_DST));
    // The sizes come in the order in which the blocks were made. Blocks of 1, 2 and five times 4
    // MiB hold 23 MiB, so 24 MiB of buffers need at least one more of 4, and doubling has to stop
    // at that size.
    auto blocks = device.memory_blocks();
    ASSERT_GE(blocks.size(), 3u);
    EXPECT_EQ(blocks[0], 1u << 20);
    EXPECT_EQ(blocks[1], 2u << 20);
    for (size_t i = 2; i < blocks.size(); ++i) EXPECT_EQ(blocks[i], 4u << 20) << i;
    size_t before = blocks.size();
    // Larger than the largest block, and textures drawn into: memory of their own.
    keep.push_back(make_buffer(5 << 20, BUFFER_COPY_DST));
    keep.push_back(Buffer{});
    auto tex = make_texture(64, 64, TextureFormat::Rgba8Unorm, TEXTURE_RENDER_ATTACHMENT);
    EXPECT_TRUE(tex.valid());
    // Neither the 5 MiB buffer nor the render target may add a block: memory of their own is not
    // listed among the blocks.
    EXPECT_EQ(device.memory_blocks().size(), before);
    // Dropping the buffers alone may not be enough for their blocks to go, so the poll after it
    // gives the device the chance to release them before the count. The texture is still alive,
    // but it is in none of the blocks.
    keep.clear();
    device.poll(true);
    // Empty blocks are given back but one of each kind (buffers, images).
    EXPECT_LE(device.memory_blocks().size(), 2u);
}

}  // namespace
}  // namespace vindle::gpu
