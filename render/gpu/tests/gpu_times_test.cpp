// Frame timings, per-pass timings and the timestamp-query pass profiler.

#include <gtest/gtest.h>

#include "render/gpu/backend/gpu_times.hpp"
#include "render/gpu/tests/device_fixture.hpp"
#include "render/gpu/tests/log_capture.hpp"

namespace vindle::render::gpu {
namespace {

using Clock = GpuTimes::Clock;
using GpuProfilerTest = testing::GpuDeviceTest;
using std::chrono::milliseconds;

// A fake clock: each reading moves on by the next step.
struct FakeClock {
    Clock::time_point t{};
    std::vector<milliseconds> steps;
    size_t i = 0;
    Clock::time_point operator()() {
        // Once the steps run out, time stands still. The tests pass the clock through std::ref, so
        // the position and time reached carry over from one end_with call to the next instead of
        // staying in a copy.
        if (i < steps.size()) t += steps[i++];
        return t;
    }
};

// Without a start there is no interval to measure, so end_with returns before it calls the wait
// callback and neither a sample nor a frame is counted.
TEST(GpuTimes, EndWithoutAStartDoesNothing) {
    GpuTimes times;
    int waits = 0;
    FakeClock clock;
    times.end_with([&] { ++waits; }, std::ref(clock));
    EXPECT_EQ(waits, 0);
    EXPECT_TRUE(times.samples.empty());
    EXPECT_EQ(times.frames, 0u);
}

TEST(GpuTimes, LogsAveragesEvery48Frames) {
    testing::LogCapture logs("vindle_render_gpu::gpu_times");
    GpuTimes times;
    FakeClock clock{Clock::time_point{}, {}};
    for (int f = 0; f < 96; ++f) {
        times.started = clock.t;
        // end_with reads the clock twice, before and after the wait callback. The first reading
        // lands 2 ms after the start and the second 5 ms after that, so each frame uses up exactly
        // two steps.
        clock.steps.push_back(milliseconds(2));  // drawing
        clock.steps.push_back(milliseconds(5));  // the GPU wait
        times.end_with([] {}, std::ref(clock));
        // Index 46 is the 47th frame, the last one before the first line is due.
        if (f == 46) {
            EXPECT_TRUE(logs.take().empty());
        }
    }
    EXPECT_EQ(
        logs.take(),
        (std::vector<std::string>{
            "info Per frame drawn, over 48 frames: 2.000 ms drawing, then 5.000 ms on the GPU after it",
            "info Per frame drawn, over 48 frames: 2.000 ms drawing, then 5.000 ms on the GPU after it"}));
    // 96 frames are two full windows of 48, so the running totals have just been reset. The
    // samples are kept across log lines and leave only through take_samples.
    EXPECT_EQ(times.frames, 0u);
    EXPECT_EQ(times.drawing_secs, 0.0);
    ASSERT_EQ(times.samples.size(), 96u);
    // Samples are in milliseconds, while drawing_secs and gpu_secs are in seconds.
    EXPECT_FLOAT_EQ(times.samples[0], 5.0f);
    EXPECT_FALSE(times.started);
    auto taken = times.take_samples();
    EXPECT_EQ(taken.size(), 96u);
    EXPECT_TRUE(times.samples.empty());
}

// The cap limits only the sample list. With the list already full, a 3 ms wait still adds one
// frame and 0.003 to gpu_secs, so the averages stay right.
TEST(GpuTimes, SamplesStopAt16384ButStillCount) {
    GpuTimes times;
    times.samples.assign(GpuTimes::MAX_SAMPLES, 1.0f);
    FakeClock clock{Clock::time_point{}, {milliseconds(0), milliseconds(3)}};
    times.started = clock.t;
    times.end_with([] {}, std::ref(clock));
    EXPECT_EQ(times.samples.size(), GpuTimes::MAX_SAMPLES);
    EXPECT_EQ(times.frames, 1u);
    EXPECT_NEAR(times.gpu_secs, 0.003, 1e-9);
}

TEST(GpuTimes, AClockGoingBackCountsNothing) {
    GpuTimes times;
    // The start is at 100 ms and the first reading at 90 ms. The drawing time of -10 ms is clamped
    // to zero rather than subtracted from the total.
    FakeClock clock{Clock::time_point{} + milliseconds(100), {-milliseconds(10), milliseconds(0)}};
    times.started = clock.t;
    times.end_with([] {}, std::ref(clock));
    EXPECT_EQ(times.drawing_secs, 0.0);
    EXPECT_FLOAT_EQ(times.samples.at(0), 0.0f);
}

// Builds a pass from a begin and end time in seconds; nullopt makes an untimed pass, which can
// still hold timed children.
ProfiledPass pass(std::string label, std::optional<std::pair<double, double>> t,
                  std::vector<ProfiledPass> nested = {}) {
    return {std::move(label), t, std::move(nested)};
}

TEST(GpuPasses, SwitchIsPresence) {
    EXPECT_FALSE(GpuPasses::on_for(std::nullopt));
    EXPECT_TRUE(GpuPasses::on_for(""));
    // The value is not interpreted, so even "0" turns the passes on.
    EXPECT_TRUE(GpuPasses::on_for("0"));
}

TEST(GpuPasses, SeriesLineUpAcrossFrames) {
    GpuPasses p;
    // Frame 1: a timed pass with a nested one, and an untimed pass with a timed child.
    p.add({pass("frame", std::pair{1.0, 1.004}, {pass("shapes", std::pair{1.001, 1.002})}),
           pass("untimed", std::nullopt, {pass("child", std::pair{2.0, 2.001})})});
    // An untimed pass gets no series of its own, but its label stays in the path of its child. A
    // parent comes before its children, and gpu/all closes the first frame.
    ASSERT_EQ(p.series.size(), 4u);
    EXPECT_EQ(p.series[0].name, "gpu/frame");
    EXPECT_EQ(p.series[1].name, "gpu/frame/shapes");
    EXPECT_EQ(p.series[2].name, "gpu/untimed/child");
    EXPECT_EQ(p.series[3].name, "gpu/all");
    EXPECT_NEAR(p.series[3].samples[0], 4.0, 1e-3) << "only timed top-level passes span the frame";
    // Frame 2: the same path twice sums, and a new pass joins.
    p.add({pass("frame", std::pair{0.0, 0.001}), pass("frame", std::pair{0.002, 0.004})});
    // Two runs of 1 ms and 2 ms sum to 3 ms in one sample, and calls goes from 1 to 3.
    EXPECT_NEAR(p.series[0].samples[1], 3.0, 1e-3);
    EXPECT_EQ(p.series[0].calls, 3u);
    EXPECT_EQ(p.series[1].samples[1], 0.0f) << "a pass that did not run gets a zero sample";
    // gpu/all runs from the earliest start to the latest end, here 0 to 4 ms, so it includes the 1
    // ms gap that the 3 ms sum leaves out.
    EXPECT_NEAR(p.series[3].samples[1], 4.0, 1e-3);
    // Frames 3 and 4: nothing timed; then a new pass in the fourth frame.
    p.add({pass("untimed", std::nullopt)});
    EXPECT_EQ(p.series[3].samples[2], 0.0f) << "no top-level time: gpu/all is 0";
    p.add({pass("late", std::pair{0.0, 0.002})});
    ASSERT_EQ(p.series.size(), 5u);
    // A series that first appears in frame 4 is filled with three zeros, so index n means the same
    // frame in every series. It is appended, which keeps earlier indices valid.
    EXPECT_EQ(p.series[4].samples, (std::vector<float>{0, 0, 0, 2.0f}));
    for (const auto& s : p.series) EXPECT_EQ(s.samples.size(), 4u) << s.name;

    auto records = p.take();
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[3].name, "all");
    EXPECT_EQ(records[3].group, "gpu");
    EXPECT_EQ(records[0].name, "frame");
    EXPECT_EQ(records[0].calls, 3u);
    EXPECT_EQ(p.frames, 0u);
    // Taking the records empties the samples but keeps the series, so an empty frame afterwards
    // still adds one zero to each known path.
    for (const auto& s : p.series) EXPECT_TRUE(s.samples.empty());
    p.add({});
    for (const auto& s : p.series) EXPECT_EQ(s.samples, (std::vector<float>{0.0f})) << s.name;
}

TEST_F(GpuProfilerTest, PassProfilerYieldsTheTreeOfAFrame) {
    PassProfiler profiler(d->device, d->queue, true);
    // Asking for the profiler is not enough: it stays disabled where the device can't write
    // timestamps inside encoders.
    if (!profiler.enabled()) GTEST_SKIP() << "no timestamps inside encoders here";
    auto enc = d->device.create_command_encoder();
    auto frame = profiler.begin_scope(enc, "frame");
    auto a = profiler.begin_scope(enc, "a");
    enc.clear_buffer(d->device.create_buffer({.size = 1024, .usage = vgpu::BUFFER_COPY_DST}), 0,
                     std::nullopt);
    profiler.end_scope(enc, a);
    // Opened after a has ended but while frame is still open, so b becomes a sibling of a and not
    // its child.
    auto b = profiler.begin_scope(enc, "b");
    profiler.end_scope(enc, b);
    profiler.end_scope(enc, frame);
    // Resolving records into the encoder, so it has to come after the last scope ends and before
    // finish.
    profiler.resolve(enc);
    d->queue.submit(enc.finish());
    profiler.end_frame();
    d->device.poll(true);
    auto tree = profiler.finished_frame();
    ASSERT_TRUE(tree);
    ASSERT_EQ(tree->size(), 1u);
    const auto& top = (*tree)[0];
    EXPECT_EQ(top.label, "frame");
    ASSERT_EQ(top.nested.size(), 2u);
    EXPECT_EQ(top.nested[0].label, "a");
    EXPECT_EQ(top.nested[1].label, "b");
    ASSERT_TRUE(top.time);
    ASSERT_TRUE(top.nested[0].time);
    EXPECT_LE(top.time->first, top.nested[0].time->first);
    EXPECT_LE(top.nested[0].time->second, top.time->second);
    EXPECT_FALSE(profiler.finished_frame()) << "each frame is yielded once";
    GpuPasses passes;
    passes.add(*tree);
    // The four are gpu/frame, its children a and b, and gpu/all. As untimed passes get no series,
    // this count also shows that b was timed.
    EXPECT_EQ(passes.series.size(), 4u);
}

// Callers need no branch for a disabled profiler: the same sequence of calls runs through and
// simply yields no frame.
TEST_F(GpuProfilerTest, PassProfilerOffGivesNothing) {
    PassProfiler profiler(d->device, d->queue, false);
    auto enc = d->device.create_command_encoder();
    profiler.end_scope(enc, profiler.begin_scope(enc, "frame"));
    profiler.resolve(enc);
    d->queue.submit(enc.finish());
    profiler.end_frame();
    EXPECT_FALSE(profiler.finished_frame());
}

}  // namespace
}  // namespace vindle::render::gpu
