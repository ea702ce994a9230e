/*
 * Draws, hit-tests and reads back static text, whose glyph records are shared read-only between a
 * definition and its instances. Drawing and hit-testing both go through walk_glyphs, which carries
 * font, height and pen from record to record, and place each glyph with glyph_matrix; reading the
 * characters walks the records separately. Fonts are looked up by ID in a movie library, so a text
 * without one has no characters to give. TextSnapshot collects the characters of a clip's direct
 * text children once and then answers from its own copies.
 */
#include "core/display_object/text.hpp"

#include <algorithm>
#include <cmath>

#include "base/fatal.hpp"
#include "base/log.hpp"
#include "base/numeric.hpp"
#include "core/context.hpp"
#include "core/font/font.hpp"
#include "core/font/glyph_render.hpp"
#include "core/library.hpp"
#include "core/render/masks.hpp"
#include "core/script/display_script_hooks.hpp"
#include "render/shape_geometry.hpp"
#include "render/transform.hpp"

namespace vindle {

// Unless the tag asks for advanced rendering, its other values are ignored and the defaults stay.
TextRenderSettings TextRenderSettings::from_csm(const swf::CsmTextSettings& tag) {
    TextRenderSettings s;
    if (tag.use_advanced_rendering) {
        s.advanced = true;
        s.grid_fit = tag.grid_fit;
        s.thickness = tag.thickness;
        s.sharpness = tag.sharpness;
    }
    return s;
}

namespace display_object {

namespace {

// A colour channel as a colour-transform multiplier: 255 gives 256, 128 gives 128.
swf::Fixed8 channel_multiplier(uint8_t c) {
    // Fixed8 counts in 256ths, so the 256 that a full channel gives is exactly 1.0 and leaves that
    // channel unchanged. Plain c / 256 would dim full white slightly.
    const double m = std::trunc(static_cast<double>(c) / 255.0 * 256.0);
    return swf::Fixed8(static_cast<int16_t>(std::clamp(m, -32768.0, 32767.0)));
}

// Walks the glyph entries of the records with their fonts: f(font, glyph index,
// pen x, pen y, height) for entries of fonts with embedded glyphs, the pen moving
// by each entry's advance. Records whose font is missing (or is no embedded font)
// are skipped without moving the pen.
template <class F>
void walk_glyphs(const TextShared& shared, const MovieLibrary& library, F&& f) {
    // This state lives outside the loop because a record carries only what changes. One that sets
    // just x_offset keeps the font, height and y of the record before it, even if that record was
    // skipped for its font.
    uint16_t font_id = 0;
    int32_t height = 0;
    int32_t x = 0, y = 0;
    for (const swf::TextRecord& rec : shared.records) {
        if (rec.x_offset) x = rec.x_offset->get();
        if (rec.y_offset) y = rec.y_offset->get();
        if (rec.font_id) font_id = *rec.font_id;
        if (rec.height) height = rec.height->get();
        std::optional<font::Font> font = library.font_by_id(font_id);
        if (!font || font->source_kind() != font::GlyphSourceKind::Memory) continue;
        for (const swf::GlyphEntry& g : rec.glyphs) {
            // An index beyond the font's glyphs is skipped together with its advance.
            if (g.index >= font->swf_glyph_count()) continue;
            f(*font, g.index, x, y, height, rec);
            // The sum is made unsigned because signed overflow is undefined; it wraps instead.
            // Negative advances still work and move the pen left.
            x = static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(g.advance));
        }
    }
}

// Scales from the font's units to the text height: with a height of 240 and a font scale of 1024,
// s is about 0.234, and 1024 units become 240 twips. The pen position becomes the translation.
render::Matrix glyph_matrix(const font::Font& font, int32_t x, int32_t y, int32_t height) {
    const float s = static_cast<float>(height) / font.scale();
    return render::Matrix{s, 0.0f, 0.0f, s, swf::Twips(x), swf::Twips(y)};
}

}  // namespace

Text::Text(std::shared_ptr<const TextShared> shared, DisplayObjectBase base)
    : TDisplayObject(KIND, std::move(base)), shared_(std::move(shared)) {}

gc::Gc<Text> Text::from_shared(gc::Mutation& mc, std::shared_ptr<const TextShared> shared,
                               gc::Gc<MovieLibrary> library) {
    gc::Gc<Text> t = mc.alloc<Text>(std::move(shared), DisplayObjectBase{});
    if (library) t->library_.set(mc, library);
    return t;
}

void Text::trace(gc::Tracer& t) const {
    TDisplayObject::trace(t);
    t.visit(library_.get());
    t.visit(avm2_object_);
}

void Text::post_instantiation(UpdateContext& context, Instantiator, bool) { name_as3_leaf(context, *this); }

// An existing AS3 object ends the call at once, so repeated calls construct it only once.
void Text::construct_frame(UpdateContext& context) {
    if (avm2_object_.get() || !is_avm2_object()) return;
    construct_leaf_object(context, handle(), nullptr);
}

void Text::set_render_settings(const TextRenderSettings& s) {
    settings_ = s;
    invalidate_cached_bitmap();
}

TwipsRect Text::self_bounds(BoundsMode) const { return shared_->bounds; }

// Goes from cheap to costly: the bounds first, then each glyph's bounds, then its outline. With
// advanced rendering the whole bounding rectangle counts as a hit, gaps between letters included.
bool Text::hit_test_self(TwipsPoint local, const Matrix& to_global) const {
    if (!rect_contains(shared_->bounds, local)) return false;
    if (settings_.advanced) return true;
    if (!library_) return false;
    auto text_inverse = shared_->text_matrix.inverse();
    if (!text_inverse) return false;
    const TwipsPoint in_text = *text_inverse * local;
    bool hit = false;
    walk_glyphs(*shared_, *library_,
                [&](const font::Font& font, uint32_t index, int32_t x, int32_t y, int32_t height,
                    const swf::TextRecord&) {
                    // walk_glyphs cannot be stopped early, so after a hit the remaining calls
                    // return straight away.
                    if (hit) return;
                    const font::Glyph* glyph = font.swf_glyph(index);
                    if (glyph == nullptr || !glyph->shape.swf) return;
                    const Matrix gm = glyph_matrix(font, x, y, height);
                    auto inv = gm.inverse();
                    // A height of 0 gives a matrix without an inverse; such a glyph has no area to
                    // hit.
                    if (!inv) return;
                    const TwipsPoint p = *inv * in_text;
                    auto parts = glyph->shape.swf->shape_and_hull();
                    if (!rect_contains(parts.shape.shape_bounds, p)) return;
                    // The point is already in glyph space. The matrix maps the other way, from
                    // glyph through text to global space, and has to be multiplied in this order.
                    if (render::shape_hit_test(parts.shape, p, to_global * shared_->text_matrix * gm))
                        hit = true;
                });
    return hit;
}

// The new instance shares the records and copies library, settings, name and movie. It gets no AS3
// object from this one; construct_frame makes its own.
DisplayObject Text::instantiate(gc::Mutation& mc) const {
    gc::Gc<Text> t = mc.alloc<Text>(shared_, base_.copy_for_instance());
    if (library_) t->library_.set(mc, library_.get());
    t->settings_ = settings_;
    t->set_name(mc, name());
    t->base().copy_movie_from(mc, base_);
    return t;
}

// Swaps the shared text and, if the other has one, the library; render settings and placement stay
// as they are. A definition of another kind, or none, only logs a warning and leaves the text
// unchanged.
void Text::replace_with(gc::Mutation& mc, DisplayObject definition) {
    if (auto other = definition.as<Text>()) {
        shared_ = other->shared_;
        if (other->library_) library_.set(mc, other->library_.get());
    } else {
        logger("vindle_core::display_object")
            ->warn("PlaceObject: expected text at character ID {}", definition ? definition->id() : 0);
    }
    invalidate_cached_bitmap();
}

void Text::render_self(RenderContext& context) {
    if (leaf_is_off_screen(handle(), context)) return;
    gc::Gc<MovieLibrary> lib;
    const common::SwfMovie own_movie = movie();
    // The library registered for the text's own movie comes first, and the one stored at creation
    // is the fallback.
    if (context.library != nullptr && own_movie) lib = context.library->library_for_movie(own_movie);
    if (!lib) lib = library_.get();
    if (!lib) fatal("Text's movie has a library");
    // This is the last plain return before the push below; leaving later without a pop would
    // unbalance the stack for whatever is drawn next.
    if (context.transform_stack == nullptr) return;

    render::Transform text_transform;
    text_transform.matrix = shared_->text_matrix;
    context.transform_stack->push(text_transform);
    // Text with advanced anti-aliasing is drawn on the pixel grid with its grid fitting.
    const std::optional<uint8_t> fitting =
        settings_.advanced ? std::optional<uint8_t>(static_cast<uint8_t>(settings_.grid_fit)) : std::nullopt;
    // Kept outside the callback because a record without a colour goes on with the previous one.
    // Until a colour is set, alpha is 0 and glyphs are drawn fully transparent.
    swf::Color color{0, 0, 0, 0};
    walk_glyphs(
        *shared_, *lib,
        [&](const font::Font& font, uint32_t index, int32_t x, int32_t y, int32_t height,
            const swf::TextRecord& rec) {
            if (rec.color) color = *rec.color;
            const font::Glyph* glyph = font.swf_glyph(index);
            if (glyph == nullptr) return;
            render::Transform g;
            g.matrix = glyph_matrix(font, x, y, height);
            g.color_transform.r_multiply = channel_multiplier(color.r);
            g.color_transform.g_multiply = channel_multiplier(color.g);
            g.color_transform.b_multiply = channel_multiplier(color.b);
            g.color_transform.a_multiply = channel_multiplier(color.a);
            if (!fitting) {
                // The glyph's render data is obtained before the push, so giving up here leaves
                // nothing to pop. Past this point both branches have pushed exactly once, matching
                // the single pop after them.
                if (context.renderer == nullptr || !font::glyph_render_data(glyph->shape, *context.renderer))
                    return;
                context.transform_stack->push(g);
                font::render_glyph(glyph->shape, context);
            } else {
                context.transform_stack->push(g);
                font::render_glyph_fitted(*glyph, context, *fitting, font.scale());
            }
            context.transform_stack->pop();
        });
    context.transform_stack->pop();
}

// Stricter than walk_glyphs: a missing font, or glyphs before any font is named, gives up the
// whole text instead of skipping the record. Text that yields no characters is also reported as
// none, never as an empty string.
std::optional<wstr::WString> Text::text() const {
    if (shared_->records.empty() || !library_) return std::nullopt;
    wstr::WString out;
    std::optional<uint16_t> font_id;
    for (const swf::TextRecord& rec : shared_->records) {
        if (rec.font_id) font_id = *rec.font_id;
        if (!font_id) return std::nullopt;
        std::optional<font::Font> font = library_->font_by_id(*font_id);
        if (!font) return std::nullopt;
        for (const swf::GlyphEntry& g : rec.glyphs) {
            const font::Glyph* glyph = font->swf_glyph(g.index);
            if (glyph != nullptr) out.push_char(glyph->character);
        }
    }
    if (out.is_empty()) return std::nullopt;
    return out;
}

}  // namespace display_object

// Each entry stores the position of its first character in the joined text: children with 5 and 3
// characters start at 0 and 5. Children without text make no entry and take up no positions. A
// null clip, or one without a container, gives an empty snapshot.
TextSnapshot TextSnapshot::make(DisplayObject clip) {
    TextSnapshot s;
    if (!clip) return s;
    const ChildContainer* c = clip->raw_container();
    if (c == nullptr) return s;
    size_t total = 0;
    for (const DisplayObject& child : c->children()) {
        auto text = child.as<display_object::Text>();
        if (!text) continue;
        auto chars = text->text();
        if (!chars) continue;
        // The length is taken before the string is moved into the entry, since it could not be
        // relied on afterwards.
        const size_t n = chars->len();
        s.entries_.push_back(Entry{child, std::move(*chars), total});
        total += n;
    }
    return s;
}

size_t TextSnapshot::total() const {
    size_t n = 0;
    for (const Entry& e : entries_) n += e.chars.len();
    return n;
}

wstr::WString TextSnapshot::get_text(int32_t from, int32_t to, bool include_line_endings) const {
    wstr::WString out;
    const int64_t total = static_cast<int64_t>(this->total());
    // Must come before the clamp, whose upper limit would otherwise be -1, below its lower limit
    // of 0.
    if (total == 0) return out;
    const int64_t start = std::clamp<int64_t>(from, 0, total - 1);
    // At least one character is always selected. With 8 in total, from 6 to 4 gives the range 6 to
    // 7, and from 20 to 30 gives 7 to 8.
    const int64_t end = std::max<int64_t>(std::clamp<int64_t>(to, 0, total), start + 1);
    bool first = true;
    for (const Entry& e : entries_) {
        const int64_t a = static_cast<int64_t>(e.first);
        const int64_t b = a + static_cast<int64_t>(e.chars.len());
        // Cuts the range down to this entry. For entries of 5 and 3 characters and the range 4 to
        // 7, the first gives its slice 4 to 5 and the second its slice 0 to 2.
        const int64_t lo = std::max(a, start), hi = std::min(b, end);
        if (lo >= hi) continue;
        // The line ending goes in front of each contributing piece but the first, so entries
        // outside the range add none and the result does not end with an extra one.
        if (!first && include_line_endings) out.push(u'\n');
        first = false;
        out.push_str(e.chars.as_wstr().slice(static_cast<size_t>(lo - a), static_cast<size_t>(hi - a)));
    }
    return out;
}

}  // namespace vindle
