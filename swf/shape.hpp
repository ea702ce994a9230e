#pragma once
// Vector shapes: DefineShape 1 to 4 and glyph outlines. A shape is a list of
// fill and line styles followed by a bit-packed stream of shape records (style
// changes, straight edges, quadratic curves) closed by an end record.
//
// The readers only decode: style indices are not checked against the lists and
// paths are not checked for closure.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "swf/error.hpp"
#include "swf/filters.hpp"  // GradientRecord
#include "swf/read.hpp"
#include "swf/types.hpp"

namespace vindle::swf {

struct ShapeFlag {
    VINDLE_SWF_FLAG_SET_COMMON(ShapeFlag, uint8_t);
    static constexpr uint8_t HAS_SCALING_STROKES = 0x01;
    static constexpr uint8_t HAS_NON_SCALING_STROKES = 0x02;
    static constexpr uint8_t NON_ZERO_WINDING_RULE = 0x04;
};

enum class GradientSpread : uint8_t { Pad = 0, Reflect = 1, Repeat = 2 };
enum class GradientInterpolation : uint8_t { Rgb = 0, LinearRgb = 1 };

struct Gradient {
    Matrix matrix{};  // maps the gradient square to shape space
    GradientSpread spread = GradientSpread::Pad;
    GradientInterpolation interpolation = GradientInterpolation::Rgb;
    std::vector<GradientRecord> records;
    friend bool operator==(const Gradient&, const Gradient&) = default;
};

struct FillStyle {
    struct LinearGradient {
        Gradient gradient;
        friend bool operator==(const LinearGradient&, const LinearGradient&) = default;
    };
    struct RadialGradient {
        Gradient gradient;
        friend bool operator==(const RadialGradient&, const RadialGradient&) = default;
    };
    struct FocalGradient {
        Gradient gradient;
        Fixed8 focal_point{};  // fraction of the radius, -1.0 to 1.0
        friend bool operator==(const FocalGradient&, const FocalGradient&) = default;
    };
    struct Bitmap {
        uint16_t id = 0;
        Matrix matrix{};  // bitmap pixels to shape space
        bool is_smoothed = false;
        bool is_repeating = false;
        friend bool operator==(const Bitmap&, const Bitmap&) = default;
    };
    // In this order: solid colour, linear, radial, focal gradient, bitmap.
    using Value = std::variant<Color, LinearGradient, RadialGradient, FocalGradient, Bitmap>;
    Value value{Color::black()};

    // The constructors, copies and destructor are compiled once in shape.cpp: defined
    // here, every file reading this header would instantiate the variant's machinery.
    FillStyle();
    FillStyle(Color c);           // NOLINT
    FillStyle(LinearGradient g);  // NOLINT
    FillStyle(RadialGradient g);  // NOLINT
    FillStyle(FocalGradient g);   // NOLINT
    FillStyle(Bitmap b);          // NOLINT
    FillStyle(const FillStyle&);
    FillStyle(FillStyle&&) noexcept;
    FillStyle& operator=(const FillStyle&);
    FillStyle& operator=(FillStyle&&) noexcept;
    ~FillStyle();

    const Color* color() const { return std::get_if<Color>(&value); }
    template <typename T>
    const T* get_if() const {
        return std::get_if<T>(&value);
    }
    friend bool operator==(const FillStyle&, const FillStyle&) = default;
};

struct LineStyleFlag {
    VINDLE_SWF_FLAG_SET_COMMON(LineStyleFlag, uint16_t);
    static constexpr uint16_t PIXEL_HINTING = 0x0001;
    static constexpr uint16_t NO_V_SCALE = 0x0002;
    static constexpr uint16_t NO_H_SCALE = 0x0004;
    static constexpr uint16_t HAS_FILL = 0x0008;
    static constexpr uint16_t JOIN_STYLE = 0x0030;
    static constexpr uint16_t START_CAP_STYLE = 0x00C0;
    static constexpr uint16_t END_CAP_STYLE = 0x0300;
    static constexpr uint16_t NO_CLOSE = 0x0400;
    static constexpr uint16_t ROUND = 0x0000;
    static constexpr uint16_t BEVEL = 0x0010;
    static constexpr uint16_t MITER = 0x0020;
};

enum class LineJoinKind : uint8_t { Round = 0, Bevel = 1, Miter = 2 };
enum class LineCapStyle : uint8_t { Round = 0, None = 1, Square = 2 };

struct LineStyle {
    Twips width{};
    FillStyle fill_style{Color::black()};
    LineStyleFlag flags{};
    Fixed8 miter_limit{};  // 0 unless the join is miter

    // The join, start cap and end cap fields (never 3 in a style produced by the readers).
    LineJoinKind join_kind() const {
        return static_cast<LineJoinKind>((flags.bits & LineStyleFlag::JOIN_STYLE) >> 4);
    }
    LineCapStyle start_cap() const {
        return static_cast<LineCapStyle>((flags.bits & LineStyleFlag::START_CAP_STYLE) >> 6);
    }
    LineCapStyle end_cap() const {
        return static_cast<LineCapStyle>((flags.bits & LineStyleFlag::END_CAP_STYLE) >> 8);
    }
    friend bool operator==(const LineStyle&, const LineStyle&) = default;
};

struct ShapeStyles {
    std::vector<FillStyle> fill_styles;
    std::vector<LineStyle> line_styles;
    friend bool operator==(const ShapeStyles&, const ShapeStyles&) = default;
};

struct StyleChangeData {
    std::optional<Point<Twips>> move_to;
    std::optional<uint32_t> fill_style_0;
    std::optional<uint32_t> fill_style_1;
    std::optional<uint32_t> line_style;
    // Held on the heap: new styles are rare and would make every record large.
    std::optional<Box<ShapeStyles>> new_styles;
    friend bool operator==(const StyleChangeData&, const StyleChangeData&) = default;
};

struct StraightEdge {
    PointDelta<Twips> delta{};
    friend bool operator==(const StraightEdge&, const StraightEdge&) = default;
};

struct CurvedEdge {
    PointDelta<Twips> control_delta{};
    PointDelta<Twips> anchor_delta{};
    friend bool operator==(const CurvedEdge&, const CurvedEdge&) = default;
};

using ShapeRecord = std::variant<StyleChangeData, StraightEdge, CurvedEdge>;

struct Shape {
    uint8_t version = 1;
    uint16_t id = 0;
    Rectangle<Twips> shape_bounds{};
    Rectangle<Twips> edge_bounds{};
    ShapeFlag flags{};
    ShapeStyles styles;
    std::vector<ShapeRecord> shape;  // without the end record
    friend bool operator==(const Shape&, const Shape&) = default;
};

// What read_shape_record needs besides the bits; updated when a record brings new styles.
struct ShapeReadContext {
    uint8_t swf_version = 0;
    uint8_t shape_version = 1;
    uint32_t num_fill_bits = 0;
    uint32_t num_line_bits = 0;
};

struct ShapeStylesWithBits {
    ShapeStyles styles;
    uint32_t num_fill_bits = 0;
    uint32_t num_line_bits = 0;
};

Result<Shape> read_define_shape(Reader& r, uint8_t version);
Result<ShapeStylesWithBits> read_shape_styles(Reader& r, uint8_t shape_version);
Result<FillStyle> read_fill_style(Reader& r, uint8_t shape_version);
// A gradient, or nothing when it has no records.
Result<std::optional<Gradient>> read_gradient(Reader& r, uint8_t shape_version);
// One LINESTYLE/LINESTYLE2 record. Invalid join and cap values are logged and read as round.
Result<LineStyle> read_line_style(Reader& r, uint8_t shape_version);
// Checks the join and cap fields of a LINESTYLE2 flag word, clearing (and logging) the value 3.
LineStyleFlag check_line_style_flags(uint16_t bits);
// The next record, or nothing at the end record. `bits` must read from `r`'s input.
Result<std::optional<ShapeRecord>> read_shape_record(Reader& r, BitReader& bits, ShapeReadContext& ctx);
// The records of one glyph outline.
Result<std::vector<ShapeRecord>> read_glyph_shape(Reader& r);

std::string debug_string(const ShapeFlag& f);
std::string debug_string(const LineStyleFlag& f);
std::string debug_string(const Gradient& g);
std::string debug_string(const FillStyle& f);
std::string debug_string(const LineStyle& l);
std::string debug_string(const ShapeStyles& s);
std::string debug_string(const ShapeRecord& r);
std::string debug_string(const Shape& s);

}  // namespace vindle::swf
