/*
 * Allocates and traces the elements of the text engine, and walks their trees to join text or to
 * test containment. Both walks recurse through groups, skip children that are not content elements
 * and stop at MAX_ELEMENT_DEPTH, with opposite answers there: a group that deep has no text, but
 * counts as holding the one sought.
 */
#include "core/avm2/object/content_element_object.hpp"

#include "core/avm2/avm2.hpp"
#include "core/avm2/object/class_object.hpp"

namespace vindle::avm2 {

void ContentElementObjectData::trace(gc::Tracer& t) const {
    ScriptObjectData::trace(t);
    element_format.trace(t);
    event_mirror.trace(t);
    content.unguarded().trace(t);
}

Result<avm2::Object> content_element_allocator(Activation& activation, ClassObject class_object) {
    auto parts = script_object::instance_parts(class_object);
    return avm2::Object(
        activation.gc().alloc<ContentElementObjectData>(parts.cls, parts.proto, parts.vtable));
}

std::optional<common::AvmString> ContentElementObject::text(gc::Mutation& mc,
                                                            const ContentElementObjectData& element,
                                                            size_t depth) {
    auto content = element.content.borrow();
    switch (content->kind) {
        case ElementContent::Kind::Uninitialized: return std::nullopt;
        case ElementContent::Kind::Text: return content->text;
        case ElementContent::Kind::Graphic: return common::AvmString::new_utf8(mc, "");
        case ElementContent::Kind::Group: break;
    }
    if (depth >= MAX_ELEMENT_DEPTH) return std::nullopt;
    std::optional<common::AvmString> result;
    for (const Object& child : content->children) {
        auto* data = child.as<ContentElementObjectData>();
        if (data == nullptr) continue;
        std::optional<common::AvmString> t = text(mc, *data, depth + 1);
        // A child without text also resets a result that is still empty: a graphic followed by an
        // uninitialized element gives none, while "a" followed by one stays "a".
        if (t)
            result = result ? common::AvmString::concat(mc, *result, *t) : *t;
        else if (result && result->as_wstr().is_empty())
            result = std::nullopt;
    }
    return result;
}

// Compares by identity, so an element holds itself. The depth limit also ends the walk should the
// tree contain a cycle.
bool ContentElementObject::holds(const ContentElementObjectData& element,
                                 const ContentElementObjectData* group, size_t depth) {
    if (&element == group) return true;
    if (depth >= MAX_ELEMENT_DEPTH) return true;  // too deep to tell: refused as if it held it
    auto content = element.content.borrow();
    if (content->kind != ElementContent::Kind::Group) return false;
    for (const Object& child : content->children)
        if (auto* data = child.as<ContentElementObjectData>();
            data != nullptr && holds(*data, group, depth + 1))
            return true;
    return false;
}

}  // namespace vindle::avm2
