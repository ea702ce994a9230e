/*
 * Builds class objects in stages and carries out the construction, calls and super calls made
 * through them. The minimal stage allocates the object with its instance scope and instance
 * vtable; the partial stage adds the prototype and then swaps in the finished class-side vtable.
 * Binding the methods and running the class initializer are separate steps that neither stage
 * performs. Two scope chains run through all of this: the class initializer runs in the class
 * scope, and instance initializers run in that chain extended by the class object itself.
 */
#include "core/avm2/object/class_object.hpp"
#include "base/expected.hpp"

#include "core/avm2/avm2.hpp"
#include "core/avm2/exec.hpp"
#include "core/avm2/object/function_object.hpp"
#include "core/avm2/property_access.hpp"
#include "core/avm2/vtable.hpp"

namespace vindle::avm2 {

// Reports the keys of applications_ as well as the values, since a parameter class may be
// reachable only from here.
void ClassObjectData::trace(gc::Tracer& t) const {
    ScriptObjectData::trace(t);
    t.visit(i_class_);
    prototype_.trace(t);
    superclass_object_.trace(t);
    class_scope_.trace(t);
    instance_scope_.trace(t);
    t.visit(instance_vtable_);
    for (const auto& [k, v] : applications_) {
        t.visit(k);
        v.trace(t);
    }
}

namespace {

ClassObject class_class_object(Activation& activation) {
    auto co = ClassObject::from_object(activation.avm2().system.class_);
    if (!co) fatal("The class Class is not loaded yet");
    return *co;
}

// Ties a method to one class. The first call records the class, a repeat with the same class
// changes nothing, and a call with a different class fails with error 1107.
Result<void> associate(Activation& activation, Method m, gc::Gc<ClassData> cls) {
    MethodData& d = *m.data();
    if (!d.bound) {
        activation.gc().write_barrier(m.data());
        d.bound = true;
        d.bound_class = cls;
        return {};
    }
    if (d.bound_class != cls) return fail(make_error_1107(activation));
    return {};
}

}  // namespace

// The result has no prototype yet, neither for its instances nor for itself, and carries the
// vtable that c_class already has, so that one must be built beforehand.
ClassObject ClassObject::from_class_minimal(Activation& activation, gc::Gc<ClassData> cls,
                                            std::optional<ClassObject> superclass_object, ScopeChain scope) {
    if (!cls->is_i_class()) fatal("Can only call ClassObject::from_class on i_classes");
    gc::Mutation& mc = activation.gc();
    gc::Gc<ClassData> c_class = cls->c_class();
    gc::Gc<VTableData> c_vtable = c_class->vtable_checked();
    avm2::Object super = superclass_object ? superclass_object->as_object() : avm2::Object();
    auto d = mc.alloc<ClassObjectData>(c_class, c_vtable, cls, super, scope);
    ClassObject self(d);
    // The class object is the innermost scope of its own instance code, so it has to be allocated
    // before this chain can exist. Until then instance_scope_ holds the plain class scope set by
    // the constructor.
    const Scope entry{Value::object(self.as_object()), false};
    mc.write_barrier(d);
    d->instance_scope_ = ScopeChain::chain(mc, scope, std::span<const Scope>(&entry, 1));
    // Builds on the superclass's instance vtable, or on none for a root class, and takes the
    // instance scope, which is why the chain is stored first.
    auto vt = VTable::init_vtable(mc, cls, super,
                                  superclass_object ? (*superclass_object)->instance_vtable() : nullptr, true,
                                  activation.avm2().namespaces.public_vm_internal(), d->instance_scope_);
    if (!vt) fatal("ClassObject VTable should be valid");
    mc.write_barrier(d);
    d->instance_vtable_ = *vt;
    // One definition can have several class objects: each call appends another to its list.
    mc.write_barrier(cls);
    cls->class_objects.push_back(self.as_object());
    return self;
}

// Object's class object must exist already, because the prototype of instances is itself created
// as an Object.
Result<ClassObject> ClassObject::from_class_partial(Activation& activation, gc::Gc<ClassData> cls,
                                                    std::optional<ClassObject> superclass_object,
                                                    ScopeChain scope) {
    gc::Mutation& mc = activation.gc();
    ClassObject self = from_class_minimal(activation, cls, superclass_object, scope);
    auto object_class = ClassObject::from_object(activation.avm2().system.object);
    if (!object_class) fatal("The class avm2::Object is not loaded yet");
    avm2::Object proto = ScriptObject::new_object(mc, *object_class);
    // Chains the prototypes in step with the classes: for B extends A, a lookup on an instance of
    // B tries B's prototype and then A's. Without a superclass the prototype keeps the proto that
    // new_object gave it.
    if (superclass_object) {
        avm2::Object super_proto = (*superclass_object)->prototype();
        if (!super_proto) fatal("Superclass object has no prototype");
        proto.set_proto(mc, super_proto);
    }
    self.link_prototype(mc, proto);
    VINDLE_TRY(proto.set_dynamic_property(activation.strings().intern_static("constructor"),
                                          Value::object(self.as_object()), activation));
    // Keeps constructor out of for-in loops that reach the prototype.
    proto.set_local_property_is_enumerable(mc, activation.strings().intern_static("constructor"), false);
    // This is the proto of the class object itself, which is an instance of Class; it is distinct
    // from the prototype linked above, which serves the instances.
    self.as_object().set_proto(mc, class_class_object(activation)->prototype());
    self.into_finished_class(activation);
    return self;
}

Result<ClassObject> ClassObject::from_class(Activation& activation, gc::Gc<ClassData> cls,
                                            std::optional<ClassObject> superclass_object) {
    return from_class_partial(activation, cls, superclass_object, ScopeChain::new_(activation.domain()));
}

void ClassObject::link_prototype(gc::Mutation& mc, avm2::Object prototype) const {
    mc.write_barrier(d_);
    d_->prototype_ = prototype;
}

// Rebuilds the class-side vtable on top of Class's instance vtable, so that the class object
// inherits the members of Class beside its own statics.
void ClassObject::into_finished_class(Activation& activation) const {
    gc::Mutation& mc = activation.gc();
    gc::Gc<ClassData> c_class = d_->i_class_->c_class();
    ClassObject klass = class_class_object(activation);
    auto vt = VTable::init_vtable(mc, c_class, klass.as_object(), klass->instance_vtable(),
                                  c_class->full_interfaces.has_value(),
                                  activation.avm2().namespaces.public_vm_internal(), d_->class_scope_);
    if (!vt) fatal("ClassObject VTable should be valid");
    // The object already exists with slots laid out by the earlier vtable, so the replacement may
    // not add or drop any.
    if ((*vt)->slot_count() != d_->vtable()->slot_count())
        fatal("Finished class vtable changed its slot count");
    d_->replace_vtable(mc, *vt);
}

// Each initializer is tied to its own side: the instance one to i_class, the static one to
// c_class. The first failure ends the work and leaves the earlier bindings in place.
Result<void> ClassObject::bind_methods(Activation& activation) const {
    gc::Gc<ClassData> i_class = d_->i_class_;
    gc::Gc<ClassData> c_class = i_class->c_class();
    VINDLE_TRY(Class::bind_methods(i_class, activation));
    VINDLE_TRY(Class::bind_methods(c_class, activation));
    if (!i_class->initializer) fatal("Cannot create ClassObject for Class without init");
    VINDLE_TRY(associate(activation, i_class->initializer, i_class));
    if (!c_class->initializer) fatal("c_class always has initializer");
    VINDLE_TRY(associate(activation, c_class->initializer, c_class));
    return {};
}

// Runs the static initializer with the class object as receiver and no arguments, and drops its
// return value. Nothing here records that it has run, so a second call would run it again.
Result<void> ClassObject::run_class_initializer(Activation& activation) const {
    gc::Gc<ClassData> c_class = d_->i_class_->c_class();
    if (!c_class->initializer) fatal("c_classes should always have initializer methods");
    avm2::Object fn =
        FunctionObject::from_method(activation, c_class->initializer, d_->class_scope_,
                                    Value::object(as_object()), class_class_object(activation).as_object());
    VINDLE_TRY(FunctionObject::call(activation, fn, Value::object(as_object()), {}));
    return {};
}

// A native constructor replaces both steps, and its result is returned as it is. Otherwise the
// allocator makes the object and the initializer fills it; if the allocator fails, the initializer
// never runs.
Result<Value> ClassObject::construct_with_args(Activation& activation, std::span<const Value> args) const {
    gc::Gc<ClassData> cls = d_->i_class_;
    if (cls->native_constructor) return cls->native_constructor(activation, Value::object(as_object()), args);
    avm2::Object made = VINDLE_TRY(cls->allocator(activation, *this));
    VINDLE_TRY(call_init(activation, Value::object(made), args));
    return Value::object(made);
}

// Allocates nothing, so it can run on an object that exists already. Scope and superclass come
// from this class and not from the receiver's, which matters when the receiver belongs to a
// subclass.
Result<Value> ClassObject::call_init(Activation& activation, Value receiver,
                                     std::span<const Value> args) const {
    Method init = d_->i_class_->initializer;
    if (!init) fatal("Cannot instantiate a class without an init method");
    // An initializer's `arguments.callee` is made from its frame when read.
    return function::exec(activation, init, d_->instance_scope_, receiver, d_->superclass_object_, args,
                          avm2::Object());
}

// Without a call handler, calling a class is a conversion: T(x) coerces x to T, while T() and T(x,
// y) fail with error 1112.
Result<Value> ClassObject::call(Activation& activation, std::span<const Value> args) const {
    gc::Gc<ClassData> cls = d_->i_class_;
    if (cls->call_handler) return cls->call_handler(activation, Value::object(as_object()), args);
    if (args.size() == 1) return args[0].coerce_to_type(activation, *cls);
    return fail(make_error_1112(activation, static_cast<uint32_t>(args.size())));
}

// Looks disp_id up in this class's instance vtable and not in the receiver's, so an override in a
// subclass is passed over. Scope and superclass are taken from the entry, because the method may
// be inherited from a class further up.
Result<Value> ClassObject::call_method_super(Activation& activation, Value receiver, uint32_t disp_id,
                                             std::span<const Value> args) const {
    const ClassBoundMethod& e = d_->instance_vtable_->get_method(disp_id);
    if (!e.scope) fatal("Scope should exists here");
    // The method's `arguments.callee` is made from its frame when read.
    return function::exec(activation, e.method, *e.scope, receiver, e.super_class_obj, args, avm2::Object());
}

void ClassObject::add_application(gc::Mutation& mc, gc::Gc<ClassData> param, ClassObject cls) const {
    mc.write_barrier(d_);
    d_->applications_.emplace_back(param, cls.as_object());
}

// Returns the recorded specialisation or builds one. The entry for * (null key) must have been
// added before, because it becomes the superclass of each specialisation built here.
Result<ClassObject> ClassObject::parametrize(Activation& activation, gc::Gc<ClassData> param) const {
    std::optional<ClassObject> any;
    for (const auto& [k, v] : d_->applications_) {
        if (k == param) return *ClassObject::from_object(v);
        if (!k) any = ClassObject::from_object(v);
    }
    if (!any) fatal("Vector.<*> not initialized?");
    gc::Gc<ClassData> specialised = Class::with_type_param(activation, d_->i_class_, param);
    ClassObject co = VINDLE_TRY(from_class_partial(activation, specialised, any, d_->class_scope_));
    // Building may have made the same specialisation meanwhile.
    for (const auto& [k, v] : d_->applications_)
        if (k == param) return *ClassObject::from_object(v);
    add_application(activation.gc(), param, co);
    return co;
}

// The receiver is the class object being called, as ClassObject::call passes it; anything else is
// fatal and not a script error.
Result<Value> construct_call_handler(Activation& activation, Value receiver, std::span<const Value> args) {
    std::optional<ClassObject> co;
    if (receiver.kind() == Value::Kind::Object) co = ClassObject::from_object(receiver.as_object());
    if (!co) fatal("Construct call handler called on a receiver that is not a class object");
    return co->construct_with_args(activation, args);
}

// The name in the error is that of the class object's own class, the class-side one, and is empty
// when there is none.
Result<avm2::Object> abstract_class_allocator(Activation& activation, ClassObject class_object) {
    auto own = class_object->instance_class();
    return fail(make_error_2012(activation, own ? own->name.local_name().to_utf8() : std::string()));
}

}  // namespace vindle::avm2
