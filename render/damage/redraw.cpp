// From changed rectangles to a redraw decision: damage of two frames, redraw
// rectangles, merging and pricing.

#include <array>
#include <limits>

#include <fmt/format.h>

#include "render/damage/damage.hpp"

namespace vindle::damage {

namespace {

// Signed 128 bits, because the difference of two 64-bit areas can be negative and four times one
// can pass 64 bits.
__extension__ typedef __int128 Wide;

constexpr int32_t REDRAW_FAR = 1 << 30;
constexpr Rect ANYWHERE{-REDRAW_FAR, -REDRAW_FAR, REDRAW_FAR, REDRAW_FAR};
// The working list of redraw_in is rebuilt with a larger slack above this.
constexpr size_t MAX_WORKING = 32;
constexpr int32_t START_SLACK = 16;
// priced gives each rectangle its own bit in the 8-bit overlap_mask, so this must not exceed 8.
constexpr size_t MAX_RESULT = 8;

void swap_remove(std::vector<Rect>& rects, size_t i) {
    rects[i] = rects.back();
    rects.pop_back();
}

// At least half of width × height (exactly, without overflow).
bool at_least_half(uint64_t area, uint32_t width, uint32_t height) {
    uint64_t whole = static_cast<uint64_t>(width) * height;
    // Half is rounded up: a 3 × 3 frame has 9 pixels, so 5 pass and 4 do not.
    return area >= whole / 2 + whole % 2;
}

void sort_rects(std::vector<Rect>& rects) {
    std::stable_sort(rects.begin(), rects.end(), [](const Rect& a, const Rect& b) {
        return a.y_min != b.y_min ? a.y_min < b.y_min : a.x_min < b.x_min;
    });
}

// Two rectangles are joined when they lie less than slack pixels apart, or when at most a quarter
// of their union is area neither needs. With slack 16, {0, 0, 100, 10} and {120, 0, 220, 10} have
// a gap of 20 but waste only 200 of 2200 pixels, so they join.
bool close_enough(const Rect& r, const Rect& n, int32_t slack) {
    int64_t gap =
        std::max({static_cast<int64_t>(r.x_min) - n.x_max, static_cast<int64_t>(n.x_min) - r.x_max,
                  static_cast<int64_t>(r.y_min) - n.y_max, static_cast<int64_t>(n.y_min) - r.y_max});
    // The gap is negative when the two overlap; raised to 0 it still counts as close for any
    // positive slack.
    if (std::max<int64_t>(gap, 0) < slack) return true;
    Rect u = r.union_with(n);
    Wide waste = static_cast<Wide>(u.area()) - static_cast<Wide>(r.area()) - static_cast<Wide>(n.area());
    return 4 * waste <= static_cast<Wide>(u.area());
}

}  // namespace

void add_merging(std::vector<Rect>& rects, Rect rect, int32_t slack) {
    bool merged = true;
    // A grown rect can come close to ones already passed over, so each merge starts the scan
    // again. It ends because each merge takes one rectangle off the list.
    while (merged) {
        merged = false;
        for (size_t i = 0; i < rects.size(); ++i) {
            if (close_enough(rects[i], rect, slack)) {
                rect = rect.union_with(rects[i]);
                swap_remove(rects, i);
                merged = true;
                break;
            }
        }
    }
    rects.push_back(rect);
}

Damage DrawnFrame::damage(const DrawnFrame& last, const DrawnFrame& next) {
    // A result without a list means the change is not known, unlike a Damage with an empty list,
    // which means nothing changed.
    if (!last.complete || !next.complete || last.shader_blend || next.shader_blend ||
        last.entry_count > MAX_ENTRIES || next.entry_count > MAX_ENTRIES)
        return {};
    Diff diff;
    diff.budget = BUDGET;
    if (diff.lists(last.entries, next.entries, ANYWHERE)) return {};
    return Damage{std::move(diff.rects)};
}

Damage DrawnFrame::mark_damage(const DrawnFrame& last) {
    // Set before the checks, so that each early return leaves every entry marked as changed.
    changed.assign(entries.size(), true);
    if (!last.complete || !complete || last.shader_blend || shader_blend || last.entry_count > MAX_ENTRIES ||
        entry_count > MAX_ENTRIES)
        return {};
    Diff diff;
    diff.budget = BUDGET;
    // Marks go to a local list and replace changed only on success, since a walk that gives up may
    // have filled them in part.
    std::vector<bool> marks(entries.size(), true);
    if (diff.lists(last.entries, entries, ANYWHERE, &marks)) return {};
    changed = std::move(marks);
    return Damage{std::move(diff.rects)};
}

// Sums, in order, the area of the rects, the area entries draw inside them, and the part of that
// from changed entries. Overlaps count once for each entry and each rect.
std::array<uint64_t, 3> DrawnFrame::areas_in(std::span<const Rect> rects) const {
    std::array<uint64_t, 3> areas{};
    for (const Rect& r : rects) areas[0] += r.area();
    for (size_t i = 0; i < entries.size(); ++i) {
        const bool is_changed = i >= changed.size() || changed[i];
        for (const Rect& r : rects) {
            const uint64_t a = entries[i].bounds.intersection(r).area();
            areas[1] += a;
            if (is_changed) areas[2] += a;
        }
    }
    return areas;
}

Redraw Damage::redraw_in(uint32_t width, uint32_t height, uint32_t max_rects) const {
    if (!rects) return {Redraw::Untracked{}};
    const int32_t w = static_cast<int32_t>(std::min<uint32_t>(width, REDRAW_FAR));
    const int32_t h = static_cast<int32_t>(std::min<uint32_t>(height, REDRAW_FAR));

    std::vector<Rect> list;
    int32_t slack = START_SLACK;
    for (const Rect& r : *rects) {
        Rect c{std::max(r.x_min, 0), std::max(r.y_min, 0), std::min(r.x_max, w), std::min(r.y_max, h)};
        if (c.is_empty()) continue;
        add_merging(list, c, slack);
        // Doubling goes 16, 32, up to 2^30 and then the int32_t maximum. That exceeds any gap
        // inside the clipped frame, so at the latest then everything merges into one and the loop
        // ends.
        while (list.size() > MAX_WORKING) {
            slack = slack > std::numeric_limits<int32_t>::max() / 2 ? std::numeric_limits<int32_t>::max()
                                                                    : slack * 2;
            std::vector<Rect> old = std::move(list);
            list.clear();
            for (const Rect& o : old) add_merging(list, o, slack);
        }
    }

    // A max_rects of 0 counts as 1, which also keeps at least two rectangles in the list inside
    // the loop.
    const size_t limit = std::min<size_t>(std::max<uint32_t>(max_rects, 1), MAX_RESULT);
    while (list.size() > limit) {
        size_t best_i = 0, best_j = 1;
        Wide best = 0;
        bool have = false;
        for (size_t i = 0; i < list.size(); ++i) {
            for (size_t j = i + 1; j < list.size(); ++j) {
                Wide added = static_cast<Wide>(list[i].union_with(list[j]).area()) -
                             static_cast<Wide>(list[i].area()) - static_cast<Wide>(list[j].area());
                if (!have || added < best) {
                    have = true;
                    best = added;
                    best_i = i;
                    best_j = j;
                }
            }
        }
        Rect u = list[best_i].union_with(list[best_j]);
        // best_j is the larger index and goes first; removing best_i first could move the
        // rectangle at best_j away.
        swap_remove(list, best_j);
        swap_remove(list, best_i);
        add_merging(list, u, slack);
    }

    if (list.empty()) return {Redraw::Nothing{}};
    // Overlapping rectangles were merged, as slack never falls below 16, so the sum counts no
    // pixel twice.
    uint64_t area = 0;
    for (const Rect& r : list) area += r.area();
    if (at_least_half(area, width, height)) return {Redraw::TooLarge{}};
    sort_rects(list);
    return {Redraw::Regions{std::move(list)}};
}

// Joins rectangles while that lowers the estimated cost, counted in filled pixels plus the prices
// of draws, indices and rectangles, then decides whether partial redrawing still pays.
Redraw DrawnFrame::priced(std::span<const Rect> rects, uint32_t width, uint32_t height,
                          const Prices& prices) const {
    // With nothing to join, too many rectangles for one bit each, or bounds and work of different
    // length, rects go back as given, without the size and cost checks.
    if (rects.size() < 2 || rects.size() > MAX_RESULT || bounds.size() != work.size())
        return {Redraw::Regions{std::vector<Rect>(rects.begin(), rects.end())}};

    // Draw cost by the set of rectangles touched: an entry touching rects 0 and 2 goes to
    // per_mask[5].
    std::array<double, 256> per_mask{};
    double total = 0.0;
    for (size_t i = 0; i < bounds.size(); ++i) {
        uint8_t mask = overlap_mask(bounds[i], rects);
        double cost = static_cast<double>(work[i].draws) * prices.per_draw +
                      static_cast<double>(work[i].indices) * prices.per_index;
        per_mask[mask] += cost;
        total += cost;
    }
    auto cost_of = [&](uint32_t mask, const Rect& r) {
        double c = 0.0;
        // per_mask[5] counts in full for mask 1 and again for mask 4, but once for mask 5; that
        // saving is what joining can win.
        for (uint32_t v = 0; v < 256; ++v)
            if (v & mask) c += per_mask[v];
        return c + static_cast<double>(r.area()) + prices.per_rect;
    };

    struct Group {
        Rect rect;
        uint32_t mask;
        double cost;
    };
    std::vector<Group> groups;
    for (size_t j = 0; j < rects.size(); ++j) {
        uint32_t mask = 1u << j;
        groups.push_back({rects[j], mask, cost_of(mask, rects[j])});
    }

    while (groups.size() > 1) {
        double current = 0.0;
        for (const Group& g : groups) current += g.cost;
        struct Choice {
            std::vector<bool> in;
            Group merged;
            double gain;
            bool absorbed;
        };
        std::optional<Choice> best;
        for (size_t p = 0; p < groups.size(); ++p) {
            for (size_t e = p + 1; e < groups.size(); ++e) {
                std::vector<bool> in(groups.size(), false);
                in[p] = in[e] = true;
                Rect u = groups[p].rect.union_with(groups[e].rect);
                uint32_t mask = groups[p].mask | groups[e].mask;
                bool absorbed = false;
                // The union may now overlap other groups, which are taken in until none overlaps,
                // so disjoint groups stay disjoint.
                for (bool grew = true; grew;) {
                    grew = false;
                    for (size_t q = 0; q < groups.size(); ++q) {
                        if (in[q] || !groups[q].rect.overlaps(u)) continue;
                        in[q] = true;
                        u = u.union_with(groups[q].rect);
                        mask |= groups[q].mask;
                        absorbed = grew = true;
                    }
                }
                double outside = 0.0;
                for (size_t q = 0; q < groups.size(); ++q)
                    if (!in[q]) outside += groups[q].cost;
                double merged_cost = cost_of(mask, u);
                double gain = current - outside - merged_cost;
                // Written so that a NaN gain is refused too.
                if (!(gain > 0.0)) continue;
                // A join that swallowed no further group wins over one that did, whatever the
                // gains; otherwise the larger gain wins.
                bool better = !best || (best->absorbed && !absorbed) ||
                              (best->absorbed == absorbed && gain > best->gain);
                if (better) best = Choice{std::move(in), Group{u, mask, merged_cost}, gain, absorbed};
            }
        }
        if (!best) break;
        std::vector<Group> next;
        for (size_t q = 0; q < groups.size(); ++q)
            if (!best->in[q]) next.push_back(groups[q]);
        next.push_back(best->merged);
        groups = std::move(next);
    }

    uint64_t area = 0;
    double cost = 0.0;
    for (const Group& g : groups) {
        area += g.rect.area();
        cost += g.cost;
    }
    if (at_least_half(area, width, height)) return {Redraw::TooLarge{}};
    // A full redraw costs every draw once plus each pixel of the frame.
    if (cost >= total + static_cast<double>(static_cast<uint64_t>(width) * height))
        return {Redraw::TooCostly{}};
    std::vector<Rect> out;
    for (const Group& g : groups) out.push_back(g.rect);
    sort_rects(out);
    return {Redraw::Regions{std::move(out)}};
}

std::string Redraw::debug_text() const {
    if (std::holds_alternative<Nothing>(value)) return "Nothing";
    if (std::holds_alternative<TooLarge>(value)) return "TooLarge";
    if (std::holds_alternative<TooCostly>(value)) return "TooCostly";
    if (std::holds_alternative<Untracked>(value)) return "Untracked";
    std::string s = "Regions([";
    const auto& rs = std::get<Regions>(value).rects;
    for (size_t i = 0; i < rs.size(); ++i) {
        if (i) s += ", ";
        s += rs[i].debug_text();
    }
    return s + "])";
}

}  // namespace vindle::damage
