#pragma once
// The code buffer of one method body: instructions, branches to labels and
// exception ranges, with the stack and scope depths followed as they are
// emitted. `finish` lays the code out: branch offsets resolved, a `label`
// instruction wherever a branch goes backward, the exception table in byte
// offsets, and the maximum depths.

#include <cstdint>
#include <optional>
#include <vector>

#include "swf/avm2/op.hpp"
#include "swf/avm2/types.hpp"

namespace vindle::as3c {

class Emitter {
public:
    using Label = uint32_t;

    Label new_label();
    // Binds `label` to the next instruction. The depths there become the ones
    // recorded by the branches to it (after an instruction that ends the flow
    // the code is unreachable until such a label).
    void place(Label label);
    // Binds `label` as an exception handler: the thrown value alone on the
    // stack and no scopes.
    void place_handler(Label label);

    // One instruction. `extra_pops` counts the run-time parts of its
    // multiname (1 for a run-time name).
    void emit(const swf::avm2::Op& op, uint32_t extra_pops = 0);
    // A conditional branch or a jump to `target`.
    void branch(swf::avm2::OpCode kind, Label target);

    // Returns the entry's index in the exception table.
    uint32_t add_exception(Label from, Label to, Label target, uint32_t type_name, uint32_t variable_name);

    uint32_t stack() const { return stack_; }
    uint32_t scope() const { return scope_; }
    // For the dead code after a jump that left scopes: the depth it is
    // written in.
    void set_scope(uint32_t scope) { scope_ = scope; }
    bool reachable() const { return reachable_; }

    struct Output {
        std::vector<uint8_t> code;
        uint32_t max_stack = 0;
        uint32_t max_scope = 0;
        std::vector<swf::avm2::Exception> exceptions;
    };
    Output finish() const;

private:
    struct Item {
        enum class Kind : uint8_t { Op, Branch, Label } kind;
        swf::avm2::Op op;
        swf::avm2::OpCode branch_kind = swf::avm2::OpCode::Jump;
        Label label = 0;
    };
    struct LabelInfo {
        std::optional<size_t> item;  // the Label item that binds it
        std::optional<uint32_t> stack;
        std::optional<uint32_t> scope;
    };
    struct ExceptionRange {
        Label from, to, target;
        uint32_t type_name, variable_name;
    };

    void record(Label target);
    void adjust(int64_t pops, int64_t pushes);

    std::vector<Item> items_;
    std::vector<LabelInfo> labels_;
    std::vector<ExceptionRange> exceptions_;
    uint32_t stack_ = 0;
    uint32_t scope_ = 0;
    uint32_t max_stack_ = 0;
    uint32_t max_scope_ = 0;
    bool reachable_ = true;
};

}  // namespace vindle::as3c
