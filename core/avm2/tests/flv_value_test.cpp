// FLV script data as AS3 values: the kinds of an onMetaData record, lenient
// text, arrays, dates by whole seconds, and the kinds that mean nothing here.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/avm2/avm2.hpp"
#include "core/avm2/flv.hpp"
#include "core/avm2/globals/error_builder.hpp"
#include "core/avm2/object/array_object.hpp"
#include "core/avm2/object/date_object.hpp"
#include "core/avm2/tests/stand_in.hpp"

namespace vindle::avm2 {
namespace {

// Each test hands its body to run(), which enters the arena and gives it an activation. The values
// a test makes stay inside that one call.
class FlvValues : public ::testing::Test {
protected:
    FlvValues() : arena_([](gc::Mutation& mc) { return mc.alloc<testing::TestRoot>(mc); }) {}

    template <class F>
    void run(F&& f) {
        arena_.mutate([&](gc::Mutation& mc, testing::TestRoot& root) {
            Activation act = Activation::from_nothing(*root.avm2, mc);
            // An empty class_class marks a root whose globals are not loaded yet, so a second
            // run() on the same fixture keeps the classes of the first.
            if (!root.avm2->class_class) {
                Avm2::load_player_globals(act);
                root.avm2->error_builder = &globals::library_error_builder();
            }
            f(act);
        });
    }

    // The span views the string's own storage, so the string must outlive the flv::Value built
    // from it. That is why the tests keep names in local variables and pass no temporaries.
    static std::span<const uint8_t> bytes(const std::string& s) {
        return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
    }

    gc::Arena<testing::TestRoot> arena_;
};

flv::Value number(double d) { return flv::Value{flv::Value::Number{d}}; }

TEST_F(FlvValues, MetadataBecomesAPlainObject) {
    const std::string duration = "duration", width = "width", target = "target", path = "_level0/clip";
    // 0xE9 would open a three-byte UTF-8 sequence, but nothing follows it, so this text is
    // malformed. It serves as both a key and a value.
    const std::string bad = "caf\xe9";
    flv::Value meta{flv::Value::EcmaArray{{
        {bytes(duration), number(12.5)},
        {bytes(width), number(320)},
        {bytes(target), flv::Value{flv::Value::MovieClip{bytes(path)}}},
        {bytes(bad), flv::Value{flv::Value::String{bytes(bad)}}},
        {bytes(width), number(640)},  // a later variable of the same name wins
    }}};
    run([&](Activation& act) {
        Value v = FlvValueAvm2Ext::to_avm2_value(meta, act);
        ASSERT_TRUE(v.is_object());
        Object o = v.as_object();
        // Gives an optional, so a property that is missing can be told from one that holds
        // undefined. The name is decoded from bytes here too, which lets the malformed key be
        // found again.
        auto get = [&](const std::string& name) {
            return o.get_dynamic_property(common::AvmString::new_utf8_bytes(act.gc(), bytes(name)));
        };
        EXPECT_EQ(get(duration)->as_f64(), 12.5);
        EXPECT_EQ(get(width)->as_f64(), 640);
        // The movie clip entry must be present and hold undefined; dropping the variable would
        // fail here.
        ASSERT_TRUE(get(target).has_value());
        EXPECT_TRUE(get(target)->is_undefined());
        // Bytes that are no UTF-8 stand for themselves: "caf" then U+00E9.
        const Value text = *get(bad);
        ASSERT_TRUE(text.is_string());
        EXPECT_EQ(text.as_string().to_utf8(), "caf\xc3\xa9");
    });
}

TEST_F(FlvValues, ArraysDatesAndTheRest) {
    run([&](Activation& act) {
        Value array =
            FlvValueAvm2Ext::to_avm2_value(flv::Value{flv::Value::StrictArray{{number(1), number(2)}}}, act);
        ASSERT_TRUE(array.is_object());
        auto* a = array.as_object().as<ArrayObjectData>();
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->storage()->length(), 2u);

        struct Case {
            double unix_time;
            double expected_ms;
        } dates[] = {{86400, 86400000}, {-1.5, -1000}, {0.999, 0}, {NAN, 0}};
        // Seconds are cut toward zero before they become milliseconds: -1.5 gives -1 and then
        // -1000, where rounding down would give -2000. NAN gives time 0 and not an invalid date.
        // The 60 passed beside the time does not shift any result.
        for (const Case& c : dates) {
            Value d = FlvValueAvm2Ext::to_avm2_value(flv::Value{flv::Value::Date{c.unix_time, 60}}, act);
            ASSERT_TRUE(d.is_object());
            auto t = d.as_object().as<DateObjectData>()->time_value();
            ASSERT_TRUE(t.has_value()) << c.unix_time;
            EXPECT_EQ(*t, c.expected_ms) << c.unix_time;
        }
        // Beyond any calendar date: still a value.
        Value far = FlvValueAvm2Ext::to_avm2_value(flv::Value{flv::Value::Date{1e300, 0}}, act);
        // Just the kind is checked, since 1e300 seconds has no expected time here.
        EXPECT_TRUE(far.is_object());

        EXPECT_TRUE(FlvValueAvm2Ext::to_avm2_value(flv::Value{flv::Value::Null{}}, act).is_null());
        EXPECT_TRUE(FlvValueAvm2Ext::to_avm2_value(flv::Value{flv::Value::Undefined{}}, act).is_undefined());
        EXPECT_TRUE(FlvValueAvm2Ext::to_avm2_value(flv::Value{flv::Value::Reference{3}}, act).is_undefined());
        EXPECT_EQ(FlvValueAvm2Ext::to_avm2_value(flv::Value{flv::Value::Boolean{true}}, act).as_bool(), true);
    });
}

}  // namespace
}  // namespace vindle::avm2
