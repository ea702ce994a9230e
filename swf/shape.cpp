/*
 * Decodes shape tags and glyph outlines from movie bytes into fills, lines and edge records, and
 * renders the results as debug text. A shape is read front to back: id and bounds, then the style
 * lists, then the records. The style lists end with a byte giving the bit widths of style indices,
 * and those widths seed the `ShapeReadContext` that the record loop needs. Byte reads through
 * `Reader` and bit reads through `BitReader` work on the same input, so the switch between them in
 * the middle of the records depends on byte alignment. A failed read stops the decoding and its
 * error goes back to the caller.
 */
#include "swf/shape.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "swf/debug.hpp"
#include "swf/log.hpp"

namespace vindle::swf {

// The copies keep the exception guarantees they had when defined implicitly.
static_assert(std::is_nothrow_move_constructible_v<FillStyle::Value> &&
              std::is_nothrow_move_assignable_v<FillStyle::Value>);

// Holds opaque black, from the member initializer of `value`.
FillStyle::FillStyle() = default;
FillStyle::FillStyle(Color c) : value(c) {}
// Gradients own a vector of records, so the by-value argument is moved into the variant instead of
// being copied again.
FillStyle::FillStyle(LinearGradient g) : value(std::move(g)) {}
FillStyle::FillStyle(RadialGradient g) : value(std::move(g)) {}
FillStyle::FillStyle(FocalGradient g) : value(std::move(g)) {}
FillStyle::FillStyle(Bitmap b) : value(std::move(b)) {}
FillStyle::FillStyle(const FillStyle&) = default;
// With `noexcept` here, a variant alternative whose move threw would end the program; the
// static_assert above turns that into a compile error. It also lets a growing vector of styles
// move its elements rather than copy them.
FillStyle::FillStyle(FillStyle&&) noexcept = default;
FillStyle& FillStyle::operator=(const FillStyle&) = default;
FillStyle& FillStyle::operator=(FillStyle&&) noexcept = default;
FillStyle::~FillStyle() = default;

namespace {

// A style count: one byte, 0xFF escaping to a 16-bit count when `extended`.
Result<uint32_t> read_style_count(Reader& r, bool extended) {
    uint8_t n = VINDLE_TRY(r.read_u8());
    // With `extended`, the bytes FF 2C 01 give 300. Without it 0xFF is a plain count of 255 and no
    // further bytes are taken.
    if (n == 0xFF && extended) return VINDLE_TRY(r.read_u16());
    return n;
}

// Counts come from the data: reserve no more than the remaining bytes could hold
// (every style takes at least one byte), so a short body costs no large allocation.
size_t reservation(uint32_t count, const Reader& r) { return std::min<size_t>(count, r.remaining()); }

}  // namespace

// Each of the three fields is two bits wide, so only the value 3 equals its whole mask. For
// example 0x0020 (miter) passes the join test unchanged, while 0x0030 is cleared to 0, which is
// round. The other bits of the word are kept as read.
LineStyleFlag check_line_style_flags(uint16_t bits) {
    if ((bits & LineStyleFlag::JOIN_STYLE) == LineStyleFlag::JOIN_STYLE) {
        read_log().warn("Invalid line join style");
        bits &= static_cast<uint16_t>(~LineStyleFlag::JOIN_STYLE);
    }
    if ((bits & LineStyleFlag::START_CAP_STYLE) == LineStyleFlag::START_CAP_STYLE) {
        read_log().warn("Invalid line start cap style");
        bits &= static_cast<uint16_t>(~LineStyleFlag::START_CAP_STYLE);
    }
    if ((bits & LineStyleFlag::END_CAP_STYLE) == LineStyleFlag::END_CAP_STYLE) {
        read_log().warn("Invalid line end cap style");
        bits &= static_cast<uint16_t>(~LineStyleFlag::END_CAP_STYLE);
    }
    return LineStyleFlag(bits);
}

namespace {

// Reads a gradient into `g`; false when it has no records (and nothing more is read).
Result<bool> read_gradient_into(Reader& r, uint8_t shape_version, Gradient& g) {
    g.matrix = VINDLE_TRY(read_matrix(r));
    // One byte packs three fields: spread in the top two bits, interpolation in the next two,
    // record count in the low four. 0x52 gives Reflect, LinearRgb and 2 records.
    uint8_t flags = VINDLE_TRY(r.read_u8());
    uint8_t spread = flags >> 6;
    // The unassigned spread value 3 falls back to Pad, and interpolation values 2 and 3 fall back
    // to Rgb; neither is an error.
    g.spread = spread == 1   ? GradientSpread::Reflect
               : spread == 2 ? GradientSpread::Repeat
                             : GradientSpread::Pad;
    g.interpolation = ((flags >> 4) & 3) == 1 ? GradientInterpolation::LinearRgb : GradientInterpolation::Rgb;
    uint8_t count = flags & 0x0F;
    // The matrix and the flag byte are already consumed here, so the reader stands just past an
    // empty gradient and the caller can go on reading.
    if (count == 0) return false;
    // The count is at most 15, so it needs no limit against the remaining bytes.
    g.records.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        uint8_t ratio = VINDLE_TRY(r.read_u8());
        // Colours carry an alpha byte from shape version 3 on; choosing the wrong form would shift
        // every later field by a byte per record.
        Color c = shape_version >= 3 ? VINDLE_TRY(read_rgba(r)) : VINDLE_TRY(read_rgb(r));
        g.records.push_back(GradientRecord{ratio, c});
    }
    return true;
}

}  // namespace

Result<std::optional<Gradient>> read_gradient(Reader& r, uint8_t shape_version) {
    Gradient g;
    // An empty gradient drops the matrix, spread and interpolation that were read, but their bytes
    // stay consumed.
    if (!VINDLE_TRY(read_gradient_into(r, shape_version, g))) return std::nullopt;
    return std::optional<Gradient>(std::move(g));
}

// The type byte decides the layout of what follows, and `shape_version` decides whether colours
// have alpha.
Result<FillStyle> read_fill_style(Reader& r, uint8_t shape_version) {
    uint8_t type = VINDLE_TRY(r.read_u8());
    switch (type) {
        case 0x00: return FillStyle(shape_version >= 3 ? VINDLE_TRY(read_rgba(r)) : VINDLE_TRY(read_rgb(r)));
        case 0x10:
        case 0x12:
        case 0x13: {
            Gradient g;
            bool has_records = VINDLE_TRY(read_gradient_into(r, shape_version, g));
            Fixed8 focal{};
            // The focal point follows the records even when there are none. It has to be read
            // before the empty case returns, or its bytes would be taken for the start of the next
            // style.
            if (type == 0x13) focal = VINDLE_TRY(read_fixed8(r));
            // A gradient without records is drawn as opaque black.
            if (!has_records) return FillStyle(Color::black());
            if (type == 0x10) return FillStyle(FillStyle::LinearGradient{std::move(g)});
            if (type == 0x12) return FillStyle(FillStyle::RadialGradient{std::move(g)});
            return FillStyle(FillStyle::FocalGradient{std::move(g), focal});
        }
        case 0x40:
        case 0x41:
        case 0x42:
        case 0x43: {
            FillStyle::Bitmap b;
            b.id = VINDLE_TRY(r.read_u16());
            b.matrix = VINDLE_TRY(read_matrix(r));
            // The two low bits of the type switch features off: bit 0 repeating, bit 1 smoothing.
            // So 0x40 repeats and is smoothed, 0x41 is only smoothed, 0x42 only repeats and 0x43
            // does neither.
            b.is_repeating = (type & 1) == 0;
            // Smoothing also depends on the SWF version of the movie, not on the shape version:
            // type 0x40 in a version 7 movie gives an unsmoothed bitmap.
            b.is_smoothed = (type & 2) == 0 && r.version() >= 8;
            return FillStyle(b);
        }
        // The length of an unknown style cannot be known, so nothing after it could be located and
        // the read has to fail.
        default: return std::unexpected(Error::invalid_data("Invalid fill style."));
    }
}

Result<LineStyle> read_line_style(Reader& r, uint8_t shape_version) {
    LineStyle l;
    l.width = Twips(VINDLE_TRY(r.read_u16()));
    // Before shape version 4 a line is just a width and a colour; flags and miter limit keep their
    // defaults, which mean round joins and caps.
    if (shape_version < 4) {
        l.fill_style = FillStyle(shape_version >= 3 ? VINDLE_TRY(read_rgba(r)) : VINDLE_TRY(read_rgb(r)));
        return l;
    }
    // The flags are checked before the join is tested below, so a join field of 3 counts as round
    // and no miter limit is read for it.
    l.flags = check_line_style_flags(VINDLE_TRY(r.read_u16()));
    if ((l.flags.bits & LineStyleFlag::JOIN_STYLE) == LineStyleFlag::MITER)
        l.miter_limit = VINDLE_TRY(read_fixed8(r));
    // A full fill style takes the place of the colour here; the two are never both present. The
    // plain colour has alpha without a version test, since this point is reached only from version
    // 4 on.
    if (l.flags.contains(LineStyleFlag::HAS_FILL))
        l.fill_style = VINDLE_TRY(read_fill_style(r, shape_version));
    else
        l.fill_style = FillStyle(VINDLE_TRY(read_rgba(r)));
    return l;
}

// Reads fill styles, line styles and then the index widths. It serves both the start of a shape
// and the new styles inside a record stream, so the reader must be on a byte boundary when it is
// called.
Result<ShapeStylesWithBits> read_shape_styles(Reader& r, uint8_t shape_version) {
    ShapeStylesWithBits out;
    // The 16-bit count escape exists from shape version 2 on; in version 1 a count byte of 0xFF
    // means 255 styles.
    uint32_t fills = VINDLE_TRY(read_style_count(r, shape_version >= 2));
    out.styles.fill_styles.reserve(reservation(fills, r));
    for (uint32_t i = 0; i < fills; ++i)
        out.styles.fill_styles.push_back(VINDLE_TRY(read_fill_style(r, shape_version)));
    uint32_t lines = VINDLE_TRY(read_style_count(r, shape_version >= 2));
    out.styles.line_styles.reserve(reservation(lines, r));
    for (uint32_t i = 0; i < lines; ++i)
        out.styles.line_styles.push_back(VINDLE_TRY(read_line_style(r, shape_version)));
    // High four bits are the width of a fill index, low four that of a line index: 0x21 means 2
    // bits per fill index and 1 per line index. Both range from 0 to 15.
    uint8_t widths = VINDLE_TRY(r.read_u8());
    out.num_fill_bits = widths >> 4;
    out.num_line_bits = widths & 0x0F;
    return out;
}

namespace {

// Reads the next record and appends it to `out`; false at the end record.
Result<bool> read_shape_record_into(Reader& r, BitReader& bits, ShapeReadContext& ctx,
                                    std::vector<ShapeRecord>& out) {
    // The first bit tells an edge (1) from a style change or the end record (0).
    bool is_edge = VINDLE_TRY(bits.read_bit());
    if (!is_edge) {
        uint32_t flags = VINDLE_TRY(bits.read_ubits(5));
        // Five clear flags after the 0 bit mark the end record, so six zero bits close the stream.
        if (flags == 0) return false;
        StyleChangeData sc;
        if (flags & 0b00001) {
            // A single 5-bit width applies to both coordinates.
            uint32_t n = VINDLE_TRY(bits.read_ubits(5));
            Twips x = VINDLE_TRY(bits.read_sbits_twips(n));
            Twips y = VINDLE_TRY(bits.read_sbits_twips(n));
            sc.move_to = Point<Twips>{x, y};
        }
        // The indices use the widths in force before this record; new widths, if any, arrive only
        // after them. The fields must be read in this order, as nothing in the stream labels them.
        if (flags & 0b00010) sc.fill_style_0 = VINDLE_TRY(bits.read_ubits(ctx.num_fill_bits));
        if (flags & 0b00100) sc.fill_style_1 = VINDLE_TRY(bits.read_ubits(ctx.num_fill_bits));
        if (flags & 0b01000) sc.line_style = VINDLE_TRY(bits.read_ubits(ctx.num_line_bits));
        if (flags & 0b10000) {
            // The style lists are byte data read through `r`, so the unused bits of the current
            // byte are dropped first. Without this the lists would be read from the wrong
            // position.
            bits.byte_align();
            auto styles = VINDLE_TRY(read_shape_styles(r, ctx.shape_version));
            // Later records code their indices with the new widths. Leaving the old ones in `ctx`
            // would put every following bit field out of step.
            ctx.num_fill_bits = styles.num_fill_bits;
            ctx.num_line_bits = styles.num_line_bits;
            sc.new_styles = Box<ShapeStyles>(std::move(styles.styles));
        }
        out.emplace_back(std::move(sc));
        return true;
    }
    bool straight = VINDLE_TRY(bits.read_bit());
    // The stored width is two less than the real one, so `n` runs from 2 to 17 bits per delta.
    uint32_t n = VINDLE_TRY(bits.read_ubits(4)) + 2;
    // Fast path: every field of the edge is present, so none needs its own check.
    if (bits.has_bits(straight ? 1 + 2 * n : 4 * n)) {
        // A general line takes 1 + 2 * n bits and an axis-aligned one 2 + n, which is never more
        // since n is at least 2. With n = 5 that is 11 and 7 bits, so the larger figure covers
        // both.
        if (straight) {
            StraightEdge e;
            // A 1 bit means both deltas follow. Otherwise a second bit picks the single delta
            // stored, 1 for vertical and 0 for horizontal, and the other keeps its initial value.
            if (bits.read_ubits_unchecked(1)) {
                e.delta.dx = Twips(bits.read_sbits_unchecked(n));
                e.delta.dy = Twips(bits.read_sbits_unchecked(n));
            } else if (bits.read_ubits_unchecked(1)) {
                e.delta.dy = Twips(bits.read_sbits_unchecked(n));
            } else {
                e.delta.dx = Twips(bits.read_sbits_unchecked(n));
            }
            out.emplace_back(e);
            return true;
        }
        CurvedEdge c;
        c.control_delta.dx = Twips(bits.read_sbits_unchecked(n));
        c.control_delta.dy = Twips(bits.read_sbits_unchecked(n));
        c.anchor_delta.dx = Twips(bits.read_sbits_unchecked(n));
        c.anchor_delta.dy = Twips(bits.read_sbits_unchecked(n));
        out.emplace_back(c);
        return true;
    }
    // Checked path for edges near the end of the input. A short axis-aligned line may fail the
    // test above and still be complete, so it is decoded here. The field order must stay the same
    // as in the fast path.
    if (straight) {
        StraightEdge e;
        if (VINDLE_TRY(bits.read_bit())) {
            e.delta.dx = VINDLE_TRY(bits.read_sbits_twips(n));
            e.delta.dy = VINDLE_TRY(bits.read_sbits_twips(n));
        } else if (VINDLE_TRY(bits.read_bit())) {
            e.delta.dy = VINDLE_TRY(bits.read_sbits_twips(n));
        } else {
            e.delta.dx = VINDLE_TRY(bits.read_sbits_twips(n));
        }
        out.emplace_back(e);
        return true;
    }
    CurvedEdge c;
    c.control_delta.dx = VINDLE_TRY(bits.read_sbits_twips(n));
    c.control_delta.dy = VINDLE_TRY(bits.read_sbits_twips(n));
    c.anchor_delta.dx = VINDLE_TRY(bits.read_sbits_twips(n));
    c.anchor_delta.dy = VINDLE_TRY(bits.read_sbits_twips(n));
    out.emplace_back(c);
    return true;
}

}  // namespace

// Callers reading a whole stream must pass the same `ctx` to each call, because a record with new
// styles changes the widths needed by the next one.
Result<std::optional<ShapeRecord>> read_shape_record(Reader& r, BitReader& bits, ShapeReadContext& ctx) {
    std::vector<ShapeRecord> one;
    if (!VINDLE_TRY(read_shape_record_into(r, bits, ctx, one))) return std::nullopt;
    // A true result means exactly one record was appended, so `front` is valid.
    return std::optional<ShapeRecord>(std::move(one.front()));
}

namespace {

// Takes the context by value: width changes made by new styles last for this stream and do not
// reach the caller.
Result<std::vector<ShapeRecord>> shape_read_records(Reader& r, ShapeReadContext ctx) {
    std::vector<ShapeRecord> out;
    // Edges take about four bytes each in typical movies; starting near the final
    // size saves most of the regrowth without reserving for the worst case.
    out.reserve(r.remaining() / 4 + 1);
    BitReader bits(r);
    // The body is empty because the call itself appends the record. The loop ends at the end
    // record; input that runs out earlier gives an error, and the records gathered so far are
    // discarded.
    while (VINDLE_TRY(read_shape_record_into(r, bits, ctx, out))) {
    }
    return out;
}

}  // namespace

// `version` is the shape version that selects the layout, separate from the movie's SWF version
// held by the reader.
Result<Shape> read_define_shape(Reader& r, uint8_t version) {
    Shape s;
    s.version = version;
    s.id = VINDLE_TRY(r.read_u16());
    s.shape_bounds = VINDLE_TRY(read_rectangle(r));
    if (version >= 4) {
        s.edge_bounds = VINDLE_TRY(read_rectangle(r));
        // Keeps the three named flag bits and drops the rest of the byte.
        s.flags = ShapeFlag(static_cast<uint8_t>(VINDLE_TRY(r.read_u8()) & 0x07));
    } else {
        // Older shapes store no edge bounds, so the shape bounds stand in and users of `Shape`
        // need no version test.
        s.edge_bounds = s.shape_bounds;
        s.flags = ShapeFlag(ShapeFlag::HAS_NON_SCALING_STROKES);
    }
    auto styles = VINDLE_TRY(read_shape_styles(r, version));
    // Only the lists are moved out; the two widths in `styles` remain usable for the context
    // below.
    s.styles = std::move(styles.styles);
    s.shape = VINDLE_TRY(shape_read_records(
        r, ShapeReadContext{r.version(), version, styles.num_fill_bits, styles.num_line_bits}));
    return s;
}

// A glyph has no style lists, just the width byte: 0x10 gives 1 fill bit and 0 line bits. Shape
// version 1 is passed on, so any new styles in the stream would be read with version 1 counts and
// colours without alpha.
Result<std::vector<ShapeRecord>> read_glyph_shape(Reader& r) {
    uint8_t widths = VINDLE_TRY(r.read_u8());
    return shape_read_records(
        r, ShapeReadContext{r.version(), 1, uint32_t{widths} >> 4, uint32_t{widths} & 0x0Fu});
}

// ---------------------------------------------------------------------------
// Debug forms.

namespace {

// Joins the texts made by `f` with commas; an empty vector gives "[]".
template <typename T, typename F>
std::string shape_debug_list(const std::vector<T>& v, F&& f) {
    std::string s = "[";
    for (size_t i = 0; i < v.size(); ++i) {
        if (i) s += ", ";
        s += f(v[i]);
    }
    return s + "]";
}

template <typename T, typename F>
std::string shape_debug_opt(const std::optional<T>& v, F&& f) {
    return v ? "Some(" + f(*v) + ")" : std::string("None");
}

std::string_view spread_name(GradientSpread s) {
    switch (s) {
        case GradientSpread::Pad: return "Pad";
        case GradientSpread::Reflect: return "Reflect";
        case GradientSpread::Repeat: return "Repeat";
    }
    // Reached only by a value outside the enumerators, which a cast could produce.
    return "Pad";
}

}  // namespace

std::string debug_string(const ShapeFlag& f) {
    return debug_flags(
        "ShapeFlag", f.bits,
        {{"HAS_SCALING_STROKES", 0x01}, {"HAS_NON_SCALING_STROKES", 0x02}, {"NON_ZERO_WINDING_RULE", 0x04}});
}

// Masks and values share one table: BEVEL and MITER lie inside the JOIN_STYLE mask, and ROUND has
// no bits at all.
std::string debug_string(const LineStyleFlag& f) {
    return debug_flags("LineStyleFlag", f.bits,
                       {{"PIXEL_HINTING", 0x0001},
                        {"NO_V_SCALE", 0x0002},
                        {"NO_H_SCALE", 0x0004},
                        {"HAS_FILL", 0x0008},
                        {"JOIN_STYLE", 0x0030},
                        {"START_CAP_STYLE", 0x00C0},
                        {"END_CAP_STYLE", 0x0300},
                        {"NO_CLOSE", 0x0400},
                        {"ROUND", 0x0000},
                        {"BEVEL", 0x0010},
                        {"MITER", 0x0020}});
}

// The lambda is needed because `debug_string` is overloaded and its bare name could not be deduced
// as a template argument.
std::string debug_string(const Gradient& g) {
    return fmt::format("Gradient {{ matrix: {}, spread: {}, interpolation: {}, records: {} }}",
                       debug_string(g.matrix), spread_name(g.spread),
                       g.interpolation == GradientInterpolation::LinearRgb ? "LinearRgb" : "Rgb",
                       shape_debug_list(g.records, [](const GradientRecord& r) { return debug_string(r); }));
}

std::string debug_string(const FillStyle& f) {
    if (auto* c = f.get_if<Color>()) return "Color(" + debug_string(*c) + ")";
    if (auto* g = f.get_if<FillStyle::LinearGradient>())
        return "LinearGradient(" + debug_string(g->gradient) + ")";
    if (auto* g = f.get_if<FillStyle::RadialGradient>())
        return "RadialGradient(" + debug_string(g->gradient) + ")";
    if (auto* g = f.get_if<FillStyle::FocalGradient>())
        return fmt::format("FocalGradient {{ gradient: {}, focal_point: {} }}", debug_string(g->gradient),
                           debug_string(g->focal_point));
    // The four other alternatives are ruled out by now, so the pointer is used without a check. A
    // new alternative in `Value` needs its own branch above this line.
    const auto& b = *f.get_if<FillStyle::Bitmap>();
    return fmt::format("Bitmap {{ id: {}, matrix: {}, is_smoothed: {}, is_repeating: {} }}", b.id,
                       debug_string(b.matrix), b.is_smoothed, b.is_repeating);
}

std::string debug_string(const LineStyle& l) {
    return fmt::format("LineStyle {{ width: {}, fill_style: {}, flags: {}, miter_limit: {} }}",
                       debug_string(l.width), debug_string(l.fill_style), debug_string(l.flags),
                       debug_string(l.miter_limit));
}

std::string debug_string(const ShapeStyles& s) {
    return fmt::format("ShapeStyles {{ fill_styles: {}, line_styles: {} }}",
                       shape_debug_list(s.fill_styles, [](const FillStyle& f) { return debug_string(f); }),
                       shape_debug_list(s.line_styles, [](const LineStyle& l) { return debug_string(l); }));
}

std::string debug_string(const ShapeRecord& rec) {
    if (auto* e = std::get_if<StraightEdge>(&rec))
        return fmt::format("StraightEdge {{ delta: {} }}", debug_string(e->delta));
    if (auto* c = std::get_if<CurvedEdge>(&rec))
        return fmt::format("CurvedEdge {{ control_delta: {}, anchor_delta: {} }}",
                           debug_string(c->control_delta), debug_string(c->anchor_delta));
    // Style changes are the one alternative left; `std::get` would throw for anything else.
    const auto& s = std::get<StyleChangeData>(rec);
    auto u32 = [](uint32_t v) { return std::to_string(v); };
    return fmt::format(
        "StyleChange(StyleChangeData {{ move_to: {}, fill_style_0: {}, fill_style_1: {}, line_style: {}, "
        "new_styles: "
        "{} }})",
        shape_debug_opt(s.move_to, [](const Point<Twips>& p) { return debug_string(p); }),
        shape_debug_opt(s.fill_style_0, u32), shape_debug_opt(s.fill_style_1, u32),
        shape_debug_opt(s.line_style, u32),
        shape_debug_opt(s.new_styles, [](const Box<ShapeStyles>& b) { return debug_string(*b); }));
}

// Expands the whole shape, including style lists nested in its records, so the text can grow very
// long.
std::string debug_string(const Shape& s) {
    return fmt::format(
        "Shape {{ version: {}, id: {}, shape_bounds: {}, edge_bounds: {}, flags: {}, styles: {}, shape: {} "
        "}}",
        s.version, s.id, debug_string(s.shape_bounds), debug_string(s.edge_bounds), debug_string(s.flags),
        debug_string(s.styles),
        shape_debug_list(s.shape, [](const ShapeRecord& r) { return debug_string(r); }));
}

}  // namespace vindle::swf
