// The natives of flash.globalization.Collator. The requested locale is served
// by an ICU collator set up from the option bits; a name ICU cannot open
// (not a locale tag) leaves the object without one, and it then compares code
// units without regard to case (`collate`).

#include <array>
#include <vector>

#include "base/fatal.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/error.hpp"
#include "core/avm2/globals/flash/globalization/globalization.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/collator_object.hpp"
#include "wstr/ops.hpp"

namespace vindle::avm2::globals::flash::globalization::collator {

namespace o = icu::collator_option;

namespace {

// Every native with a receiver comes through here. A receiver of another type ends in `fatal`,
// with the member's name in the message, and not in a script error; the dereference below relies
// on `fatal` not returning.
CollatorObjectData& self(const Value& receiver, std::string_view member) {
    auto* c = receiver.is_object() ? receiver.as_object().as<CollatorObjectData>() : nullptr;
    if (c == nullptr)
        fatal(std::string("Collator.") + std::string(member) + " on an object that is no Collator");
    return *c;
}

// Lets a missing argument take the same path as an undefined one, so the null checks of the
// callers catch both.
Value arg(std::span<const Value> args, size_t i) { return i < args.size() ? args[i] : Value::undefined(); }

Value text(Activation& activation, std::string_view s) {
    return Value::string(common::AvmString::new_utf8(activation.gc(), s));
}

// Reads the object's own bits and never asks ICU, so the getters also work when no collator could
// be opened.
Result<Value> get_flag(const Value& receiver, uint8_t bit, std::string_view member) {
    return Value::boolean((self(receiver, member).options & bit) != 0);
}

Result<Value> set_flag(const Value& receiver, std::span<const Value> args, uint8_t bit,
                       std::string_view member) {
    CollatorObjectData& c = self(receiver, member);
    // Only the one bit changes: with options 5, clearing bit 4 leaves 1 and setting it again gives
    // 5. The casts are needed because the bit operators widen to int.
    if (arg(args, 0).coerce_to_boolean()) {
        c.options = static_cast<uint8_t>(c.options | bit);
    } else {
        c.options = static_cast<uint8_t>(c.options & ~bit);
    }
    // Set on each call, even when the bit already had the requested value.
    c.option_changed = true;
    if (c.collator) {
        // ICU receives the whole set of bits, not just the changed one. If it refuses them, the
        // object still keeps the new bits and only the status tells of the failure.
        c.status =
            c.collator->set_options(c.options) ? icu::Status::NoError : icu::Status::IllegalArgumentError;
    } else {
        // The bit is stored all the same, and `collate` still takes IGNORE_CASE from it.
        c.status = icu::Status::UnsupportedError;
    }
    return Value::undefined();
}

Result<int> compared(Activation& activation, const Value& receiver, std::span<const Value> args,
                     std::string_view member) {
    CollatorObjectData& c = self(receiver, member);
    const Value a = arg(args, 0), b = arg(args, 1);
    // The first string is checked first, so when both are null the error names `string1`.
    if (a.is_nullish()) return fail(make_error_2007(activation, "string1"));
    if (b.is_nullish()) return fail(make_error_2007(activation, "string2"));
    const wstr::WStr sa = a.as_string().as_wstr(), sb = b.as_string().as_wstr();
    // Neither way of comparing touches the status, so `lastOperationStatus` keeps the outcome of
    // the constructor or of the last option setter.
    if (!c.collator) return collate(c.options, sa, sb);
    return c.collator->compare(sa, sb);
}

}  // namespace

// Compares in three passes: lowercased units, then length, then the case of the original units. Of
// the options only IGNORE_CASE has an effect. The result is -1, 0 or 1: "abc" against "ABD" gives
// -1 because c comes before d, whatever the case.
int collate(uint8_t options, wstr::WStr a, wstr::WStr b) {
    const size_t n = std::min(a.len(), b.len());
    for (size_t i = 0; i < n; ++i) {
        const uint16_t x = wstr::swf_to_lowercase(a.unit(i)), y = wstr::swf_to_lowercase(b.unit(i));
        if (x != y) return x > y ? 1 : -1;
    }
    // The common part is equal, so the shorter string comes first: "ab" before "ABC".
    if (a.len() != b.len()) return a.len() < b.len() ? -1 : 1;
    if ((options & o::IGNORE_CASE) != 0) return 0;
    // Here the lengths are equal, so n covers both strings, and the units can differ only in case.
    // The first differing unit decides.
    for (size_t i = 0; i < n; ++i) {
        const uint16_t x = a.unit(i), y = b.unit(i);
        if (x == y) continue;
        const bool x_lower = wstr::swf_to_lowercase(x) == x, y_lower = wstr::swf_to_lowercase(y) == y;
        // Lowercase comes before uppercase, against the order of the code units: "a" against "A"
        // gives -1, and so does "aB" against "Ab".
        if (x_lower && !y_lower) return -1;
        if (y_lower && !x_lower) return 1;
        // Two lowercase units would have been equal already, so only two different units that
        // share a lowercase form and are both not lowercase get here.
        return x > y ? 1 : -1;
    }
    return 0;
}

// Makes the bare object; the locale name and the collator are filled in by `ctor`, and until then
// the other members see an object without a collator.
Result<Object> collator_allocator(Activation& activation, ClassObject class_object) {
    auto parts = script_object::instance_parts(class_object);
    return Object(activation.gc().alloc<CollatorObjectData>(parts.cls, parts.proto, parts.vtable));
}

Result<Value> ctor(Activation& activation, Value receiver, std::span<const Value> args) {
    CollatorObjectData& c = self(receiver, "ctor");
    const Value locale = arg(args, 0), mode = arg(args, 1);
    // All arguments are checked before the object is changed, so a constructor that fails leaves
    // it as it was allocated.
    if (locale.is_nullish()) return fail(make_error_2007(activation, "requestedLocaleIDName"));
    if (mode.is_nullish()) return fail(make_error_2007(activation, "initialMode"));
    const wstr::WStr m = mode.as_string().as_wstr();
    const bool matching = m == wstr::WStr("matching");
    // Only the exact words "matching" and "sorting" pass.
    if (!matching && m != wstr::WStr("sorting")) return fail(make_error_1508(activation, "initialMode"));
    // Stored before ICU is tried, so `requestedLocaleIDName` gives the script's own text even when
    // ICU cannot open it.
    c.set_requested_locale(activation.gc(), locale.as_string());
    // Matching turns on the five ignore options but not numeric comparison; sorting leaves the
    // options as allocated.
    if (matching)
        c.options = o::IGNORE_CASE | o::IGNORE_CHARACTER_WIDTH | o::IGNORE_DIACRITICS | o::IGNORE_KANA_TYPE |
                    o::IGNORE_SYMBOLS;
    c.collator = icu::Collator::open(locale.as_string().to_utf8());
    if (c.collator) {
        // Starts with how well ICU matched the locale; a refusal of the options on the next line
        // overrides that.
        c.status = c.collator->locale().status;
        if (!c.collator->set_options(c.options)) c.status = icu::Status::IllegalArgumentError;
    } else {
        // Goes with the "en-US" that `get_actual_locale_id_name` reports for an object without a
        // collator. A later option setter replaces this warning with UnsupportedError.
        c.status = icu::Status::UsingDefaultWarning;
    }
    return Value::undefined();
}

// Uses no receiver, so the list does not depend on any one collator and no status is changed.
Result<Value> get_available_locale_id_names(Activation& activation, Value, std::span<const Value>) {
    std::vector<std::string> names = icu::available_locales();
    return string_vector(activation, names);
}

Result<Value> get_actual_locale_id_name(Activation& activation, Value receiver, std::span<const Value>) {
    const CollatorObjectData& c = self(receiver, "actualLocaleIDName");
    return text(activation, c.collator ? std::string_view(c.collator->locale().actual_tag) : "en-US");
}

Result<Value> get_requested_locale_id_name(Activation& activation, Value receiver, std::span<const Value>) {
    const CollatorObjectData& c = self(receiver, "requestedLocaleIDName");
    // The name is missing only until `ctor` has stored it; a script then reads an empty string and
    // not null.
    if (!c.requested_locale()) return Value::string(common::AvmString::new_utf8(activation.gc(), ""));
    return Value::string(c.requested_locale());
}

Result<Value> get_last_operation_status(Activation& activation, Value receiver, std::span<const Value>) {
    return text(activation, icu::status_name(self(receiver, "lastOperationStatus").status));
}

// The option accessors differ only in the bit and in the name, which is used just for the message
// of `fatal`. Getter and setter of a pair have to name the same bit, or a script would not read
// back what it set.
Result<Value> get_ignore_case(Activation&, Value r, std::span<const Value>) {
    return get_flag(r, o::IGNORE_CASE, "ignoreCase");
}
Result<Value> set_ignore_case(Activation&, Value r, std::span<const Value> args) {
    return set_flag(r, args, o::IGNORE_CASE, "ignoreCase");
}
Result<Value> get_ignore_character_width(Activation&, Value r, std::span<const Value>) {
    return get_flag(r, o::IGNORE_CHARACTER_WIDTH, "ignoreCharacterWidth");
}
Result<Value> set_ignore_character_width(Activation&, Value r, std::span<const Value> args) {
    return set_flag(r, args, o::IGNORE_CHARACTER_WIDTH, "ignoreCharacterWidth");
}
Result<Value> get_ignore_diacritics(Activation&, Value r, std::span<const Value>) {
    return get_flag(r, o::IGNORE_DIACRITICS, "ignoreDiacritics");
}
Result<Value> set_ignore_diacritics(Activation&, Value r, std::span<const Value> args) {
    return set_flag(r, args, o::IGNORE_DIACRITICS, "ignoreDiacritics");
}
Result<Value> get_ignore_kana_type(Activation&, Value r, std::span<const Value>) {
    return get_flag(r, o::IGNORE_KANA_TYPE, "ignoreKanaType");
}
Result<Value> set_ignore_kana_type(Activation&, Value r, std::span<const Value> args) {
    return set_flag(r, args, o::IGNORE_KANA_TYPE, "ignoreKanaType");
}
Result<Value> get_ignore_symbols(Activation&, Value r, std::span<const Value>) {
    return get_flag(r, o::IGNORE_SYMBOLS, "ignoreSymbols");
}
Result<Value> set_ignore_symbols(Activation&, Value r, std::span<const Value> args) {
    return set_flag(r, args, o::IGNORE_SYMBOLS, "ignoreSymbols");
}
Result<Value> get_numeric_comparison(Activation&, Value r, std::span<const Value>) {
    return get_flag(r, o::NUMERIC_COMPARISON, "numericComparison");
}
// The one option that neither constructor mode turns on, so a script has to set it itself.
// `collate` ignores it, so it matters only while an ICU collator is open.
Result<Value> set_numeric_comparison(Activation&, Value r, std::span<const Value> args) {
    return set_flag(r, args, o::NUMERIC_COMPARISON, "numericComparison");
}

Result<Value> compare(Activation& activation, Value receiver, std::span<const Value> args) {
    return Value::integer(VINDLE_TRY(compared(activation, receiver, args, "compare")));
}

// Equality follows the options, because it is the same comparison tested for 0: with IGNORE_CASE
// set and no ICU collator, "a" equals "A"; without that option it does not.
Result<Value> equals(Activation& activation, Value receiver, std::span<const Value> args) {
    return Value::boolean(VINDLE_TRY(compared(activation, receiver, args, "equals")) == 0);
}

}  // namespace vindle::avm2::globals::flash::globalization::collator
