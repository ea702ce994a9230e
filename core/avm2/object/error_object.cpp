/*
 * Builds error objects and renders them as text. `new_object` gives each error its call stack
 * right after allocation, and `error_allocator` goes through it with no message and id 0.
 * `error_text` therefore has two sources: the message held in the record, or the object's slots
 * when the record has none.
 */
#include "core/avm2/object/error_object.hpp"

#include "core/avm2/avm2.hpp"
#include "core/avm2/globals/layout.gen.h"
#include "core/avm2/object/class_object.hpp"

namespace vindle::avm2 {

std::string ErrorObjectData::error_text() const {
    std::string_view q = qualified_name(cls_);
    auto dot = q.rfind('.');
    std::string name(dot == std::string_view::npos ? q : q.substr(dot + 1));
    if (message_) return name + ": " + message_.to_utf8();
    // Made by a script: its constructor filled the slots.
    auto string_slot = [&](layout::SlotId id) {
        // A slot that is out of range or holds no string counts as no text: with a number in the
        // message slot, the result is just the name.
        return id.index() < slots().size() && slots()[id.index()].is_string()
                   ? slots()[id.index()].as_string()
                   : common::AvmString();
    };
    if (common::AvmString n = string_slot(layout::error::name)) name = n.to_utf8();
    common::AvmString message = string_slot(layout::error::message);
    return message && !message.as_wstr().is_empty() ? name + ": " + message.to_utf8() : name;
}

namespace error_object {

Object new_object(Activation& activation, const ClassObject& class_object, ErrorClass cls,
                  common::AvmString message, uint32_t id) {
    if (!class_object->prototype()) fatal("An error class object without a prototype");
    auto parts = script_object::instance_parts(class_object);
    auto data =
        activation.gc().alloc<ErrorObjectData>(parts.cls, parts.proto, parts.vtable, cls, message, id);
    data->set_call_stack(capture_call_stack(activation.avm2()));
    return Object(data);
}

Result<Object> error_allocator(Activation& activation, ClassObject class_object) {
    // Subclasses that inherit this allocator also get the kind `Error`; their own name can reach
    // `error_text` through the name slot.
    return new_object(activation, class_object, ErrorClass::Error);
}

}  // namespace error_object

}  // namespace vindle::avm2
