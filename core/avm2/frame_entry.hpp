#pragma once
// What entering a bytecode frame takes, shared by `function::exec` and the
// interpreter loop's calls that set the callee's frame up in place: the check
// that one more call fits, and the filling of the frame's registers.

#include <cstdint>
#include <cstring>
#include <span>

#include "core/avm2/avm2.hpp"
#include "core/avm2/exec.hpp"
#include "core/avm2/verify.hpp"

namespace vindle::avm2::frame_entry {

inline constexpr uint8_t VARARGS = swf::avm2::MethodFlags::NEED_ARGUMENTS | swf::avm2::MethodFlags::NEED_REST;

// `room_for_a_call` past the plain limits: with the headroom an error being
// made is given.
[[gnu::noinline]] inline bool room_with_headroom(Avm2& avm2, uintptr_t here) {
    const uint32_t max_depth = Avm2::MAX_CALL_DEPTH + (avm2.error_headroom ? Avm2::ERROR_HEADROOM_CALLS : 0);
    const uintptr_t budget =
        Avm2::NATIVE_STACK_BUDGET + (avm2.error_headroom ? Avm2::ERROR_HEADROOM_BYTES : 0);
    if (avm2.call_depth >= max_depth) return false;
    return !(avm2.native_stack_base > here && avm2.native_stack_base - here > budget);
}

// Whether one more call fits: in the call depth and in the native stack (the
// first call of a run notes where the stack starts). Inlined, so that the
// frame measured is the calling function's own. Frames set up in place in a
// running loop take no native stack of their own; each moves
// `native_stack_base` up by what a nested call takes instead, so that the
// limits fall where they would with every call nested.
[[gnu::always_inline]] inline bool room_for_a_call(Avm2& avm2) {
    auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    const uint32_t depth = avm2.call_depth;
    if (depth == 0) {
        avm2.native_stack_base = here;
        return true;
    }
    // Within the plain limits, whatever headroom is given.
    if (depth < Avm2::MAX_CALL_DEPTH &&
        !(avm2.native_stack_base > here && avm2.native_stack_base - here > Avm2::NATIVE_STACK_BUDGET))
        [[likely]]
        return true;
    return room_with_headroom(avm2, here);
}

// A native's call once `room_for_a_call` passed, as `function::exec` makes
// it: its window with the coerced parameters, its scopes, its call stack
// entry and its count in the depth around the native's run, all given back
// on every exit.
Result<Value> call_native(Activation& caller, Method method, const ScopeChain& scope, const Value& receiver,
                          Object bound_superclass, std::span<const Value> args);

// A value as its two words: its kind (the tag byte, the padding after it as
// zeros) and its payload. A value an op just made is stored as a tag byte and
// a payload word, two stores, and a read of all 16 bytes at once would wait
// for both to reach the cache instead of being forwarded from them; a read
// of the two parts is forwarded at once. The copy is written back as two
// 8-byte stores too: one 16-byte store would first move both words into a
// vector register, on the path from the value's maker to its reader (the
// ops read values as their two parts, which either store forwards). Copies
// on the call path (the receiver, the arguments and the result, each often
// made by the op just before) go this way.
struct ValueWords {
    uint64_t kind;
    uint64_t payload;
};
static_assert(sizeof(Value) == 16 && alignof(Value) == 8, "a tag byte, padding, then an 8-byte payload");

[[gnu::always_inline]] inline ValueWords load_words(const Value& v) {
    uint8_t tag;
    uint64_t payload;
    std::memcpy(&tag, static_cast<const void*>(&v), 1);
    std::memcpy(&payload, reinterpret_cast<const unsigned char*>(&v) + 8, 8);
    return {tag, payload};
}

// (Volatile stores: the compiler would join two plain stores of words side
// by side into that one vector store.)
[[gnu::always_inline]] inline void store_words(Value* slot, ValueWords w) {
    using Word [[gnu::may_alias]] = uint64_t;
    volatile Word* const words = reinterpret_cast<volatile Word*>(slot);
    words[0] = w.kind;
    words[1] = w.payload;
}

[[gnu::always_inline]] inline void copy_value(Value* slot, const Value& v) {
    store_words(slot, load_words(v));
}

// Whether an argument already is what its parameter takes, so that the set-up
// would store it unchanged: an untyped parameter, or a Boolean, int, Number or
// String one given a value of that kind.
[[gnu::always_inline]] inline bool argument_fits(CallShape::Param want, const Value& v) {
    return want == CallShape::Param::Any || want == static_cast<CallShape::Param>(v.kind());
}

// The kinds of value (a bit for each `Value::Kind`) that fit a parameter as
// they are (`argument_fits`): one bit, every bit for an untyped parameter,
// none for one that always coerces.
constexpr uint8_t fitting_kinds(CallShape::Param want) {
    constexpr unsigned KINDS = static_cast<unsigned>(Value::Kind::Object) + 1;
    static_assert(KINDS <= 8, "a kind for each bit of a byte");
    uint8_t kinds = 0;
    for (unsigned k = 0; k < KINDS; ++k)
        if (want == CallShape::Param::Any || want == static_cast<CallShape::Param>(k))
            kinds = static_cast<uint8_t>(kinds | 1u << k);
    return kinds;
}

// Whether a value of `v`'s kind is among `kinds` (`fitting_kinds`).
[[gnu::always_inline]] inline bool kind_among(uint8_t kinds, const Value& v) {
    return (kinds >> static_cast<unsigned>(v.kind())) & 1u;
}

// Stores in a parameter's register a value that fits it as it is
// (`argument_fits`), or an int given to a Number parameter, widened as the
// coercion widens it. False, with nothing stored, for any other.
[[gnu::always_inline]] inline bool store_fitting_value(CallShape::Param want, const Value& v, Value* slot) {
    if (argument_fits(want, v)) {
        copy_value(slot, v);
        return true;
    }
    if (want == CallShape::Param::Number && v.kind() == Value::Kind::Integer) {
        *slot = Value::number(static_cast<double>(v.as_integer()));
        return true;
    }
    return false;
}

// Whether `v` goes into a parameter of a type without a kind of its own
// (`CallShape::Param::Coerced`) as it is, so that the coercion would give it
// back unchanged: null for a class, an object of exactly that class, and any
// value but undefined for Object.
inline bool fits_class_as_is(const ClassData& cls, const Value& v) {
    if (!cls.builtin_type) {
        if (v.kind() == Value::Kind::Null) return true;
        return v.kind() == Value::Kind::Object && v.as_object() &&
               v.as_object().instance_class().get() == &cls;
    }
    return *cls.builtin_type == BuiltinType::Object && v.kind() != Value::Kind::Undefined;
}

// The value parameter `i` starts from: its argument, or past the arguments its
// default; null when it has neither.
template <class Params>
[[gnu::always_inline]] inline const Value* argument_or_default(const Params& params,
                                                               std::span<const Value> args, size_t i) {
    return i < args.size() ? &args[i] : params[i].default_value ? &*params[i].default_value : nullptr;
}

// A verified method's parameters stored in the registers from `out` on from
// its call shape, while each needs nothing the coercion could change or run
// script for: the argument, or past the arguments the parameter's default,
// as `store_fitting_value` stores it, or as it is where `fits_class_as_is`
// tells. False at the first that needs more, or when arguments are past the
// parameters (what was stored before stays, for the general set-up to
// overwrite). The registers must have room for the parameters.
[[gnu::always_inline]] inline bool store_fitting_parameters(Method method, const CallShape& shape,
                                                            std::span<const Value> args, Value* out) {
    const auto& params = method->resolved_params;
    const size_t p = shape.param_count;
    if (args.size() > p || p != params.size()) return false;
    for (size_t i = 0; i < p; ++i) {
        const Value* v = argument_or_default(params, args, i);
        if (v == nullptr) return false;
        const CallShape::Param want = shape.params[i];
        if (store_fitting_value(want, *v, out + i)) continue;
        if (want != CallShape::Param::Coerced || !fits_class_as_is(*params[i].param_type, *v)) return false;
        copy_value(out + i, *v);
    }
    return true;
}

// Whether every argument fits its parameter as it is (`argument_fits`).
[[gnu::always_inline]] inline bool arguments_fit(const CallShape& shape, std::span<const Value> args) {
    const CallShape::Param* params = shape.params.data();
    for (size_t i = 0; i < args.size(); ++i)
        if (!argument_fits(params[i], args[i])) return false;
    return true;
}

// For a call given fewer arguments than parameters, stored in the registers
// from `out` on already, each fitting its parameter as it is, where every
// parameter past them has a default that fits it as it is
// (`CallShape::defaults_fit_from`): stores those defaults. False, with
// nothing stored, for any other call.
[[gnu::always_inline]] inline bool store_fitting_defaults(Method method, const CallShape& shape,
                                                          std::span<const Value> args, Value* out) {
    const size_t a = args.size();
    const size_t p = shape.param_count;
    if (a >= p || a < shape.defaults_fit_from || args.data() != out || !arguments_fit(shape, args))
        return false;
    const ResolvedParam* params = method->resolved_params.data();
    for (size_t i = a; i < p; ++i) copy_value(out + i, *params[i].default_value);
    return true;
}

// Copies the arguments into the parameters' registers while each fits its
// parameter as it is (`argument_fits`); false at the first that does not.
[[gnu::always_inline]] inline bool copy_fitting_arguments(Value* registers, const CallShape& shape,
                                                          std::span<const Value> args) {
    const CallShape::Param* params = shape.params.data();
    for (size_t i = 0; i < args.size(); ++i) {
        if (!argument_fits(params[i], args[i])) return false;
        copy_value(registers + i, args[i]);
    }
    return true;
}

// Fills a bytecode frame for the call: the receiver, the parameters (the
// arguments as they are when they fit, else coerced and completed with their
// defaults), the varargs object, and the default XML namespace.
[[gnu::always_inline]] inline Result<void> set_up_frame(Activation& act, const Activation& caller,
                                                        Method method, const CallShape& shape,
                                                        const Value& receiver, std::span<const Value> args,
                                                        Object callee) {
    const size_t p = shape.param_count;
    copy_value(act.frame, receiver);
    act.stack_top = 1;
    // Arguments that do not all fit are set up again from the first.
    if ((shape.flags & VARARGS) || args.size() != p || !copy_fitting_arguments(act.frame + 1, shape, args))
        VINDLE_TRY(coerce_and_setup_arguments(act, method, args));
    if (shape.flags & VARARGS) {
        Value varargs = VINDLE_TRY(create_varargs_object(act, method, p, args, callee));
        act.frame[p + 1] = varargs;
    }
    act.stack_top = act.stack_base;
    if (!(shape.flags & swf::avm2::MethodFlags::SET_DXNS))
        act.default_xml_namespace = caller.default_xml_namespace;
    return {};
}

}  // namespace vindle::avm2::frame_entry
