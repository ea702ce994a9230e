// The difference of two entry lists as changed rectangles.

#include <cstdlib>
#include <utility>

#include "render/damage/damage.hpp"

namespace vindle::damage {

namespace {

// The matched pairs (old index, new index) of the shortest edit script from
// `a` to `b` (Myers' greedy forward search), or none when it needs more than
// `max_edits` edits.
std::optional<std::vector<std::pair<size_t, size_t>>> shortest_script(std::span<const Key> a,
                                                                      std::span<const Key> b,
                                                                      size_t max_edits) {
    const int64_t n = static_cast<int64_t>(a.size());
    const int64_t m = static_cast<int64_t>(b.size());
    const int64_t dmax = static_cast<int64_t>(max_edits);
    // Each round reads the neighbours k − 1 and k + 1, so v needs room for diagonals −dmax − 1 to
    // dmax + 1. With dmax = 1 the offset is 2 and the five slots hold k = −2 to 2.
    const int64_t offset = dmax + 1;
    // v[k + offset]: the furthest x reached on diagonal k = x − y.
    std::vector<int64_t> v(static_cast<size_t>(2 * dmax + 3), 0);
    std::vector<std::vector<int64_t>> trace;
    auto at = [&](std::vector<int64_t>& vec, int64_t k) -> int64_t& {
        return vec[static_cast<size_t>(k + offset)];
    };
    int64_t found = -1;
    for (int64_t d = 0; d <= dmax && found < 0; ++d) {
        for (int64_t k = -d; k <= d; k += 2) {
            int64_t x;
            // Coming from diagonal k + 1 keeps x and stands for an insertion; coming from k − 1
            // adds one to x and stands for a removal. The neighbour that got further wins, and at
            // the two outer diagonals only one neighbour has been reached.
            if (k == -d || (k != d && at(v, k - 1) < at(v, k + 1)))
                x = at(v, k + 1);
            else
                x = at(v, k - 1) + 1;
            int64_t y = x - k;
            while (x < n && y < m && a[static_cast<size_t>(x)] == b[static_cast<size_t>(y)]) {
                ++x;
                ++y;
            }
            at(v, k) = x;
            if (x >= n && y >= m) {
                found = d;
                break;
            }
        }
        // A copy of v is kept per round, because the walk back needs the values as they stood
        // before round d.
        trace.push_back(v);
    }
    if (found < 0) return std::nullopt;

    std::vector<std::pair<size_t, size_t>> pairs;
    int64_t x = n, y = m;
    // Walks back from (n, m). For a = [A, B] and b = [B], round 1 steps to (1, 0) on diagonal 1
    // and slides to (2, 1); on the way back prev is (0, 0), and undoing the slide yields the
    // single pair (1, 0).
    for (int64_t d = found; d > 0; --d) {
        std::vector<int64_t>& prev = trace[static_cast<size_t>(d - 1)];
        int64_t k = x - y;
        int64_t prev_k = (k == -d || (k != d && at(prev, k - 1) < at(prev, k + 1))) ? k + 1 : k - 1;
        int64_t prev_x = at(prev, prev_k);
        int64_t prev_y = prev_x - prev_k;
        while (x > prev_x && y > prev_y) {
            --x;
            --y;
            pairs.emplace_back(static_cast<size_t>(x), static_cast<size_t>(y));
        }
        x = prev_x;
        y = prev_y;
    }
    // What remains lies on diagonal 0: the matching run before the first edit.
    while (x > 0 && y > 0) {
        --x;
        --y;
        pairs.emplace_back(static_cast<size_t>(x), static_cast<size_t>(y));
    }
    // The pairs were gathered from the end, but Diff::lists walks both indices upwards.
    std::reverse(pairs.begin(), pairs.end());
    return pairs;
}

}  // namespace

// Entries between the common head and tail are paired by key and then compared in full. The budget
// is shared with the nested calls, and rects may already hold some rectangles when the result is
// true.
bool Diff::lists(std::span<const Entry> old_entries, std::span<const Entry> new_entries, const Rect& clip,
                 std::vector<bool>* changed) {
    auto same = [changed](size_t new_index) {
        if (changed && new_index < changed->size()) (*changed)[new_index] = false;
    };
    auto add = [this, &clip](const Rect& r) {
        Rect c = r.intersection(clip);
        if (!c.is_empty()) rects.push_back(c);
    };

    // Common head and tail.
    size_t head = 0;
    while (head < old_entries.size() && head < new_entries.size() &&
           old_entries[head].same_as(new_entries[head])) {
        same(head);
        ++head;
    }
    size_t old_end = old_entries.size(), new_end = new_entries.size();
    // Stopping at head keeps an entry from being matched twice: old [A] against new [A, A] leaves
    // one inserted A.
    while (old_end > head && new_end > head && old_entries[old_end - 1].same_as(new_entries[new_end - 1])) {
        --old_end;
        --new_end;
        same(new_end);
    }
    std::span<const Entry> a = old_entries.subspan(head, old_end - head);
    std::span<const Entry> b = new_entries.subspan(head, new_end - head);
    if (a.empty() && b.empty()) return false;

    std::vector<Key> ka, kb;
    ka.reserve(a.size());
    kb.reserve(b.size());
    for (const Entry& e : a) ka.push_back(e.key());
    for (const Entry& e : b) kb.push_back(e.key());
    // Each entry of length difference costs at least one edit, so a hopeless comparison ends
    // before the search.
    size_t length_gap = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
    if (length_gap > budget) return true;

    auto pairs = shortest_script(ka, kb, std::min<size_t>(budget, a.size() + b.size()));
    if (!pairs) return true;
    // The search was limited to the budget, so the subtraction below cannot wrap.
    size_t edits = (a.size() - pairs->size()) + (b.size() - pairs->size());
    budget -= static_cast<uint32_t>(edits);

    size_t ai = 0, bi = 0;
    auto gap = [&](size_t a_to, size_t b_to) {
        for (; ai < a_to; ++ai) add(a[ai].bounds);
        for (; bi < b_to; ++bi) add(b[bi].bounds);
    };
    for (const auto& [i, j] : *pairs) {
        gap(i, j);
        ai = i + 1;
        bi = j + 1;
        const Entry& o = a[i];
        const Entry& n = b[j];
        if (o.same_as(n)) {
            // j counts within the trimmed span, while the flags cover the whole new list.
            same(head + j);
            continue;
        }

        bool compared = false;
        if (o.layer == n.layer && o.node.value.index() == n.node.value.index()) {
            // A change inside a group can show only where the group drew before or draws now.
            Rect child_clip = o.bounds.union_with(n.bounds).intersection(clip);
            if (auto ob = std::get_if<Node::Blend>(&o.node.value)) {
                const auto& nb = std::get<Node::Blend>(n.node.value);
                auto om = ob->mode.as_builtin();
                auto nm = nb.mode.as_builtin();
                if (om && nm && *om == *nm && ob->bounds == nb.bounds &&
                    ob->without_layer == nb.without_layer) {
                    if (lists(ob->children, nb.children, child_clip)) return true;
                    compared = true;
                }
            } else if (auto oa = std::get_if<Node::AlphaMask>(&o.node.value)) {
                const auto& na = std::get<Node::AlphaMask>(n.node.value);
                if (lists(oa->maskee, na.maskee, child_clip)) return true;
                if (lists(oa->mask, na.mask, child_clip)) return true;
                compared = true;
            } else if (auto om = std::get_if<Node::Masked>(&o.node.value)) {
                const auto& nm = std::get<Node::Masked>(n.node.value);
                if (lists(om->mask, nm.mask, clip)) return true;
                if (lists(om->unmask, nm.unmask, clip)) return true;
                // Both masks count: with mask rectangles (0, 0, 10, 10) before and (5, 0, 20, 10)
                // now, maskee changes are cut to (0, 0, 20, 10).
                Rect maskee_clip = om->mask_rect.union_with(nm.mask_rect).intersection(clip);
                if (lists(om->maskee, nm.maskee, maskee_clip)) return true;
                compared = true;
            }
        }
        if (!compared) {
            // A moved or altered entry has to be erased at its old place and drawn at its new one.
            // It costs no budget, since its key still found a partner.
            add(o.bounds);
            add(n.bounds);
        }
    }
    gap(a.size(), b.size());
    return false;
}

}  // namespace vindle::damage
