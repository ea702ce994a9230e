// The native of flash.xml.XMLNode: the escape of node values and attribute
// values in the node's XML text.

#include <string_view>

#include "core/avm2/avm2.hpp"
#include "core/avm2/error.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/object/growth.hpp"

namespace vindle::avm2::globals::flash::xml::xml_node {

namespace {

// Escapes the five XML special characters by looking each unit up, where an empty result means the
// unit is written as it stands. The text is scanned first and copied only once a unit needs
// replacing, and a failed growth of the copy becomes a script out-of-memory error.
std::string_view entity_of(uint16_t unit) {
    switch (unit) {
        case '&': return "&amp;";
        case '<': return "&lt;";
        case '>': return "&gt;";
        case '"': return "&quot;";
        case '\'': return "&apos;";
        default: return {};
    }
}

}  // namespace

// A text holding none of the five characters comes back as the same string.
Result<Value> _escape_xml(Activation& activation, Value, std::span<const Value> args) {
    common::AvmString text = args.empty() || args[0].kind() != Value::Kind::String
                                 ? activation.strings().intern_static("null")
                                 : args[0].as_string();
    const wstr::WStr units = text.as_wstr();
    // The length stands for "nothing to escape" until the scan finds a unit.
    size_t first = units.len();
    for (size_t i = 0; i < units.len(); ++i) {
        if (!entity_of(units.unit(i)).empty()) {
            first = i;
            break;
        }
    }
    if (first == units.len()) return Value::string(text);
    wstr::WString out;
    // The part before the first special unit is copied whole: for "ab<c", `first` is 2, "ab" goes
    // in at once and the loop adds "&lt;c".
    if (!out.try_push_str(units.slice(0, first))) return fail(make_out_of_memory_error(activation));
    for (size_t i = first; i < units.len(); ++i) {
        const uint16_t unit = units.unit(i);
        const std::string_view entity = entity_of(unit);
        // One unit may grow to six, as a quote does, so each push is checked.
        const bool ok = entity.empty() ? out.try_push(unit).has_value()
                                       : out.try_push_str(wstr::WStr(entity)).has_value();
        if (!ok) return fail(make_out_of_memory_error(activation));
    }
    return Value::string(common::AvmString::make(activation.gc(), std::move(out)));
}

}  // namespace vindle::avm2::globals::flash::xml::xml_node
