// The flash.utils package natives (time, timeouts and intervals, the
// multi-byte escapes, class names, definitions by name), Dictionary's
// weak-keys switch and Proxy.isAttribute.

#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "base/numeric.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/domain.hpp"
#include "core/avm2/error.hpp"
#include "core/avm2/globals/flash/utils/class_names.hpp"
#include "core/avm2/globals/flash/utils/timer_callback.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/object/array_object.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/dictionary_object.hpp"
#include "core/avm2/object/function_object.hpp"
#include "core/avm2/object/qname_object.hpp"
#include "core/avm2/object/script_object.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/context.hpp"

namespace vindle::avm2::globals::flash::utils {

namespace {

// Gives script its timers, percent escapes, class names and lookup of definitions by name.
// Arguments are read through small helpers, so a missing one acts as undefined instead of reading
// past the span. One-shot and repeating timers share a single path that packs the closure, its
// further arguments and the running movie into a callback for the context's timer list. The id
// from that list goes to script, which hands it back to cancel. The escape pair works on UTF-8
// bytes, not on characters.
Value arg(std::span<const Value> args, size_t i) { return i < args.size() ? args[i] : Value::undefined(); }

// A String argument as text; null reads "null".
wstr::WStr text_arg(Activation& activation, std::span<const Value> args, size_t i) {
    // Anything but a String takes the fallback, so a missing argument or a number also reads
    // "null"; nothing is converted here.
    Value v = arg(args, i);
    if (v.kind() == Value::Kind::String) return v.as_string().as_wstr();
    return activation.strings().intern_static("null").as_wstr();
}

// The delay of a timer: an integer as it is, a Number saturated (NaN 0).
int32_t delay_of(const Value& v) {
    return v.kind() == Value::Kind::Integer ? v.as_integer() : saturating_i32(v.as_f64());
}

// `args` holds the closure, then the delay, then whatever the closure is to be given; `one_shot`
// is all that separates a timeout from an interval.
Result<Value> add_script_timer(Activation& activation, std::span<const Value> args, bool one_shot) {
    Value closure = arg(args, 0);
    int32_t delay = delay_of(arg(args, 1));
    UpdateContext* ctx = activation.context;
    // Without a timer list nothing is scheduled and script gets the id 0.
    if (ctx == nullptr || ctx->timers == nullptr) return Value::from_u32(0);
    TimerCallback cb;
    cb.kind = TimerCallback::Kind::Avm2Closure;
    // A closure that is not an object leaves `function` unset, yet the timer is still added and
    // its id returned.
    if (closure.is_object()) cb.function = closure.as_object().gc_object();
    // The further arguments travel as one Array, in order.
    std::span<const Value> rest = args.size() > 2 ? args.subspan(2) : std::span<const Value>();
    Object list = array_from_storage(activation, ArrayStorage::from_args(rest));
    // One entry holds the whole Array: setTimeout(f, 100, a, b) stores [a, b] as a single
    // argument, and with no further arguments an empty Array is stored.
    cb.args.push_back(list.gc_object());
    cb.movie = running_movie(activation);
    int32_t id = ctx->timers->add_timer(std::move(cb), delay, one_shot);
    // The id's bits are kept and only read as unsigned; clear_timeout casts them back.
    return Value::from_u32(static_cast<uint32_t>(id));
}

// The qualified name of a class: "uri::local", or the local name alone in the
// public namespace of no package.
wstr::WString qualified_name_of(const ClassData& cls, bool drop_class_mark) {
    wstr::WString q = cls.name.to_qualified_name();
    wstr::WStr view = q.as_wstr();
    // The emptiness test keeps `len() - 1` from wrapping. One mark at most is dropped, so "a::B$"
    // gives "a::B".
    if (drop_class_mark && !view.is_empty() && view.unit(view.len() - 1) == '$')
        return wstr::WString::from_wstr(view.slice(0, view.len() - 1));
    return q;
}

// Takes a whole code point, so a wide character is not cut down to a byte that happens to look
// like a digit.
bool is_hex(uint32_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// The caller must have checked `is_hex`. The tests rely on the ASCII order of digits, capitals,
// small letters: 'F' fails both and gives 70 - 65 + 10 = 15.
uint8_t hex_value(uint32_t c) {
    if (c <= '9') return static_cast<uint8_t>(c - '0');
    if (c >= 'a') return static_cast<uint8_t>(c - 'a' + 10);
    return static_cast<uint8_t>(c - 'A' + 10);
}

// The code points of a string: a surrogate pair gives one, an unpaired
// surrogate U+FFFD.
class CodePoints {
public:
    explicit CodePoints(wstr::WStr s) : s_(s) {}
    // The end is nullopt rather than 0, so a NUL unit in the text stays distinct from it. Calls
    // after the end keep giving nullopt.
    std::optional<uint32_t> next() {
        if (i_ >= s_.len()) return std::nullopt;
        uint32_t u = s_.unit(i_++);
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i_ < s_.len()) {
                uint32_t low = s_.unit(i_);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    ++i_;
                    // For D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                    return 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
                }
            }
            // The unit after an unpaired high surrogate is not consumed; the next call reads it on
            // its own.
            return 0xFFFD;
        }
        if (u >= 0xDC00 && u <= 0xDFFF) return 0xFFFD;
        return u;
    }

private:
    wstr::WStr s_;
    size_t i_ = 0;
};

}  // namespace

Result<Value> get_timer(Activation& activation, Value, std::span<const Value>) {
    UpdateContext* ctx = activation.context;
    if (ctx == nullptr) return Value::from_u32(0);
    // A steady clock, so that setting the system time cannot make the timer jump.
    const auto now = std::chrono::steady_clock::now();
    // A start that is not yet past would give a negative span, which the unsigned casts below
    // would turn into a huge count.
    if (now <= ctx->player_start) return Value::from_u32(0);
    const auto elapsed = now - ctx->player_start;
    // Seconds and the rest are converted apart and added in 32 bits, where the sum wraps: after
    // 4,294,968 seconds the result is 704.
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - secs);
    // Milliseconds modulo 2^32.
    const uint32_t ms = static_cast<uint32_t>(static_cast<uint64_t>(secs.count()) * 1000u) +
                        static_cast<uint32_t>(nanos.count() / 1'000'000);
    return Value::from_u32(ms);
}

Result<Value> set_timeout(Activation& activation, Value, std::span<const Value> args) {
    return add_script_timer(activation, args, true);
}

Result<Value> set_interval(Activation& activation, Value, std::span<const Value> args) {
    return add_script_timer(activation, args, false);
}

// clearTimeout and clearInterval: any script timer's id, AVM1's included.
Result<Value> clear_timeout(Activation& activation, Value, std::span<const Value> args) {
    Value v = arg(args, 0);
    // A Number wraps here, where a delay saturates: the id 4294967295 becomes -1 again, the value
    // add_script_timer cast.
    const uint32_t bits =
        v.kind() == Value::Kind::Integer ? static_cast<uint32_t>(v.as_integer()) : wrapping_u32(v.as_f64());
    if (UpdateContext* ctx = activation.context; ctx != nullptr && ctx->timers != nullptr)
        ctx->timers->remove(static_cast<int32_t>(bits));
    return Value::undefined();
}

// Both kinds of timer live in one list under one kind of id, so either clear function cancels
// either kind.
Result<Value> clear_interval(Activation& activation, Value receiver, std::span<const Value> args) {
    return clear_timeout(activation, receiver, args);
}

Result<Value> escape_multi_byte(Activation& activation, Value, std::span<const Value> args) {
    const std::string utf8 = text_arg(activation, args, 0).to_utf8();
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    // Three characters for each byte is the worst case, so `out` never grows in the loop.
    out.reserve(utf8.size() * 3);
    for (char ch : utf8) {
        // A plain char may be signed; unsigned, `b >> 4` stays a valid index into HEX for bytes
        // from 0x80 up.
        const auto b = static_cast<uint8_t>(ch);
        // A NUL ends the text: what follows it is not escaped.
        if (b == 0) break;
        // Only ASCII letters and digits pass through, so a space becomes "%20", "_" becomes "%5F"
        // and "é" becomes "%C3%A9".
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9')) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(HEX[b >> 4]);
            out.push_back(HEX[b & 15]);
        }
    }
    return Value::string(common::AvmString::new_utf8(activation.gc(), out));
}

Result<Value> unescape_multi_byte(Activation& activation, Value, std::span<const Value> args) {
    CodePoints in(text_arg(activation, args, 0));
    wstr::WString out;
    // Bytes of adjacent escapes gather here and are decoded together, since "%C3%A9" is one
    // character and neither byte means anything alone.
    std::vector<uint8_t> run;
    auto flush_run = [&] {
        if (!run.empty()) out.push_utf8_bytes(run);
        run.clear();
    };
    std::optional<uint32_t> c = in.next();
    // A literal NUL stops the reading, while "%00" is only a byte of a run and does not.
    while (c && *c != 0) {
        if (*c != '%') {
            out.push_char(static_cast<char32_t>(*c));
            c = in.next();
            continue;
        }
        // A run of escapes; a bad one ends it, dropping what it read.
        while (c && *c == '%') {
            std::optional<uint32_t> hi = in.next();
            if (!hi || !is_hex(*hi)) {
                // The bad character is lost together with the '%', even when it is itself a '%':
                // "%%41" gives "41", and "%4G1" gives "1".
                c = in.next();
                break;
            }
            std::optional<uint32_t> lo = in.next();
            if (!lo || !is_hex(*lo)) {
                c = in.next();
                break;
            }
            run.push_back(static_cast<uint8_t>(hex_value(*hi) << 4 | hex_value(*lo)));
            c = in.next();
        }
        // Flushed before the next literal character is pushed, which keeps the output in order.
        flush_run();
    }
    flush_run();
    return Value::string(common::AvmString::make(activation.gc(), std::move(out)));
}

Result<Value> get_qualified_class_name(Activation& activation, Value, std::span<const Value> args) {
    Value v = arg(args, 0);
    if (!v.is_object()) return Value::string(primitive_class_name(activation, v));
    gc::Gc<ClassData> cls = v.as_object().instance_class();
    // An object without a class is named as Object.
    if (!cls) {
        auto co = ClassObject::from_object(activation.avm2().system.object);
        cls = co ? co->inner_class_definition() : gc::Gc<ClassData>();
    }
    if (!cls) fatal("Object class should exist");
    // A class-side class is named after its class with a "$" appended.
    // Without a URI to show, the name is the local name itself (less that
    // mark), shared rather than copied.
    const QName& name = cls->name;
    // This test must match the case in which qualified_name_of yields the bare local name, as both
    // paths name the same classes.
    if (name.ns().is_any() || name.ns().uri_wstr().is_empty()) {
        common::AvmString local = name.local_name();
        const size_t len = local.len();
        return Value::string(len > 0 && local.as_wstr().unit(len - 1) == '$'
                                 ? activation.strings().substring(local, 0, len - 1)
                                 : local);
    }
    return Value::string(common::AvmString::make(activation.gc(), qualified_name_of(*cls, true)));
}

Result<Value> get_qualified_superclass_name(Activation& activation, Value, std::span<const Value> args) {
    Value v = arg(args, 0);
    if (!v.is_object()) {
        // Boolean, String, int and Number extend Object; void and null have no superclass.
        if (v.kind() == Value::Kind::Undefined || v.kind() == Value::Kind::Null) return Value::null();
        return Value::string(common::AvmString(activation.strings().intern_static("Object")));
    }
    Object o = v.as_object();
    gc::Gc<ClassData> cls;
    // A class object is asked for the class it defines, so passing a class and passing its
    // instance give the same superclass.
    if (auto co = ClassObject::from_object(o))
        cls = co->inner_class_definition();
    else
        cls = o.instance_class();
    // A class at the root of its chain has no superclass and gives null.
    if (!cls || !cls->superclass) return Value::null();
    return Value::string(
        common::AvmString::make(activation.gc(), qualified_name_of(*cls->superclass, false)));
}

Result<Value> get_definition_by_name(Activation& activation, Value, std::span<const Value> args) {
    gc::Gc<DomainData> domain = activation.domain();
    if (!domain) fatal("getDefinitionByName called without a calling domain");
    Value name = arg(args, 0);
    // No conversion is tried: null, a number or a missing argument is error 1507.
    if (name.kind() != Value::Kind::String) return fail(make_error_1507(activation));
    return Domain::get_defined_value_handling_vector(activation, domain, name.as_string().as_wstr());
}

namespace dictionary {
Result<Value> init(Activation& activation, Value receiver, std::span<const Value>) {
    if (!receiver.is_object() || !receiver.as_object().as<DictionaryObjectData>())
        fatal("Dictionary init called on a non-Dictionary");
    // No argument is consulted: the call itself turns weak keys on, so it must be made only for a
    // dictionary that wants them.
    DictionaryObject::set_weak_keys(activation, receiver.as_object());
    return Value::undefined();
}
}  // namespace dictionary

namespace proxy {
Result<Value> is_attribute(Activation&, Value, std::span<const Value> args) {
    Value v = arg(args, 0);
    // A value that is not a QName answers false rather than raising an error.
    auto* q = v.is_object() ? v.as_object().as<QNameObjectData>() : nullptr;
    return Value::boolean(q != nullptr && q->name().is_attribute());
}
}  // namespace proxy

}  // namespace vindle::avm2::globals::flash::utils
