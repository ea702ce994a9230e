#pragma once
// SWF bitmap filter records, as carried by PlaceObject3/4 and button records.
// `Filter` is a variant whose index is the SWF filter id; every record sits
// behind a `Box` so that filter lists stay compact.

#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "swf/error.hpp"
#include "swf/read.hpp"
#include "swf/types.hpp"

namespace vindle::swf {

// One colour stop of a gradient: position 0..255 and colour.
struct GradientRecord {
    uint8_t ratio = 0;
    Color color{};
    friend bool operator==(const GradientRecord&, const GradientRecord&) = default;
};

#define VINDLE_SWF_FLAG_SET_COMMON(Name, Bits)                                 \
    Bits bits = 0;                                                             \
    constexpr Name() = default;                                                \
    constexpr explicit Name(Bits b) : bits(b) {}                               \
    constexpr bool contains(Bits mask) const { return (bits & mask) == mask; } \
    constexpr bool intersects(Bits mask) const { return (bits & mask) != 0; }  \
    friend constexpr bool operator==(Name, Name) = default

struct DropShadowFilterFlags {
    VINDLE_SWF_FLAG_SET_COMMON(DropShadowFilterFlags, uint8_t);
    static constexpr uint8_t INNER_SHADOW = 0x80, KNOCKOUT = 0x40, COMPOSITE_SOURCE = 0x20, PASSES = 0x1F;
    constexpr uint8_t num_passes() const { return bits & PASSES; }
};
struct GlowFilterFlags {
    VINDLE_SWF_FLAG_SET_COMMON(GlowFilterFlags, uint8_t);
    static constexpr uint8_t INNER_GLOW = 0x80, KNOCKOUT = 0x40, COMPOSITE_SOURCE = 0x20, PASSES = 0x1F;
    constexpr uint8_t num_passes() const { return bits & PASSES; }
};
struct BevelFilterFlags {
    VINDLE_SWF_FLAG_SET_COMMON(BevelFilterFlags, uint8_t);
    static constexpr uint8_t INNER_SHADOW = 0x80, KNOCKOUT = 0x40, COMPOSITE_SOURCE = 0x20, ON_TOP = 0x10,
                             PASSES = 0x0F;
    constexpr uint8_t num_passes() const { return bits & PASSES; }
};
struct GradientFilterFlags {
    VINDLE_SWF_FLAG_SET_COMMON(GradientFilterFlags, uint8_t);
    static constexpr uint8_t INNER_SHADOW = 0x80, KNOCKOUT = 0x40, COMPOSITE_SOURCE = 0x20, ON_TOP = 0x10,
                             PASSES = 0x0F;
    constexpr uint8_t num_passes() const { return bits & PASSES; }
};
struct BlurFilterFlags {
    VINDLE_SWF_FLAG_SET_COMMON(BlurFilterFlags, uint8_t);
    static constexpr uint8_t PASSES = 0xF8;
    constexpr uint8_t num_passes() const { return static_cast<uint8_t>((bits & PASSES) >> 3); }
};
struct ConvolutionFilterFlags {
    VINDLE_SWF_FLAG_SET_COMMON(ConvolutionFilterFlags, uint8_t);
    static constexpr uint8_t CLAMP = 0x02, PRESERVE_ALPHA = 0x01;
};

struct DropShadowFilter {
    Color color{};
    Fixed16 blur_x{}, blur_y{};
    Fixed16 angle{};  // radians
    Fixed16 distance{};
    Fixed8 strength{};
    DropShadowFilterFlags flags{};
    friend bool operator==(const DropShadowFilter&, const DropShadowFilter&) = default;
};

struct BlurFilter {
    Fixed16 blur_x{}, blur_y{};
    BlurFilterFlags flags{};
    friend bool operator==(const BlurFilter&, const BlurFilter&) = default;
};

struct GlowFilter {
    Color color{};
    Fixed16 blur_x{}, blur_y{};
    Fixed8 strength{};
    GlowFilterFlags flags{};
    friend bool operator==(const GlowFilter&, const GlowFilter&) = default;
};

struct BevelFilter {
    Color shadow_color{};
    Color highlight_color{};
    Fixed16 blur_x{}, blur_y{}, angle{}, distance{};
    Fixed8 strength{};
    BevelFilterFlags flags{};
    friend bool operator==(const BevelFilter&, const BevelFilter&) = default;
};

// Gradient glow and gradient bevel.
struct GradientFilter {
    std::vector<GradientRecord> colors;
    Fixed16 blur_x{}, blur_y{}, angle{}, distance{};
    Fixed8 strength{};
    GradientFilterFlags flags{};
    friend bool operator==(const GradientFilter&, const GradientFilter&) = default;
};

struct ConvolutionFilter {
    uint8_t num_matrix_rows = 0;
    uint8_t num_matrix_cols = 0;
    std::vector<float> matrix;  // rows × cols, row by row
    float divisor = 0;
    float bias = 0;
    Color default_color{};
    ConvolutionFilterFlags flags{};
    friend bool operator==(const ConvolutionFilter&, const ConvolutionFilter&) = default;
};

struct ColorMatrixFilter {
    std::array<float, 20> matrix{};  // 4 × 5, as stored
    friend bool operator==(const ColorMatrixFilter&, const ColorMatrixFilter&) = default;
};

// The SWF filter ids; also the index of the `Filter` variant.
enum class FilterKind : uint8_t {
    DropShadowFilter = 0,
    BlurFilter = 1,
    GlowFilter = 2,
    BevelFilter = 3,
    GradientGlowFilter = 4,
    ConvolutionFilter = 5,
    ColorMatrixFilter = 6,
    GradientBevelFilter = 7,
};

struct Filter {
    using Value = std::variant<Box<DropShadowFilter>, Box<BlurFilter>, Box<GlowFilter>, Box<BevelFilter>,
                               Box<GradientFilter>,  // gradient glow
                               Box<ConvolutionFilter>, Box<ColorMatrixFilter>,
                               Box<GradientFilter>>;  // gradient bevel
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

private:
    template <size_t I>
    const std::variant_alternative_t<I, Value>::element_type* get() const {
        auto* p = std::get_if<I>(&value);
        return p ? p->get() : nullptr;
    }

public:
    FilterKind kind() const { return static_cast<FilterKind>(value.index()); }
    // The record of a kind, or null when the filter is of another kind.
    const DropShadowFilter* drop_shadow() const { return get<0>(); }
    const BlurFilter* blur() const { return get<1>(); }
    const GlowFilter* glow() const { return get<2>(); }
    const BevelFilter* bevel() const { return get<3>(); }
    const GradientFilter* gradient_glow() const { return get<4>(); }
    const ConvolutionFilter* convolution() const { return get<5>(); }
    const ColorMatrixFilter* color_matrix() const { return get<6>(); }
    const GradientFilter* gradient_bevel() const { return get<7>(); }

    friend bool operator==(const Filter&, const Filter&) = default;
};

// One filter record (id byte and body).
Result<Filter> read_filter(Reader& r);
// The body of a gradient glow or gradient bevel record, after its id byte.
Result<GradientFilter> read_gradient_filter(Reader& r);
// A count byte and that many filter records.
Result<std::vector<Filter>> read_filter_list(Reader& r);

std::string_view filter_kind_name(FilterKind k);
std::string debug_string(const DropShadowFilterFlags& f);
std::string debug_string(const GlowFilterFlags& f);
std::string debug_string(const BevelFilterFlags& f);
std::string debug_string(const GradientFilterFlags& f);
std::string debug_string(const BlurFilterFlags& f);
std::string debug_string(const ConvolutionFilterFlags& f);
std::string debug_string(const GradientRecord& g);
// "<Variant>(<record fields>)"
std::string debug_string(const Filter& f);

}  // namespace vindle::swf
