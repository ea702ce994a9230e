// The natives of flash.text.StyleSheet: CSS text into selectors and their
// properties, colours and font families as CSS writes them, and the native
// table of selector formats that fields read.

#include "core/html/style_sheet.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/object/array_object.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/script_object.hpp"
#include "core/avm2/object/style_sheet_object.hpp"
#include "core/avm2/object/text_format_object.hpp"
#include "core/avm2/system_classes.hpp"

namespace vindle::avm2::globals::flash::text::style_sheet {

namespace {

// A missing or non-string argument becomes the text "null" instead of an error. The parsers below
// then treat it like other text: as a colour it lacks the '#' and gives 0.
common::AvmString string_arg(Activation& activation, std::span<const Value> args, size_t i) {
    if (i < args.size() && args[i].is_string()) return args[i].as_string();
    return common::AvmString::new_utf8(activation.gc(), "null");
}

// The pointer is borrowed from the sheet that the script object's data holds. It is null for a
// receiver that is not a style sheet object.
html::StyleSheet* sheet_of(const Value& receiver) {
    if (!receiver.is_object()) return nullptr;
    auto* data = receiver.as_object().as<StyleSheetObjectData>();
    return data == nullptr ? nullptr : data->sheet().get();
}

}  // namespace

// Instances must carry StyleSheetObjectData from the start, because sheet_of finds the native
// sheet through that type.
Result<Object> style_sheet_allocator(Activation& activation, ClassObject class_object) {
    auto parts = script_object::instance_parts(class_object);
    return Object(activation.gc().alloc<StyleSheetObjectData>(parts.cls, parts.proto, parts.vtable));
}

// Returns one flat array in which a selector is followed by the object of its properties: two
// rules give four elements, with selectors at 0 and 2. Text that does not parse gives an empty
// array, not an error.
Result<Value> inner_parse_css(Activation& activation, Value, std::span<const Value> args) {
    const common::AvmString css = string_arg(activation, args, 0);
    auto rules = html::CssStream(css.as_wstr()).parse();
    std::vector<Value> pairs;
    if (rules) {
        for (const auto& [selector, declarations] : *rules) {
            Object properties = ScriptObject::new_object(activation.gc(), activation.avm2().classes().object);
            for (const auto& [name, value] : declarations) {
                // CSS names become script property names here, so "font-size" is stored as
                // fontSize. The values stay strings; colours and font lists are not read at this
                // step.
                const auto camel = html::transform_dashes_to_camel_case(name.as_wstr());
                const common::AvmString key = common::AvmString::make(activation.gc(), camel.view());
                // A failed property write ends the whole call with its error, and the pairs
                // collected so far are dropped.
                if (auto r = properties.set_dynamic_property(
                        key, Value::string(common::AvmString::make(activation.gc(), value.as_wstr())),
                        activation);
                    !r)
                    return fail(std::move(r).error());
            }
            pairs.push_back(Value::string(common::AvmString::make(activation.gc(), selector.as_wstr())));
            pairs.push_back(Value::object(properties));
        }
    }
    return Value::object(array_from_storage(activation, ArrayStorage::from_args(pairs)));
}

// Reads "#" and up to six hex digits; input of another shape gives 0. "#ff8000" gives 16744448.
// Short forms are not widened: "#fff" is 4095, the plain value of its three digits.
Result<Value> inner_parse_color(Activation& activation, Value, std::span<const Value> args) {
    const common::AvmString text = string_arg(activation, args, 0);
    wstr::WStr s = text.as_wstr();
    if (s.is_empty() || s[0] != '#') return Value::integer(0);
    s = s.slice(1, s.len());
    while (!s.is_empty() && wstr::swf_is_whitespace(s[s.len() - 1])) s = s.slice(0, s.len() - 1);
    // The limit counts what is left after the '#' and the trailing whitespace. Six hex digits
    // reach at most 0xffffff, so the sum below cannot overflow an int32_t.
    if (s.len() > 6) return Value::integer(0);
    size_t i = 0;
    // One plus sign may come before the digits, and it counts towards the six characters. A sign
    // alone, like a '#' alone, has no digits and gives 0.
    if (i < s.len() && s[i] == '+') ++i;
    if (i == s.len()) return Value::integer(0);
    int32_t n = 0;
    for (; i < s.len(); ++i) {
        const uint16_t u = s[i];
        int digit = -1;
        if (u >= '0' && u <= '9') digit = u - '0';
        if (u >= 'a' && u <= 'f') digit = u - 'a' + 10;
        if (u >= 'A' && u <= 'F') digit = u - 'A' + 10;
        if (digit < 0) return Value::integer(0);
        n = n * 16 + digit;
    }
    return Value::integer(n);
}

Result<Value> inner_parse_font_family(Activation& activation, Value, std::span<const Value> args) {
    const common::AvmString text = string_arg(activation, args, 0);
    return Value::string(common::AvmString::make(activation.gc(), html::parse_font_list(text.as_wstr())));
}

Result<Value> set_style_internal(Activation&, Value receiver, std::span<const Value> args) {
    html::StyleSheet* sheet = sheet_of(receiver);
    if (sheet == nullptr || args.empty() || !args[0].is_string()) return Value::undefined();
    auto* format =
        args.size() > 1 && args[1].is_object() ? args[1].as_object().as<TextFormatObjectData>() : nullptr;
    // The class passes a format every time; without one the entry stays.
    if (format == nullptr) return Value::undefined();
    // The format is cloned, so later changes to the script's TextFormat object do not alter the
    // stored style. Setting the style again is what updates it.
    sheet->set_style(wstr::WString::from_wstr(args[0].as_string().as_wstr()), format->format().clone());
    return Value::undefined();
}

Result<Value> clear_internal(Activation&, Value receiver, std::span<const Value>) {
    // The content is replaced inside the same sheet object, not the object itself, so a holder of
    // the same sheet sees it emptied.
    if (html::StyleSheet* sheet = sheet_of(receiver)) *sheet = html::StyleSheet();
    return Value::undefined();
}

}  // namespace vindle::avm2::globals::flash::text::style_sheet
