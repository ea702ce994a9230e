// The natives of flash.globalization.NumberFormatter and CurrencyFormatter.
// Both keep their settings in private slots of the ActionScript class: the
// constructor's `init` fills them from the locale, and every format reads
// them again, so a setter takes effect at the next format.

#include <cmath>
#include <string>

#include "core/avm2/avm2.hpp"
#include "core/avm2/globals/flash/globalization/globalization.hpp"
#include "core/avm2/globals/flash/globalization/icu_locale.hpp"
#include "core/avm2/globals/layout.gen.h"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/object/array_object.hpp"
#include "core/avm2/object/array_storage.hpp"

namespace vindle::avm2::globals::flash::globalization {

namespace {

// A missing argument reads as undefined, so the natives below can index past what the caller
// passed; a left-out flag then coerces to false.
Value arg(std::span<const Value> args, size_t i) { return i < args.size() ? args[i] : Value::undefined(); }

Value utf8_value(Activation& activation, std::string_view s) {
    return Value::string(common::AvmString::new_utf8(activation.gc(), s));
}

// A String argument or slot; null reads as "null".
wstr::WStr text_of(const Value& v) { return v.is_string() ? v.as_string().as_wstr() : wstr::WStr("null"); }
// A String slot that a format reads; null reads as nothing.
wstr::WStr slot_text(const Value& v) { return v.is_string() ? v.as_string().as_wstr() : wstr::WStr(); }

// The ICU id that `init_from_locale` stored, as UTF-8 for the `icu::` calls. A slot that holds no
// string gives an empty id instead of the text "null" that `text_of` would give.
std::string icu_locale_of(Object self, uint32_t index) {
    const Value& v = self.get_slot(index);
    return v.is_string() ? v.as_string().to_utf8() : std::string();
}

int32_t int_slot(Object self, uint32_t index) {
    const double d = self.get_slot(index).as_f64();
    return std::isfinite(d) ? static_cast<int32_t>(std::clamp(d, -2147483648.0, 2147483647.0)) : 0;
}

// The slots both formatters share.
struct Layout {
    // Slot indices, not values. The two classes have their own generated layouts, so the shared
    // helpers take a `Layout` and read or write through it instead of naming a class's slots.
    uint32_t _requested_locale_id_name, _icu_locale, _actual_locale_id_name, _last_operation_status,
        _decimal_separator, _grouping_separator, _negative_symbol, _grouping_pattern, _digits_type,
        _fractional_digits, _leading_zero, _trailing_zeros, _use_grouping;
};
// Builds a `Layout` from a class's generated layout namespace. The initialisers are matched to the
// fields by position and all are uint32_t, so the order here must be the order of the declaration
// above; a swapped pair would still compile and send reads and writes to the wrong slot.
#define VINDLE_FORMATTER_LAYOUT(ns)                                                                         \
    Layout {                                                                                                \
        ns::_requested_locale_id_name.index(), ns::_icu_locale.index(), ns::_actual_locale_id_name.index(), \
            ns::_last_operation_status.index(), ns::_decimal_separator.index(),                             \
            ns::_grouping_separator.index(), ns::_negative_symbol.index(), ns::_grouping_pattern.index(),   \
            ns::_digits_type.index(), ns::_fractional_digits.index(), ns::_leading_zero.index(),            \
            ns::_trailing_zeros.index(), ns::_use_grouping.index()                                          \
    }

// A snapshot of the shared slots for one call into `icu::`. `slots` holds only views of the four
// texts, taken from the scratch members beside it, so the object must stay alive, in place, until
// that call has returned. It leaves `negative_number_format` at its default of 1, since `Layout`
// has no slot for it; `format_as` fills it in itself.
struct SlotTexts {
    Utf16Scratch decimal, grouping, negative, pattern;
    icu::NumberSlots slots;
    SlotTexts(const Layout& L, Object self)
        : decimal(slot_text(self.get_slot(L._decimal_separator))),
          grouping(slot_text(self.get_slot(L._grouping_separator))),
          negative(slot_text(self.get_slot(L._negative_symbol))),
          pattern(slot_text(self.get_slot(L._grouping_pattern))) {
        // The scratch members are already built by the initialiser list when these views are
        // taken.
        slots.decimal_separator = decimal.view();
        slots.grouping_separator = grouping.view();
        slots.negative_symbol = negative.view();
        slots.grouping_pattern = pattern.view();
        // The code point of the digit zero, which picks the digit set: 48 is "0", 1632 (U+0660)
        // the Arabic-Indic zero.
        slots.digits_type = static_cast<uint32_t>(int_slot(self, L._digits_type));
        slots.fractional_digits = int_slot(self, L._fractional_digits);
        slots.leading_zero = self.get_slot(L._leading_zero).coerce_to_boolean();
        slots.trailing_zeros = self.get_slot(L._trailing_zeros).coerce_to_boolean();
        slots.use_grouping = self.get_slot(L._use_grouping).coerce_to_boolean();
    }
};

// Stores the status as its text. Writing a slot can fail, so callers have to pass the error on.
Result<void> set_status(const Layout& L, Activation& activation, Object self, icu::Status s) {
    return self.set_slot(L._last_operation_status, utf8_value(activation, icu::status_name(s)), activation);
}

// Fills the slots of a new formatter from its requested locale.
Result<void> init_from_locale(const Layout& L, Activation& activation, Object self, bool currency) {
    // The requested name must already be in its slot when this runs. A null there is looked up as
    // the text "null".
    const std::string requested(text_of(self.get_slot(L._requested_locale_id_name)).to_utf8());
    const icu::NumberLocale nl = icu::number_locale(requested, currency);
    const icu::NumberDefaults& d = nl.defaults;
    auto put = [&](uint32_t index, Value v) { return self.set_slot(index, v, activation); };
    // Two names are kept: the ICU id, which later formats and parses hand back to the service, and
    // the tag reported as the actual locale. Each write returns early on an error, leaving the
    // slots after it unset.
    VINDLE_TRY_VOID(put(L._icu_locale, utf8_value(activation, nl.locale.icu_id)));
    VINDLE_TRY_VOID(put(L._actual_locale_id_name, utf8_value(activation, nl.locale.actual_tag)));
    VINDLE_TRY_VOID(set_status(L, activation, self, nl.locale.status));
    VINDLE_TRY_VOID(put(L._decimal_separator, string_value(activation, d.decimal_separator)));
    VINDLE_TRY_VOID(put(L._grouping_separator, string_value(activation, d.grouping_separator)));
    VINDLE_TRY_VOID(put(L._negative_symbol, string_value(activation, d.negative_symbol)));
    VINDLE_TRY_VOID(put(L._grouping_pattern, string_value(activation, d.grouping_pattern)));
    VINDLE_TRY_VOID(put(L._digits_type, Value::from_u32(d.digits_type)));
    VINDLE_TRY_VOID(put(L._fractional_digits, Value::integer(d.fractional_digits)));
    VINDLE_TRY_VOID(put(L._leading_zero, Value::boolean(d.leading_zero)));
    VINDLE_TRY_VOID(put(L._trailing_zeros, Value::boolean(d.trailing_zeros)));
    return put(L._use_grouping, Value::boolean(d.use_grouping));
}

// [value, start, end] of the first number in the text, or null.
Result<std::optional<icu::NumberParse>> first_number(const Layout& L, Activation& activation, Object self,
                                                     const Value& text_arg) {
    // Both objects own or hold the text behind the views passed to `icu::parse_number`, so they
    // are named locals that outlast the call.
    const SlotTexts st(L, self);
    const Utf16Scratch text(text_of(text_arg));
    std::optional<icu::NumberParse> p =
        icu::parse_number(icu_locale_of(self, L._icu_locale), st.slots, text.view());
    // Finding no number is not an error of the Result: the status slot gets ParseError and the
    // optional comes back empty. The Result carries an error only when the status cannot be
    // written.
    VINDLE_TRY_VOID(set_status(L, activation, self, p ? icu::Status::NoError : icu::Status::ParseError));
    return p;
}

// True for an empty text too, which `parse_number` relies on when the number touches either end.
// Besides ASCII white space it accepts the no-break space (0xA0) and the narrow no-break space
// (0x202F).
bool blank(std::u16string_view s) {
    for (char16_t c : s)
        if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r' && c != 0xA0 && c != 0x202F) return false;
    return true;
}

// Strips what `blank` accepts from both ends, one unit at a time. The emptiness test has to come
// first in each loop: `blank` is true for an empty text, and `size() - 1` would wrap around. The
// result is a view into the argument's text, so that text must outlive it.
std::u16string_view trimmed(std::u16string_view s) {
    while (!s.empty() && blank(s.substr(0, 1))) s.remove_prefix(1);
    while (!s.empty() && blank(s.substr(s.size() - 1))) s.remove_suffix(1);
    return s;
}

}  // namespace

namespace number_formatter {

namespace L = layout::flash::globalization::number_formatter;
// The number formatter's own indices, passed to each shared helper.
const Layout LS = VINDLE_FORMATTER_LAYOUT(L);

// Runs the shared setup first, then looks the locale up again by the ICU id which that setup has
// just stored, to get the negative format that only this class keeps. The status of the second
// lookup is dropped, so the slot still tells how the requested name was served.
Result<Value> init(Activation& activation, Value receiver, std::span<const Value>) {
    const Object self = receiver.as_object();
    VINDLE_TRY_VOID(init_from_locale(LS, activation, self, false));
    const icu::NumberLocale nl = icu::number_locale(icu_locale_of(self, L::_icu_locale.index()), false);
    VINDLE_TRY_VOID(self.set_slot(L::_negative_number_format.index(),
                                  Value::from_u32(static_cast<uint32_t>(nl.defaults.negative_number_format)),
                                  activation));
    return Value::undefined();
}

Result<Value> format_as(Activation& activation, Value receiver, std::span<const Value> args) {
    const Object self = receiver.as_object();
    SlotTexts st(LS, self);
    // Not among the shared slots, so it is set here before the formatter sees them.
    st.slots.negative_number_format = int_slot(self, L::_negative_number_format.index());
    const bool integer = arg(args, 1).coerce_to_boolean();
    const std::optional<std::u16string> out = icu::format_number(icu_locale_of(self, L::_icu_locale.index()),
                                                                 st.slots, arg(args, 0).as_f64(), integer);
    // A failed format is reported through the status slot and an empty string, not as a thrown
    // error.
    VINDLE_TRY_VOID(
        set_status(LS, activation, self, out ? icu::Status::NoError : icu::Status::PlatformApiFailed));
    if (!out) return Value::string(common::AvmString::new_utf8(activation.gc(), ""));
    return string_value(activation, *out);
}

// Gives [value, start, end], with the positions in UTF-16 units and `end` just past the number.
// Text around the number is allowed: "abc 12 x" gives [12, 4, 6].
Result<Value> parse_text(Activation& activation, Value receiver, std::span<const Value> args) {
    const std::optional<icu::NumberParse> p =
        VINDLE_TRY(first_number(LS, activation, receiver.as_object(), arg(args, 0)));
    if (!p) return Value::null();
    const std::vector<Value> parts = {Value::number(p->value), Value::integer(p->start),
                                      Value::integer(p->end)};
    return Value::object(array_from_storage(activation, ArrayStorage::from_args(parts)));
}

// Stricter than `parse_text`: only blanks may stand around the number. " 12 " has start 1 and end
// 3 with a blank on each side, so it gives 12; "12 kg" leaves " kg" after end 2, so it gives NaN.
Result<Value> parse_number(Activation& activation, Value receiver, std::span<const Value> args) {
    const Object self = receiver.as_object();
    const std::optional<icu::NumberParse> p = VINDLE_TRY(first_number(LS, activation, self, arg(args, 0)));
    if (!p) return Value::number(std::nan(""));
    // Converted again because the scratch in `first_number` is gone. It goes through the same
    // `text_of`, so start and end index the same units.
    const Utf16Scratch text(text_of(arg(args, 0)));
    const std::u16string_view t = text.view();
    if (!blank(t.substr(0, static_cast<size_t>(p->start))) || !blank(t.substr(static_cast<size_t>(p->end)))) {
        // Replaces the NoError that `first_number` wrote when it found the number.
        VINDLE_TRY_VOID(set_status(LS, activation, self, icu::Status::ParseError));
        return Value::number(std::nan(""));
    }
    return Value::number(p->value);
}

// Depends on neither the receiver nor the locale in use, and leaves the last status as it was.
Result<Value> get_available_locale_id_names(Activation& activation, Value, std::span<const Value>) {
    return string_vector(activation, icu::available_locales());
}

}  // namespace number_formatter

namespace currency_formatter {

namespace L = layout::flash::globalization::currency_formatter;
// Indices from the currency formatter's layout; the number formatter's `LS` must not be used on
// these objects.
const Layout LS = VINDLE_FORMATTER_LAYOUT(L);

Result<Value> init(Activation& activation, Value receiver, std::span<const Value>) {
    const Object self = receiver.as_object();
    VINDLE_TRY_VOID(init_from_locale(LS, activation, self, true));
    // Looked up by the id that the shared setup stored, again with `currency` true so that the
    // currency fields are filled.
    const icu::NumberLocale nl = icu::number_locale(icu_locale_of(self, L::_icu_locale.index()), true);
    const icu::NumberDefaults& d = nl.defaults;
    auto put = [&](uint32_t index, Value v) { return self.set_slot(index, v, activation); };
    const Value pos = Value::from_u32(static_cast<uint32_t>(d.positive_currency_format));
    const Value neg = Value::from_u32(static_cast<uint32_t>(d.negative_currency_format));
    VINDLE_TRY_VOID(put(L::_currency_iso_code.index(), string_value(activation, d.currency_iso_code)));
    VINDLE_TRY_VOID(put(L::_currency_symbol.index(), string_value(activation, d.currency_symbol)));
    VINDLE_TRY_VOID(put(L::_positive_currency_format.index(), pos));
    VINDLE_TRY_VOID(put(L::_negative_currency_format.index(), neg));
    // The locale's own layouts are kept apart from the two slots above, so `format` can still pass
    // them on after those slots have been changed.
    VINDLE_TRY_VOID(put(L::_locale_positive_currency_format.index(), pos));
    VINDLE_TRY_VOID(put(L::_locale_negative_currency_format.index(), neg));
    return Value::undefined();
}

Result<Value> format(Activation& activation, Value receiver, std::span<const Value> args) {
    const Object self = receiver.as_object();
    const SlotTexts st(LS, self);
    const bool with_symbol = arg(args, 1).coerce_to_boolean();
    // Takes the symbol or the ISO code by the second argument; a null slot gives no currency text.
    // `cs` only views this text and those in `st`, so both must live until `format_currency`
    // returns.
    const Utf16Scratch currency(
        slot_text(self.get_slot(with_symbol ? L::_currency_symbol.index() : L::_currency_iso_code.index())));
    icu::CurrencySlots cs;
    cs.number = st.slots;
    cs.currency = currency.view();
    cs.positive_currency_format = int_slot(self, L::_positive_currency_format.index());
    cs.negative_currency_format = int_slot(self, L::_negative_currency_format.index());
    // Only the two layout fields are filled from slots. The rest keep the struct's initial values
    // and do not describe the locale; the separators and digits in use travel in `cs.number`.
    icu::NumberDefaults locale_layouts;
    locale_layouts.positive_currency_format = int_slot(self, L::_locale_positive_currency_format.index());
    locale_layouts.negative_currency_format = int_slot(self, L::_locale_negative_currency_format.index());
    const std::optional<std::u16string> out = icu::format_currency(
        icu_locale_of(self, L::_icu_locale.index()), locale_layouts, cs, arg(args, 0).as_f64());
    VINDLE_TRY_VOID(
        set_status(LS, activation, self, out ? icu::Status::NoError : icu::Status::PlatformApiFailed));
    if (!out) return Value::string(common::AvmString::new_utf8(activation.gc(), ""));
    return string_value(activation, *out);
}

// Gives [value, currency text], or null when there is no number. With "." as the decimal
// separator, "12.50 €" has its number from 0 to 5, so the result is [12.5, "€"]. A bare number
// still gives an array, with an empty text.
Result<Value> parse_text(Activation& activation, Value receiver, std::span<const Value> args) {
    const Object self = receiver.as_object();
    const std::optional<icu::NumberParse> p = VINDLE_TRY(first_number(LS, activation, self, arg(args, 0)));
    if (!p) return Value::null();
    const Utf16Scratch text(text_of(arg(args, 0)));
    const std::u16string_view t = text.view();
    // The currency is what stands around the amount, a minus sign aside.
    std::u16string around(trimmed(t.substr(0, static_cast<size_t>(p->start))));
    const std::u16string_view after = trimmed(t.substr(static_cast<size_t>(p->end)));
    // The joining space is added only when there is text on both sides: "US 5 $" gives "US $",
    // while "$ 5" gives just "$".
    if (!around.empty() && !after.empty()) around.push_back(u' ');
    around.append(after);
    const std::vector<Value> parts = {Value::number(p->value), string_value(activation, around)};
    return Value::object(array_from_storage(activation, ArrayStorage::from_args(parts)));
}

// The same list as the number formatter's, since the service keeps no separate one for currencies.
Result<Value> get_available_locale_id_names(Activation& activation, Value, std::span<const Value>) {
    return string_vector(activation, icu::available_locales());
}

}  // namespace currency_formatter

}  // namespace vindle::avm2::globals::flash::globalization
