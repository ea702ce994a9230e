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
    // The block's script object.
    gc::Member<gc::Object> owner;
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

    // What line creation recorded: the width asked for, the units of the
    // block's text the line holds (from `begin_index` to `end_index`, the line
    // break included) and the line's place in its chain (0 for the first).
    double specified_width = 0.0;
    uint32_t raw_text_length = 0;
    uint32_t begin_index = 0;
    uint32_t end_index = 0;
    int32_t line_index = 0;
    // Set by validity "static": the line no longer reports its block.
    bool is_static = false;

    // The AS3 object of the line (null until made).
    gc::Gc<gc::Object> avm2_object() const { return avm2_object_.get(); }
    void set_avm2_object(gc::Mutation& mc, gc::Gc<gc::Object> o) { avm2_object_.set(mc, o); }
    // Forgets the block and both neighbours without telling them (a line about to
    // be reused, already detached from its chain).
    void clear_links() {
        text_block_.clear();
        previous_.clear();
        next_.clear();
    }
    // The line's own next link (the chain's order as the block sees it).
    void set_next_line(gc::Mutation& mc, gc::Gc<TextLine> next) {
        if (next)
            next_.set(mc, next);
        else
            next_.clear();
    }

    // Appends the line to a block after `previous` (none: as its first line).
    void link(gc::Mutation& mc, gc::Gc<TextBlockLines> block, gc::Gc<TextLine> previous);
    // Detaches the line from its block: it and every line after it become
    // invalid and its neighbours are joined. A line without a block, or whose
    // block has no first line, is left as it is (false). With `mark_following`
    // false only the line itself is marked: for a caller that knows every line
    // after it is invalid already.
    bool release(gc::Mutation& mc, bool mark_following = true);

private:
    InteractiveObjectBase interactive_;
    gc::Member<EditText> text_;
    gc::Member<TextBlockLines> text_block_;
    gc::Member<TextLine> previous_;
    gc::Member<TextLine> next_;
    TextLineValidity validity_;
    gc::Member<gc::Object> avm2_object_;
};

}  // namespace display_object
}  // namespace vindle
