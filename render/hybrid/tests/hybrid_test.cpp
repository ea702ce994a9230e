// The hybrid renderer on lavapipe under the validation layer: CPU frames shown
// through the presenter into a TextureTarget read back equal to the software
// renderer's bytes under every upload way; its construction, switches and
// operations; the GPU side reached through the test override of the adapter rule.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "render/gpu/backend/frame.hpp"
#include "render/gpu/backend/render_backend.hpp"
#include "render/gpu/tests/device_fixture.hpp"
#include "render/gpu/tests/log_capture.hpp"
#include "render/hybrid/hybrid.hpp"
#include "render/hybrid/shared.hpp"
#include "render/hybrid/tests/psnr.hpp"
#include "render/software/tests/backend_support.hpp"
#include "render/software/tests/reference.hpp"

namespace vindle::hybrid {
namespace {

namespace st = render_software::test;
using render::Color;
using render::CommandList;
using render::Matrix;
using Backend = HybridRenderBackend<TextureWindow>;

using EnvSet = render_software::filters::ref::EnvGuard;

// Fixture for the backend tests: make builds a hybrid backend over a TextureWindow, scene builds a
// command list for it, and shown reads back what reached the window, to be compared with the
// software renderer's own pixels. The shape and bitmap handles live in the fixture, not in the
// backend, so a test that draws the scene with a second backend must call reset_scene in between.
class HybridTest : public rgpu::testing::GpuDeviceTest {
protected:
    // The rule has two levels of optional. Left out, the outer one is empty and the normal adapter
    // rule applies, which keeps frames on the CPU here. Passing std::optional<std::string>{} gives
    // a filled outer value with an empty inner one, and that override lets the GPU side be used.
    std::unique_ptr<Backend> make(uint32_t w, uint32_t h, bool worker = false,
                                  std::optional<std::optional<std::string>> rule = std::nullopt,
                                  std::optional<std::filesystem::path> cache = std::nullopt,
                                  std::optional<uint64_t> memory = std::nullopt) {
        HybridSetup s;
        s.descriptors = d;
        s.viewport = {w, h, 1.0};
        s.software = std::make_unique<render_software::SoftwareRenderBackend>(
            render::ViewportDimensions{w, h, 1.0}, render_software::BackendOptions{.worker = worker});
        s.cache_directory = std::move(cache);
        s.raster_rule = std::move(rule);
        s.system_memory = memory;
        // The first window has the viewport's size; the callback builds one for any other size it
        // is handed.
        auto b = Backend::with_raster_thread(
            std::move(s), TextureWindow::make(*d, w, h),
            [](rgpu::Descriptors& dd, uint32_t nw, uint32_t nh) { return TextureWindow::make(dd, nw, nh); });
        EXPECT_TRUE(b.has_value());
        return std::move(*b);
    }
    // The top-left w x h of a texture, rows packed.
    std::vector<uint8_t> pixels(const vgpu::Texture& t, uint32_t w, uint32_t h) {
        return vgpu::testing::read_texture(d->device, d->queue, t, w, h);
    }
    // The size comes from the software renderer and not from the backend's viewport, because a
    // reduced drawing scale makes the two differ: an 801 x 600 viewport may be drawn at 401 x 300.
    // The bytes then have the same layout as st::frame_pixels. A zero width reads nothing.
    std::vector<uint8_t> shown(Backend& b) {
        const auto [w, h] = b.software->viewport_dimensions().width == 0
                                ? std::pair<uint32_t, uint32_t>{0, 0}
                                : std::pair{b.software->viewport_dimensions().width,
                                            b.software->viewport_dimensions().height};
        return pixels(b.window().target.texture(), w, h);
    }
    // A frame of moving shapes and a bitmap.
    CommandList scene(Backend& b, int frame) {
        // Handles are made through the backend of the first call and reused after that, so later
        // frames upload no new shapes or bitmaps. A null styles pointer is the mark for "not made
        // yet".
        if (!styles) {
            styles = std::make_unique<st::Styles>();
            disc = st::fill_shape(b, *styles, swf::FillStyle(Color{220, 120, 20, 200}), st::circle(0, 0, 25));
            bar = st::fill_shape(b, *styles, st::linear_gradient({255, 0, 0, 255}, {0, 0, 255, 255}, 0, 80),
                                 st::rect_path(0, 0, 80, 20));
            bits = st::checker(b, 16, 16);
        }
        // Only the disc depends on the frame: it moves 7 right and 3 down each time, so frame 2
        // has it at (44, 46). Its alpha is 200 and it goes last in the list, so it blends with
        // what lies beneath. The frame comparison against a reference backend builds this same
        // list by hand, and the two must be changed together.
        CommandList l;
        l.draw_rect(Color{250, 250, 240, 255}, Matrix{200.0f, 0.0f, 0.0f, 150.0f, {}, {}});
        st::add_shape(l, *bar, st::at(10, 100));
        st::add_bitmap(l, *bits, st::at(120, 20, 3.0f, 2.0f));
        st::add_shape(l, *disc, st::at(30 + 7 * frame, 40 + 3 * frame));
        return l;
    }
    // Clearing styles makes the next scene call rebuild everything through the backend it is
    // given.
    void reset_scene() {
        styles.reset();
        disc.reset();
        bar.reset();
        bits.reset();
    }
    // Kept beside the handles whose fills were made with it; scene also tests it to see whether
    // the handles exist.
    std::unique_ptr<st::Styles> styles;
    std::optional<render::ShapeHandle> disc, bar;
    std::optional<render::BitmapHandle> bits;
};

// Five settings of the variable, eight window options and two worker modes give 80 backends with
// three frames each. Equality is exact, since an upload way may change how bytes travel but not
// the bytes.
TEST_F(HybridTest, CpuFramesReachTheWindowByteForByteUnderEveryUploadWay) {
    const char* kept = std::getenv("VINDLE_UPLOADS");
    for (const char* words : {"", "rebind", "whole", "bands", "rebind+whole,bands"}) {
        // The three bits of extra switch options separately: 1 is split, 2 is pieces, 4 is the
        // belt. So extra 5 runs split with the belt and without pieces.
        for (int extra = 0; extra < 8; ++extra) {
            for (bool worker : {false, true}) {
                // Set before make and held to the end of the loop body, so the variable covers
                // construction as well as drawing.
                EnvSet uploads("VINDLE_UPLOADS", words);
                auto b = make(200, 150, worker);
                // Assigned after construction, so these bits decide split and pieces whatever the
                // variable's words selected.
                b->window().uploads.split = extra & 1;
                b->window().uploads.pieces = extra & 2;
                if (extra & 4) b->window().belt.emplace();
                for (int f = 0; f < 3; ++f) {
                    b->submit_frame(Color{0, 0, 0, 255}, scene(*b, f), {});
                    // Must come before the read: with a worker the frame need not have reached the
                    // window when submit_frame returns.
                    b->show_drawn();
                    ASSERT_EQ(shown(*b), st::frame_pixels(*b->software))
                        << "ways '" << words << "' extra " << extra << " worker " << worker << " frame " << f;
                }
                // The backend goes first, then the handles made through it, so the next round's
                // backend makes its own instead of being handed these.
                b.reset();
                reset_scene();
            }
        }
    }
    (void)kept;
}

// Each step puts its own damage list into the software renderer, zeroes upload_writes and shows
// again, so every count belongs to one show_drawn call. No new frame is drawn after the first,
// which is why the picture can still be compared at the end.
TEST_F(HybridTest, DamageRectanglesAndBands) {
    auto b = make(300, 1000);
    b->submit_frame(Color{0, 0, 0, 255}, scene(*b, 0), {});
    b->show_drawn();
    // A full-picture rectangle with two small ones: one upload.
    b->software->regions =
        std::vector<render_software::PartRect>{{5, 5, 10, 10}, {0, 0, 300, 1000}, {40, 40, 3, 3}};
    // Zeroed after the first frame's own upload, which would otherwise be counted too. Both small
    // rectangles lie inside the full one, which stands second in the list, so the single write
    // can't depend on it coming first.
    b->upload_writes = 0;
    // Set by hand to see that show_drawn clears it, along with the damage list.
    b->frame_in_flight = true;
    b->show_drawn();
    EXPECT_EQ(b->upload_writes, 1u);
    EXPECT_FALSE(b->frame_in_flight);
    EXPECT_TRUE(b->software->regions->empty());
    // With bands, 1000 rows take 16 writes (15 of 64 and one of 40).
    b->window().uploads.bands = true;
    b->software->regions = std::vector<render_software::PartRect>{{0, 0, 300, 1000}};
    b->upload_writes = 0;
    b->show_drawn();
    EXPECT_EQ(b->upload_writes, 16u);
    // One pixel past the right edge is skipped, the others go.
    b->window().uploads.bands = false;
    b->software->regions = std::vector<render_software::PartRect>{{291, 0, 10, 10}, {0, 0, 10, 10}};
    b->upload_writes = 0;
    b->show_drawn();
    // The first rectangle ends at 291 + 10 = 301, past the width of 300, so only the second is
    // written. The skip applies to that rectangle alone and doesn't end the upload.
    EXPECT_EQ(b->upload_writes, 1u);
    // Split: the whole target in two writes, a smaller rectangle in one.
    b->window().uploads.split = true;
    b->software->regions = std::vector<render_software::PartRect>{{0, 0, 300, 1000}};
    b->upload_writes = 0;
    b->show_drawn();
    EXPECT_EQ(b->upload_writes, 2u);
    b->software->regions = std::vector<render_software::PartRect>{{0, 0, 300, 999}};
    b->upload_writes = 0;
    b->show_drawn();
    // At 999 rows the rectangle is one row short of the whole target, so split doesn't apply to
    // it.
    EXPECT_EQ(b->upload_writes, 1u);
    // The rectangle skipped above left no hole, because the first show had already uploaded those
    // pixels.
    EXPECT_EQ(shown(*b), st::frame_pixels(*b->software));
}

// A row of 4096 pixels at 4 bytes is 16 KiB, so 4 MiB hold 256 rows and the 600 rows need three
// writes.
TEST_F(HybridTest, PiecesCapWritesAtFourMebibytes) {
    auto b = make(4096, 600);
    b->window().uploads.pieces = true;
    b->submit_frame(Color{10, 20, 30, 255}, CommandList{}, {});
    b->software->regions = std::vector<render_software::PartRect>{{0, 0, 4096, 600}};
    b->upload_writes = 0;
    b->show_drawn();
    EXPECT_EQ(b->upload_writes, 3u);  // 256 + 256 + 88 rows
}

// Uses the normal adapter rule, with no override. The reason string it stores is the one repeated
// in the log line and in the error for features that need the GPU.
TEST_F(HybridTest, ASoftwareAdapterKeepsFramesOnTheCpu) {
    rgpu::testing::LogCapture log("vindle_hybrid::backend");
    auto b = make(64, 48);
    ASSERT_TRUE(b->gpu_raster_off);
    EXPECT_EQ(*b->gpu_raster_off, "a software adapter");
    // The adapter's name stands in the middle of the line and varies by machine, so only the start
    // and the end are compared.
    bool logged = false;
    for (const auto& l : log.take())
        logged |= l.starts_with("info Frames stay on the CPU on ") && l.ends_with(": a software adapter");
    EXPECT_TRUE(logged);
    EXPECT_EQ(b->name(), "hybrid");
    // The caller's feature name goes into the error text, so a refusal says what was asked for as
    // well as why.
    auto side = b->gpu_for("Stage3D");
    ASSERT_FALSE(side);
    EXPECT_EQ(render::to_string(side.error()),
              "Not yet implemented: Stage3D without the GPU (a software adapter)");
    // No show_drawn here: without a worker, submit_frame also shows the frame, so the router has
    // all five samples when the loop ends.
    for (int f = 0; f < 5; ++f) b->submit_frame(Color{0, 0, 0, 255}, scene(*b, f), {});
    EXPECT_FALSE(b->gpu);
    EXPECT_EQ(b->router.cpu_frame_count, 5u);
    EXPECT_EQ(b->router.samples.size(), 5u);  // each frame shown, and learned from, at once
    // The measured milliseconds vary from run to run, so the summary is checked around them. In
    // frames=5/0 the CPU count comes first and the GPU count second.
    EXPECT_TRUE(b->route_summary().starts_with("route=Cpu cpu_ms="));
    EXPECT_TRUE(b->route_summary().ends_with("frames=5/0 switches_left=6 scale=1.00"));
}

TEST_F(HybridTest, ViewportsScaleAndFrameRates) {
    auto b = make(64, 48);
    // A zero width or height is raised to 1, so neither the viewport nor the drawn size is ever
    // empty here. The scale factor of 2 is kept.
    b->set_viewport_dimensions({0, 0, 2.0});
    EXPECT_EQ(b->viewport_dimensions(), (render::ViewportDimensions{1, 1, 2.0}));
    EXPECT_EQ(b->drawn_size(), (std::pair<uint32_t, uint32_t>{1, 1}));
    // The odd width shows the rounding: half of 801 is 400.5, drawn as 401, while 600 halves
    // exactly. The two axes therefore get slightly different scales, 401/801 and 0.5, and
    // drawn_scale has to report them separately.
    b->set_viewport_dimensions({801, 600, 1.0});
    EXPECT_FALSE(b->drawn_scale());
    EXPECT_EQ(b->memory_saving(), (std::pair<bool, float>{false, 1.0f}));
    // The floor and level are set by hand instead of waiting for slow frames; apply_scale then
    // carries them to the software renderer and to the router's pixel count.
    b->governor.floor = 0.5f;
    b->governor.level = 2;
    b->apply_scale();
    EXPECT_EQ(b->drawn_size(), (std::pair<uint32_t, uint32_t>{401, 300}));
    ASSERT_TRUE(b->drawn_scale());
    EXPECT_EQ(*b->drawn_scale(), (std::pair<float, float>{401.0f / 801.0f, 0.5f}));
    EXPECT_EQ(b->software->viewport_dimensions().width, 401u);
    EXPECT_EQ(b->router.drawn_pixels, 401u * 300u);
    b->submit_frame(Color{0, 0, 0, 255}, scene(*b, 0), {});
    b->show_drawn();
    EXPECT_EQ(shown(*b), st::frame_pixels(*b->software));
    const float budget = b->router.frame_budget;
    // A rate of 0 has no frame time, so the old budget stays. A rate of 60 gives 1000 / 60 = 16.67
    // ms, and the router and the governor must both receive it.
    b->set_frame_rate(0);
    EXPECT_EQ(b->router.frame_budget, budget);
    b->set_frame_rate(60);
    EXPECT_FLOAT_EQ(b->router.frame_budget, 1000.0f / 60.0f);
    EXPECT_FLOAT_EQ(b->governor.frame_budget, 1000.0f / 60.0f);
    b->set_stage_scale(1.0);  // the movie at its own size: floor 1
    // The full size is back without a call to apply_scale, so set_stage_scale applies the new
    // floor itself.
    EXPECT_EQ(b->drawn_size(), (std::pair<uint32_t, uint32_t>{801, 600}));
    // Not a number must not get into the floor, which stays at 1.
    b->set_stage_scale(std::nan(""));
    EXPECT_EQ(b->governor.floor, 1.0f);
}

// Route words are matched without regard to case but not trimmed: "cPu" forces the CPU, while "cpu
// " with its trailing space counts as no choice and leaves the route on Auto.
TEST_F(HybridTest, RouteSwitch) {
    {
        EnvSet route("VINDLE_ROUTE", "cPu");
        auto b = make(32, 32, false, std::optional<std::string>{});
        EXPECT_EQ(b->gpu_raster_off, "VINDLE_ROUTE=cpu");
        EXPECT_EQ(b->router.route, Route::Cpu);
    }
    {
        EnvSet route("VINDLE_ROUTE", "cpu ");
        auto b = make(32, 32, false, std::optional<std::string>{});
        EXPECT_FALSE(b->gpu_raster_off);
        EXPECT_EQ(b->router.route, Route::Auto);
    }
    {
        // Asking for the GPU doesn't overrule the adapter rule: b stays on the CPU side, and only
        // o, built with the override, starts on the GPU side.
        EnvSet route("VINDLE_ROUTE", "gpu");
        auto b = make(32, 32);  // the software adapter keeps them
        EXPECT_EQ(b->router.side, Side::Cpu);
        auto o = make(32, 32, false, std::optional<std::string>{});
        EXPECT_EQ(o->router.side, Side::Gpu);
        o->submit_frame(Color{0, 0, 0, 255}, scene(*o, 0), {});
        // Holds when no estimate is pending, and also when one is pending with zero damage.
        EXPECT_FALSE(o->router.pending_estimate.has_value() && o->router.pending_estimate->damage != 0);
    }
}

// Stage3D needs the GPU side: refused on a software adapter, served once the
// raster rule is overridden.
TEST_F(HybridTest, Stage3DContextsComeFromTheGpuSide) {
    auto cpu_only = make(64, 48);
    auto refused = cpu_only->create_context3d(render::Context3DProfile::Baseline);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(render::to_string(refused.error()),
              "Not yet implemented: Stage3D without the GPU (a software adapter)");
    auto b = make(64, 48, false, std::optional<std::string>{});
    auto ctx = b->create_context3d(render::Context3DProfile::Standard);
    ASSERT_TRUE(ctx.has_value()) << render::to_string(ctx.error());
    EXPECT_EQ((*ctx)->profile(), render::Context3DProfile::Standard);
    // Nothing has been drawn to the new context yet, so it doesn't ask to be rendered.
    EXPECT_FALSE((*ctx)->should_render());
}

// Follows one GPU side through its life: made on demand by gpu_for, released, then made again.
// After that the backend must still show correct frames at a new quality and size.
TEST_F(HybridTest, GpuSideThroughTheOverride) {
    rgpu::testing::LogCapture log("vindle_hybrid::backend");
    auto b = make(64, 48, false, std::optional<std::string>{});
    EXPECT_FALSE(b->gpu_raster_off);
    // The warm-up may be running or idle at this moment, so either member counts as having
    // started.
    EXPECT_TRUE(b->warm_up || b->warm_up_idle);  // the start-up warm-up runs
    auto side = b->gpu_for("Stage3D");
    ASSERT_TRUE(side) << render::to_string(side.error());
    ASSERT_TRUE(b->gpu);
    // Kept for comparison after the remake. Twins record the serial of the side they were made
    // for, so a reused number would let old ones pass as current.
    const uint64_t first = b->gpu->twins.gpu;
    EXPECT_TRUE(b->gpu->used);
    EXPECT_FALSE(b->warm_up || b->warm_up_idle);  // the side has its own
    EXPECT_TRUE(b->gpu->warm_up);
    // The side was used a moment ago and goes all the same, with the movie not being shown as the
    // logged reason.
    b->release_unused(true);
    EXPECT_FALSE(b->gpu);
    ASSERT_TRUE(b->gpu_for("Pixel Bender shaders"));
    EXPECT_GT(b->gpu->twins.gpu, first);  // a remade side has a new serial
    bool made = false, let_go = false;
    // The flags gather over all lines, so other messages and the second making of the side do no
    // harm.
    for (const auto& l : log.take()) {
        made |= l == "info Made the GPU side, getting it ready for frames to go to the GPU";
        let_go |= l == "info Let go of the GPU side: the movie isn't shown";
    }
    EXPECT_TRUE(made);
    EXPECT_TRUE(let_go);
    // Changed while a GPU side exists; the frames after it must fit the new 100 x 80 size.
    b->set_quality(render::StageQuality::Low);
    b->set_viewport_dimensions({100, 80, 1.0});
    for (int f = 0; f < 3; ++f) b->submit_frame(Color{0, 0, 0, 255}, scene(*b, f), {});
    b->show_drawn();
    EXPECT_EQ(shown(*b), st::frame_pixels(*b->software));
}

// Hang and slower notes are planted on disk, then backends are built over the same cache directory
// to see what each note makes them do.
TEST_F(HybridTest, NotesAtStartUp) {
    char tmpl[] = "/tmp/vindle-hybrid-XXXXXX";
    const std::filesystem::path cache = ::mkdtemp(tmpl);
    const uint64_t memory = uint64_t(8) << 30;
    // The key joins the adapter's info with the memory size, so make must be given the same memory
    // or the note would belong to another machine.
    const std::string key = GpuNote::key(d->info, memory);
    GpuNote hung;
    hung.gpu = key;
    hung.hangs = 1;
    hung.saved = unix_now() - 3600;
    // write returns an error value, so false means success. It also has to create the graphics
    // directory, since mkdtemp makes only the one above it.
    ASSERT_FALSE(hung.write(cache / "graphics" / "gpu-hung"));
    {
        auto b = make(32, 32, false, std::optional<std::string>{}, cache, memory);
        EXPECT_EQ(b->gpu_raster_off, "the GPU hung here before (see the note)");
        EXPECT_FALSE(b->warm_up || b->warm_up_idle);  // stopped
        // The count rises once per process: the first backend takes it from 0 to 1, and the
        // second, built while the first still lives, leaves it at 1.
        EXPECT_EQ(GpuNote::read(cache / "graphics" / "gpu-hung")->sessions, 1u);
        auto again = make(32, 32, false, std::optional<std::string>{}, cache, memory);  // the same process
        EXPECT_EQ(GpuNote::read(cache / "graphics" / "gpu-hung")->sessions, 1u);
    }
    // A lapsed note is deleted; a note of another key is left alone.
    hung.saved = unix_now() - 30 * 86400;
    ASSERT_FALSE(hung.write(cache / "graphics" / "gpu-hung"));
    {
        auto b = make(32, 32, false, std::optional<std::string>{}, cache, memory);
        EXPECT_FALSE(b->gpu_raster_off);
        EXPECT_FALSE(std::filesystem::exists(cache / "graphics" / "gpu-hung"));
    }
    // A slower note on a small machine starts frames on the CPU with the GPU taken as slower.
    const uint64_t small = uint64_t(4) << 30;
    GpuNote slower;
    // Made with 4 GiB, because the 8 GiB key used above would not match the backend built here.
    slower.gpu = GpuNote::key(d->info, small);
    slower.gpu_ms = 50;
    slower.cpu_ms = 20;
    slower.work = 1000;
    slower.saved = unix_now() - 60;
    ASSERT_FALSE(slower.write(cache / "graphics" / "gpu-slower"));
    {
        auto b = make(32, 32, false, std::optional<std::string>{}, cache, small);
        EXPECT_TRUE(b->small_machine);
        // The note's gpu_ms of 50 becomes the router's starting knowledge, so the GPU needn't be
        // measured as slow again.
        EXPECT_EQ(b->router.found_slower, 50.0f);
        EXPECT_TRUE(b->router.forget_gpu_on_move);
        // A quicker verdict deletes the note after the frame.
        b->router.verdict = Verdict{Verdict::Kind::Quicker, std::nullopt, 0, 10, 20};
        // Verdicts are acted on inside submit_frame, so an empty frame is enough to have the note
        // deleted.
        b->submit_frame(Color{0, 0, 0, 255}, CommandList{}, {});
        EXPECT_FALSE(std::filesystem::exists(cache / "graphics" / "gpu-slower"));
        // A slower one writes it.
        b->router.verdict = Verdict{Verdict::Kind::Slower, 2.5f, 900, 60, 30};
        b->submit_frame(Color{0, 0, 0, 255}, CommandList{}, {});
        auto saved = GpuNote::read(cache / "graphics" / "gpu-slower");
        ASSERT_TRUE(saved);
        // The new note has this machine's key, the verdict's 60 ms and 2.5 ms fixed part, and a
        // session count starting from 0.
        EXPECT_EQ(saved->gpu, slower.gpu);
        EXPECT_EQ(saved->gpu_ms, 60.0f);
        EXPECT_EQ(saved->gpu_fixed_ms, 2.5f);
        EXPECT_EQ(saved->sessions, 0u);
    }
    std::filesystem::remove_all(cache);
}

using testing::psnr;

// Shapes drawn on the GPU don't match the software renderer bit for bit, so frames are compared by
// signal-to-noise ratio. The second half follows the bitmap's twin texture through an update and a
// remade GPU side.
TEST_F(HybridTest, GpuFramesThroughTheOverrideMatchTheCpuFrames) {
    EnvSet route("VINDLE_ROUTE", "gpu");
    auto b = make(200, 150, false, std::optional<std::string>{});
    ASSERT_EQ(b->router.side, Side::Gpu);
    // A separate software backend draws the expected picture, with its own styles, shapes and
    // bitmap, as handles belong to the backend they were made through.
    render_software::SoftwareRenderBackend reference({200, 150, 1.0},
                                                     render_software::BackendOptions{.worker = false});
    st::Styles ref_styles;
    auto ref_disc =
        st::fill_shape(reference, ref_styles, swf::FillStyle(Color{220, 120, 20, 200}), st::circle(0, 0, 25));
    auto ref_bar =
        st::fill_shape(reference, ref_styles, st::linear_gradient({255, 0, 0, 255}, {0, 0, 255, 255}, 0, 80),
                       st::rect_path(0, 0, 80, 20));
    auto ref_bits = st::checker(reference, 16, 16);
    std::vector<uint8_t> previous_reference;
    for (int f = 0; f < 4; ++f) {
        b->submit_frame(Color{0, 0, 0, 255}, scene(*b, f), {});
        CommandList l;
        l.draw_rect(Color{250, 250, 240, 255}, Matrix{200.0f, 0.0f, 0.0f, 150.0f, {}, {}});
        st::add_shape(l, ref_bar, st::at(10, 100));
        st::add_bitmap(l, ref_bits, st::at(120, 20, 3.0f, 2.0f));
        st::add_shape(l, ref_disc, st::at(30 + 7 * f, 40 + 3 * f));
        reference.submit_frame(Color{0, 0, 0, 255}, std::move(l), {});
        const auto shown_now = pixels(b->window().target.texture(), 200, 150);
        const double db = psnr(shown_now, st::frame_pixels(reference));
        EXPECT_GE(db, 35.0) << "frame " << f;
        // The picture shown is this frame's, not the last one's.
        if (f > 0) {
            // A frame shown one step late would match the previous reference best. With db at 40,
            // the match with that older picture must stay under 35.
            EXPECT_LT(psnr(shown_now, previous_reference), db - 5) << "frame " << f;
        }
        previous_reference = st::frame_pixels(reference);
        RecordProperty("psnr_frame_" + std::to_string(f), std::to_string(db));
    }
    ASSERT_TRUE(b->gpu);
    EXPECT_EQ(b->router.gpu_frame_count, 4u);
    EXPECT_EQ(b->bitmap_uploads, 1u);  // one texture for the checker, made once
    // The bitmap changed between frames: uploaded once into the same texture.
    auto& sb = render_software::as_soft(*bits);
    auto* twin = dynamic_cast<BitmapTwin*>(sb.gpu.get());
    ASSERT_TRUE(twin);
    // Remembered to prove that the update below refills this texture and doesn't replace it.
    const auto texture = twin->handle.identity();
    std::vector<uint8_t> red(16 * 16 * 4, 0);
    for (size_t i = 0; i < red.size(); i += 4) red[i] = red[i + 3] = 255;
    ASSERT_TRUE(b->update_texture(*bits, render::Bitmap(16, 16, render::BitmapFormat::Rgba, red),
                                  render::PixelRegion::for_whole_size(16, 16)));
    // Two frames but one refill: the second finds the twin up to date and uploads nothing.
    for (int f = 0; f < 2; ++f) b->submit_frame(Color{0, 0, 0, 255}, scene(*b, 4 + f), {});
    EXPECT_EQ(b->bitmap_refills, 1u);
    EXPECT_EQ(b->bitmap_uploads, 1u);
    twin = dynamic_cast<BitmapTwin*>(sb.gpu.get());
    EXPECT_EQ(twin->handle.identity(), texture);
    // Equal write counts mark the twin as current; a later write to the bitmap would put its own
    // count ahead.
    EXPECT_EQ(twin->writes, sb.writes.load());
    EXPECT_FALSE(b->twin_bitmap_missing(*bits, b->gpu->twins.gpu));
    // A twin counts only for the side whose serial it carries, so one serial higher it is missing
    // although the texture still exists.
    EXPECT_TRUE(b->twin_bitmap_missing(*bits, b->gpu->twins.gpu + 1));
    // A remade side gives every bitmap a new twin.
    b->release_gpu("test");
    EXPECT_FALSE(sb.gpu);  // the side's twins go with it
    // Set by hand so that the next frame goes to the GPU again and has to make the bitmap's twin
    // anew.
    b->router.side = Side::Gpu;
    b->submit_frame(Color{0, 0, 0, 255}, scene(*b, 7), {});
    EXPECT_EQ(b->bitmap_uploads, 2u);
    // GPU times reach the router once frames finish.
    for (int f = 0; f < 8; ++f) {
        // Waiting for the device lets the earlier frames finish, so the following submit_frame can
        // collect their times.
        d->device.poll(true);
        b->submit_frame(Color{0, 0, 0, 255}, scene(*b, 8 + f), {});
    }
    EXPECT_FALSE(b->router.gpu_ms_list.empty());
}

// Red and blue change places in every pixel of the span and nowhere else,
// whatever the length (the vector body and its tail) and the alignment of
// either side.
TEST(HybridPixels, SwappingRedAndBlueTouchesEachPixelOfTheSpanOnly) {
    // The lengths sit just below, on and just above multiples of 4, 8, 16, 32 and 64, where a
    // vector body hands over to its tail, with 0 as the empty span.
    for (size_t pixels : {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 1000}) {
        for (size_t in_offset : {0, 1, 3}) {
            for (size_t out_offset : {0, 2}) {
                // The 8 spare bytes take up the offset and leave at least 6 bytes of 0xEE behind
                // the span, so a write past its end shows.
                std::vector<uint8_t> in(pixels * 4 + 8), out(pixels * 4 + 8, 0xEE);
                // Neighbouring bytes differ (1, 8, 15, 22, ...), so a byte taken from the wrong
                // place can't match by chance.
                for (size_t i = 0; i < in.size(); ++i) in[i] = uint8_t(i * 7 + 1);
                detail::copy_swapping_red_blue(out.data() + out_offset, in.data() + in_offset, pixels);
                for (size_t i = 0; i < out.size(); ++i) {
                    uint8_t want = 0xEE;
                    if (i >= out_offset && i < out_offset + pixels * 4) {
                        const size_t at = i - out_offset;
                        const size_t lane = at % 4;
                        // Lanes 0 and 2 trade places while 1 and 3 stay. Output byte 6 is lane 2
                        // of the second pixel and comes from input byte 4; an input pixel of 1, 8,
                        // 15, 22 becomes 15, 8, 1, 22.
                        const size_t from = at - lane + (lane == 0 ? 2 : lane == 2 ? 0 : lane);
                        want = in[in_offset + from];
                    }
                    ASSERT_EQ(out[i], want)
                        << pixels << " pixels, offsets " << in_offset << "/" << out_offset << ", byte " << i;
                }
            }
        }
    }
}

}  // namespace
}  // namespace vindle::hybrid
