// The GPU renderer's memory policy: limits by budget source, the texture share
// and its pools, releasing kept memory, and the reports.

#include <gtest/gtest.h>

#include "render/gpu/backend/render_backend.hpp"
#include "render/gpu/tests/device_fixture.hpp"

namespace vindle::render::gpu {
namespace {

// Checks the renderer's memory budget at two levels: first the pure rules, fed with hand-built
// budgets in tables, then a live 32 x 32 backend whose core is changed step by step. In the live
// tests a source or a system memory size goes in, and pool limits, the memory ceiling and the
// counters come out. State carries over from line to line in those tests, so their steps cannot be
// reordered. Two of them skip when the environment forces a budget, since that would replace the
// limits they expect.
constexpr uint64_t BUDGET_MIB = 1ull << 20, GIB = 1ull << 30;

// The order of precedence shows in the rows. An override beats everything: 512 MiB wins over a
// driver's 6 GiB and a shortage at 1 GiB. Otherwise the source's figure counts, raised by growth
// (6 GiB grown to 7), and a point where memory ran out lowers it: 5 GiB beats 7, while 3 GiB
// leaves a frontend's 2 GiB alone. With no source, no shortage and no override there is no limit
// at all, which is nullopt and not zero.
TEST(GpuBudgetRules, LimitBySource) {
    struct Case {
        GpuBudget budget;
        std::optional<uint64_t> override_bytes;
        std::optional<uint64_t> want;
    };
    auto b = [](BudgetSource s, uint64_t grown = 0, std::optional<uint64_t> ran_out = std::nullopt) {
        GpuBudget g;
        g.source = s;
        g.grown = grown;
        g.ran_out_at = ran_out;
        return g;
    };
    for (const Case& c : std::initializer_list<Case>{
             {b(BudgetSource::unknown()), std::nullopt, std::nullopt},
             {b(BudgetSource::unknown(), 0, 3 * GIB), std::nullopt, 3 * GIB},
             {b(BudgetSource::system(4 * GIB)), std::nullopt, 4 * GIB},
             {b(BudgetSource::driver(6 * GIB), 7 * GIB), std::nullopt, 7 * GIB},
             {b(BudgetSource::driver(6 * GIB), 7 * GIB, 5 * GIB), std::nullopt, 5 * GIB},
             {b(BudgetSource::frontend(2 * GIB), 0, 3 * GIB), std::nullopt, 2 * GIB},
             {b(BudgetSource::unknown()), 512 * BUDGET_MIB, 512 * BUDGET_MIB},
             {b(BudgetSource::driver(6 * GIB), 0, 1 * GIB), 512 * BUDGET_MIB, 512 * BUDGET_MIB},
         })
        EXPECT_EQ(budget_limit(c.budget, c.override_bytes), c.want) << c.budget.debug();
}

// Without a driver figure the share follows system memory and stays between 256 MiB and 2 GiB
// here, even for a size of 0. A driver's budget gives a quarter of itself, 12 GiB giving 3, but
// not less than the system share (4 GiB still gives 2) and no more than 8 GiB in the 40 GiB row.
// The switch turns this off with "0"; "off" and "false" leave it on.
TEST(GpuBudgetRules, TextureShares) {
    struct Case {
        uint64_t memory;
        BudgetSource source;
        std::optional<std::string_view> share_switch;
        uint64_t want;
    };
    for (const Case& c : std::initializer_list<Case>{
             {1 * GIB, BudgetSource::unknown(), std::nullopt, 256 * BUDGET_MIB},
             {16 * GIB, BudgetSource::unknown(), std::nullopt, 2 * GIB},
             {64 * GIB, BudgetSource::unknown(), std::nullopt, 2 * GIB},
             {0, BudgetSource::unknown(), std::nullopt, 256 * BUDGET_MIB},
             {16 * GIB, BudgetSource::driver(12 * GIB), std::nullopt, 3 * GIB},
             {16 * GIB, BudgetSource::driver(40 * GIB), std::nullopt, 8 * GIB},
             {16 * GIB, BudgetSource::driver(4 * GIB), std::nullopt, 2 * GIB},
             {16 * GIB, BudgetSource::driver(12 * GIB), "0", 2 * GIB},
             {16 * GIB, BudgetSource::driver(12 * GIB), "off", 3 * GIB},
             {16 * GIB, BudgetSource::driver(12 * GIB), "false", 3 * GIB},
             {16 * GIB, BudgetSource::system(12 * GIB), std::nullopt, 2 * GIB},
         }) {
        GpuBudget g;
        g.source = c.source;
        EXPECT_EQ(texture_share(c.memory, g, c.share_switch), c.want) << c.memory << " " << c.source.debug();
    }
}

class GpuBudgetTest : public testing::GpuDeviceTest {
protected:
    std::unique_ptr<GpuRenderBackend<PictureTarget>> make_gpu() {
        return std::make_unique<GpuRenderBackend<PictureTarget>>(d, PictureTarget(d->device, 32, 32),
                                                                 ViewportDimensions{32, 32, 1.0});
    }
};

TEST_F(GpuBudgetTest, SystemMemorySizesPoolsAndLimit) {
    if (std::getenv("VINDLE_GPU_BUDGET_MB")) GTEST_SKIP() << "the budget is forced";
    auto gpu = make_gpu();
    auto& core = gpu->core();
    // lavapipe is no discrete GPU: the source starts unknown, with no limit.
    EXPECT_EQ(core.budget.source.kind, BudgetSource::Kind::Unknown);
    EXPECT_EQ(d->memory.ceiling(), UINT64_MAX);
    EXPECT_EQ(core.layer_pool.byte_limit(), 128 * BUDGET_MIB);
    EXPECT_EQ(core.offscreen_pool.byte_limit(), 64 * BUDGET_MIB);
    EXPECT_EQ(core.atlas_pool.byte_limit(), 48 * BUDGET_MIB);
    // The pools follow texture_memory: at 2 GiB the layer pool gets an eighth and the offscreen
    // pool a sixteenth, while the atlas pool stays at 48 MiB. At 1 GiB of system memory the share
    // is 256 MiB, so the same fractions give 32 and 16, and the atlas pool shrinks to 16 as well.
    core.set_system_memory(16 * GIB);
    EXPECT_EQ(core.texture_memory, 2 * GIB);
    EXPECT_EQ(core.layer_pool.byte_limit(), 256 * BUDGET_MIB);
    EXPECT_EQ(core.offscreen_pool.byte_limit(), 128 * BUDGET_MIB);
    EXPECT_EQ(core.atlas_pool.byte_limit(), 48 * BUDGET_MIB);
    EXPECT_EQ(core.budget.source, BudgetSource::system(4 * GIB));
    EXPECT_EQ(d->memory.ceiling(), 4 * GIB);
    core.set_system_memory(1 * GIB);
    EXPECT_EQ(core.layer_pool.byte_limit(), 32 * BUDGET_MIB);
    EXPECT_EQ(core.offscreen_pool.byte_limit(), 16 * BUDGET_MIB);
    EXPECT_EQ(core.atlas_pool.byte_limit(), 16 * BUDGET_MIB);
    // A frontend's figure stays.
    core.budget.source = BudgetSource::frontend(3 * GIB);
    core.budget.ran_out_at = 2 * GIB;
    // Writing to the budget's fields changes nothing by itself; apply_budget carries the result to
    // the ceiling, here the lower of 3 and 2 GiB.
    core.apply_budget();
    EXPECT_EQ(d->memory.ceiling(), 2 * GIB);
    core.set_system_memory(16 * GIB);
    EXPECT_EQ(core.budget.source, BudgetSource::frontend(3 * GIB));
    EXPECT_EQ(core.budget.ran_out_at, 2 * GIB);
    EXPECT_EQ(d->memory.ceiling(), 2 * GIB);
    EXPECT_FALSE(gpu->memory_saving().first);
    EXPECT_GT(system_memory_bytes(), 0u);
}

TEST_F(GpuBudgetTest, ReleasingKeptMemory) {
    auto gpu = make_gpu();
    auto& core = gpu->core();
    core.release_unused_memory();  // nothing kept: nothing happens
    {
        // The texture goes back to the pool when this scope ends. Its bytes then count as Pooled,
        // which gives the second release something to free.
        auto t = core.layer_pool.get_texture(*d, {64, 64, 1}, vgpu::TEXTURE_RENDER_ATTACHMENT,
                                             vgpu::TextureFormat::Rgba8Unorm, 1);
        ASSERT_TRUE(t);
    }
    EXPECT_GT(d->memory.bytes(MemoryKind::Pooled), 0u);
    core.release_unused_memory();
    EXPECT_EQ(d->memory.bytes(MemoryKind::Pooled), 0u);
}

TEST_F(GpuBudgetTest, ReportsTakeTheirCounters) {
    auto gpu = make_gpu();
    std::vector<uint8_t> px(8 * 8 * 4, 1);
    ASSERT_TRUE(gpu->register_bitmap(Bitmap(8, 8, BitmapFormat::Rgba, px)));
    gpu->submit_frame(Color{0, 0, 0, 255}, CommandList{}, {});
    auto first = gpu->take_perf_report();
    ASSERT_TRUE(first);
    ASSERT_EQ(first->memory.size(), 5u);
    EXPECT_EQ(first->memory[0].first, "bitmaps");
    EXPECT_EQ(first->memory[4].first, "context3d");
    // The 8 x 8 bitmap is 8 * 8 * 4 = 256 bytes. The bound is a minimum because the frame may
    // upload more than the bitmap.
    EXPECT_GE(first->uploaded, 256u);
    uint64_t sum = 0;
    for (const auto& [name, bytes] : first->memory) sum += bytes;
    EXPECT_EQ(first->counted, sum);
    auto second = gpu->take_perf_report();
    ASSERT_TRUE(second);
    // Taking a report resets its counters, so with no frame in between nothing is uploaded or
    // built. The memory list describes the present state and keeps its five entries.
    EXPECT_EQ(second->uploaded, 0u);
    EXPECT_EQ(second->pipelines, 0u);
    EXPECT_TRUE(second->gpu_ms.empty());
    EXPECT_EQ(second->memory.size(), 5u);
    EXPECT_GE(gpu->core().device_memory_in_use(), d->memory.total());
    // The first take empties the statistics, and the second must then equal a default value.
    gpu->take_redraw_stats();
    EXPECT_EQ(gpu->take_redraw_stats(), RedrawStats{});
}

// The budget is checked every 48 frames, or at once when the counted memory
// grew by more than an eighth of the limit since the last check.
TEST_F(GpuBudgetTest, ChecksEvery48FramesOrOnGrowth) {
    if (std::getenv("VINDLE_GPU_BUDGET_MB")) GTEST_SKIP() << "the budget is forced";
    auto gpu = make_gpu();
    auto& core = gpu->core();
    core.budget.source = BudgetSource::frontend(800 * BUDGET_MIB);
    core.apply_budget();
    const auto limit = budget_limit(core.budget, std::nullopt);
    ASSERT_TRUE(limit);
    // Earlier work may have left the frame counter anywhere. Calling until it reads 0 puts the
    // test just after a check, so 47 quiet frames follow and the 48th checks.
    core.check_budget(0);
    while (core.frames_since_budget_check != 0) core.check_budget(0);
    for (int i = 1; i < 48; ++i) EXPECT_FALSE(core.check_budget(0)) << i;
    EXPECT_TRUE(core.check_budget(4096));
    EXPECT_EQ(core.budget_checked_bytes, d->memory.total());
    EXPECT_GE(d->memory.uncounted(), 0u);
    // The counter is changed directly, which simulates growth without allocating. With a limit of
    // 800 MiB the step is 100 MiB: exactly that much does not trigger a check, one byte more does.
    auto& grown = d->memory.counts()->bytes[size_t(MemoryKind::Buffers)];
    grown.fetch_add(*limit / 8);
    EXPECT_FALSE(core.check_budget(0)) << "an eighth exactly is not more";
    grown.fetch_add(1);
    EXPECT_TRUE(core.check_budget(0));
    EXPECT_EQ(core.frames_since_budget_check, 0u);
    // Takes back exactly what was added, so that the count matches the real buffers again.
    // Shrinking does not cause an early check.
    grown.fetch_sub(*limit / 8 + 1);
    EXPECT_FALSE(core.check_budget(0));
}

}  // namespace
}  // namespace vindle::render::gpu
