#pragma once
// Lines of the AS3 text engine: `TextLine`, a display object wrapping the text
// field its block laid out, chained to its block and its neighbours; releasing a
// line from its block; and the baseline names the engine parses.

#include <cstdint>
#include <optional>
#include <string>

#include "core/display_object/display_object.hpp"
#include "core/display_object/edit_text.hpp"
#include "wstr/wstr.hpp"

namespace vindle {

enum class TextBaselineValue : uint8_t {
    Ascent,
    Descent,
    IdeographicBottom,
    IdeographicCenter,
    IdeographicTop,
    Roman,
    UseDominantBaseline,
};
// The value named exactly (case-sensitive): "roman" gives Roman; "Roman" none.
std::optional<TextBaselineValue> text_baseline_value_from_avm2_str(wstr::WStr s);

// The AS3 "validity" of a line: one of the four names, or a string of a script's.
struct TextLineValidity {
    enum class Kind : uint8_t { Valid, Invalid, Static, PossiblyInvalid, Custom };
    Kind kind = Kind::Valid;
    std::string custom;
    // "valid", "invalid", "static", "possiblyInvalid" or the custom string.
    std::string name() const;
    friend bool operator==(const TextLineValidity&, const TextLineValidity&) = default;
};

namespace display_object {
class TextLine;
}

// The part of an AS3 TextBlock object that its lines keep up to date: its first line.
class TextBlockLines final : public gc::Object {
public:
    void trace(gc::Tracer& t) const override;
    gc::Member<display_object::TextLine> first_line;
};

namespace display_object {

class TextLine final : public TDisplayObject {
public:
    static constexpr DisplayObjectKind KIND = DisplayObjectKind::TextLine;

    static gc::Gc<TextLine> make(gc::Mutation& mc, gc::Gc<EditText> text);
    TextLine(DisplayObjectBase base) : TDisplayObject(KIND, std::move(base)) {}
    void trace(gc::Tracer& t) const override;

    InteractiveObjectBase* interactive_base() override { return &interactive_; }
    TwipsRect self_bounds(BoundsMode mode) const override;
    // Draws the field the line wraps.
    void render_self(RenderContext& context) override;

    gc::Gc<EditText> text() const { return text_.get(); }
    gc::Gc<TextBlockLines> text_block() const { return text_block_.get(); }
    gc::Gc<TextLine> previous_line() const { return previous_.get(); }
    gc::Gc<TextLine> next_line() const { return next_.get(); }
    const TextLineValidity& validity() const { return validity_; }
    void set_validity(TextLineValidity v) { validity_ = std::move(v); }

    // Appends the line to a block after `previous` (none: as its first line).
    void link(gc::Mutation& mc, gc::Gc<TextBlockLines> block, gc::Gc<TextLine> previous);
    // Detaches the line from its block: it and every line after it become
    // invalid and its neighbours are joined. The line must belong to a block
    // that has lines.
    void release(gc::Mutation& mc);

private:
    InteractiveObjectBase interactive_;
    gc::Member<EditText> text_;
    gc::Member<TextBlockLines> text_block_;
    gc::Member<TextLine> previous_;
    gc::Member<TextLine> next_;
    TextLineValidity validity_;
};

}  // namespace display_object
}  // namespace vindle
