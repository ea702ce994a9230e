/*
 * Decodes the body of a morph shape tag into two parallel halves and prints the result. Styles are
 * stored interleaved, start value before end value, so each style reader returns a (start, end)
 * pair and index i of both halves' style lists describes the same style. The two edge lists are
 * stored one after the other and are read separately. Everything advances one shared Reader, so
 * the order of the statements is the byte layout, and a failed read abandons the whole shape.
 */
#include "swf/morph_shape.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "swf/debug.hpp"

namespace vindle::swf {

Result<std::pair<Gradient, Gradient>> read_morph_gradient(Reader& r) {
    Gradient start, end;
    start.matrix = VINDLE_TRY(read_matrix(r));
    end.matrix = VINDLE_TRY(read_matrix(r));
    // One flags byte serves both gradients: spread in bits 6 and 7, interpolation in bits 4 and 5,
    // record count in bits 0 to 3. For example, 0x52 gives Reflect, LinearRgb and 2 records.
    uint8_t flags = VINDLE_TRY(r.read_u8());
    uint8_t spread = flags >> 6;
    // The value 3 is not rejected; like 0 it becomes Pad.
    start.spread = end.spread = spread == 1   ? GradientSpread::Reflect
                                : spread == 2 ? GradientSpread::Repeat
                                              : GradientSpread::Pad;
    start.interpolation = end.interpolation =
        ((flags >> 4) & 3) == 1 ? GradientInterpolation::LinearRgb : GradientInterpolation::Rgb;
    uint8_t count = flags & 0x0F;
    // The count is at most 15, so it can be reserved without comparing it with the bytes left.
    start.records.reserve(count);
    end.records.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        uint8_t sr = VINDLE_TRY(r.read_u8());
        Color sc = VINDLE_TRY(read_rgba(r));
        uint8_t er = VINDLE_TRY(r.read_u8());
        Color ec = VINDLE_TRY(read_rgba(r));
        // Both halves grow together, so their record lists have the same length and record i of
        // one morphs into record i of the other.
        start.records.push_back(GradientRecord{sr, sc});
        end.records.push_back(GradientRecord{er, ec});
    }
    return std::pair{std::move(start), std::move(end)};
}

// A single type byte covers both ends, so a fill cannot change its kind during the morph; only the
// colors, gradients or matrices differ. An unknown type is an error, because the length of its
// data is not known and nothing after it could be located.
Result<std::pair<FillStyle, FillStyle>> read_morph_fill_style(Reader& r) {
    uint8_t type = VINDLE_TRY(r.read_u8());
    switch (type) {
        case 0x00: {
            Color s = VINDLE_TRY(read_rgba(r));
            Color e = VINDLE_TRY(read_rgba(r));
            return std::pair{FillStyle(s), FillStyle(e)};
        }
        case 0x10: {
            auto [s, e] = VINDLE_TRY(read_morph_gradient(r));
            return std::pair{FillStyle(FillStyle::LinearGradient{std::move(s)}),
                             FillStyle(FillStyle::LinearGradient{std::move(e)})};
        }
        case 0x12: {
            auto [s, e] = VINDLE_TRY(read_morph_gradient(r));
            return std::pair{FillStyle(FillStyle::RadialGradient{std::move(s)}),
                             FillStyle(FillStyle::RadialGradient{std::move(e)})};
        }
        case 0x13: {
            auto [s, e] = VINDLE_TRY(read_morph_gradient(r));
            // The two focal points come after both complete gradients, not each behind its own.
            Fixed8 sf = VINDLE_TRY(read_fixed8(r));
            Fixed8 ef = VINDLE_TRY(read_fixed8(r));
            return std::pair{FillStyle(FillStyle::FocalGradient{std::move(s), sf}),
                             FillStyle(FillStyle::FocalGradient{std::move(e), ef})};
        }
        case 0x40:
        case 0x41:
        case 0x42:
        case 0x43: {
            // The bitmap id is stored once and shared; only the matrix differs between start and
            // end.
            uint16_t id = VINDLE_TRY(r.read_u16());
            Matrix sm = VINDLE_TRY(read_matrix(r));
            Matrix em = VINDLE_TRY(read_matrix(r));
            // Both low bits of the type work inverted: 0x41 is smoothed and does not repeat, 0x42
            // repeats and is not smoothed.
            bool repeating = (type & 1) == 0;
            bool smoothed = (type & 2) == 0;  // whatever the movie's version
            return std::pair{FillStyle(FillStyle::Bitmap{id, sm, smoothed, repeating}),
                             FillStyle(FillStyle::Bitmap{id, em, smoothed, repeating})};
        }
        default: return std::unexpected(Error::invalid_data("Invalid fill style."));
    }
}

namespace {

Result<uint32_t> read_count(Reader& r) {
    uint8_t n = VINDLE_TRY(r.read_u8());
    // 0xFF is an escape, not a count: the real count follows in 16 bits. The byte 05 means 5,
    // while FF 2C 01 means 300.
    if (n == 0xFF) return VINDLE_TRY(r.read_u16());
    return n;
}

Result<std::pair<LineStyle, LineStyle>> read_morph_line_style(Reader& r, uint8_t version) {
    LineStyle s, e;
    s.width = Twips(VINDLE_TRY(r.read_u16()));
    e.width = Twips(VINDLE_TRY(r.read_u16()));
    // Version 1 lines have only widths and colors; flags and miter limit keep their defaults.
    if (version < 2) {
        s.fill_style = FillStyle(VINDLE_TRY(read_rgba(r)));
        e.fill_style = FillStyle(VINDLE_TRY(read_rgba(r)));
        return std::pair{std::move(s), std::move(e)};
    }
    // Flags and miter limit are stored once, so both ends get the same values; only width and fill
    // can morph.
    s.flags = e.flags = check_line_style_flags(VINDLE_TRY(r.read_u16()));
    // The join style is masked out and compared as a whole value. The miter limit is in the data
    // only for miter joins, so reading it for another join would shift all later fields.
    if ((s.flags.bits & LineStyleFlag::JOIN_STYLE) == LineStyleFlag::MITER)
        s.miter_limit = e.miter_limit = VINDLE_TRY(read_fixed8(r));
    // A fill style replaces the two colors; the data never holds both.
    if (s.flags.contains(LineStyleFlag::HAS_FILL)) {
        auto [sf, ef] = VINDLE_TRY(read_morph_fill_style(r));
        s.fill_style = std::move(sf);
        e.fill_style = std::move(ef);
    } else {
        s.fill_style = FillStyle(VINDLE_TRY(read_rgba(r)));
        e.fill_style = FillStyle(VINDLE_TRY(read_rgba(r)));
    }
    return std::pair{std::move(s), std::move(e)};
}

// Collects records until read_shape_record yields an empty result, the end record, which is not
// stored. The caller passes its BitReader in because records are packed bit by bit and the
// position has to carry over from one to the next. Data that stops before the end record is an
// error, not a short list.
Result<std::vector<ShapeRecord>> read_edges(Reader& r, BitReader& bits, ShapeReadContext ctx) {
    std::vector<ShapeRecord> out;
    while (true) {
        auto rec = VINDLE_TRY(read_shape_record(r, bits, ctx));
        if (!rec) break;
        out.push_back(std::move(*rec));
    }
    return out;
}

}  // namespace

Result<DefineMorphShape> read_define_morph_shape(Reader& r, uint8_t version) {
    DefineMorphShape m;
    m.version = version;
    m.id = VINDLE_TRY(r.read_u16());
    m.start.shape_bounds = VINDLE_TRY(read_rectangle(r));
    m.end.shape_bounds = VINDLE_TRY(read_rectangle(r));
    if (version >= 2) {
        m.start.edge_bounds = VINDLE_TRY(read_rectangle(r));
        m.end.edge_bounds = VINDLE_TRY(read_rectangle(r));
        m.flags = ShapeFlag(static_cast<uint8_t>(VINDLE_TRY(r.read_u8()) & 0x03));
    } else {
        // Version 1 stores no edge bounds, so the shape bounds stand in for them and users of
        // either version find both filled.
        m.start.edge_bounds = m.start.shape_bounds;
        m.end.edge_bounds = m.end.shape_bounds;
        m.flags = ShapeFlag(ShapeFlag::HAS_NON_SCALING_STROKES);
    }
    (void)VINDLE_TRY(r.read_u32());  // offset of the end edges: found by reading on instead

    uint32_t fills = VINDLE_TRY(read_count(r));
    // The count comes from the input and can be 65535, but each style takes at least one byte.
    // Capping by the bytes left keeps a tiny tag from causing a large allocation: with 40 bytes
    // left at most 40 entries are reserved, and the loop then fails at the end of the data.
    size_t reserve = std::min<size_t>(fills, r.remaining());
    m.start.fill_styles.reserve(reserve);
    m.end.fill_styles.reserve(reserve);
    for (uint32_t i = 0; i < fills; ++i) {
        auto [s, e] = VINDLE_TRY(read_morph_fill_style(r));
        m.start.fill_styles.push_back(std::move(s));
        m.end.fill_styles.push_back(std::move(e));
    }
    uint32_t lines = VINDLE_TRY(read_count(r));
    // The bytes left have shrunk since the fills were read, so the cap is computed again.
    reserve = std::min<size_t>(lines, r.remaining());
    m.start.line_styles.reserve(reserve);
    m.end.line_styles.reserve(reserve);
    for (uint32_t i = 0; i < lines; ++i) {
        auto [s, e] = VINDLE_TRY(read_morph_line_style(r, version));
        m.start.line_styles.push_back(std::move(s));
        m.end.line_styles.push_back(std::move(e));
    }

    {
        // The block ends this BitReader before the byte read below uses r directly again.
        BitReader bits(r);
        // These widths say how many bits a fill or line index takes in the start edges. A first
        // byte of 0x21 means 2 bits for fills and 1 for lines.
        uint32_t fill_bits = VINDLE_TRY(bits.read_ubits_ct<4>());
        uint32_t line_bits = VINDLE_TRY(bits.read_ubits_ct<4>());
        m.start.shape =
            VINDLE_TRY(read_edges(r, bits, ShapeReadContext{r.version(), version, fill_bits, line_bits}));
    }
    // The end edges' width byte is skipped: their style changes carry no indices.
    (void)VINDLE_TRY(r.read_u8());
    {
        BitReader bits(r);
        m.end.shape = VINDLE_TRY(read_edges(r, bits, ShapeReadContext{r.version(), version, 0, 0}));
    }
    return m;
}

namespace {

template <typename T, typename F>
std::string list(const std::vector<T>& v, F&& f) {
    // The separator goes before each element except the first, so an empty vector prints as "[]".
    std::string s = "[";
    for (size_t i = 0; i < v.size(); ++i) {
        if (i) s += ", ";
        s += f(v[i]);
    }
    return s + "]";
}

}  // namespace

std::string debug_string(const MorphShape& m) {
    // Doubled braces are fmt's escape for literal ones; the single pairs take the arguments in
    // order.
    return fmt::format(
        "MorphShape {{ shape_bounds: {}, edge_bounds: {}, fill_styles: {}, line_styles: {}, shape: {} }}",
        debug_string(m.shape_bounds), debug_string(m.edge_bounds),
        list(m.fill_styles, [](const FillStyle& f) { return debug_string(f); }),
        list(m.line_styles, [](const LineStyle& l) { return debug_string(l); }),
        list(m.shape, [](const ShapeRecord& s) { return debug_string(s); }));
}

std::string debug_string(const DefineMorphShape& m) {
    return fmt::format("DefineMorphShape {{ version: {}, id: {}, flags: {}, start: {}, end: {} }}", m.version,
                       m.id, debug_string(m.flags), debug_string(m.start), debug_string(m.end));
}

}  // namespace vindle::swf
