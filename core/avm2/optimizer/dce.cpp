#include "core/avm2/optimizer/dce.hpp"

namespace vindle::avm2::optimizer {

void remove_dead_code(std::vector<Op>& ops, const std::vector<uint8_t>& jump_target) {
    for (size_t i = 0; i < ops.size(); ++i) {
        OpKind k = ops[i].kind();
        if (k != OpKind::Jump && k != OpKind::PopJump) continue;
        size_t t = ops[i].target();
        if (t <= i || t > ops.size()) continue;
        bool entered = false;
        for (size_t j = i; j < t && !entered; ++j) entered = jump_target[j];
        if (entered) continue;
        for (size_t j = i; j < t; ++j) ops[j] = Op();
        // The condition of a taken branch is still consumed.
        if (k == OpKind::PopJump) ops[i] = Op(OpKind::Pop);
    }
}

}  // namespace vindle::avm2::optimizer
