/*
 * Pins the numeric rules of the 2D matrix, the 3D matrix, the transform and the transform stack:
 * how floats round to twips, where integers wrap, which operand applies first and what counts as
 * equal. The helpers build integer points and rectangles, so transformed geometry can mostly be
 * compared exactly, while results of interpolation and determinants get a tolerance. The tests
 * build their own values and share just the two constants, so they do not depend on their order.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <numbers>

#include "render/matrix.hpp"
#include "render/transform.hpp"

using namespace vindle::render;
using vindle::swf::Twips;

namespace {
TwipsPoint pt(int32_t x, int32_t y) { return {Twips(x), Twips(y)}; }
// Both x bounds come first, then both y bounds: rect(0, 20, 0, 40) is 20 wide and 40 high.
TwipsRect rect(int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
    return {Twips(x0), Twips(x1), Twips(y0), Twips(y1)};
}
const float NaN = std::numeric_limits<float>::quiet_NaN();
const float Inf = std::numeric_limits<float>::infinity();
}  // namespace

TEST(Twips, RoundingRule) {
    struct Case {
        float v;
        int32_t out;
    };
    // Ties go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. NaN and the infinities give
    // 0, but a finite value outside int32 gives INT32_MIN whatever its sign; nothing saturates at
    // INT32_MAX. 0.49999997 catches rounding done by adding 0.5 and truncating, as that sum is 1.0
    // in float. 2147483520 is the largest float below 2^31 and so the last one that fits.
    const Case cases[] = {
        {2.5f, 2},
        {3.5f, 4},
        {-2.5f, -2},
        {0.49999997f, 0},
        {NaN, 0},
        {Inf, 0},
        {-Inf, 0},
        {2147483648.0f, INT32_MIN},
        {3e9f, INT32_MIN},
        {-3e9f, INT32_MIN},
        {-2147483648.0f, INT32_MIN},
        {2147483520.0f, 2147483520},
    };
    for (const auto& c : cases) EXPECT_EQ(round_to_twips(c.v), c.out) << c.v;
}

TEST(Matrix, PointAndOverflow) {
    Matrix m{3e9f, 0, 0, 1, Twips(5), Twips(7)};
    // 3e9 is finite but out of range, so the product becomes INT32_MIN before the translation of 5
    // is added.
    EXPECT_EQ(m * pt(1, 0), pt(INT32_MIN + 5, 7));
    Matrix n{NaN, 0, 0, 1, Twips(5), Twips(7)};
    // The NaN product rounds to 0, which leaves the translation alone.
    EXPECT_EQ((n * pt(1, 0)).x, Twips(5));
    // Adding the translation wraps.
    Matrix w{1, 0, 0, 1, Twips(INT32_MAX), Twips(0)};
    EXPECT_EQ((w * pt(1, 0)).x, Twips(INT32_MIN));
    // Rounding of a·x + c·y, ties to even.
    Matrix half{0.5f, 0, 0, 1.5f, Twips(0), Twips(0)};
    // 0.5 * 5 = 2.5 goes down to 2, while 1.5 * 5 = 7.5 goes up to 8.
    EXPECT_EQ(half * pt(5, 5), pt(2, 8));
}

TEST(Matrix, Rectangle) {
    // The invalid rectangle is a marker for "no area" and has to pass through unchanged.
    // Transforming its corners would turn it into an ordinary rectangle, with a zero scale even
    // into a single point.
    EXPECT_EQ(Matrix::rotate(1.0f) * invalid_rectangle(), invalid_rectangle());
    EXPECT_EQ(Matrix::scale(0, 0) * invalid_rectangle(), invalid_rectangle());
    // 90 degree rotation: the corners' bounds.
    Matrix r{0, 1, -1, 0, Twips(100), Twips(0)};
    // Here x' = 100 - y and y' = x, so y from 0 to 40 gives x' from 100 down to 60, and x from 0
    // to 20 gives y' from 0 to 20.
    EXPECT_EQ(r * rect(0, 20, 0, 40), rect(60, 100, 0, 20));
    Matrix flip = Matrix::scale(-2, 1);
    // A negative scale swaps the ends (10 goes to -20, 20 to -40), and the result must still have
    // its minimum first.
    EXPECT_EQ(flip * rect(10, 20, -5, 5), rect(-40, -20, -5, 5));
}

TEST(Matrix, Product) {
    Matrix l{2, 0, 0, 3, Twips(10), Twips(20)};
    Matrix r{1, 0, 0, 1, Twips(5), Twips(-5)};
    Matrix p = l * r;
    // The right translation passes through the left matrix: tx = 2 * 5 + 10 = 20, ty = 3 * -5 + 20
    // = 5.
    EXPECT_EQ(p, (Matrix{2, 0, 0, 3, Twips(20), Twips(5)}));
    // The translation of the right matrix is rounded after scaling: 0.25 * 6 = 1.5 -> 2, 0.25 * 10 = 2.5
    // -> 2.
    Matrix q = Matrix::scale(0.25f, 0.25f) * Matrix::translate(Twips(6), Twips(10));
    EXPECT_EQ(q.tx, Twips(2));
    EXPECT_EQ(q.ty, Twips(2));
    Matrix inplace = l;
    inplace *= r;
    EXPECT_EQ(inplace, p);
    // Order: left applied last.
    Matrix t = Matrix::translate(Twips(100), Twips(0)) * Matrix::scale(2, 2);
    // The point is scaled to (20, 20) first and then moved by 100. The other order would give x =
    // 220.
    EXPECT_EQ(t * pt(10, 10), pt(120, 20));
}

TEST(Matrix, Inverse) {
    EXPECT_FALSE((Matrix{0, 0, 0, 0, Twips(0), Twips(0)}).inverse());
    // With d = 1 and no skew the determinant equals a, so the cutoff for a singular matrix lies
    // between 1e-7 and 2e-7. A NaN determinant counts as singular too.
    EXPECT_FALSE((Matrix{1e-7f, 0, 0, 1, Twips(0), Twips(0)}).inverse());
    EXPECT_TRUE((Matrix{2e-7f, 0, 0, 1, Twips(0), Twips(0)}).inverse());
    EXPECT_FALSE((Matrix{NaN, 0, 0, 1, Twips(0), Twips(0)}).inverse());
    Matrix m{2, 0, 0, 4, Twips(10), Twips(20)};
    auto inv = m.inverse();
    ASSERT_TRUE(inv);
    // The translation is taken back through the inverted scale: -(10 * 0.5) = -5 and -(20 * 0.25)
    // = -5.
    EXPECT_EQ(*inv, (Matrix{0.5f, -0.0f, -0.0f, 0.25f, Twips(-5), Twips(-5)}));
    // m takes (30, 40) to (70, 180), and the inverse gives 35 - 5 = 30 and 45 - 5 = 40.
    EXPECT_EQ(*inv * (m * pt(30, 40)), pt(30, 40));
}

TEST(Matrix, EqualityIsNumeric) {
    Matrix a{0.0f, 0, 0, 1, Twips(1), Twips(2)};
    Matrix b{-0.0f, 0, 0, 1, Twips(1), Twips(2)};
    EXPECT_EQ(a, b);
    Matrix n{NaN, 0, 0, 1, Twips(0), Twips(0)};
    // Floats compare by value, not by bits: the two zeros are equal, and a NaN makes a matrix
    // differ even from itself.
    EXPECT_FALSE(n == n);
    EXPECT_EQ(Matrix::identity().debug_text(),
              "Matrix { a: 1.0, b: 0.0, c: 0.0, d: 1.0, tx: Twips(0), ty: Twips(0) }");
}

TEST(Matrix, InterpolateExits) {
    Matrix start{1, 0, 0, 1, Twips(0), Twips(0)};
    Matrix end{2, 0, 0, 2, Twips(100), Twips(40)};
    // A factor at or beyond either end returns that end matrix itself, hence the exact comparison.
    EXPECT_EQ(Matrix::interpolate_about(start, end, pt(0, 0), 0.0f), start);
    EXPECT_EQ(Matrix::interpolate_about(start, end, pt(0, 0), -1.0f), start);
    EXPECT_EQ(Matrix::interpolate_about(start, end, pt(0, 0), 1.0f), end);
    EXPECT_EQ(Matrix::interpolate_about(start, end, pt(0, 0), 2.0f), end);
    // Identical matrices: the start unchanged, even with a far pivot.
    Matrix odd{0.3f, 0.7f, -0.2f, 1.1f, Twips(13), Twips(-9)};
    Matrix got = Matrix::interpolate_about(odd, odd, pt(1 << 30, -(1 << 29)), 0.5f);
    EXPECT_EQ(got, odd);
    // Scale and translation halfway, pivot at the origin.
    Matrix mid = Matrix::interpolate_about(start, end, pt(0, 0), 0.5f);
    EXPECT_FLOAT_EQ(mid.a, 1.5f);
    EXPECT_FLOAT_EQ(mid.d, 1.5f);
    EXPECT_NEAR(mid.b, 0.0f, 1e-6);
    EXPECT_EQ(mid.tx, Twips(50));
    EXPECT_EQ(mid.ty, Twips(20));
}

TEST(Matrix, InterpolateRotationTakesShortWay) {
    const float deg = std::numbers::pi_v<float> / 180.0f;
    Matrix r170 = Matrix::rotate(170 * deg);
    Matrix rm170 = Matrix::rotate(-170 * deg);
    // The two angles are 20 degrees apart through 180 but 340 apart through 0. Averaging the raw
    // angles would give 0 degrees and a = 1.
    Matrix mid = Matrix::interpolate_about(r170, rm170, pt(0, 0), 0.5f);
    // Through 180 degrees: a = cos(180) = -1, b ~ 0.
    EXPECT_NEAR(mid.a, -1.0f, 1e-5);
    EXPECT_NEAR(mid.b, 0.0f, 1e-5);
    EXPECT_NEAR(mid.d, -1.0f, 1e-5);
    // The pivot lands on the interpolated image of itself.
    Matrix m0{1, 0, 0, 1, Twips(0), Twips(0)};
    Matrix m1 = Matrix::rotate(90 * deg);
    Matrix half = Matrix::interpolate_about(m0, m1, pt(200, 0), 0.5f);
    const TwipsPoint p = half * pt(200, 0);
    // start image (200, 0), end image (0, 200): halfway (100, 100).
    EXPECT_NEAR(p.x.get(), 100, 1);
    EXPECT_NEAR(p.y.get(), 100, 1);
}

TEST(Matrix, InterpolateMirrored) {
    // A horizontal flip to itself rotated: the decomposition keeps the flip.
    Matrix flip{-1, 0, 0, 1, Twips(0), Twips(0)};
    Matrix flip2{-2, 0, 0, 2, Twips(0), Twips(0)};
    Matrix mid = Matrix::interpolate_about(flip, flip2, pt(0, 0), 0.5f);
    EXPECT_NEAR(mid.a, -1.5f, 1e-5);
    EXPECT_NEAR(mid.d, 1.5f, 1e-5);
    EXPECT_NEAR(mid.b, 0.0f, 1e-5);
    EXPECT_NEAR(mid.c, 0.0f, 1e-5);
    // Flip in y (d < a, reflection): s stays positive, q negative.
    Matrix vflip{1, 0, 0, -1, Twips(0), Twips(0)};
    Matrix vflip2{2, 0, 0, -2, Twips(0), Twips(0)};
    Matrix vmid = Matrix::interpolate_about(vflip, vflip2, pt(0, 0), 0.5f);
    EXPECT_NEAR(vmid.a, 1.5f, 1e-5);
    EXPECT_NEAR(vmid.d, -1.5f, 1e-5);
    // One with a negative x scale, one with a negative y part: same orientation, no spin.
    Matrix hmid = Matrix::interpolate_about(
        flip, Matrix{1, 0, 0, -1, Twips(0), Twips(0)} * Matrix::rotate(std::numbers::pi_v<float>), pt(0, 0),
        0.5f);
    EXPECT_NEAR(hmid.a, -1.0f, 1e-5);
    EXPECT_NEAR(hmid.d, 1.0f, 1e-5);
}

TEST(Matrix, SteadierPivot) {
    Matrix m{1.5f, 0.2f, 0.1f, 0.9f, Twips(10), Twips(20)};
    // Neither point moves between equal matrices, and a tie goes to the origin.
    EXPECT_EQ(Matrix::steadier_pivot(m, m, pt(100, 100)), pt(0, 0));
    // Scaling about the pivot (100, 0): the pivot stays, the origin moves.
    Matrix a = Matrix::identity();
    // b maps x = 100 to 2 * 100 - 100 = 100, but the origin to -100.
    Matrix b{2, 0, 0, 2, Twips(-100), Twips(0)};
    EXPECT_EQ(Matrix::steadier_pivot(a, b, pt(100, 0)), pt(100, 0));
    // Pure translation: both move alike, so the origin.
    Matrix t = Matrix::translate(Twips(50), Twips(0));
    EXPECT_EQ(Matrix::steadier_pivot(a, t, pt(100, 0)), pt(0, 0));
}

TEST(Matrix3D, MultiplyAndDeterminant) {
    Matrix3D id = Matrix3D::identity();
    Matrix3D m;
    for (int i = 0; i < 16; ++i) m.raw[i] = static_cast<float>(i + 1);
    EXPECT_EQ(Matrix3D::multiply(id, m), m);
    EXPECT_EQ(Matrix3D::multiply(m, id), m);
    // Column-major: A = scale(2, 3, 4) with translation (5, 6, 7); A x B.
    Matrix3D a = id;
    a.raw[0] = 2;
    a.raw[5] = 3;
    a.raw[10] = 4;
    a.raw[12] = 5;
    a.raw[13] = 6;
    a.raw[14] = 7;
    EXPECT_FLOAT_EQ(a.determinant(), 24.0f);
    Matrix3D p = Matrix3D::multiply(a, a);
    EXPECT_FLOAT_EQ(p.raw[0], 4);
    // The right factor's translation is scaled by the left one before the left translation is
    // added, which shows that the right factor applies first.
    EXPECT_FLOAT_EQ(p.raw[12], 2 * 5 + 5);
    EXPECT_FLOAT_EQ(p.raw[14], 4 * 7 + 7);
    // Determinants multiply: 24 * 24 = 576.
    EXPECT_FLOAT_EQ(p.determinant(), 576.0f);
    // Not affine: the full expansion. Rows (2,0,0,1)(0,1,0,0)(0,0,1,0)(1,0,0,1): det = 2 - 1 = 1.
    Matrix3D n = id;
    n.raw[0] = 2;
    n.raw[3] = 1;   // row 3, column 0
    n.raw[12] = 1;  // row 0, column 3
    EXPECT_FLOAT_EQ(n.determinant(), 1.0f);
    // Filled with 1 to 16, each column of m exceeds the one before it by the same vector, so the
    // columns are linearly dependent.
    EXPECT_FLOAT_EQ(m.determinant(), 0.0f);
}

TEST(TransformStack, PushCombinesAndDropsProjection) {
    TransformStack stack;
    EXPECT_EQ(stack.transform(), Transform::identity());
    Transform outer;
    outer.matrix = Matrix::translate(Twips(100), Twips(0));
    outer.tz = 1.5;
    outer.color_transform.r_multiply = vindle::swf::Fixed8(384);
    outer.color_transform.r_add = 100;
    outer.perspective_projection = PerspectiveProjection{55.0, {1, 2}};
    stack.push(outer);
    EXPECT_FALSE(stack.transform().perspective_projection);
    Transform inner;
    inner.matrix = Matrix::scale(2, 2);
    inner.tz = 2.0;
    inner.color_transform.r_multiply = vindle::swf::Fixed8(512);
    inner.color_transform.r_add = 100;
    inner.perspective_projection = PerspectiveProjection{10.0, {0, 0}};
    stack.push(inner);
    const Transform& top = stack.transform();
    // Multipliers are in 1/256 units: 384 is 1.5 and 512 is 2.0, so the product is 3.0, or 768.
    // The inner addend is scaled by the outer multiplier before the sum: 100 + 1.5 * 100 = 250.
    EXPECT_EQ(top.color_transform.r_multiply.get(), 768);
    EXPECT_EQ(top.color_transform.r_add, 250);
    EXPECT_EQ(top.color_transform.g_multiply.get(), 256);
    EXPECT_DOUBLE_EQ(top.tz, 3.5);
    // The inner scale applies first, so the outer translation stays at 100 instead of being
    // doubled.
    EXPECT_EQ(top.matrix, (Matrix{2, 0, 0, 2, Twips(100), Twips(0)}));
    EXPECT_FALSE(top.perspective_projection);
    stack.pop();
    stack.pop();
    // Two pushes and two pops leave the base entry, which is never popped.
    EXPECT_EQ(stack.depth(), 1u);
}

TEST(TransformStack, ColourCombineWrapsTo16Bits) {
    vindle::swf::ColorTransform p, c;
    p.a_multiply = vindle::swf::Fixed8(-32768);
    c.a_multiply = vindle::swf::Fixed8(-32768);
    p.b_multiply = vindle::swf::Fixed8(-256);
    c.b_add = 1;
    // The first argument is the outer transform: its multiplier scales the addend of the second.
    auto out = combine(p, c);
    // (-32768 * -32768) >> 8 = 4194304, low 16 bits 0.
    EXPECT_EQ(out.a_multiply.get(), 0);
    // 0 + ((-256 * 1) >> 8) = -1.
    EXPECT_EQ(out.b_add, -1);
}

TEST(TransformStackDeathTest, PopBaseIsFatal) {
    TransformStack stack;
    // The pop ends the process, so gtest runs it in a child process and matches the text against
    // its stderr.
    EXPECT_DEATH(stack.pop(), "Transform stack underflow");
}

TEST(Transform, Equality) {
    Transform a, b;
    b.matrix.a = -0.0f;
    a.matrix.a = 0.0f;
    EXPECT_EQ(a, b);
    b.tz = std::nan("");
    EXPECT_FALSE(a == b);
    Transform c;
    c.perspective_projection = PerspectiveProjection{1.0, {0, 0}};
    // Having a projection is enough to make two otherwise equal transforms differ.
    EXPECT_FALSE(Transform() == c);
    Transform d = c;
    EXPECT_EQ(c, d);
}
