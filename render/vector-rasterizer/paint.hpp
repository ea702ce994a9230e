#pragma once
// Paints: what a fill is painted with, and their encoded form for the fine stage.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "render/vector-rasterizer/geometry.hpp"

namespace vindle::tarnstrip_cpu {

// Premultiplied RGBA8 pixels, R in the low byte of each packed value.
struct Pixmap {
    uint16_t width = 0, height = 0;
    std::vector<uint32_t> pixels;
    bool may_have_transparency = true;

    static std::shared_ptr<Pixmap> zeroed(uint16_t w, uint16_t h) {
        auto p = std::make_shared<Pixmap>();
        p->width = w;
        p->height = h;
        p->pixels.assign(static_cast<size_t>(w) * h, 0);
        return p;
    }
    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(pixels.data()); }
};
using SharedPixmap = std::shared_ptr<const Pixmap>;

// One alpha byte per pixel, row-major.
struct Mask {
    uint16_t width = 0, height = 0;
    std::vector<uint8_t> data;
};
using SharedMask = std::shared_ptr<const Mask>;

struct BlendMode {
    uint8_t compose = 3;  // source-over
    uint8_t mix = 0;      // normal
    bool is_default() const { return compose == 3 && mix == 0; }
    bool operator==(const BlendMode&) const = default;
};

namespace compose {
inline constexpr uint8_t CLEAR = 0, COPY = 1, DEST = 2, SRC_OVER = 3, DEST_OVER = 4, SRC_IN = 5, DEST_IN = 6,
                         SRC_OUT = 7, DEST_OUT = 8, SRC_ATOP = 9, DEST_ATOP = 10, XOR = 11, PLUS = 12,
                         PLUS_LIGHTER = 13;
}
namespace mix {
inline constexpr uint8_t NORMAL = 0, MULTIPLY = 1, SCREEN = 2, OVERLAY = 3, DARKEN = 4, LIGHTEN = 5,
                         COLOR_DODGE = 6, COLOR_BURN = 7, HARD_LIGHT = 8, SOFT_LIGHT = 9, DIFFERENCE = 10,
                         EXCLUSION = 11, HUE = 12, SATURATION = 13, COLOR = 14, LUMINOSITY = 15;
}

// Straight-alpha sRGB colour.
struct Color {
    float r = 0, g = 0, b = 0, a = 1;
    bool operator==(const Color&) const = default;
};

enum class Extend : uint8_t { Pad = 0, Repeat = 1, Reflect = 2 };

struct ColorStop {
    float offset;
    Color color;
    bool operator==(const ColorStop&) const = default;
};

// Interpolation space of gradient colours. Only sRGB is produced by this
// player's movies; a linear-light space is offered for completeness.
enum class ColorSpace : uint8_t { Srgb = 0, LinearSrgb = 1 };
enum class HueDirection : uint8_t { Shorter = 0 };
enum class AlphaSpace : uint8_t { Premultiplied = 0, Straight = 1 };

struct LinearGradient {
    Point start, end;
};
struct RadialGradient {
    Point start_center;
    float start_radius;
    Point end_center;
    float end_radius;
};
struct SweepGradient {
    Point center;
    float start_angle, end_angle;
};

struct Gradient {
    std::variant<LinearGradient, RadialGradient, SweepGradient> kind;
    Extend extend = Extend::Pad;
    ColorSpace color_space = ColorSpace::Srgb;
    HueDirection hue_direction = HueDirection::Shorter;
    AlphaSpace alpha_space = AlphaSpace::Premultiplied;
    std::vector<ColorStop> stops;
};

enum class ImageQuality : uint8_t { Low = 0, Medium = 1, High = 2 };

struct ImageSampler {
    Extend x_extend = Extend::Pad;
    Extend y_extend = Extend::Pad;
    ImageQuality quality = ImageQuality::Low;
    float alpha = 1.0f;
};

struct ImageId {
    uint32_t id;
    bool may_have_transparency;
};

struct Image {
    std::variant<SharedPixmap, ImageId> source;
    ImageSampler sampler;
};

using PaintDesc = std::variant<Color, Gradient, Image>;

enum class TintMode : uint8_t { AlphaMask = 0, Multiply = 1 };
struct Tint {
    Color color;  // straight alpha
    TintMode mode = TintMode::Multiply;
};

// The paint that travels with each fill: a premultiplied colour, or an index
// into the encoded paints.
struct Paint {
    enum class Tag : uint32_t { Solid = 0, Indexed = 1 };
    Tag tag = Tag::Solid;
    float premul[4] = {0, 0, 0, 1};
    uint32_t packed = 0xFF00'0000u;  // R low byte, A high byte
    uint32_t index = 0;

    static Paint solid(const Color& c);
    static Paint indexed(uint32_t i) {
        Paint p;
        p.tag = Tag::Indexed;
        p.index = i;
        return p;
    }
    bool is_solid() const { return tag == Tag::Solid; }
    uint8_t alpha_byte() const { return static_cast<uint8_t>(packed >> 24); }
};

struct ColorRange {
    float x1;
    float bias[4];
    float scale[4];
    AlphaSpace alpha_space;
};

struct GradientLinear {};
struct GradientRadialPlain {
    float bias, scale;
};
struct GradientRadialStrip {
    float r0sq;
};
struct GradientRadialFocal {
    float r1, f;
    bool swapped;
    float p0, p1;
};
struct GradientSweep {
    float start_angle, inv_angle_span;
};
using GradientKind = std::variant<GradientLinear, GradientRadialPlain, GradientRadialStrip,
                                  GradientRadialFocal, GradientSweep>;

struct EncodedGradient {
    std::vector<ColorRange> ranges;
    Gradient cache_key;  // stops, colour space and hue direction
    Affine transform;
    double x_advance[2];
    double y_advance[2];
    GradientKind kind;
    bool has_undefined = false;
    bool may_have_transparency = false;
    Extend extend = Extend::Pad;
    // Built by the painters on first use.
    mutable std::vector<uint32_t> lut_u8;
    mutable std::vector<std::array<float, 4>> lut_f32;

    const std::vector<uint32_t>& u8_table() const;
    const std::vector<std::array<float, 4>>& f32_table() const;
    uint32_t table_size() const;
};

struct EncodedImage {
    std::variant<SharedPixmap, ImageId> source;
    ImageSampler sampler;
    Affine transform;
    double x_advance[2];
    double y_advance[2];
    std::optional<Tint> tint;
    bool may_have_transparency = true;
};

using EncodedPaint = std::variant<EncodedGradient, EncodedImage>;

bool encoded_may_have_transparency(const EncodedPaint& p);

// Encodes `paint` placed by `paint_transform` (paint space to device space)
// and appends gradients and images to `out`. Returns nullopt when the paint is
// refused (image opacity other than 1, too many paints); the fill then draws
// nothing.
std::optional<Paint> encode_paint(const PaintDesc& paint, const Affine& paint_transform,
                                  const std::optional<Tint>& tint, std::vector<EncodedPaint>& out);

// Resolves opaque image ids at rasterization time.
class ImageResolver {
public:
    virtual ~ImageResolver() = default;
    virtual SharedPixmap resolve(uint32_t id) const = 0;
};

}  // namespace vindle::tarnstrip_cpu
