// Pipeline warm-up, the background cache save, and the settings a replacement
// device keeps.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "render/gpu/device/gpu_jobs.hpp"
#include "render/gpu/device/info.hpp"
#include "render/gpu/filters/filters.hpp"
#include "render/gpu/pipelines/pipeline_cache.hpp"
#include "render/gpu/pipelines/pipelines.hpp"
#include "render/gpu/pipelines/warm_up.hpp"
#include "render/gpu/tests/device_fixture.hpp"
#include "render/gpu/tests/log_capture.hpp"

namespace vindle::render::gpu {
namespace {

using vgpu::TextureFormat;
namespace fs = std::filesystem;

// Checks the work that makes pipelines ahead of their first use: how many threads it takes, which
// variants and targets it covers, and what it leaves behind when it ends or is cancelled. The
// first cases are plain tables without a device. The device cases start a warm-up or a cache save
// on other threads, then wait with a time limit before they look at the results. The last ones
// check what a second device takes over from the first and that the GPU report lists the warm-up's
// jobs.
TEST(GpuWarmUp, Workers) {
    // Half the processors, held between 1 and 4: 5 gives 2 and 64 gives 4. An unknown count or 0
    // still gives one worker, so the warm-up can always move on.
    const std::pair<std::optional<long>, uint32_t> cases[] = {
        {1, 1}, {2, 1}, {3, 1}, {4, 2}, {5, 2}, {6, 3}, {7, 3}, {8, 4}, {64, 4}, {std::nullopt, 1}, {0, 1}};
    for (auto [cpus, workers] : cases) EXPECT_EQ(warm_up_workers(cpus), workers) << cpus.value_or(-1);
}

TEST(GpuWarmUp, EveryVariantOnQualcommOrBySwitch) {
    // `sw` is the text of the switch, with nullopt for one that is not set. `why` is the reason to
    // report, and in these rows it is present exactly when `on` is true.
    struct Row {
        uint32_t vendor;
        const char* name;
        std::optional<std::string> sw;
        bool on;
        std::optional<std::string> why;
    };
    // The hardware is looked at before the switch: a matching vendor id stays on even with "0",
    // and keeps its own reason. The name can match as well, in capitals and with another vendor's
    // id. For other hardware the switch decides, and leaving it unset means off.
    const Row rows[] = {
        {0x5143, "Some GPU", std::nullopt, true, "Qualcomm GPU"},
        {1297040209, "Some GPU", std::nullopt, true, "Qualcomm GPU"},
        {0x10de, "Turnip ADRENO 740", std::nullopt, true, "Qualcomm GPU"},
        {0x5143, "Some GPU", "0", true, "Qualcomm GPU"},
        {0x10de, "GeForce", "1", true, "VINDLE_WARM_UP_ALL"},
        {0x10de, "GeForce", "", true, "VINDLE_WARM_UP_ALL"},
        {0x10de, "GeForce", "0", false, std::nullopt},
        {0x10de, "GeForce", std::nullopt, false, std::nullopt},
    };
    for (const auto& r : rows) {
        auto [on, why] = warm_up_all_for(r.vendor, r.name, r.sw);
        EXPECT_EQ(on, r.on) << r.name;
        EXPECT_EQ(why, r.why) << r.name;
    }
}

TEST(GpuWarmUp, Targets) {
    const auto RGBA = TextureFormat::Rgba8Unorm, BGRA = TextureFormat::Bgra8Unorm;
    // The first pair of sample counts fills the first list and the second pair fills the second.
    // With equal pairs the second list has nothing left to add.
    auto one = warm_up_targets(4, 4, 4, 4, RGBA, false);
    EXPECT_EQ(one.first, (std::vector<WarmUpTarget>{{4, RGBA}}));
    EXPECT_TRUE(one.second.empty()) << "Medium's targets equal High's";
    // A surface format other than RGBA doubles the targets, since RGBA is made too. The final
    // `true` adds RGBA at one sample, to the first list only.
    auto two = warm_up_targets(8, 8, 4, 4, BGRA, true);
    EXPECT_EQ(two.first, (std::vector<WarmUpTarget>{{8, BGRA}, {8, RGBA}, {1, RGBA}}));
    EXPECT_EQ(two.second, (std::vector<WarmUpTarget>{{4, BGRA}, {4, RGBA}}));
    // All the requests here come to one sample in RGBA, and duplicates are merged into a single
    // target.
    auto merged = warm_up_targets(1, 1, 1, 1, RGBA, true);
    EXPECT_EQ(merged.first, (std::vector<WarmUpTarget>{{1, RGBA}}));
}

class GpuWarmUpDevice : public testing::GpuDeviceTest {
protected:
    void SetUp() override {
        GpuDeviceTest::SetUp();
        // The process id and the test's name keep parallel runs and the tests of this class out of
        // each other's folders. The folder is removed first in case an earlier process with the
        // same id left one.
        dir = fs::temp_directory_path() / ("vindle-warmup-test-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
    }
    void TearDown() override {
        GpuDeviceTest::TearDown();
        fs::remove_all(dir);
    }
    size_t files() {
        size_t n = 0;
        // The folder may never have been created, and iterating over a missing path would throw,
        // so that case counts as no files.
        if (fs::exists(dir))
            for (auto& e : fs::directory_iterator(dir)) n += e.is_regular_file();
        return n;
    }
    fs::path dir;
};

TEST_F(GpuWarmUpDevice, MakesTheUsualPipelinesAndSavesTheCache) {
    testing::LogCapture logs("vindle_render_gpu::warm_up");
    // The folder has to be set before the warm-up starts, because the warm-up loads the cache from
    // it.
    d->set_pipeline_cache_dir(dir.string());
    auto warm = warm_up_pipelines(d, TextureFormat::Bgra8Unorm);
    EXPECT_TRUE(warm.work());
    ASSERT_TRUE(warm.wait_finished(std::chrono::minutes(5)));
    EXPECT_TRUE(warm.ready());
    // lavapipe: High and Medium multisample 4x for both formats, so one list of two targets.
    auto p = d->pipelines(4, TextureFormat::Bgra8Unorm);
    auto q = d->pipelines(4, TextureFormat::Rgba8Unorm);
    // Five variants of each recipe are expected: one without a stencil and one for each of the
    // four mask states. That is also the five pipelines of a shape job.
    for (auto& r : {p->color, p->gradient, p->bitmaps[0], p->lines, p->alpha_mask, q->color, q->alpha_mask}) {
        EXPECT_TRUE(r->made(std::nullopt)) << r->label;
        for (auto m : {MaskState::NoMask, MaskState::DrawMaskStencil, MaskState::DrawMaskedContent,
                       MaskState::ClearMaskStencil})
            EXPECT_TRUE(r->made(m)) << r->label;
    }
    EXPECT_FALSE(p->bitmaps[1]->made(std::nullopt)) << "other blends only when every variant is made";
    auto jobs = warm.jobs();
    // Ten shape jobs of five pipelines, then the five filter pipelines at one sample
    // (lavapipe computes blurs: the compute blur and composite too).
    ASSERT_EQ(jobs.size(), 15u);
    std::vector<std::string> filter_jobs;
    // The sample count can tell the two kinds of job apart because the shape targets are all 4x on
    // this device. Two formats times five recipes give the ten shape jobs, 50 pipelines in all,
    // and the filters add five.
    for (auto& j : jobs) {
        if (j.target.sample_count == 1) {
            filter_jobs.push_back(j.label);
            EXPECT_EQ(j.pipelines, 1u) << j.label;
        } else {
            EXPECT_EQ(j.pipelines, 5u) << j.label;
        }
    }
    // Sorted because the jobs may run on several workers, so the order in which they are listed is
    // not fixed.
    std::sort(filter_jobs.begin(), filter_jobs.end());
    EXPECT_EQ(filter_jobs, (std::vector<std::string>{"Blur filter", "Color matrix filter", "Compute blur",
                                                     "Compute composite", "Glow filter"}));
    auto& filters = d->filters();
    EXPECT_TRUE(filters.blur.pipeline_made(1));
    EXPECT_TRUE(filters.blur.compute->pipeline_made());
    EXPECT_TRUE(filters.blur.compute->composite_pipeline_made());
    EXPECT_TRUE(filters.glow.pipelines.made(1));
    EXPECT_TRUE(filters.color_matrix.pipelines.made(1));
    // These two checks guard the other side: the warm-up must not spend time on pipelines outside
    // its list.
    EXPECT_FALSE(filters.bevel.pipelines.made(1)) << "bevels are made on first use";
    EXPECT_FALSE(filters.blur.pipeline_made(4));
    bool said = false;
    for (auto& l : logs.take()) said |= l.starts_with("info Made the pipelines ahead of time on ");
    EXPECT_TRUE(said);
    // The warm-up loaded the cache file and saved it at its end: lavapipe's cache
    // data is only its 32-byte header, which never grows, so nothing is written,
    // but the save took the count of pipelines made.
    ASSERT_TRUE(d->pipeline_cache());
    EXPECT_FALSE(d->pipeline_cache_may_have_grown());
    EXPECT_EQ(d->pipeline_cache()->written(), 0u);
    auto lines = describe_warm_up(warm);
    // One heading and then one line for each of the 15 jobs; the first job listed is a 4x one.
    ASSERT_EQ(lines.size(), 16u);
    EXPECT_TRUE(lines[0].starts_with("Warm-up: 15 jobs on ")) << lines[0];
    EXPECT_NE(lines[1].find("for 4x "), std::string::npos) << lines[1];
    EXPECT_TRUE(d->shared->work_log.ages()[size_t(WorkKind::PipelineWarmUp)]) << "pipeline work was noted";
}

TEST_F(GpuWarmUpDevice, CancelledBeforeAnyJob) {
    testing::LogCapture logs("vindle_render_gpu::warm_up");
    d->set_pipeline_cache_dir(dir.string());
    auto hold = std::make_shared<std::atomic<bool>>(true);
    // While `hold` is true the warm-up starts no job, so the cancel is certain to come first. The
    // flag is shared because the warm-up's own thread reads it too.
    auto warm = warm_up_pipelines(d, TextureFormat::Rgba8Unorm, hold);
    EXPECT_EQ(warm.cancel(), 0u);
    // Pausing after the cancel checks that a paused warm-up still comes to its end once it is
    // cancelled, and does not wait to be resumed.
    warm.set_paused(true);
    EXPECT_TRUE(warm.paused());
    hold->store(false);
    ASSERT_TRUE(warm.wait_finished(std::chrono::minutes(1)));
    // Finished and ready are different things: a cancelled warm-up has finished, but it never
    // becomes ready.
    EXPECT_FALSE(warm.ready());
    EXPECT_TRUE(warm.jobs().empty());
    bool said = false;
    for (auto& l : logs.take())
        said |= l.starts_with("info Stopped making the pipelines ahead of time after ");
    EXPECT_TRUE(said);
    EXPECT_EQ(files(), 0u) << "no cache file after a cancelled warm-up";
}

TEST_F(GpuWarmUpDevice, OnePipelineAtATime) {
    bool was = ONE_PIPELINE_AT_A_TIME.exchange(true);
    auto warm = warm_up_pipelines(d, TextureFormat::Rgba8Unorm);
    // Pipelines asked for on this thread meanwhile wait their turn.
    auto p = d->pipelines(1, TextureFormat::Rgba8Unorm);
    EXPECT_TRUE(p->color->get(std::nullopt).valid());
    ASSERT_TRUE(warm.wait_finished(std::chrono::minutes(5)));
    EXPECT_TRUE(warm.ready());
    ONE_PIPELINE_AT_A_TIME.store(was);
}

TEST_F(GpuWarmUpDevice, CacheSavedInTheBackground) {
    d->set_pipeline_cache_dir(dir.string());
    // A save needs a loaded cache, so the same call is refused here and accepted after the load.
    EXPECT_FALSE(d->save_pipeline_cache_in_background()) << "nothing loaded yet";
    ASSERT_TRUE(d->load_pipeline_cache());
    // Making pipelines is what marks the cache as possibly grown, and the save that follows clears
    // that mark.
    d->pipelines(1, TextureFormat::Rgba8Unorm)->color->compile_all();
    EXPECT_TRUE(d->pipeline_cache_may_have_grown());
    ASSERT_TRUE(d->save_pipeline_cache_in_background());
    // Polls for at most about 10 seconds (1000 waits of 10 ms), so a save that never runs fails
    // the check below instead of blocking the test.
    for (int i = 0; i < 1000 && d->pipeline_cache_may_have_grown(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(d->pipeline_cache_may_have_grown()) << "the save took the count of pipelines made";
    // A second wait is needed because the thread takes the pipeline count before it ends, and may
    // still hold its job when the first loop stops.
    for (int i = 0; i < 1000 && running_gpu_jobs() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(running_gpu_jobs(), 0u) << "the save thread held a GPU job while it ran";
    EXPECT_EQ(files(), 0u) << "lavapipe's header-only data never grows";
}

TEST_F(GpuWarmUpDevice, AReplacementDeviceKeepsThePipelineSettings) {
    auto o = vgpu::testing::open_device(instance);
    ASSERT_TRUE(o);
    auto fresh = Descriptors::create(instance, o->adapter, o->device, o->queue);
    // 16 GiB of machine memory. The cast comes before the shift because the value does not fit in
    // 32 bits.
    FrontendFigures figures{uint64_t(16) << 30, std::pair{1920u, 1080u}};
    d->fit_multisampling(figures);
    d->set_pipeline_cache_dir(dir.string());
    d->compiler->background_allowed = true;
    EXPECT_FALSE(fresh->multisampling_fixed());
    // Copies the settings from the old device: the multisampling choice with the figures behind
    // it, the cache folder, and whether compiling in the background is allowed.
    fresh->keep_pipeline_settings_of(*d);
    EXPECT_TRUE(fresh->multisampling_fixed());
    ASSERT_TRUE(fresh->frontend_figures());
    EXPECT_EQ(fresh->frontend_figures()->machine_memory, figures.machine_memory);
    EXPECT_EQ(fresh->pipeline_cache_dir(), dir.string());
    EXPECT_TRUE(fresh->compiler->background_allowed);
    // A folder of its own stays.
    auto o2 = vgpu::testing::open_device(instance);
    // This device chose its folder before taking over the settings, so the folder of `d` must not
    // replace it.
    auto other = Descriptors::create(instance, o2->adapter, o2->device, o2->queue);
    other->set_pipeline_cache_dir("/elsewhere");
    other->keep_pipeline_settings_of(*d);
    EXPECT_EQ(other->pipeline_cache_dir(), "/elsewhere");
    // Submits an empty command buffer on each extra device and waits for it, so both queues have
    // nothing left to do when the devices go.
    for (auto* x : {fresh.get(), other.get()}) {
        x->queue.submit(x->device.create_command_encoder().finish());
        x->device.poll(true);
    }
}

}  // namespace
}  // namespace vindle::render::gpu

namespace vindle::render::gpu {
namespace {

// The GPU report ends with the pipelines the warm-up made, and their times.
TEST(GpuInfo, ListsTheWarmUp) {
    // Comes before the report so that it describes the software driver, whose job count is known,
    // and not whatever GPU the machine has.
    vgpu::testing::pin_lavapipe();
    auto text = describe_gpu(vgpu::BACKEND_VULKAN);
    if (!text) GTEST_SKIP() << text.error();
    // The figures match the warm-up test above: 15 jobs, of which the shape jobs make 5 pipelines
    // each. The report must therefore wait for the warm-up before it is written.
    EXPECT_NE(text->find("\nWarm-up: 15 jobs on "), std::string::npos) << *text;
    EXPECT_NE(text->find(": 5 pipelines in "), std::string::npos) << *text;
}

}  // namespace
}  // namespace vindle::render::gpu
