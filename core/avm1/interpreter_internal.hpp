#pragma once
// Shared pieces of the interpreter loop and the action families it dispatches to
// (values, objects and calls, timeline and host). Not for use outside the engine.

#include <array>
#include <cstddef>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <vector>

#include "core/avm1/activation.hpp"
#include "core/avm1/runtime.hpp"
#include "swf/avm1/read.hpp"

namespace vindle::avm1::detail {

using swf::avm1::Action;
using swf::avm1::OpCode;
namespace act = swf::avm1::actions;

// The outcome of one action: go on at `next`, or return.
struct Step {
    bool ret = false;
    ReturnType rt;
    size_t next = 0;
};

struct Block {
    const common::SwfSlice& slice;
    std::span<const uint8_t> data;  // the whole movie data
    size_t end;                     // the block's end offset, within the data
};

inline Step cont(size_t next) { return Step{false, {}, next}; }
// A string of action bytes decoded by the activation's version.
AvmString decode_str(Activation& a, std::span<const uint8_t> bytes);
// Pops up to `n` call arguments (never more than the stack holds).
std::vector<Value> pop_call_args(Activation& a, size_t n);
// The same, kept on the native stack up to eight.
class CallArgs {
public:
    CallArgs(Activation& a, size_t n);
    std::span<const Value> span() const {
        return heap_.empty() ? std::span<const Value>(slots(), count_) : std::span<const Value>(heap_);
    }

private:
    static constexpr size_t SLOTS = 8;
    // Written before they are read: only the `count_` first hold values.
    const Value* slots() const { return std::launder(reinterpret_cast<const Value*>(raw_)); }
    alignas(Value) std::byte raw_[SLOTS * sizeof(Value)];
    std::vector<Value> heap_;
    size_t count_ = 0;
};
// Continue, or return undefined when the call removed the code's clip.
Result<Step> after_call(Activation& a, size_t next);
Result<CallableValue> get_variable(Activation& a, AvmString name);
Result<void> set_variable(Activation& a, AvmString name, Value v);

// The action families; each gives false when the opcode is not its own.
bool run_value_action(Activation& a, OpCode op, size_t next, Result<Step>& out);
bool run_object_action(Activation& a, OpCode op, size_t next, Result<Step>& out);
// The new object of an object literal of `members` members, with its prototype
// link; `link` becomes that link as stored (undefined for none).
Object new_literal_object(Activation& a, size_t members, std::optional<Value>& link);
// The record a decoded InitArray or InitObject op keeps of its literals: the
// last one made that serves as the model (`name`), the stamp its map had when
// made and the SWF version then (in `cache`). The literals laid out as the
// model share its stamp, so that a read site's cache holds for all of them.
using LiteralSite = DecodedBlock::Site;
// An array literal: `popped` holds its elements in the order InitArray pops them.
Object array_literal(Activation& a, std::span<const Value> popped, LiteralSite& site);
// An object literal whose member names are strings: `popped` holds each value
// then its name, in the order InitObject pops them.
Result<Object> object_literal(Activation& a, std::span<const Value> popped, LiteralSite& site);
bool run_timeline_action(Activation& a, const Block& b, const Action& action, size_t next, Result<Step>& out);

// Runs one action read by the reader. `pos` is its position, `next` the position after it.
Result<Step> run_action(Activation& a, const Block& b, const Action& action, size_t pos, size_t next);

}  // namespace vindle::avm1::detail
