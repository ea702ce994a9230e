/*
 * Counts GPU memory in shared atomic counters and works out how much of it the renderer may use.
 * Each ticket adds its bytes to one kind when made and takes them back when it dies; two further
 * totals set what was released against what the queue is known to have finished with. The budget
 * is a separate plain value whose check turns bytes in use, out-of-memory events and driver
 * reports into a limit that falls, recovers or grows. It has no atomics or lock, so calls on one
 * budget must not overlap.
 */
#include "render/gpu/device/memory.hpp"

#include <charconv>
#include <mutex>

#include "base/env.hpp"
#include "base/log.hpp"

namespace vindle::render::gpu {

std::string_view debug_name(MemoryKind k) {
    switch (k) {
        case MemoryKind::Bitmaps: return "Bitmaps";
        case MemoryKind::Pooled: return "Pooled";
        case MemoryKind::Geometry: return "Geometry";
        case MemoryKind::Buffers: return "Buffers";
        case MemoryKind::Context3D: return "Context3D";
    }
    return "?";
}

std::string_view report_name(MemoryKind k) {
    switch (k) {
        case MemoryKind::Bitmaps: return "bitmaps";
        case MemoryKind::Pooled: return "pooled";
        case MemoryKind::Geometry: return "geometry";
        case MemoryKind::Buffers: return "buffers";
        case MemoryKind::Context3D: return "context3d";
    }
    return "?";
}

// Loads the kinds one after another, so while other threads add or release memory the sum is not
// an exact snapshot.
uint64_t MemoryCount::total() const {
    uint64_t t = 0;
    for (auto& b : counts_->bytes) t += b.load();
    return t;
}

// The two loads are separate, so `freed` may overtake the `released` value read first; the
// difference is then zero instead of wrapping round.
uint64_t MemoryCount::pending_release() const {
    uint64_t r = released(), f = freed();
    return r > f ? r - f : 0;
}

// A failed exchange reloads `cur`, so the loop ends once this value is stored or a higher one is
// found. Callbacks that finish out of order therefore cannot lower `freed`.
void MemoryCount::raise_freed(uint64_t value) const {
    uint64_t cur = counts_->freed.load();
    while (cur < value && !counts_->freed.compare_exchange_weak(cur, value)) {
    }
}

void MemoryCount::note_submitted(vgpu::Queue& queue) const {
    uint64_t released_now = released();
    if (freed() >= released_now) return;
    // The callback holds the counts weakly, so work still in the queue does not keep them alive.
    // It carries the total read now, because memory released later may belong to later
    // submissions.
    std::weak_ptr<Counts> weak = counts_;
    queue.on_submitted_work_done([weak, released_now] {
        if (auto c = weak.lock()) {
            MemoryCount m;
            m.counts_ = c;
            m.raise_freed(released_now);
        }
    });
}

std::string MemoryCount::debug() const {
    std::string s = "Counts { bytes: [";
    for (size_t i = 0; i < MEMORY_KINDS; ++i) s += (i ? ", " : "") + std::to_string(counts_->bytes[i].load());
    s += "], ceiling: " + std::to_string(ceiling()) + ", uncounted: " + std::to_string(uncounted()) +
         ", released: " + std::to_string(released()) + ", freed: " + std::to_string(freed()) + " }";
    return s;
}

CountedMemory::CountedMemory(MemoryCount count, uint64_t bytes, MemoryKind kind)
    : count_(count.counts()), kind_(kind), bytes_(bytes) {
    count_->bytes[size_t(kind)].fetch_add(bytes);
}

CountedMemory::CountedMemory(CountedMemory&& o) noexcept
    : count_(std::move(o.count_)), kind_(o.kind_), bytes_(o.bytes_) {
    o.bytes_ = 0;
}

CountedMemory& CountedMemory::operator=(CountedMemory&& o) noexcept {
    if (this != &o) {
        // The old ticket's bytes must leave their counter before the fields are overwritten.
        // Without the self-check above, this would drop the ticket's own count.
        release();
        count_ = std::move(o.count_);
        kind_ = o.kind_;
        bytes_ = o.bytes_;
        o.bytes_ = 0;
    }
    return *this;
}

void CountedMemory::release() {
    // A default, moved-from or already released ticket has no counter, so a second release
    // subtracts nothing.
    if (count_) count_->bytes[size_t(kind_)].fetch_sub(bytes_);
    count_.reset();
    bytes_ = 0;
}

std::string BudgetSource::debug() const {
    switch (kind) {
        case Kind::Frontend: return "Frontend(" + std::to_string(bytes) + ")";
        case Kind::Driver: return "Driver(" + std::to_string(bytes) + ")";
        case Kind::System: return "System(" + std::to_string(bytes) + ")";
        case Kind::Unknown: break;
    }
    return "Unknown";
}

// Takes the base figure of the source, for a driver the larger of its report and `grown`, and
// lowers it to `ran_out_at` if that is set. An unknown source has no limit until memory has run
// out once.
std::optional<uint64_t> GpuBudget::effective_limit() const {
    std::optional<uint64_t> base;
    switch (source.kind) {
        case BudgetSource::Kind::Frontend:
        case BudgetSource::Kind::System: base = source.bytes; break;
        case BudgetSource::Kind::Driver: base = std::max(source.bytes, grown); break;
        case BudgetSource::Kind::Unknown: return ran_out_at;
    }
    if (ran_out_at) base = std::min(*base, *ran_out_at);
    return base;
}

std::string GpuBudget::debug() const {
    return "GpuBudget { source: " + source.debug() + ", grown: " + std::to_string(grown) + ", ran_out_at: " +
           (ran_out_at ? "Some(" + std::to_string(*ran_out_at) + ")" : std::string("None")) +
           ", frames_since_ran_out: " + std::to_string(frames_since_ran_out) + " }";
}

bool GpuBudget::check(uint32_t frames, uint64_t in_use, bool ran_out,
                      const std::optional<vgpu::MemoryBudgetReport>& report) {
    auto l0 = effective_limit();
    auto l = vindle::logger("vindle_render_gpu::memory");
    if (l->should_log(spdlog::level::trace)) {
        std::string r = report ? "Some(MemoryBudgetReport { budget: " + std::to_string(report->budget) +
                                     ", usage: " + std::to_string(report->usage) +
                                     ", size: " + std::to_string(report->size) +
                                     ", unified: " + (report->unified ? "true" : "false") + " })"
                               : std::string("None");
        l->trace("GPU memory check: {} frames, {} MB in use, ran out: {}, driver: {}, {}", frames,
                 in_use >> 20, ran_out, r, debug());
    }
    if (ran_out) {
        // Running out at 1000 bytes in use gives a cap of 900, or the old limit if that was lower.
        // Dividing first avoids overflow. Repeated failures can only lower the cap, and `grown`
        // comes down with it.
        uint64_t cap = in_use / 10 * 9;
        if (l0) cap = std::min(*l0, cap);
        ran_out_at = ran_out_at ? std::min(*ran_out_at, cap) : cap;
        grown = std::min(grown, cap);
        frames_since_ran_out = 0;
    } else if (ran_out_at) {
        uint64_t r = *ran_out_at;
        frames_since_ran_out =
            frames > UINT32_MAX - frames_since_ran_out ? UINT32_MAX : frames_since_ran_out + frames;
        // After 900 frames without running out, the cap rises by an eighth. With a base of 1000, a
        // cap of 800 becomes 900; the next rise would reach 1012, so the cap is dropped. With an
        // unknown source there is no base and the first rise drops it.
        if (frames_since_ran_out >= 900) {
            frames_since_ran_out = 0;
            uint64_t raised = r > UINT64_MAX - r / 8 ? UINT64_MAX : r + r / 8;
            std::optional<uint64_t> base;
            if (source.kind == BudgetSource::Kind::Frontend || source.kind == BudgetSource::Kind::System)
                base = source.bytes;
            else if (source.kind == BudgetSource::Kind::Driver)
                base = std::max(source.bytes, grown);
            if (base && raised < *base)
                ran_out_at = raised;
            else
                ran_out_at.reset();
        }
    }
    if (source.kind == BudgetSource::Kind::Driver && report) {
        uint64_t& x = source.bytes;
        x = std::max(x, report->budget);
        uint64_t current = std::max(x, grown);
        // Growth needs room left by the driver's own figures, no cap, and over nine tenths of the
        // limit in use. From a report of 1000, 901 bytes in use grow the limit to 1250, then by
        // about a quarter each time, up to 2000.
        if (!ran_out && report->usage < report->budget && !ran_out_at && in_use > current / 10 * 9) {
            uint64_t twice = x > UINT64_MAX / 2 ? UINT64_MAX : 2 * x;
            uint64_t quarter_more = current / 4 > UINT64_MAX / 5 ? UINT64_MAX : current / 4 * 5;
            grown = std::min(twice, quarter_more);
        }
    }
    return effective_limit() != l0;
}

std::optional<uint64_t> parse_budget_mb(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string_view s = *text;
    auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    // std::from_chars accepts no plus sign, so one is removed here: " +512 " gives 536870912
    // bytes. A minus sign or trailing text gives none, while "0" gives a real budget of zero.
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    uint64_t n = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    // A megabyte count whose bytes do not fit in 64 bits forces nothing.
    if (n > (UINT64_MAX >> 20)) return std::nullopt;
    return n << 20;
}

std::optional<uint64_t> budget_override() {
    // Initialised on the first call, so later changes of the variable have no effect and the
    // message is logged at most once.
    static const std::optional<uint64_t> value = [] {
        auto v = parse_budget_mb(env_value("VINDLE_GPU_BUDGET_MB"));
        if (v)
            vindle::logger("vindle_render_gpu::memory")
                ->info("GPU memory ceiling forced to {} MB by VINDLE_GPU_BUDGET_MB", *v >> 20);
        return v;
    }();
    return value;
}

}  // namespace vindle::render::gpu
