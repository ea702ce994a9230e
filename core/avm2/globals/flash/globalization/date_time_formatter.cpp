// The natives of flash.globalization.DateTimeFormatter. The formatter's
// locale, styles and pattern sit in private slots of its ActionScript class;
// formats run the pattern through ICU in the host's time zone (the zone the
// TZ variable names) or in UTC.

#include <cmath>
#include <string>

#include "core/avm2/avm2.hpp"
#include "core/avm2/globals/flash/globalization/globalization.hpp"
#include "core/avm2/globals/flash/globalization/icu_locale.hpp"
#include "core/avm2/globals/layout.gen.h"
#include "core/avm2/globals/natives.gen.h"

namespace vindle::avm2::globals::flash::globalization::date_time_formatter {

namespace L = layout::flash::globalization::date_time_formatter;

namespace {

// Trailing arguments that script left out read as undefined, so the natives can index their
// arguments without checking the count first.
Value arg(std::span<const Value> args, size_t i) { return i < args.size() ? args[i] : Value::undefined(); }

Value utf8_value(Activation& activation, std::string_view s) {
    return Value::string(common::AvmString::new_utf8(activation.gc(), s));
}

// Gives a UTF-8 copy, the form in which locale ids go to ICU. A slot that holds no string, such as
// one not yet filled, reads as empty text.
std::string string_slot(Object self, uint32_t index) {
    const Value& v = self.get_slot(index);
    return v.is_string() ? v.as_string().to_utf8() : std::string();
}

// none, short, medium, long as 0 to 3; -1 for any other name.
int style_of(const Value& v) {
    // A missing argument arrives as undefined and so gets -1, which style_pattern turns into an
    // illegal argument status.
    if (!v.is_string()) return -1;
    const wstr::WStr s = v.as_string().as_wstr();
    if (s == wstr::WStr("none")) return 0;
    if (s == wstr::WStr("short")) return 1;
    if (s == wstr::WStr("medium")) return 2;
    if (s == wstr::WStr("long")) return 3;
    return -1;
}

// The status is kept as its name, so script reads "noError" and the like. Writing a slot can fail,
// and the callers pass that error on.
Result<void> set_status(Activation& activation, Object self, icu::Status s) {
    return self.set_slot(L::_last_operation_status.index(), utf8_value(activation, icu::status_name(s)),
                         activation);
}

}  // namespace

// Has to run before the other natives that use the locale: it resolves the requested name and
// fills the _icu_locale slot that patterns, formats, names and the first weekday are looked up
// with. The status says whether another locale had to stand in.
Result<Value> init(Activation& activation, Value receiver, std::span<const Value>) {
    const Object self = receiver.as_object();
    const icu::ResolvedLocale r = icu::date_locale(string_slot(self, L::_requested_locale_id_name.index()));
    VINDLE_TRY_VOID(self.set_slot(L::_icu_locale.index(), utf8_value(activation, r.icu_id), activation));
    VINDLE_TRY_VOID(
        self.set_slot(L::_actual_locale_id_name.index(), utf8_value(activation, r.actual_tag), activation));
    VINDLE_TRY_VOID(set_status(activation, self, r.status));
    return Value::undefined();
}

// Takes the date style, then the time style, and returns the pattern without storing it. One bad
// name refuses the pair: "short" with "full" gives 1 and -1, so the status is set and null comes
// back.
Result<Value> style_pattern(Activation& activation, Value receiver, std::span<const Value> args) {
    const Object self = receiver.as_object();
    const int date = style_of(arg(args, 0)), time = style_of(arg(args, 1));
    if (date < 0 || time < 0) {
        VINDLE_TRY_VOID(set_status(activation, self, icu::Status::IllegalArgumentError));
        return Value::null();
    }
    const std::optional<std::u16string> p =
        icu::date_pattern(string_slot(self, L::_icu_locale.index()), date, time);
    VINDLE_TRY_VOID(set_status(activation, self, p ? icu::Status::NoError : icu::Status::PlatformApiFailed));
    if (!p) return Value::null();
    return string_value(activation, *p);
}

// The first argument is the time in milliseconds since the start of 1970 UTC, the second whether
// to write it in UTC.
Result<Value> format_time(Activation& activation, Value receiver, std::span<const Value> args) {
    const Object self = receiver.as_object();
    // An invalid date has no text (ICU would write a made-up one).
    if (!std::isfinite(arg(args, 0).as_f64())) {
        VINDLE_TRY_VOID(set_status(activation, self, icu::Status::IllegalArgumentError));
        return Value::string(common::AvmString::new_utf8(activation.gc(), ""));
    }
    const Value& pattern_value = self.get_slot(L::_pattern.index());
    // The scratch holds the units that pattern.view() points to, so it has to live until
    // format_date returns.
    const Utf16Scratch pattern(pattern_value.is_string() ? pattern_value.as_string().as_wstr()
                                                         : wstr::WStr());
    const std::optional<std::u16string> out =
        icu::format_date(string_slot(self, L::_icu_locale.index()), pattern.view(), arg(args, 0).as_f64(),
                         arg(args, 1).coerce_to_boolean());
    VINDLE_TRY_VOID(
        set_status(activation, self, out ? icu::Status::NoError : icu::Status::IllegalArgumentError));
    if (!out) return Value::string(common::AvmString::new_utf8(activation.gc(), ""));
    return string_value(activation, *out);
}

Result<Value> names(Activation& activation, Value receiver, std::span<const Value> args) {
    const Object self = receiver.as_object();
    const bool months = arg(args, 0).coerce_to_boolean();
    const Value style = arg(args, 1), context = arg(args, 2);
    // Width 0, the full names, also serves a style that is no string or has another name; 1 and 2
    // pick the later columns of the tables in date_names.
    int width = 0;
    if (style.is_string()) {
        const wstr::WStr s = style.as_string().as_wstr();
        if (s == wstr::WStr("longAbbreviation"))
            width = 1;
        else if (s == wstr::WStr("shortAbbreviation"))
            width = 2;
    }
    // Standalone names are the default: "format" alone asks for the form used inside a date. Some
    // languages inflect month names there, so the two lists can differ.
    const bool standalone = !(context.is_string() && context.as_string().as_wstr() == wstr::WStr("format"));
    VINDLE_TRY_VOID(set_status(activation, self, icu::Status::NoError));
    return string_vector(
        activation, icu::date_names(string_slot(self, L::_icu_locale.index()), months, width, standalone));
}

// Counts from 0 for Sunday, as icu::first_weekday does.
Result<Value> get_first_weekday(Activation&, Value receiver, std::span<const Value>) {
    return Value::integer(icu::first_weekday(string_slot(receiver.as_object(), L::_icu_locale.index())));
}

// The receiver goes unused, since the list does not depend on a formatter's locale.
Result<Value> get_available_locale_id_names(Activation& activation, Value, std::span<const Value>) {
    return string_vector(activation, icu::available_locales());
}

}  // namespace vindle::avm2::globals::flash::globalization::date_time_formatter
