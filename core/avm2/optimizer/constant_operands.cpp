#include "core/avm2/optimizer/constant_operands.hpp"

#include <cstddef>
#include <limits>

#include "core/avm2/optimizer/peephole.hpp"

namespace vindle::avm2::optimizer {

OpKind constant_operand_form(OpKind kind) {
    switch (kind) {
        case OpKind::AddI: return OpKind::AddIConst;
        case OpKind::SubtractI: return OpKind::SubtractIConst;
        case OpKind::MultiplyI: return OpKind::MultiplyIConst;
        case OpKind::BitAnd: return OpKind::BitAndConst;
        case OpKind::BitOr: return OpKind::BitOrConst;
        case OpKind::BitXor: return OpKind::BitXorConst;
        case OpKind::LShift: return OpKind::LShiftConst;
        case OpKind::RShift: return OpKind::RShiftConst;
        default: return OpKind::Nop;
    }
}

void join_constant_operands(std::vector<Op>& list, const std::vector<uint8_t>& jump_target) {
    constexpr size_t NONE = std::numeric_limits<size_t>::max();
    Op* ops = list.data();
    const size_t count = list.size();
    const uint8_t* entered = jump_target.data();
    // The last op that is a `PushInt` with nothing but transparent ops after it.
    size_t push = NONE;
    for (size_t i = 0; i < count; ++i) {
        Op& op = ops[i];
        if (entered[i]) push = NONE;
        const OpKind kind = op.kind();
        if (is_transparent(kind)) continue;
        if (kind == OpKind::PushInt) {
            push = i;
            continue;
        }
        if (push != NONE) {
            if (const OpKind joined = constant_operand_form(kind); joined != OpKind::Nop) {
                op = Op::with_i32(joined, ops[push].i32());
                ops[push] = Op();
            }
        }
        push = NONE;
    }
}

void join_local_operands(std::vector<Op>& list, const std::vector<uint8_t>& jump_target) {
    constexpr size_t NONE = std::numeric_limits<size_t>::max();
    Op* ops = list.data();
    const size_t count = list.size();
    const uint8_t* entered = jump_target.data();
    // The last op that is a `GetLocal` with nothing but transparent ops after it.
    size_t load = NONE;
    for (size_t i = 0; i < count; ++i) {
        Op& op = ops[i];
        if (entered[i]) load = NONE;
        const OpKind kind = op.kind();
        if (is_transparent(kind)) continue;
        if (kind == OpKind::GetLocal) {
            load = i;
            continue;
        }
        if (load != NONE) {
            const uint32_t reg = ops[load].reg();
            if (kind == OpKind::AddIConst || kind == OpKind::SubtractIConst) {
                const uint32_t k = static_cast<uint32_t>(op.i32());
                op = Op::reg_int(OpKind::GetLocalAddIConst, reg,
                                 static_cast<int32_t>(kind == OpKind::AddIConst ? k : 0u - k));
                ops[load] = Op();
            } else if (kind == OpKind::AddI) {
                op = Op::with_n(OpKind::AddILocal, reg);
                ops[load] = Op();
            }
        }
        load = NONE;
    }
}

}  // namespace vindle::avm2::optimizer
