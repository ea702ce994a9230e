/*
 * Creates TextFormat script objects in two ways: the allocator gives an instance of the requested
 * class a fresh format, while from_text_format wraps an existing format in the system class.
 */
#include "core/avm2/object/text_format_object.hpp"

#include "core/avm2/avm2.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/system_classes.hpp"

namespace vindle::avm2 {

html::TextFormat fresh_text_format() { return html::TextFormat{}; }

Result<avm2::Object> textformat_allocator(Activation& activation, ClassObject class_object) {
    auto parts = script_object::instance_parts(class_object);
    return avm2::Object(activation.gc().alloc<TextFormatObjectData>(parts.cls, parts.proto, parts.vtable,
                                                                    fresh_text_format()));
}

// Takes the format by value and moves it in, so later changes through format_mut() do not reach
// the caller's own copy.
avm2::Object TextFormatObject::from_text_format(Activation& activation, html::TextFormat format) {
    auto parts = script_object::instance_parts(activation.avm2().classes().text_format);
    return avm2::Object(
        activation.gc().alloc<TextFormatObjectData>(parts.cls, parts.proto, parts.vtable, std::move(format)));
}

}  // namespace vindle::avm2
