// Script stores while the collector marks: each store op that writes a pointer
// into an object the collector may have traced already must make the collector
// see the new value. A frame's scripts run between the steps of a marking, so a
// store without its barrier leaves a traced owner pointing at an object that
// nothing else holds, which the sweep then frees.
//
// Each case stores W into a slot of an owner the collector has traced, after it
// read W only through X, and then drops X's reference, so that W is reachable
// from the owner alone. The marking then finishes: the heap's debug checks stop
// the process on a traced object pointing at an unmarked one, and W is read back
// through the owner after the sweep.

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "core/avm2/object/function_object.hpp"
#include "core/avm2/object/script_object.hpp"
#include "core/avm2/property_access.hpp"
#include "core/avm2/script.hpp"
#include "core/avm2/tests/describe_value.hpp"
#include "core/avm2/verify.hpp"
#include "tests/tools/avm2run/runtime.hpp"

namespace vindle::avm2 {
namespace {

using avm2run::Runtime;
using testing::describe;
using testing::describe_error;

// A program whose `make()` gives {owner, store, x}: x is {w: W} with W =
// {tag: 42} (or an instance of C with 42 in its `a`), and `store(owner, x)`
// stores x.w into a slot of the owner and sets x.w to null. C is a class with
// an untyped instance slot `a` (id 1) and one of type C, `b` (id 2); the
// script has an untyped slot `a` (id 1).
struct StoreCase {
    const char* id;  // the test's name
    const char* name;
    // The slot stored into.
    const char* slot;
    // Whether W is an instance of C (what a slot of type C holds without a
    // coercion), else a plain object.
    bool w_is_c;
    // make's code that pushes the owner (make has an activation with a slot
    // `a` of id 1, also in local 1).
    const char* owner;
    // make's code that pushes the store function.
    const char* store;
    // The parameter types and body of the script's method `f` (owner, x),
    // which the store function is unless make makes a closure.
    const char* f_params;
    const char* f_body;
    // The op that stores, in the store function's ops with the optimizer on
    // and off.
    const char* op_on;
    const char* op_off;
};

// The store of x.w, after the owner's push; then x.w = null.
#define READ_W "    getlocal_2\n    getproperty w\n"
// A C whose slot b has had a store, which resolves the slot's type (until
// then a store into it takes the slow path).
#define TYPED_OWNER "    findpropstrict C\n    constructprop C 0\n    dup\n    pushnull\n    setslot 2\n"
#define DROP_X "    getlocal_2\n    pushnull\n    setproperty w\n    returnvoid\n"
// Object literals {a: null} and {b: 1}.
#define LITERAL_A "    pushstring \"a\"\n    pushnull\n    newobject 1\n"
#define LITERAL_B "    pushstring \"b\"\n    pushint 1\n    newobject 1\n"

const StoreCase STORE_CASES[] = {
    {"InstanceSetSlot", "setslot on an instance of a known class (the optimizer drops the coercion)", "a",
     false, "    findpropstrict C\n    constructprop C 0\n", "    getlex f\n", "C #0",
     "    getlocal_1\n" READ_W "    setslot 1\n" DROP_X, "SetSlotNoCoerce 0", "SetSlot 0"},
    {"TypedInstanceSetSlot", "setslot on a typed instance slot", "b", true, TYPED_OWNER, "    getlex f\n",
     "C #0", "    getlocal_1\n" READ_W "    setslot 2\n" DROP_X, "SetSlot 1", "SetSlot 1"},
    {"TypedInstanceSetProperty", "setproperty on a typed instance slot", "b", true, TYPED_OWNER,
     "    getlex f\n", "C #0", "    getlocal_1\n" READ_W "    setproperty b\n" DROP_X, "SetSlot 1",
     "SetProperty b"},
    {"InstanceSetProperty", "setproperty on an instance slot of a known class", "a", false,
     "    findpropstrict C\n    constructprop C 0\n", "    getlex f\n", "C #0",
     "    getlocal_1\n" READ_W "    setproperty a\n" DROP_X, "SetSlotNoCoerce 0", "SetProperty a"},
    {"InstanceInitProperty", "initproperty on an instance slot of a known class", "a", false,
     "    findpropstrict C\n    constructprop C 0\n", "    getlex f\n", "C #0",
     "    getlocal_1\n" READ_W "    initproperty a\n" DROP_X, "SetSlotNoCoerce 0", "InitProperty a"},
    {"ScopeObjectSetSlotLocal",
     "setslot of a local into an object on the scope stack (one op when optimized)", "a", false,
     "    findpropstrict C\n    constructprop C 0\n", "    getlex f\n", "C #0",
     "    getlocal_1\n    pushscope\n" READ_W
     "    setlocal_3\n    getscopeobject 1\n    getlocal_3\n    setslot 1\n    popscope\n" DROP_X,
     "SetScopeSlotLocal 1 3 0", "SetSlot 0"},
    {"ClosureOuterActivation", "a closure sets a variable of the activation it closes over", "a", false,
     "    getlocal_1\n", "    newfunction mclosure\n", "#0 #0", "    returnvoid\n", "SetSlotNoCoerce 0",
     "SetProperty a"},
    {"GlobalSetSlot", "setslot on the script's global object", "a", false, "    getglobalscope\n",
     "    getlex f\n", "#0 #0", "    getglobalscope\n" READ_W "    setslot 1\n" DROP_X, "SetSlotNoCoerce 0",
     "SetSlot 0"},
    {"GlobalSetProperty", "setproperty on a slot of the script's global object", "a", false,
     "    getglobalscope\n", "    getlex f\n", "#0 #0",
     "    findproperty a\n" READ_W "    setproperty a\n" DROP_X, "SetSlotNoCoerce 0", "SetProperty a"},
    // By name into a plain object whose table is in its cell: a key it has,
    // and a key it gains. (A store of the name into another such object
    // first, so that the store op takes the name's short way.)
    {"LiteralSetProperty", "setproperty of a key an object literal has", "a", false, LITERAL_A,
     "    getlex f\n", "#0 #0",
     LITERAL_A "    pushnull\n    setproperty a\n    getlocal_1\n" READ_W "    setproperty a\n" DROP_X,
     "SetProperty a", "SetProperty a"},
    {"LiteralSetPropertyNewKey", "setproperty of a key an object literal gains", "a", false, LITERAL_B,
     "    getlex f\n", "#0 #0",
     LITERAL_B "    pushnull\n    setproperty a\n    getlocal_1\n" READ_W "    setproperty a\n" DROP_X,
     "SetProperty a", "SetProperty a"},
};

#undef READ_W
#undef DROP_X
#undef TYPED_OWNER
#undef LITERAL_A
#undef LITERAL_B

std::string program(const StoreCase& c) {
    return std::string(R"(.ns public package ""
.mn Object qname public "Object"
.mn C qname public "C"
.mn a qname public "a"
.mn b qname public "b"
.mn w qname public "w"
.mn f qname public "f"
.mn make qname public "make"
.method sinit
.method iinitC
.method cinitC
.method mmake flags=0x02
.method mf params=()") +
           c.f_params + R"()
.method mclosure params=(#0 #0)
.class cC name=C super=Object iinit=iinitC cinit=cinitC
    itrait slot a id=1
    itrait slot b id=2 type=C
.end
.script init=sinit
    trait slot a id=1
    trait class C id=3 class=cC
    trait method make method=mmake id=0
    trait method f method=mf id=0
.end
.body sinit
    getlocal_0
    pushscope
    getscopeobject 0
    getlex Object
    pushscope
    getlex Object
    newclass cC
    popscope
    initproperty C
    returnvoid
.end
.body iinitC
    getlocal_0
    constructsuper 0
    returnvoid
.end
.body cinitC
    returnvoid
.end
.body mmake
    getlocal_0
    pushscope
    newactivation
    dup
    setlocal_1
    pushscope
    pushstring "owner"
)" + c.owner +
           "    pushstring \"store\"\n" + c.store +
           R"(    pushstring "x"
    pushstring "w"
)" +
           (c.w_is_c
                ? "    findpropstrict C\n    constructprop C 0\n    dup\n    pushint 42\n    setproperty a\n"
                : "    pushstring \"tag\"\n    pushint 42\n    newobject 1\n") +
           R"(    newobject 1
    newobject 3
    returnvalue
    trait slot a id=1
.end
.body mf
    getlocal_0
    pushscope
)" + c.f_body +
           R"(.end
.body mclosure
    findproperty a
    getlocal_2
    getproperty w
    setproperty a
    getlocal_2
    pushnull
    setproperty w
    returnvoid
.end
)";
}

Multiname public_name(Activation& act, const char* name) {
    return Multiname::new_qname(act.avm2().namespaces.public_for(act.avm2().root_api_version),
                                common::AvmString(act.strings().intern_static(name)));
}

// Colours read from the headers: a strong mark is the one the dynamic roots
// have once marking is under way.
enum class Colour { White, Gray, Black };
Colour colour(const gc::Object* o, uint8_t strong) {
    const gc::detail::Header* h = gc::detail::header_of(o);
    if (h->mark != strong) return Colour::White;
    return (h->flags & gc::detail::FLAG_GRAY) ? Colour::Gray : Colour::Black;
}

// A case of STORE_CASES, with the optimizer on or off.
class WriteBarrierTest : public ::testing::TestWithParam<std::tuple<std::size_t, bool>> {
protected:
    void SetUp() override { ASSERT_TRUE(rt_.ok()) << rt_.bootstrap_error(); }

    void run_case(const StoreCase& c, bool optimize) {
        SCOPED_TRACE(c.name);
        rt_.set_optimizer(optimize);
        const std::string text = program(c);
        gc::Heap* heap = nullptr;
        gc::DynamicRoot<gc::Object> store, x, owner;
        const gc::Object* w = nullptr;
        std::string made = rt_.run([&](Activation& act) -> std::string {
            heap = &act.gc().heap();
            auto g = Runtime::load_program(act, text);
            if (!g) return "load " + g.error();
            auto r = call_property(act, Value::object(*g), public_name(act, "make"), {});
            if (!r) return describe_error(act, r.error());
            auto get = [&](const Value& v, const char* name) -> Object {
                auto p = get_property(act, v, public_name(act, name));
                return p && p->is_object() ? p->as_object() : Object();
            };
            const Object o = get(*r, "owner"), s = get(*r, "store"), xo = get(*r, "x");
            if (!o || !s || !xo) return "make gave " + describe(*r);
            const Object wo = get(Value::object(xo), "w");
            if (!wo) return "no w";
            w = wo.gc_object().get();
            // (The owner last: of the roots it is traced first.)
            store = act.gc().stash(s.gc_object());
            x = act.gc().stash(xo.gc_object());
            owner = act.gc().stash(o.gc_object());
            return "";
        });
        ASSERT_EQ(made, "");
        ASSERT_NE(heap, nullptr);
        // A full cycle first: the next starts from a quiet heap.
        rt_.collect_all();
        ASSERT_EQ(heap->phase(), gc::Phase::Sleep);

        // Marking until the owner is traced while W is not marked yet.
        const gc::Object* owner_object =
            rt_.run([&](Activation& act) { return act.gc().fetch(owner).get(); });
        const gc::Object* store_object =
            rt_.run([&](Activation& act) { return act.gc().fetch(store).get(); });
        bool ready = false;
        while (!ready) {
            heap->step(1);
            ASSERT_EQ(heap->phase(), gc::Phase::Mark)
                << "the marking ended before the owner was traced alone";
            const uint8_t strong = gc::detail::header_of(store_object)->mark;
            ready = colour(owner_object, strong) == Colour::Black && colour(w, strong) == Colour::White;
        }

        std::string stored = rt_.run([&](Activation& act) -> std::string {
            const Value args[] = {Value::object(Object::from_gc_object(act.gc().fetch(owner))),
                                  Value::object(Object::from_gc_object(act.gc().fetch(x)))};
            const Object s = Object::from_gc_object(act.gc().fetch(store));
            auto r = call_value(act, Value::object(s), Value::null(), args);
            if (!r) return describe_error(act, r.error());
            // The op the store took.
            const FunctionObjectData* fd = s.as<FunctionObjectData>();
            if (!fd || !fd->method()->verified) return "the store function is not verified";
            const std::string ops = disassemble(fd->method()->verified->ops);
            const char* op = optimize ? c.op_on : c.op_off;
            if (ops.find(op) == std::string::npos) return std::string("no ") + op + " in\n" + ops;
            return "";
        });
        ASSERT_EQ(stored, "");
        ASSERT_EQ(heap->phase(), gc::Phase::Mark);

        // The rest of the cycle: the debug checks verify the marking as it ends.
        while (heap->phase() != gc::Phase::Sleep) heap->step(64);
        std::string read = rt_.run([&](Activation& act) -> std::string {
            const Value o = Value::object(Object::from_gc_object(act.gc().fetch(owner)));
            auto v = get_property(act, o, public_name(act, c.slot));
            if (!v) return describe_error(act, v.error());
            if (!v->is_object() || v->as_object().gc_object().get() != w)
                return std::string("owner.") + c.slot + " is " + describe(*v);
            auto tag = get_property(act, *v, public_name(act, c.w_is_c ? "a" : "tag"));
            if (!tag) return describe_error(act, tag.error());
            // X no longer holds W.
            auto xw = get_property(act, Value::object(Object::from_gc_object(act.gc().fetch(x))),
                                   public_name(act, "w"));
            if (!xw) return describe_error(act, xw.error());
            return describe(*tag) + "; x.w " + describe(*xw);
        });
        EXPECT_EQ(read, "int 42; x.w null");
    }

    Runtime rt_;
};

TEST_P(WriteBarrierTest, AStoreIntoATracedOwnerKeepsTheValue) {
    run_case(STORE_CASES[std::get<0>(GetParam())], std::get<1>(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(StoreOps, WriteBarrierTest,
                         ::testing::Combine(::testing::Range(std::size_t{0}, std::size(STORE_CASES)),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<std::size_t, bool>>& info) {
                             return std::string(STORE_CASES[std::get<0>(info.param)].id) +
                                    (std::get<1>(info.param) ? "Optimized" : "Unoptimized");
                         });

}  // namespace
}  // namespace vindle::avm2
