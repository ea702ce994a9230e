// The class library's first natives, called as the call path calls them (the
// declared parameters already coerced) on objects of the test runtime: Object's
// prototype tests and string forms, Class and Function, apply and call,
// trace, the Error statics, the primitive conversions, getQualifiedClassName,
// setTimeout and the stub record.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/avm2/avm2.hpp"
#include "core/avm2/domain.hpp"
#include "core/avm2/error_messages.hpp"
#include "core/avm2/globals/flash/utils/timer_callback.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/globals/stubs.hpp"
#include "core/avm2/globals/trace_sink.hpp"
#include "core/avm2/multiname.hpp"
#include "core/avm2/object/array_object.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/error_object.hpp"
#include "core/avm2/object/function_object.hpp"
#include "core/avm2/object/script_object.hpp"
#include "core/avm2/property_access.hpp"
#include "core/avm2/script.hpp"
#include "core/backend/log.hpp"
#include "core/context.hpp"
#include "core/stub.hpp"
#include "tests/tools/avm2run/runtime.hpp"

namespace vindle::avm2 {
namespace {

namespace g = globals;
using common::AvmString;

// Each test gets its own fixture object and so its own runtime. Changes a test makes to the class
// library, such as an entry on Array.prototype or a replaced native, therefore end with that test.
// The recorder list, the trace sink and the stub list are process-wide instead, and the tests that
// use them clear or reset them by hand.
class GlobalsNatives : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes googletest skip the test body, so no test runs on a runtime
    // that did not start. The bootstrap error is printed as the reason.
    void SetUp() override { ASSERT_TRUE(rt.ok()) << rt.bootstrap_error(); }
    avm2run::Runtime rt;
};

AvmString str(Activation& act, std::string_view s) { return AvmString::new_utf8(act.gc(), s); }
Value sv(Activation& act, std::string_view s) { return Value::string(str(act, s)); }

// The result of from_object is dereferenced without a check, so the argument must be a class
// object.
ClassObject system_class(Object o) { return *ClassObject::from_object(o); }

// Makes a plain instance of the Object class. The prototype tests rely on Object.prototype being
// on its chain, and the receiver tests on each call giving a distinct object.
Object new_object(Activation& act) {
    return ScriptObject::new_object(act.gc(), system_class(act.avm2().system.object));
}

// "ok <debug form>" or the error's class, id and text.
std::string outcome(Activation& act, const Result<Value>& r) {
    if (r) return "ok " + r->debug_string();
    // The error text holds the class name and the numbered message, as in "TypeError: Error #1076:
    // Math is not a constructor." Callers search it for a part instead of comparing the whole
    // string.
    return "error " + r.error().to_string(act);
}

// The id of a thrown error object, 0 for anything else.
uint32_t error_id(const Result<Value>& r) {
    // A success also answers 0, so a test that expects an id fails with a plain mismatch when the
    // call unexpectedly succeeds. The success check has to come first, because error() is
    // meaningful only on a failed result.
    if (r || r.error().record().form != ErrorRecord::Form::ErrorObject) return 0;
    auto* e = r.error().record().object.as<ErrorObjectData>();
    return e ? e->error_id() : 0;
}

// A failed call or a non-string value gives "?", which matches none of the expected texts, so a
// comparison fails cleanly instead of reading a missing value.
std::string string_of(const Result<Value>& r) { return r && r->is_string() ? r->as_string().to_utf8() : "?"; }

TEST_F(GlobalsNatives, IsPrototypeOf) {
    // The checks run inside a lambda that must return void, because a failing ASSERT_ macro
    // expands to a plain return. It leaves only the lambda; statements after rt.run still execute.
    rt.run([&](Activation& act) {
        Object o = new_object(act);
        Object other = new_object(act);
        Object object_proto = system_class(act.avm2().system.object)->prototype();
        Object number_proto = system_class(act.avm2().system.number)->prototype();
        struct Case {
            const char* what;
            Value receiver;
            Value arg;
            bool want;
        };
        // The two sides treat primitives differently. As the receiver, a primitive is a prototype
        // of nothing. As the argument, it is looked up through its class's prototype, so 5 and 5.5
        // both reach Number.prototype, and a string reaches Object.prototype further up the chain.
        // Undefined and null have no chain and give false.
        const Case cases[] = {
            {"an object is a prototype of itself", Value::object(o), Value::object(o), true},
            {"Object.prototype of an object", Value::object(object_proto), Value::object(o), true},
            {"an unrelated object", Value::object(other), Value::object(o), false},
            {"of undefined", Value::object(object_proto), Value::undefined(), false},
            {"of null", Value::object(object_proto), Value::null(), false},
            {"a primitive receiver", Value::integer(5), Value::object(number_proto), false},
            {"Number.prototype of 5", Value::object(number_proto), Value::integer(5), true},
            {"Number.prototype of 5.5", Value::object(number_proto), Value::number(5.5), true},
            {"Object.prototype of a string", Value::object(object_proto), sv(act, "s"), true},
            {"an object of a primitive", Value::object(o), Value::boolean(true), false},
        };
        for (const auto& c : cases) {
            Value args[] = {c.arg};
            auto r = g::object::is_prototype_of(act, c.receiver, args);
            // Fatal, because the next line dereferences the result.
            ASSERT_TRUE(r) << c.what;
            EXPECT_EQ(r->as_bool(), c.want) << c.what;
        }
    });
}

TEST_F(GlobalsNatives, OwnAndEnumerableProperties) {
    rt.run([&](Activation& act) {
        Object o = new_object(act);
        ASSERT_TRUE(o.set_dynamic_property(str(act, "x"), Value::integer(1), act));
        ASSERT_TRUE(o.set_dynamic_property(str(act, "hidden"), Value::integer(2), act));
        // The native takes the target as its first argument, then the name and the flag, which is
        // why the receiver passed below is undefined.
        Value hide[] = {Value::object(o), sv(act, "hidden"), Value::boolean(false)};
        ASSERT_TRUE(g::object::_set_property_is_enumerable(act, Value::undefined(), hide));
        // One element gives an array of length 1: index 0 is its own property and index 1 is
        // already past the end.
        Object array =
            array_from_storage(act, ArrayStorage::from_args(std::vector<Value>{Value::integer(7)}));
        struct Case {
            const char* what;
            Value receiver;
            Value name;
            bool own;
            bool enumerable;
        };
        // The "hidden" row is the one where the two answers differ: clearing the enumerable flag
        // leaves the property owned. The array rows pass the index once as a number and once as a
        // string, since both natives turn the name into a string key.
        const Case cases[] = {
            {"a dynamic property", Value::object(o), sv(act, "x"), true, true},
            {"made not enumerable", Value::object(o), sv(act, "hidden"), true, false},
            {"absent", Value::object(o), sv(act, "y"), false, false},
            {"a number name is converted", Value::object(array), Value::integer(0), true, true},
            {"an array index beyond the length", Value::object(array), sv(act, "1"), false, false},
            // The instance toString of a primitive is no public trait of its class.
            {"toString of 5", Value::integer(5), sv(act, "toString"), false, false},
            {"any name on a primitive is not enumerable", sv(act, "ab"), sv(act, "length"), false, false},
        };
        for (const auto& c : cases) {
            Value args[] = {c.name};
            auto own = g::object::has_own_property(act, c.receiver, args);
            auto en = g::object::property_is_enumerable(act, c.receiver, args);
            // Both calls must succeed even for absent names and primitive receivers: the answer
            // there is false, not an error.
            ASSERT_TRUE(own && en) << c.what;
            EXPECT_EQ(own->as_bool(), c.own) << c.what;
            EXPECT_EQ(en->as_bool(), c.enumerable) << c.what;
        }
    });
}

TEST_F(GlobalsNatives, SetPropertyIsEnumerableOnAPrimitiveIsReferenceError1056) {
    rt.run([&](Activation& act) {
        // One value each of a number, a string and a Boolean, so that the refusal does not depend
        // on the kind of primitive.
        for (Value v : {Value::integer(3), sv(act, "s"), Value::boolean(true)}) {
            Value args[] = {v, sv(act, "p"), Value::boolean(false)};
            auto r = g::object::_set_property_is_enumerable(act, Value::undefined(), args);
            EXPECT_EQ(error_id(r), 1056u) << outcome(act, r);
        }
        // A null name stands for "null".
        Value args[] = {Value::integer(3), Value::null(), Value::boolean(false)};
        auto r = g::object::_set_property_is_enumerable(act, Value::undefined(), args);
        // The message names the class of the primitive, so the integer 3 is reported as Number.
        EXPECT_NE(outcome(act, r).find("Cannot create property null on Number."), std::string::npos)
            << outcome(act, r);
    });
}

TEST_F(GlobalsNatives, ToStringForms) {
    rt.run([&](Activation& act) {
        struct Case {
            Value v;
            const char* want;
        };
        // Integers and fractions share the Number form. A class object shows its own name in the
        // "[class ...]" form instead of being described as an instance.
        const Case cases[] = {
            {Value::object(new_object(act)), "[object Object]"},
            {Value::boolean(false), "[object Boolean]"},
            {sv(act, "s"), "[object String]"},
            {Value::integer(3), "[object Number]"},
            {Value::number(2.5), "[object Number]"},
            {Value::object(act.avm2().system.object), "[class Object]"},
            {Value::object(act.avm2().system.array), "[class Array]"},
        };
        for (const auto& c : cases) {
            Value args[] = {c.v};
            EXPECT_EQ(string_of(g::object::_to_string(act, Value::undefined(), args)), c.want);
        }
        // A function shows its own form; its number is the method's and is not pinned.
        Object f = FunctionObject::from_method(act, Method(act.gc().alloc<MethodData>()),
                                               ScopeChain::new_(act.domain()), std::nullopt, Object());
        // The function was made from empty method data with no receiver and no class, so the form
        // cannot depend on a name or an owner.
        Value args[] = {Value::object(f)};
        EXPECT_TRUE(
            string_of(g::object::_to_string(act, Value::undefined(), args)).starts_with("[object Function-"));
    });
}

TEST_F(GlobalsNatives, ObjectConversion) {
    rt.run([&](Activation& act) {
        for (Value v : {Value::integer(5), sv(act, "text"), Value::boolean(false)}) {
            Value args[] = {v};
            // This is the conversion written Object(value) in a script. It looks at the arguments
            // only, hence the undefined receiver.
            auto r = g::object::object_constructor(act, Value::undefined(), args);
            ASSERT_TRUE(r);
            EXPECT_TRUE(*r == v) << "primitives come back unchanged: " << v.debug_string();
        }
        Object proto = system_class(act.avm2().system.object)->prototype();
        // No argument, null and undefined are the three inputs that count as empty. Each has to
        // produce a new object instead of passing the value through.
        std::vector<std::vector<Value>> empties = {{}, {Value::null()}, {Value::undefined()}};
        for (const auto& args : empties) {
            auto r = g::object::object_constructor(act, Value::undefined(), args);
            ASSERT_TRUE(r && r->is_object());
            // Comparing the prototype by identity shows that the result is an ordinary Object and
            // not an object with some other or no prototype.
            EXPECT_TRUE(r->as_object().proto() == proto);
        }
        Object o = new_object(act);
        Value args[] = {Value::object(o)};
        auto r = g::object::object_constructor(act, Value::undefined(), args);
        // An object argument must come back as the very same object, not as a copy.
        EXPECT_TRUE(r && r->is_object() && r->as_object() == o);
    });
}

TEST_F(GlobalsNatives, ClassPrototypeAndConstruction) {
    rt.run([&](Activation& act) {
        Object array_class = act.avm2().system.array;
        auto p = g::class_::get_prototype(act, Value::object(array_class), {});
        ASSERT_TRUE(p && p->is_object());
        EXPECT_TRUE(p->as_object() == system_class(array_class)->prototype());
        // A receiver that is not a class, null included, reads as undefined and raises no error.
        for (Value v : {Value::object(new_object(act)), Value::integer(1), Value::null()}) {
            auto r = g::class_::get_prototype(act, v, {});
            EXPECT_TRUE(r && r->is_undefined()) << v.debug_string();
        }
        // The allocator is what a construction of the class would call first. It refuses here, so
        // no object is made.
        auto refused = g::class_::class_allocator(act, system_class(act.avm2().system.class_));
        ASSERT_FALSE(refused);
        // error_id and outcome take a Result<Value>, while the allocator returns another result
        // type, so the error is moved into one. The original result must not be read after this.
        Result<Value> as_value = fail(std::move(refused.error()));
        EXPECT_EQ(error_id(as_value), 1115u);
        EXPECT_NE(outcome(act, as_value).find("Error #1115: Class$ is not a constructor."), std::string::npos)
            << outcome(act, as_value);
    });
}

// What the recording native saw.
struct Seen {
    Value receiver;
    // A copy of the arguments. The native receives a span, which does not own its elements and may
    // be invalid once the call has returned.
    std::vector<Value> args;
};
// A native is a plain function pointer and cannot capture state, so the record lives in a global.
// Tests clear it before a call whose record they examine.
std::vector<Seen> g_seen;

Result<Value> recording(Activation&, Value receiver, std::span<const Value> args) {
    g_seen.push_back({receiver, {args.begin(), args.end()}});
    // The argument count is also the closure's return value. The timer test depends on this: two
    // arguments give 2, which counts as true.
    return Value::integer(static_cast<int32_t>(args.size()));
}

// Builds a method from scratch around the recorder. Only the number of parameters can be chosen;
// the entries themselves stay default-constructed, which is enough for the tests that read a
// function's length.
Method recording_method(Activation& act, uint32_t param_count = 0) {
    auto m = act.gc().alloc<MethodData>();
    m->is_native = true;
    m->native = recording;
    m->signature.resize(param_count);
    // Bound to no class, as a function's method is once its class is linked.
    m->bound = true;
    m->lenient_arity = true;
    return Method(m);
}

// A method that takes any arguments: the runtime library's trace (declared
// with a rest parameter), made to record instead.
Method recording_rest_method(Activation& act) {
    auto pub = act.avm2().namespaces.public_all();
    AvmString name(act.strings().intern_static("trace"));
    // Looks up the script that defines the public name "trace" in the library's domain. Its
    // globals object is then read to obtain the function object itself.
    auto script =
        Domain::get_defining_script(act.avm2().playerglobals_domain, Multiname::new_qname(pub, name));
    // Every failure on the way answers an empty Method, and the callers assert on it before they
    // use it.
    if (!script) return Method();
    auto globals = Script::globals(act, script->second);
    if (!globals) return Method();
    auto trace = get_property(act, Value::object(*globals), Multiname::new_qname(pub, name));
    if (!trace || !trace->is_object() || !trace->as_object().as<FunctionObjectData>()) return Method();
    // The handle refers to trace's own method data, not to a copy. Replacing the native below
    // therefore makes trace itself record for the rest of this runtime's life. The signature is
    // left as declared, so the rest parameter still lets a call pass any number of arguments.
    Method m = trace->as_object().as<FunctionObjectData>()->method();
    m->native = recording;
    return m;
}

TEST_F(GlobalsNatives, ApplyAndCallReceivers) {
    rt.run([&](Activation& act) {
        // Three distinct objects, so that a recorded receiver tells which rule chose it: the
        // global object, the given thisArg or the closure's own receiver.
        Object global = new_object(act);
        Object o = new_object(act);
        Object bound_to = new_object(act);
        Scope global_scope{Value::object(global), false};
        // The global object is the only scope on the chain, so it is the first one. A function
        // without a receiver falls back to it when thisArg is null, undefined or absent.
        ScopeChain chain = ScopeChain::chain(act.gc(), ScopeChain::new_(act.domain()),
                                             std::span<const Scope>(&global_scope, 1));
        Method rest = recording_rest_method(act);
        ASSERT_TRUE(rest);
        // The two functions share method and scope chain and differ only in the stored receiver:
        // none here, bound_to in the next one. Any difference in the results comes from that.
        Object f = FunctionObject::from_method(act, rest, chain, std::nullopt, Object());
        Object closure = FunctionObject::from_method(act, rest, chain, Value::object(bound_to), Object());
        auto array = [&](std::vector<Value> v) {
            return Value::object(array_from_storage(act, ArrayStorage::from_args(v)));
        };
        struct Case {
            const char* what;
            Object fn;
            bool use_call;
            std::vector<Value> args;  // thisArg first
            Object want_receiver;
            size_t want_count;
        };
        // The expected count tells the two forms apart. For apply it is the length of the array,
        // with a null or absent array counting as empty. For call it is the number of values after
        // thisArg, so call(o, 1, 2, 3) passes 3. A closure's receiver wins over thisArg in both.
        const Case cases[] = {
            {"apply(null, [1, 2])",
             f,
             false,
             {Value::null(), array({Value::integer(1), Value::integer(2)})},
             global,
             2},
            {"apply(o, null)", f, false, {Value::object(o), Value::null()}, o, 0},
            {"apply() with no arguments", f, false, {}, global, 0},
            {"apply(undefined, [])", f, false, {Value::undefined(), array({})}, global, 0},
            {"a closure keeps its receiver under apply",
             closure,
             false,
             {Value::object(o), array({})},
             bound_to,
             0},
            {"call(o, 1, 2, 3)",
             f,
             true,
             {Value::object(o), Value::integer(1), Value::integer(2), Value::integer(3)},
             o,
             3},
            {"call(null)", f, true, {Value::null()}, global, 0},
            {"a closure keeps its receiver under call",
             closure,
             true,
             {Value::object(o), Value::integer(1)},
             bound_to,
             1},
        };
        for (const auto& c : cases) {
            g_seen.clear();
            auto r = c.use_call ? g::function::call(act, Value::object(c.fn), c.args)
                                : g::function::apply(act, Value::object(c.fn), c.args);
            ASSERT_TRUE(r) << c.what << ": " << outcome(act, r);
            // Exactly one call must have been recorded; this also protects the index 0 reads
            // below.
            ASSERT_EQ(g_seen.size(), 1u) << c.what;
            EXPECT_TRUE(g_seen[0].receiver.is_object() && g_seen[0].receiver.as_object() == c.want_receiver)
                << c.what << ": " << g_seen[0].receiver.debug_string();
            EXPECT_EQ(g_seen[0].args.size(), c.want_count) << c.what;
        }
        // Elements arrive in order.
        g_seen.clear();
        // Elements of different types show that values are passed on as they are, without
        // conversion to a common type.
        Value args[] = {Value::null(), array({Value::integer(4), sv(act, "x")})};
        ASSERT_TRUE(g::function::apply(act, Value::object(f), args));
        ASSERT_EQ(g_seen.at(0).args.size(), 2u);
        EXPECT_EQ(g_seen[0].args[0].as_integer(), 4);
        EXPECT_EQ(g_seen[0].args[1].as_string().to_utf8(), "x");
        // An argArray that is no Array is TypeError 1116.
        for (Value bad : {sv(act, "1,2"), Value::integer(2), Value::object(o)}) {
            Value a[] = {Value::null(), bad};
            g_seen.clear();
            auto r = g::function::apply(act, Value::object(f), a);
            EXPECT_EQ(error_id(r), 1116u) << bad.debug_string() << ": " << outcome(act, r);
            // The argument array is checked before the function is called, so a refused apply
            // leaves no record.
            EXPECT_TRUE(g_seen.empty());
        }
    });
}

TEST_F(GlobalsNatives, ApplyReadsHolesThroughThePrototypeChain) {
    rt.run([&](Activation& act) {
        Object array_proto = system_class(act.avm2().system.array)->prototype();
        // Stores a value under index 1 on Array.prototype. An array with a hole at that index then
        // reads this value through its prototype.
        ASSERT_TRUE(array_proto.set_dynamic_property(str(act, "1"), sv(act, "from the prototype"), act));
        // The storage built here is [1, hole, 3, hole]. The hole at index 1 is covered by the
        // prototype entry above; the one at index 3 is not, so it must read as undefined.
        ArrayStorage storage = ArrayStorage::from_args(std::vector<Value>{Value::integer(1)});
        ASSERT_TRUE(storage.push_hole());
        ASSERT_TRUE(storage.push(Value::integer(3)));
        ASSERT_TRUE(storage.push_hole());
        Object array = array_from_storage(act, std::move(storage));
        Method rest = recording_rest_method(act);
        ASSERT_TRUE(rest);
        Object f =
            FunctionObject::from_method(act, rest, ScopeChain::new_(act.domain()), std::nullopt, Object());
        g_seen.clear();
        // The thisArg is a real object, so no global object is needed and the function can be made
        // with a chain that has no scopes on it.
        Value args[] = {Value::object(new_object(act)), Value::object(array)};
        ASSERT_TRUE(g::function::apply(act, Value::object(f), args));
        ASSERT_EQ(g_seen.size(), 1u);
        const auto& got = g_seen[0].args;
        // The length is 4 even though only two elements were stored. The trailing hole counts too,
        // so the array must not be cut at its last real element.
        ASSERT_EQ(got.size(), 4u) << "holes count as arguments";
        EXPECT_EQ(got[0].as_integer(), 1);
        EXPECT_EQ(got[1].as_string().to_utf8(), "from the prototype");
        EXPECT_EQ(got[2].as_integer(), 3);
        EXPECT_TRUE(got[3].is_undefined());
    });
}

TEST_F(GlobalsNatives, FunctionPrototypeLengthAndConstruction) {
    rt.run([&](Activation& act) {
        // Two declared parameters, which get_length must report as 2.
        Object f = FunctionObject::from_method(act, recording_method(act, 2), ScopeChain::new_(act.domain()),
                                               std::nullopt, Object());
        Value fv = Value::object(f);
        auto len = g::function::get_length(act, fv, {});
        ASSERT_TRUE(len);
        // Compared as a double, so the check holds whether the length comes back as an integer or
        // as a number.
        EXPECT_EQ(len->as_f64(), 2.0);
        // A receiver that is not a function reads as undefined instead of raising an error.
        EXPECT_TRUE(g::function::get_length(act, Value::integer(1), {})->is_undefined());

        Object p = new_object(act);
        Value set_p[] = {Value::object(p)};
        ASSERT_TRUE(g::function::set_prototype(act, fv, set_p));
        auto got = g::function::get_prototype(act, fv, {});
        EXPECT_TRUE(got && got->is_object() && got->as_object() == p);
        // Any primitive clears it.
        Value set_3[] = {Value::integer(3)};
        ASSERT_TRUE(g::function::set_prototype(act, fv, set_3));
        // After a primitive was assigned, the getter answers undefined: neither the primitive nor
        // the earlier object is kept.
        EXPECT_TRUE(g::function::get_prototype(act, fv, {})->is_undefined());

        // Function() and new Function with a body are refused.
        Value body[] = {sv(act, "return 1")};
        // The body text is not compiled. The call fails with an EvalError, checked below by id, by
        // class name and by message.
        auto r = g::function::function_constructor(act, Value::undefined(), body);
        EXPECT_EQ(error_id(r), 1066u);
        EXPECT_NE(outcome(act, r).find("EvalError"), std::string::npos) << outcome(act, r);
        EXPECT_NE(outcome(act, r).find("The form function('function body') is not supported."),
                  std::string::npos);
    });
}

TEST_F(GlobalsNatives, TraceJoinsWithSpacesAndTurnsCarriageReturnsIntoLineFeeds) {
    std::vector<std::string> lines;
    // The sink is a bare pointer to a local vector, so it has to be reset before this function
    // ends. The reset stands after rt.run and is therefore reached even when an assertion stops
    // the lambda early.
    g::set_trace_sink(&lines);
    rt.run([&](Activation& act) {
        Value three[] = {sv(act, "a"), Value::integer(1), Value::null()};
        ASSERT_TRUE(g::toplevel::trace(act, Value::undefined(), three));
        // A call without arguments still writes a line, an empty one.
        ASSERT_TRUE(g::toplevel::trace(act, Value::undefined(), {}));
        Value crlf[] = {sv(act, "x\r\ny")};
        ASSERT_TRUE(g::toplevel::trace(act, Value::undefined(), crlf));
        Value numbers[] = {Value::number(1.5), Value::boolean(true), Value::undefined()};
        ASSERT_TRUE(g::toplevel::trace(act, Value::undefined(), numbers));
    });
    g::set_trace_sink(nullptr);
    // Each carriage return is replaced on its own, so "\r\n" becomes two line feeds and is not
    // folded into one. Null and undefined print as their names.
    EXPECT_EQ(lines, (std::vector<std::string>{"a 1 null", "", "x\n\ny", "1.5 true undefined"}));
}

// A log backend that keeps the trace lines the player would print.
struct KeptLog final : LogBackend {
    // The text arrives as a view, so it is copied into a string that outlives the call.
    void avm_trace(std::string_view text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
};

TEST_F(GlobalsNatives, TraceInAPlayerGoesToTheLogBackend) {
    std::vector<std::string> sink;
    // The sink is installed as well, so the test can show that a log in the update context takes
    // precedence and the sink gets nothing.
    g::set_trace_sink(&sink);
    KeptLog log;
    rt.run([&](Activation& act) {
        UpdateContext ctx(act.gc(), act.strings().interner());
        ctx.log = &log;
        act.context = &ctx;
        Value v[] = {sv(act, "one\rtwo")};
        ASSERT_TRUE(g::toplevel::trace(act, Value::undefined(), v));
        // The context is a local of this lambda; the activation must not keep pointing to it once
        // the lambda has ended.
        act.context = nullptr;
    });
    g::set_trace_sink(nullptr);
    // The carriage return is converted on this route as well, not only for the sink.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"one\ntwo"}));
    EXPECT_TRUE(sink.empty());
}

TEST_F(GlobalsNatives, GetErrorMessage) {
    rt.run([&](Activation& act) {
        struct Case {
            int32_t index;
            std::string want;
        };
        // Known ids give the raw table text with its placeholders unfilled, as only the id is
        // passed: %1 stays in the text for 1115. Ids without an entry, zero and negative ones
        // included, give just "Error #" and the number.
        const Case cases[] = {
            {1002, "Error #1002: " + std::string(*raw_error_message(1002))},
            {1115, "Error #1115: %1 is not a constructor."},
            {999, "Error #999"},
            {-1, "Error #-1"},
            {0, "Error #0"},
        };
        for (const auto& c : cases) {
            Value args[] = {Value::integer(c.index)};
            EXPECT_EQ(string_of(g::error::get_error_message(act, Value::undefined(), args)), c.want);
        }
    });
}

TEST_F(GlobalsNatives, InitCustomPrototypeMakesAnErrorObject) {
    rt.run([&](Activation& act) {
        auto pub = act.avm2().namespaces.public_all();
        // The Error class of the runtime's library.
        auto error = Domain::get_class_inner(act.avm2().playerglobals_domain,
                                             Multiname::new_qname(pub, str(act, "Error")));
        // The class must already have a class object, since front() on an empty list is undefined
        // behaviour.
        ASSERT_TRUE(error && !error->class_objects.empty());
        ClassObject co = *ClassObject::from_object(error->class_objects.front());
        // The receiver is the Error class itself, because the native works on the prototype of the
        // class it is called on.
        ASSERT_TRUE(g::error::init_custom_prototype(act, Value::object(co.as_object()), {}));
        // Read after the call, so that the checks below see the prototype the call has left in
        // place.
        Object proto = co->prototype();
        ASSERT_TRUE(proto.as<ErrorObjectData>()) << "Error.prototype is an error object";
        auto ctor = proto.get_dynamic_property(str(act, "constructor"));
        ASSERT_TRUE(ctor && ctor->is_object());
        EXPECT_TRUE(ctor->as_object() == co.as_object());
        // The constructor link must be hidden, or a for-in loop over an error would list it.
        EXPECT_FALSE(proto.property_is_enumerable(str(act, "constructor")));
    });
}

TEST_F(GlobalsNatives, PrimitiveConversions) {
    rt.run([&](Activation& act) {
        struct Case {
            const char* what;
            NativeMethodImpl fn;
            // The receiver is undefined in every row, so the arguments alone decide the result.
            std::vector<Value> args;
            std::string want;  // debug form
        };
        // The less obvious rows: a non-empty string is true even when it is "0"; int(-2.7) cuts
        // toward zero and gives -2; uint(-1) wraps modulo 2^32 to 4294967295, which does not fit a
        // signed 32-bit integer and so is expected as a number, while uint(5) stays an integer.
        // With no argument each conversion gives its type's default: false, 0 or the empty string.
        const Case cases[] = {
            {"Boolean()", g::boolean::call_handler, {}, Value::boolean(false).debug_string()},
            {"Boolean(\"\")", g::boolean::call_handler, {sv(act, "")}, Value::boolean(false).debug_string()},
            {"Boolean(NaN)",
             g::boolean::boolean_constructor,
             {Value::number(NAN)},
             Value::boolean(false).debug_string()},
            {"Boolean(\"0\")",
             g::boolean::boolean_constructor,
             {sv(act, "0")},
             Value::boolean(true).debug_string()},
            {"Number()", g::number::call_handler, {}, Value::number(0).debug_string()},
            {"Number(\"3.5\")",
             g::number::number_constructor,
             {sv(act, "3.5")},
             Value::number(3.5).debug_string()},
            {"Number(7)", g::number::call_handler, {Value::integer(7)}, Value::number(7).debug_string()},
            {"int()", g::int_::call_handler, {}, Value::integer(0).debug_string()},
            {"int(-2.7)", g::int_::int_constructor, {Value::number(-2.7)}, Value::integer(-2).debug_string()},
            {"int(\"12\")", g::int_::call_handler, {sv(act, "12")}, Value::integer(12).debug_string()},
            {"uint(-1)",
             g::uint::call_handler,
             {Value::integer(-1)},
             Value::number(4294967295.0).debug_string()},
            {"uint(5)", g::uint::uint_constructor, {Value::number(5)}, Value::integer(5).debug_string()},
            {"String()", g::string::call_handler, {}, sv(act, "").debug_string()},
            {"String(null)", g::string::string_constructor, {Value::null()}, sv(act, "null").debug_string()},
            {"String(1.5)", g::string::call_handler, {Value::number(1.5)}, sv(act, "1.5").debug_string()},
        };
        for (const auto& c : cases) {
            auto r = c.fn(act, Value::undefined(), c.args);
            ASSERT_TRUE(r) << c.what;
            EXPECT_EQ(r->debug_string(), c.want) << c.what;
        }
        // Further arguments are ignored.
        Value two[] = {Value::integer(3), Value::integer(4)};
        EXPECT_EQ(g::int_::call_handler(act, Value::undefined(), two)->as_integer(), 3);
    });
}

TEST_F(GlobalsNatives, ClassesThatRefuse) {
    rt.run([&](Activation& act) {
        // The allocators refuse before the class matters, so any class will do. The messages still
        // name Math and SecurityDomain, although the Object class is passed.
        ClassObject any = system_class(act.avm2().system.object);
        // Brings the allocators' object results into the same type as the call handler's result,
        // so one table and the same helpers serve both.
        auto as_value = [](Result<Object> r) -> Result<Value> {
            if (r) return Value::object(*r);
            return fail(std::move(r.error()));
        };
        struct Case {
            const char* what;
            Result<Value> r;
            uint32_t id;
            const char* text;
        };
        // The natives already run while this table is built; the loop below only examines the
        // stored results.
        Case cases[] = {
            {"new Math()", as_value(g::math::math_allocator(act, any)), 1076,
             "TypeError: Error #1076: Math is not a constructor."},
            {"Math()", g::math::call_handler(act, Value::undefined(), {}), 1075,
             "TypeError: Error #1075: Math is not a function."},
            {"new SecurityDomain()",
             as_value(g::flash::system::security_domain::security_domain_allocator(act, any)), 2012,
             "ArgumentError: Error #2012: SecurityDomain class cannot be instantiated."},
        };
        for (auto& c : cases) {
            EXPECT_EQ(error_id(c.r), c.id) << c.what;
            EXPECT_NE(outcome(act, c.r).find(c.text), std::string::npos)
                << c.what << ": " << outcome(act, c.r);
        }
    });
}

TEST_F(GlobalsNatives, QualifiedClassNames) {
    rt.run([&](Activation& act) {
        auto pub = act.avm2().namespaces.public_all();
        // Finds a class of the runtime library by package and name. An empty package means the
        // public namespace; otherwise the package namespace is made for all API versions. The
        // answer is an empty ClassObject when the class is not found or has no class object yet,
        // which the assertion below catches.
        auto class_named = [&](std::string_view package, std::string_view name) {
            Namespace ns = package.empty()
                               ? pub
                               : Namespace::package(act.gc(), act.strings().intern_static(package),
                                                    ApiVersion::AllVersions);
            auto cls = Domain::get_class_inner(
                act.avm2().playerglobals_domain,
                Multiname::new_qname(ns, AvmString(act.strings().intern_static(name))));
            return cls && !cls->class_objects.empty() ? *ClassObject::from_object(cls->class_objects.front())
                                                      : ClassObject();
        };
        ClassObject io_error = class_named("flash.errors", "IOError");
        ClassObject type_error = class_named("", "TypeError");
        ASSERT_TRUE(io_error && type_error);
        // A real TypeError instance, so that the table covers an instance of a library class as
        // well as class objects.
        auto made = type_error.construct_with_args(act, {});
        ASSERT_TRUE(made) << outcome(act, made);
        struct Case {
            Value v;
            const char* want;
        };
        // A number is named by its value, not by how it is stored. Whole numbers from -268435456
        // to 268435455 (-2^28 to 2^28 - 1) are "int"; everything else is "Number". So 5.0 is
        // "int", while 1 << 30 is "Number" although it is held as an integer. Negative zero and
        // NaN are "Number" too. A class and its instance give the same name, and a package is
        // joined to it with "::".
        const Case cases[] = {
            {Value::undefined(), "void"},
            {Value::null(), "null"},
            {Value::boolean(true), "Boolean"},
            {sv(act, "s"), "String"},
            {Value::integer(5), "int"},
            {Value::number(5.0), "int"},
            {Value::number(5.5), "Number"},
            {Value::number(-0.0), "Number"},
            {Value::number(268435455.0), "int"},
            {Value::number(-268435456.0), "int"},
            {Value::number(268435456.0), "Number"},
            {Value::integer(1 << 30), "Number"},
            {Value::number(NAN), "Number"},
            {Value::object(new_object(act)), "Object"},
            {Value::object(act.avm2().system.object), "Object"},
            {Value::object(act.avm2().system.array), "Array"},
            {*made, "TypeError"},
            {Value::object(io_error.as_object()), "flash.errors::IOError"},
        };
        for (const auto& c : cases) {
            Value args[] = {c.v};
            EXPECT_EQ(string_of(g::flash::utils::get_qualified_class_name(act, Value::undefined(), args)),
                      c.want)
                << c.v.debug_string();
        }
    });
}

TEST_F(GlobalsNatives, SetTimeoutAddsOneShotTimersInOrder) {
    Timers timers;
    rt.run([&](Activation& act) {
        UpdateContext ctx(act.gc(), act.strings().interner());
        ctx.timers = &timers;
        // set_timeout reaches the timer list through the activation's context, so both must be
        // linked before the first call.
        act.context = &ctx;
        Object f = FunctionObject::from_method(act, recording_method(act), ScopeChain::new_(act.domain()),
                                               std::nullopt, Object());
        // Delays of 16 ms or less (NaN giving 0) wait 16.666 ms; 40.9 is cut to
        // 40; a delay beyond the 32-bit range saturates.
        const Value delays[] = {Value::number(-5),   Value::integer(10),   Value::number(NAN),
                                Value::number(40.9), Value::integer(1000), Value::number(1e12)};
        uint32_t last = 0;
        for (const Value& delay : delays) {
            // The closure and the delay come first; the 7 and the "x" are the further arguments
            // that the timer has to keep.
            Value args[] = {Value::object(f), delay, Value::integer(7), sv(act, "x")};
            auto id = g::flash::utils::set_timeout(act, Value::undefined(), args);
            ASSERT_TRUE(id && id->is_number());
            uint32_t n = static_cast<uint32_t>(id->as_f64());
            // The first id is 1, so 0 is not handed out.
            EXPECT_EQ(n, last + 1) << "ids count up by one";
            last = n;
        }
        EXPECT_EQ(timers.size(), std::size(delays));
        // The shortest wait belongs to the first three timers, whose delays of -5, 10 and NaN are
        // all raised to the minimum.
        EXPECT_NEAR(*timers.time_until_next_timer(), 16.666, 1e-9);
        // The timers fire in due order, each once, with the closure and the
        // further arguments as one Array.
        std::vector<int32_t> fired;
        // Moves time on by 2200 ms. Due by then are ids 1 to 3 at 16.666 ms, id 4 at 40 ms and id
        // 5 at 1000 ms; id 6, the saturated one, is not. Timers with the same due time fire in the
        // order they were added.
        timers.update(2'200'000.0 / 1000.0, [&](TimerCallback& cb, int32_t id) {
            fired.push_back(id);
            EXPECT_EQ(cb.kind, TimerCallback::Kind::Avm2Closure);
            EXPECT_TRUE(cb.function == f.gc_object());
            // The further arguments travel as a single garbage-collected Array object, so args
            // holds one entry and the two values are found in its storage.
            Object list = Object::from_gc_object(cb.args.at(0));
            auto* a = list.as<ArrayObjectData>();
            EXPECT_TRUE(a && a->storage()->length() == 2);
            return false;
        });
        EXPECT_EQ(fired, (std::vector<int32_t>{1, 2, 3, 4, 5}));
        // Another 2200 ms. The callback returned false above, that is, it did not ask for removal,
        // and the timeouts still must not fire a second time.
        timers.update(2'200.0, [&](TimerCallback&, int32_t id) {
            fired.push_back(id);
            return false;
        });
        EXPECT_EQ(fired.size(), 5u) << "one-shot timers run once; the long one is not due";
        // A null closure still adds a timer (its firing reports the error).
        Value null_closure[] = {Value::null(), Value::integer(0)};
        auto id = g::flash::utils::set_timeout(act, Value::undefined(), null_closure);
        // Six timers were added before, so this one is number 7. The five that have already fired
        // do not free their ids.
        EXPECT_EQ(id->as_f64(), 7.0);
        act.context = nullptr;
    });
}

// Fails on every call. The tests look only at the failure, not at this error's id or text.
Result<Value> throwing(Activation& act, Value, std::span<const Value>) {
    return fail(make_error_1115(act, "Thrown"));
}

TEST_F(GlobalsNatives, FiredTimersCallTheirClosureWithTheKeptArguments) {
    Timers timers;
    rt.run([&](Activation& act) {
        UpdateContext ctx(act.gc(), act.strings().interner());
        ctx.timers = &timers;
        // fire_timer is given the update context and no activation, so the virtual machine has to
        // be reachable from the context.
        ctx.avm2 = &act.avm2();
        act.context = &ctx;
        // The closure must accept two further arguments, hence the method with the rest parameter.
        Method rest = recording_rest_method(act);
        ASSERT_TRUE(rest);
        Object f =
            FunctionObject::from_method(act, rest, ScopeChain::new_(act.domain()), std::nullopt, Object());
        // A delay of 0 is raised to 16.666 ms like the two below, so all three timers are due
        // within the single 20 ms update.
        Value once[] = {Value::object(f), Value::integer(0), Value::integer(7), sv(act, "x")};
        ASSERT_TRUE(g::flash::utils::set_timeout(act, Value::undefined(), once));
        // A closure that throws, and a missing one: both are reported and keep running.
        auto m = act.gc().alloc<MethodData>();
        m->is_native = true;
        m->native = throwing;
        m->bound = true;
        Object thrower = FunctionObject::from_method(act, Method(m), ScopeChain::new_(act.domain()),
                                                     std::nullopt, Object());
        Value bad[] = {Value::object(thrower), Value::integer(0)};
        ASSERT_TRUE(g::flash::utils::set_timeout(act, Value::undefined(), bad));
        Value missing[] = {Value::null(), Value::integer(0)};
        ASSERT_TRUE(g::flash::utils::set_timeout(act, Value::undefined(), missing));

        g_seen.clear();
        std::vector<bool> removed;
        timers.update(20.0, [&](TimerCallback& cb, int32_t) {
            // The answer of fire_timer is both kept for the check and handed back to the timer
            // list, so the list sees what it would see in a running player.
            removed.push_back(g::flash::utils::fire_timer(ctx, cb));
            return removed.back();
        });
        // One record for three firings: the throwing closure and the missing one do not reach the
        // recorder, and neither stops the timers after it.
        ASSERT_EQ(g_seen.size(), 1u);
        ASSERT_EQ(g_seen[0].args.size(), 2u);
        EXPECT_EQ(g_seen[0].args[0].as_integer(), 7);
        EXPECT_EQ(g_seen[0].args[1].as_string().to_utf8(), "x");
        // The recording closure answers its argument count (2, a true value).
        EXPECT_EQ(removed, (std::vector<bool>{true, false, false}));
        // The list is empty although two of the three firings answered false; a timeout is removed
        // whatever its closure returned.
        EXPECT_TRUE(timers.empty()) << "timeouts go after one firing";
        act.context = nullptr;
    });
}

TEST_F(GlobalsNatives, StubsAreRecordedOnce) {
    // The list belongs to the process, so entries from earlier tests have to go first. It is
    // cleared again at the end for the tests that follow.
    g::clear_recorded_stubs();
    rt.run([&](Activation& act) {
        g::record_stub(act, "flash.net.Socket", "connect");
        g::record_stub(act, "flash.net.Socket", "connect");
        g::record_stub(act, "flash.display.Stage", "quality (getter)");
        g::record_stub(act, "flash.display.Stage", "quality (setter)");
    });
    // The second "connect" adds nothing, and the order is that of first recording. The getter and
    // the setter of one property are separate entries.
    EXPECT_EQ(g::recorded_stubs(),
              (std::vector<std::string>{"flash.net.Socket.connect", "flash.display.Stage.quality (getter)",
                                        "flash.display.Stage.quality (setter)"}));
    g::clear_recorded_stubs();
}

TEST_F(GlobalsNatives, StubsInAPlayerGoToItsStubCollection) {
    g::clear_recorded_stubs();
    StubCollection stubs;
    rt.run([&](Activation& act) {
        UpdateContext ctx(act.gc(), act.strings().interner());
        // With a stub collection in the context, record_stub writes there instead of to the
        // process list.
        ctx.stubs = &stubs;
        act.context = &ctx;
        g::record_stub(act, "flash.net.Socket", "connect");
        g::record_stub(act, "flash.display.Stage", "quality (getter)");
        g::record_stub(act, "flash.display.Stage", "quality (setter)");
        g::record_stub(act, "flash.display.Stage", "quality (setter)");
        act.context = nullptr;
    });
    // Four calls, three entries: the repeated setter counts once. The "(getter)" and "(setter)"
    // endings select the kind of stub and are not part of the property name, as the lookups below
    // show by asking for plain "quality".
    EXPECT_EQ(stubs.size(), 3u);
    EXPECT_TRUE(stubs.contains(Stub::avm2_method("flash.net.Socket", "connect")));
    EXPECT_TRUE(stubs.contains(Stub::avm2_getter("flash.display.Stage", "quality")));
    EXPECT_TRUE(stubs.contains(Stub::avm2_setter("flash.display.Stage", "quality")));
    EXPECT_TRUE(g::recorded_stubs().empty()) << "a player's stubs are not the process list";
}

}  // namespace
}  // namespace vindle::avm2
