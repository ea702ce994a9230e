#include "swf/text.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "swf/debug.hpp"

namespace vindle::swf {

Result<Language> language_from_u8(uint8_t n) {
    if (n > 5) return std::unexpected(Error::invalid_data("Invalid language code"));
    return static_cast<Language>(n);
}

std::string_view text_align_name(TextAlign a) {
    switch (a) {
        case TextAlign::Left: return "Left";
        case TextAlign::Right: return "Right";
        case TextAlign::Center: return "Center";
        case TextAlign::Justify: return "Justify";
    }
    return "Left";
}

namespace {

// A name stored as a length byte and that many bytes, cut at the first NUL.
Result<SwfStr> read_counted_name(Reader& r) {
    uint8_t len = VINDLE_TRY(r.read_u8());
    auto bytes = VINDLE_TRY(r.read_slice(len));
    auto nul = std::find(bytes.begin(), bytes.end(), uint8_t{0});
    return SwfStr(bytes.first(static_cast<size_t>(nul - bytes.begin())));
}

}  // namespace

Result<FontV1> read_define_font_1(Reader& r) {
    FontV1 f;
    f.id = VINDLE_TRY(r.read_u16());
    uint16_t first_offset = VINDLE_TRY(r.read_u16());
    size_t count = first_offset / 2;
    if (count >= 2) VINDLE_TRY_VOID(r.skip((count - 1) * 2));
    f.glyphs.reserve(std::min(count, r.remaining()));
    for (size_t i = 0; i < count; ++i) f.glyphs.push_back(VINDLE_TRY(read_glyph_shape(r)));
    return f;
}

Result<KerningRecord> read_kerning_record(Reader& r, bool wide_codes) {
    KerningRecord k;
    k.left_code = wide_codes ? VINDLE_TRY(r.read_u16()) : VINDLE_TRY(r.read_u8());
    k.right_code = wide_codes ? VINDLE_TRY(r.read_u16()) : VINDLE_TRY(r.read_u8());
    k.adjustment = Twips(VINDLE_TRY(r.read_i16()));
    return k;
}

Result<std::pair<Font, std::vector<std::span<const uint8_t>>>> read_define_font_2_inner(Reader& r,
                                                                                        uint8_t version,
                                                                                        bool decode_glyphs) {
    Font f;
    std::vector<std::span<const uint8_t>> views;
    f.version = version;
    f.id = VINDLE_TRY(r.read_u16());
    f.flags = FontFlag(VINDLE_TRY(r.read_u8()));
    f.language = VINDLE_TRY(language_from_u8(VINDLE_TRY(r.read_u8())));
    f.name = VINDLE_TRY(read_counted_name(r));
    const bool wide_offsets = f.flags.contains(FontFlag::HAS_WIDE_OFFSETS);
    const bool wide_codes = f.flags.contains(FontFlag::HAS_WIDE_CODES);
    const size_t count = VINDLE_TRY(r.read_u16());

    if (count == 0) {
        // The code table offset may or may not be there.
        size_t width = wide_offsets ? 4 : 2;
        if (r.remaining() >= width) VINDLE_TRY_VOID(r.skip(width));
    } else {
        const std::span<const uint8_t> table = r.get_ref();
        const size_t width = wide_offsets ? 4 : 2;
        if (r.remaining() < (count + 1) * width) return std::unexpected(Error(io_eof()));
        std::vector<uint32_t> offsets;
        offsets.reserve(count);
        for (size_t i = 0; i < count; ++i)
            offsets.push_back(wide_offsets ? VINDLE_TRY(r.read_u32()) : VINDLE_TRY(r.read_u16()));
        uint32_t code_offset = wide_offsets ? VINDLE_TRY(r.read_u32()) : VINDLE_TRY(r.read_u16());
        f.glyphs.resize(count);
        if (decode_glyphs) {
            for (size_t i = 0; i < count; ++i) {
                Reader g = r.sub_reader(table.subspan(std::min<size_t>(offsets[i], table.size())));
                f.glyphs[i].shape_records = VINDLE_TRY(read_glyph_shape(g));
            }
        } else {
            views.reserve(count);
            for (size_t i = 0; i < count; ++i)
                views.push_back(table.subspan(std::min<size_t>(offsets[i], table.size())));
        }
        r.get_mut() = table.subspan(std::min<size_t>(code_offset, table.size()));
        for (auto& g : f.glyphs) g.code = wide_codes ? VINDLE_TRY(r.read_u16()) : VINDLE_TRY(r.read_u8());
    }

    if (!f.flags.contains(FontFlag::HAS_LAYOUT)) return std::pair{std::move(f), std::move(views)};
    FontLayout layout;
    layout.ascent = VINDLE_TRY(r.read_u16());
    layout.descent = VINDLE_TRY(r.read_u16());
    layout.leading = VINDLE_TRY(r.read_i16());
    for (auto& g : f.glyphs) g.advance = VINDLE_TRY(r.read_u16());
    if (!r.empty()) {
        for (auto& g : f.glyphs) g.bounds = VINDLE_TRY(read_rectangle(r));
        if (!r.empty()) {
            uint16_t n = VINDLE_TRY(r.read_u16());
            layout.kerning.reserve(std::min<size_t>(n, r.remaining()));
            for (uint16_t i = 0; i < n; ++i)
                layout.kerning.push_back(VINDLE_TRY(read_kerning_record(r, wide_codes)));
        }
    }
    f.layout = std::move(layout);
    return std::pair{std::move(f), std::move(views)};
}

Result<Font> read_define_font_2(Reader& r, uint8_t version) {
    auto [font, views] = VINDLE_TRY(read_define_font_2_inner(r, version, true));
    return std::move(font);
}

Result<FontV4> read_define_font_4(Reader& r) {
    FontV4 f;
    f.id = VINDLE_TRY(r.read_u16());
    uint8_t flags = VINDLE_TRY(r.read_u8());
    f.is_italic = flags & 0x02;
    f.is_bold = flags & 0x01;
    f.name = VINDLE_TRY(r.read_str());
    if (flags & 0x04) f.data = r.read_to_end();
    return f;
}

Result<FontInfo> read_define_font_info(Reader& r, uint8_t version) {
    FontInfo f;
    f.version = version;
    f.id = VINDLE_TRY(r.read_u16());
    f.name = VINDLE_TRY(read_counted_name(r));
    f.flags = FontInfoFlag(static_cast<uint8_t>(VINDLE_TRY(r.read_u8()) & 0x3F));
    if (version >= 2) f.language = VINDLE_TRY(language_from_u8(VINDLE_TRY(r.read_u8())));
    if (f.flags.contains(FontInfoFlag::HAS_WIDE_CODES)) {
        size_t n = r.remaining() / 2;
        f.code_table.reserve(n);
        for (size_t i = 0; i < n; ++i) f.code_table.push_back(VINDLE_TRY(r.read_u16()));
    } else {
        auto rest = r.read_to_end();
        f.code_table.assign(rest.begin(), rest.end());
    }
    return f;
}

Result<DefineFontAlignZones> read_define_font_align_zones(Reader& r) {
    DefineFontAlignZones z;
    z.id = VINDLE_TRY(r.read_u16());
    uint8_t t = VINDLE_TRY(r.read_u8()) >> 6;
    if (t == 3) return std::unexpected(Error::invalid_data("Invalid font thickness type."));
    z.thickness = static_cast<FontThickness>(t);
    // A zone cut short ends the list without error.
    while (!r.empty()) {
        FontAlignZone zone;
        if (!r.read_u8()) break;
        auto a = r.read_u16();
        if (!a) break;
        auto b = r.read_u16();
        if (!b) break;
        auto c = r.read_u16();
        if (!c) break;
        auto d = r.read_u16();
        if (!d) break;
        if (!r.read_u8()) break;
        zone = FontAlignZone{*a, *b, *c, *d};
        z.zones.push_back(zone);
    }
    return z;
}

Result<DefineFontName> read_define_font_name(Reader& r) {
    DefineFontName n;
    n.id = VINDLE_TRY(r.read_u16());
    n.name = VINDLE_TRY(r.read_str());
    n.copyright_info = VINDLE_TRY(r.read_str());
    return n;
}

Result<CsmTextSettings> read_csm_text_settings(Reader& r) {
    CsmTextSettings s;
    s.id = VINDLE_TRY(r.read_u16());
    uint8_t flags = VINDLE_TRY(r.read_u8());
    uint8_t fit = (flags >> 3) & 3;
    if (fit == 3) return std::unexpected(Error::invalid_data("Invalid text grid fitting"));
    s.grid_fit = static_cast<TextGridFit>(fit);
    s.use_advanced_rendering = flags & 0x40;
    s.thickness = VINDLE_TRY(r.read_f32());
    s.sharpness = VINDLE_TRY(r.read_f32());
    (void)VINDLE_TRY(r.read_u8());  // reserved
    return s;
}

Result<Text> read_define_text(Reader& r, uint8_t version) {
    Text t;
    t.id = VINDLE_TRY(r.read_u16());
    t.bounds = VINDLE_TRY(read_rectangle(r));
    t.matrix = VINDLE_TRY(read_matrix(r));
    const uint32_t index_bits = VINDLE_TRY(r.read_u8());
    const uint32_t advance_bits = VINDLE_TRY(r.read_u8());
    while (true) {
        uint8_t flags = VINDLE_TRY(r.read_u8());
        if (flags == 0) break;
        TextRecord rec;
        if (flags & 0x08) rec.font_id = VINDLE_TRY(r.read_u16());
        if (flags & 0x04) rec.color = version == 1 ? VINDLE_TRY(read_rgb(r)) : VINDLE_TRY(read_rgba(r));
        if (flags & 0x01) rec.x_offset = Twips(VINDLE_TRY(r.read_i16()));
        if (flags & 0x02) rec.y_offset = Twips(VINDLE_TRY(r.read_i16()));
        if (flags & 0x08) rec.height = Twips(VINDLE_TRY(r.read_u16()));
        uint8_t count = VINDLE_TRY(r.read_u8());
        if (count > 0 && (index_bits > 32 || advance_bits > 32))
            return std::unexpected(Error(IoError{IoErrorKind::InvalidInput, "excessive bits for type read"}));
        rec.glyphs.reserve(count);
        BitReader bits(r);
        for (unsigned i = 0; i < count; ++i) {
            GlyphEntry g;
            g.index = VINDLE_TRY(bits.read_ubits(index_bits));
            g.advance = VINDLE_TRY(bits.read_sbits(advance_bits));
            rec.glyphs.push_back(g);
        }
        t.records.push_back(std::move(rec));
    }
    return t;
}

Result<EditText> read_define_edit_text(Reader& r) {
    EditText e;
    e.id = VINDLE_TRY(r.read_u16());
    e.bounds = VINDLE_TRY(read_rectangle(r));
    e.flags = EditTextFlag(VINDLE_TRY(r.read_u16()));
    const auto& fl = e.flags;
    if (fl.contains(EditTextFlag::HAS_FONT)) e.font_id = VINDLE_TRY(r.read_u16());
    if (fl.contains(EditTextFlag::HAS_FONT_CLASS)) e.font_class = VINDLE_TRY(r.read_str());
    if (fl.intersects(EditTextFlag::HAS_FONT | EditTextFlag::HAS_FONT_CLASS))
        e.height = Twips(VINDLE_TRY(r.read_u16()));
    if (fl.contains(EditTextFlag::HAS_TEXT_COLOR)) e.color = VINDLE_TRY(read_rgba(r));
    if (fl.contains(EditTextFlag::HAS_MAX_LENGTH)) e.max_length = VINDLE_TRY(r.read_u16());
    if (fl.contains(EditTextFlag::HAS_LAYOUT)) {
        uint8_t align = VINDLE_TRY(r.read_u8());
        if (align > 3) return std::unexpected(Error::invalid_data("Invalid edit text alignment"));
        e.layout.align = static_cast<TextAlign>(align);
        e.layout.left_margin = Twips(VINDLE_TRY(r.read_u16()));
        e.layout.right_margin = Twips(VINDLE_TRY(r.read_u16()));
        e.layout.indent = Twips(VINDLE_TRY(r.read_i16()));
        e.layout.leading = Twips(VINDLE_TRY(r.read_i16()));
    }
    e.variable_name = VINDLE_TRY(r.read_str());
    if (fl.contains(EditTextFlag::HAS_TEXT)) e.initial_text = VINDLE_TRY(r.read_str());
    return e;
}

std::string debug_string(const Glyph& g) {
    std::string recs = "[";
    for (size_t i = 0; i < g.shape_records.size(); ++i) {
        if (i) recs += ", ";
        recs += debug_string(g.shape_records[i]);
    }
    recs += "]";
    return fmt::format("Glyph {{ shape_records: {}, code: {}, advance: {}, bounds: {} }}", recs, g.code,
                       g.advance, g.bounds ? "Some(" + debug_string(*g.bounds) + ")" : std::string("None"));
}

}  // namespace vindle::swf
