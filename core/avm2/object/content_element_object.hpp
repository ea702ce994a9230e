#pragma once
// `ContentElementObject`: the content elements of the text engine (TextElement,
// GroupElement, GraphicElement and script subclasses of ContentElement): an
// element format, a rotation, an event mirror and the content, a text, a list
// of child elements, a graphic, or nothing yet.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/avm2/error.hpp"
#include "core/avm2/object/borrow_cell.hpp"
#include "core/avm2/object/script_object.hpp"

namespace vindle::avm2 {

struct ElementContent {
    enum class Kind : uint8_t { Uninitialized, Text, Group, Graphic };
    Kind kind = Kind::Uninitialized;
    std::optional<common::AvmString> text;  // Text: none for a null text
    std::vector<Object> children;           // Group

    void trace(gc::Tracer& t) const {
        if (text) t.visit(text->repr());
        for (const Object& c : children) c.trace(t);
    }
};

class ContentElementObjectData final : public ScriptObjectData {
public:
    static constexpr ObjectKind KIND = ObjectKind::ContentElementObject;
    ContentElementObjectData(gc::Gc<ClassData> cls, avm2::Object proto, gc::Gc<VTableData> vtable)
        : ScriptObjectData(KIND, cls, proto, vtable) {}
    void trace(gc::Tracer& t) const override;

    avm2::Object element_format;  // null: none
    uint8_t text_rotation = 1;    // rotate0
    avm2::Object event_mirror;    // null: none
    BorrowCell<ElementContent> content;
};

// Groups nest at most this deep: deeper walks stop there.
inline constexpr size_t MAX_ELEMENT_DEPTH = 256;

Result<avm2::Object> content_element_allocator(Activation& activation, ClassObject class_object);

class ContentElementObject {
public:
    // The text of an element: a text's string (none for null), the empty string
    // for a graphic, none for an uninitialized element, and for a group its
    // children's texts joined (none when every child has none or the empty
    // text). Walks at most MAX_ELEMENT_DEPTH levels.
    static std::optional<common::AvmString> text(gc::Mutation& mc, const ContentElementObjectData& element,
                                                 size_t depth = 0);
    // Whether `element`'s subtree (itself included) holds `group`.
    static bool holds(const ContentElementObjectData& element, const ContentElementObjectData* group,
                      size_t depth = 0);
};

}  // namespace vindle::avm2
