// The GPU renderer's memory policy: the memory limit, the share of memory its
// temporary textures may take and the pools sized from it, freeing what is kept
// for reuse, the device's memory in use, and the performance report.

#include <sys/sysinfo.h>

#include <cstdlib>

#include "base/log.hpp"
#include "render/gpu/backend/render_backend.hpp"
#include "render/gpu/pipelines/pipelines.hpp"

namespace vindle::render::gpu {

namespace {
// The memory limit here is derived, enforced and corrected in a loop. budget_limit works it out
// from the budget's source, its growth and the point where memory ran out; apply_budget installs
// it as the ceiling of the memory counter; check_budget feeds measured use back and applies the
// limit again when the budget reports a change. Separately, set_system_memory sets the share that
// sizes the three texture pools, and replace_device rebuilds those pools at the same share while
// carrying the ceiling over to the new device.
constexpr const char* BUDGET_LOG_TARGET = "vindle_render_gpu::backend";
constexpr uint64_t BUDGET_MIB = 1ull << 20;
constexpr uint64_t GIB = 1ull << 30;
}  // namespace

namespace perf {
// One counter for the whole process: take_perf_report reads it and sets it back to zero, so two
// renderers taking reports would split the bytes between them.
std::atomic<uint64_t> UPLOADED{0};
}

// An override wins over everything, even over the point where memory ran out. Without one, a
// driver budget of 4 GiB that has grown to 5 GiB but ran out at 3 GiB gives 3 GiB.
std::optional<uint64_t> budget_limit(const GpuBudget& budget, std::optional<uint64_t> override_bytes) {
    if (override_bytes) return override_bytes;
    std::optional<uint64_t> limit;
    switch (budget.source.kind) {
        case BudgetSource::Kind::Frontend:
        case BudgetSource::Kind::System: limit = budget.source.bytes; break;
        case BudgetSource::Kind::Driver: limit = std::max(budget.source.bytes, budget.grown); break;
        // Returning here keeps the dereference of limit below valid, since the other kinds have
        // all set it. The result is empty until memory has run out once.
        case BudgetSource::Kind::Unknown: return budget.ran_out_at;
    }
    if (budget.ran_out_at) limit = std::min(*limit, *budget.ran_out_at);
    return limit;
}

uint64_t texture_share(uint64_t system_memory, const GpuBudget& budget,
                       std::optional<std::string_view> share_switch, bool* raised) {
    // The clamp gives 256 MiB for 1 GiB of system memory (an eighth is only 128 MiB) and 2 GiB for
    // 16 GiB or more. A size of zero, which system_memory_bytes returns on failure, also ends at
    // 256 MiB.
    uint64_t share = std::clamp<uint64_t>(system_memory / 8, 256 * BUDGET_MIB, 2 * GIB);
    if (raised) *raised = false;
    const bool rule = !share_switch || *share_switch != "0";
    // Only the exact text "0" turns the rule off. A driver budget of 12 GiB raises a 2 GiB share
    // to 3 GiB, but one of 8 GiB does not, as its quarter is equal and not larger. The 8 GiB cap
    // can't lower the share, which is at most 2 GiB before this.
    if (rule && budget.source.kind == BudgetSource::Kind::Driver && budget.source.bytes / 4 > share) {
        share = std::min<uint64_t>(budget.source.bytes / 4, 8 * GIB);
        if (raised) *raised = true;
    }
    return share;
}

uint64_t system_memory_bytes() {
    struct sysinfo info {};
    if (sysinfo(&info) != 0) return 0;
    // totalram counts units of mem_unit bytes, and it is widened first so that the product can't
    // overflow where unsigned long has 32 bits.
    return uint64_t(info.totalram) * info.mem_unit;
}

void GpuBackendCore::apply_budget() {
    const auto limit = budget_limit(budget, budget_override());
    // UINT64_MAX stands for no limit, and take_perf_report relies on it to leave the ceiling out
    // of its report.
    descriptors->memory.set_ceiling(limit.value_or(UINT64_MAX));
    auto log = logger(BUDGET_LOG_TARGET);
    if (!limit) {
        log->debug("GPU memory: no limit known");
        return;
    }
    const uint64_t mb = *limit >> 20, x = budget.source.bytes >> 20;
    switch (budget.source.kind) {
        case BudgetSource::Kind::Frontend:
            log->info("GPU memory: up to {} MB, as the frontend says", mb);
            break;
        case BudgetSource::Kind::Driver:
            log->info("GPU memory: up to {} MB, the driver's budget being {} MB", mb, x);
            break;
        case BudgetSource::Kind::System:
            log->info("GPU memory: up to {} MB, a share of the system's ({} MB)", mb, x);
            break;
        case BudgetSource::Kind::Unknown: log->info("GPU memory: up to {} MB, since it ran out", mb); break;
    }
}

void GpuBackendCore::set_system_memory(uint64_t m) {
    const char* v = std::getenv("VINDLE_GPU_TEXTURE_SHARE");
    bool raised = false;
    const uint64_t share =
        texture_share(m, budget, v ? std::optional<std::string_view>(v) : std::nullopt, &raised);
    if (raised)
        logger(BUDGET_LOG_TARGET)
            ->info(
                "Temporary textures: up to {} MB, a quarter of the GPU's own memory "
                "(VINDLE_GPU_TEXTURE_SHARE=0 turns this "
                "off)",
                share >> 20);
    texture_memory = share;
    // The old pools are replaced outright, so the new share takes effect at once. All three pools
    // are given the same failure counter.
    layer_pool = TexturePool::layer(share, texture_failures);
    offscreen_pool = TexturePool::offscreen(share, texture_failures);
    atlas_pool = TexturePool::atlas(share, texture_failures);
    // A limit from the frontend or the driver outranks one guessed from system memory and is left
    // alone. The guess itself is replaced when this is called again, because its source is then
    // System.
    if (budget.source.kind == BudgetSource::Kind::System ||
        budget.source.kind == BudgetSource::Kind::Unknown) {
        budget.source = BudgetSource::system(m / 4);
        // The ran-out point and the growth were learned under the previous source. Kept, an old
        // ran-out point would still cap the new limit, so they are cleared before apply_budget.
        budget.ran_out_at.reset();
        budget.grown = 0;
        budget.frames_since_ran_out = 0;
        apply_budget();
    }
}

void GpuBackendCore::release_unused_memory() {
    spare_textures.release();
    layer_pool.release_idle();
    offscreen_pool.release_idle();
    atlas_pool.release_idle();
    readback_buffers->release_all();
    readback.reset();
    frame->dynamic_transforms.release_free();
}

bool GpuBackendCore::check_budget(uint64_t target_bytes) {
    auto& d = *descriptors;
    frames_since_budget_check++;
    const auto limit = budget_limit(budget, budget_override());
    const uint64_t counted = d.memory.total();
    uint32_t frames = 0;
    // With a limit of 800 MiB and 300 MiB counted at the last check, going above 400 MiB triggers
    // a check without waiting for 48 frames. It then reports 48 frames, however few have passed.
    if (limit && counted > budget_checked_bytes + *limit / 8)
        frames = 48;  // grown by more than an eighth of the limit: at once
    else if (frames_since_budget_check >= 48)
        frames = frames_since_budget_check;
    else
        return false;
    // Both baselines move only when a check really runs, so slow growth adds up across the skipped
    // frames.
    frames_since_budget_check = 0;
    budget_checked_bytes = counted;
    // The target's bytes are added to the counted ones, and the device's own figure wins if it is
    // larger. With 500 MiB counted, a 30 MiB target and 600 MiB reported, the estimate is 600 MiB
    // and 100 MiB goes in as uncounted.
    const uint64_t estimate = std::max(device_memory_in_use(), counted + target_bytes);
    d.memory.set_uncounted(estimate > counted ? estimate - counted : 0);
    // Reading and clearing in one atomic step keeps a failure that arrives just afterwards for the
    // next check.
    const bool ran_out = d.shared->oom_since_check.exchange(false);
    if (budget.check(frames, estimate, ran_out, d.device.memory_budget())) apply_budget();
    return true;
}

uint64_t GpuBackendCore::device_memory_in_use() const {
    // The device offers no allocator report: the counted objects stand for it.
    uint64_t in_use = descriptors->memory.total();
    // The report can only raise the figure; a missing or lower one leaves the counted total
    // standing.
    if (auto report = descriptors->device.memory_budget(); report && report->usage > in_use)
        in_use = report->usage;
    return in_use;
}

PerfReport GpuBackendCore::take_perf_report() {
    PerfReport r;
    auto report = descriptors->device.memory_budget();
    if (report) {
        r.device_used = report->usage;
        r.device_budget = report->budget;
    }
    // Taking the counters also zeroes them, so each report covers the time since the one before
    // it.
    r.uploaded = perf::UPLOADED.exchange(0);
    r.pipelines = perf::PIPELINES.exchange(0);
    const auto& count = descriptors->memory;
    for (auto k : {MemoryKind::Bitmaps, MemoryKind::Pooled, MemoryKind::Geometry, MemoryKind::Buffers,
                   MemoryKind::Context3D}) {
        r.memory.emplace_back(std::string(report_name(k)), count.bytes(k));
        r.counted += count.bytes(k);
    }
    if (count.ceiling() != UINT64_MAX) r.ceiling = count.ceiling();
    if (gpu_times) r.gpu_ms = gpu_times->take_samples();
    if (gpu_passes)
        for (auto& p : gpu_passes->take())
            r.stages.push_back(StageProfile{p.group, p.name, std::move(p.samples), 0, 0});
    return r;
}

}  // namespace vindle::render::gpu

namespace vindle::render::gpu {

void GpuBackendCore::replace_device(std::shared_ptr<Descriptors> next) {
    target_fitted = true;
    texture_failures->store(0);
    // The ceiling has to be copied while descriptors still points at the old device, as the budget
    // is not applied again here.
    next->memory.set_ceiling(descriptors->memory.ceiling());
    next->keep_pipeline_settings_of(*descriptors);
    // What was recorded for the old device is dropped unsubmitted.
    frame.reset();
    readback.reset();
    descriptors = std::move(next);
    // Asked of the new device, because the sample count found for the old one need not hold for
    // it.
    sample_count = descriptors->quality_sample_count(quality, format);
    // Shapes waiting for tessellation or upload belong to the old device.
    pending_shapes.clear();
    tessellated_shapes.clear();
    short_of_memory = false;
    // The pools start empty at the share set earlier, so set_system_memory need not be called
    // again after a device change.
    layer_pool = TexturePool::layer(texture_memory, texture_failures);
    offscreen_pool = TexturePool::offscreen(texture_memory, texture_failures);
    atlas_pool = TexturePool::atlas(texture_memory, texture_failures);
    spare_textures = SpareTextures();
    readback_buffers = std::make_shared<ReadbackPool>(readback_buffer_pool());
    frame = std::make_unique<ActiveFrame>(*descriptors);
    if (auto made = make_profiler(*descriptors, gpu_passes.has_value())) {
        profiler = std::move(*made);
    } else {
        logger(BUDGET_LOG_TARGET)->warn("Couldn't make the GPU profiler again: {}", made.error());
        // The old profiler's device and queries are the old device's: passes go untimed from now on.
        profiler = std::make_unique<PassProfiler>(descriptors->device, descriptors->queue, false);
    }
    stalled = false;
    dropped_frame = true;
    cache_generation++;
    last_drawn.reset();
    texture_changes++;
    // Together with the cleared last_drawn, this keeps the next drawing from building on pixels
    // that were left on the old device.
    full_redraw_pending = true;
}

}  // namespace vindle::render::gpu
