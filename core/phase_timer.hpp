#pragma once
// Per-thread time accounting of six work phases. A timed section raises the
// thread's nesting depth on entry and lowers it on exit; only a section that
// started while no other was open (depth 0) adds its elapsed time (monotonic
// clock) and one count to its phase's total. So nested work is charged to the
// outermost phase only.

#include <array>
#include <chrono>
#include <cstdint>
#include <utility>

namespace vindle::phase_timer {

enum class Phase : uint8_t {
    Other = 0,
    AbcParse = 1,
    AbcLoad = 2,       // the whole of loading an ABC block
    Verification = 3,  // the first verification of a method
    ScriptInit = 4,    // a script initializer run
    GlyphParse = 5,
};
inline constexpr size_t PHASE_COUNT = 6;

struct Total {
    std::chrono::nanoseconds duration{0};
    uint64_t count = 0;
    bool operator==(const Total&) const = default;
};

// Adds to a phase's total of this thread. A total that would overflow ends the
// process ("overflow when adding durations").
void add(Phase phase, std::chrono::nanoseconds elapsed);
Total total(Phase phase);
std::array<Total, PHASE_COUNT> totals();
// The thread's nesting depth (sections open now).
uint32_t depth();
// Clears this thread's totals (the depth is left alone).
void reset();

// A timed section (RAII).
class Scope {
public:
    explicit Scope(Phase phase);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    Phase phase_;
    bool outermost_;
    std::chrono::steady_clock::time_point start_;
};

// Runs `f` as a timed section of `phase` and gives its result.
template <class F>
decltype(auto) time(Phase phase, F&& f) {
    Scope scope(phase);
    return std::forward<F>(f)();
}

}  // namespace vindle::phase_timer
