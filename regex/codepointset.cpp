/*
 * Builds and queries sets of code points held as a sorted vector of inclusive intervals, with at
 * least one missing code point between neighbours. Functions that change a set or make a new one
 * either merge as they insert or rebuild the list in one ordered sweep, and bisection and equality
 * depend on that form. Ends are widened to 64 bits where adding one could wrap.
 */
#include "regex/codepointset.hpp"

#include <algorithm>

namespace vindle::regex {

// Two bisections find the run of intervals to fold into one. With {10-20, 30-40}, adding 21-29
// selects both, since 20 + 1 reaches 21 and 30 is at most 29 + 1, and leaves 10-40.
void CodePointSet::add(uint32_t first, uint32_t last) {
    // First interval whose last + 1 is not below `first` (it may touch or overlap).
    auto lo = std::partition_point(ivs_.begin(), ivs_.end(),
                                   [&](const Interval& iv) { return uint64_t{iv.last} + 1 < first; });
    // Intervals from lo whose first is at most last + 1 overlap or touch the new one.
    auto hi = std::partition_point(
        lo, ivs_.end(), [&](const Interval& iv) { return uint64_t{iv.first} <= uint64_t{last} + 1; });
    if (lo == hi) {
        ivs_.insert(lo, Interval{first, last});
        return;
    }
    Interval merged{std::min(first, lo->first), std::max(last, (hi - 1)->last)};
    *lo = merged;
    ivs_.erase(lo + 1, hi);
}

CodePointSet CodePointSet::from_unsorted(std::vector<Interval> ivs) {
    std::sort(ivs.begin(), ivs.end(), [](const Interval& a, const Interval& b) { return a.first < b.first; });
    std::vector<Interval> out;
    out.reserve(ivs.size());
    for (const Interval& iv : ivs) {
        // The `max` below matters because sorting looks at `first` alone: 1-10 followed by 2-3
        // must keep 10 as its end.
        if (!out.empty() && uint64_t{out.back().last} + 1 >= iv.first)
            out.back().last = std::max(out.back().last, iv.last);
        else
            out.push_back(iv);
    }
    return CodePointSet(std::move(out));
}

void CodePointSet::remove(std::span<const Interval> sorted) {
    if (sorted.empty() || ivs_.empty()) return;
    std::vector<Interval> out;
    out.reserve(ivs_.size() + sorted.size());
    size_t j = 0;
    for (Interval iv : ivs_) {
        // Skip removed intervals wholly below this one.
        while (j < sorted.size() && sorted[j].last < iv.first) ++j;
        uint32_t cur = iv.first;
        bool alive = true;
        size_t k = j;
        // `k` starts from `j` without moving it, as one removed interval can reach into the next
        // interval of the set. Taking 15-35 out of {10-20, 30-40} yields 10-14 and then 36-40.
        while (k < sorted.size() && sorted[k].first <= iv.last) {
            const Interval& r = sorted[k];
            if (r.first > cur) out.push_back({cur, r.first - 1});
            if (r.last >= iv.last) {
                alive = false;
                break;
            }
            // r.last is below iv.last here, so the + 1 can't wrap.
            cur = std::max(cur, r.last + 1);
            ++k;
        }
        if (alive) out.push_back({cur, iv.last});
    }
    ivs_ = std::move(out);
}

CodePointSet CodePointSet::inverted() const {
    std::vector<Interval> out;
    uint32_t next = 0;
    for (const Interval& iv : ivs_) {
        if (iv.first > next) out.push_back({next, iv.first - 1});
        next = iv.last + 1;
    }
    // When the last interval ends at 0x10FFFF, `next` is 0x110000 and there is no tail; an empty
    // set gives the full range.
    if (next <= CODE_POINT_MAX) out.push_back({next, CODE_POINT_MAX});
    return CodePointSet(std::move(out));
}

CodePointSet CodePointSet::union_of(CodePointSet a, CodePointSet b) {
    if (b.ivs_.size() > a.ivs_.size()) std::swap(a, b);
    for (const Interval& iv : b.ivs_) a.add(iv.first, iv.last);
    return a;
}

CodePointSet CodePointSet::intersection(const CodePointSet& a, const CodePointSet& b) {
    std::vector<Interval> out;
    for (const Interval& x : a.ivs_) {
        for (const Interval& y : b.ivs_) {
            if (y.first > x.last) break;
            if (y.last < x.first) continue;
            out.push_back({std::max(x.first, y.first), std::min(x.last, y.last)});
        }
    }
    // Pieces from neighbouring intervals of `a` never touch (those are not adjacent), so
    // the list is already merged.
    return CodePointSet(std::move(out));
}

bool intervals_contain(std::span<const Interval> ivs, uint32_t cp) {
    size_t lo = 0, hi = ivs.size();
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (ivs[mid].last < cp)
            lo = mid + 1;
        else if (ivs[mid].first > cp)
            hi = mid;
        else
            return true;
    }
    return false;
}

bool CodePointSet::contains(uint32_t cp) const { return intervals_contain(ivs_, cp); }

uint64_t CodePointSet::count() const {
    uint64_t n = 0;
    for (const Interval& iv : ivs_) n += uint64_t{iv.last} - iv.first + 1;
    return n;
}

}  // namespace vindle::regex
