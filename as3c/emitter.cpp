/*
 * Appends instructions, branches and labels to one item list while simulating the stack and scope
 * depths, then measures and writes that list in finish. Labels join the control paths: the first
 * branch or fall-through to reach one fixes its depths, and later ones that disagree end in fatal.
 * Code after a jump, return or throw is still recorded, with looser stack checks, until the next
 * label makes it reachable again. Labels used by branches or exception ranges must be placed
 * before finish, which changes no state. Items are not reordered, so an item's index serves as a
 * label's position until byte offsets exist.
 */
#include "as3c/emitter.hpp"

#include "base/fatal.hpp"
#include "swf/avm2/write.hpp"

namespace vindle::as3c {

namespace avm2 = swf::avm2;
using avm2::OpCode;

Emitter::Label Emitter::new_label() {
    labels_.push_back({});
    return static_cast<Label>(labels_.size() - 1);
}

void Emitter::place(Label label) {
    LabelInfo& info = labels_.at(label);
    if (info.item) fatal("as3c: a label placed twice");
    if (info.stack) {
        // Depths are compared just when control can fall in from above. After a jump, the depths
        // left by the dead code are dropped: with 0 there and 2 recorded by an earlier branch, the
        // code goes on with 2.
        if (reachable_ && (*info.stack != stack_ || *info.scope != scope_))
            fatal("as3c: the depths at a label disagree");
        stack_ = *info.stack;
        scope_ = *info.scope;
    } else {
        // No branch has named this label yet, as at the head of a loop. The current depths become
        // the ones that later backward branches must match.
        info.stack = stack_;
        info.scope = scope_;
    }
    reachable_ = true;
    info.item = items_.size();
    items_.push_back(Item{Item::Kind::Label, avm2::Op(), OpCode::Jump, label});
}

// The depths are set by hand because no instruction pushes the thrown value, and the maximum has
// to count it as well. Marking the code unreachable ends the flow from above; place then stores 1
// and 0 for the label and turns reachability back on.
void Emitter::place_handler(Label label) {
    LabelInfo& info = labels_.at(label);
    if (info.item || info.stack) fatal("as3c: a handler label reused");
    stack_ = 1;
    scope_ = 0;
    max_stack_ = std::max(max_stack_, stack_);
    reachable_ = false;
    place(label);
}

void Emitter::record(Label target) {
    // Unreachable code is recorded too: its depths follow from the same
    // structure, and a label only dead code branches to needs them.
    LabelInfo& info = labels_.at(target);
    if (info.stack) {
        // Unlike place, this compares even in dead code, so the depths there have to be kept
        // right, with set_scope where a jump has left scopes.
        if (*info.stack != stack_ || *info.scope != scope_)
            fatal("as3c: the depths at a branch target disagree");
        return;
    }
    info.stack = stack_;
    info.scope = scope_;
}

// Dead code may pop more than is there, and the count is then cut to what the stack holds: depth 1
// with 3 pops and 1 push ends at 1. The signed 64-bit parameters keep large argument counts from
// wrapping.
void Emitter::adjust(int64_t pops, int64_t pushes) {
    if (pops > stack_) {
        if (reachable_) fatal("as3c: an instruction pops more than the stack holds");
        pops = stack_;
    }
    stack_ = static_cast<uint32_t>(stack_ - pops + pushes);
    max_stack_ = std::max(max_stack_, stack_);
}

// The fixed effect comes from a table, and instructions with an argument count replace its pops.
// Call with 3 arguments pops 5, as the function and the receiver lie below them. CallProperty with
// 3 pops 4, and one more if extra_pops counts a run-time name.
void Emitter::emit(const avm2::Op& op, uint32_t extra_pops) {
    avm2::StackEffect effect = avm2::stack_effect(op.kind());
    int64_t pops = effect.pops;
    int64_t pushes = effect.pushes;
    switch (op.kind()) {
        case OpCode::Call: pops = op.get<avm2::ops::Call>().num_args + 2; break;
        case OpCode::Construct: pops = op.get<avm2::ops::Construct>().num_args + 1; break;
        case OpCode::ConstructSuper: pops = op.get<avm2::ops::ConstructSuper>().num_args + 1; break;
        case OpCode::CallProperty: pops = op.get<avm2::ops::CallProperty>().num_args + 1; break;
        case OpCode::CallPropLex: pops = op.get<avm2::ops::CallPropLex>().num_args + 1; break;
        case OpCode::CallPropVoid: pops = op.get<avm2::ops::CallPropVoid>().num_args + 1; break;
        case OpCode::ConstructProp: pops = op.get<avm2::ops::ConstructProp>().num_args + 1; break;
        case OpCode::CallSuper: pops = op.get<avm2::ops::CallSuper>().num_args + 1; break;
        case OpCode::CallSuperVoid: pops = op.get<avm2::ops::CallSuperVoid>().num_args + 1; break;
        case OpCode::CallStatic: pops = op.get<avm2::ops::CallStatic>().num_args + 1; break;
        // Each pair takes a name and a value. The count is widened before it is doubled so that
        // the product cannot wrap at 32 bits.
        case OpCode::NewObject: pops = int64_t{op.get<avm2::ops::NewObject>().num_args} * 2; break;
        case OpCode::NewArray: pops = op.get<avm2::ops::NewArray>().num_args; break;
        case OpCode::ApplyType: pops = op.get<avm2::ops::ApplyType>().num_args + 1; break;
        case OpCode::CallMethod: fatal("as3c: callmethod is never emitted");
        default: break;
    }
    adjust(pops + extra_pops, pushes);
    switch (op.kind()) {
        case OpCode::PushScope:
        case OpCode::PushWith:
            ++scope_;
            max_scope_ = std::max(max_scope_, scope_);
            break;
        case OpCode::PopScope:
            if (scope_ == 0) fatal("as3c: popscope with no scope");
            --scope_;
            break;
        default: break;
    }
    items_.push_back(Item{Item::Kind::Op, op, OpCode::Jump, 0});
    switch (op.kind()) {
        case OpCode::ReturnVoid:
        case OpCode::ReturnValue:
        case OpCode::Throw: reachable_ = false; break;
        default: break;
    }
}

// The operands are popped before the target is recorded, since the target sees the stack after the
// test: IfTrue at depth 3 records 2. A conditional branch leaves the following code reachable.
void Emitter::branch(OpCode kind, Label target) {
    avm2::StackEffect effect = avm2::stack_effect(kind);
    adjust(effect.pops, effect.pushes);
    record(target);
    items_.push_back(Item{Item::Kind::Branch, avm2::Op(), kind, target});
    if (kind == OpCode::Jump) reachable_ = false;
}

// The labels may still be unplaced at this point; finish turns them into offsets. Entries keep the
// order in which they are added, so the returned index stays valid.
uint32_t Emitter::add_exception(Label from, Label to, Label target, uint32_t type_name,
                                uint32_t variable_name) {
    exceptions_.push_back({from, to, target, type_name, variable_name});
    return static_cast<uint32_t>(exceptions_.size() - 1);
}

Emitter::Output Emitter::finish() const {
    // Labels a later branch goes back to get a `label` instruction.
    std::vector<bool> backward(labels_.size(), false);
    // This has to be settled before anything is measured, because a backward target takes one byte
    // more and shifts all the code after it.
    for (size_t i = 0; i < items_.size(); ++i) {
        const Item& item = items_[i];
        if (item.kind != Item::Kind::Branch) continue;
        const LabelInfo& info = labels_[item.label];
        if (!info.item) fatal("as3c: a branch to a label never placed");
        if (*info.item < i) backward[item.label] = true;
    }
    // Offsets: branches take four bytes, a backward label one.
    std::vector<uint32_t> offset_of(items_.size() + 1, 0);
    uint32_t at = 0;
    for (size_t i = 0; i < items_.size(); ++i) {
        offset_of[i] = at;
        const Item& item = items_[i];
        switch (item.kind) {
            case Item::Kind::Op: at += static_cast<uint32_t>(avm2::write::op_length(item.op)); break;
            case Item::Kind::Branch: at += 4; break;
            case Item::Kind::Label: at += backward[item.label] ? 1 : 0; break;
        }
    }
    offset_of[items_.size()] = at;
    auto label_offset = [&](Label l) { return offset_of[*labels_[l].item]; };

    Output out;
    avm2::write::Writer w;
    for (size_t i = 0; i < items_.size(); ++i) {
        const Item& item = items_[i];
        switch (item.kind) {
            case Item::Kind::Op: avm2::write::write_op(w, item.op); break;
            case Item::Kind::Branch: {
                // The distance counts from the end of the four-byte branch: from offset 10 to 20
                // it is 6, and back to 0 it is -14. It must fit in a signed 24-bit field.
                int64_t delta = int64_t{label_offset(item.label)} - (int64_t{offset_of[i]} + 4);
                if (delta < -(1 << 23) || delta >= (1 << 23)) fatal("as3c: a branch too far for its offset");
                w.write_u8(static_cast<uint8_t>(item.branch_kind));
                w.write_i24(static_cast<int32_t>(delta));
                break;
            }
            case Item::Kind::Label:
                // Writes the byte that the measuring pass counted. Both passes have to use the
                // same condition, or every later offset would be wrong.
                if (backward[item.label]) avm2::write::write_op(w, avm2::ops::Label{});
                break;
        }
    }
    out.code = std::move(w.output());
    out.max_stack = max_stack_;
    out.max_scope = max_scope_;
    for (const auto& e : exceptions_) {
        avm2::Exception x;
        x.from_offset = label_offset(e.from);
        x.to_offset = label_offset(e.to);
        x.target_offset = label_offset(e.target);
        x.type_name = {e.type_name};
        x.variable_name = {e.variable_name};
        out.exceptions.push_back(x);
    }
    return out;
}

}  // namespace vindle::as3c
