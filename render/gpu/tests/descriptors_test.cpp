// The shared per-device state: errors, loss, jobs and sample counts.

#include <gtest/gtest.h>

#include <thread>

#include "gpu/tests/testing.hpp"
#include "render/gpu/device/backend.hpp"
#include "render/gpu/device/descriptors.hpp"
#include "render/gpu/device/gpu_jobs.hpp"
#include "render/gpu/tests/log_capture.hpp"

namespace vindle::render::gpu {
namespace {

using namespace std::chrono_literals;
using testing::LogCapture;

// counts is a bit mask in which each bit's value is the sample count it stands for, so 1 | 4 means
// 1x and 4x.
vgpu::TextureFormatFeatures caps(uint32_t counts) {
    vgpu::TextureFormatFeatures f;
    // Bit 1 is ORed in, so no row of the table can describe a format that lacks even single
    // sampling.
    f.sample_counts = counts | 1;
    return f;
}

// The wanted count is lowered step by step: to the cap, to the vendor's limit, and to a count that
// both formats support. A base of 16 with colour up to 16x but stencil up to 8x gives 8. The
// search goes down and not up: 2x on formats with only 1x and 4x gives 1.
TEST(GpuSampleCounts, FitTable) {
    auto all = caps(1 | 2 | 4 | 8 | 16), upto4 = caps(1 | 2 | 4), upto8 = caps(1 | 2 | 4 | 8),
         lvp = caps(1 | 4);
    struct Case {
        const char* what;
        uint32_t base;
        // Without a value there is no cap. A cap that is not a power of two rounds down (6 gives
        // 4, 12 gives 8), and one above the base leaves the base as it is.
        std::optional<uint32_t> cap;
        uint32_t vendor;
        vgpu::TextureFormatFeatures color, stencil;
        uint32_t want;
        // Expected only where the vendor rule itself lowers the count. At a base of 4 there is
        // nothing to lower, and an explicit cap of 8 takes the rule's place, so both of those rows
        // want false.
        bool intel;
    } cases[] = {
        {"low", 1, 16, 0x10DE, all, all, 1, false},
        {"medium", 4, std::nullopt, 0x10DE, all, all, 4, false},
        {"cap 0 is 1", 16, 0, 0x10DE, all, all, 1, false},
        {"cap 2", 16, 2, 0x10DE, all, all, 2, false},
        {"cap 6 rounds down to 4", 8, 6, 0x10DE, all, all, 4, false},
        {"cap 12 rounds down to 8", 16, 12, 0x10DE, all, all, 8, false},
        {"cap above base", 4, 64, 0x10DE, all, all, 4, false},
        {"intel caps at 4", 8, std::nullopt, VENDOR_INTEL, all, all, 4, true},
        {"intel 16", 16, std::nullopt, VENDOR_INTEL, all, all, 4, true},
        {"intel with a cap", 8, 8, VENDOR_INTEL, all, all, 8, false},
        {"intel at 4 is not capped", 4, std::nullopt, VENDOR_INTEL, all, all, 4, false},
        {"colour without 8x", 8, std::nullopt, 0x1002, upto4, all, 4, false},
        {"stencil without 16x", 16, std::nullopt, 0x1002, all, upto8, 8, false},
        {"lavapipe 8x", 8, std::nullopt, 0x10005, lvp, lvp, 4, false},
        {"lavapipe 16x", 16, std::nullopt, 0x10005, lvp, lvp, 4, false},
        {"lavapipe 2x", 2, std::nullopt, 0x10005, lvp, lvp, 1, false},
        {"no multisampling", 16, std::nullopt, 0x13B5, caps(1), caps(1), 1, false},
    };
    for (auto& c : cases) {
        // Reset for each row, so that a true from an earlier row can't pass for this row's answer.
        bool intel = false;
        EXPECT_EQ(fit_sample_count(c.base, c.cap, c.vendor, c.color, c.stencil, &intel), c.want) << c.what;
        EXPECT_EQ(intel, c.intel) << c.what;
    }
    // The second argument is the count chosen for high quality. Best takes it over, while Low
    // stays at 1 and High16x16Linear at 16 whatever is passed.
    EXPECT_EQ(base_sample_count(StageQuality::Low, 8), 1u);
    EXPECT_EQ(base_sample_count(StageQuality::Best, 8), 8u);
    EXPECT_EQ(base_sample_count(StageQuality::High16x16Linear, 4), 16u);
}

TEST(GpuSampleCounts, MsaaCapParsing) {
    using S = std::optional<std::string>;
    // Zero parses as a number here; it is fit_sample_count that later treats a cap of 0 as 1.
    EXPECT_EQ(parse_msaa_cap(S("0")), 0u);
    EXPECT_EQ(parse_msaa_cap(S("+2")), 2u);
    // This is the largest uint32_t. One more, in the list below, must be refused and not wrap
    // round to 0, which would turn into a cap of one sample.
    EXPECT_EQ(parse_msaa_cap(S("4294967295")), 4294967295u);
    for (auto bad : {" 4", "4 ", "", "+", "-1", "4x", "4294967296", "++4"})
        EXPECT_FALSE(parse_msaa_cap(S(bad))) << bad;
}

// The log texts are compared whole because they carry the figures behind the decision, so a change
// to the arithmetic, the rounding or the order of the checks shows up here.
TEST(GpuSampleCounts, HighCountDecision) {
    constexpr uint64_t GIB = 1ull << 30;
    using vgpu::DeviceType;
    // 2560x1440 is 3,686,400 pixels; at 64 extra bytes a pixel 8x takes 225 MB more than 4x. The
    // rule wants room for four times that, 900 MB, and the GPU's share of 8 GB is a quarter, 2048
    // MB, so 8x is allowed.
    FrontendFigures qhd{8 * GIB, std::pair{2560u, 1440u}};
    auto d = decide_high_sample_count(std::nullopt, DeviceType::IntegratedGpu, qhd, std::nullopt);
    EXPECT_EQ(d.count, 8u);
    EXPECT_EQ(d.log,
              "High quality multisamples 8x (no GPU rule against it): the GPU's share of the system's memory "
              "(2048 MB) covers 4x the 225 MB that 8x takes over 4x at 2560x1440");
    // The same memory with nine times the pixels: 9 x 225 MB is 2025 MB, and four times that, 8100
    // MB, is far over the 2048 MB share.
    auto big = decide_high_sample_count(std::nullopt, DeviceType::IntegratedGpu,
                                        {8 * GIB, std::pair{7680u, 4320u}}, std::nullopt);
    EXPECT_EQ(big.count, 4u);
    EXPECT_EQ(big.log,
              "High quality multisamples 4x, not 8x: the GPU's share of the system's memory (2048 MB) is "
              "under 4x the 2025 MB that 8x takes over 4x at 7680x4320");
    // One byte under 4.5 GB, which prints as 4607 MB because the division rounds down. At 800x600
    // the 8x surcharge is only about 29 MB, so it is the floor on total memory that refuses here
    // and not the share.
    auto tight = decide_high_sample_count(std::nullopt, DeviceType::IntegratedGpu,
                                          {9ull * (1ull << 29) - 1, std::pair{800u, 600u}}, std::nullopt);
    EXPECT_EQ(tight.log, "High quality multisamples 4x, not 8x: memory is tight (4607 MB, under 4.5 GB)");
    // Exactly 4.5 GB passes, so the floor is a strict "less than".
    auto exact = decide_high_sample_count(std::nullopt, DeviceType::IntegratedGpu,
                                          {9ull * (1ull << 29), std::pair{800u, 600u}}, std::nullopt);
    EXPECT_EQ(exact.count, 8u);
    // A reason passed as the first argument settles the matter at 4x and ends up in the log,
    // although the same memory and screen gave 8x above.
    EXPECT_EQ(
        decide_high_sample_count("Intel (8x is slow there)", DeviceType::IntegratedGpu, qhd, std::nullopt)
            .log,
        "High quality multisamples 4x, not 8x, on Intel (8x is slow there)");
    EXPECT_EQ(decide_high_sample_count(std::nullopt, DeviceType::Cpu, qhd, std::nullopt).log,
              "High quality multisamples 4x, not 8x: the GPU's memory budget is unknown");
    // Neither memory nor screen is known here, and the log names the memory: that check comes
    // before the one for the screen's size.
    EXPECT_EQ(decide_high_sample_count(std::nullopt, DeviceType::DiscreteGpu, {}, std::nullopt).log,
              "High quality multisamples 4x, not 8x: the system's memory is unknown");
    EXPECT_EQ(
        decide_high_sample_count(std::nullopt, DeviceType::DiscreteGpu, {8 * GIB, std::nullopt}, std::nullopt)
            .log,
        "High quality multisamples 4x, not 8x: the screen's size is unknown");
    // A discrete GPU that reports its own budget is measured against it, 6144 MB here, and not
    // against a share of the 8 GB of system memory.
    vgpu::MemoryBudgetReport own{6 * GIB, 0, 8 * GIB, false};
    EXPECT_EQ(
        decide_high_sample_count(std::nullopt, DeviceType::DiscreteGpu, qhd, own).log,
        "High quality multisamples 8x (no GPU rule against it): the GPU's own budget (6144 MB) covers 4x the "
        "225 MB that 8x takes over 4x at 2560x1440");
    // Only the last flag differs from the report above. With it set, the figure no longer counts
    // as the GPU's own and the decision goes back to the share of the system's memory.
    vgpu::MemoryBudgetReport unified{6 * GIB, 0, 8 * GIB, true};
    EXPECT_NE(decide_high_sample_count(std::nullopt, DeviceType::DiscreteGpu, qhd, unified)
                  .log.find("share of the system"),
              std::string::npos);
}

// The argument is the number of errors seen before, so n + 1 is the error's place in the sequence.
// The first ten are logged, then those whose n is a power of two: 16, 32 and 64 give the 17th,
// 33rd and 65th.
TEST(GpuErrors, UnexpectedErrorsAreRateLimited) {
    std::vector<uint32_t> logged;
    for (uint32_t n = 0; n < 70; ++n)
        if (unexpected_error_logged(n)) logged.push_back(n + 1);
    EXPECT_EQ(logged, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 17, 33, 65}));
}

TEST(GpuErrors, UncapturedHandlerRecordsRunningOut) {
    LogCapture logs("vindle_render_gpu::descriptors");
    DeviceShared s;
    vgpu::Error oom{vgpu::ErrorFilter::OutOfMemory, "no room"};
    on_uncaptured_error(s, Backend::Vulkan, oom);
    // The same error on the same state a second time: the text stays but the level drops from
    // warning to debug, so repeated failures don't flood the log.
    on_uncaptured_error(s, Backend::Vulkan, oom);
    EXPECT_TRUE(s.ran_out && s.oom_since_frame && s.oom_since_check);
    EXPECT_TRUE(s.ran_out_at.get());
    auto lines = logs.take();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "warning The GPU ran out of memory: no room");
    EXPECT_EQ(lines[1], "debug The GPU ran out of memory: no room");
    // A validation error while pool failures are pending is expected.
    DeviceShared p;
    // The count alone is enough to have the validation error taken as a consequence of running
    // out; ran_out was not set on this state.
    p.pool_oom_count = 2;
    on_uncaptured_error(p, Backend::Vulkan, {vgpu::ErrorFilter::Validation, "bad"});
    EXPECT_EQ(logs.take(), (std::vector<std::string>{"debug GPU error after running out of memory: bad"}));
    // The state is still the one with pending pool failures, yet on this backend the error is
    // reported as an ordinary one.
    on_uncaptured_error(p, Backend::BrowserWebGpu, {vgpu::ErrorFilter::Validation, "bad"});
    auto web = logs.take();
    ASSERT_EQ(web.size(), 1u);
    EXPECT_NE(web[0].find("vindle-gpu error ("), std::string::npos) << web[0];
    // After the loss nothing is recorded or logged.
    DeviceShared lost;
    on_device_lost(lost, vgpu::DeviceLostReason::Unknown, "Device is lost");
    // Throws away what the loss itself logged, so that the check below sees only what the later
    // error adds.
    logs.take();
    on_uncaptured_error(lost, Backend::Vulkan, oom);
    EXPECT_FALSE(lost.ran_out);
    EXPECT_TRUE(logs.take().empty());
}

TEST(GpuLoss, CallbackRecordsAndExplains) {
    LogCapture logs("vindle_render_gpu::descriptors");
    DeviceShared s;
    // Destroyed is the normal end of a device, so it must leave no trace: neither the flag, nor
    // the record, nor a log line.
    on_device_lost(s, vgpu::DeviceLostReason::Destroyed, "Device dropped");
    EXPECT_FALSE(s.lost.get());
    EXPECT_FALSE(s.lost_with);
    EXPECT_TRUE(logs.take().empty());
    // Set before the loss because the message is put together inside the callback; this is what
    // adds "after running out of memory earlier" to it.
    s.ran_out = true;
    on_device_lost(s, vgpu::DeviceLostReason::Unknown, "Device is lost");
    EXPECT_TRUE(s.lost.get());
    EXPECT_EQ(s.lost.debug(), "DeviceLost(true)");
    EXPECT_EQ(s.lost_message,
              "The GPU stopped working: the driver reset it or the system took it away, as when it hangs, "
              "sleeps or "
              "updates, after running out of memory earlier (vindle-gpu: Device is lost)");
    // A second loss must not overwrite the first record, but its text can still mark the loss as
    // one for want of memory.
    on_device_lost(s, vgpu::DeviceLostReason::Unknown, "Out of memory");
    EXPECT_EQ(s.lost_with->message, "Device is lost") << "the first record stays";
    EXPECT_TRUE(s.lost_to_memory) << "the message says so";
    EXPECT_EQ(loss_text("", false), "The GPU stopped working: its driver failed (vindle-gpu: )");
    EXPECT_EQ(logs.take().size(), 2u);
}

// Two things make a loss count as one for want of memory: the driver's message says so, or memory
// ran out at most ten seconds before. The limit is inclusive, so 10 s counts and 10.001 s does
// not. Without an instant only the message can decide.
TEST(GpuLoss, LostToMemoryWithinTenSeconds) {
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(lost_to_memory("Device is lost", t0, t0 + 9s));
    EXPECT_TRUE(lost_to_memory("Device is lost", t0, t0 + 10s));
    EXPECT_FALSE(lost_to_memory("Device is lost", t0, t0 + 10001ms));
    EXPECT_FALSE(lost_to_memory("Device is lost", t0, t0 + 11s));
    EXPECT_TRUE(lost_to_memory("Device is lost", t0, t0 - 1s)) << "a clock before the instant counts as 0";
    EXPECT_FALSE(lost_to_memory("Device is lost", std::nullopt, t0));
    EXPECT_TRUE(lost_to_memory("Out of memory", std::nullopt, t0));
}

// The checks have an order. If the device was not lost, to_memory is ignored and the kind is
// Other; otherwise memory wins over everything else. Then a sleep of more than 5000 ms turns a
// Hang into Other, since the sleep may explain the loss; 5000 ms itself is still a Hang. Metal
// gives Other even without a sleep.
TEST(GpuLoss, CauseTable) {
    using vgpu::Backend;
    struct Case {
        Backend backend;
        bool lost, to_memory;
        std::string message;
        std::chrono::milliseconds slept;
        LossKind kind;
        std::string text;
    } cases[] = {
        {Backend::Vulkan, true, true, "Device is lost", 0ms, LossKind::Memory,
         "lost for want of memory (vindle-gpu: Device is lost)"},
        {Backend::Vulkan, true, false, "Device is lost", 5000ms, LossKind::Hang,
         "hung or reset (Vulkan: VK_ERROR_DEVICE_LOST)"},
        {Backend::Vulkan, true, false, "Device is lost", 5001ms, LossKind::Other,
         "lost across a sleep (5 s): hung or reset (Vulkan: VK_ERROR_DEVICE_LOST)"},
        {Backend::Dx12, true, false, "Device is lost", 0ms, LossKind::Hang,
         "hung or reset (Dx12: DXGI_ERROR_DEVICE_REMOVED or _RESET)"},
        {Backend::Metal, true, false, "Device is lost", 0ms, LossKind::Other,
         "lost (Metal, vindle-gpu: Device is lost), not told to be a hang"},
        {Backend::Vulkan, false, true, "", 0ms, LossKind::Other, "its driver failed (Vulkan, vindle-gpu: )"},
    };
    for (auto& c : cases) {
        // The last member of LostWith, the ages of the work, stays empty because the kind and the
        // text compared here don't depend on it.
        auto loss = build_loss(c.backend, c.lost, c.to_memory, LostWith{c.message, c.slept, {}});
        EXPECT_EQ(loss.kind, c.kind) << c.text;
        EXPECT_EQ(loss.text, c.text);
    }
}

TEST(GpuLoss, WorkAgesAndSleep) {
    // The slots follow WorkKind: GPU-side frame, pipeline warm-up, presenter upload, window and
    // menus. The text is sorted by age instead, latest first, with the kinds that never ran at the
    // end in slot order.
    WorkAges ages{2000ms, std::nullopt, 500ms, std::nullopt};
    EXPECT_EQ(describe(ages),
              "presenter upload 0.5 s ago, GPU-side frame 2.0 s ago, pipeline warm-up never, window "
              "and menus (Dear ImGui) never");
    GpuWorkLog log(1000);
    EXPECT_EQ(log.slept_at(5000, 99999), 0ms) << "nothing given yet";
    EXPECT_EQ(describe(log.ages_at(5000)),
              "GPU-side frame never, pipeline warm-up never, presenter upload never, "
              "window and menus (Dear ImGui) never");
    // The times are uptime and wall clock in milliseconds. The warm-up is recorded after the frame
    // but carries older times, so the order of the calls and the order in time differ.
    log.gave_at(WorkKind::GpuSideFrame, 2000, 1'000'000);
    log.gave_at(WorkKind::PipelineWarmUp, 1500, 999'000);
    auto a = log.ages_at(2500);
    EXPECT_EQ(a[0], 500ms);
    EXPECT_EQ(a[1], 1000ms);
    EXPECT_FALSE(a[2]);
    // 1 s of uptime against 61 s of wall time since the frame: slept 60 s.
    EXPECT_EQ(log.slept_at(3000, 1'061'000), 60000ms);
    // Here the wall clock moved 500 ms while uptime moved 1000 ms, as when the clock is set back.
    // The difference is negative and must come out as 0.
    EXPECT_EQ(log.slept_at(3000, 1'000'500), 0ms);
}

// wait_for_finish takes no device or job, so it looks at a count shared by all of them. A job left
// running elsewhere in the process would upset the zeros expected here.
TEST(GpuJobs, WaitForFinishIsBounded) {
    auto none = wait_for_finish();
    EXPECT_EQ(none.waited_for, 0u);
    EXPECT_EQ(none.remaining, 0u);
    EXPECT_LT(none.took, 500ms);
    // rfind with position 0 matches only at the start, which makes it a prefix test; the rest of
    // the line holds a measured time and can't be compared.
    EXPECT_EQ(none.log.rfind("GPU: background jobs of the old device finished (0 waited for, ", 0), 0u)
        << none.log;
    {
        // Started on this thread, before the other one exists, so the wait below is certain to
        // find it. Started inside the thread, it might come too late and waited_for would be 0.
        auto job = std::make_unique<GpuJob>(GpuJob::start());
        std::thread t([j = std::move(job)]() mutable {
            std::this_thread::sleep_for(50ms);
            j.reset();
        });
        auto done = wait_for_finish();
        t.join();
        EXPECT_EQ(done.waited_for, 1u);
        EXPECT_EQ(done.remaining, 0u);
    }
    // Held until the end of the test, so the wait can end only through its time limit. The upper
    // bound of 2 s leaves slack for a busy machine.
    auto stuck = GpuJob::start();
    auto late = wait_for_finish(200ms);
    EXPECT_EQ(late.remaining, 1u);
    EXPECT_GE(late.took, 200ms);
    EXPECT_LT(late.took, 2s);
    EXPECT_EQ(late.log.rfind("GPU: 1 background jobs of the old device still run after ", 0), 0u) << late.log;
    EXPECT_NE(late.log.find(" ms; replacing it anyway"), std::string::npos);
}

// Members are destroyed in reverse order, so messages outlives the instance and the descriptors
// that may still report into it. Keep it declared first.
class GpuDescriptorsTest : public ::testing::Test {
protected:
    void SetUp() override {
        instance = vgpu::testing::validated_instance(messages);
        auto o = vgpu::testing::open_device(instance);
        // A machine without a usable device skips these tests. TearDown still runs after a skip,
        // with d null, hence its check.
        if (!o) GTEST_SKIP() << instance.failure();
        d = Descriptors::create(instance, o->adapter, o->device, o->queue);
    }
    void TearDown() override {
        if (d) d->device.poll(true);
        // Any validation message left over fails the test, even if its own expectations all held.
        for (auto& e : messages.take()) ADD_FAILURE() << "validation: " << e;
    }
    vgpu::testing::Messages messages;
    vgpu::Instance instance;
    std::shared_ptr<Descriptors> d;
};

TEST_F(GpuDescriptorsTest, LavapipeFacts) {
    EXPECT_EQ(d->backend, Backend::Vulkan);
    EXPECT_FALSE(d->framebuffer_fetch);
    EXPECT_TRUE(d->resolve_layout.valid());
    EXPECT_FALSE(d->msaa_8x_off);
    EXPECT_FALSE(d->unverified().describe());
    EXPECT_EQ(gpu_raster_off(d->info), "a software adapter");
    // lavapipe multisamples 4x at most; Low is 1 and 8x8 falls to 4.
    EXPECT_EQ(d->quality_sample_count(StageQuality::Low, vgpu::TextureFormat::Rgba8Unorm), 1u);
    // Medium wants 4 and gets it; the 8x8 and 16x16 qualities want more and drop to the same 4.
    EXPECT_EQ(d->quality_sample_count(StageQuality::Medium, vgpu::TextureFormat::Rgba8Unorm), 4u);
    EXPECT_EQ(d->quality_sample_count(StageQuality::High8x8, vgpu::TextureFormat::Rgba8Unorm), 4u);
    EXPECT_EQ(d->quality_sample_count(StageQuality::High16x16, vgpu::TextureFormat::Bgra8Unorm), 4u);
}

TEST_F(GpuDescriptorsTest, HighCountIsDecidedOnce) {
    LogCapture logs("vindle_render_gpu::descriptors");
    // The first call fixes the count for good, here without any figures, so it falls back to 4.
    EXPECT_EQ(d->high_sample_count(), 4u) << "decided before the frontend said anything";
    // Comes too late to change the count and only earns a warning. The figures are stored all the
    // same, as the last line checks.
    d->fit_multisampling({16ull << 30, std::pair{1920u, 1080u}});
    EXPECT_EQ(d->high_sample_count(), 4u);
    auto lines = logs.take();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "info High quality multisamples 4x, not 8x: the system's memory is unknown");
    EXPECT_EQ(lines[1],
              "warning High quality's sample count was decided before the frontend said the memory and "
              "screen: it stays");
    EXPECT_EQ(d->frontend_figures()->machine_memory, 16ull << 30);
}

TEST_F(GpuDescriptorsTest, CheckMemoryCatchesInjectedOutOfMemory) {
    // Makes the first allocation from here on fail, and only that one: the same make succeeds on
    // the second call below.
    d->device.inject_out_of_memory_at(1);
    std::function<vgpu::Buffer()> make = [&] {
        return d->device.create_buffer({.size = 256, .usage = vgpu::BUFFER_COPY_DST});
    };
    auto [lost_buffer, ok] = d->check_memory(make);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(lost_buffer.valid());
    EXPECT_TRUE(d->shared->ran_out && d->shared->oom_since_frame && d->shared->oom_since_check);
    EXPECT_TRUE(d->shared->ran_out_at.get());
    auto [buffer, ok2] = d->check_memory(make);
    EXPECT_TRUE(ok2);
    EXPECT_TRUE(buffer.valid());
    // A validation error after running out is expected: logged at debug level.
    LogCapture logs("vindle_render_gpu::descriptors");
    std::function<vgpu::Buffer()> bad = [&] { return d->device.create_buffer({.size = 16, .usage = 0}); };
    auto [invalid, ok3] = d->check_memory(bad);
    // The flag speaks of memory alone. A buffer refused for its usage still gives true, so callers
    // can't read it as "the result is valid".
    EXPECT_TRUE(ok3);
    auto lines = logs.take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("debug GPU error after running out of memory: ", 0), 0u) << lines[0];
}

TEST_F(GpuDescriptorsTest, InjectedLossReachesTheLossRecord) {
    LogCapture logs("vindle_render_gpu::descriptors");
    // Given before the loss, so that the record has an age for slot 0 and the warning can name the
    // last GPU work.
    d->gave(WorkKind::GpuSideFrame);
    d->device.inject_device_loss(vgpu::DeviceLossCause::Hang);
    // The injected loss reaches the callback through the poll; the shared state is read only after
    // it.
    d->device.poll(false);
    EXPECT_TRUE(d->shared->lost.get());
    EXPECT_EQ(d->shared->lost_message,
              "The GPU stopped working: the driver reset it or the system took it away, as when it hangs, "
              "sleeps or "
              "updates (vindle-gpu: Device is lost)");
    const Loss& loss = d->loss();
    EXPECT_EQ(loss.kind, LossKind::Hang);
    EXPECT_EQ(loss.text, "hung or reset (Vulkan: VK_ERROR_DEVICE_LOST)");
    EXPECT_TRUE(loss.ages[0]);
    // The record is built on the first call and kept: the second returns the same object and adds
    // no log line, which is why two lines are expected, the callback's error and this warning.
    EXPECT_EQ(&d->loss(), &loss);
    auto lines = logs.take();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("error The GPU stopped working", 0), 0u);
    EXPECT_EQ(lines[1].rfind("warning GPU lost (Vulkan, llvmpipe", 0), 0u) << lines[1];
    EXPECT_NE(
        lines[1].find("): hung or reset (Vulkan: VK_ERROR_DEVICE_LOST); last GPU work: GPU-side frame "),
        std::string::npos)
        << lines[1];
}

TEST_F(GpuDescriptorsTest, InjectedOutOfMemoryLossIsLostToMemory) {
    d->device.inject_device_loss(vgpu::DeviceLossCause::OutOfMemory);
    d->device.poll(false);
    EXPECT_TRUE(d->shared->lost_to_memory);
    // Unlike the flag above, this one is not reached through the device's state, so it can be read
    // without a Descriptors.
    EXPECT_TRUE(LOST_TO_MEMORY);
    EXPECT_EQ(d->loss().kind, LossKind::Memory);
    EXPECT_EQ(d->loss().text, "lost for want of memory (vindle-gpu: Out of memory)");
}

// Dx12 builds pipelines one at a time unless the switch is exactly "1"; words such as "on" or
// "true" don't lift the limit. Vulkan has no such limit by default.
TEST(GpuPipelines, OneAtATimeOnDx12) {
    using S = std::optional<std::string>;
    EXPECT_TRUE(pipelines_one_at_a_time(Backend::Dx12, {}));
    EXPECT_FALSE(pipelines_one_at_a_time(Backend::Dx12, S("1")));
    EXPECT_TRUE(pipelines_one_at_a_time(Backend::Dx12, S("on")));
    EXPECT_TRUE(pipelines_one_at_a_time(Backend::Dx12, S("true")));
    EXPECT_FALSE(pipelines_one_at_a_time(Backend::Vulkan, {}));
}

// The first argument is the default. The second switch turns tile memory on where the default is
// off, and the third turns it off and wins when both are set.
TEST(GpuTileMemory, Switches) {
    using S = std::optional<std::string>;
    EXPECT_FALSE(tile_memory_decision(false, {}, {}));
    EXPECT_TRUE(tile_memory_decision(true, {}, {}));
    EXPECT_TRUE(tile_memory_decision(false, S(""), {}));
    EXPECT_FALSE(tile_memory_decision(true, S(""), S("")));
}

}  // namespace
}  // namespace vindle::render::gpu
