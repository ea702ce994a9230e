#pragma once
// `FunctionObject`: a method as a script value: a closure, a method read from
// an object (bound to it as receiver), the callee of a method that needs
// `arguments`, or the wrapper that runs a class initializer.

#include <optional>
#include <span>

#include "core/avm2/method.hpp"
#include "core/avm2/object/script_object.hpp"
#include "core/avm2/scope.hpp"

namespace vindle::avm2 {

class FunctionObjectData final : public ScriptObjectData {
public:
    static constexpr ObjectKind KIND = ObjectKind::FunctionObject;
    // What its record frees is the base record's (slots, extras).
    using gc_destructor_optional = FunctionObjectData;
    // Its scope is the chain `up` names, then the entries `own` (a
    // closure's: its maker's local scopes), kept after the record; a record
    // with own entries must be allocated with `ScopeEntries::own_bytes` of
    // trailing storage (`closure` does), and has no binding. A record with a
    // bound receiver or a bound superclass must be allocated with
    // `bound_part_bytes()` of trailing storage (`from_method` does).
    FunctionObjectData(gc::Gc<ClassData> cls, avm2::Object proto, gc::Gc<VTableData> vtable, Method method,
                       uintptr_t up, std::span<const Scope> own, bool own_objects,
                       const std::optional<Value>& bound_receiver, avm2::Object bound_superclass)
        : ScriptObjectData(KIND, cls, proto, vtable), method_(method), scope_(up, own, own_objects) {
        if (!own.empty()) kind_flags_ |= OWN_SCOPES;
        if (bound_receiver || bound_superclass) [[unlikely]]
            set_bound_part(bound_receiver, bound_superclass);
    }
    // The same for the closures `FunctionObject::closure` makes on its
    // short way: bound to nothing, the vtable without slots, `own` not empty
    // and all objects (allocated with `ScopeEntries::own_bytes` of trailing
    // storage for them).
    struct Closure {};
    FunctionObjectData(Closure, gc::Gc<ClassData> cls, avm2::Object proto, gc::Gc<VTableData> vtable,
                       Method method, uintptr_t up, std::span<const Scope> own)
        : ScriptObjectData(NoSlots{}, KIND, cls, proto, vtable), method_(method), scope_(up, own, true) {
        kind_flags_ |= OWN_SCOPES;
    }
    void trace(gc::Tracer& t) const override;

    Method method() const { return method_; }
    ScopeChain scope() const {
        return kind_flags_ & OWN_SCOPES ? ScopeChain::in_function(&scope_)
                                        : ScopeChain::from_bits(scope_.up());
    }
    // The chain its own entries extend (its whole chain when it has none),
    // as a word (`ScopeChain::bits`).
    uintptr_t outer_scope_bits() const { return scope_.up(); }
    // The function object whose scope entries these are.
    static const FunctionObjectData* owner_of(const ScopeEntries* e);
    // The bound receiver; null when there is none.
    const Value* bound_receiver() const {
        return kind_flags_ & HAS_BOUND_RECEIVER ? &bound_part()->receiver : nullptr;
    }
    // Bound to a receiver or a superclass (a method read from an object, a
    // class initializer), unlike a closure.
    bool is_bound() const { return (kind_flags_ & HAS_BOUND_PART) != 0; }
    avm2::Object bound_superclass() const {
        return kind_flags_ & HAS_BOUND_PART ? bound_part()->superclass : avm2::Object();
    }
    // The value of the `prototype` property; null when empty. A function's
    // first prototype (a plain object whose non-enumerable "constructor" is
    // the function) is made the first time it is read, so that the many
    // functions whose prototype is never read (closures, methods read as
    // values) cost one object, not three.
    avm2::Object prototype(Activation& activation) {
        if (!(kind_flags_ & PROTOTYPE_MADE)) [[unlikely]]
            make_prototype(activation);
        return function_prototype();
    }
    void set_prototype(gc::Mutation& mc, avm2::Object p);

    // The trailing storage a record needs for what it is bound to.
    static size_t bound_part_bytes(const std::optional<Value>& bound_receiver,
                                   avm2::Object bound_superclass) {
        return bound_receiver || bound_superclass ? sizeof(BoundPart) : 0;
    }

private:
    // The bits of `kind_flags_`.
    static constexpr uint8_t HAS_BOUND_PART = 1;
    static constexpr uint8_t HAS_BOUND_RECEIVER = 2;
    static constexpr uint8_t PROTOTYPE_MADE = 4;
    static constexpr uint8_t OWN_SCOPES = 8;  // `scope_` has entries of its own

    // What a method read from an object (or a class initializer) is bound
    // to, after the record: a closure, made on every run of its function
    // expression, has neither and goes without these bytes.
    struct BoundPart {
        Value receiver;  // read only when `has_bound_receiver_`
        avm2::Object superclass;
    };
    BoundPart* bound_part() const { return reinterpret_cast<BoundPart*>(gc::trailing_storage(this)); }
    void set_bound_part(const std::optional<Value>& receiver, avm2::Object superclass);
    void make_prototype(Activation& activation);

    Method method_;
    // Last: its own entries follow it, in the trailing storage.
    ScopeEntries scope_;
};

class FunctionObject {
public:
    static avm2::Object from_method(Activation& activation, Method method, ScopeChain scope,
                                    std::optional<Value> bound_receiver, avm2::Object bound_superclass);
    // `from_method` for a function literal: bound to no receiver nor class,
    // its scope `outer` then `own` (kept in the function object itself).
    static avm2::Object closure(Activation& activation, Method method, const ScopeChain& outer,
                                std::span<const Scope> own = {});
    // new f(...)
    static Result<Value> construct(Activation& activation, avm2::Object function,
                                   std::span<const Value> args);
    // f(...): the bound receiver when there is one, else `receiver`.
    static Result<Value> call(Activation& activation, avm2::Object function, Value receiver,
                              std::span<const Value> args);
};

}  // namespace vindle::avm2
