#pragma once
// Font and text tags: DefineFont, DefineFont2/3, DefineFont4, DefineFontInfo 1/2,
// DefineFontAlignZones, DefineFontName, CsmTextSettings, DefineText 1/2 and
// DefineEditText. Names and strings are views into the tag data.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "swf/error.hpp"
#include "swf/read.hpp"
#include "swf/shape.hpp"
#include "swf/types.hpp"

namespace vindle::swf {

enum class Language : uint8_t {
    Unknown = 0,
    Latin = 1,
    Japanese = 2,
    Korean = 3,
    SimplifiedChinese = 4,
    TraditionalChinese = 5,
};
// 0..5, or InvalidData "Invalid language code".
Result<Language> language_from_u8(uint8_t n);

struct Glyph {
    std::vector<ShapeRecord> shape_records;  // empty when outlines were not decoded
    uint16_t code = 0;
    uint16_t advance = 0;
    std::optional<Rectangle<Twips>> bounds;
    friend bool operator==(const Glyph&, const Glyph&) = default;
};

// DefineFont: outlines only.
struct FontV1 {
    uint16_t id = 0;
    std::vector<std::vector<ShapeRecord>> glyphs;
};

struct KerningRecord {
    uint16_t left_code = 0;
    uint16_t right_code = 0;
    Twips adjustment{};
    friend bool operator==(const KerningRecord&, const KerningRecord&) = default;
};

struct FontLayout {
    uint16_t ascent = 0;
    uint16_t descent = 0;
    int16_t leading = 0;
    std::vector<KerningRecord> kerning;
};

struct FontFlag {
    VINDLE_SWF_FLAG_SET_COMMON(FontFlag, uint8_t);
    static constexpr uint8_t HAS_LAYOUT = 0x80;
    static constexpr uint8_t IS_SHIFT_JIS = 0x40;
    static constexpr uint8_t IS_SMALL_TEXT = 0x20;
    static constexpr uint8_t IS_ANSI = 0x10;
    static constexpr uint8_t HAS_WIDE_OFFSETS = 0x08;
    static constexpr uint8_t HAS_WIDE_CODES = 0x04;
    static constexpr uint8_t IS_ITALIC = 0x02;
    static constexpr uint8_t IS_BOLD = 0x01;
};

// DefineFont2 / DefineFont3.
struct Font {
    uint8_t version = 2;
    uint16_t id = 0;
    SwfStr name;
    Language language = Language::Unknown;
    FontFlag flags{};  // the raw flag byte
    std::optional<FontLayout> layout;
    std::vector<Glyph> glyphs;
};

struct FontV4 {
    uint16_t id = 0;
    bool is_italic = false;
    bool is_bold = false;
    SwfStr name;
    std::optional<std::span<const uint8_t>> data;  // embedded CFF data
};

struct FontInfoFlag {
    VINDLE_SWF_FLAG_SET_COMMON(FontInfoFlag, uint8_t);
    static constexpr uint8_t IS_SMALL_TEXT = 0x20;
    static constexpr uint8_t IS_SHIFT_JIS = 0x10;
    static constexpr uint8_t IS_ANSI = 0x08;
    static constexpr uint8_t IS_ITALIC = 0x04;
    static constexpr uint8_t IS_BOLD = 0x02;
    static constexpr uint8_t HAS_WIDE_CODES = 0x01;
};

struct FontInfo {
    uint8_t version = 1;
    uint16_t id = 0;
    SwfStr name;
    FontInfoFlag flags{};
    Language language = Language::Unknown;
    std::vector<uint16_t> code_table;
};

enum class FontThickness : uint8_t { Thin = 0, Medium = 1, Thick = 2 };

// Four raw SWF 16-bit floats in file order.
struct FontAlignZone {
    uint16_t left = 0;
    uint16_t width = 0;
    uint16_t bottom = 0;
    uint16_t height = 0;
    friend bool operator==(const FontAlignZone&, const FontAlignZone&) = default;
};

struct DefineFontAlignZones {
    uint16_t id = 0;
    FontThickness thickness = FontThickness::Thin;
    std::vector<FontAlignZone> zones;
};

struct DefineFontName {
    uint16_t id = 0;
    SwfStr name;
    SwfStr copyright_info;
};

enum class TextGridFit : uint8_t { None = 0, Pixel = 1, SubPixel = 2 };

struct CsmTextSettings {
    uint16_t id = 0;
    bool use_advanced_rendering = false;
    TextGridFit grid_fit = TextGridFit::None;
    float thickness = 0;
    float sharpness = 0;
};

struct GlyphEntry {
    uint32_t index = 0;
    int32_t advance = 0;
    friend bool operator==(const GlyphEntry&, const GlyphEntry&) = default;
};

struct TextRecord {
    std::optional<uint16_t> font_id;
    std::optional<Color> color;
    std::optional<Twips> x_offset;
    std::optional<Twips> y_offset;
    std::optional<Twips> height;
    std::vector<GlyphEntry> glyphs;
};

struct Text {
    uint16_t id = 0;
    Rectangle<Twips> bounds{};
    Matrix matrix{};
    std::vector<TextRecord> records;
};

enum class TextAlign : uint8_t { Left = 0, Right = 1, Center = 2, Justify = 3 };
std::string_view text_align_name(TextAlign a);

struct TextLayout {
    TextAlign align = TextAlign::Left;
    Twips left_margin{};
    Twips right_margin{};
    Twips indent{};
    Twips leading{};
};

struct EditTextFlag {
    VINDLE_SWF_FLAG_SET_COMMON(EditTextFlag, uint16_t);
    static constexpr uint16_t HAS_FONT = 0x0001;
    static constexpr uint16_t HAS_MAX_LENGTH = 0x0002;
    static constexpr uint16_t HAS_TEXT_COLOR = 0x0004;
    static constexpr uint16_t READ_ONLY = 0x0008;
    static constexpr uint16_t PASSWORD = 0x0010;
    static constexpr uint16_t MULTILINE = 0x0020;
    static constexpr uint16_t WORD_WRAP = 0x0040;
    static constexpr uint16_t HAS_TEXT = 0x0080;
    static constexpr uint16_t USE_OUTLINES = 0x0100;
    static constexpr uint16_t HTML = 0x0200;
    static constexpr uint16_t WAS_STATIC = 0x0400;
    static constexpr uint16_t BORDER = 0x0800;
    static constexpr uint16_t NO_SELECT = 0x1000;
    static constexpr uint16_t HAS_LAYOUT = 0x2000;
    static constexpr uint16_t AUTO_SIZE = 0x4000;
    static constexpr uint16_t HAS_FONT_CLASS = 0x8000;
};

struct EditText {
    uint16_t id = 0;
    Rectangle<Twips> bounds{};
    uint16_t font_id = 0;
    SwfStr font_class;
    Twips height{};
    Color color = Color::black();
    uint16_t max_length = 0;
    TextLayout layout{};
    SwfStr variable_name;
    SwfStr initial_text;
    EditTextFlag flags{};
};

Result<FontV1> read_define_font_1(Reader& r);
Result<Font> read_define_font_2(Reader& r, uint8_t version);
// With `decode_glyphs` off the outlines stay undecoded and the second list holds
// one view per glyph, from its offset to the end of the body.
Result<std::pair<Font, std::vector<std::span<const uint8_t>>>> read_define_font_2_inner(Reader& r,
                                                                                        uint8_t version,
                                                                                        bool decode_glyphs);
Result<KerningRecord> read_kerning_record(Reader& r, bool wide_codes);
Result<FontV4> read_define_font_4(Reader& r);
Result<FontInfo> read_define_font_info(Reader& r, uint8_t version);
Result<DefineFontAlignZones> read_define_font_align_zones(Reader& r);
Result<DefineFontName> read_define_font_name(Reader& r);
Result<CsmTextSettings> read_csm_text_settings(Reader& r);
Result<Text> read_define_text(Reader& r, uint8_t version);
Result<EditText> read_define_edit_text(Reader& r);

std::string debug_string(const Glyph& g);

}  // namespace vindle::swf
