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

// Straight test pictures: a shape with a transparent margin, premultiplied.
std::vector<uint8_t> picture(uint32_t w, uint32_t h, uint32_t margin, uint32_t seed) {
    std::vector<uint8_t> px(size_t(w) * h * 4, 0);
    uint32_t s = seed;
    auto next = [&] {
        s = s * 1103515245u + 12345u;
        return (s >> 16) & 0xff;
    };
    for (uint32_t y = margin; y + margin < h; ++y)
        for (uint32_t x = margin; x + margin < w; ++x) {
            uint8_t* p = &px[(size_t(y) * w + x) * 4];
            const bool inside = (x / 7 + y / 5) % 3 != 0;
            const uint32_t a = inside ? 255 : next();
            for (int c = 0; c < 3; ++c) p[c] = uint8_t(next() * a / 255);
            p[3] = uint8_t(a);
        }
    return px;
}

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

struct Diff {
    int max = 0;
    std::array<uint64_t, 4> histogram{};  // 0, 1, 2, more
};
Diff diff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    Diff d;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const int v = std::abs(int(a[i]) - int(b[i]));
        d.max = std::max(d.max, v);
        d.histogram[std::min(v, 3)]++;
    }
    return d;
}
std::string describe(const Diff& d) {
    return "max " + std::to_string(d.max) +
           ", channels off by 0/1/2/more: " + std::to_string(d.histogram[0]) + "/" +
           std::to_string(d.histogram[1]) + "/" + std::to_string(d.histogram[2]) + "/" +
           std::to_string(d.histogram[3]);
}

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

Filter blur_filter(double x, double y, uint8_t passes) {
    swf::BlurFilter b;
    b.blur_x = swf::Fixed16(int32_t(x * 65536));
    b.blur_y = swf::Fixed16(int32_t(y * 65536));
    b.flags = swf::BlurFilterFlags{uint8_t(passes << 3)};
    return Filter::make<FilterKind::BlurFilter>(b);
}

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

// ---------------------------------------------------------------- through the renderer

namespace vindle::render::gpu {
namespace {

namespace st = vindle::render_software::test;
using vindle::render_software::BackendOptions;
using vindle::render_software::SoftwareRenderBackend;

TEST(GpuFilterPlacement, ClippedToTheDestination) {
    struct Row {
        int32_t point;
        uint32_t result, destination;
        FilterPlacement want;
    };
    const Row rows[] = {{-10, 100, 50, {10, 0, 50}}, {-5, 100, 50, {5, 0, 50}}, {20, 100, 50, {0, 20, 30}},
                        {50, 100, 50, {0, 50, 0}},   {70, 10, 50, {0, 70, 0}},  {-200, 100, 50, {200, 0, 0}}};
    for (const auto& r : rows) {
        const auto p = place_filter_result(r.point, r.result, r.destination);
        EXPECT_EQ(p.cut, r.want.cut) << r.point;
        EXPECT_EQ(p.at, r.want.at) << r.point;
        EXPECT_EQ(p.size, r.want.size) << r.point;
    }
}

double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double se = 0;
    for (size_t i = 0; i < a.size(); ++i) se += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    if (se == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 / (se / double(a.size())));
}

class GpuFilterRenderer : public testing::GpuDeviceTest {
protected:
    static constexpr uint32_t W = 120, H = 90;
    std::unique_ptr<GpuRenderBackend<PictureTarget>> make_gpu() {
        return std::make_unique<GpuRenderBackend<PictureTarget>>(d, PictureTarget(d->device, W, H),
                                                                 ViewportDimensions{W, H, 1.0});
    }
    std::unique_ptr<SoftwareRenderBackend> make_soft() {
        return std::make_unique<SoftwareRenderBackend>(ViewportDimensions{W, H, 1.0},
                                                       BackendOptions{.worker = false});
    }
    static std::vector<uint8_t> read(RenderBackend& r, std::unique_ptr<SyncHandle> sync, uint32_t w,
                                     uint32_t h) {
        std::vector<uint8_t> out;
        auto ok = r.resolve_sync_handle(std::move(sync), [&](std::span<const uint8_t> px, uint32_t pitch) {
            for (uint32_t y = 0; y < h; ++y)
                out.insert(out.end(), px.begin() + size_t(y) * pitch, px.begin() + size_t(y) * pitch + w * 4);
        });
        EXPECT_TRUE(ok.has_value());
        return out;
    }
};

TEST_F(GpuFilterRenderer, ApplyFilterClipsAtTheDestination) {
    auto gpu = make_gpu();
    const auto px = picture(100, 100, 12, 17);
    auto source = gpu->register_bitmap(Bitmap(100, 100, BitmapFormat::Rgba, px));
    auto dest = gpu->create_empty_texture(50, 50);
    ASSERT_TRUE(source && dest);
    const Filter filter = blur_filter(4, 4, 1);
    auto sync = gpu->apply_filter(*source, {0, 0}, {100, 100}, *dest, {-10, -5}, filter);
    ASSERT_TRUE(sync);
    const auto got = read(*gpu, std::move(sync), 50, 50);
    ASSERT_EQ(got.size(), 50u * 50 * 4);
    // The CPU blur of the whole picture, from (10, 5).
    auto whole = px;
    render_software::filters::apply({whole, 100, 100}, std::span(&filter, 1));
    std::vector<uint8_t> want;
    for (uint32_t y = 5; y < 55; ++y)
        want.insert(want.end(), whole.begin() + (y * 100 + 10) * 4, whole.begin() + (y * 100 + 60) * 4);
    const Diff dd = diff(got, want);
    EXPECT_LE(dd.max, 1) << describe(dd);
    // Nothing lands inside: no handle, the destination's version still grows.
    auto& texture = static_cast<Texture&>(dest->impl());
    const uint64_t version = texture.version.load();
    EXPECT_FALSE(gpu->apply_filter(*source, {0, 0}, {100, 100}, *dest, {50, 0}, filter));
    EXPECT_EQ(texture.version.load(), version + 1);
}

TEST_F(GpuFilterRenderer, OffscreenRenderStartsClearOnlyForCacheBitmaps) {
    using P = std::array<uint8_t, 4>;
    auto gpu = make_gpu();
    std::vector<uint8_t> red(16 * 8 * 4);
    for (size_t i = 0; i < red.size(); i += 4) red[i] = red[i + 3] = 255;
    auto bitmap = gpu->register_bitmap(Bitmap(16, 8, BitmapFormat::Rgba, red));
    auto cache = gpu->create_empty_texture(16, 8);
    ASSERT_TRUE(bitmap && cache);
    EXPECT_EQ(static_cast<Texture&>(bitmap->impl()).written, Written::Freely);
    EXPECT_EQ(static_cast<Texture&>(cache->impl()).written, Written::ByCaches);
    // The cache is drawn red as a cache first.
    {
        std::vector<BitmapCacheEntry> entries;
        entries.push_back(BitmapCacheEntry{.commands = {}, .handle = *cache, .clear = Color{255, 0, 0, 255}});
        gpu->submit_frame(Color{255, 255, 255, 255}, CommandList{}, std::move(entries));
    }
    for (StageQuality q : {StageQuality::Low, StageQuality::High}) {
        for (const auto* h : {&*bitmap, &*cache}) {
            auto& texture = static_cast<Texture&>(h->impl());
            const uint64_t version = texture.version.load();
            const uint64_t changes = gpu->core().texture_changes;
            CommandList l;
            l.draw_rect(Color{0, 0, 255, 255}, Matrix{4.0f, 0.0f, 0.0f, 8.0f, {}, {}});
            auto sync = gpu->render_offscreen(*h, std::move(l), q, PixelRegion{0, 0, 16, 8});
            ASSERT_TRUE(sync);
            EXPECT_EQ(texture.version.load(), version + 1);
            EXPECT_EQ(gpu->core().texture_changes, changes + 1);
            const auto got = read(*gpu, std::move(sync), 16, 8);
            ASSERT_EQ(got.size(), 16u * 8 * 4);
            auto at = [&](uint32_t x, uint32_t y) {
                const uint8_t* p = got.data() + (size_t(y) * 16 + x) * 4;
                return P{p[0], p[1], p[2], p[3]};
            };
            EXPECT_EQ(at(1, 3), (P{0, 0, 255, 255})) << int(q);
            // A bitmap keeps its pixels under the drawing; a cache's old pixels are not kept.
            if (h == &*bitmap)
                EXPECT_EQ(at(10, 3), (P{255, 0, 0, 255})) << int(q);
            else
                EXPECT_EQ(at(10, 3), (P{0, 0, 0, 0})) << int(q);
        }
    }
    // A lost device: no handle, the change is still counted.
    d->shared->lost.set();
    const uint64_t changes = gpu->core().texture_changes;
    EXPECT_EQ(gpu->render_offscreen(*bitmap, {}, StageQuality::High, PixelRegion{0, 0, 16, 8}), nullptr);
    EXPECT_EQ(gpu->core().texture_changes, changes + 1);
}

TEST_F(GpuFilterRenderer, FilteredCachesMatchTheSoftwareRenderer) {
    auto fx = [](double v) { return swf::Fixed16(int32_t(v * 65536)); };
    std::vector<std::vector<Filter>> lists;
    lists.push_back({blur_filter(6, 3, 2)});
    lists.push_back({Filter::make<FilterKind::GlowFilter>(swf::GlowFilter{
        {255, 200, 0, 255}, fx(5), fx(5), swf::Fixed8(int16_t(512)), swf::GlowFilterFlags{0x21}})});
    lists.push_back(
        {Filter::make<FilterKind::DropShadowFilter>(swf::DropShadowFilter{{0, 0, 0, 180},
                                                                          fx(4),
                                                                          fx(4),
                                                                          fx(0.785),
                                                                          fx(5),
                                                                          swf::Fixed8(int16_t(256)),
                                                                          swf::DropShadowFilterFlags{0x21}}),
         blur_filter(2, 2, 1)});
    for (size_t i = 0; i < lists.size(); ++i) {
        std::vector<uint8_t> frames[2];
        for (int which = 0; which < 2; ++which) {
            std::unique_ptr<RenderBackend> r;
            if (which == 0)
                r = make_gpu();
            else
                r = make_soft();
            auto cache = r->create_empty_texture(80, 60);
            ASSERT_TRUE(cache);
            CommandList inner;
            inner.draw_rect(Color{40, 120, 220, 255},
                            Matrix{40.0f, 0.0f, 0.0f, 30.0f, Twips(20 * 20), Twips(15 * 20)});
            inner.draw_rect(Color{220, 30, 30, 200},
                            Matrix{20.0f, 0.0f, 0.0f, 20.0f, Twips(30 * 20), Twips(25 * 20)});
            std::vector<BitmapCacheEntry> entries;
            entries.push_back(
                BitmapCacheEntry{.commands = std::move(inner), .filters = lists[i], .handle = *cache});
            CommandList frame;
            frame.render_bitmap(*cache, st::at(20, 15), false, PixelSnapping::Never,
                                PixelRegion{0, 0, 80, 60});
            r->submit_frame(Color{255, 255, 255, 255}, std::move(frame), std::move(entries));
            if (which == 0)
                frames[0] = static_cast<GpuRenderBackend<PictureTarget>&>(*r).last_frame()->rgba;
            else
                frames[1] = st::frame_pixels(static_cast<SoftwareRenderBackend&>(*r));
        }
        ASSERT_EQ(frames[0].size(), frames[1].size());
        const double p = psnr(frames[0], frames[1]);
        EXPECT_GE(p, 35.0) << "list " << i << ": " << describe(diff(frames[0], frames[1]));
        RecordProperty("cache_psnr_" + std::to_string(i), std::to_string(p));
    }
}

}  // namespace
}  // namespace vindle::render::gpu

// ---------------------------------------------------------------- cache atlas

namespace vindle::render::gpu {
namespace {

TEST(GpuCacheAtlas, ShelvesAndPages) {
    auto pages = pack_cache_pages({{100, 80}, {60, 80}, {30, 20}});
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].width, 256u);
    EXPECT_EQ(pages[0].height, 128u);
    ASSERT_EQ(pages[0].placed.size(), 3u);
    EXPECT_EQ(pages[0].placed[0].x0, 0u);
    EXPECT_EQ(pages[0].placed[1].x0, 100u);
    EXPECT_EQ(pages[0].placed[2].x0, 160u);
    // Tallest first, equal heights in queue order.
    pages = pack_cache_pages({{10, 5}, {20, 30}, {30, 30}, {40, 5}});
    std::vector<size_t> order;
    for (const auto& p : pages[0].placed) order.push_back(p.index);
    EXPECT_EQ(order, (std::vector<size_t>{1, 2, 0, 3}));
    // Past the right edge: a new shelf; past the bottom: a new page, with the rest.
    pages = pack_cache_pages({{600, 500}, {500, 500}, {500, 100}, {300, 40}});
    ASSERT_EQ(pages.size(), 2u);
    ASSERT_EQ(pages[0].placed.size(), 3u);
    EXPECT_EQ(pages[0].placed[1].x0, 0u);
    EXPECT_EQ(pages[0].placed[1].y0, 500u);
    EXPECT_EQ(pages[0].placed[2].x0, 500u);
    EXPECT_EQ(pages[0].placed[2].y0, 500u);
    EXPECT_EQ(pages[0].width, 1024u);
    EXPECT_EQ(pages[0].height, 1024u);
    ASSERT_EQ(pages[1].placed.size(), 1u);
    EXPECT_EQ(pages[1].placed[0].index, 3u);
    EXPECT_EQ(pages[1].width, 512u);
    EXPECT_EQ(pages[1].height, 64u);
    EXPECT_EQ(atlas_page_side(0), 1u);
    EXPECT_EQ(atlas_page_side(1), 1u);
    EXPECT_EQ(atlas_page_side(129), 256u);
    EXPECT_TRUE(pack_cache_pages({}).empty());
}

class GpuCacheAtlasTest : public GpuFilterRenderer {};

TEST_F(GpuCacheAtlasTest, NeededByNestedDraws) {
    auto gpu = make_gpu();
    auto a = gpu->create_empty_texture(8, 8);
    auto b = gpu->create_empty_texture(8, 8);
    CacheAtlas atlas;
    atlas.caches.push_back({{}, {}, *a});
    CommandList inner;
    inner.render_bitmap(*a, Transform{}, false, PixelSnapping::Never, PixelRegion{0, 0, 8, 8});
    CommandList mask;
    mask.blend(std::move(inner), RenderBlendMode::builtin(swf::BlendMode::Multiply), TwipsRect{});
    CommandList outer;
    outer.render_alpha_mask(CommandList{}, std::move(mask));
    EXPECT_TRUE(atlas.is_needed_by(outer));
    CommandList other;
    other.render_bitmap(*b, Transform{}, false, PixelSnapping::Never, PixelRegion{0, 0, 8, 8});
    EXPECT_FALSE(atlas.is_needed_by(other));
    EXPECT_TRUE(atlas.holds(*a));
    EXPECT_FALSE(atlas.holds(*b));
}

TEST_F(GpuCacheAtlasTest, AtlasDrawsEqualCachesDrawnOneByOne) {
    std::vector<uint8_t> frames[2];
    uint64_t pages[2] = {0, 0};
    for (int on = 0; on < 2; ++on) {
        auto gpu = make_gpu();
        gpu->core().cache_atlas_on = on == 1;
        st::Styles styles;
        auto circle =
            st::fill_shape(*gpu, styles, swf::FillStyle(swf::Color{20, 160, 60, 255}), st::circle(10, 10, 9));
        std::vector<BitmapCacheEntry> entries;
        CommandList frame;
        const std::pair<uint32_t, uint32_t> sizes[] = {{30, 24}, {40, 40}, {22, 30}, {50, 12}};
        for (size_t i = 0; i < 4; ++i) {
            auto cache = gpu->create_empty_texture(sizes[i].first, sizes[i].second);
            ASSERT_TRUE(cache);
            CommandList inner;
            inner.draw_rect(Color{uint8_t(60 * i), 40, 200, 255},
                            Matrix{20.0f, 0.0f, 0.0f, 10.0f, Twips(40), Twips(40)});
            inner.render_shape(circle, st::at(double(i), 2));
            if (i == 1) {
                // A masked draw: the page needs a stencil buffer.
                inner.push_mask();
                inner.draw_rect(Color{0, 0, 0, 255},
                                Matrix{10.0f, 0.0f, 0.0f, 10.0f, Twips(100), Twips(100)});
                inner.activate_mask();
                inner.draw_rect(Color{250, 250, 0, 255}, Matrix{40.0f, 0.0f, 0.0f, 40.0f, {}, {}});
                inner.deactivate_mask();
                inner.draw_rect(Color{0, 0, 0, 255},
                                Matrix{10.0f, 0.0f, 0.0f, 10.0f, Twips(100), Twips(100)});
                inner.pop_mask();
            }
            std::vector<Filter> filters;
            if (i == 2) filters.push_back(blur_filter(3, 3, 1));
            entries.push_back(
                BitmapCacheEntry{.commands = std::move(inner), .filters = filters, .handle = *cache});
            frame.render_bitmap(*cache, st::at(5 + 28.0 * i, 10 + 5.0 * i), false, PixelSnapping::Never,
                                PixelRegion{0, 0, sizes[i].first, sizes[i].second});
        }
        gpu->submit_frame(Color{255, 255, 255, 255}, std::move(frame), std::move(entries));
        frames[on] = gpu->last_frame()->rgba;
        pages[on] = gpu->core().cache_atlas_pages;
    }
    EXPECT_EQ(pages[0], 0u);
    EXPECT_EQ(pages[1], 1u);
    const Diff dd = diff(frames[0], frames[1]);
    EXPECT_EQ(dd.max, 0) << describe(dd);
}

TEST_F(GpuCacheAtlasTest, CachesWithBlendsEqualCachesDrawnOneByOne) {
    // Blends drawn from layers stay in the page; a Difference (a backdrop copy)
    // and an Alpha inside a Layer send their caches to be drawn on their own.
    const swf::BlendMode modes[] = {swf::BlendMode::Multiply,   swf::BlendMode::Add,
                                    swf::BlendMode::Layer,      swf::BlendMode::Screen,
                                    swf::BlendMode::Difference, swf::BlendMode::Layer};
    std::vector<uint8_t> frames[2];
    uint64_t pages[2] = {0, 0}, layers[2] = {0, 0};
    for (int on = 0; on < 2; ++on) {
        auto gpu = make_gpu();
        gpu->core().cache_atlas_on = on == 1;
        std::vector<BitmapCacheEntry> entries;
        CommandList frame;
        for (size_t i = 0; i < std::size(modes); ++i) {
            auto cache = gpu->create_empty_texture(36, 30);
            ASSERT_TRUE(cache);
            CommandList inner;
            inner.draw_rect(Color{uint8_t(40 * i), 160, 90, 255},
                            Matrix{24.0f, 0.0f, 0.0f, 20.0f, Twips(60), Twips(60)});
            CommandList blended;
            // Two overlapping draws: the blend needs a layer.
            blended.draw_rect(Color{200, 40, uint8_t(30 * i), 180},
                              Matrix{20.0f, 0.0f, 0.0f, 16.0f, Twips(200), Twips(160)});
            blended.draw_rect(Color{20, 40, 220, 150},
                              Matrix{12.0f, 0.0f, 0.0f, 12.0f, Twips(300), Twips(260)});
            if (i == 5) {
                CommandList alpha;
                alpha.draw_rect(Color{0, 0, 0, 128},
                                Matrix{10.0f, 0.0f, 0.0f, 10.0f, Twips(240), Twips(200)});
                blended.blend(std::move(alpha), RenderBlendMode::builtin(swf::BlendMode::Alpha),
                              TwipsRect{Twips(240), Twips(440), Twips(200), Twips(400)});
            }
            inner.blend(std::move(blended), RenderBlendMode::builtin(modes[i]),
                        TwipsRect{Twips(160), Twips(640), Twips(120), Twips(560)});
            entries.push_back(BitmapCacheEntry{.commands = std::move(inner), .handle = *cache});
            frame.render_bitmap(*cache, st::at(4 + 38.0 * double(i % 3), 4 + 34.0 * double(i / 3)), false,
                                PixelSnapping::Never, PixelRegion{0, 0, 36, 30});
        }
        gpu->submit_frame(Color{255, 255, 255, 255}, std::move(frame), std::move(entries));
        frames[on] = gpu->last_frame()->rgba;
        pages[on] = gpu->core().cache_atlas_pages;
        const auto& counts = gpu->core().blend_counts;
        layers[on] = counts.atlas_layers;
        RecordProperty("blend_counts_" + std::to_string(on),
                       std::to_string(counts.layer_textures) + " own, " +
                           std::to_string(counts.atlas_layers) + " in atlases, " +
                           std::to_string(counts.backdrops) + " backdrops");
    }
    EXPECT_EQ(pages[0], 0u);
    EXPECT_EQ(pages[1], 1u);
    EXPECT_GT(layers[1], 0u);
    const Diff dd = diff(frames[0], frames[1]);
    EXPECT_EQ(dd.max, 0) << describe(dd);
}

}  // namespace
}  // namespace vindle::render::gpu

// ---------------------------------------------------------------- filter atlas

namespace vindle::render::gpu {
namespace {

TEST(GpuFilterAtlas, Chains) {
    auto fx = [](double v) { return swf::Fixed16(int32_t(v * 65536)); };
    const Filter b = blur_filter(4, 4, 1);
    const Filter m = Filter::make<FilterKind::ColorMatrixFilter>(swf::ColorMatrixFilter{});
    const Filter shadow =
        Filter::make<FilterKind::DropShadowFilter>(swf::DropShadowFilter{{0, 0, 0, 255},
                                                                         fx(2),
                                                                         fx(2),
                                                                         fx(0),
                                                                         fx(4),
                                                                         swf::Fixed8(int16_t(256)),
                                                                         swf::DropShadowFilterFlags{0x01}});
    const Filter bevel = Filter::make<FilterKind::BevelFilter>(swf::BevelFilter{});
    EXPECT_FALSE(AtlasFilter::chain({}, true));
    EXPECT_FALSE(AtlasFilter::chain(std::vector<Filter>{b, bevel}, true));
    EXPECT_FALSE(AtlasFilter::chain(std::vector<Filter>{b, b}, false));
    EXPECT_FALSE(AtlasFilter::chain(std::vector<Filter>{m}, false));
    EXPECT_TRUE(AtlasFilter::chain(std::vector<Filter>{b}, false));
    const auto chain = AtlasFilter::chain(std::vector<Filter>{shadow, m, b}, true);
    ASSERT_TRUE(chain);
    ASSERT_EQ(chain->size(), 3u);
    EXPECT_EQ((*chain)[0].kind, AtlasFilter::Kind::Glow);
    EXPECT_FLOAT_EQ((*chain)[0].offset.first, -4);
    EXPECT_EQ((*chain)[0].blur().passes(), 1);
    // A drop shadow at distance 4, angle 0: 5 more pixels left and right, 1 up and down.
    const URect grown = after_glow({10, 10, 20, 20}, {10, 10, 20, 20}, (*chain)[0].offset, 100, 100);
    EXPECT_EQ(grown, (URect{5, 9, 25, 21}));
    EXPECT_EQ(widen_for_step({10, 10, 20, 20}, {true, 5}, 100, 100), (URect{7, 10, 23, 20}));
    EXPECT_EQ(widen_for_step({1, 1, 20, 99}, {false, 5}, 100, 100), (URect{1, 0, 20, 100}));
}

TEST(GpuFilterAtlas, UploadPadding) {
    EXPECT_EQ(padded_upload_bytes({}).size(), 1u);
    const std::vector<uint8_t> b48(48, 7), b64(64, 7);
    const auto p48 = padded_upload_bytes(b48);
    EXPECT_EQ(p48.size(), 64u);
    EXPECT_EQ(p48[47], 7);
    EXPECT_EQ(p48[48], 0);
    EXPECT_EQ(padded_upload_bytes(b64).size(), 64u);
}

class GpuFilterAtlasTest : public GpuFilterRenderer {};

TEST_F(GpuFilterAtlasTest, Admission) {
    auto& blur = d->filters().blur;
    auto tex = [&](uint32_t w, uint32_t h) {
        return d->device.create_texture({.size = {w, h, 1}, .usage = vgpu::TEXTURE_BINDING});
    };
    auto one = *AtlasFilter::chain(std::vector<Filter>{blur_filter(4, 4, 1)}, true);
    auto two = *AtlasFilter::chain(std::vector<Filter>{blur_filter(4, 4, 1), blur_filter(2, 2, 1)}, true);
    auto big = *AtlasFilter::chain(std::vector<Filter>{blur_filter(32, 32, 1)}, true);
    EXPECT_TRUE(filter_atlas_admits(tex(1024, 100), one, blur));
    EXPECT_FALSE(filter_atlas_admits(tex(1025, 100), one, blur));
    EXPECT_TRUE(filter_atlas_admits(tex(256, 256), two, blur));
    EXPECT_FALSE(filter_atlas_admits(tex(257, 10), two, blur));
    // A blur the reduction would shrink: at full size up to 512, on its own above.
    EXPECT_TRUE(filter_atlas_admits(tex(512, 40), big, blur));
    EXPECT_FALSE(filter_atlas_admits(tex(513, 40), big, blur));
    // A cache taller than the device's atlas side takes the single-filter road.
    EXPECT_EQ(filter_atlas_side(800), 800u);
    EXPECT_EQ(filter_atlas_side(16384), 2048u);
    EXPECT_FALSE(filter_atlas_admits(tex(100, 900), one, blur, filter_atlas_side(800)));
    EXPECT_TRUE(filter_atlas_admits(tex(100, 800), one, blur, filter_atlas_side(800)));
}

// Draws caches of the given filter lists in one frame; the frame and the atlases applied.
std::pair<std::vector<uint8_t>, uint64_t> draw_filtered_caches(
    GpuRenderBackend<PictureTarget>& gpu, const std::vector<std::vector<Filter>>& lists) {
    std::vector<BitmapCacheEntry> entries;
    CommandList frame;
    for (size_t i = 0; i < lists.size(); ++i) {
        const uint32_t w = 40 + 4 * uint32_t(i % 6), h = 36 - 2 * uint32_t(i % 3);
        auto cache = gpu.create_empty_texture(w, h);
        if (!cache) return {};
        CommandList inner;
        inner.draw_rect(Color{40, 120, 220, 255},
                        Matrix{16.0f, 0.0f, 0.0f, 12.0f, Twips(12 * 20), Twips(10 * 20)});
        inner.draw_rect(Color{220, 30, 30, 160},
                        Matrix{8.0f, 0.0f, 0.0f, 8.0f, Twips(18 * 20), Twips(14 * 20)});
        entries.push_back(
            BitmapCacheEntry{.commands = std::move(inner), .filters = lists[i], .handle = *cache});
        frame.render_bitmap(*cache, st::at(2 + 45.0 * double(i % 3), 2 + 40.0 * double(i / 3)), false,
                            PixelSnapping::Never, PixelRegion{0, 0, w, h});
    }
    const uint64_t before = gpu.core().filter_atlas.atlases_applied;
    gpu.submit_frame(Color{255, 255, 255, 255}, std::move(frame), std::move(entries));
    return {gpu.last_frame()->rgba, gpu.core().filter_atlas.atlases_applied - before};
}

TEST_F(GpuFilterAtlasTest, DrawnAtlasEqualsCachesDoneOneByOne) {
    auto fx = [](double v) { return swf::Fixed16(int32_t(v * 65536)); };
    auto glow = [&](swf::Color c, double blur, int16_t strength, uint8_t flags) {
        return Filter::make<FilterKind::GlowFilter>(
            swf::GlowFilter{c, fx(blur), fx(blur), swf::Fixed8(strength), swf::GlowFilterFlags{flags}});
    };
    auto shadow = [&](double angle, double distance, uint8_t flags) {
        return Filter::make<FilterKind::DropShadowFilter>(
            swf::DropShadowFilter{{0, 0, 0, 180},
                                  fx(4),
                                  fx(3),
                                  fx(angle),
                                  fx(distance),
                                  swf::Fixed8(int16_t(256)),
                                  swf::DropShadowFilterFlags{flags}});
    };
    // Single blurs, glows and drop shadows (inner, knockout, without blur steps), a blur
    // without steps, and a chain of two (which the drawn atlas leaves to the one-by-one road).
    const std::vector<std::vector<Filter>> lists = {
        {blur_filter(4, 3, 2)},
        {blur_filter(7, 1, 1)},
        {glow({255, 200, 0, 255}, 5, 512, 0x21)},
        {shadow(0, 4, 0x21)},
        {shadow(1.5707963, 3, 0x22)},
        {glow({0, 255, 0, 255}, 3, 384, 0xa1)},
        {glow({0, 0, 255, 200}, 4, 256, 0x41)},
        {glow({255, 0, 255, 255}, 1, 256, 0x21)},
        {blur_filter(1, 1, 1)},
        {blur_filter(3, 3, 1), blur_filter(2, 2, 1)},
    };
    auto& blur = d->filters().blur;
    struct Way {
        bool computed, atlas;
    };
    const Way ways[] = {{false, false}, {false, true}, {true, true}};
    std::vector<uint8_t> frames[3];
    uint64_t applied[3] = {0, 0, 0};
    for (size_t w = 0; w < 3; ++w) {
        blur.use_compute = ways[w].computed;
        auto gpu = make_gpu();
        gpu->core().filter_atlas_on = ways[w].atlas;
        auto [frame, n] = draw_filtered_caches(*gpu, lists);
        frames[w] = std::move(frame);
        applied[w] = n;
    }
    blur.use_compute = true;
    EXPECT_EQ(applied[0], 0u);
    EXPECT_EQ(applied[1], 1u);
    EXPECT_EQ(applied[2], 1u);
    ASSERT_FALSE(frames[0].empty());
    const Diff drawn = diff(frames[0], frames[1]);
    EXPECT_EQ(drawn.max, 0) << "drawn atlas against one by one: " << describe(drawn);
    const Diff computed = diff(frames[1], frames[2]);
    EXPECT_EQ(computed.max, 0) << "drawn atlas against the computed atlas: " << describe(computed);
}

TEST_F(GpuFilterAtlasTest, PassesNamedPerFilter) {
    auto gpu = make_gpu();
    auto& core = gpu->core();
    core.profiler = std::make_unique<PassProfiler>(d->device, d->queue, true);
    if (!core.profiler->enabled()) GTEST_SKIP() << "no timestamps here";
    core.gpu_passes.emplace();
    // A bevel (no atlas form) on a 100 x 60 cache, and an atlas blur.
    const std::vector<std::vector<Filter>> lists = {
        {Filter::make<FilterKind::BevelFilter>(swf::BevelFilter{})}, {blur_filter(3, 3, 1)}};
    std::vector<BitmapCacheEntry> entries;
    CommandList frame;
    const std::pair<uint32_t, uint32_t> sizes[] = {{100, 60}, {30, 20}};
    for (size_t i = 0; i < 2; ++i) {
        auto cache = gpu->create_empty_texture(sizes[i].first, sizes[i].second);
        ASSERT_TRUE(cache);
        CommandList inner;
        inner.draw_rect(Color{40, 120, 220, 255}, Matrix{10.0f, 0.0f, 0.0f, 10.0f, Twips(100), Twips(100)});
        // The bevel's cache has an opaque clear: it is drawn on its own, not through the cache atlas, and
        // its drawing is timed inside the scope of the filters applied to it.
        entries.push_back(BitmapCacheEntry{.commands = std::move(inner),
                                           .filters = lists[i],
                                           .handle = *cache,
                                           .clear = i == 0 ? Color{255, 255, 255, 255} : Color{}});
        frame.render_bitmap(*cache, st::at(0, 0), false, PixelSnapping::Never,
                            PixelRegion{0, 0, sizes[i].first, sizes[i].second});
    }
    gpu->submit_frame(Color{255, 255, 255, 255}, std::move(frame), std::move(entries));
    d->device.poll(true);
    gpu->submit_frame(Color{255, 255, 255, 255}, CommandList{}, {});
    std::set<std::string> names;
    for (const auto& series : core.gpu_passes->series) names.insert(series.name);
    std::string all;
    for (const auto& n : names) all += n + "\n";
    for (const char* want :
         {"gpu/Filters/Draw to CAB", "gpu/Filters/Bevel up to 128px", "gpu/Filters/Copy filtered to CAB",
          "gpu/Cache atlas", "gpu/Filter atlas", "gpu/Frame commands"})
        EXPECT_TRUE(names.contains(want)) << want << " not among:\n" << all;
    // The cache atlas times each command by its kind.
    ASSERT_TRUE(core.profiler->times_inside_passes());
    EXPECT_TRUE(names.contains("gpu/Cache atlas/draw rect")) << all;
}

TEST_F(GpuFilterAtlasTest, DrawnAdmission) {
    auto& blur = d->filters().blur;
    blur.use_compute = false;
    auto tex = [&](uint32_t w, uint32_t h) {
        return d->device.create_texture({.size = {w, h, 1}, .usage = vgpu::TEXTURE_BINDING});
    };
    auto one = *AtlasFilter::chain(std::vector<Filter>{blur_filter(4, 4, 1)}, false);
    auto two = *AtlasFilter::chain(std::vector<Filter>{blur_filter(4, 4, 1), blur_filter(2, 2, 1)}, true);
    auto matrix = *AtlasFilter::chain(
        std::vector<Filter>{Filter::make<FilterKind::ColorMatrixFilter>(swf::ColorMatrixFilter{})}, true);
    EXPECT_TRUE(filter_atlas_admits(tex(1024, 100), one, blur));
    EXPECT_FALSE(filter_atlas_admits(tex(1025, 100), one, blur));
    // Chains the drawn way cannot run, even if made for the computed way.
    EXPECT_FALSE(filter_atlas_admits(tex(64, 64), two, blur));
    EXPECT_FALSE(filter_atlas_admits(tex(64, 64), matrix, blur));
    blur.use_compute = true;
    EXPECT_TRUE(filter_atlas_admits(tex(64, 64), two, blur));
}

TEST_F(GpuFilterAtlasTest, AtlasChainsEqualChainsDoneOneByOne) {
    auto fx = [](double v) { return swf::Fixed16(int32_t(v * 65536)); };
    std::vector<std::vector<Filter>> lists;
    lists.push_back({blur_filter(4, 3, 2)});
    lists.push_back({Filter::make<FilterKind::GlowFilter>(swf::GlowFilter{
        {255, 200, 0, 255}, fx(5), fx(5), swf::Fixed8(int16_t(512)), swf::GlowFilterFlags{0x21}})});
    lists.push_back(
        {Filter::make<FilterKind::DropShadowFilter>(swf::DropShadowFilter{{0, 0, 0, 180},
                                                                          fx(4),
                                                                          fx(4),
                                                                          fx(0),
                                                                          fx(4),
                                                                          swf::Fixed8(int16_t(256)),
                                                                          swf::DropShadowFilterFlags{0x21}}),
         blur_filter(2, 2, 1)});
    {
        swf::ColorMatrixFilter m;
        m.matrix = {0.3f, 0.6f, 0.1f, 0, 0, 0.3f, 0.6f, 0.1f, 0, 0, 0.3f, 0.6f, 0.1f, 0, 40, 0, 0, 0, 1, 0};
        lists.push_back(
            {Filter::make<FilterKind::ColorMatrixFilter>(m),
             Filter::make<FilterKind::GlowFilter>(swf::GlowFilter{
                 {0, 255, 0, 255}, fx(3), fx(3), swf::Fixed8(int16_t(384)), swf::GlowFilterFlags{0xa1}})});
    }
    lists.push_back(
        {blur_filter(1, 1, 1),
         Filter::make<FilterKind::GlowFilter>(swf::GlowFilter{
             {0, 0, 255, 255}, fx(1), fx(1), swf::Fixed8(int16_t(256)), swf::GlowFilterFlags{0x01}})});
    std::vector<uint8_t> frames[2];
    uint64_t applied[2] = {0, 0};
    for (int on = 0; on < 2; ++on) {
        auto gpu = make_gpu();
        gpu->core().filter_atlas_on = on == 1;
        std::vector<BitmapCacheEntry> entries;
        CommandList frame;
        for (size_t i = 0; i < lists.size(); ++i) {
            auto cache = gpu->create_empty_texture(40 + 4 * uint32_t(i), 36);
            ASSERT_TRUE(cache);
            CommandList inner;
            inner.draw_rect(Color{40, 120, 220, 255},
                            Matrix{16.0f, 0.0f, 0.0f, 12.0f, Twips(12 * 20), Twips(10 * 20)});
            inner.draw_rect(Color{220, 30, 30, 160},
                            Matrix{8.0f, 0.0f, 0.0f, 8.0f, Twips(18 * 20), Twips(14 * 20)});
            entries.push_back(
                BitmapCacheEntry{.commands = std::move(inner), .filters = lists[i], .handle = *cache});
            frame.render_bitmap(*cache, st::at(2 + 45.0 * (i % 2), 2 + 40.0 * (i / 2)), false,
                                PixelSnapping::Never, PixelRegion{0, 0, 40 + 4 * uint32_t(i), 36});
        }
        gpu->submit_frame(Color{255, 255, 255, 255}, std::move(frame), std::move(entries));
        frames[on] = gpu->last_frame()->rgba;
        applied[on] = gpu->core().filter_atlas.atlases_applied;
    }
    EXPECT_EQ(applied[0], 0u);
    EXPECT_EQ(applied[1], 1u);
    const Diff dd = diff(frames[0], frames[1]);
    EXPECT_EQ(dd.max, 0) << describe(dd);
}

}  // namespace
}  // namespace vindle::render::gpu
