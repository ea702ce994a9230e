#pragma once
// The render model's bitmap filter: the SWF filter records held inline, plus the
// two kinds only scripts create (displacement map and Pixel Bender shader).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "render/handles.hpp"
#include "render/matrix.hpp"
#include "render/pixel_bender.hpp"
#include "swf/filters.hpp"

namespace vindle::render {

enum class DisplacementMapFilterMode : uint8_t { Clamp = 0, Color = 1, Ignore = 2, Wrap = 3 };
std::string_view debug_name(DisplacementMapFilterMode m);

struct DisplacementMapFilter {
    swf::Color color{};
    uint8_t component_x = 0;
    uint8_t component_y = 0;
    std::optional<BitmapHandle> map_bitmap;
    std::pair<int32_t, int32_t> map_point{0, 0};
    DisplacementMapFilterMode mode = DisplacementMapFilterMode::Wrap;
    float scale_x = 0.0f;
    float scale_y = 0.0f;
    float viewscale_x = 1.0f;  // `scale` multiplies it by the x factor
    float viewscale_y = 1.0f;  // `scale` multiplies it by the y factor
    std::string debug_text() const;
};

// The script object of the shader that made a shader filter (implemented by the
// player's script side).
class ShaderObject {
public:
    virtual ~ShaderObject() = default;
    virtual std::string debug_text() const = 0;
    // An owned copy referring to the same script object.
    virtual std::unique_ptr<ShaderObject> clone_box() const = 0;
    // True only for the same concrete class referring to the very same script object.
    virtual bool equals(const ShaderObject& other) const = 0;
};

struct ShaderFilter {
    int32_t bottom_extension = 0;
    int32_t left_extension = 0;
    int32_t right_extension = 0;
    int32_t top_extension = 0;
    std::unique_ptr<ShaderObject> shader_object;
    PixelBenderShaderHandle shader;
    std::vector<PixelBenderShaderArgument> shader_args;

    ShaderFilter(int32_t bottom, int32_t left, int32_t right, int32_t top,
                 std::unique_ptr<ShaderObject> object, PixelBenderShaderHandle shader_handle,
                 std::vector<PixelBenderShaderArgument> args);
    ShaderFilter(const ShaderFilter& o);
    ShaderFilter& operator=(const ShaderFilter& o);
    ShaderFilter(ShaderFilter&&) noexcept;
    ShaderFilter& operator=(ShaderFilter&&) noexcept;
    ~ShaderFilter();

    // Equal extensions, equal shader objects, the same shader handle and equal
    // arguments pairwise.
    friend bool operator==(const ShaderFilter& x, const ShaderFilter& y);
    std::string debug_text() const;
};

enum class FilterKind : uint8_t {
    BevelFilter = 0,
    BlurFilter = 1,
    ColorMatrixFilter = 2,
    ConvolutionFilter = 3,
    DisplacementMapFilter = 4,
    DropShadowFilter = 5,
    GlowFilter = 6,
    GradientBevelFilter = 7,
    GradientGlowFilter = 8,
    ShaderFilter = 9,
};
std::string_view kind_name(FilterKind k);

// One filter, a flat value; the variant's index is the FilterKind.
struct Filter {
    using Value =
        std::variant<swf::BevelFilter, swf::BlurFilter, swf::ColorMatrixFilter, swf::ConvolutionFilter,
                     DisplacementMapFilter, swf::DropShadowFilter, swf::GlowFilter,
                     swf::GradientFilter,  // gradient bevel
                     swf::GradientFilter,  // gradient glow
                     ShaderFilter>;
    Value value;

    // The copies and the destructor are compiled once in filters.cpp: defined here,
    // every file reading this header would instantiate the variant's machinery.
    Filter() = default;
    explicit Filter(Value v);
    Filter(const Filter&);
    Filter(Filter&&) noexcept;
    Filter& operator=(const Filter&);
    Filter& operator=(Filter&&) noexcept;
    ~Filter();

    template <FilterKind K, typename... Args>
    static Filter make(Args&&... args) {
        return Filter{Value(std::in_place_index<static_cast<size_t>(K)>, std::forward<Args>(args)...)};
    }
    // The render filter of a SWF filter record (a copy; nothing clamped).
    static Filter from(const swf::Filter& swf_filter);

    FilterKind kind() const { return static_cast<FilterKind>(value.index()); }
    template <FilterKind K>
    auto* get() {
        return std::get_if<static_cast<size_t>(K)>(&value);
    }
    template <FilterKind K>
    const auto* get() const {
        return std::get_if<static_cast<size_t>(K)>(&value);
    }

    // How far the filter reaches: `source` grown by the filter's blur and offset.
    TwipsRect calculate_dest_rect(const TwipsRect& source) const;
    // Scales sizes for a drawing at another scale (blur sizes above 1.0 and
    // distances in 16.16, the displacement map's view scale).
    void scale(float x, float y);
    // True when the filter changes nothing.
    bool impotent() const;

    std::string debug_text() const;
};

// The pass count a filter's reach is computed with (0 counts as 1, above 15 as 15).
uint8_t reach_passes(uint8_t passes);
// The blur reach factor after p passes (p in 1..15).
double blur_reach_factor(uint8_t passes);

}  // namespace vindle::render
