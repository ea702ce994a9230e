// The error-message table, its formatter and the error values.
#include <gtest/gtest.h>

#include "core/avm2/error_messages.hpp"
#include "core/avm2/object/script_object.hpp"
#include "core/avm2/tests/avm2_test_util.hpp"

namespace vindle::avm2 {
namespace {

using testing::Avm2Test;

// Ids 1000 and 3807 both have texts, so 1036 and 1133 are gaps inside the range, and looking them
// up must give nothing. The exact count catches an entry that is added or lost anywhere else.
TEST(ErrorMessages, TableHoldsEveryTextAndNothingElse) {
    EXPECT_EQ(error_message_count(), 705u);
    for (uint32_t id : {999u, 1036u, 1133u, 3808u}) EXPECT_FALSE(raw_error_message(id)) << id;
    EXPECT_EQ(*raw_error_message(1000), "The system is out of memory.");
    EXPECT_TRUE(
        raw_error_message(3807)->starts_with("Worker.start has been disabled by the user. Learn more at "));
    // Texts are kept character for character, so the quotation mark at the end belongs to the
    // stored message.
    EXPECT_EQ(*raw_error_message(1513), "Worker has terminated.\"");
    EXPECT_EQ(*raw_error_message(3614), "The native shader compilation failed.enGL specific: %1");
    for (uint32_t id = FIRST_ERROR_ID; id <= LAST_ERROR_ID; ++id) {
        auto t = raw_error_message(id);
        if (!t) continue;
        // Limits the texts to printable ASCII. A byte from 0x80 up fails whether char is signed or
        // not: it is either negative or above the upper bound.
        for (char c : *t) ASSERT_TRUE(c >= 0x20 && c < 0x7F) << id;
    }
}

TEST(ErrorMessages, FormatterCases) {
    // The rows show that one argument may fill several places, as "4096" does in "4096x4096". In
    // the row for 1063 two arguments are given, and the place of the third is left as a bare
    // percent sign.
    struct Case {
        uint32_t id;
        std::vector<std::string> args;
        std::string want;
    };
    const Case cases[] = {
        {1006, {"value"}, "Error #1006: value is not a function."},
        {3683, {"4096"}, "Error #3683: Texture too big (max is 4096x4096)."},
        {1063, {"f()", "2"}, "Error #1063: Argument count mismatch on f(). Expected 2, got %."},
        {1112, {"3"}, "Error #1112: Argument count mismatch on class coercion.  Expected 1, got 3."},
        // Inserted text is not scanned again.
        {1065, {"%1"}, "Error #1065: Variable %1 is not defined."},
        // Empty arguments leave nothing.
        {1078, {"", ""}, "Error #1078: Illegal opcode/multiname combination: <>."},
        {1033, {""}, "Error #1033: Cpool entry  is wrong type."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_error_message_internal(c.id, *raw_error_message(c.id), c.args), c.want) << c.id;
    // Odd percent signs: "%0", "%%1", a trailing "%" and one digit only ("%12").
    std::vector<std::string> a{"A", "B"};
    // With A and B, "%0" is no placeholder and stays. "%%1" is a literal percent sign followed by
    // A, "%12" is A followed by the digit 2, and the last "%" stays as it is.
    EXPECT_EQ(format_error_message_internal(1, "x%0 %%1 %12 %", a), "Error #1: x%0 %A A2 %");
    // Places are filled by number, not in the order in which they occur.
    EXPECT_EQ(format_error_message_internal(1, "%2%1", a), "Error #1: BA");
}

TEST(ErrorMessages, BoundAtBuild) {
    EXPECT_EQ(error_message<1027>("5", "3"), "Error #1027: Method_info 5 exceeds method_count=3.");
    // Checked while compiling, so has_error_text() must remain usable in constant expressions.
    static_assert(has_error_text(1107) && !has_error_text(1036));
}

// An empty fixture that gives these tests a runtime and an activation under their own suite name.
// The ErrorMessages tests need neither.
class ErrorValues : public Avm2Test {};

TEST_F(ErrorValues, ConstructorsGiveClassIdAndText) {
    run([&](Activation& act) {
        // The check macro works on results, so each error is wrapped in a failed Result<void>
        // first. The flag given to make_error_1014 changes the class of the error, not its text.
        EXPECT_AVM2_ERROR(Result<void>(fail(make_error_1014(act, true, "a.b::C"))), VerifyError, 1014,
                          "Error #1014: Class a.b::C could not be found.");
        EXPECT_AVM2_ERROR(Result<void>(fail(make_error_1014(act, false, "C"))), ReferenceError, 1014,
                          "Error #1014: Class C could not be found.");
        EXPECT_AVM2_ERROR(Result<void>(fail(make_error_1107(act))), VerifyError, 1107,
                          "Error #1107: The ABC data is corrupt, attempt to read out of bounds.");
        EXPECT_AVM2_ERROR(Result<void>(fail(make_error_1080(act))), TypeError, 1080,
                          "Error #1080: Illegal value for namespace.");
        EXPECT_AVM2_ERROR(Result<void>(fail(make_error_1112(act, 2))), ArgumentError, 1112,
                          "Error #1112: Argument count mismatch on class coercion.  Expected 1, got 2.");
        // The generic constructor is told the id and which class to build, so it suits messages
        // without arguments.
        EXPECT_AVM2_ERROR(Result<void>(fail(make_error_no_args_runtime(act, 2030, eof_error))), EOFError,
                          2030, "Error #2030: End of file was encountered.");
    });
}

TEST_F(ErrorValues, TextAndDebugForms) {
    run([&](Activation& act) {
        // A host error is no script error: it has no error object behind it, and both of its
        // string forms are the same.
        Error host =
            Error::host("A script in this movie has taken too long to execute and has been terminated.");
        EXPECT_EQ(
            host.debug_string(),
            "HostError(\"A script in this movie has taken too long to execute and has been terminated.\")");
        EXPECT_EQ(host.to_string(act), host.debug_string());
        EXPECT_FALSE(host.is_avm_error());

        Error e = make_error_1107(act);
        // The debug form of a script error names just its kind. The full text comes from
        // to_string(), which is given the activation.
        EXPECT_EQ(e.debug_string(), "AvmError");
        EXPECT_EQ(e.to_string(act),
                  "VerifyError: Error #1107: The ABC data is corrupt, attempt to read out of bounds.");

        // A thrown string with no script frame running has no stack lines.
        Error s = Error::thrown(act, Value::string(AvmString::new_utf8(act.gc(), "abc")));
        EXPECT_EQ(s.to_string(act), "abc");
        EXPECT_EQ(s.debug_string(), "AvmError");
        // Throwing an error object keeps the object.
        Error again = Error::thrown(act, e.script_value());
        EXPECT_EQ(again.record().form, ErrorRecord::Form::ErrorObject);
    });
}

TEST(ErrorMessages, NumberForm) {
    struct Case {
        double d;
        const char* want;
    };
    // This differs from a script's own number strings, which would give "1e+21", "0" for negative
    // zero and "Infinity". Here large and small numbers are written out in full, the sign of zero
    // is kept and infinities are "inf".
    const Case cases[] = {{0.0, "0"},
                          {-0.0, "-0"},
                          {1.5, "1.5"},
                          {3.0, "3"},
                          {1e21, "1000000000000000000000"},
                          {1.25e-7, "0.000000125"},
                          {-2.5e-3, "-0.0025"},
                          {std::nan(""), "NaN"},
                          {INFINITY, "inf"},
                          {-INFINITY, "-inf"},
                          {0.1, "0.1"},
                          {123456789.125, "123456789.125"}};
    for (const auto& c : cases) EXPECT_EQ(number_form(c.d), c.want) << c.d;
}

TEST_F(ErrorValues, ConstructorsWithFixedAndFormattedArguments) {
    run([&](Activation& act) {
        auto pub = act.avm2().namespaces.public_all();
        auto disp = Namespace::package(act.gc(), act.strings().intern_static("flash.display"),
                                       ApiVersion::AllVersions);
        // A minimal class made for the test, so that messages that name a class have a qualified
        // name to show.
        auto sprite = testing::complete_class(
            act, QName(disp, AvmString(act.strings().intern_static("Sprite"))), act.avm2().object_class);
        Multiname field = Multiname::new_qname(pub, AvmString(act.strings().intern_static("x")));
        auto obj = ScriptObject::custom_object(act.gc(), sprite, Object(), sprite->vtable);
        struct Case {
            Error e;
            ErrorClass cls;
            uint32_t id;
            std::string text;
        };
        std::vector<Case> cases;
        auto add = [&](Error e, ErrorClass c, uint32_t id, std::string t) {
            cases.push_back({std::move(e), c, id, std::move(t)});
        };
        add(make_error_1006(act), ErrorClass::TypeError, 1006, "Error #1006: value is not a function.");
        // With a name the message gains the "(accessing field: x)" part, and with a null pointer
        // that part is left out. Null gives id 1009, undefined gives 1010.
        add(make_null_or_undefined_error(act, Value::null(), &field), ErrorClass::TypeError, 1009,
            "Error #1009: Cannot access a property or method of a null object reference. (accessing field: "
            "x)");
        add(make_null_or_undefined_error(act, Value::null(), nullptr), ErrorClass::TypeError, 1009,
            "Error #1009: Cannot access a property or method of a null object reference.");
        add(make_null_or_undefined_error(act, Value::undefined(), &field), ErrorClass::TypeError, 1010,
            "Error #1010: A term is undefined and has no properties. (accessing field: x)");
        // The value is shown by its type: strings in quotes, integers bare, objects as class and
        // address. The address is a fixed row of zeros, which keeps the message the same from run
        // to run. The target class is written with a dot, the object's class with "::".
        add(make_error_1034(act, Value::string(AvmString::new_utf8(act.gc(), "abc")), *sprite),
            ErrorClass::TypeError, 1034,
            "Error #1034: Type Coercion failed: cannot convert \"abc\" to flash.display.Sprite.");
        add(make_error_1034(act, Value::object(obj), *sprite), ErrorClass::TypeError, 1034,
            "Error #1034: Type Coercion failed: cannot convert flash.display::Sprite@00000000000 to "
            "flash.display.Sprite.");
        add(make_error_1034(act, Value::integer(3), *sprite), ErrorClass::TypeError, 1034,
            "Error #1034: Type Coercion failed: cannot convert 3 to flash.display.Sprite.");
        add(make_reference_error(act, ReferenceErrorKind::InvalidRead, field, *sprite),
            ErrorClass::ReferenceError, 1069,
            "Error #1069: Property x not found on flash.display.Sprite and there is no default value.");
        // The value is an integer, but the message calls it Number.
        add(make_error_1050(act, Value::integer(1)), ErrorClass::TypeError, 1050,
            "Error #1050: Cannot convert Number to primitive.");
        // This and the next three constructors pass no details, so the places in their texts come
        // out empty, as in "access to .".
        add(make_error_1051(act), ErrorClass::VerifyError, 1051,
            "Error #1051: Illegal early binding access to .");
        add(make_error_1059(act), ErrorClass::VerifyError, 1059,
            "Error #1059: ClassInfo- is referenced before definition.");
        add(make_error_1035(act), ErrorClass::VerifyError, 1035,
            "Error #1035: Illegal super expression found in method .");
        add(make_error_1078(act), ErrorClass::VerifyError, 1078,
            "Error #1078: Illegal opcode/multiname combination: <>.");
        // One more argument than were given.
        add(make_error_2001(act, 3), ErrorClass::ArgumentError, 2001,
            "Error #2001: Too few arguments were specified; got 3, 4 expected.");
        add(make_error_2005(act, "Number"), ErrorClass::ArgumentError, 2005,
            "Error #2005: Parameter 0 is of the incorrect type. Should be type Number.");
        add(make_error_2004(act, 0), ErrorClass::Error, 2004,
            format_error_message_internal(2004, *raw_error_message(2004), {}));
        // The same text as the line before with another class: kind 0 gives a plain Error, 7 a
        // TypeError. The expected text is taken from the table, so these rows test the choice of
        // class.
        add(make_error_2004(act, 7), ErrorClass::TypeError, 2004,
            format_error_message_internal(2004, *raw_error_message(2004), {}));
        add(make_error_3780(act), ErrorClass::Error, 3780,
            "Error #3780: Requested width of backbuffer is not in allowed range 32 to 16384.");
        // With an empty prefix the local name "a" is the one argument that reaches the message.
        add(make_unknown_ns_error(act, "", "a"), ErrorClass::TypeError, 1084,
            format_error_message_internal(1084, *raw_error_message(1084), std::vector<std::string>{"a"}));
        add(make_xml_error(act, XmlErrorKind::UnterminatedComment), ErrorClass::TypeError, 1094,
            "Error #1094: XML parser failure: Unterminated comment.");
        add(make_error_1125(act, 1.5, 3), ErrorClass::RangeError, 1125,
            "Error #1125: The index 1.5 is out of range 3.");
        // The errors are all built first and then checked in one loop. The expected text is
        // attached to each check, because the line number of a failure would not tell which case
        // it was.
        for (auto& c : cases) {
            auto f = testing::facts(c.e);
            ASSERT_TRUE(f);
            EXPECT_EQ(f->cls, c.cls) << c.text;
            EXPECT_EQ(f->id, c.id) << c.text;
            EXPECT_EQ(f->message, c.text);
        }
    });
}

}  // namespace
}  // namespace vindle::avm2
