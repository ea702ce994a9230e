// Namespace and QName with the class library loaded: the custom constructors,
// the call handlers, the getters and toString, as the call path uses them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/avm2/avm2.hpp"
#include "core/avm2/domain.hpp"
#include "core/avm2/e4x/names.hpp"
#include "core/avm2/globals/error_builder.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/error_object.hpp"
#include "core/avm2/object/namespace_object.hpp"
#include "core/avm2/object/qname_object.hpp"
#include "core/avm2/property_access.hpp"
#include "core/avm2/tests/stand_in.hpp"

namespace vindle::avm2 {
namespace {

namespace g = globals;

// Each test builds its objects through the class constructor, the class call or a native function,
// then reads them back through the native getters as one line of text. The tables can therefore
// compare plain strings, and an expected error sits in the same column as an expected value. gtest
// makes a new fixture for each test, so each test has its own arena and loads the library once for
// itself.
class E4XClasses : public ::testing::Test {
protected:
    E4XClasses() : arena_([](gc::Mutation& mc) { return mc.alloc<testing::TestRoot>(mc); }) {}
    template <class F>
    void run(F&& f) {
        // The Activation is local to this callback, so everything that needs it must happen inside
        // f.
        arena_.mutate([&](gc::Mutation& mc, testing::TestRoot& root) {
            Activation act = Activation::from_nothing(*root.avm2, mc);
            // An empty class_class is the sign that the library has not been loaded into this
            // player yet. A second run on the same fixture skips the block and keeps the classes
            // it has. The error builder is installed only after loading has returned.
            if (!root.avm2->class_class) {
                Avm2::load_player_globals(act);
                root.avm2->error_builder = &g::library_error_builder();
            }
            f(act);
        });
    }
    // Searches the player globals domain under the empty package name. A missing name, a value
    // that is not an object and an object that is not a class all give an empty ClassObject, so
    // callers must test the result before using it.
    static ClassObject class_object(Activation& act, std::string_view name) {
        Namespace ns = Namespace::package(act.gc(), act.strings().intern_static(""), ApiVersion::VM_INTERNAL);
        auto value = Domain::get_defined_value(act, act.avm2().playerglobals_domain,
                                               QName(ns, act.strings().intern_static(name)));
        if (!value || !value->is_object()) return ClassObject();
        auto co = ClassObject::from_object(value->as_object());
        return co ? *co : ClassObject();
    }
    static Value str(Activation& act, std::string_view s) {
        return Value::string(common::AvmString::new_utf8(act.gc(), s));
    }
    // The failure branch comes first because the value may only be read from a successful result.
    // Strings are returned without quotes, so the string "null" and the null value print alike, as
    // do "undefined" and undefined.
    static std::string text(Activation& act, const Result<Value>& r) {
        if (!r) {
            // A thrown error object prints as its id followed by its message. The message already
            // starts with its own number, which is why the tables expect "error 1098 Error #1098:
            // ...". Any other error falls through to its general text.
            const Value v = r.error().script_value();
            if (v.is_object())
                if (auto* e = v.as_object().as<ErrorObjectData>())
                    return "error " + std::to_string(e->error_id()) + " " + e->message().to_utf8();
            return "error " + r.error().to_string(act);
        }
        if (r->is_null()) return "null";
        if (r->is_undefined()) return "undefined";
        return r->is_string() ? r->as_string().to_utf8() : r->debug_string();
    }
    // "[prefix] [uri]" of a Namespace, "[uri] [localName] [toString]" of a QName.
    static std::string shown(Activation& act, const Result<Value>& r) {
        // A failed construction is turned into text here, before the result is dereferenced below.
        if (!r) return text(act, r);
        const Value v = *r;
        // The kind is decided by the data the object carries. Whatever is not a Namespace is read
        // as a QName, so only these two kinds belong here.
        if (v.is_object() && v.as_object().as<NamespaceObjectData>())
            return "[" + text(act, g::namespace_::get_prefix(act, v, {})) + "] [" +
                   text(act, g::namespace_::get_uri(act, v, {})) + "]";
        return "[" + text(act, g::q_name::get_uri(act, v, {})) + "] [" +
               text(act, g::q_name::get_local_name(act, v, {})) + "] [" +
               text(act, g::q_name::to_string(act, v, {})) + "]";
    }
    gc::Arena<testing::TestRoot> arena_;
};

TEST_F(E4XClasses, NamespaceConstructor) {
    run([&](Activation& act) {
        auto ns_class = class_object(act, "Namespace");
        auto q_class = class_object(act, "QName");
        // ASSERT returns from the lambda, so nothing below runs with an empty class object.
        ASSERT_TRUE(ns_class && q_class);
        auto make = [&](std::vector<Value> args) { return ns_class.construct_with_args(act, args); };
        // Dereferences at once, unlike make, so it may only be given arguments that construct
        // without an error.
        auto qname = [&](std::vector<Value> args) { return *q_class.construct_with_args(act, args); };
        struct Case {
            std::vector<Value> args;
            std::string_view shown;
        };
        // One argument is the uri; with two, the first is the prefix. An absent prefix shows as
        // [undefined] and an empty one as []: "u" alone gives "[undefined] [u]", while "" alone
        // gives "[] []". "1x" cannot be an XML name because it starts with a digit, so the prefix
        // becomes absent. An explicit empty uri accepts only an empty prefix, and undefined, null
        // or "x" raises 1098. Two undefined arguments pass because the uri becomes the text
        // "undefined", which is not empty.
        std::vector<Case> cases = {
            {{}, "[] []"},
            {{Value::undefined()}, "[undefined] [undefined]"},
            {{Value::null()}, "[undefined] [null]"},
            {{str(act, "")}, "[] []"},
            {{str(act, "u")}, "[undefined] [u]"},
            {{str(act, "p"), str(act, "u")}, "[p] [u]"},
            {{Value::undefined(), str(act, "u")}, "[undefined] [u]"},
            {{str(act, ""), str(act, "")}, "[] []"},
            {{str(act, "1x"), str(act, "u")}, "[undefined] [u]"},
            {{Value::undefined(), Value::undefined()}, "[undefined] [undefined]"},
            {{qname({Value::null(), str(act, "a")})}, "[] []"},
            {{qname({str(act, "u"), str(act, "a")})}, "[undefined] [u]"},
            {{qname({str(act, ""), str(act, "a")})}, "[] []"},
            {{str(act, "p"), qname({str(act, "u"), str(act, "a")})}, "[p] [u]"},
            {{Value::undefined(), str(act, "")},
             "error 1098 Error #1098: Illegal prefix undefined for no namespace."},
            {{Value::null(), str(act, "")}, "error 1098 Error #1098: Illegal prefix null for no namespace."},
            {{str(act, "x"), str(act, "")}, "error 1098 Error #1098: Illegal prefix x for no namespace."},
        };
        for (size_t i = 0; i < cases.size(); ++i)
            EXPECT_EQ(shown(act, make(cases[i].args)), cases[i].shown) << i;

        // A copy keeps the prefix, absent included, and is a new object.
        auto n = *make({str(act, "u")});
        auto copy = *make({n});
        EXPECT_EQ(shown(act, copy), "[undefined] [u]");
        EXPECT_FALSE(copy.as_object() == n.as_object());
        // A QName holding the any-namespace gives the any-namespace.
        auto any = *make({qname({Value::null(), str(act, "a")})});
        // The text form of this object is "[] []", the same as for the empty namespace, so the
        // table cannot tell the two apart and the namespace itself is asked.
        EXPECT_TRUE(any.as_object().as<NamespaceObjectData>()->ns().is_any());
        // Called as a function it constructs.
        auto called = ns_class.call(act, std::vector<Value>{str(act, "q"), str(act, "v")});
        EXPECT_EQ(shown(act, called), "[q] [v]");
    });
}

TEST_F(E4XClasses, QNameConstructorAndCallHandler) {
    run([&](Activation& act) {
        auto ns_class = class_object(act, "Namespace");
        auto q_class = class_object(act, "QName");
        ASSERT_TRUE(ns_class && q_class);
        auto make = [&](std::vector<Value> args) { return q_class.construct_with_args(act, args); };
        struct Case {
            std::vector<Value> args;
            std::string_view shown;
        };
        // A null uri means any namespace and prints as "*::", while an empty uri prints no
        // qualifier. As first argument, null gives any namespace but undefined gives the empty
        // one. A QName in first place lends only its namespace: u::x with "n" gives u::n. In
        // second place it lends only its local name: "v" with u::x gives v::x. A lone undefined
        // gives an empty name, a lone null the name "null".
        std::vector<Case> cases = {
            {{}, "[] [] []"},
            {{str(act, "*")}, "[null] [*] [*::*]"},
            {{str(act, "a")}, "[] [a] [a]"},
            {{Value::null()}, "[] [null] [null]"},
            {{Value::undefined()}, "[] [] []"},
            {{Value::null(), str(act, "n")}, "[null] [n] [*::n]"},
            {{Value::undefined(), str(act, "n")}, "[] [n] [n]"},
            {{str(act, "u"), str(act, "n")}, "[u] [n] [u::n]"},
            {{*ns_class.construct_with_args(act, std::vector<Value>{str(act, "p"), str(act, "u")}),
              str(act, "n")},
             "[u] [n] [u::n]"},
            {{*make({str(act, "u"), str(act, "x")}), str(act, "n")}, "[u] [n] [u::n]"},
            {{*make({Value::null(), str(act, "x")}), str(act, "n")}, "[null] [n] [*::n]"},
            {{str(act, "v"), *make({str(act, "u"), str(act, "x")})}, "[v] [x] [v::x]"},
            {{str(act, "v"), *make({str(act, "*")})}, "[v] [*] [v::*]"},
            {{Value::null(), Value::null()}, "[null] [null] [*::null]"},
            {{str(act, "u"), Value::undefined()}, "[u] [] [u::]"},
        };
        for (size_t i = 0; i < cases.size(); ++i)
            EXPECT_EQ(shown(act, make(cases[i].args)), cases[i].shown) << i;

        auto q = *make({str(act, "u"), str(act, "n")});
        // Calling with a single QName hands back that very object, whereas constructing from it
        // makes a new one with the same content. Two arguments always build a new object, even
        // when they spell the same name.
        auto same = q_class.call(act, std::vector<Value>{q});
        ASSERT_TRUE(same);
        EXPECT_TRUE(same->as_object() == q.as_object());
        auto copy = *make({q});
        EXPECT_FALSE(copy.as_object() == q.as_object());
        EXPECT_EQ(shown(act, copy), "[u] [n] [u::n]");
        auto fresh = q_class.call(act, std::vector<Value>{str(act, "u"), str(act, "n")});
        ASSERT_TRUE(fresh);
        EXPECT_FALSE(fresh->as_object() == q.as_object());
        // The getters answer undefined for other objects.
        EXPECT_EQ(text(act, g::q_name::get_uri(act, Value::object(ns_class.as_object()), {})), "undefined");
        // The class object serves as a receiver that is an object but carries no QName data.
        EXPECT_EQ(text(act, g::q_name::get_local_name(act, Value::object(ns_class.as_object()), {})),
                  "undefined");
    });
}

TEST_F(E4XClasses, NodeNamespacesAsScriptNamespaces) {
    run([&](Activation& act) {
        auto s = [&](std::string_view t) { return common::AvmString::new_utf8(act.gc(), t); };
        // The optional keeps an absent prefix apart from an empty one. With uri "u" the first
        // reads back as undefined and the second as "". With an empty uri both end up as an empty
        // prefix, and "x" is refused with 1098.
        struct Case {
            std::string_view uri;
            std::optional<std::string_view> prefix;
            std::string_view shown;
        } cases[] = {
            {"", std::nullopt, "[] []"},
            {"u", std::nullopt, "[undefined] [u]"},
            {"u", "", "[] [u]"},
            {"u", "p", "[p] [u]"},
            {"u", "1x", "[undefined] [u]"},
            {"", "", "[] []"},
            {"", "x", "error 1098 Error #1098: Illegal prefix x for no namespace."},
        };
        for (const auto& c : cases) {
            auto r =
                as_namespace_object(act, s(c.uri), c.prefix ? std::optional(s(*c.prefix)) : std::nullopt);
            // The object result is wrapped again as a value result so that shown can take it. The
            // error is moved out, so r must not be read after this statement.
            Result<Value> v =
                r ? Result<Value>(Value::object(*r)) : Result<Value>(fail(std::move(r.error())));
            EXPECT_EQ(shown(act, v), c.shown) << c.uri;
        }
    });
}

}  // namespace
}  // namespace vindle::avm2
