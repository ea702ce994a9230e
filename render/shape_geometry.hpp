#pragma once
// Shape conversion (SWF shape records to DistilledShape paths), shape bounds,
// debug forms of draw commands, and exact point hit tests on shapes and on
// drawing-API command lists.

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "render/matrix.hpp"
#include "render/quality.hpp"  // ParseEnumError
#include "render/shape.hpp"
#include "swf/shape.hpp"
#include "wstr/parse.hpp"
#include "wstr/wstr.hpp"

namespace vindle::render {

// The member name: "EvenOdd" / "NonZero".
std::string_view debug_name(FillRule r);
std::string_view debug_name(LineScaleMode m);

// MoveTo(Point { x: Twips(0), y: Twips(20) }), QuadraticCurveTo { control: Point { … }, anchor: Point { … }
// }.
std::string debug_string(const DrawCommand& c);
// The multi-line alternate form, nested values indented by four spaces.
std::string debug_string_pretty(const DrawCommand& c);

// Bounds of a list of shape records; the invalid rectangle when they hold no point.
TwipsRect calculate_shape_bounds(std::span<const swf::ShapeRecord> records);

// Bounds of one quadratic curve, widened by half of `stroke_width` on every side.
TwipsRect quadratic_curve_bounds(TwipsPoint start, Twips stroke_width, TwipsPoint control, TwipsPoint end);

// ---------------------------------------------------------------------------
// Hit tests. Points are in the shape's own space, in twips; the matrix gives the
// minimum stroke width (one pixel at its scale).

bool shape_hit_test(const swf::Shape& shape, TwipsPoint point, const Matrix& matrix);
bool draw_command_fill_hit_test(std::span<const DrawCommand> commands, FillRule rule, TwipsPoint point);
bool draw_command_stroke_hit_test(std::span<const DrawCommand> commands, Twips width, TwipsPoint point,
                                  const Matrix& matrix);

// Signed crossing count of one quadratic curve with the ray from `point` toward +x
// (toward increasing y counts +1).
int32_t winding_number_curve(TwipsPoint point, TwipsPoint start, TwipsPoint control, TwipsPoint end);
// Whether the quadratic curve passes within h of the point (h2 = h²).
bool hit_test_stroke_curve(TwipsPoint point, TwipsPoint start, TwipsPoint control, TwipsPoint end, double h,
                           double h2);

}  // namespace vindle::render

// Exactly "evenOdd" or "nonZero" (case-sensitive, either storage width).
template <>
struct vindle::wstr::FromWStr<vindle::render::FillRule> {
    using Error = vindle::render::ParseEnumError;
    static std::expected<vindle::render::FillRule, Error> from_wstr(WStr s);
};
