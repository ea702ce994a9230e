#include "core/avm2/optimizer/blocks.hpp"

#include "core/avm2/verify.hpp"

namespace vindle::avm2::optimizer {

void jump_targets(const std::vector<Op>& ops, const std::vector<VerifiedException>& exceptions,
                  std::vector<uint8_t>& out) {
    // One more entry for a target at the end, dropped below.
    out.assign(ops.size() + 1, 0);
    auto mark = [&](size_t t) {
        if (t < out.size()) out[t] = 1;
    };
    for (const auto& e : exceptions) mark(e.target);
    for (const Op& op : ops) {
        if (!holds_target(op.kind())) continue;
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
}

void split_blocks(const std::vector<Op>& ops, const std::vector<uint8_t>& jump_target, Blocks& out) {
    out.blocks.clear();
    out.block_at.assign(ops.size(), NO_BLOCK);
    if (ops.empty()) return;
    // A block's length is known once the next one starts.
    size_t start = 0;
    out.block_at[0] = 0;
    for (size_t i = 1; i < ops.size(); ++i) {
        if (jump_target[i] || ends_block(ops[i - 1].kind())) {
            out.blocks.push_back(Block{start, i - start});
            out.block_at[i] = static_cast<uint32_t>(out.blocks.size());
            start = i;
        }
    }
    out.blocks.push_back(Block{start, ops.size() - start});
}

}  // namespace vindle::avm2::optimizer
