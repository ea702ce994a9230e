// The natives of flash.globalization.StringTools (case mapping in the
// requested locale) and LocaleID (the parts of a locale name), over ICU.

#include <optional>
#include <string>
#include <vector>

#include "core/avm2/avm2.hpp"
#include "core/avm2/globals/flash/globalization/globalization.hpp"
#include "core/avm2/globals/flash/globalization/icu_locale.hpp"
#include "core/avm2/globals/layout.gen.h"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/object/array_object.hpp"
#include "core/avm2/object/array_storage.hpp"

namespace vindle::avm2::globals::flash::globalization {

namespace {

// Resolves and takes apart locale names through ICU, and keeps what later calls need in slots of
// the script object rather than in native state. string_tools::init has to run before map_case for
// the requested locale to count, because map_case reads back the ICU id that init stored. The
// locale_id natives that read a name parse its slot anew on each call, while match_locales works
// from its two arguments alone. Results go back to script as new strings or arrays.
Value string_tools_arg(std::span<const Value> args, size_t i) {
    return i < args.size() ? args[i] : Value::undefined();
}

Value string_tools_utf8_value(Activation& activation, std::string_view s) {
    return Value::string(common::AvmString::new_utf8(activation.gc(), s));
}

// A String slot or argument; null reads as "null".
std::string string_tools_text_of(const Value& v) {
    return v.is_string() ? v.as_string().to_utf8() : std::string("null");
}

}  // namespace

namespace string_tools {

namespace L = layout::flash::globalization::string_tools;

Result<Value> init(Activation& activation, Value receiver, std::span<const Value>) {
    const Object self = receiver.as_object();
    // The name is resolved once here, so later case mapping pays no lookup. A null slot is
    // resolved as the text "null" instead of failing; the outcome is then told by the status slot
    // and not by an error.
    const icu::ResolvedLocale r =
        icu::resolve_locale(string_tools_text_of(self.get_slot(L::_requested_locale_id_name.index())));
    VINDLE_TRY_VOID(
        self.set_slot(L::_icu_locale.index(), string_tools_utf8_value(activation, r.icu_id), activation));
    VINDLE_TRY_VOID(self.set_slot(L::_actual_locale_id_name.index(),
                                  string_tools_utf8_value(activation, r.actual_tag), activation));
    VINDLE_TRY_VOID(self.set_slot(L::_last_operation_status.index(),
                                  string_tools_utf8_value(activation, icu::status_name(r.status)),
                                  activation));
    return Value::undefined();
}

Result<Value> map_case(Activation& activation, Value receiver, std::span<const Value> args) {
    const Object self = receiver.as_object();
    const Value& id = self.get_slot(L::_icu_locale.index());
    // Until init has filled the slot it holds no string, and ICU is then given an empty id.
    const std::string icu_id = id.is_string() ? id.as_string().to_utf8() : std::string();
    const Value s = string_tools_arg(args, 0);
    // A wide string is lent to `text` and not copied, so `s` stays a named local for as long as
    // the units are read. A null or missing argument is mapped as the text "null", which gives
    // "NULL" in upper case.
    const Utf16Scratch text(s.is_string() ? s.as_string().as_wstr() : wstr::WStr("null"));
    // A missing second argument is undefined, which coerces to false, so the default is lower
    // case.
    const std::u16string out = string_tools_arg(args, 1).coerce_to_boolean()
                                   ? icu::to_upper(icu_id, text.view())
                                   : icu::to_lower(icu_id, text.view());
    return string_value(activation, out);
}

Result<Value> get_available_locale_id_names(Activation& activation, Value, std::span<const Value>) {
    return string_vector(activation, icu::available_locales());
}

}  // namespace string_tools

namespace locale_id {

namespace L = layout::flash::globalization::locale_id;

Result<Value> part(Activation& activation, Value receiver, std::span<const Value> args) {
    const Object self = receiver.as_object();
    const icu::LocaleParts p = icu::locale_parts(string_tools_text_of(self.get_slot(L::_name.index())));
    // The status is rewritten on each call, so a valid name also clears an earlier error. An
    // invalid name is reported only here: the part is still returned below, and nothing is thrown.
    VINDLE_TRY_VOID(self.set_slot(
        L::_last_operation_status.index(),
        string_tools_utf8_value(
            activation, icu::status_name(p.valid ? icu::Status::NoError : icu::Status::IllegalArgumentError)),
        activation));
    // The cast cuts fractions, so 1.9 selects the script. A number outside 0 to 3 asks for the
    // writing direction.
    switch (static_cast<int>(string_tools_arg(args, 0).as_f64())) {
        case 0: return string_tools_utf8_value(activation, p.language);
        case 1: return string_tools_utf8_value(activation, p.script);
        case 2: return string_tools_utf8_value(activation, p.region);
        case 3: return string_tools_utf8_value(activation, p.variant);
        default: return string_tools_utf8_value(activation, p.right_to_left ? "rtl" : "ltr");
    }
}

Result<Value> keywords(Activation& activation, Value receiver, std::span<const Value>) {
    const Object self = receiver.as_object();
    const icu::LocaleParts p = icu::locale_parts(string_tools_text_of(self.get_slot(L::_name.index())));
    // Keys and values alternate in one flat list, so two keywords give four elements. The status
    // slot is not touched here, unlike in part.
    std::vector<Value> parts;
    for (const auto& [key, value] : p.keywords) {
        parts.push_back(string_tools_utf8_value(activation, key));
        parts.push_back(string_tools_utf8_value(activation, value));
    }
    return Value::object(array_from_storage(activation, ArrayStorage::from_args(parts)));
}

namespace {

// The String elements of an Array; other elements (null among them) as no name.
std::vector<std::string> names_of(const Value& v) {
    std::vector<std::string> out;
    const auto* a = v.is_object() ? v.as_object().as<ArrayObjectData>() : nullptr;
    if (a == nullptr) return out;
    auto storage = a->storage();
    out.reserve(storage->length());
    for (size_t i = 0; i < storage->length(); ++i) {
        const std::optional<Value> e = storage->get(i);
        // Elements without a name still take a place, because match_locales hands out positions as
        // script indices: in ["en", null, "fr"], "fr" has to stay at 2.
        out.push_back(e && e->is_string() ? e->as_string().to_utf8() : std::string());
    }
    return out;
}

}  // namespace

// The indices of `have` in order of preference for `want` (both Arrays).
Result<Value> match_locales(Activation& activation, Value, std::span<const Value> args) {
    const std::vector<std::string> want = names_of(string_tools_arg(args, 0));
    const std::vector<std::string> have = names_of(string_tools_arg(args, 1));
    std::vector<Value> order;
    for (size_t i : icu::preferred_locales(want, have))
        order.push_back(Value::integer(static_cast<int32_t>(i)));
    return Value::object(array_from_storage(activation, ArrayStorage::from_args(order)));
}

}  // namespace locale_id

}  // namespace vindle::avm2::globals::flash::globalization
