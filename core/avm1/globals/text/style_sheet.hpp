#pragma once
// The AVM1 `TextField.StyleSheet` class: styles kept as script objects in
// `_css` and as TextFormat objects in `_styles`, and once more in an engine
// `html::StyleSheet` that text fields read their HTML with; and the load of a
// style sheet from a URL.

#include <cstdint>
#include <memory>
#include <span>

#include "core/avm1/global_env.hpp"
#include "core/avm1/object.hpp"
#include "core/backend/navigator.hpp"
#include "core/html/style_sheet.hpp"
#include "wstr/wstr.hpp"

namespace vindle::avm1::style_sheet {

// The payload: the engine table, shared with the fields the sheet is attached to.
class StyleSheetObject final : public gc::Object {
public:
    void trace(gc::Tracer&) const override {}
    std::shared_ptr<html::StyleSheet> sheet = std::make_shared<html::StyleSheet>();
};

std::span<const Declaration> proto_declarations();
gc::Gc<FunctionObject> payload(gc::Mutation& mc);

// The engine table of a StyleSheet object; null for any other object.
std::shared_ptr<html::StyleSheet> engine_sheet(Object o);

// The text of a loaded style sheet: a UTF-8 byte-order mark is dropped, a
// UTF-16 one (either order) selects UTF-16; otherwise UTF-8. Malformed
// sequences become U+FFFD.
wstr::WString decode_body(std::span<const uint8_t> body);

}  // namespace vindle::avm1::style_sheet

namespace vindle::loader {
// The future of `StyleSheet.load`: fetch, then the sheet's `parse` and `onLoad`.
LoadTask load_stylesheet(UpdateContext& context, avm1::Object target, Request request);
}  // namespace vindle::loader
