#pragma once
// `ClassObject`: the script value of a class. It ties a class definition to
// the scope it was defined in, its superclass object, the prototype of its
// instances and the vtable they use, and it constructs instances. Its own
// script-object part describes the class object itself: the class-side class,
// the static slots and the class-side vtable.

#include <optional>
#include <utility>
#include <vector>

#include "core/avm2/object/script_object.hpp"
#include "core/avm2/scope.hpp"

namespace vindle::avm2 {

class ClassObjectData final : public ScriptObjectData {
public:
    static constexpr ObjectKind KIND = ObjectKind::ClassObject;
    ClassObjectData(gc::Gc<ClassData> c_class, gc::Gc<VTableData> c_vtable, gc::Gc<ClassData> i_class,
                    avm2::Object superclass_object, ScopeChain class_scope)
        : ScriptObjectData(KIND, c_class, avm2::Object(), c_vtable),
          i_class_(i_class),
          superclass_object_(superclass_object),
          class_scope_(class_scope),
          instance_scope_(class_scope) {}
    void trace(gc::Tracer& t) const override;

    gc::Gc<ClassData> inner_class_definition() const { return i_class_; }
    // The prototype of instances; null only while the class object is built.
    avm2::Object prototype() const { return prototype_; }
    const ScopeChain& class_scope() const { return class_scope_; }
    const ScopeChain& instance_scope() const { return instance_scope_; }
    avm2::Object superclass_object() const { return superclass_object_; }
    gc::Gc<VTableData> instance_vtable() const { return instance_vtable_; }

private:
    friend class ClassObject;
    gc::Gc<ClassData> i_class_;
    avm2::Object prototype_;
    avm2::Object superclass_object_;
    ScopeChain class_scope_;
    ScopeChain instance_scope_;
    gc::Gc<VTableData> instance_vtable_;
    // Vector only: parameter class (null for *) to the specialisation's class object.
    std::vector<std::pair<gc::Gc<ClassData>, avm2::Object>> applications_;
};

// The handle of a class object.
class ClassObject {
public:
    ClassObject() = default;
    explicit ClassObject(gc::Gc<ClassObjectData> d) : d_(d) {}
    static std::optional<ClassObject> from_object(avm2::Object o) {
        auto* d = o.as<ClassObjectData>();
        if (!d) return std::nullopt;
        return ClassObject(gc::Gc<ClassObjectData>::from_raw(d));
    }
    avm2::Object as_object() const { return avm2::Object(d_); }
    ClassObjectData* operator->() const { return d_.get(); }
    gc::Gc<ClassObjectData> data() const { return d_; }
    explicit operator bool() const { return static_cast<bool>(d_); }
    friend bool operator==(const ClassObject& a, const ClassObject& b) { return a.d_ == b.d_; }

    gc::Gc<ClassData> inner_class_definition() const { return d_->inner_class_definition(); }

    // The stages of building (an i_class is required). `scope` is the class
    // scope: the defining code's captured chain with its local scopes.
    static ClassObject from_class_minimal(Activation& activation, gc::Gc<ClassData> cls,
                                          std::optional<ClassObject> superclass_object, ScopeChain scope);
    static Result<ClassObject> from_class_partial(Activation& activation, gc::Gc<ClassData> cls,
                                                  std::optional<ClassObject> superclass_object,
                                                  ScopeChain scope);
    // From the class's name scope alone (the activation's domain).
    static Result<ClassObject> from_class(Activation& activation, gc::Gc<ClassData> cls,
                                          std::optional<ClassObject> superclass_object);
    void into_finished_class(Activation& activation) const;
    Result<void> bind_methods(Activation& activation) const;
    Result<void> run_class_initializer(Activation& activation) const;

    // Sets the prototype of instances (start-up sets Object's and Class's this way).
    void link_prototype(gc::Mutation& mc, avm2::Object prototype) const;

    Result<Value> construct_with_args(Activation& activation, std::span<const Value> args) const;
    Result<Value> call_init(Activation& activation, Value receiver, std::span<const Value> args) const;
    Result<Value> call(Activation& activation, std::span<const Value> args) const;
    Result<Value> call_method_super(Activation& activation, Value receiver, uint32_t disp_id,
                                    std::span<const Value> args) const;
    // Vector.<T>: the class object of the specialisation (none for *).
    Result<ClassObject> parametrize(Activation& activation, gc::Gc<ClassData> param) const;
    // Records a specialisation made at start-up (Vector$int and its siblings).
    void add_application(gc::Mutation& mc, gc::Gc<ClassData> param, ClassObject cls) const;

private:
    gc::Gc<ClassObjectData> d_;
};

// The call handler of Object, Function, Array, Namespace and the error classes:
// calling the class constructs an instance exactly as new does.
Result<Value> construct_call_handler(Activation& activation, Value receiver, std::span<const Value> args);
// The allocator of classes that scripts cannot instantiate: ArgumentError 2012.
Result<avm2::Object> abstract_class_allocator(Activation& activation, ClassObject class_object);

}  // namespace vindle::avm2
