#pragma once
// The cheap in-place passes after the type-aware pass: the scope pushes that
// nothing reads become pops, and common op sequences join into the fused
// kinds. Removed ops become `Nop`, so op indices stay valid until the nop
// remover.

#include <array>
#include <cstdint>
#include <vector>

#include "core/avm2/op.hpp"

namespace vindle::avm2 {
class Value;
}

namespace vindle::avm2::optimizer {

namespace peephole_detail {
constexpr std::array<bool, OP_KIND_COUNT> make_transparent() {
    std::array<bool, OP_KIND_COUNT> out{};
    for (OpKind k : {OpKind::CoerceA, OpKind::Debug, OpKind::DebugFile, OpKind::DebugLine, OpKind::Nop})
        out[static_cast<size_t>(k)] = true;
    return out;
}
inline constexpr std::array<bool, OP_KIND_COUNT> TRANSPARENT = make_transparent();
}  // namespace peephole_detail

// `CoerceA`, `Debug`, `DebugFile`, `DebugLine` and `Nop`: nothing at run
// time, so the joins look through them.
inline bool is_transparent(OpKind kind) { return peephole_detail::TRANSPARENT[static_cast<size_t>(kind)]; }

// How many registers an op of layout `layout` names (to read or to write
// them): one in `reg()`, two in `reg()` and the low word, or none.
constexpr unsigned registers_named(OpLayout layout) {
    switch (layout) {
        case OpLayout::REG:
        case OpLayout::REG_SLOT:
        case OpLayout::REG_INT:
        case OpLayout::REG_STRING:
        case OpLayout::REG_VALUE:
        case OpLayout::SCOPE_LOCAL:
        case OpLayout::CMP_LOCAL_INT: return 1;
        case OpLayout::REG_REG:
        case OpLayout::CMP_LOCALS: return 2;
        default: return 0;
    }
}

namespace peephole_detail {
// `registers_named` of each op kind's layout, looked up by the kind.
constexpr std::array<uint8_t, OP_KIND_COUNT> make_registers_named_by_kind() {
    std::array<uint8_t, OP_KIND_COUNT> out{};
    for (size_t k = 0; k < OP_KIND_COUNT; ++k)
        out[k] = static_cast<uint8_t>(registers_named(op_info(static_cast<OpKind>(k)).layout));
    return out;
}
inline constexpr std::array<uint8_t, OP_KIND_COUNT> REGISTERS_NAMED = make_registers_named_by_kind();
}  // namespace peephole_detail

// The registers `op` names (`registers_named` of its layout): the first in
// `reg()`, the second in the low word.
struct NamedRegisters {
    unsigned count;
    uint32_t first;
    uint32_t second;
};
inline NamedRegisters named_registers(const Op& op) {
    const unsigned count = peephole_detail::REGISTERS_NAMED[static_cast<size_t>(op.kind())];
    return {count, count > 0 ? op.reg() : 0, count > 1 ? op.low_word() : 0};
}

// A `PushScope` known not to fail becomes `Pop` when no op of the method
// reads, captures or unwinds the local scope stack.
void elide_scope_pushes(std::vector<Op>& ops);

// How many `SetLocalConst` a pass made, and the op indices of the first and
// the last of them.
struct ConstantStores {
    size_t count = 0;
    size_t first = 0;
    size_t last = 0;
};

// What `peephole_pairs` saw, for the passes after it.
struct PairsSeen {
    // It made an `IfCompareNumbers` (else `peephole_triples` finds nothing to join).
    bool compare_branch = false;
    // The `SetLocalConst` it made (no other pass makes one, so with fewer
    // than `CONSTANT_RUN_MIN` there is no run of them to join).
    ConstantStores constant_stores;
};

// Pairs of adjacent ops joined into one (pushes then pops, compare then
// branch, dup or setlocal then getlocal, getlocal then getslot, int adds).
// With `general_compares` (the optimizer on), getlocal, pushint, then a
// general ordering compare and a branch on it join into `IfCompareLocalInt`,
// and so do a getlocal or a newactivation then a pushscope, an outer scope
// entry then getslot, a local's typeof stored into a local, the string of a
// local returned, and a value stored into two locals; a value stored into a
// local as it is returned is only returned.
PairsSeen peephole_pairs(std::vector<Op>& ops, const std::vector<uint8_t>& jump_target,
                         bool general_compares);

// `peephole_pairs` then, where it made an `IfCompareNumbers`,
// `peephole_triples`, in one walk over the ops: the same ops come out, and
// the same `PairsSeen`.
PairsSeen peephole_pairs_and_triples(std::vector<Op>& ops, const std::vector<uint8_t>& jump_target,
                                     bool general_compares);

// getlocal, pushint or getlocal, then a numeric compare-and-branch joined
// into `IfCompareLocalInt` or `IfCompareLocals`; a value stored into a local
// and kept for the compare in place of the getlocal is only stored.
void peephole_triples(std::vector<Op>& ops, const std::vector<uint8_t>& jump_target);

// Two `GetLocal` in a row joined into `GetTwoLocals`.
void join_local_pairs(std::vector<Op>& ops, const std::vector<uint8_t>& jump_target);

// A `NewActivation` that pushes the one activation its method keeps, whose
// value nothing can read after the pairs: popped at once, or stored into a
// register (and popped) that no other op of the method names. It and the ops
// that take its value become `Nop` (where control enters after it, nothing
// goes).
void drop_unseen_activations(std::vector<Op>& ops, const std::vector<uint8_t>& jump_target);

// Runs of `CONSTANT_RUN_MIN` or more `SetLocalConst` in a row, each into the
// register after the one before (the initial values of a function's locals,
// as compilers store them first thing), stored by their first op at once:
// it takes the values from the run's entry in `runs` and goes on past the
// run (`Op::constants_after`). The other ops of a run stay as they are, for
// the branches that land among them. Run on the final ops (no later pass
// moves or drops one); only the runs that start from op index `from` and end
// before `to` are looked for.
inline constexpr size_t CONSTANT_RUN_MIN = 3;
void join_constant_store_runs(std::vector<Op>& ops, std::vector<std::vector<Value>>& runs, size_t from = 0,
                              size_t to = SIZE_MAX);

}  // namespace vindle::avm2::optimizer
