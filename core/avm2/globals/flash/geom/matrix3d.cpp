// The natives of flash.geom.Matrix3D over the render model's 3D matrix:
// sixteen single-precision numbers, element 4 * column + row. Values are
// narrowed to single precision when stored and widened when read; products
// go through `render::Matrix3D::multiply`. Operands are read before the
// result is stored, so an object may be its own operand.

#include "core/avm2/globals/flash/geom/matrix3d.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "core/avm2/avm2.hpp"
#include "core/avm2/error.hpp"
#include "core/avm2/globals/layout.gen.h"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/globals/vindle_internal.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/growth.hpp"
#include "core/avm2/object/matrix3d_object.hpp"
#include "core/avm2/object/vector_object.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/stub.hpp"

namespace vindle::avm2::globals::flash::geom::matrix3d {

using render::Matrix3D;

namespace {

namespace lv = layout::flash::geom::vector3d;

// Gives scripts the operations of a 3D matrix, working on plain copies of the sixteen numbers. A
// typical native finds the matrix with data_of, computes a new one and stores it whole with
// set_matrix, so a failure before that leaves the object as it was. Vector3D arguments are read
// into Vec4 and results built through the class. Bulk point transforms take a separate path, where
// transform_triples chooses between kernels that must agree to the last bit. Decomposing and
// recomposing share one order of parts: translation, rotation, scale.
Value arg(std::span<const Value> args, size_t i) { return i < args.size() ? args[i] : Value::undefined(); }
// No coercion takes place: an argument that is missing or not a number reads as 0.
double number_arg(std::span<const Value> args, size_t i) { return arg(args, i).as_f64(); }

Matrix3DObjectData* data_of(const Value& v) {
    return v.is_object() ? v.as_object().as<Matrix3DObjectData>() : nullptr;
}

Error fixed_vector_error(Activation& activation) {
    return make_error_no_args_runtime(activation, 1126, range_error);
}

struct Vec4 {
    double x = 0, y = 0, z = 0, w = 0;
};

// Slots are read by index with no class test, so v must be a Vector3D. Under another layout the
// same indexes would name other fields.
Vec4 read_vector3d(Object v) {
    return Vec4{v.get_slot(lv::x.index()).as_f64(), v.get_slot(lv::y.index()).as_f64(),
                v.get_slot(lv::z.index()).as_f64(), v.get_slot(lv::w.index()).as_f64()};
}

Result<Value> vector3d_to_object(Activation& activation, Vec4 v) {
    const std::array<Value, 4> args = {Value::number(v.x), Value::number(v.y), Value::number(v.z),
                                       Value::number(v.w)};
    return activation.avm2().classes().vector3d.construct_with_args(activation, args);
}

// The slots are written in turn, and an error stops at once, leaving the earlier ones already
// changed.
Result<void> write_vector3d(Activation& activation, Object v, Vec4 values) {
    VINDLE_TRY_VOID(v.set_slot(lv::x.index(), Value::number(values.x), activation));
    VINDLE_TRY_VOID(v.set_slot(lv::y.index(), Value::number(values.y), activation));
    VINDLE_TRY_VOID(v.set_slot(lv::z.index(), Value::number(values.z), activation));
    return v.set_slot(lv::w.index(), Value::number(values.w), activation);
}

// The numbers are copied out, so callers can change matrices or vectors afterwards without
// disturbing what was read. Null, or an object that is not a vector, gives an empty list, which
// callers then meet through their length tests.
std::vector<double> vector_numbers(Object vector) {
    std::vector<double> out;
    const auto* v = vector ? vector.as<VectorObjectData>() : nullptr;
    if (v == nullptr) return out;
    auto storage = v->storage();
    out.reserve(storage->length());
    for (const Value& e : storage->elements()) out.push_back(e.as_f64());
    return out;
}

// Makes `vector` at least `length` long; RangeError 1126 for a fixed vector
// and for a length past the greatest vector length.
Result<void> lengthen(Activation& activation, VectorObjectData& vector, uint64_t length) {
    // The vector is never shortened, and a fixed one that is already long enough passes. The
    // length is 64 bits wide so that an index near the 32-bit limit plus 16 does not wrap before
    // it is compared with the maximum.
    auto storage = vector.storage_mut(activation.gc());
    if (length <= storage->length()) return {};
    if (storage->is_fixed() || length > MAX_STORAGE_LENGTH) return fail(fixed_vector_error(activation));
    if (!storage->resize(static_cast<size_t>(length))) return fail(make_out_of_memory_error(activation));
    return {};
}

// A number of either variant as a double; 0 for other kinds.
[[gnu::always_inline]] inline double number_of(const Value& v) {
    if (v.kind() == Value::Kind::Number) [[likely]]
        return v.as_number();
    return v.as_f64();
}

// Two and four doubles side by side: each lane is the same IEEE operation as
// its scalar form (no fused multiply-adds), so rows computed together give the
// bytes of computing them one at a time.
typedef double DoublePair __attribute__((vector_size(16)));
typedef double DoubleQuad __attribute__((vector_size(32)));

// The first eight bytes of a Number laid out as its kind byte and zeros, as
// the bits of a double (moved, never computed with).
constexpr double NUMBER_KIND_WORD = std::bit_cast<double>(static_cast<uint64_t>(Value::Kind::Number));

// A result stored as Value::number gives it (Whole false: the kind byte and
// the double apart), or as one 16-byte copy of the kind word and the double
// where `numbers_store_whole` finds that this is a Number's layout.
template <bool Whole>
[[gnu::always_inline]] inline void store_number(Value* to, double d) {
    // The whole copy is right only where numbers_store_whole() has answered true.
    // transform_triples makes that choice, so the kernels themselves do not test it.
    if constexpr (Whole) {
        const DoublePair bytes = {NUMBER_KIND_WORD, d};
        std::memcpy(static_cast<void*>(to), &bytes, sizeof bytes);
    } else {
        *to = Value::number(d);
    }
}

// Rows 0 and 1 as a pair, row 2 alone.
template <bool Whole>
void transform_triples_pairs(const Matrix3D& matrix, const Value* from, Value* to, size_t triples) {
    const auto& r = matrix.raw;
    auto w = [&](size_t i) { return static_cast<double>(r[i]); };
    // Each constant is one matrix column, cut to the first two rows here and the third row below.
    // A result row is x times a, plus y times b, plus z times c, plus d: a shift by 10, 20, 30
    // takes the point 1, 2, 3 to 11, 22, 33.
    const DoublePair a01 = {w(0), w(1)}, b01 = {w(4), w(5)}, c01 = {w(8), w(9)}, d01 = {w(12), w(13)};
    const double a2 = w(2), b2 = w(6), c2 = w(10), d2 = w(14);
    for (const Value* const end = from + 3 * triples; from != end; from += 3, to += 3) {
        // The three inputs are read before the first store because to may be the same array as
        // from. Arrays that overlap at an offset would not work.
        const double x = number_of(from[0]), y = number_of(from[1]), z = number_of(from[2]);
        const DoublePair xx = {x, x}, yy = {y, y}, zz = {z, z};
        // The grouping of the sums is part of the contract. The row below and the wide kernel add
        // in the same order, and regrouping one of them would change the last bits of its results.
        const DoublePair rows01 = ((xx * a01 + yy * b01) + zz * c01) + d01;
        const double row2 = ((x * a2 + y * b2) + z * c2) + d2;
        store_number<Whole>(to, rows01[0]);
        store_number<Whole>(to + 1, rows01[1]);
        store_number<Whole>(to + 2, row2);
    }
}

#if defined(__x86_64__) || defined(__i386__)
// This states what was compiled, not what the processor can do; wide_triples_available asks that
// at run time.
#define VINDLE_MATRIX3D_WIDE 1
// The block's columns with a fourth lane of zeros: the three rows of a point
// are computed in one quad and the fourth lane dropped.
struct WideBlock {
    DoubleQuad a, b, c, d;
};

template <bool Whole>
[[gnu::target("avx"), gnu::always_inline]] inline void wide_triple(const WideBlock& m, double x, double y,
                                                                   double z, Value* to) {
    // The arithmetic covers four lanes at once, but three results are stored, so the element after
    // the triple is left alone.
    const DoubleQuad xx = {x, x, x, x}, yy = {y, y, y, y}, zz = {z, z, z, z};
    const DoubleQuad rows = ((xx * m.a + yy * m.b) + zz * m.c) + m.d;
    store_number<Whole>(to, rows[0]);
    store_number<Whole>(to + 1, rows[1]);
    store_number<Whole>(to + 2, rows[2]);
}

// A triple holding a value other than a Number, kept out of the loop so that
// the Numbers are broadcast straight from the elements.
template <bool Whole>
[[gnu::target("avx"), gnu::noinline]] void wide_triple_mixed(const WideBlock& m, const Value* from,
                                                             Value* to) {
    wide_triple<Whole>(m, from[0].as_f64(), from[1].as_f64(), from[2].as_f64(), to);
}

// This function is compiled for AVX even if the rest of the program is not, so it must be entered
// only after wide_triples_available() has answered true. A processor without AVX would stop on an
// illegal instruction.
template <bool Whole>
[[gnu::target("avx")]] void transform_triples_wide(const Matrix3D& matrix, const Value* from, Value* to,
                                                   size_t triples) {
    const auto& r = matrix.raw;
    auto w = [&](size_t i) { return static_cast<double>(r[i]); };
    const WideBlock m = {
        {w(0), w(1), w(2), 0}, {w(4), w(5), w(6), 0}, {w(8), w(9), w(10), 0}, {w(12), w(13), w(14), 0}};
    for (const Value* const end = from + 3 * triples; from != end; from += 3, to += 3) {
        // One element of another kind sends the triple through the converting path, while its
        // neighbours stay on the fast one. as_number is therefore called on Numbers alone.
        if (from[0].kind() == Value::Kind::Number && from[1].kind() == Value::Kind::Number &&
            from[2].kind() == Value::Kind::Number) [[likely]]
            wide_triple<Whole>(m, from[0].as_number(), from[1].as_number(), from[2].as_number(), to);
        else
            wide_triple_mixed<Whole>(m, from, to);
    }
}
#else
#define VINDLE_MATRIX3D_WIDE 0
#endif

// Elements 0, 5 and 10 are 4 * k + k for k from 0 to 2, the first three places on the diagonal.
// The last diagonal element stays 1.
Matrix3D with_diagonal(float x, float y, float z) {
    Matrix3D m = Matrix3D::identity();
    m.raw[0] = x;
    m.raw[5] = y;
    m.raw[10] = z;
    return m;
}

// Elements 12 to 14 are the first three rows of column 3, which a point with w = 1 has added to
// it.
Matrix3D translation(float x, float y, float z) {
    Matrix3D m = Matrix3D::identity();
    m.raw[12] = x;
    m.raw[13] = y;
    m.raw[14] = z;
    return m;
}

float f32(double v) { return static_cast<float>(v); }

Error null_error(Activation& activation, std::string_view name) { return make_error_2007(activation, name); }

// decompose and recompose turn this into a DecomposeStyle with a static_cast, so the enumerators
// must keep the same numeric values as the ones there.
enum class Orientation { EulerAngles, AxisAngle, Quaternion };

// The comparison is exact, including letter case. A null or other non-string style is error 2007,
// while an unknown text is error 2187 and carries that text.
Result<Orientation> orientation_of(Activation& activation, const Value& style) {
    if (!style.is_string()) return fail(null_error(activation, "orientationStyle"));
    const std::string text = style.as_string().to_utf8();
    if (text == "eulerAngles") return Orientation::EulerAngles;
    if (text == "axisAngle") return Orientation::AxisAngle;
    if (text == "quaternion") return Orientation::Quaternion;
    return fail(make_error_2187(activation, text));
}

// The rotation block of a quaternion, not normalised.
void quaternion_block(Matrix3D& m, double x, double y, double z, double w) {
    // Nine elements are written and the others kept, so m should start as the identity. For the
    // quaternion 0, 0, 1, 0 elements 0 and 5 become 1 - 2 = -1 and element 10 stays 1, which is a
    // half turn about z.
    m.raw[0] = f32((1 - 2 * y * y) - 2 * z * z);
    m.raw[1] = f32(2 * x * y + 2 * z * w);
    m.raw[2] = f32(2 * x * z - 2 * y * w);
    m.raw[4] = f32(2 * x * y - 2 * z * w);
    m.raw[5] = f32((1 - 2 * x * x) - 2 * z * z);
    m.raw[6] = f32(2 * y * z + 2 * x * w);
    m.raw[8] = f32(2 * x * z + 2 * y * w);
    m.raw[9] = f32(2 * y * z - 2 * x * w);
    m.raw[10] = f32((1 - 2 * x * x) - 2 * y * y);
}

}  // namespace

// The angle is in degrees, the axis may have any length, and px, py, pz is the point that stays in
// place. For 90 degrees about z, s is 1 and c about 0, so elements 1 and 4 become 1 and -1 and the
// x axis turns onto the y axis.
Matrix3D rotation(double degrees, double ax, double ay, double az, double px, double py, double pz) {
    const double theta = degrees * std::numbers::pi / 180.0;
    const double s = std::sin(theta), c = std::cos(theta), t = 1.0 - c;
    double x = ax, y = ay, z = az;
    double x2 = x * x, y2 = y * y, z2 = z * z;
    const double length2 = x2 + y2 + z2;
    // A zero axis cannot be normalised, so the division is skipped. The squares stay 0 as well,
    // and the upper 3 by 3 block then comes out as zeros.
    if (length2 != 0.0) {
        const double length = std::sqrt(length2);
        x /= length;
        y /= length;
        z /= length;
        // The squares are scaled by the squared length rather than computed again from the rounded
        // x, y and z, which would round once more.
        x2 /= length2;
        y2 /= length2;
        z2 /= length2;
    }
    Matrix3D r = Matrix3D::identity();
    r.raw[0] = f32(x2 + c * (y2 + z2));
    r.raw[1] = f32(t * x * y + s * z);
    r.raw[2] = f32(t * x * z - s * y);
    r.raw[4] = f32(t * x * y - s * z);
    r.raw[5] = f32(y2 + c * (x2 + z2));
    r.raw[6] = f32(s * x + t * y * z);
    r.raw[8] = f32(s * y + t * x * z);
    r.raw[9] = f32(t * y * z - s * x);
    r.raw[10] = f32(z2 + c * (x2 + y2));
    // The last column makes up for turning about the pivot instead of the origin. For 90 degrees
    // about z and the pivot 1, 0, 0 it comes to 1, -1, 0: the turn takes the pivot to 0, 1, 0, and
    // adding the column brings it back to 1, 0, 0.
    r.raw[12] = f32(t * (px * (y2 + z2) - x * (y * py + z * pz)) + s * (z * py - y * pz));
    r.raw[13] = f32(t * (py * (x2 + z2) - y * (x * px + z * pz)) + s * (x * pz - z * px));
    r.raw[14] = f32(t * (pz * (x2 + y2) - z * (x * px + y * py)) + s * (px * y - x * py));
    return r;
}

std::optional<Matrix3D> inverse(const Matrix3D& m) {
    const float d = m.determinant();
    // Written as a negated comparison so that a NaN determinant is refused too, along with values
    // whose size is at most 1e-11.
    if (!(std::fabs(d) > 1e-11f)) return std::nullopt;
    auto at = [&](int r, int c) { return m.raw[4 * c + r]; };
    auto det3 = [](float a, float b, float c, float d3, float e, float f, float g, float h, float i) {
        return a * (e * i - f * h) - b * (d3 * i - f * g) + c * (d3 * h - e * g);
    };
    const float inv_d = 1.0f / d;
    Matrix3D out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            // The nine elements left after striking out row r and column c, collected row by row.
            // Their determinant, with its sign flipped where r + c is odd, is the cofactor. For a
            // scale by 2, 4, 5 the first one is 4 * 5 * 1 = 20, and over the determinant 40 that
            // gives 0.5.
            float minor[9];
            int k = 0;
            for (int rr = 0; rr < 4; ++rr) {
                if (rr == r) continue;
                for (int cc = 0; cc < 4; ++cc)
                    if (cc != c) minor[k++] = at(rr, cc);
            }
            float cof = det3(minor[0], minor[1], minor[2], minor[3], minor[4], minor[5], minor[6], minor[7],
                             minor[8]);
            if ((r + c) % 2 != 0) cof = -cof;
            // The inverse's row c, column r.
            out.raw[4 * r + c] = cof * inv_d;
        }
    return out;
}

std::array<Decomposed, 3> decompose_matrix(const Matrix3D& matrix, DecomposeStyle style) {
    std::array<double, 16> m{};
    // The work is done in double precision, so the stored single-precision values are widened
    // first.
    for (size_t i = 0; i < 16; ++i) m[i] = matrix.raw[i];
    // The lengths of the first three columns are the scale factors, because a pure rotation has
    // columns of length 1.
    const double sx = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
    const double sy = std::sqrt(m[4] * m[4] + m[5] * m[5] + m[6] * m[6]);
    double sz = std::sqrt(m[8] * m[8] + m[9] * m[9] + m[10] * m[10]);
    const double det3 = m[0] * (m[5] * m[10] - m[9] * m[6]) - m[1] * (m[4] * m[10] - m[6] * m[8]) +
                        m[2] * (m[9] * m[4] - m[8] * m[5]);
    // A mirrored matrix has no pure rotation, so the mirroring is charged to the z scale. A scale
    // by -1, 1, 1 thus gives the scale 1, 1, -1 and a half turn about y, which multiply back to
    // the same matrix.
    if (det3 < 0) sz = -sz;
    // Dividing by the signed scales leaves the rotation. A column of length 0 gives 0 / 0 here, so
    // NaN runs into the rotation part.
    const double r00 = m[0] / sx, r10 = m[1] / sx, r20 = m[2] / sx;
    const double r01 = m[4] / sy, r11 = m[5] / sy, r21 = m[6] / sy;
    const double r02 = m[8] / sz, r12 = m[9] / sz, r22 = m[10] / sz;
    Decomposed rotation;
    switch (style) {
        case DecomposeStyle::EulerAngles: {
            const double ry = std::asin(-r20);
            double rx, rz;
            // At exactly 1 or -1 the cosine of ry is 0 and the usual elements for rx and rz
            // vanish. The two angles can then not be told apart, so rz is set to 0 and the turn is
            // put into rx.
            if (r20 != 1.0 && r20 != -1.0) {
                rx = std::atan2(r21, r22);
                rz = std::atan2(r10, r00);
            } else {
                rx = std::atan2(r01, r11);
                rz = 0.0;
            }
            rotation = {rx, ry, rz, 0.0};
            break;
        }
        case DecomposeStyle::AxisAngle: {
            const double tr = (r00 + r11) + r22;
            // The trace of a rotation is 1 + 2 * cos(angle). A quarter turn about z has trace 1,
            // which gives acos(0), and the differences below are 0, 0, 2, normalised to the z
            // axis.
            const double angle = std::acos((tr - 1) * 0.5);
            double ax = r21 - r12, ay = r02 - r20, az = r10 - r01;
            const double l2 = ax * ax + ay * ay + az * az;
            // When the differences are all 0, as for the identity, there is no direction to
            // normalise and the axis stays 0, 0, 0.
            if (l2 != 0.0) {
                const double l = std::sqrt(l2);
                ax /= l;
                ay /= l;
                az /= l;
            }
            rotation = {ax, ay, az, angle};
            break;
        }
        case DecomposeStyle::Quaternion: {
            const double tr = (r00 + r11) + r22;
            double x, y, z, w;
            // The branches choose a component that is not close to 0, since the other three are
            // divided by it. In each of them s is that component itself. The identity has trace 3,
            // so s = sqrt(4) * 0.5 = 1 and w is 1.
            if (tr > 0) {
                const double s = std::sqrt(tr + 1) * 0.5;
                w = s;
                x = (r21 - r12) / (4 * s);
                y = (r02 - r20) / (4 * s);
                z = (r10 - r01) / (4 * s);
            } else if (r00 > r11 && r00 > r22) {
                const double s = std::sqrt(((r00 + 1) - r11) - r22) * 0.5;
                x = s;
                w = (r21 - r12) / (4 * s);
                y = (r01 + r10) / (4 * s);
                z = (r02 + r20) / (4 * s);
            } else if (r11 > r22) {
                const double s = std::sqrt(((1 + r11) - r00) - r22) * 0.5;
                y = s;
                x = (r10 + r01) / (4 * s);
                z = (r21 + r12) / (4 * s);
                w = (r02 - r20) / (4 * s);
            } else {
                // Reached when r22 is the largest diagonal element or ties for it. A half turn
                // about z has the diagonal -1, -1, 1, so s = sqrt(4) * 0.5 = 1, which makes z 1
                // and the rest 0.
                const double s = std::sqrt(((1 + r22) - r00) - r11) * 0.5;
                z = s;
                x = (r02 + r20) / (4 * s);
                y = (r21 + r12) / (4 * s);
                w = (r10 - r01) / (4 * s);
            }
            rotation = {x, y, z, w};
            break;
        }
    }
    // The order is translation, rotation, scale, and recompose_matrix reads it back the same way.
    // The fourth number counts in the rotation alone: the angle or w, and 0 for Euler angles.
    return {Decomposed{m[12], m[13], m[14], 0.0}, rotation, Decomposed{sx, sy, sz, 0.0}};
}

Matrix3D recompose_matrix(const std::array<Decomposed, 3>& components, DecomposeStyle style) {
    const Decomposed& t = components[0];
    const Decomposed& r = components[1];
    const Decomposed& s = components[2];
    Matrix3D block = Matrix3D::identity();
    switch (style) {
        case DecomposeStyle::EulerAngles: {
            // The angles are in radians, and the products below turn a point about x first, then
            // y, then z. With rx a quarter turn and the others 0, element 6 is 1 and element 9 is
            // -1, so the y axis turns onto z.
            const double cx = std::cos(r.x), sx = std::sin(r.x);
            const double cy = std::cos(r.y), sy = std::sin(r.y);
            const double cz = std::cos(r.z), sz = std::sin(r.z);
            block.raw[0] = f32(cy * cz);
            block.raw[1] = f32(cy * sz);
            block.raw[2] = f32(-sy);
            block.raw[4] = f32(sx * sy * cz - cx * sz);
            block.raw[5] = f32(cx * cz + sx * sy * sz);
            block.raw[6] = f32(sx * cy);
            block.raw[8] = f32(cx * sy * cz + sx * sz);
            block.raw[9] = f32(cx * sy * sz - sx * cz);
            block.raw[10] = f32(cx * cy);
            break;
        }
        case DecomposeStyle::AxisAngle: {
            // Axis and angle become a quaternion through the half angle. The axis is not
            // normalised here, so it has to arrive with length 1 for the block to be a pure
            // rotation.
            const double h = r.w * 0.5;
            const double sh = std::sin(h);
            quaternion_block(block, r.x * sh, r.y * sh, r.z * sh, std::cos(h));
            break;
        }
        case DecomposeStyle::Quaternion: quaternion_block(block, r.x, r.y, r.z, r.w); break;
    }
    const Matrix3D scale = with_diagonal(f32(s.x), f32(s.y), f32(s.z));
    const Matrix3D move = translation(f32(t.x), f32(t.y), f32(t.z));
    // A point is scaled first, then rotated, then moved, so the translation itself is not scaled.
    // With scale 2 and a shift of 10, x = 1 goes to 12.
    return Matrix3D::multiply(move, Matrix3D::multiply(block, scale));
}

// The object holds the identity from allocation on, so its matrix can be read even before a
// constructor has run.
Result<Object> matrix3d_allocator(Activation& activation, ClassObject class_object) {
    auto parts = script_object::instance_parts(class_object);
    return Object(activation.gc().alloc<Matrix3DObjectData>(parts.cls, parts.proto, parts.vtable,
                                                            Matrix3D::identity()));
}

Result<Value> get_raw_data(Activation& activation, Value receiver, std::span<const Value>) {
    auto* self = data_of(receiver);
    if (self == nullptr) return Value::null();
    std::vector<Value> values;
    values.reserve(16);
    // Widening is exact but shows the earlier narrowing: a stored 0.1 reads back as about
    // 0.10000000149. The vector is a new one, so writing to it does not change the matrix.
    for (float f : self->matrix().raw) values.push_back(Value::number(f));
    VectorStorage storage =
        VectorStorage::from_values(std::move(values), activation.avm2().class_defs().number, false);
    return Value::object(VINDLE_TRY(vector_from_vector(activation, std::move(storage))));
}

Result<Value> set_raw_data(Activation&, Value receiver, std::span<const Value> args) {
    auto* self = data_of(receiver);
    if (self == nullptr) return Value::undefined();
    const std::vector<double> values = vector_numbers(arg(args, 0).as_object());
    // Any length other than 16 is ignored without an error and the matrix is kept.
    // copy_raw_data_from, by contrast, raises an error when there are too few numbers.
    if (values.size() != 16) return Value::undefined();
    Matrix3D m;
    for (size_t i = 0; i < 16; ++i) m.raw[i] = f32(values[i]);
    self->set_matrix(m);
    return Value::undefined();
}

Result<Value> get_position(Activation& activation, Value receiver, std::span<const Value>) {
    auto* self = data_of(receiver);
    if (self == nullptr) return Value::null();
    const auto& raw = self->matrix().raw;
    return vector3d_to_object(activation, Vec4{raw[12], raw[13], raw[14], 0.0});
}

Result<Value> set_position(Activation&, Value receiver, std::span<const Value> args) {
    auto* self = data_of(receiver);
    Object v = arg(args, 0).as_object();
    if (self == nullptr || !v) return Value::undefined();
    // The w of the vector has no effect, and element 15 keeps its value. get_position likewise
    // answers with w set to 0.
    const Vec4 p = read_vector3d(v);
    Matrix3D m = self->matrix();
    m.raw[12] = f32(p.x);
    m.raw[13] = f32(p.y);
    m.raw[14] = f32(p.z);
    self->set_matrix(m);
    return Value::undefined();
}

Result<Value> get_determinant(Activation&, Value receiver, std::span<const Value>) {
    auto* self = data_of(receiver);
    if (self == nullptr) return Value::number(NAN);
    return Value::number(self->matrix().determinant());
}

Result<Value> identity(Activation&, Value receiver, std::span<const Value>) {
    if (auto* self = data_of(receiver)) self->set_matrix(Matrix3D::identity());
    return Value::undefined();
}

Result<Value> transpose(Activation&, Value receiver, std::span<const Value>) {
    auto* self = data_of(receiver);
    if (self == nullptr) return Value::undefined();
    Matrix3D m = self->matrix();
    // The inner loop starts right of the diagonal so that each pair is swapped once. Running over
    // the full row would swap everything back.
    for (int r = 0; r < 4; ++r)
        for (int c = r + 1; c < 4; ++c) std::swap(m.raw[4 * c + r], m.raw[4 * r + c]);
    self->set_matrix(m);
    return Value::undefined();
}

Result<Value> invert(Activation&, Value receiver, std::span<const Value>) {
    auto* self = data_of(receiver);
    if (self == nullptr) return Value::boolean(false);
    // inverse gives no value for a singular matrix; the receiver then keeps its old numbers and
    // the script gets false.
    auto inv = inverse(self->matrix());
    if (!inv) return Value::boolean(false);
    self->set_matrix(*inv);
    return Value::boolean(true);
}

Result<Value> append(Activation& activation, Value receiver, std::span<const Value> args) {
    // The argument is checked before the receiver, so a missing one is an error whatever the
    // receiver is.
    auto* lhs = data_of(arg(args, 0));
    if (lhs == nullptr) return fail(null_error(activation, "lhs"));
    // The argument stands on the left, so points pass through the present matrix first and through
    // the argument afterwards. prepend swaps the two.
    if (auto* self = data_of(receiver)) self->set_matrix(Matrix3D::multiply(lhs->matrix(), self->matrix()));
    return Value::undefined();
}

Result<Value> prepend(Activation& activation, Value receiver, std::span<const Value> args) {
    auto* rhs = data_of(arg(args, 0));
    if (rhs == nullptr) return fail(null_error(activation, "rhs"));
    if (auto* self = data_of(receiver)) self->set_matrix(Matrix3D::multiply(self->matrix(), rhs->matrix()));
    return Value::undefined();
}

Result<Value> append_translation(Activation&, Value receiver, std::span<const Value> args) {
    auto* self = data_of(receiver);
    if (self == nullptr) return Value::undefined();
    Matrix3D m = self->matrix();
    // Adding to the last column equals multiplying by a translation on the left as long as the
    // bottom row is 0, 0, 0, 1. The sum is in single precision: 16777216 plus 1 stays 16777216.
    m.raw[12] = m.raw[12] + f32(number_arg(args, 0));
    m.raw[13] = m.raw[13] + f32(number_arg(args, 1));
    m.raw[14] = m.raw[14] + f32(number_arg(args, 2));
    self->set_matrix(m);
    return Value::undefined();
}

Result<Value> prepend_translation(Activation&, Value receiver, std::span<const Value> args) {
    auto* self = data_of(receiver);
    if (self == nullptr) return Value::undefined();
    // A prepended move goes through the present matrix, so it needs the full product. Under a
    // scale of 2, a move by 10 shifts the result by 20.
    const Matrix3D t =
        translation(f32(number_arg(args, 0)), f32(number_arg(args, 1)), f32(number_arg(args, 2)));
    self->set_matrix(Matrix3D::multiply(self->matrix(), t));
    return Value::undefined();
}

namespace {
Result<std::optional<Matrix3D>> scale_args(Activation& activation, std::span<const Value> args) {
    const double x = number_arg(args, 0), y = number_arg(args, 1), z = number_arg(args, 2);
    // A missing argument reads as 0 and so fails here as well. The test looks at the doubles as
    // given, before they are narrowed.
    if (x == 0.0 || y == 0.0 || z == 0.0)
        return fail(make_error_no_args_runtime(activation, 2183, argument_error));
    return std::optional<Matrix3D>(with_diagonal(f32(x), f32(y), f32(z)));
}
}  // namespace

Result<Value> append_scale(Activation& activation, Value receiver, std::span<const Value> args) {
    auto s = VINDLE_TRY(scale_args(activation, args));
    // The scale comes after the present matrix and so stretches its translation too: a position of
    // 5 under a scale of 2 becomes 10. With prepend_scale the position stays 5.
    if (auto* self = data_of(receiver)) self->set_matrix(Matrix3D::multiply(*s, self->matrix()));
    return Value::undefined();
}

Result<Value> prepend_scale(Activation& activation, Value receiver, std::span<const Value> args) {
    auto s = VINDLE_TRY(scale_args(activation, args));
    if (auto* self = data_of(receiver)) self->set_matrix(Matrix3D::multiply(self->matrix(), *s));
    return Value::undefined();
}

Result<Value> append_rotation(Activation& activation, Value receiver, std::span<const Value> args) {
    Object axis = arg(args, 1).as_object();
    if (!axis) return fail(null_error(activation, "axis"));
    const Vec4 a = read_vector3d(axis);
    // Without a pivot the zeros set here stand, and the rotation is about the origin.
    Vec4 p;
    if (Object pivot = arg(args, 2).as_object()) p = read_vector3d(pivot);
    const Matrix3D r = rotation(number_arg(args, 0), a.x, a.y, a.z, p.x, p.y, p.z);
    if (auto* self = data_of(receiver)) self->set_matrix(Matrix3D::multiply(r, self->matrix()));
    return Value::undefined();
}

Result<Value> delta_transform_vector(Activation& activation, Value receiver, std::span<const Value> args) {
    Object v = arg(args, 0).as_object();
    if (!v) return fail(null_error(activation, "vector"));
    auto* self = data_of(receiver);
    if (self == nullptr) return Value::null();
    const Vec4 in = read_vector3d(v);
    // The vector is narrowed first and the sums are single-precision, so results match the
    // precision of the matrix rather than that of the input.
    const float x = f32(in.x), y = f32(in.y), z = f32(in.z);
    const auto& m = self->matrix().raw;
    // The last column is left out, so a matrix that only moves points returns the vector unchanged
    // apart from narrowing. The w of the input is not used; the one in the result comes from the
    // bottom row.
    return vector3d_to_object(activation,
                              Vec4{(m[0] * x + m[4] * y) + m[8] * z, (m[1] * x + m[5] * y) + m[9] * z,
                                   (m[2] * x + m[6] * y) + m[10] * z, (m[3] * x + m[7] * y) + m[11] * z});
}

Result<Value> transform_vector(Activation& activation, Value receiver, std::span<const Value> args) {
    Object v = arg(args, 0).as_object();
    if (!v) return fail(null_error(activation, "vector"));
    auto* self = data_of(receiver);
    if (self == nullptr) return Value::null();
    const Vec4 in = read_vector3d(v);
    const float x = f32(in.x), y = f32(in.y), z = f32(in.z);
    const auto& m = self->matrix().raw;
    // The input counts as having w = 1, whatever its slot holds, which is why elements 12 to 15
    // are added whole. The result is not divided by its w; with a bottom row of 0, 0, 0, 1 that w
    // is 1.
    return vector3d_to_object(
        activation,
        Vec4{((m[0] * x + m[4] * y) + m[8] * z) + m[12], ((m[1] * x + m[5] * y) + m[9] * z) + m[13],
             ((m[2] * x + m[6] * y) + m[10] * z) + m[14], ((m[3] * x + m[7] * y) + m[11] * z) + m[15]});
}

bool wide_triples_available() {
#if VINDLE_MATRIX3D_WIDE
    // The processor is asked once and the answer kept, since this runs for each batch of points.
    static const bool available = __builtin_cpu_supports("avx");
    return available;
#else
    return false;
#endif
}

bool numbers_store_whole() {
    // The layout of Value is tried out rather than assumed: a Number is put together from raw
    // bytes and read back through the public methods. The size is compared first because the copy
    // overwrites a whole Value.
    static const bool whole = [] {
        if (sizeof(Value) != sizeof(DoublePair)) return false;
        // The probe has many different nonzero bytes, so a double that is shifted or partly
        // covered in the layout does not read back equal by chance.
        const double probe = -0x1.23456789abcdep-3;
        const DoublePair bytes = {NUMBER_KIND_WORD, probe};
        Value v;
        std::memcpy(static_cast<void*>(&v), &bytes, sizeof v);
        return v.kind() == Value::Kind::Number &&
               std::bit_cast<uint64_t>(v.as_number()) == std::bit_cast<uint64_t>(probe);
    }();
    return whole;
}

void transform_triples(const Matrix3D& m, const Value* from, Value* to, size_t triples, TripleKernel kernel,
                       TripleStores stores) {
    // Best is settled here, while a caller may also name a kernel. to needs room for 3 * triples
    // values and may be the same pointer as from.
    if (kernel == TripleKernel::Best)
        kernel = wide_triples_available() ? TripleKernel::Wide : TripleKernel::Pairs;
    const bool whole = stores == TripleStores::Best && numbers_store_whole();
#if VINDLE_MATRIX3D_WIDE
    // Availability is asked again because a caller may have named Wide on a machine without it;
    // the call then falls through to the pairs.
    if (kernel == TripleKernel::Wide && wide_triples_available())
        return whole ? transform_triples_wide<true>(m, from, to, triples)
                     : transform_triples_wide<false>(m, from, to, triples);
#endif
    whole ? transform_triples_pairs<true>(m, from, to, triples)
          : transform_triples_pairs<false>(m, from, to, triples);
}

Result<Value> transform_vectors(Activation& activation, Value receiver, std::span<const Value> args) {
    Object vin = arg(args, 0).as_object();
    if (!vin) return fail(null_error(activation, "vin"));
    Object vout = arg(args, 1).as_object();
    if (!vout) return fail(null_error(activation, "vout"));
    auto* self = data_of(receiver);
    auto* out = vout.as<VectorObjectData>();
    if (self == nullptr || out == nullptr) return Value::undefined();
    const auto* in = vin.as<VectorObjectData>();
    if (in == nullptr) return Value::undefined();
    // Only whole triples count. An input of 7 numbers gives n = 2, so 6 are transformed and the
    // seventh is ignored.
    const uint64_t n = in->storage()->length() / 3;
    // Growing comes before any element pointer is taken, since a resize may move the elements. A
    // longer output keeps its tail beyond 3 * n unchanged.
    VINDLE_TRY_VOID(lengthen(activation, *out, 3 * n));
    // With one vector as both input and output, a single mutable access serves both sides instead
    // of a read and a write access held together. The kernels allow it because they read a triple
    // before storing it.
    if (in == out) {
        auto storage = out->storage_mut(activation.gc());
        const std::span<Value> both = storage->elements_mut();
        transform_triples(self->matrix(), both.data(), both.data(), static_cast<size_t>(n),
                          TripleKernel::Best, TripleStores::Best);
    } else {
        auto from = in->storage();
        auto to = out->storage_mut(activation.gc());
        transform_triples(self->matrix(), from->elements().data(), to->elements_mut().data(),
                          static_cast<size_t>(n), TripleKernel::Best, TripleStores::Best);
    }
    return Value::undefined();
}

Result<Value> decompose(Activation& activation, Value receiver, std::span<const Value> args) {
    // The default applies when the argument is left out. An explicit null is not replaced and ends
    // in error 2007.
    const Value style_arg =
        args.empty() ? Value::string(common::AvmString::new_utf8(activation.gc(), "eulerAngles")) : args[0];
    const Orientation style = VINDLE_TRY(orientation_of(activation, style_arg));
    auto* self = data_of(receiver);
    if (self == nullptr) return Value::null();
    const auto parts = decompose_matrix(self->matrix(), static_cast<DecomposeStyle>(style));
    std::vector<Value> values;
    // The three parts come out in the order translation, rotation, scale, the same order recompose
    // expects in its vector.
    for (const Decomposed& d : parts)
        values.push_back(VINDLE_TRY(vector3d_to_object(activation, {d.x, d.y, d.z, d.w})));
    VectorStorage storage = VectorStorage::from_values(
        std::move(values), activation.avm2().classes().vector3d.inner_class_definition(), false);
    return Value::object(VINDLE_TRY(vector_from_vector(activation, std::move(storage))));
}

Result<Value> recompose(Activation& activation, Value receiver, std::span<const Value> args) {
    Object components = arg(args, 0).as_object();
    if (!components) return fail(null_error(activation, "components"));
    const Value style_arg = args.size() < 2
                                ? Value::string(common::AvmString::new_utf8(activation.gc(), "eulerAngles"))
                                : args[1];
    const Orientation style = VINDLE_TRY(orientation_of(activation, style_arg));
    // The use is only reported here; the quaternion is still recomposed below.
    if (style == Orientation::Quaternion)
        vindle_internal::encounter_stub(
            activation, Stub::avm2_method("flash.geom.Matrix3D", "recompose", "Orientation3D.QUATERNION"));
    // The parts are read completely before the matrix is set. A vector with fewer than 3 elements,
    // or a null among the first three, answers false and leaves the receiver as it was; elements
    // past the third are ignored.
    std::array<Decomposed, 3> parts{};
    {
        const auto* v = components.as<VectorObjectData>();
        if (v == nullptr) return Value::boolean(false);
        auto storage = v->storage();
        if (storage->length() < 3) return Value::boolean(false);
        for (size_t i = 0; i < 3; ++i) {
            Object c = storage->get(i)->as_object();
            if (!c) return Value::boolean(false);
            const Vec4 r = read_vector3d(c);
            parts[i] = Decomposed{r.x, r.y, r.z, r.w};
        }
    }
    if (auto* self = data_of(receiver))
        self->set_matrix(recompose_matrix(parts, static_cast<DecomposeStyle>(style)));
    return Value::boolean(true);
}

namespace {
// The four elements of a row (stride 4) or a column (stride 1).
Result<std::array<size_t, 4>> line_of(Activation& activation, std::span<const Value> args, bool row) {
    // The vector is checked before the index, so when both are bad the script sees error 2007.
    // This test is also what lets the callers use args[1] directly.
    if (!arg(args, 1).is_object()) return fail(null_error(activation, "vector3D"));
    // The index is unsigned, so -1 becomes 4294967295 and is refused as too large. A coercion that
    // fails counts as 0.
    const uint32_t i = arg(args, 0).coerce_to_u32(activation).value_or(0);
    if (i > 3) return fail(make_error_2004(activation, 1));
    // Row 1 gives the elements 1, 5, 9, 13, and column 1 gives 4, 5, 6, 7.
    if (row) return std::array<size_t, 4>{i, i + 4, i + 8, i + 12};
    return std::array<size_t, 4>{4 * i, 4 * i + 1, 4 * i + 2, 4 * i + 3};
}

Result<Value> copy_line_from(Activation& activation, Value receiver, std::span<const Value> args, bool row) {
    const auto at = VINDLE_TRY(line_of(activation, args, row));
    const Vec4 v = read_vector3d(args[1].as_object());
    auto* self = data_of(receiver);
    if (self == nullptr) return Value::undefined();
    // A copy is changed and stored back in one step, so the twelve elements outside the line keep
    // their values.
    Matrix3D m = self->matrix();
    m.raw[at[0]] = f32(v.x);
    m.raw[at[1]] = f32(v.y);
    m.raw[at[2]] = f32(v.z);
    m.raw[at[3]] = f32(v.w);
    self->set_matrix(m);
    return Value::undefined();
}

Result<Value> copy_line_to(Activation& activation, Value receiver, std::span<const Value> args, bool row) {
    const auto at = VINDLE_TRY(line_of(activation, args, row));
    auto* self = data_of(receiver);
    if (self == nullptr) return Value::undefined();
    const auto& m = self->matrix().raw;
    // The vector given by the script is filled in place, w included, and no new one is made. An
    // error from a slot write is passed on.
    VINDLE_TRY_VOID(
        write_vector3d(activation, args[1].as_object(), Vec4{m[at[0]], m[at[1]], m[at[2]], m[at[3]]}));
    return Value::undefined();
}
}  // namespace

Result<Value> copy_row_from(Activation& activation, Value receiver, std::span<const Value> args) {
    return copy_line_from(activation, receiver, args, true);
}
Result<Value> copy_row_to(Activation& activation, Value receiver, std::span<const Value> args) {
    return copy_line_to(activation, receiver, args, true);
}
Result<Value> copy_column_from(Activation& activation, Value receiver, std::span<const Value> args) {
    return copy_line_from(activation, receiver, args, false);
}
Result<Value> copy_column_to(Activation& activation, Value receiver, std::span<const Value> args) {
    return copy_line_to(activation, receiver, args, false);
}

Result<Value> copy_raw_data_from(Activation& activation, Value receiver, std::span<const Value> args) {
    Object source = arg(args, 0).as_object();
    if (!source) return fail(null_error(activation, "source"));
    const uint64_t index = arg(args, 1).coerce_to_u32(activation).value_or(0);
    const bool transposed = arg(args, 2).coerce_to_boolean();
    const std::vector<double> values = vector_numbers(source);
    // index is held in 64 bits, so adding 16 cannot wrap. With an index of 2, the source needs at
    // least 18 numbers.
    if (values.size() < index + 16) return fail(make_error_2004(activation, 1));
    auto* self = data_of(receiver);
    if (self == nullptr) return Value::undefined();
    Matrix3D m;
    for (size_t r = 0; r < 4; ++r)
        for (size_t c = 0; c < 4; ++c) {
            const size_t k = r * 4 + c;
            // The source is read in order, and transposed changes where a number lands: the second
            // one, k = 1, goes to element 4 instead of element 1.
            m.raw[transposed ? c * 4 + r : k] = f32(values[index + k]);
        }
    self->set_matrix(m);
    return Value::undefined();
}

Result<Value> copy_raw_data_to(Activation& activation, Value receiver, std::span<const Value> args) {
    Object dest = arg(args, 0).as_object();
    if (!dest) return fail(null_error(activation, "dest"));
    const uint64_t index = arg(args, 1).coerce_to_u32(activation).value_or(0);
    const bool transposed = arg(args, 2).coerce_to_boolean();
    auto* self = data_of(receiver);
    auto* out = dest.as<VectorObjectData>();
    if (self == nullptr || out == nullptr) return Value::undefined();
    // A vector that is too short is extended to index + 16 first, so the stores below fall inside
    // it. A fixed vector works if it is already that long.
    VINDLE_TRY_VOID(lengthen(activation, *out, index + 16));
    const Matrix3D m = self->matrix();
    auto storage = out->storage_mut(activation.gc());
    for (size_t r = 0; r < 4; ++r)
        for (size_t c = 0; c < 4; ++c) {
            const size_t k = r * 4 + c;
            // The destination is filled in order, and transposed picks the source element:
            // position index + 1 receives element 4 instead of element 1. This mirrors
            // copy_raw_data_from, so the same flag in both directions restores the matrix.
            storage->set(static_cast<size_t>(index + k), Value::number(m.raw[transposed ? c * 4 + r : k]));
        }
    return Value::undefined();
}

Result<Value> copy_from(Activation& activation, Value receiver, std::span<const Value> args) {
    auto* source = data_of(arg(args, 0));
    if (source == nullptr) return fail(null_error(activation, "source"));
    if (auto* self = data_of(receiver)) self->set_matrix(source->matrix());
    return Value::undefined();
}

Result<Value> copy_to_matrix3d(Activation& activation, Value receiver, std::span<const Value> args) {
    auto* dest = data_of(arg(args, 0));
    if (dest == nullptr) return fail(null_error(activation, "dest"));
    // Here the argument is the one that changes and the receiver is read, the reverse of
    // copy_from. If the receiver is not a matrix, the destination stays as it was.
    if (auto* self = data_of(receiver)) dest->set_matrix(self->matrix());
    return Value::undefined();
}

Result<Value> clone(Activation& activation, Value receiver, std::span<const Value>) {
    auto* self = data_of(receiver);
    if (self == nullptr) return Value::null();
    return Value::object(Matrix3DObject::create(activation, self->matrix()));
}

}  // namespace vindle::avm2::globals::flash::geom::matrix3d
