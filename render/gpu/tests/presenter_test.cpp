// Window targets: sizes while resizing, the presenter's upload ways by GPU and
// driver, pictures uploaded by every way, and moving a renderer to a new device.

#include <gtest/gtest.h>

#include <cstdlib>

#include "render/gpu/backend/render_backend.hpp"
#include "render/gpu/presenter.hpp"
#include "render/gpu/tests/device_fixture.hpp"

namespace vindle::render::gpu {
namespace {

// Checks the way from a viewport to a shown picture: the size and upload rules first, as plain
// functions, then a Presenter and a GpuRenderBackend on the fixture's device. The device tests
// push pictures or frames through and read back sizes, counters and pixels. Presenters are built
// over TestTarget together with a factory that remakes the target at another size. State is often
// set straight on the objects, and order matters: a viewport or flag takes effect at the following
// call.
TEST(GpuTargetFitting, RoundedSides) {
    const uint32_t big = 16384;
    // The step grows with the side: 65 goes up to 128, the next multiple of 64, while 1025 goes to
    // 1280, well past the next such multiple (1088). A side already on a step, such as 64, stays.
    for (auto [x, want] : std::initializer_list<std::pair<uint32_t, uint32_t>>{
             {100, 128}, {1000, 1024}, {1025, 1280}, {3000, 3072}, {1, 64}, {64, 64}, {65, 128}, {700, 768}})
        EXPECT_EQ(rounded_side(x, big), want) << x;
    EXPECT_EQ(rounded_side(3000, 2048), 2048u);
    // Rounding the largest 32-bit value up would wrap round to a small number, so the result has
    // to stop at the limit.
    EXPECT_EQ(rounded_side(0xffffffffu, 0xffffffffu), 0xffffffffu);
    using P = std::pair<uint32_t, uint32_t>;
    // The first flag turns rounding on: with it 1100 x 700 gives 1280 x 768. Without it the exact
    // 900 x 700 comes back, although the current 1024 x 768 would hold it.
    EXPECT_EQ(fitted_size({900, 700}, {1024, 768}, true, true, big), (P{1024, 768}));
    EXPECT_EQ(fitted_size({1100, 700}, {1024, 768}, true, true, big), (P{1280, 768}));
    EXPECT_EQ(fitted_size({900, 700}, {1024, 768}, true, false, big), (P{1024, 768}));
    EXPECT_EQ(fitted_size({900, 700}, {1024, 768}, false, true, big), (P{900, 700}));
    EXPECT_EQ(drawn_size({1001, 3}, 0.5f), (P{501, 2}));
    EXPECT_EQ(drawn_size({4, 4}, 0.1f), (P{1, 1}));
    EXPECT_EQ(drawn_size({4, 4}, 1.5f), (P{4, 4}));
}

TEST(GpuUploads, WaysByAdapter) {
    struct Case {
        const char* name;
        uint32_t vendor;
        vgpu::Backend backend;
        const char* driver;
        std::string want;  // the ways' initials: r w b s B p
    };
    // Letters are added in this fixed order, so an expected string must keep it: whole, split and
    // pieces read "wsp".
    auto ways = [](const Uploads& u) {
        std::string s;
        if (u.rebind) s += 'r';
        if (u.whole) s += 'w';
        if (u.bands) s += 'b';
        if (u.split) s += 's';
        if (u.belt) s += 'B';
        if (u.pieces) s += 'p';
        return s;
    };
    using K = vgpu::Backend;
    for (const Case& c : std::initializer_list<Case>{
             {"Intel(R) UHD Graphics", 0x8086, K::Vulkan, "", "b"},
             {"Apple M1", 0x106b, K::Metal, "", ""},
             {"Mali-G710", 0x13b5, K::Gl, "OpenGL ES 3.2 v1.r32p1", "B"},
             {"Mali-G710", 0x13b5, K::Gl, "OpenGL ES 3.2 v1.r19p0", "rp"},
             {"Mali-G710", 0x13b5, K::Gl, "OpenGL ES 3.2", "rp"},
             {"Mali-G710", 0x13b5, K::Gl, "v1.r19", "rp"},
             {"ANGLE (Mali-G52)", 0x13b5, K::Gl, "v1.r19p0", "B"},
             {"Mali-G52 ANGLE", 0x13b5, K::Gl, "v1.r19p0", "B"},
             {"PowerVR Rogue GE8320", 0x1010, K::Gl, "OpenGL ES build 1.15@6133109", "wsp"},
             {"PowerVR Rogue GE8320", 0x1010, K::Gl, "OpenGL ES build 26.2@6133109", "wp"},
             {"PowerVR Rogue GE8320", 0x1010, K::Gl, "OpenGL ES", "wsp"},
             {"Adreno (TM) 430", 0x5143, K::Gl, "OpenGL ES 3.1 V@145.0", "wp"},
             {"Adreno (TM) 430", 0x5143, K::Gl, "OpenGL ES 3.1 V@415.0", "B"},
             {"Adreno (TM) 630", 0x5143, K::Gl, "V@415.0", "wp"},
             {"Adreno (TM) 630", 0x5143, K::Vulkan, "", "b"},
         }) {
        vgpu::AdapterInfo info;
        info.name = c.name;
        info.vendor = c.vendor;
        info.backend = c.backend;
        info.driver_info = c.driver;
        EXPECT_EQ(ways(uploads_for(info)), c.want) << c.name << " / " << c.driver;
    }
    // Commas, spaces and a plus all part the words. The second argument adds pieces: true gives
    // "rbp" here, false gives "rb" below.
    auto forced = uploads_override("rebind, bands", true);
    ASSERT_TRUE(forced);
    EXPECT_EQ(ways(*forced), "rbp");
    EXPECT_EQ(ways(*uploads_override(" rebind +bands", false)), "rb");
    EXPECT_EQ(ways(*uploads_override("", true)), "B");
    EXPECT_FALSE(uploads_override(std::nullopt, true));
}

// A window-like target: a texture with its size and format.
struct TestTarget {
    vgpu::Texture tex;
    const vgpu::Texture& texture() const { return tex; }
    std::pair<uint32_t, uint32_t> size() const { return {tex.size().width, tex.size().height}; }
    vgpu::TextureFormat format() const { return tex.format(); }
    static TestTarget make(Descriptors& d, uint32_t w, uint32_t h,
                           vgpu::TextureFormat f = vgpu::TextureFormat::Rgba8Unorm) {
        return {d.device.create_texture({.size = {w, h, 1},
                                         .format = f,
                                         .usage = vgpu::TEXTURE_COPY_DST | vgpu::TEXTURE_COPY_SRC |
                                                  vgpu::TEXTURE_BINDING | vgpu::TEXTURE_RENDER_ATTACHMENT})};
    }
};

class GpuPresenterTest : public testing::GpuDeviceTest {
protected:
    std::unique_ptr<Presenter<TestTarget>> make(uint32_t w, uint32_t h,
                                                vgpu::TextureFormat f = vgpu::TextureFormat::Rgba8Unorm) {
        auto p = Presenter<TestTarget>::create(
            d, TestTarget::make(*d, w, h, f),
            [f](Descriptors& dd, uint32_t nw, uint32_t nh) { return TestTarget::make(dd, nw, nh, f); });
        EXPECT_TRUE(p.has_value());
        return std::move(*p);
    }
    // Rows of the top-left w x h of a texture, packed.
    std::vector<uint8_t> pixels(const vgpu::Texture& t, uint32_t w, uint32_t h) {
        return vgpu::testing::read_texture(d->device, d->queue, t, w, h);
    }
};

TEST_F(GpuPresenterTest, EveryUploadWayGivesThePictureByteForByte) {
    // 300 * 4 = 1200 bytes of pixels and 12 of padding make a stride of 1212, so an upload that
    // took the rows as packed would slant the picture.
    const uint32_t w = 300, h = 150, stride = w * 4 + 12;
    std::vector<uint8_t> picture(size_t(stride) * h);
    // i * 7 alone repeats every 256 bytes; the i / 13 term breaks that period, so rows or pieces
    // written to the wrong place show up as differences.
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = uint8_t((i * 7 + i / 13) & 0xff);
    std::vector<uint8_t> packed;
    for (uint32_t y = 0; y < h; ++y)
        packed.insert(packed.end(), picture.begin() + size_t(y) * stride,
                      picture.begin() + size_t(y) * stride + w * 4);
    const char* kept = std::getenv("VINDLE_UPLOADS");
    // The text is copied because setenv may invalidate the pointer from getenv; after that, kept
    // just tells whether the variable was set.
    const std::string saved = kept ? kept : "";
    for (const char* words : {"", "rebind", "whole", "bands", "rebind+whole,bands"}) {
        for (auto format : {vgpu::TextureFormat::Rgba8Unorm, vgpu::TextureFormat::Bgra8Unorm}) {
            // This must come before make(): the checks below expect the words in p->uploads as
            // soon as the presenter exists.
            setenv("VINDLE_UPLOADS", words, 1);
            auto p = make(320, 160, format);
            EXPECT_EQ(p->uploads.rebind, std::string_view(words).find("rebind") != std::string_view::npos);
            EXPECT_EQ(bool(p->rebind_texture), p->uploads.rebind);
            EXPECT_EQ(bool(p->rebinder()), p->uploads.rebind);
            // The ways only the rules choose are forced here too.
            for (int extra = 0; extra < 4; ++extra) {
                // Bit 0 of extra is split and bit 1 is pieces, so 0 to 3 give the four
                // combinations; with and without the belt, that is eight uploads for each
                // presenter.
                p->uploads.split = extra & 1;
                p->uploads.pieces = extra & 2;
                for (bool belt : {false, true}) {
                    if (belt) {
                        p->belt.emplace();
                    } else {
                        p->belt.reset();
                    }
                    ASSERT_TRUE(p->show(picture, w, h, stride));
                    auto got = pixels(p->target.texture(), w, h);
                    // This texture holds blue first while packed holds red first, so bytes 0 and 2
                    // of each pixel are swapped before comparing.
                    if (format == vgpu::TextureFormat::Bgra8Unorm)
                        for (size_t i = 0; i < got.size(); i += 4) std::swap(got[i], got[i + 2]);
                    EXPECT_TRUE(got == packed)
                        << "ways '" << words << "' split " << (extra & 1) << " pieces " << (extra >> 1)
                        << " belt " << belt << " format " << vgpu::debug_name(format);
                }
            }
        }
    }
    if (kept)
        setenv("VINDLE_UPLOADS", saved.c_str(), 1);
    else
        unsetenv("VINDLE_UPLOADS");
}

TEST_F(GpuPresenterTest, BandsAndPiecesCutTheWrites) {
    auto p = make(64, 200);
    PictureUpload up{d, Uploads{.bands = true}, {}, &p->upload_bytes, nullptr};
    std::vector<uint8_t> px(64 * 200 * 4, 9);
    ASSERT_TRUE(up.upload(p->target.texture(), px, 64, 200, 256));
    EXPECT_EQ(up.writes, 4u);  // 64 + 64 + 64 + 8 rows
    PictureUpload split{d, Uploads{.split = true}, {}, &p->upload_bytes, nullptr};
    ASSERT_TRUE(split.upload(p->target.texture(), px, 64, 200, 256));
    EXPECT_EQ(split.writes, 2u);
    // The buffer holds far more than the 10 * 260 bytes asked for, so the refusal comes from the
    // width, 65 against 64.
    EXPECT_FALSE(split.upload(p->target.texture(), px, 65, 10, 260));  // larger than the target
}

TEST_F(GpuPresenterTest, UnusableFormatsAreRefusedOnce) {
    auto p = make(16, 16, vgpu::TextureFormat::Rgba16Float);
    std::vector<uint8_t> px(16 * 16 * 4, 1);
    EXPECT_FALSE(p->show(px, 16, 16, 64));
    EXPECT_TRUE(p->warned_format);
}

TEST_F(GpuPresenterTest, FittingAndLossTrials) {
    auto p = make(64, 64);
    p->viewport = {1000, 800};
    p->draw_scale = 0.5f;
    p->target_changed = false;
    p->fit_target(false);
    EXPECT_EQ(p->target.size(), (std::pair<uint32_t, uint32_t>{500, 400}));
    EXPECT_TRUE(p->target_changed);
    p->target = TestTarget::make(*d, 1024, 768);
    // While resizing, a target that is large enough is kept: 500 x 400 fits in 1024 x 768, and
    // shell_drawn_size gives the part in use.
    p->resizing = true;
    p->fit_target(false);
    EXPECT_EQ(p->target.size(), (std::pair<uint32_t, uint32_t>{1024, 768}));
    EXPECT_EQ(p->shell_drawn_size(), (std::pair<uint32_t, uint32_t>{500, 400}));
    // At most one trial of a new device a second.
    Presenter<TestTarget>::Clock::time_point now{};
    p->clock = [&] { return now; };
    int trials = 0;
    p->probe_device = [&]() -> std::expected<void, std::string> {
        trials++;
        return std::unexpected(std::string("no adapter"));
    };
    p->replace_lost_device();
    now += std::chrono::milliseconds(500);
    p->replace_lost_device();
    EXPECT_EQ(trials, 1);
    // The time is now 1100 ms after the first trial. The refused call at 500 ms must not restart
    // the wait, or these 600 ms would be too short.
    now += std::chrono::milliseconds(600);
    p->replace_lost_device();
    EXPECT_EQ(trials, 2);
}

class GpuShellTest : public testing::GpuDeviceTest {};

TEST_F(GpuShellTest, ViewportAndResizing) {
    auto gpu = std::make_unique<GpuRenderBackend<PictureTarget>>(d, PictureTarget(d->device, 1024, 768),
                                                                 ViewportDimensions{1024, 768, 1.0});
    const uint32_t limit = d->limits.max_texture_dimension_2d;
    gpu->set_viewport_dimensions({0, 10, 1.0});
    EXPECT_EQ(gpu->viewport_dimensions().width, 1u);
    gpu->set_viewport_dimensions({limit + 5, 10, 1.0});
    EXPECT_EQ(gpu->viewport_dimensions().width, limit);
    // Brings the target back from the limit's width before resizing starts, since a larger target
    // may be kept while resizing is on.
    gpu->set_viewport_dimensions({1024, 768, 1.0});
    gpu->set_resizing(true);
    gpu->set_viewport_dimensions({900, 700, 1.0});
    EXPECT_EQ(gpu->target().size(), (std::pair<uint32_t, uint32_t>{1024, 768}));
    gpu->set_viewport_dimensions({1100, 700, 1.0});
    EXPECT_EQ(gpu->target().size(), (std::pair<uint32_t, uint32_t>{1280, 768}));
    gpu->set_viewport_dimensions({900, 700, 1.0});
    gpu->set_resizing(false);
    EXPECT_EQ(gpu->target().size(), (std::pair<uint32_t, uint32_t>{900, 700}));
    const auto changes = gpu->texture_changes();
    gpu->set_viewport_dimensions({900, 700, 1.0});
    // Setting the same size again still counts two texture changes, so the call has an effect even
    // when no dimension differs.
    EXPECT_EQ(gpu->texture_changes(), changes + 2);
    EXPECT_EQ(gpu->shell_drawn_size(), (std::pair<uint32_t, uint32_t>{900, 700}));
    EXPECT_GE(gpu->gpu_memory_in_use(), 900u * 700 * 4);
}

// An injected loss: the renderer moves to a new device, keeps its viewport and
// quality, drops one frame and draws the next whole.
TEST_F(GpuShellTest, ReplacedDeviceDrawsTheNextFrameWhole) {
    const uint32_t w = 64, h = 48;
    auto gpu = std::make_unique<GpuRenderBackend<PictureTarget>>(d, PictureTarget(d->device, w, h),
                                                                 ViewportDimensions{w, h, 1.0});
    gpu->set_quality(StageQuality::Medium);
    CommandList l;
    l.draw_rect(Color{10, 200, 30, 255}, Matrix{20.0f, 0.0f, 0.0f, 20.0f, Twips(200), Twips(200)});
    gpu->submit_frame(Color{255, 255, 255, 255}, l, {});
    ASSERT_TRUE(gpu->last_frame());
    const auto before = gpu->last_frame()->rgba;
    // Empties the counters; otherwise the first frame's whole drawing would make the count checked
    // at the end 2, not 1.
    gpu->take_redraw_stats();
    d->shared->lost.set();
    gpu->submit_frame(Color{255, 255, 255, 255}, l, {});
    EXPECT_TRUE(gpu->take_dropped_frame());
    auto o = vgpu::testing::open_device(instance);
    ASSERT_TRUE(o);
    auto fresh = Descriptors::create(instance, o->adapter, o->device, o->queue);
    // The new target must come from the new device, because a texture can't be used with a device
    // that did not create it.
    gpu->replace_device(fresh, PictureTarget(fresh->device, w, h));
    EXPECT_TRUE(gpu->take_dropped_frame());
    EXPECT_EQ(gpu->viewport_dimensions().width, w);
    EXPECT_EQ(gpu->core().quality, StageQuality::Medium);
    gpu->submit_frame(Color{255, 255, 255, 255}, l, {});
    ASSERT_TRUE(gpu->last_frame());
    EXPECT_FALSE(gpu->take_dropped_frame());
    EXPECT_EQ(gpu->take_redraw_stats().whole_new_setup, 1u);
    EXPECT_TRUE(gpu->last_frame()->rgba == before);
    fresh->queue.submit(fresh->device.create_command_encoder().finish());
    fresh->device.poll(true);
}

}  // namespace
}  // namespace vindle::render::gpu
