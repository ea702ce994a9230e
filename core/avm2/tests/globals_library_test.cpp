// The top-level and flash.utils classes of the built-in class library as the
// runtime loads them: Object's and Function's prototype functions installed by
// the class initializers, conversions and refusals through the class objects,
// the Error initializers and the errors the engine raises by number, and the
// class-name function on library classes.

#include <gtest/gtest.h>

#if __has_include("core/avm2/globals/layout.gen.h")
#include "core/avm2/globals/layout.gen.h"
#define VINDLE_GLOBALS_LIBRARY_BUILT 1
#else
// With the macro at 0 the fixture and its tests are left out of the build, so the test program
// registers none of them instead of failing on classes that were not generated.
#define VINDLE_GLOBALS_LIBRARY_BUILT 0
#endif

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/avm2/avm2.hpp"
#include "core/avm2/domain.hpp"
#include "core/avm2/globals/error_builder.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/error_object.hpp"
#include "core/avm2/object/function_object.hpp"
#include "core/avm2/op.hpp"
#include "core/avm2/property_access.hpp"
#include "core/avm2/script.hpp"
#include "core/avm2/tests/look_back_variants.hpp"
#include "core/avm2/tests/stand_in.hpp"
#include "core/avm2/verify.hpp"
#include "swf/avm2/write.hpp"
#include "tests/tools/abcasm/abcasm.hpp"

namespace vindle::avm2 {
namespace {

#if VINDLE_GLOBALS_LIBRARY_BUILT

// gtest makes a new fixture for each test, so each test has its own arena and engine, and what one
// call of `run` loads is still there for the next call in the same test. `run_movie` is built on
// `run`, so a test needs no set-up of its own. A failing ASSERT inside one of the lambdas returns
// from that lambda alone: the test body, and a loop around `run_movie`, go on.
class GlobalsLibraryTest : public ::testing::Test {
protected:
    // The root is allocated by the arena's own callback, since making it needs a Mutation, and a
    // Mutation is handed out only inside the arena.
    GlobalsLibraryTest() : arena_([](gc::Mutation& mc) { return mc.alloc<testing::TestRoot>(mc); }) {}

    // Runs `f(activation)` with the class library loaded and the engine's
    // errors made through its classes.
    template <class F>
    void run(F&& f) {
        // Values and activations belong to this callback and are not carried out of it. Tests that
        // compare two runs keep the results as std::string for that reason.
        arena_.mutate([&](gc::Mutation& mc, testing::TestRoot& root) {
            Activation act = Activation::from_nothing(*root.avm2, mc);
            // An unset `class_class` marks an engine whose library is not loaded yet. The first
            // `run` of a test loads it and later ones find it set, so a test that loops over the
            // optimizer setting pays for one load and sees the same library classes in both
            // passes.
            if (!root.avm2->class_class) {
                Avm2::load_player_globals(act);
                // Set after the load, because this builder makes errors through library classes,
                // which must exist before the first error is built.
                root.avm2->error_builder = &globals::library_error_builder();
            }
            f(act);
        });
    }

    // Runs `f(activation, globals)` with `text` assembled and loaded in a
    // movie's domain (as a movie's classes are), the optimizer on or off:
    // `globals` is its script's global object.
    template <class F>
    void run_movie(const std::string& text, bool optimize, F&& f) {
        // The activation that `run` hands over belongs to the library side. It is used here for
        // the engine and the Mutation, while the movie gets an activation of its own below.
        run([&](Activation& library) {
            // Set before the movie is loaded and run, so its methods are verified under this
            // setting. The flag stays on the engine after the call, which is why both values are
            // assigned here and not just one.
            library.avm2().optimizer_enabled = optimize;
            // Each call makes a new movie domain from the stage domain. The same text can thus be
            // loaded twice in one test: the second pass defines its own classes and methods, and
            // verifies them afresh, instead of finding those of the first pass.
            Activation act(library.avm2(), library.gc(),
                           Domain::movie_domain(library.gc(), library.avm2().stage_domain));
            // The text is assembled and then written out as ABC bytes, so the loader reads a
            // movie's code in the form it has in a file. A mistake in the assembly text stops here
            // with the assembler's message.
            auto abc = abcasm::assemble(text);
            ASSERT_TRUE(abc) << abc.error();
            auto bytes = swf::avm2::write::write_abc(*abc);
            auto entry = Avm2::do_abc(act, bytes, std::nullopt, 0, act.domain(), {});
            // Two checks in one: the load may fail, and a load that succeeds may still hold no
            // script. Both must pass before `**entry` is read.
            ASSERT_TRUE(entry && *entry);
            auto globals = Script::globals(act, **entry);
            ASSERT_TRUE(globals);
            f(act, Value::object(*globals));
        });
    }

    // Looks the class up in the player globals' own domain, so a class of the same name defined by
    // a test movie is not what comes back. The package "" is the top level.
    static ClassObject class_object(Activation& act, std::string_view package, std::string_view name) {
        Namespace ns =
            Namespace::package(act.gc(), act.strings().intern_static(package), ApiVersion::VM_INTERNAL);
        auto value = Domain::get_defined_value(act, act.avm2().playerglobals_domain,
                                               QName(ns, act.strings().intern_static(name)));
        // A failed lookup, a value that is no object and an object that is no class all give an
        // empty ClassObject, so callers need a single ASSERT_TRUE before they use the result.
        if (!value || !value->is_object()) return ClassObject();
        auto co = ClassObject::from_object(value->as_object());
        return co ? *co : ClassObject();
    }

    // The ops the method of function `name` on `holder` was verified to, or
    // why there are none.
    static std::string ops_of(Activation& act, const Value& holder, std::string_view name) {
        // Reading a method from its holder gives a function object, and its method carries the
        // verified ops. Call the function before asking for them: the ops are there only once it
        // was verified, and a check that some op is absent would also pass on the "(not verified)"
        // text.
        auto f = get_property(act, holder, public_name(act, name));
        if (!f || !f->is_object()) return "(no function)";
        const FunctionObjectData* fd = f->as_object().as<FunctionObjectData>();
        if (!fd || !fd->method()->verified) return "(not verified)";
        return disassemble(fd->method()->verified->ops);
    }

    // Names in the engine's public namespace, which reach the traits the test movies declare under
    // `package ""` as well as the library's public properties. The AS3 methods need a name in the
    // `as3` namespace instead.
    static Multiname public_name(Activation& act, std::string_view name) {
        return Multiname::new_qname(act.avm2().namespaces.public_vm_internal(),
                                    common::AvmString::new_utf8(act.gc(), name));
    }

    static Value str(Activation& act, std::string_view s) {
        return Value::string(common::AvmString::new_utf8(act.gc(), s));
    }

    // "ok <debug form>", or the error's text form.
    static std::string outcome(Activation& act, const Result<Value>& r) {
        // The debug form keeps the kind of the value apart from its text. Expected strings are
        // made with the same `debug_string`, so the tests do not depend on how that form is
        // spelled.
        return r ? "ok " + r->debug_string() : "error " + r.error().to_string(act);
    }

    // Gives 0 for a success, and also for a thrown value that is no error object, such as the
    // plain string that `mthrow` throws. An expected id is therefore never 0 in these tests.
    static uint32_t error_id(const Result<Value>& r) {
        if (r || r.error().record().form != ErrorRecord::Form::ErrorObject) return 0;
        auto* e = r.error().record().object.as<ErrorObjectData>();
        return e ? e->error_id() : 0;
    }

    // The fallback text makes a failed call or a result of another kind show up as a mismatch in
    // EXPECT_EQ, with no separate check of the result first.
    static std::string text(const Result<Value>& r) {
        return r && r->is_string() ? r->as_string().to_utf8() : "(not a string)";
    }

    gc::Arena<testing::TestRoot> arena_;
};

// The functions are looked up as dynamic properties of the prototype, where the class initializer
// puts them, and then called through the ordinary property path to show that instances find them
// there.
TEST_F(GlobalsLibraryTest, ObjectPrototypeFunctionsAreInstalledAndHidden) {
    run([&](Activation& act) {
        ClassObject object = class_object(act, "", "Object");
        ASSERT_TRUE(object);
        Object proto = object->prototype();
        for (const char* name : {"isPrototypeOf", "hasOwnProperty", "propertyIsEnumerable",
                                 "setPropertyIsEnumerable", "toString", "toLocaleString", "valueOf"}) {
            // Three things are held at once: the property exists, it is an object, and that object
            // is a function. `f` is dereferenced only after the first two.
            auto f = proto.get_dynamic_property(act.strings().intern_static(name));
            ASSERT_TRUE(f && f->is_object() && f->as_object().as<FunctionObjectData>()) << name;
            // A hidden function does not turn up in a for-in loop over an object that inherits
            // from this prototype.
            EXPECT_FALSE(proto.property_is_enumerable(act.strings().intern_static(name))) << name;
        }
        // Both values are function objects, so equality here is identity: one function stored
        // under two names.
        EXPECT_TRUE(*proto.get_dynamic_property(act.strings().intern_static("toLocaleString")) ==
                    *proto.get_dynamic_property(act.strings().intern_static("toString")))
            << "toLocaleString is the same function as toString";

        // The prototype functions through the call path, on objects and primitives.
        Value o = Value::object(ScriptObject::new_object(act.gc(), object));
        // `want` is the plain text for a string result and the debug form for other kinds, which
        // is how the loop below renders what it gets.
        struct Case {
            Value receiver;
            const char* function;
            std::vector<Value> args;
            std::string want;
        };
        const Case cases[] = {
            {o, "toString", {}, "[object Object]"},
            {o, "hasOwnProperty", {str(act, "x")}, Value::boolean(false).debug_string()},
            {Value::object(proto), "isPrototypeOf", {o}, Value::boolean(true).debug_string()},
        };
        // `Object.prototype` as the receiver of `isPrototypeOf(o)` answers true because `o` was
        // made from the Object class, and `hasOwnProperty("x")` answers false because nothing was
        // set on `o`.
        for (const auto& c : cases) {
            auto r = call_property(act, c.receiver, public_name(act, c.function), c.args);
            ASSERT_TRUE(r) << c.function << ": " << outcome(act, r);
            EXPECT_EQ(r->is_string() ? r->as_string().to_utf8() : r->debug_string(), c.want) << c.function;
        }
        // Object.prototype.toString.call(3) gives the Number form.
        auto to_string = proto.get_dynamic_property(act.strings().intern_static("toString"));
        // The first argument of `call` becomes the receiver, so this one-element array makes 3 the
        // `this` of toString and passes no arguments to it.
        Value three[] = {Value::integer(3)};
        // `call` is looked up in the AS3 namespace here, so the method of the Function class is
        // named, not the public function on its prototype.
        Multiname call = Multiname::new_qname(act.avm2().namespaces.as3, act.strings().intern_static("call"));
        EXPECT_EQ(text(call_property(act, *to_string, call, three)), "[object Number]");
    });
}

// Function differs from the other classes in that its prototype is itself a function, and the
// engine keeps a direct reference to the class. The test checks both, and then what the
// constructor accepts.
TEST_F(GlobalsLibraryTest, FunctionPrototypeIsADummyFunctionWithItsConstructor) {
    run([&](Activation& act) {
        ClassObject function = class_object(act, "", "Function");
        ASSERT_TRUE(function);
        // Compares identity, so a second Function class made during loading would fail here even
        // if it behaved alike.
        EXPECT_TRUE(function.as_object() == act.avm2().system.function) << "_initFunctionClass recorded it";
        Object proto = function->prototype();
        ASSERT_TRUE(proto.as<FunctionObjectData>());
        // The link back from the prototype is a dynamic property, so it must also be hidden, as
        // the prototype functions are.
        auto ctor = proto.get_dynamic_property(act.strings().intern_static("constructor"));
        ASSERT_TRUE(ctor && ctor->is_object());
        EXPECT_TRUE(ctor->as_object() == function.as_object());
        EXPECT_FALSE(proto.property_is_enumerable(act.strings().intern_static("constructor")));
        for (const char* name : {"apply", "call", "toString", "toLocaleString"})
            EXPECT_FALSE(proto.property_is_enumerable(act.strings().intern_static(name))) << name;
        // The receiver is the prototype itself, which is why the text is that of a function and
        // not "[object ...]".
        EXPECT_EQ(text(call_property(act, Value::object(proto), public_name(act, "toString"), {})),
                  "function Function() {}");

        // new Function() gives a callable that returns undefined; with a body
        // it is EvalError 1066.
        auto made = function.construct_with_args(act, {});
        ASSERT_TRUE(made && made->is_object()) << outcome(act, made);
        // Called with null as the receiver and no arguments, to show that the empty function needs
        // neither.
        auto called = FunctionObject::call(act, made->as_object(), Value::null(), {});
        EXPECT_TRUE(called && called->is_undefined()) << outcome(act, called);
        // A single string argument is already a function body, and compiling source text at run
        // time is refused. The same array serves both the `new` form and the plain call, which
        // must give the same error.
        Value body[] = {str(act, "return 1")};
        auto refused = function.construct_with_args(act, body);
        EXPECT_EQ(error_id(refused), 1066u) << outcome(act, refused);
        auto refused_call = function.call(act, body);
        EXPECT_EQ(error_id(refused_call), 1066u) << outcome(act, refused_call);
    });
}

// One table runs through both ways of using a class object: `co.call` is `Name(x)` and
// `co.construct_with_args` is `new Name(x)`. For the conversion classes both forms end in a value,
// while the classes at the end of the table refuse.
TEST_F(GlobalsLibraryTest, ConversionsAndRefusalsThroughTheClassObjects) {
    run([&](Activation& act) {
        struct Case {
            const char* package;
            const char* name;
            bool construct;
            std::vector<Value> args;
            // Both outcomes share one string, so a row that wanted a value and got an error prints
            // the error's number in the mismatch.
            std::string want;  // "ok ..." debug form, or the error id as "#nnnn"
        };
        // int(-3.9) drops the fraction toward zero and gives -3. new uint(-1) wraps modulo 2^32 to
        // 4294967295, which does not fit a signed 32-bit integer and is therefore expected as a
        // Number value. new Object("s") hands back the string itself. Math refuses both forms with
        // different numbers, 1075 for the call and 1076 for `new`, so the two rows also show that
        // the forms are told apart.
        const Case cases[] = {
            {"", "Object", false, {Value::integer(5)}, "ok " + Value::integer(5).debug_string()},
            {"", "Object", true, {str(act, "s")}, "ok " + str(act, "s").debug_string()},
            {"", "Boolean", false, {str(act, "")}, "ok " + Value::boolean(false).debug_string()},
            {"", "Boolean", true, {Value::integer(2)}, "ok " + Value::boolean(true).debug_string()},
            {"", "int", false, {Value::number(-3.9)}, "ok " + Value::integer(-3).debug_string()},
            {"", "uint", true, {Value::integer(-1)}, "ok " + Value::number(4294967295.0).debug_string()},
            {"", "Number", false, {str(act, "12.5")}, "ok " + Value::number(12.5).debug_string()},
            {"", "String", true, {Value::integer(42)}, "ok " + str(act, "42").debug_string()},
            {"", "Class", true, {}, "#1115"},
            {"", "Math", true, {}, "#1076"},
            {"", "Math", false, {}, "#1075"},
            {"flash.system", "SecurityDomain", true, {}, "#2012"},
            {"", "JSON", true, {}, "#2012"},
        };
        for (const auto& c : cases) {
            ClassObject co = class_object(act, c.package, c.name);
            ASSERT_TRUE(co) << c.name;
            auto r = c.construct ? co.construct_with_args(act, c.args) : co.call(act, c.args);
            // An error that carries no id renders as "#0", which matches no row. The full error
            // text is added to the failure message for that case.
            std::string got = r ? "ok " + r->debug_string() : "#" + std::to_string(error_id(r));
            EXPECT_EQ(got, c.want) << (c.construct ? "new " : "") << c.name << ": " << outcome(act, r);
        }
        // Object() and new Object(null) make new plain objects.
        ClassObject object = class_object(act, "", "Object");
        Value null_arg[] = {Value::null()};
        // Pass 0 calls `Object()` with no arguments, pass 1 runs `new Object(null)`.
        for (int i = 0; i < 2; ++i) {
            auto r = i == 0 ? object.call(act, {}) : object.construct_with_args(act, null_arg);
            ASSERT_TRUE(r && r->is_object());
            // A plain object is recognized by its prototype: it must be the Object class's own,
            // compared by identity.
            EXPECT_TRUE(r->as_object().proto() == object->prototype());
        }
    });
}

// `new String(x)` and `String(x)` through the global String class are the
// string of `x`: a string as it is, null and undefined by name, a number by
// its text, an object by its toString (whose error comes out). The optimizer
// lists each as one conversion that leaves the class unread (of a local, the
// plain conversion, with no globals read), and gives the same results as
// without it. A String the name finds first, a local of the
// method or a static of its class (each holding a class T), or a class
// String of another package, is constructed as it is.
TEST_F(GlobalsLibraryTest, TheStringOfAValueThroughTheGlobalClass) {
    // The movie offers several things a name `String` can find. In `mlocal` it is a slot of the
    // activation, in C's static method a static slot of C, and `PString` is package p's class,
    // whose local name is also String. The script makes T before C, because C's class initializer
    // reads T and stores it in its slot; the other order would leave nothing to read. `viaStatic`
    // goes through C so that `mstatic` runs with C on its scope chain.
    const std::string text = R"(.ns public package ""
.ns p package "p"
.mn Object qname public "Object"
.mn String qname public "String"
.mn PString qname p "String"
.mn viaOwn qname public "viaOwn"
.mn Boolean qname public "Boolean"
.mn viaBoolean qname public "viaBoolean"
.mn T qname public "T"
.mn C qname public "C"
.mn s qname public "s"
.mn viaNew qname public "viaNew"
.mn viaCall qname public "viaCall"
.mn viaSum qname public "viaSum"
.mn viaNext qname public "viaNext"
.mn viaLocal qname public "viaLocal"
.mn viaStatic qname public "viaStatic"
.mn holder qname public "holder"
.mn toString qname public "toString"
.method sinit
.method mnew params=(#0)
.method mcall params=(#0)
.method msum params=(#0)
.method mnext params=(#0)
.method mlocal params=(#0) flags=0x02
.method mstatic params=(#0)
.method mviastatic params=(#0)
.method mown params=(#0)
.method mboolean params=(#0)
.method iinitS params=(#0)
.method cinitS
.method mholder params=(#0)
.method mmade
.method mthrow
.method iinitT params=(#0)
.method cinitT
.method iinitC
.method cinitC
.class cT name=T super=Object iinit=iinitT cinit=cinitT
.end
.class cC name=C super=Object iinit=iinitC cinit=cinitC
    ctrait slot String id=1
    ctrait method s method=mstatic id=0
.end
.class cS name=PString super=Object iinit=iinitS cinit=cinitS
.end
.script init=sinit
    trait class T id=0 class=cT
    trait class PString id=0 class=cS
    trait method viaOwn method=mown id=0
    trait method viaBoolean method=mboolean id=0
    trait class C id=0 class=cC
    trait method viaNew method=mnew id=0
    trait method viaCall method=mcall id=0
    trait method viaSum method=msum id=0
    trait method viaNext method=mnext id=0
    trait method viaLocal method=mlocal id=0
    trait method viaStatic method=mviastatic id=0
    trait method holder method=mholder id=0
.end
.body sinit max_stack=3 max_scope=3
    getlocal_0
    pushscope
    getscopeobject 0
    getlex Object
    pushscope
    getlex Object
    newclass cT
    popscope
    initproperty T
    getscopeobject 0
    getlex Object
    pushscope
    getlex Object
    newclass cC
    popscope
    initproperty C
    getscopeobject 0
    getlex Object
    pushscope
    getlex Object
    newclass cS
    popscope
    initproperty PString
    returnvoid
.end
.body mown max_scope=1
    getlocal_0
    pushscope
    findpropstrict PString
    getlocal_1
    constructprop PString 1
    returnvalue
.end
.body mboolean max_scope=1
    getlocal_0
    pushscope
    findpropstrict Boolean
    getlocal_1
    callproperty Boolean 1
    returnvalue
.end
.body iinitS
    getlocal_0
    constructsuper 0
    returnvoid
.end
.body cinitS
    returnvoid
.end
.body mnew max_scope=1
    getlocal_0
    pushscope
    findpropstrict String
    getlocal_1
    constructprop String 1
    returnvalue
.end
.body mcall max_scope=1
    getlocal_0
    pushscope
    findpropstrict String
    getlocal_1
    callproperty String 1
    returnvalue
.end
.body msum max_scope=1
    getlocal_0
    pushscope
    findpropstrict String
    getlocal_1
    pushstring "!"
    add
    constructprop String 1
    returnvalue
.end
.body mnext max_scope=1
    getlocal_0
    pushscope
    findpropstrict String
    getlocal_1
    pushbyte 1
    add
    callproperty String 1
    returnvalue
.end
.body mlocal max_stack=3 locals=3 max_scope=2
    getlocal_0
    pushscope
    newactivation
    dup
    setlocal_2
    pushscope
    getlocal_2
    getlex T
    setslot 1
    findpropstrict String
    getlocal_1
    constructprop String 1
    returnvalue
    trait slot String id=1
.end
.body mstatic max_scope=1
    getlocal_0
    pushscope
    findpropstrict String
    getlocal_1
    constructprop String 1
    returnvalue
.end
.body mviastatic max_scope=1
    getlocal_0
    pushscope
    getlex C
    getlocal_1
    callproperty s 1
    returnvalue
.end
.body mholder max_scope=1
    getlocal_0
    pushscope
    pushstring "toString"
    getlocal_1
    iftrue throwing
    newfunction mmade
    newobject 1
    returnvalue
throwing:
    newfunction mthrow
    newobject 1
    returnvalue
.end
.body mmade
    pushstring "made"
    returnvalue
.end
.body mthrow
    pushstring "refused"
    throw
.end
.body iinitT
    getlocal_0
    constructsuper 0
    returnvoid
.end
.body cinitT
    returnvoid
.end
.body iinitC
    getlocal_0
    constructsuper 0
    returnvoid
.end
.body cinitC
    getlocal_0
    getlex T
    setslot 1
    returnvoid
.end
)";
    // Both passes use the same expectations, so the results are held to be equal without being
    // compared directly. What differs between the passes is the list of ops at the end.
    for (bool optimize : {false, true}) {
        run_movie(text, optimize, [&](Activation& act, const Value& globals) {
            auto name = [&](const char* n) { return public_name(act, n); };
            // The argument is a copy owned by this lambda, and the one-element span points at it,
            // which holds for the length of the call.
            auto call = [&](const char* n, Value arg) {
                return call_property(act, globals, name(n), std::span<const Value>(&arg, 1));
            };
            // Prefixes the text with the kind, so the string "7" and the integer 7 cannot be
            // mistaken for each other. An object shows the local name of its class: an instance of
            // package p's String reads "object String", whereas the global String class gives
            // "string ...".
            auto shown = [&](const Result<Value>& r) -> std::string {
                if (!r) return "error " + r.error().to_string(act);
                if (r->is_string()) return "string " + r->as_string().to_utf8();
                if (r->is_object() && r->as_object().instance_class())
                    return "object " + r->as_object().instance_class()->name.local_name().to_utf8();
                return r->debug_string();
            };
            ClassObject array = class_object(act, "", "Array");
            const Value two[] = {Value::integer(1), Value::integer(2)};
            // new Array(1, 2) holds two elements, and its string, taken through the array's
            // toString, is "1,2".
            auto pair = array.construct_with_args(act, two);
            ASSERT_TRUE(pair);
            // `holder(false)` falls through `iftrue` and makes an object whose toString returns
            // "made"; `holder(true)` takes the branch, and that object's toString throws the
            // string "refused".
            auto made = call("holder", Value::boolean(false));
            auto throwing = call("holder", Value::boolean(true));
            ASSERT_TRUE(made && throwing);
            struct Case {
                Value arg;
                std::string want;
            };
            // Covers values with a fixed text, numbers of both kinds, a string that needs no work,
            // and two objects whose string comes from running toString. The list is run through
            // both the `new` form and the call form.
            const Case cases[] = {
                {Value::null(), "string null"},
                {Value::undefined(), "string undefined"},
                {Value::integer(7), "string 7"},
                {Value::integer(-123456), "string -123456"},
                {Value::number(2.5), "string 2.5"},
                {Value::boolean(true), "string true"},
                {str(act, "s"), "string s"},
                {*pair, "string 1,2"},
                {*made, "string made"},
            };
            for (const char* via : {"viaNew", "viaCall"}) {
                for (const Case& c : cases)
                    EXPECT_EQ(shown(call(via, c.arg)), c.want) << via << " optimizer " << optimize;
                // The conversion must run the object's toString and let its error through. Only
                // the thrown text is looked for, as the words around it are not what is tested.
                const std::string refused = shown(call(via, *throwing));
                EXPECT_NE(refused.find("refused"), std::string::npos) << via << ": " << refused;
            }
            // T takes one argument and is a plain class, so an instance of T shows that the class
            // found under the name String was constructed. A conversion chosen by the name alone
            // would give "string 7".
            for (const char* via : {"viaLocal", "viaStatic"})
                EXPECT_EQ(shown(call(via, Value::integer(7))), "object T")
                    << via << " optimizer " << optimize;
            // 7 + "!" is "7!" before String sees it, so this covers the conversion of a computed
            // operand, not of a local.
            EXPECT_EQ(shown(call("viaSum", Value::integer(7))), "string 7!") << "optimizer " << optimize;
            // (Of a value worked out: 0..99 and past it.)
            for (auto [arg, want] :
                 {std::pair{Value::integer(7), "string 8"}, std::pair{Value::integer(98), "string 99"},
                  std::pair{Value::integer(99), "string 100"}, std::pair{Value::integer(-2), "string -1"},
                  std::pair{Value::number(2.5), "string 3.5"}, std::pair{Value::null(), "string 1"}})
                EXPECT_EQ(shown(call("viaNext", arg)), want)
                    << arg.debug_string() << " optimizer " << optimize;
            // Class p.String has no conversion of its own, so `new` must give an instance of it.
            EXPECT_EQ(shown(call("viaOwn", Value::integer(7))), "object String") << "optimizer " << optimize;
            // (Another class with a call of its own.)
            EXPECT_EQ(shown(call("viaBoolean", Value::integer(7))), Value::boolean(true).debug_string())
                << "optimizer " << optimize;
            // The ops each method was verified to.
            auto ops_of = [&](Value holder, const char* n) {
                // The class name is needed in front because this lambda hides the fixture's
                // function of the same name.
                return GlobalsLibraryTest::ops_of(act, holder, n);
            };
            // (Of a local, the conversion reads no globals: String's script
            // is initialized before any movie's code runs; the local's string
            // returned is one op.)
            struct Listed {
                const char* name;
                const char* ops;
            };
            // With a computed operand the globals are pushed before the operand is evaluated, so
            // they lie under it on the stack. In `viaSum` the stack holds the globals and then the
            // sum, and `ConvertSSwapPop` leaves just the string for the return. In `viaNew` and
            // `viaCall` the operand is a plain local, so nothing is pushed at all and one op does
            // the work.
            const Listed listed[] = {
                {"viaNew", "   0  ReturnLocalString 1\n"},
                {"viaCall", "   0  ReturnLocalString 1\n"},
                {"viaSum",
                 "   0  GetScriptGlobals script 1\n   1  GetLocal 1\n   2  AddString \"!\"\n"
                 "   3  ConvertSSwapPop\n   4  ReturnValue\n"},
                {"viaNext",
                 "   0  GetScriptGlobals script 1\n   1  GetLocal 1\n   2  PushInt 1\n   3  Add\n"
                 "   4  ConvertSSwapPop\n   5  ReturnValue\n"},
            };
            for (const Listed& l : listed) {
                const std::string ops = ops_of(globals, l.name);
                // With the optimizer off the listing must hold no conversion op, which shows that
                // the off pass really took the class's own path and that equal results mean
                // something.
                if (optimize)
                    EXPECT_EQ(ops, l.ops) << l.name;
                else
                    EXPECT_EQ(ops.find("Convert"), std::string::npos) << l.name << ":\n" << ops;
            }
            // C itself is the holder of its static method, so `s` is read from the class object
            // and not from the globals.
            auto c_class = get_property(act, globals, name("C"));
            ASSERT_TRUE(c_class && c_class->is_object());
            // In these three the name does not lead to the global String class. They must still
            // list a construct op and no conversion, whichever way the optimizer is set.
            for (auto [holder, n] :
                 {std::pair{globals, "viaLocal"}, std::pair{*c_class, "s"}, std::pair{globals, "viaOwn"}}) {
                const std::string ops = ops_of(holder, n);
                EXPECT_EQ(ops.find("ConvertSSwapPop"), std::string::npos) << n << ":\n" << ops;
                EXPECT_NE(ops.find("Construct"), std::string::npos) << n << ":\n" << ops;
            }
        });
    }
}

// The string of a local over the globals of String's script (initialized
// before any movie's code runs) drops the globals as the pairs are joined:
// each body verified both ways, the one walk of the pairs and triples against
// the pairs and then the triples, with the optimizer on and off. The body is
// taken as it is, with each op that does nothing put between the globals and
// the local or between the local and the conversion, with control entering
// there (a jump from a path that runs the ops before it again), and with
// control entering at an op that does nothing there. Straight through, the
// globals go; with control entering, they stay.
TEST_F(GlobalsLibraryTest, TheStringOfALocalOverTheGlobalsVerifiesAlikeBothWays) {
    // The body is cut at the two places where ops may be put in. After the first part the globals
    // are on top of the stack; after the second the local's value lies over them.
    const std::vector<std::string> parts = {"    findpropstrict String\n", "    getlocal_1\n",
                                            "    callproperty String 1\n    returnvalue\n"};
    // (Register 2 chooses the path where control enters; coerce_a on the
    // globals would lose their class.)
    const std::vector<testing::LookBackVariant> variants = testing::look_back_variants(
        parts, "getlocal_2", [](std::string_view op, size_t at) { return at == 1 && op == "coerce_a"; });
    // The text is built in the order of the other movies here: names and methods, then the
    // script's traits, then the bodies. Variant i uses the same number throughout, as name `v<i>`,
    // method `m<i>` and body `m<i>`, so a failing case can be matched to its code.
    std::string movie =
        ".ns public package \"\"\n.mn String qname public \"String\"\n.mn x qname public \"x\"\n"
        ".method sinit\n";
    // Both parameters are untyped: the first is the value to convert, the second goes to register
    // 2, which the variants test.
    for (size_t i = 0; i < variants.size(); ++i)
        movie += ".mn v" + std::to_string(i) + " qname public \"v" + std::to_string(i) + "\"\n.method m" +
                 std::to_string(i) + " params=(#0,#0)\n";
    movie += ".script init=sinit\n";
    for (size_t i = 0; i < variants.size(); ++i)
        movie += "    trait method v" + std::to_string(i) + " method=m" + std::to_string(i) + " id=0\n";
    movie += ".end\n.body sinit\n    returnvoid\n.end\n";
    // `locals=3` covers `this` and the two parameters. `max_stack=3` leaves room above the globals
    // and the value for an op that a variant puts in.
    for (size_t i = 0; i < variants.size(); ++i)
        movie += ".body m" + std::to_string(i) +
                 " max_stack=3 locals=3 max_scope=1\n    getlocal_0\n    pushscope\n" + variants[i].code +
                 ".end\n";
    // The optimizer setting is read when a method is verified, so the whole movie is loaded again
    // for each setting.
    for (bool optimize : {true, false}) {
        run_movie(movie, optimize, [&](Activation& act, const Value& globals) {
            for (size_t i = 0; i < variants.size(); ++i) {
                const testing::LookBackVariant& v = variants[i];
                const std::string where = v.what + (optimize ? "" : " (optimizer off)");
                const std::string name = "v" + std::to_string(i);
                // Register 1 gets 7 and register 2 gets true. Whichever path a variant's code
                // takes, the answer must be the string "7".
                const Value args[] = {Value::integer(7), Value::boolean(true)};
                // (Called first, so that its signature is resolved.)
                const auto called = call_property(act, globals, public_name(act, name), args);
                EXPECT_EQ(text(called), "7") << where << ": " << outcome(act, called);
                auto f = get_property(act, globals, public_name(act, name));
                ASSERT_TRUE(f && f->is_object()) << where;
                const FunctionObjectData* fd = f->as_object().as<FunctionObjectData>();
                ASSERT_TRUE(fd) << where;
                const FrameShape frame{1, false};
                // These verify the method afresh, apart from the ops its call used, so the two
                // results come from the same method under the same frame and differ only in the
                // path taken.
                auto direct = verify_method(act, fd->method(), frame);
                auto plain = verify_method(act, fd->method(), frame, VerifyPath::Reference);
                ASSERT_TRUE(direct && plain) << where;
                const std::string listed = disassemble(direct->ops);
                // Compared as listings, so a difference shows the ops themselves, with the
                // variant's code beside them. This holds with the optimizer off as well.
                EXPECT_EQ(listed, disassemble(plain->ops)) << where << ":\n" << v.code;
                if (optimize) {
                    // Checks both directions with one comparison: where `joins` is true the
                    // globals must be gone, and where it is false they must still be listed.
                    // Dropping them with control entering from elsewhere would leave that other
                    // path with a stack of a different depth.
                    EXPECT_EQ(listed.find("GetScriptGlobals") == std::string::npos, v.joins) << where << ":\n"
                                                                                             << listed;
                }
            }
        });
    }
}

// A string's `length` read through a value typed String is listed as one
// op (with the local it is read from), which gives what String's getter
// gives: the length of each string
// (narrow, wide, empty, long), a value converted to a String parameter
// measured as its string, and the getter's null-reference error for null
// and undefined. An untyped value keeps the general read (an array's own
// `length` then). Each length is the same with the optimizer off.
TEST_F(GlobalsLibraryTest, TheLengthOfAStringReadInLine) {
    // The two bodies are the same three ops. The declared type of the parameter is the one
    // difference, so whatever differs in the listings comes from the type.
    const std::string text = R"(.ns public package ""
.mn String qname public "String"
.mn length qname public "length"
.mn lenOf qname public "lenOf"
.mn lenAny qname public "lenAny"
.method sinit
.method mlen params=(String)
.method many params=(#0)
.script init=sinit
    trait method lenOf method=mlen id=0
    trait method lenAny method=many id=0
.end
.body sinit
    returnvoid
.end
.body mlen
    getlocal_1
    getproperty length
    returnvalue
.end
.body many
    getlocal_1
    getproperty length
    returnvalue
.end
)";
    // Filled in the first pass and read by index in the second, so `false` must stay first in the
    // loop and the cases must keep the same order in both passes.
    std::vector<std::string> without_optimizer;
    for (bool optimize : {false, true}) {
        run_movie(text, optimize, [&](Activation& act, const Value& globals) {
            auto call = [&](const char* n, Value arg) {
                return outcome(
                    act, call_property(act, globals, public_name(act, n), std::span<const Value>(&arg, 1)));
            };
            // Units above 0xFF do not fit in a byte, so this string has to be held as a wide one.
            const std::vector<uint16_t> wide_units{0x100, 0x101, 0x102};
            const Value wide = Value::string(common::AvmString::make(
                act.gc(), wstr::WStr::from_units(std::span<const uint16_t>(wide_units))));
            ClassObject array = class_object(act, "", "Array");
            const Value two[] = {Value::integer(1), Value::integer(2)};
            auto pair = array.construct_with_args(act, two);
            ASSERT_TRUE(pair);
            // (A length of -1: the null-reference error.)
            struct Case {
                const char* via;
                Value arg;
                // The expected length, with the negative value standing for an error and not for a
                // length.
                int32_t length;
            };
            // 12345 becomes the string "12345" on its way into the String parameter, hence 5.
            // Undefined becomes null there, so it ends in the same error as null. The long text
            // has 45 units. `lenAny` gives 2 for the array because it asks the array for its own
            // `length`.
            const Case cases[] = {
                {"lenOf", str(act, "abc"), 3},
                {"lenOf", str(act, ""), 0},
                {"lenOf", wide, 3},
                {"lenOf", str(act, "a string of more than thirty-two narrow units"), 45},
                {"lenOf", Value::integer(12345), 5},
                {"lenOf", Value::null(), -1},
                {"lenOf", Value::undefined(), -1},
                {"lenAny", str(act, "abcd"), 4},
                {"lenAny", *pair, 2},
                {"lenAny", Value::null(), -1},
            };
            for (size_t i = 0; i < std::size(cases); ++i) {
                const Case& c = cases[i];
                const std::string got = call(c.via, c.arg);
                SCOPED_TRACE(std::string(c.via) + " case " + std::to_string(i) + " optimizer " +
                             (optimize ? "on" : "off"));
                // Errors are matched by their number alone, since the text around it may differ
                // between the two ways of reading.
                if (c.length >= 0)
                    EXPECT_EQ(got, outcome(act, Value::integer(c.length)));
                else
                    EXPECT_NE(got.find("1009"), std::string::npos) << got;
                // (The general read names the field in its error, the getter's
                // call does not: only the values are held against each other.)
                if (!optimize)
                    without_optimizer.push_back(got);
                else if (c.length >= 0)
                    EXPECT_EQ(got, without_optimizer[i]);
            }
            auto ops_of = [&](const char* n) { return GlobalsLibraryTest::ops_of(act, globals, n); };
            // The local's load and the property read become one op, which names register 1. With
            // the optimizer off the listing must not contain it.
            if (optimize)
                EXPECT_EQ(ops_of("lenOf"), "   0  LocalStringLength 1\n   1  ReturnValue\n");
            else
                EXPECT_EQ(ops_of("lenOf").find("StringLength"), std::string::npos) << ops_of("lenOf");
            // Holds in both passes: with no declared type the value may be an array, so the string
            // op must not be chosen.
            EXPECT_EQ(ops_of("lenAny").find("StringLength"), std::string::npos) << ops_of("lenAny");
        });
    }
}

// getQualifiedClassName of each kind of value, called through its package
// name: the loop names the values that are no objects itself (the primitive
// kinds, int and Number by their range, negative zero a Number), the native
// names objects and a class, and a call that drops its result leaves the
// stack as it was. Each name is the same with the optimizer off, which lists
// the plain call.
TEST_F(GlobalsLibraryTest, TheClassNameOfEachKindOfValue) {
    // `mdropped` pushes 5 before the call and returns the top of the stack after it. If the call
    // left its result behind or took one value too many, the method would not return 5.
    const std::string text = R"(.ns public package ""
.ns utils package "flash.utils"
.mn name qname utils "getQualifiedClassName"
.mn nameOf qname public "nameOf"
.mn dropped qname public "dropped"
.method sinit
.method mname params=(#0)
.method mdropped params=(#0)
.script init=sinit
    trait method nameOf method=mname id=0
    trait method dropped method=mdropped id=0
.end
.body sinit
    returnvoid
.end
.body mname max_stack=2 max_scope=1
    getlocal_0
    pushscope
    findpropstrict name
    getlocal_1
    callproperty name 1
    returnvalue
.end
.body mdropped max_stack=3 max_scope=1
    getlocal_0
    pushscope
    pushbyte 5
    findpropstrict name
    getlocal_1
    callpropvoid name 1
    returnvalue
.end
)";
    // Kept outside the passes for the same index-by-index comparison as in the length test: the
    // pass without the optimizer writes it, the other reads it.
    std::vector<std::string> without_optimizer;
    for (bool optimize : {false, true}) {
        run_movie(text, optimize, [&](Activation& act, const Value& globals) {
            auto call = [&](const char* n, Value arg) {
                return outcome(
                    act, call_property(act, globals, public_name(act, n), std::span<const Value>(&arg, 1)));
            };
            ClassObject array = class_object(act, "", "Array");
            const Value two[] = {Value::integer(1), Value::integer(2)};
            auto pair = array.construct_with_args(act, two);
            ASSERT_TRUE(pair);
            auto object = class_object(act, "", "Object").construct_with_args(act, {});
            ASSERT_TRUE(object);
            struct Case {
                Value arg;
                const char* name;
            };
            // The line between int and Number follows the value, not how it is stored. -268435456
            // is -2^28 and still an int; 268435456 is 2^28 and a Number although it is given as an
            // integer; 268435455.0 is given as a Number, is whole and in range, and is named int.
            // A class object gives its own name, so the Array class and an array both answer
            // "Array".
            const Case cases[] = {
                {Value::undefined(), "void"},
                {Value::null(), "null"},
                {Value::boolean(false), "Boolean"},
                {str(act, "s"), "String"},
                {Value::integer(7), "int"},
                {Value::integer(-268435456), "int"},
                {Value::integer(268435456), "Number"},
                {Value::number(268435455.0), "int"},
                {Value::number(2.5), "Number"},
                {Value::number(-0.0), "Number"},
                {*pair, "Array"},
                {Value::object(array.as_object()), "Array"},
                {*object, "Object"},
            };
            for (size_t i = 0; i < std::size(cases); ++i) {
                const Case& c = cases[i];
                const std::string got = call("nameOf", c.arg);
                SCOPED_TRACE("case " + std::to_string(i) + " optimizer " + (optimize ? "on" : "off"));
                EXPECT_EQ(got, outcome(act, str(act, c.name)));
                // Run for each kind of value, because the kinds are named in different places, and
                // each of those must leave the 5 where it was.
                EXPECT_EQ(call("dropped", c.arg), outcome(act, Value::integer(5)));
                if (!optimize)
                    without_optimizer.push_back(got);
                else
                    EXPECT_EQ(got, without_optimizer[i]);
            }
            auto ops_of = [&](const char* n) { return GlobalsLibraryTest::ops_of(act, globals, n); };
            for (const char* n : {"nameOf", "dropped"}) {
                const std::string ops = ops_of(n);
                // `n[0] == 'n'` picks out `nameOf`, whose op must be marked as pushing its result.
                // For `dropped` the text must end right after "native", so a push there would fail
                // the search.
                if (optimize)
                    EXPECT_NE(
                        ops.find(std::string("CallClassName 1 native") + (n[0] == 'n' ? " push" : "\n")),
                        std::string::npos)
                        << n << ":\n"
                        << ops;
                else
                    EXPECT_EQ(ops.find("CallClassName"), std::string::npos) << n << ":\n" << ops;
            }
        });
    }
}

// `new c(x)` of a class held in an untyped local: a class whose instances
// a native makes (Date, String, Number, Object) is given the argument at
// once, and gives what its construction through the class gives; a class
// whose initializer makes its instances (Array here), a function and what
// is no constructor at all take the general way, with its errors. The same
// with the optimizer off.
TEST_F(GlobalsLibraryTest, ConstructionOfAClassHeldInALocal) {
    // `construct 1` takes the class and one argument from the stack. Both come from untyped
    // parameters, so the class is known only when the op runs.
    const std::string text = R"(.ns public package ""
.mn make qname public "make"
.method sinit
.method mmake params=(#0 #0)
.method mfn
.script init=sinit
    trait method make method=mmake id=0
.end
.body sinit
    returnvoid
.end
.body mmake max_stack=2
    getlocal_1
    getlocal_2
    construct 1
    returnvalue
.end
.body mfn
    returnvoid
.end
)";
    // Holds the first pass's text for each case. For the function in case 5 this comparison is the
    // whole check, as no fixed text is expected for it.
    std::vector<std::string> without_optimizer;
    for (bool optimize : {false, true}) {
        run_movie(text, optimize, [&](Activation& act, const Value& globals) {
            // Renders what was constructed so that two runs can be compared as text: an error by
            // its message, a primitive by its debug form, and an object by its class and what it
            // holds.
            auto shown = [&](const Result<Value>& r) -> std::string {
                if (!r) return "error " + r.error().to_string(act);
                if (!r->is_object()) return outcome(act, r);
                const Object o = r->as_object();
                std::string out = "object " + o.instance_class()->name.local_name().to_utf8();
                // A read that fails or gives undefined is left out, so one list serves several
                // classes: an array of length 3 shows its `length`, a Date its `time`.
                for (const char* member : {"length", "time"}) {
                    auto v = get_property(act, *r, public_name(act, member));
                    if (v && !v->is_undefined()) out += std::string(" ") + member + " " + v->debug_string();
                }
                return out;
            };
            // Passes the class as an ordinary argument, which puts it in register 1 of `mmake`
            // with the constructor's argument in register 2.
            auto make = [&](Value cls, Value arg) {
                const Value args[] = {cls, arg};
                return shown(call_property(act, globals, public_name(act, "make"), args));
            };
            auto cls = [&](const char* n) { return Value::object(class_object(act, "", n).as_object()); };
            // The method `make` itself, read as a value, serves as the function that is put in the
            // class's place.
            auto fn = get_property(act, globals, public_name(act, "make"));
            ASSERT_TRUE(fn && fn->is_object());
            struct Case {
                Value cls;
                Value arg;
            };
            const Case cases[] = {
                {cls("Date"), Value::number(86400000.0)}, {cls("String"), Value::integer(5)},
                {cls("Number"), str(act, "2.5")},         {cls("Array"), Value::integer(3)},
                {cls("Object"), Value::null()},           {*fn, Value::integer(1)},
                {Value::null(), Value::integer(1)},       {Value::integer(4), Value::integer(1)},
            };
            // Lines up with the first four cases by index. `new String(5)` and `new Number("2.5")`
            // are expected as primitive values, not as objects.
            const std::string wanted[] = {
                "object Date time " + Value::number(86400000.0).debug_string(),
                outcome(act, str(act, "5")),
                outcome(act, Value::number(2.5)),
                "object Array length " + Value::integer(3).debug_string(),
            };
            // The checks go by index: 0 to 3 have a full text, 4 must begin as a plain Object, and
            // 6 and 7, null and the integer 4, must begin as a TypeError. `rfind(text, 0) == 0`
            // means "starts with". A case added in the middle shifts these numbers.
            for (size_t i = 0; i < std::size(cases); ++i) {
                SCOPED_TRACE("case " + std::to_string(i) + " optimizer " + (optimize ? "on" : "off"));
                const std::string got = make(cases[i].cls, cases[i].arg);
                if (i < std::size(wanted)) EXPECT_EQ(got, wanted[i]);
                if (i == 4) EXPECT_EQ(got.rfind("object Object", 0), 0u) << got;
                if (i >= 6) EXPECT_EQ(got.rfind("error TypeError", 0), 0u) << got;
                if (!optimize)
                    without_optimizer.push_back(got);
                else
                    EXPECT_EQ(got, without_optimizer[i]);
            }
        });
    }
}

// A String method called on a string by dispatch (the receiver typed
// String, the arguments of no declared type): `substr` and `charCodeAt`,
// natives that run in their caller's frame, given numbers they take as they
// are or values they convert, one call after another through one site (which
// keeps the method once it ran), and Object's `hasOwnProperty` from the base
// of String's vtable; each answers as it does with the optimizer off.
TEST_F(GlobalsLibraryTest, StringMethodsCalledByDispatchOnAString) {
    // The receiver's declared type lets the call be resolved to a method of String when the code
    // is verified. The names are in the AS3 namespace, where the class's methods are declared, as
    // distinct from the functions on the prototype.
    const std::string text = R"(.ns public package ""
.ns as3 namespace "http://adobe.com/AS3/2006/builtin"
.mn String qname public "String"
.mn substr qname as3 "substr"
.mn hasOwnProperty qname as3 "hasOwnProperty"
.mn charCodeAt qname as3 "charCodeAt"
.mn cut qname public "cut"
.mn owns qname public "owns"
.mn code qname public "code"
.method sinit
.method mcut params=(String #0 #0)
.method mowns params=(String #0)
.method mcode params=(String #0)
.script init=sinit
    trait method cut method=mcut id=0
    trait method owns method=mowns id=0
    trait method code method=mcode id=0
.end
.body sinit max_scope=1
    getlocal_0
    pushscope
    returnvoid
.end
.body mcut max_scope=1
    getlocal_0
    pushscope
    getlocal_1
    getlocal_2
    getlocal_3
    callproperty substr 2
    returnvalue
.end
.body mowns max_scope=1
    getlocal_0
    pushscope
    getlocal_1
    getlocal_2
    callproperty hasOwnProperty 1
    returnvalue
.end
.body mcode max_scope=1
    getlocal_0
    pushscope
    getlocal_1
    getlocal_2
    callproperty charCodeAt 1
    returnvalue
.end
)";
    for (bool optimize : {false, true}) {
        run_movie(text, optimize, [&](Activation& act, const Value& globals) {
            auto call = [&](const char* n, std::vector<Value> args) {
                return outcome(act, call_property(act, globals, public_name(act, n), args));
            };
            const Value hello = str(act, "hello");
            struct Case {
                const char* function;
                std::vector<Value> args;
                std::string want;
            };
            // Arguments are converted before use: substr("1", null) starts at 1 with length 0 and
            // gives "", and substr(true, 2) starts at 1 and gives "el". A length of 10 from
            // position 2 stops at the end and gives "llo". charCodeAt("2") reads the first l, 108,
            // and null counts as position 0, the h, 104. The codes are expected as Number values.
            const Case cases[] = {
                {"cut",
                 {hello, Value::integer(1), Value::integer(3)},
                 "ok " + str(act, "ell").debug_string()},
                {"cut",
                 {hello, Value::number(2.0), Value::integer(10)},
                 "ok " + str(act, "llo").debug_string()},
                {"cut", {hello, str(act, "1"), Value::null()}, "ok " + str(act, "").debug_string()},
                {"cut", {hello, str(act, "3"), str(act, "1")}, "ok " + str(act, "l").debug_string()},
                {"cut", {hello, Value::integer(4), Value::number(1.0)}, "ok " + str(act, "o").debug_string()},
                {"cut",
                 {hello, Value::boolean(true), Value::integer(2)},
                 "ok " + str(act, "el").debug_string()},
                {"cut", {hello, Value::integer(0), Value::undefined()}, "ok " + str(act, "").debug_string()},
                {"cut", {hello, Value::integer(3), Value::integer(2)}, "ok " + str(act, "lo").debug_string()},
                {"owns", {hello, str(act, "x")}, "ok " + Value::boolean(false).debug_string()},
                {"code", {hello, Value::integer(1)}, "ok " + Value::number(101).debug_string()},
                {"code", {hello, Value::number(4.0)}, "ok " + Value::number(111).debug_string()},
                {"code", {hello, str(act, "2")}, "ok " + Value::number(108).debug_string()},
                {"code", {hello, Value::null()}, "ok " + Value::number(104).debug_string()},
                {"code", {hello, Value::integer(0)}, "ok " + Value::number(104).debug_string()},
            };
            // The rows for one function run in a row through the same call site, with arguments of
            // changing kinds, so what the site keeps after its first run is used by the later
            // ones.
            for (const Case& c : cases)
                EXPECT_EQ(call(c.function, c.args), c.want) << c.function << " optimizer " << optimize;
            for (const char* n : {"cut", "owns", "code"}) {
                auto f = get_property(act, globals, public_name(act, n));
                ASSERT_TRUE(f && f->is_object());
                const FunctionObjectData* fd = f->as_object().as<FunctionObjectData>();
                // The cases above have run, so the methods are verified by now. Reading the ops
                // before them would fail here.
                ASSERT_TRUE(fd && fd->method()->verified);
                const std::string ops = disassemble(fd->method()->verified->ops);
                // One comparison for both settings: the op must be there with the optimizer on and
                // absent with it off.
                EXPECT_EQ(ops.find("CallMethod") != std::string::npos, optimize) << n << ":\n" << ops;
            }
        });
    }
}

// First errors made by calling the library's constructors, then one made by the engine, both read
// back through the same script-visible names. The two kinds must look alike to a script that
// catches them.
TEST_F(GlobalsLibraryTest, ErrorsMadeByScriptsAndByTheEngine) {
    run([&](Activation& act) {
        ClassObject error = class_object(act, "", "Error");
        ASSERT_TRUE(error);
        Object proto = error->prototype();
        ASSERT_TRUE(proto.as<ErrorObjectData>()) << "Error.prototype is an error object";
        // Read from the prototype itself, so these are its own values and not those of an error
        // made later.
        EXPECT_EQ(text(get_property(act, Value::object(proto), public_name(act, "message"))), "Error");
        EXPECT_EQ(text(get_property(act, Value::object(proto), public_name(act, "name"))), "Error");

        // Goes through the script's toString. If making the error failed, that failure's text
        // comes back instead and turns up in the mismatch.
        auto to_string = [&](const Result<Value>& e) {
            if (!e) return "error " + e.error().to_string(act);
            return text(call_property(act, *e, public_name(act, "toString"), {}));
        };
        // A failed construction reads as undefined here, so the comparison that follows fails.
        auto slot = [&](const Result<Value>& e, std::string_view name) {
            return e ? get_property(act, *e, public_name(act, name)) : Result<Value>(Value::undefined());
        };
        struct Case {
            const char* package;
            const char* name;
            std::vector<Value> args;
            const char* want;
        };
        // The text is the name, and ": " with the message only when there is a message. `new
        // Error()` therefore reads "Error", and `new RangeError()` just "RangeError".
        const Case cases[] = {
            {"", "Error", {}, "Error"},
            {"", "Error", {str(act, "x")}, "Error: x"},
            {"", "TypeError", {str(act, "x")}, "TypeError: x"},
            {"", "RangeError", {}, "RangeError"},
            // The flash.errors constructors keep the name the Error constructor gave.
            {"flash.errors", "IOError", {str(act, "x")}, "Error: x"},
            {"flash.errors", "EOFError", {}, "Error"},
        };
        for (const auto& c : cases) {
            ClassObject co = class_object(act, c.package, c.name);
            ASSERT_TRUE(co) << c.name;
            auto e = co.construct_with_args(act, c.args);
            EXPECT_EQ(to_string(e), c.want) << c.name;
            // The engine's own text of a thrown script-made error (its log lines).
            if (e) EXPECT_EQ(Error::thrown(act, *e).to_string(act), c.want) << c.name;
        }
        // new Error(5).message stays the number; new TypeError(5).message is the string.
        Value five[] = {Value::integer(5), Value::number(7.9)};
        auto plain = error.construct_with_args(act, five);
        // The second argument, 7.9, is the id, and the next check expects it cut to 7. The message
        // is stored without a conversion, so its kind is what tells Error and TypeError apart
        // here.
        EXPECT_TRUE(slot(plain, "message")->kind() == Value::Kind::Integer);
        EXPECT_EQ(slot(plain, "errorID")->as_f64(), 7.0) << "the id is converted to int";
        auto typed = class_object(act, "", "TypeError").construct_with_args(act, five);
        EXPECT_TRUE(slot(typed, "message")->is_string());
        // Called as a function, an error class constructs.
        auto called = class_object(act, "", "ReferenceError").call(act, {});
        EXPECT_EQ(to_string(called), "ReferenceError");

        // The engine's errors read as script-made ones.
        Error engine = make_error_1115(act, "Foo");
        // The object a script's catch block would receive, so the same helpers work on it as on
        // errors a script made.
        Value thrown = engine.script_value();
        // The message itself holds "Error #1115: ..." and toString puts the name in front, which
        // is why the word Error appears twice.
        EXPECT_EQ(to_string(thrown), "TypeError: Error #1115: Foo is not a constructor.");
        EXPECT_EQ(slot(thrown, "errorID")->as_f64(), 1115.0);
        EXPECT_EQ(text(slot(thrown, "name")), "TypeError");

        Value index[] = {Value::integer(1002)};
        // Called on the class object, as a static method. The wording after the number is left
        // open, so the test holds on to the prefix.
        auto message =
            call_property(act, Value::object(error.as_object()), public_name(act, "getErrorMessage"), index);
        EXPECT_TRUE(text(message).starts_with("Error #1002: ")) << text(message);
    });
}

// Calls the native functions directly, with no movie and no call op between, so it covers their
// own naming of objects and classes.
TEST_F(GlobalsLibraryTest, QualifiedClassNamesOfLibraryClasses) {
    run([&](Activation& act) {
        ClassObject dictionary = class_object(act, "flash.utils", "Dictionary");
        ASSERT_TRUE(dictionary);
        auto dict = dictionary.construct_with_args(act, {});
        ASSERT_TRUE(dict) << outcome(act, dict);
        struct Case {
            Value v;
            const char* want;
        };
        // An instance and its class give the same name. A class in a package is written with "::"
        // before its local name, a top-level one such as Function without it.
        const Case cases[] = {
            {*dict, "flash.utils::Dictionary"},
            {Value::object(dictionary.as_object()), "flash.utils::Dictionary"},
            {Value::object(class_object(act, "flash.errors", "EOFError").as_object()),
             "flash.errors::EOFError"},
            {Value::object(act.avm2().system.function), "Function"},
        };
        for (const auto& c : cases) {
            Value args[] = {c.v};
            // The two natives are reached under different packages and must agree on each value.
            // They are given undefined as the receiver, so the name comes from the argument alone.
            EXPECT_EQ(text(globals::flash::utils::get_qualified_class_name(act, Value::undefined(), args)),
                      c.want);
            EXPECT_EQ(text(globals::avmplus::get_qualified_class_name(act, Value::undefined(), args)),
                      c.want);
        }
        // setPropertyIsEnumerable on a Dictionary changes nothing.
        Object d = dict->as_object();
        // The key has to exist first: it starts out enumerable, and the last check shows that it
        // still is.
        ASSERT_TRUE(d.set_dynamic_property(act.strings().intern_static("k"), Value::integer(1), act));
        // The arguments in order: the object, the property's name, and the wanted enumerable
        // state.
        Value hide[] = {*dict, str(act, "k"), Value::boolean(false)};
        // The call must succeed without an error, even though it has no effect on a Dictionary.
        ASSERT_TRUE(globals::object::_set_property_is_enumerable(act, Value::undefined(), hide));
        EXPECT_TRUE(d.property_is_enumerable(act.strings().intern_static("k")));
    });
}

// Pins numbers from the generated layout header. Reordering the classes or members they come from
// shifts them, and this test is where that shows.
TEST_F(GlobalsLibraryTest, FixedShapes) {
    run([&](Activation& act) {
        namespace l = layout;
        EXPECT_EQ(l::object::class_index, 0u);
        EXPECT_EQ(l::class_::class_index, 1u);
        // Object has no base class, so its methods take the first places in the method table, from
        // 0. Classes derived from it carry these places along.
        EXPECT_EQ((std::vector<uint32_t>{l::object::disp_is_prototype_of, l::object::disp_has_own_property,
                                         l::object::disp_property_is_enumerable}),
                  (std::vector<uint32_t>{0, 1, 2}));
        // Slot ids count from 1, as in ABC, where 0 in a trait means that no slot was chosen.
        EXPECT_EQ((std::vector<uint32_t>{l::error::name.id, l::error::message.id, l::error::_id.id}),
                  (std::vector<uint32_t>{1, 2, 3}));
        namespace p = l::flash::utils::proxy;
        // Proxy's own methods start at 3, because 0 to 2 are the three inherited from Object. The
        // ten methods then fill 3 to 12 without a gap, so one more method on Object would move
        // them all.
        EXPECT_EQ((std::vector<uint32_t>{p::disp_get_property, p::disp_set_property, p::disp_call_property,
                                         p::disp_has_property, p::disp_delete_property,
                                         p::disp_get_descendants, p::disp_next_name_index, p::disp_next_name,
                                         p::disp_next_value, p::disp_is_attribute}),
                  (std::vector<uint32_t>{3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
        EXPECT_EQ(l::flash::net::url_request_header::name.id, 1u);
        EXPECT_EQ(l::flash::net::url_request_header::value.id, 2u);
    });
}

#endif

}  // namespace
}  // namespace vindle::avm2
