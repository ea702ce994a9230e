// The global functions (escape, unescape, parseInt, parseFloat, trace, isNaN,
// isFinite, the timers, updateAfterEvent), the ASnative registry with
// ASSetNative and ASSetNativeAccessor, ASnew, and getDepth.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/expected.hpp"
#include "base/numeric.hpp"
#include "core/avm1/activation.hpp"
#include "core/avm1/globals/display/color_transform.hpp"
#include "core/avm1/globals/display/filters.hpp"
#include "core/avm1/globals/globals.hpp"
#include "core/avm1/globals/media/sound.hpp"
#include "core/avm1/globals/net/loaded_text.hpp"
#include "core/avm1/globals/system/system.hpp"
#include "core/avm1/movie_clip_routines.hpp"
#include "core/avm1/runtime.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/strings/number_text.hpp"
#include "core/system_settings.hpp"
#include "wstr/ops.hpp"

namespace vindle::avm1 {

namespace {

// Supplies global functions to scripts by two routes: by name through global_declaration, and by
// number through asnative, which picks a dispatcher from NATIVE_CLASSES and binds an index to it.
// Thin wrappers handle missing arguments and coercion, then pass text to escape_text,
// unescape_text and parse_int, which need no activation. Timers are made in two halves that must
// agree: create_timer packs the callback with its arguments in one array, and fire_timer unpacks
// it when the time comes.
constexpr uint16_t DE = Attribute::DONT_ENUM;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Reads a missing argument as undefined. Functions that treat the two differently test the
// argument count themselves.
Value arg(std::span<const Value> args, size_t i) { return i < args.size() ? args[i] : Value(); }

// The units of bytes 0x80..0x9F in Windows-1252 (the five undefined bytes stand
// for the C1 controls of the same value).
constexpr uint16_t WINDOWS_1252_HIGH[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Below 0x80 and from 0xA0 to 0xFF the code point is the byte. The rest is searched in the table:
// U+2019 stands at index 18 and gives 0x92. A character the code page lacks gives nullopt.
std::optional<uint8_t> windows_1252_byte(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<uint8_t>(c);
    for (uint8_t i = 0; i < 32; ++i)
        if (WINDOWS_1252_HIGH[i] == c) return static_cast<uint8_t>(0x80 + i);
    return std::nullopt;
}

// The scalar values of UTF-8 text that is known to be valid.
std::vector<char32_t> chars_of(std::string_view utf8) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < utf8.size();) {
        auto b = static_cast<uint8_t>(utf8[i]);
        // The lead byte tells the length and leaves its low bits as the start of the value: C3 A9
        // is two bytes, 3 << 6 | 0x29 = 0xE9. Continuation bytes are not checked, hence the need
        // for valid input.
        size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
        for (size_t k = 1; k < n && i + k < utf8.size(); ++k)
            c = (c << 6) | (static_cast<uint8_t>(utf8[i + k]) & 0x3F);
        out.push_back(c);
        i += n;
    }
    return out;
}

// Returns -1 for anything but a hex digit, which unescape_text uses to detect a broken escape.
int hex_value(char32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

// Without system settings the text functions work in UTF-8.
bool use_codepage(const Activation& a) {
    return a.context.system != nullptr && a.context.system->use_codepage;
}

Result<AvmString> string_arg(Activation& a, std::span<const Value> args, size_t i) {
    return arg(args, i).coerce_to_string(a);
}

Result<Value> escape(Activation& a, std::span<const Value> args) {
    // No argument returns undefined, while an explicit undefined is turned into text and escaped.
    if (args.empty()) return Value();
    auto s = VINDLE_TRY(string_arg(a, args, 0));
    return Value(AvmString::make(a.gc(), globals::escape_text(s.as_wstr(), use_codepage(a))));
}

Result<Value> unescape(Activation& a, std::span<const Value> args) {
    if (args.empty()) return Value();
    auto s = VINDLE_TRY(string_arg(a, args, 0));
    return Value(AvmString::make(a.gc(), globals::unescape_text(s.as_wstr(), use_codepage(a))));
}

Result<Value> parse_int_native(Activation& a, std::span<const Value> args) {
    if (args.empty()) return Value();
    std::optional<double> radix;
    if (args.size() > 1) {
        // A missing radix and an undefined one differ: the first leaves the base to be found from
        // the text, the second gives NaN before the text is even coerced.
        if (args[1].is_undefined()) return Value(NaN);
        // The radix is coerced before the text. Both conversions can run script code, so the order
        // is visible to a movie.
        auto d = VINDLE_TRY(args[1].coerce_to_f64(a));
        radix = d;
    }
    auto s = VINDLE_TRY(string_arg(a, args, 0));
    return Value(globals::parse_int(s.as_wstr(), radix));
}

Result<Value> parse_float(Activation& a, std::span<const Value> args) {
    if (args.empty()) return Value();
    auto s = VINDLE_TRY(string_arg(a, args, 0));
    double d = common::parse_float_impl(s.as_wstr(), false);
    // Negative zero compares equal to 0.0 and is replaced by plain zero.
    return Value(d == 0.0 ? 0.0 : d);
}

Result<Value> trace(Activation& a, std::span<const Value> args) {
    auto s = VINDLE_TRY(arg(args, 0).coerce_to_string(a));
    a.context.avm_trace(s.as_wstr().to_utf8());
    return Value();
}

Result<Value> is_nan(Activation& a, Object, std::span<const Value> args) {
    // No argument counts as not a number, which is why isFinite answers false in the same case.
    if (args.empty()) return Value::boolean(true);
    auto d = VINDLE_TRY(args[0].coerce_to_f64(a));
    return Value::boolean(std::isnan(d));
}

Result<Value> is_finite(Activation& a, Object, std::span<const Value> args) {
    if (args.empty()) return Value::boolean(false);
    auto d = VINDLE_TRY(args[0].coerce_to_f64(a));
    return Value::boolean(std::isfinite(d));
}

Result<Value> update_after_event(Activation& a, Object, std::span<const Value>) {
    a.context.set_needs_render();
    return Value();
}

// Takes two call forms: function, interval, arguments; or object, method name, interval,
// arguments. Returns the timer's id, or undefined when no timer was made.
Result<Value> create_timer(Activation& a, std::span<const Value> args, bool one_shot) {
    Object target = arg(args, 0).object_or_null();
    if (!target) return Value();
    TimerCallback cb;
    Value interval;
    size_t first_arg;
    if (fn::is_callable(target)) {
        cb.kind = TimerCallback::Kind::Avm1Function;
        cb.function = gc::Gc<gc::Object>(target.gc());
        interval = arg(args, 1);
        first_arg = 2;
    } else {
        AvmString name = a.str("undefined");
        if (args.size() > 1) {
            auto n = VINDLE_TRY(args[1].coerce_to_string(a));
            name = n;
        }
        // With two arguments there is a method name but no interval, so no timer is made. The name
        // has been coerced by then, so any script code in its conversion has run.
        if (args.size() < 3) return Value();
        cb.kind = TimerCallback::Kind::Avm1Method;
        cb.object = gc::Gc<gc::Object>(target.gc());
        cb.method = name;
        interval = args[2];
        first_arg = 3;
    }
    // Has to come before the coercion, which would turn undefined into an interval of 0.
    if (interval.is_undefined()) return Value();
    auto ms = VINDLE_TRY(interval.coerce_to_u32(a));
    if (a.context.timers == nullptr) return Value();
    // The callback's arguments travel as one array.
    std::span<const Value> rest =
        args.size() > first_arg ? args.subspan(first_arg) : std::span<const Value>();
    // The array is made even when there are no further arguments. fire_timer expects it as the
    // first and only entry of `args`.
    Object list = ArrayBuilder(a).with(rest);
    cb.args.push_back(gc::Gc<gc::Object>(list.gc()));
    int32_t id = a.context.timers->add_timer(std::move(cb), static_cast<int32_t>(ms), one_shot);
    return Value(static_cast<double>(id));
}

Result<Value> set_interval(Activation& a, Object, std::span<const Value> args) {
    return create_timer(a, args, false);
}
Result<Value> set_timeout(Activation& a, Object, std::span<const Value> args) {
    return create_timer(a, args, true);
}

// Serves intervals and timeouts alike, since both come from the same timer list. An unknown id is
// only logged and raises no script error.
Result<Value> clear_interval(Activation& a, Object, std::span<const Value> args) {
    auto id = VINDLE_TRY(arg(args, 0).coerce_to_u32(a));
    // Brings the unsigned result back to the signed form of the ids: -1 is coerced to 4294967295
    // and becomes -1 again.
    int32_t n = static_cast<int32_t>(id);
    if (a.context.timers == nullptr || !a.context.timers->remove(n))
        Avm1::log().warn("clearInterval: Timer {} does not exist", n);
    return Value();
}

Result<Value> asnative_fn(Activation& a, Object, std::span<const Value> args) {
    if (args.size() != 2) return Value();
    auto cls = VINDLE_TRY(args[0].coerce_to_u32(a));
    auto index = VINDLE_TRY(args[1].coerce_to_u32(a));
    // Clamped rather than cut, because the index is stored in 16 bits: 65537 would otherwise wrap
    // to 1 and select a different function.
    return globals::asnative(a, cls, std::min<uint32_t>(index, 65535));
}

Result<Value> asnew(Activation& a, Object, std::span<const Value>, uint16_t index) {
    if (index != 0) return Value();
    // True when the activation it is given was entered through `new`, false for an ordinary call.
    return Value::boolean(a.id.reason == CallReason::Construct);
}

// A version prefix of an ASSetNative name: the name without it and the bits.
std::pair<wstr::WStr, uint16_t> strip_version_prefix(wstr::WStr name) {
    // A first unit above 255 cannot be a version digit, so the name is returned whole, as an empty
    // one is.
    if (name.is_empty() || name.unit(0) > 255) return {name, 0};
    switch (name.unit(0)) {
        case '6': return {name.slice_from(1), Attribute::VISIBLE_FROM_6};
        // The only prefix that sets two bits: besides the lower limit it adds the mark that hides
        // the name in version 6.
        case '7': return {name.slice_from(1), Attribute::VISIBLE_FROM_7 | Attribute::HIDDEN_IN_6};
        case '8': return {name.slice_from(1), Attribute::VISIBLE_FROM_8};
        case '9': return {name.slice_from(1), Attribute::VISIBLE_FROM_9};
        case '1':
            // "10" needs a second look: "10foo" becomes "foo" with the version 10 bit, while
            // "1foo" also loses its digit but gets no bits.
            if (name.len() > 1 && name.unit(1) == '0')
                return {name.slice_from(2), Attribute::VISIBLE_FROM_10};
            return {name.slice_from(1), 0};
        default: return {name, 0};
    }
}

// One body for two globals: native_index 0 is ASSetNative, which uses one function per name, and 1
// is ASSetNativeAccessor, which uses a getter and a setter per name.
Result<Value> as_set_native_method(Activation& a, Object, std::span<const Value> args,
                                   uint16_t native_index) {
    if (native_index > 1 || args.size() < 3) return Value();
    auto target = VINDLE_TRY(args[0].coerce_to_object_or_bare(a));
    auto cls = VINDLE_TRY(args[1].coerce_to_u32(a));
    auto names = VINDLE_TRY(args[2].coerce_to_string(a));
    int32_t index = 0;
    if (args.size() > 3) {
        auto i = VINDLE_TRY(args[3].coerce_to_i32(a));
        index = i;
    }
    auto native_at = [&](int32_t i) {
        // A negative index becomes a large unsigned number and is clamped too: -1 turns into
        // 4294967295 and then 65535.
        return globals::asnative(a, cls, std::min<uint32_t>(static_cast<uint32_t>(i), 65535));
    };
    wstr::WStr text = names.as_wstr();
    size_t start = 0;
    // Runs one step past the last unit so that the final name is handled without a trailing comma.
    for (size_t end = 0; end <= text.len(); ++end) {
        if (end < text.len() && text.unit(end) != ',') continue;
        auto [name, bits] = strip_version_prefix(text.slice(start, end));
        start = end + 1;
        if (native_index == 0) {
            Value f = native_at(index);
            // Advances before the empty-name test, so an empty name uses up a number: "a,,b" from
            // 0 gives `a` function 0 and `b` function 2. The unsigned addition wraps where a
            // signed one would be undefined.
            index = static_cast<int32_t>(static_cast<uint32_t>(index) + 1u);
            if (name.is_empty()) continue;
            AvmString key = AvmString::make(a.gc(), name);
            // Must be asked before the assignment creates the property. A property that was
            // already there keeps its attributes; only a new one takes the version bits.
            bool existed = obj::has_own_property(target, a.swf_version, key);
            // A failing assignment ends the call, and the names set before it stay set.
            VINDLE_TRY_VOID(obj::set(a, target, key, f));
            if (!existed) obj::set_attributes(target, key, bits, 0);
        } else {
            Value getter = native_at(index);
            Value setter = native_at(static_cast<int32_t>(static_cast<uint32_t>(index) + 1u));
            // Each name takes two numbers, even when it is empty or has no getter: "a,,b" from 10
            // gives `a` 10 and 11 and `b` 14 and 15.
            index = static_cast<int32_t>(static_cast<uint32_t>(index) + 2u);
            if (name.is_empty()) continue;
            Object g = getter.as_object(a);
            if (!g) continue;
            AvmString key = AvmString::make(a.gc(), name);
            // A setter that is not an object is passed as null. Unlike the method form, the
            // version bits are then applied whether or not the property existed.
            obj::add_property(a.gc(), target, key, g, setter.object_or_null(), 0);
            obj::set_attributes(target, key, bits, 0);
        }
    }
    return Value();
}

struct NativeClass {
    uint32_t id;
    IndexedNativeFunction dispatcher;
};

// Maps the first argument of ASnative to the function that serves its second. Ids must stay
// distinct: asnative scans the whole table, so the last of two equal ids would win.
const NativeClass NATIVE_CLASSES[] = {
    {2, asnew},
    {4, as_set_native_method},
    {100, globals::method},
    {101, object::method},
    {103, date::method},
    {200, math::method},
    {252, array::method},
    {1101, drop_shadow_filter::method},
    {1102, blur_filter::method},
    {1103, glow_filter::method},
    {1106, transform::method},
    {1107, bevel_filter::method},
    {1108, gradient_filter::method},
    {1109, convolution_filter::method},
    {1110, color_matrix_filter::method},
    {1111, displacement_map_filter::method},
    {1999, system::accessibility_method},
    {2102, camera::method},
    {2700, system::stage_capture_method},
    {2800, system::action_generator_method},
    {2900, system::configuration_method},
};

}  // namespace

namespace globals {

// The indexes are shared with global_declaration, so ASnative(100, 2) and `parseInt` run the same
// code. Changing a number here means changing it there.
Result<Value> method(Activation& a, Object, std::span<const Value> args, uint16_t index) {
    switch (index) {
        case 0: return escape(a, args);
        case 1: return unescape(a, args);
        case 2: return parse_int_native(a, args);
        case 3: return parse_float(a, args);
        case 4: return trace(a, args);
        default: return Value();
    }
}

// Builds a new function object on each call, so two lookups of the same pair are not the same
// object. An unknown class id gives undefined.
Value asnative(Activation& a, uint32_t class_id, uint32_t index) {
    IndexedNativeFunction d = nullptr;
    for (const NativeClass& c : NATIVE_CLASSES)
        if (c.id == class_id) d = c.dispatcher;
    if (d == nullptr) return Value();
    const auto& c = a.strings().common();
    std::optional<Value> fn_proto;
    // The prototype is read from the global `Function` at the time of the call. If that is missing
    // or not an object, the function is built without one.
    if (auto f = obj::get_data(a.global_object(), c.str_Function, 7); f && f->kind() == ValueKind::Object)
        if (auto p = obj::get_data(f->as_object_raw(), c.str_prototype, 7)) fn_proto = *p;
    // The cast keeps the low 16 bits only, so callers have to limit the index to 65535 beforehand.
    auto payload =
        a.gc().alloc<FunctionObject>(Executable::of_indexed(d, static_cast<uint16_t>(index)), nullptr);
    return Value(fn::build(a.strings(), payload, fn_proto, Object()));
}

// Names are matched exactly, case included, and an unknown one gives nullopt. The number passed to
// native_method becomes the index its handler receives.
std::optional<Declaration> global_declaration(std::string_view name) {
    if (name == "ASnative") return Declaration::method(name, asnative_fn, DE);
    if (name == "ASSetPropFlags") return Declaration::method(name, as_set_prop_flags, DE);
    if (name == "ASSetNative") return Declaration::native_method(name, as_set_native_method, 0, DE);
    if (name == "ASSetNativeAccessor") return Declaration::native_method(name, as_set_native_method, 1, DE);
    if (name == "escape") return Declaration::native_method(name, method, 0, DE);
    if (name == "unescape") return Declaration::native_method(name, method, 1, DE);
    if (name == "parseInt") return Declaration::native_method(name, method, 2, DE);
    if (name == "parseFloat") return Declaration::native_method(name, method, 3, DE);
    if (name == "updateAfterEvent") return Declaration::method(name, update_after_event, DE);
    if (name == "isNaN") return Declaration::method(name, is_nan, DE);
    if (name == "isFinite") return Declaration::method(name, is_finite, DE);
    if (name == "setInterval") return Declaration::method(name, set_interval, DE);
    if (name == "setTimeout") return Declaration::method(name, set_timeout, DE);
    if (name == "clearInterval" || name == "clearTimeout")
        return Declaration::method(name, clear_interval, DE);
    return std::nullopt;
}

Result<Value> get_depth(Activation&, Object self, std::span<const Value>) {
    const NativeObject& n = obj::native(self);
    if (!n.stands_for_display_object() || !n.display) return Value();
    // Script depth 0 is 16384 on the display side, so an object stored at depth 1 reports -16383.
    return Value(static_cast<double>(n.display->depth()) - 16384.0);
}

void remove_display_object(Activation& a, DisplayObject d) { remove_display_object(a.context, d); }

bool fire_timer(UpdateContext& context, TimerCallback& callback) {
    // AVM2 closures are not run here.
    if (callback.kind == TimerCallback::Kind::Avm2Closure) return false;
    ActivationId id;
    id.name = "[Timer]";
    Activation a = Activation::from_stub(context, std::move(id));
    std::vector<Value> args;
    if (!callback.args.empty() && callback.args[0]) {
        // The cast relies on create_timer having stored a script array in this slot.
        Object list(gc::Gc<ObjectData>::from_raw(static_cast<ObjectData*>(callback.args[0].get())));
        auto len = obj::length(a, list);
        // If the length cannot be read, the loop does not run and the callback is called without
        // arguments.
        for (int32_t i = 0; len && i < *len; ++i) args.push_back(obj::get_element(a, list, i));
    }
    Result<Value> r;
    if (callback.kind == TimerCallback::Kind::Avm1Function) {
        Object f(gc::Gc<ObjectData>::from_raw(static_cast<ObjectData*>(callback.function.get())));
        // A plain function is called with undefined as `this`; the method form below has its
        // object for that.
        r = fn::call(a, f, Value(), args);
    } else {
        Object o(gc::Gc<ObjectData>::from_raw(static_cast<ObjectData*>(callback.object.get())));
        // The method is found by its name at each firing, so one that was replaced after
        // setInterval runs in its new form.
        r = fn::call_method(a, o, *callback.method, args, CallReason::Call);
    }
    // An error in the callback goes to the runtime's handler and does not reach the caller, which
    // gets false as on the other paths.
    if (!r) a.avm1().handle_error(a, r.error());
    return false;
}

// Keeps ASCII letters and digits and writes every other byte as % and two hex digits. "é" becomes
// %C3%A9 in UTF-8 and %E9 with the code page, where a character it lacks becomes a question mark,
// %3F.
wstr::WString escape_text(wstr::WStr s, bool codepage) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string utf8 = s.to_utf8();
    std::string bytes;
    if (codepage) {
        for (char32_t c : chars_of(utf8))
            bytes.push_back(static_cast<char>(windows_1252_byte(c).value_or('?')));
    } else {
        bytes = std::move(utf8);
    }
    wstr::WString out = wstr::WString::with_capacity(bytes.size(), false);
    for (char ch : bytes) {
        // The unsigned type matters for the table lookup: a negative char shifted right would give
        // a negative index into HEX.
        auto b = static_cast<uint8_t>(ch);
        if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) {
            out.push_byte(b);
        } else {
            out.push_byte('%');
            out.push_byte(static_cast<uint8_t>(HEX[b >> 4]));
            out.push_byte(static_cast<uint8_t>(HEX[b & 15]));
        }
    }
    return out;
}

wstr::WString unescape_text(wstr::WStr s, bool codepage) {
    // Bytes from escapes are kept apart from plain characters until the end, because one character
    // may be spread over several escapes, as in %C3%A9.
    std::vector<Unescaped> items;
    int pending = 0;
    std::vector<int> digits;
    for (char32_t c : chars_of(s.to_utf8())) {
        if (c == '%') {
            pending = 2;
            continue;
        }
        if (pending > 0) {
            int h = hex_value(c);
            // A digit that is not hex drops the whole escape and is itself lost: "%4zA" gives "A".
            // An escape cut off by the end of the text leaves nothing.
            if (h < 0) {
                digits.clear();
                pending = 0;
                continue;
            }
            digits.push_back(h);
            if (--pending == 0) {
                uint64_t v = 0;
                // A `%` inside an unfinished escape restarts the count but keeps the digits read
                // so far, so more than two can arrive here. "%4%41" makes 0x441, which is over 255
                // and is dropped, while "%0%41" makes 0x41.
                bool small = true;
                for (int d : digits) {
                    v = v * 16 + static_cast<uint64_t>(d);
                    if (v > 255) small = false;
                }
                if (small) items.push_back(Unescaped::byte(static_cast<uint8_t>(v)));
                digits.clear();
            }
            continue;
        }
        // Only a literal plus becomes a space; %2B is stored as a byte above and stays a plus.
        items.push_back(Unescaped::character(c == '+' ? U' ' : c));
    }
    return wstr::WString::from_utf8(join_unescaped(items, codepage));
}

double parse_int(wstr::WStr s, std::optional<double> radix_arg) {
    std::optional<uint32_t> radix;
    if (radix_arg) {
        if (!std::isfinite(*radix_arg)) return NaN;
        // Wraps to 32 bits before the range test, so 4294967306 counts as 10, while -1 becomes
        // 4294967295 and gives NaN.
        uint32_t r = wrapping_u32(*radix_arg);
        if (r < 2 || r > 36) return NaN;
        radix = r;
    }
    uint32_t base = radix.value_or(10);
    bool force_positive = false;
    // Looks for a prefix at the very start, before blanks are skipped. So "0x1F" is 31, but "
    // 0x1F" is read in base 10, stops at the x and gives 0.
    if (!s.is_empty() && s.unit(0) <= 255) {
        const bool signed_ = s.unit(0) == '+' || s.unit(0) == '-';
        const size_t zero = signed_ ? 1 : 0;
        if (s.len() > zero && s.unit(zero) == '0') {
            const bool x = s.len() > zero + 1 && (s.unit(zero + 1) == 'x' || s.unit(zero + 1) == 'X');
            if (x && !signed_) {
                s = s.slice_from(2);
                // The prefix is removed even when a radix is given, and that radix then wins:
                // "0x1F" with 10 reads "1F" and gives 1.
                base = radix.value_or(16);
            } else if (x) {
                // After a sign the x is not a prefix but a digit worth 33, which needs base 34 or
                // more. "-0x1" with 36 is 33 * 36 + 1 = 1189, and the sign is ignored.
                if (!radix || *radix < 34) return NaN;
                force_positive = true;
            } else if (!radix) {
                // Without a radix a leading zero means octal only if all that follows is 0 to 7:
                // "017" is 15, but "018" is 18.
                bool octal = true;
                for (size_t i = zero + 1; i < s.len(); ++i)
                    if (s.unit(i) < '0' || s.unit(i) > '7') octal = false;
                base = octal ? 8 : 10;
            }
        }
    }
    size_t i = 0;
    while (i < s.len() && (s.unit(i) == '\t' || s.unit(i) == '\n' || s.unit(i) == '\r' || s.unit(i) == ' '))
        ++i;
    bool negative = false;
    if (i < s.len() && (s.unit(i) == '+' || s.unit(i) == '-')) {
        negative = s.unit(i) == '-';
        ++i;
    }
    double value = 0;
    bool any = false;
    for (; i < s.len(); ++i) {
        uint16_t u = s.unit(i);
        uint32_t d;
        if (u >= '0' && u <= '9')
            d = u - '0';
        else if (base > 10 && u >= 'a' && u <= 'z')
            d = u - 'a' + 10;
        else if (base > 10 && u >= 'A' && u <= 'Z')
            d = u - 'A' + 10;
        else
            break;
        // The first character that is no digit of the base ends the number and the rest is
        // ignored: "19" in base 8 gives 1.
        if (d >= base) break;
        value = value * base + d;
        any = true;
    }
    // Tells text without digits from a true zero: "-" and "0x" give NaN.
    if (!any) return NaN;
    if (negative && !force_positive) value = -value;
    // Turns the negative zero of "-0" into plain zero.
    return value == 0.0 ? 0.0 : value;
}

}  // namespace globals

}  // namespace vindle::avm1
