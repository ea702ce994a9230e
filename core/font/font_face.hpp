#pragma once
// Font files as glyph sources: a face parsed by FreeType, its vertical metrics,
// character-to-glyph lookups (cached, misses included), advances, outlines and
// the horizontal subtables of its kerning table.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "wstr/wstr.hpp"

namespace vindle::font {

using wstr::WStr;
using wstr::WString;

// Name and style of a font; equal (and hashing alike) by lower-case name and style.
struct FontDescriptor {
    WString name;
    WString lowercase_name;
    bool is_bold = false;
    bool is_italic = false;

    // The name is cut at its first NUL character.
    static FontDescriptor from_parts(WStr name, bool is_bold, bool is_italic);
    friend bool operator==(const FontDescriptor& a, const FontDescriptor& b);
};

struct FontDescriptorHash {
    size_t operator()(const FontDescriptor& d) const;
};

struct FontMetrics {
    float scale = 1.0f;  // font units per em
    int32_t ascent = 0;
    int32_t descent = 0;  // positive below the baseline
    int16_t leading = 0;
};

// The shared, immutable bytes of a font file.
using FontFileData = std::shared_ptr<const std::vector<uint8_t>>;

// Receives a glyph outline in font units, y up.
class OutlineSink {
public:
    virtual ~OutlineSink() = default;
    virtual void move_to(double x, double y) = 0;
    virtual void line_to(double x, double y) = 0;
    virtual void quadratic_to(double cx, double cy, double x, double y) = 0;
    virtual void cubic_to(double c1x, double c1y, double c2x, double c2y, double x, double y) = 0;
    virtual void close() = 0;
};

struct FontFileError {
    int code = 0;  // FreeType's error code
    std::string to_string() const;
};

// The horizontal subtables of a TrueType/OpenType `kern` table, read from its bytes.
class KernTable {
public:
    // Absent when the bytes are not a kern table this reader knows.
    static std::optional<KernTable> parse(std::span<const uint8_t> bytes);
    // The first value found for the pair in a horizontal subtable.
    std::optional<int16_t> lookup(uint16_t left, uint16_t right) const;
    // A horizontal subtable that is not a state machine comes before any state machine.
    bool might_have_kerning() const { return might_have_kerning_; }

private:
    struct Subtable {
        uint8_t format;
        bool horizontal;
        size_t start;  // offset of the subtable (its header) in bytes_
        size_t data;   // offset of the format-specific data
        size_t end;
    };
    std::optional<int16_t> lookup_in(const Subtable& s, uint16_t left, uint16_t right) const;

    std::vector<uint8_t> bytes_;
    std::vector<Subtable> subtables_;
    bool might_have_kerning_ = false;
};

class FontFace {
public:
    static std::expected<std::unique_ptr<FontFace>, FontFileError> parse(FontFileData data,
                                                                         uint32_t font_index);
    ~FontFace();
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    uint32_t font_index() const { return font_index_; }
    // The whole font file the face was read from.
    const FontFileData& data() const { return data_; }
    int32_t ascender() const { return ascender_; }
    int32_t descender() const { return descender_; }  // positive
    int16_t leading() const { return leading_; }
    float scale() const { return scale_; }
    uint32_t num_glyphs() const { return num_glyphs_; }
    // The face's family name and style flags as the font file gives them.
    std::string family_name() const;
    bool is_bold() const;
    bool is_italic() const;
    bool might_have_kerning() const { return kern_ && kern_->might_have_kerning(); }
    FontMetrics metrics() const { return FontMetrics{scale_, ascender_, descender_, leading_}; }

    // The glyph id of a character; looked up once per character, misses included.
    std::optional<uint16_t> glyph_id(char32_t c);
    // Horizontal advance of a glyph in font units; absent for an unknown id.
    std::optional<int32_t> advance(uint16_t glyph_id) const;
    // Writes the glyph's outline; false when the glyph has no outline.
    bool outline(uint16_t glyph_id, OutlineSink& sink) const;
    // Kerning of a character pair in font units (0 without a value).
    int32_t kerning(char32_t left, char32_t right);

    // How many character lookups reached the font parser (for tests).
    size_t parser_lookups() const { return parser_lookups_; }

private:
    FontFace() = default;

    FontFileData data_;
    void* face_ = nullptr;  // FT_Face
    uint32_t font_index_ = 0;
    int32_t ascender_ = 0;
    int32_t descender_ = 0;
    int16_t leading_ = 0;
    float scale_ = 1.0f;
    uint32_t num_glyphs_ = 0;
    std::optional<KernTable> kern_;
    std::unordered_map<char32_t, std::optional<uint16_t>> glyph_ids_;
    size_t parser_lookups_ = 0;
};

}  // namespace vindle::font
