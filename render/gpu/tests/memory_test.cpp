// Memory counts and the budget.

#include <gtest/gtest.h>

#include "gpu/tests/testing.hpp"
#include "render/gpu/device/memory.hpp"

namespace vindle::render::gpu {
namespace {

constexpr uint64_t MIB = 1u << 20;

// A ticket counts its bytes under its kind until it goes. A moved-from ticket counts nothing, so
// moving a leaves the total at 140, and assigning to b also gives back the 40 bytes of geometry it
// held.
TEST(GpuMemory, TicketsCountWhileTheyLive) {
    MemoryCount count;
    {
        CountedMemory a(count, 100, MemoryKind::Bitmaps);
        CountedMemory b(count, 40, MemoryKind::Geometry);
        EXPECT_EQ(count.bytes(MemoryKind::Bitmaps), 100u);
        EXPECT_EQ(count.total(), 140u);
        CountedMemory moved = std::move(a);
        EXPECT_EQ(count.total(), 140u);
        b = CountedMemory(count, 7, MemoryKind::Context3D);
        EXPECT_EQ(count.bytes(MemoryKind::Geometry), 0u);
        EXPECT_EQ(count.bytes(MemoryKind::Context3D), 7u);
    }
    EXPECT_EQ(count.total(), 0u);
    EXPECT_EQ(count.ceiling(), UINT64_MAX);
    EXPECT_EQ(count.debug(),
              "Counts { bytes: [0, 0, 0, 0, 0], ceiling: 18446744073709551615, uncounted: 0, released: 0, "
              "freed: 0 }");
    EXPECT_EQ(report_name(MemoryKind::Context3D), "context3d");
}

TEST(GpuMemory, FreedRisesOnlyAndNeverPastWhatWasCaptured) {
    MemoryCount count;
    // Of 100 released bytes 80 are reported freed, so 20 stay pending; the later, lower 50 must
    // not bring the mark down.
    count.add_released(100);
    count.raise_freed(80);
    count.raise_freed(50);  // callbacks in reverse order leave the larger value
    EXPECT_EQ(count.freed(), 80u);
    EXPECT_EQ(count.pending_release(), 20u);
}

TEST(GpuMemory, NoteSubmittedOnTheQueue) {
    vgpu::testing::Messages messages;
    auto instance = vgpu::testing::validated_instance(messages);
    auto o = vgpu::testing::open_device(instance);
    if (!o) GTEST_SKIP() << instance.failure();
    MemoryCount count;
    count.note_submitted(o->queue);  // nothing pending: nothing registered
    // The submission takes the released total as it stands, 4096, so the 1000 bytes added after it
    // are not part of what poll reports as freed.
    count.add_released(4096);
    count.note_submitted(o->queue);
    count.add_released(1000);  // released after the submission: not yet freed
    EXPECT_EQ(count.freed(), 0u);
    o->device.poll(true);
    EXPECT_EQ(count.freed(), 4096u);
    EXPECT_TRUE(messages.take().empty());
}

TEST(GpuBudget, RunningOutCapsAndRelaxes) {
    GpuBudget b{BudgetSource::frontend(512 * MIB)};
    // Running out at 400 MiB (419430400 bytes) sets the cap to nine tenths of that, 377487360.
    EXPECT_TRUE(b.check(48, 400 * MIB, true, std::nullopt));
    EXPECT_EQ(b.ran_out_at, 377487360u);
    // After 900 frames without running out the cap rises by an eighth: 377487360 + 47185920 =
    // 424673280. The frame count then starts over, so 899 more change nothing and one further
    // frame completes the next 900.
    EXPECT_TRUE(b.check(900, 400 * MIB, false, std::nullopt));
    EXPECT_EQ(b.ran_out_at, 424673280u);
    EXPECT_FALSE(b.check(899, 400 * MIB, false, std::nullopt));
    EXPECT_TRUE(b.check(1, 400 * MIB, false, std::nullopt));
    EXPECT_EQ(b.ran_out_at, 477757440u);
    // The next rise would give 537477120, above the source's 536870912, so the cap is dropped and
    // the source's own limit holds.
    EXPECT_TRUE(b.check(900, 400 * MIB, false, std::nullopt));
    EXPECT_FALSE(b.ran_out_at) << "raised past 512 MiB: the cap goes";
    EXPECT_EQ(b.effective_limit(), 512 * MIB);
}

TEST(GpuBudget, UnknownSourceGainsAndLosesALimit) {
    GpuBudget b;
    EXPECT_FALSE(b.effective_limit());
    // Without a known source the cap is the whole limit: nine tenths of 104857600 is 94371840.
    // After 900 quiet frames there is no limit again.
    EXPECT_TRUE(b.check(48, 100 * MIB, true, std::nullopt));
    EXPECT_EQ(b.effective_limit(), 94371840u);
    EXPECT_TRUE(b.check(900, 100 * MIB, false, std::nullopt));
    EXPECT_FALSE(b.effective_limit());
}

TEST(GpuBudget, DriverBudgetGrowsWithRoom) {
    GpuBudget b{BudgetSource::driver(1024 * MIB)};
    vgpu::MemoryBudgetReport r{1024 * MIB, 512 * MIB, 2048 * MIB, false};
    // With 1000 of 1024 MiB in use and room in the report, the limit grows by a quarter, to 1280
    // MiB.
    EXPECT_TRUE(b.check(48, 1000 * MIB, false, r));
    EXPECT_EQ(b.grown, 1342177280u);
    EXPECT_EQ(b.effective_limit(), 1342177280u);
    // No growth without room in the driver's report.
    GpuBudget full{BudgetSource::driver(1024 * MIB)};
    EXPECT_FALSE(
        full.check(48, 1000 * MIB, false, vgpu::MemoryBudgetReport{1024 * MIB, 1024 * MIB, 0, false}));
    // No report: the driver source stays as it was.
    GpuBudget none{BudgetSource::driver(1024 * MIB)};
    EXPECT_FALSE(none.check(48, 1000 * MIB, false, std::nullopt));
    // The report's budget raises the source.
    GpuBudget up{BudgetSource::driver(512 * MIB)};
    EXPECT_TRUE(up.check(48, 0, false, vgpu::MemoryBudgetReport{768 * MIB, 0, 0, false}));
    EXPECT_EQ(up.source, BudgetSource::driver(768 * MIB));
}

TEST(GpuBudget, FramesSaturate) {
    GpuBudget b{BudgetSource::system(1024 * MIB)};
    b.check(1, 100 * MIB, true, std::nullopt);
    // Adding 100 would wrap the 32-bit counter to 94, short of the 900 frames needed. It has to
    // stop at its maximum instead, so the cap still rises and the counter restarts at 0.
    b.frames_since_ran_out = UINT32_MAX - 5;
    uint64_t before = *b.ran_out_at;
    EXPECT_TRUE(b.check(100, 100 * MIB, false, std::nullopt));
    EXPECT_EQ(b.frames_since_ran_out, 0u);
    EXPECT_EQ(b.ran_out_at, before + before / 8);
}

TEST(GpuBudget, OverrideParsing) {
    using S = std::optional<std::string>;
    EXPECT_EQ(parse_budget_mb(S(" 256 ")), 268435456u);
    EXPECT_EQ(parse_budget_mb(S("+256")), 268435456u);
    EXPECT_EQ(parse_budget_mb(S("0")), 0u);
    // 17592186044416 is 2^44, and shifting it by 20 would need 65 bits; one less, checked below,
    // is the largest value that fits. The last string is too large for 64 bits even before the
    // shift.
    for (auto bad : {"-1", "256MB", "", "+", "1e3", "17592186044416", "99999999999999999999"})
        EXPECT_FALSE(parse_budget_mb(S(bad))) << bad;
    EXPECT_EQ(parse_budget_mb(S("17592186044415")), 17592186044415ull << 20);
    EXPECT_FALSE(parse_budget_mb(std::nullopt));
}

}  // namespace
}  // namespace vindle::render::gpu
