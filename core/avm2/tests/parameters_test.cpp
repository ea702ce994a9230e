// Native argument access: the typed accessors and the two forms of the list.

#include <gtest/gtest.h>

#include <cmath>

#include "core/avm2/object/error_object.hpp"
#include "core/avm2/object/script_object.hpp"
#include "core/avm2/parameters.hpp"
#include "tests/tools/avm2run/runtime.hpp"

namespace vindle::avm2 {
namespace {

// Fractions are cut toward zero (1.9 gives 1, -1.9 gives -1), NaN and infinity give 0, and larger
// values wrap modulo 2^32: 4294967297 is 2^32 + 1 and gives 1, while -1 read as unsigned is
// 4294967295. The accessors take no activation, so they have no way to call into script.
TEST(Parameters, IntegerAccessorsConvertNumbersWithoutScript) {
    Value values[] = {Value::number(1.9),          Value::number(-1.9), Value::number(std::nan("")),
                      Value::number(4294967297.0), Value::integer(-1),  Value::number(INFINITY)};
    FunctionArgs args{std::span<const Value>(values)};
    ParametersExt p(args);
    EXPECT_EQ(p.get_i32(0), 1);
    EXPECT_EQ(p.get_i32(1), -1);
    EXPECT_EQ(p.get_i32(2), 0);
    EXPECT_EQ(p.get_i32(3), 1);
    EXPECT_EQ(p.get_u32(4), 4294967295u);
    EXPECT_EQ(p.get_u32(5), 0u);
}

TEST(Parameters, NullObjectsAndStrings) {
    avm2run::Runtime rt;
    ASSERT_TRUE(rt.ok()) << rt.bootstrap_error();
    rt.run([&](Activation& act) {
        Value values[] = {Value::null(), Value::string(common::AvmString(act.strings().intern_static("s")))};
        FunctionArgs args{std::span<const Value>(values)};
        ParametersExt p(args);
        // The name passed in ends up in the message of error 2007. The `try_` forms below report
        // null as an empty result instead of an error.
        auto o = p.get_object(act, 0, "operationStr");
        ASSERT_FALSE(o);
        auto* e = o.error().script_value().as_object().as<ErrorObjectData>();
        ASSERT_TRUE(e);
        EXPECT_EQ(e->error_id(), 2007u);
        EXPECT_EQ(e->message().to_utf8(), "Error #2007: Parameter operationStr must be non-null.");
        EXPECT_FALSE(p.try_get_object(0));
        EXPECT_FALSE(p.try_get_function(0));
        EXPECT_FALSE(p.get_string_non_null(act, 0, "name"));
        auto s = p.get_string_non_null(act, 1, "name");
        ASSERT_TRUE(s);
        EXPECT_EQ(s->to_utf8(), "s");
    });
}

TEST(Parameters, BorrowedAndOwnedListsReadAlike) {
    Value values[] = {Value::integer(1), Value::boolean(true), Value::null()};
    FunctionArgs borrowed{std::span<const Value>(values)};
    FunctionArgs owned{std::vector<Value>(std::begin(values), std::end(values))};
    auto a = borrowed.to_vec(), b = owned.to_vec();
    ASSERT_EQ(a.size(), 3u);
    ASSERT_EQ(b.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(a[i] == b[i]);
    // `to_vec` returns a copy, so overwriting its first element must leave the borrowed list, and
    // the array behind it, at 1.
    a[0] = Value::integer(9);
    EXPECT_EQ(borrowed[0].as_integer(), 1);
    size_t n = 0;
    for (const Value& v : owned) n += v.is_null() ? 1 : 0;
    EXPECT_EQ(n, 1u);
    EXPECT_TRUE(ParametersExt(owned).get_bool(1));
}

}  // namespace
}  // namespace vindle::avm2
