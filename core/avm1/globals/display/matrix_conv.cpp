// Script objects to render-model matrices.
#include "core/avm1/globals/display/matrix_conv.hpp"

#include <array>
#include <cmath>
#include <limits>

#include "base/expected.hpp"
#include "base/numeric.hpp"

namespace vindle::avm1::matrix {

// Fractions of a twip are dropped, not rounded: 1.99 pixels give 39.8 and so 39 twips.
render::Twips twips_of_pixels(double pixels) { return render::Twips(saturating_i32(pixels * 20.0)); }

float f32_of(double v) {
    // Beyond the largest float plus half its last place the nearest float is an
    // infinity; the plain conversion of such a value is undefined.
    constexpr double ROUNDS_TO_INFINITY = 0x1.ffffffp127;
    // The limit itself counts as overflow, since a tie rounds to the even neighbour, here
    // infinity. NaN and values already infinite skip this branch and pass through the cast
    // unchanged.
    if (std::isfinite(v) && std::fabs(v) >= ROUNDS_TO_INFINITY)
        return std::copysign(std::numeric_limits<float>::infinity(), static_cast<float>(v > 0 ? 1 : -1));
    return static_cast<float>(v);
}

// A box with w = 200 at x = 10 gets tx = 200 + 2000 = 2200 twips, its centre at 110 pixels,
// because the gradient square is centred on its origin.
render::Matrix gradient_box(double w, double h, double r, double x, double y) {
    const float width = f32_of(w);
    const float height = f32_of(h);
    const float rotation = f32_of(r);
    const float s = std::sin(rotation);
    const float c = std::cos(rotation);
    const float sx = width / 1638.4f;
    const float sy = height / 1638.4f;
    render::Matrix m;
    // Rotation is applied before scaling, so `a` and `c` share sx while `b` and `d` share sy; a
    // rotated box with unequal sides is therefore skewed.
    m.a = c * sx;
    m.b = s * sy;
    m.c = -s * sx;
    m.d = c * sy;
    // Each half converted on its own, then added with 32-bit wrap-around.
    m.tx = twips_of_pixels(x) + twips_of_pixels(static_cast<double>(width * 0.5f));
    m.ty = twips_of_pixels(y) + twips_of_pixels(static_cast<double>(height * 0.5f));
    return m;
}

namespace {

template <size_t N>
Result<std::array<double, N>> read_numbers(Activation& a, Object o,
                                           const std::array<std::string_view, N>& names) {
    std::array<double, N> out{};
    for (size_t i = 0; i < N; ++i) {
        // Reading and converting can both run script, so the first failure ends the loop and later
        // members stay unread.
        auto v = VINDLE_TRY(obj::get(a, o, a.str(names[i])));
        auto d = VINDLE_TRY(v.coerce_to_f64(a));
        out[i] = d;
    }
    return out;
}

}  // namespace

// A NaN survives in `a` to `d` but becomes 0 in `tx` and `ty`.
Result<render::Matrix> object_to_matrix(Activation& a, Object o) {
    constexpr std::array<std::string_view, 6> NAMES{"a", "b", "c", "d", "tx", "ty"};
    auto n = VINDLE_TRY(read_numbers(a, o, NAMES));
    const auto& v = n;
    render::Matrix m;
    m.a = f32_of(v[0]);
    m.b = f32_of(v[1]);
    m.c = f32_of(v[2]);
    m.d = f32_of(v[3]);
    m.tx = twips_of_pixels(v[4]);
    m.ty = twips_of_pixels(v[5]);
    return m;
}

Result<render::Matrix> gradient_object_to_matrix(Activation& a, Object o) {
    // `matrixType` is read and converted to a string before the other members, in both forms.
    auto type = VINDLE_TRY(obj::get(a, o, a.str("matrixType")));
    auto text = VINDLE_TRY(type.coerce_to_string(a));
    if (text.to_utf8() != "box") return object_to_matrix(a, o);
    constexpr std::array<std::string_view, 5> NAMES{"w", "h", "r", "x", "y"};
    auto n = VINDLE_TRY(read_numbers(a, o, NAMES));
    const auto& v = n;
    return gradient_box(v[0], v[1], v[2], v[3], v[4]);
}

}  // namespace vindle::avm1::matrix
