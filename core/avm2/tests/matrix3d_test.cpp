// flash.geom.Matrix3D, Vector3D and Utils3D called as scripts call them,
// against rows printed by matrix3d_model.py (numpy float32 storage and
// products, float64 steps in the natives' order): exact where the order is
// fixed, within one float32 step for invert.

#include <gtest/gtest.h>

#if __has_include("core/avm2/globals/layout.gen.h")
#include "core/avm2/globals/layout.gen.h"
// Set when the generated layout header can be included. In the other case the fixture, the helpers
// and the tests all drop out, and the file still builds with no tests in it.
#define VINDLE_MATRIX3D_LIBRARY_BUILT 1
#else
#define VINDLE_MATRIX3D_LIBRARY_BUILT 0
#endif

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "core/avm2/avm2.hpp"
#include "core/avm2/domain.hpp"
#include "core/avm2/globals/flash/geom/matrix3d.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/error_object.hpp"
#include "core/avm2/object/stage_object.hpp"
#include "core/avm2/object/vector_object.hpp"
#include "core/avm2/property_access.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/avm2/tests/stand_in.hpp"
#include "core/display_object/graphic.hpp"

namespace vindle::avm2 {
namespace {

#if VINDLE_MATRIX3D_LIBRARY_BUILT

// Holds one arena with its own Avm2 for each test. Tests work inside run, where an activation
// exists and the class library is loaded.
class Matrix3DTest : public ::testing::Test {
protected:
    Matrix3DTest() : arena_([](gc::Mutation& mc) { return mc.alloc<testing::TestRoot>(mc); }) {}

    template <class F>
    void run(F&& f) {
        arena_.mutate([&](gc::Mutation& mc, testing::TestRoot& root) {
            // Set before the library is loaded, so errors raised during the load already go
            // through errors_.
            root.avm2->error_builder = &errors_;
            Activation act = Activation::from_nothing(*root.avm2, mc);
            if (!root.avm2->class_class) Avm2::load_player_globals(act);
            f(act);
        });
    }

    // Declared before arena_ so that it is destroyed after it: the Avm2 in the arena keeps a
    // pointer to this builder.
    testing::PlainErrorBuilder errors_;
    gc::Arena<testing::TestRoot> arena_;
};

Value matrix3d_num(double d) { return Value::number(d); }

// Gives nothing both for an error that holds no error object and for an object that is not an
// ErrorObjectData, so callers can tell a missing id from an id of 0.
std::optional<uint32_t> matrix3d_error_id(const Error& e) {
    if (e.record().form != ErrorRecord::Form::ErrorObject) return std::nullopt;
    auto* o = e.record().object.as<ErrorObjectData>();
    return o ? std::optional<uint32_t>(o->error_id()) : std::nullopt;
}

// Calls and property access by public name.
struct Matrix3dScript {
    // A reference, so a Matrix3dScript must not outlive the run callback whose activation it was
    // made from.
    Activation& act;

    Multiname name(std::string_view n) const {
        return Multiname::new_qname(act.avm2().namespaces.public_vm_internal(),
                                    act.strings().intern_static(n));
    }
    // Records the failure without ending the test and hands back undefined, so that a helper used
    // inside a larger expression still has a value to return.
    Value fail_with(const Error& e) const {
        ADD_FAILURE() << e.to_string(act);
        return Value::undefined();
    }
    Value make(ClassObject cls, std::vector<Value> args = {}) const {
        auto r = cls.construct_with_args(act, args);
        return r ? *r : fail_with(r.error());
    }
    // w is 0 unless given. Tests pass an odd w, such as 99 or 1000, where the native has to ignore
    // it.
    Value vec3(double x, double y, double z, double w = 0) const {
        return make(act.avm2().classes().vector3d,
                    {matrix3d_num(x), matrix3d_num(y), matrix3d_num(z), matrix3d_num(w)});
    }
    // The numbers go column by column: elements 0 to 3 are the first column and 12 to 14 the
    // translation. They pass through the script constructor, so a list that is not 16 long leaves
    // the identity.
    Value matrix(const std::vector<double>& raw) const {
        return make(act.avm2().classes().matrix3d, {numbers(raw)});
    }
    // With fixed true the vector cannot grow, which is what the 1126 cases need.
    Value numbers(const std::vector<double>& values, bool fixed = false) const {
        std::vector<Value> v;
        for (double d : values) v.push_back(matrix3d_num(d));
        auto made =
            vector_from_vector(act, VectorStorage::from_values(v, act.avm2().class_defs().number, fixed));
        return made ? Value::object(*made) : fail_with(made.error());
    }
    Value call(const Value& v, std::string_view method, std::vector<Value> args = {}) const {
        auto r = call_property(act, v, name(method), args);
        return r ? *r : fail_with(r.error());
    }
    // The error id of a failing call; 0 when it succeeds.
    uint32_t fails(const Value& v, std::string_view method, std::vector<Value> args) const {
        // Unlike call, an error is the expected outcome here and is not recorded as a failure.
        auto r = call_property(act, v, name(method), args);
        if (r) return 0;
        // Errors thrown by the class library's script code carry their id in
        // errorID only (the test's plain error objects have no class to read).
        if (matrix3d_error_id(r.error()) == std::optional<uint32_t>(0)) {
            auto id = get_property(act, Value::object(r.error().record().object), name("errorID"));
            if (id && number(*id) != 0) return static_cast<uint32_t>(number(*id));
        }
        // An error without an error object has no id at all. It is reported as 1, so that it is
        // not taken for the 0 of a successful call.
        return matrix3d_error_id(r.error()).value_or(1);
    }
    Value get(const Value& v, std::string_view prop) const {
        auto r = get_property(act, v, name(prop));
        return r ? *r : fail_with(r.error());
    }
    void set(const Value& v, std::string_view prop, Value value) const {
        auto r = set_property(act, v, name(prop), value);
        if (!r) fail_with(r.error());
    }
    // A failed conversion gives -12345, a number no test here expects, so the comparison that
    // follows fails instead of passing by chance.
    double number(const Value& v) const { return v.coerce_to_number(act).value_or(-12345.0); }
    // Reads the vector's storage directly, without script property access. Anything that is not a
    // vector gives an empty list, which the size check in expect_exact then reports wherever
    // elements are wanted.
    std::vector<double> elements(const Value& vector) const {
        std::vector<double> out;
        const auto* v = vector.as_object() ? vector.as_object().as<VectorObjectData>() : nullptr;
        if (v == nullptr) return out;
        for (const Value& e : v->storage()->elements()) out.push_back(e.as_f64());
        return out;
    }
    // Goes through the rawData getter, so it shows the matrix as a script sees it:
    // single-precision values widened to double.
    std::vector<double> raw(const Value& m) const { return elements(get(m, "rawData")); }
    std::vector<double> xyzw(const Value& v) const {
        return {number(get(v, "x")), number(get(v, "y")), number(get(v, "z")), number(get(v, "w"))};
    }
    std::string text(const Value& v) const {
        auto s = v.coerce_to_string(act);
        return s ? s->to_utf8() : std::string("<error>");
    }
};

// Compares bits, so 0.0 and -0.0 are different, which == would hide. Two NaNs count as the same
// whatever their bits.
bool same(double a, double b) {
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b) || (a != a && b != b);
}

void expect_exact(const std::vector<double>& got, const std::vector<double>& want) {
    // Stops only this helper, not the calling test, and keeps the loop below from reading past the
    // end of got.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_TRUE(same(got[i], want[i])) << i << ": " << got[i] << " vs " << want[i];
}

// Within one single-precision step of the value.
void expect_within_ulp(const std::vector<double>& got, const std::vector<double>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        const float w = static_cast<float>(want[i]);
        // The step is the gap from the wanted magnitude to the next float above it: for 1.0 it is
        // 2^-23, about 1.2e-7. For a wanted 0 it is the smallest subnormal float, so in effect a
        // zero has to be hit.
        const float step = std::nextafter(std::fabs(w), INFINITY) - std::fabs(w);
        EXPECT_LE(std::fabs(got[i] - want[i]), step) << i << ": " << got[i] << " vs " << want[i];
    }
}

// ---- rows printed by matrix3d_model.py ----

// clang-format off
const std::vector<double> M0_IN = {2, 0.5, -1, 0, 0.25, 3, 0.125, 0, -0.75, 1.5, 1.25, 0, 10.1, -20.2, 30.3, 1};
// M0_IN after narrowing to float. Only 10.1, -20.2 and 30.3 change, as the other entries are exact
// in binary; 10.1 becomes about 10.10000038.
const std::vector<double> M0 = {0x1.0000000000000p+1, 0x1.0000000000000p-1, -0x1.0000000000000p+0, 0x0.0p+0, 0x1.0000000000000p-2, 0x1.8000000000000p+1, 0x1.0000000000000p-3, 0x0.0p+0, -0x1.8000000000000p-1, 0x1.8000000000000p+0, 0x1.4000000000000p+0, 0x0.0p+0, 0x1.4333340000000p+3, -0x1.4333340000000p+4, 0x1.e4cccc0000000p+4, 0x1.0000000000000p+0};
// The cosine of 90 degrees comes out as about 6.1e-17 and not 0, because pi/2 is rounded. The
// exact comparison requires that residue, so snapping it to zero would fail.
const std::vector<double> ROTATE_Z_90 = {0x1.1a62640000000p-54, 0x1.0000000000000p+0, 0x0.0p+0, 0x0.0p+0, -0x1.0000000000000p+0, 0x1.1a62640000000p-54, 0x0.0p+0, 0x0.0p+0, 0x0.0p+0, 0x0.0p+0, 0x1.0000000000000p+0, 0x0.0p+0, 0x0.0p+0, 0x0.0p+0, 0x0.0p+0, 0x1.0000000000000p+0};
const std::vector<double> M0_ROTATED_ABOUT_PIVOT = {0x1.08c97e0000000p+0, 0x1.8674340000000p+0, -0x1.5c90a20000000p+0, 0x0.0p+0, -0x1.1cc7760000000p+0, 0x1.57efee0000000p+1, 0x1.935a7c0000000p-1, 0x0.0p+0, -0x1.ab31620000000p-1, 0x1.9d7e660000000p-1, 0x1.bd5e1c0000000p+0, 0x0.0p+0, 0x1.d4274a0000000p+4, -0x1.e893040000000p+3, 0x1.4a01c80000000p+4, 0x1.0000000000000p+0};
// Rotating about an axis of length zero wipes out the whole matrix, translation included, and
// leaves just the last element at 1.
const std::vector<double> M0_ZERO_AXIS = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
// The first element, for example, is 2*2 + 0.5*0.25 + (-1)*(-0.75) = 4.875, which is 0x1.38p+2.
const std::vector<double> M0_SQUARED = {0x1.3800000000000p+2, 0x1.0000000000000p+0, -0x1.9800000000000p+1, 0x0.0p+0, 0x1.2800000000000p+0, 0x1.2a00000000000p+3, 0x1.2000000000000p-2, 0x0.0p+0, -0x1.0800000000000p+1, 0x1.8000000000000p+2, 0x1.4000000000000p+1, 0x0.0p+0, 0x1.4333480000000p+1, -0x1.e4ccd40000000p+4, 0x1.bc66660000000p+5, 0x1.0000000000000p+0};
// Prepending a scale multiplies the first three columns by 2, -3 and 0.5: (2, 0.5, -1) becomes (4,
// 1, -2). The translation stays as it was, where an appended scale would change it too.
const std::vector<double> M0_PREPEND_SCALED = {0x1.0000000000000p+2, 0x1.0000000000000p+0, -0x1.0000000000000p+1, 0x0.0p+0, -0x1.8000000000000p-1, -0x1.2000000000000p+3, -0x1.8000000000000p-2, 0x0.0p+0, -0x1.8000000000000p-2, 0x1.8000000000000p-1, 0x1.4000000000000p-1, 0x0.0p+0, 0x1.4333340000000p+3, -0x1.4333340000000p+4, 0x1.e4cccc0000000p+4, 0x1.0000000000000p+0};
const std::vector<double> M0_INVERSE = {0x1.a87e9a0000000p-1, -0x1.fa6a200000000p-2, 0x1.6cea960000000p-1, 0x0.0p+0, -0x1.8342180000000p-4, 0x1.a10c1a0000000p-2, -0x1.dca01e0000000p-4, 0x0.0p+0, 0x1.38c9140000000p-1, -0x1.92271a0000000p-1, 0x1.5e05960000000p+0, 0x0.0p+0, -0x1.ccb4f80000000p+4, 0x1.282b320000000p+5, -0x1.97d1d40000000p+5, 0x1.0000000000000p+0};
// Two whole triples and a left-over 9.0, which must be neither transformed nor written.
const std::vector<double> VIN = {1.5, -2.0, 3.25, 100.0, 0.1, -7.0, 9.0};
// Results are doubles computed from the float matrix. The first is 1.5*2 + (-2)*0.25 +
// 3.25*(-0.75) + 10.1 as a float, about 10.1625.
const std::vector<double> VOUT = {0x1.4533340000000p+3, -0x1.4933340000000p+4, 0x1.04e6660000000p+5, 0x1.aec0000cccccdp+7, 0x1.399998cccccccp+4, -0x1.39c0003333333p+6};

// One orientation style with what decompose must give for M0 and what recompose must make of
// exactly those parts.
struct DecomposeRow {
    const char* style;
    std::vector<double> parts;       // translation, rotation, scale: x, y, z, w each
    std::vector<double> recomposed;  // rawData after recompose(parts, style)
};
// Translation and scale are the same in the three rows and only the rotation vector depends on the
// style. The scales are column lengths: sqrt(4 + 0.25 + 1) is about 2.2913. M0's columns are not
// at right angles, so what recompose gives back is not M0.
const DecomposeRow DECOMPOSITIONS[] = {
{"eulerAngles",
 {0x1.4333340000000p+3, -0x1.4333340000000p+4, 0x1.e4cccc0000000p+4, 0x0.0p+0, 0x1.1be49bd30f173p-4, 0x1.ce78ff2cddbaap-2, 0x1.f5b75f92c80ddp-3, 0x0.0p+0, 0x1.2548eb9151e85p+1, 0x1.81a9bea723afbp+1, 0x1.0bbb307acafdbp+1, 0x0.0p+0},
 {0x1.0000000000000p+1, 0x1.0000000000000p-1, -0x1.0000000000000p+0, 0x0.0p+0, -0x1.4803e20000000p-1, 0x1.7813b40000000p+1, 0x1.807e860000000p-3, 0x0.0p+0, 0x1.d655860000000p-1, 0x1.4913fe0000000p-4, 0x1.e09e260000000p+0, 0x0.0p+0, 0x1.4333340000000p+3, -0x1.4333340000000p+4, 0x1.e4cccc0000000p+4, 0x1.0000000000000p+0}},
{"axisAngle",
 {0x1.4333340000000p+3, -0x1.4333340000000p+4, 0x1.e4cccc0000000p+4, 0x0.0p+0, -0x1.f2dda3c10cde7p-1, 0x1.cbf20ad1b7f67p-4, 0x1.8f6dceedd5ce0p-3, 0x1.7ef2e446dfab1p-1, 0x1.2548eb9151e85p+1, 0x1.81a9bea723afbp+1, 0x1.0bbb307acafdbp+1, 0x0.0p+0},
 {0x1.2151f20000000p+1, 0x1.e56d320000000p-3, -0x1.2a33400000000p-2, 0x0.0p+0, -0x1.f35d2e0000000p-2, 0x1.1c05c20000000p+1, -0x1.faa3b80000000p+0, 0x0.0p+0, 0x1.b789320000000p-5, 0x1.65f9740000000p+0, 0x1.8dfa180000000p+0, 0x0.0p+0, 0x1.4333340000000p+3, -0x1.4333340000000p+4, 0x1.e4cccc0000000p+4, 0x1.0000000000000p+0}},
{"quaternion",
 {0x1.4333340000000p+3, -0x1.4333340000000p+4, 0x1.e4cccc0000000p+4, 0x0.0p+0, -0x1.739e327d05cc7p-3, 0x1.56a00e9e1f622p-6, 0x1.298b7e4b66db8p-5, 0x1.dc9cb6d7fecefp-1, 0x1.2548eb9151e85p+1, 0x1.81a9bea723afbp+1, 0x1.0bbb307acafdbp+1, 0x0.0p+0},
 {0x1.2441280000000p+1, 0x1.19b5080000000p-3, -0x1.e91ac80000000p-4, 0x0.0p+0, -0x1.d019420000000p-3, 0x1.673fc60000000p+1, -0x1.0366ce0000000p+0, 0x0.0p+0, 0x1.b942860000000p-5, 0x1.6b69820000000p-1, 0x1.f3bbb60000000p+0, 0x0.0p+0, 0x1.4333340000000p+3, -0x1.4333340000000p+4, 0x1.e4cccc0000000p+4, 0x1.0000000000000p+0}},
};
// A mirrored z axis shows up as a scale of -2 with no rotation. The -0.0 in the rotation's y is
// meant literally, since the comparison is by bits.
const std::vector<double> NEGATIVE_Z_PARTS = {0, 0, 0, 0, 0, -0.0, 0, 0, 1, 1, -2, 0};
// For angle 1 and axis (0, 2, 0) the first element is 1 - 2*(2*sin 0.5)^2, about -0.8388. A
// normalised axis would give cos 1, about 0.5403.
const std::vector<double> LONG_AXIS_RECOMPOSED = {-0x1.ad75fc0000000p-1, 0x0.0p+0, -0x1.aed5480000000p+0, 0x0.0p+0, 0x0.0p+0, 0x1.0000000000000p+0, 0x0.0p+0, 0x0.0p+0, 0x1.aed5480000000p+0, 0x0.0p+0, -0x1.ad75fc0000000p-1, 0x0.0p+0, 0x1.0000000000000p+0, 0x1.0000000000000p+1, 0x1.8000000000000p+1, 0x1.0000000000000p+0};
// clang-format on

const std::vector<double> IDENTITY = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

TEST_F(Matrix3DTest, StorageIsSinglePrecisionAndWrongLengthsAreIgnored) {
    run([](Activation& act) {
        Matrix3dScript s{act};
        expect_exact(s.raw(s.make(act.avm2().classes().matrix3d)), IDENTITY);
        // The lengths on either side of 16: the short list goes through the constructor and must
        // leave the identity, the long one through the rawData setter and must leave M0.
        std::vector<double> fifteen(15, 2.0), seventeen(17, 2.0);
        expect_exact(s.raw(s.matrix(fifteen)), IDENTITY);
        Value m = s.matrix(M0_IN);
        expect_exact(s.raw(m), M0);
        s.set(m, "rawData", s.numbers(seventeen));
        expect_exact(s.raw(m), M0);
        Value p = s.matrix(std::vector<double>{0.1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
        // 0.1 has to come back as the nearest float widened to double, which shows that the
        // storage is not double.
        EXPECT_EQ(s.raw(p)[0], 0.10000000149011612);
        // position takes elements 12 to 14 and a w of 0, not the matrix's last element, which is
        // 1.
        EXPECT_EQ(s.xyzw(s.get(m, "position")), (std::vector<double>{M0[12], M0[13], M0[14], 0}));
    });
}

TEST_F(Matrix3DTest, ProductsFollowTheModel) {
    run([](Activation& act) {
        Matrix3dScript s{act};
        // Kept for the end of the test, where it is the rotation appended to b.
        Value z = s.make(act.avm2().classes().matrix3d);
        s.call(z, "appendRotation", {matrix3d_num(90), s.vec3(0, 0, 1)});
        expect_exact(s.raw(z), ROTATE_Z_90);

        Value m = s.matrix(M0_IN);
        // The pivot's w of 99 must have no influence on the result.
        s.call(m, "appendRotation", {matrix3d_num(37), s.vec3(1, 2, 3), s.vec3(4, 5, 6, 99)});
        expect_exact(s.raw(m), M0_ROTATED_ABOUT_PIVOT);

        Value zero = s.matrix(M0_IN);
        s.call(zero, "appendRotation", {matrix3d_num(-120), s.vec3(0, 0, 0)});
        expect_exact(s.raw(zero), M0_ZERO_AXIS);

        Value sq = s.matrix(M0_IN);
        // The matrix is its own argument, so the product has to be formed from the old values
        // before any of them is overwritten.
        s.call(sq, "append", {sq});
        expect_exact(s.raw(sq), M0_SQUARED);

        Value sc = s.matrix(M0_IN);
        s.call(sc, "prependScale", {matrix3d_num(2), matrix3d_num(-3), matrix3d_num(0.5)});
        expect_exact(s.raw(sc), M0_PREPEND_SCALED);

        // prependRotation is a rotation prepended: R0 x R equals rotating first.
        Value a = s.make(act.avm2().classes().matrix3d);
        s.call(a, "appendRotation", {matrix3d_num(90), s.vec3(0, 0, 1)});
        s.call(a, "prependRotation", {matrix3d_num(37), s.vec3(1, 2, 3)});
        Value b = s.make(act.avm2().classes().matrix3d);
        s.call(b, "appendRotation", {matrix3d_num(37), s.vec3(1, 2, 3)});
        s.call(b, "append", {z});
        // Compares two native routes with each other and not with a printed row, and still bit for
        // bit: both must multiply the same two matrices in the same order.
        expect_exact(s.raw(a), s.raw(b));
    });
}

TEST_F(Matrix3DTest, InvertIsWithinOneStepAndRefusesNearlySingularMatrices) {
    run([](Activation& act) {
        Matrix3dScript s{act};
        Value m = s.matrix(M0_IN);
        EXPECT_TRUE(s.call(m, "invert").as_bool());
        expect_within_ulp(s.raw(m), M0_INVERSE);

        Value tiny = s.make(act.avm2().classes().matrix3d);
        // The determinant is about 1e-12, small but not zero. invert must treat it as singular,
        // return false and leave the matrix alone, which the copy in before checks.
        s.call(tiny, "appendScale", {matrix3d_num(0.0001), matrix3d_num(0.0001), matrix3d_num(0.0001)});
        const auto before = s.raw(tiny);
        EXPECT_FALSE(s.call(tiny, "invert").as_bool());
        expect_exact(s.raw(tiny), before);
    });
}

TEST_F(Matrix3DTest, TransformVectorsWritesWholeTriplesAndGrowsTheTarget) {
    run([](Activation& act) {
        Matrix3dScript s{act};
        Value m = s.matrix(M0_IN);
        Value out = s.numbers({});
        s.call(m, "transformVectors", {s.numbers(VIN), out});
        // Seven numbers in give six out: the empty target grows to 6 and not to 7.
        expect_exact(s.elements(out), VOUT);
        // A fixed target of length 0 cannot grow to the six numbers needed.
        EXPECT_EQ(s.fails(m, "transformVectors", {s.numbers(VIN), s.numbers({}, true)}), 1126u);
        // Fewer than three numbers: nothing to write, the target unchanged.
        Value kept = s.numbers({4.0});
        s.call(m, "transformVectors", {s.numbers({1.0, 2.0}), kept});
        expect_exact(s.elements(kept), {4.0});
        // In place.
        Value both = s.numbers(VIN);
        // Source and target are the same vector, so a triple has to be read completely before its
        // results are stored. Its length stays 7 and the trailing 9.0 survives.
        s.call(m, "transformVectors", {both, both});
        std::vector<double> want = VOUT;
        want.push_back(9.0);
        expect_exact(s.elements(both), want);

        // The input's w of 1000 must be ignored; if it multiplied the translation, x would be near
        // 10100 instead of 10.16.
        Value v = s.call(m, "transformVector", {s.vec3(1.5, -2.0, 3.25, 1000)});
        auto got = s.xyzw(v);
        // Compared as floats, so this check does not demand the full double result that
        // transformVectors gives.
        EXPECT_EQ(static_cast<float>(got[0]), static_cast<float>(VOUT[0]));
        EXPECT_EQ(got[3], 1.0);
        Value d = s.call(m, "deltaTransformVector", {s.vec3(1, 1, 1)});
        // A delta transform leaves the translation out, and its w is 0 where transformVector gave
        // 1.
        EXPECT_EQ(s.xyzw(d)[3], 0.0);
    });
}

// The kernels behind transformVectors, each as itself: the numpy rows, the
// kinds a vector may hold (Integers widened, anything else read as 0), and
// the plain double expression on values that show a changed operation order
// or a fused step (infinities, NaN, signed zeros, cancellation).
TEST(Matrix3DTripleKernels, EachKernelGivesThePlainExpressionBitForBit) {
    using globals::flash::geom::matrix3d::numbers_store_whole;
    using globals::flash::geom::matrix3d::transform_triples;
    using globals::flash::geom::matrix3d::TripleKernel;
    using globals::flash::geom::matrix3d::TripleStores;
    using globals::flash::geom::matrix3d::wide_triples_available;
    // Where the layout allows whole stores, both forms are run as themselves.
    EXPECT_EQ(numbers_store_whole(), sizeof(Value) == 16);
    // Narrows to float as the script object's storage does. Without that the kernels would work on
    // 10.1 itself and miss the VOUT rows.
    auto matrix_of = [](const std::vector<double>& raw) {
        render::Matrix3D m;
        for (size_t i = 0; i < 16; ++i) m.raw[i] = static_cast<float>(raw[i]);
        return m;
    };
    const render::Matrix3D m0 = matrix_of(M0_IN);
    // Every row with terms that round, and a near-overflowing column.
    const render::Matrix3D awkward =
        matrix_of({0.1, 0.7, 1.0 / 3, 0, 1e-3, 3.3, -2.9, 0, 1e30, -1e30, 7.77, 0, 0.3, 1e-30, -5.5, 1});
    // big times the 1e30 column of awkward exceeds the double range and gives an infinity, while
    // tiny is already a subnormal double. Both expose a kernel that regroups its sums.
    const double inf = INFINITY, nan = NAN, big = 0x1p1000, tiny = 0x1p-1070;
    const std::vector<double> odd = {-0.0, 0.0,   inf, -inf, nan, big,     -big,
                                     tiny, 1e308, 3.0, -7.5, 0.1, 1.0 / 3, -0.7};
    for (auto [kernel, stores] : {std::pair{TripleKernel::Pairs, TripleStores::Best},
                                  std::pair{TripleKernel::Pairs, TripleStores::Fields},
                                  std::pair{TripleKernel::Wide, TripleStores::Best},
                                  std::pair{TripleKernel::Wide, TripleStores::Fields},
                                  std::pair{TripleKernel::Best, TripleStores::Best}}) {
        SCOPED_TRACE(static_cast<int>(kernel) * 10 + static_cast<int>(stores));
        // The wide kernel is run as itself only where the machine has it; elsewhere those two
        // combinations are skipped.
        if (kernel == TripleKernel::Wide && !wide_triples_available()) continue;
        // The model's rows, then the same in place.
        std::vector<Value> in;
        // The kernel is told a count of triples, so the left-over seventh number of VIN is not
        // passed.
        for (size_t i = 0; i < 6; ++i) in.push_back(Value::number(VIN[i]));
        std::vector<Value> out(6);
        transform_triples(m0, in.data(), out.data(), 2, kernel, stores);
        std::vector<double> got;
        for (const Value& v : out) {
            // The kernel must store the kind as well as the payload, as out starts with default
            // values.
            EXPECT_EQ(v.kind(), Value::Kind::Number);
            got.push_back(v.as_number());
        }
        expect_exact(got, VOUT);
        // This comes after the call with a separate target because it overwrites in with the
        // results.
        transform_triples(m0, in.data(), in.data(), 2, kernel, stores);
        got.clear();
        for (const Value& v : in) got.push_back(v.as_number());
        expect_exact(got, VOUT);

        // Every triple of the odd values, with a triple of other kinds
        // between Numbers: each result is the plain expression.
        std::vector<Value> points;
        std::vector<double> xs;
        // Fourteen values for x, fourteen for y and two for z make 392 triples, or 1176 numbers.
        // One z is always -1.25, the other is taken from odd at an index that moves on with the
        // triples made so far.
        for (double x : odd)
            for (double y : odd)
                for (double z : {odd[(xs.size() / 3) % odd.size()], -1.25}) {
                    for (double v : {x, y, z}) {
                        points.push_back(Value::number(v));
                        xs.push_back(v);
                    }
                }
        // Each value is paired with the number the kernel has to read it as. This is not script
        // conversion: true counts as 0 here, not 1.
        const std::vector<std::pair<Value, double>> kinds = {
            {Value::integer(-3), -3.0},  {Value::integer(0), 0.0},
            {Value::undefined(), 0.0},   {Value::null(), 0.0},
            {Value::boolean(true), 0.0}, {Value::integer(2147483647), 2147483647.0}};
        for (size_t i = 0; i < kinds.size(); ++i) {
            // Puts the kinds at 3, 19, 35 and so on, each five triples after the last and moving
            // on from x to y to z, so every component meets a foreign kind and there are pure
            // Number triples between.
            const size_t at = 3 * (5 * i + 1) + i % 3;
            points.insert(points.begin() + static_cast<std::ptrdiff_t>(at), kinds[i].first);
            // The same insertion in both lists keeps xs[i] the expected reading of points[i]. Each
            // one shifts the later numbers by a place.
            xs.insert(xs.begin() + static_cast<std::ptrdiff_t>(at), kinds[i].second);
        }
        // The six insertions bring 1176 to 1182 numbers, again a multiple of three: 394 triples
        // with nothing left over.
        const size_t triples = points.size() / 3;
        for (const render::Matrix3D& m : {m0, awkward}) {
            const auto w = [&](size_t i) { return static_cast<double>(m.raw[i]); };
            std::vector<Value> res(3 * triples);
            transform_triples(m, points.data(), res.data(), triples, kernel, stores);
            for (size_t k = 0; k < triples; ++k)
                for (size_t r = 0; r < 3; ++r) {
                    const Value& v = res[3 * k + r];
                    ASSERT_EQ(v.kind(), Value::Kind::Number) << k;
                    const double x = xs[3 * k], y = xs[3 * k + 1], z = xs[3 * k + 2];
                    // The grouping is part of the contract. Adding the translation first or
                    // pairing y with z can round differently, and with huge values can turn a
                    // finite sum into an infinity. Row r uses elements r, 4 + r, 8 + r and 12 + r.
                    const double want = ((x * w(r) + y * w(4 + r)) + z * w(8 + r)) + w(12 + r);
                    EXPECT_TRUE(same(v.as_number(), want))
                        << k << "," << r << ": " << v.as_number() << " vs " << want;
                }
        }
    }
}

TEST_F(Matrix3DTest, DecomposeAndRecomposeFollowTheModel) {
    run([](Activation& act) {
        Matrix3dScript s{act};
        for (const DecomposeRow& r : DECOMPOSITIONS) {
            SCOPED_TRACE(r.style);
            Value m = s.matrix(M0_IN);
            Value style = Value::string(common::AvmString::new_utf8(act.gc(), r.style));
            Value parts = s.call(m, "decompose", {style});
            const auto* v = parts.as_object().as<VectorObjectData>();
            ASSERT_NE(v, nullptr);
            std::vector<double> got;
            // Copied first, so the loop does not walk the vector's live storage while the property
            // reads in xyzw run.
            std::vector<Value> items(v->storage()->elements().begin(), v->storage()->elements().end());
            for (const Value& p : items)
                for (double d : s.xyzw(p)) got.push_back(d);
            expect_exact(got, r.parts);
            Value again = s.make(act.avm2().classes().matrix3d);
            // The vector that decompose returned goes straight back in with the same style, so
            // both natives must agree on what the rotation's x, y, z and w mean.
            EXPECT_TRUE(s.call(again, "recompose", {parts, style}).as_bool());
            expect_exact(s.raw(again), r.recomposed);
        }
        Value neg = s.matrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -2, 0, 0, 0, 0, 1});
        // No style is passed, which exercises the default argument.
        Value parts = s.call(neg, "decompose");
        std::vector<double> got;
        const auto* v = parts.as_object().as<VectorObjectData>();
        std::vector<Value> items(v->storage()->elements().begin(), v->storage()->elements().end());
        for (const Value& p : items)
            for (double d : s.xyzw(p)) got.push_back(d);
        expect_exact(got, NEGATIVE_Z_PARTS);

        // An axis of length 2 is used as given.
        Value long_axis = s.make(act.avm2().classes().matrix3d);
        // Translation, rotation and scale, in the order recompose expects. In the rotation, w is
        // the angle, 1 radian.
        std::vector<Value> list = {s.vec3(1, 2, 3), s.vec3(0, 2, 0, 1), s.vec3(1, 1, 1)};
        auto comps = vector_from_vector(
            act,
            VectorStorage::from_values(list, act.avm2().classes().vector3d.inner_class_definition(), false));
        s.call(long_axis, "recompose",
               {Value::object(*comps), Value::string(common::AvmString::new_utf8(act.gc(), "axisAngle"))});
        expect_exact(s.raw(long_axis), LONG_AXIS_RECOMPOSED);
    });
}

TEST_F(Matrix3DTest, ErrorsAreCheckedBeforeAnythingChanges) {
    run([](Activation& act) {
        Matrix3dScript s{act};
        Value m = s.matrix(M0_IN);
        auto text = [&](const char* t) { return Value::string(common::AvmString::new_utf8(act.gc(), t)); };
        struct Row {
            const char* method;
            std::vector<Value> args;
            // The expected id, where 0 means that the call has to succeed.
            uint32_t error;
        };
        // Several rows fix the order of checks: copyRowFrom with both a bad index and null reports
        // 2007, so null is tested first. -0.0 counts as a zero scale but NaN does not. Raw data
        // starting at index 1 of 16 leaves only 15 numbers, and the start index 4294967295 must
        // not wrap round when 16 is added.
        const Row rows[] = {
            {"appendScale", {matrix3d_num(0), matrix3d_num(1), matrix3d_num(1)}, 2183},
            {"prependScale", {matrix3d_num(1), matrix3d_num(-0.0), matrix3d_num(1)}, 2183},
            {"appendScale", {matrix3d_num(NAN), matrix3d_num(1), matrix3d_num(1)}, 0},
            {"copyRowFrom", {matrix3d_num(4), s.vec3(1, 1, 1)}, 2004},
            {"copyRowFrom", {matrix3d_num(4), Value::null()}, 2007},
            {"copyColumnTo", {matrix3d_num(9), s.vec3(1, 1, 1)}, 2004},
            {"copyRawDataFrom", {s.numbers(std::vector<double>(16, 1.0)), matrix3d_num(1)}, 2004},
            {"copyRawDataTo", {s.numbers(std::vector<double>(10, 1.0), true)}, 1126},
            {"copyRawDataTo", {s.numbers({}), matrix3d_num(4294967295.0)}, 1126},
            {"decompose", {text("foo")}, 2187},
            {"decompose", {Value::null()}, 2007},
            {"append", {Value::null()}, 2007},
            {"appendRotation", {matrix3d_num(1), Value::null()}, 2007},
            {"interpolateTo", {Value::null(), matrix3d_num(0.5)}, 2007},
            {"transformVectors", {Value::null(), s.numbers({})}, 2007},
            {"transformVectors", {s.numbers(VIN), Value::null()}, 2007},
            // A fixed target already long enough is written.
            {"transformVectors", {s.numbers(VIN), s.numbers(std::vector<double>(6, 0.0), true)}, 0},
        };
        // All rows share m. The NaN appendScale succeeds and changes it, so the rows after it run
        // on a matrix that already holds NaN.
        for (const Row& r : rows) {
            SCOPED_TRACE(r.method);
            EXPECT_EQ(s.fails(m, r.method, r.args), r.error);
        }
        const auto nan_scaled = s.raw(m);
        // Confirms that the accepted NaN scale really was applied to the first row.
        EXPECT_TRUE(std::isnan(nan_scaled[0]));
        // recompose with two components reports false and changes nothing.
        Value keep = s.matrix(M0_IN);
        // recompose needs three vectors. With only two it has to report false before it writes
        // anything.
        std::vector<Value> two = {s.vec3(1, 2, 3), s.vec3(0, 0, 0)};
        auto comps = vector_from_vector(
            act,
            VectorStorage::from_values(two, act.avm2().classes().vector3d.inner_class_definition(), false));
        EXPECT_FALSE(s.call(keep, "recompose", {Value::object(*comps)}).as_bool());
        expect_exact(s.raw(keep), M0);
    });
}

TEST_F(Matrix3DTest, RowsColumnsAndRawDataCopies) {
    run([](Activation& act) {
        Matrix3dScript s{act};
        Value m = s.matrix(M0_IN);
        Value v = s.vec3(0, 0, 0);
        s.call(m, "copyRowTo", {matrix3d_num(1), v});
        // Storage goes by columns, so row 1 is every fourth element starting from 1, and w is
        // written too.
        EXPECT_EQ(s.xyzw(v), (std::vector<double>{M0[1], M0[5], M0[9], M0[13]}));
        s.call(m, "copyColumnTo", {matrix3d_num(3), v});
        EXPECT_EQ(s.xyzw(v), (std::vector<double>{M0[12], M0[13], M0[14], M0[15]}));
        Value out = s.numbers({7});
        // Writes 16 transposed numbers from index 2 into a vector of length 1. It grows to 18,
        // element 0 keeps its 7 and the gap at 1 is filled with 0.
        s.call(m, "copyRawDataTo", {out, matrix3d_num(2), Value::boolean(true)});
        auto got = s.elements(out);
        ASSERT_EQ(got.size(), 18u);
        EXPECT_EQ(got[0], 7);
        EXPECT_EQ(got[1], 0);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) EXPECT_EQ(got[2 + r * 4 + c], M0[c * 4 + r]);
        Value t = s.make(act.avm2().classes().matrix3d);
        // Reading with the same offset and the same transpose flag undoes the write above.
        s.call(t, "copyRawDataFrom", {out, matrix3d_num(2), Value::boolean(true)});
        expect_exact(s.raw(t), M0);
        s.call(t, "transpose");
        // Transposing twice must give back the same bits, since elements are only moved.
        s.call(t, "transpose");
        expect_exact(s.raw(t), M0);
        expect_exact(s.raw(s.call(m, "clone")), M0);
    });
}

TEST_F(Matrix3DTest, InterpolationKeepsNoScale) {
    run([](Activation& act) {
        Matrix3dScript s{act};
        Value a = s.make(act.avm2().classes().matrix3d);
        Value b = s.make(act.avm2().classes().matrix3d);
        s.call(b, "appendScale", {matrix3d_num(3), matrix3d_num(3), matrix3d_num(3)});
        // Appended after the scale, so the translation is 10 and is not tripled.
        s.call(b, "appendTranslation", {matrix3d_num(10), matrix3d_num(0), matrix3d_num(0)});
        // interpolate is a static method, hence the call on the class object and not on a matrix.
        Value half = s.call(Value::object(act.avm2().classes().matrix3d.as_object()), "interpolate",
                            {a, b, matrix3d_num(0.5)});
        // Halfway, the translation is 5 and the diagonal is 1: the scale of 3 in b is dropped and
        // not blended to 2.
        expect_exact(s.raw(half), (std::vector<double>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1}));
        s.call(a, "interpolateTo", {b, matrix3d_num(1)});
        // Even at 1 the result is not b, as the translation is reached but the scale is still
        // missing.
        expect_exact(s.raw(a), (std::vector<double>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1}));
    });
}

TEST_F(Matrix3DTest, Vector3DArithmetic) {
    run([](Activation& act) {
        Matrix3dScript s{act};
        EXPECT_EQ(s.text(s.call(s.vec3(1, 2, 3, 4), "toString")), "Vector3D(1, 2, 3)");
        Value cls = Value::object(act.avm2().classes().vector3d.as_object());
        Value x = s.get(cls, "X_AXIS"), y = s.get(cls, "Y_AXIS");
        // The cross product comes with w 1, whereas add on the next line gives w 0.
        EXPECT_EQ(s.xyzw(s.call(x, "crossProduct", {y})), (std::vector<double>{0, 0, 1, 1}));
        EXPECT_EQ(s.xyzw(s.call(x, "add", {y})), (std::vector<double>{1, 1, 0, 0}));
        Value v = s.vec3(3, 4, 0, 7);
        // normalize returns the length from before, here 5, and divides x, y and z by it in place;
        // w keeps its 7.
        EXPECT_EQ(s.number(s.call(v, "normalize")), 5);
        EXPECT_EQ(s.xyzw(v), (std::vector<double>{0.6, 0.8, 0, 7}));
        Value zero = s.vec3(0, 0, 0);
        EXPECT_EQ(s.number(s.call(zero, "normalize")), 0);
        Value bad = s.vec3(NAN, 1, 1);
        EXPECT_TRUE(std::isnan(s.number(s.call(bad, "normalize"))));
        // A NaN length spreads to the components that were ordinary numbers.
        EXPECT_TRUE(std::isnan(s.xyzw(bad)[1]));
        // p and q differ in w alone, which the comparisons look at only when the last argument is
        // true.
        Value p = s.vec3(1, 1, 1, 0), q = s.vec3(1, 1, 1, 5);
        EXPECT_TRUE(s.call(p, "nearEquals", {q, matrix3d_num(0.1)}).as_bool());
        EXPECT_FALSE(s.call(p, "nearEquals", {q, matrix3d_num(0.1), Value::boolean(true)}).as_bool());
        EXPECT_TRUE(s.call(p, "equals", {q}).as_bool());
        EXPECT_FALSE(s.call(p, "equals", {q, Value::boolean(true)}).as_bool());
        EXPECT_EQ(s.number(s.call(cls, "distance", {s.vec3(1, 1, 1), s.vec3(4, 5, 1)})), 5);
    });
}

TEST_F(Matrix3DTest, Utils3DProjects) {
    run([](Activation& act) {
        Matrix3dScript s{act};
        Namespace ns =
            Namespace::package(act.gc(), act.strings().intern_static("flash.geom"), ApiVersion::VM_INTERNAL);
        // Utils3D is looked up by its qualified name in the class library's domain, unlike the
        // matrix and vector classes, which come from classes().
        auto found = Domain::get_defined_value(act, act.avm2().playerglobals_domain,
                                               QName(ns, act.strings().intern_static("Utils3D")));
        ASSERT_TRUE(found.has_value());
        auto utils = ClassObject::from_object(found->as_object());
        ASSERT_TRUE(utils.has_value());
        // Utils3D has only static methods to offer here, and constructing it has to fail with
        // 2012.
        auto made = utils->construct_with_args(act, {});
        ASSERT_FALSE(made.has_value());
        EXPECT_EQ(matrix3d_error_id(made.error()), std::optional<uint32_t>(2012));

        // Doubles x and y and copies z into w: element 11 is 1 and element 15 is 0.
        Value m = s.matrix({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0});
        Value projected = s.numbers({});
        Value uvts = s.numbers({});
        s.call(*found, "projectVectors", {m, s.numbers({1, 2, 4, 3, 3, 2}), projected, uvts});
        // For (1, 2, 4) w is 4, giving 2/4 and 4/4; for (3, 3, 2) w is 2, giving 6/2 twice.
        expect_exact(s.elements(projected), (std::vector<double>{0.5, 1, 3, 3}));
        // Every third entry is 1/w, 0.25 and 0.5. The u and v places are not computed and read 0,
        // as the vector began empty.
        expect_exact(s.elements(uvts), (std::vector<double>{0, 0, 0.25, 0, 0, 0.5}));
        Value r = s.call(*found, "projectVector", {m, s.vec3(1, 2, 4)});
        // projectVector also divides z, 4/4 = 1, but returns w as it was before the division.
        EXPECT_EQ(s.xyzw(r), (std::vector<double>{0.5, 1, 1, 4}));
    });
}

TEST_F(Matrix3DTest, TransformAndProjectionGiveWholeMatrices) {
    run([](Activation& act) {
        Matrix3dScript s{act};
        // An empty graphic is enough as the display object whose matrices the Transform reads and
        // writes.
        auto graphic = vindle::display_object::Graphic::empty(act.gc());
        Value shape =
            Value::object(StageObject::for_display_object(act.gc(), graphic, act.avm2().classes().shape));
        Value transform = s.make(act.avm2().classes().transform, {shape});
        EXPECT_TRUE(s.get(transform, "matrix3D").is_null());
        // Only the 2D part and z are kept: a, b, c, d, the translation in
        // whole twips (truncated) and z.
        s.set(transform, "matrix3D",
              s.matrix({0.5, 0.25, 9, 9, -0.25, 2, 9, 9, 9, 9, 9, 9, 10.05, -3.33, 7, 9}));
        // Setting matrix3D makes the 2D matrix read as null; assigning null below brings it back.
        EXPECT_TRUE(s.get(transform, "matrix").is_null());
        // With 20 twips to a pixel, -3.33 is -66.6 twips, cut to -66 and read back as -3.3;
        // rounding down would give -3.35. The entries passed as 9 come back as those of the
        // identity.
        expect_exact(
            s.raw(s.get(transform, "matrix3D")),
            {0.5, 0.25, 0, 0, -0.25, 2, 0, 0, 0, 0, 1, 0, 0x1.41999a0000000p+3, -0x1.a666660000000p+1, 7, 1});
        s.set(transform, "matrix3D", Value::null());
        EXPECT_TRUE(s.get(transform, "matrix3D").is_null());
        EXPECT_FALSE(s.get(transform, "matrix").is_null());

        // A free projection of 55 degrees: the focal length 250 * tan(62.5
        // degrees) in single precision (numpy float32).
        Value projection = s.make(act.avm2().classes().perspective_projection);
        // 62.5 is 90 less half of the 55 degree field of view. In the matrix below, element 11 is
        // 1 and element 15 is 0, so w becomes z, as in the Utils3D test.
        const double f = 0x1.e03edc0000000p+8;
        expect_exact(s.raw(s.call(projection, "toMatrix3D")),
                     {f, 0, 0, 0, 0, f, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0});
    });
}

#endif

}  // namespace
}  // namespace vindle::avm2
