#include <cmath>

#include <gtest/gtest.h>

#include "lso/tests/test_util.hpp"
#include "lso/value.hpp"

namespace vindle::lso {
namespace {
using namespace test;

TEST(LsoValue, DatesFromAmf0AndAmf3DifferEvenWithEqualMilliseconds) {
    EXPECT_NE(Value::make_date(5.0, 0), Value::make_date(5.0, std::nullopt));
    EXPECT_EQ(Value::make_date(5.0, 7), Value::make_date(5.0, 7));
    EXPECT_NE(Value::make_date(5.0, 7), Value::make_date(5.0, 8));
}

TEST(LsoValue, ObjectIdsTakePartInEquality) {
    std::vector<Element> members{{"a", num(1)}};
    EXPECT_NE(Value::make_object(ObjectId{1}, members, std::nullopt),
              Value::make_object(ObjectId{2}, members, std::nullopt));
    EXPECT_EQ(Value::make_object(ObjectId{}, members, std::nullopt),
              Value::make_object(ObjectId{}, {{"a", num(1)}}, std::nullopt));
    EXPECT_NE(Value::make_object(ObjectId{}, members, std::nullopt),
              Value::make_object(ObjectId{}, members, ClassDefinition{}));
}

TEST(LsoValue, NumbersCompareAsIeeeDoubles) {
    EXPECT_NE(Value::make_number(NAN), Value::make_number(NAN));
    EXPECT_EQ(Value::make_number(0.0), Value::make_number(-0.0));
    EXPECT_NE(Value::make_vector_double({NAN}, false), Value::make_vector_double({NAN}, false));
    EXPECT_NE(Value::make_number(1), Value::make_integer(1));
}

TEST(LsoValue, CloneCopiesOwnListsAndSharesNestedValues) {
    auto inner = make_ref(Value::make_object(ObjectId{3}, {}, std::nullopt));
    Value a = Value::make_strict_array(ObjectId{1}, {inner, num(2)});
    Value b = a;
    b.values.pop_back();
    EXPECT_EQ(a.values.size(), 2u);
    EXPECT_EQ(a.values[0].get(), b.values[0].get());
    b.values[0]->elements.push_back({"x", num(1)});
    EXPECT_EQ(a.values[0]->elements.size(), 1u);
}

TEST(LsoValue, NestedValuesCompareByContent) {
    Value a = Value::make_strict_array(ObjectId{1}, {str("x")});
    Value b = Value::make_strict_array(ObjectId{1}, {str("x")});
    EXPECT_EQ(a, b);
    b.values[0]->text = "y";
    EXPECT_NE(a, b);
}

TEST(LsoValue, ComparingDeeplySharedTreesStaysFast) {
    // Each level holds the previous one twice: 2^60 paths, 60 nodes.
    ValueRef a = num(1), b = num(1);
    for (int i = 0; i < 60; ++i) {
        a = make_ref(Value::make_strict_array(ObjectId{i}, {a, a}));
        b = make_ref(Value::make_strict_array(ObjectId{i}, {b, b}));
    }
    EXPECT_TRUE(equal_refs(a, a));
    b = make_ref(Value::make_strict_array(ObjectId{99}, {a}));
    EXPECT_FALSE(equal_refs(a, b));
    EXPECT_EQ(debug_string(*a, 100).size(), 103u);  // capped, ends with "..."
}

TEST(LsoValue, DebugForms) {
    ClassDefinition def{
        "Foo", Attributes{}.insert(Attribute::Dynamic).insert(Attribute::External), {"a", "b"}};
    EXPECT_EQ(debug_string(def),
              "ClassDefinition { name: \"Foo\", attributes: EnumSet(Dynamic | External), static_properties: "
              "[\"a\", \"b\"] }");
    EXPECT_EQ(
        debug_string(Value::make_object(ObjectId{}, {{"a", num(1)}, {"b", null()}}, std::nullopt)),
        "Object(ObjectId(-1), [Element { name: \"a\", value: Number(1.0) }, Element { name: \"b\", value: "
        "Null }], None)");
    EXPECT_EQ(debug_string(Value::make_date(1.5, 0)), "Date(1.5, Some(0))");
    EXPECT_EQ(debug_string(Value::make_reference(Reference{4})), "Reference(Reference(4))");
    EXPECT_EQ(debug_string(Value::make_amf3_object_reference(ObjectId{2})),
              "Amf3ObjectReference(ObjectId(2))");
    EXPECT_EQ(debug_string(Value::make_string("a\"b")), "String(\"a\\\"b\")");
    EXPECT_EQ(errors::debug_string(errors::Error::parse(3, errors::ParseFailure::EndOfInput)),
              "Parse(EndOfInput, 3 bytes left)");
    EXPECT_EQ(errors::debug_string(errors::Error::unsupported_type(9)), "UnsupportedType(9)");
}

}  // namespace
}  // namespace vindle::lso
