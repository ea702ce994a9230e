#pragma once
// Static text: `Text`, the display object of a DefineText or DefineText2
// character, glyph runs of embedded fonts at fixed positions; and
// `TextSnapshot`, the characters of a clip's static texts read as one string.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/display_object/display_object.hpp"
#include "render/matrix.hpp"
#include "swf/text.hpp"
#include "wstr/wstr.hpp"

namespace vindle {

class MovieLibrary;

// The glyph-fitting settings of a CSMTextSettings tag.
struct TextRenderSettings {
    bool advanced = false;
    swf::TextGridFit grid_fit = swf::TextGridFit::Pixel;
    float thickness = 0.0f;
    float sharpness = 0.0f;

    // The tag's settings: without advanced rendering, pixel fitting with no
    // thickness or sharpness whatever the tag says.
    static TextRenderSettings from_csm(const swf::CsmTextSettings& tag);
};

// The definition shared by every instance of one static text character.
struct TextShared {
    uint16_t id = 0;
    render::TwipsRect bounds{};
    render::Matrix text_matrix{};
    std::vector<swf::TextRecord> records;
};

namespace display_object {

class Text final : public TDisplayObject {
public:
    static constexpr DisplayObjectKind KIND = DisplayObjectKind::Text;

    // The prototype of a static text character; `library` is the library its
    // fonts are looked up in (its movie's).
    static gc::Gc<Text> from_shared(gc::Mutation& mc, std::shared_ptr<const TextShared> shared,
                                    gc::Gc<MovieLibrary> library);
    Text(std::shared_ptr<const TextShared> shared, DisplayObjectBase base);

    void trace(gc::Tracer& t) const override;

    uint16_t id() const override { return shared_->id; }
    const std::shared_ptr<const TextShared>& shared() const { return shared_; }
    const TextRenderSettings& render_settings() const { return settings_; }
    void set_render_settings(const TextRenderSettings& s);

    TwipsRect self_bounds(BoundsMode mode) const override;
    // The glyph outlines under the point; an advanced-rendering text is hit by its
    // bounds alone.
    bool hit_test_self(TwipsPoint local, const Matrix& to_global) const override;
    DisplayObject instantiate(gc::Mutation& mc) const override;
    // Takes the other static text's definition; another kind keeps this one and
    // logs a warning.
    void replace_with(gc::Mutation& mc, DisplayObject definition) override;
    void render_self(RenderContext& context) override;

    // The characters of the glyphs; none when there are none or a record's font
    // is missing.
    std::optional<wstr::WString> text() const;

    // The AS3 object (flash.text.StaticText) a static text of an AS3 movie
    // gets in its construct step; null before.
    gc::Gc<gc::Object> avm2_object() const { return avm2_object_.get(); }
    void set_avm2_object(gc::Mutation& mc, gc::Gc<gc::Object> o) { avm2_object_.set(mc, o); }
    void post_instantiation(UpdateContext& context, Instantiator by, bool run_frame) override;
    void construct_frame(UpdateContext& context) override;

private:
    std::shared_ptr<const TextShared> shared_;
    gc::Member<MovieLibrary> library_;
    gc::Member<gc::Object> avm2_object_;
    TextRenderSettings settings_;
};

}  // namespace display_object

// The static texts of a clip, in render order, read as one run of characters.
class TextSnapshot {
public:
    struct Entry {
        DisplayObject text;
        wstr::WString chars;
        size_t first = 0;
    };

    // The clip's children that are static texts with characters.
    static TextSnapshot make(DisplayObject clip);

    const std::vector<Entry>& entries() const { return entries_; }
    size_t total() const;
    // The characters from `from` to `to` (clamped); a line feed between texts
    // when `include_line_endings`.
    wstr::WString get_text(int32_t from, int32_t to, bool include_line_endings) const;

private:
    std::vector<Entry> entries_;
};

}  // namespace vindle
