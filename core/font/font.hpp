#pragma once
// Fonts: the one font type of the player (embedded fonts of DefineFont tags,
// font files of the movie or the host, fonts drawn by a host renderer, and
// placeholders without glyphs), their glyphs, advances and kerning; the font
// map that stores fonts by name and style; and font sets, through which layout
// measures text with fallback fonts.
//
//     Font f = Font::from_font_file(mc, FontDescriptor::from_parts(u"DejaVu Sans", false, false),
//                                   data, 0, FontType::Device).value();
//     auto set = FontSet::from_device_fonts(mc, {f}, std::nullopt);
//     int32_t width = set->measure(text, EvalParameters{.height = 240});

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "core/backend/ui.hpp"
#include "core/font/fitted.hpp"
#include "core/font/font_face.hpp"
#include "core/font/glyph_render.hpp"
#include "core/font/windows_metrics.hpp"
#include "core/movie/tag_utils.hpp"
#include "core/movie/xml.hpp"
#include "gc/gc.hpp"
#include "swf/text.hpp"
#include "swf/types.hpp"

namespace vindle {
class Drawing;
}

namespace vindle::font {

using vindle::FontType;

// A glyph's outline as the glyph renderer receives it.
struct GlyphShape {
    enum class Kind : uint8_t { None, Swf, Drawing, AtlasGlyph };
    Kind kind = Kind::None;
    // Swf: the embedded outline (tag bytes until first drawn, then a shape with
    // its renderer handle), shared by the copies of the glyph.
    std::shared_ptr<SwfGlyphOrShape> swf;
    // Drawing: an outline built from a font file, in font units, y down, one solid
    // white fill with the non-zero rule.
    std::shared_ptr<Drawing> drawing;
    // AtlasGlyph: the bitmap a host renderer made, already in the glyph atlas.
    FontAtlasGlyph atlas;
};

struct Glyph {
    GlyphShape shape;
    int32_t advance = 0;  // font units of the owning font
    char32_t character = 0;
    // The rasters of this glyph drawn on the pixel grid (embedded glyphs only);
    // a cache, so it changes while the glyph is drawn.
    mutable FittedGlyphs fitted;
};

// A host font renderer behind an externally rendered font.
class FontRenderer {
public:
    virtual ~FontRenderer() = default;
    virtual float font_scale() = 0;
    virtual FontMetrics font_metrics() = 0;
    virtual bool has_kerning_info() = 0;
    virtual std::optional<Glyph> render_glyph(char32_t c) = 0;
    // In font units.
    virtual int32_t calculate_kerning(char32_t left, char32_t right) = 0;
};

// Glyphs of a DefineFont tag, held in memory.
struct MemoryGlyphs {
    std::vector<Glyph> glyphs;
    std::unordered_map<uint16_t, size_t> code_point_to_glyph;
    std::unordered_map<uint32_t, int32_t> kerning_pairs;  // left << 16 | right
    FontMetrics metrics;
};

// Glyphs of a font file, made on first use.
struct FaceGlyphs {
    std::unique_ptr<FontFace> face;
    // One slot per glyph id: empty until asked for, then the glyph or its absence.
    std::vector<std::optional<std::optional<Glyph>>> slots;
    FontMetrics metrics;
};

// Glyphs drawn by a host renderer, cached with a mark of use for the sweeps.
struct RendererGlyphs {
    template <class T>
    struct CachedValue {
        T value;
        bool used = false;
    };
    std::shared_ptr<FontRenderer> font_renderer;
    std::unordered_map<uint16_t, CachedValue<std::optional<Glyph>>> glyph_cache;
    std::unordered_map<uint32_t, CachedValue<int32_t>> kerning_cache;
    bool sweep_caches = false;
    uint64_t sweep_count = 0;
    uint64_t swept_glyphs_count = 0;
    uint64_t swept_kerning_count = 0;
};

enum class GlyphSourceKind : uint8_t { Memory, FontFace, ExternalRenderer, Empty };

class FontData final : public gc::Object {
public:
    void trace(gc::Tracer&) const override {}

    GlyphSourceKind kind = GlyphSourceKind::Empty;
    std::unique_ptr<MemoryGlyphs> memory;
    std::unique_ptr<FaceGlyphs> face;
    std::unique_ptr<RendererGlyphs> renderer;
    FontDescriptor descriptor;
    FontType font_type = FontType::Embedded;
    bool has_layout = true;
};

// A cheap handle to shared font data; equal by identity.
class Font {
public:
    Font() = default;
    explicit Font(gc::Gc<FontData> data) : data_(data) {}

    // A DefineFont, DefineFont2 or DefineFont3 record. `glyph_data` holds one slice
    // per glyph (the glyph's data to the end of the tag) or is empty when the
    // record's glyphs carry decoded shape records. Never fails.
    static Font from_swf_tag_compact(gc::Mutation& mc, const swf::Font& tag,
                                     std::span<const uint8_t> name_bytes,
                                     std::vector<common::SwfSlice> glyph_data, common::TextEncoding encoding,
                                     FontType font_type);
    // A face of a font file; the parser's error when it rejects the face.
    static std::expected<Font, FontFileError> from_font_file(gc::Mutation& mc, FontDescriptor descriptor,
                                                             FontFileData data, uint32_t face_index,
                                                             FontType font_type);
    // A font drawn by a host renderer.
    static Font from_renderer(gc::Mutation& mc, FontDescriptor descriptor,
                              std::shared_ptr<FontRenderer> renderer);
    // A font without glyphs.
    static Font empty(gc::Mutation& mc, FontDescriptor descriptor, FontType font_type,
                      bool has_layout = true);

    // The glyph for a character, or none. The pointer stays valid while the font
    // lives (external-renderer glyphs until the next sweep of its caches).
    const Glyph* get_glyph_for_char(char32_t c) const;
    // Kerning in font units to add to the left character's advance.
    int32_t get_kerning_offset(char32_t left, char32_t right) const;
    // Whether the font has kerning data at all.
    bool has_kerning_info() const;
    // The embedded glyphs of a DefineFont font, by index (none for other sources).
    size_t swf_glyph_count() const;
    const Glyph* swf_glyph(size_t index) const;

    const FontDescriptor& descriptor() const { return data_->descriptor; }
    FontType font_type() const { return data_->font_type; }
    bool has_layout() const { return data_->has_layout; }
    GlyphSourceKind source_kind() const { return data_->kind; }
    FontMetrics metrics() const;
    float scale() const { return metrics().scale; }

    gc::Gc<FontData> data() const { return data_; }
    explicit operator bool() const { return static_cast<bool>(data_); }
    friend bool operator==(const Font& a, const Font& b) { return a.data_.get() == b.data_.get(); }

    // Drops the external renderer's cache entries not used since the last sweep
    // and clears the marks; nothing for other sources.
    void sweep_caches() const;

private:
    gc::Gc<FontData> data_;
};

// The key of a font map.
struct FontKey {
    FontType font_type = FontType::Device;
    FontDescriptor descriptor;
    friend bool operator==(const FontKey& a, const FontKey& b) {
        return a.font_type == b.font_type && a.descriptor == b.descriptor;
    }
    static FontKey from_query(const FontQuery& q);
};
struct FontKeyHash {
    size_t operator()(const FontKey& k) const;
};

class FontMap {
public:
    // Inserts unless an equal key is present (the first font stays).
    void register_with_descriptor(Font font, const FontDescriptor& descriptor);
    std::optional<Font> get(const FontKey& key) const;
    // Exact, then the same name and type in the other styles.
    std::optional<Font> find(const FontKey& key) const;
    std::vector<Font> all() const;
    bool contains(const FontKey& key) const { return map_.contains(key); }
    size_t size() const { return map_.size(); }
    void trace(gc::Tracer& t) const {
        for (const auto& [k, f] : map_) t.visit(f.data());
    }

private:
    std::unordered_map<FontKey, Font, FontKeyHash> map_;
};

enum class DefaultFont : uint8_t {
    Sans,
    Serif,
    Typewriter,
    JapaneseGothic,
    JapaneseGothicMono,
    JapaneseMincho
};
inline constexpr size_t DEFAULT_FONT_COUNT = 6;
// "Sans", "Serif", ...
std::string_view to_string(DefaultFont f);

// How a run of text is measured and drawn.
struct EvalParameters {
    int32_t height = 0;          // font size, twips
    int32_t letter_spacing = 0;  // twips
    swf::Color color{0, 0, 0, 255};
    bool kerning = false;
    bool precise = false;
};

// One character as evaluated: its position in the text, the glyph (null for a
// character no font has), the font that gave it, the glyph's scale, the pen
// position before it and the step after it (twips).
struct EvaluatedGlyph {
    size_t position = 0;
    const Glyph* glyph = nullptr;
    Font font;
    float glyph_scale = 1.0f;  // height / the glyph font's units per em
    int32_t x = 0;
    int32_t y = 0;  // the run's ascent for outline glyphs, else 0
    int32_t step = 0;
};

// An ordered set of fonts: the main font gives metrics and kerning, fallbacks the
// glyphs it lacks.
class FontSetData final : public gc::Object {
public:
    void trace(gc::Tracer& t) const override {
        t.visit(main.data());
        for (const Font& f : fallbacks) t.visit(f.data());
    }
    Font main;
    std::vector<Font> fallbacks;
    std::optional<WindowsMetrics> windows;
};

class FontSet {
public:
    FontSet() = default;
    explicit FontSet(gc::Gc<FontSetData> d) : data_(d) {}

    // None for an empty list; else the first font is the main one.
    static std::optional<FontSet> from_device_fonts(gc::Mutation& mc, const std::vector<Font>& fonts,
                                                    std::optional<WindowsMetrics> windows);
    // A set of one font without Windows metrics.
    static FontSet single(gc::Mutation& mc, Font font);

    const Font& main_font() const { return data_->main; }
    const std::vector<Font>& fallbacks() const { return data_->fallbacks; }
    const std::optional<WindowsMetrics>& windows_metrics() const { return data_->windows; }

    // The run's (ascent, descent) in twips at a size in twips.
    std::pair<int32_t, int32_t> ascent_descent(int32_t height) const;
    // Walks the characters of `text` (8-bit or 16-bit units) with fallback,
    // kerning and advance rounding, calling `action` for each.
    void evaluate(wstr::WStr text, const EvalParameters& params,
                  const std::function<void(const EvaluatedGlyph&)>& action) const;
    // The width of the text: the largest pen position reached; 0 for no text.
    int32_t measure(wstr::WStr text, const EvalParameters& params) const;
    int32_t get_kerning_offset(char32_t left, char32_t right) const {
        return main_font().get_kerning_offset(left, right);
    }

    gc::Gc<FontSetData> data() const { return data_; }
    explicit operator bool() const { return static_cast<bool>(data_); }

private:
    gc::Gc<FontSetData> data_;
};

// The characters of a text: surrogate pairs as one character (two units), lone
// surrogates as U+FFFD. Calls f(position, units, character).
template <class F>
void for_each_char(wstr::WStr text, F&& f) {
    const size_t n = text.len();
    for (size_t i = 0; i < n;) {
        const uint16_t u = text.unit(i);
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < n) {
            const uint16_t v = text.unit(i + 1);
            if (v >= 0xDC00 && v < 0xE000) {
                f(i, size_t{2}, static_cast<char32_t>(0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00)));
                i += 2;
                continue;
            }
        }
        f(i, size_t{1}, (u >= 0xD800 && u < 0xE000) ? char32_t{0xFFFD} : char32_t{u});
        i += 1;
    }
}

}  // namespace vindle::font
