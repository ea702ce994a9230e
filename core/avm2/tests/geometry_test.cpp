// The flash.geom natives: Matrix and ColorTransform objects to the render
// model and back (rows printed by geometry_model.py, numpy float32 and exact
// fractions), Transform on a display object and on none, and
// PerspectiveProjection free and attached.

#include <gtest/gtest.h>

#if __has_include("core/avm2/globals/layout.gen.h")
#include "core/avm2/globals/layout.gen.h"
#include "core/avm2/globals/natives.gen.h"
// The layout header stands for both generated headers: natives.gen.h is included in the same
// branch with no check of its own.
#define VINDLE_GEOMETRY_LIBRARY_BUILT 1
#else
#define VINDLE_GEOMETRY_LIBRARY_BUILT 0
#endif

#include <bit>
#include <cmath>
#include <string>

#include "core/avm2/avm2.hpp"
#include "core/avm2/globals/flash/geom/transform.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/error_object.hpp"
#include "core/avm2/object/stage_object.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/avm2/tests/stand_in.hpp"
#include "core/display_object/graphic.hpp"

namespace vindle::avm2 {
namespace {

#if VINDLE_GEOMETRY_LIBRARY_BUILT

namespace tr = globals::flash::geom::transform;
namespace pp = globals::flash::geom::perspective_projection;
namespace lg = layout::flash::geom;

// The tests call the natives directly on objects made by the script classes, then check either the
// display object or the slots of the object returned. All of that happens inside one run(), under
// a single activation.
class GeometryTest : public ::testing::Test {
protected:
    GeometryTest() : arena_([](gc::Mutation& mc) { return mc.alloc<testing::TestRoot>(mc); }) {}

    template <class F>
    void run(F&& f) {
        arena_.mutate([&](gc::Mutation& mc, testing::TestRoot& root) {
            root.avm2->error_builder = &errors_;
            Activation act = Activation::from_nothing(*root.avm2, mc);
            if (!root.avm2->class_class) Avm2::load_player_globals(act);
            f(act);
        });
    }

    // Declared before arena_ because the root points to it: members are destroyed in reverse
    // order, so the builder outlives the root.
    testing::PlainErrorBuilder errors_;
    gc::Arena<testing::TestRoot> arena_;
};

Value geometry_num(double d) { return Value::number(d); }

// A failed construction is recorded and gives an empty Object, so the test goes on to its next
// step.
Object make(Activation& act, ClassObject cls, std::span<const Value> args) {
    auto made = cls.construct_with_args(act, args);
    if (!made) ADD_FAILURE() << made.error().to_string(act);
    return made ? made->as_object() : Object();
}

// A value that cannot be converted reads as -12345, which no expectation here uses, so the
// comparison fails and the test can go on.
double number(Activation& act, const Value& v) { return v.coerce_to_number(act).value_or(-12345.0); }
// Reads storage by its generated slot index, so no script getter runs between the native's result
// and the check.
double slot(Activation& act, Object o, layout::SlotId id) { return number(act, o.get_slot(id.index())); }

// Only errors that carry an error object have an id. Other forms give nullopt, which never equals
// an expected id.
std::optional<uint32_t> geometry_error_id(const Error& e) {
    if (e.record().form != ErrorRecord::Form::ErrorObject) return std::nullopt;
    auto* o = e.record().object.as<ErrorObjectData>();
    return o ? std::optional<uint32_t>(o->error_id()) : std::nullopt;
}

// Compares bits because == would take -0.0 for 0.0, and one row expects the negative zero to
// survive. NaNs match whatever their payload.
bool same_bits(float x, float y) {
    return std::bit_cast<uint32_t>(x) == std::bit_cast<uint32_t>(y) || (std::isnan(x) && std::isnan(y));
}

// ---- conversions (rows printed by geometry_model.py) ----

struct MatrixRow {
    // In the order of the Matrix constructor: a, b, c, d, tx, ty.
    double in[6];
    float a, b, c, d;
    // Translations in twips, 20 to a pixel, cut toward zero and held to the int32 range: -33.333
    // gives -666.66 and so -666, and 1e12 stops at 2147483647. NaN gives 0.
    int32_t tx, ty;
    // The pixel value after the round trip. 10.07 becomes 201 twips, and 201 / 20 reads back as
    // 10.05.
    double tx_back;
};
// clang-format off
const MatrixRow MATRICES[] = {
{{0.1, -0.2, 1e+40, -1e+40, 10.07, -0.025}, 0x1.99999a0000000p-4f, -0x1.99999a0000000p-3f, INFINITY, -INFINITY, 201, 0, 10.05},
{{3.4028235677973366e+38, 1.0000000596046448, 2.0, 0.5, 107374182.4, -107374182.45}, INFINITY, 0x1.0000000000000p+0f, 0x1.0000000000000p+1f, 0x1.0000000000000p-1f, 2147483647, -2147483648, 107374182.35},
{{NAN, INFINITY, -0.0, 1e-50, NAN, -INFINITY}, NAN, INFINITY, -0x0.0p+0f, 0x0.0p+0f, 0, -2147483648, 0.0},
{{1.0, 0.0, 0.0, 1.0, 1000000000000.0, -33.333}, 0x1.0000000000000p+0f, 0x0.0p+0f, 0x0.0p+0f, 0x1.0000000000000p+0f, 2147483647, -666, 107374182.35},
};
// clang-format on

struct ColorRow {
    // Four multipliers and then four offsets, each in the order red, green, blue, alpha.
    double in[8];
    // Multipliers in units of 1/256, cut toward zero and held to the int16 range: 0.999 * 256 =
    // 255.744 gives 255, and 1000 stops at 32767. NaN gives 0.
    int16_t multipliers[4];
    // Offsets keep their whole part and have the same limits: 300.7 gives 300, -0.9 gives 0 and
    // 40000 gives 32767.
    int16_t offsets[4];
    double red_back;
};
// clang-format off
const ColorRow COLOR_TRANSFORMS[] = {
{{0.5, 1000.0, -1000.0, NAN, 300.7, -40000.0, NAN, -0.9}, {128, 32767, -32768, 0}, {300, -32768, 0, 0}, 0.5},
{{1.0, 0.999, -0.0039, 127.99, 32767.9, 40000.0, -32768.5, 12.5}, {256, 255, 0, 32765}, {32767, 32767, -32768, 12}, 1.0},
};
// clang-format on

TEST_F(GeometryTest, MatrixObjectsBecomeSinglePrecisionMatricesInTwips) {
    run([](Activation& act) {
        for (const MatrixRow& r : MATRICES) {
            SCOPED_TRACE(r.in[0]);
            std::vector<Value> args;
            for (double v : r.in) args.push_back(geometry_num(v));
            Object m = make(act, act.avm2().classes().matrix, args);
            auto got = tr::object_to_matrix(act, m);
            ASSERT_TRUE(got.has_value());
            // The four factors are rounded to single precision and not clamped, so 1e40 becomes
            // infinity. A tie goes to the even neighbour: 1.0000000596046448 lies halfway between
            // two floats and gives 1.
            EXPECT_TRUE(same_bits(got->a, r.a)) << got->a;
            EXPECT_TRUE(same_bits(got->b, r.b)) << got->b;
            EXPECT_TRUE(same_bits(got->c, r.c)) << got->c;
            EXPECT_TRUE(same_bits(got->d, r.d)) << got->d;
            EXPECT_EQ(got->tx.get(), r.tx);
            EXPECT_EQ(got->ty.get(), r.ty);
            Value back = tr::matrix_to_object(act, *got).value();
            EXPECT_EQ(slot(act, back.as_object(), lg::matrix::tx), r.tx_back);
            // Rows whose a is infinite or NaN are left out; NaN would not even equal itself.
            if (std::isfinite(r.a)) EXPECT_EQ(slot(act, back.as_object(), lg::matrix::a), double(r.a));
        }
    });
}

TEST_F(GeometryTest, ColorTransformObjectsBecomeFixedPointTransforms) {
    run([](Activation& act) {
        for (const ColorRow& r : COLOR_TRANSFORMS) {
            SCOPED_TRACE(r.in[0]);
            std::vector<Value> args;
            for (double v : r.in) args.push_back(geometry_num(v));
            Object o = make(act, act.avm2().classes().color_transform, args);
            auto ct = tr::object_to_color_transform(act, o);
            ASSERT_TRUE(ct.has_value());
            EXPECT_EQ(ct->r_multiply.get(), r.multipliers[0]);
            EXPECT_EQ(ct->g_multiply.get(), r.multipliers[1]);
            EXPECT_EQ(ct->b_multiply.get(), r.multipliers[2]);
            EXPECT_EQ(ct->a_multiply.get(), r.multipliers[3]);
            EXPECT_EQ(ct->r_add, r.offsets[0]);
            EXPECT_EQ(ct->g_add, r.offsets[1]);
            EXPECT_EQ(ct->b_add, r.offsets[2]);
            EXPECT_EQ(ct->a_add, r.offsets[3]);
            Object back = tr::color_transform_to_object(act, *ct).value().as_object();
            EXPECT_EQ(slot(act, back, lg::color_transform::red_multiplier), r.red_back);
            // The way back divides by 256, so a clamped 32767 reads as 127.99609375 and the
            // original 1000 is lost.
            EXPECT_EQ(slot(act, back, lg::color_transform::green_multiplier), r.multipliers[1] / 256.0);
            EXPECT_EQ(slot(act, back, lg::color_transform::red_offset), r.offsets[0]);
        }
    });
}

// ---- Transform ----

// A Transform of a new shape display object (not on a stage).
struct Shaped {
    // The two ends of one link: tests drive the script side through transform and look at the
    // effect through display.
    vindle::DisplayObject display;
    Object transform;
};
Shaped shaped(Activation& act) {
    auto graphic = vindle::display_object::Graphic::empty(act.gc());
    vindle::DisplayObject d(graphic);
    // The Transform constructor takes a script object, so the graphic first gets one of class
    // Shape.
    Object script = StageObject::for_display_object(act.gc(), graphic, act.avm2().classes().shape);
    const std::array<Value, 1> args = {Value::object(script)};
    return {d, make(act, act.avm2().classes().transform, args)};
}

// Calls a native that is expected to succeed. A refusal is recorded as a failure, so tests that
// want an error call the native themselves and look at its result.
Value call(Activation& act, NativeMethodImpl f, Object self, std::initializer_list<Value> args) {
    std::vector<Value> list(args);
    auto r = f(act, Value::object(self), list);
    if (!r) ADD_FAILURE() << r.error().to_string(act);
    return r ? *r : Value::undefined();
}

TEST_F(GeometryTest, TransformReadsAndWritesTheDisplayObjectsMatrix) {
    run([](Activation& act) {
        Shaped s = shaped(act);
        const std::array<Value, 6> m_args = {geometry_num(0.1), geometry_num(0),     geometry_num(0),
                                             geometry_num(2),   geometry_num(10.07), geometry_num(-3)};
        Object m = make(act, act.avm2().classes().matrix, m_args);
        call(act, tr::set_matrix, s.transform, {Value::object(m)});
        // 10.07 * 20 = 201.4 is cut to 201, which is why tx reads back below as 10.05.
        EXPECT_EQ(s.display->matrix().tx.get(), 201);
        EXPECT_TRUE(s.display->base().has(DisplayObjectFlags::TRANSFORMED_BY_SCRIPT));
        Object read = call(act, tr::get_matrix, s.transform, {}).as_object();
        ASSERT_TRUE(read);
        EXPECT_EQ(slot(act, read, lg::matrix::tx), 10.05);
        // The float nearest to 0.1, widened to double; the single precision step in between shows.
        EXPECT_EQ(slot(act, read, lg::matrix::a), 0.10000000149011612);
        EXPECT_EQ(slot(act, read, lg::matrix::ty), -3);

        // matrix = null switches to the 3D matrix: reads null until a Matrix is set.
        call(act, tr::set_matrix, s.transform, {Value::null()});
        EXPECT_TRUE(call(act, tr::get_matrix, s.transform, {}).is_null());
        call(act, tr::set_matrix, s.transform, {Value::object(m)});
        EXPECT_TRUE(call(act, tr::get_matrix, s.transform, {}).is_object());

        // Not on a stage: the own matrix with a and d scaled by the quality's factor (high: 5).
        Object concat = call(act, tr::get_concatenated_matrix, s.transform, {}).as_object();
        // The expected value widens the float before multiplying, so it is a product of doubles.
        // The translation below is not scaled.
        EXPECT_EQ(slot(act, concat, lg::matrix::a), double(0.1f) * 5);
        EXPECT_EQ(slot(act, concat, lg::matrix::d), 10);
        EXPECT_EQ(slot(act, concat, lg::matrix::tx), 10.05);

        // Empty content: the invalid rectangle's edges, not special-cased.
        Object bounds = call(act, tr::get_pixel_bounds, s.transform, {}).as_object();
        // 6710886.35 pixels are 134217727 twips. Both x edges hold the same value, so the width is
        // 0.
        EXPECT_EQ(slot(act, bounds, lg::rectangle::x), 6710886.35);
        EXPECT_EQ(slot(act, bounds, lg::rectangle::width), 0);
    });
}

TEST_F(GeometryTest, TransformColorTransformsRoundTripAndRefuseNull) {
    run([](Activation& act) {
        Shaped s = shaped(act);
        // Three offsets are left to the constructor. 1000 and -40000 are beyond what the
        // fixed-point form holds, so they read back as its limits.
        const std::array<Value, 5> ct_args = {geometry_num(1000), geometry_num(0.5), geometry_num(1),
                                              geometry_num(1), geometry_num(-40000)};
        Object ct = make(act, act.avm2().classes().color_transform, ct_args);
        call(act, tr::set_color_transform, s.transform, {Value::object(ct)});
        Object read = call(act, tr::get_color_transform, s.transform, {}).as_object();
        EXPECT_EQ(slot(act, read, lg::color_transform::red_multiplier), 127.99609375);
        EXPECT_EQ(slot(act, read, lg::color_transform::green_multiplier), 0.5);
        EXPECT_EQ(slot(act, read, lg::color_transform::red_offset), -32768);

        std::vector<Value> none = {Value::null()};
        auto refused = tr::set_color_transform(act, Value::object(s.transform), none);
        ASSERT_FALSE(refused.has_value());
        // The native refuses null with error 2007 instead of taking it as a reset, as set_matrix
        // does.
        EXPECT_EQ(geometry_error_id(refused.error()), std::optional<uint32_t>(2007));
        auto relative = tr::get_relative_matrix3d(act, Value::object(s.transform), none);
        ASSERT_FALSE(relative.has_value());
        EXPECT_EQ(geometry_error_id(relative.error()), std::optional<uint32_t>(2007));
    });
}

TEST_F(GeometryTest, ATransformWithoutADisplayObjectReadsIdentityAndIgnoresWrites) {
    run([](Activation& act) {
        const std::array<Value, 1> args = {Value::null()};
        // A null argument is accepted by the constructor and leaves the Transform with nothing to
        // act on.
        Object t = make(act, act.avm2().classes().transform, args);
        Object m = call(act, tr::get_matrix, t, {}).as_object();
        ASSERT_TRUE(m);
        EXPECT_EQ(slot(act, m, lg::matrix::a), 1);
        EXPECT_EQ(slot(act, m, lg::matrix::tx), 0);
        Object ct = call(act, tr::get_color_transform, t, {}).as_object();
        ASSERT_TRUE(ct);
        EXPECT_EQ(slot(act, ct, lg::color_transform::alpha_multiplier), 1);
        const std::array<Value, 6> m_args = {geometry_num(3), geometry_num(0), geometry_num(0),
                                             geometry_num(3), geometry_num(1), geometry_num(1)};
        call(act, tr::set_matrix, t, {Value::object(make(act, act.avm2().classes().matrix, m_args))});
        // Null must not switch this Transform to a 3D matrix either: the read below still gives an
        // object with a = 1, neither null nor the 3 just written.
        call(act, tr::set_matrix, t, {Value::null()});
        EXPECT_EQ(slot(act, call(act, tr::get_matrix, t, {}).as_object(), lg::matrix::a), 1);
        EXPECT_TRUE(call(act, tr::get_concatenated_matrix, t, {}).is_object());
        EXPECT_TRUE(call(act, tr::get_pixel_bounds, t, {}).is_object());
        EXPECT_TRUE(call(act, tr::get_perspective_projection, t, {}).is_null());
        call(act, tr::set_perspective_projection, t,
             {Value::object(make(act, act.avm2().classes().perspective_projection, {}))});
        // The write is accepted without an error but leaves nothing to read back.
        EXPECT_TRUE(call(act, tr::get_perspective_projection, t, {}).is_null());
        // The argument is still checked.
        std::vector<Value> none = {Value::null()};
        EXPECT_FALSE(tr::set_color_transform(act, Value::object(t), none).has_value());
    });
}

// ---- PerspectiveProjection ----

TEST_F(GeometryTest, AFreeProjectionKeepsItsOwnFieldOfViewAndCentre) {
    run([](Activation& act) {
        Object p = make(act, act.avm2().classes().perspective_projection, {});
        EXPECT_EQ(number(act, call(act, pp::get_field_of_view, p, {})), 55);
        call(act, pp::set_field_of_view, p, {geometry_num(90)});
        // Focal length is 250 / tan(angle / 2), and tan(45 degrees) is 1, so 90 degrees gives 250.
        // The next two lines take the same relation backwards.
        EXPECT_EQ(number(act, call(act, pp::get_focal_length, p, {})), 250);
        call(act, pp::set_focal_length, p, {geometry_num(250)});
        EXPECT_EQ(number(act, call(act, pp::get_field_of_view, p, {})), 90);
        call(act, pp::set_field_of_view, p, {geometry_num(179.9)});
        EXPECT_EQ(number(act, call(act, pp::get_field_of_view, p, {})), 179.9);

        // The allowed range excludes both its ends: 0 and 180 are refused, while 179.9 was
        // accepted above.
        for (double bad : {180.0, 0.0, -1.0}) {
            SCOPED_TRACE(bad);
            std::vector<Value> args = {geometry_num(bad)};
            auto r = pp::set_field_of_view(act, Value::object(p), args);
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(geometry_error_id(r.error()), std::optional<uint32_t>(2182));
        }
        std::vector<Value> zero = {geometry_num(0)};
        auto r = pp::set_focal_length(act, Value::object(p), zero);
        ASSERT_FALSE(r.has_value());
        // A bad focal length has its own id, 2186, apart from the 2182 of a bad field of view.
        EXPECT_EQ(geometry_error_id(r.error()), std::optional<uint32_t>(2186));

        // A null centre reads as (250, 250).
        call(act, pp::set_projection_center, p, {Value::null()});
        // A null centre is a valid setting, and reading it gives a real Point and not null.
        Object c = call(act, pp::get_projection_center, p, {}).as_object();
        ASSERT_TRUE(c);
        EXPECT_EQ(slot(act, c, lg::point::x), 250);
        EXPECT_EQ(slot(act, c, lg::point::y), 250);
        const std::array<Value, 2> xy = {geometry_num(10), geometry_num(-20)};
        call(act, pp::set_projection_center, p, {Value::object(make(act, act.avm2().classes().point, xy))});
        c = call(act, pp::get_projection_center, p, {}).as_object();
        EXPECT_EQ(slot(act, c, lg::point::y), -20);
    });
}

TEST_F(GeometryTest, AnAttachedProjectionReflectsItsDisplayObject) {
    run([](Activation& act) {
        Shaped s = shaped(act);
        EXPECT_TRUE(call(act, tr::get_perspective_projection, s.transform, {}).is_null());
        // The new projection still has its default field of view, so the display object receives
        // 55.
        call(act, tr::set_perspective_projection, s.transform,
             {Value::object(make(act, act.avm2().classes().perspective_projection, {}))});
        ASSERT_TRUE(s.display->base().transform.perspective_projection);
        EXPECT_EQ(s.display->base().transform.perspective_projection->field_of_view, 55);

        Object p = call(act, tr::get_perspective_projection, s.transform, {}).as_object();
        ASSERT_TRUE(p);
        // p came from the Transform's getter, so it is tied to the display object: the write shows
        // both when read through p and in the object's own data.
        call(act, pp::set_field_of_view, p, {geometry_num(40)});
        EXPECT_EQ(number(act, call(act, pp::get_field_of_view, p, {})), 40);
        EXPECT_EQ(s.display->base().transform.perspective_projection->field_of_view, 40);

        // Without a projection on the object the attached one reads the default,
        // and its writes change only its own variables.
        call(act, tr::set_perspective_projection, s.transform, {Value::null()});
        EXPECT_FALSE(s.display->base().transform.perspective_projection);
        EXPECT_EQ(number(act, call(act, pp::get_field_of_view, p, {})), 55);
        call(act, pp::set_field_of_view, p, {geometry_num(30)});
        EXPECT_EQ(number(act, call(act, pp::get_field_of_view, p, {})), 55);
        // Writing through p must not bring a projection back on the display object.
        EXPECT_FALSE(s.display->base().transform.perspective_projection);
    });
}

#else

// Keeps a test of this suite in builds without the generated library, so it reports a skip and
// does not vanish.
TEST(GeometryTest, NeedsTheGeneratedLibrary) {
    GTEST_SKIP() << "the class library is not generated in this build";
}

#endif

}  // namespace
}  // namespace vindle::avm2
