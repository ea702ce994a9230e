#pragma once
// Sets of code points as sorted, disjoint, non-adjacent inclusive intervals.

#include <cstdint>
#include <span>
#include <vector>

namespace vindle::regex {

inline constexpr uint32_t CODE_POINT_MAX = 0x10FFFF;

struct Interval {
    uint32_t first = 0;
    uint32_t last = 0;
    bool operator==(const Interval&) const = default;
};

class CodePointSet {
public:
    CodePointSet() = default;
    explicit CodePointSet(std::vector<Interval> sorted_merged) : ivs_(std::move(sorted_merged)) {}

    // The set of any list of intervals (first <= last each), sorted and merged.
    static CodePointSet from_unsorted(std::vector<Interval> ivs);

    // Inserts first..last (first <= last), merging with every interval it overlaps or touches.
    void add(uint32_t first, uint32_t last);
    void add_one(uint32_t cp) { add(cp, cp); }
    // Removes every code point covered by `sorted` (sorted and disjoint).
    void remove(std::span<const Interval> sorted);
    // Every code point of 0..0x10FFFF not in this set.
    CodePointSet inverted() const;
    // Adds the other set's intervals into the larger of the two, which becomes the result.
    static CodePointSet union_of(CodePointSet a, CodePointSet b);
    static CodePointSet intersection(const CodePointSet& a, const CodePointSet& b);

    bool contains(uint32_t cp) const;
    bool empty() const { return ivs_.empty(); }
    // Number of code points (not intervals).
    uint64_t count() const;
    const std::vector<Interval>& intervals() const { return ivs_; }
    bool operator==(const CodePointSet&) const = default;

private:
    std::vector<Interval> ivs_;
};

// True when the sorted interval list holds cp (bisection).
bool intervals_contain(std::span<const Interval> ivs, uint32_t cp);

}  // namespace vindle::regex
