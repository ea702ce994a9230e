// The global environments: the `_global` table entry by entry, the packages,
// the separation of the two version groups, declarations of every kind, the
// class registry, system broadcasts and class lookup by path.
#include <algorithm>
#include <cmath>
#include <set>

#include "core/avm1/global_env.hpp"
#include "core/avm1/tests/avm1_test_util.hpp"

namespace vindle::avm1::testing {
namespace {

using GlobalEnvTest = Avm1Fixture;

// Collects the names that `get_keys` gives with `false`, which leaves hidden entries out:
// `_global`, whose built-ins are all DONT_ENUM, comes back empty. The sorted set makes the
// comparisons below independent of definition order, which the table tests check separately.
std::set<std::string> key_set(Activation& a, Object o) {
    std::set<std::string> out;
    for (AvmString k : obj::get_keys(a, o, false)) out.insert(k.to_utf8());
    return out;
}

// The table read is that of the activation's own version group; the fixed 9 only governs the
// lookup, so an entry visible from version 6 is found even when the activation runs an older
// version. A missing name gives undefined instead of an error, so callers that go on with
// `as_object_raw` must name an entry that holds an object.
Value global(Activation& a, const char* name) {
    return obj::get_data(a.global_object(), a.str(name), 9).value_or(Value());
}

// What each `_global` entry holds.
enum class Holds { Class, Object, Function, Getter, Null };

// A name in none of the sets falls through to Class, the kind with the most checks. A new
// `_global` entry that is not a class must therefore be added to a set here, or the table test
// fails on it. A set name that is absent from the table goes unnoticed, because only names from
// the table are looked up.
Holds expected_kind(std::string_view name) {
    static const std::set<std::string_view> nulls{
        "AsBroadcaster", "ContextMenuItem", "ContextMenu", "Error", "AsSetupError", "trace", "o"};
    static const std::set<std::string_view> objects{"Math",          "Selection",  "Mouse",  "Key",  "Stage",
                                                    "Accessibility", "SoundCodec", "System", "flash"};
    static const std::set<std::string_view> functions{
        "ASnative", "ASSetPropFlags", "ASSetNative",  "ASSetNativeAccessor", "escape",
        "unescape", "parseInt",       "parseFloat",   "updateAfterEvent",    "isNaN",
        "isFinite", "setInterval",    "clearTimeout", "clearInterval",       "setTimeout"};
    if (nulls.contains(name)) return Holds::Null;
    if (objects.contains(name)) return Holds::Object;
    if (functions.contains(name)) return Holds::Function;
    if (name == "NaN" || name == "Infinity") return Holds::Getter;
    return Holds::Class;
}

TEST_F(GlobalEnvTest, GlobalTableEntryByEntry) {
    with_activation(9, [](Activation& a) {
        Object g = a.global_object();
        const auto& entries = g->properties.entries();
        const auto names = GlobalEnv::global_names();
        // Both sizes are asserted before the loop because it indexes the two lists up to 62. A
        // failed ASSERT leaves only this lambda, which is enough to keep the loop from running.
        // Comparing by index also pins the order: entry i must carry the i-th name.
        ASSERT_EQ(entries.size(), 63u);
        ASSERT_EQ(names.size(), 63u);
        for (size_t i = 0; i < 63; ++i) {
            const auto& e = entries[i];
            EXPECT_EQ(e.name.to_utf8(), names[i]) << i;
            const uint16_t attrs = names[i] == "Function" ? Attribute::DONT_ENUM | Attribute::VISIBLE_FROM_6
                                                          : Attribute::DONT_ENUM;
            EXPECT_EQ(e.value.attributes, attrs) << names[i];
            const Value v = e.value.data;
            switch (expected_kind(names[i])) {
                case Holds::Null: EXPECT_TRUE(v.is_null()) << names[i]; break;
                case Holds::Getter: EXPECT_TRUE(e.value.is_virtual()) << names[i]; break;
                case Holds::Object:
                    // The kind is asserted, not just expected, because the next line takes the
                    // object out raw. One wrong entry therefore ends the whole walk, while a
                    // failed EXPECT lets it go on to the remaining entries.
                    ASSERT_EQ(v.kind(), ValueKind::Object) << names[i];
                    EXPECT_FALSE(fn::as_function(v.as_object_raw())) << names[i];
                    break;
                case Holds::Function:
                    ASSERT_EQ(v.kind(), ValueKind::Object) << names[i];
                    EXPECT_TRUE(fn::is_callable(v.as_object_raw())) << names[i];
                    // What separates a plain function from a class in this table: both are
                    // callable, but a function has no "prototype" property.
                    EXPECT_FALSE(obj::get_data(v.as_object_raw(), a.str("prototype"), 9)) << names[i];
                    break;
                case Holds::Class: {
                    ASSERT_EQ(v.kind(), ValueKind::Object) << names[i];
                    Object cls = v.as_object_raw();
                    EXPECT_TRUE(fn::as_function(cls)) << names[i];
                    auto proto = obj::get_data(cls, a.str("prototype"), 9);
                    ASSERT_TRUE(proto && proto->kind() == ValueKind::Object) << names[i];
                    // A class must survive the round trip: from the class to its prototype and
                    // back through "constructor" to the same object. For "Array", say,
                    // `Array.prototype.constructor` has to be Array itself, compared by identity.
                    auto back = obj::get_data(proto->as_object_raw(), a.str("constructor"), 9);
                    ASSERT_TRUE(back);
                    // Camera.get, declared with the Function prototype as its prototype object, took
                    // that prototype's constructor.
                    if (names[i] == "Function") {
                        // The test DeclarationsOfEveryKind shows the mechanism on its own: there
                        // `m5` takes over the "constructor" of the prototype object it was
                        // declared with.
                        Object camera = global(a, "Camera").as_object_raw();
                        EXPECT_EQ(back->object_or_null(),
                                  obj::get_data(camera, a.str("get"), 9)->object_or_null());
                    } else {
                        EXPECT_EQ(back->object_or_null(), cls) << names[i];
                    }
                    break;
                }
            }
        }
        // These two names must hold one and the same function object, not two functions that
        // behave alike. The same goes for `textRenderer` and `flash.text.TextRenderer` below.
        EXPECT_EQ(global(a, "clearTimeout").object_or_null(), global(a, "clearInterval").object_or_null());
        Object flash = global(a, "flash").as_object_raw();
        Object text = obj::get_data(flash, a.str("text"), 9)->as_object_raw();
        EXPECT_EQ(obj::get_data(text, a.str("TextRenderer"), 9)->object_or_null(),
                  global(a, "textRenderer").object_or_null());
        // NaN and Infinity are getters without setters: assignments change nothing.
        ASSERT_TRUE(obj::set(a, g, a.str("NaN"), Value(5.0)));
        // `obj::get` is used here instead of `get_data` so that the getter runs. The result needs
        // `isnan`, since NaN compares unequal to itself and EXPECT_EQ could never pass.
        EXPECT_TRUE(std::isnan(obj::get(a, g, a.str("NaN"))->as_number_raw()));
        EXPECT_EQ(obj::get(a, g, a.str("Infinity"))->as_number_raw(),
                  std::numeric_limits<double>::infinity());
        // The built-in prototype chain.
        Object object_class = global(a, "Object").as_object_raw();
        Object function_class = global(a, "Function").as_object_raw();
        Object fn_proto = obj::get_data(function_class, a.str("prototype"), 9)->as_object_raw();
        Object object_proto = obj::get_data(object_class, a.str("prototype"), 9)->as_object_raw();
        // Object and Function refer to each other: Object is constructed by Function and inherits
        // from the Function prototype, which in turn inherits from the Object prototype. The
        // environment therefore cannot finish either class before starting the other, and these
        // identities show that both ends were joined to the same objects.
        EXPECT_EQ(obj::get_data(object_class, a.str("constructor"), 9)->object_or_null(), function_class);
        EXPECT_EQ(obj::get_data(fn_proto, a.str("__proto__"), 9)->object_or_null(), object_proto);
        EXPECT_EQ(obj::get_data(object_class, a.str("__proto__"), 9)->object_or_null(), fn_proto);
        Object xml_proto =
            obj::get_data(global(a, "XML").as_object_raw(), a.str("prototype"), 9)->as_object_raw();
        Object node_proto =
            obj::get_data(global(a, "XMLNode").as_object_raw(), a.str("prototype"), 9)->as_object_raw();
        EXPECT_EQ(obj::get_data(xml_proto, a.str("__proto__"), 9)->object_or_null(), node_proto);
        // TextField.StyleSheet: hidden below 7.
        Object tf = global(a, "TextField").as_object_raw();
        // The property record is fetched directly because the test is about its attributes, which
        // a read of the value would not show.
        const Property* ss = tf->properties.get(PropertyName(a.str("StyleSheet")), true);
        ASSERT_NE(ss, nullptr);
        EXPECT_EQ(ss->attributes, 0x501);
    });
}

TEST_F(GlobalEnvTest, EnumerationAndVersionVisibility) {
    with_activation(7, [](Activation& a) {
        // Every built-in of _global is hidden from for-in; flash lists its seven packages.
        EXPECT_TRUE(key_set(a, a.global_object()).empty());
        EXPECT_EQ(
            key_set(a, global(a, "flash").as_object_raw()),
            (std::set<std::string>{"text", "display", "filters", "geom", "net", "external", "automation"}));
        Object geom = obj::get_data(global(a, "flash").as_object_raw(), a.str("geom"), 7)->as_object_raw();
        EXPECT_TRUE(
            obj::get(a, geom, a.str("Point"))->is_null());  // a placeholder until the globals movie runs
        // Null and undefined mean different things here. Null shows that the entry exists and
        // holds a placeholder, while a missing entry would read as undefined.
        EXPECT_TRUE(obj::get(a, a.global_object(), a.str("AsBroadcaster"))->is_null());
        // System's members carry no attributes, so all of them enumerate.
        EXPECT_EQ(key_set(a, global(a, "System").as_object_raw()),
                  (std::set<std::string>{"capabilities", "Product", "security", "IME", "exactSettings",
                                         "useCodepage", "setClipboard", "showSettings", "onStatus"}));
    });
    with_activation(5, [](Activation& a) {
        // Versions 5 and 6 share one environment, so Function is in the table in both cases. Only
        // its VISIBLE_FROM_6 attribute makes this read give undefined, and the next line checks
        // that a lookup by variable name is filtered in the same way.
        EXPECT_TRUE(obj::get(a, a.global_object(), a.str("Function"))->is_undefined());
        EXPECT_TRUE(a.get_variable(a.str("Function"))->value.is_undefined());
    });
    with_activation(6, [](Activation& a) {
        EXPECT_EQ(obj::get(a, a.global_object(), a.str("Function"))->kind(), ValueKind::Object);
    });
}

// Returns a number where the real `toUpperCase` returns a string, so a leak of this function into
// the other group cannot pass for the built-in.
Result<Value> replacement(Activation&, Object, std::span<const Value>) { return Value(1.0); }

// The steps depend on each other through the fixture's runtime, which outlives each activation.
// Version 6 writes first, then 7 must see none of it, and finally 5 must see it. Without the last
// step the test would also pass if every activation got a fresh environment.
TEST_F(GlobalEnvTest, VersionGroupsAreSeparate) {
    with_activation(6, [](Activation& a) {
        Object string_proto =
            obj::get_data(global(a, "String").as_object_raw(), a.str("prototype"), 6)->as_object_raw();
        ASSERT_TRUE(obj::set(a, string_proto, a.str("toUpperCase"),
                             Value(fn::make_native(a.strings(), replacement, std::nullopt, Object()))));
        ASSERT_TRUE(a.set_variable(a.str("shared"), Value(1.0)));
        ASSERT_TRUE(obj::set(a, a.global_object(), a.str("fromSix"), Value(2.0)));
    });
    with_activation(7, [](Activation& a) {
        Object string_proto =
            obj::get_data(global(a, "String").as_object_raw(), a.str("prototype"), 7)->as_object_raw();
        // SWF 7 keeps the built-in method.
        Object upper = obj::get(a, string_proto, a.str("toUpperCase"))->object_or_null();
        ASSERT_TRUE(upper);
        // The method needs a String object as `this`. It is built by hand around the primitive
        // "abc", without a prototype, and the method is called directly, so no lookup on the
        // wrapper can pick a different `toUpperCase`.
        NativeObject n = NativeObject::of(NativeKind::String);
        n.primitive = Value(a.str("abc"));
        Object wrapper = obj::new_impl(a.strings(), std::nullopt, n);
        auto r = fn::call(a, upper, Value(wrapper), {});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->as_string_raw().as_wstr().to_utf8(), "ABC");
        EXPECT_TRUE(obj::get(a, a.global_object(), a.str("fromSix"))->is_undefined());
    });
    with_activation(5, [](Activation& a) {
        // SWF 5 shares the group of 6.
        EXPECT_EQ(obj::get(a, a.global_object(), a.str("fromSix"))->as_number_raw(), 2.0);
    });
}

// Gives back its first argument, or undefined when called without one, and adds one to register 0,
// which it reads raw as a number. The tests below use it as a plain function value and check its
// presence or identity.
Result<Value> counted(Activation& a, Object, std::span<const Value> args) {
    a.avm1().registers[0] = Value(a.avm1().registers[0].as_number_raw() + 1.0);
    return args.empty() ? Value() : args[0];
}
// The result is the index the declaration was made with, so a caller can tell which number was
// bound: `g0` must read as 4 and `m2` must return 7.
Result<Value> counted_indexed(Activation&, Object, std::span<const Value>, uint16_t index) {
    return Value(static_cast<double>(index));
}

TEST_F(GlobalEnvTest, DeclarationsOfEveryKind) {
    with_activation(8, [](Activation& a) {
        // A bare object plays the Function prototype, so that `m5` overwriting its "constructor"
        // leaves the real one of this environment alone.
        Object fn_proto = obj::new_without_proto(a.gc());
        Object target = obj::new_without_proto(a.gc());
        // "s" is defined ahead of "after" on purpose. If the later declaration of "s" removed the
        // old property and appended a new one, entry 0 would become "after"; replacing in place
        // keeps "s" there.
        obj::define_value(a.gc(), target, a.str("s"), Value(a.str("old")), 0);
        obj::define_value(a.gc(), target, a.str("after"), Value(0.0), 0);
        // The order of the rows matters: the check on the super object takes the rows from index 6
        // on, which must stay the two data members "s" and "n". A row inserted above them shifts
        // that span.
        const Declaration table[] = {
            Declaration::native_getter("g0", counted_indexed, 4, 5, Attribute::DONT_ENUM),
            Declaration::function_getter("g1", counted, counted, 0),
            Declaration::native_method("m2", counted_indexed, 7, Attribute::DONT_DELETE),
            Declaration::method("m3", counted, 0),
            Declaration::native_method("m4", counted_indexed, 9, 0),
            Declaration::method_with_prototype("m5", counted, 0),
            Declaration::string("s", "text", Attribute::READ_ONLY),
            Declaration::constant("n", Value(2.5), 0),
        };
        DeclContext ctx{a.strings(), fn_proto, obj::new_without_proto(a.gc())};
        ctx.define_properties_on(target, table);
        EXPECT_EQ(obj::get(a, target, a.str("g0"))->as_number_raw(), 4.0);
        // The record is looked up without running the getter, so that the test can see that the
        // property is virtual and has a setter as well.
        const Property* g0 = target->properties.get(PropertyName(a.str("g0")), true);
        ASSERT_TRUE(g0 && g0->is_virtual() && g0->setter());
        EXPECT_EQ(g0->attributes, Attribute::DONT_ENUM);
        const Property* g1 = target->properties.get(PropertyName(a.str("g1")), true);
        ASSERT_TRUE(g1 && g1->is_virtual() && g1->setter());
        Object m2 = obj::get_data(target, a.str("m2"), 8)->as_object_raw();
        EXPECT_EQ(fn::call(a, m2, Value(), {})->as_number_raw(), 7.0);
        EXPECT_EQ(obj::get_data(m2, a.str("__proto__"), 8)->object_or_null(), fn_proto);
        EXPECT_FALSE(obj::get_data(m2, a.str("prototype"), 8));
        EXPECT_TRUE(fn::is_callable(obj::get_data(target, a.str("m3"), 8)->as_object_raw()));
        // Kind 5: the function's prototype object is the Function prototype, whose
        // "constructor" it becomes.
        Object m5 = obj::get_data(target, a.str("m5"), 8)->as_object_raw();
        EXPECT_EQ(obj::get_data(m5, a.str("prototype"), 8)->object_or_null(), fn_proto);
        EXPECT_EQ(obj::get_data(fn_proto, a.str("constructor"), 8)->object_or_null(), m5);
        // A data member replaces an existing own property in its place.
        EXPECT_EQ(target->properties.entries()[0].name.to_utf8(), "s");
        EXPECT_EQ(obj::get_data(target, a.str("s"), 8)->as_string_raw().to_utf8(), "text");
        EXPECT_EQ(target->properties.entries()[0].value.attributes, Attribute::READ_ONLY);
        EXPECT_EQ(obj::get_data(target, a.str("n"), 8)->as_number_raw(), 2.5);
        // Nothing is defined on a super object.
        Object sup = obj::new_super(a.gc(), target, 0);
        // `subspan(6)` leaves "s" and "n". The super object was made over `target`, yet it must
        // not gain properties of its own from the call.
        ctx.define_properties_on(sup, std::span(table).subspan(6));
        EXPECT_TRUE(sup->properties.empty());
    });
}

TEST_F(GlobalEnvTest, ClassRegistryCaseRules) {
    with_activation(8, [](Activation& a) {
        // A and B wrap the same native function but are separate objects, so the identity checks
        // below tell which registration won.
        Object A = fn::make_native(a.strings(), counted, std::nullopt, Object());
        Object B = fn::make_native(a.strings(), counted, std::nullopt, Object());
        Avm1& avm1 = a.avm1();
        avm1.register_constructor(a.gc(), 6, a.str("Sym"), A);
        avm1.register_constructor(a.gc(), 6, a.str("SYM"), B);
        const auto& six = avm1.global_env(6).constructor_registry.entries();
        // Below version 7 names that differ only in case are one entry. Registering "SYM" after
        // "Sym" leaves a single entry that takes both the newer spelling and the newer
        // constructor, and a version 5 lookup of "sym" finds it too.
        ASSERT_EQ(six.size(), 1u);
        EXPECT_EQ(six[0].name.to_utf8(), "SYM");
        EXPECT_EQ(six[0].value.object_or_null(), B);
        EXPECT_EQ(avm1.registered_constructor(5, a.str("sym")), B);
        avm1.register_constructor(a.gc(), 7, a.str("Sym"), A);
        avm1.register_constructor(a.gc(), 7, a.str("SYM"), B);
        // From version 7 on case counts: "Sym" and "SYM" stand side by side, and "sym" matches
        // neither.
        EXPECT_EQ(avm1.global_env(7).constructor_registry.size(), 2u);
        EXPECT_EQ(avm1.registered_constructor(7, a.str("Sym")), A);
        EXPECT_FALSE(avm1.registered_constructor(7, a.str("sym")));
        avm1.register_constructor(a.gc(), 7, a.str("Sym"), B);  // replaced in place
        EXPECT_EQ(avm1.global_env(7).constructor_registry.entries()[0].value.object_or_null(), B);
        // No constructor removes the registration.
        avm1.register_constructor(a.gc(), 7, a.str("SYM"), std::nullopt);
        EXPECT_EQ(avm1.global_env(7).constructor_registry.size(), 1u);
        // Removal follows the same case rule as lookup: "sym" takes out the entry spelled "SYM" in
        // group 6, whereas group 7 above needed the exact spelling.
        avm1.register_constructor(a.gc(), 6, a.str("sym"), std::nullopt);
        EXPECT_EQ(avm1.global_env(6).constructor_registry.size(), 0u);
    });
}

// Leaves its first argument on `this` as "got". Finding 3 on the listener therefore proves three
// things at once: the handler ran, it got the argument, and `this` was the listener and not the
// broadcaster.
Result<Value> on_event(Activation& a, Object this_obj, std::span<const Value> args) {
    obj::set_data(a.gc(), this_obj, a.str("got"), args.empty() ? Value() : args[0], a.swf_version);
    return Value();
}
Result<Value> global_env_throwing(Activation& a, Object, std::span<const Value>) {
    return fail(Error::thrown(Value(a.str("no"))));
}

TEST_F(GlobalEnvTest, SystemListeners) {
    with_activation(8, [](Activation& a) {
        Object mouse = global(a, "Mouse").as_object_raw();
        // The listener list is a plain object with elements 0 and 1 and a length of 2; the
        // broadcast does not require a real array.
        Object list = obj::new_without_proto(a.gc());
        Object listener = obj::new_without_proto(a.gc());
        obj::set_data(a.gc(), listener, a.str("onMouseDown"),
                      Value(fn::make_native(a.strings(), on_event, std::nullopt, Object())), 8);
        ASSERT_TRUE(obj::set_element(a, list, 0, Value(listener)));
        ASSERT_TRUE(obj::set_element(a, list, 1, Value()));  // skipped
        ASSERT_TRUE(obj::set_length(a, list, 2));
        obj::set_data(a.gc(), mouse, a.str("_listeners"), Value(list), 8);
        Avm1& avm1 = a.avm1();
        Value arg(3.0);
        avm1.notify_system_listeners(a.context, DisplayObject(), "Mouse", "onMouseDown", std::span(&arg, 1));
        EXPECT_TRUE(avm1.mouse_listener_called);
        EXPECT_EQ(obj::get_data(listener, a.str("got"), 8)->as_number_raw(), 3.0);
        // A broadcaster that cannot be read: a warning, no broadcast, no error.
        Object getter = fn::make_native(a.strings(), global_env_throwing, std::nullopt, Object());
        // The getter fails whenever "Broken" is read, which drives the broadcast into its error
        // path before there is a listener list to look at.
        obj::add_property(a.gc(), a.global_object(), a.str("Broken"), getter, Object(), 0);
        avm1.notify_system_listeners(a.context, DisplayObject(), "Broken", "onMouseDown", {});
        EXPECT_FALSE(avm1.halted());
        // An undefined broadcaster: nobody is called.
        avm1.notify_system_listeners(a.context, DisplayObject(), "Absent", "onMouseDown", {});
        obj::set_data(a.gc(), mouse, a.str("_listeners"), Value(), 8);
        avm1.notify_system_listeners(a.context, DisplayObject(), "Mouse", "onMouseDown", {});
        // The flag was raised by the first broadcast. It has to be down again after one that
        // reaches nobody, so it tells about recent Mouse events and not whether a listener was
        // ever called.
        EXPECT_FALSE(avm1.mouse_listener_called);
    });
}

TEST_F(GlobalEnvTest, ClassLookupByPath) {
    with_activation(8, [](Activation& a) {
        const std::string_view ct[] = {"flash", "geom", "ColorTransform"};
        auto proto = a.resolve_prototype(ct);
        ASSERT_TRUE(proto && proto->kind() == ValueKind::Object);
        auto made = a.instantiate_class_fast(ct, {});
        // Two layers are checked: the outer result says whether an error occurred, the inner one
        // whether an object was made. Only when both hold may the object be taken out.
        ASSERT_TRUE(made && *made);
        Object o = (*made)->as_object_raw();
        EXPECT_EQ(obj::get_data(o, a.str("__proto__"), 8)->object_or_null(), proto->as_object_raw());
        auto scripted = a.instantiate_class_as_script(ct, {});
        ASSERT_TRUE(scripted && scripted->kind() == ValueKind::Object);
        // Point is a null placeholder before the globals movie ran.
        const std::string_view point[] = {"flash", "geom", "Point"};
        EXPECT_FALSE(a.resolve_prototype(point));
        auto none = a.instantiate_class_fast(point, {});
        ASSERT_TRUE(none);
        // A path that ends in something other than a class is no error. The fast form reports
        // success with an empty inner value, and the script form below gives undefined for the
        // same path.
        EXPECT_FALSE(*none);
        auto undef = a.instantiate_class_as_script(point, {});
        ASSERT_TRUE(undef);
        EXPECT_TRUE(undef->is_undefined());
        const std::string_view one[] = {"Object"};
        EXPECT_TRUE(a.resolve_prototype(one));
    });
}

// A runtime built for one version group only: code of every version of that
// group finds the same `_global` table, entry by entry, and the same String
// methods as in a runtime with both groups; asking it for the other group's
// environment ends the process instead of handing out an empty one.
struct OneGroupRoot final : gc::Object {
    OneGroupRoot(gc::Mutation& mc, uint8_t version) : interner(mc), avm1(mc, interner, version) {}
    void trace(gc::Tracer& t) const override {
        interner.trace(t);
        avm1.trace(t);
    }
    // `interner` must stay declared before `avm1`: members are constructed in declaration order,
    // and the constructor hands the interner to the runtime.
    common::AvmStringInterner interner;
    Avm1 avm1;
};

// Turns an environment into lines of text, because objects of two separate arenas cannot be
// compared by identity. First come the `_global` entries as name/attributes, then the number of
// String methods, then the String prototype's keys. Order is kept, so two lists are equal only if
// the definition order matches as well.
template <class RootT>
std::vector<std::string> global_table_of(gc::Arena<RootT>& arena, uint8_t version) {
    std::vector<std::string> out;
    arena.mutate([&](gc::Mutation& mc, RootT& root) {
        UpdateContext ctx(mc, root.interner);
        ctx.avm1 = &root.avm1;
        ctx.max_execution_duration = std::chrono::seconds(60);
        ctx.avm1_run_start = std::chrono::steady_clock::now();
        ActivationId id;
        id.name = "[Test]";
        Activation a = Activation::from_nothing(ctx, std::move(id), version);
        for (const auto& e : a.global_object()->properties.entries())
            out.push_back(e.name.to_utf8() + "/" + std::to_string(e.value.attributes));
        Object string_proto =
            obj::get_data(global(a, "String").as_object_raw(), a.str("prototype"), version)->as_object_raw();
        out.push_back("String methods " + std::to_string(a.avm1().global_env(version).string_methods.size()));
        // `true` is passed here, unlike in `key_set`, so that methods hidden from for-in are
        // listed too.
        for (AvmString k : obj::get_keys(a, string_proto, true)) out.push_back("String." + k.to_utf8());
    });
    return out;
}

TEST(GlobalEnvOneGroup, BuildsTheGroupOfItsVersionAsTheFullRuntimeDoes) {
    // One full runtime serves as the reference for all rounds, which works because
    // `global_table_of` only reads from it. The one-group runtime is built anew for each version.
    gc::Arena<Root> full{[](gc::Mutation& mc) { return mc.alloc<Root>(mc); }};
    for (uint8_t version : {4, 6, 7, 10}) {
        gc::Arena<OneGroupRoot> one{
            [version](gc::Mutation& mc) { return mc.alloc<OneGroupRoot>(mc, version); }};
        // Every version of the group finds the one environment.
        for (uint8_t same : {version, uint8_t(version >= 7 ? 9 : 5)}) {
            const std::vector<std::string> want = global_table_of(full, same);
            // Guards against two empty lists comparing equal. The 63 entries of `_global` and the
            // line with the method count already make 64.
            EXPECT_GT(want.size(), 63u);
            EXPECT_EQ(global_table_of(one, same), want) << int(version) << " then " << int(same);
        }
        const uint8_t other = version >= 7 ? 6 : 7;
        // The statement runs in a child process, so the expected abort does not end the test run,
        // and the text is matched against what the child writes to its error output.
        EXPECT_DEATH(
            one.mutate([&](gc::Mutation&, OneGroupRoot& root) { (void)root.avm1.global_env(other); }),
            "built for the other version group only");
    }
}

}  // namespace
}  // namespace vindle::avm1::testing
