/*
 * Runs a fixed series of tree rewrites over the parsed IR, changing each node in place. Every pass
 * is a small rule that looks at one node, rewrites it if it can, and returns whether it did;
 * optimize() lists the passes in order and run_to_fixpoint() repeats each one until a whole walk
 * changes nothing. The order carries meaning, because later rules feed on what earlier ones leave
 * behind: loops are unrolled before they are specialised, and literals become byte runs before
 * emptied nodes are swept away. The rules share no state beyond the tree itself and the walk state
 * handed to them.
 */
#include "regex/optimizer.hpp"
#include "base/utf8.hpp"

#include <algorithm>

#include "regex/unicode.hpp"

namespace vindle::regex {
namespace {

using Rule = bool (*)(Node&, const WalkState&);

// A small plain set is listed as single characters. Any other set is stored in whichever polarity
// needs fewer intervals.
bool simplify_brackets(Node& n, const WalkState&) {
    if (n.kind != NodeKind::Bracket) return false;
    const auto& ivs = n.bracket.cps.intervals();
    // An empty class has count 0, so it also lands here and becomes an empty CharSet, the same
    // form that never() builds.
    if (!n.bracket.invert && n.bracket.cps.count() <= 4) {
        std::vector<uint32_t> cps;
        for (const Interval& iv : ivs)
            for (uint32_t c = iv.first; c <= iv.last; ++c) cps.push_back(c);
        Node set = Node::of(NodeKind::CharSet);
        set.cps = std::move(cps);
        n = std::move(set);
        return true;
    }
    // Counts the intervals the inverse would have without building it, one for each gap between
    // the sorted intervals. With 0-8 and 10 to the maximum there are two intervals and one gap, so
    // the inverse is stored instead.
    size_t complement = 0;
    uint32_t next = 0;
    for (const Interval& iv : ivs) {
        if (iv.first > next) ++complement;
        next = iv.last + 1;
    }
    // When the last interval ends at CODE_POINT_MAX, next lies beyond it and there is no trailing
    // gap.
    if (next <= CODE_POINT_MAX) ++complement;
    // The comparison must stay strict. On a tie the set would be flipped back and forth and
    // run_to_fixpoint would never finish.
    if (complement < ivs.size()) {
        n.bracket.cps = n.bracket.cps.inverted();
        n.bracket.invert = !n.bracket.invert;
        return true;
    }
    return false;
}

// Removes concatenations that hold nothing or a single node, and lifts the children of nested ones
// into their parent.
bool decat(Node& n, const WalkState&) {
    if (n.kind != NodeKind::Cat) return false;
    if (n.nodes.empty()) {
        n = Node::empty();
        return true;
    }
    if (n.nodes.size() == 1) {
        // The child is moved out first, because assigning it straight to n would destroy the
        // vector it lives in halfway through the assignment.
        Node only = std::move(n.nodes[0]);
        n = std::move(only);
        return true;
    }
    bool has_cat =
        std::any_of(n.nodes.begin(), n.nodes.end(), [](const Node& c) { return c.kind == NodeKind::Cat; });
    if (!has_cat) return false;
    std::vector<Node> flat;
    size_t total = 0;
    for (const Node& c : n.nodes) total += c.kind == NodeKind::Cat ? c.nodes.size() : 1;
    flat.reserve(total);
    for (Node& c : n.nodes) {
        if (c.kind == NodeKind::Cat)
            for (Node& g : c.nodes) flat.push_back(std::move(g));
        else
            flat.push_back(std::move(c));
    }
    n.nodes = std::move(flat);
    return true;
}

// Replaces a case-insensitive character by the explicit set of characters that fold to the same
// value. The letter 'a' becomes the set {A, a}, while a digit has no other case and just loses its
// icase flag.
bool unfold_icase_chars(Node& n, const WalkState& st) {
    if (n.kind != NodeKind::Char || !n.icase) return false;
    uint32_t k = UTF8CharProperties::fold(n.c, st.unicode);
    std::vector<uint32_t> cps = case_preimages(k, st.unicode);
    // The character and its fold are added by hand so that the set holds both whatever the
    // preimage list contains; the sort and unique below remove the repeats.
    cps.push_back(n.c);
    cps.push_back(k);
    std::sort(cps.begin(), cps.end());
    cps.erase(std::unique(cps.begin(), cps.end()), cps.end());
    if (cps.size() == 1) {
        n.icase = false;
        n.c = cps[0];
        return true;
    }
    // Larger sets stay a case-insensitive Char, and returning false keeps the walk from counting
    // this as a change.
    if (cps.size() > 4) return false;
    Node set = Node::of(NodeKind::CharSet);
    set.cps = std::move(cps);
    n = std::move(set);
    return true;
}

// Nodes in a tree, counting no further than `cap`.
size_t count_nodes(const Node& n, size_t cap) {
    // Each call passes on only what is left of the cap, so a huge tree costs no more than about
    // cap visits and the result does not exceed the cap.
    size_t total = 1;
    for (const Node& c : n.nodes) {
        if (total >= cap) return total;
        total += count_nodes(c, cap - total);
    }
    if (n.left && total < cap) total += count_nodes(*n.left, cap - total);
    if (n.right && total < cap) total += count_nodes(*n.right, cap - total);
    return total;
}

// Unrolling nested loops multiplies their bodies (five levels of {5} would give 3125
// copies); loops whose copies would exceed this many nodes are left as loops.
constexpr size_t MAX_UNROLLED_NODES = 4096;

// Writes the mandatory rounds of a loop out as copies: x{3} becomes xxx, and x{2,5} becomes xx
// followed by x{0,3}. The walk is post-order, so an outer loop is measured with its inner loops
// already unrolled.
bool unroll_loops(Node& n, const WalkState&) {
    // A body with capture groups is left alone, since try_duplicate must not be given one.
    if (n.kind != NodeKind::Loop || n.start_group < n.end_group) return false;
    // A minimum of 0 leaves nothing to write out. It is also what the remaining loop gets below,
    // so that loop is not unrolled again.
    if (n.quant.min < 1 || n.quant.min > 5) return false;
    // The cap is one above the limit, so an oversized body still shows as too large. With a
    // minimum of 5, a body of 819 nodes passes (4095) and one of 820 does not (4100).
    if (count_nodes(*n.left, MAX_UNROLLED_NODES + 1) * n.quant.min > MAX_UNROLLED_NODES) return false;
    std::vector<Node> copies;
    for (uint64_t i = 0; i < n.quant.min; ++i) {
        auto copy = n.left->try_duplicate(0);
        // The body is too deep to copy. Nothing in n has been touched yet, so the loop simply
        // stays.
        if (!copy) return false;
        copies.push_back(std::move(*copy));
    }
    if (n.quant.max == n.quant.min) {
        n = Node::cat(std::move(copies));
        return true;
    }
    Node loop = std::move(n);
    loop.quant.max -= loop.quant.min;
    loop.quant.min = 0;
    copies.push_back(std::move(loop));
    n = Node::cat(std::move(copies));
    return true;
}

// Only the kind changes; the body and the quantifier stay where they are. This must follow
// unroll_loops, which looks for plain Loop nodes only.
bool promote_1char_loops(Node& n, const WalkState&) {
    if (n.kind != NodeKind::Loop || !n.left->matches_exactly_one_char()) return false;
    n.kind = NodeKind::Loop1CharBody;
    return true;
}

void encode_utf8(uint32_t c, std::vector<uint8_t>& out) { append_utf8(out, c); }

// Over UTF-16 units only ASCII characters become bytes (one unit each).
template <bool UTF16>
bool form_literal_bytes(Node& n, const WalkState& st) {
    // Surrogates have no UTF-8 form, so they remain Char nodes.
    if (n.kind == NodeKind::Char && !n.icase && is_scalar_value(n.c) && (!UTF16 || n.c < 0x80)) {
        Node seq = Node::of(NodeKind::ByteSeq);
        encode_utf8(n.c, seq.bytes);
        n = std::move(seq);
        return true;
    }
    if (n.kind == NodeKind::CharSet &&
        std::all_of(n.cps.begin(), n.cps.end(), [](uint32_t c) { return c <= 0x7F; })) {
        Node set = Node::of(NodeKind::ByteSet);
        for (uint32_t c : n.cps) set.bytes.push_back(static_cast<uint8_t>(c));
        n = std::move(set);
        return true;
    }
    if (n.kind == NodeKind::Cat && n.nodes.size() >= 2) {
        // Each run of neighbouring non-empty byte sequences ends up in its last node, the
        // others left empty; the run is joined in one go (pairwise joining would copy the
        // growing sequence again for every literal of a long run).
        bool changed = false;
        auto joinable = [](const Node& x) { return x.kind == NodeKind::ByteSeq && !x.bytes.empty(); };
        // Children are visited before their parent, so the characters of "abc" are already three
        // byte sequences here. They turn into two empty ones and "abc". Emptied nodes do not count
        // as joinable, so the next walk finds a run of one and stops.
        for (size_t i = 0; i < n.nodes.size();) {
            size_t j = i;
            while (j < n.nodes.size() && joinable(n.nodes[j])) ++j;
            if (j - i >= 2) {
                std::vector<uint8_t> joined;
                if (!st.in_lookbehind) {
                    for (size_t k = i; k < j; ++k)
                        joined.insert(joined.end(), n.nodes[k].bytes.begin(), n.nodes[k].bytes.end());
                } else {
                    // The list is in reverse text order here: the text order is from the last.
                    for (size_t k = j; k-- > i;)
                        joined.insert(joined.end(), n.nodes[k].bytes.begin(), n.nodes[k].bytes.end());
                }
                // Swapping with a temporary frees the storage at once, which clear() would not do.
                for (size_t k = i; k + 1 < j; ++k) std::vector<uint8_t>().swap(n.nodes[k].bytes);
                n.nodes[j - 1].bytes = std::move(joined);
                changed = true;
            }
            // A node that cannot be joined gives j equal to i and must still be stepped over, or
            // the loop would not advance.
            i = j > i ? j : i + 1;
        }
        return changed;
    }
    return false;
}

// Sweeps out nodes that match the empty string without any other effect, including the byte
// sequences that form_literal_bytes has emptied.
bool remove_empties(Node& n, const WalkState&) {
    switch (n.kind) {
        case NodeKind::ByteSeq:
            if (!n.bytes.empty()) return false;
            n = Node::empty();
            return true;
        case NodeKind::Cat: {
            auto empty = [](const Node& c) { return c.kind == NodeKind::Empty; };
            if (std::none_of(n.nodes.begin(), n.nodes.end(), empty)) return false;
            std::erase_if(n.nodes, empty);
            if (n.nodes.empty()) {
                n = Node::empty();
            } else if (n.nodes.size() == 1) {
                Node only = std::move(n.nodes[0]);
                n = std::move(only);
            }
            return true;
        }
        case NodeKind::Alt:
            // Both sides must be empty. With one empty side, as in a|, there is still a choice to
            // make.
            if (n.left->kind != NodeKind::Empty || n.right->kind != NodeKind::Empty) return false;
            n = Node::empty();
            return true;
        case NodeKind::Lookaround:
            // A positive lookaround over nothing succeeds at once and can go. A negative one fails
            // at once, so dropping it would change the match.
            if (n.negate || n.left->kind != NodeKind::Empty) return false;
            n = Node::empty();
            return true;
        case NodeKind::Loop:
            // A {0} loop is kept if it encloses capture groups.
            if (n.left->kind == NodeKind::Empty || (n.quant.max == 0 && n.start_group == n.end_group)) {
                n = Node::empty();
                return true;
            }
            return false;
        default: return false;
    }
}

// An empty set has no character to match, so it serves as the node that fails everywhere.
Node never() { return Node::of(NodeKind::CharSet); }

// Moves certain failure upwards: one failing part fails a whole concatenation, whereas an
// alternation fails only if both sides do and otherwise shrinks to the side that can match.
bool propagate_early_fails(Node& n, const WalkState&) {
    switch (n.kind) {
        case NodeKind::Loop:
            // With a minimum of 0 the loop may still succeed by running no rounds at all.
            if (n.start_group == n.end_group && n.quant.min >= 1 && n.left->never_matches()) {
                n = never();
                return true;
            }
            return false;
        case NodeKind::Cat:
            if (std::any_of(n.nodes.begin(), n.nodes.end(),
                            [](const Node& c) { return c.never_matches(); })) {
                n = never();
                return true;
            }
            return false;
        case NodeKind::Alt: {
            bool l = n.left->never_matches(), r = n.right->never_matches();
            if (l && r) {
                n = never();
                return true;
            }
            if (l) {
                n.replace_with_child(n.right);
                return true;
            }
            if (r) {
                n.replace_with_child(n.left);
                return true;
            }
            return false;
        }
        default: return false;
    }
}

// A rule must return true only if it changed the node, and its changes must run out at some point,
// or this loop never ends. Repeated walks are needed because a replacement is not visited again in
// the walk that made it.
void run_to_fixpoint(IrRegex& ir, Rule rule) {
    for (;;) {
        bool changed = false;
        walk_mut(ir.root, true, ir.flags.unicode, [&](Node& n, const WalkState& st) {
            if (rule(n, st)) changed = true;
        });
        if (!changed) break;
    }
}

}  // namespace

// Each pass reaches its fixpoint before the next begins, and no pass is revisited. remove_empties
// has to come after form_literal_bytes, which leaves emptied sequences behind.
void optimize(IrRegex& ir) {
    run_to_fixpoint(ir, simplify_brackets);
    run_to_fixpoint(ir, decat);
    if (ir.flags.icase) run_to_fixpoint(ir, unfold_icase_chars);
    run_to_fixpoint(ir, unroll_loops);
    run_to_fixpoint(ir, promote_1char_loops);
    run_to_fixpoint(ir, ir.utf16_units ? form_literal_bytes<true> : form_literal_bytes<false>);
    run_to_fixpoint(ir, remove_empties);
    run_to_fixpoint(ir, propagate_early_fails);
}

}  // namespace vindle::regex
