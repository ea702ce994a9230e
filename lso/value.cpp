#include "lso/value.hpp"

#include <cmath>

#include <fmt/format.h>

#include "base/debug_quote.hpp"

namespace vindle::lso {

std::string_view kind_name(Kind k) {
    switch (k) {
        case Kind::Number: return "Number";
        case Kind::Bool: return "Bool";
        case Kind::String: return "String";
        case Kind::Object: return "Object";
        case Kind::Null: return "Null";
        case Kind::Undefined: return "Undefined";
        case Kind::ECMAArray: return "ECMAArray";
        case Kind::StrictArray: return "StrictArray";
        case Kind::Date: return "Date";
        case Kind::Unsupported: return "Unsupported";
        case Kind::XML: return "XML";
        case Kind::AMF3: return "AMF3";
        case Kind::Integer: return "Integer";
        case Kind::ByteArray: return "ByteArray";
        case Kind::VectorInt: return "VectorInt";
        case Kind::VectorUInt: return "VectorUInt";
        case Kind::VectorDouble: return "VectorDouble";
        case Kind::VectorObject: return "VectorObject";
        case Kind::Dictionary: return "Dictionary";
        case Kind::Custom: return "Custom";
        case Kind::Reference: return "Reference";
        case Kind::Amf3ObjectReference: return "Amf3ObjectReference";
    }
    return "?";
}

namespace {
Value of(Kind k) {
    Value v;
    v.kind = k;
    return v;
}
}  // namespace

Value Value::make_number(double n) {
    Value v = of(Kind::Number);
    v.number = n;
    return v;
}
Value Value::make_bool(bool b) {
    Value v = of(Kind::Bool);
    v.flag = b;
    return v;
}
Value Value::make_string(std::string s) {
    Value v = of(Kind::String);
    v.text = std::move(s);
    return v;
}
Value Value::make_object(ObjectId id, std::vector<Element> elements, std::optional<ClassDefinition> def) {
    Value v = of(Kind::Object);
    v.id = id;
    v.elements = std::move(elements);
    v.class_def = std::move(def);
    return v;
}
Value Value::make_null() { return of(Kind::Null); }
Value Value::make_undefined() { return of(Kind::Undefined); }
Value Value::make_ecma_array(ObjectId id, std::vector<ValueRef> dense, std::vector<Element> assoc,
                             uint32_t length) {
    Value v = of(Kind::ECMAArray);
    v.id = id;
    v.values = std::move(dense);
    v.elements = std::move(assoc);
    v.length = length;
    return v;
}
Value Value::make_strict_array(ObjectId id, std::vector<ValueRef> values) {
    Value v = of(Kind::StrictArray);
    v.id = id;
    v.values = std::move(values);
    return v;
}
Value Value::make_date(double millis, std::optional<uint16_t> tz) {
    Value v = of(Kind::Date);
    v.number = millis;
    v.time_zone = tz;
    return v;
}
Value Value::make_unsupported() { return of(Kind::Unsupported); }
Value Value::make_xml(std::string text, bool e4x) {
    Value v = of(Kind::XML);
    v.text = std::move(text);
    v.flag = e4x;
    return v;
}
Value Value::make_amf3(ValueRef inner) {
    Value v = of(Kind::AMF3);
    v.values.push_back(std::move(inner));
    return v;
}
Value Value::make_integer(int32_t i) {
    Value v = of(Kind::Integer);
    v.integer = i;
    return v;
}
Value Value::make_byte_array(std::vector<uint8_t> bytes) {
    Value v = of(Kind::ByteArray);
    v.bytes = std::move(bytes);
    return v;
}
Value Value::make_vector_int(std::vector<int32_t> x, bool fixed) {
    Value v = of(Kind::VectorInt);
    v.ints = std::move(x);
    v.flag = fixed;
    return v;
}
Value Value::make_vector_uint(std::vector<uint32_t> x, bool fixed) {
    Value v = of(Kind::VectorUInt);
    v.uints = std::move(x);
    v.flag = fixed;
    return v;
}
Value Value::make_vector_double(std::vector<double> x, bool fixed) {
    Value v = of(Kind::VectorDouble);
    v.doubles = std::move(x);
    v.flag = fixed;
    return v;
}
Value Value::make_vector_object(ObjectId id, std::vector<ValueRef> values, std::string type_name,
                                bool fixed) {
    Value v = of(Kind::VectorObject);
    v.id = id;
    v.values = std::move(values);
    v.text = std::move(type_name);
    v.flag = fixed;
    return v;
}
Value Value::make_dictionary(ObjectId id, std::vector<std::pair<ValueRef, ValueRef>> pairs, bool weak_keys) {
    Value v = of(Kind::Dictionary);
    v.id = id;
    v.pairs = std::move(pairs);
    v.flag = weak_keys;
    return v;
}
Value Value::make_custom(std::vector<Element> custom, std::vector<Element> elements,
                         std::optional<ClassDefinition> def) {
    Value v = of(Kind::Custom);
    v.custom_elements = std::move(custom);
    v.elements = std::move(elements);
    v.class_def = std::move(def);
    return v;
}
Value Value::make_reference(Reference r) {
    Value v = of(Kind::Reference);
    v.reference = r.value;
    return v;
}
Value Value::make_amf3_object_reference(ObjectId id) {
    Value v = of(Kind::Amf3ObjectReference);
    v.id = id;
    return v;
}

ValueRef make_ref(Value v) { return std::make_shared<Value>(std::move(v)); }

ValueRef new_value(Kind k) {
    auto r = std::make_shared<Value>();
    r->kind = k;
    return r;
}

const Value& undefined_value() {
    static const Value undefined;
    return undefined;
}

bool Value::has_identity() const {
    switch (kind) {
        case Kind::Object:
        case Kind::ECMAArray:
        case Kind::StrictArray:
        case Kind::VectorObject:
        case Kind::Dictionary:
        case Kind::Custom:
        case Kind::Amf3ObjectReference: return true;
        default: return false;
    }
}

// ---------------------------------------------------------------------------
// Equality

bool equal_refs(const ValueRef& a, const ValueRef& b) {
    // The same node is equal to itself: this keeps comparisons of trees that share
    // nodes linear instead of exponential in the sharing depth.
    if (a.get() == b.get()) return true;
    if (!a || !b) return false;
    return *a == *b;
}

namespace {
bool equal_elements(const std::vector<Element>& a, const std::vector<Element>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].name != b[i].name || !equal_refs(a[i].value, b[i].value)) return false;
    return true;
}
bool equal_values(const std::vector<ValueRef>& a, const std::vector<ValueRef>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!equal_refs(a[i], b[i])) return false;
    return true;
}
}  // namespace

bool operator==(const Value& a, const Value& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case Kind::Number: return a.number == b.number;
        case Kind::Bool: return a.flag == b.flag;
        case Kind::String: return a.text == b.text;
        case Kind::Object:
            return a.id == b.id && a.class_def == b.class_def && equal_elements(a.elements, b.elements);
        case Kind::Null:
        case Kind::Undefined:
        case Kind::Unsupported: return true;
        case Kind::ECMAArray:
            return a.id == b.id && a.length == b.length && equal_values(a.values, b.values) &&
                   equal_elements(a.elements, b.elements);
        case Kind::StrictArray: return a.id == b.id && equal_values(a.values, b.values);
        case Kind::Date: return a.number == b.number && a.time_zone == b.time_zone;
        case Kind::XML: return a.flag == b.flag && a.text == b.text;
        case Kind::AMF3: return equal_values(a.values, b.values);
        case Kind::Integer: return a.integer == b.integer;
        case Kind::ByteArray: return a.bytes == b.bytes;
        case Kind::VectorInt: return a.flag == b.flag && a.ints == b.ints;
        case Kind::VectorUInt: return a.flag == b.flag && a.uints == b.uints;
        case Kind::VectorDouble: return a.flag == b.flag && a.doubles == b.doubles;
        case Kind::VectorObject:
            return a.id == b.id && a.flag == b.flag && a.text == b.text && equal_values(a.values, b.values);
        case Kind::Dictionary:
            if (a.id != b.id || a.flag != b.flag || a.pairs.size() != b.pairs.size()) return false;
            for (size_t i = 0; i < a.pairs.size(); ++i)
                if (!equal_refs(a.pairs[i].first, b.pairs[i].first) ||
                    !equal_refs(a.pairs[i].second, b.pairs[i].second))
                    return false;
            return true;
        case Kind::Custom:
            return a.class_def == b.class_def && equal_elements(a.custom_elements, b.custom_elements) &&
                   equal_elements(a.elements, b.elements);
        case Kind::Reference: return a.reference == b.reference;
        case Kind::Amf3ObjectReference: return a.id == b.id;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Debug forms

namespace {

std::string double_text(double d) {
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
    std::string s = fmt::format("{}", d);
    if (s.find_first_of(".eE") == std::string::npos) s += ".0";
    return s;
}

struct Printer {
    std::string out;
    size_t limit;
    bool full() const { return out.size() >= limit; }
    void put(std::string_view s) { out += s; }

    template <class T, class F>
    void list(const std::vector<T>& items, F&& each) {
        put("[");
        for (size_t i = 0; i < items.size() && !full(); ++i) {
            if (i) put(", ");
            each(items[i]);
        }
        put("]");
    }
    void ref(const ValueRef& r) {
        if (!r)
            put("<none>");
        else
            value(*r);
    }
    void element(const Element& e) {
        put("Element { name: ");
        put(debug_quoted(e.name));
        put(", value: ");
        ref(e.value);
        put(" }");
    }
    void elements(const std::vector<Element>& es) {
        list(es, [&](const Element& e) { element(e); });
    }
    void refs(const std::vector<ValueRef>& vs) {
        list(vs, [&](const ValueRef& r) { ref(r); });
    }
    void class_def(const std::optional<ClassDefinition>& d) {
        if (!d)
            put("None");
        else
            put(fmt::format("Some({})", debug_string(*d)));
    }
    void value(const Value& v) {
        if (full()) return;
        put(kind_name(v.kind));
        switch (v.kind) {
            case Kind::Number: put("(" + double_text(v.number) + ")"); break;
            case Kind::Bool: put(v.flag ? "(true)" : "(false)"); break;
            case Kind::String: put("(" + debug_quoted(v.text) + ")"); break;
            case Kind::Object:
                put("(" + debug_string(v.id) + ", ");
                elements(v.elements);
                put(", ");
                class_def(v.class_def);
                put(")");
                break;
            case Kind::Null:
            case Kind::Undefined:
            case Kind::Unsupported: break;
            case Kind::ECMAArray:
                put("(" + debug_string(v.id) + ", ");
                refs(v.values);
                put(", ");
                elements(v.elements);
                put(fmt::format(", {})", v.length));
                break;
            case Kind::StrictArray:
                put("(" + debug_string(v.id) + ", ");
                refs(v.values);
                put(")");
                break;
            case Kind::Date:
                put("(" + double_text(v.number) + ", ");
                put(v.time_zone ? fmt::format("Some({})", *v.time_zone) : std::string("None"));
                put(")");
                break;
            case Kind::XML: put("(" + debug_quoted(v.text) + (v.flag ? ", true)" : ", false)")); break;
            case Kind::AMF3:
                put("(");
                ref(v.values.empty() ? ValueRef{} : v.values[0]);
                put(")");
                break;
            case Kind::Integer: put(fmt::format("({})", v.integer)); break;
            case Kind::ByteArray:
                put("(");
                list(v.bytes, [&](uint8_t b) { put(fmt::format("{}", b)); });
                put(")");
                break;
            case Kind::VectorInt:
                put("(");
                list(v.ints, [&](int32_t x) { put(fmt::format("{}", x)); });
                put(v.flag ? ", true)" : ", false)");
                break;
            case Kind::VectorUInt:
                put("(");
                list(v.uints, [&](uint32_t x) { put(fmt::format("{}", x)); });
                put(v.flag ? ", true)" : ", false)");
                break;
            case Kind::VectorDouble:
                put("(");
                list(v.doubles, [&](double x) { put(double_text(x)); });
                put(v.flag ? ", true)" : ", false)");
                break;
            case Kind::VectorObject:
                put("(" + debug_string(v.id) + ", ");
                refs(v.values);
                put(", " + debug_quoted(v.text) + (v.flag ? ", true)" : ", false)"));
                break;
            case Kind::Dictionary:
                put("(" + debug_string(v.id) + ", ");
                list(v.pairs, [&](const std::pair<ValueRef, ValueRef>& p) {
                    put("(");
                    ref(p.first);
                    put(", ");
                    ref(p.second);
                    put(")");
                });
                put(v.flag ? ", true)" : ", false)");
                break;
            case Kind::Custom:
                put("(");
                elements(v.custom_elements);
                put(", ");
                elements(v.elements);
                put(", ");
                class_def(v.class_def);
                put(")");
                break;
            case Kind::Reference: put("(" + debug_string(Reference{v.reference}) + ")"); break;
            case Kind::Amf3ObjectReference: put("(" + debug_string(v.id) + ")"); break;
        }
    }
    std::string finish() {
        if (out.size() > limit) {
            out.resize(limit);
            out += "...";
        }
        return std::move(out);
    }
};

}  // namespace

std::string debug_string(const Value& v, size_t limit) {
    Printer p{{}, limit};
    p.value(v);
    return p.finish();
}

std::string debug_string(const Element& e, size_t limit) {
    Printer p{{}, limit};
    p.element(e);
    return p.finish();
}

std::string debug_string(const ClassDefinition& d) {
    std::string attrs = "EnumSet(";
    bool first = true;
    for (Attribute a : {Attribute::Dynamic, Attribute::External}) {
        if (!d.attributes.has(a)) continue;
        if (!first) attrs += " | ";
        attrs += a == Attribute::Dynamic ? "Dynamic" : "External";
        first = false;
    }
    attrs += ")";
    std::string names = "[";
    for (size_t i = 0; i < d.static_properties.size(); ++i) {
        if (i) names += ", ";
        names += debug_quoted(d.static_properties[i]);
    }
    names += "]";
    return fmt::format("ClassDefinition {{ name: {}, attributes: {}, static_properties: {} }}",
                       debug_quoted(d.name), attrs, names);
}

std::string debug_string(ObjectId id) { return fmt::format("ObjectId({})", id.value); }
std::string debug_string(Reference r) { return fmt::format("Reference({})", r.value); }
std::string debug_string(AMFVersion v) { return v == AMFVersion::AMF3 ? "AMF3" : "AMF0"; }

namespace errors {

std::string_view parse_failure_name(ParseFailure f) {
    switch (f) {
        case ParseFailure::Tag: return "Tag";
        case ParseFailure::InvalidUtf8: return "InvalidUtf8";
        case ParseFailure::EndOfInput: return "EndOfInput";
        case ParseFailure::TooLarge: return "TooLarge";
        case ParseFailure::NoProgress: return "NoProgress";
        case ParseFailure::BadIndex: return "BadIndex";
    }
    return "?";
}

std::string debug_string(const Error& e) {
    switch (e.kind) {
        case Error::Kind::OutOfBounds: return "OutOfBounds";
        case Error::Kind::InvalidReference: return fmt::format("InvalidReference({})", e.reference);
        case Error::Kind::UnsupportedType: return fmt::format("UnsupportedType({})", e.marker);
        case Error::Kind::Parse:
            return fmt::format("Parse({}, {} bytes left)", parse_failure_name(e.failure), e.remaining);
        case Error::Kind::PacketTooLarge: return "PacketTooLarge";
        case Error::Kind::ObjectMissingFromReferenceTable:
            return fmt::format("ObjectMissingFromReferenceTable({})", e.index);
        case Error::Kind::IoError: return fmt::format("IoError({})", debug_quoted(e.message));
    }
    return "?";
}

}  // namespace errors

}  // namespace vindle::lso
