#include "core/avm2/optimizer/constant_operands.hpp"

#include <array>
#include <cstddef>
#include <limits>

#include "core/avm2/optimizer/dce.hpp"
#include "core/avm2/optimizer/peephole.hpp"

namespace vindle::avm2::optimizer {

namespace {
using constant_operands_detail::constant_form;
using constant_operands_detail::takes_local;
}  // namespace

namespace {

// Joins an op of kind `first` into the op after it (transparent ops between,
// no jump target from the first to the second): `join(second, first)` rewrites
// the second op and gives whether it did, and the first then becomes `Nop`.
template <class Join>
void join_into_next(std::vector<Op>& list, const std::vector<uint8_t>& jump_target, OpKind first, Join join) {
    constexpr size_t NONE = std::numeric_limits<size_t>::max();
    Op* ops = list.data();
    const size_t count = list.size();
    const uint8_t* entered = jump_target.data();
    // The last op of kind `first` with nothing but transparent ops after it.
    size_t at = NONE;
    for (size_t i = 0; i < count; ++i) {
        Op& op = ops[i];
        if (entered[i]) at = NONE;
        const OpKind kind = op.kind();
        if (is_transparent(kind)) continue;
        if (kind == first) {
            at = i;
            continue;
        }
        if (at != NONE && join(op, ops[at])) ops[at] = Op();
        at = NONE;
    }
}

}  // namespace

bool join_constant(Op& op, const Op& push) {
    const OpKind joined = constant_operand_form(op.kind());
    if (joined == OpKind::Nop) return false;
    op = Op::with_i32(joined, push.i32());
    return true;
}

bool join_local(Op& op, const Op& load) {
    const OpKind kind = op.kind();
    const uint32_t reg = load.reg();
    if (kind == OpKind::AddIConst || kind == OpKind::SubtractIConst) {
        const uint32_t k = static_cast<uint32_t>(op.i32());
        op = Op::reg_int(OpKind::GetLocalAddIConst, reg,
                         static_cast<int32_t>(kind == OpKind::AddIConst ? k : 0u - k));
        return true;
    }
    if (kind == OpKind::IncrementI || kind == OpKind::DecrementI) {
        op = Op::reg_int(OpKind::GetLocalAddIConst, reg, kind == OpKind::IncrementI ? 1 : -1);
        return true;
    }
    if (kind == OpKind::AddI) {
        op = Op::with_n(OpKind::AddILocal, reg);
        return true;
    }
    return false;
}

namespace {

// What `join_operands` asks of each op kind, in one table (0 for the kinds
// that end every join, most of them).
constexpr uint8_t JOIN_SKIPPED = 1, JOIN_PUSH = 2, JOIN_LOAD = 4, JOIN_TAKES_CONSTANT = 8,
                  JOIN_TAKES_LOCAL = 16, JOIN_JUMP = 32;
constexpr std::array<uint8_t, OP_KIND_COUNT> make_join_flags() {
    std::array<uint8_t, OP_KIND_COUNT> out{};
    for (size_t k = 0; k < OP_KIND_COUNT; ++k) {
        const auto kind = static_cast<OpKind>(k);
        if (peephole_detail::TRANSPARENT[k]) out[k] |= JOIN_SKIPPED;
        if (constant_form(kind) != OpKind::Nop) out[k] |= JOIN_TAKES_CONSTANT;
    }
    out[static_cast<size_t>(OpKind::PushInt)] |= JOIN_PUSH;
    out[static_cast<size_t>(OpKind::GetLocal)] |= JOIN_LOAD;
    for (size_t k = 0; k < OP_KIND_COUNT; ++k)
        if (takes_local(static_cast<OpKind>(k))) out[k] |= JOIN_TAKES_LOCAL;
    for (OpKind k : {OpKind::Jump, OpKind::PopJump}) out[static_cast<size_t>(k)] |= JOIN_JUMP;
    return out;
}
constexpr std::array<uint8_t, OP_KIND_COUNT> JOIN_FLAGS = make_join_flags();

}  // namespace

void join_constant_operands(std::vector<Op>& list, const std::vector<uint8_t>& jump_target) {
    join_into_next(list, jump_target, OpKind::PushInt, join_constant);
}

void join_local_operands(std::vector<Op>& list, const std::vector<uint8_t>& jump_target) {
    join_into_next(list, jump_target, OpKind::GetLocal, join_local);
}

void join_operands(std::vector<Op>& list, const std::vector<uint8_t>& jump_target, bool dead_code) {
    constexpr size_t NONE = std::numeric_limits<size_t>::max();
    Op* ops = list.data();
    const size_t count = list.size();
    const uint8_t* entered = jump_target.data();
    // The last `PushInt`, and the last `GetLocal`, with nothing but
    // transparent ops after it. While a push is open, the load before it is
    // held too: the push goes if the op after it takes it in, and the load
    // then meets that op.
    size_t push = NONE;
    size_t load = NONE;
    for (size_t i = 0; i < count; ++i) {
        Op& op = ops[i];
        uint8_t flags = JOIN_FLAGS[static_cast<size_t>(op.kind())];
        // An op that takes nothing in and is no jump ends whatever was open
        // (as control entering at it would).
        if (flags == 0) {
            push = load = NONE;
            continue;
        }
        if (entered[i]) push = load = NONE;
        if (flags & JOIN_SKIPPED) continue;
        if (flags & JOIN_PUSH) {
            // A push before this one stays, and stands between the load and what follows.
            if (push != NONE) load = NONE;
            push = i;
            continue;
        }
        if (push != NONE) {
            if ((flags & JOIN_TAKES_CONSTANT) && join_constant(op, ops[push])) {
                ops[push] = Op();
                flags = JOIN_FLAGS[static_cast<size_t>(op.kind())];
            } else {
                load = NONE;
            }
            push = NONE;
        }
        if (flags & JOIN_LOAD) {
            load = i;
            continue;
        }
        if (load != NONE && (flags & JOIN_TAKES_LOCAL) && join_local(op, ops[load])) ops[load] = Op();
        load = NONE;
        // The code a jump skips goes once the walk reaches the jump, before
        // any join in it (which would go with it).
        if (dead_code && (flags & JOIN_JUMP)) remove_code_jumped_over(ops, count, entered, i);
    }
}

}  // namespace vindle::avm2::optimizer
