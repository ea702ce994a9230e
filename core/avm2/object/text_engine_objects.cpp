/*
 * Provides the allocators and the tracing for the text engine's script objects. An allocator fills
 * a record with the values an instance has before any constructor runs, then moves it into the new
 * object. The records are plain structs that the collector cannot walk by itself, so the trace
 * methods visit their object and string members one by one.
 */
#include "core/avm2/object/text_engine_objects.hpp"

#include "core/avm2/avm2.hpp"
#include "core/avm2/object/class_object.hpp"

namespace vindle::avm2 {

// A reference added to ElementFormatRecord must be visited here too, or the collector could free
// its target while the record still points to it. Strings are visited through repr(), their heap
// representation.
void ElementFormatObjectData::trace(gc::Tracer& t) const {
    ScriptObjectData::trace(t);
    record_.font_description.trace(t);
    t.visit(record_.locale.repr());
}

void FontDescriptionObjectData::trace(gc::Tracer& t) const {
    ScriptObjectData::trace(t);
    t.visit(record_.font_name.repr());
}

void TabStopObjectData::trace(gc::Tracer& t) const {
    ScriptObjectData::trace(t);
    t.visit(record_.decimal_alignment_token.repr());
}

void TextBlockObjectData::trace(gc::Tracer& t) const {
    ScriptObjectData::trace(t);
    record_.baseline_font_description.trace(t);
    record_.tab_stops.trace(t);
    record_.text_justifier.trace(t);
    record_.content.trace(t);
    // The chain of lines is null until the block makes its first line, so this visit also has to
    // cope with a null pointer.
    t.visit(record_.lines);
}

Result<avm2::Object> text_block_allocator(Activation& activation, ClassObject class_object) {
    auto parts = script_object::instance_parts(class_object);
    return avm2::Object(activation.gc().alloc<TextBlockObjectData>(parts.cls, parts.proto, parts.vtable));
}

Result<avm2::Object> element_format_allocator(Activation& activation, ClassObject class_object) {
    auto parts = script_object::instance_parts(class_object);
    ElementFormatRecord record;
    // The string needs the collector's heap, so it cannot be a default member value in the record
    // like the numeric fields.
    record.locale = common::AvmString::new_utf8(activation.gc(), "en");
    return avm2::Object(activation.gc().alloc<ElementFormatObjectData>(parts.cls, parts.proto, parts.vtable,
                                                                       std::move(record)));
}

Result<avm2::Object> font_description_allocator(Activation& activation, ClassObject class_object) {
    auto parts = script_object::instance_parts(class_object);
    FontDescriptionRecord record;
    record.font_name = common::AvmString::new_utf8(activation.gc(), "");
    return avm2::Object(activation.gc().alloc<FontDescriptionObjectData>(parts.cls, parts.proto, parts.vtable,
                                                                         std::move(record)));
}

Result<avm2::Object> tab_stop_allocator(Activation& activation, ClassObject class_object) {
    auto parts = script_object::instance_parts(class_object);
    TabStopRecord record;
    record.decimal_alignment_token = common::AvmString::new_utf8(activation.gc(), "");
    return avm2::Object(
        activation.gc().alloc<TabStopObjectData>(parts.cls, parts.proto, parts.vtable, std::move(record)));
}

}  // namespace vindle::avm2
