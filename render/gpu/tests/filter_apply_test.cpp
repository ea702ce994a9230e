// The GPU filter set: its decisions and tables, and every filter kind applied
// on lavapipe against the CPU filters (blurs against a numpy model of the box
// weights, byte for byte), drawn blurs against computed ones.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <set>

#include "render/gpu/backend/mesh.hpp"
#include "render/gpu/backend/render_backend.hpp"
#include "render/gpu/buffers/buffer_pool.hpp"
#include "render/gpu/buffers/upload_buffers.hpp"
#include "render/gpu/filters/filter_atlas.hpp"
#include "render/gpu/filters/filters.hpp"
#include "render/gpu/tests/device_fixture.hpp"
#include "render/gpu/tests/filter_test_util.hpp"
#include "render/software/backend.hpp"
#include "render/software/filters/filters.hpp"
#include "render/software/tests/backend_support.hpp"

namespace vindle::render::gpu {
namespace {

// ---------------------------------------------------------------- tables

TEST(GpuFilterTables, SourceVertices) {
    vgpu::Texture none;
    struct Row {
        uint32_t W, H, x, y, w, h;
        std::array<float, 6> uvs;
    };
    const Row rows[] = {{64, 32, 0, 0, 64, 32, {0, 0, 2, 0, 0, 2}},
                        {100, 100, 10, 20, 30, 40, {0.1f, 0.2f, 0.7f, 0.2f, 0.1f, 1.0f}}};
    vgpu::testing::Messages messages;
    auto instance = vgpu::testing::validated_instance(messages);
    auto o = vgpu::testing::open_device(instance);
    if (!o) GTEST_SKIP() << instance.failure();
    for (const auto& r : rows) {
        auto t = o->device.create_texture({.size = {r.W, r.H, 1}, .usage = vgpu::TEXTURE_BINDING});
        const auto v = FilterSource{t, {r.x, r.y}, {r.w, r.h}}.vertices();
        const float positions[6] = {0, 0, 2, 0, 0, 2};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(v[i * 4], positions[i * 2]);
            EXPECT_EQ(v[i * 4 + 1], positions[i * 2 + 1]);
            EXPECT_NEAR(v[i * 4 + 2], r.uvs[i * 2], 1e-6) << r.x << " vertex " << i;
            EXPECT_NEAR(v[i * 4 + 3], r.uvs[i * 2 + 1], 1e-6) << r.x << " vertex " << i;
        }
    }
}

TEST(GpuFilterTables, SampleCountSlots) {
    const std::pair<uint32_t, size_t> rows[] = {{1, 0}, {2, 1}, {4, 2}, {8, 3}, {16, 4}};
    for (auto [n, slot] : rows) EXPECT_EQ(sample_count_slot(n), slot);
    EXPECT_DEATH(sample_count_slot(3), "Sample counts must be powers of two between 1..=16");
}

BlurWayInputs capable(vgpu::Backend backend = vgpu::Backend::Vulkan, uint32_t vendor = 0x10005) {
    BlurWayInputs in;
    in.adapter_name = "llvmpipe";
    in.vendor = vendor;
    in.backend = backend;
    in.storage_rgba8 = true;
    in.compute_shaders = true;
    return in;
}

TEST(GpuFilterTables, BlurWay) {
    // The switch: only its absence or the single character 0 leaves compute possible.
    for (const char* v : {"off", "false", "no", "", "1", "00"}) {
        auto in = capable();
        in.drawn_blurs = v;
        const auto way = decide_blur_way(in);
        EXPECT_FALSE(way.computed) << v;
        EXPECT_EQ(way.full_size_cache_limit, 0u) << v;
        ASSERT_EQ(way.blur_logs.size(), 1u);
        EXPECT_EQ(way.blur_logs[0],
                  "Small caches' blurs are made smaller, on their own: blurs are drawn, not computed");
    }
    for (std::optional<std::string> v : {std::optional<std::string>{}, std::optional<std::string>{"0"}}) {
        auto in = capable();
        in.drawn_blurs = v;
        const auto way = decide_blur_way(in);
        EXPECT_TRUE(way.computed);
        EXPECT_EQ(way.full_size_cache_limit, 512u);
        EXPECT_TRUE(way.blur_logs.empty());
        EXPECT_TRUE(way.reduces_big_blurs);
    }
    // Qualcomm on Vulkan draws, unless the switch is 0; its cache limit is 0 either way.
    for (uint32_t vendor : {0x5143u, 0x4D4F4351u}) {
        auto in = capable(vgpu::Backend::Vulkan, vendor);
        in.adapter_name = "Adreno 740";
        auto way = decide_blur_way(in);
        EXPECT_FALSE(way.computed);
        EXPECT_EQ(way.full_size_cache_limit, 0u);
        ASSERT_EQ(way.compute_logs.size(), 1u);
        EXPECT_NE(way.compute_logs[0].find("Blurs are drawn, not computed, on Adreno 740"),
                  std::string::npos);
        ASSERT_EQ(way.blur_logs.size(), 1u);
        EXPECT_NE(way.blur_logs[0].find("Qualcomm with Vulkan draws its blurs (BF-8)"), std::string::npos);
        in.drawn_blurs = "0";
        way = decide_blur_way(in);
        EXPECT_TRUE(way.computed);
        EXPECT_EQ(way.full_size_cache_limit, 0u);
    }
    // Too few workgroups per dimension.
    {
        auto in = capable();
        in.limits.max_compute_workgroups_per_dimension = 1023;
        const auto way = decide_blur_way(in);
        EXPECT_FALSE(way.computed);
        EXPECT_EQ(way.full_size_cache_limit, 0u);
        EXPECT_TRUE(way.compute_logs.empty());
    }
    // GL: the big-blurs line, then the small-caches one (drawn without compute); no reduction.
    {
        auto in = capable(vgpu::Backend::Gl);
        in.compute_shaders = false;
        const auto way = decide_blur_way(in);
        ASSERT_EQ(way.blur_logs.size(), 2u);
        EXPECT_EQ(way.blur_logs[0].rfind("Big blurs are made at full size: GL", 0), 0u);
        EXPECT_FALSE(way.reduces_big_blurs);
    }
    // Metal without the switch logs the runtime zero even when compute is then off.
    {
        auto in = capable(vgpu::Backend::Metal);
        in.storage_rgba8 = false;
        const auto way = decide_blur_way(in);
        EXPECT_FALSE(way.computed);
        ASSERT_EQ(way.compute_logs.size(), 1u);
        EXPECT_EQ(way.compute_logs[0].rfind("Compute blurs add a runtime zero", 0), 0u);
    }
    // Xclipse: the comparison rule is reported.
    {
        auto in = capable();
        in.adapter_name = "Samsung Xclipse 920";
        EXPECT_EQ(decide_blur_way(in).compute_logs.size(), 1u);
    }
}

TEST(GpuFilterTables, BlurStepsAndWeights) {
    auto fx = [](double v) { return int32_t(v * 65536); };
    EXPECT_TRUE(BlurFilter::steps({fx(1), fx(1), 1 << 3}).empty());
    EXPECT_TRUE(BlurFilter::steps({fx(5), fx(5), 0}).empty());
    const auto two = BlurFilter::steps({fx(3), fx(1), 2 << 3});
    EXPECT_EQ(two, (std::vector<BlurStep>{{true, 3}, {true, 3}}));
    EXPECT_EQ(BlurFilter::steps({fx(300), fx(2), 1 << 3}), (std::vector<BlurStep>{{true, 255}, {false, 2}}));

    const auto five = BlurFilter::uniform({true, 5}, 10, 20);
    EXPECT_EQ(five.dir_x, 0.1f);
    EXPECT_EQ(five.dir_y, 0.0f);
    EXPECT_EQ(five.m, 1);
    EXPECT_EQ(five.m2, 2);
    EXPECT_EQ(five.first_weight, 1);
    EXPECT_EQ(five.last_offset, 0.5f);
    EXPECT_EQ(five.last_weight, 2);
    const auto two_px = BlurFilter::uniform({false, 2}, 10, 20);
    EXPECT_EQ(two_px.dir_y, 0.05f);
    EXPECT_EQ(two_px.m, 0);
    EXPECT_NEAR(two_px.first_weight, 127.0 / 255, 1e-7);
}

TEST(GpuFilterTables, Reduction) {
    auto fx = [](double v) { return int32_t(v * 65536); };
    struct Row {
        double size;
        uint8_t passes;
        uint32_t factor;
        double reduced;
    };
    const Row rows[] = {
        {9, 1, 1, 0},    {20, 1, 1, 0}, {32, 1, 4, std::sqrt(62.0)}, {20, 3, 2, std::sqrt(99.8333333)},
        {300, 1, 16, 0}, {8, 3, 1, 0}};
    for (const auto& r : rows) {
        const auto got = BlurFilter::reduction(true, {fx(r.size), fx(r.size), uint8_t(r.passes << 3)}, 1);
        if (r.factor == 1) {
            EXPECT_FALSE(got) << r.size;
            continue;
        }
        ASSERT_TRUE(got) << r.size;
        EXPECT_EQ(got->factor_x, r.factor) << r.size;
        EXPECT_EQ(got->factor_y, r.factor) << r.size;
        if (r.reduced > 0) {
            EXPECT_NEAR(got->size_x, r.reduced, 1e-3) << r.size;
        }
    }
    EXPECT_NEAR(BlurFilter::reduction(true, {fx(32), 0, 1 << 3}, 1)->size_x, 7.874, 1e-3);
    // In x only: y keeps factor 1 and its size.
    const auto x_only = BlurFilter::reduction(true, {fx(32), fx(4), 1 << 3}, 1);
    ASSERT_TRUE(x_only);
    EXPECT_EQ(x_only->factor_y, 1u);
    EXPECT_EQ(x_only->size_y, 4.0f);
    // Not allowed (GL) or multisampled: never.
    EXPECT_FALSE(BlurFilter::reduction(false, {fx(32), fx(32), 1 << 3}, 1));
    EXPECT_FALSE(BlurFilter::reduction(true, {fx(32), fx(32), 1 << 3}, 4));
}

TEST(GpuFilterTables, ComputeRecords) {
    const IRect r{0, 0, 100, 70};
    struct Row {
        float size;
        int32_t m;
        float edge, divisor;
        uint32_t segment;
    };
    const Row rows[] = {{5, 1, 255, 1275, 32}, {2, 0, 127, 510, 32}, {255, 126, 255, 65025, 508}};
    for (const auto& row : rows) {
        auto [rec, groups] =
            blur_record({.region = r, .reach = r, .bounds = r, .size = row.size, .horizontal = true});
        EXPECT_EQ(rec.m, row.m) << row.size;
        EXPECT_EQ(rec.edge_weight, row.edge) << row.size;
        EXPECT_EQ(rec.divisor, row.divisor) << row.size;
        EXPECT_EQ(rec.segment, row.segment) << row.size;
    }
    auto [rec, groups] = blur_record({.region = r, .reach = r, .bounds = r, .size = 5, .horizontal = true});
    EXPECT_EQ(rec.line_groups, 2u);
    EXPECT_EQ(groups, 8u);
    EXPECT_EQ(blur_record({.region = {0, 0, 0, 70}, .size = 5}).second, 0u);
    // Grids: one row up to the limit, then rows of the limit.
    EXPECT_EQ(workgroup_grid(3000, 65535), std::make_pair(3000u, 1u));
    EXPECT_EQ(workgroup_grid(70000, 65535), std::make_pair(65535u, 2u));
    // Batches close once their steps weigh 128: 200 small steps make two.
    std::vector<ComputeBlurStep> small(200, ComputeBlurStep{.region = {0, 0, 10, 10}, .size = 3});
    const auto batches = blur_batches(small);
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[0].size(), 128u);
    // A big step weighs its area: 1 + 1024 * 1024 / 4096 = 257, alone in its batch.
    std::vector<ComputeBlurStep> big(3, ComputeBlurStep{.region = {0, 0, 1024, 1024}, .size = 3});
    EXPECT_EQ(blur_batches(big).size(), 3u);
}

TEST(GpuFilterTables, DropShadowOffsetsAndBevelTypes) {
    auto o = drop_shadow_offset(0, 4 << 16);
    EXPECT_FLOAT_EQ(o.first, -4);
    EXPECT_NEAR(o.second, 0, 1e-6);
    o = drop_shadow_offset(102944, 4 << 16);
    EXPECT_NEAR(o.first, 0, 1e-3);
    EXPECT_NEAR(o.second, -4, 1e-6);
    swf::BevelFilter b{};
    b.flags = swf::BevelFilterFlags{0x90};  // on top and inner: full
    EXPECT_EQ(bevel_uniform(b).bevel_type, 2u);
    b.flags = swf::BevelFilterFlags{0x80};
    EXPECT_EQ(bevel_uniform(b).bevel_type, 1u);
    b.flags = swf::BevelFilterFlags{0x20};
    EXPECT_EQ(bevel_uniform(b).bevel_type, 0u);
    EXPECT_EQ(bevel_uniform(b).composite_source, 1u);
    b.highlight_color = {255, 128, 0, 128};
    const auto u = bevel_uniform(b);
    EXPECT_NEAR(u.highlight_color[0], 128.0 / 255, 1e-6);
    EXPECT_NEAR(u.highlight_color[1], 128.0 * 128 / 255 / 255, 1e-6);
    EXPECT_NEAR(u.highlight_color[3], 128.0 / 255, 1e-6);
}

// ---------------------------------------------------------------- on the device

// A GPU bitmap that is also the CPU filters' map bitmap.
class TestMap : public Texture, public render_software::filters::MapBitmap {
public:
    TestMap(vgpu::Texture t, uint32_t w, uint32_t h, std::vector<uint8_t> px)
        : Texture(std::move(t), w, h, DeviceLost{}), pixels(std::move(px)) {}
    bool copy_pixels(std::vector<uint8_t>& out, uint32_t& w, uint32_t& h) const override {
        out = pixels;
        w = width;
        h = height;
        return true;
    }
    std::vector<uint8_t> pixels;
};

class GpuFilterApply : public testing::GpuDeviceTest {
protected:
    void SetUp() override {
        GpuDeviceTest::SetUp();
        if (!d) return;
        pool.emplace(60, 256ull << 20, nullptr);
    }
    vgpu::Texture upload(uint32_t w, uint32_t h, const std::vector<uint8_t>& rgba) {
        auto t = d->device.create_texture(
            {.size = {w, h, 1},
             .format = vgpu::TextureFormat::Rgba8Unorm,
             .usage = vgpu::TEXTURE_BINDING | vgpu::TEXTURE_COPY_DST | vgpu::TEXTURE_COPY_SRC});
        d->queue.write_texture({.texture = t}, rgba, {.bytes_per_row = w * 4}, {w, h, 1});
        return t;
    }
    std::vector<uint8_t> read(const vgpu::Texture& t) {
        const uint32_t w = t.size().width, h = t.size().height;
        const uint32_t row = vgpu::padded_bytes_per_row(w, vgpu::TextureFormat::Rgba8Unorm);
        auto out = d->device.create_buffer(
            {.size = uint64_t(row) * h, .usage = vgpu::BUFFER_MAP_READ | vgpu::BUFFER_COPY_DST});
        auto enc = d->device.create_command_encoder();
        enc.copy_texture_to_buffer({.texture = t}, {.buffer = out, .layout = {.bytes_per_row = row}},
                                   {w, h, 1});
        d->queue.submit(enc.finish());
        auto bytes = vgpu::testing::read_back(d->device, out);
        std::vector<uint8_t> px;
        for (uint32_t y = 0; y < h && !bytes.empty(); ++y)
            px.insert(px.end(), bytes.begin() + size_t(y) * row, bytes.begin() + size_t(y) * row + w * 4);
        return px;
    }
    // Applies one filter through the single-filter road; the result's pixels.
    std::vector<uint8_t> gpu(const FilterSource& source, const Filter& filter) {
        auto enc = d->device.create_command_encoder();
        auto target = d->filters().apply(*d, enc, *pool, uploads, source, filter);
        EXPECT_EQ(target.size().width, source.size.first);
        EXPECT_EQ(target.size().height, source.size.second);
        d->queue.submit(enc.finish());
        auto px = read(target.color().texture);
        uploads.recycle();
        return px;
    }
    std::vector<uint8_t> cpu(std::vector<uint8_t> px, uint32_t w, uint32_t h, const Filter& filter) {
        render_software::filters::apply({px, w, h}, std::span(&filter, 1));
        return px;
    }
    // The numpy model's blur of a picture.
    std::vector<uint8_t> model(const std::vector<uint8_t>& px, uint32_t w, uint32_t h,
                               const std::vector<BlurStep>& steps) {
        const std::string in = ::testing::TempDir() + "blur_model_in.rgba";
        std::ofstream(in, std::ios::binary)
            .write(reinterpret_cast<const char*>(px.data()), std::streamsize(px.size()));
        std::string cmd = "/usr/bin/python3 " + std::string(VINDLE_SOURCE_DIR) +
                          "/render/gpu/tests/blur_model.py " + in + " " + std::to_string(w) + " " +
                          std::to_string(h);
        for (const auto& s : steps) {
            char buf[64];
            std::snprintf(buf, sizeof buf, " %s:%.9g", s.horizontal ? "h" : "v", double(s.size));
            cmd += buf;
        }
        FILE* f = popen(cmd.c_str(), "r");
        std::vector<uint8_t> out(px.size());
        size_t got = f ? fread(out.data(), 1, out.size(), f) : 0;
        if (f) pclose(f);
        EXPECT_EQ(got, out.size()) << "the numpy model failed: " << cmd;
        return out;
    }
    std::optional<TexturePool> pool;
    UploadBuffers uploads;
};

TEST_F(GpuFilterApply, DeviceComputesBlurs) {
    EXPECT_TRUE(d->filters().blur.compute.has_value()) << "lavapipe computes blurs";
    EXPECT_EQ(d->filters().blur.full_size_cache_limit, 512u);
    EXPECT_TRUE(d->filters().blur.reduces_big_blurs);
}

// Runs a shell command and gives its standard output.
std::vector<uint8_t> command_output(const std::string& cmd) {
    std::vector<uint8_t> out;
    FILE* f = popen(cmd.c_str(), "r");
    if (!f) return out;
    uint8_t buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, f)) out.insert(out.end(), buf, buf + n);
    pclose(f);
    return out;
}

TEST_F(GpuFilterApply, BoxShapeAgainstImageMagickAndFfmpeg) {
    // An opaque grey picture whose rows are all alike, blurred along rows by a box of 5.
    const uint32_t W = 40, H = 8;
    std::vector<uint8_t> grey(W * H), px;
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x) grey[y * W + x] = uint8_t((x * 53) % 256);
    for (uint8_t v : grey) px.insert(px.end(), {v, v, v, 255});
    const std::string in = ::testing::TempDir() + "box_shape.pgm";
    {
        std::ofstream f(in, std::ios::binary);
        f << "P5 " << W << " " << H << " 255\n";
        f.write(reinterpret_cast<const char*>(grey.data()), std::streamsize(grey.size()));
    }
    auto t = upload(W, H, px);
    const auto got = gpu(FilterSource::whole(t), blur_filter(5, 1, 1));
    const auto magick = command_output(
        "convert " + in + " -define convolve:scale='!' -morphology Convolve '5x1:1,1,1,1,1' -depth 8 gray:-");
    const auto ffmpeg = command_output("ffmpeg -v error -i " + in +
                                       " -vf boxblur=luma_radius=2:luma_power=1 -f rawvideo -pix_fmt gray -");
    ASSERT_EQ(magick.size(), grey.size()) << "ImageMagick (Debian package imagemagick) failed";
    ASSERT_EQ(ffmpeg.size(), grey.size()) << "ffmpeg failed";
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x) {
            const int ours = got[(y * W + x) * 4];
            // ImageMagick repeats the edge pixels as we do; ffmpeg mirrors them, so
            // only the inner columns compare. Both round where we round down.
            EXPECT_LE(std::abs(ours - int(magick[y * W + x])), 1) << x << "," << y;
            if (x >= 2 && x + 2 < W) {
                EXPECT_LE(std::abs(ours - int(ffmpeg[y * W + x])), 1) << x << "," << y;
            }
            EXPECT_EQ(got[(y * W + x) * 4 + 3], 255);
        }
}

TEST_F(GpuFilterApply, DrawnBlursSwitch) {
    // Any value but "0" draws blurs; small caches' blurs then have no full-size exemption.
    for (const char* v : {"1", "off", ""}) {
        setenv("VINDLE_DRAWN_BLURS", v, 1);
        auto f = Filters::create(*d);
        EXPECT_FALSE(f->blur.compute.has_value()) << v;
        EXPECT_EQ(f->blur.full_size_cache_limit, 0u) << v;
    }
    setenv("VINDLE_DRAWN_BLURS", "0", 1);
    EXPECT_TRUE(Filters::create(*d)->blur.compute.has_value());
    unsetenv("VINDLE_DRAWN_BLURS");
}

TEST_F(GpuFilterApply, ComputedBlursEqualTheModel) {
    const uint32_t W = 90, H = 61;
    const auto px = picture(W, H, 3, 7);
    auto t = upload(W, H, px);
    struct Row {
        double x, y;
        uint8_t passes;
    };
    const Row rows[] = {{2, 2, 1}, {5, 3, 1}, {3.5, 7.25, 2}, {8, 1, 3}, {1, 20, 1}, {17.3, 4, 1}};
    for (const auto& r : rows) {
        const auto filter = blur_filter(r.x, r.y, r.passes);
        const auto steps =
            BlurFilter::steps({int32_t(r.x * 65536), int32_t(r.y * 65536), uint8_t(r.passes << 3)});
        const auto want = model(px, W, H, steps);
        const auto got = gpu(FilterSource::whole(t), filter);
        const Diff dd = diff(got, want);
        EXPECT_EQ(dd.max, 0) << r.x << " x " << r.y << " passes " << int(r.passes) << ": " << describe(dd);
    }
}

TEST_F(GpuFilterApply, DrawnBlursEqualComputedOnes) {
    const uint32_t W = 70, H = 50;
    const auto px = picture(W, H, 2, 11);
    auto t = upload(W, H, px);
    auto& blur = d->filters().blur;
    // Sizes 32 (one pass) and 20 (three passes) are reduced; the others are not.
    for (auto [x, y, p] : {std::tuple{2.0, 2.0, 1},
                           {5.0, 3.0, 1},
                           {3.5, 7.25, 2},
                           {9.0, 9.0, 1},
                           {32.0, 32.0, 1},
                           {20.0, 6.0, 3}}) {
        const auto filter = blur_filter(x, y, uint8_t(p));
        blur.use_compute = true;
        const auto computed = gpu(FilterSource::whole(t), filter);
        blur.use_compute = false;
        const auto drawn = gpu(FilterSource::whole(t), filter);
        blur.use_compute = true;
        const Diff dd = diff(drawn, computed);
        EXPECT_EQ(dd.max, 0) << x << " x " << y << " passes " << p << ": " << describe(dd);
        RecordProperty("drawn_vs_computed_" + std::to_string(int(x)) + "_" + std::to_string(p), describe(dd));
    }
}

TEST_F(GpuFilterApply, BlurOfARectangleReadsItsNeighbours) {
    // The first step reads the texture's real pixels past the rectangle.
    const uint32_t W = 40, H = 30;
    const auto px = picture(W, H, 0, 5);
    auto t = upload(W, H, px);
    const auto whole = gpu(FilterSource::whole(t), blur_filter(5, 5, 1));
    const auto part = gpu(FilterSource{t, {10, 8}, {12, 9}}, blur_filter(5, 5, 1));
    // Rows inside the rectangle, away from its top and bottom, equal the whole blur's
    // (the vertical step reads only within the first step's result).
    for (uint32_t y = 3; y < 6; ++y)
        for (uint32_t x = 0; x < 12; ++x)
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(part[(y * 12 + x) * 4 + c], whole[((y + 8) * W + x + 10) * 4 + c]) << x << "," << y;
}

TEST_F(GpuFilterApply, EveryKindAgainstTheCpuFilters) {
    const uint32_t W = 80, H = 64;
    const auto px = picture(W, H, 14, 3);
    auto t = upload(W, H, px);
    auto fx = [](double v) { return swf::Fixed16(int32_t(v * 65536)); };
    // Each case: its name, the filter, the largest difference allowed (8-bit
    // rounding after every blur pass adds up over passes) and how far from the
    // picture's edges pixels are compared. Inner effects are compared away from the
    // shape's bounding box: there the CPU filters read no blur outside the box,
    // where the GPU reads the blur that spreads into the margin.
    struct Case {
        std::string name;
        Filter filter;
        int tolerance = 1;
        uint32_t inset = 0;
    };
    std::vector<Case> cases;
    {
        swf::ColorMatrixFilter m;
        m.matrix = {0.5f, 0.2f, 0.1f, 0, 10, 0, 1, 0, 0, -20, 0.3f, 0, 0.7f, 0, 5, 0, 0, 0, 0.8f, 0};
        cases.push_back({"colour matrix", Filter::make<FilterKind::ColorMatrixFilter>(m)});
    }
    for (uint8_t flags : {0x01, 0x81, 0x41, 0x21, 0xa1, 0x02}) {
        swf::GlowFilter g{
            {255, 40, 10, 200}, fx(4), fx(4), swf::Fixed8(int16_t(384)), swf::GlowFilterFlags{flags}};
        cases.push_back({"glow " + std::to_string(flags), Filter::make<FilterKind::GlowFilter>(g),
                         (flags & 0x1f), (flags & 0x80) ? 22u : 0u});
    }
    for (auto [angle, flags] :
         {std::pair{0.0, 0x01}, {std::numbers::pi / 2, 0x21}, {0.7, 0x81}, {2.0, 0x41}}) {
        swf::DropShadowFilter s{{0, 0, 80, 160},
                                fx(3),
                                fx(3),
                                fx(angle),
                                fx(4),
                                swf::Fixed8(int16_t(256)),
                                swf::DropShadowFilterFlags{uint8_t(flags)}};
        cases.push_back({"drop shadow " + std::to_string(angle),
                         Filter::make<FilterKind::DropShadowFilter>(s), 1, (flags & 0x80) ? 22u : 0u});
    }
    // Bevel: outer, inner, full (on top), each with and without knockout.
    for (uint8_t type : {0x00, 0x80, 0x10})
        for (uint8_t knockout : {0x00, 0x40}) {
            swf::BevelFilter b{{0, 0, 0, 200},
                               {255, 255, 200, 220},
                               fx(3),
                               fx(3),
                               fx(0.785),
                               fx(3),
                               swf::Fixed8(int16_t(300)),
                               swf::BevelFilterFlags{uint8_t(type | knockout | 0x01)}};
            cases.push_back({"bevel " + std::to_string(type | knockout),
                             Filter::make<FilterKind::BevelFilter>(b), 1, type == 0x80 ? 22u : 0u});
        }
    for (const auto& c : cases) {
        const auto want = cpu(px, W, H, c.filter);
        const auto got = gpu(FilterSource::whole(t), c.filter);
        const Diff all = diff(got, want);
        std::vector<uint8_t> a, b;
        for (uint32_t y = c.inset; y + c.inset < H; ++y)
            for (uint32_t x = c.inset; x + c.inset < W; ++x)
                for (int k = 0; k < 4; ++k) {
                    a.push_back(got[(y * W + x) * 4 + k]);
                    b.push_back(want[(y * W + x) * 4 + k]);
                }
        const Diff compared = diff(a, b);
        EXPECT_LE(compared.max, c.tolerance)
            << c.name << ": " << describe(compared) << "; whole: " << describe(all);
        RecordProperty(c.name, describe(all));
    }
}

TEST_F(GpuFilterApply, DisplacementModesAgainstTheCpuFilter) {
    const uint32_t W = 48, H = 40, MW = 30, MH = 24;
    const auto px = picture(W, H, 0, 9);
    auto t = upload(W, H, px);
    std::vector<uint8_t> map(size_t(MW) * MH * 4);
    for (uint32_t y = 0; y < MH; ++y)
        for (uint32_t x = 0; x < MW; ++x) {
            uint8_t* p = &map[(size_t(y) * MW + x) * 4];
            p[0] = uint8_t(x * 255 / (MW - 1));
            p[1] = uint8_t(y * 255 / (MH - 1));
            p[2] = 128;
            p[3] = 255;
        }
    auto map_texture = upload(MW, MH, map);
    auto handle = BitmapHandle::make<TestMap>(map_texture, MW, MH, map);
    for (auto mode : {DisplacementMapFilterMode::Wrap, DisplacementMapFilterMode::Clamp,
                      DisplacementMapFilterMode::Ignore, DisplacementMapFilterMode::Color}) {
        DisplacementMapFilter f;
        f.color = {255, 0, 255, 128};
        f.component_x = 1;
        f.component_y = 2;
        f.map_bitmap = handle;
        f.map_point = {6, 5};
        f.mode = mode;
        f.scale_x = 40;
        f.scale_y = 30;
        const auto filter = Filter::make<FilterKind::DisplacementMapFilter>(f);
        const auto want = cpu(px, W, H, filter);
        const auto got = gpu(FilterSource::whole(t), filter);
        const Diff dd = diff(got, want);
        EXPECT_LE(dd.max, 1) << debug_name(mode) << ": " << describe(dd);
        RecordProperty(std::string("displacement ") + std::string(debug_name(mode)), describe(dd));
    }
}

TEST_F(GpuFilterApply, PassThroughRoads) {
    const uint32_t W = 20, H = 10;
    const auto px = picture(W, H, 0, 4);
    auto t = upload(W, H, px);
    const FilterSource part{t, {4, 2}, {9, 5}};
    std::vector<uint8_t> want;
    for (uint32_t y = 2; y < 7; ++y)
        for (uint32_t x = 4; x < 13; ++x)
            want.insert(want.end(), &px[(y * W + x) * 4], &px[(y * W + x) * 4 + 4]);
    // A blur with nothing to blur, a displacement map without a map and a convolution
    // return the rectangle (through the identity colour matrix: within rounding).
    swf::ConvolutionFilter conv{};
    const Filter filters[] = {blur_filter(1, 1, 1), blur_filter(6, 6, 0),
                              Filter::make<FilterKind::DisplacementMapFilter>(DisplacementMapFilter{}),
                              Filter::make<FilterKind::ConvolutionFilter>(conv)};
    for (const auto& f : filters) {
        const auto got = gpu(part, f);
        EXPECT_LE(diff(got, want).max, 1) << f.debug_text();
    }
    // The warning is given once per kind and process.
    EXPECT_FALSE(warn_unsupported_filter(FilterKind::ConvolutionFilter));
    EXPECT_TRUE(warn_unsupported_filter(FilterKind::GradientGlowFilter));
    EXPECT_FALSE(warn_unsupported_filter(FilterKind::GradientGlowFilter));
}

TEST_F(GpuFilterApply, TransparentPixelsThroughTheColourMatrixGiveColourZero) {
    // Colour terms of a fully transparent pixel are 0; the alpha row and offsets still apply.
    const std::vector<uint8_t> px(4 * 4, 0);
    auto t = upload(4, 1, px);
    swf::ColorMatrixFilter m;
    m.matrix = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 255};
    const auto filter = Filter::make<FilterKind::ColorMatrixFilter>(m);
    const auto got = gpu(FilterSource::whole(t), filter);
    const auto want = cpu(px, 4, 1, filter);
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], i % 4 == 3 ? 255 : 0) << i;
    EXPECT_LE(diff(got, want).max, 1);
}

TEST_F(GpuFilterApply, ComputedStepOutsideItsReachIsTransparent) {
    const uint32_t W = 40, H = 8;
    std::vector<uint8_t> px(W * H * 4, 200);
    auto src = upload(W, H, px);
    auto dst = d->device.create_texture({.size = {W, H, 1},
                                         .format = vgpu::TextureFormat::Rgba8Unorm,
                                         .usage = vgpu::TEXTURE_STORAGE_BINDING | vgpu::TEXTURE_COPY_SRC});
    const IRect whole{0, 0, int32_t(W), int32_t(H)};
    ComputeBlurStep step{
        .region = whole, .reach = {5, 2, 30, 6}, .bounds = whole, .size = 3, .horizontal = true};
    auto enc = d->device.create_command_encoder();
    d->filters().blur.compute->run(*d, enc, uploads, {{{step}, src.create_view(), dst.create_view()}});
    d->queue.submit(enc.finish());
    const auto got = read(dst);
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x) {
            const bool inside = x >= 5 && x < 30 && y >= 2 && y < 6;
            EXPECT_EQ(got[(y * W + x) * 4 + 3], inside ? 200 : 0) << x << "," << y;
        }
}

TEST_F(GpuFilterApply, CompositeKinds) {
    const uint32_t W = 16, H = 6;
    const auto px = picture(W, H, 0, 21);
    auto input = upload(W, H, px);
    auto out = d->device.create_texture({.size = {W, H, 1},
                                         .format = vgpu::TextureFormat::Rgba8Unorm,
                                         .usage = vgpu::TEXTURE_STORAGE_BINDING | vgpu::TEXTURE_COPY_SRC});
    ComputeComposite copy{.place = {0, 0, 8, 6}, .kind = ComputeComposite::Kind::Copy};
    ComputeComposite glow{.place = {8, 0, 16, 6},
                          .kind = ComputeComposite::Kind::Glow,
                          .blur_is_input = true,
                          .color = {255, 0, 0, 255},
                          .strength = 256,
                          .flags = 0x20,
                          .offset = {100, 0}};
    auto enc = d->device.create_command_encoder();
    d->filters().blur.compute->composite(*d, enc, uploads, input.create_view(), input.create_view(),
                                         out.create_view(), {copy, glow});
    d->queue.submit(enc.finish());
    const auto got = read(out);
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x)
            for (int c = 0; c < 4; ++c)
                // The copy is the input; the glow whose blur is read past its place has
                // no blur: composited, the source alone.
                EXPECT_EQ(got[(y * W + x) * 4 + c], px[(y * W + x) * 4 + c]) << x << "," << y;
}

}  // namespace
}  // namespace vindle::render::gpu
