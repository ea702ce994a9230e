/*
 * Turns host failures, thrown script values and numbered runtime errors into Error values, and
 * turns those back into script values or text. A numbered maker formats its message, passes it
 * with the id to the builder of an error class, and wraps the object that comes back. The builders
 * go through error_constructor to the ErrorClassBuilder held by the Avm2, so that must be set
 * before a numbered error is made. An Error holds one ErrorRecord, whose form says which of its
 * fields count. The makers return the Error, and raising it is left to the caller.
 */
#include "core/avm2/error.hpp"

#include "core/avm2/object/error_object.hpp"

#include <cmath>
#include "base/debug_quote.hpp"

#include "core/avm2/avm2.hpp"
#include "core/avm2/class.hpp"
#include "core/avm2/error_messages.hpp"
#include "core/avm2/function.hpp"
#include "core/avm2/multiname.hpp"
#include "core/avm2/qname.hpp"

namespace vindle::avm2 {

// The cases are generated from the VINDLE_AVM2_ERROR_CLASSES table, so a class added there gets
// its name here as well. A value outside the table reads as "?".
std::string_view qualified_name(ErrorClass c) {
    switch (c) {
#define VINDLE_AVM2_ERROR_CLASS_NAME(name, builder, qualified) \
    case ErrorClass::name: return qualified;
        VINDLE_AVM2_ERROR_CLASSES(VINDLE_AVM2_ERROR_CLASS_NAME)
#undef VINDLE_AVM2_ERROR_CLASS_NAME
    }
    return "?";
}

// A host error carries text but no script value: script_value gives undefined for it, and
// to_string falls back to debug_string.
Error Error::host(std::string text) {
    auto r = std::make_unique<ErrorRecord>();
    r->form = ErrorRecord::Form::Host;
    r->host_text = std::move(text);
    return Error(std::move(r));
}

// No call stack is captured here; the record holds just the object.
Error Error::from_error_object(Object object) {
    auto r = std::make_unique<ErrorRecord>();
    r->form = ErrorRecord::Form::ErrorObject;
    r->object = object;
    return Error(std::move(r));
}

// A thrown error object takes the same form as one made by the engine. Anything else, such as the
// 5 of `throw 5`, is kept as it is, together with the call stack at this moment, which to_string
// later appends.
Error Error::thrown(Activation& activation, Value value) {
    // The handle is tested before its kind is read, so an Object value with an empty handle is
    // kept as a plain thrown value.
    if (value.kind() == Value::Kind::Object && value.as_object() &&
        value.as_object().kind() == ObjectKind::ErrorObject)
        return from_error_object(value.as_object());
    auto r = std::make_unique<ErrorRecord>();
    r->form = ErrorRecord::Form::ThrownValue;
    r->value = value;
    r->stack = capture_call_stack(activation.avm2());
    return Error(std::move(r));
}

Value Error::script_value() const {
    switch (rec_->form) {
        case ErrorRecord::Form::ThrownValue: return rec_->value;
        case ErrorRecord::Form::ErrorObject: return Value::object(rec_->object);
        case ErrorRecord::Form::Host: break;
    }
    // Reached by the Host form alone.
    return Value::undefined();
}

std::string Error::to_string(Activation& activation) const {
    if (is_host_error()) return debug_string();
    // The value's string conversion, which runs a script toString. An error
    // the engine made by number reads as its class and message without it (and
    // so does an object of no class, made by the stand-in builders of tests).
    const Value value = script_value();
    std::string out;
    const auto* made = value.is_object() ? value.as_object().as<ErrorObjectData>() : nullptr;
    // The class test comes first, so an object without a class never reaches the conversion below,
    // which may run script code.
    if (value.is_object() && (!value.as_object().instance_class() || (made && made->message().repr()))) {
        out = value.to_display();
    } else if (auto text = value.coerce_to_string(activation)) {
        out = text->to_utf8();
    } else {
        // The conversion itself failed, for example because a script toString threw. That second
        // error is dropped, so the caller gets text in every case.
        return "<failed to display AVM error>";
    }
    // Only the ThrownValue form had its stack filled in, by `thrown`.
    if (rec_->form == ErrorRecord::Form::ThrownValue) out += rec_->stack.to_string();
    return out;
}

// Needs no Activation and runs no script code, so a script error is reduced to a fixed word while
// host text is shown quoted.
std::string Error::debug_string() const {
    if (is_avm_error()) return "AvmError";
    return "HostError(" + debug_quoted(rec_->host_text) + ")";
}

// ---------------------------------------------------------------------------

Object error_constructor(Activation& activation, ErrorClass cls, std::string_view message, uint32_t id) {
    // Building an error needs the script error classes. Without a builder there is no way to
    // report the failure to the script, so this ends in fatal.
    ErrorClassBuilder* b = activation.avm2().error_builder;
    if (!b) fatal("Error classes used before the class library has loaded");
    return b->build(activation, cls, common::AvmString::new_utf8(activation.gc(), message), id);
}

// Defines one function for each row of the table, among them type_error, verify_error and
// range_error. They share one signature, which lets the makers pass them around as an
// ErrorBuilderFn. Each returns the bare Object, which still has to be wrapped into an Error.
#define VINDLE_AVM2_ERROR_BUILDER_DEF(name, builder, qualified)                     \
    Object builder(Activation& activation, std::string_view message, uint32_t id) { \
        return error_constructor(activation, ErrorClass::name, message, id);        \
    }
VINDLE_AVM2_ERROR_CLASSES(VINDLE_AVM2_ERROR_BUILDER_DEF)
#undef VINDLE_AVM2_ERROR_BUILDER_DEF

namespace {

Error wrap(Object o) { return Error::from_error_object(o); }

std::string num(uint64_t n) { return std::to_string(n); }

}  // namespace

// For messages without arguments whose id is known only at run time, so the text is looked up
// instead of being chosen by a template argument. An id without a text is fatal, and so new ids
// need their text first.
Error make_error_no_args_runtime(Activation& activation, uint32_t id, ErrorBuilderFn builder) {
    auto raw = raw_error_message(id);
    if (!raw) fatal("Error id without a message text");
    return wrap(builder(activation, format_error_message_internal(id, *raw, {}), id));
}

// The same message and id under two classes: a VerifyError when `verify` is set, a ReferenceError
// otherwise.
Error make_error_1014(Activation& activation, bool verify, std::string_view class_name) {
    std::string msg = error_message<1014>(class_name);
    return wrap(verify ? verify_error(activation, msg, 1014) : reference_error(activation, msg, 1014));
}

Error make_error_1027(Activation& activation, uint32_t index, uint64_t count) {
    return wrap(verify_error(activation, error_message<1027>(num(index), num(count)), 1027));
}

Error make_error_1032(Activation& activation, uint32_t index, uint64_t count) {
    return wrap(verify_error(activation, error_message<1032>(num(index), num(count)), 1032));
}

Error make_error_1033(Activation& activation) {
    // The empty string fills the message's argument, as there is no value to report. Other makers
    // below do the same.
    return wrap(verify_error(activation, error_message<1033>(""), 1033));
}

Error make_error_1045(Activation& activation, uint32_t kind) {
    return wrap(verify_error(activation, error_message<1045>(num(kind)), 1045));
}

Error make_error_1053(Activation& activation, std::string_view trait_name, std::string_view class_name) {
    return wrap(verify_error(activation, error_message<1053>(trait_name, class_name), 1053));
}

Error make_error_1059(Activation& activation) {
    return wrap(verify_error(activation, error_message<1059>(""), 1059));
}

Error make_error_1060(Activation& activation, uint32_t index, uint64_t count) {
    return wrap(verify_error(activation, error_message<1060>(num(index), num(count)), 1060));
}

Error make_error_1063(Activation& activation, const Method& method, uint32_t expected, uint32_t got) {
    // The method is shown by its display form, followed by the expected count and then the count
    // received. Both counts are plain numbers, so swapping them would still compile.
    return wrap(argument_error(
        activation, error_message<1063>(display_function(*method.data()), num(expected), num(got)), 1063));
}

Error make_error_1065(Activation& activation, const Multiname& name) {
    // The any-name has no local name to print, so it is shown as "*".
    return make_error_1065_text(activation, name.is_any_name() ? "*" : name.local_name().to_utf8());
}

// Shared by the Multiname form above and by callers that already hold the name as text.
Error make_error_1065_text(Activation& activation, std::string_view local_name) {
    return wrap(reference_error(activation, error_message<1065>(local_name), 1065));
}

Error make_error_1079(Activation& activation) {
    return make_error_no_args_runtime(activation, 1079, verify_error);
}
Error make_error_1080(Activation& activation) {
    return make_error_no_args_runtime(activation, 1080, type_error);
}

Error make_error_1103(Activation& activation, const QName& class_name) {
    return wrap(verify_error(activation, error_message<1103>(class_name.to_qualified_name_no_mc()), 1103));
}

Error make_error_1023(Activation& activation) {
    return make_error_no_args_runtime(activation, 1023, stack_overflow_error);
}
Error make_error_1000(Activation& activation) { return make_error_no_args_runtime(activation, 1000, error); }

Error make_error_1107(Activation& activation) {
    return make_error_no_args_runtime(activation, 1107, verify_error);
}

Error make_error_1110(Activation& activation, const QName& class_name, const QName& base_name) {
    // The class and its base are written by two different name functions. The choice is part of
    // the message text, so one cannot stand in for the other. The interface error below follows
    // the same pattern.
    return wrap(verify_error(
        activation, error_message<1110>(class_name.to_qualified_name_no_mc(), base_name.err_message_utf8()),
        1110));
}

Error make_error_1111(Activation& activation, const QName& class_name, const QName& interface_name) {
    return wrap(verify_error(
        activation,
        error_message<1111>(class_name.to_qualified_name_no_mc(), interface_name.err_message_utf8()), 1111));
}

Error make_error_1112(Activation& activation, uint32_t got) {
    return wrap(argument_error(activation, error_message<1112>(num(got)), 1112));
}

Error make_error_1127(Activation& activation) {
    return make_error_no_args_runtime(activation, 1127, type_error);
}

}  // namespace vindle::avm2

namespace vindle::avm2 {

namespace {

// The short form of builder plus wrap used by the makers below. Callers give the id twice, once as
// the template argument that picks the text and once here for the error object, and the two must
// be the same.
Error make(ErrorBuilderFn builder, Activation& activation, std::string message, uint32_t id) {
    return Error::from_error_object(builder(activation, message, id));
}

std::string scoped(const ClassData& c) { return c.name.to_qualified_name_no_mc(); }
std::string dotted(const ClassData& c) { return c.name.err_message_utf8(); }
std::string shown(const Method& m) { return display_function(*m.data()); }
// Taking int64_t lets signed and unsigned 32-bit arguments both print exactly: -1 stays "-1" and
// 4294967295 does not turn negative.
std::string n(int64_t v) { return std::to_string(v); }

// The suffix is added after the formatted message, not through one of its arguments. A null name
// gives an empty suffix.
std::string accessed(const Multiname* name) {
    return name ? " (accessing field: " + name->to_qualified_name().to_utf8() + ")" : std::string();
}

}  // namespace

// Writes a double for a message, never with an exponent: 1e21 becomes a 1 followed by 21 zeros.
// Infinities read "inf" and "-inf".
std::string number_form(double d) {
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
    // Zero is handled apart so that the sign of -0 is kept.
    if (d == 0) return std::signbit(d) ? "-0" : "0";
    // The shortest digits that read back, then written out without an exponent.
    std::string s = fmt::format("{:e}", d);
    std::string shortest = fmt::format("{}", d);
    auto e = shortest.find('e');
    // The shortest form had no exponent, as with 0.5 or 42, and can be used as it stands.
    if (e == std::string::npos) return shortest;
    std::string mant = shortest.substr(0, e);
    int exp = std::stoi(shortest.substr(e + 1));
    bool neg = mant[0] == '-';
    // The sign is taken off so that it is not collected as a digit, and is put back at the end.
    if (neg) mant = mant.substr(1);
    std::string digits;
    // `point` counts the digits before the decimal point. For 1.5e-7 the digits are "15" and point
    // is 1; adding the exponent makes it -6.
    int point = 0;
    for (char c : mant) {
        if (c == '.') {
            point = static_cast<int>(digits.size());
            continue;
        }
        digits += c;
    }
    // A mantissa without a point, such as the 1 of 1e21, has its point after the last digit.
    if (mant.find('.') == std::string::npos) point = static_cast<int>(digits.size());
    point += exp;
    std::string out;
    if (point <= 0) {
        // With digits "15" and point -6, six zeros go between "0." and the digits, giving
        // 0.00000015.
        out = "0." + std::string(static_cast<size_t>(-point), '0') + digits;
    } else if (point >= static_cast<int>(digits.size())) {
        // The point lies at or past the last digit, so zeros fill the gap: digits "1" and point 22
        // give 21 zeros.
        out = digits + std::string(static_cast<size_t>(point) - digits.size(), '0');
    } else {
        out = digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
    }
    (void)s;
    return neg ? "-" + out : out;
}

Error make_error_1001(Activation& a, const Method& m) {
    return make(verify_error, a, error_message<1001>(shown(m)), 1001);
}
Error make_error_1003(Activation& a, int32_t radix) {
    return make(range_error, a, error_message<1003>(n(radix)), 1003);
}
Error make_error_1006(Activation& a) { return make(type_error, a, error_message<1006>("value"), 1006); }

Error make_error_1010(Activation& a, const Multiname* name) {
    return make(type_error, a, error_message<1010>() + accessed(name), 1010);
}

// Undefined gives error 1010 and anything else 1009. The value is not checked to be null, so
// callers must come here only with null or undefined.
Error make_null_or_undefined_error(Activation& a, const Value& value, const Multiname* name) {
    if (value.is_undefined()) return make_error_1010(a, name);
    return make(type_error, a, error_message<1009>() + accessed(name), 1009);
}

Error make_error_1011(Activation& a, const Method& m, uint8_t opcode, uint32_t offset) {
    // Going through `n` prints the opcode as a decimal number, although its type is a character
    // type.
    return make(verify_error, a, error_message<1011>(shown(m), n(opcode), n(offset)), 1011);
}
Error make_error_1015(Activation& a, const Method& m) {
    return make(verify_error, a, error_message<1015>(shown(m)), 1015);
}
Error make_error_1016(Activation& a, const ClassData& c) {
    return make(type_error, a, error_message<1016>(dotted(c)), 1016);
}
Error make_error_1019(Activation& a, std::optional<uint32_t> index) {
    // An unknown index leaves its place in the message empty. In error 1026 below, the count and
    // the class are optional in the same way.
    return make(verify_error, a, error_message<1019>(index ? n(*index) : std::string()), 1019);
}
Error make_error_1025(Activation& a, uint32_t reg) {
    return make(verify_error, a, error_message<1025>(n(reg)), 1025);
}
Error make_error_1026(Activation& a, uint32_t slot, std::optional<uint32_t> count, const ClassData* cls) {
    return make(
        verify_error, a,
        error_message<1026>(n(slot), count ? n(*count) : std::string(), cls ? dotted(*cls) : std::string()),
        1026);
}
Error make_error_1030(Activation& a, int32_t x, int32_t y) {
    return make(verify_error, a, error_message<1030>(n(x), n(y)), 1030);
}
Error make_error_1031(Activation& a, int32_t x, int32_t y) {
    return make(verify_error, a, error_message<1031>(n(x), n(y)), 1031);
}

// Describes the value by its kind: a string in quotes, an object by its class, anything else by
// its display text. The value's class uses the scoped form and the target the dotted one.
Error make_error_1034(Activation& a, const Value& value, const ClassData& target) {
    std::string what;
    if (value.kind() == Value::Kind::String) {
        what = "\"" + value.as_string().to_utf8() + "\"";
    } else if (value.kind() == Value::Kind::Object && value.as_object()) {
        auto cls = value.as_object()->instance_class();
        // The suffix is constant and not derived from the object, so two objects of one class give
        // the same message. An object without a class reads as "Object".
        what = (cls ? scoped(*cls) : std::string("Object")) + "@00000000000";
    } else {
        what = value.to_display();
    }
    return make(type_error, a, error_message<1034>(what, dotted(target)), 1034);
}

Error make_error_1035(Activation& a) { return make(verify_error, a, error_message<1035>(""), 1035); }

Error make_reference_error(Activation& a, ReferenceErrorKind kind, const Multiname& name,
                           const ClassData& cls) {
    // The enum's value is the message id itself. The text is looked up at run time and used
    // without a test, so each ReferenceErrorKind must have a message taking the name and then the
    // class.
    auto id = static_cast<uint32_t>(kind);
    std::string args[] = {name.as_uri().to_utf8(), dotted(cls)};
    return make(reference_error, a, format_error_message_internal(id, *raw_error_message(id), args), id);
}

Error make_error_1043(Activation& a) { return make(verify_error, a, error_message<1043>("0"), 1043); }

// Names the class a primitive would have, with Integer and Number both reading "Number". Undefined
// and null have no such class and are fatal, so callers must rule them out first.
Error make_error_1050(Activation& a, const Value& value) {
    std::string cls;
    switch (value.kind()) {
        case Value::Kind::Bool: cls = "Boolean"; break;
        case Value::Kind::Number:
        case Value::Kind::Integer: cls = "Number"; break;
        case Value::Kind::String: cls = "String"; break;
        case Value::Kind::Object: {
            // The empty handle stands for a missing class, so an empty object and an object
            // without a class both end as "Object".
            auto c = value.as_object() ? value.as_object()->instance_class() : gc::Gc<ClassData>();
            cls = c ? scoped(*c) : "Object";
            break;
        }
        default: fatal("Cannot convert undefined or null to a primitive's class");
    }
    return make(type_error, a, error_message<1050>(cls), 1050);
}

Error make_error_1051(Activation& a) { return make(verify_error, a, error_message<1051>(""), 1051); }
Error make_error_1052(Activation& a, std::string_view f) {
    return make(uri_error, a, error_message<1052>(f), 1052);
}
Error make_error_1058(Activation& a, std::string_view t) {
    return make(verify_error, a, error_message<1058>("", t), 1058);
}
Error make_error_1064(Activation& a, const Method& m) {
    return make(type_error, a, error_message<1064>(shown(m)), 1064);
}
Error make_error_1068(Activation& a) { return make(verify_error, a, error_message<1068>("", ""), 1068); }
Error make_error_1070(Activation& a, const Multiname& m, const ClassData& c) {
    return make(reference_error, a, error_message<1070>(m.as_uri().to_utf8(), dotted(c)), 1070);
}
Error make_error_1078(Activation& a) { return make(verify_error, a, error_message<1078>("", ""), 1078); }

Error make_unknown_ns_error(Activation& a, std::string_view prefix, std::string_view local_name) {
    // Takes raw bytes through WString and back, so the message shows the prefix as a string would
    // hold it. The local name is passed on unchanged.
    auto lossy = [](std::string_view s) {
        return wstr::WString::from_utf8_bytes(std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()))
            .to_utf8();
    };
    // An empty prefix selects error 1084, which has only the local name to report.
    if (!prefix.empty()) return make(type_error, a, error_message<1083>(lossy(prefix), local_name), 1083);
    return make(type_error, a, error_message<1084>(local_name), 1084);
}

Error make_error_1085(Activation& a, std::string_view e) {
    // One name fills both places in the message.
    return make(type_error, a, error_message<1085>(e, e), 1085);
}
Error make_error_1086(Activation& a, std::string_view m) {
    return make(type_error, a, error_message<1086>(m), 1086);
}
Error make_xml_error(Activation& a, XmlErrorKind kind) {
    // The XmlErrorKind value is the message id. These errors are all TypeErrors whose text takes
    // no arguments, and a kind without a text is fatal.
    return make_error_no_args_runtime(a, static_cast<uint32_t>(kind), type_error);
}
Error make_error_1098(Activation& a, std::string_view p) {
    return make(type_error, a, error_message<1098>(p), 1098);
}
Error make_error_1104(Activation& a, std::string_view attribute, std::string_view element) {
    auto lossy = [](std::string_view s) {
        return wstr::WString::from_utf8_bytes(std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()))
            .to_utf8();
    };
    // Both names go through the conversion here, unlike the unknown-namespace error, where only
    // the prefix does.
    return make(type_error, a, error_message<1104>(lossy(attribute), lossy(element)), 1104);
}
Error make_error_1115(Activation& a, std::string_view name) {
    return make(type_error, a, error_message<1115>(name), 1115);
}
Error make_error_1117(Activation& a, std::string_view name) {
    return make(type_error, a, error_message<1117>(name), 1117);
}
Error make_error_1119(Activation& a) { return make(type_error, a, error_message<1119>("XMLList"), 1119); }
Error make_error_1123(Activation& a, const ClassData& c) {
    return make(type_error, a, error_message<1123>(dotted(c)), 1123);
}
// The index is a double, so a negative, fractional or very large index is reported as given: -1
// reads "-1" and 1.5 reads "1.5".
Error make_error_1125(Activation& a, double index, uint32_t length) {
    return make(range_error, a, error_message<1125>(number_form(index), n(length)), 1125);
}
Error make_error_1128(Activation& a, const ClassData& c, uint32_t given) {
    // The expected count is always written as "1"; only the given count varies.
    return make(type_error, a, error_message<1128>(dotted(c), "1", n(given)), 1128);
}
Error make_error_1507(Activation& a) { return make(argument_error, a, error_message<1507>("name"), 1507); }
Error make_error_1508(Activation& a, std::string_view arg) {
    return make(argument_error, a, error_message<1508>(arg), 1508);
}
Error make_error_2001(Activation& a, uint32_t given) {
    // The expected count is derived as one more than the given one, so 0 given reports 1 expected.
    // Widening before the addition keeps 4294967295 from wrapping to 0.
    return make(argument_error, a, error_message<2001>(n(given), n(int64_t{given} + 1)), 2001);
}
Error make_error_2004(Activation& a, int kind) {
    // The text and id stay the same and only the class varies: 0 gives Error, 1 ArgumentError, and
    // any other value TypeError.
    ErrorBuilderFn b = kind == 0   ? static_cast<ErrorBuilderFn>(error)
                       : kind == 1 ? argument_error
                                   : type_error;
    return make(b, a, error_message<2004>(), 2004);
}
Error make_error_2005(Activation& a, std::string_view t) {
    return make(argument_error, a, error_message<2005>("0", t), 2005);
}
Error make_error_2006(Activation& a, bool range) {
    // `range` changes only the class, from ArgumentError to RangeError; the message is the same.
    return make(range ? range_error : argument_error, a, error_message<2006>(), 2006);
}
Error make_error_2007(Activation& a, std::string_view p) {
    return make(type_error, a, error_message<2007>(p), 2007);
}
Error make_error_2008(Activation& a, std::string_view p) {
    return make(argument_error, a, error_message<2008>(p), 2008);
}
Error make_error_2012(Activation& a, std::string_view c) {
    return make(argument_error, a, error_message<2012>(c), 2012);
}
Error make_error_2022(Activation& a, std::string_view c) {
    // The "$" is added here, so callers pass the bare class name: "Sprite" is shown as "Sprite$".
    // Error 2023 does the same.
    return make(type_error, a, error_message<2022>(std::string(c) + "$"), 2022);
}
Error make_error_2023(Activation& a, std::string_view c) {
    return make(type_error, a, error_message<2023>(std::string(c) + "$"), 2023);
}
Error make_error_2027(Activation& a, std::string_view p, int32_t v) {
    return make(range_error, a, error_message<2027>(p, n(v)), 2027);
}
Error make_error_2085(Activation& a, std::string_view p) {
    return make(argument_error, a, error_message<2085>(p), 2085);
}
Error make_error_2109(Activation& a, std::string_view label, std::string_view scene) {
    return make(argument_error, a, error_message<2109>(label, scene), 2109);
}
Error make_error_2136(Activation& a, std::string_view url) {
    return make(error, a, error_message<2136>(url), 2136);
}
Error make_error_2165(Activation& a, std::string_view i) {
    return make(argument_error, a, error_message<2165>(i), 2165);
}
Error make_error_2186(Activation& a, double f) {
    // number_form keeps the value readable without an exponent, so 1e-7 is written 0.0000001.
    return make(argument_error, a, error_message<2186>(number_form(f)), 2186);
}
Error make_error_2187(Activation& a, std::string_view o) {
    return make(error, a, error_message<2187>(o), 2187);
}
// Both numbers are literal text in this error and the next, not read from a setting.
Error make_error_3780(Activation& a) { return make(error, a, error_message<3780>("32", "16384"), 3780); }
Error make_error_3781(Activation& a) { return make(error, a, error_message<3781>("32", "16384"), 3781); }

}  // namespace vindle::avm2
