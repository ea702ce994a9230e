#pragma once
// `FunctionObject`: a method as a script value: a closure, a method read from
// an object (bound to it as receiver), the callee of a method that needs
// `arguments`, or the wrapper that runs a class initializer.

#include <optional>

#include "core/avm2/method.hpp"
#include "core/avm2/object/script_object.hpp"
#include "core/avm2/scope.hpp"

namespace vindle::avm2 {

class FunctionObjectData final : public ScriptObjectData {
public:
    static constexpr ObjectKind KIND = ObjectKind::FunctionObject;
    FunctionObjectData(gc::Gc<ClassData> cls, avm2::Object proto, gc::Gc<VTableData> vtable, Method method,
                       ScopeChain scope, std::optional<Value> bound_receiver, avm2::Object bound_superclass)
        : ScriptObjectData(KIND, cls, proto, vtable),
          method_(method),
          scope_(scope),
          bound_receiver_(bound_receiver),
          bound_superclass_(bound_superclass) {}
    void trace(gc::Tracer& t) const override;

    Method method() const { return method_; }
    const ScopeChain& scope() const { return scope_; }
    const std::optional<Value>& bound_receiver() const { return bound_receiver_; }
    avm2::Object bound_superclass() const { return bound_superclass_; }
    // The value of the `prototype` property; null when empty. A function's
    // first prototype (a plain object whose non-enumerable "constructor" is
    // the function) is made the first time it is read, so that the many
    // functions whose prototype is never read (closures, methods read as
    // values) cost one object, not three.
    avm2::Object prototype(Activation& activation) {
        if (!prototype_made_) [[unlikely]]
            make_prototype(activation);
        return prototype_;
    }
    void set_prototype(gc::Mutation& mc, avm2::Object p);

private:
    Method method_;
    ScopeChain scope_;
    std::optional<Value> bound_receiver_;
    avm2::Object bound_superclass_;
    void make_prototype(Activation& activation);

    avm2::Object prototype_;
    bool prototype_made_ = false;
};

class FunctionObject {
public:
    static avm2::Object from_method(Activation& activation, Method method, ScopeChain scope,
                                    std::optional<Value> bound_receiver, avm2::Object bound_superclass);
    // new f(...)
    static Result<Value> construct(Activation& activation, avm2::Object function,
                                   std::span<const Value> args);
    // f(...): the bound receiver when there is one, else `receiver`.
    static Result<Value> call(Activation& activation, avm2::Object function, Value receiver,
                              std::span<const Value> args);
};

}  // namespace vindle::avm2
