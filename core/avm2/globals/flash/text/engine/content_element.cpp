// The natives of the text engine's content elements: ContentElement's
// accessors, TextElement's text, GroupElement's children and GraphicElement's
// content kind.

#include "core/avm2/avm2.hpp"
#include "core/avm2/error.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/globals/stubs.hpp"
#include "core/avm2/object/content_element_object.hpp"
#include "core/avm2/object/text_engine_objects.hpp"
#include "core/avm2/object/vector_object.hpp"
#include "core/avm2/system_classes.hpp"

namespace vindle::avm2::globals::flash::text::engine {

namespace {

// Runs the flash.text.engine content elements on one shared record, ContentElementObjectData,
// whose content holds a kind, an optional text and a list of children. The init natives of the
// text, group and graphic elements set the kind, and an element still uninitialized is refused as
// a child. Changes to a group's children go through replace_children, which checks the range and
// the new elements before it touches the list. Content is reached by borrow and borrow_mut, so one
// borrow must end before a conflicting one starts, and storing an object or new content is
// followed by a write barrier.
ContentElementObjectData* element_of(const Value& v) {
    return v.is_object() ? v.as_object().as<ContentElementObjectData>() : nullptr;
}

// A missing argument reads as null, so it takes the same path as an explicit null.
Value argn(std::span<const Value> args, size_t i) { return i < args.size() ? args[i] : Value::null(); }

int32_t int_arg(std::span<const Value> args, size_t i) {
    const Value v = argn(args, i);
    // A value of another kind goes through a double and loses its fraction towards zero, so 2.9
    // becomes 2. The cast is only defined for numbers that fit an int32_t.
    return v.kind() == Value::Kind::Integer ? v.as_integer() : static_cast<int32_t>(v.as_f64());
}

// Kind, text and children are replaced together, so nothing of the earlier content survives. The
// mutable borrow is a temporary that ends with its statement, before the barrier runs.
void set_content(Activation& activation, ContentElementObjectData& element, ElementContent content) {
    *element.content.borrow_mut() = std::move(content);
    activation.gc().write_barrier(&element);
}

// Replaces the children [begin, end) of `group` with the elements of
// `replacement` (none: with nothing); gives the removed children as a new
// Vector.<ContentElement>. An element that is not initialized, or whose
// subtree holds the group, is refused before anything changes.
Result<Value> replace_children(Activation& activation, ContentElementObjectData& group, size_t begin,
                               size_t end, const Value& replacement) {
    {
        // The block limits this borrow: the mutable borrow further down must not find it still
        // open. Content that is not a group gives null and no error.
        auto content = group.content.borrow();
        if (content->kind != ElementContent::Kind::Group) return Value::null();
        // begin may equal the number of children. In a group of three, the range 3 to 3 passes and
        // appends, 1 to 3 takes the last two, and 2 to 4 or 2 to 1 raises Error #2006.
        if (content->children.size() < begin || content->children.size() < end || begin > end)
            return fail(make_error_2006(activation, true));
    }
    // New elements are gathered here first, so a bad one at the end of the vector leaves the group
    // as it was. A replacement that is not a vector adds nothing, which turns the call into a
    // plain removal.
    std::vector<Object> added;
    if (auto* vector = replacement.is_object() ? replacement.as_object().as<VectorObjectData>() : nullptr) {
        auto storage = vector->storage();
        for (size_t i = 0; i < storage->length(); ++i) {
            // An empty slot reads as null and is refused below, like any value that is not a
            // content element.
            const Value v = storage->get(i).value_or(Value::null());
            ContentElementObjectData* element = element_of(v);
            // The holds test keeps the tree free of cycles: putting a group's own ancestor inside
            // it would leave a walk down the children without an end.
            if (element == nullptr ||
                element->content.borrow()->kind == ElementContent::Kind::Uninitialized ||
                ContentElementObject::holds(*element, &group))
                return fail(make_error_2004(activation, 1));
            added.push_back(v.as_object());
        }
    }
    std::vector<Value> removed;
    {
        auto content = group.content.borrow_mut();
        auto& children = content->children;
        // The removed children are copied out before erase invalidates them, and the new ones go
        // in at the same position. With children A, B, C, D, a range of 1 to 3 and X added, B and
        // C are returned and A, X, D remain.
        for (size_t i = begin; i < end; ++i) removed.push_back(Value::object(children[i]));
        children.erase(children.begin() + static_cast<ptrdiff_t>(begin),
                       children.begin() + static_cast<ptrdiff_t>(end));
        children.insert(children.begin() + static_cast<ptrdiff_t>(begin), added.begin(), added.end());
    }
    activation.gc().write_barrier(&group);
    auto made = vector_from_vector(
        activation, VectorStorage::from_values(std::move(removed),
                                               activation.avm2().class_defs().content_element, false));
    if (!made) return fail(std::move(made).error());
    return Value::object(*made);
}

}  // namespace

namespace content_element {

Result<Value> get_text(Activation& activation, Value receiver, std::span<const Value>) {
    ContentElementObjectData* e = element_of(receiver);
    if (e == nullptr) return Value::undefined();
    auto t = ContentElementObject::text(activation.gc(), *e);
    // An element without text gives null, which script can tell from an empty string.
    return t ? Value::string(*t) : Value::null();
}

Result<Value> get_raw_text(Activation& activation, Value receiver, std::span<const Value> args) {
    record_stub(activation, "flash.text.engine.ContentElement", "rawText (getter)");
    return get_text(activation, receiver, args);
}

Result<Value> get_text_block(Activation& activation, Value, std::span<const Value>) {
    record_stub(activation, "flash.text.engine.ContentElement", "textBlock (getter)");
    return Value::null();
}

Result<Value> get_text_block_begin_index(Activation& activation, Value, std::span<const Value>) {
    record_stub(activation, "flash.text.engine.ContentElement", "textBlockBeginIndex (getter)");
    // The fixed -1 goes with the null that textBlock answers: neither names a block.
    return Value::integer(-1);
}

Result<Value> get_group_element(Activation& activation, Value, std::span<const Value>) {
    record_stub(activation, "flash.text.engine.ContentElement", "groupElement (getter)");
    return Value::null();
}

Result<Value> get_element_format(Activation&, Value receiver, std::span<const Value>) {
    ContentElementObjectData* e = element_of(receiver);
    if (e == nullptr) return Value::undefined();
    return e->element_format ? Value::object(e->element_format) : Value::null();
}

Result<Value> set_element_format(Activation& activation, Value receiver, std::span<const Value> args) {
    ContentElementObjectData* e = element_of(receiver);
    if (e == nullptr) return Value::undefined();
    const Value v = argn(args, 0);
    // Anything but an object clears the format. The element keeps the object it was given, and the
    // getter hands that one back.
    e->element_format = v.is_object() ? v.as_object() : Object();
    activation.gc().write_barrier(e);
    return Value::undefined();
}

Result<Value> get_event_mirror(Activation& activation, Value receiver, std::span<const Value>) {
    record_stub(activation, "flash.text.engine.ContentElement", "eventMirror (getter)");
    ContentElementObjectData* e = element_of(receiver);
    if (e == nullptr) return Value::undefined();
    return e->event_mirror ? Value::object(e->event_mirror) : Value::null();
}

Result<Value> set_event_mirror(Activation& activation, Value receiver, std::span<const Value> args) {
    record_stub(activation, "flash.text.engine.ContentElement", "eventMirror (setter)");
    ContentElementObjectData* e = element_of(receiver);
    if (e == nullptr) return Value::undefined();
    const Value v = argn(args, 0);
    e->event_mirror = v.is_object() ? v.as_object() : Object();
    activation.gc().write_barrier(e);
    return Value::undefined();
}

Result<Value> get_text_rotation(Activation& activation, Value receiver, std::span<const Value>) {
    record_stub(activation, "flash.text.engine.ContentElement", "textRotation (getter)");
    ContentElementObjectData* e = element_of(receiver);
    if (e == nullptr) return Value::undefined();
    // text_rotation is an index into TEXT_ROTATION. The setter stores only positions it found in
    // that table, which keeps this lookup in range.
    return Value::string(
        common::AvmString::new_utf8(activation.gc(), text_engine::TEXT_ROTATION[e->text_rotation]));
}

Result<Value> set_text_rotation(Activation& activation, Value receiver, std::span<const Value> args) {
    record_stub(activation, "flash.text.engine.ContentElement", "textRotation (setter)");
    ContentElementObjectData* e = element_of(receiver);
    if (e == nullptr) return Value::undefined();
    const Value v = argn(args, 0);
    if (!v.is_string()) return fail(make_error_2007(activation, "textRotation"));
    const std::string s = v.as_string().to_utf8();
    // The search starts at 1, so entry 0 cannot be chosen by name: asking for it ends in Error
    // #2008, as an unknown name does. The comparison is exact, including case.
    for (size_t i = 1; i < text_engine::TEXT_ROTATION.size(); ++i) {
        if (text_engine::TEXT_ROTATION[i] == s) {
            // No write barrier follows because the stored value is a small number and not a
            // reference the collector has to see.
            e->text_rotation = static_cast<uint8_t>(i);
            return Value::undefined();
        }
    }
    return fail(make_error_2008(activation, "textRotation"));
}

}  // namespace content_element

namespace text_element {

Result<Value> init(Activation& activation, Value receiver, std::span<const Value>) {
    // The element starts as text with no string at all, not with an empty one. A receiver that is
    // not a content element is passed over without an error.
    if (ContentElementObjectData* e = element_of(receiver))
        set_content(activation, *e, ElementContent{ElementContent::Kind::Text, std::nullopt, {}});
    return Value::undefined();
}

Result<Value> set_text(Activation& activation, Value receiver, std::span<const Value> args) {
    ContentElementObjectData* e = element_of(receiver);
    if (e == nullptr) return Value::undefined();
    const Value v = argn(args, 0);
    // Stays empty for null, so assigning null removes the text while the element remains of the
    // text kind.
    std::optional<common::AvmString> text;
    if (v.is_string()) text = v.as_string();
    set_content(activation, *e, ElementContent{ElementContent::Kind::Text, text, {}});
    return Value::undefined();
}

}  // namespace text_element

namespace group_element {

Result<Value> init(Activation& activation, Value receiver, std::span<const Value>) {
    // Must run before children are set: replace_children gives null and stores nothing while the
    // kind is not Group.
    if (ContentElementObjectData* e = element_of(receiver))
        set_content(activation, *e, ElementContent{ElementContent::Kind::Group, std::nullopt, {}});
    return Value::undefined();
}

Result<Value> get_element_count(Activation&, Value receiver, std::span<const Value>) {
    ContentElementObjectData* e = element_of(receiver);
    if (e == nullptr) return Value::undefined();
    return Value::integer(static_cast<int32_t>(e->content.borrow()->children.size()));
}

Result<Value> get_element_at(Activation& activation, Value receiver, std::span<const Value> args) {
    ContentElementObjectData* e = element_of(receiver);
    if (e == nullptr) return Value::undefined();
    const int32_t index = int_arg(args, 0);
    // Held until the return because the child is read through it. With three children, 0 to 2 are
    // valid, and -1 or 3 raises Error #2006.
    auto content = e->content.borrow();
    if (index < 0 || static_cast<size_t>(index) >= content->children.size())
        return fail(make_error_2006(activation, true));
    return Value::object(content->children[static_cast<size_t>(index)]);
}

Result<Value> set_elements(Activation& activation, Value receiver, std::span<const Value> args) {
    ContentElementObjectData* e = element_of(receiver);
    if (e == nullptr) return Value::undefined();
    // Taken in a statement of its own so that the borrow is over before replace_children borrows
    // the content mutably. The range 0 to count covers all children, so a null argument empties
    // the group.
    const size_t count = e->content.borrow()->children.size();
    auto r = replace_children(activation, *e, 0, count, argn(args, 0));
    if (!r) return fail(std::move(r).error());
    // The vector of removed children is discarded here; only replace_elements hands it to script.
    return Value::undefined();
}

Result<Value> replace_elements(Activation& activation, Value receiver, std::span<const Value> args) {
    ContentElementObjectData* e = element_of(receiver);
    if (e == nullptr) return Value::undefined();
    const int32_t begin = int_arg(args, 0), end = int_arg(args, 1);
    // Signs are tested before the conversion to size_t and ahead of the shortcut below, so -1 and
    // -1 with a null replacement is an error, not a call that does nothing.
    if (begin < 0 || end < 0) return fail(make_error_2006(activation, true));
    const Value replacement = argn(args, 2);
    // An empty range with nothing to insert returns before the upper bound is checked. On a group
    // of three, 9 and 9 with null gives null, while 9 and 9 with a vector goes on and raises Error
    // #2006.
    if (begin == end && replacement.is_nullish()) return Value::null();
    return replace_children(activation, *e, static_cast<size_t>(begin), static_cast<size_t>(end),
                            replacement);
}

}  // namespace group_element

namespace graphic_element {

Result<Value> init(Activation& activation, Value receiver, std::span<const Value>) {
    // A graphic element has neither text nor children here; setting the kind is what lets a group
    // accept it.
    if (ContentElementObjectData* e = element_of(receiver))
        set_content(activation, *e, ElementContent{ElementContent::Kind::Graphic, std::nullopt, {}});
    return Value::undefined();
}

}  // namespace graphic_element

}  // namespace vindle::avm2::globals::flash::text::engine
