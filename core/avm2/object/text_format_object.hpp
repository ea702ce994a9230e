#pragma once
// `TextFormatObject`: a flash.text.TextFormat, holding one text-format record
// of the text layer in which every property is optional. Records are copied
// between objects and fields, never shared.

#include "core/avm2/error.hpp"
#include "core/avm2/object/script_object.hpp"
#include "core/html/text_format.hpp"

namespace vindle::avm2 {

class TextFormatObjectData final : public ScriptObjectData {
public:
    static constexpr ObjectKind KIND = ObjectKind::TextFormatObject;
    TextFormatObjectData(gc::Gc<ClassData> cls, avm2::Object proto, gc::Gc<VTableData> vtable,
                         html::TextFormat format)
        : ScriptObjectData(KIND, cls, proto, vtable), format_(std::move(format)) {}
    const html::TextFormat& format() const { return format_; }
    html::TextFormat& format_mut() { return format_; }

private:
    html::TextFormat format_;
};

// A format with every property unset but display, which is block.
html::TextFormat fresh_text_format();

// The instance allocator of TextFormat: a fresh format.
Result<avm2::Object> textformat_allocator(Activation& activation, ClassObject class_object);

class TextFormatObject {
public:
    // A new flash.text.TextFormat holding `format`; its initializer does not run.
    static avm2::Object from_text_format(Activation& activation, html::TextFormat format);
};

}  // namespace vindle::avm2
