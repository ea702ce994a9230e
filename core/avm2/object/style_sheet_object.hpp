#pragma once
// `StyleSheetObject`: a flash.text.StyleSheet, holding the text layer's table
// of selector formats that fields using the sheet read when they parse HTML.

#include <memory>

#include "core/avm2/object/script_object.hpp"
#include "core/html/style_sheet.hpp"

namespace vindle::avm2 {

class StyleSheetObjectData final : public ScriptObjectData {
public:
    static constexpr ObjectKind KIND = ObjectKind::StyleSheetObject;
    StyleSheetObjectData(gc::Gc<ClassData> cls, avm2::Object proto, gc::Gc<VTableData> vtable)
        : ScriptObjectData(KIND, cls, proto, vtable), sheet_(std::make_shared<html::StyleSheet>()) {}
    // Shared with the fields that use the sheet: they see its changes the next
    // time they read their HTML.
    const std::shared_ptr<html::StyleSheet>& sheet() const { return sheet_; }

private:
    std::shared_ptr<html::StyleSheet> sheet_;
};

}  // namespace vindle::avm2
