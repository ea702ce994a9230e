// The natives of flash.utils and flash.crypto with the class library loaded:
// the multi-byte escapes, the superclass name, definitions by name, timer ids
// cleared by number, intervals that keep running and the random bytes.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "core/avm2/avm2.hpp"
#include "core/avm2/domain.hpp"
#include "core/avm2/globals/error_builder.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/object/byte_array_object.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/error_object.hpp"
#include "core/avm2/object/function_object.hpp"
#include "core/avm2/property_access.hpp"
#include "core/avm2/script.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/avm2/tests/stand_in.hpp"
#include "core/context.hpp"
#include "swf/avm2/write.hpp"
#include "tests/tools/abcasm/abcasm.hpp"

namespace vindle::avm2 {
namespace {

namespace u = globals::flash::utils;

// Fixture that gives each test its own arena and player. GoogleTest builds a new fixture object
// for each test, so a setting changed in one, such as the optimizer switch, does not reach the
// next, while repeated run calls inside one test do share the same player and loaded classes.
class UtilsNatives : public ::testing::Test {
protected:
    UtilsNatives() : arena_([](gc::Mutation& mc) { return mc.alloc<testing::TestRoot>(mc); }) {}

    // Enters the arena, makes an activation with no calling code behind it and hands that to f.
    // The test body has to run inside this call because the mutation handle needed for allocating
    // exists only there. A test may call it more than once, and later calls find the player as the
    // earlier ones left it.
    template <class F>
    void run(F&& f) {
        arena_.mutate([&](gc::Mutation& mc, testing::TestRoot& root) {
            Activation act = Activation::from_nothing(*root.avm2, mc);
            // An unset class_class is taken as the sign that the class library has not been loaded
            // yet. Loading therefore happens on the first run of a test only, and a second run
            // goes straight to f. The error builder is set in the same step, before a native can
            // be asked to throw one of the library's error objects.
            if (!root.avm2->class_class) {
                Avm2::load_player_globals(act);
                root.avm2->error_builder = &globals::library_error_builder();
            }
            f(act);
        });
    }

    // Looks a class up by package and name in the player globals domain, not in a movie's domain.
    // A failed lookup, a value that is not an object and an object that is not a class all come
    // back as an empty ClassObject, so callers assert on the result before they use it.
    static ClassObject class_object(Activation& act, std::string_view package, std::string_view name) {
        Namespace ns =
            Namespace::package(act.gc(), act.strings().intern_static(package), ApiVersion::VM_INTERNAL);
        auto value = Domain::get_defined_value(act, act.avm2().playerglobals_domain,
                                               QName(ns, act.strings().intern_static(name)));
        if (!value || !value->is_object()) return ClassObject();
        auto co = ClassObject::from_object(value->as_object());
        return co ? *co : ClassObject();
    }

    static Value str(Activation& act, std::string_view s) {
        return Value::string(common::AvmString::new_utf8(act.gc(), s));
    }
    // Builds a string straight from 16-bit units, for inputs that str is no good for, such as an
    // unpaired surrogate, which has no valid UTF-8 form, or a NUL in the middle of the text.
    static Value wide(Activation& act, std::vector<uint16_t> units) {
        return Value::string(common::AvmString::make(act.gc(), wstr::WString::from_buf(std::move(units))));
    }

    // Gives 0 both for a call that succeeded and for an error that does not carry an error object.
    // Comparing with a nonzero id thus also proves that the call failed and threw an object of the
    // error family.
    static uint32_t error_id(const Result<Value>& r) {
        if (r || r.error().record().form != ErrorRecord::Form::ErrorObject) return 0;
        auto* e = r.error().record().object.as<ErrorObjectData>();
        return e ? e->error_id() : 0;
    }
    // The counterpart of error_id for the thrown object's class: an empty string stands for
    // success or for an error without an object, so a check against a class name fails in those
    // cases too.
    static std::string error_class(const Result<Value>& r) {
        if (r || r.error().record().form != ErrorRecord::Form::ErrorObject) return "";
        auto cls = r.error().record().object.instance_class();
        return cls ? cls->name.to_qualified_name().to_utf8() : "";
    }
    // Turns any outcome into text so that one comparison covers it. The markers are in brackets to
    // keep them apart from real results: a null value reads "(null)", while a string made of the
    // word null reads "null", a difference the escape and superclass tests depend on.
    static std::string text(const Result<Value>& r) {
        if (!r) return "(error)";
        if (r->kind() == Value::Kind::Null) return "(null)";
        return r->is_string() ? r->as_string().to_utf8() : "(not a string)";
    }

    gc::Arena<testing::TestRoot> arena_;
};

TEST_F(UtilsNatives, EscapeMultiByte) {
    run([&](Activation& act) {
        struct Case {
            Value in;
            const char* want;
        };
        // The expected text is the UTF-8 bytes of the input, each written as a percent sign and
        // two uppercase hex digits, with letters and digits left alone. Punctuation such as "-" is
        // escaped too, giving %2D. The units D83D DE00 are joined first: 0x10000 + (0x3D << 10) +
        // 0x200 is U+1F600, whose four bytes are F0 9F 98 80. A null argument is treated as the
        // word "null".
        const Case cases[] = {
            {str(act, "a b"), "a%20b"},
            {str(act, "\xC3\xA9"), "%C3%A9"},
            {str(act, "a-b_c.d~"), "a%2Db%5Fc%2Ed%7E"},
            {str(act, "Az09"), "Az09"},
            // A NUL ends the text; an unpaired surrogate is U+FFFD's bytes.
            {wide(act, {'x', 0, 'y'}), "x"},
            {wide(act, {'q', 0xD800, 'r'}), "q%EF%BF%BDr"},
            {wide(act, {0xD83D, 0xDE00}), "%F0%9F%98%80"},
            {Value::null(), "null"},
        };
        for (const auto& c : cases) {
            Value args[] = {c.in};
            EXPECT_EQ(text(u::escape_multi_byte(act, Value::undefined(), args)), c.want) << c.want;
        }
    });
}

TEST_F(UtilsNatives, UnescapeMultiByte) {
    run([&](Activation& act) {
        struct Case {
            const char* in;
            std::u16string want;
        };
        // Two malformed cases show how much is dropped. In "%41%zz" the first escape gives "A",
        // then the second sign and the "z" after it go, which leaves the last "z". In "%4zq" the 4
        // is a valid digit, so the reader also takes the "z" before it gives up, and only "q"
        // remains. The string with the escaped NUL is given its length, 3, because a plain literal
        // would be cut off at the NUL.
        const Case cases[] = {
            {"%C3%A9", u"\u00e9"},
            {"%c3%a9", u"\u00e9"},
            {"%E9", u"\u00e9"},  // a lone byte stands for itself
            {"100%", u"100"},    // a percent sign at the end goes
            {"1%4", u"1"},       // so does a percent sign with one digit
            {"%41%zz", u"Az"},   // a bad escape loses the sign and what it read
            {"%4zq", u"q"},      // all three characters
            {"%F0%9F%98%80!", u"\U0001F600!"},
            {"%E2%82%AC%41", u"\u20acA"},           // one run, decoded at its end
            {"a%00b", std::u16string(u"a\0b", 3)},  // an escaped NUL is a character
            {"plain+text", u"plain+text"},
        };
        for (const auto& c : cases) {
            Value args[] = {str(act, c.in)};
            auto r = u::unescape_multi_byte(act, Value::undefined(), args);
            ASSERT_TRUE(r && r->is_string()) << c.in;
            wstr::WStr got = r->as_string().as_wstr();
            std::u16string units;
            // The result is compared unit by unit, not through UTF-8, so U+1F600 has to come out
            // as its two surrogate units and an embedded NUL still counts.
            for (size_t i = 0; i < got.len(); ++i) units.push_back(static_cast<char16_t>(got.unit(i)));
            EXPECT_EQ(units, c.want) << c.in;
        }
        // A NUL character ends the walk as well.
        Value nul[] = {wide(act, {'k', 0, 'l'})};
        EXPECT_EQ(text(u::unescape_multi_byte(act, Value::undefined(), nul)), "k");
    });
}

TEST_F(UtilsNatives, QualifiedSuperclassNames) {
    run([&](Activation& act) {
        ClassObject dictionary = class_object(act, "flash.utils", "Dictionary");
        ClassObject eof = class_object(act, "flash.errors", "EOFError");
        ASSERT_TRUE(dictionary && eof);
        auto dict = dictionary.construct_with_args(act, {});
        ASSERT_TRUE(dict);
        struct Case {
            Value v;
            const char* want;
        };
        // An instance and its class object give the same answer, the name of the class's
        // superclass, so a Dictionary and the Dictionary class both give "Object". Primitives
        // answer through their own class. Object has no superclass and undefined and null have no
        // class, so those three give null. EOFError shows the package form, with "::" before the
        // name.
        const Case cases[] = {
            {*dict, "Object"},
            {Value::object(dictionary.as_object()), "Object"},
            {Value::object(eof.as_object()), "flash.errors::IOError"},
            {Value::object(act.avm2().system.object), "(null)"},
            {Value::integer(5), "Object"},
            {str(act, "s"), "Object"},
            {Value::undefined(), "(null)"},
            {Value::null(), "(null)"},
        };
        for (const auto& c : cases) {
            Value args[] = {c.v};
            EXPECT_EQ(text(u::get_qualified_superclass_name(act, Value::undefined(), args)), c.want)
                << c.v.debug_string();
            // The same native is also reachable from the avmplus package, and both entries have to
            // agree on every case.
            EXPECT_EQ(text(globals::avmplus::get_qualified_superclass_name(act, Value::undefined(), args)),
                      c.want);
        }
    });
}

TEST_F(UtilsNatives, DefinitionsByName) {
    run([&](Activation& act) {
        ClassObject dictionary = class_object(act, "flash.utils", "Dictionary");
        ASSERT_TRUE(dictionary);
        // The last separator may be a dot or "::", and both spellings must give the very same
        // class object, not just an equal one.
        for (const char* name : {"flash.utils.Dictionary", "flash.utils::Dictionary"}) {
            Value args[] = {str(act, name)};
            auto r = u::get_definition_by_name(act, Value::undefined(), args);
            ASSERT_TRUE(r && r->is_object()) << name;
            EXPECT_TRUE(r->as_object() == dictionary.as_object()) << name;
        }
        // A vector type is named with its element type inside the angle brackets, so the lookup
        // has to take the name apart and apply the parameter. Asking for the qualified name of the
        // result checks the round trip back to the same text.
        Value vec[] = {str(act, "__AS3__.vec::Vector.<flash.utils::Dictionary>")};
        auto v = u::get_definition_by_name(act, Value::undefined(), vec);
        ASSERT_TRUE(v && v->is_object());
        Value name_args[] = {*v};
        EXPECT_EQ(text(u::get_qualified_class_name(act, Value::undefined(), name_args)),
                  "__AS3__.vec::Vector.<flash.utils::Dictionary>");

        // An unknown name and a null name fail in different ways: the first is a ReferenceError
        // with id 1065, the second an ArgumentError with id 1507.
        Value unknown[] = {str(act, "no.such::Thing")};
        auto missing = u::get_definition_by_name(act, Value::undefined(), unknown);
        EXPECT_EQ(error_id(missing), 1065u);
        EXPECT_EQ(error_class(missing), "ReferenceError");
        Value null_name[] = {Value::null()};
        auto null_result = u::get_definition_by_name(act, Value::undefined(), null_name);
        EXPECT_EQ(error_id(null_result), 1507u);
        EXPECT_EQ(error_class(null_result), "ArgumentError");
    });
}

// A closure runs in the domain of its scopes wherever it is called from:
// made by a movie's code, it finds by name a definition only that movie's
// domain has, called again and again (its later frames set up in place) by
// a method of its maker's script and by a method of a movie in another
// domain, whose own lookup of the name fails.
TEST_F(UtilsNatives, AClosureFindsDefinitionsInTheDomainOfItsScopesWhereverItIsCalledFrom) {
    // The namespaces and names that both assembled programs declare in the same way. The two texts
    // are built from one prefix so that they refer to the same identifiers, and only the maker
    // goes on to define onlyInTheMakersDomain.
    const std::string common =
        ".ns public package \"\"\n.ns utils package \"flash.utils\"\n.mn f qname public \"f\"\n"
        ".mn g qname public \"g\"\n.mn probe qname public \"probe\"\n"
        ".mn here qname public \"onlyInTheMakersDomain\"\n"
        ".mn getDefinitionByName qname utils \"getDefinitionByName\"\n";
    // The lookup shared by the maker's closure and the other movie's probe. Since the instructions
    // are identical, a different outcome can come only from the domain in which they run.
    const std::string read_here =
        "    findpropstrict getDefinitionByName\n    pushstring \"onlyInTheMakersDomain\"\n"
        "    callproperty getDefinitionByName 1\n    returnvalue\n";
    // g(c) calls c three times with a null receiver and joins the results
    // (the first call verifies c, the second takes the loop's first
    // in-place set-up, which finds how far such frames may go, the third the
    // short way a closure's call takes).
    const std::string call_thrice =
        ".body mg\n    getlocal_0\n    pushscope\n    getlocal_1\n    pushnull\n    call 0\n    getlocal_1\n"
        "    pushnull\n    call 0\n    add\n    getlocal_1\n    pushnull\n    call 0\n    add\n    "
        "returnvalue\n"
        ".end\n";
    // The script's initializer stores "found" in the slot here, and f returns a closure over
    // mread, created with the global object on its scope stack. The closure's body pushes no scope
    // of its own, so what it finds comes from the scopes it captured.
    const std::string maker =
        common +
        ".method sinit\n.method mf\n.method mg params=(#0)\n.method mread\n"
        ".script init=sinit\n    trait method f method=mf id=0\n    trait method g method=mg id=0\n"
        "    trait slot here id=0\n.end\n"
        ".body sinit\n    getlocal_0\n    pushscope\n    getlocal_0\n    pushstring \"found\"\n"
        "    setproperty here\n    returnvoid\n.end\n"
        ".body mf\n    getlocal_0\n    pushscope\n    newfunction mread\n    returnvalue\n.end\n" +
        call_thrice + ".body mread\n" + read_here + ".end\n";
    // This script declares g and probe but not the slot, so its probe must fail to find the name,
    // while its g can still call a closure that was made elsewhere.
    const std::string other = common +
                              ".method sinit\n.method mg params=(#0)\n.method mprobe\n"
                              ".script init=sinit\n    trait method g method=mg id=0\n"
                              "    trait method probe method=mprobe id=0\n.end\n"
                              ".body sinit\n    getlocal_0\n    pushscope\n    returnvoid\n.end\n" +
                              call_thrice + ".body mprobe\n    getlocal_0\n    pushscope\n" + read_here +
                              ".end\n";
    // The whole scenario runs with the optimizer off and then on. The switch is set before the
    // code is loaded, and each pass loads the texts again into new domains, so the second pass
    // does not reuse methods from the first.
    for (bool optimize : {false, true}) {
        run([&](Activation& act) {
            act.avm2().optimizer_enabled = optimize;
            // The globals of `text`'s entry script, loaded in a new movie domain.
            auto load = [&](Activation& in, const std::string& text) -> Object {
                auto abc = abcasm::assemble(text);
                if (!abc) return Object();
                auto bytes = swf::avm2::write::write_abc(*abc);
                auto entry = Avm2::do_abc(in, bytes, std::nullopt, 0, in.domain(), {});
                if (!entry || !*entry) return Object();
                auto globals = Script::globals(in, **entry);
                return globals ? *globals : Object();
            };
            auto call = [&](Activation& in, Object globals, const char* name, std::span<const Value> args) {
                auto mn = Multiname::new_qname(act.avm2().namespaces.public_for(act.avm2().root_api_version),
                                               common::AvmString(act.strings().intern_static(name)));
                return call_property(in, Value::object(globals), mn, args);
            };
            // Two sibling domains under the stage domain: both reach the player's classes through
            // their parent, but neither sees what the other defines. If one domain served both
            // movies, the probe at the end would succeed and the test would prove nothing.
            Activation made_in(act.avm2(), act.gc(), Domain::movie_domain(act.gc(), act.avm2().stage_domain));
            Activation called_in(act.avm2(), act.gc(),
                                 Domain::movie_domain(act.gc(), act.avm2().stage_domain));
            Object maker_globals = load(made_in, maker), other_globals = load(called_in, other);
            ASSERT_TRUE(maker_globals && other_globals);
            // The closure is made once and then passed to both versions of g, so the second g
            // receives a function that has already been called three times from its own script.
            // Three successful lookups are joined by add, giving "foundfoundfound".
            auto closure = call(made_in, maker_globals, "f", {});
            ASSERT_TRUE(closure && closure->is_object());
            EXPECT_EQ(text(call(made_in, maker_globals, "g", std::span<const Value>(&*closure, 1))),
                      "foundfoundfound")
                << "optimizer " << optimize;
            EXPECT_EQ(text(call(called_in, other_globals, "g", std::span<const Value>(&*closure, 1))),
                      "foundfoundfound")
                << "optimizer " << optimize;
            // The control for the test: the same lookup made by the other movie's own method must
            // fail with error 1065. Without it, the successes above could just mean that the name
            // is visible from everywhere.
            auto own = call(called_in, other_globals, "probe", {});
            EXPECT_EQ(error_class(own), "ReferenceError") << "optimizer " << optimize;
            EXPECT_EQ(error_id(own), 1065u) << "optimizer " << optimize;
        });
    }
}

// One `call` op calling closures of two methods in turn, each twice in a row
// (the second call takes what the op's site kept for the first): a closure
// that sets a default XML namespace of its own starts without one, and one
// that does not takes its caller's; each answers with the namespace of an
// element it parses. (A closure of its own namespace never takes the lean
// entry, which keeps the caller's.)
TEST_F(UtilsNatives, ClosuresCalledAgainStartWithTheirOwnDefaultXmlNamespaceOrTheirCallers) {
    // Body shared by both kinds of closure. The element has no prefix, so the uri of its name is
    // the default XML namespace in force when it is parsed, which makes that hidden state visible
    // as a string.
    const std::string parse =
        "    getlex XML\n    pushstring \"<a/>\"\n    construct 1\n    callproperty name 0\n"
        "    getproperty uri\n    returnvalue\n.end\n";
    // The flag 0x40 marks a method that sets a default XML namespace; mf and mown carry it and
    // minherit does not. mf sets "urn:c", puts the closures in an array as mown, mown, minherit,
    // minherit, and calls element i modulo 4 for i from 0 to 7. All eight calls go through the
    // single call instruction in the loop, and each result is followed by a comma.
    const std::string text =
        ".ns public package \"\"\n.mn f qname public \"f\"\n.mn XML qname public \"XML\"\n"
        ".mn name qname public \"name\"\n.mn uri qname public \"uri\"\n.nsset pubset (public)\n"
        ".mn index multinamel pubset\n.method sinit\n.method mf flags=0x40\n.method mown params=(#0) "
        "flags=0x40\n"
        ".method minherit params=(#0)\n.script init=sinit\n    trait method f method=mf id=0\n.end\n"
        ".body sinit\n    getlocal_0\n    pushscope\n    returnvoid\n.end\n"
        ".body mf\n    getlocal_0\n    pushscope\n    dxns \"urn:c\"\n    newfunction mown\n    newfunction "
        "mown\n"
        "    newfunction minherit\n    newfunction minherit\n    newarray 4\n    setlocal_1\n    pushstring "
        "\"\"\n"
        "    setlocal_3\n    pushbyte 0\n    setlocal_2\n    jump check\ntop:\n    label\n    getlocal_3\n"
        "    getlocal_1\n    getlocal_2\n    pushbyte 4\n    modulo\n    getproperty index\n    pushnull\n"
        "    getlocal_2\n    call 1\n    convert_s\n    add\n    pushstring \",\"\n    add\n    setlocal_3\n"
        "    inclocal_i 2\ncheck:\n    getlocal_2\n    pushbyte 8\n    iflt top\n    getlocal_3\n    "
        "returnvalue\n"
        ".end\n.body mown\n" +
        parse + ".body minherit\n" + parse;
    for (bool optimize : {false, true}) {
        run([&](Activation& act) {
            act.avm2().optimizer_enabled = optimize;
            auto abc = abcasm::assemble(text);
            ASSERT_TRUE(abc) << abc.error();
            auto bytes = swf::avm2::write::write_abc(*abc);
            Activation in(act.avm2(), act.gc(), Domain::movie_domain(act.gc(), act.avm2().stage_domain));
            auto entry = Avm2::do_abc(in, bytes, std::nullopt, 0, in.domain(), {});
            ASSERT_TRUE(entry && *entry);
            auto globals = Script::globals(in, **entry);
            ASSERT_TRUE(globals);
            auto mn = Multiname::new_qname(act.avm2().namespaces.public_for(act.avm2().root_api_version),
                                           common::AvmString(act.strings().intern_static("f")));
            // Calls 0, 1, 4 and 5 reach mown and add only a comma, while calls 2, 3, 6 and 7 reach
            // minherit and add "urn:c,". The second round shows that returning to a method after
            // the other kind has used the same call site still gives the right namespace. The
            // local string named text hides the fixture's helper, hence the explicit this.
            EXPECT_EQ(this->text(call_property(in, Value::object(*globals), mn, {})),
                      ",,urn:c,urn:c,,,urn:c,urn:c,")
                << "optimizer " << optimize;
        });
    }
}

TEST_F(UtilsNatives, GenerateRandomBytes) {
    run([&](Activation& act) {
        // Values on both sides of the accepted range of 1 to 1024, plus the largest uint, must
        // each throw a plain Error with id 2004.
        for (double bad : {0.0, 1025.0, 4294967295.0}) {
            Value args[] = {Value::number(bad)};
            auto r = globals::flash::crypto::generate_random_bytes(act, Value::undefined(), args);
            EXPECT_EQ(error_id(r), 2004u) << bad;
            EXPECT_EQ(error_class(r), "Error") << bad;
        }
        std::vector<std::vector<uint8_t>> made;
        // Both ends of the range are accepted, and 1024 is asked for twice so that two full-size
        // results can be compared. The bytes are copied out of each array, which keeps the later
        // checks independent of the objects.
        for (int32_t n : {1, 1024, 1024}) {
            Value args[] = {Value::integer(n)};
            auto r = globals::flash::crypto::generate_random_bytes(act, Value::undefined(), args);
            ASSERT_TRUE(r && r->is_object()) << n;
            auto* b = r->as_object().as<ByteArrayObjectData>();
            ASSERT_NE(b, nullptr);
            auto storage = b->storage();
            EXPECT_EQ(storage->len(), static_cast<size_t>(n));
            // The position must be 0, so that a script can read from the first byte without
            // rewinding.
            EXPECT_EQ(storage->position(), 0u);
            made.emplace_back(storage->bytes().begin(), storage->bytes().end());
        }
        // Two kilobytes from the entropy source neither repeat nor stay zero
        // (each fails by chance with probability 2^-8192).
        EXPECT_NE(made[1], made[2]);
        EXPECT_NE(made[1], std::vector<uint8_t>(1024, 0));
        // Filled past the first 256-byte piece as well.
        EXPECT_NE(std::vector<uint8_t>(made[1].begin() + 768, made[1].end()), std::vector<uint8_t>(256, 0));
    });
}

// A do-nothing body for the function object handed to the timers. Despite its name it keeps no
// count: the test counts in the callback it passes to the timers' update, which does not run this
// function.
Result<Value> counting(Activation&, Value, std::span<const Value>) { return Value::undefined(); }

TEST_F(UtilsNatives, IntervalsRepeatAndAnyIdClearsByNumber) {
    Timers timers;
    run([&](Activation& act) {
        // The timer natives reach the timer list and the start time through the activation's
        // context, so a context is attached by hand before the first of them is called.
        UpdateContext ctx(act.gc(), act.strings().interner());
        ctx.timers = &timers;
        act.context = &ctx;
        auto m = act.gc().alloc<MethodData>();
        m->is_native = true;
        m->native = counting;
        m->bound = true;
        Object f = FunctionObject::from_method(act, Method(m), ScopeChain::new_(act.domain()), std::nullopt,
                                               Object());
        Value every_50[] = {Value::object(f), Value::integer(50)};
        auto interval = u::set_interval(act, Value::undefined(), every_50);
        auto timeout = u::set_timeout(act, Value::undefined(), every_50);
        ASSERT_TRUE(interval && timeout);
        int fired = 0;
        // Four steps of 50 ms against a delay of 50 ms: the interval is due in each step and the
        // timeout only in the first, so 4 + 1 gives 5. The comma expression counts the firing and
        // then returns false. Afterwards just the interval is still registered, which is why the
        // size is 1.
        for (int i = 0; i < 4; ++i)
            timers.update(50.0, [&](TimerCallback&, int32_t) { return ++fired, false; });
        EXPECT_EQ(fired, 5) << "the interval fires every time, the timeout once";
        EXPECT_EQ(timers.size(), 1u);

        // Ids arrive as the declared uint: a Number form clears the same timer,
        // and clearTimeout clears an interval.
        Value id_number[] = {Value::number(interval->as_f64())};
        ASSERT_TRUE(u::clear_timeout(act, Value::undefined(), id_number));
        EXPECT_TRUE(timers.empty());
        auto again = u::set_interval(act, Value::undefined(), every_50);
        Value id_again[] = {*again};
        Value unknown[] = {Value::number(4294967295.0)};
        ASSERT_TRUE(u::clear_interval(act, Value::undefined(), unknown));
        EXPECT_EQ(timers.size(), 1u) << "an unknown id does nothing";
        ASSERT_TRUE(u::clear_interval(act, Value::undefined(), id_again));
        EXPECT_TRUE(timers.empty());

        // getTimer counts milliseconds from the player's start.
        ctx.player_start = std::chrono::steady_clock::now() - std::chrono::milliseconds(1500);
        auto t = u::get_timer(act, Value::undefined(), {});
        ASSERT_TRUE(t);
        EXPECT_GE(t->as_f64(), 1500.0);
        EXPECT_LT(t->as_f64(), 1500.0 + 60'000.0);
        ctx.player_start = std::chrono::steady_clock::now() + std::chrono::hours(1);
        EXPECT_EQ(u::get_timer(act, Value::undefined(), {})->as_f64(), 0.0)
            << "a start in the future gives 0";
        // The context is a local of this function while the activation belongs to run and outlives
        // it, so the pointer is cleared before the context goes out of scope.
        act.context = nullptr;
    });
}

}  // namespace
}  // namespace vindle::avm2
