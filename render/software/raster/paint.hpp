#pragma once
// The path drawing layer's use of the second CPU rasteriser (AGG): what fills
// and strokes are painted with, filling and stroking paths into surfaces and
// coverage masks, drawing one surface onto another with a blend mode, and the
// per-pixel colour transform of a bitmap surface. No AGG type shows here.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "render/software/raster/geometry.hpp"
#include "render/software/raster/surface.hpp"

namespace vindle::render_software::raster {

using Rgba = std::array<uint8_t, 4>;  // straight alpha
using Stops = std::vector<std::pair<float, Rgba>>;

struct SolidFill {
    Rgba color{};
};
struct LinearFill {
    Spread spread = Spread::Pad;
    std::array<float, 2> start{}, end{};
    Affine matrix;  // gradient space to shape space
    Stops stops;
};
struct RadialFill {
    Spread spread = Spread::Pad;
    float radius = 0;
    std::array<float, 2> focal{}, centre{};
    Affine matrix;
    Stops stops;
};
struct PatternFill {
    const Surface* surface = nullptr;  // borrowed for the draw
    Spread spread = Spread::Pad;
    bool bilinear = false;
    float opacity = 1;
    Affine matrix;  // bitmap pixels to shape space
};
// What a fill or stroke is painted with.
using RasterFill = std::variant<SolidFill, LinearFill, RadialFill, PatternFill>;

struct GradientStop {
    std::array<float, 4> color{};  // straight alpha, 0..1
    float position = 0;
};

// A paint ready for the rasteriser.
struct Paint {
    enum class Kind : uint8_t { Solid, Linear, Radial, Pattern };
    Kind kind = Kind::Solid;
    Rgba premultiplied{};                          // Solid
    std::shared_ptr<const std::vector<Rgba>> lut;  // gradients: premultiplied ramp
    Spread spread = Spread::Pad;
    double length = 0;  // Linear: the gradient runs over 0..length on x
    double radius = 0;  // Radial: circle around the origin
    double focal_x = 0, focal_y = 0;
    const Surface* surface = nullptr;  // Pattern
    bool bilinear = false;
    float opacity = 1;
    // Paint space (the gradient's normalised space, or bitmap pixels) to path space.
    std::array<double, 6> transform{1, 0, 0, 1, 0, 0};  // sx, ky, kx, sy, tx, ty
    bool anti_alias = true;
};

enum class FillRule : uint8_t { NonZero, EvenOdd };

// One byte a pixel: 0 shows nothing through, 255 everything.
struct CoverageMask {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> bytes;
    static CoverageMask zeroed(uint32_t w, uint32_t h) {
        return {w, h, std::vector<uint8_t>(size_t{w} * h, 0)};
    }
};

// The rasteriser's gradient stops: ratios clamped to 0..1 (not finite: 0),
// colours divided by 255.
std::vector<GradientStop> gradient_stops(const Stops& stops);

// The paint of a fill placed by `transform` after the fill's own matrix; none
// when nothing can be drawn with it.
std::optional<Paint> paint(const RasterFill& fill, const Affine& transform, bool anti_alias);

// Fills the path, mapped by `transform`, into the surface.
void fill_path(Surface& surface, const Path& path, const Paint& paint, FillRule rule, const Affine& transform,
               const CoverageMask* clip);
// Fills the path, mapped by `transform`, into the mask as coverage.
void fill_path_mask(CoverageMask& mask, const Path& path, FillRule rule, const Affine& transform,
                    bool anti_alias);

// Strokes a path already in the surface's pixels; the paint transform places
// the paint. Miter limits below 1 count as 1.
void stroke_path(Surface& surface, const Path& path, const RasterFill& fill, Cap cap, Join::Kind join,
                 const Affine& paint_transform, float width, float miter_limit, const CoverageMask* clip,
                 bool anti_alias);

// A colour-transformed copy: multipliers and additive terms in r, g, b, a order.
Surface color_transformed(const Surface& source, std::array<float, 4> mult, std::array<float, 4> add);

// How one surface is drawn onto another.
enum class Composite : uint8_t {
    SourceOver,
    Plus,
    Multiply,
    Screen,
    Overlay,
    Darken,
    Lighten,
    HardLight,
    Difference
};

// Draws `source` onto `target` with its top-left at (dx, dy), 1:1, clipped by
// the mask (in target pixels).
void draw_surface(Surface& target, const Surface& source, int32_t dx, int32_t dy, Composite op,
                  const CoverageMask* clip);

}  // namespace vindle::render_software::raster
