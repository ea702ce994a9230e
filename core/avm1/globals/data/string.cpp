// `String`: the class function, wrappers, `fromCharCode` and the thirteen methods
// of String.prototype (which string primitives reach without a wrapper).
#include <algorithm>
#include <cmath>
#include <vector>

#include "base/expected.hpp"
#include "base/numeric.hpp"
#include "core/avm1/activation.hpp"
#include "core/avm1/globals/globals.hpp"
#include "core/avm1/runtime.hpp"
#include "wstr/ops.hpp"

namespace vindle::avm1 {

namespace {

constexpr uint16_t STRING_DE_DD = Attribute::DONT_ENUM | Attribute::DONT_DELETE;

// Reads a missing argument as undefined, so callers need no size check before coercing.
Value string_arg(std::span<const Value> args, size_t i) { return i < args.size() ? args[i] : Value(); }

// Methods accept any receiver by converting it to a string first, so they also work when borrowed
// by other objects. The conversion may run script and may fail, hence the Result.
Result<AvmString> this_string(Activation& a, Object self) { return Value(self).coerce_to_string(a); }

// Turns a script number into an index. NaN and both infinities become 0, so charAt(Infinity) reads
// the first character and slice(0, Infinity) is empty. Finite values go through the wrapping
// conversion, and the result may be negative; each caller decides what that means.
Result<int32_t> position(Activation& a, Value v) {
    auto d = VINDLE_TRY(v.coerce_to_f64(a));
    if (!std::isfinite(d)) return 0;
    return wrapping_i32(d);
}

// Negative positions count from the end, and the result lies in 0..len. With length 6, -2 gives 4,
// -9 gives 0 and 8 gives 6.
int32_t relative(int32_t p, int32_t len) { return p < 0 ? std::max(len + p, 0) : std::min(p, len); }
// Negative positions become 0 instead of counting from the end. This is what separates substring
// from slice.
int32_t clamped(int32_t p, int32_t len) { return p < 0 ? 0 : std::min(p, len); }

// Expects from to be non-negative and to no greater than the length; callers clamp before they get
// here. An empty or inverted range returns the shared empty string without allocating.
Value sub(Activation& a, AvmString s, int32_t from, int32_t to) {
    if (from >= to) return Value(AvmString(a.strings().common().str_empty));
    return Value(
        AvmString::make(a.gc(), s.as_wstr().slice(static_cast<size_t>(from), static_cast<size_t>(to))));
}

Result<Value> string_call(Activation& a, Object, std::span<const Value> args) {
    if (args.empty()) return Value(AvmString(a.strings().common().str_empty));
    if (args[0].kind() == ValueKind::String) return args[0];
    auto s = VINDLE_TRY(args[0].coerce_to_string(a));
    return Value(s);
}

// Reuses string_call for the conversion, whose successful results are all string values. That is
// what permits the raw string read below.
Result<Value> string_construct(Activation& a, Object self, std::span<const Value> args) {
    auto v = string_call(a, self, args);
    if (!v) return v;
    AvmString s = v->as_string_raw();
    NativeObject n = NativeObject::of(NativeKind::String);
    n.primitive = Value(s);
    obj::set_native(a.gc(), self, n);
    // length is an ordinary data property on the wrapper, set once from the string at
    // construction. It counts 16-bit units, is hidden and undeletable, but is not read-only.
    obj::define_value(a.gc(), self, a.strings().common().str_length, Value(static_cast<double>(s.len())),
                      STRING_DE_DD);
    return Value(self);
}

Result<Value> from_char_code(Activation& a, Object, std::span<const Value> args) {
    wstr::WString out;
    for (const Value& v : args) {
        auto d = VINDLE_TRY(v.coerce_to_f64(a));
        // The first code that is not finite or that converts to 0 ends the string, and later
        // arguments are not even coerced: fromCharCode(72, 0, 73) gives "H".
        if (!std::isfinite(d)) break;
        uint16_t u = wrapping_u16(d);
        if (u == 0) break;
        out.push(u);
    }
    return Value(AvmString::make(a.gc(), std::move(out)));
}

Result<Value> value_of(Activation&, Object self, std::span<const Value>) {
    const NativeObject& n = obj::native(self);
    // Also serves as toString. Unlike the other prototype methods it does not convert its
    // receiver: without a String native part it returns undefined.
    if (n.kind != NativeKind::String) return Value();
    return n.primitive;
}

template <bool Upper>
Result<Value> change_case(Activation& a, Object self, std::span<const Value>) {
    auto s = VINDLE_TRY(this_string(a, self));
    wstr::WStr w = s.as_wstr();
    wstr::WString out = wstr::WString::with_capacity(w.len(), w.is_wide());
    // Maps unit by unit, so the length never changes. Characters whose case form needs several
    // units are not expanded.
    for (uint16_t u : w) out.push(Upper ? wstr::swf_to_uppercase(u) : wstr::swf_to_lowercase(u));
    return Value(AvmString::make(a.gc(), std::move(out)));
}

Result<Value> char_at(Activation& a, Object self, std::span<const Value> args) {
    auto s = VINDLE_TRY(this_string(a, self));
    auto p = VINDLE_TRY(position(a, string_arg(args, 0)));
    // The negative test must come first, because casting a negative p to size_t would turn it into
    // a huge number.
    if (p < 0 || static_cast<size_t>(p) >= s.len()) return Value(AvmString(a.strings().common().str_empty));
    return sub(a, s, p, p + 1);
}

Result<Value> char_code_at(Activation& a, Object self, std::span<const Value> args) {
    auto s = VINDLE_TRY(this_string(a, self));
    auto p = VINDLE_TRY(position(a, string_arg(args, 0)));
    // A negative index gives NaN in every version, while an index past the end gives 0 in version
    // 5 and NaN in the others.
    if (p < 0) return Value(std::numeric_limits<double>::quiet_NaN());
    if (static_cast<size_t>(p) >= s.len())
        return Value(a.swf_version == 5 ? 0.0 : std::numeric_limits<double>::quiet_NaN());
    return Value(static_cast<double>(s.as_wstr().unit(static_cast<size_t>(p))));
}

Result<Value> concat(Activation& a, Object self, std::span<const Value> args) {
    auto s = VINDLE_TRY(this_string(a, self));
    wstr::WString out(s.as_wstr());
    for (const Value& v : args) {
        auto t = VINDLE_TRY(v.coerce_to_string(a));
        // The append can refuse, for instance when repeated doubling grows the string too far;
        // that is reported as an execution timeout error instead of a script value.
        if (!out.try_push_str(t.as_wstr())) return fail(Error::of(ErrorKind::ExecutionTimeout));
    }
    return Value(AvmString::make(a.gc(), std::move(out)));
}

std::optional<size_t> find_from(wstr::WStr s, wstr::WStr t, size_t start) {
    // A start beyond the end finds nothing, not even an empty string. A start equal to the length
    // is allowed and searches the empty tail.
    if (start > s.len()) return std::nullopt;
    auto r = wstr::str_find(s.slice_from(start), t);
    if (!r) return std::nullopt;
    // The search ran on the tail, so its result is shifted back: "abc" in "abcabc" from 1 is found
    // at 2 in "bcabc", which is index 3.
    return *r + start;
}

Result<Value> index_of(Activation& a, Object self, std::span<const Value> args) {
    if (args.empty()) return Value();
    auto s = VINDLE_TRY(this_string(a, self));
    auto t = VINDLE_TRY(args[0].coerce_to_string(a));
    int32_t start = 0;
    if (args.size() > 1 && !args[1].is_undefined()) {
        auto p = VINDLE_TRY(position(a, args[1]));
        // A negative start searches from the beginning, unlike lastIndexOf, where it means not
        // found.
        start = std::max(p, 0);
    }
    auto r = find_from(s.as_wstr(), t.as_wstr(), static_cast<size_t>(start));
    return Value(r ? static_cast<double>(*r) : -1.0);
}

Result<Value> last_index_of(Activation& a, Object self, std::span<const Value> args) {
    if (args.empty()) return Value();
    auto s = VINDLE_TRY(this_string(a, self));
    auto t = VINDLE_TRY(args[0].coerce_to_string(a));
    wstr::WStr sw = s.as_wstr(), tw = t.as_wstr();
    int64_t end = static_cast<int64_t>(sw.len());
    if (args.size() > 1 && !args[1].is_undefined()) {
        auto p = VINDLE_TRY(position(a, args[1]));
        if (p < 0) return Value(-1.0);
        // The position limits where a match may start, so the searched prefix extends by the
        // length of the needle. In "abcabc", searching "abc" from 2 looks at "abcab" and finds
        // index 0. The sum is 64-bit because p can be close to INT32_MAX.
        end = int64_t{p} + static_cast<int64_t>(tw.len());
    }
    size_t limit = static_cast<size_t>(std::min<int64_t>(end, static_cast<int64_t>(sw.len())));
    auto r = wstr::str_rfind(sw.slice_to(limit), tw);
    return Value(r ? static_cast<double>(*r) : -1.0);
}

Result<Value> slice(Activation& a, Object self, std::span<const Value> args) {
    if (args.empty()) return Value();
    auto s = VINDLE_TRY(this_string(a, self));
    const int32_t len = static_cast<int32_t>(s.len());
    auto p = VINDLE_TRY(position(a, args[0]));
    int32_t from = relative(p, len), to = len;
    if (args.size() > 1 && !args[1].is_undefined()) {
        auto q = VINDLE_TRY(position(a, args[1]));
        to = relative(q, len);
    }
    // slice does not swap its ends: on "abcdef", (-3, -1) becomes 3 to 5 and gives "de", while (4,
    // 1) gives the empty string.
    return sub(a, s, from, to);
}

Result<Value> substring(Activation& a, Object self, std::span<const Value> args) {
    if (args.empty()) return Value();
    auto s = VINDLE_TRY(this_string(a, self));
    const int32_t len = static_cast<int32_t>(s.len());
    auto p = VINDLE_TRY(position(a, args[0]));
    int32_t from = clamped(p, len), to = len;
    if (args.size() > 1 && !args[1].is_undefined()) {
        auto q = VINDLE_TRY(position(a, args[1]));
        to = clamped(q, len);
    }
    // The ends are put in order after clamping, so on "abcdef" substring(4, 1) gives the same
    // "bcd" as substring(1, 4).
    return sub(a, s, std::min(from, to), std::max(from, to));
}

Result<Value> substr(Activation& a, Object self, std::span<const Value> args) {
    if (args.empty()) return Value();
    auto s = VINDLE_TRY(this_string(a, self));
    const int32_t len = static_cast<int32_t>(s.len());
    auto p = VINDLE_TRY(position(a, args[0]));
    int32_t from = relative(p, len), n = len;
    if (args.size() > 1 && !args[1].is_undefined()) {
        auto q = VINDLE_TRY(position(a, args[1]));
        n = q;
    }
    // Added as unsigned so that a huge count wraps instead of being signed overflow, which is
    // undefined behaviour.
    int32_t e = static_cast<int32_t>(static_cast<uint32_t>(from) + static_cast<uint32_t>(n));
    // A negative end counts back from the end of the string. On "abcdef", substr(1, -3) has e =
    // -2, which becomes 4, and gives "bcd". A small negative count that leaves e at or above 0 but
    // not past from gives the empty string.
    e = e < 0 ? std::max(len + e, 0) : std::min(e, len);
    return sub(a, s, from, e);
}

Result<Value> split(Activation& a, Object self, std::span<const Value> args) {
    auto s = VINDLE_TRY(this_string(a, self));
    ArrayBuilder builder(a);
    // Unset means no limit. A negative limit becomes 0, which is a real limit and lets no pieces
    // through the loops. It is coerced before the delimiter, an order that scripts can observe
    // through valueOf and toString.
    std::optional<int32_t> limit;
    if (args.size() > 1 && !args[1].is_undefined()) {
        auto p = VINDLE_TRY(position(a, args[1]));
        limit = std::max(p, 0);
    }
    const bool v5 = a.swf_version == 5;
    AvmString delim;
    if (args.empty() || args[0].is_undefined()) {
        // Outside version 5 a missing delimiter gives a one-element array with the whole string,
        // whatever the limit. Version 5 splits on a comma instead.
        if (!v5) return Value(builder.with(std::array<Value, 1>{Value(s)}));
        delim = a.str(",");
    } else {
        auto d = VINDLE_TRY(args[0].coerce_to_string(a));
        delim = d;
        // Version 5 does not split on an empty delimiter but returns the string whole. Other
        // versions cut it into single units below.
        if (v5 && delim.is_empty()) return Value(builder.with(std::array<Value, 1>{Value(s)}));
    }
    const size_t max = limit ? static_cast<size_t>(*limit) : SIZE_MAX;
    std::vector<Value> pieces;
    wstr::WStr sw = s.as_wstr(), dw = delim.as_wstr();
    // An empty delimiter needs its own loop: in the general one start would advance by 0 and the
    // search would stay at the same place.
    if (dw.is_empty()) {
        for (size_t i = 0; i < sw.len() && pieces.size() < max; ++i)
            pieces.push_back(Value(AvmString::make(a.gc(), sw.slice(i, i + 1))));
        return Value(builder.with(pieces));
    }
    // Splitting an empty string yields one empty piece even when the limit is 0. In version 5 the
    // loop below decides, so a limit of 0 gives an empty array.
    if (!v5 && sw.is_empty()) return Value(builder.with(std::array<Value, 1>{Value(s)}));
    size_t start = 0;
    // Each round adds the text up to the next delimiter, and the last round adds the rest. "a,b,"
    // gives "a", "b" and ""; with limit 2 it stops after "b" and the remainder is dropped.
    while (pieces.size() < max) {
        auto at = find_from(sw, dw, start);
        size_t end = at ? *at : sw.len();
        pieces.push_back(Value(AvmString::make(a.gc(), sw.slice(start, end))));
        if (!at) break;
        start = end + dw.len();
    }
    return Value(builder.with(pieces));
}

}  // namespace

namespace string {

std::span<const Declaration> proto_declarations() {
    // valueOf and toString share one native, and the two case methods are two instances of one
    // template.
    static const std::vector<Declaration> table{
        Declaration::method("valueOf", value_of, STRING_DE_DD),
        Declaration::method("toString", value_of, STRING_DE_DD),
        Declaration::method("toUpperCase", change_case<true>, STRING_DE_DD),
        Declaration::method("toLowerCase", change_case<false>, STRING_DE_DD),
        Declaration::method("charAt", char_at, STRING_DE_DD),
        Declaration::method("charCodeAt", char_code_at, STRING_DE_DD),
        Declaration::method("concat", concat, STRING_DE_DD),
        Declaration::method("indexOf", index_of, STRING_DE_DD),
        Declaration::method("lastIndexOf", last_index_of, STRING_DE_DD),
        Declaration::method("slice", slice, STRING_DE_DD),
        Declaration::method("substring", substring, STRING_DE_DD),
        Declaration::method("split", split, STRING_DE_DD),
        Declaration::method("substr", substr, STRING_DE_DD),
    };
    return table;
}

std::span<const Declaration> class_declarations() {
    static const std::vector<Declaration> table{
        Declaration::method("fromCharCode", from_char_code, STRING_DE_DD),
    };
    return table;
}

gc::Gc<FunctionObject> payload(gc::Mutation& mc) {
    // `String(x)` returns a primitive through string_call, and `new String(x)` fills a wrapper
    // through string_construct.
    return mc.alloc<FunctionObject>(Executable::of_native(string_call), string_construct);
}

}  // namespace string

}  // namespace vindle::avm1
