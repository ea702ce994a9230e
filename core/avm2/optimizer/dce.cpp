#include "core/avm2/optimizer/dce.hpp"

namespace vindle::avm2::optimizer {

void remove_dead_code(std::vector<Op>& list, const std::vector<uint8_t>& jump_target) {
    Op* ops = list.data();
    const size_t count = list.size();
    const uint8_t* entered_at = jump_target.data();
    for (size_t i = 0; i < count; ++i) {
        OpKind k = ops[i].kind();
        if (k != OpKind::Jump && k != OpKind::PopJump) continue;
        size_t t = ops[i].target();
        if (t <= i || t > count) continue;
        bool entered = false;
        for (size_t j = i; j < t && !entered; ++j) entered = entered_at[j];
        if (entered) continue;
        for (size_t j = i; j < t; ++j) ops[j] = Op();
        // The condition of a taken branch is still consumed.
        if (k == OpKind::PopJump) ops[i] = Op(OpKind::Pop);
    }
}

}  // namespace vindle::avm2::optimizer
