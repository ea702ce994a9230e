#include "core/avm2/object/function_object.hpp"
#include "base/expected.hpp"

#include "core/avm2/avm2.hpp"
#include "core/avm2/exec.hpp"
#include "core/avm2/object/class_object.hpp"

namespace vindle::avm2 {

void FunctionObjectData::trace(gc::Tracer& t) const {
    ScriptObjectData::trace(t);
    method_.trace(t);
    scope_.trace(t);
    if (bound_receiver_) bound_receiver_->trace(t);
    bound_superclass_.trace(t);
    prototype_.trace(t);
}

void FunctionObjectData::set_prototype(gc::Mutation& mc, avm2::Object p) {
    mc.write_barrier(gc::Gc<FunctionObjectData>::from_raw(this));
    prototype_ = p;
}

namespace {

ClassObject system_class(avm2::Object o, const char* what) {
    auto co = ClassObject::from_object(o);
    if (!co) fatal(std::string("The class ") + what + " is not loaded yet");
    return *co;
}

}  // namespace

avm2::Object FunctionObject::from_method(Activation& activation, Method method, ScopeChain scope,
                                         std::optional<Value> bound_receiver, avm2::Object bound_superclass) {
    gc::Mutation& mc = activation.gc();
    const auto& sys = activation.avm2().system;
    avm2::Object prototype = ScriptObject::new_object(mc, system_class(sys.object, "Object"));
    auto parts = script_object::instance_parts(system_class(sys.function, "Function"));
    auto fn = mc.alloc<FunctionObjectData>(parts.cls, parts.proto, parts.vtable, method, scope,
                                           bound_receiver, bound_superclass, prototype);
    avm2::Object f(fn);
    auto constructor = activation.strings().intern_static("constructor");
    // A fresh plain object's table can always take its first entry.
    if (!prototype.set_dynamic_property(constructor, Value::object(f), activation)) fatal("Out of memory");
    prototype.set_local_property_is_enumerable(mc, constructor, false);
    return f;
}

Result<Value> FunctionObject::call(Activation& activation, avm2::Object function, Value receiver,
                                   std::span<const Value> args) {
    auto* f = function.as<FunctionObjectData>();
    if (!f) fatal("Not a function object");
    Value self = f->bound_receiver() ? *f->bound_receiver() : receiver;
    return function::exec(activation, f->method(), f->scope(), self, f->bound_superclass(), args, function);
}

Result<Value> FunctionObject::construct(Activation& activation, avm2::Object function,
                                        std::span<const Value> args) {
    auto* f = function.as<FunctionObjectData>();
    if (!f) fatal("Not a function object");
    Method m = f->method();
    if (!m->bound) fatal("Association should be initialized");
    if (m->bound_class) return fail(make_error_1064(activation, m));
    gc::Mutation& mc = activation.gc();
    auto object_class = ClassObject::from_object(activation.avm2().system.object);
    if (!object_class) fatal("The class avm2::Object is not loaded yet");
    if (!f->prototype()) f->set_prototype(mc, (*object_class)->prototype());
    auto parts = script_object::instance_parts(*object_class);
    avm2::Object made = ScriptObject::custom_object(mc, parts.cls, f->prototype(), parts.vtable);
    Value self = f->bound_receiver() ? *f->bound_receiver() : Value::object(made);
    Value r =
        VINDLE_TRY(function::exec(activation, m, f->scope(), self, f->bound_superclass(), args, function));
    if (r.kind() == Value::Kind::Object) return r;
    return Value::object(made);
}

}  // namespace vindle::avm2
