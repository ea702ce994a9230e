#pragma once
// GPU memory accounting and the memory budget.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "gpu/gpu.hpp"

namespace vindle::render::gpu {

namespace vgpu = ::vindle::gpu;

enum class MemoryKind : uint8_t { Bitmaps = 0, Pooled = 1, Geometry = 2, Buffers = 3, Context3D = 4 };
inline constexpr size_t MEMORY_KINDS = 5;
std::string_view debug_name(MemoryKind k);
// The report's names: "bitmaps", "pooled", "geometry", "buffers", "context3d".
std::string_view report_name(MemoryKind k);

struct Counts {
    std::array<std::atomic<uint64_t>, MEMORY_KINDS> bytes{};
    std::atomic<uint64_t> ceiling{UINT64_MAX};
    std::atomic<uint64_t> uncounted{0};
    std::atomic<uint64_t> released{0};
    std::atomic<uint64_t> freed{0};
};

// The device's memory count, shared by every counted object.
class MemoryCount {
public:
    MemoryCount() : counts_(std::make_shared<Counts>()) {}
    uint64_t bytes(MemoryKind k) const { return counts_->bytes[size_t(k)].load(); }
    uint64_t total() const;
    uint64_t ceiling() const { return counts_->ceiling.load(); }
    uint64_t uncounted() const { return counts_->uncounted.load(); }
    uint64_t released() const { return counts_->released.load(); }
    uint64_t freed() const { return counts_->freed.load(); }
    // Released memory the GPU may still use.
    uint64_t pending_release() const;
    void set_ceiling(uint64_t v) { counts_->ceiling.store(v); }
    void set_uncounted(uint64_t v) { counts_->uncounted.store(v); }
    void add_released(uint64_t v) { counts_->released.fetch_add(v); }
    // After a submission: once the queue has done the work submitted so far, `freed`
    // rises to what `released` is now. Registers nothing when nothing is pending.
    void note_submitted(vgpu::Queue& queue) const;
    // Raises `freed` to `value` unless it is higher already.
    void raise_freed(uint64_t value) const;
    std::string debug() const;
    const std::shared_ptr<Counts>& counts() const { return counts_; }

private:
    std::shared_ptr<Counts> counts_;
};

// A ticket for the memory of one GPU object: counted while it lives.
class CountedMemory {
public:
    CountedMemory() = default;
    CountedMemory(MemoryCount count, uint64_t bytes, MemoryKind kind);
    CountedMemory(CountedMemory&& o) noexcept;
    CountedMemory& operator=(CountedMemory&& o) noexcept;
    CountedMemory(const CountedMemory&) = delete;
    CountedMemory& operator=(const CountedMemory&) = delete;
    ~CountedMemory() { release(); }
    uint64_t bytes() const { return bytes_; }
    MemoryKind kind() const { return kind_; }

private:
    void release();
    std::shared_ptr<Counts> count_;
    MemoryKind kind_ = MemoryKind::Bitmaps;
    uint64_t bytes_ = 0;
};

struct CountedBuffer {
    vgpu::Buffer buffer;
    CountedMemory memory;
};

// Where a budget's base figure comes from.
struct BudgetSource {
    enum class Kind : uint8_t { Frontend, Driver, System, Unknown } kind = Kind::Unknown;
    uint64_t bytes = 0;
    static BudgetSource frontend(uint64_t b) { return {Kind::Frontend, b}; }
    static BudgetSource driver(uint64_t b) { return {Kind::Driver, b}; }
    static BudgetSource system(uint64_t b) { return {Kind::System, b}; }
    static BudgetSource unknown() { return {}; }
    std::string debug() const;
    friend bool operator==(const BudgetSource&, const BudgetSource&) = default;
};

struct GpuBudget {
    BudgetSource source;
    uint64_t grown = 0;
    std::optional<uint64_t> ran_out_at;
    uint32_t frames_since_ran_out = 0;

    std::optional<uint64_t> effective_limit() const;
    // Updates the budget after `frames` frames with `in_use` bytes in use; gives
    // whether the effective limit changed.
    bool check(uint32_t frames, uint64_t in_use, bool ran_out,
               const std::optional<vgpu::MemoryBudgetReport>& report);
    std::string debug() const;
};

// VINDLE_GPU_BUDGET_MB as bytes, parsed from a text: none when unset, not a
// number, or too large for 64 bits.
std::optional<uint64_t> parse_budget_mb(const std::optional<std::string>& text);
// The ceiling forced by VINDLE_GPU_BUDGET_MB, read once per process (logged).
std::optional<uint64_t> budget_override();

}  // namespace vindle::render::gpu
