#pragma once
// Strips: runs of 4-pixel-tall coverage, and their generation from edges.

#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "render/vector-rasterizer/geometry.hpp"

namespace vindle::tarnstrip_cpu {

enum class FillRule : uint8_t { NonZero = 0, EvenOdd = 1 };

// 8 bytes: alpha word (31-bit index of the first coverage byte, top bit: the gap
// before this strip on its band is inside the shape), then x and y in pixels.
struct Strip {
    uint32_t alpha_word = 0;
    uint16_t x = 0;
    uint16_t y = 0;

    static constexpr uint32_t FILL_BIT = 0x8000'0000u;
    uint32_t alpha_idx() const { return alpha_word & ~FILL_BIT; }
    bool fill_gap() const { return (alpha_word & FILL_BIT) != 0; }
    uint16_t band() const { return y / 4; }
    static Strip make(uint32_t alpha_idx, bool fill, uint16_t x, uint16_t y) {
        return {alpha_idx | (fill ? FILL_BIT : 0u), x, y};
    }
    bool operator==(const Strip&) const = default;
};
static_assert(sizeof(Strip) == 8);

// An allocator that leaves new bytes uninitialised: coverage is always
// written right after the list grows.
template <class T>
struct DefaultInitAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = DefaultInitAllocator<U>;
    };
    using std::allocator<T>::allocator;
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
using AlphaBytes = std::vector<uint8_t, DefaultInitAllocator<uint8_t>>;

struct StripStorage {
    std::vector<Strip> strips;
    AlphaBytes alphas;
    void clear() {
        strips.clear();
        alphas.clear();
    }
};

struct BBox {
    uint16_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
    bool operator==(const BBox&) const = default;
};

// The bounding box of a strip list (the last strip only closes the one before).
std::optional<BBox> strips_bbox(std::span<const Strip> strips);

// Turns edges into strips and coverage. Reused across fills: its buffers grow
// to the largest fill and are then kept. A frame drawn part by part makes a
// generator for every part: the edge and ordering lists of the last one
// destroyed on a thread wait there for the next one made (up to a size), so
// that they do not grow again from nothing in every part.
class StripGenerator {
public:
    StripGenerator(uint16_t width, uint16_t height, uint8_t level);
    ~StripGenerator();
    StripGenerator(StripGenerator&&) = default;
    StripGenerator& operator=(StripGenerator&&) = default;
    StripGenerator(const StripGenerator&) = delete;
    StripGenerator& operator=(const StripGenerator&) = delete;

    uint16_t width() const { return width_; }
    uint16_t height() const { return height_; }
    uint8_t level() const { return level_; }
    void reset(uint16_t width, uint16_t height);

    // Edges must lie inside (0, 0, width, height), as `flatten` culls them.
    // Appends the strips (with a closing strip) and coverage to `out`; no lines
    // give no strips at all.
    void generate(std::span<const Line> lines, FillRule rule, std::optional<uint8_t> threshold,
                  StripStorage& out);

    // An axis-aligned rectangle in device pixels (already ordered and clamped).
    void fill_rect(double x0, double y0, double x1, double y1, StripStorage& out);

    // Scratch for callers (flattening output, clipped rectangles).
    std::vector<Line> lines;
    StripStorage scratch;

    // An edge crossing the bands being swept: its end points ordered top to
    // bottom, with the winding it adds and its slope, worked out once.
    struct ActiveEdge {
        float x0, y0, x1, y1;
        float dir;   // 1 for an edge drawn downwards, -1 upwards
        float dxdy;  // unused for a horizontal edge
    };

private:
    void accumulate(const ActiveEdge& e, float band_top);
    void mark(int col_lo, int col_hi);

    uint16_t width_, height_;
    uint8_t level_;
    int stride_ = 0;
    std::vector<float> acc_;                     // 4 rows of `stride_` columns, kept zeroed
    std::vector<uint8_t> marks_;                 // one per tile column, kept zeroed
    int mark_lo_ = INT_MAX, mark_hi_ = INT_MIN;  // the marked tiles; empty while lo > hi
    std::vector<uint32_t> band_count_;
    std::vector<uint32_t, DefaultInitAllocator<uint32_t>> order_;  // every entry written before use
    std::vector<ActiveEdge> active_;
};

// The room a thread keeps for its next strip generator: lists past these many
// elements are freed with their generator.
inline constexpr size_t SPARE_LINES_MAX = size_t{1} << 18;
inline constexpr size_t SPARE_INDICES_MAX = size_t{1} << 18;
// The element room of the lists the calling thread keeps for its next
// generator (edges, then edge indices; for tests).
std::pair<size_t, size_t> spare_generator_room();

// Intersects strips (with their coverage) with clip strips: the result holds
// the product of the two coverages. Appends to `out` (with a closing strip
// when anything is left).
void intersect_strips(std::span<const Strip> a, std::span<const uint8_t> a_alphas,
                      std::span<const Strip> clip, std::span<const uint8_t> clip_alphas, StripStorage& out);

}  // namespace vindle::tarnstrip_cpu
