#pragma once
// Basic blocks of a translated op list and the jump-target set they are cut
// by. A block ends after an op that never falls through (`Jump`,
// `LookupSwitch`, `ReturnValue`, `ReturnVoid`, `Throw`) and before every op
// that a branch, a switch case or an exception handler can enter.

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

struct Blocks {
    std::vector<Block> blocks;
    // The block number of each block's first op index; NO_BLOCK elsewhere.
    std::vector<uint32_t> block_at;
};

// Whether control never falls through an op of this kind.
inline bool ends_block(OpKind kind) {
    OpFlow f = op_info(kind).flow;
    return f == OpFlow::Jump || f == OpFlow::Switch || f == OpFlow::End;
}

// Every op index that a branch, a switch case or default, or an exception
// handler of `exceptions` can enter.
std::vector<bool> jump_targets(const std::vector<Op>& ops, const std::vector<VerifiedException>& exceptions);

// The blocks of `ops`, numbered in code order; the first starts at op 0.
Blocks split_blocks(const std::vector<Op>& ops, const std::vector<bool>& jump_target);

}  // namespace optimizer
}  // namespace vindle::avm2
