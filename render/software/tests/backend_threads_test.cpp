// Thread lifetimes: no frame thread may run while the process exits. A thread
// that starts (or logs for the first time) after `main` returned meets
// destroyed loggers; under the sanitizers the crash report then waits for the
// loader lock that the exiting thread holds, and the run never ends.

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <spdlog/spdlog.h>

#include "render/software/engine.hpp"
#include "render/software/pool.hpp"
#include "render/software/tests/backend_support.hpp"

namespace vindle::render_software::test {
namespace {

// The names of this process's threads called `name`.
size_t threads_named(const std::string& name) {
    size_t n = 0;
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr) return 0;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string line;
        std::getline(comm, line);
        n += line == name;
    }
    closedir(dir);
    return n;
}

// The count of threads called `name` once it is `expected`, or the last count
// after ten seconds. A joined thread has ended its own work, but the kernel
// lists it among the process's tasks until it has finished leaving, a moment
// later (longer on a busy machine).
size_t threads_named_once_gone(const std::string& name, size_t expected) {
    size_t n = threads_named(name);
    for (int i = 0; i < 1000 && n != expected; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        n = threads_named(name);
    }
    return n;
}

TEST(BackendThreads, RasterThreadEndsWithItsBackend) {
    const size_t before = threads_named("software-raster");
    for (int round = 0; round < 3; ++round) {
        {
            SoftwareRenderBackend b({64, 48, 1.0}, options(true, true, 2));
            Styles styles;
            auto red = fill_shape(b, styles, swf::Color{255, 0, 0, 255}, rect_path(0, 0, 16, 8));
            CommandList c;
            add_shape(c, red, at(8, 8));
            b.submit_frame(Color{0, 0, 0, 255}, std::move(c), {});
            // No wait: the backend goes away with the frame possibly in flight.
        }
        EXPECT_EQ(threads_named_once_gone("software-raster", before), before) << "round " << round;
    }
    // A raster thread that ended by itself (as if it had died) is joined when
    // the backend starts another.
    {
        SoftwareRenderBackend b({32, 32, 1.0}, options(true, true, 1));
        b.end_worker_for_test();
        b.submit_frame(Color{0, 0, 0, 255}, CommandList(), {});
        frame_pixels(b);
        EXPECT_EQ(threads_named("software-raster"), before + 1);
    }
    EXPECT_EQ(threads_named_once_gone("software-raster", before), before);
}

TEST(BackendThreads, FrameThreadStartTouchesNoLogger) {
    // The scheduling line comes from the starting thread; the frame thread's
    // own start-up must not create (or use) a logger.
    const std::string target = "vindle_render_software::engine";
    spdlog::drop(target);
    std::thread t([] { qos::raise_frame_thread(); });
    t.join();
    EXPECT_EQ(spdlog::get(target), nullptr);
    qos::log_once();
    qos::log_once();
}

TEST(BackendThreads, BandThreadsAreReadyOnceStarted) {
    // Drawing a large frame in bands starts band threads; each has finished its
    // start-up (and is named) by the time the frame is drawn.
    SoftwareRenderBackend b({640, 480, 1.0}, options(false, false, 3));
    Styles styles;
    auto disc = fill_shape(b, styles, swf::Color{20, 160, 60, 255}, circle(0, 0, 120));
    CommandList c;
    add_shape(c, disc, at(200, 150));
    b.submit_frame(Color{255, 255, 255, 255}, std::move(c), {});
    const uint64_t started = band_threads_started();
    EXPECT_GE(started, 2u);
    size_t named = 0;
    for (uint64_t i = 1; i <= started; ++i) named += threads_named("raster-band-" + std::to_string(i));
    EXPECT_EQ(named, started);
}

TEST(BackendThreads, BandThreadsFollowTheFramesPixels) {
    // A frame drawn in bands wakes a thread for each 64 K pixels at most, the
    // drawing thread among them, and at least one band thread: a small frame
    // leaves most of eight threads asleep, a larger one takes more. The pool's
    // threads stay for the process, so the frames go from small to large.
    const struct {
        uint32_t width, height;
        uint64_t started;
    } cases[] = {{320, 240, 1}, {480, 400, 2}, {640, 480, 4}};
    const uint64_t before = band_threads_started();
    if (before >= 4) GTEST_SKIP() << "earlier tests in this process started the band threads already";
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        SoftwareRenderBackend b({c.width, c.height, 1.0}, options(false, false, 8));
        Styles styles;
        auto disc = fill_shape(b, styles, swf::Color{20, 160, 60, 255}, circle(0, 0, 100));
        CommandList list;
        add_shape(list, disc, at(float(c.width) / 2, float(c.height) / 2));
        b.submit_frame(Color{255, 255, 255, 255}, std::move(list), {});
        frame_pixels(b);
        EXPECT_EQ(band_threads_started(), std::max(before, c.started));
    }
}

}  // namespace
}  // namespace vindle::render_software::test
