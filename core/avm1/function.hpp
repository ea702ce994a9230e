#pragma once
// Callable objects: an object whose native is a `FunctionObject` holding a call
// `Executable` (a host function or a script function) and an optional native
// constructor; entering script functions with their recursion limits, registers
// and preloads; method calls, `new`, `super(...)`, `instanceof`.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/avm1/object.hpp"
#include "core/movie/tag_utils.hpp"

namespace vindle::avm1 {

class Scope;
class ConstantPool;
struct DecodedBlock;

// Why a script function is entered.
enum class CallReason : uint8_t { Call = 0, Construct = 1, Accessor = 2, Special = 3 };

using NativeFunction = Result<Value> (*)(Activation& a, Object this_obj, std::span<const Value> args);
using IndexedNativeFunction = Result<Value> (*)(Activation& a, Object this_obj, std::span<const Value> args,
                                                uint16_t index);

class Avm1Function;

struct Executable {
    enum class Kind : uint8_t { Native, IndexedNative, Action };
    Kind kind = Kind::Native;
    NativeFunction native = nullptr;
    IndexedNativeFunction indexed = nullptr;
    uint16_t index = 0;
    gc::Gc<Avm1Function> action;

    static Executable of_native(NativeFunction f) { return Executable{Kind::Native, f, nullptr, 0, nullptr}; }
    static Executable of_indexed(IndexedNativeFunction f, uint16_t i) {
        return Executable{Kind::IndexedNative, nullptr, f, i, nullptr};
    }
    static Executable of_action(gc::Gc<Avm1Function> f) {
        return Executable{Kind::Action, nullptr, nullptr, 0, f};
    }
};

// The DefineFunction2 flags.
namespace FunctionFlag {
inline constexpr uint16_t PRELOAD_THIS = 0x1;
inline constexpr uint16_t SUPPRESS_THIS = 0x2;
inline constexpr uint16_t PRELOAD_ARGUMENTS = 0x4;
inline constexpr uint16_t SUPPRESS_ARGUMENTS = 0x8;
inline constexpr uint16_t PRELOAD_SUPER = 0x10;
inline constexpr uint16_t SUPPRESS_SUPER = 0x20;
inline constexpr uint16_t PRELOAD_ROOT = 0x40;
inline constexpr uint16_t PRELOAD_PARENT = 0x80;
inline constexpr uint16_t PRELOAD_GLOBAL = 0x100;
}  // namespace FunctionFlag

// A script function made by DefineFunction or DefineFunction2.
class Avm1Function final : public gc::Object {
public:
    struct Param {
        AvmString name;
        uint8_t register_index = 0;  // 0: a local variable
    };
    void trace(gc::Tracer& t) const override;

    AvmString name;  // empty for anonymous functions
    std::vector<Param> params;
    common::SwfSlice code;
    gc::Member<Scope> scope;
    gc::Member<ConstantPool> constant_pool;
    gc::Member<MovieClipReferenceData> defining_clip;  // may be null
    uint16_t flags = 0;
    uint8_t swf_version = 0;
    uint8_t register_count = 0;
    // The body's decoded form once the decoded cache gave one (saves the cache
    // lookup on every call).
    std::shared_ptr<const DecodedBlock> decoded;
};

class FunctionObject final : public gc::Object {
public:
    FunctionObject(std::optional<Executable> call, NativeFunction constructor)
        : call(std::move(call)), constructor(constructor) {}
    void trace(gc::Tracer& t) const override {
        if (call && call->action) t.visit(call->action);
    }
    std::optional<Executable> call;
    NativeFunction constructor = nullptr;
};

namespace fn {

// The FunctionObject of a function object, or null.
gc::Gc<FunctionObject> as_function(Object o);
// A function object whose call executable exists.
bool is_callable(Object o);

// Whether the native stack has gone past the floor of the current root run
// (`Avm1::native_stack_limit`): script calls, and code nested in the caller's
// own frames such as try blocks, go no deeper then. When it has, the trip is
// counted (the first one logged) and the caller fails with the recursion
// limit's error, as too deep a recursion of calls does.
bool native_stack_exhausted(const Activation& a);

Result<Value> exec(Activation& a, const Executable& e, Value this_value, uint8_t depth,
                   std::span<const Value> args, CallReason reason, uint64_t property_id, Object callee);
Result<Value> exec_action(Activation& a, gc::Gc<Avm1Function> f, Value this_value, uint8_t depth,
                          std::span<const Value> args, CallReason reason, uint64_t property_id,
                          Object callee);
Result<Value> exec_constructor(Activation& a, gc::Gc<FunctionObject> f, Value this_value, uint8_t depth,
                               std::span<const Value> args, Object callee);
Result<Value> construct(Activation& a, Object callee, std::span<const Value> args);
Result<void> construct_on_existing(Activation& a, Object callee, Object existing);
Result<Value> call(Activation& a, Object o, Value this_value, std::span<const Value> args);
Result<Value> call_method(Activation& a, Object o, AvmString name, std::span<const Value> args,
                          CallReason reason);
Result<Value> super_call(Activation& a, Object super_obj, std::span<const Value> args);
bool is_instance_of(Activation& a, Object o, Object prototype);
bool is_prototype_of(Activation& a, Object o, Object other);

// A function object: "__proto__" = fn_proto (when given), with prototype."constructor"
// and function."prototype" when a prototype object is given.
Object build(common::StringContext& s, gc::Gc<FunctionObject> payload, std::optional<Value> fn_proto,
             Object prototype);
Object build_class_object(common::StringContext& s, gc::Gc<FunctionObject> payload, Value fn_proto,
                          Object prototype, Value constructor, bool order);
// Convenience: a function object around a host function.
Object make_native(common::StringContext& s, NativeFunction f, std::optional<Value> fn_proto,
                   Object prototype);

}  // namespace fn

}  // namespace vindle::avm1
