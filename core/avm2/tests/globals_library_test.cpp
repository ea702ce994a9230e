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
#include "core/avm2/property_access.hpp"
#include "core/avm2/tests/stand_in.hpp"

namespace vindle::avm2 {
namespace {

#if VINDLE_GLOBALS_LIBRARY_BUILT

class GlobalsLibraryTest : public ::testing::Test {
protected:
    GlobalsLibraryTest() : arena_([](gc::Mutation& mc) { return mc.alloc<testing::TestRoot>(mc); }) {}

    // Runs `f(activation)` with the class library loaded and the engine's
    // errors made through its classes.
    template <class F>
    void run(F&& f) {
        arena_.mutate([&](gc::Mutation& mc, testing::TestRoot& root) {
            Activation act = Activation::from_nothing(*root.avm2, mc);
            if (!root.avm2->class_class) {
                Avm2::load_player_globals(act);
                root.avm2->error_builder = &globals::library_error_builder();
            }
            f(act);
        });
    }

    static ClassObject class_object(Activation& act, std::string_view package, std::string_view name) {
        Namespace ns =
            Namespace::package(act.gc(), act.strings().intern_static(package), ApiVersion::VM_INTERNAL);
        auto value = Domain::get_defined_value(act, act.avm2().playerglobals_domain,
                                               QName(ns, act.strings().intern_static(name)));
        if (!value || !value->is_object()) return ClassObject();
        auto co = ClassObject::from_object(value->as_object());
        return co ? *co : ClassObject();
    }

    static Multiname public_name(Activation& act, std::string_view name) {
        return Multiname::new_qname(act.avm2().namespaces.public_vm_internal(),
                                    common::AvmString::new_utf8(act.gc(), name));
    }

    static Value str(Activation& act, std::string_view s) {
        return Value::string(common::AvmString::new_utf8(act.gc(), s));
    }

    // "ok <debug form>", or the error's text form.
    static std::string outcome(Activation& act, const Result<Value>& r) {
        return r ? "ok " + r->debug_string() : "error " + r.error().to_string(act);
    }

    static uint32_t error_id(const Result<Value>& r) {
        if (r || r.error().record().form != ErrorRecord::Form::ErrorObject) return 0;
        auto* e = r.error().record().object.as<ErrorObjectData>();
        return e ? e->error_id() : 0;
    }

    static std::string text(const Result<Value>& r) {
        return r && r->is_string() ? r->as_string().to_utf8() : "(not a string)";
    }

    gc::Arena<testing::TestRoot> arena_;
};

TEST_F(GlobalsLibraryTest, ObjectPrototypeFunctionsAreInstalledAndHidden) {
    run([&](Activation& act) {
        ClassObject object = class_object(act, "", "Object");
        ASSERT_TRUE(object);
        Object proto = object->prototype();
        for (const char* name : {"isPrototypeOf", "hasOwnProperty", "propertyIsEnumerable",
                                 "setPropertyIsEnumerable", "toString", "toLocaleString", "valueOf"}) {
            auto f = proto.get_dynamic_property(act.strings().intern_static(name));
            ASSERT_TRUE(f && f->is_object() && f->as_object().as<FunctionObjectData>()) << name;
            EXPECT_FALSE(proto.property_is_enumerable(act.strings().intern_static(name))) << name;
        }
        EXPECT_TRUE(*proto.get_dynamic_property(act.strings().intern_static("toLocaleString")) ==
                    *proto.get_dynamic_property(act.strings().intern_static("toString")))
            << "toLocaleString is the same function as toString";

        // The prototype functions through the call path, on objects and primitives.
        Value o = Value::object(ScriptObject::new_object(act.gc(), object));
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
        for (const auto& c : cases) {
            auto r = call_property(act, c.receiver, public_name(act, c.function), c.args);
            ASSERT_TRUE(r) << c.function << ": " << outcome(act, r);
            EXPECT_EQ(r->is_string() ? r->as_string().to_utf8() : r->debug_string(), c.want) << c.function;
        }
        // Object.prototype.toString.call(3) gives the Number form.
        auto to_string = proto.get_dynamic_property(act.strings().intern_static("toString"));
        Value three[] = {Value::integer(3)};
        Multiname call = Multiname::new_qname(act.avm2().namespaces.as3, act.strings().intern_static("call"));
        EXPECT_EQ(text(call_property(act, *to_string, call, three)), "[object Number]");
    });
}

TEST_F(GlobalsLibraryTest, FunctionPrototypeIsADummyFunctionWithItsConstructor) {
    run([&](Activation& act) {
        ClassObject function = class_object(act, "", "Function");
        ASSERT_TRUE(function);
        EXPECT_TRUE(function.as_object() == act.avm2().system.function) << "_initFunctionClass recorded it";
        Object proto = function->prototype();
        ASSERT_TRUE(proto.as<FunctionObjectData>());
        auto ctor = proto.get_dynamic_property(act.strings().intern_static("constructor"));
        ASSERT_TRUE(ctor && ctor->is_object());
        EXPECT_TRUE(ctor->as_object() == function.as_object());
        EXPECT_FALSE(proto.property_is_enumerable(act.strings().intern_static("constructor")));
        for (const char* name : {"apply", "call", "toString", "toLocaleString"})
            EXPECT_FALSE(proto.property_is_enumerable(act.strings().intern_static(name))) << name;
        EXPECT_EQ(text(call_property(act, Value::object(proto), public_name(act, "toString"), {})),
                  "function Function() {}");

        // new Function() gives a callable that returns undefined; with a body
        // it is EvalError 1066.
        auto made = function.construct_with_args(act, {});
        ASSERT_TRUE(made && made->is_object()) << outcome(act, made);
        auto called = FunctionObject::call(act, made->as_object(), Value::null(), {});
        EXPECT_TRUE(called && called->is_undefined()) << outcome(act, called);
        Value body[] = {str(act, "return 1")};
        auto refused = function.construct_with_args(act, body);
        EXPECT_EQ(error_id(refused), 1066u) << outcome(act, refused);
        auto refused_call = function.call(act, body);
        EXPECT_EQ(error_id(refused_call), 1066u) << outcome(act, refused_call);
    });
}

TEST_F(GlobalsLibraryTest, ConversionsAndRefusalsThroughTheClassObjects) {
    run([&](Activation& act) {
        struct Case {
            const char* package;
            const char* name;
            bool construct;
            std::vector<Value> args;
            std::string want;  // "ok ..." debug form, or the error id as "#nnnn"
        };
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
            std::string got = r ? "ok " + r->debug_string() : "#" + std::to_string(error_id(r));
            EXPECT_EQ(got, c.want) << (c.construct ? "new " : "") << c.name << ": " << outcome(act, r);
        }
        // Object() and new Object(null) make new plain objects.
        ClassObject object = class_object(act, "", "Object");
        Value null_arg[] = {Value::null()};
        for (int i = 0; i < 2; ++i) {
            auto r = i == 0 ? object.call(act, {}) : object.construct_with_args(act, null_arg);
            ASSERT_TRUE(r && r->is_object());
            EXPECT_TRUE(r->as_object().proto() == object->prototype());
        }
    });
}

TEST_F(GlobalsLibraryTest, ErrorsMadeByScriptsAndByTheEngine) {
    run([&](Activation& act) {
        ClassObject error = class_object(act, "", "Error");
        ASSERT_TRUE(error);
        Object proto = error->prototype();
        ASSERT_TRUE(proto.as<ErrorObjectData>()) << "Error.prototype is an error object";
        EXPECT_EQ(text(get_property(act, Value::object(proto), public_name(act, "message"))), "Error");
        EXPECT_EQ(text(get_property(act, Value::object(proto), public_name(act, "name"))), "Error");

        auto to_string = [&](const Result<Value>& e) {
            if (!e) return "error " + e.error().to_string(act);
            return text(call_property(act, *e, public_name(act, "toString"), {}));
        };
        auto slot = [&](const Result<Value>& e, std::string_view name) {
            return e ? get_property(act, *e, public_name(act, name)) : Result<Value>(Value::undefined());
        };
        struct Case {
            const char* package;
            const char* name;
            std::vector<Value> args;
            const char* want;
        };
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
        EXPECT_TRUE(slot(plain, "message")->kind() == Value::Kind::Integer);
        EXPECT_EQ(slot(plain, "errorID")->as_f64(), 7.0) << "the id is converted to int";
        auto typed = class_object(act, "", "TypeError").construct_with_args(act, five);
        EXPECT_TRUE(slot(typed, "message")->is_string());
        // Called as a function, an error class constructs.
        auto called = class_object(act, "", "ReferenceError").call(act, {});
        EXPECT_EQ(to_string(called), "ReferenceError");

        // The engine's errors read as script-made ones.
        Error engine = make_error_1115(act, "Foo");
        Value thrown = engine.script_value();
        EXPECT_EQ(to_string(thrown), "TypeError: Error #1115: Foo is not a constructor.");
        EXPECT_EQ(slot(thrown, "errorID")->as_f64(), 1115.0);
        EXPECT_EQ(text(slot(thrown, "name")), "TypeError");

        Value index[] = {Value::integer(1002)};
        auto message =
            call_property(act, Value::object(error.as_object()), public_name(act, "getErrorMessage"), index);
        EXPECT_TRUE(text(message).starts_with("Error #1002: ")) << text(message);
    });
}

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
        const Case cases[] = {
            {*dict, "flash.utils::Dictionary"},
            {Value::object(dictionary.as_object()), "flash.utils::Dictionary"},
            {Value::object(class_object(act, "flash.errors", "EOFError").as_object()),
             "flash.errors::EOFError"},
            {Value::object(act.avm2().system.function), "Function"},
        };
        for (const auto& c : cases) {
            Value args[] = {c.v};
            EXPECT_EQ(text(globals::flash::utils::get_qualified_class_name(act, Value::undefined(), args)),
                      c.want);
            EXPECT_EQ(text(globals::avmplus::get_qualified_class_name(act, Value::undefined(), args)),
                      c.want);
        }
        // setPropertyIsEnumerable on a Dictionary changes nothing.
        Object d = dict->as_object();
        ASSERT_TRUE(d.set_dynamic_property(act.strings().intern_static("k"), Value::integer(1), act));
        Value hide[] = {*dict, str(act, "k"), Value::boolean(false)};
        ASSERT_TRUE(globals::object::_set_property_is_enumerable(act, Value::undefined(), hide));
        EXPECT_TRUE(d.property_is_enumerable(act.strings().intern_static("k")));
    });
}

TEST_F(GlobalsLibraryTest, FixedShapes) {
    run([&](Activation& act) {
        namespace l = layout;
        EXPECT_EQ(l::object::class_index, 0u);
        EXPECT_EQ(l::class_::class_index, 1u);
        EXPECT_EQ((std::vector<uint32_t>{l::object::disp_is_prototype_of, l::object::disp_has_own_property,
                                         l::object::disp_property_is_enumerable}),
                  (std::vector<uint32_t>{0, 1, 2}));
        EXPECT_EQ((std::vector<uint32_t>{l::error::name.id, l::error::message.id, l::error::_id.id}),
                  (std::vector<uint32_t>{1, 2, 3}));
        namespace p = l::flash::utils::proxy;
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
