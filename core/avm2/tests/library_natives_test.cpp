// Natives of the class library called as the call path calls them, with the
// library loaded: Error's stack traces by the player's settings and the
// calling movie's version, throwError's message templates, the stubs and
// helpers of the package __vindle__ and casi32 on a memory too short for one
// value.

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <limits>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/domain.hpp"
#include "core/avm2/globals/error_builder.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/error_object.hpp"
#include "core/avm2/object/script_object.hpp"
#include "core/avm2/property_access.hpp"
#include "core/avm2/tests/stand_in.hpp"
#include "core/context.hpp"
#include "core/stub.hpp"

namespace vindle::avm2 {
namespace {

namespace g = globals;

// Runs natives of the loaded class library inside a garbage-collected arena, either as direct C++
// calls with a receiver and an argument list or by script name through call_property. Each test
// hands its body to run, which loads the library on the first call for that arena and passes the
// body a new Activation. Results come back as Result values, which text turns into strings to
// compare. Tests that depend on player settings or record stubs point act.context at an
// UpdateContext on the stack and must clear the pointer before that object goes away.
class LibraryNatives : public ::testing::Test {
protected:
    LibraryNatives() : arena_([](gc::Mutation& mc) { return mc.alloc<testing::TestRoot>(mc); }) {}

    // The body runs within one mutation of the arena, so values made in it should not be kept
    // after it returns; results needed later go out as plain data. An ASSERT in the body leaves
    // only the body, and the statements after run are still executed.
    template <class F>
    void run(F&& f) {
        arena_.mutate([&](gc::Mutation& mc, testing::TestRoot& root) {
            Activation act = Activation::from_nothing(*root.avm2, mc);
            // class_class is unset until the library is loaded, so a second run on the same arena
            // skips the loading and keeps the classes and error builder already there.
            if (!root.avm2->class_class) {
                Avm2::load_player_globals(act);
                root.avm2->error_builder = &g::library_error_builder();
            }
            f(act);
        });
    }

    static ClassObject class_object(Activation& act, std::string_view name) {
        // Asks in the unnamed package at the VM_INTERNAL version, the one at which the last test
        // finds even the library's internal names.
        Namespace ns = Namespace::package(act.gc(), act.strings().intern_static(""), ApiVersion::VM_INTERNAL);
        auto value = Domain::get_defined_value(act, act.avm2().playerglobals_domain,
                                               QName(ns, act.strings().intern_static(name)));
        // A failed lookup, a value that is no object and an object that is no class all give an
        // empty ClassObject, which callers can test as false.
        if (!value || !value->is_object()) return ClassObject();
        auto co = ClassObject::from_object(value->as_object());
        return co ? *co : ClassObject();
    }

    static Value str(Activation& act, std::string_view s) {
        return Value::string(common::AvmString::new_utf8(act.gc(), s));
    }

    // Strings come out as their bare contents and other values in debug form, so the integer 1 is
    // "Integer(1)" and the string "1" is just 1. A null value and the string "null" read the same.
    static std::string text(Activation& act, const Result<Value>& r) {
        if (!r) return "error " + r.error().to_string(act);
        if (r->is_null()) return "null";
        return r->is_string() ? r->as_string().to_utf8() : r->debug_string();
    }

    gc::Arena<testing::TestRoot> arena_;
};

TEST_F(LibraryNatives, StackTracesByThePlayersSettingsAndTheCallingMoviesVersion) {
    run([&](Activation& act) {
        ClassObject error = class_object(act, "Error");
        ASSERT_TRUE(error);
        Value message[] = {str(act, "x")};
        auto e = error.construct_with_args(act, message);
        ASSERT_TRUE(e) << text(act, e);
        struct Case {
            uint8_t player_version;
            bool debug;
            uint8_t swf_version;
            bool shown;
        };
        // The rows give one rule: a trace is shown when debug is set, or when the player version
        // and the movie's SWF version are both at least 18. Player 32 with SWF 17 shows none, nor
        // does player 17 with SWF 18, but player 17 with debug on shows one even for SWF 9.
        const Case cases[] = {
            {32, false, 18, true},  {32, false, 17, false}, {18, false, 18, true},
            {17, false, 18, false}, {17, true, 9, true},    {32, true, 17, true},
        };
        for (const auto& c : cases) {
            UpdateContext ctx(act.gc(), act.strings().interner());
            ctx.player_version = c.player_version;
            ctx.debug = c.debug;
            common::SwfMovie root = common::SwfMovie::make(
                act.gc(), common::SwfMovieData::fake_with_compressed_len(c.swf_version, {}, 0));
            // The context holds a plain pointer to this local movie, so the movie has to live as
            // long as the calls made with the context.
            ctx.root_swf = &root;
            act.context = &ctx;
            auto trace = g::error::get_stack_trace(act, *e, {});
            // Made outside any method, the error has no frames to list.
            EXPECT_EQ(text(act, trace), c.shown ? "Error: x" : "null")
                << "player " << int(c.player_version) << ", debugger " << c.debug << ", SWF "
                << int(c.swf_version);
            // Whatever the settings, a receiver that is no error has no trace.
            ctx.debug = true;
            // With debug now on, the settings alone would let a trace through, so a null here can
            // come only from the receiver being a plain object.
            Value plain = Value::object(ScriptObject::new_object(act.gc(), class_object(act, "Object")));
            EXPECT_EQ(text(act, g::error::get_stack_trace(act, plain, {})), "null");
            // ctx and root end with this iteration; leaving the pointer set would have act refer
            // to a destroyed context.
            act.context = nullptr;
        }
    });
}

TEST_F(LibraryNatives, ThrowErrorFillsOneToSixFromItsArguments) {
    run([&](Activation& act) {
        ClassObject type_error = class_object(act, "TypeError");
        ClassObject range_error = class_object(act, "RangeError");
        ASSERT_TRUE(type_error && range_error);
        struct Case {
            ClassObject type;
            uint32_t index;
            std::vector<Value> rest;
            const char* want;  // the thrown error's string form
            int32_t id;
        };
        // Each row gives the class to throw, the message number, the values for its placeholders,
        // and the expected text and errorID. In the first row "a" and "b" fill the two places of
        // message 1034 in order.
        const Case cases[] = {
            {type_error,
             1034,
             {str(act, "a"), str(act, "b")},
             "TypeError: Error #1034: Type Coercion failed: cannot convert a to b.",
             1034},
            // A placeholder without an argument becomes empty; extra arguments are unused.
            {type_error,
             1034,
             {str(act, "a")},
             "TypeError: Error #1034: Type Coercion failed: cannot convert a to .",
             1034},
            {range_error,
             1125,
             {Value::integer(5), Value::number(2.5), str(act, "unused")},
             "RangeError: Error #1125: The index 5 is out of range 2.5.",
             1125},
            // No text: the number alone. The template's index is an int.
            {range_error, 999, {str(act, "a")}, "RangeError: Error #999", 999},
            {type_error, 4294967295u, {}, "TypeError: Error #-1", -1},
        };
        for (const auto& c : cases) {
            // The native takes the error class first, then the number, then the values for the
            // template. The number is passed unsigned, and 4294967295 read as a 32-bit int is -1,
            // which is what the last row expects in both text and id.
            std::vector<Value> args = {Value::object(c.type.as_object()), Value::from_u32(c.index)};
            args.insert(args.end(), c.rest.begin(), c.rest.end());
            auto r = g::error::throw_error(act, Value::undefined(), args);
            // Throwing is the success case here: the native must return an error result, and the
            // thrown script object is taken out of it.
            ASSERT_FALSE(r) << c.want;
            Value thrown = r.error().script_value();
            ASSERT_TRUE(thrown.is_object()) << c.want;
            EXPECT_TRUE(thrown.as_object().is_of_type(*c.type.inner_class_definition())) << c.want;
            Multiname to_string = Multiname::new_qname(act.avm2().namespaces.public_vm_internal(),
                                                       act.strings().intern_static("toString"));
            // The text is read through the object's own toString, as a script would get it, so
            // this covers the stored name and message as well as the number.
            EXPECT_EQ(text(act, call_property(act, thrown, to_string, {})), c.want);
            Multiname error_id = Multiname::new_qname(act.avm2().namespaces.public_vm_internal(),
                                                      act.strings().intern_static("errorID"));
            auto id = get_property(act, thrown, error_id);
            ASSERT_TRUE(id) << c.want;
            // Compared as a double, so the check does not depend on which numeric kind the
            // property holds.
            EXPECT_EQ(id->as_f64(), double(c.id)) << c.want;
        }
    });
}

TEST_F(LibraryNatives, StubsOfTheInternalPackageAreRecordedOncePerDistinctStub) {
    // Declared outside the body because the counts are checked after run has returned.
    StubCollection stubs;
    run([&](Activation& act) {
        UpdateContext ctx(act.gc(), act.strings().interner());
        ctx.stubs = &stubs;
        act.context = &ctx;
        Value socket = str(act, "flash.net.Socket");
        Value connect = str(act, "connect");
        // The third argument holds the specifics, and null means there are none. The same array is
        // passed twice below to show that a repeated stub adds nothing.
        Value method_twice[] = {socket, connect, Value::null()};
        ASSERT_TRUE(g::vindle_internal::stub_method(act, Value::undefined(), method_twice));
        ASSERT_TRUE(g::vindle_internal::stub_method(act, Value::undefined(), method_twice));
        Value with_specifics[] = {socket, connect, str(act, "with some text")};
        ASSERT_TRUE(g::vindle_internal::stub_method(act, Value::undefined(), with_specifics));
        Value property[] = {socket, str(act, "timeout")};
        ASSERT_TRUE(g::vindle_internal::stub_getter(act, Value::undefined(), property));
        ASSERT_TRUE(g::vindle_internal::stub_setter(act, Value::undefined(), property));
        Value constructor[] = {socket, Value::null()};
        ASSERT_TRUE(g::vindle_internal::stub_constructor(act, Value::undefined(), constructor));
        // Null names are accepted and recorded under the text "null" rather than raising an error.
        Value null_names[] = {Value::null(), Value::null()};
        ASSERT_TRUE(g::vindle_internal::stub_getter(act, Value::undefined(), null_names));
        act.context = nullptr;
    });
    // Seven calls leave six stubs: the plain method counts once for its two calls, then come the
    // method with specifics, the getter, the setter, the constructor and the getter with null
    // names.
    EXPECT_EQ(stubs.size(), 6u);
    EXPECT_TRUE(stubs.contains(Stub::avm2_method("flash.net.Socket", "connect")));
    EXPECT_TRUE(stubs.contains(Stub::avm2_method("flash.net.Socket", "connect", "with some text")));
    EXPECT_TRUE(stubs.contains(Stub::avm2_getter("flash.net.Socket", "timeout")));
    EXPECT_TRUE(stubs.contains(Stub::avm2_setter("flash.net.Socket", "timeout")));
    EXPECT_TRUE(stubs.contains(Stub::avm2_constructor("flash.net.Socket")));
    EXPECT_TRUE(stubs.contains(Stub::avm2_getter("null", "null")));
}

TEST_F(LibraryNatives, LogWarnJoinsItsValuesWithSpaces) {
    std::ostringstream log_text;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log_text);
    // The bare message pattern leaves out time and level, so the whole output can be compared
    // exactly.
    sink->set_pattern("%v");
    auto log = logger("vindle_core::avm2");
    // The logger is obtained by name and outlives this test, while the sink writes to a local
    // stream. It has to be taken off again before that stream is destroyed.
    log->sinks().push_back(sink);
    run([&](Activation& act) {
        Value three[] = {str(act, "a"), Value::integer(1), Value::undefined()};
        ASSERT_TRUE(g::vindle_internal::log_warn(act, Value::undefined(), three));
        // A call without values still logs one empty message, which is the second newline in the
        // expected text.
        ASSERT_TRUE(g::vindle_internal::log_warn(act, Value::undefined(), {}));
    });
    // Removes the last sink, which is the one added above as long as nothing else adds a sink in
    // between. It is reached even when an ASSERT in the body fails.
    log->sinks().pop_back();
    EXPECT_EQ(log_text.str(), "a 1 undefined\n\n");
}

TEST_F(LibraryNatives, IsDependentTellsASharedBufferFromAnOwnedOne) {
    run([&](Activation& act) {
        common::AvmString owner = common::AvmString::new_utf8(act.gc(), "a string long enough to share");
        common::AvmString part = act.strings().substring(owner, 2, 8);
        // Makes sure the substring really shares its owner's buffer; if it had been copied, the
        // first case below would have nothing to detect.
        ASSERT_TRUE(part.is_dependent());
        struct Case {
            Value s;
            bool want;
        };
        // Null is accepted and gives false instead of an error.
        const Case cases[] = {
            {Value::string(part), true}, {Value::string(owner), false}, {Value::null(), false}};
        for (const auto& c : cases) {
            Value args[] = {c.s};
            auto r = g::vindle_internal::is_dependent(act, Value::undefined(), args);
            ASSERT_TRUE(r);
            EXPECT_EQ(r->as_bool(), c.want) << c.s.debug_string();
        }
    });
}

// String's natives called by their AS3 names as a movie calls them: each
// parameter gets its argument, widened from an int for a Number parameter
// and coerced where it is of another kind, or its default when the argument
// is absent; arguments past the parameters are an error. indexOf finds one
// unit and longer needles in narrow and wide text alike.
TEST_F(LibraryNatives, StringNativesGetTheirArgumentsCoercedOrTheirDefaults) {
    run([&](Activation& act) {
        struct Case {
            const char* receiver;
            const char* method;
            std::vector<Value> args;
            const char* want;
        };
        const Value nan = Value::number(std::numeric_limits<double>::quiet_NaN());
        // Some rows traced: substr with 1.9 and 2.5 cuts both to whole numbers and takes 2 units
        // from index 1, giving "bc". A NaN length counts as 0, while an undefined start counts as
        // 0 too. substring with 4 and 1 swaps its ends and gives units 1 to 3. indexOf from 6, the
        // end of the text, still finds an empty needle there but not "a".
        const std::vector<Case> cases = {
            {"abcdef", "substr", {Value::integer(2)}, "cdef"},
            {"abcdef", "substr", {Value::integer(1), Value::integer(3)}, "bcd"},
            {"abcdef", "substr", {Value::integer(-2)}, "ef"},
            {"abcdef", "substr", {}, "abcdef"},
            {"abcdef", "substr", {Value::number(1.9), Value::number(2.5)}, "bc"},
            {"abcdef", "substr", {str(act, "1"), str(act, "2")}, "bc"},
            {"abcdef", "substr", {Value::undefined(), Value::integer(2)}, "ab"},
            {"abcdef", "substr", {Value::integer(4), nan}, ""},
            {"abcdef", "substring", {Value::integer(4), Value::integer(1)}, "bcd"},
            {"abcdef", "slice", {Value::integer(-3)}, "def"},
            {"abcdef", "charAt", {}, "a"},
            {"abcdef", "charAt", {Value::integer(5)}, "f"},
            {"abcdef", "charCodeAt", {Value::boolean(true)}, "Number(98)"},
            {"abcdef", "lastIndexOf", {str(act, "b")}, "Integer(1)"},
            {"abcdef", "indexOf", {str(act, "c")}, "Integer(2)"},
            {"abcdef", "indexOf", {str(act, "c"), Value::integer(3)}, "Integer(-1)"},
            {"abcdef", "indexOf", {str(act, "f"), Value::integer(5)}, "Integer(5)"},
            {"abcdef", "indexOf", {str(act, "a"), Value::integer(6)}, "Integer(-1)"},
            {"abcdef", "indexOf", {str(act, ""), Value::integer(6)}, "Integer(6)"},
            {"abcdef", "indexOf", {str(act, "de"), Value::number(1.5)}, "Integer(3)"},
            {"abcdef", "indexOf", {}, "Integer(-1)"},
            // The String parameter given an int looks for the int's text.
            {"x12", "indexOf", {Value::integer(1)}, "Integer(1)"},
            {"x\xe4\xb8\x96y\xe4\xb8\x96",
             "indexOf",
             {str(act, "\xe4\xb8\x96"), Value::integer(2)},
             "Integer(3)"},
            {"x\xe4\xb8\x96y", "indexOf", {str(act, "y")}, "Integer(2)"},
            {"caf\xc3\xa9!", "indexOf", {str(act, "\xc3\xa9")}, "Integer(3)"},
        };
        ASSERT_TRUE(class_object(act, "String"));
        auto call = [&](const char* receiver, const char* method, std::span<const Value> args) {
            // The AS3 namespace selects the class's own methods, not the functions of the same
            // names on String.prototype.
            Multiname name =
                Multiname::new_qname(act.avm2().namespaces.as3, act.strings().intern_static(method));
            return call_property(act, str(act, receiver), name, args);
        };
        for (const auto& c : cases)
            EXPECT_EQ(text(act, call(c.receiver, c.method, c.args)), c.want)
                << c.receiver << "." << c.method << " with " << c.args.size() << " arguments";
        // substr has two parameters, so a third argument must end the call with error 1063. Only
        // the number is searched for, which leaves the rest of the message free to change.
        Value three[] = {Value::integer(1), Value::integer(2), Value::integer(3)};
        auto extra = call("abcdef", "substr", three);
        ASSERT_FALSE(extra);
        EXPECT_NE(text(act, extra).find("1063"), std::string::npos) << text(act, extra);
    });
}

TEST_F(LibraryNatives, Casi32OnAMemoryShorterThanOneValueEndsAtItsEndOfFile) {
    run([&](Activation& act) {
        // This is a reference to the domain's real memory, so the test changes it in place and
        // puts the copy back at the end.
        std::vector<uint8_t>& memory = act.domain()->domain_memory;
        std::vector<uint8_t> kept = memory;
        // casi32 works on four bytes, and at address 0 it would need bytes 0 to 3 where only 0 and
        // 1 exist. The call must therefore fail with the script's EOFError.
        memory.assign(2, 0);
        // The arguments are the address, the value expected there and the value to store. The
        // bytes are zero and so is the expected value, so only the length check can stop the
        // store.
        Value args[] = {Value::integer(0), Value::integer(0), Value::integer(1)};
        auto r = g::memory_intrinsics::casi32(act, Value::undefined(), args);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().to_string(act), "EOFError: Error #2030: End of file was encountered.");
        memory = kept;
    });
}

TEST_F(LibraryNatives, TheInternalPackageIsSeenByTheLibraryAloneAndCasi32ByEveryone) {
    run([&](Activation& act) {
        struct Case {
            const char* package;
            const char* name;
            ApiVersion asked_at;
            bool found;
        };
        // What varies is the version the lookup is made at. Names of __vindle__ are found at
        // VM_INTERNAL but not at SWF_40 or AllVersions, while casi32 is found at AllVersions and
        // Mutex at SWF_13.
        const Case cases[] = {
            {"__vindle__", "stub_method", ApiVersion::VM_INTERNAL, true},
            {"__vindle__", "isDependent", ApiVersion::VM_INTERNAL, true},
            {"__vindle__", "stub_method", ApiVersion::SWF_40, false},
            {"__vindle__", "log_warn", ApiVersion::AllVersions, false},
            {"avm2.intrinsics.memory", "casi32", ApiVersion::AllVersions, true},
            {"flash.concurrent", "Mutex", ApiVersion::SWF_13, true},
        };
        for (const auto& c : cases) {
            Namespace ns = Namespace::package(act.gc(), act.strings().intern_static(c.package), c.asked_at);
            auto v = Domain::get_defined_value(act, act.avm2().playerglobals_domain,
                                               QName(ns, act.strings().intern_static(c.name)));
            // Only whether a value was found is compared, so a lookup that fails for any reason
            // counts as not found.
            EXPECT_EQ(v.has_value(), c.found) << c.package << "::" << c.name << " at " << int(c.asked_at);
        }
    });
}

}  // namespace
}  // namespace vindle::avm2
