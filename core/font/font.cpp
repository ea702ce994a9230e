/*
 * Puts one Font interface over several glyph sources (glyphs held in memory, a font file's face,
 * an external renderer, or none), keeps fonts in a map by type and descriptor, and lays out text
 * with font sets. A factory sets the kind of the FontData together with the matching source
 * pointer, and the accessors switch on that kind, so the two must agree. Face and renderer glyphs
 * are made on first request and cached in the font's data, even through const methods.
 * FontSet::evaluate draws on all of this, choosing a font, glyph, kerning and scale for each
 * character and passing the placed result to a callback.
 */
#include "core/font/font.hpp"

#include <cmath>
#include <optional>
#include <span>
#include <vector>

#include "base/fatal.hpp"
#include "base/numeric.hpp"
#include "core/drawing/drawing.hpp"
#include "core/font/font_cache.hpp"
#include "wstr/ops.hpp"

namespace vindle::font {

namespace {

// Left goes into the high 16 bits and right into the low ones: 0x41 and 0x56 give 0x00410056.
// Higher bits are cut off, which is why the renderer branch of get_kerning_offset turns such
// characters away first.
uint32_t pair_key(char32_t l, char32_t r) {
    return (static_cast<uint32_t>(l) & 0xFFFF) << 16 | (static_cast<uint32_t>(r) & 0xFFFF);
}

// Writes an outline in font units (y up) into a drawing (y down), coordinates
// truncated to whole units with saturation.
class GlyphToDrawing final : public OutlineSink {
public:
    explicit GlyphToDrawing(Drawing& d) : d_(d) {}
    void move_to(double x, double y) override { d_.draw_command(render::MoveTo{pt(x, y)}); }
    void line_to(double x, double y) override { d_.draw_command(render::LineTo{pt(x, y)}); }
    void quadratic_to(double cx, double cy, double x, double y) override {
        d_.draw_command(render::QuadraticCurveTo{pt(cx, cy), pt(x, y)});
    }
    void cubic_to(double c1x, double c1y, double c2x, double c2y, double x, double y) override {
        d_.draw_command(render::CubicCurveTo{pt(c1x, c1y), pt(c2x, c2y), pt(x, y)});
    }
    void close() override { d_.close_path(); }

private:
    // The Twips only carry font units here. The sign of y changes before the cut to whole units,
    // so (10.7, 20.2) is stored as (10, -20).
    static render::TwipsPoint pt(double x, double y) {
        return render::TwipsPoint{swf::Twips(saturating_i32(x)), swf::Twips(saturating_i32(-y))};
    }
    Drawing& d_;
};

// Callers with a glyph source set the kind and its pointer afterwards; Font::empty and a tag
// without glyphs hand the data on just as it leaves here.
gc::Gc<FontData> alloc_data(gc::Mutation& mc, FontDescriptor descriptor, FontType type, bool has_layout) {
    auto data = mc.alloc<FontData>();
    data->descriptor = std::move(descriptor);
    data->font_type = type;
    data->has_layout = has_layout;
    return data;
}

// The glyph of a font-file slot, made from the face's outline and advance.
std::optional<Glyph> make_face_glyph(FontFace& face, uint16_t id, char32_t c) {
    auto drawing = std::make_shared<Drawing>();
    // Built once and used for every face glyph. The dereference relies on a default FillStyle
    // holding a Color.
    static const std::optional<swf::FillStyle> WHITE = [] {
        std::optional<swf::FillStyle> f(std::in_place);
        *std::get_if<swf::Color>(&f->value) = swf::Color::white();
        return f;
    }();
    drawing->new_fill(WHITE, render::FillRule::NonZero);
    GlyphToDrawing sink(*drawing);
    const bool has_outline = face.outline(id, sink);
    const std::optional<int32_t> advance = face.advance(id);
    Glyph g;
    g.character = c;
    if (has_outline) {
        const auto& b = drawing->shape_bounds();
        // A face that gives no advance for the glyph lends it the width of its outline instead.
        g.advance = advance.value_or(b.x_max.get() - b.x_min.get());
        g.shape.kind = GlyphShape::Kind::Drawing;
        g.shape.drawing = std::move(drawing);
        return g;
    }
    // An advance without an outline, as for a space, still makes a glyph that moves the pen. With
    // neither there is no glyph, and evaluate goes on to the fallbacks.
    if (advance) {
        g.advance = *advance;
        return g;
    }
    return std::nullopt;
}

}  // namespace

Font Font::from_swf_tag_compact(gc::Mutation& mc, const swf::Font& tag, std::span<const uint8_t> name_bytes,
                                std::vector<common::SwfSlice> glyph_data, common::TextEncoding encoding,
                                FontType font_type) {
    const wstr::WStrCow name = common::decode(name_bytes, encoding);
    FontDescriptor descriptor{WString(name.view()), wstr::str_to_lowercase(name.view()),
                              (tag.flags.bits & 1) != 0, (tag.flags.bits & 2) != 0};
    auto data = alloc_data(mc, std::move(descriptor), font_type, tag.layout.has_value());
    // Such a font keeps its descriptor and layout flag but has no glyph source.
    if (tag.glyphs.empty()) return Font(data);
    auto mem = std::make_unique<MemoryGlyphs>();
    // Version 3 outlines use an em 20 times finer than the earlier 1024 units. Text height divided
    // by this scale is the drawing factor: 240 / 20480 is about 0.0117.
    mem->metrics.scale = tag.version >= 3 ? 20480.0f : 1024.0f;
    if (tag.layout) {
        mem->metrics.ascent = tag.layout->ascent;
        mem->metrics.descent = tag.layout->descent;
        mem->metrics.leading = tag.layout->leading;
        // A pair listed twice keeps its last adjustment.
        for (const auto& k : tag.layout->kerning)
            mem->kerning_pairs[pair_key(k.left_code, k.right_code)] = k.adjustment.get();
    }
    mem->glyphs.reserve(tag.glyphs.size());
    for (size_t i = 0; i < tag.glyphs.size(); ++i) {
        const swf::Glyph& sg = tag.glyphs[i];
        Glyph g;
        // A lone surrogate is not a character, so the glyph reports U+FFFD, while the lookup map
        // below still uses the raw code.
        g.character = (sg.code >= 0xD800 && sg.code <= 0xDFFF) ? char32_t{0xFFFD} : char32_t{sg.code};
        g.advance = sg.advance;
        g.shape.kind = GlyphShape::Kind::Swf;
        // The glyph's own slice of data is preferred; a missing or empty one falls back to the
        // shape records already held in the tag.
        if (i < glyph_data.size() && !glyph_data[i].is_empty()) {
            g.shape.swf =
                std::make_shared<SwfGlyphOrShape>(SwfGlyphOrShape::compact(std::move(glyph_data[i])));
        } else {
            g.shape.swf =
                std::make_shared<SwfGlyphOrShape>(SwfGlyphOrShape::from_records(sg.shape_records, sg.bounds));
        }
        // i is also the glyph's position in the vector, since each turn pushes exactly one. When a
        // code occurs twice the later glyph wins the lookup, and the earlier one can still be
        // reached through swf_glyph.
        mem->code_point_to_glyph[sg.code] = i;
        mem->glyphs.push_back(std::move(g));
    }
    data->kind = GlyphSourceKind::Memory;
    data->memory = std::move(mem);
    return Font(data);
}

std::expected<Font, FontFileError> Font::from_font_file(gc::Mutation& mc, FontDescriptor descriptor,
                                                        FontFileData data, uint32_t face_index,
                                                        FontType font_type) {
    auto face = FontFace::parse(std::move(data), face_index);
    if (!face) return std::unexpected(face.error());
    auto glyphs = std::make_unique<FaceGlyphs>();
    glyphs->metrics = (*face)->metrics();
    glyphs->slots.resize((*face)->num_glyphs());
    // Moved last, because the metrics and the glyph count above are read through the face.
    glyphs->face = std::move(*face);
    auto d = alloc_data(mc, std::move(descriptor), font_type, true);
    d->kind = GlyphSourceKind::FontFace;
    d->face = std::move(glyphs);
    return Font(d);
}

Font Font::from_renderer(gc::Mutation& mc, FontDescriptor descriptor,
                         std::shared_ptr<FontRenderer> renderer) {
    auto d = alloc_data(mc, std::move(descriptor), FontType::Device, true);
    d->kind = GlyphSourceKind::ExternalRenderer;
    d->renderer = std::make_unique<RendererGlyphs>();
    d->renderer->font_renderer = std::move(renderer);
    return Font(d);
}

Font Font::empty(gc::Mutation& mc, FontDescriptor descriptor, FontType font_type, bool has_layout) {
    return Font(alloc_data(mc, std::move(descriptor), font_type, has_layout));
}

// Returns null when the source has no glyph for c. The pointer leads into the font's own storage,
// and for renderer fonts a sweep may erase the entry behind it, so it must not be kept across a
// sweep.
const Glyph* Font::get_glyph_for_char(char32_t c) const {
    FontData& d = *data_;
    switch (d.kind) {
        case GlyphSourceKind::Memory: {
            auto it = d.memory->code_point_to_glyph.find(static_cast<uint16_t>(c & 0xFFFF));
            if (it == d.memory->code_point_to_glyph.end() || it->second >= d.memory->glyphs.size())
                return nullptr;
            return &d.memory->glyphs[it->second];
        }
        case GlyphSourceKind::FontFace: {
            FaceGlyphs& f = *d.face;
            const std::optional<uint16_t> id = f.face->glyph_id(c);
            if (!id) return nullptr;
            // The slots were sized from the face's glyph count, so an id from the same face has to
            // fall within them.
            if (*id >= f.slots.size()) vindle::fatal("glyph id beyond the face's glyph count");
            auto& slot = f.slots[*id];
            // The outer optional tells whether the id was tried, the inner one whether a glyph
            // came of it, so a failed id is not tried again. Characters that share an id share one
            // glyph, which keeps the character that asked first.
            if (!slot) slot = make_face_glyph(*f.face, *id, c);
            return *slot ? &**slot : nullptr;
        }
        case GlyphSourceKind::ExternalRenderer: {
            RendererGlyphs& r = *d.renderer;
            const uint16_t key = static_cast<uint16_t>(c & 0xFFFF);
            auto it = r.glyph_cache.find(key);
            if (it == r.glyph_cache.end()) {
                // A new entry arms the next sweep. An absent glyph is cached as well, so the
                // renderer is not asked again while the entry lives.
                r.sweep_caches = true;
                it = r.glyph_cache
                         .emplace(key,
                                  RendererGlyphs::CachedValue<std::optional<Glyph>>{
                                      r.font_renderer->render_glyph(c)})
                         .first;
            }
            it->second.used = true;
            return it->second.value ? &*it->second.value : nullptr;
        }
        case GlyphSourceKind::Empty: return nullptr;
    }
    return nullptr;
}

size_t Font::swf_glyph_count() const {
    const FontData& d = *data_;
    return d.kind == GlyphSourceKind::Memory ? d.memory->glyphs.size() : 0;
}

// The index is the glyph's order in the tag, not a character code; other kinds of font and indexes
// past the end give null.
const Glyph* Font::swf_glyph(size_t index) const {
    const FontData& d = *data_;
    if (d.kind != GlyphSourceKind::Memory || index >= d.memory->glyphs.size()) return nullptr;
    return &d.memory->glyphs[index];
}

int32_t Font::get_kerning_offset(char32_t left, char32_t right) const {
    FontData& d = *data_;
    switch (d.kind) {
        case GlyphSourceKind::Memory: {
            auto it = d.memory->kerning_pairs.find(pair_key(left, right));
            return it == d.memory->kerning_pairs.end() ? 0 : it->second;
        }
        case GlyphSourceKind::FontFace: return d.face->face->kerning(left, right);
        case GlyphSourceKind::ExternalRenderer: {
            // The cache key has room for 16 bits a side; without this check a higher character
            // would take the cached value of another pair.
            if (left > 0xFFFF || right > 0xFFFF) return 0;
            RendererGlyphs& r = *d.renderer;
            const uint32_t key = pair_key(left, right);
            auto it = r.kerning_cache.find(key);
            if (it == r.kerning_cache.end()) {
                r.sweep_caches = true;
                it =
                    r.kerning_cache
                        .emplace(key, RendererGlyphs::CachedValue<int32_t>{r.font_renderer->calculate_kerning(
                                          left, right)})
                        .first;
            }
            it->second.used = true;
            return it->second.value;
        }
        case GlyphSourceKind::Empty: return 0;
    }
    return 0;
}

bool Font::has_kerning_info() const {
    const FontData& d = *data_;
    switch (d.kind) {
        case GlyphSourceKind::Memory: return !d.memory->kerning_pairs.empty();
        case GlyphSourceKind::FontFace: return d.face->face->might_have_kerning();
        case GlyphSourceKind::ExternalRenderer: return d.renderer->font_renderer->has_kerning_info();
        case GlyphSourceKind::Empty: return false;
    }
    return false;
}

FontMetrics Font::metrics() const {
    const FontData& d = *data_;
    switch (d.kind) {
        case GlyphSourceKind::Memory: return d.memory->metrics;
        case GlyphSourceKind::FontFace: return d.face->metrics;
        case GlyphSourceKind::ExternalRenderer: {
            FontMetrics m = d.renderer->font_renderer->font_metrics();
            // The renderer reports its scale through a call of its own, which replaces the one in
            // the metrics.
            m.scale = d.renderer->font_renderer->font_scale();
            return m;
        }
        case GlyphSourceKind::Empty: return FontMetrics{};
    }
    return FontMetrics{};
}

void Font::sweep_caches() const { sweep_renderer_caches(*this, true); }

// Returns the number of kerning entries dropped; dropped glyphs are only added to the count in the
// font's data. Fonts without a renderer have nothing to sweep and give 0.
uint64_t sweep_renderer_caches(const Font& font, bool force) {
    FontData& d = *font.data();
    if (d.kind != GlyphSourceKind::ExternalRenderer) return 0;
    RendererGlyphs& r = *d.renderer;
    // Frames that added nothing sweep nothing, unless asked to.
    if (!std::exchange(r.sweep_caches, false) && !force) return 0;
    ++r.sweep_count;
    // An entry used since the last sweep survives but loses its mark, so it goes at the next sweep
    // unless it is used again in between.
    auto sweep = [](auto& cache) {
        uint64_t dropped = 0;
        for (auto it = cache.begin(); it != cache.end();) {
            if (!std::exchange(it->second.used, false)) {
                it = cache.erase(it);
                ++dropped;
            } else {
                ++it;
            }
        }
        return dropped;
    };
    r.swept_glyphs_count += sweep(r.glyph_cache);
    const uint64_t kerning = sweep(r.kerning_cache);
    r.swept_kerning_count += kerning;
    return kerning;
}

// ---- font map

FontKey FontKey::from_query(const FontQuery& q) {
    const WString name = WString::from_utf8(q.descriptor.name);
    return FontKey{q.font_type,
                   FontDescriptor::from_parts(name, q.descriptor.is_bold, q.descriptor.is_italic)};
}

size_t FontKeyHash::operator()(const FontKey& k) const {
    return (FontDescriptorHash{}(k.descriptor) ^ static_cast<size_t>(k.font_type)) * 0x100000001b3ull;
}

void FontMap::register_with_descriptor(Font font, const FontDescriptor& descriptor) {
    // The type comes from the font but the descriptor from the caller, so a font can be filed
    // under another name than its own. A key already present keeps its first font.
    map_.try_emplace(FontKey{font.font_type(), descriptor}, font);
}

std::optional<Font> FontMap::get(const FontKey& key) const {
    auto it = map_.find(key);
    if (it == map_.end()) return std::nullopt;
    return it->second;
}

// Tries the exact style first, then the other three styles of the same name and type. Bold alone
// falls back to bold italic, regular, italic; bold italic to regular, bold, italic; regular to
// bold, italic, bold italic.
std::optional<Font> FontMap::find(const FontKey& key) const {
    if (auto f = get(key)) return f;
    const bool b = key.descriptor.is_bold, i = key.descriptor.is_italic;
    std::pair<bool, bool> order[3];
    if (b != i) {
        order[0] = {true, true};
        order[1] = {false, false};
        order[2] = {!b, !i};
    } else if (b) {
        order[0] = {false, false};
        order[1] = {true, false};
        order[2] = {false, true};
    } else {
        order[0] = {true, false};
        order[1] = {false, true};
        order[2] = {true, true};
    }
    for (auto [ob, oi] : order) {
        FontKey k = key;
        k.descriptor.is_bold = ob;
        k.descriptor.is_italic = oi;
        if (auto f = get(k)) return f;
    }
    return std::nullopt;
}

std::vector<Font> FontMap::all() const {
    std::vector<Font> out;
    out.reserve(map_.size());
    for (const auto& [k, f] : map_) out.push_back(f);
    return out;
}

std::string_view to_string(DefaultFont f) {
    switch (f) {
        case DefaultFont::Sans: return "Sans";
        case DefaultFont::Serif: return "Serif";
        case DefaultFont::Typewriter: return "Typewriter";
        case DefaultFont::JapaneseGothic: return "JapaneseGothic";
        case DefaultFont::JapaneseGothicMono: return "JapaneseGothicMono";
        case DefaultFont::JapaneseMincho: return "JapaneseMincho";
    }
    return "Sans";
}

// ---- font sets

std::optional<FontSet> FontSet::from_device_fonts(gc::Mutation& mc, const std::vector<Font>& fonts,
                                                  std::optional<WindowsMetrics> windows) {
    if (fonts.empty()) return std::nullopt;
    auto d = mc.alloc<FontSetData>();
    // The order of the list is the order of preference: the first font is the main one and the
    // rest are asked in turn by evaluate.
    d->main = fonts.front();
    d->fallbacks.assign(fonts.begin() + 1, fonts.end());
    d->windows = windows;
    // The data is filled after its allocation, so the barrier comes after the writes to let the
    // collector know of the fonts it now refers to.
    mc.write_barrier(d);
    return FontSet(d);
}

FontSet FontSet::single(gc::Mutation& mc, Font font) {
    auto d = mc.alloc<FontSetData>();
    d->main = font;
    mc.write_barrier(d);
    return FontSet(d);
}

// Windows metrics take precedence when the set has them. Otherwise the main font's units are
// scaled and cut: height 240, scale 1024 and ascent 900 give 210.9, so 210.
std::pair<int32_t, int32_t> FontSet::ascent_descent(int32_t height) const {
    if (data_->windows) return data_->windows->ascent_descent(height);
    const FontMetrics m = main_font().metrics();
    const float k = static_cast<float>(height) / m.scale;
    return {saturating_i32(static_cast<double>(k * static_cast<float>(m.ascent))),
            saturating_i32(static_cast<double>(k * static_cast<float>(m.descent)))};
}

// Calls action once per character in text order, also for characters that no font has; those carry
// the main font and no glyph, and leave the pen where it is.
void FontSet::evaluate(wstr::WStr text, const EvalParameters& params,
                       const std::function<void(const EvaluatedGlyph&)>& action) const {
    const Font& main = main_font();
    const bool device = main.font_type() == FontType::Device;
    // Device fonts kern whenever they have kerning data, other fonts only when the parameters ask
    // for it too.
    const bool kerning = main.has_kerning_info() && (device || params.kerning);
    // Device text moves in whole pixels of 20 twips, so the spacing is rounded to them. In the
    // default rounding mode halves go to the even pixel: 30 twips and 50 twips both become 40.
    const int32_t device_spacing =
        saturating_i32(std::nearbyint(static_cast<double>(params.letter_spacing) / 20.0) * 20.0);
    const float main_k = static_cast<float>(params.height) / main.scale();
    // Only glyphs drawn from the baseline down need the ascent.
    std::optional<int32_t> ascent;

    // The characters first, so that kerning sees the next one. The units of a
    // narrow text are its characters, one a unit.
    struct Ch {
        size_t pos;
        char32_t c;
    };
    std::vector<Ch> chars;
    const bool narrow = !text.is_wide();
    const std::span<const uint8_t> units = text.units8();
    if (!narrow) {
        // The length counts units, and a character takes at least one, so this is enough room.
        chars.reserve(text.len());
        for_each_char(text, [&](size_t pos, size_t, char32_t c) { chars.push_back({pos, c}); });
    }
    const size_t count = narrow ? units.size() : chars.size();
    const auto char_at = [&](size_t i) -> char32_t { return narrow ? char32_t{units[i]} : chars[i].c; };

    int32_t x = 0;
    double accumulator = 0.0;
    for (size_t i = 0; i < count; ++i) {
        const char32_t c = char_at(i);
        const Glyph* glyph = main.get_glyph_for_char(c);
        Font glyph_font = main;
        if (!glyph) {
            for (const Font& f : fallbacks()) {
                // Fonts without a glyph source cannot answer, so they are passed over.
                if (f.source_kind() == GlyphSourceKind::Empty) continue;
                if ((glyph = f.get_glyph_for_char(c))) {
                    glyph_font = f;
                    break;
                }
            }
        }
        EvaluatedGlyph e;
        // The position is an index into the text's units, not a count of characters; in wide text
        // the two part once a character takes two units.
        e.position = narrow ? i : chars[i].pos;
        e.x = x;
        if (!glyph) {
            e.font = main;
            action(e);
            continue;
        }
        int32_t advance = glyph->advance;
        // Kerning comes from the main font, in font units, so it is added before scaling. The last
        // character has no next one and gets none.
        if (kerning && i + 1 < count) advance += main.get_kerning_offset(c, char_at(i + 1));
        // A fallback font may have another em, so its glyphs need a factor of their own.
        const float k = glyph_font == main ? main_k : static_cast<float>(params.height) / glyph_font.scale();
        const float a = k * static_cast<float>(advance);
        int32_t s;
        if (device) {
            // Whole twips rounded to whole pixels, halves away from zero.
            const int64_t whole = saturating_i32(static_cast<double>(a));
            // 47 twips give 57 / 20 = 2 pixels, 50 give 3, and -50 give -3. The 64-bit type leaves
            // room for the added 10 when the value sits at the 32-bit limit.
            const int64_t pixels = (whole < 0 ? 10 - whole : whole + 10) / 20;
            s = saturating_cast<int32_t>((whole < 0 ? -pixels : pixels) * 20);
            // Spacing that would leave a step below one twip is not applied: a step of 20 with
            // spacing -20 stays 20, so negative spacing cannot stop or reverse the pen.
            if (static_cast<int64_t>(s) + device_spacing >= 1) s += device_spacing;
        } else if (params.precise) {
            // The accumulator holds the unrounded pen position and the step is what takes x to its
            // floor, so fractions carry over. Without spacing, three advances of 10.4 put x at 10,
            // 20 and 31.
            accumulator += static_cast<double>(k) * advance + params.letter_spacing;
            s = saturating_i32(std::floor(accumulator) - x);
        } else {
            // Here each advance is cut on its own, so the same three advances end at 30.
            s = saturating_i32(static_cast<double>(a)) + params.letter_spacing;
        }
        e.glyph = glyph;
        e.font = glyph_font;
        e.glyph_scale = k;
        const auto kind = glyph->shape.kind;
        if (kind == GlyphShape::Kind::Swf || kind == GlyphShape::Kind::Drawing) {
            // Worked out once from the main font and used for fallback glyphs too, so the whole
            // line shares one baseline.
            if (!ascent) ascent = ascent_descent(params.height).first;
            e.y = *ascent;
        } else {
            e.y = 0;
        }
        e.step = s;
        // Called before x moves on, so the glyph's right side is its x plus its step, as measure
        // takes it.
        action(e);
        x += s;
    }
}

// Takes the farthest right side, not the final pen position, because a negative step can move the
// pen back: steps of 100 and -30 measure 100. The first glyph sets the width even when its right
// side is negative, and empty text gives 0.
int32_t FontSet::measure(wstr::WStr text, const EvalParameters& params) const {
    int32_t width = 0;
    bool any = false;
    evaluate(text, params, [&](const EvaluatedGlyph& g) {
        const int32_t right = g.x + g.step;
        if (!any || right > width) width = right;
        any = true;
    });
    return any ? width : 0;
}

}  // namespace vindle::font
