// The natives of flash.text.StaticText: the plain text of a static text
// object, rebuilt from its glyph records.

#include "core/avm2/avm2.hpp"
#include "core/avm2/globals/flash/display/display_natives.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/display_object/text.hpp"

namespace vindle::avm2::globals::flash::text::static_text {

Result<Value> get_text(Activation& activation, Value receiver, std::span<const Value>) {
    vindle::DisplayObject o = flash::display::display_of(receiver);
    if (!o) return Value::undefined();
    auto text = o.as<vindle::display_object::Text>();
    if (!text) return Value::undefined();
    std::optional<wstr::WString> plain = text->text();
    if (!plain) return Value::null();
    return Value::string(common::AvmString::make(activation.gc(), plain->as_wstr()));
}

}  // namespace vindle::avm2::globals::flash::text::static_text
