/*
 * Notes when each kind of GPU work was given, on an uptime clock and a wall clock, and turns those
 * notes into ages and an estimate of how long the machine slept. After a device loss, the driver's
 * message, that estimate and any earlier shortage of memory decide the cause text and its kind.
 * Differences of unsigned times are clamped at zero, so readings that arrive out of order cannot
 * wrap into huge values.
 */
#include "render/gpu/device/gpu_loss.hpp"

#include <time.h>

#include <algorithm>
#include <cstdio>

#include "render/gpu/device/unverified.hpp"

namespace vindle::render::gpu {

int64_t uptime_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

uint64_t wall_ms() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    if (ts.tv_sec < 0) return 0;
    return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}

// Milliseconds since the log was started, plus one, because a stored 0 means "never given". With a
// start of 1000, an uptime of 1000 gives 1 and 1500 gives 501; a reading before the start also
// gives 1.
uint64_t GpuWorkLog::now_since_start(int64_t uptime) const {
    return uptime < started_ ? 1 : uint64_t(uptime - started_) + 1;
}

void GpuWorkLog::gave_at(WorkKind kind, int64_t uptime, uint64_t wall) {
    given_at_[size_t(kind)].store(now_since_start(uptime));
    wall_at_[size_t(kind)].store(wall);
}

WorkAges GpuWorkLog::ages_at(int64_t uptime) const {
    uint64_t now = now_since_start(uptime);
    WorkAges out;
    for (size_t i = 0; i < WORK_KINDS; ++i) {
        uint64_t g = given_at_[i].load();
        if (g == 0) continue;
        // Another thread may store a later time after `now` was taken; such work counts as given 0
        // ms ago.
        out[i] = std::chrono::milliseconds(now > g ? now - g : 0);
    }
    return out;
}

// Sleep shows as wall time that the uptime clock did not count. If the wall clock moved on by
// 62000 ms since the work and uptime by 2000 ms, the machine slept 60000 ms. A wall clock set back
// gives 0.
std::chrono::milliseconds GpuWorkLog::slept_at(int64_t uptime, uint64_t wall) const {
    uint64_t frame = given_at_[size_t(WorkKind::GpuSideFrame)].load();
    uint64_t warm = given_at_[size_t(WorkKind::PipelineWarmUp)].load();
    if (frame == 0 && warm == 0) return std::chrono::milliseconds(0);
    WorkKind k = warm >= frame ? WorkKind::PipelineWarmUp : WorkKind::GpuSideFrame;
    uint64_t given = given_at_[size_t(k)].load();
    uint64_t given_wall = wall_at_[size_t(k)].load();
    uint64_t now = now_since_start(uptime);
    uint64_t up = now > given ? now - given : 0;
    uint64_t walled = wall > given_wall ? wall - given_wall : 0;
    return std::chrono::milliseconds(walled > up ? walled - up : 0);
}

std::string describe(const WorkAges& ages) {
    // Indexed by the value of WorkKind, so the labels must stay in the order of that enum.
    static const std::string LABELS[WORK_KINDS] = {"GPU-side frame", "pipeline warm-up", "presenter upload",
                                                   "window and menus (" + std::string(GUI_TOOLKIT) + ")"};
    std::array<size_t, WORK_KINDS> order{0, 1, 2, 3};
    // Most recent work first, kinds never given last; the stable sort keeps enum order among
    // equals. Ages of 2000 ms, none, 500 ms and none come out in the index order 2, 0, 1, 3.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (!ages[a]) return false;
        if (!ages[b]) return true;
        return *ages[a] < *ages[b];
    });
    std::string out;
    for (size_t i : order) {
        if (!out.empty()) out += ", ";
        out += LABELS[i];
        if (ages[i]) {
            // Whole seconds and the remainder are converted apart: 1500 ms becomes 1 + 0.5 and
            // prints as "1.5 s ago".
            float secs = float(ages[i]->count() / 1000) + float(ages[i]->count() % 1000) * 1e6f / 1e9f;
            char buf[64];
            std::snprintf(buf, sizeof buf, " %.1f s ago", double(secs));
            out += buf;
        } else {
            out += " never";
        }
    }
    return out;
}

std::string loss_text(std::string_view message, bool ran_out_before) {
    std::string reason =
        message == vgpu::LOST_MESSAGE
            ? "the driver reset it or the system took it away, as when it hangs, sleeps or updates"
        : message == vgpu::LOST_OOM_MESSAGE ? "it ran out of memory while drawing"
                                            : "its driver failed";
    if (ran_out_before) reason += ", after running out of memory earlier";
    return "The GPU stopped working: " + reason + " (" + std::string(GPU_LIBRARY) + ": " +
           std::string(message) + ")";
}

bool lost_to_memory(std::string_view message, std::optional<std::chrono::steady_clock::time_point> ran_out_at,
                    std::chrono::steady_clock::time_point now) {
    if (message == vgpu::LOST_OOM_MESSAGE) return true;
    if (!ran_out_at) return false;
    // `now` may have been read before the shortage was noted; the gap then counts as zero, so the
    // loss still goes to memory. A gap of exactly 10 s counts too.
    auto since = now < *ran_out_at ? std::chrono::steady_clock::duration::zero() : now - *ran_out_at;
    return since <= std::chrono::seconds(10);
}

// The order of the cases matters: a loss put down to memory may carry the plain lost message as
// well, and would be reported as a hang if that were tested first.
Loss build_loss(vgpu::Backend backend, bool lost, bool to_memory, const LostWith& with) {
    Loss loss;
    loss.ages = with.ages;
    std::string lib(GPU_LIBRARY);
    std::string name(vgpu::debug_name(backend));
    bool device_lost = with.message == vgpu::LOST_MESSAGE;
    if (lost && to_memory) {
        loss.text = "lost for want of memory (" + lib + ": " + with.message + ")";
        loss.kind = LossKind::Memory;
    } else if (device_lost && (backend == vgpu::Backend::Vulkan || backend == vgpu::Backend::Dx12)) {
        std::string hang = backend == vgpu::Backend::Vulkan
                               ? "hung or reset (Vulkan: VK_ERROR_DEVICE_LOST)"
                               : "hung or reset (Dx12: DXGI_ERROR_DEVICE_REMOVED or _RESET)";
        // A long sleep before the loss keeps it from being counted as a hang. Exactly 5000 ms is
        // still a hang; 62500 ms is reported as "(62 s)", since the division drops the fraction.
        if (with.slept > std::chrono::seconds(5)) {
            loss.text = "lost across a sleep (" + std::to_string(with.slept.count() / 1000) + " s): " + hang;
            loss.kind = LossKind::Other;
        } else {
            loss.text = hang;
            loss.kind = LossKind::Hang;
        }
    } else if (device_lost) {
        loss.text = "lost (" + name + ", " + lib + ": " + with.message + "), not told to be a hang";
        loss.kind = LossKind::Other;
    } else {
        loss.text = "its driver failed (" + name + ", " + lib + ": " + with.message + ")";
        loss.kind = LossKind::Other;
    }
    return loss;
}

}  // namespace vindle::render::gpu
