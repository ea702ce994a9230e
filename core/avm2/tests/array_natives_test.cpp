// Array's natives called as the call path calls them (declared parameters
// already coerced) on arrays of the test runtime.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/avm2/avm2.hpp"
#include "core/avm2/globals/array.hpp"
#include "core/avm2/object/array_object.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/script_object.hpp"
#include "tests/tools/avm2run/runtime.hpp"

namespace vindle::avm2 {
namespace {

namespace ga = globals::array;
using common::AvmString;

class ArrayNatives : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(rt.ok()) << rt.bootstrap_error(); }
    avm2run::Runtime rt;
};

AvmString str(Activation& act, std::string_view s) { return AvmString::new_utf8(act.gc(), s); }
Value sv(Activation& act, std::string_view s) { return Value::string(str(act, s)); }
ClassObject system_class(Object o) { return *ClassObject::from_object(o); }

TEST_F(ArrayNatives, HolesReadThroughThePrototypeOrAreUndefined) {
    rt.run([&](Activation& act) {
        Object array_proto = system_class(act.avm2().system.array)->prototype();
        ASSERT_TRUE(array_proto.set_dynamic_property(str(act, "1"), sv(act, "from the prototype"), act));
        ArrayStorage storage;
        ASSERT_TRUE(storage.push_hole());
        ASSERT_TRUE(storage.push_hole());
        Object array = array_from_storage(act, std::move(storage));
        auto one = ga::resolve_array_hole(act, array, 1);
        ASSERT_TRUE(one);
        EXPECT_EQ(one->as_string().to_utf8(), "from the prototype");
        auto zero = ga::resolve_array_hole(act, array, 0);
        ASSERT_TRUE(zero);
        EXPECT_TRUE(zero->is_undefined());
        // Beyond the length the prototype answers too.
        ASSERT_TRUE(array_proto.set_dynamic_property(str(act, "7"), Value::integer(7), act));
        auto seven = ga::resolve_array_hole(act, array, 7);
        ASSERT_TRUE(seven);
        EXPECT_EQ(seven->as_integer(), 7);

        // Without a prototype every hole is undefined.
        auto parts = script_object::instance_parts(system_class(act.avm2().system.array));
        ArrayStorage holes;
        ASSERT_TRUE(holes.push_hole());
        ASSERT_TRUE(holes.push_hole());
        Object bare(act.gc().alloc<ArrayObjectData>(parts.cls, Object(), parts.vtable, std::move(holes)));
        auto r = ga::resolve_array_hole(act, bare, 1);
        ASSERT_TRUE(r);
        EXPECT_TRUE(r->is_undefined());
    });
}

}  // namespace
}  // namespace vindle::avm2
