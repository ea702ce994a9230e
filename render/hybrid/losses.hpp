#pragma once
// The rules of GPU losses, memory budgets and idle textures that need no device:
// the switches and the hang count a new hang note gets.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "render/hybrid/gpu_note.hpp"

namespace vindle::hybrid {

// VINDLE_GPU_LOSS_LIMIT: losses counted beyond this give the GPU up (1 unless
// the switch gives v, which makes it v - 1 in u32: 0 never gives it up).
uint32_t loss_limit(std::optional<std::string_view> text);
// VINDLE_GPU_TEXTURE_IDLE: none turns idle release off. Unset or not a number:
// 10 s; x <= 0 off; a value too large for a duration counts as off.
std::optional<std::chrono::nanoseconds> texture_idle(std::optional<std::string_view> text);
// The checks of the system's memory budget: off, or on with an optional
// configured budget in bytes.
struct BudgetChecks {
    bool on = true;
    std::optional<uint64_t> budget;
};
BudgetChecks budget_checks(std::optional<std::string_view> os_budget,
                           std::optional<std::string_view> budget_mb);
// The hang count of a new hang note, given the note read before (if any) and
// whether its key is this machine's.
uint32_t next_hang_count(const std::optional<GpuNote>& before, bool same_key, uint64_t now);
// Decays a loss count by one per whole 300 s since the last loss.
uint32_t decayed_losses(uint32_t count, std::optional<double> seconds_since_last);

}  // namespace vindle::hybrid
