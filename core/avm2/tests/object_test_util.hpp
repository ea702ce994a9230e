/*
 * Gives object-model tests a small working class world without an interpreter. `run_objects`
 * installs the fixture's runner, builds the system class objects and then calls the test body,
 * which can turn ABC text into class objects with `load_classes` and make instances with
 * `construct`. Methods run through `ScriptedRunner` are logged and answered from a map the test
 * fills. `load_classes` and `construct` report trouble with ADD_FAILURE, so a failing helper marks
 * the test failed but still returns, with a partial map or a null object.
 */
#pragma once
// Shared set-up of the object-model tests: the system class objects built the
// way start-up builds them (Object and Class from the minimal stage, their
// prototypes linked by hand, then finished and bound; the other system
// classes through the partial stage), classes loaded from assembled ABC turned
// into class objects, and a stand-in for the interpreter that answers bytecode
// methods by their ABC method index.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/avm2/exec.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/function_object.hpp"
#include "core/avm2/property_access.hpp"
#include "core/avm2/tests/avm2_test_util.hpp"
#include "core/avm2/vtable.hpp"
#include "tests/tools/abcasm/abcasm.hpp"

namespace vindle::avm2::testing {

// Runs bytecode methods by ABC method index: each registered behaviour gets
// the receiver and arguments; calls are recorded.
struct ScriptedRunner final : MethodRunner {
    using Body = std::function<Result<Value>(Activation&, Value receiver, std::span<const Value> args)>;
    struct Call {
        uint32_t method;
        Value receiver;
        std::vector<Value> args;
        Object callee;
    };
    Result<Value> run(Activation& activation, Method method, const ScopeChain&, Value receiver, Object,
                      std::span<const Value> args, Object callee) override {
        // Recorded before the lookup, so calls to methods without a behaviour show up too. The
        // arguments are copied because the span need not outlive the call.
        calls.push_back(Call{method->abc_method, receiver, {args.begin(), args.end()}, callee});
        auto it = bodies.find(method->abc_method);
        // An index with no entry yields undefined, so a test registers just the methods whose
        // result matters. The key is the index alone: two ABC files loaded in one test share the
        // behaviour of equal indices.
        if (it == bodies.end()) return Value::undefined();
        return it->second(activation, receiver, args);
    }
    std::map<uint32_t, Body> bodies;
    std::vector<Call> calls;
};

inline Result<Value> no_op_native(Activation&, Value, std::span<const Value>) { return Value::undefined(); }

inline Method native_method(gc::Mutation& mc, NativeMethodImpl fn) {
    auto m = mc.alloc<MethodData>();
    m->is_native = true;
    m->native = fn;
    return Method(m);
}

// A class made by the runtime, with its class-side partner and both vtables.
inline gc::Gc<ClassData> runtime_class(Activation& act, const char* name, gc::Gc<ClassData> super,
                                       std::optional<BuiltinType> builtin = std::nullopt,
                                       uint8_t attributes = 0) {
    auto pub = act.avm2().namespaces.public_all();
    gc::Mutation& mc = act.gc();
    auto c = Class::custom_new(mc, QName(pub, AvmString(act.strings().intern_static(name))), super,
                               native_method(mc, no_op_native), {});
    c->attributes = attributes;
    c->builtin_type = builtin;
    // The class side is itself a class, named with a trailing "$" ("int" gives "int$"), and
    // extends Class, so a class object has Class's members as well as its own.
    auto cc = Class::custom_new(mc, QName(pub, AvmString::new_utf8(mc, std::string(name) + "$")),
                                act.avm2().class_class, native_method(mc, no_op_native), {});
    cc->attributes = ClassAttributes::FINAL;
    Class::link_with_c_class(mc, c, cc);
    Class::init_vtable_with_interfaces(c, act, {});
    Class::init_vtable_with_interfaces(cc, act, {});
    return c;
}

// Object, Class, Function, Boolean, Number, int, uint, String and QName as
// class objects, stored in `Avm2::system`.
inline void install_system_class_objects(Activation& act) {
    Avm2& avm2 = act.avm2();
    // `system.object` doubles as the mark that set-up has run. A repeated call on the same Avm2
    // keeps the existing class objects, so identities taken earlier stay valid.
    if (avm2.system.object) return;
    gc::Mutation& mc = act.gc();
    auto pub = avm2.namespaces.public_all();
    // Object and Class exist as classes already; give them their class sides.
    gc::Gc<ClassData> object = avm2.object_class, klass = avm2.class_class;
    mc.write_barrier(object);
    object->builtin_type = BuiltinType::Object;
    // Both classes were allocated before this function, hence the write barrier before their
    // fields change. Unlike in `runtime_class`, just the class-side vtable is initialised here.
    for (auto c : {object, klass}) {
        mc.write_barrier(c);
        c->initializer = native_method(mc, no_op_native);
        auto cc =
            Class::custom_new(mc, QName(pub, AvmString::new_utf8(mc, c->name.local_name().to_utf8() + "$")),
                              klass, native_method(mc, no_op_native), {});
        cc->attributes = ClassAttributes::FINAL;
        Class::link_with_c_class(mc, c, cc);
        Class::init_vtable_with_interfaces(cc, act, {});
    }
    ScopeChain scope = ScopeChain::new_(avm2.playerglobals_domain);
    // Object and Class need each other: Object's class object is an instance of Class, and Class
    // extends Object. The minimal stage makes both without prototypes, Object first because Class
    // takes it as its superclass object.
    ClassObject object_co = ClassObject::from_class_minimal(act, object, std::nullopt, scope);
    ClassObject class_co = ClassObject::from_class_minimal(act, klass, object_co, scope);
    mc.barrier(object_co.as_object().ptr().get());
    mc.barrier(class_co.as_object().ptr().get());
    avm2.system.object = object_co.as_object();
    avm2.system.class_ = class_co.as_object();
    // Object's prototype has a null proto and so ends the prototype chain; Class's prototype
    // continues to it. Both are plain Object instances and borrow the vtable from `object_co`,
    // which therefore has to exist by now.
    Object object_proto = ScriptObject::custom_object(mc, object, Object(), object_co->instance_vtable());
    Object class_proto = ScriptObject::custom_object(mc, object, object_proto, object_co->instance_vtable());
    object_co.link_prototype(mc, object_proto);
    class_co.link_prototype(mc, class_proto);
    auto constructor = act.strings().intern_static("constructor");
    for (auto [co, proto] : {std::pair{object_co, object_proto}, std::pair{class_co, class_proto}}) {
        (void)proto.set_dynamic_property(constructor, Value::object(co.as_object()), act);
        // Marked non-enumerable so that a for-in loop does not list `constructor`.
        proto.set_local_property_is_enumerable(mc, constructor, false);
        // Class objects are instances of Class, so both, Object's included, delegate to Class's
        // prototype and not to their own.
        co.as_object().set_proto(mc, class_proto);
    }
    object_co.into_finished_class(act);
    class_co.into_finished_class(act);
    (void)object_co.bind_methods(act);
    (void)class_co.bind_methods(act);

    // Makes one direct subclass of Object and exports it from the player-globals domain, where
    // loaded ABC can find it by name. Classes are sealed unless told otherwise; Function passes 0,
    // so its instances accept dynamic properties.
    auto make = [&](const char* name, std::optional<BuiltinType> t, uint8_t attrs = ClassAttributes::SEALED) {
        auto c = runtime_class(act, name, object, t, attrs);
        Domain::export_class(mc, avm2.playerglobals_domain, c->name.local_name(), pub, c);
        auto co = ClassObject::from_class(act, c, object_co);
        if (!co) ADD_FAILURE() << "class object of " << name;
        mc.barrier(co->as_object().ptr().get());
        return co->as_object();
    };
    avm2.system.function = make("Function", std::nullopt, 0);
    avm2.system.boolean = make("Boolean", BuiltinType::Boolean);
    avm2.system.number = make("Number", BuiltinType::Number);
    avm2.system.int_ = make("int", BuiltinType::Int);
    avm2.system.uint = make("uint", BuiltinType::Uint);
    avm2.system.string = make("String", BuiltinType::String);
    avm2.system.qname = make("QName", std::nullopt);
}

class ObjectTest : public Avm2Test {
protected:
    template <class F>
    void run_objects(F&& f) {
        run([&](Activation& act) {
            // The engine keeps a pointer to the fixture's runner, so behaviours can be registered
            // before `run_objects` or inside the body, and the call log carries over between
            // several runs in one test.
            act.avm2().method_runner = &runner_;
            install_system_class_objects(act);
            f(act);
        });
    }

    // Assembles `text` into the activation's domain and makes a class object
    // for every class (in dependency order, superclass objects first); by name.
    static std::map<std::string, ClassObject> load_classes(Activation& act, const std::string& text) {
        std::map<std::string, ClassObject> out;
        auto abc = abcasm::assemble(text);
        if (!abc) {
            ADD_FAILURE() << abc.error();
            return out;
        }
        auto unit = TranslationUnit::from_abc(act.gc(), std::make_shared<sa::AbcFile>(std::move(*abc)),
                                              act.domain(), std::nullopt, {});
        std::vector<uint32_t> order;
        auto classes = load_in_dependency_order(act, unit, false, &order);
        if (!classes) {
            ADD_FAILURE() << classes.error().to_string(act);
            return out;
        }
        for (uint32_t i : order) {
            auto cls = (*classes)[i];
            std::optional<ClassObject> super;
            // The superclass's object is looked up among the objects made from that class. The
            // dependency order guarantees it was handled earlier; if making it failed, `super`
            // stays empty and the subclass is tried without it.
            if (cls->superclass)
                for (const auto& o : cls->superclass->class_objects)
                    if (auto co = ClassObject::from_object(o)) super = co;
            auto co = ClassObject::from_class(act, cls, super);
            if (!co) {
                ADD_FAILURE() << co.error().to_string(act);
                continue;
            }
            if (auto r = co->bind_methods(act); !r) ADD_FAILURE() << r.error().to_string(act);
            // Keyed by local name without the package. When two classes share a local name,
            // `emplace` keeps the first.
            out.emplace(cls->name.local_name().to_utf8(), *co);
        }
        return out;
    }

    static AvmString str(Activation& act, const char* s) { return AvmString(act.strings().intern_static(s)); }
    // Uses the public namespace of the root's API version, whereas the system classes above are
    // named in `public_all`.
    static Multiname pub_name(Activation& act, const char* s) {
        return Multiname::new_qname(act.avm2().namespaces.public_for(act.avm2().root_api_version),
                                    str(act, s));
    }
    static Multiname pub_name(Activation& act, AvmString s) {
        return Multiname::new_qname(act.avm2().namespaces.public_for(act.avm2().root_api_version), s);
    }
    static Object construct(Activation& act, ClassObject co, std::span<const Value> args = {}) {
        auto r = co.construct_with_args(act, args);
        if (!r || r->kind() != Value::Kind::Object) {
            ADD_FAILURE() << "construct";
            return Object();
        }
        return r->as_object();
    }

    ScriptedRunner runner_;
};

}  // namespace vindle::avm2::testing
