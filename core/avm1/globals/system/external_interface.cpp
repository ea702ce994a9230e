// The AVM1 ExternalInterface class, and AVM1 values to and from the host-side
// values that cross the player's ExternalInterface.
#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "core/avm1/activation.hpp"
#include "core/avm1/function.hpp"
#include "core/avm1/globals/globals.hpp"
#include "core/avm1/object.hpp"
#include "core/avm1/runtime.hpp"
#include "core/context.hpp"
#include "core/external/external.hpp"

namespace vindle::avm1 {

namespace {

// What `addCallback` registers: the `this` of later calls and the method.
class CallbackData final : public gc::Object {
public:
    // Holds collected objects, so anything added as a field here must also be visited in `trace`.
    // The only place that builds one is add_callback, which has already refused a null method.
    CallbackData(Value self, avm1::Object method) : this_value(self), method(method) {}
    // Both fields have to be reported: the collector finds what this object refers to only through
    // this method, and a registered callback may be the last holder of its receiver or function.
    void trace(gc::Tracer& t) const override {
        this_value.trace(t);
        t.visit_object(reinterpret_cast<const gc::Object*>(method.get()));
    }
    Value this_value;
    avm1::Object method;
};

// ECMAScript ToUint32 taken as a signed 32-bit count.
int32_t array_count(double d) {
    // NaN and the infinities count as 0, and they have to be taken out before the casts below,
    // which are undefined for them.
    if (!std::isfinite(d)) return 0;
    double t = std::fmod(std::trunc(d), 4294967296.0);
    // fmod keeps the sign of its operand, so negative remainders are moved into the unsigned
    // range. A length of 4294967298 becomes 2; a length of -1 becomes 4294967295 and then -1 as a
    // signed count, for which the element loop does not run.
    if (t < 0) t += 4294967296.0;
    return static_cast<int32_t>(static_cast<uint32_t>(t));
}

// Recursive worker behind from_avm1. `path` holds the identities of the objects being converted at
// the moment, outermost first, and has the same contents again when the call returns.
Result<external::Value> convert_from(Activation& a, const Value& v, std::vector<const void*>& path) {
    switch (v.kind()) {
        case ValueKind::Undefined: return external::Value::undefined();
        case ValueKind::Null: return external::Value::null();
        case ValueKind::Bool: return external::Value::from_bool(v.as_bool_raw());
        case ValueKind::Number: return external::Value::from_number(v.as_number_raw());
        case ValueKind::String: return external::Value::from_string(v.as_string_raw().to_utf8());
        case ValueKind::MovieClip: return external::Value::null();
        case ValueKind::Object: break;
    }
    Object o = v.as_object_raw();
    // An object met again on the way down (it contains itself), or nesting past
    // the limit, is cut off as Null.
    const void* id = o.get();
    // Only ancestors are on the path, so an object reached twice side by side is converted twice,
    // and only one inside itself is cut off. The check comes before the push, or each object would
    // find itself.
    if (path.size() >= external::MAX_VALUE_DEPTH || std::find(path.begin(), path.end(), id) != path.end())
        return external::Value::null();
    path.push_back(id);
    // The pop sits in a destructor because VINDLE_TRY can leave the function early; the entry is
    // removed on those paths as well.
    struct Pop {
        std::vector<const void*>& p;
        ~Pop() { p.pop_back(); }
    } pop{path};
    if (obj::native(o).kind == NativeKind::Array) {
        // The length is read as an ordinary property and coerced to a number, so a failure in
        // either step ends the whole conversion with that error.
        auto len_value = VINDLE_TRY(obj::get(a, o, a.str("length")));
        auto len = VINDLE_TRY(len_value.coerce_to_f64(a));
        const int32_t count = array_count(len);
        std::vector<external::Value> items;
        for (int32_t i = 0; i < count; ++i) {
            auto item = VINDLE_TRY(convert_from(a, obj::get_element(a, o, i), path));
            items.push_back(std::move(item));
        }
        return external::Value::from_list(std::move(items));
    }
    // The map sorts by key, so the order in which the object lists its keys is not carried over.
    std::map<std::string, external::Value> entries;
    for (AvmString key : obj::get_keys(a, o, false)) {
        auto value = VINDLE_TRY(obj::get(a, o, key));
        auto item = VINDLE_TRY(convert_from(a, value, path));
        // If two keys come out as the same UTF-8 text, the later one replaces the earlier.
        entries.insert_or_assign(key.to_utf8(), std::move(item));
    }
    return external::Value::from_object(std::move(entries));
}

// Matches the code points with the Unicode White_Space property, which includes the no-break space
// 0xA0 but not the zero-width space 0x200B.
bool is_white_space(uint16_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Recursive worker behind into_avm1. It consumes its input, moving nested values out as it goes,
// and has no error path. `depth` is 0 for the outermost value and grows by one per container.
Value convert_into(external::Value&& v, Activation& a, unsigned depth) {
    switch (v.kind) {
        case external::Value::Kind::Undefined: return Value();
        case external::Value::Kind::Null: return Value::null();
        case external::Value::Kind::Bool: return Value::boolean(v.boolean);
        case external::Value::Kind::Number: return Value(v.number);
        case external::Value::Kind::String: {
            AvmString s = AvmString::new_utf8(a.gc(), v.string);
            // For SWF 8 and below, a string that is empty or all white space arrives as the
            // four-letter text "null", not as the null value. `blank` starts out true, so the
            // empty string counts without entering the loop.
            if (a.swf_version <= 8) {
                wstr::WStr w = s.as_wstr();
                bool blank = true;
                for (size_t i = 0; i < w.len() && blank; ++i) blank = is_white_space(w[i]);
                if (blank) return Value(a.str("null"));
            }
            return Value(s);
        }
        case external::Value::Kind::Object: {
            // The prototype is the Object prototype of the environment that matches the running
            // SWF version.
            Object proto(a.context.avm1->global_env(a.swf_version).object_proto.get());
            Object o = obj::new_impl(a.strings(), Value(proto), NativeObject::none());
            for (auto& [key, item] : v.object) {
                // A container at the depth limit is still built, but its items all become Null,
                // plain numbers and strings included. A failed property store below is dropped and
                // the remaining keys are still set.
                Value converted = depth >= external::MAX_VALUE_DEPTH
                                      ? Value::null()
                                      : convert_into(std::move(item), a, depth + 1);
                (void)obj::set(a, o, AvmString::new_utf8(a.gc(), key), converted);
            }
            return Value(o);
        }
        case external::Value::Kind::List: {
            std::vector<Value> items;
            items.reserve(v.list.size());
            for (auto& item : v.list)
                items.push_back(depth >= external::MAX_VALUE_DEPTH
                                    ? Value::null()
                                    : convert_into(std::move(item), a, depth + 1));
            return Value(ArrayBuilder(a).with(items));
        }
    }
    return Value();
}

// ---- the text functions

std::u16string units_of(wstr::WStr s) {
    std::u16string out;
    out.reserve(s.len());
    for (size_t i = 0; i < s.len(); ++i) out.push_back(static_cast<char16_t>(s[i]));
    return out;
}

// One pass from left to right: inserted text is not searched again, so a replacement may contain
// the text it replaces, as "&" to "&amp;" does. `from` must not be empty, because pos would then
// stop advancing and the loop would not end.
void replace_all(std::u16string& s, std::u16string_view from, std::u16string_view to) {
    std::u16string out;
    size_t pos = 0;
    while (true) {
        const size_t hit = s.find(from, pos);
        if (hit == std::u16string::npos) break;
        out.append(s, pos, hit - pos);
        out.append(to);
        pos = hit + from.size();
    }
    out.append(s, pos, std::u16string::npos);
    s = std::move(out);
}

wstr::WString to_wstring(const std::u16string& s) {
    wstr::WString out;
    for (char16_t c : s) out.push(static_cast<uint16_t>(c));
    return out;
}

using Pairs = std::initializer_list<std::pair<std::u16string_view, std::u16string_view>>;

// Each pair works on the result of the pairs before it, so the order of the list is part of the
// outcome.
wstr::WString replace_in_order(wstr::WStr text, Pairs pairs) {
    std::u16string s = units_of(text);
    for (const auto& [from, to] : pairs) replace_all(s, from, to);
    return to_wstring(s);
}

// Shared frame of the three text natives: `f` does the work, and this handles arguments and
// results. A missing argument gives Null, while an explicit undefined is coerced to text.
Result<Value> text_function(Activation& a, std::span<const Value> args, wstr::WString (*f)(wstr::WStr)) {
    if (args.empty()) return Value::null();
    auto text = VINDLE_TRY(args[0].coerce_to_string(a));
    wstr::WString out = f(text.as_wstr());
    // An empty result is reported as Null and not as an empty string.
    if (out.len() == 0) return Value::null();
    return Value(AvmString::make(a.gc(), std::move(out)));
}

Result<Value> escape_xml_native(Activation& a, Object, std::span<const Value> args) {
    return text_function(a, args, external_interface::escape_xml);
}
Result<Value> unescape_xml_native(Activation& a, Object, std::span<const Value> args) {
    return text_function(a, args, external_interface::unescape_xml);
}
Result<Value> js_quote_string_native(Activation& a, Object, std::span<const Value> args) {
    return text_function(a, args, external_interface::js_quote_string);
}

// ---- the class members

Result<Value> get_available(Activation& a, Object, std::span<const Value>) {
    return Value::boolean(a.context.external_interface != nullptr &&
                          a.context.external_interface->available());
}

// Arguments are the name, the `this` for later calls and the method. False means that nothing was
// registered: too few arguments, no usable interface, or no object as method.
Result<Value> add_callback(Activation& a, Object, std::span<const Value> args) {
    ExternalInterface* ei = a.context.external_interface;
    if (args.size() < 3 || ei == nullptr || !ei->available()) return Value::boolean(false);
    auto name = VINDLE_TRY(args[0].coerce_to_string(a));
    Object method = args[2].object_or_null();
    if (!method) return Value::boolean(false);
    auto data = a.gc().alloc<CallbackData>(args[1], method);
    external::Callback cb;
    cb.kind = external::Callback::Kind::Avm1;
    // The callback outlives this call on the host side, so it holds the data through a stashed
    // handle, which run_callback fetches again, and not through a bare pointer.
    cb.object = a.gc().stash(gc::Gc<gc::Object>(data));
    ei->add_callback(name.to_utf8(), std::move(cb));
    return Value::boolean(true);
}

// Without a usable interface the result is Null, before any argument is converted.
Result<Value> call(Activation& a, Object, std::span<const Value> args) {
    ExternalInterface* ei = a.context.external_interface;
    if (ei == nullptr || !ei->available()) return Value::null();
    AvmString name;
    if (!args.empty()) {
        auto n = VINDLE_TRY(args[0].coerce_to_string(a));
        name = n;
    } else {
        // A call without arguments still goes out, under the name "undefined".
        name = a.str("undefined");
    }
    std::vector<external::Value> converted;
    for (size_t i = 1; i < args.size(); ++i) {
        // All arguments are converted before the host is called, so a failing conversion means
        // that the host sees nothing of the call.
        auto v = VINDLE_TRY(external_interface::from_avm1(a, args[i]));
        converted.push_back(std::move(v));
    }
    external::Value result = ei->provider()->call_method(a.context, name.to_utf8(), converted);
    return external_interface::into_avm1(std::move(result), a);
}

// Gives each unfinished member its own function, which reports a stub under NAME and returns
// undefined.
template <const char* NAME>
Result<Value> placeholder(Activation& a, Object, std::span<const Value>) {
    a.context.encounter_stub(Stub::avm1_method("flash.external.ExternalInterface", NAME));
    return Value();
}

// Named arrays are needed because a string literal cannot be a template argument for a `const
// char*` parameter.
constexpr char INIT_JS[] = "_initJS", OBJECT_ID[] = "_objectID", ADD_CALLBACK[] = "_addCallback",
               EVAL_JS[] = "_evalJS", CALL_OUT[] = "_callOut",
               SET_RETURN_VALUE_HACK[] = "_useSetReturnValueHack";

}  // namespace

namespace external_interface {

std::span<const Declaration> class_declarations() {
    constexpr uint16_t BASE = Attribute::DONT_ENUM | Attribute::DONT_DELETE | Attribute::READ_ONLY;
    constexpr uint16_t V8 = BASE | Attribute::VISIBLE_FROM_8;
    static const Declaration table[] = {
        Declaration::method("_initJS", placeholder<INIT_JS>, V8),
        Declaration::method("_objectID", placeholder<OBJECT_ID>, V8),
        Declaration::method("_addCallback", placeholder<ADD_CALLBACK>, V8),
        Declaration::method("_evalJS", placeholder<EVAL_JS>, V8),
        Declaration::method("_callOut", placeholder<CALL_OUT>, V8),
        Declaration::method("_escapeXML", escape_xml_native, V8),
        Declaration::method("_unescapeXML", unescape_xml_native, V8),
        Declaration::method("_jsQuoteString", js_quote_string_native, V8),
        Declaration::method("_useSetReturnValueHack", placeholder<SET_RETURN_VALUE_HACK>, V8),
        Declaration::function_getter("available", get_available, nullptr, V8),
        Declaration::method("addCallback", add_callback, V8),
        Declaration::method("call", call, BASE),
    };
    return table;
}

// Starts with an empty path, so cycle detection and the depth limit apply to each converted value
// separately.
Result<external::Value> from_avm1(Activation& a, const Value& v) {
    std::vector<const void*> path;
    return convert_from(a, v, path);
}

Value into_avm1(external::Value v, Activation& a) { return convert_into(std::move(v), a, 0); }

Result<Value> run_callback(Activation& a, const external::Callback& cb, std::span<const Value> args) {
    // The kind is checked before the cast, which does no check of its own: only callbacks marked
    // Avm1 by add_callback hold a CallbackData. Other kinds and an empty handle give undefined.
    if (cb.kind != external::Callback::Kind::Avm1 || !cb.object) return Value();
    auto data = gc::static_gc_cast<CallbackData>(cb.object.fetch(a.gc()));
    return fn::call(a, data->method, data->this_value, args);
}

// "&" has to come first. Done last, it would also hit the entities just written, and "<" would end
// as "&amp;lt;" instead of "&lt;".
wstr::WString escape_xml(wstr::WStr text) {
    return replace_in_order(
        text, {{u"&", u"&amp;"}, {u"\"", u"&quot;"}, {u"'", u"&apos;"}, {u"<", u"&lt;"}, {u">", u"&gt;"}});
}
// The reverse order of escape_xml, with "&amp;" last, so "&amp;lt;" becomes "&lt;" and stops
// there. Done first, the "&" it restores would be read as part of a new entity and give "<".
wstr::WString unescape_xml(wstr::WStr text) {
    return replace_in_order(
        text, {{u"&gt;", u">"}, {u"&lt;", u"<"}, {u"&apos;", u"'"}, {u"&quot;", u"\""}, {u"&amp;", u"&"}});
}
wstr::WString js_quote_string(wstr::WStr text) {
    return replace_in_order(text, {{u"\"", u"\\\""}, {u"\n", u"\\n"}, {u"\r", u"\\r"}});
}

}  // namespace external_interface

}  // namespace vindle::avm1
