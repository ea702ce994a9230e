/*
 * Decodes SWF filter records from a Reader and renders them as debug text. A list is a count
 * followed by records, and each record's id byte selects both the field layout and the variant
 * alternative of the same index, so kind() gives the id back. The records carry no length, so
 * fields must be read in exactly the stored order, or everything after them shifts. The first
 * failed read abandons the whole record or list and returns its error. For debug text, the typed
 * accessors find the record, and its body is wrapped in the name of its kind.
 */
#include "swf/filters.hpp"

#include <fmt/format.h>

#include "base/expected.hpp"
#include "swf/debug.hpp"

namespace vindle::swf {

// The copies keep the exception guarantees they had when defined implicitly.
static_assert(std::is_nothrow_move_constructible_v<Filter::Value> &&
              std::is_nothrow_move_assignable_v<Filter::Value>);

Filter::Filter(Value v) : value(std::move(v)) {}
Filter::Filter(const Filter&) = default;
// noexcept lets a std::vector<Filter> move its elements when it grows instead of copying each
// record.
Filter::Filter(Filter&&) noexcept = default;
Filter& Filter::operator=(const Filter&) = default;
Filter& Filter::operator=(Filter&&) noexcept = default;
Filter::~Filter() = default;

namespace {

// Rewraps the reader's error as Error, so that the functions below can pass it on through their
// own Result type.
Result<float> read_float(Reader& r) {
    auto v = r.read_f32();
    if (!v) return std::unexpected(Error(v.error()));
    return *v;
}
Result<uint8_t> read_u8(Reader& r) {
    auto v = r.read_u8();
    if (!v) return std::unexpected(Error(v.error()));
    return *v;
}

}  // namespace

Result<GradientFilter> read_gradient_filter(Reader& r) {
    GradientFilter f;
    uint8_t n = VINDLE_TRY(read_u8(r));
    // The input stores all colours first and all ratios after them, so the colours wait here until
    // their ratios arrive. With n = 2 the order is colour 0, colour 1, ratio 0, ratio 1. The count
    // is one byte, so at most 255 entries are reserved, and 0 gives an empty gradient.
    std::vector<Color> colors;
    colors.reserve(n);
    for (unsigned i = 0; i < n; ++i) colors.push_back(VINDLE_TRY(read_rgba(r)));
    f.colors.reserve(n);
    for (unsigned i = 0; i < n; ++i) f.colors.push_back(GradientRecord{VINDLE_TRY(read_u8(r)), colors[i]});
    f.blur_x = VINDLE_TRY(read_fixed16(r));
    f.blur_y = VINDLE_TRY(read_fixed16(r));
    f.angle = VINDLE_TRY(read_fixed16(r));
    f.distance = VINDLE_TRY(read_fixed16(r));
    f.strength = VINDLE_TRY(read_fixed8(r));
    // The whole byte is kept: four flag bits on top and the number of passes in the low four.
    f.flags = GradientFilterFlags(VINDLE_TRY(read_u8(r)));
    return f;
}

// On success the reader stands just after the record, which is where the next id byte of a list is
// expected.
Result<Filter> read_filter(Reader& r) {
    uint8_t id = VINDLE_TRY(read_u8(r));
    switch (id) {
        case 0: {
            DropShadowFilter f;
            f.color = VINDLE_TRY(read_rgba(r));
            f.blur_x = VINDLE_TRY(read_fixed16(r));
            f.blur_y = VINDLE_TRY(read_fixed16(r));
            f.angle = VINDLE_TRY(read_fixed16(r));
            f.distance = VINDLE_TRY(read_fixed16(r));
            f.strength = VINDLE_TRY(read_fixed8(r));
            f.flags = DropShadowFilterFlags(VINDLE_TRY(read_u8(r)));
            return Filter{Filter::Value(std::in_place_index<0>, std::move(f))};
        }
        case 1: {
            BlurFilter f;
            f.blur_x = VINDLE_TRY(read_fixed16(r));
            f.blur_y = VINDLE_TRY(read_fixed16(r));
            f.flags = BlurFilterFlags(VINDLE_TRY(read_u8(r)));
            return Filter{Filter::Value(std::in_place_index<1>, std::move(f))};
        }
        case 2: {
            GlowFilter f;
            f.color = VINDLE_TRY(read_rgba(r));
            f.blur_x = VINDLE_TRY(read_fixed16(r));
            f.blur_y = VINDLE_TRY(read_fixed16(r));
            f.strength = VINDLE_TRY(read_fixed8(r));
            f.flags = GlowFilterFlags(VINDLE_TRY(read_u8(r)));
            return Filter{Filter::Value(std::in_place_index<2>, std::move(f))};
        }
        case 3: {
            BevelFilter f;
            // The highlight colour comes first in the file.
            f.highlight_color = VINDLE_TRY(read_rgba(r));
            f.shadow_color = VINDLE_TRY(read_rgba(r));
            f.blur_x = VINDLE_TRY(read_fixed16(r));
            f.blur_y = VINDLE_TRY(read_fixed16(r));
            f.angle = VINDLE_TRY(read_fixed16(r));
            f.distance = VINDLE_TRY(read_fixed16(r));
            f.strength = VINDLE_TRY(read_fixed8(r));
            f.flags = BevelFilterFlags(VINDLE_TRY(read_u8(r)));
            return Filter{Filter::Value(std::in_place_index<3>, std::move(f))};
        }
        // Ids 4 and 7 share one record type and one layout, so the index is all that tells a glow
        // from a bevel. This is why the alternatives are chosen by index: choosing by type would
        // be ambiguous for these two.
        case 4: return Filter{Filter::Value(std::in_place_index<4>, VINDLE_TRY(read_gradient_filter(r)))};
        case 5: {
            ConvolutionFilter f;
            // Columns come before rows in the input, while the struct and the debug text have rows
            // first.
            f.num_matrix_cols = VINDLE_TRY(read_u8(r));
            f.num_matrix_rows = VINDLE_TRY(read_u8(r));
            f.divisor = VINDLE_TRY(read_float(r));
            f.bias = VINDLE_TRY(read_float(r));
            size_t count = size_t{f.num_matrix_cols} * f.num_matrix_rows;  // at most 65025
            f.matrix.reserve(count);
            // A 3 × 3 matrix takes nine floats, 36 bytes. If either dimension is 0, nothing is
            // read and the matrix stays empty.
            for (size_t i = 0; i < count; ++i) f.matrix.push_back(VINDLE_TRY(read_float(r)));
            f.default_color = VINDLE_TRY(read_rgba(r));
            // Keeps only CLAMP and PRESERVE_ALPHA, so 0xFE becomes 0x02. The dropped bits can then
            // affect neither comparison nor debug text, unlike in the other filters, which keep
            // their full byte.
            f.flags = ConvolutionFilterFlags(static_cast<uint8_t>(VINDLE_TRY(read_u8(r)) & 0x03));
            return Filter{Filter::Value(std::in_place_index<5>, std::move(f))};
        }
        case 6: {
            ColorMatrixFilter f;
            // The size is fixed at 20 floats, with no count in front of them.
            for (auto& v : f.matrix) v = VINDLE_TRY(read_float(r));
            return Filter{Filter::Value(std::in_place_index<6>, std::move(f))};
        }
        case 7: return Filter{Filter::Value(std::in_place_index<7>, VINDLE_TRY(read_gradient_filter(r)))};
        // The length of an unknown record cannot be known, so it cannot be skipped, and the list
        // that contains it fails as well.
        default: return std::unexpected(Error::invalid_data("Invalid filter type"));
    }
}

Result<std::vector<Filter>> read_filter_list(Reader& r) {
    uint8_t n = VINDLE_TRY(read_u8(r));
    std::vector<Filter> out;
    out.reserve(n);
    // A failure returns from the function at once, and the filters already read are discarded with
    // `out`.
    for (unsigned i = 0; i < n; ++i) out.push_back(VINDLE_TRY(read_filter(r)));
    return out;
}

std::string_view filter_kind_name(FilterKind k) {
    switch (k) {
        case FilterKind::DropShadowFilter: return "DropShadowFilter";
        case FilterKind::BlurFilter: return "BlurFilter";
        case FilterKind::GlowFilter: return "GlowFilter";
        case FilterKind::BevelFilter: return "BevelFilter";
        case FilterKind::GradientGlowFilter: return "GradientGlowFilter";
        case FilterKind::ConvolutionFilter: return "ConvolutionFilter";
        case FilterKind::ColorMatrixFilter: return "ColorMatrixFilter";
        case FilterKind::GradientBevelFilter: return "GradientBevelFilter";
    }
    // Reached only by a value outside the enum. There is no default case, so compilers can warn
    // when a new enumerator lacks a name.
    return "";
}

std::string debug_string(const DropShadowFilterFlags& f) {
    // PASSES is a number, not a flag, yet debug_flags names it only when all five bits are set.
    // Other counts show up as the hexadecimal remainder: 0x21 gives
    // "DropShadowFilterFlags(COMPOSITE_SOURCE | 0x1)".
    return debug_flags(
        "DropShadowFilterFlags", f.bits,
        {{"INNER_SHADOW", 0x80}, {"KNOCKOUT", 0x40}, {"COMPOSITE_SOURCE", 0x20}, {"PASSES", 0x1F}});
}
std::string debug_string(const GlowFilterFlags& f) {
    return debug_flags(
        "GlowFilterFlags", f.bits,
        {{"INNER_GLOW", 0x80}, {"KNOCKOUT", 0x40}, {"COMPOSITE_SOURCE", 0x20}, {"PASSES", 0x1F}});
}
std::string debug_string(const BevelFilterFlags& f) {
    // ON_TOP takes bit 4 here, which leaves four bits for the passes: 0x31 prints
    // COMPOSITE_SOURCE, ON_TOP and 0x1.
    return debug_flags("BevelFilterFlags", f.bits,
                       {{"INNER_SHADOW", 0x80},
                        {"KNOCKOUT", 0x40},
                        {"COMPOSITE_SOURCE", 0x20},
                        {"ON_TOP", 0x10},
                        {"PASSES", 0x0F}});
}
std::string debug_string(const GradientFilterFlags& f) {
    return debug_flags("GradientFilterFlags", f.bits,
                       {{"INNER_SHADOW", 0x80},
                        {"KNOCKOUT", 0x40},
                        {"COMPOSITE_SOURCE", 0x20},
                        {"ON_TOP", 0x10},
                        {"PASSES", 0x0F}});
}
std::string debug_string(const BlurFilterFlags& f) {
    // The number of passes sits in the upper five bits and is printed unshifted: three passes are
    // stored as 0x18 and give "BlurFilterFlags(0x18)".
    return debug_flags("BlurFilterFlags", f.bits, {{"PASSES", 0xF8}});
}
std::string debug_string(const ConvolutionFilterFlags& f) {
    return debug_flags("ConvolutionFilterFlags", f.bits, {{"CLAMP", 0x02}, {"PRESERVE_ALPHA", 0x01}});
}
std::string debug_string(const GradientRecord& g) {
    return fmt::format("GradientRecord {{ ratio: {}, color: {} }}", g.ratio, debug_string(g.color));
}

namespace {

std::string floats(const float* v, size_t n) {
    std::string s = "[";
    for (size_t i = 0; i < n; ++i) {
        if (i) s += ", ";
        // Picks the float overload, so 0.1f prints as "0.1" and not with the extra digits of its
        // double value.
        s += debug_float(v[i]);
    }
    return s + "]";
}

// Serves both gradient kinds, so the text starts with "GradientFilter" for either one; the
// caller's outer name tells them apart.
std::string gradient_body(const GradientFilter& f) {
    std::string colors = "[";
    for (size_t i = 0; i < f.colors.size(); ++i) {
        if (i) colors += ", ";
        colors += debug_string(f.colors[i]);
    }
    colors += "]";
    return fmt::format(
        "GradientFilter {{ colors: {}, blur_x: {}, blur_y: {}, angle: {}, distance: {}, strength: {}, flags: "
        "{} }}",
        colors, debug_string(f.blur_x), debug_string(f.blur_y), debug_string(f.angle),
        debug_string(f.distance), debug_string(f.strength), debug_string(f.flags));
}

}  // namespace

// An accessor returns null unless the filter is of its kind, so at most one branch fills the body.
// The result names the kind outside and the record inside, as in "BlurFilter(BlurFilter { ... })".
std::string debug_string(const Filter& filter) {
    std::string body;
    if (auto* f = filter.drop_shadow()) {
        body = fmt::format(
            "DropShadowFilter {{ color: {}, blur_x: {}, blur_y: {}, angle: {}, distance: {}, strength: {}, "
            "flags: {} }}",
            debug_string(f->color), debug_string(f->blur_x), debug_string(f->blur_y), debug_string(f->angle),
            debug_string(f->distance), debug_string(f->strength), debug_string(f->flags));
    } else if (auto* f = filter.blur()) {
        body = fmt::format("BlurFilter {{ blur_x: {}, blur_y: {}, flags: {} }}", debug_string(f->blur_x),
                           debug_string(f->blur_y), debug_string(f->flags));
    } else if (auto* f = filter.glow()) {
        body = fmt::format("GlowFilter {{ color: {}, blur_x: {}, blur_y: {}, strength: {}, flags: {} }}",
                           debug_string(f->color), debug_string(f->blur_x), debug_string(f->blur_y),
                           debug_string(f->strength), debug_string(f->flags));
    } else if (auto* f = filter.bevel()) {
        // Follows the member order of the struct, with the shadow colour first, although
        // read_filter reads the highlight colour first.
        body = fmt::format(
            "BevelFilter {{ shadow_color: {}, highlight_color: {}, blur_x: {}, blur_y: {}, angle: {}, "
            "distance: {}, "
            "strength: {}, flags: {} }}",
            debug_string(f->shadow_color), debug_string(f->highlight_color), debug_string(f->blur_x),
            debug_string(f->blur_y), debug_string(f->angle), debug_string(f->distance),
            debug_string(f->strength), debug_string(f->flags));
    } else if (auto* f = filter.gradient_glow()) {
        body = gradient_body(*f);
    } else if (auto* f = filter.gradient_bevel()) {
        body = gradient_body(*f);
    } else if (auto* f = filter.convolution()) {
        body = fmt::format(
            "ConvolutionFilter {{ num_matrix_rows: {}, num_matrix_cols: {}, matrix: {}, divisor: {}, bias: "
            "{}, "
            "default_color: {}, flags: {} }}",
            f->num_matrix_rows, f->num_matrix_cols, floats(f->matrix.data(), f->matrix.size()),
            debug_float(f->divisor), debug_float(f->bias), debug_string(f->default_color),
            debug_string(f->flags));
    } else if (auto* f = filter.color_matrix()) {
        body = fmt::format("ColorMatrixFilter {{ matrix: {} }}", floats(f->matrix.data(), f->matrix.size()));
    }
    return fmt::format("{}({})", filter_kind_name(filter.kind()), body);
}

}  // namespace vindle::swf
