#pragma once
// The handlers of the interpreter loop's rare ops (domain memory loads, class
// and catch-scope set-up, super access, E4X descendants, the late type tests
// and the like), compiled apart from the loop so that its one big function
// stays small.
// Each runs its op as the loop would, given the running frame, the op and
// the operand stack's top, and gives the new top; on a failure it sets `err`
// and gives null, and the loop raises the error at the op.

#include <optional>

#include "core/avm2/exec.hpp"
#include "core/avm2/multiname.hpp"
#include "core/avm2/op.hpp"

namespace vindle::avm2::cold_ops {

// The prototype object of a primitive's class (Boolean, Number, String).
Object primitive_prototype(Activation& act, const Value& v);

// The object whose enumerants a for-in over `v` walks: an object itself, a
// primitive's class prototype.
inline Object enumeration_object(Activation& act, const Value& v) {
    return v.is_object() ? v.as_object() : primitive_prototype(act, v);
}

// The name `m` with its run-time parts read from just below `top`, the
// operand stack's top; the caller pops them.
Result<Multiname> resolve_runtime_slow(Activation& act, const Multiname& m, const Value* top);

// How many values the run-time parts of `m` take off the operand stack: a
// name and a namespace one each (a QName object given as the name still pops
// the namespace below it).
inline uint32_t runtime_parts(const Multiname& m) {
    return static_cast<uint32_t>(m.has_lazy_name()) + static_cast<uint32_t>(m.has_lazy_ns());
}

// A multiname with its run-time parts taken off the operand stack, whose top
// the loop keeps in `sp`: the parts stay in their slots until the name is
// made, so a `toString` run for the name finds them there.
[[gnu::always_inline]] inline Result<Multiname> resolve_runtime(Activation& act, const Multiname& m,
                                                                Value*& sp) {
    if (!m.has_lazy_component()) [[likely]]
        return m;
    auto r = resolve_runtime_slow(act, m, sp);
    sp -= runtime_parts(m);
    return r;
}

Value* load_memory(Activation& act, const Op& op, Value* sp, std::optional<Error>& err);
Value* new_catch(Activation& act, const Op& op, Value* sp, std::optional<Error>& err);
Value* dxns_late(Activation& act, const Op& op, Value* sp, std::optional<Error>& err);
Value* new_class(Activation& act, const Op& op, Value* sp, std::optional<Error>& err);
Value* apply_type(Activation& act, const Op& op, Value* sp, std::optional<Error>& err);
Value* super_access(Activation& act, const Op& op, Value* sp, std::optional<Error>& err);
Value* get_descendants(Activation& act, const Op& op, Value* sp, std::optional<Error>& err);
Value* delete_property_op(Activation& act, const Op& op, Value* sp, std::optional<Error>& err);
Value* type_test_late(Activation& act, const Op& op, Value* sp, std::optional<Error>& err);
Value* instance_of(Activation& act, const Op& op, Value* sp, std::optional<Error>& err);
Value* in_op(Activation& act, const Op& op, Value* sp, std::optional<Error>& err);
Value* has_next(Activation& act, const Op& op, Value* sp, std::optional<Error>& err);
Value* sign_extend(Activation& act, const Op& op, Value* sp, std::optional<Error>& err);
// The string of the local `op` names (`ReturnLocalString`), stored into it
// (the operand stack stays as it is).
Value* local_to_string(Activation& act, const Op& op, Value* sp, std::optional<Error>& err);

}  // namespace vindle::avm2::cold_ops

// The failure steps of an op's handler, in the loop and out of it alike:
// the error is kept in `err` and `LEAVE` (the loop's `goto on_error`, a rare
// op's `return nullptr`) leaves the handler.
#define VINDLE_OP_TRY(var, expr, LEAVE)          \
    auto var##_r = (expr);                       \
    if (!var##_r) {                              \
        err.emplace(std::move(var##_r).error()); \
        LEAVE;                                   \
    }                                            \
    auto&& var = *var##_r
#define VINDLE_OP_TRY_VOID(expr, LEAVE)         \
    do {                                        \
        auto r_ = (expr);                       \
        if (!r_) {                              \
            err.emplace(std::move(r_).error()); \
            LEAVE;                              \
        }                                       \
    } while (0)
#define VINDLE_OP_FAIL(e, LEAVE) \
    do {                         \
        err.emplace(e);          \
        LEAVE;                   \
    } while (0)
