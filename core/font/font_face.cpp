/*
 * Wraps one FreeType face: it reads the metrics at parse time, then gives glyph ids, advances,
 * outlines and pair kerning in unscaled font units. Parsing also copies the face's kern table into
 * a separate lookup structure, so later kerning calls turn characters into glyph ids and search
 * that copy without going back to FreeType for the values. Character lookups are cached in the
 * face, misses included. Faces share one process-wide library handle and load glyphs into
 * FreeType's own slot, so an outline must be consumed before the next load.
 */
#include "core/font/font_face.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <fmt/format.h>

#include "base/fatal.hpp"
#include "wstr/ops.hpp"

namespace vindle::font {

// Cuts the name at its first NUL, so "Arial", NUL, "x" gives "Arial". The spelling is kept beside
// a lowercase copy, which is the one used for comparing and hashing.
FontDescriptor FontDescriptor::from_parts(WStr name, bool is_bold, bool is_italic) {
    const auto nul = wstr::str_find(name, uint8_t(0));
    const WStr cut = nul ? name.slice(0, *nul) : name;
    return FontDescriptor{WString(cut), wstr::str_to_lowercase(cut), is_bold, is_italic};
}

// Ignores letter case, since only the lowercase names are compared. The hash below must use the
// same three fields, or equal descriptors could land in different buckets.
bool operator==(const FontDescriptor& a, const FontDescriptor& b) {
    return a.is_bold == b.is_bold && a.is_italic == b.is_italic &&
           wstr::str_eq(a.lowercase_name, b.lowercase_name);
}

size_t FontDescriptorHash::operator()(const FontDescriptor& d) const {
    uint64_t h = wstr::str_hash_fnv(d.lowercase_name);
    // Each flag gets its own multiply step, so bold alone and italic alone hash differently.
    h = (h ^ (d.is_bold ? 1u : 0u)) * 0x100000001b3ull;
    h = (h ^ (d.is_italic ? 1u : 0u)) * 0x100000001b3ull;
    return static_cast<size_t>(h);
}

// FreeType returns null here when it is built without error strings; the number alone is then
// printed.
std::string FontFileError::to_string() const {
    const char* s = FT_Error_String(code);
    return s ? fmt::format("font parse error {}: {}", code, s) : fmt::format("font parse error {}", code);
}

namespace {

// Big-endian reads, as font tables store numbers: bytes 01 02 give 258. Neither helper checks
// bounds, so callers must do so first.
uint16_t u16(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>(b[at] << 8 | b[at + 1]); }
uint32_t u32(std::span<const uint8_t> b, size_t at) {
    return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
           static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

// One FreeType library for the process; fonts live on the main thread.
FT_Library library() {
    // Made on first use and not released here, so a face destroyed late still has its library.
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0) vindle::fatal("FreeType could not be initialised");
        return l;
    }();
    return lib;
}

FT_Face as_face(void* f) { return static_cast<FT_Face>(f); }

}  // namespace

// Walks the subtable headers and records offsets into an own copy of the bytes, so the caller's
// buffer may go away. A short or unknown header gives none; a bad subtable merely ends the walk,
// and those read before it stay usable.
std::optional<KernTable> KernTable::parse(std::span<const uint8_t> b) {
    KernTable t;
    t.bytes_.assign(b.begin(), b.end());
    const std::span<const uint8_t> bytes(t.bytes_);
    if (bytes.size() < 4) return std::nullopt;
    // Two header layouts exist: a leading 1 means a 32-bit version and count (8 bytes), a leading
    // 0 means 16-bit ones (4 bytes).
    const bool apple = u16(bytes, 0) == 1;
    size_t at;
    uint32_t count;
    if (!apple) {
        if (u16(bytes, 0) != 0) return std::nullopt;
        count = u16(bytes, 2);
        at = 4;
    } else {
        if (bytes.size() < 8) return std::nullopt;
        count = u32(bytes, 4);
        at = 8;
    }
    bool decided = false;
    for (uint32_t i = 0; i < count; ++i) {
        Subtable s{};
        s.start = at;
        size_t length;
        if (!apple) {
            if (at + 6 > bytes.size()) break;
            length = u16(bytes, at + 2);
            const uint16_t coverage = u16(bytes, at + 4);
            s.format = static_cast<uint8_t>(coverage >> 8);
            s.horizontal = (coverage & 1) != 0;
            s.data = at + 6;
            // A format 0 subtable's 16-bit length overflows for large pair lists: trust its count.
            if (s.format == 0 && s.data + 2 <= bytes.size())
                length = std::max<size_t>(length, 6 + 8 + 6 * size_t{u16(bytes, s.data)});
        } else {
            if (at + 8 > bytes.size()) break;
            length = u32(bytes, at);
            // This layout keeps the format in the low byte and sets the top bit for vertical text,
            // where the other one keeps it in the high byte and sets the lowest bit for horizontal
            // text.
            const uint16_t coverage = u16(bytes, at + 4);
            s.format = static_cast<uint8_t>(coverage & 0xFF);
            s.horizontal = (coverage & 0x8000) == 0;
            s.data = at + 8;
        }
        // A length shorter than its own header would make the walk stall or reread the same bytes.
        if (length < s.data - at) break;
        s.end = std::min(bytes.size(), at + length);
        // Only the first horizontal subtable settles the flag; format 1, a state machine, yields
        // no pair values here.
        if (s.horizontal && !decided) {
            decided = true;
            t.might_have_kerning_ = s.format != 1;
        }
        t.subtables_.push_back(s);
        at += length;
        if (at >= bytes.size()) break;
    }
    return t;
}

// Offsets count from the start of the whole table, and the view ends where the subtable does, so
// each check below also keeps reads out of the next subtable.
std::optional<int16_t> KernTable::lookup_in(const Subtable& s, uint16_t left, uint16_t right) const {
    const std::span<const uint8_t> b = std::span(bytes_).subspan(0, s.end);
    switch (s.format) {
        case 0: {
            if (s.data + 8 > b.size()) return std::nullopt;
            size_t lo = 0, hi = u16(b, s.data);
            // Pairs are 6 bytes each, sorted by left glyph then right, so both ids form one search
            // key: left 3 and right 5 give 0x00030005.
            const uint32_t key = static_cast<uint32_t>(left) << 16 | right;
            while (lo < hi) {
                const size_t mid = (lo + hi) / 2;
                const size_t at = s.data + 8 + mid * 6;
                // The stored count may promise more pairs than the bytes hold, so each probe is
                // checked.
                if (at + 6 > b.size()) return std::nullopt;
                const uint32_t k = u32(b, at);
                if (k == key) return static_cast<int16_t>(u16(b, at + 4));
                if (k < key)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            return std::nullopt;
        }
        case 2: {
            if (s.data + 8 > b.size()) return std::nullopt;
            // Finds a glyph's entry in a class table that covers n glyphs from `first`. A glyph
            // outside that range has no class, and the pair then has no value here.
            auto class_of = [&](size_t table, uint16_t glyph) -> std::optional<uint16_t> {
                const size_t at = s.start + table;
                if (at + 4 > b.size()) return std::nullopt;
                const uint16_t first = u16(b, at), n = u16(b, at + 2);
                if (glyph < first || glyph - first >= n) return std::nullopt;
                const size_t v = at + 4 + 2 * size_t{static_cast<uint16_t>(glyph - first)};
                if (v + 2 > b.size()) return std::nullopt;
                return u16(b, v);
            };
            const auto l = class_of(u16(b, s.data + 2), left);
            const auto r = class_of(u16(b, s.data + 4), right);
            if (!l || !r) return std::nullopt;
            // Class values are already byte offsets: their sum, counted from the subtable start,
            // points at the kerning value.
            const size_t at = s.start + *l + *r;
            if (at + 2 > b.size()) return std::nullopt;
            return static_cast<int16_t>(u16(b, at));
        }
        case 3: {
            if (s.data + 6 > b.size()) return std::nullopt;
            const uint16_t glyphs = u16(b, s.data);
            const uint8_t values = b[s.data + 2], lcount = b[s.data + 3], rcount = b[s.data + 4];
            if (left >= glyphs || right >= glyphs) return std::nullopt;
            // Four arrays follow each other: 16-bit values, a class byte per glyph for the left
            // side, the same for the right, then a grid of value indexes with one row per left
            // class.
            const size_t value_at = s.data + 6;
            const size_t lclass_at = value_at + 2 * size_t{values};
            const size_t rclass_at = lclass_at + glyphs;
            const size_t index_at = rclass_at + glyphs;
            if (index_at + size_t{lcount} * rcount > b.size()) return std::nullopt;
            const uint8_t lc = b[lclass_at + left], rc = b[rclass_at + right];
            if (lc >= lcount || rc >= rcount) return std::nullopt;
            // With 5 right classes, left class 2 and right class 3 read grid entry 2 * 5 + 3 = 13.
            const uint8_t idx = b[index_at + size_t{lc} * rcount + rc];
            if (idx >= values) return std::nullopt;
            return static_cast<int16_t>(u16(b, value_at + 2 * size_t{idx}));
        }
        default: return std::nullopt;  // state machines give no pair value
    }
}

// The first horizontal subtable that knows the pair wins, even with a value of 0; values are not
// added up across subtables.
std::optional<int16_t> KernTable::lookup(uint16_t left, uint16_t right) const {
    for (const auto& s : subtables_) {
        if (!s.horizontal) continue;
        if (auto v = lookup_in(s, left, right)) return v;
    }
    return std::nullopt;
}

std::expected<std::unique_ptr<FontFace>, FontFileError> FontFace::parse(FontFileData data,
                                                                        uint32_t font_index) {
    // FreeType reads the bits above the low 16 of a face index as a named instance, so larger
    // indexes are refused.
    if (!data || font_index > 0xFFFF) return std::unexpected(FontFileError{FT_Err_Invalid_Argument});
    FT_Face face = nullptr;
    const FT_Error err = FT_New_Memory_Face(library(), data->data(), static_cast<FT_Long>(data->size()),
                                            static_cast<FT_Long>(font_index), &face);
    if (err != 0) return std::unexpected(FontFileError{err});
    std::unique_ptr<FontFace> f(new FontFace());
    // FreeType reads from this memory without copying it, so the bytes must live as long as the
    // face.
    f->data_ = std::move(data);
    f->face_ = face;
    f->font_index_ = font_index;
    f->scale_ = static_cast<float>(face->units_per_EM);
    f->num_glyphs_ = static_cast<uint32_t>(std::max<FT_Long>(face->num_glyphs, 0));
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    // FreeType marks an absent OS/2 table with version 0xFFFF. Bit 0x80 is the font's request to
    // use its typographic metrics for line spacing.
    if (os2 && os2->version != 0xFFFF && (os2->fsSelection & 0x80) != 0) {
        f->ascender_ = os2->sTypoAscender;
        // Files store depth below the baseline as a negative number; it is kept positive here, so
        // -200 becomes 200.
        f->descender_ = -static_cast<int32_t>(os2->sTypoDescender);
        f->leading_ = os2->sTypoLineGap;
    } else if (hhea) {
        f->ascender_ = hhea->Ascender;
        f->descender_ = -static_cast<int32_t>(hhea->Descender);
        f->leading_ = hhea->Line_Gap;
    } else {
        f->ascender_ = face->ascender;
        f->descender_ = -static_cast<int32_t>(face->descender);
        // The gap is what the line height leaves over: height 1200, ascender 900 and descender
        // -250 give 50.
        f->leading_ = static_cast<int16_t>(face->height - face->ascender + face->descender);
    }
    FT_ULong len = 0;
    // A null buffer with length 0 asks only for the table's size. Capping it at the file size
    // keeps a corrupt length from causing a huge allocation.
    if (FT_IS_SFNT(face) && FT_Load_Sfnt_Table(face, TTAG_kern, 0, nullptr, &len) == 0 && len > 0 &&
        len <= f->data_->size()) {
        std::vector<uint8_t> kern(len);
        if (FT_Load_Sfnt_Table(face, TTAG_kern, 0, kern.data(), &len) == 0) f->kern_ = KernTable::parse(kern);
    }
    return f;
}

std::string FontFace::family_name() const {
    const char* n = as_face(face_)->family_name;
    return n ? std::string(n) : std::string();
}
bool FontFace::is_bold() const { return (as_face(face_)->style_flags & FT_STYLE_FLAG_BOLD) != 0; }
bool FontFace::is_italic() const { return (as_face(face_)->style_flags & FT_STYLE_FLAG_ITALIC) != 0; }

// Runs before the members are destroyed, so the font bytes are still there while FreeType closes
// the face.
FontFace::~FontFace() {
    if (face_) FT_Done_Face(as_face(face_));
}

std::optional<uint16_t> FontFace::glyph_id(char32_t c) {
    if (auto it = glyph_ids_.find(c); it != glyph_ids_.end()) return it->second;
    ++parser_lookups_;
    const FT_UInt id = FT_Get_Char_Index(as_face(face_), c);
    std::optional<uint16_t> r;
    // Id 0 is the missing-glyph shape and counts as no glyph, which lets callers try another font.
    if (id != 0 && id <= 0xFFFF) r = static_cast<uint16_t>(id);
    glyph_ids_.emplace(c, r);
    return r;
}

std::optional<int32_t> FontFace::advance(uint16_t glyph_id) const {
    if (glyph_id >= num_glyphs_) return std::nullopt;
    FT_Fixed adv = 0;
    // Without scaling the result is in font units; otherwise it would be 16.16 fixed-point pixels.
    if (FT_Get_Advance(as_face(face_), glyph_id, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING, &adv) != 0)
        return std::nullopt;
    return static_cast<int32_t>(adv);
}

namespace {

// State passed through FreeType's user pointer. FreeType reports where a contour starts but not
// where it ends, so `open` remembers that one still needs closing.
struct Decompose {
    OutlineSink* sink;
    bool open = false;
};

int on_move(const FT_Vector* to, void* user) {
    auto* d = static_cast<Decompose*>(user);
    // A new contour is the only sign that the previous one is complete.
    if (d->open) d->sink->close();
    d->open = true;
    d->sink->move_to(static_cast<double>(to->x), static_cast<double>(to->y));
    return 0;
}
int on_line(const FT_Vector* to, void* user) {
    static_cast<Decompose*>(user)->sink->line_to(static_cast<double>(to->x), static_cast<double>(to->y));
    return 0;
}
int on_conic(const FT_Vector* c, const FT_Vector* to, void* user) {
    static_cast<Decompose*>(user)->sink->quadratic_to(static_cast<double>(c->x), static_cast<double>(c->y),
                                                      static_cast<double>(to->x), static_cast<double>(to->y));
    return 0;
}
int on_cubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    static_cast<Decompose*>(user)->sink->cubic_to(static_cast<double>(c1->x), static_cast<double>(c1->y),
                                                  static_cast<double>(c2->x), static_cast<double>(c2->y),
                                                  static_cast<double>(to->x), static_cast<double>(to->y));
    return 0;
}

}  // namespace

// Sends the contours to the sink in font units with y pointing up, as FreeType gives them. False
// means no outline to draw, as for a space; if decomposition fails midway, the sink may already
// hold some contours.
bool FontFace::outline(uint16_t glyph_id, OutlineSink& sink) const {
    if (glyph_id >= num_glyphs_) return false;
    FT_Face face = as_face(face_);
    if (FT_Load_Glyph(face, glyph_id, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
        return false;
    if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE || face->glyph->outline.n_contours <= 0) return false;
    FT_Outline_Funcs funcs{};
    funcs.move_to = on_move;
    funcs.line_to = on_line;
    funcs.conic_to = on_conic;
    funcs.cubic_to = on_cubic;
    Decompose d{&sink};
    if (FT_Outline_Decompose(&face->glyph->outline, &funcs, &d) != 0) return false;
    // No further move follows the last contour, so it is closed here.
    if (d.open) sink.close();
    return d.open;
}

// Gives 0 when there is no kern table, when either character has no glyph, or when the pair is not
// listed. The result is signed; negative values pull the glyphs together.
int32_t FontFace::kerning(char32_t left, char32_t right) {
    if (!kern_) return 0;
    const auto l = glyph_id(left);
    const auto r = glyph_id(right);
    if (!l || !r) return 0;
    return kern_->lookup(*l, *r).value_or(0);
}

}  // namespace vindle::font
