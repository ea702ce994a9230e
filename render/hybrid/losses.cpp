// GPU losses, memory budgets and idle textures: switches and the pure rules,
// and the backend's handling of a lost device, lost caches and idle twins.

#include "render/hybrid/losses.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "base/log.hpp"
#include "render/hybrid/hybrid.hpp"

namespace vindle::hybrid {

namespace {
// Turns environment switches into limits and carries the backend through a lost device, a memory
// give-back and idle textures. A loss enters at let_go_of_lost_device; handle_loss then decides
// whether the GPU may go on drawing frames, leaves that verdict in gpu_raster_off and releases the
// GPU side. Textures are freed by walking the weak lists under gpu->twins and resetting the twin
// inside the bitmap while its gpu_lock is held. A bitmap that is away when its twin goes is also
// marked lost.
auto loss_log() { return vindle::logger("vindle_hybrid::backend"); }

// Accepts digits with one optional leading plus. Empty text, any other character or a value above
// max gives none.
std::optional<uint64_t> parse_decimal(std::string_view s, uint64_t max) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const uint64_t d = uint64_t(c - '0');
        // Tested before multiplying, so v cannot pass max or wrap. With max 4294967295 and v
        // 429496729, the digit 5 passes because (max - 5) / 10 is 429496729, while 6 fails because
        // the quotient drops to 429496728.
        if (v > (max - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

}  // namespace

// The result is the highest count that still keeps the GPU, since count_loss compares with a
// strict greater-than. Unset or malformed text gives 1, so the second counted loss ends it; the
// text 1 gives 0, so the first one does.
uint32_t loss_limit(std::optional<std::string_view> text) {
    if (!text) return 1;
    auto v = parse_decimal(*text, std::numeric_limits<uint32_t>::max());
    if (!v) return 1;
    return uint32_t(*v) - 1u;  // wraps: 0 gives 2^32 - 1
}

std::optional<std::chrono::nanoseconds> texture_idle(std::optional<std::string_view> text) {
    const auto fallback = std::chrono::nanoseconds(std::chrono::seconds(10));
    if (!text) return fallback;
    const std::string_view t = trim(*text);
    if (t.empty()) return fallback;
    double x = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), x);
    // The whole trimmed text must be a number: both "5s" and "+5" fall back to 10 s, as from_chars
    // takes no plus sign.
    if (ec != std::errc() || p != t.data() + t.size()) return fallback;
    loss_log()->info("VINDLE_GPU_TEXTURE_IDLE: the GPU side's idle textures go after {} s", x);
    // Written as a negation so that NaN turns the release off along with zero and negative values.
    if (!(x > 0)) return std::nullopt;
    const double ns = std::round(x * 1e9);
    // A time that does not fit a duration counts as off.
    if (!(ns < 9.2e18)) return std::nullopt;
    // The bound above keeps this cast inside int64_t, whose maximum is about 9.223e18. A text of
    // 2.5 gives 2500000000 ns.
    return std::chrono::nanoseconds(int64_t(ns));
}

BudgetChecks budget_checks(std::optional<std::string_view> os_budget,
                           std::optional<std::string_view> budget_mb) {
    // Only the exact text "0" turns the checks off, with no trimming. A budget that does not parse
    // leaves them on without a budget.
    if (os_budget == std::optional<std::string_view>("0")) return {false, std::nullopt};
    BudgetChecks c;
    if (budget_mb)
        if (auto v = parse_decimal(*budget_mb, std::numeric_limits<uint64_t>::max() >> 20))
            c.budget = *v << 20;
    return c;
}

uint32_t next_hang_count(const std::optional<GpuNote>& before, bool same_key, uint64_t now) {
    if (!before || !same_key) return 1;
    // A lapsed note starts the count again at 1, just as a missing note or another key does.
    if (before->hang_state(now) == HangState::Lapsed) return 1;
    // A note that says 0 hangs still stands for one, so the next count is 2. The count stays at
    // its maximum rather than wrapping to 0.
    const uint32_t h = std::max<uint32_t>(before->hangs, 1);
    return h == std::numeric_limits<uint32_t>::max() ? h : h + 1;
}

// Without a time nothing decays. With a count of 3 and 650 s, floor(650 / 300) is 2 and the result
// is 1; more steps than losses give 0.
uint32_t decayed_losses(uint32_t count, std::optional<double> seconds) {
    if (!seconds) return count;
    const double steps = std::floor(*seconds / 300.0);
    // Converting a double beyond the range of uint32_t is undefined, so large step counts are
    // capped first.
    const uint32_t n = steps >= 4294967295.0 ? std::numeric_limits<uint32_t>::max() : uint32_t(steps);
    return n >= count ? 0 : count - n;
}

// ---------------------------------------------------------------- the backend's part

void HybridBackend::count_loss() {
    const uint32_t limit = loss_limit(env("VINDLE_GPU_LOSS_LIMIT"));
    const Instant t = now();
    if (last_loss) {
        std::optional<double> s;
        // If the clock reads earlier than the last loss, the time stays unset and the count is not
        // decayed.
        if (t >= *last_loss) s = std::chrono::duration<double>(t - *last_loss).count();
        loss_count = decayed_losses(loss_count, s);
    }
    loss_count = loss_count == std::numeric_limits<uint32_t>::max() ? loss_count : loss_count + 1;
    last_loss = t;
    // With the default limit of 1, a second loss 100 s after the first makes the count 2 and ends
    // GPU drawing. After 400 s the first loss has decayed away, the count is 1 again and the GPU
    // stays.
    if (loss_count > limit) {
        loss_log()->warn(
            "The GPU was lost {} times while drawing frames: from now on frames are drawn on the CPU and "
            "only shown "
            "with the GPU (VINDLE_GPU_LOSS_LIMIT=0 keeps sending frames to the GPU)",
            loss_count);
        gpu_raster_off = "the GPU was lost while drawing frames";
    }
}

void HybridBackend::let_go_of_lost_device() {
    // While a GPU side exists, the device it draws with is the one to check; otherwise it is the
    // presenter's own.
    const auto& d = gpu ? gpu->backend->shell_descriptors() : descriptors;
    if (!d->shared->lost.get()) return;
    handle_loss(d->shared->lost_to_memory.load(), d->loss());
}

void HybridBackend::handle_loss(bool out_of_memory, const rgpu::Loss& loss) {
    if (descriptors->shared->lost.get()) presenter->belt().reset();
    // Memory is judged before hangs: once gpu_raster_off is set here, the hang branch and the loss
    // count below are both skipped. With the switch at "count", the loss goes on to be treated
    // like any other.
    if (!gpu_raster_off && out_of_memory) {
        if (env("VINDLE_GPU_OOM_LOSS") != std::optional<std::string_view>("count")) {
            loss_log()->warn(
                "The GPU ran out of memory and was lost: from now on frames are drawn on the CPU and only "
                "shown with "
                "the GPU (VINDLE_GPU_OOM_LOSS=count counts it as any loss)");
            gpu_raster_off = "the GPU ran out of memory and was lost";
        }
    }
    const Instant t = now();
    bool counts = false;
    if (gpu) {
        if (router.side == Side::Gpu) {
            counts = true;
        } else {
            // With frames on the CPU, the loss counts only if the GPU side was used within the
            // last 10 s. A last use later than now is taken as recent.
            counts =
                !(t >= gpu->last_used) || std::chrono::duration<double>(t - gpu->last_used).count() < 10.0;
        }
    }
    if (!gpu_raster_off && loss.kind == rgpu::LossKind::Hang) {
        bool recent = false;
        // A hang is blamed on this backend only if one of these two kinds of work is less than 10
        // s old. Otherwise it may still be counted as a plain loss further down.
        for (auto kind : {rgpu::WorkKind::GpuSideFrame, rgpu::WorkKind::PipelineWarmUp})
            if (const auto& age = loss.ages[size_t(kind)]; age && *age < std::chrono::seconds(10))
                recent = true;
        if (recent) {
            loss_log()->warn(
                "The GPU hung or was reset while drawing frames or making pipelines ({}): from now on frames "
                "are drawn "
                "on the CPU and only shown with the GPU",
                loss.text);
            gpu_raster_off = "the GPU hung or was reset while drawing frames";
            // The start-up pipelines are not made on a GPU that hangs.
            stop_warm_up();
            std::optional<GpuNote> before;
            if (hang_note) before = GpuNote::read(*hang_note);
            // Filled before the new note is written, so it holds the note as it stood before this
            // hang.
            adapter_seen = AdapterSeen{descriptors->info, before, counts};
            if (hang_note && system_memory) {
                const std::string key = GpuNote::key(descriptors->info, *system_memory);
                GpuNote note;
                note.gpu = key;
                note.saved = unix_now();
                // A note under another key is not carried on, so the count restarts at 1.
                note.hangs = next_hang_count(before, before && before->gpu == key, note.saved);
                if (auto ec = note.write(*hang_note)) {
                    loss_log()->warn("Router: couldn't save the note that the GPU hung here: {}",
                                     ec.message());
                } else {
                    const std::string tail =
                        note.hangs == 1 ? fmt::format(
                                              "; a hang within {} days or {} sessions after that keeps them "
                                              "there for {} days, longer each time",
                                              14, 20, 14)
                                        : std::string();
                    loss_log()->warn(
                        "Router: saved a note that the GPU hung here ({}; {} time(s) lately): the next "
                        "sessions draw "
                        "frames on the CPU, for {}, or until the driver changes{}",
                        key, note.hangs, GpuNote::hang_latch_text(note.hangs), tail);
                }
            }
        }
    }
    if (gpu) {
        // Taken before release_gpu, because the poll afterwards must reach the device without
        // going through gpu.
        auto d = gpu->backend->shell_descriptors();
        release_gpu("the device was lost, so that what it held is freed for the next");
        d->device.poll(true);
        if (counts && !gpu_raster_off) count_loss();
    }
}

HybridBackend::MemoryHeld HybridBackend::memory_held(const rgpu::Descriptors& d) {
    MemoryHeld m;
    if (auto report = d.device.memory_budget()) m.usage = report->usage;
    const auto blocks = d.device.memory_blocks();
    uint64_t reserved = 0;
    // Adds up the sizes of the blocks the allocator holds; usage stays unset when the device gives
    // no budget report.
    for (uint64_t b : blocks) reserved += b;
    m.reserved = reserved;
    return m;
}

void HybridBackend::report_give_back() {
    if (!give_back || frame_start < give_back->due) return;
    // Taking the entry out first means one report for each give-back, unless the busy case below
    // puts it back.
    GiveBack g = *std::exchange(give_back, std::nullopt);
    // The figures would mean nothing if a GPU side exists again or the device is another one, so
    // the report is dropped.
    if (gpu || g.device != descriptors->device.impl.get()) return;
    const bool idle = descriptors->device.poll(false);
    // A device still busy is tried again on a later call with the same due time. From 30 s past
    // due the report is made anyway.
    if (!idle && frame_start - g.due < std::chrono::seconds(30)) {
        give_back = g;
        return;
    }
    const MemoryHeld now_held = memory_held(*descriptors);
    auto figure = [](const char* name, std::optional<uint64_t> a, std::optional<uint64_t> b) {
        if (!a || !b) return std::string();
        return fmt::format("{} {:.0f} -> {:.0f} MB, ", name, double(*a) / 1048576.0, double(*b) / 1048576.0);
    };
    loss_log()->info(
        "Gave back the GPU side's memory: {}{}{:.1f} MB of upload buffers, {} command encoders, {} pipeline "
        "sets "
        "(kept: {:.1f} MB of what the shapes it drew are made from)",
        figure("GPU in use", g.held.usage, now_held.usage),
        figure("allocator", g.held.reserved, now_held.reserved), 0.0, 0, g.pipeline_sets,
        double(g.kept_shape_bytes) / 1048576.0);
}

void HybridBackend::lose_caches() {
    dropped_frame = true;
    std::vector<render::WeakBitmapHandle> lists;
    // Both lists are emptied before any bitmap is touched; handles that no longer upgrade are
    // skipped.
    for (auto& [weak, work] : std::exchange(let_go, {})) lists.push_back(std::move(weak));
    for (auto& weak : std::exchange(released_caches, {})) lists.push_back(std::move(weak));
    for (const auto& weak : lists)
        if (auto h = weak.upgrade())
            if (auto* sb = dynamic_cast<render_software::SoftBitmap*>(h->operator->())) {
                sb->lost.store(true);
                std::lock_guard lock(sb->gpu_lock);
                sb->gpu.reset();
            }
}

std::pair<uint64_t, uint64_t> HybridBackend::shed_unused_since(uint64_t since) {
    if (!gpu) return {0, 0};
    auto& tw = gpu->twins;
    uint64_t bitmaps = 0, shapes = 0;
    // One pass both frees and prunes. Entries whose bitmap is gone, or whose twin belongs to
    // another GPU, leave the list uncounted; a twin used at since or later stays.
    std::erase_if(tw.bitmaps, [&](const render::WeakBitmapHandle& weak) {
        // The strong handle is declared before the lock, so it is released after it and the bitmap
        // cannot die while its own mutex is held.
        auto h = weak.upgrade();
        if (!h) return true;
        auto* sb = dynamic_cast<render_software::SoftBitmap*>(h->operator->());
        if (!sb) return true;
        std::lock_guard lock(sb->gpu_lock);
        auto* t = dynamic_cast<BitmapTwin*>(sb->gpu.get());
        if (!t || t->gpu != tw.gpu) return true;
        if (t->used >= since) return false;
        sb->gpu.reset();
        if (sb->away.load()) sb->lost.store(true);
        ++bitmaps;
        return true;
    });
    std::erase_if(tw.shapes, [&](const std::weak_ptr<ShapeTwin>& weak) {
        auto t = weak.lock();
        if (!t || !t->made || t->made->first != tw.gpu) return true;
        if (t->used >= since) return false;
        t->made.reset();
        ++shapes;
        return true;
    });
    return {bitmaps, shapes};
}

void HybridBackend::let_go_idle() {
    // Read once, on the first call; later changes to the variable have no effect.
    static const std::optional<std::chrono::nanoseconds> idle = texture_idle(env("VINDLE_GPU_TEXTURE_IDLE"));
    if (!idle || !gpu) return;
    auto& side = *gpu;
    const Instant t = now();
    if (!side.idle_marks.empty()) {
        const Instant newest = side.idle_marks.back().first;
        // Marks are at least one second apart, which bounds the list and the number of sweeps. A
        // clock that went back also waits here.
        if (t < newest || t - newest < std::chrono::seconds(1)) return;
    }
    // Each mark pairs a time with the twins' use clock, so that an age in seconds can be turned
    // into a clock value. With 10 s idle and marks at 0 to 11 s, the loop below drops the one at
    // 0, and the front at 1 s is the newest mark that is old enough.
    side.idle_marks.emplace_back(t, side.twins.clock);
    while (side.idle_marks.size() >= 2 && t - side.idle_marks[1].first >= *idle) side.idle_marks.pop_front();
    if (t - side.idle_marks.front().first < *idle) return;
    const uint64_t c = side.idle_marks.front().second;
    uint64_t count = 0, bytes = 0;
    std::erase_if(side.twins.bitmaps, [&](const render::WeakBitmapHandle& weak) {
        auto h = weak.upgrade();
        if (!h) return true;
        auto* sb = dynamic_cast<render_software::SoftBitmap*>(h->operator->());
        if (!sb) return true;
        std::lock_guard lock(sb->gpu_lock);
        auto* tw = dynamic_cast<BitmapTwin*>(sb->gpu.get());
        if (!tw || tw->gpu != side.twins.gpu) return true;
        // A twin used after the mark stays; one last used exactly at the mark's clock goes.
        if (tw->used > c) return false;
        // The size is read before the reset below, which destroys the object tw points to. Four
        // bytes are reckoned per pixel.
        bytes += uint64_t(tw->size.first) * tw->size.second * 4;
        ++count;
        sb->gpu.reset();
        sb->idle_dropped.store(true);
        if (sb->away.load()) sb->lost.store(true);
        return true;
    });
    if (count > 0) IDLE_LET_GO.add(count, bytes);
    if (count > 0)
        loss_log()->debug("Let go of {} textures ({:.1f} MB) no frame drew for {} s", count,
                          double(bytes) / 1048576.0, std::chrono::duration<double>(*idle).count());
}

}  // namespace vindle::hybrid
