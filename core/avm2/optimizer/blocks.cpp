#include "core/avm2/optimizer/blocks.hpp"

#include <algorithm>
#include <bit>

#include "core/avm2/verify.hpp"

namespace vindle::avm2::optimizer {

bool jump_targets(const std::vector<Op>& ops, const std::vector<VerifiedException>& exceptions,
                  std::vector<uint8_t>& out) {
    bool jumps = false;
    // One more entry for a target at the end, dropped below.
    out.assign(ops.size() + 1, 0);
    uint8_t* marks = out.data();
    const size_t size = out.size();
    auto mark = [&](size_t t) {
        if (t < size) marks[t] = 1;
    };
    for (const auto& e : exceptions) mark(e.target);
    const Op* const end = ops.data() + ops.size();
    for (const Op* o = ops.data(); o != end; ++o) {
        const Op& op = *o;
        if (!holds_target(op.kind())) continue;
        switch (op.kind()) {
            case OpKind::IfFalse:
            case OpKind::IfTrue:
            case OpKind::IfCompareNumbers: mark(op.target()); break;
            case OpKind::Jump:
            case OpKind::PopJump:
                jumps = true;
                mark(op.target());
                break;
            case OpKind::IfCompareLocalInt:
            case OpKind::IfCompareLocals: mark(op.joined_target()); break;
            case OpKind::LookupSwitch: {
                auto sw = op.lookup_switch();
                for (size_t t : sw->case_targets) mark(t);
                mark(sw->default_target);
                break;
            }
            default: break;
        }
    }
    out.resize(ops.size());
    return jumps;
}

namespace {

// Out of the line of the walk below, which most methods take: the room
// grown (seldom, as it is only ever grown) and the split of a handful of
// starts among many ops, which sorts them.

[[gnu::noinline, gnu::cold]] void grow_block_at(Blocks& out, size_t op_count) {
    out.block_at.resize(std::max(op_count, 2 * out.block_at.size()), NO_BLOCK);
}

[[gnu::noinline, gnu::cold]] void grow_start_bits(Blocks& out, size_t words) {
    out.start_bits.resize(std::max(words, 2 * out.start_bits.size()), 0);
}

[[gnu::noinline]] void split_sorted(size_t op_count, std::vector<uint32_t>& starts, Blocks& out) {
    uint32_t* at = out.block_at.data();
    std::sort(starts.begin(), starts.end());
    // A block's length is known once the next one starts.
    size_t start = 0;
    at[0] = 0;
    for (uint32_t i : starts) {
        if (i <= start || i >= op_count) continue;
        out.blocks.push_back(Block{start, i - start});
        at[i] = static_cast<uint32_t>(out.blocks.size());
        start = i;
    }
    out.blocks.push_back(Block{start, op_count - start});
}

}  // namespace

void split_blocks(size_t op_count, std::vector<uint32_t>& starts, Blocks& out) {
    // Only the entries the last split set (its blocks' firsts) are not
    // NO_BLOCK: they are set back, and new room is NO_BLOCK throughout.
    uint32_t* at = out.block_at.data();
    for (const Block& b : out.blocks) at[b.first] = NO_BLOCK;
    out.blocks.clear();
    if (out.block_at.size() < op_count) [[unlikely]]
        grow_block_at(out, op_count);
    if (op_count == 0) return;
    at = out.block_at.data();
    // A handful of starts among many ops are sorted; else each start is set
    // as a bit and the bits taken in order (the same blocks either way).
    const size_t words = (op_count + 63) / 64;
    if (starts.size() * 4 < words) return split_sorted(op_count, starts, out);
    // The starts as bits, found a word of 64 op indices at a time (and
    // cleared as they are taken, so that the room is clear for the next).
    if (out.start_bits.size() < words) [[unlikely]]
        grow_start_bits(out, words);
    uint64_t* bits = out.start_bits.data();
    for (uint32_t i : starts)
        if (i < op_count) bits[i >> 6] |= uint64_t{1} << (i & 63);
    // (Op 0 starts the first block.)
    bits[0] &= ~uint64_t{1};
    size_t start = 0;
    at[0] = 0;
    for (size_t w = 0; w < words; ++w) {
        const uint64_t word = bits[w];
        bits[w] = 0;
        for (uint64_t b = word; b != 0; b &= b - 1) {
            const size_t i = w * 64 + static_cast<size_t>(std::countr_zero(b));
            out.blocks.push_back(Block{start, i - start});
            at[i] = static_cast<uint32_t>(out.blocks.size());
            start = i;
        }
    }
    out.blocks.push_back(Block{start, op_count - start});
}

}  // namespace vindle::avm2::optimizer
