// The object model: the kind table, key conversion, the default object
// operations, property access through values with its errors, class and
// function objects, Proxy hooks, Dictionary object keys (weak ones across a
// full collection) and weak objects. Classes come from assembled ABC and
// class objects are made as start-up makes them.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/avm2/object/date_object.hpp"
#include "core/avm2/object/dictionary_object.hpp"
#include "core/avm2/object/domain_object.hpp"
#include "core/avm2/object/namespace_object.hpp"
#include "core/avm2/object/proxy_object.hpp"
#include "core/avm2/object/qname_object.hpp"
#include "core/avm2/object/stage_object.hpp"
#include "core/avm2/object/vector_object.hpp"
#include "core/avm2/tests/object_test_util.hpp"
#include "core/gc_hooks.hpp"

namespace vindle::avm2 {
namespace {

using testing::ObjectTest;

// Method indices of fixtures/objects/objects.abcasm.
enum : uint32_t {
    // The method runner looks up replaced bodies and records calls by these numbers. They are
    // positions in the fixture's method list, so adding, removing or moving a method there shifts
    // the later ones and this table has to change with it.
    BASE_M = 2,
    SEALED_M = 5,
    SEALED_G = 6,
    SEALED_W = 7,
    P_GET = 17,
    P_SET = 18,
    P_CALL = 19,
    P_HAS = 20,
    P_DEL = 21,
    P_NNI = 23,
    P_NN = 24,
    P_NV = 25,
    MY_GET = 29,
    CINIT_BASE = 1,
    SUB_M = 34,
};

// The text is read from the source tree on each call, so a test runs from any working directory as
// long as VINDLE_SOURCE_DIR still points at the sources. Each test assembles and loads its own
// classes from it.
std::string fixture() {
    return testing::read_text(std::string(VINDLE_SOURCE_DIR) +
                              "/core/avm2/tests/fixtures/objects/objects.abcasm");
}

// Comparing through display text ignores the kind of a value: the integer 1 and the string "1"
// both come out as 1. Where the kind matters, the tests compare kind() or the Value itself as
// well.
std::string text_of(const Value& v) { return v.to_display(); }

// The kinds are checked by number as well as by name, since code that stores or switches on the
// number depends on the order. The numbers run from 0 to 51, so the last row is the count less
// one, and a kind inserted in the middle moves a later row and fails here.
TEST(ObjectKinds, TableHasFiftyTwoKindsInTheirOrder) {
    EXPECT_EQ(OBJECT_KIND_COUNT, 52u);
    const std::pair<int, const char*> rows[] = {
        {0, "ScriptObject"}, {1, "FunctionObject"}, {3, "ArrayObject"},
        {13, "ClassObject"}, {14, "VectorObject"},  {19, "DictionaryObject"},
        {22, "ProxyObject"}, {23, "ErrorObject"},   {51, "CollatorObject"}};
    // The number is cast straight to the enum, so a row fails when either the enum's order or the
    // name table's order moves without the other.
    for (auto [n, name] : rows) EXPECT_EQ(kind_name(static_cast<ObjectKind>(n)), name);
    // Both answers are asked for, so a table that says yes to everything or no to everything
    // fails. The two Dictionary rows also show that the flags are kept per operation: it has its
    // own way to give a value but not to give a name.
    EXPECT_TRUE(kind_overrides(ObjectKind::ProxyObject, ObjectOps::GET | ObjectOps::ENUM));
    EXPECT_TRUE(kind_overrides(ObjectKind::DictionaryObject, ObjectOps::VALUE));
    EXPECT_FALSE(kind_overrides(ObjectKind::DictionaryObject, ObjectOps::NAME));
    EXPECT_FALSE(kind_overrides(ObjectKind::DateObject, ObjectOps::GET));
}

// A name becomes an index key only when it is the plain decimal form of a number up to 268435455,
// which is 2^28 - 1. Anything else stays a string key, so that two different names never fall on
// one entry: if "01" became index 1, it would share an entry with "1".
TEST_F(ObjectTest, KeyConversion) {
    run_objects([&](Activation& act) {
        struct Case {
            std::u16string text;
            bool index;
            uint32_t value;
        };
        // The upper rows step over each limit: 268435456 is the first number past the index range,
        // 4294967295 is the largest 32-bit value, and 4294967296 would wrap to 0 in 32 bits and so
        // be taken for the key "0" if the overflow went unnoticed.
        const Case cases[] = {
            {u"0", true, 0},          {u"42", true, 42},         {u"268435455", true, 268435455},
            {u"268435456", false, 0}, {u"4294967295", false, 0}, {u"4294967296", false, 0},
            {u"01", false, 0},        {u"-1", false, 0},         {u"1.5", false, 0},
            {u"", false, 0},          {u" 1", false, 0},         {u"1e3", false, 0},
            {u"\u0661", false, 0},  // ARABIC-INDIC DIGIT ONE: a 16-bit unit above 255
            {u"00", false, 0},
        };
        for (const auto& c : cases) {
            wstr::WString w;
            // Units are pushed one at a time so that a unit above 255 reaches the conversion
            // whole. Building the string from narrow text could not express the Arabic digit's
            // case.
            for (char16_t u : c.text) w.push(u);
            DynamicKey k = name_to_key(AvmString::make(act.gc(), std::move(w)));
            EXPECT_EQ(k.kind() == DynamicKeyKind::Index, c.index)
                << std::string(c.text.begin(), c.text.end());
            // The value column counts only for index keys; the 0 in the other rows is a filler and
            // is not compared.
            if (c.index) EXPECT_EQ(k.as_index(), c.value);
        }
    });
}

// A dynamic class takes unknown names as properties, so reads of absent names give undefined and
// deletes of them succeed. The fixture's "s" is a declared slot on the same class, which shows the
// two sorts of property side by side on one object.
TEST_F(ObjectTest, DynamicPropertiesOfPlainObjects) {
    run_objects([&](Activation& act) {
        auto classes = load_classes(act, fixture());
        Object o = construct(act, classes.at("Dyn"));
        Value ov = Value::object(o);
        // Absent: undefined.
        EXPECT_TRUE(get_property(act, ov, pub_name(act, "nothing"))->is_undefined());
        // "7" and the number 7 reach one entry; "07" is another property.
        ASSERT_TRUE(set_property(act, ov, pub_name(act, "7"), Value::integer(1)));
        // The number goes through string coercion first and comes out as "7", which the key
        // conversion then turns into the same index key that the write above used. That is why
        // o[7] and o["7"] agree without a separate lookup for numbers.
        auto seven = *Value::number(7).coerce_to_string(act);
        EXPECT_EQ(text_of(*get_property(act, ov, pub_name(act, seven))), "1");
        EXPECT_TRUE(get_property(act, ov, pub_name(act, "07"))->is_undefined());
        // 268435456 is a string key, 268435455 an index key: both read back.
        ASSERT_TRUE(set_property(act, ov, pub_name(act, "268435456"), Value::integer(2)));
        // These two names are neighbours on either side of the index limit, so one is stored under
        // an index key and the other under a string key in the same table. Reading both back shows
        // that neither write replaced the other.
        ASSERT_TRUE(set_property(act, ov, pub_name(act, "268435455"), Value::integer(3)));
        EXPECT_EQ(text_of(*get_property(act, ov, pub_name(act, "268435456"))), "2");
        EXPECT_EQ(text_of(*get_property(act, ov, pub_name(act, "268435455"))), "3");
        // Deleting an absent property answers true; a present one goes.
        EXPECT_TRUE(*delete_property(act, ov, pub_name(act, "absent")));
        // The true answer alone proves little, since deleting an absent name answers true as well;
        // the own-property test after it shows that the entry has really gone.
        EXPECT_TRUE(*delete_property(act, ov, pub_name(act, "7")));
        EXPECT_FALSE(o.has_own_property(pub_name(act, "7")));
        // A trait cannot be deleted.
        EXPECT_FALSE(*delete_property(act, ov, pub_name(act, "s")));
        // A refused delete has to leave the trait in place, not merely answer false.
        EXPECT_TRUE(o.has_own_property(pub_name(act, "s")));
        // Calling a missing method of a dynamic object: TypeError 1006.
        EXPECT_AVM2_ERROR(call_property(act, ov, pub_name(act, "nothing"), {}), TypeError, 1006,
                          "Error #1006: value is not a function.");
        // Calling a dynamic property that holds a number: 1006 too.
        ASSERT_TRUE(set_property(act, ov, pub_name(act, "n"), Value::number(5)));
        EXPECT_AVM2_ERROR(call_property(act, ov, pub_name(act, "n"), {}), TypeError, 1006,
                          "Error #1006: value is not a function.");
    });
}

// A sealed instance has no place for unknown names, so the errors a dynamic object would not give
// come out here. The error's number depends on the operation and on the sort of trait found:
// missing on write is 1056, missing on read or call is 1069, read-only is 1074, write-only is
// 1077, a method as target is 1037.
TEST_F(ObjectTest, SealedAndTraitErrors) {
    run_objects([&](Activation& act) {
        auto classes = load_classes(act, fixture());
        Value sv = Value::object(construct(act, classes.at("Sealed")));
        // The getter needs a body because its result is read back as 41 further down. The write to
        // the getter-only property must fail without running it.
        runner_.bodies[SEALED_G] = [](Activation&, Value, std::span<const Value>) -> Result<Value> {
            return Value::integer(41);
        };
        struct Case {
            const char* what;
            Result<void> r;
            ErrorClass cls;
            uint32_t id;
            const char* text;
        };
        // Reads and calls yield a value and writes yield nothing, so this drops the value and
        // keeps the error, letting all of them sit in one list of cases.
        auto err = [](auto&& r) -> Result<void> {
            if (r) return {};
            return fail(std::move(r).error());
        };
        // Each operation runs while its row is being added, not in the loop below, which only
        // looks at the stored errors. All the rows act on the same object in the order written, so
        // a row that changed the object would affect the ones after it.
        std::vector<Case> cases;
        cases.push_back({"write missing", err(set_property(act, sv, pub_name(act, "x"), Value::integer(1))),
                         ErrorClass::ReferenceError, 1056,
                         "Error #1056: Cannot create property x on Sealed."});
        cases.push_back({"read missing", err(get_property(act, sv, pub_name(act, "x"))),
                         ErrorClass::ReferenceError, 1069,
                         "Error #1069: Property x not found on Sealed and there is no default value."});
        cases.push_back({"call missing", err(call_property(act, sv, pub_name(act, "x"), {})),
                         ErrorClass::ReferenceError, 1069,
                         "Error #1069: Property x not found on Sealed and there is no default value."});
        // A const slot refuses an ordinary write but accepts initproperty, as the last check of
        // this test shows on the same name. The refusal here must therefore come from the kind of
        // write, not from the slot alone.
        cases.push_back({"write const", err(set_property(act, sv, pub_name(act, "k"), Value::integer(1))),
                         ErrorClass::ReferenceError, 1074,
                         "Error #1074: Illegal write to read-only property k on Sealed."});
        cases.push_back({"write getter-only",
                         err(set_property(act, sv, pub_name(act, "g"), Value::integer(1))),
                         ErrorClass::ReferenceError, 1074,
                         "Error #1074: Illegal write to read-only property g on Sealed."});
        // The setter-only property does exist, so the error is 1077 and not the "not found" of
        // 1069. Lookup finds the trait first and then decides whether the trait can be read.
        cases.push_back({"read setter-only", err(get_property(act, sv, pub_name(act, "w"))),
                         ErrorClass::ReferenceError, 1077,
                         "Error #1077: Illegal read of write-only property w on Sealed."});
        cases.push_back({"assign method", err(set_property(act, sv, pub_name(act, "m"), Value::integer(1))),
                         ErrorClass::ReferenceError, 1037,
                         "Error #1037: Cannot assign to a method m on Sealed."});
        // The extra right that initproperty has over setproperty covers const slots and goes no
        // further: a method stays unassignable through either.
        cases.push_back({"init method", err(init_property(act, sv, pub_name(act, "m"), Value::integer(1))),
                         ErrorClass::ReferenceError, 1037,
                         "Error #1037: Cannot assign to a method m on Sealed."});
        for (auto& c : cases) {
            SCOPED_TRACE(c.what);
            auto f = testing::facts(c.r.error());
            // The facts are the class, number and message taken out of the error object. The
            // ASSERT stops at an error that carries none, before the comparisons below would read
            // them.
            ASSERT_TRUE(f);
            EXPECT_EQ(f->cls, c.cls);
            EXPECT_EQ(f->id, c.id);
            EXPECT_EQ(f->message, c.text);
        }
        // Deleting a missing property of a sealed object answers false, no error.
        EXPECT_FALSE(*delete_property(act, sv, pub_name(act, "x")));
        // A getter runs with the object as receiver.
        EXPECT_EQ(text_of(*get_property(act, sv, pub_name(act, "g"))), "41");
        ASSERT_FALSE(runner_.calls.empty());
        // The last recorded call is the getter's, because the failed operations before it and the
        // delete run no other method after it.
        EXPECT_TRUE(runner_.calls.back().receiver == sv);
        // A setter gets the one new value.
        ASSERT_TRUE(set_property(act, sv, pub_name(act, "w"), Value::integer(9)));
        // A setter's call is recorded like any other method's, so the method number shows that the
        // write was turned into a call and not into a slot store.
        ASSERT_EQ(runner_.calls.back().method, SEALED_W);
        ASSERT_EQ(runner_.calls.back().args.size(), 1u);
        EXPECT_EQ(text_of(runner_.calls.back().args[0]), "9");
        // initproperty writes a const slot.
        ASSERT_TRUE(init_property(act, sv, pub_name(act, "k"), Value::integer(4)));
        EXPECT_EQ(text_of(*get_property(act, sv, pub_name(act, "k"))), "4");
    });
}

// The object is of a dynamic class, where an absent public name reads as undefined. The errors
// here come from the form of the name: an attribute name or a private one is never looked up or
// made as a dynamic property.
TEST_F(ObjectTest, NamesThatCannotBeDynamic) {
    run_objects([&](Activation& act) {
        auto classes = load_classes(act, fixture());
        Value ov = Value::object(construct(act, classes.at("Dyn")));
        auto pub = act.avm2().namespaces.public_all();
        auto list = act.gc().alloc<NamespaceList>(std::vector<Namespace>{pub});
        // The list holds a single namespace, yet the name is built as a namespace set and flagged
        // so. The error number follows that form and not the number of namespaces: the set gives
        // 1081 and the single namespace below gives 1069 for the same local name.
        Multiname set_attr(NamespaceSet::multiple(list), str(act, "a"),
                           MultinameFlags::ATTRIBUTE | MultinameFlags::HAS_MULTIPLE_NS);
        Multiname single_attr(NamespaceSet::single(pub), str(act, "a"),
                              MultinameFlags::ATTRIBUTE | MultinameFlags::IS_QNAME);
        EXPECT_AVM2_ERROR(get_property(act, ov, set_attr), ReferenceError, 1081,
                          "Error #1081: Property a not found on Dyn and there is no default value.");
        EXPECT_AVM2_ERROR(get_property(act, ov, single_attr), ReferenceError, 1069,
                          "Error #1069: Property a not found on Dyn and there is no default value.");
        // A private name cannot be written as a dynamic property.
        Namespace priv = Namespace::make(act.gc(), NamespaceKind::Private, act.strings().intern_static("p"));
        EXPECT_AVM2_ERROR(set_property(act, ov, Multiname::new_qname(priv, str(act, "q")), Value::integer(1)),
                          ReferenceError, 1056, "Error #1056: Cannot create property p::q on Dyn.");
        // Deleting an absent public name from a dynamic object answers true, but this name could
        // not have been a dynamic property, so the answer is false, without an error.
        EXPECT_FALSE(*delete_property(act, ov, Multiname::new_qname(priv, str(act, "q"))));
    });
}

// A primitive has no record of its own, so reads go to the prototype of its class and up that
// prototype's chain. Writes and deletes have nowhere to go and fail with the primitive's class
// named in the message.
TEST_F(ObjectTest, PrimitivesUseTheirClassPrototypes) {
    run_objects([&](Activation& act) {
        Value num = Value::number(1.5);
        Value text = Value::string(str(act, "abc"));
        // This has to come before the write to Number.prototype below, since afterwards the same
        // read finds the value and gives no error.
        EXPECT_AVM2_ERROR(get_property(act, num, pub_name(act, "foo")), ReferenceError, 1069,
                          "Error #1069: Property foo not found on Number and there is no default value.");
        // A dynamic property of Number.prototype is found; Object.prototype's too.
        auto number = *ClassObject::from_object(act.avm2().system.number);
        ASSERT_TRUE(number->prototype().set_dynamic_property(str(act, "foo"), Value::integer(3), act));
        // The property was put on Number's prototype and is read here through an integer: the
        // integer kind of a value finds its properties where a fractional number does.
        EXPECT_EQ(text_of(*get_property(act, Value::integer(2), pub_name(act, "foo"))), "3");
        auto object = *ClassObject::from_object(act.avm2().system.object);
        ASSERT_TRUE(object->prototype().set_dynamic_property(str(act, "bar"), Value::integer(4), act));
        // Nothing named "bar" is on Number's prototype, so this read passes one link further, to
        // Object's prototype.
        EXPECT_EQ(text_of(*get_property(act, num, pub_name(act, "bar"))), "4");
        EXPECT_TRUE(has_public_property(act, num, str(act, "bar")));
        EXPECT_FALSE(has_public_property(act, num, str(act, "baz")));
        EXPECT_AVM2_ERROR(set_property(act, text, pub_name(act, "x"), Value::integer(1)), ReferenceError,
                          1056, "Error #1056: Cannot create property x on String.");
        EXPECT_AVM2_ERROR(delete_property(act, text, pub_name(act, "x")), ReferenceError, 1120,
                          "Error #1120: Cannot delete property x on String.");
        // A missing method on a primitive is a TypeError 1006, unlike the ReferenceError 1069 that
        // the same call gives on an instance of a sealed class.
        EXPECT_AVM2_ERROR(call_property(act, text, pub_name(act, "x"), {}), TypeError, 1006,
                          "Error #1006: value is not a function.");
    });
}

// Reading a method as a value makes a function bound to the object. Script compares such functions
// by identity, so two reads must give the very same function, kept with the object after the first
// read.
TEST_F(ObjectTest, BoundMethodsAreCachedPerObject) {
    run_objects([&](Activation& act) {
        auto classes = load_classes(act, fixture());
        Object o = construct(act, classes.at("Sealed"));
        Value ov = Value::object(o);
        auto a = get_property(act, ov, pub_name(act, "m"));
        auto b = get_property(act, ov, pub_name(act, "m"));
        ASSERT_TRUE(a && b);
        ASSERT_EQ(a->kind(), Value::Kind::Object);
        EXPECT_EQ(a->as_object().kind(), ObjectKind::FunctionObject);
        // This equality compares object identity. A second function that merely behaved alike
        // would fail it.
        EXPECT_TRUE(*a == *b);
        // Another object, another bound method.
        Value other = Value::object(construct(act, classes.at("Sealed")));
        EXPECT_FALSE(*get_property(act, other, pub_name(act, "m")) == *a);
        // Calling the bound method runs it with the object as receiver.
        runner_.calls.clear();
        // The receiver passed in is undefined, but the recorded receiver is the object: the
        // binding made at the read wins over whatever the caller supplies.
        ASSERT_TRUE(call_value(act, *a, Value::undefined(), {}));
        ASSERT_EQ(runner_.calls.size(), 1u);
        EXPECT_EQ(runner_.calls[0].method, SEALED_M);
        EXPECT_TRUE(runner_.calls[0].receiver == ov);
        // new on a bound method: TypeError 1064.
        EXPECT_AVM2_ERROR(FunctionObject::construct(act, a->as_object(), {}), TypeError, 1064,
                          "Error #1064: Cannot call method Sealed/m() as constructor.");
        // The text holds an address that differs from run to run, so only the parts around it are
        // checked. A search with rfind from position 0 that returns 0 means "starts with".
        std::string dbg = a->as_object().debug_string();
        EXPECT_EQ(dbg.rfind("FunctionObject(FunctionObject { ptr: 0x", 0), 0u) << dbg;
        EXPECT_NE(dbg.find(", name: \"Sealed/m()\" })"), std::string::npos) << dbg;
        // Its string form names the method index.
        EXPECT_EQ(a->as_object().to_string(act).to_utf8(),
                  "[object Function-" + std::to_string(SEALED_M) + "]");
    });
}

// Whether a record may have a bound method is told by a bit of its head,
// which the call sites test before they look for one: it is set once the
// record keeps a bound method, whether the record's extras came before the
// table, after it or never, and a plain record keeps taking the reads by
// name in line with one.
TEST_F(ObjectTest, ARecordTellsItMayHaveBoundMethodsOnceItKeepsOne) {
    run_objects([&](Activation& act) {
        auto classes = load_classes(act, fixture());
        auto object_co = ClassObject::from_object(act.avm2().system.object).value();
        enum class Extras { None, Before, After };
        // A fresh object is made for each order of events, since the bit, once set, would carry
        // over and make the later orders pass without testing anything.
        for (Extras extras : {Extras::None, Extras::Before, Extras::After}) {
            SCOPED_TRACE(static_cast<int>(extras));
            Object o = construct(act, classes.at("Sealed"));
            Value ov = Value::object(o);
            // The result is dropped; the call is made for its side effect, which is to give the
            // record its extras before a bound method is kept.
            if (extras == Extras::Before) (void)o.data().values_mut();
            EXPECT_FALSE(o.data().may_have_bound_methods());
            auto a = get_property(act, ov, pub_name(act, "m"));
            ASSERT_TRUE(a);
            if (extras == Extras::After) (void)o.data().values_mut();
            EXPECT_TRUE(o.data().may_have_bound_methods());
            // The second read must find the kept function in all three orders. Growing the extras
            // after the first read may not lose what the table of bound methods already holds.
            auto b = get_property(act, ov, pub_name(act, "m"));
            ASSERT_TRUE(b);
            EXPECT_TRUE(*a == *b);
        }
        // A plain object has no methods to read, so a function taken from another object is
        // installed by hand. Only the storage is under test: which object the function is bound to
        // plays no part.
        Object plain = ScriptObject::new_object(act.gc(), object_co);
        Object sealed = construct(act, classes.at("Sealed"));
        auto m = get_property(act, Value::object(sealed), pub_name(act, "m"));
        // The layout is confirmed first, because the later check that it is still plain means
        // something only if it was so to begin with.
        ASSERT_TRUE(m && plain.data().is_plain_with_table_first());
        EXPECT_FALSE(plain.data().may_have_bound_methods());
        plain.install_bound_method(act.gc(), 3, m->as_object());
        EXPECT_TRUE(plain.data().may_have_bound_methods());
        // Keeping a bound method must not change how the record is classed. If it did, reads by
        // name would leave the in-line path described above.
        EXPECT_TRUE(plain.data().is_plain_with_table_first());
        // The number 3 is the key the function was installed under, so the lookup has to use the
        // same one. The ASSERT guards the dereference on the next line.
        ASSERT_TRUE(plain.data().bound_method(3));
        EXPECT_TRUE(Value::object(*plain.data().bound_method(3)) == *m);
    });
}

// Calling a property whose slot holds a class is a type conversion and not a construction. It
// takes exactly one argument and gives that argument back when it already is of the class, so no
// new object appears.
TEST_F(ObjectTest, CallingSlotsHoldingClassesAndNumbers) {
    run_objects([&](Activation& act) {
        auto classes = load_classes(act, fixture());
        Object o = construct(act, classes.at("Dyn"));
        Value ov = Value::object(o);
        Value base = Value::object(classes.at("Base").as_object());
        ASSERT_TRUE(set_property(act, ov, pub_name(act, "s"), base));
        // One argument: coerced to the class (a Dyn is a Base; a Sealed is not).
        const Value ok[] = {ov};
        auto r = call_property(act, ov, pub_name(act, "s"), ok);
        ASSERT_TRUE(r);
        // Identity is compared: a call that constructed a new Base would also succeed, and only
        // this check tells the two apart.
        EXPECT_TRUE(*r == ov);
        const Value bad[] = {Value::object(construct(act, classes.at("Sealed")))};
        // The expected message has a row of zeros where an address would be, so the whole text is
        // the same on every run and can be compared exactly.
        EXPECT_AVM2_ERROR(call_property(act, ov, pub_name(act, "s"), bad), TypeError, 1034,
                          "Error #1034: Type Coercion failed: cannot convert Sealed@00000000000 to Base.");
        const Value two[] = {ov, ov};
        EXPECT_AVM2_ERROR(call_property(act, ov, pub_name(act, "s"), two), ArgumentError, 1112,
                          "Error #1112: Argument count mismatch on class coercion.  Expected 1, got 2.");
        // The count is checked for too few arguments as well as too many; with none there is
        // nothing to convert, and the call is an error instead of giving null.
        EXPECT_AVM2_ERROR(call_property(act, ov, pub_name(act, "s"), {}), ArgumentError, 1112,
                          "Error #1112: Argument count mismatch on class coercion.  Expected 1, got 0.");
        // The same slot now holds a number. What the call does is decided by the slot's present
        // value, so nothing learned from the earlier calls may be reused.
        ASSERT_TRUE(set_property(act, ov, pub_name(act, "s"), Value::number(3)));
        EXPECT_AVM2_ERROR(call_property(act, ov, pub_name(act, "s"), {}), TypeError, 1006,
                          "Error #1006: value is not a function.");
    });
}

// Enumeration is driven by a cursor: the caller passes 0 to start, gets the next cursor back and
// stops when it is 0 again. Names and values are then asked for by that cursor, so valid cursors
// start at 1.
TEST_F(ObjectTest, EnumerationFollowsSlotOrderAndFlags) {
    run_objects([&](Activation& act) {
        auto classes = load_classes(act, fixture());
        Object o = construct(act, classes.at("Dyn"));
        // The names are written out of order on purpose of the check below: the walk gives 0, 1,
        // 2, 3, which follows the places in the table and not the order of the writes.
        for (const char* n : {"3", "1", "0", "2"})
            ASSERT_TRUE(set_property(act, Value::object(o), pub_name(act, n), Value::string(str(act, n))));
        auto walk = [&](Object obj) {
            std::vector<std::string> names, values;
            uint32_t c = 0;
            // The cursor returned is passed back in unchanged. It belongs to the object and is not
            // a running count, so it should not be worked out by adding one.
            while ((c = *obj.get_next_enumerant(c, act)) != 0) {
                Value n = *obj.get_enumerant_name(c, act);
                EXPECT_EQ(n.kind(), Value::Kind::Number);  // index keys are named by Numbers
                names.push_back(text_of(n));
                values.push_back(text_of(*obj.get_enumerant_value(c, act)));
            }
            return std::pair(names, values);
        };
        auto [names, values] = walk(o);
        EXPECT_EQ(names, (std::vector<std::string>{"0", "1", "2", "3"}));
        // Each value was written as the string form of its own name, so equal lists mean that a
        // cursor gives the name and the value of one and the same entry.
        EXPECT_EQ(values, names);
        // A cleared flag hides the entry; writing it again keeps it hidden.
        o.set_local_property_is_enumerable(act.gc(), str(act, "2"), false);
        // The value changes to 7 but the entry stays, and the hidden mark is kept with the entry.
        // That is how a property hidden from for-in stays hidden when script assigns to it.
        ASSERT_TRUE(set_property(act, Value::object(o), pub_name(act, "2"), Value::integer(7)));
        EXPECT_FALSE(o.property_is_enumerable(str(act, "2")));
        EXPECT_EQ(walk(o).first, (std::vector<std::string>{"0", "1", "3"}));
        // Clearing a name that is not there has no lasting effect.
        o.set_local_property_is_enumerable(act.gc(), str(act, "later"), false);
        ASSERT_TRUE(set_property(act, Value::object(o), pub_name(act, "later"), Value::integer(1)));
        // Clearing the flag of an absent name makes no entry and leaves no mark behind, so the
        // property written afterwards starts out enumerable like any other.
        EXPECT_TRUE(o.property_is_enumerable(str(act, "later")));
        // Cursors that name nothing.
        EXPECT_TRUE(o.get_enumerant_name(0, act)->is_null());
        EXPECT_TRUE(o.get_enumerant_name(1000, act)->is_null());
        // A cursor past the end of the table ends the walk instead of reading outside it.
        EXPECT_EQ(*o.get_next_enumerant(1000, act), 0u);
    });
}

// Each class object owns a prototype, linked to the prototype of its superclass, and instances
// link to it in turn. The checks follow that chain from both ends, then test types, string forms
// and the way back from a bare pointer.
TEST_F(ObjectTest, ClassObjectsAndPrototypes) {
    run_objects([&](Activation& act) {
        auto classes = load_classes(act, fixture());
        ClassObject base = classes.at("Base"), dyn = classes.at("Dyn");
        Object proto = dyn->prototype();
        // "constructor" is there and not enumerable; the link is Base's prototype.
        auto ctor = proto.get_dynamic_property(str(act, "constructor"));
        ASSERT_TRUE(ctor);
        EXPECT_TRUE(*ctor == Value::object(dyn.as_object()));
        EXPECT_FALSE(proto.property_is_enumerable(str(act, "constructor")));
        // "constructor" is the only entry on a new prototype and is hidden, so the walk ends at
        // once. Were it enumerable, for-in over any instance would list it.
        EXPECT_EQ(*proto.get_next_enumerant(0, act), 0u);
        // This is the link that makes inheritance through prototypes work: the value put on Base's
        // prototype below is found from a Dyn instance over it.
        EXPECT_TRUE(proto.proto() == base->prototype());
        // Class objects inherit from Class.prototype.
        EXPECT_TRUE(dyn.as_object().proto() ==
                    ClassObject::from_object(act.avm2().system.class_)->operator->()->prototype());
        // Instances find what prototypes hold.
        ASSERT_TRUE(base->prototype().set_dynamic_property(str(act, "shared"), Value::integer(8), act));
        Object o = construct(act, dyn);
        EXPECT_EQ(text_of(*get_property(act, Value::object(o), pub_name(act, "shared"))), "8");
        // is: the class, a superclass, an interface of a superclass; not an unrelated class.
        EXPECT_TRUE(o.is_of_type(*dyn.inner_class_definition()));
        EXPECT_TRUE(o.is_of_type(*base.inner_class_definition()));
        // The interface is declared on Base, not on Dyn, so the type test has to climb to the
        // superclass and look at its interfaces too.
        gc::Gc<ClassData> ithing = base.inner_class_definition()->declared_interfaces.at(0);
        EXPECT_TRUE(o.is_of_type(*ithing));
        EXPECT_FALSE(o.is_of_type(*classes.at("Sealed").inner_class_definition()));
        // String forms.
        EXPECT_EQ(o.to_string(act).to_utf8(), "[object Dyn]");
        EXPECT_EQ(dyn.as_object().to_string(act).to_utf8(), "[class Dyn]");
        EXPECT_EQ(text_of(Value::object(o)), "[object Dyn]");
        // Debug forms.
        std::string d = o.debug_string();
        EXPECT_EQ(d.rfind("ScriptObject(ScriptObject { name: \"Dyn\", ptr: 0x", 0), 0u) << d;
        std::string cd = dyn.as_object().debug_string();
        EXPECT_EQ(cd.rfind("ClassObject(ClassObject { name: \"Dyn\", ptr: 0x", 0), 0u) << cd;
        // The class keeps its class objects.
        EXPECT_TRUE(dyn.inner_class_definition()->class_objects.back() == dyn.as_object());
        // An object of a kind turns back from the bare GC pointer the display tree keeps.
        EXPECT_TRUE(Object::from_gc_object(o.gc_object()) == o);
        // Class data is a collected object as well, but not one of the script object kinds, so
        // turning it back gives an empty Object instead of one with a wrong type.
        EXPECT_FALSE(Object::from_gc_object(gc::Gc<gc::Object>(base.inner_class_definition())));
    });
}

// A class's behaviour on construction and on being called is set by handlers on its class data.
// They are replaced here after loading, and each takes effect on the next construction or call.
TEST_F(ObjectTest, AbstractClassesAndCallHandlers) {
    run_objects([&](Activation& act) {
        auto classes = load_classes(act, fixture());
        ClassObject gfx = classes.at("Graphics");
        gfx.inner_class_definition()->allocator = abstract_class_allocator;
        // The refusal comes from the allocator, which runs in place of making an object. The
        // message names the class object with a dollar sign, "Graphics$", and not the instance
        // type.
        EXPECT_AVM2_ERROR(gfx.construct_with_args(act, {}), ArgumentError, 2012,
                          "Error #2012: Graphics$ class cannot be instantiated.");
        // A class called as a function constructs when its call handler is the construct handler.
        ClassObject dyn = classes.at("Dyn");
        dyn.inner_class_definition()->call_handler = construct_call_handler;
        auto r = dyn.call(act, {});
        ASSERT_TRUE(r);
        ASSERT_EQ(r->kind(), Value::Kind::Object);
        EXPECT_TRUE(r->as_object().instance_class() == dyn.inner_class_definition());
        // An initializer that throws stops the construction.
        runner_.bodies[8] = [](Activation& a, Value, std::span<const Value>) -> Result<Value> {
            // The runner finds this body under method number 8, the initializer that runs when a
            // Dyn is constructed. Its error must reach the caller unchanged, not as a half-built
            // object.
            return fail(make_error_1006(a));
        };
        EXPECT_AVM2_ERROR(dyn.construct_with_args(act, {}), TypeError, 1006,
                          "Error #1006: value is not a function.");
    });
}

// A record, a function object or a string is freed without its destructor
// while it holds nothing outside the arena (an activation, a closure, a string
// in its own cell); each way it comes to hold such memory (extras, a table that
// may outgrow its room, slots of its own, a buffer taken from a text) makes the
// destructor run again, so that the memory goes with it. A kind with its own
// fields always runs it.
TEST_F(ObjectTest, ARecordRunsItsDestructorOnceItHoldsMemoryOutsideTheArena) {
    // The flag in the collector's header means "do not run the destructor", so a cleared bit is
    // what says that it runs. The flag is read directly because skipping a needed destructor shows
    // as nothing but lost memory.
    auto runs_destructor = [](const gc::Object* o) {
        return (gc::detail::header_of(o)->flags & gc::detail::FLAG_NO_DESTROY) == 0;
    };
    run_objects([&](Activation& act) {
        gc::Mutation& mc = act.gc();
        auto classes = load_classes(act, fixture());
        auto object_co = ClassObject::from_object(act.avm2().system.object).value();

        Object sealed = construct(act, classes.at("Sealed"));
        ASSERT_TRUE(sealed.as<ScriptObjectData>());
        // Merely having slots is not enough to need the destructor. The instance starts with
        // everything in its own cell and changes only when its extras are made just below.
        EXPECT_FALSE(runs_destructor(sealed.ptr().get()));
        (void)sealed.data().values_mut();  // its table, outside its cell
        EXPECT_TRUE(runs_destructor(sealed.ptr().get()));

        // A plain record's table is in its cell: a change through `values_mut`
        // may give it storage of its own; `values_changed` tells after one.
        Object plain = ScriptObject::new_object(mc, object_co);
        EXPECT_FALSE(runs_destructor(plain.ptr().get()));
        (void)plain.data().values_mut();
        EXPECT_TRUE(runs_destructor(plain.ptr().get()));
        // The room for entries is set aside in the object's cell when it is made, so a literal
        // with few keys needs no storage outside it.
        Object literal = ScriptObject::new_object_with_room(mc, object_co, PropertyMap::ROOM_MAX);
        for (int i = 0; i < 6; ++i) {
            const std::string key = "k" + std::to_string(i);
            // This access does not by itself make the destructor run, unlike values_mut above. The
            // record learns of any growth from values_changed, which therefore has to follow each
            // change; without it the sixth key's outside table would be freed with no destructor.
            ASSERT_TRUE(literal.data().values_to_change().insert(
                name_to_key(common::AvmString::new_utf8(mc, key)), Value::integer(i)));
            literal.data().values_changed();
            // Five keys fit in the room's 8 slots; the sixth makes 16.
            EXPECT_EQ(runs_destructor(literal.ptr().get()), i == 5) << key;
        }

        auto m = testing::native_method(mc, [](Activation&, Value, std::span<const Value>) -> Result<Value> {
            return Value::undefined();
        });
        // With this flag the method counts as belonging to no class, as is right for a closure.
        m->bound = true;
        Object f = FunctionObject::closure(act, m, ScopeChain::new_(act.domain()));
        EXPECT_FALSE(runs_destructor(f.ptr().get()));
        // The prototype of a function is made when first asked for. Until then the function holds
        // nothing outside its cell; this first read is what makes the destructor necessary.
        ASSERT_TRUE(f.as<FunctionObjectData>()->prototype(act));
        EXPECT_TRUE(runs_destructor(f.ptr().get()));

        // A view does not own its characters, so they are copied into the string's cell. The
        // WString below owns a buffer, which the new string takes over and must release at its
        // end.
        common::AvmString in_cell = common::AvmString::make(mc, wstr::WStr("in its cell"));
        EXPECT_FALSE(runs_destructor(in_cell.repr().get()));
        common::AvmString taken =
            common::AvmString::make(mc, wstr::WString::from_wstr(wstr::WStr("a buffer of its own")));
        EXPECT_TRUE(runs_destructor(taken.repr().get()));

        auto date = date_allocator(act, classes.at("Dyn"));
        ASSERT_TRUE(date);
        EXPECT_TRUE(runs_destructor(date->ptr().get()));
    });
}

// A function's prototype is the same whichever use comes first: a read, a
// construction, an assignment of an object or of nothing; each function has
// its own, and one assigned before any read is never replaced.
TEST_F(ObjectTest, AFunctionsPrototypeIsTheSameWhicheverUseComesFirst) {
    run_objects([&](Activation& act) {
        gc::Mutation& mc = act.gc();
        auto m = testing::native_method(mc, [](Activation&, Value, std::span<const Value>) -> Result<Value> {
            return Value::undefined();
        });
        // A closure is associated with no class; the same method serves all four cases, while each
        // case makes a function object of its own from it.
        m->bound = true;
        auto constructor = str(act, "constructor");
        Object object_proto = ClassObject::from_object(act.avm2().system.object).value()->prototype();
        auto object_co = ClassObject::from_object(act.avm2().system.object).value();
        enum class First { Read, Construct, AssignObject, AssignNothing };
        const std::pair<First, const char*> cases[] = {{First::Read, "read"},
                                                       {First::Construct, "construct"},
                                                       {First::AssignObject, "assign an object"},
                                                       {First::AssignNothing, "assign nothing"}};
        // This carries the prototype from the reading case over to the constructing case, to show
        // that two functions of one method do not share a prototype. It starts empty, so the
        // comparison in the first case holds trivially.
        Object earlier;
        for (const auto& [first, what] : cases) {
            Object f =
                FunctionObject::from_method(act, m, ScopeChain::new_(act.domain()), std::nullopt, Object());
            auto* fd = f.as<FunctionObjectData>();
            ASSERT_TRUE(fd) << what;
            Object assigned = ScriptObject::new_object(mc, object_co);
            Object made;
            switch (first) {
                // Nothing is done here because the read that follows the switch is itself the
                // first use.
                case First::Read: break;
                case First::Construct: made = FunctionObject::construct(act, f, {})->as_object(); break;
                case First::AssignObject: fd->set_prototype(mc, assigned); break;
                case First::AssignNothing: fd->set_prototype(mc, Object()); break;
            }
            // For the constructing case this is the first read after an object was already made,
            // so it must give the prototype that object was linked to. For the reading case it is
            // what makes the prototype.
            Object p = fd->prototype(act);
            EXPECT_TRUE(fd->prototype(act) == p) << what;
            // Only the constructing case has an object already. The other three construct now,
            // after the prototype was read, which gives the opposite order of the same two uses.
            if (!made) made = FunctionObject::construct(act, f, {})->as_object();
            // An empty prototype reads as nothing until a construction fills
            // it with Object's.
            Object after = fd->prototype(act);
            EXPECT_TRUE(made.proto() == after) << what;
            switch (first) {
                case First::AssignObject:
                    EXPECT_TRUE(p == assigned && after == p) << what;
                    // The "constructor" entry goes on a prototype the function makes for itself.
                    // An object assigned by script is used as it is and gets nothing added.
                    EXPECT_FALSE(p.get_dynamic_property(constructor)) << what;
                    break;
                case First::AssignNothing:
                    // The two reads differ in this case alone: p is empty because nothing was
                    // assigned, and the construction between the reads filled in Object's
                    // prototype, so after is that one.
                    EXPECT_FALSE(p) << what;
                    EXPECT_TRUE(after == object_proto) << what;
                    break;
                default:
                    ASSERT_TRUE(p) << what;
                    EXPECT_FALSE(p == object_proto) << what;
                    // A prototype made by default is an ordinary object under Object's prototype,
                    // not Object's prototype itself. Using the shared one would put each
                    // function's properties on every object.
                    EXPECT_TRUE(p.proto() == object_proto) << what;
                    EXPECT_TRUE(*p.get_dynamic_property(constructor) == Value::object(f)) << what;
                    EXPECT_EQ(*p.get_next_enumerant(0, act), 0u) << what;
                    EXPECT_TRUE(after == p) << what;
                    EXPECT_FALSE(p == earlier) << what;
                    earlier = p;
            }
        }
    });
}

// Constructing from a function makes an object linked to the function's prototype, runs the
// function on it, and keeps the new object unless the function returns one of its own. Here the
// body returns 5, which is not an object.
TEST_F(ObjectTest, FunctionObjectsConstruct) {
    run_objects([&](Activation& act) {
        gc::Mutation& mc = act.gc();
        auto m = testing::native_method(mc, [](Activation&, Value, std::span<const Value>) -> Result<Value> {
            return Value::integer(5);
        });
        m->bound = true;  // a closure: associated with no class
        Object f =
            FunctionObject::from_method(act, m, ScopeChain::new_(act.domain()), std::nullopt, Object());
        auto* fd = f.as<FunctionObjectData>();
        ASSERT_TRUE(fd);
        // f.prototype.constructor is f and hidden from for-in.
        Object proto = fd->prototype(act);
        EXPECT_TRUE(*proto.get_dynamic_property(str(act, "constructor")) == Value::object(f));
        EXPECT_EQ(*proto.get_next_enumerant(0, act), 0u);
        // Returning a number gives the fresh object, linked to f.prototype.
        auto made = FunctionObject::construct(act, f, {});
        ASSERT_TRUE(made);
        EXPECT_TRUE(made->as_object().proto() == proto);
        // An empty prototype is refilled with Object's prototype.
        fd->set_prototype(mc, Object());
        made = FunctionObject::construct(act, f, {});
        Object object_proto = ClassObject::from_object(act.avm2().system.object).value()->prototype();
        EXPECT_TRUE(made->as_object().proto() == object_proto);
        // The refill is stored in the function and not just used for the one object, so later
        // reads and constructions agree with it.
        EXPECT_TRUE(fd->prototype(act) == object_proto);
        // Two functions of one method differ.
        Object g =
            FunctionObject::from_method(act, m, ScopeChain::new_(act.domain()), std::nullopt, Object());
        EXPECT_FALSE(f == g);
        // The two functions are different objects, but their string form is made from the method,
        // which they share. The string form cannot be used to tell functions apart.
        EXPECT_EQ(f.to_string(act).to_utf8(), g.to_string(act).to_utf8());
    });
}

// What a function object holds lives as long as it: the values of its scope
// chain (each with its own `with` flag), its bound receiver, and the bound
// method an object keeps for its next read; a closure has no receiver.
TEST_F(ObjectTest, FunctionObjectsKeepScopesReceiversAndBoundMethodsAcrossACollection) {
    // Roots keep an object alive between runs, while the weak handles only watch. Whatever is
    // still reachable through a weak handle after the collection was therefore kept by one of the
    // three roots.
    std::optional<gc::DynamicRoot<ObjectBase>> sealed, closure, bound;
    WeakObject weak_method, weak_inner, weak_outer, weak_receiver;
    run_objects([&](Activation& act) {
        gc::Mutation& mc = act.gc();
        auto classes = load_classes(act, fixture());
        Object o = construct(act, classes.at("Sealed"));
        auto m = get_property(act, Value::object(o), pub_name(act, "m"));
        ASSERT_TRUE(m && m->is_object());
        weak_method = WeakObject(m->as_object());
        auto object_co = ClassObject::from_object(act.avm2().system.object).value();
        Object outer = ScriptObject::new_object(mc, object_co),
               inner = ScriptObject::new_object(mc, object_co),
               receiver = ScriptObject::new_object(mc, object_co);
        weak_outer = WeakObject(outer);
        weak_inner = WeakObject(inner);
        weak_receiver = WeakObject(receiver);
        // The two entries have opposite `with` flags, so flags that were swapped, dropped or
        // shared between entries show up.
        const Scope outer_scope{Value::object(outer), false}, inner_scope{Value::object(inner), true};
        const ScopeChain one = ScopeChain::chain(mc, ScopeChain::new_(act.domain()), {&outer_scope, 1});
        // The longer chain adds to the shorter one, and the shorter is used on its own below.
        // Extending must leave it at one entry, which the check on the bound function's scope
        // confirms.
        const ScopeChain two = ScopeChain::chain(mc, one, {&inner_scope, 1});
        auto method = testing::native_method(
            mc,
            [](Activation&, Value, std::span<const Value>) -> Result<Value> { return Value::undefined(); });
        method->bound = true;
        Object f = FunctionObject::from_method(act, method, two, std::nullopt, Object());
        // The receiver is reachable from this function alone, so its survival shows that the
        // collector follows the receiver as well as the scope chain.
        Object g = FunctionObject::from_method(act, method, one, Value::object(receiver), Object());
        sealed = mc.stash(o.ptr());
        closure = mc.stash(f.ptr());
        bound = mc.stash(g.ptr());
    });
    // The collection runs between two runs, when no local handle of the first is left, so only the
    // three roots count.
    arena_.collect_all();
    run_objects([&](Activation& act) {
        Object o(act.gc().fetch(*sealed)), f(act.gc().fetch(*closure)), g(act.gc().fetch(*bound));
        auto method = weak_method.upgrade(act.gc());
        ASSERT_TRUE(method) << "the bound method an object keeps was collected";
        // The weak handle shows the function survived; this read shows that the object still uses
        // it. A kept function beside a newly made one would break the identity that script can
        // see.
        EXPECT_TRUE(*get_property(act, Value::object(o), pub_name(act, "m")) == Value::object(*method));
        auto outer = weak_outer.upgrade(act.gc()), inner = weak_inner.upgrade(act.gc()),
             receiver = weak_receiver.upgrade(act.gc());
        ASSERT_TRUE(outer && inner && receiver) << "a function object lost what it holds";
        const auto* fd = f.as<FunctionObjectData>();
        const auto* gd = g.as<FunctionObjectData>();
        ASSERT_TRUE(fd && gd);
        ASSERT_EQ(fd->scope().len(), 2u);
        EXPECT_TRUE(fd->scope().at(0).value == Value::object(*outer));
        EXPECT_FALSE(fd->scope().at(0).with);
        EXPECT_TRUE(fd->scope().at(1).value == Value::object(*inner));
        EXPECT_TRUE(fd->scope().at(1).with);
        EXPECT_TRUE(fd->scope().value_at(1) == Value::object(*inner));
        EXPECT_EQ(fd->bound_receiver(), nullptr);
        // The pointer is tested before it is read: a function with no receiver gives null here, as
        // the check on the closure shows, and that is not the same as a receiver whose value is
        // null.
        ASSERT_NE(gd->bound_receiver(), nullptr);
        EXPECT_TRUE(*gd->bound_receiver() == Value::object(*receiver));
        ASSERT_EQ(gd->scope().len(), 1u);
        EXPECT_TRUE(gd->scope().at(0).value == Value::object(*outer));
    });
}

// A closure keeps its maker's local scopes in its own cell, and a closure
// made inside it chains on those. Closures two deep over a list, the inner
// one with no entries of its own and a bound method on the same chain, are
// all that is kept across a collection: every entry keeps its value, its
// place and its `with` flag, whether its owner holds object records only or
// values (an integer among them), past the flags the count's word holds and
// past a word more; the chain still gives its domain; and every object
// entry lives on.
TEST_F(ObjectTest, ClosuresKeepTheirOwnScopeEntriesAcrossACollection) {
    // Positions are counted along the whole chain, from the list's entries through the first
    // closure's own to the second's. For {1, 3, 2} the list has position 0, the first closure 1 to
    // 3 and the second 4 and 5.
    struct Case {
        size_t outer, first, second;  // the list's entries, then each closure's own
        bool ints_in_first, ints_in_second;
        // With a phase of 0 the integer is the first own entry, with 1 the second. For two own
        // entries, phase 0 gives integer then object, and phase 1 gives object then integer, so
        // both kinds get to lead.
        size_t int_phase = 1;  // with ints, own entry i is one when i % 3 is this
    };
    const Case cases[] = {
        {0, 1, 1, false, false},  {2, 2, 0, false, false},  {1, 3, 2, true, false},
        {0, 31, 1, false, true},  {1, 32, 2, true, true},   {3, 2, 70, false, false},
        {0, 97, 33, true, false}, {1, 1, 2, true, true, 0}, {0, 2, 1, true, false, 0},
    };
    for (const Case& c : cases) {
        const std::string what = "outer " + std::to_string(c.outer) + ", own " + std::to_string(c.first) +
                                 " and " + std::to_string(c.second);
        std::optional<gc::DynamicRoot<ObjectBase>> inner, bound;
        std::vector<WeakObject> weak;   // the object entries, in chain order
        std::vector<Scope> want;        // the objects as null, the integers as themselves
        gc::GcWeak<DomainData> domain;  // the first run's, which the chains hold
        run_objects([&](Activation& act) {
            gc::Mutation& mc = act.gc();
            auto object_co = ClassObject::from_object(act.avm2().system.object).value();
            // This makes the entries for one owner and adds to the shared lists what they should
            // read as later. The calls must be made in chain order, list first and second closure
            // last, because an entry's position is taken from how many were made before it.
            auto entries = [&](size_t n, bool ints) {
                std::vector<Scope> out;
                for (size_t i = 0; i < n; ++i) {
                    const size_t at = want.size();
                    // This comes out true at positions 1, 4, 7 and so on. Position 4 gives (20 +
                    // 1) % 4 = 1 and is set; position 5 gives (25 + 1) % 4 = 2 and is not. The
                    // expected flag is stored beside the value, so the check does not repeat the
                    // sum.
                    const bool with = (at * 5 + at / 3) % 4 == 1;
                    if (ints && i % 3 == c.int_phase) {
                        // The integer carries its position, so an entry read from the wrong place
                        // shows a wrong number: in the case {1, 3, 2, true, false} the only
                        // integer is at position 2 and is 1002.
                        out.push_back(Scope{Value::integer(static_cast<int32_t>(1000 + at)), with});
                        // An empty handle keeps the weak list as long as the list of expected
                        // entries, so one index serves both. It also marks the entry as an integer
                        // for the check afterwards.
                        weak.emplace_back();
                    } else {
                        Object o = ScriptObject::new_object(mc, object_co);
                        out.push_back(Scope{Value::object(o), with});
                        weak.emplace_back(o);
                    }
                    // An object may not be kept in a plain vector across a collection, because the
                    // collector does not see it there. Null takes its place, and the object itself
                    // is looked up through its weak handle.
                    want.push_back(
                        Scope{out.back().value.is_object() ? Value::null() : out.back().value, with});
                }
                return out;
            };
            auto m =
                testing::native_method(mc, [](Activation&, Value, std::span<const Value>) -> Result<Value> {
                    return Value::undefined();
                });
            m->bound = true;
            // Held weakly, the domain is not kept alive by the test itself, so finding it later
            // shows that it survived along with the chains.
            domain = act.domain().downgrade();
            const ScopeChain list =
                ScopeChain::chain(mc, ScopeChain::new_(act.domain()), entries(c.outer, false));
            const std::vector<Scope> first_own = entries(c.first, c.ints_in_first);
            Object first = FunctionObject::closure(act, m, list, first_own);
            const std::vector<Scope> second_own = entries(c.second, c.ints_in_second);
            // The second closure is given the first one's scope, which ends in the entries stored
            // in the first closure's cell. From here on the second closure has to keep the first
            // alive, though nothing else names it.
            Object second =
                FunctionObject::closure(act, m, first.as<FunctionObjectData>()->scope(), second_own);
            const ScopeChain at_second = second.as<FunctionObjectData>()->scope();
            // With no entries of its own, the innermost closure must still pass on the whole
            // chain. It has the same length as the chain of the bound method made next.
            Object innermost = FunctionObject::closure(act, m, at_second);
            Object receiver = ScriptObject::new_object(mc, object_co);
            Object method = FunctionObject::from_method(act, m, at_second, Value::object(receiver), Object());
            // Only these two are rooted. The list and both closures in the middle can be reached
            // through the chains alone.
            inner = mc.stash(innermost.ptr());
            bound = mc.stash(method.ptr());
        });
        arena_.collect_all();
        run_objects([&](Activation& act) {
            Object f(act.gc().fetch(*inner)), g(act.gc().fetch(*bound));
            // Both functions sit on the same chain but are made in different ways, one as a
            // closure and one bound to a receiver, so the same expectations are run over each.
            for (Object fn : {f, g}) {
                const auto* fd = fn.as<FunctionObjectData>();
                ASSERT_TRUE(fd) << what;
                const ScopeChain chain = fd->scope();
                // The length is compared first, so that the loop below does not read past the end
                // of a chain that lost entries.
                ASSERT_EQ(chain.len(), want.size()) << what;
                auto held = domain.upgrade(act.gc());
                ASSERT_TRUE(held) << what << ": the chain's domain was collected";
                EXPECT_EQ(chain.domain(), held) << what;
                for (size_t i = 0; i < want.size(); ++i) {
                    const Scope s = chain.at(i);
                    EXPECT_EQ(s.with, want[i].with) << what << ", entry " << i;
                    // A handle that was never given an object marks an integer entry, whose
                    // expected value is in the other list. The remaining entries are objects, for
                    // which the expected list holds only null.
                    if (weak[i].as_ptr() == nullptr) {
                        EXPECT_TRUE(s.value == want[i].value) << what << ", entry " << i;
                        EXPECT_TRUE(chain.value_at(i) == want[i].value) << what << ", entry " << i;
                        continue;
                    }
                    auto alive = weak[i].upgrade(act.gc());
                    ASSERT_TRUE(alive) << what << ": object entry " << i << " was collected";
                    EXPECT_TRUE(s.value == Value::object(*alive)) << what << ", entry " << i;
                    // An entry can be read whole or by value alone; both ways must find the same
                    // place in a chain spread over several owners.
                    EXPECT_TRUE(chain.value_at(i) == Value::object(*alive)) << what << ", entry " << i;
                }
            }
            EXPECT_EQ(f.as<FunctionObjectData>()->bound_receiver(), nullptr) << what;
            ASSERT_NE(g.as<FunctionObjectData>()->bound_receiver(), nullptr) << what;
            EXPECT_TRUE(g.as<FunctionObjectData>()->bound_receiver()->is_object()) << what;
        });
    }
}

// A proxy turns property access into calls of its own methods, which a subclass may override. The
// test reads the last recorded call to see which method ran and what it was given, and sets method
// bodies to see how the results are used.
TEST_F(ObjectTest, ProxyHooksCallTheFlashProxyMethods) {
    run_objects([&](Activation& act) {
        auto classes = load_classes(act, fixture());
        ClassObject my = classes.at("MyProxy");
        classes.at("Proxy").inner_class_definition()->allocator = proxy_allocator;
        // The allocator decides the kind of object made, so it must be set before the first
        // instance is constructed. It is set on the subclass too, since that is the class
        // constructed here.
        my.inner_class_definition()->allocator = proxy_allocator;
        Object p = construct(act, my);
        ASSERT_EQ(p.kind(), ObjectKind::ProxyObject);
        Value pv = Value::object(p);
        // The property name arrives as a QName object. A question mark stands for an argument of
        // any other kind, which makes the comparison fail with a readable text instead of reading
        // a wrong object.
        auto qname_local = [](const Value& v) {
            auto* q = v.kind() == Value::Kind::Object ? v.as_object().as<QNameObjectData>() : nullptr;
            return q ? q->local_name().to_utf8() : std::string("?");
        };
        runner_.bodies[MY_GET] = [](Activation&, Value, std::span<const Value>) -> Result<Value> {
            return Value::integer(11);
        };
        runner_.bodies[P_DEL] = [](Activation& a, Value, std::span<const Value>) -> Result<Value> {
            return Value::string(AvmString(a.strings().intern_static("")));
        };
        // A number other than 0 counts as true, so the in test below answers true without the
        // method having returned a Boolean.
        runner_.bodies[P_HAS] = [](Activation&, Value, std::span<const Value>) -> Result<Value> {
            return Value::integer(2);
        };
        // The subclass's override of getProperty runs (dispatch id 3).
        EXPECT_EQ(text_of(*get_property(act, pv, pub_name(act, "foo"))), "11");
        // The override's number is expected and not the one of the method it replaces, so the hook
        // must look the method up through the instance and not call the base class directly.
        EXPECT_EQ(runner_.calls.back().method, MY_GET);
        EXPECT_EQ(qname_local(runner_.calls.back().args.at(0)), "foo");
        ASSERT_TRUE(set_property(act, pv, pub_name(act, "foo"), Value::integer(1)));
        EXPECT_EQ(runner_.calls.back().method, P_SET);
        EXPECT_EQ(qname_local(runner_.calls.back().args.at(0)), "foo");
        EXPECT_EQ(text_of(runner_.calls.back().args.at(1)), "1");
        const Value args[] = {Value::integer(1), Value::integer(2)};
        ASSERT_TRUE(call_property(act, pv, pub_name(act, "foo"), args));
        EXPECT_EQ(runner_.calls.back().method, P_CALL);
        // The name comes first and the call's own arguments follow in order, spread out and not as
        // one array. Two arguments therefore make three, and the second of them is at index 2.
        ASSERT_EQ(runner_.calls.back().args.size(), 3u);
        EXPECT_EQ(text_of(runner_.calls.back().args[2]), "2");
        // delete answers ToBoolean of the result (the empty string: false).
        EXPECT_FALSE(*delete_property(act, pv, pub_name(act, "foo")));
        EXPECT_EQ(runner_.calls.back().method, P_DEL);
        // in passes the local name as a string.
        EXPECT_TRUE(*p.has_property_via_in(pub_name(act, "foo"), act));
        EXPECT_EQ(runner_.calls.back().method, P_HAS);
        EXPECT_EQ(text_of(runner_.calls.back().args.at(0)), "foo");
        // for-in: nextNameIndex gives 1, 2, then 0; the names come from nextName.
        runner_.bodies[P_NNI] = [](Activation&, Value, std::span<const Value> a) -> Result<Value> {
            // The argument is the previous cursor. The method is called with 0, 1 and 2 and gives
            // 1, 2 and 0, so the loop runs twice and ends on the third call.
            int32_t c = a[0].as_integer();
            return c < 2 ? Value::integer(c + 1) : Value::integer(0);
        };
        runner_.bodies[P_NN] = [](Activation& a, Value, std::span<const Value> args) -> Result<Value> {
            return Value::string(AvmString::new_utf8(a.gc(), "n" + std::to_string(args[0].as_integer())));
        };
        std::vector<std::string> names;
        for (uint32_t c = 0; (c = *p.get_next_enumerant(c, act)) != 0;)
            names.push_back(text_of(*p.get_enumerant_name(c, act)));
        EXPECT_EQ(names, (std::vector<std::string>{"n1", "n2"}));
        // A throwing nextNameIndex ends the loop with its error.
        runner_.bodies[P_NNI] = [](Activation& a, Value, std::span<const Value>) -> Result<Value> {
            return fail(make_error_1006(a));
        };
        EXPECT_AVM2_ERROR(p.get_next_enumerant(0, act), TypeError, 1006,
                          "Error #1006: value is not a function.");
        // A Number result is read as an unsigned 32-bit cursor.
        runner_.bodies[P_NNI] = [](Activation&, Value, std::span<const Value>) -> Result<Value> {
            return Value::number(4294967295.0);
        };
        // The value is 2^32 - 1, which a signed 32-bit reading would turn into -1 or cut off at
        // 2147483647.
        EXPECT_EQ(*p.get_next_enumerant(0, act), 4294967295u);
        // Cursors at and above 2^31 go to the methods as Numbers.
        ASSERT_TRUE(p.get_enumerant_value(0x80000000u, act));
        // The cursor used is 2^31, one more than the largest signed 32-bit integer. Passed as an
        // integer it would reach the method as a negative number.
        EXPECT_EQ(runner_.calls.back().method, P_NV);
        EXPECT_EQ(runner_.calls.back().args.at(0).kind(), Value::Kind::Number);
    });
}

// A dictionary takes objects as keys by identity, beside ordinary names, in one table. Walking it
// therefore gives both sorts, and an object key comes out as the object itself and not as its
// string form.
TEST_F(ObjectTest, DictionaryObjectKeysShareTheTable) {
    run_objects([&](Activation& act) {
        auto classes = load_classes(act, fixture());
        ClassObject dc = classes.at("Dictionary");
        dc.inner_class_definition()->allocator = dictionary_allocator;
        Object d = construct(act, dc);
        ASSERT_EQ(d.kind(), ObjectKind::DictionaryObject);
        Object key = construct(act, classes.at("Dyn"));
        ASSERT_TRUE(DictionaryObject::set_property_by_object(act, d, key, Value::integer(1)));
        ASSERT_TRUE(set_property(act, Value::object(d), pub_name(act, "x"), Value::integer(2)));
        EXPECT_EQ(text_of(DictionaryObject::get_property_by_object(d, key)), "1");
        // A second instance of the same class is a different key, although both have the same
        // string form "[object Dyn]". An ordinary property write with that text would make no such
        // difference.
        EXPECT_TRUE(
            DictionaryObject::get_property_by_object(d, construct(act, classes.at("Dyn"))).is_undefined());
        std::vector<std::string> names, values;
        bool saw_key = false;
        for (uint32_t c = 0; (c = *d.get_next_enumerant(c, act)) != 0;) {
            Value n = *d.get_enumerant_name(c, act);
            if (n == Value::object(key)) saw_key = true;
            // The object's own text is replaced by a mark so that a string key with the same
            // display text could not pass for it. The identity itself is checked on the line
            // before.
            names.push_back(n.kind() == Value::Kind::Object ? "<key>" : text_of(n));
            values.push_back(text_of(*d.get_enumerant_value(c, act)));
        }
        // Object keys land where their address puts them: compare sorted.
        std::sort(names.begin(), names.end());
        std::sort(values.begin(), values.end());
        EXPECT_TRUE(saw_key);
        EXPECT_EQ(names, (std::vector<std::string>{"<key>", "x"}));
        EXPECT_EQ(values, (std::vector<std::string>{"1", "2"}));
        DictionaryObject::delete_property_by_object(act.gc(), d, key);
        EXPECT_TRUE(DictionaryObject::get_property_by_object(d, key).is_undefined());
        DictionaryObject::delete_property_by_object(act.gc(), d, key);  // absent: nothing happens
    });
}

// An object's dynamic properties live in a table in its own cell (a plain
// object; an instance of a dynamic class, after its slots) or in one made on
// the first write (a function object, a dictionary, whose records carry
// none). Wherever it lives, an untouched object reads, enumerates and deletes
// nothing, and what was set reads back and stays alive across a collection
// beside the slots.
TEST_F(ObjectTest, DynamicPropertiesSurviveACollectionWhereverTheirTableLives) {
    // For each object two handles are kept: a root for the object and a weak one for the value its
    // property holds. The value can then survive only by way of the object's table.
    struct Made {
        std::string what;
        gc::DynamicRoot<ObjectBase> object;
        WeakObject held;
    };
    std::vector<Made> made;
    run_objects([&](Activation& act) {
        gc::Mutation& mc = act.gc();
        auto classes = load_classes(act, fixture());
        auto object_co = ClassObject::from_object(act.avm2().system.object).value();
        ClassObject dc = classes.at("Dictionary");
        // Without this allocator the class would make plain objects, and the dictionary's case
        // would test the same table as the first one.
        dc.inner_class_definition()->allocator = dictionary_allocator;
        auto method = testing::native_method(
            mc,
            [](Activation&, Value, std::span<const Value>) -> Result<Value> { return Value::undefined(); });
        method->bound = true;
        const std::pair<const char*, Object> objects[] = {
            {"a plain object", ScriptObject::new_object(mc, object_co)},
            {"an instance of a dynamic class with a slot", construct(act, classes.at("Dyn"))},
            {"a function object", FunctionObject::from_method(act, method, ScopeChain::new_(act.domain()),
                                                              std::nullopt, Object())},
            {"a dictionary", construct(act, dc)},
        };
        for (const auto& [what, o] : objects) {
            Value ov = Value::object(o);
            // These four checks come before any write, so for the kinds that make their table
            // later they run while there is no table at all.
            EXPECT_TRUE(get_property(act, ov, pub_name(act, "held"))->is_undefined()) << what;
            EXPECT_EQ(*o.get_next_enumerant(0, act), 0u) << what;
            EXPECT_TRUE(*delete_property(act, ov, pub_name(act, "held"))) << what;
            EXPECT_FALSE(o.has_own_property(pub_name(act, "held"))) << what;
            Object held = ScriptObject::new_object(mc, object_co);
            ASSERT_TRUE(set_property(act, ov, pub_name(act, "held"), Value::object(held))) << what;
            // A second property is added and removed again before the collection, so the table
            // that is traced has had an entry deleted. The name must not come back afterwards.
            ASSERT_TRUE(set_property(act, ov, pub_name(act, "gone"), Value::integer(7))) << what;
            EXPECT_TRUE(*delete_property(act, ov, pub_name(act, "gone"))) << what;
            if (!o.data().slots().empty())
                ASSERT_TRUE(set_property(act, ov, pub_name(act, "s"), Value::integer(5))) << what;
            made.push_back({what, mc.stash(o.ptr()), WeakObject(held)});
        }
    });
    arena_.collect_all();
    run_objects([&](Activation& act) {
        for (const Made& m : made) {
            Object o(act.gc().fetch(m.object));
            Value ov = Value::object(o);
            auto held = m.held.upgrade(act.gc());
            ASSERT_TRUE(held) << m.what << " lost what its dynamic property held";
            EXPECT_TRUE(*get_property(act, ov, pub_name(act, "held")) == Value::object(*held)) << m.what;
            EXPECT_TRUE(get_property(act, ov, pub_name(act, "gone"))->is_undefined()) << m.what;
            // Only objects that have slots were given a value here, so the same test guards the
            // read. The slot holds an integer, which shows that tracing the table beside it did
            // not disturb it.
            if (!o.data().slots().empty())
                EXPECT_TRUE(*get_property(act, ov, pub_name(act, "s")) == Value::integer(5)) << m.what;
            std::vector<std::string> names;
            for (uint32_t c = 0; (c = *o.get_next_enumerant(c, act)) != 0;)
                names.push_back(text_of(*o.get_enumerant_name(c, act)));
            // The list must be exactly this one name: the deleted entry is gone, and the slot is
            // not listed, since declared slots are not part of this walk.
            EXPECT_EQ(names, std::vector<std::string>{"held"}) << m.what;
        }
    });
}

// Weak keys and weak objects across full collections.
TEST_F(ObjectTest, WeakKeysAndWeakObjectsAcrossACollection) {
    // The dictionaries and one key are rooted and the other key is not. What becomes of the
    // unrooted key then depends on the dictionaries alone.
    std::optional<gc::DynamicRoot<ObjectBase>> weak_dict, strong_dict, kept_key;
    WeakObject weak_to_dropped, weak_to_kept;
    run_objects([&](Activation& act) {
        auto classes = load_classes(act, fixture());
        ClassObject dc = classes.at("Dictionary");
        dc.inner_class_definition()->allocator = dictionary_allocator;
        Object wd = construct(act, dc), sd = construct(act, dc);
        // The keys are made weak before any is added, so the entries below are stored under that
        // rule from the start.
        DictionaryObject::set_weak_keys(act, wd);
        Object dropped = construct(act, classes.at("Dyn")), kept = construct(act, classes.at("Dyn"));
        for (Object d : {wd, sd})
            for (Object k : {dropped, kept})
                ASSERT_TRUE(DictionaryObject::set_property_by_object(act, d, k, Value::integer(1)));
        weak_to_dropped = WeakObject(dropped);
        weak_to_kept = WeakObject(kept);
        auto again = weak_to_kept.upgrade(act.gc());
        // While the object is alive, a weak handle gives back the same object with its kind
        // intact, not a copy or a bare pointer.
        ASSERT_TRUE(again);
        EXPECT_TRUE(*again == kept);
        EXPECT_EQ(again->kind(), ObjectKind::ScriptObject);
        weak_dict = act.gc().stash(wd.ptr());
        // The strong dictionary keeps `dropped` alive; drop it from there first.
        DictionaryObject::delete_property_by_object(act.gc(), sd, dropped);
        strong_dict = act.gc().stash(sd.ptr());
        kept_key = act.gc().stash(kept.ptr());
    });
    // Before the pruning step the dead key still has its entry, named null.
    arena_.collect_all();
    run_objects([&](Activation& act) {
        Object wd(act.gc().fetch(*weak_dict));
        // The entry count is still two although one key is dead. Collecting an object does not by
        // itself remove the entry that named it; that takes a step of its own.
        EXPECT_EQ(wd.data().values().len(), 2u);
        int nulls = 0;
        for (uint32_t c = 0; (c = *wd.get_next_enumerant(c, act)) != 0;)
            if (wd.get_enumerant_name(c, act)->is_null()) ++nulls;
        // A dead key is reported as null, so a walk made at this point can go on without touching
        // the collected object.
        EXPECT_EQ(nulls, 1);
    });
    FullCollectionRequest request;
    request.request();
    // The callback runs as part of the collection and prunes the weak dictionaries there. The
    // plain collect_all above has no such callback, which is why the dead entry was still in the
    // table.
    auto step = collect_garbage(arena_, request, [&](bool) {
        arena_.mutate(
            [](gc::Mutation& mc, testing::TestRoot& root) { root.avm2->prune_weak_dictionaries(mc); });
    });
    // Both flags are needed: the request must have led to a full collection, and that collection
    // must have run to its end, or the counts below would be read too early.
    EXPECT_TRUE(step.full && step.cycle_finished);
    run_objects([&](Activation& act) {
        Object wd(act.gc().fetch(*weak_dict)), sd(act.gc().fetch(*strong_dict)),
            kept(act.gc().fetch(*kept_key));
        EXPECT_FALSE(weak_to_dropped.upgrade(act.gc()));
        auto k = weak_to_kept.upgrade(act.gc());
        ASSERT_TRUE(k);
        EXPECT_TRUE(*k == kept);
        // The weak dictionary lost the collected key, kept the live one.
        EXPECT_EQ(wd.data().values().len(), 1u);
        EXPECT_EQ(text_of(DictionaryObject::get_property_by_object(wd, kept)), "1");
        // The strong dictionary keeps its key.
        EXPECT_EQ(sd.data().values().len(), 1u);
        // A strong dictionary keeps its entry through the same pruning, so pruning must tell the
        // two sorts of dictionary apart.
        EXPECT_EQ(text_of(DictionaryObject::get_property_by_object(sd, kept)), "1");
    });
}

// These kinds add a few fields of their own or answer enumeration from a fixed list. The class Dyn
// is used for several of them, since the kind comes from the allocator or factory and not from the
// class.
TEST_F(ObjectTest, SmallKindsAndDebugForms) {
    run_objects([&](Activation& act) {
        auto classes = load_classes(act, fixture());
        ClassObject dyn = classes.at("Dyn");
        auto date = date_allocator(act, dyn);
        ASSERT_TRUE(date);
        EXPECT_FALSE(date->as<DateObjectData>()->date_time().has_value());  // an invalid date
        // The time is in milliseconds since the start of 1970, so 86400000, which is 24 * 60 * 60
        // * 1000, is exactly one day later.
        Object d2 = DateObject::from_date_time(act, dyn, 86400000.0);
        EXPECT_EQ(*d2.as<DateObjectData>()->time_value(), 86400000.0);
        auto dom = application_domain_allocator(act, dyn);
        ASSERT_TRUE(dom);
        EXPECT_TRUE(dom->as<DomainObjectData>()->domain() == act.domain());
        EXPECT_EQ(dom->debug_string().rfind("DomainObject(DomainObject { ptr: 0x", 0), 0u)
            << dom->debug_string();
        // The factory takes any collected object as its display object, and here that is the
        // class's own data. Nothing below uses it as a display object: the debug text only needs
        // the class's name and the stage object's address.
        Object stage =
            StageObject::for_display_object(act.gc(), gc::Gc<gc::Object>(dyn.inner_class_definition()), dyn);
        EXPECT_EQ(stage.debug_string().rfind("StageObject(StageObject { name: \"Dyn\", ptr: 0x", 0), 0u);
        // Namespaces enumerate uri then prefix.
        auto ns_obj = Object(act.gc().alloc<NamespaceObjectData>(
            gc::Gc<ClassData>(), Object(), gc::Gc<VTableData>(),
            Namespace::package(act.gc(), act.strings().intern_static("u"), ApiVersion::AllVersions),
            AvmString()));
        std::vector<std::string> seen;
        for (uint32_t c = 0; (c = *ns_obj.get_next_enumerant(c, act)) != 0;)
            seen.push_back(text_of(*ns_obj.get_enumerant_name(c, act)) + "=" +
                           text_of(*ns_obj.get_enumerant_value(c, act)));
        // The string given for the prefix is an empty handle, not a string of no characters, and
        // is reported as undefined. The two names are listed even so.
        EXPECT_EQ(seen, (std::vector<std::string>{"uri=u", "prefix=undefined"}));
        // Only the fixed names count as enumerable. Any other name answers false, although it was
        // never hidden.
        EXPECT_TRUE(ns_obj.property_is_enumerable(str(act, "prefix")));
        EXPECT_FALSE(ns_obj.property_is_enumerable(str(act, "x")));
        // QNames enumerate uri then localName.
        Object q = QNameObject::from_name(act, pub_name(act, "n"));
        seen.clear();
        for (uint32_t c = 0; (c = *q.get_next_enumerant(c, act)) != 0;)
            seen.push_back(text_of(*q.get_enumerant_name(c, act)) + "=" +
                           text_of(*q.get_enumerant_value(c, act)));
        EXPECT_EQ(seen, (std::vector<std::string>{"uri=", "localName=n"}));
    });
}

// The class Sub overrides a method of Base, so one object can reach either version depending on
// which vtable is used. The test follows both calls, then the class initializer, then writes to a
// slot that has a type.
TEST_F(ObjectTest, SuperCallsInitializersAndTypedSlots) {
    run_objects([&](Activation& act) {
        auto classes = load_classes(act, fixture());
        ClassObject base = classes.at("Base"), sub = classes.at("Sub");
        Object o = construct(act, sub);
        Value ov = Value::object(o);
        // An ordinary call runs the override; a super call through Base's
        // instance vtable runs Base's method.
        const Property* m = o.vtable()->resolved_traits.get_for_multiname(pub_name(act, "m"));
        ASSERT_TRUE(m && m->kind() == Property::Kind::Method);
        runner_.calls.clear();
        ASSERT_TRUE(call_property(act, ov, pub_name(act, "m"), {}));
        // The dispatch number was found in Sub's table and is used in Base's. That works because
        // an override keeps the number of the method it replaces.
        ASSERT_TRUE(base.call_method_super(act, ov, m->disp_id(), {}));
        ASSERT_EQ(runner_.calls.size(), 2u);
        // The recorded numbers, 34 for the override and 2 for Base's method, tell the two calls
        // apart; both succeed with the same receiver, so their results would not.
        EXPECT_EQ(runner_.calls[0].method, SUB_M);
        EXPECT_EQ(runner_.calls[1].method, BASE_M);
        EXPECT_TRUE(runner_.calls[1].receiver == ov);
        // The class initializer runs with the class object as receiver.
        runner_.calls.clear();
        ASSERT_TRUE(base.run_class_initializer(act));
        ASSERT_EQ(runner_.calls.size(), 1u);
        EXPECT_EQ(runner_.calls[0].method, CINIT_BASE);
        EXPECT_TRUE(runner_.calls[0].receiver == Value::object(base.as_object()));
        // A slot typed Base takes a Sub and null, refuses a Sealed and keeps its value.
        ASSERT_TRUE(set_property(act, ov, pub_name(act, "t"), ov));
        EXPECT_AVM2_ERROR(
            set_property(act, ov, pub_name(act, "t"), Value::object(construct(act, classes.at("Sealed")))),
            TypeError, 1034, "Error #1034: Type Coercion failed: cannot convert Sealed@00000000000 to Base.");
        // The conversion is done before the store, so a refused value leaves the old one in place.
        EXPECT_TRUE(*get_property(act, ov, pub_name(act, "t")) == ov);
        // An object-typed slot cannot hold undefined: the value is converted on the way in and
        // reads back as null.
        ASSERT_TRUE(set_property(act, ov, pub_name(act, "t"), Value::undefined()));
        EXPECT_TRUE(get_property(act, ov, pub_name(act, "t"))->is_null());
        // The first write resolved the slot's type name; the vtable keeps the class.
        const Property* t = o.vtable()->resolved_traits.get_for_multiname(pub_name(act, "t"));
        ASSERT_TRUE(t);
        EXPECT_EQ(o.vtable()->slot(t->slot_id()).cls.kind(), PropertyClass::Kind::Class);
    });
}

// Slot values lie with each instance while their layout is shared through the class. Many
// instances with different values show that no write reaches a neighbour and that the collector
// follows each object's slots.
TEST_F(ObjectTest, EachObjectKeepsItsOwnSlotsAcrossACollection) {
    // Many instances of a class with two slots (one untyped, one typed
    // Base): each slot typed Base holds a fresh object nothing else holds.
    constexpr int COUNT = 64;
    std::vector<gc::DynamicRoot<ObjectBase>> outers;
    std::vector<WeakObject> inners;
    run_objects([&](Activation& act) {
        auto classes = load_classes(act, fixture());
        ClassObject sub = classes.at("Sub");
        for (int i = 0; i < COUNT; ++i) {
            Object o = construct(act, sub), inner = construct(act, sub);
            Value ov = Value::object(o);
            // A new object holds its defaults.
            EXPECT_TRUE(get_property(act, ov, pub_name(act, "s"))->is_undefined());
            // The default depends on the slot's declared type: an untyped slot starts as undefined
            // and one typed as a class starts as null.
            EXPECT_TRUE(get_property(act, ov, pub_name(act, "t"))->is_null());
            ASSERT_EQ(o.data().slots().size(), 2u);
            // Each object gets its own number, so slots mixed up between objects give a wrong
            // value and not merely an equal one.
            ASSERT_TRUE(set_property(act, ov, pub_name(act, "s"), Value::integer(i)));
            ASSERT_TRUE(set_property(act, ov, pub_name(act, "t"), Value::object(inner)));
            inners.emplace_back(inner);
            outers.push_back(act.gc().stash(o.ptr()));
        }
    });
    arena_.collect_all();
    run_objects([&](Activation& act) {
        for (int i = 0; i < COUNT; ++i) {
            Value ov = Value::object(Object(act.gc().fetch(outers[i])));
            auto inner = inners[i].upgrade(act.gc());
            // The inner object was held by this slot alone, so a failure here means that the slot
            // was not traced.
            ASSERT_TRUE(inner) << "object " << i << " lost what its slot held";
            EXPECT_TRUE(*get_property(act, ov, pub_name(act, "s")) == Value::integer(i));
            EXPECT_TRUE(*get_property(act, ov, pub_name(act, "t")) == Value::object(*inner));
            // The held object's own slots are still its defaults.
            Value iv = Value::object(*inner);
            EXPECT_TRUE(get_property(act, iv, pub_name(act, "s"))->is_undefined());
            EXPECT_TRUE(get_property(act, iv, pub_name(act, "t"))->is_null());
        }
    });
}

// A generic class keeps a table of the classes made from it, by type parameter. Asking twice for
// the same parameter must give the same class, or two values of type Vector.<Base> would be of
// different types.
TEST_F(ObjectTest, VectorSpecialisationsAreMadeOnceAndCached) {
    run_objects([&](Activation& act) {
        auto classes = load_classes(act, fixture());
        ClassObject vec = classes.at("Vector"), any = classes.at("Vector$object");
        gc::Gc<ClassData> generic = vec.inner_class_definition();
        generic->attributes |= ClassAttributes::GENERIC;
        // A null parameter is the key for the untyped form, Vector.<*>. The pair is recorded on
        // the class data, and the line after next records the matching class object; both must be
        // there before anything is parametrized.
        generic->specializations.emplace_back(gc::Gc<ClassData>(), any.inner_class_definition());
        vec.add_application(act.gc(), nullptr, any);
        gc::Gc<ClassData> base = classes.at("Base").inner_class_definition();
        auto a = vec.parametrize(act, base);
        auto b = vec.parametrize(act, base);
        ASSERT_TRUE(a && b);
        EXPECT_TRUE(*a == *b);
        EXPECT_EQ(a->inner_class_definition()->name.local_name().to_utf8(), "Vector.<Base>");
        // A class made for a parameter extends the untyped vector class, and its prototype links
        // to that one's, so methods defined there are found from every specialisation.
        EXPECT_TRUE((*a)->superclass_object() == any.as_object());
        EXPECT_TRUE((*a)->prototype().proto() == any->prototype());
        auto star = vec.parametrize(act, nullptr);
        ASSERT_TRUE(star);
        // The class registered by hand above is returned, so a null parameter is found in the
        // table and does not lead to a new class.
        EXPECT_TRUE(*star == any);
    });
}

// The question is whether the object itself has the name, be it a dynamic property or a trait.
// Kinds with their own rules answer in their own way, as the proxy and the vector below show.
TEST_F(ObjectTest, OwnPropertyTestsByPlainName) {
    run_objects([&](Activation& act) {
        auto classes = load_classes(act, fixture());
        Object o = construct(act, classes.at("Dyn"));
        ASSERT_TRUE(set_property(act, Value::object(o), pub_name(act, "d"), Value::integer(1)));
        EXPECT_TRUE(*o.has_own_property_string(str(act, "d"), act));
        EXPECT_TRUE(*o.has_own_property_string(str(act, "s"), act));  // a trait
        EXPECT_FALSE(*o.has_own_property_string(str(act, "e"), act));
        // On a proxy the question goes to hasProperty with the name.
        ClassObject my = classes.at("MyProxy");
        my.inner_class_definition()->allocator = proxy_allocator;
        Object p = construct(act, my);
        // The answer null is converted to false. Together with the 2 that counts as true in the
        // proxy test, this shows that the method's result goes through the Boolean conversion.
        runner_.bodies[P_HAS] = [](Activation&, Value, std::span<const Value>) -> Result<Value> {
            return Value::null();
        };
        EXPECT_FALSE(*p.has_own_property_string(str(act, "q"), act));
        EXPECT_EQ(runner_.calls.back().method, P_HAS);
        EXPECT_EQ(text_of(runner_.calls.back().args.at(0)), "q");
        // A vector's delete answers true and removes nothing.
        Object v(act.gc().alloc<VectorObjectData>(o.instance_class(), Object(), o.vtable(),
                                                  VectorStorage(gc::Gc<ClassData>(), false)));
        ASSERT_TRUE(v.set_dynamic_property(str(act, "0"), Value::integer(1), act));
        // The answer is true although the element is still there on the next line, so a true from
        // a vector's delete does not mean that anything was removed.
        EXPECT_TRUE(*v.delete_property_local(pub_name(act, "0"), act));
        EXPECT_TRUE(v.get_dynamic_property(str(act, "0")).has_value());
    });
}

// Running out of memory while a table grows must reach script as an error it can catch, with the
// object left as it was before the write. A capacity limit brings this about without using up real
// memory.
TEST_F(ObjectTest, GrowthThatCannotBeAllocatedIsError1000) {
    run_objects([&](Activation& act) {
        auto classes = load_classes(act, fixture());
        Object o = construct(act, classes.at("Dyn"));
        // The limit is set while the table is still empty. Two entries fit within 4 slots, so the
        // first two writes succeed and the third is the first that has to grow.
        o.data().values_mut().set_capacity_limit(4);
        ASSERT_TRUE(set_property(act, Value::object(o), pub_name(act, "a"), Value::integer(1)));
        ASSERT_TRUE(set_property(act, Value::object(o), pub_name(act, "b"), Value::integer(2)));
        // The third entry needs 8 slots.
        EXPECT_AVM2_ERROR(set_property(act, Value::object(o), pub_name(act, "c"), Value::integer(3)), Error,
                          1000, "Error #1000: The system is out of memory.");
        // The failed write must leave nothing behind: the count is still two, the refused name
        // reads as undefined, and an entry made earlier keeps its value.
        EXPECT_EQ(o.data().values().len(), 2u);
        EXPECT_TRUE(get_property(act, Value::object(o), pub_name(act, "c"))->is_undefined());
        EXPECT_EQ(text_of(*get_property(act, Value::object(o), pub_name(act, "b"))), "2");
        // Replacing a value needs no room.
        ASSERT_TRUE(set_property(act, Value::object(o), pub_name(act, "a"), Value::integer(5)));
    });
}

}  // namespace
}  // namespace vindle::avm2
