#pragma once
// `FontObject`: a flash.text.Font, a handle on an embedded font of the text
// layer, or on nothing (a plain new Font()).

#include <optional>

#include "core/avm2/error.hpp"
#include "core/avm2/object/script_object.hpp"
#include "core/font/font.hpp"

namespace vindle::avm2 {

class FontObjectData final : public ScriptObjectData {
public:
    static constexpr ObjectKind KIND = ObjectKind::FontObject;
    FontObjectData(gc::Gc<ClassData> cls, avm2::Object proto, gc::Gc<VTableData> vtable,
                   std::optional<font::Font> font)
        : ScriptObjectData(KIND, cls, proto, vtable), font_(std::move(font)) {}
    void trace(gc::Tracer& t) const override {
        ScriptObjectData::trace(t);
        if (font_) t.visit(font_->data());
    }
    const std::optional<font::Font>& font() const { return font_; }

private:
    std::optional<font::Font> font_;
};

// The instance allocator of Font: the font of the library symbol the class is
// linked to, else none.
Result<avm2::Object> font_allocator(Activation& activation, ClassObject class_object);

class FontObject {
public:
    // A new flash.text.Font holding `font`; its initializer does not run.
    static avm2::Object from_font(Activation& activation, font::Font font);
};

}  // namespace vindle::avm2

namespace vindle::avm2 {
// The font of the library symbol `cls` is linked to; none for any other class.
std::optional<font::Font> font_of_class(Activation& activation, const ClassObject& cls);
}  // namespace vindle::avm2
