/*
 * Implements function objects: their binding, their prototype, and how they are called and
 * constructed. A function keeps its method and scope in its record, and an optional receiver and
 * superclass in storage that trails it. `from_method` sizes that storage, `set_bound_part` fills
 * it, and `trace` and the calls read it back. `call` runs the method on a given receiver, while
 * `construct` first makes an object from the function's prototype.
 */
#include "core/avm2/object/function_object.hpp"

#include <cstddef>

#include "base/expected.hpp"

#include "core/avm2/avm2.hpp"
#include "core/avm2/exec.hpp"
#include "core/avm2/object/class_object.hpp"

namespace vindle::avm2 {

// A function object's destructor is optional: its own fields free nothing.
static_assert(std::is_trivially_destructible_v<Method> && std::is_trivially_destructible_v<ScopeEntries>);

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// Steps back from the `scope_` member to the start of the record that contains it. `e` must point
// to the `scope_` of a live function object; for entries stored elsewhere the result is a
// meaningless pointer. The assertion also keeps `scope_` last in the record, so a field added
// after it stops the build.
const FunctionObjectData* FunctionObjectData::owner_of(const ScopeEntries* e) {
    static_assert(offsetof(FunctionObjectData, scope_) + sizeof(ScopeEntries) ==
                      gc::detail::trailing_offset<FunctionObjectData>(),
                  "a function object's own scope entries follow its record, in its trailing storage");
    return reinterpret_cast<const FunctionObjectData*>(reinterpret_cast<const std::byte*>(e) -
                                                       offsetof(FunctionObjectData, scope_));
}
#pragma GCC diagnostic pop

// The trailing storage holds either the function's own scopes or a binding, never both, hence the
// check of `OWN_SCOPES` before writing.
void FunctionObjectData::set_bound_part(const std::optional<Value>& receiver, avm2::Object superclass) {
    if ((kind_flags_ & OWN_SCOPES) || gc::trailing_size(this) < sizeof(BoundPart))
        fatal("A bound function object has no room for its binding");
    ::new (bound_part()) BoundPart{receiver.value_or(Value()), superclass};
    // The flags go up after the part is constructed, since `trace` relies on them to know that it
    // can be read. A superclass without a receiver sets just `HAS_BOUND_PART`; the placeholder
    // receiver is then not taken for a real one.
    kind_flags_ |= HAS_BOUND_PART | (receiver ? HAS_BOUND_RECEIVER : 0);
}

void FunctionObjectData::trace(gc::Tracer& t) const {
    ScriptObjectData::trace(t);
    method_.trace(t);
    scope_.trace(t);
    if (kind_flags_ & HAS_BOUND_PART) {
        if (kind_flags_ & HAS_BOUND_RECEIVER) bound_part()->receiver.trace(t);
        bound_part()->superclass.trace(t);
    }
}

void FunctionObjectData::set_prototype(gc::Mutation& mc, avm2::Object p) {
    mc.write_barrier(gc::Gc<FunctionObjectData>::from_raw(this));
    set_function_prototype(p);
    // Set even when `p` is null, so the flag says that a prototype was assigned, not that there is
    // one. `construct` handles the null case.
    kind_flags_ |= PROTOTYPE_MADE;
}

namespace {

ClassObject system_class(avm2::Object o, const char* what) {
    auto co = ClassObject::from_object(o);
    if (!co) fatal(std::string("The class ") + what + " is not loaded yet");
    return *co;
}

}  // namespace

// Function and prototype end up referring to each other: the function holds the prototype, whose
// `constructor` property holds the function.
void FunctionObjectData::make_prototype(Activation& activation) {
    gc::Mutation& mc = activation.gc();
    avm2::Object prototype =
        ScriptObject::new_object(mc, system_class(activation.avm2().system.object, "Object"));
    set_prototype(mc, prototype);
    auto constructor = activation.strings().intern_static("constructor");
    // A fresh plain object's table can always take its first entry.
    Value self = Value::object(avm2::Object(gc::Gc<ObjectBase>::from_raw(this)));
    if (!prototype.set_dynamic_property(constructor, self, activation)) fatal("Out of memory");
    // Objects made by the function inherit from this prototype, so an enumerable `constructor`
    // would show up in their for-in loops.
    prototype.set_local_property_is_enumerable(mc, constructor, false);
}

avm2::Object FunctionObject::from_method(Activation& activation, Method method, ScopeChain scope,
                                         std::optional<Value> bound_receiver, avm2::Object bound_superclass) {
    gc::Mutation& mc = activation.gc();
    // A function's prototype comes from Object's class: no function is made
    // before that class is.
    const auto& sys = activation.avm2().system;
    if (!sys.object) [[unlikely]]
        fatal("The class Object is not loaded yet");
    auto parts = script_object::instance_parts(system_class(sys.function, "Function"));
    // The extra bytes are computed from the same receiver and superclass that the constructor
    // gets. The two must agree, as `set_bound_part` is fatal when the storage is too small for a
    // binding.
    auto fn = mc.alloc_trailing<FunctionObjectData>(
        FunctionObjectData::bound_part_bytes(bound_receiver, bound_superclass), parts.cls, parts.proto,
        parts.vtable, method, scope.bits(), std::span<const Scope>(), true, bound_receiver, bound_superclass);
    return avm2::Object(fn);
}

// (`closure` is defined in script_object.cpp, with the record's constructor.)

Result<Value> FunctionObject::call(Activation& activation, avm2::Object function, Value receiver,
                                   std::span<const Value> args) {
    auto* f = function.as<FunctionObjectData>();
    if (!f) fatal("Not a function object");
    // A bound receiver wins over the one passed in, so a method taken from an object keeps its
    // `this` whichever object it is called on.
    Value self = f->bound_receiver() ? *f->bound_receiver() : receiver;
    return function::exec(activation, f->method(), f->scope(), self, f->bound_superclass(), args, function);
}

Result<Value> FunctionObject::construct(Activation& activation, avm2::Object function,
                                        std::span<const Value> args) {
    auto* f = function.as<FunctionObjectData>();
    if (!f) fatal("Not a function object");
    Method m = f->method();
    if (!m->bound) fatal("Association should be initialized");
    // A method bound to a class cannot be used with `new`. This is an error the script can catch,
    // unlike the fatal checks around it, which guard the engine's own state.
    if (m->bound_class) return fail(make_error_1064(activation, m));
    gc::Mutation& mc = activation.gc();
    auto object_class = ClassObject::from_object(activation.avm2().system.object);
    if (!object_class) fatal("The class avm2::Object is not loaded yet");
    avm2::Object prototype = f->prototype(activation);
    // A function whose prototype is null falls back to Object's. The fallback is also stored, so
    // later constructions and reads of the prototype see the same object.
    if (!prototype) {
        prototype = (*object_class)->prototype();
        f->set_prototype(mc, prototype);
    }
    auto parts = script_object::instance_parts(*object_class);
    // The new object has Object's class and vtable but the function's prototype, which is where it
    // finds its inherited properties.
    avm2::Object made = ScriptObject::custom_object(mc, parts.cls, prototype, parts.vtable);
    Value self = f->bound_receiver() ? *f->bound_receiver() : Value::object(made);
    Value r =
        VINDLE_TRY(function::exec(activation, m, f->scope(), self, f->bound_superclass(), args, function));
    // A constructor function may return an object to replace the new one. Any other result is
    // dropped: returning 5 still yields `made`. An error from the body has already left through
    // `VINDLE_TRY`.
    if (r.kind() == Value::Kind::Object) return r;
    return Value::object(made);
}

}  // namespace vindle::avm2
