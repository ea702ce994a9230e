// The joined object model: Array instances reached through the generic
// property access (reads, writes, deletes, own-property tests, enumeration)
// with their elements and dynamic properties side by side, and the
// conversions of objects to primitives through native toString and valueOf.
#include <gtest/gtest.h>

#include "core/avm2/equality.hpp"
#include "core/avm2/object/array_object.hpp"
#include "core/avm2/object/date_object.hpp"
#include "core/avm2/object/qname_object.hpp"
#include "core/avm2/tests/object_test_util.hpp"

namespace vindle::avm2 {
namespace {

using testing::ObjectTest;

// Assembler text for the three test classes. Array stands before MyArray, which extends it. Sealed
// declares a single slot typed String, and String is only named here, so the environment that
// loads the text has to provide it.
constexpr const char* ARRAYS = R"(
.string pub ""
.ns public package pub
.mn Object qname public "Object"
.mn Array qname public "Array"
.mn MyArray qname public "MyArray"
.mn Sealed qname public "Sealed"
.mn s qname public "s"
.mn String qname public "String"
.method init_array
.method cinit_array
.method init_my
.method cinit_my
.method init_sealed
.method cinit_sealed
.class cArray name=Array super=Object iinit=init_array cinit=cinit_array
.end
.class cMyArray name=MyArray super=Array iinit=init_my cinit=cinit_my
.end
.class cSealed name=Sealed super=Object sealed iinit=init_sealed cinit=cinit_sealed
    itrait slot s id=0 type=String
.end
)";

// Gives the value or the error as text, so a failed access shows up in the EXPECT_EQ message and
// the result is not dereferenced blindly.
std::string text(const Result<Value>& v) {
    return v ? v->debug_string() : "error " + v.error().debug_string();
}

// Array and MyArray with the Array allocator (start-up takes it from the
// class library's native table), Array as the system class Array.
struct Arrays {
    // The loaded classes by role, as load_arrays hands them to the tests.
    ClassObject array, my_array, sealed;
};

Arrays load_arrays(Activation& act, const std::map<std::string, ClassObject>& classes) {
    Arrays a{classes.at("Array"), classes.at("MyArray"), classes.at("Sealed")};
    for (ClassObject co : {a.array, a.my_array}) {
        // The barrier comes before the allocator is written, as the collector must learn that an
        // object it may already have visited is about to change. Without the array allocator,
        // instances would not carry ArrayObjectData and the checks with as<ArrayObjectData>()
        // would fail.
        act.gc().write_barrier(co.inner_class_definition());
        co.inner_class_definition()->allocator = array_allocator;
    }
    act.gc().barrier(a.array.as_object().ptr().get());
    // Arrays that native code makes, as array_from_storage does, take their class from this entry,
    // so it must point at the loaded Array before any test builds one that way.
    act.avm2().system.array = a.array.as_object();
    return a;
}

class ObjectAccess : public ObjectTest {
protected:
    // Loads the classes anew for each call and passes them on by reference. Tests that need arrays
    // start here and not from run_objects.
    template <class F>
    void run_arrays(F&& f) {
        run_objects([&](Activation& act) {
            Arrays a = load_arrays(act, load_classes(act, ARRAYS));
            f(act, a);
        });
    }
};

// Follows one MyArray instance through writes, reads, deletes and own-property tests. Names that
// are canonical array indices go to the element storage; all other names become dynamic properties
// and leave the length alone.
TEST_F(ObjectAccess, ArrayElementsThroughPropertyAccess) {
    run_arrays([&](Activation& act, Arrays& classes) {
        Object o = construct(act, classes.my_array);
        ASSERT_TRUE(o.as<ArrayObjectData>()) << "instances of subclasses are arrays";
        EXPECT_TRUE(o.instance_class() == classes.my_array.inner_class_definition());
        EXPECT_TRUE(o.proto() == classes.my_array->prototype());
        Value a = Value::object(o);
        ASSERT_TRUE(set_property(act, a, pub_name(act, "0"), Value::integer(10)));
        ASSERT_TRUE(set_property(act, a, pub_name(act, "2"), Value::integer(30)));  // [10, hole, 30]
        ASSERT_TRUE(set_property(act, a, pub_name(act, "x"), Value::string(str(act, "ex"))));
        // "01" has a leading zero and so is no index: it must not touch element 1, which stays a
        // hole.
        ASSERT_TRUE(set_property(act, a, pub_name(act, "01"), Value::integer(5)));
        const ArrayObjectData& data = *o.as<ArrayObjectData>();
        EXPECT_EQ(data.storage()->length(), 3u) << "x and 01 are dynamic properties";
        EXPECT_EQ(text(get_property(act, a, pub_name(act, "0"))), "Integer(10)");
        EXPECT_EQ(text(get_property(act, a, pub_name(act, "01"))), "Integer(5)");
        EXPECT_EQ(text(get_property(act, a, pub_name(act, "x"))), "String(\"ex\")");
        EXPECT_EQ(text(get_property(act, a, pub_name(act, "1"))), "Undefined") << "a hole";
        // get_index_property looks at the elements alone, so it finds 30 at index 2 and nothing at
        // the hole. The property reads above gave Undefined for that same hole.
        EXPECT_EQ(o.get_index_property(2)->debug_string(), "Integer(30)");
        EXPECT_FALSE(o.get_index_property(1));

        // A hole reads the prototype chain.
        ASSERT_TRUE(classes.array->prototype().set_dynamic_property(str(act, "1"), Value::integer(7), act));
        // The value was put on Array's prototype while the instance is a MyArray, so the read
        // climbs from the instance past MyArray's prototype to reach it.
        EXPECT_EQ(text(get_property(act, a, pub_name(act, "1"))), "Integer(7)");
        EXPECT_FALSE(o.has_own_property(pub_name(act, "1"))) << "the hole is not an own property";
        EXPECT_TRUE(o.has_own_property(pub_name(act, "0")));
        EXPECT_TRUE(o.has_own_property(pub_name(act, "x")));
        EXPECT_TRUE(*o.has_own_property_string(str(act, "2"), act));
        // For array indices only the length counts here: 1 is below 3 and so enumerable though it
        // is a hole, and 3 is not.
        EXPECT_TRUE(o.property_is_enumerable(str(act, "1"))) << "holes below the length";
        EXPECT_FALSE(o.property_is_enumerable(str(act, "3")));
        EXPECT_TRUE(o.property_is_enumerable(str(act, "x")));

        // Deleting an index name reports true and keeps the length.
        EXPECT_TRUE(*delete_property(act, a, pub_name(act, "9")));
        // Index 9 lies past the end and index 0 holds a value, yet both deletes answer true.
        // Deleting 0 leaves a hole, so the length stays 3.
        EXPECT_TRUE(*delete_property(act, a, pub_name(act, "0")));
        EXPECT_EQ(data.storage()->length(), 3u);
        EXPECT_FALSE(o.has_own_property(pub_name(act, "0")));
        EXPECT_TRUE(*delete_property(act, a, pub_name(act, "01")));
        EXPECT_FALSE(o.has_own_property(pub_name(act, "01")));
        // The largest index and the first name past it.
        ASSERT_TRUE(set_property(act, a, pub_name(act, "4294967294"), Value::integer(1)));
        // 4294967294 is 2^32 - 2, the largest index, and writing it raises the length to 2^32 - 1,
        // the most an unsigned 32-bit length can hold. The next name, 4294967295, would need a
        // length of 2^32, so it is kept as a dynamic property and the length stays put.
        EXPECT_EQ(data.storage()->length(), 4294967295u);
        ASSERT_TRUE(set_property(act, a, pub_name(act, "4294967295"), Value::integer(2)));
        EXPECT_EQ(data.storage()->length(), 4294967295u);
        EXPECT_EQ(text(get_property(act, a, pub_name(act, "4294967295"))), "Integer(2)");
    });
}

// Writes the properties in mixed order to show that enumeration does not follow it: elements come
// first, by index, and then the dynamic names.
TEST_F(ObjectAccess, ArrayEnumerationGivesElementsThenDynamicProperties) {
    run_arrays([&](Activation& act, Arrays& classes) {
        Object o = construct(act, classes.array);
        Value a = Value::object(o);
        ASSERT_TRUE(set_property(act, a, pub_name(act, "y"), Value::integer(1)));
        ASSERT_TRUE(set_property(act, a, pub_name(act, "0"), Value::integer(10)));
        ASSERT_TRUE(set_property(act, a, pub_name(act, "2"), Value::integer(30)));
        ASSERT_TRUE(set_property(act, a, pub_name(act, "x"), Value::string(str(act, "ex"))));
        o.set_local_property_is_enumerable(act.gc(), str(act, "y"), false);
        std::vector<std::string> names, values;
        // Enumerants are numbered from 1; 0 both starts the walk and marks its end. The hole at
        // index 1 is skipped, and so is "y", which was made non-enumerable above.
        for (uint32_t c = *o.get_next_enumerant(0, act); c != 0; c = *o.get_next_enumerant(c, act)) {
            names.push_back(o.get_enumerant_name(c, act)->debug_string());
            values.push_back(o.get_enumerant_value(c, act)->debug_string());
        }
        // Element names are reported as integers and dynamic names as strings, so the debug form
        // tells the two kinds apart.
        EXPECT_EQ(names, (std::vector<std::string>{"Integer(0)", "Integer(2)", "String(\"x\")"}));
        EXPECT_EQ(values, (std::vector<std::string>{"Integer(10)", "Integer(30)", "String(\"ex\")"}));
    });
}

TEST_F(ObjectAccess, ArraysFromStorageAreOfTheSystemClassArray) {
    run_arrays([&](Activation& act, Arrays& classes) {
        std::vector<Value> values{Value::integer(1), Value::string(str(act, "two"))};
        Object o = array_from_storage(act, ArrayStorage::from_args(values));
        ASSERT_TRUE(o.as<ArrayObjectData>());
        EXPECT_TRUE(o.instance_class() == classes.array.inner_class_definition());
        EXPECT_TRUE(o.proto() == classes.array->prototype());
        EXPECT_EQ(text(get_property(act, Value::object(o), pub_name(act, "1"))), "String(\"two\")");
        // A bare GC pointer to the array turns back into its handle.
        Object back = Object::from_gc_object(o.gc_object());
        EXPECT_TRUE(back == o && back.as<ArrayObjectData>());
        // The 26 characters are exactly the length of the expected prefix, which leaves the rest
        // of the printout, with its changing contents, out of the comparison.
        EXPECT_EQ(o.debug_string().substr(0, 26), "ArrayObject(ArrayObject { ");
    });
}

// Natives standing for toString and valueOf.
Result<Value> forty_two(Activation&, Value, std::span<const Value>) { return Value::integer(42); }
Result<Value> some_text(Activation& act, Value, std::span<const Value>) {
    return Value::string(AvmString::new_utf8(act.gc(), "some text"));
}
// Answers with the object it was called on, which is not a primitive, so a conversion has to go on
// to the other function or give up.
Result<Value> the_receiver(Activation&, Value receiver, std::span<const Value>) { return receiver; }
// Fails with a recognisable error, 1006, so a test can tell it from the 1050 that the conversion
// itself raises.
Result<Value> fails(Activation& act, Value, std::span<const Value>) { return fail(make_error_1006(act)); }

// Fixture for conversions to primitives. Tests choose one native for toString and one for valueOf,
// and the results show which was asked, in what order, and what happens when one fails.
class ObjectConversions : public ObjectTest {
protected:
    // A plain object whose toString and valueOf are dynamic properties holding
    // these natives.
    static Object convertible(Activation& act, NativeMethodImpl to_string, NativeMethodImpl value_of,
                              Object object = Object()) {
        // A caller may pass its own object, as the date test does, and the natives are then
        // installed on that one. Otherwise a plain Object instance is made.
        if (!object)
            object = ScriptObject::new_object(act.gc(), *ClassObject::from_object(act.avm2().system.object));
        auto install = [&](const char* name, NativeMethodImpl fn) {
            Object f = FunctionObject::from_method(act, testing::native_method(act.gc(), fn),
                                                   ScopeChain::new_(act.domain()), std::nullopt, Object());
            // The functions are set on the object itself, so they are found before any toString or
            // valueOf that its prototypes hold.
            if (!object.set_dynamic_property(str(act, name), Value::object(f), act)) ADD_FAILURE() << name;
        };
        install("toString", to_string);
        install("valueOf", value_of);
        return object;
    }
};

TEST_F(ObjectConversions, ObjectsConvertThroughToStringAndValueOf) {
    run_objects([&](Activation& act) {
        Value o = Value::object(convertible(act, some_text, forty_two));
        EXPECT_EQ(*o.coerce_to_number(act), 42);
        EXPECT_EQ(*o.coerce_to_i32(act), 42);
        EXPECT_EQ(*o.coerce_to_u32(act), 42u);
        EXPECT_EQ(o.coerce_to_string(act)->to_utf8(), "some text");
        EXPECT_EQ(o.coerce_to_primitive(std::nullopt, act)->debug_string(), "Integer(42)") << "valueOf first";
        EXPECT_EQ(o.coerce_to_primitive(Hint::String, act)->debug_string(), "String(\"some text\")");
        auto number = ClassObject::from_object(act.avm2().system.number)->inner_class_definition();
        auto string = ClassObject::from_object(act.avm2().system.string)->inner_class_definition();
        // valueOf answers an Integer, and coercion to the Number class still changes the kind,
        // giving Number(42).
        EXPECT_EQ(o.coerce_to_type(act, *number)->debug_string(), "Number(42)");
        EXPECT_EQ(o.coerce_to_type(act, *string)->debug_string(), "String(\"some text\")");

        // Against a primitive an object compares by its primitive.
        EXPECT_TRUE(*abstract_eq(o, Value::number(42), act));
        // The object becomes 42 through valueOf and the string "42" then converts to the same
        // number. For the same reason "some text" is unequal to the object below, although
        // toString would return exactly that: toString is not asked. Against true, which converts
        // to 1, 42 is unequal as well.
        EXPECT_TRUE(*abstract_eq(Value::string(str(act, "42")), o, act));
        EXPECT_FALSE(*abstract_eq(o, Value::string(str(act, "some text")), act));
        EXPECT_FALSE(*abstract_eq(o, Value::boolean(true), act));
        EXPECT_EQ(*abstract_lt(Value::integer(41), o, act), std::optional<bool>(true));
        EXPECT_FALSE(strict_eq(o, Value::number(42)));

        // When the first answers an object the second is asked.
        Value text_only = Value::object(convertible(act, some_text, the_receiver));
        // valueOf returned the object itself, so toString was asked next. Its text holds no
        // number, hence NaN.
        EXPECT_TRUE(std::isnan(*text_only.coerce_to_number(act))) << "ToNumber of \"some text\"";
        EXPECT_EQ(text_only.coerce_to_primitive(Hint::Number, act)->debug_string(), "String(\"some text\")");
    });
}

// Uses the same two natives as the plain object above but on a date, where a conversion without a
// hint asks toString first. An explicit Number hint still leads to valueOf.
TEST_F(ObjectConversions, DatesPreferStringWithoutAHint) {
    run_objects([&](Activation& act) {
        auto date = testing::runtime_class(act, "Date", act.avm2().object_class);
        auto co = ClassObject::from_class(act, date, *ClassObject::from_object(act.avm2().system.object));
        ASSERT_TRUE(co);
        Object d = DateObject::from_date_time(act, *co, 0);
        Value v = Value::object(convertible(act, some_text, forty_two, d));
        EXPECT_EQ(v.coerce_to_primitive(std::nullopt, act)->debug_string(), "String(\"some text\")");
        EXPECT_EQ(v.coerce_to_primitive(Hint::Number, act)->debug_string(), "Integer(42)");
    });
}

TEST_F(ObjectConversions, NoPrimitiveIsTypeError1050AndErrorsPropagate) {
    run_objects([&](Activation& act) {
        Value stuck = Value::object(convertible(act, the_receiver, the_receiver));
        // Both functions answer with the object, so after the second there is nothing left to ask,
        // whichever hint set the order.
        EXPECT_AVM2_ERROR(stuck.coerce_to_number(act), TypeError, 1050,
                          "Error #1050: Cannot convert Object to primitive.");
        EXPECT_AVM2_ERROR(stuck.coerce_to_string(act), TypeError, 1050,
                          "Error #1050: Cannot convert Object to primitive.");
        // The first call's error is returned at once.
        Value failing = Value::object(convertible(act, some_text, fails));
        // valueOf's error ends the conversion, although toString would have given a usable text.
        EXPECT_AVM2_ERROR(failing.coerce_to_number(act), TypeError, 1006,
                          "Error #1006: value is not a function.");
        EXPECT_EQ(failing.coerce_to_string(act)->to_utf8(), "some text") << "toString answers before valueOf";
    });
}

TEST_F(ObjectConversions, TypedSlotsCoerceObjectsThroughToString) {
    run_objects([&](Activation& act) {
        auto classes = load_classes(act, ARRAYS);
        Object sealed = construct(act, classes.at("Sealed"));
        Value v = Value::object(convertible(act, some_text, forty_two));
        // The slot is typed String, so the object is converted when it is written. The read below
        // finds the text from toString, not the object and not the 42 from valueOf.
        ASSERT_TRUE(set_property(act, Value::object(sealed), pub_name(act, "s"), v));
        EXPECT_EQ(text(get_property(act, Value::object(sealed), pub_name(act, "s"))),
                  "String(\"some text\")");
    });
}

// Loose equality of two QName objects compares namespace and local name, while strict equality
// still asks for the same object. Each call of the qname helper makes a new object, so no pair
// compared here shares identity.
TEST_F(ObjectConversions, QNameObjectsCompareByTheirNames) {
    run_objects([&](Activation& act) {
        auto uri = act.strings().intern_static("http://x");
        auto ns = Namespace::make(act.gc(), NamespaceKind::Namespace, uri, ApiVersion::AllVersions);
        auto other = Namespace::make(act.gc(), NamespaceKind::Namespace,
                                     act.strings().intern_static("http://y"), ApiVersion::AllVersions);
        auto qname = [&](Namespace n, AvmString local) {
            return Value::object(QNameObject::from_name(act, Multiname::new_qname(n, local)));
        };
        Value a = qname(ns, str(act, "a"));
        EXPECT_TRUE(*abstract_eq(a, qname(ns, str(act, "a")), act));
        EXPECT_FALSE(strict_eq(a, qname(ns, str(act, "a"))));
        EXPECT_FALSE(*abstract_eq(a, qname(ns, str(act, "b")), act));
        EXPECT_FALSE(*abstract_eq(a, qname(other, str(act, "a")), act));
        // The any-name equals the local name "*".
        EXPECT_TRUE(*abstract_eq(qname(ns, AvmString()), qname(ns, str(act, "*")), act));
    });
}

}  // namespace
}  // namespace vindle::avm2
