#include "core/avm2/optimizer/constant_operands.hpp"

#include <cstddef>
#include <limits>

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
    // (A divisor of 0 or -1 gives 0, and one below it a remainder the
    // general op works out: the constant form takes neither.)
    if (joined == OpKind::ModuloIConst && push.i32() < 1) return false;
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
        op = Op::with_reg(OpKind::AddILocal, reg);
        return true;
    }
    if (kind == OpKind::ModuloIConst) {
        op = Op::reg_int(OpKind::GetLocalModuloIConst, reg, op.i32());
        return true;
    }
    if (kind == OpKind::StringLength) {
        op = Op::with_reg(OpKind::LocalStringLength, reg);
        return true;
    }
    return false;
}

void join_constant_operands(std::vector<Op>& list, const std::vector<uint8_t>& jump_target) {
    join_into_next(list, jump_target, OpKind::PushInt, join_constant);
}

void join_local_operands(std::vector<Op>& list, const std::vector<uint8_t>& jump_target) {
    join_into_next(list, jump_target, OpKind::GetLocal, join_local);
}

}  // namespace vindle::avm2::optimizer
