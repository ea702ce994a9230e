// GPU losses, budgets and idle textures: the switches, the loss count's decay
// and limit, out-of-memory losses, hang notes and their counts.

#include <gtest/gtest.h>

#include <cstdlib>

#include "render/gpu/backend/frame.hpp"
#include "render/gpu/tests/device_fixture.hpp"
#include "render/gpu/tests/log_capture.hpp"
#include "render/hybrid/hybrid.hpp"
#include "render/hybrid/losses.hpp"

namespace vindle::hybrid {
namespace {

// The switches' texts go straight to the parsers, without touching the environment. loss_limit
// returns how many losses are put up with, one less than the number given, so "+3" yields 2. Text
// it can't read gives the default of 1, the same as "2" would.
TEST(HybridLosses, Switches) {
    EXPECT_EQ(loss_limit(std::nullopt), 1u);
    // Zero means no limit, expressed as the largest 32-bit count and not as 0 - 1.
    EXPECT_EQ(loss_limit("0"), 0xFFFFFFFFu);
    EXPECT_EQ(loss_limit("1"), 0u);
    EXPECT_EQ(loss_limit("+3"), 2u);
    EXPECT_EQ(loss_limit("-1"), 1u);
    EXPECT_EQ(loss_limit("abc"), 1u);
    EXPECT_EQ(loss_limit("+"), 1u);
    // One more than 32 bits can hold, so it is treated as unreadable and not wrapped to 0, which
    // would have meant no limit.
    EXPECT_EQ(loss_limit("4294967296"), 1u);
    using std::chrono::nanoseconds;
    EXPECT_EQ(texture_idle(std::nullopt), nanoseconds(10'000'000'000));
    // An empty result means idle textures are not dropped, unlike unreadable text, which falls
    // back to ten seconds.
    EXPECT_EQ(texture_idle("0"), std::nullopt);
    EXPECT_EQ(texture_idle("2.5"), nanoseconds(2'500'000'000));
    EXPECT_EQ(texture_idle(" 30 "), nanoseconds(30'000'000'000));
    EXPECT_EQ(texture_idle("abc"), nanoseconds(10'000'000'000));
    EXPECT_EQ(texture_idle("1e300"), std::nullopt);  // too large for a duration: off
    EXPECT_EQ(texture_idle("18446744073709551616"), std::nullopt);
    EXPECT_FALSE(budget_checks("0", "512").on);
    // The budget is given in MiB and kept in bytes, hence the shift by 20.
    EXPECT_EQ(budget_checks(std::nullopt, "512").budget, uint64_t(512) << 20);
    EXPECT_EQ(budget_checks("1", "+5").budget, uint64_t(5) << 20);
    // Spaces are refused here, though texture_idle accepts them around its number.
    EXPECT_FALSE(budget_checks(std::nullopt, " 512").budget);
    EXPECT_FALSE(budget_checks(std::nullopt, "+").budget);
}

// A new hang adds to the note's count only if the note has the same key and is recent enough;
// otherwise counting starts again at 1. The allowed age grows with the count: 16 days after one
// hang, 28 after two.
TEST(HybridLosses, HangCounts) {
    // Day 2000 is far enough from zero that taking days away can't wrap the unsigned time.
    const uint64_t day = 86400, now = 2000 * day;
    auto note = [&](uint32_t hangs, uint32_t sessions, uint64_t days_ago) {
        GpuNote n;
        n.hangs = hangs;
        n.sessions = sessions;
        n.saved = now - days_ago * day;
        return std::optional<GpuNote>(n);
    };
    EXPECT_EQ(next_hang_count(std::nullopt, false, now), 1u);
    EXPECT_EQ(next_hang_count(note(1, 2, 3), true, now), 2u);   // within 2 + 14 days
    EXPECT_EQ(next_hang_count(note(1, 2, 3), false, now), 1u);  // another key
    EXPECT_EQ(next_hang_count(note(2, 0, 20), true, now), 3u);  // within 14 + 14 days
    EXPECT_EQ(next_hang_count(note(2, 0, 30), true, now), 1u);
    // Saved today, yet lapsed: 25 sessions end a note as surely as age does.
    EXPECT_EQ(next_hang_count(note(1, 25, 0), true, now), 1u);  // sessions lapse it
    EXPECT_EQ(decayed_losses(1, 299.0), 1u);
    EXPECT_EQ(decayed_losses(1, 301.0), 0u);
    // One loss is forgotten for each full 300 seconds: 650 seconds hold two of them, so 3 becomes
    // 1. With no elapsed time known, nothing is forgotten.
    EXPECT_EQ(decayed_losses(3, 650.0), 1u);
    EXPECT_EQ(decayed_losses(3, std::nullopt), 3u);
}

// Fixture for losses reported by hand. Time is the member clock_now, which the backend reads
// through a callback, so minutes pass by assignment and without sleeping.
class HybridLossTest : public rgpu::testing::GpuDeviceTest {
protected:
    std::unique_ptr<HybridRenderBackend<TextureWindow>> make(
        std::optional<std::filesystem::path> cache = std::nullopt) {
        HybridSetup s;
        s.descriptors = d;
        s.viewport = {32, 32, 1.0};
        s.software = std::make_unique<render_software::SoftwareRenderBackend>(
            render::ViewportDimensions{32, 32, 1.0}, render_software::BackendOptions{.worker = false});
        s.raster_rule = std::optional<std::string>{};
        s.cache_directory = std::move(cache);
        // Fixed so that tests can build the same note key as the backend, whatever the machine's
        // real memory.
        s.system_memory = uint64_t(16) << 30;
        // Captures the fixture and not a copy of the time, so later changes to clock_now reach the
        // backend.
        s.clock = [this] { return clock_now; };
        auto b = HybridRenderBackend<TextureWindow>::with_raster_thread(
            std::move(s), TextureWindow::make(*d, 32, 32),
            [](rgpu::Descriptors& dd, uint32_t w, uint32_t h) { return TextureWindow::make(dd, w, h); });
        EXPECT_TRUE(b);
        return std::move(*b);
    }
    // A loss of a GPU side in use, `after` seconds from the start.
    void lose(HybridBackend& b, double after, bool oom = false, rgpu::LossKind kind = rgpu::LossKind::Other) {
        // Counted from the fixed start and not from the previous loss: lose at 0 and then at 299
        // puts the two 299 seconds apart.
        clock_now = Instant{} + std::chrono::hours(1) +
                    std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(after));
        // Needed every time, because handling a loss releases the side, as the last check here
        // confirms.
        ASSERT_TRUE(b.make_gpu_side());
        // Marks the side as in use at the moment of the loss; one left unused for ten seconds
        // would not be counted.
        b.gpu->last_used = clock_now;
        rgpu::Loss loss;
        loss.kind = kind;
        loss.text = "hung or reset (Vulkan: VK_ERROR_DEVICE_LOST)";
        loss.ages[size_t(rgpu::WorkKind::GpuSideFrame)] = std::chrono::milliseconds(1500);
        b.handle_loss(oom, loss);
        EXPECT_FALSE(b.gpu);
    }
    Instant clock_now = Instant{} + std::chrono::hours(1);
};

// The default limit puts up with one loss, and the second gives the GPU up only if the first
// hasn't decayed. The pairs at 299 and 301 seconds lie on either side of the 300-second decay.
TEST_F(HybridLossTest, TwoLossesWithinFiveMinutesGiveTheGpuUp) {
    {
        auto b = make();
        lose(*b, 0);
        EXPECT_FALSE(b->gpu_raster_off);
        lose(*b, 299);
        EXPECT_EQ(b->gpu_raster_off, "the GPU was lost while drawing frames");
    }
    {
        auto b = make();
        lose(*b, 0);
        lose(*b, 301);
        EXPECT_FALSE(b->gpu_raster_off);  // the first decayed
    }
    {
        // Set before make so that the new backend sees it. With "0" five quick losses change
        // nothing; with "1" below, the first is already too many.
        setenv("VINDLE_GPU_LOSS_LIMIT", "0", 1);
        auto b = make();
        for (int i = 0; i < 5; ++i) lose(*b, i);
        EXPECT_FALSE(b->gpu_raster_off);
        setenv("VINDLE_GPU_LOSS_LIMIT", "1", 1);
        auto c = make();
        lose(*c, 0);
        EXPECT_TRUE(c->gpu_raster_off);
        // Removed so that the tests that follow get the default limit again.
        unsetenv("VINDLE_GPU_LOSS_LIMIT");
    }
    {
        // An idle side (10 s unused, frames on the CPU) frees it and counts nothing.
        auto b = make();
        ASSERT_TRUE(b->make_gpu_side());
        b->gpu->last_used = clock_now;
        // Exactly ten seconds unused is already enough to count as idle.
        clock_now += std::chrono::seconds(10);
        b->handle_loss(false, rgpu::Loss{});
        EXPECT_EQ(b->loss_count, 0u);
    }
}

// Running out of memory gives the GPU up on the first loss, with its own reason and without using
// the loss count. Set to "count", the variable turns it into an ordinary loss, and one of those is
// within the default limit.
TEST_F(HybridLossTest, OutOfMemoryLossesGiveTheGpuUpAtOnce) {
    {
        auto b = make();
        lose(*b, 0, true);
        EXPECT_EQ(b->gpu_raster_off, "the GPU ran out of memory and was lost");
        EXPECT_EQ(b->loss_count, 0u);
    }
    setenv("VINDLE_GPU_OOM_LOSS", "count", 1);
    {
        auto b = make();
        lose(*b, 0, true);
        EXPECT_FALSE(b->gpu_raster_off);
        EXPECT_EQ(b->loss_count, 1u);
    }
    unsetenv("VINDLE_GPU_OOM_LOSS");
}

// A hang gives the GPU up at the first loss, without waiting for a second, and leaves a note that
// also binds backends built later.
TEST_F(HybridLossTest, HangsWriteTheNote) {
    char tmpl[] = "/tmp/vindle-hang-XXXXXX";
    const std::filesystem::path cache = ::mkdtemp(tmpl);
    const auto path = cache / "graphics" / "gpu-hung";
    {
        auto b = make(cache);
        lose(*b, 0, false, rgpu::LossKind::Hang);
        EXPECT_EQ(b->gpu_raster_off, "the GPU hung or was reset while drawing frames");
        auto n = GpuNote::read(path);
        ASSERT_TRUE(n);
        EXPECT_EQ(n->hangs, 1u);
        EXPECT_EQ(n->gpu, GpuNote::key(d->info, uint64_t(16) << 30));
    }
    // The next backend of this process finds the note holding.
    {
        auto b = make(cache);
        EXPECT_EQ(b->gpu_raster_off, "the GPU hung here before (see the note)");
    }
    // A note of two hangs 20 days old: the next hang is the third.
    GpuNote two;
    two.gpu = GpuNote::key(d->info, uint64_t(16) << 30);
    two.hangs = 2;
    // Old enough that the hold after two hangs is over, so the GPU is tried again, but within the
    // 28 days in which a new hang still adds to the count.
    two.saved = unix_now() - 20 * 86400;
    ASSERT_FALSE(two.write(path));
    {
        auto b = make(cache);
        EXPECT_FALSE(b->gpu_raster_off);  // tried again
        lose(*b, 0, false, rgpu::LossKind::Hang);
        EXPECT_EQ(GpuNote::read(path)->hangs, 3u);
    }
    std::filesystem::remove_all(cache);
}

// A hang while the start-up warm-up made pipelines (no GPU side yet) stops the
// warm-up: no more pipelines are made on that GPU.
TEST_F(HybridLossTest, AHangStopsTheStartUpWarmUp) {
    auto b = make();
    // The lose helper can't be used here, since it makes a GPU side first; the loss is built by
    // hand instead.
    ASSERT_FALSE(b->gpu);
    ASSERT_TRUE(b->warm_up || b->warm_up_idle);
    rgpu::Loss loss;
    loss.kind = rgpu::LossKind::Hang;
    loss.text = "hung or reset (Vulkan: VK_ERROR_DEVICE_LOST)";
    // The age is entered under pipeline warm-up and not under GPU frames, the only kind of work
    // open at this point.
    loss.ages[size_t(rgpu::WorkKind::PipelineWarmUp)] = std::chrono::milliseconds(1500);
    b->handle_loss(false, loss);
    EXPECT_EQ(b->gpu_raster_off, "the GPU hung or was reset while drawing frames");
    EXPECT_FALSE(b->warm_up);
    EXPECT_FALSE(b->warm_up_idle);
}

TEST_F(HybridLossTest, ADifferentGpuAfterAHangLiftsIt) {
    char tmpl[] = "/tmp/vindle-swap-XXXXXX";
    const std::filesystem::path cache = ::mkdtemp(tmpl);
    const auto path = cache / "graphics" / "gpu-hung";
    auto b = make(cache);
    lose(*b, 0, false, rgpu::LossKind::Hang);
    ASSERT_EQ(b->gpu_raster_off, "the GPU hung or was reset while drawing frames");
    ASSERT_TRUE(std::filesystem::exists(path));
    // The backend remembers which adapter it ran on; the change is noticed by comparing with it.
    ASSERT_TRUE(b->adapter_seen);
    // The desktop moves everything to a new device whose adapter differs in its device id.
    auto o = vgpu::testing::open_device(instance);
    ASSERT_TRUE(o);
    auto replaced = rgpu::Descriptors::create(instance, o->adapter, o->device, o->queue);
    // A device id one higher is enough to make this a different GPU, although the same kind of
    // adapter is opened.
    replaced->info.device += 1;
    replaced->info.device_type = vgpu::DeviceType::DiscreteGpu;
    // The window and the descriptors are swapped together before the next frame, so no frame mixes
    // the old device with the new one. submit_frame then notices the change.
    b->window().replace_device(replaced, TextureWindow::make(*replaced, 32, 32));
    b->descriptors = replaced;
    b->submit_frame(render::Color{0, 0, 0, 255}, render::CommandList{}, {});
    EXPECT_FALSE(std::filesystem::exists(path));  // no note before the hang: removed
    // The hang's reason is lifted and the loss counted; the new adapter's own rule then applies.
    EXPECT_EQ(b->loss_count, 1u);
    EXPECT_EQ(b->gpu_raster_off, "a software adapter");
    // An empty submission followed by a wait lets the new device finish its work before the
    // backend is destroyed.
    b->descriptors->queue.submit(b->descriptors->device.create_command_encoder().finish());
    b->descriptors->device.poll(true);
    // Dropped by hand while o still lives: locals are destroyed in reverse order, which would take
    // o away before b.
    b.reset();
    std::filesystem::remove_all(cache);
}

// Releasing the GPU side only schedules the memory report; a later submit_frame writes it once it
// is due. The checks at 500 and 1100 ms after the release lie on either side of that moment.
TEST_F(HybridLossTest, ReleasedMemoryIsReportedOnceDue) {
    rgpu::testing::LogCapture log("vindle_hybrid::backend");
    auto b = make();
    ASSERT_TRUE(b->make_gpu_side());
    b->release_gpu("test");
    ASSERT_TRUE(b->give_back);
    clock_now += std::chrono::milliseconds(500);
    b->submit_frame(render::Color{0, 0, 0, 255}, render::CommandList{}, {});
    EXPECT_TRUE(b->give_back);  // not due yet
    clock_now += std::chrono::milliseconds(600);
    d->device.poll(true);
    b->submit_frame(render::Color{0, 0, 0, 255}, render::CommandList{}, {});
    EXPECT_FALSE(b->give_back);
    bool reported = false;
    // The allocator's figures vary, so they are left out of the comparison; the rest must read
    // zero, as the side drew nothing.
    for (const auto& l : log.take())
        reported |=
            l.starts_with("info Gave back the GPU side's memory: allocator ") &&
            l.ends_with(
                "0.0 MB of upload buffers, 0 command encoders, 0 pipeline sets (kept: 0.0 MB of what the "
                "shapes it drew are made from)");
    EXPECT_TRUE(reported);
}

}  // namespace
}  // namespace vindle::hybrid
