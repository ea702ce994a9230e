#include "core/avm2/optimizer/blocks.hpp"

#include "core/avm2/verify.hpp"

namespace vindle::avm2::optimizer {

std::vector<bool> jump_targets(const std::vector<Op>& ops, const std::vector<VerifiedException>& exceptions) {
    std::vector<bool> out(ops.size() + 1, false);
    auto mark = [&](size_t t) {
        if (t < out.size()) out[t] = true;
    };
    for (const auto& e : exceptions) mark(e.target);
    for (const Op& op : ops) {
        switch (op.kind()) {
            case OpKind::IfFalse:
            case OpKind::IfTrue:
            case OpKind::IfCompareNumbers:
            case OpKind::Jump:
            case OpKind::PopJump: mark(op.target()); break;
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
    return out;
}

Blocks split_blocks(const std::vector<Op>& ops, const std::vector<bool>& jump_target) {
    Blocks out;
    out.block_at.assign(ops.size(), NO_BLOCK);
    out.blocks.reserve(ops.size() / 4 + 1);
    for (size_t i = 0; i < ops.size(); ++i) {
        if (i == 0 || jump_target[i] || ends_block(ops[i - 1].kind())) {
            out.block_at[i] = static_cast<uint32_t>(out.blocks.size());
            out.blocks.push_back(Block{i, 0});
        }
        ++out.blocks.back().length;
    }
    return out;
}

}  // namespace vindle::avm2::optimizer
