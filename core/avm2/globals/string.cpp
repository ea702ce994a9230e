// String's natives. Strings are primitives; positions count code units. The
// pattern methods search with a RegExp through the adapter, or for the text
// of any other pattern.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "core/avm2/avm2.hpp"
#include "core/avm2/error.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/method.hpp"
#include "core/avm2/object/array_object.hpp"
#include "core/avm2/object/array_storage.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/function_object.hpp"
#include "core/avm2/object/growth.hpp"
#include "core/avm2/object/regexp_object.hpp"
#include "core/avm2/property_access.hpp"
#include "core/avm2/script.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/avm2/value_seams.hpp"
#include "wstr/ops.hpp"

namespace vindle::avm2::globals::string {

using common::AvmString;

namespace {

// Implements the script-visible String methods over immutable strings of 16-bit or narrow 8-bit
// units. Most methods take the receiver's text through `receiver_text`, turn their position
// arguments into clamped offsets, and cut the result with `piece`. The position helpers differ on
// purpose in how they treat negative numbers, so they are not interchangeable. `match_internal`,
// `search`, `replace` and `split` accept a RegExp object and run it through `search_once` or
// `RegExp::split`, which work on the object's shared state. `index_of` and `substr` answer their
// usual calls directly and hand the others to a general version that must give the same answers.
Value arg(std::span<const Value> args, size_t i) { return i < args.size() ? args[i] : Value::undefined(); }
// The fallback stands in for a missing argument alone; one that is present but undefined is read
// with `as_f64`.
double num(std::span<const Value> args, size_t i, double otherwise) {
    return i < args.size() ? args[i].as_f64() : otherwise;
}

AvmString empty(Activation& activation) { return activation.strings().common().str_empty; }

// The receiver's text: a string (the usual receiver) as it is, any other
// value converted.
[[gnu::always_inline]] inline Result<AvmString> receiver_text(Activation& activation, const Value& receiver) {
    if (receiver.is_string()) return receiver.as_string();
    return receiver.coerce_to_string<Error>(activation);
}

Result<Value> string_of(Activation& activation, wstr::WString&& text) {
    return Value::string(AvmString::make(activation.gc(), std::move(text)));
}

// A position of slice and substr: at most -1 counts from the end.
size_t slice_position(double d, size_t len) {
    const double l = static_cast<double>(len);
    // The limit is -1, not 0, because -0.5 truncates to position 0 and is not counted from the
    // end. With length 5, -2 gives 3 and -9 gives 0.
    if (d <= -1) {
        if (std::isinf(d)) return 0;
        double v = l + std::trunc(d);
        return v < 0 ? 0 : static_cast<size_t>(v);
    }
    // NaN fails every comparison, so it is caught before the value could reach the cast to an
    // integer. The next line does the same for infinity and other values past the end.
    if (std::isnan(d)) return 0;
    if (d >= l) return len;
    double t = std::trunc(d);
    return t <= 0 ? 0 : static_cast<size_t>(t);
}

// A position of substring: negative and NaN are 0.
size_t substring_position(double d, size_t len) {
    // Negative positions do not count from the end here, unlike in `slice_position`: -2 is simply
    // 0.
    if (std::isnan(d) || d < 0) return 0;
    if (d >= static_cast<double>(len)) return len;
    return static_cast<size_t>(std::trunc(d));
}

// An index of charAt and charCodeAt, none when out of range.
std::optional<size_t> char_index(double d, size_t len) {
    if (std::isnan(d)) d = 0;
    // Tested before truncation, so -0.5 is out of range although it would truncate to 0. 1.9 is
    // index 1.
    if (d < 0 || d >= static_cast<double>(len)) return std::nullopt;
    return static_cast<size_t>(std::trunc(d));
}

// An index above INT32_MAX does not fit an Integer and is returned as a Number instead.
Value index_value(size_t i) {
    return i <= static_cast<size_t>(INT32_MAX) ? Value::integer(static_cast<int32_t>(i))
                                               : Value::number(static_cast<double>(i));
}

// The pattern as a RegExp: itself when it is one, else a new RegExp of its text.
Result<Object> regexp_of(Activation& activation, const Value& pattern) {
    // The text of any other pattern becomes the source of a new RegExp, so its special characters
    // keep their RegExp meaning: "a.c" also finds "abc". No flags are passed along.
    if (pattern.is_object() && pattern.as_object().as<RegExpObjectData>()) return pattern.as_object();
    AvmString text = VINDLE_TRY(pattern.coerce_to_string<Error>(activation));
    ClassObject co = activation.avm2().classes().reg_exp;
    Value ctor_args[] = {Value::string(text)};
    Value made = VINDLE_TRY(co.construct_with_args(activation, ctor_args));
    if (!made.is_object() || !made.as_object().as<RegExpObjectData>())
        fatal("RegExp constructs RegExp objects");
    return made.as_object();
}

// The object must already be known to be a RegExp, since the pointer is dereferenced unchecked.
// Callers get it from `regexp_of` or test its type first.
RegExpObjectData& regexp_data(Object o) { return *o.as<RegExpObjectData>(); }

// One search of the RegExp, borrowed for the search only.
Result<std::optional<Utf16Match>> search_once(Activation& activation, Object re, AvmString subject,
                                              size_t start) {
    // The borrow ends on return, and the match comes back as offsets. That lets `replace` call
    // script functions between searches, even ones that use the same RegExp.
    auto r = regexp_data(re).regexp_mut(activation.gc());
    return RegExp::find_utf16_match(activation, *r, subject, start);
}

AvmString piece(Activation& activation, AvmString s, size_t start, size_t end) {
    return activation.strings().substring(s, start, end);
}

Result<Value> array_of(Activation& activation, const std::vector<AvmString>& pieces) {
    return Value::object(array_from_storage(activation, ArrayStorage::from_iter(pieces)));
}

// Result text can outgrow what a string may hold; the failed push then becomes a script error
// instead of a cut-off result.
Result<void> push_checked(Activation& activation, wstr::WString& out, wstr::WStr s) {
    if (!out.try_push_str(s)) return fail(make_out_of_memory_error(activation));
    return {};
}

// What a template inserts for one match.
Result<void> expand_template(Activation& activation, wstr::WString& out, wstr::WStr templ, AvmString subject,
                             const Utf16Match& m) {
    // The offsets in `m` count units of `subject`, so pieces of the match are slices of it and
    // need no copy before they are appended.
    wstr::WStr s = subject.as_wstr();
    const size_t n = m.groups.size();
    auto group = [&](size_t g) -> wstr::WStr {
        // Groups are numbered from 1 in a template and from 0 in the vector, so g must lie between
        // 1 and n; the callers below check that. A group that took no part inserts nothing.
        const auto& r = m.groups[g - 1];
        return r ? s.slice(r->start, r->end) : wstr::WStr();
    };
    // Gives none past the end of the template, so the callers can look ahead without a bounds
    // check of their own.
    auto digit = [&](size_t i) -> std::optional<size_t> {
        if (i >= templ.len()) return std::nullopt;
        uint16_t u = templ.unit(i);
        if (u < '0' || u > '9') return std::nullopt;
        return static_cast<size_t>(u - '0');
    };
    size_t i = 0;
    size_t copied = 0;  // start of the run of plain text not yet copied
    while (i < templ.len()) {
        if (templ.unit(i) != '$') {
            ++i;
            continue;
        }
        VINDLE_TRY_VOID(push_checked(activation, out, templ.slice(copied, i)));
        const size_t at = i;
        ++i;
        // A '$' at the very end has nothing to select and stands for itself.
        if (i >= templ.len()) {
            VINDLE_TRY_VOID(push_checked(activation, out, wstr::WStr("$")));
            copied = i;
            break;
        }
        uint16_t c = templ.unit(i);
        wstr::WStr insert;
        bool literal = false;
        if (c == '$') {
            insert = wstr::WStr("$");
            ++i;
        } else if (c == '&') {
            insert = s.slice(m.range.start, m.range.end);
            ++i;
        } else if (c == '`') {
            insert = s.slice(0, m.range.start);
            ++i;
        } else if (c == '\'') {
            insert = s.slice(m.range.end, s.len());
            ++i;
        } else if (c >= '1' && c <= '9' && static_cast<size_t>(c - '0') <= n) {
            // A second digit is used if the two-digit group exists. With 12 groups "$12" inserts
            // group 12; with 3 groups it inserts group 1, and the "2" follows as plain text. When
            // even the first digit exceeds the group count, as "$5" does with 3 groups, the last
            // branch copies both characters.
            size_t d = c - '0';
            ++i;
            if (auto e = digit(i); e && 10 * d + *e <= n) {
                d = 10 * d + *e;
                ++i;
            }
            insert = group(d);
        } else if (c == '0') {
            // "$01" means group 1 and uses up both digits. "$0", "$00" and "$07" with fewer than 7
            // groups stay literal: "$0" is copied, and whatever follows is read as plain text.
            if (auto e = digit(i + 1); e && *e >= 1 && *e <= n) {
                insert = group(*e);
                i += 2;
            } else {
                literal = true;
                ++i;
            }
        } else {
            // '$' and the character are copied as they stand.
            literal = true;
            ++i;
        }
        if (literal) {
            VINDLE_TRY_VOID(push_checked(activation, out, templ.slice(at, i)));
        } else {
            VINDLE_TRY_VOID(push_checked(activation, out, insert));
        }
        // The next plain run starts after the whole sequence, so no part of it is copied a second
        // time.
        copied = i;
    }
    if (copied < templ.len())
        VINDLE_TRY_VOID(push_checked(activation, out, templ.slice(copied, templ.len())));
    return {};
}

// The receiver a replacement function runs with when it has none bound: the
// global object it was made under.
Value function_global(const Value& f) {
    // Expects an object, as `is_function` has established at the call sites. Entry 0 is the
    // outermost scope; a function with an empty scope chain runs with null.
    auto* fd = f.as_object().as<FunctionObjectData>();
    if (fd && fd->scope().len() > 0) return fd->scope().at(0).value;
    return Value::null();
}

bool is_function(const Value& v) { return v.is_object() && v.as_object().as<FunctionObjectData>(); }

// The text of a match: the receiver's units it covers.
AvmString match_text(Activation& activation, AvmString s, Utf16Range r) {
    return piece(activation, s, r.start, r.end);
}

}  // namespace

Result<Value> string_constructor(Activation& activation, Value, std::span<const Value> args) {
    // No argument gives the empty string, while an explicit undefined goes through the string
    // conversion.
    if (args.empty()) return Value::string(empty(activation));
    if (args[0].is_string()) return args[0];
    return Value::string(VINDLE_TRY(args[0].coerce_to_string<Error>(activation)));
}

Result<Value> call_handler(Activation& activation, Value receiver, std::span<const Value> args) {
    return string_constructor(activation, receiver, args);
}

Result<Value> from_char_code(Activation& activation, Value, std::span<const Value> args) {
    wstr::WString out;
    for (const Value& v : args) {
        uint32_t code = VINDLE_TRY(v.coerce_to_u32<Error>(activation));
        // One unit per argument, with the higher bits dropped: 65601 (0x10041) gives 0x41, "A". A
        // code point above 0xFFFF is not split into a surrogate pair.
        if (!out.try_push(static_cast<uint16_t>(code & 0xFFFF)))
            return fail(make_out_of_memory_error(activation));
    }
    return string_of(activation, std::move(out));
}

Result<Value> get_length(Activation&, Value receiver, std::span<const Value>) {
    if (!receiver.is_string()) return Value::undefined();
    return Value::integer(static_cast<int32_t>(receiver.as_string().len()));
}

Result<Value> char_at(Activation& activation, Value receiver, std::span<const Value> args) {
    if (!receiver.is_string()) return Value::undefined();
    AvmString s = receiver.as_string();
    auto i = char_index(num(args, 0, 0), s.len());
    // Out of range gives the empty string, where `char_code_at` gives NaN. A missing position is
    // 0.
    if (!i) return Value::string(empty(activation));
    return Value::string(activation.strings().make_char(s[*i]));
}

Result<Value> char_code_at(Activation&, Value receiver, std::span<const Value> args) {
    if (!receiver.is_string()) return Value::undefined();
    AvmString s = receiver.as_string();
    auto i = char_index(num(args, 0, 0), s.len());
    if (!i) return Value::number(std::numeric_limits<double>::quiet_NaN());
    return Value::number(s[*i]);
}

Result<Value> concat(Activation& activation, Value receiver, std::span<const Value> args) {
    AvmString s = VINDLE_TRY(receiver_text(activation, receiver));
    // Arguments are converted and joined from left to right, so an error in one conversion leaves
    // the later ones unrun.
    for (const Value& v : args) {
        AvmString next = VINDLE_TRY(v.coerce_to_string<Error>(activation));
        auto joined = AvmString::try_concat(activation.gc(), s, next);
        if (!joined) return fail(make_out_of_memory_error(activation));
        s = *joined;
    }
    return Value::string(s);
}

namespace {

// `find_narrow_unit` past 32 units: the library's search, out of line, so
// that the walk's callers keep no registers for it.
[[gnu::noinline]] size_t find_narrow_unit_far(const uint8_t* h, size_t n, uint8_t unit) {
    const void* hit = std::memchr(h, unit, n);
    return hit == nullptr ? n : static_cast<size_t>(static_cast<const uint8_t*>(hit) - h);
}

// The first `unit` in the `n` narrow units at `h`, as an offset, or `n`.
// A short text (a format, a field) is walked here: the library's search
// costs more to reach than such a walk.
[[gnu::always_inline]] inline size_t find_narrow_unit(const uint8_t* h, size_t n, uint8_t unit) {
    // Both ways report a miss as n, which the callers compare with the length they passed in.
    if (n > 32) return find_narrow_unit_far(h, n, unit);
    size_t i = 0;
    while (i < n && h[i] != unit) ++i;
    return i;
}

[[gnu::noinline]] Result<Value> index_of_general(Activation& activation, Value receiver,
                                                 std::span<const Value> args) {
    AvmString s = VINDLE_TRY(receiver_text(activation, receiver));
    Value val = arg(args, 0);
    // A search value that is not a string is not converted: the answer is -1 even if its text
    // occurs in the receiver.
    if (!val.is_string()) return Value::integer(-1);
    const size_t len = s.len();
    double d = num(args, 1, 0);
    size_t start;
    // The start is clamped in doubles before the cast, which keeps NaN, infinities and large
    // values away from it. A start at the length leaves an empty rest to search.
    if (std::isnan(d) || d < 0)
        start = 0;
    else if (d >= static_cast<double>(len))
        start = len;
    else
        start = static_cast<size_t>(std::trunc(d));
    const wstr::WStr hay = s.as_wstr().slice_from(start);
    const wstr::WStr needle = val.as_string().as_wstr();
    // One narrow unit looked for in narrow text (a separator, a mark): a
    // byte search.
    if (needle.len() == 1 && !needle.is_wide() && !hay.is_wide()) {
        // The offset counts from the start of the slice, so `start` is added to give a position in
        // the whole string.
        const size_t at = find_narrow_unit(hay.units8().data(), hay.len(), needle.units8()[0]);
        if (at == hay.len()) return Value::integer(-1);
        return index_value(start + at);
    }
    auto found = wstr::str_find(hay, needle);
    if (!found) return Value::integer(-1);
    return index_value(start + *found);
}

}  // namespace

// The usual call, one narrow unit looked for in a narrow string from an int
// position or from the start, is answered here; any other goes to
// `index_of_general`.
Result<Value> index_of(Activation& activation, Value receiver, std::span<const Value> args) {
    if (receiver.is_string() &&
        (args.size() == 1 || (args.size() == 2 && args[1].kind() == Value::Kind::Integer)) &&
        args[0].is_string()) [[likely]] {
        const common::AvmStringRepr* const s = receiver.as_string().repr().get();
        const common::AvmStringRepr* const needle = args[0].as_string().repr().get();
        if (needle->len() == 1 && !needle->is_wide() && !s->is_wide()) {
            const int64_t len = static_cast<int64_t>(s->len());
            // Worked in 64 bits with the same clamping as `index_of_general`. With length 5 and
            // position 9, start is 5 and n is 0, so the search reports 0, which equals n and gives
            // -1.
            const int64_t from = args.size() == 1 ? 0 : args[1].as_integer();
            const int64_t start = from < 0 ? 0 : from > len ? len : from;
            const auto* h = static_cast<const uint8_t*>(s->units()) + start;
            const size_t n = static_cast<size_t>(len - start);
            const size_t at = find_narrow_unit(h, n, *static_cast<const uint8_t*>(needle->units()));
            return Value::integer(at == n ? -1 : static_cast<int32_t>(start + static_cast<int64_t>(at)));
        }
    }
    return index_of_general(activation, receiver, args);
}

Result<Value> last_index_of(Activation& activation, Value receiver, std::span<const Value> args) {
    AvmString s = VINDLE_TRY(receiver_text(activation, receiver));
    Value val = arg(args, 0);
    if (!val.is_string()) return Value::integer(-1);
    wstr::WStr needle = val.as_string().as_wstr();
    const size_t len = s.len();
    // The position is the last place where a match may start, and by default it lies beyond the
    // end of ordinary strings.
    double d = num(args, 1, 2147483647.0);
    size_t end;
    if (std::isnan(d) || d == std::numeric_limits<double>::infinity()) {
        end = len;
    } else {
        if (d == -std::numeric_limits<double>::infinity()) return Value::integer(-1);
        // Clamping to the int32 range first makes the casts below well defined. -0.5 truncates to
        // zero and still allows a match at position 0.
        double t = std::trunc(std::clamp(d, -2147483648.0, 2147483647.0));
        if (t < 0) return Value::integer(-1);
        // The searched part has to reach a needle's length past the position, so that a match
        // starting exactly there still fits. For "abcabc", "abc" and position 2, end is 5, "abcab"
        // is searched and 0 is found; position 3 gives end 6 and finds 3.
        uint32_t sum = static_cast<uint32_t>(t) + static_cast<uint32_t>(needle.len());
        end = std::min<size_t>(sum, len);
    }
    auto found = wstr::str_rfind(s.as_wstr().slice_to(end), needle);
    if (!found) return Value::integer(-1);
    return index_value(*found);
}

Result<Value> locale_compare(Activation& activation, Value receiver, std::span<const Value> args) {
    AvmString s = VINDLE_TRY(receiver_text(activation, receiver));
    Value other = arg(args, 0);
    // For movies up to version 10 a null or missing argument is answered from the receiver's
    // emptiness alone; later versions convert it to text and compare that.
    if (other.is_nullish() && calling_swf_version(activation) <= 10)
        return Value::integer(s.is_empty() ? 1 : 0);
    AvmString o = VINDLE_TRY(other.coerce_to_string<Error>(activation));
    wstr::WStr a = s.as_wstr();
    wstr::WStr b = o.as_wstr();
    const size_t n = std::min(a.len(), b.len());
    for (size_t i = 0; i < n; ++i) {
        int32_t ua = a.unit(i);
        int32_t ub = b.unit(i);
        // The result is the distance between the first differing units, not just a sign: "a"
        // against "c" gives -2. No locale rules are applied. If one text is the beginning of the
        // other, the length decides, with -1 or 1.
        if (ua != ub) return Value::integer(ua - ub);
    }
    if (a.len() == b.len()) return Value::integer(0);
    return Value::integer(a.len() < b.len() ? -1 : 1);
}

Result<Value> slice(Activation& activation, Value receiver, std::span<const Value> args) {
    AvmString s = VINDLE_TRY(receiver_text(activation, receiver));
    const size_t len = s.len();
    size_t start = slice_position(num(args, 0, 0), len);
    size_t end = slice_position(num(args, 1, 2147483647.0), len);
    // Crossed positions give the empty string; they are not swapped as in `substring`. For
    // "hello", slice(-3, -1) becomes 2 and 4 and gives "ll".
    if (start >= end) return Value::string(empty(activation));
    return Value::string(piece(activation, s, start, end));
}

namespace {

// The units [from, to) of `s`, from < to <= its length: the common string of
// one unit below 128 without a call, any other piece by `piece`.
[[gnu::always_inline]] inline AvmString piece_at_hand(Activation& activation, AvmString s, size_t from,
                                                      size_t to) {
    if (to - from == 1 && !s.is_wide()) {
        // Narrow text has one byte per unit, so the byte at `from` is the unit itself. Units from
        // 0x80 up have no entry in the shared table and take the ordinary way.
        const uint8_t u = static_cast<const uint8_t*>(s.repr()->units())[from];
        if (u < 0x80) return activation.strings().common().ascii_chars[u];
    }
    return piece(activation, s, from, to);
}

// substr of `s` from `a` for `l` units, both ints, as the Number forms take
// them: a negative start counts from the end, and so does a negative length,
// which gives nothing once it reaches the end.
[[gnu::always_inline]] inline Value substr_of_ints(Activation& activation, AvmString s, int64_t a,
                                                   int64_t l) {
    // 64-bit arithmetic keeps n + a and from + count from overflowing at the ends of the int
    // range. For "hello" with start -3 and length 2, from is 2 and to is 4, which gives "ll".
    const int64_t n = static_cast<int64_t>(s.len());
    const int64_t from = a < 0 ? std::max<int64_t>(n + a, 0) : std::min(a, n);
    // A negative length is taken from the whole string's length, not from what follows the start:
    // on "hello", length -3 means 2 units, so start 1 gives "el".
    const int64_t count = std::max<int64_t>(l < 0 ? n + l : l, 0);
    // Must precede the clamp below, which would return the tail instead. On "hello" with start 3
    // and length -1 the count is 4, which reaches past the end, so the result is empty.
    if (l < 0 && from + count >= n) return Value::string(empty(activation));
    const int64_t to = from + count >= n ? n : from + count;
    if (from >= to) return Value::string(empty(activation));
    return Value::string(piece_at_hand(activation, s, static_cast<size_t>(from), static_cast<size_t>(to)));
}

[[gnu::noinline]] Result<Value> substr_general(Activation& activation, Value receiver,
                                               std::span<const Value> args) {
    AvmString s = VINDLE_TRY(receiver_text(activation, receiver));
    const size_t len = s.len();
    // Two int positions (the usual call), as the Number forms below take them.
    if (args.size() == 2 && args[0].kind() == Value::Kind::Integer && args[1].kind() == Value::Kind::Integer)
        return substr_of_ints(activation, s, args[0].as_integer(), args[1].as_integer());
    size_t start = slice_position(num(args, 0, 0), len);
    double l = num(args, 1, 2147483647.0);
    double count;
    // The length is sorted into cases before any cast: NaN and negative infinity count as 0, and
    // large values are capped. Fractions between -1 and 0 also give 0, because truncation leaves
    // nothing to count back from the end.
    if (std::isnan(l) || l == -std::numeric_limits<double>::infinity())
        count = 0;
    else if (l > 2147483647.0)
        count = 2147483647.0;
    else if (l <= -1) {
        // The same rule for negative lengths as in `substr_of_ints`; the two have to change
        // together, or an int and an equal Number would give different pieces.
        count = static_cast<double>(len) + std::trunc(l);
        if (static_cast<double>(start) + std::max(count, 0.0) >= static_cast<double>(len))
            return Value::string(empty(activation));
    } else if (l < 0)
        count = 0;
    else
        count = std::trunc(l);
    if (count < 0) count = 0;
    // The sum is compared in doubles first, so `count` is cast and added once the end is known to
    // lie inside the string.
    size_t end = static_cast<double>(start) + count >= static_cast<double>(len)
                     ? len
                     : start + static_cast<size_t>(count);
    if (start >= end) return Value::string(empty(activation));
    return Value::string(piece(activation, s, start, end));
}

}  // namespace

// The usual call, a string and two int positions, is worked out here, with
// the one-unit and empty pieces at hand; any other goes to `substr_general`,
// which takes the same int positions after converting the receiver.
Result<Value> substr(Activation& activation, Value receiver, std::span<const Value> args) {
    if (receiver.is_string() && args.size() == 2 && args[0].kind() == Value::Kind::Integer &&
        args[1].kind() == Value::Kind::Integer) [[likely]] {
        return substr_of_ints(activation, receiver.as_string(), args[0].as_integer(), args[1].as_integer());
    }
    return substr_general(activation, receiver, args);
}

Result<Value> substring(Activation& activation, Value receiver, std::span<const Value> args) {
    AvmString s = VINDLE_TRY(receiver_text(activation, receiver));
    const size_t len = s.len();
    size_t a = substring_position(num(args, 0, 0), len);
    size_t b = substring_position(num(args, 1, 2147483647.0), len);
    // The positions may come in either order: "hello".substring(4, 1) gives "ell", the same as
    // substring(1, 4).
    if (a > b) std::swap(a, b);
    if (a == b) return Value::string(empty(activation));
    return Value::string(piece(activation, s, a, b));
}

namespace {

Result<Value> map_case(Activation& activation, Value receiver, uint16_t (*map)(uint16_t)) {
    AvmString s = VINDLE_TRY(receiver_text(activation, receiver));
    wstr::WStr w = s.as_wstr();
    wstr::WString out = wstr::WString::with_capacity(w.len(), w.is_wide());
    // Units are mapped one for one, so the length does not change, and the two halves of a
    // surrogate pair are mapped separately.
    for (uint16_t u : w) out.push(map(u));
    return string_of(activation, std::move(out));
}

}  // namespace

Result<Value> to_lower_case(Activation& activation, Value receiver, std::span<const Value>) {
    return map_case(activation, receiver, wstr::swf_to_lowercase);
}

Result<Value> to_upper_case(Activation& activation, Value receiver, std::span<const Value>) {
    return map_case(activation, receiver, wstr::swf_to_uppercase);
}

// A RegExp without the global flag gives the same kind of array as RegExp's exec, or null. With
// the flag the result is a plain array of matched texts, empty when nothing matched.
Result<Value> match_internal(Activation& activation, Value receiver, std::span<const Value> args) {
    AvmString s = VINDLE_TRY(receiver_text(activation, receiver));
    Object re = VINDLE_TRY(regexp_of(activation, arg(args, 0)));
    RegExpObjectData& data = regexp_data(re);
    int32_t saved;
    bool global;
    {
        auto r = data.regexp_mut(activation.gc());
        // The caller's lastIndex is put aside and the search starts from 0. Without the global
        // flag it is restored afterwards.
        saved = r->last_index();
        global = r->global();
        r->set_last_index(0);
    }
    if (!global) {
        // The result is kept unopened until lastIndex has been restored; unwrapping it here would
        // return early on an error and leave the RegExp changed.
        auto found = search_once(activation, re, s, 0);
        data.regexp_mut(activation.gc())->set_last_index(saved);
        auto m = VINDLE_TRY(std::move(found));
        if (!m) return Value::null();
        std::vector<Value> items;
        items.reserve(1 + m->groups.size());
        items.push_back(Value::string(match_text(activation, s, m->range)));
        for (const auto& g : m->groups)
            items.push_back(g ? Value::string(match_text(activation, s, *g)) : Value::undefined());
        Object array = array_from_storage(activation, ArrayStorage::from_args(items));
        const auto& common = activation.strings().common();
        VINDLE_TRY_VOID(array.set_dynamic_property(
            common.str_index, Value::number(static_cast<double>(m->range.start)), activation));
        VINDLE_TRY_VOID(array.set_dynamic_property(common.str_input, Value::string(s), activation));
        return Value::object(array);
    }
    std::vector<AvmString> matches;
    size_t last = 0;
    for (;;) {
        auto m = VINDLE_TRY(search_once(activation, re, s, last));
        if (!m) break;
        size_t before = last;
        last = m->range.end;
        if (m->range.end == before) break;
        matches.push_back(match_text(activation, s, m->range));
        // The loop runs as long as matches come, so it checks the script's time limit on each pass
        // and ends with the error if that check fails.
        VINDLE_TRY_VOID(check_script_clock(activation));
    }
    // A global match leaves lastIndex at 0.
    data.regexp_mut(activation.gc())->set_last_index(0);
    return array_of(activation, matches);
}

Result<Value> search(Activation& activation, Value receiver, std::span<const Value> args) {
    AvmString s = VINDLE_TRY(receiver_text(activation, receiver));
    Object re = VINDLE_TRY(regexp_of(activation, arg(args, 0)));
    RegExpObjectData& data = regexp_data(re);
    int32_t saved;
    {
        auto r = data.regexp_mut(activation.gc());
        saved = r->last_index();
        r->set_last_index(0);
    }
    // As in `match_internal`, lastIndex is restored before an error can leave the method. The
    // global flag plays no part, and the first match from 0 decides.
    auto found = search_once(activation, re, s, 0);
    data.regexp_mut(activation.gc())->set_last_index(saved);
    auto m = VINDLE_TRY(std::move(found));
    if (!m) return Value::integer(-1);
    return index_value(m->range.start);
}

Result<Value> replace(Activation& activation, Value receiver, std::span<const Value> args) {
    AvmString s = VINDLE_TRY(receiver_text(activation, receiver));
    Value pattern = arg(args, 0);
    Value repl = arg(args, 1);
    wstr::WStr sw = s.as_wstr();

    // Any other pattern is looked for as literal text, and just its first occurrence is replaced.
    // The replacement is inserted as it stands, without expanding "$" sequences.
    if (!(pattern.is_object() && pattern.as_object().as<RegExpObjectData>())) {
        AvmString text = VINDLE_TRY(pattern.coerce_to_string<Error>(activation));
        auto found = wstr::str_find(sw, text.as_wstr());
        // Returned before the replacement is converted or called, so neither happens when the text
        // is absent.
        if (!found) return Value::string(s);
        const size_t i = *found;
        AvmString insert;
        if (is_function(repl)) {
            // With no groups to report, the function gets the matched text, its position and the
            // whole string.
            Value call_args[] = {Value::string(text), Value::integer(static_cast<int32_t>(i)),
                                 Value::string(s)};
            Value r = VINDLE_TRY(call_value(activation, repl, function_global(repl), call_args));
            insert = VINDLE_TRY(r.coerce_to_string<Error>(activation));
        } else {
            insert = VINDLE_TRY(repl.coerce_to_string<Error>(activation));
        }
        wstr::WString out;
        VINDLE_TRY_VOID(push_checked(activation, out, sw.slice(0, i)));
        VINDLE_TRY_VOID(push_checked(activation, out, insert.as_wstr()));
        VINDLE_TRY_VOID(push_checked(activation, out, sw.slice(i + text.len(), sw.len())));
        return string_of(activation, std::move(out));
    }

    Object re = pattern.as_object();
    const bool with_function = is_function(repl);
    AvmString templ;
    // Converted once, before the first search, so the conversion runs even if nothing matches.
    if (!with_function) templ = VINDLE_TRY(repl.coerce_to_string<Error>(activation));
    const bool global = regexp_data(re).regexp()->global();

    wstr::WString out;
    // `copied` marks how far the receiver has been written to the output, `from` where the next
    // search begins. Text between matches is added when the next match is found.
    size_t copied = 0;  // the end of the previous match
    size_t from = 0;
    bool any = false;
    for (;;) {
        auto m = VINDLE_TRY(search_once(activation, re, s, from));
        if (!m) break;
        any = true;
        VINDLE_TRY_VOID(push_checked(activation, out, sw.slice(copied, m->range.start)));
        if (with_function) {
            std::vector<Value> call_args;
            call_args.reserve(3 + m->groups.size());
            call_args.push_back(Value::string(match_text(activation, s, m->range)));
            // A group that took no part reaches the function as the empty string, whereas
            // `match_internal` lists it as undefined.
            for (const auto& g : m->groups)
                call_args.push_back(Value::string(g ? match_text(activation, s, *g) : empty(activation)));
            call_args.push_back(Value::integer(static_cast<int32_t>(m->range.start)));
            call_args.push_back(Value::string(s));
            // This can run arbitrary script. `s` and `m` are held here as values and offsets, so
            // changes the function makes to the RegExp affect later searches but not this match.
            Value r = VINDLE_TRY(call_value(activation, repl, function_global(repl), call_args));
            AvmString text = VINDLE_TRY(r.coerce_to_string<Error>(activation));
            VINDLE_TRY_VOID(push_checked(activation, out, text.as_wstr()));
        } else {
            VINDLE_TRY_VOID(expand_template(activation, out, templ.as_wstr(), s, *m));
        }
        copied = m->range.end;
        if (!global) break;
        if (m->range.end == m->range.start) {
            if (m->range.end >= sw.len()) break;
            VINDLE_TRY_VOID(push_checked(activation, out, sw.slice(m->range.end, m->range.end + 1)));
            copied = from = m->range.end + 1;
        } else {
            from = m->range.end;
        }
        VINDLE_TRY_VOID(check_script_clock(activation));
    }
    // `any` is needed because an untouched output could also come from a match replaced by
    // nothing.
    if (!any) return Value::string(s);
    VINDLE_TRY_VOID(push_checked(activation, out, sw.slice(copied, sw.len())));
    return string_of(activation, std::move(out));
}

Result<Value> split(Activation& activation, Value receiver, std::span<const Value> args) {
    AvmString s = VINDLE_TRY(receiver_text(activation, receiver));
    Value separator = arg(args, 0);
    Value limit_arg = arg(args, 1);
    // undefined means no limit, which the 64-bit maximum expresses. A given limit is converted to
    // 32 bits unsigned, so -1 becomes 4294967295 and null becomes 0.
    uint64_t limit = std::numeric_limits<uint64_t>::max();
    if (!limit_arg.is_undefined()) limit = VINDLE_TRY(limit_arg.coerce_to_u32<Error>(activation));
    std::vector<AvmString> pieces;
    // A limit of 0 returns before the separator is converted, and the code below can rely on room
    // for at least one piece.
    if (limit == 0) return array_of(activation, pieces);
    wstr::WStr sw = s.as_wstr();

    if (separator.is_object() && separator.as_object().as<RegExpObjectData>()) {
        Object re = separator.as_object();
        // An empty RegExp keeps surrogate pairs together as one piece, while the empty string
        // separator further down splits between the two halves.
        if (regexp_data(re).regexp()->source().is_empty()) {
            // One piece per character; an unpaired surrogate ends the pieces.
            size_t i = 0;
            while (i < sw.len() && pieces.size() < limit) {
                uint16_t u = sw.unit(i);
                size_t n = 1;
                if (u >= 0xD800 && u <= 0xDFFF) {
                    if (u > 0xDBFF || i + 1 >= sw.len()) break;
                    // A high surrogate counts with the low one after it. If that partner is
                    // missing, the loop ends and the rest of the text is left out of the result.
                    uint16_t lo = sw.unit(i + 1);
                    if (lo < 0xDC00 || lo > 0xDFFF) break;
                    n = 2;
                }
                pieces.push_back(piece(activation, s, i, i + n));
                i += n;
            }
            return array_of(activation, pieces);
        }
        {
            auto r = regexp_data(re).regexp_mut(activation.gc());
            VINDLE_TRY_VOID(RegExp::split(activation, *r, s, limit, pieces));
        }
        return array_of(activation, pieces);
    }

    AvmString sep = VINDLE_TRY(separator.coerce_to_string<Error>(activation));
    if (sep.is_empty()) {
        // An empty receiver split by the empty string gives one empty piece, not an empty array.
        if (sw.is_empty()) {
            pieces.push_back(empty(activation));
        } else {
            for (size_t i = 0; i < sw.len() && pieces.size() < limit; ++i)
                pieces.push_back(activation.strings().make_char(sw.unit(i)));
        }
        return array_of(activation, pieces);
    }
    size_t p = 0;
    // On "a,b,c" the pieces start at 0, 2 and 4, and the last one is taken when no separator
    // follows. With limit 2 the loop stops after "a" and "b" and drops the rest. A separator at
    // the very end leaves an empty last piece.
    while (pieces.size() < limit) {
        auto found = wstr::str_find(sw.slice_from(p), sep.as_wstr());
        if (!found) {
            pieces.push_back(piece(activation, s, p, sw.len()));
            break;
        }
        pieces.push_back(piece(activation, s, p, p + *found));
        // `found` counts from p, so both it and the separator's length are added. The empty
        // separator was handled above, which guarantees that p moves forward.
        p += *found + sep.len();
    }
    return array_of(activation, pieces);
}

}  // namespace vindle::avm2::globals::string
