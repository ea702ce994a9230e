/*
 * Parses baseline names, spells out line validity, and keeps the lines of a text block in a doubly
 * linked chain whose head the block holds. Linking a line writes its own links, those of its
 * neighbours and, at the front, the block's head; releasing it undoes all of these and marks lines
 * invalid. Bounds and drawing are passed on to the wrapped field, placed by the field's own
 * transform.
 */
#include "core/display_object/text_line.hpp"

#include <array>
#include <string_view>

#include "core/context.hpp"
#include "render/transform.hpp"

namespace vindle {

std::optional<TextBaselineValue> text_baseline_value_from_avm2_str(wstr::WStr s) {
    static constexpr std::array<std::pair<std::string_view, TextBaselineValue>, 7> NAMES{{
        {"ascent", TextBaselineValue::Ascent},
        {"descent", TextBaselineValue::Descent},
        {"ideographicBottom", TextBaselineValue::IdeographicBottom},
        {"ideographicCenter", TextBaselineValue::IdeographicCenter},
        {"ideographicTop", TextBaselineValue::IdeographicTop},
        {"roman", TextBaselineValue::Roman},
        {"useDominantBaseline", TextBaselineValue::UseDominantBaseline},
    }};
    for (const auto& [name, value] : NAMES) {
        // Comparing lengths first rules out prefixes and keeps the unit loop inside both strings:
        // "ideographic" matches no name.
        if (s.len() != name.size()) continue;
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i) same = s.unit(i) == static_cast<uint8_t>(name[i]);
        if (same) return value;
    }
    return std::nullopt;
}

std::string TextLineValidity::name() const {
    switch (kind) {
        case Kind::Valid: return "valid";
        case Kind::Invalid: return "invalid";
        case Kind::Static: return "static";
        case Kind::PossiblyInvalid: return "possiblyInvalid";
        case Kind::Custom: return custom;
    }
    return custom;
}

void TextBlockLines::trace(gc::Tracer& t) const {
    t.visit(first_line.get());
    t.visit(owner);
}

namespace display_object {

gc::Gc<TextLine> TextLine::make(gc::Mutation& mc, gc::Gc<EditText> text) {
    gc::Gc<TextLine> line = mc.alloc<TextLine>(DisplayObjectBase{});
    if (text) line->text_.set(mc, text);
    return line;
}

void TextLine::trace(gc::Tracer& t) const {
    TDisplayObject::trace(t);
    t.visit(text_.get());
    t.visit(text_block_.get());
    t.visit(previous_.get());
    t.visit(next_.get());
    t.visit(avm2_object_);
}

TwipsRect TextLine::self_bounds(BoundsMode mode) const {
    // Where the field is drawn: under its own matrix.
    return text_ ? text_->base().transform.matrix * text_->self_bounds(mode) : render::invalid_rectangle();
}

void TextLine::render_self(RenderContext& context) {
    if (!text_) return;
    // The field stands at its own place inside the line: line creation moves
    // the later lines of a chain down by their index times the line height.
    context.transform_stack->push(text_->base().transform);
    text_->render_self(context);
    context.transform_stack->pop();
}

// Expects a line whose own links are clear, since old ones are not reset on every path. With a
// chain A, B, linking C after A gives A, C, B; linking C with no previous line puts it in front of
// A as the new head.
void TextLine::link(gc::Mutation& mc, gc::Gc<TextBlockLines> block, gc::Gc<TextLine> previous) {
    text_block_.set(mc, block);
    if (!previous) {
        if (block->first_line) {
            next_.set(mc, block->first_line.get());
            block->first_line->previous_.set(mc, gc::Gc<TextLine>::from_raw(this));
        }
        block->first_line.set(mc, gc::Gc<TextLine>::from_raw(this));
        return;
    }
    previous_.set(mc, previous);
    if (previous->next_) {
        next_.set(mc, previous->next_.get());
        previous->next_->previous_.set(mc, gc::Gc<TextLine>::from_raw(this));
    }
    // Done last: the old next link of the previous line had to be read above to find the line that
    // now follows this one.
    previous->next_.set(mc, gc::Gc<TextLine>::from_raw(this));
}

bool TextLine::release(gc::Mutation& mc, bool mark_following) {
    // A line out of any chain, or one whose block lost all its lines, has
    // nothing to be released from.
    if (!text_block_ || !text_block_->first_line) return false;
    TextBlockLines& block = *text_block_;
    gc::Gc<TextLine> self = gc::Gc<TextLine>::from_raw(this);
    // The head moves on while the next link still stands. Releasing the only line leaves the block
    // without a first line.
    if (block.first_line.get() == self) {
        if (next_)
            block.first_line.set(mc, next_.get());
        else
            block.first_line.clear();
    }
    validity_ = TextLineValidity{TextLineValidity::Kind::Invalid, {}};
    // The walk starts at this line's next link, so it has to run before the links are cleared.
    // Releasing B from A, B, C marks B and C invalid, leaves A's validity alone, and joins A to C.
    if (mark_following)
        for (gc::Gc<TextLine> l = next_.get(); l; l = l->next_.get())
            l->validity_ = TextLineValidity{TextLineValidity::Kind::Invalid, {}};
    gc::Gc<TextLine> prev = previous_.get(), next = next_.get();
    if (prev) {
        if (next)
            prev->next_.set(mc, next);
        else
            prev->next_.clear();
    }
    if (next) {
        if (prev)
            next->previous_.set(mc, prev);
        else
            next->previous_.clear();
    }
    // Cleared only now because every step above reads these links. With no block left, a second
    // release returns false.
    text_block_.clear();
    previous_.clear();
    next_.clear();
    return true;
}

}  // namespace display_object
}  // namespace vindle
