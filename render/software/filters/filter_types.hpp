#pragma once
// The filter descriptions that the CPU filters read. They keep the SWF file
// encodings (16.16 and 8.8 fixed point, flag bytes) unchanged.
//
// These are the filters' own small records until the render model's `Filter`
// kinds are available; `filters::apply` takes a list of `Filter`.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace vindle::render_software::filters {

// Four bytes R, G, B, A, not premultiplied.
struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

struct BevelFilter {
    Rgba shadow_color;
    Rgba highlight_color;
    int32_t blur_x = 0;    // 16.16
    int32_t blur_y = 0;    // 16.16
    int32_t angle = 0;     // 16.16 radians
    int32_t distance = 0;  // 16.16 pixels
    int16_t strength = 0;  // 8.8
    uint8_t flags = 0;     // INNER_SHADOW, KNOCKOUT, COMPOSITE_SOURCE, ON_TOP, PASSES (0..3)
};

struct BlurFilter {
    int32_t blur_x = 0;  // 16.16
    int32_t blur_y = 0;  // 16.16
    uint8_t flags = 0;   // passes in bits 3..7
};

struct ColorMatrixFilter {
    float matrix[20] = {};
};

struct ConvolutionFilter {
    uint8_t num_matrix_rows = 0;
    uint8_t num_matrix_cols = 0;
    std::vector<float> matrix;
    float divisor = 0.0f;
    float bias = 0.0f;
    Rgba default_color;
    uint8_t flags = 0;  // bit 0 PRESERVE_ALPHA, bit 1 CLAMP

    static constexpr uint8_t PRESERVE_ALPHA = 1 << 0;
    static constexpr uint8_t CLAMP = 1 << 1;
};

struct DropShadowFilter {
    Rgba color;
    int32_t blur_x = 0, blur_y = 0, angle = 0, distance = 0;
    int16_t strength = 0;
    uint8_t flags = 0;  // INNER_SHADOW, KNOCKOUT, COMPOSITE_SOURCE, PASSES (0..4)
};

struct GlowFilter {
    Rgba color;
    int32_t blur_x = 0, blur_y = 0;
    int16_t strength = 0;
    uint8_t flags = 0;  // INNER_GLOW, KNOCKOUT, COMPOSITE_SOURCE, PASSES (0..4)
};

struct GradientRecord {
    Rgba color;
    uint8_t ratio = 0;
};

struct GradientFilter {
    std::vector<GradientRecord> colors;
    int32_t blur_x = 0, blur_y = 0, angle = 0, distance = 0;
    int16_t strength = 0;
    uint8_t flags = 0;  // as for BevelFilter
};

// Bits of the glow, shadow, bevel and gradient flag bytes.
inline constexpr uint8_t INNER = 1 << 7;  // INNER_GLOW / INNER_SHADOW
inline constexpr uint8_t KNOCKOUT = 1 << 6;
inline constexpr uint8_t COMPOSITE_SOURCE = 1 << 5;
inline constexpr uint8_t ON_TOP = 1 << 4;

// The map of a displacement filter: a bitmap whose premultiplied RGBA pixels
// are copied out under the bitmap's own lock.
class MapBitmap {
public:
    virtual ~MapBitmap() = default;
    // Copies the pixels (width * height * 4 bytes) and the size; false when the
    // bitmap holds no pixels.
    virtual bool copy_pixels(std::vector<uint8_t>& pixels, uint32_t& width, uint32_t& height) const = 0;
};

enum class DisplacementMapFilterMode : uint8_t { Clamp, Color, Ignore, Wrap };

struct DisplacementMapFilter {
    std::shared_ptr<const MapBitmap> map_bitmap;
    int32_t map_point_x = 0, map_point_y = 0;
    uint8_t component_x = 0, component_y = 0;  // 1 red, 2 green, 4 blue, 8 alpha
    Rgba color;
    DisplacementMapFilterMode mode = DisplacementMapFilterMode::Wrap;
    float scale_x = 0.0f, scale_y = 0.0f;
    float viewscale_x = 1.0f, viewscale_y = 1.0f;
};

struct GradientBevelFilter {
    GradientFilter record;
};
struct GradientGlowFilter {
    GradientFilter record;
};
// A Pixel Bender shader filter: never applied on the CPU.
struct ShaderFilter {};

using Filter = std::variant<BevelFilter, BlurFilter, ColorMatrixFilter, ConvolutionFilter,
                            DisplacementMapFilter, DropShadowFilter, GlowFilter, GradientBevelFilter,
                            GradientGlowFilter, ShaderFilter>;

}  // namespace vindle::render_software::filters
