/*
 * Blanks forward jumps and the ops they skip in place, so op indices and jump_target marks stay
 * valid.
 */
#include "core/avm2/optimizer/dce.hpp"

namespace vindle::avm2::optimizer {

void remove_code_jumped_over(Op* ops, size_t count, const uint8_t* entered_at, size_t i) {
    const OpKind k = ops[i].kind();
    size_t t = ops[i].target();
    // A target equal to count is allowed, as both loops stop before t.
    if (t <= i || t > count) return;
    bool entered = false;
    for (size_t j = i; j < t && !entered; ++j) entered = entered_at[j];
    if (entered) return;
    // For a Jump at 3 to 6, ops 3 to 5 become nops and control falls through to 6.
    for (size_t j = i; j < t; ++j) ops[j] = Op();
    // The condition of a taken branch is still consumed.
    if (k == OpKind::PopJump) ops[i] = Op(OpKind::Pop);
}

void remove_dead_code(std::vector<Op>& list, const std::vector<uint8_t>& jump_target) {
    Op* ops = list.data();
    const size_t count = list.size();
    const uint8_t* entered_at = jump_target.data();
    for (size_t i = 0; i < count; ++i) {
        OpKind k = ops[i].kind();
        if (k != OpKind::Jump && k != OpKind::PopJump) continue;
        // Marks made by jumps already blanked still count, so ranges they enter are kept.
        remove_code_jumped_over(ops, count, entered_at, i);
    }
}

}  // namespace vindle::avm2::optimizer
