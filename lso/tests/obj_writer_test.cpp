/*
 * Tests the writers that build AMF0 values member by member while handing out reference numbers. A
 * root writer owns the counter, and the writers it opens for objects and arrays draw on the same
 * one, so numbers follow the order of calls across all levels. A nested writer is finished into a
 * value, which the caller then adds to its parent.
 */
#include <gtest/gtest.h>

#include "lso/amf0.hpp"
#include "lso/obj_writer.hpp"
#include "lso/tests/test_util.hpp"

namespace vindle::lso {
namespace {
using namespace test;

// "a" takes number 0, the object 1 and its member "n" 2, which leaves the counter at 3.
TEST(ObjWriter, NumbersValuesInCallOrder) {
    Amf0Writer root;
    ASSERT_TRUE(root.string("a", "x"));
    auto opened = root.object(0x1000);
    ASSERT_TRUE(opened);
    // Opening an object answers either a writer or, for a source already met, a Reference, so the
    // result has to be checked before use.
    auto* child = std::get_if<ObjectWriter>(&*opened);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->own_reference(), 1);
    ASSERT_TRUE(child->number("n", 2.0));
    EXPECT_EQ(root.counter(), 3u);
    // The same source object met again, anywhere, is already written with number 1.
    auto again = child->array(0x1000);
    ASSERT_TRUE(again);
    ASSERT_TRUE(std::holds_alternative<Reference>(*again));
    EXPECT_EQ(std::get<Reference>(*again).value, 1);
    // A child's make_reference answers the root's counter.
    auto n = child->make_reference();
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, 3);
    // The object got its number when it was opened. Adding it with false takes no second one, so
    // the counter stays at 4.
    ASSERT_TRUE(root.add_element("o", make_ref(child->into_object()), false));
    EXPECT_EQ(root.counter(), 4u);
    ASSERT_EQ(root.elements().size(), 2u);
    EXPECT_EQ(root.elements()[1].value->elements.size(), 1u);
}

TEST(ObjWriter, ReferencesTakeNoNumberUndefinedAndNullDo) {
    Amf0Writer root;
    root.reference("r", 0);
    EXPECT_EQ(root.counter(), 0u);
    ASSERT_TRUE(root.undefined("u"));
    ASSERT_TRUE(root.null("n"));
    EXPECT_EQ(root.counter(), 2u);
    EXPECT_EQ(*root.elements()[0].value, Value::make_reference(Reference{0}));
}

// The array's member names "0" and "1" do not appear in the bytes: a strict array is its count
// followed by the bare values.
TEST(ObjWriter, TypedObjectsAndArraysFinishIntoTheirValues) {
    Amf0Writer root;
    auto t = root.typed_object("Point", 1);
    ASSERT_TRUE(t);
    auto& tw = std::get<TypedObjectWriter>(*t);
    ASSERT_TRUE(tw.number("x", 1));
    Value typed = tw.into_object();
    ASSERT_TRUE(typed.class_def);
    EXPECT_EQ(typed.class_def->name, "Point");

    auto a = root.strict_array(2);
    auto& aw = std::get<ArrayWriter>(*a);
    ASSERT_TRUE(aw.boolean("0", true));
    ASSERT_TRUE(aw.xml("1", "<a/>", true));
    Value arr = aw.into_strict_array();
    ASSERT_EQ(arr.values.size(), 2u);
    std::vector<uint8_t> out;
    ASSERT_TRUE(write_value(out, arr));
    EXPECT_EQ(out, hex("0A 00 00 00 02 01 01 0F 00 00 00 04 3C 61 2F 3E"));
}

TEST(ObjWriter, RunningOutOfNumbersIsAnErrorNotAWrap) {
    Amf0Writer root;
    // These nulls take the numbers 0 to 0xFFFE. The next call must fail and add no element, which
    // the final size confirms.
    for (int i = 0; i < 0xFFFF; ++i) ASSERT_TRUE(root.null("n"));
    auto r = root.null("n");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, errors::Error::Kind::OutOfBounds);
    EXPECT_FALSE(root.object(7));
    EXPECT_EQ(root.elements().size(), 0xFFFFu);
}

}  // namespace
}  // namespace vindle::lso
