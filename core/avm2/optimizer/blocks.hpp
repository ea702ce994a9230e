#pragma once
// Basic blocks of a translated op list and the jump-target set they are cut
// by. A block ends after an op that never falls through (`Jump`,
// `LookupSwitch`, `ReturnValue`, `ReturnVoid`, `Throw`) and before every op
// that a branch, a switch case or an exception handler can enter.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/avm2/op.hpp"

namespace vindle::avm2 {

struct VerifiedException;

namespace optimizer {

inline constexpr uint32_t NO_BLOCK = 0xFFFFFFFF;

struct Block {
    size_t first = 0;
    size_t length = 0;
};

// Filled by `split_blocks` alone, which keeps what it set from one method to
// the next (to set it back): the others only read them.
struct Blocks {
    std::vector<Block> blocks;
    // The block number of each block's first op index; NO_BLOCK at the
    // other op indices (and throughout the room past the op count).
    std::vector<uint32_t> block_at;
    // Room for a bit at each op index, set where a block starts while the
    // blocks are split (clear in between; only ever grown).
    std::vector<uint64_t> start_bits;
};

namespace blocks_detail {
constexpr std::array<bool, OP_KIND_COUNT> make_ends_block() {
    std::array<bool, OP_KIND_COUNT> out{};
    for (size_t k = 0; k < OP_KIND_COUNT; ++k) {
        OpFlow f = op_info(static_cast<OpKind>(k)).flow;
        out[k] = f == OpFlow::Jump || f == OpFlow::Switch || f == OpFlow::End;
    }
    return out;
}
inline constexpr std::array<bool, OP_KIND_COUNT> ENDS_BLOCK = make_ends_block();

constexpr std::array<bool, OP_KIND_COUNT> make_holds_target() {
    std::array<bool, OP_KIND_COUNT> out{};
    for (OpKind k : {OpKind::IfFalse, OpKind::IfTrue, OpKind::IfCompareNumbers, OpKind::Jump, OpKind::PopJump,
                     OpKind::IfCompareLocalInt, OpKind::IfCompareLocals, OpKind::LookupSwitch})
        out[static_cast<size_t>(k)] = true;
    return out;
}
inline constexpr std::array<bool, OP_KIND_COUNT> HOLDS_TARGET = make_holds_target();
}  // namespace blocks_detail

// Whether an op of this kind holds op indices to go to (the branches, the
// compare-and-branch kinds and `LookupSwitch`).
inline bool holds_target(OpKind kind) { return blocks_detail::HOLDS_TARGET[static_cast<size_t>(kind)]; }

// Whether control never falls through an op of this kind.
inline bool ends_block(OpKind kind) { return blocks_detail::ENDS_BLOCK[static_cast<size_t>(kind)]; }

// Every op index that a branch, a switch case or default, or an exception
// handler of `exceptions` can enter: `out[i]` is 1 for each, 0 elsewhere
// (one entry per op). Gives whether an op of `ops` is a `Jump` or a
// `PopJump` (else no code is dead for `remove_dead_code`).
bool jump_targets(const std::vector<Op>& ops, const std::vector<VerifiedException>& exceptions,
                  std::vector<uint8_t>& out);

// The blocks of a list of `op_count` ops into `out`, numbered in code order.
// `starts` holds the op indices a block starts at besides op 0 (the jump
// targets and the op after each op that ends a block), in any order and
// possibly repeated or at `op_count`; it may be sorted in place.
void split_blocks(size_t op_count, std::vector<uint32_t>& starts, Blocks& out);

}  // namespace optimizer
}  // namespace vindle::avm2
