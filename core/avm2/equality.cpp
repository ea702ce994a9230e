/*
 * Compares script values for ===, == and the slow path of the relational operators. strict_eq
 * converts nothing, while abstract_eq loops, replacing one operand by a simpler value on a pass
 * until a rule settles the pair. XML, QName and Namespace operands go to helpers that look past
 * object identity. Conversions can run script code, so the two functions that convert take the
 * Activation and return the first error they meet.
 */
#include "core/avm2/equality.hpp"

#include "core/avm2/avm2.hpp"
#include "core/avm2/value_seams.hpp"
#include "wstr/ops.hpp"

namespace vindle::avm2 {

bool string_eq(common::AvmString a, common::AvmString b) { return a == b; }

namespace {

// Two Integers compare as ints, any other pair as doubles, so Integer 3 equals Number 3.0. As
// doubles, NaN differs from itself and -0 equals 0.
bool numbers_eq(const Value& x, const Value& y) {
    if (x.kind() == Value::Kind::Integer && y.kind() == Value::Kind::Integer)
        return x.as_integer() == y.as_integer();
    return x.as_f64() == y.as_f64();
}

// QName and Namespace objects compare by value; none when x and y are not two
// of the same of these kinds.
std::optional<bool> name_objects_eq(Object x, Object y) {
    if (auto qx = qname_parts(x)) {
        auto qy = qname_parts(y);
        // None means these rules do not apply, and abstract_eq then goes on to its later tests,
        // ending in object identity for two plain objects.
        if (!qy) return std::nullopt;
        // A missing URI matches only another missing one; it is not the same as an empty URI.
        const bool uri_eq =
            (!qx->uri && !qy->uri) || (qx->uri && qy->uri && wstr::str_eq(*qx->uri, *qy->uri));
        auto local = [](const QNameParts& q) {
            // A missing local name reads as "*", so it equals a QName whose local name is the text
            // "*".
            return q.local_name ? q.local_name->as_wstr() : wstr::WStr("*");
        };
        return uri_eq && wstr::str_eq(local(*qx), local(*qy));
    }
    if (auto nx = namespace_object_uri(x)) {
        auto ny = namespace_object_uri(y);
        if (!ny) return std::nullopt;
        // Only the URIs count here; a prefix plays no part.
        return wstr::str_eq(*nx, *ny);
    }
    return std::nullopt;
}

}  // namespace

bool strict_eq(const Value& x, const Value& y) {
    using K = Value::Kind;
    // This must come before the kind test: Integer 1 and Number 1.0 are of different kinds but
    // strictly equal.
    if (x.is_number() && y.is_number()) return numbers_eq(x, y);
    if (x.kind() != y.kind()) return false;
    switch (x.kind()) {
        case K::Undefined:
        case K::Null: return true;
        case K::Bool: return x.as_bool() == y.as_bool();
        case K::String: return string_eq(x.as_string(), y.as_string());
        case K::Object: {
            const Object a = x.as_object(), b = y.as_object();
            if (a == b) return true;
            // Two different script objects may stand for one XML node, and then they are equal.
            // Other objects, XMLList, QName and Namespace among them, need identity here.
            return xml_kind(a) == XmlKind::Xml && xml_kind(b) == XmlKind::Xml && xml_same_node(a, b);
        }
        case K::Number:
        case K::Integer: break;
    }
    return false;
}

Result<bool> abstract_eq(const Value& x_in, const Value& y_in, Activation& activation) {
    using K = Value::Kind;
    // Two strings (each case of a switch over a string) compare at once.
    if (x_in.is_string() && y_in.is_string()) return string_eq(x_in.as_string(), y_in.as_string());
    // Working copies, since the loop overwrites an operand with its converted form.
    Value x = x_in, y = y_in;
    for (;;) {
        if (x.is_object()) {
            const XmlKind k = xml_kind(x.as_object());
            if (k != XmlKind::None) return xml_abstract_eq(activation, x.as_object(), y);
        }
        if (x.is_object() && y.is_object()) {
            if (auto eq = name_objects_eq(x.as_object(), y.as_object())) return *eq;
        }
        // The operands are handed over swapped, so the XML object comes first in the call
        // whichever side it was on.
        if (y.is_object()) {
            const XmlKind k = xml_kind(y.as_object());
            if (k != XmlKind::None) return xml_abstract_eq(activation, y.as_object(), x);
        }
        if (x.is_number() && y.is_number()) return numbers_eq(x, y);
        if (x.kind() == y.kind()) {
            switch (x.kind()) {
                case K::Undefined:
                case K::Null: return true;
                case K::Bool: return x.as_bool() == y.as_bool();
                case K::String: return string_eq(x.as_string(), y.as_string());
                case K::Object: return x.as_object() == y.as_object();
                case K::Number:
                case K::Integer: break;
            }
        }
        // null == undefined is true, while null == 0 and undefined == false are false: a nullish
        // value is not converted to a number.
        if (x.is_nullish() || y.is_nullish()) return x.is_nullish() && y.is_nullish();
        if (x.is_number() && y.is_string()) {
            auto n = y.coerce_to_number(activation);
            if (!n) return fail(std::move(n.error()));
            y = Value::number(*n);
            continue;
        }
        if (x.is_string() && y.is_number()) {
            auto n = x.coerce_to_number(activation);
            if (!n) return fail(std::move(n.error()));
            x = Value::number(*n);
            continue;
        }
        if (x.kind() == K::Bool) {
            x = Value::number(x.as_bool() ? 1.0 : 0.0);
            continue;
        }
        // For "1" == true, this pass makes y 1.0, the next turns the string into 1.0, and the
        // third compares the two numbers.
        if (y.kind() == K::Bool) {
            y = Value::number(y.as_bool() ? 1.0 : 0.0);
            continue;
        }
        // x is a number or string by now. The object becomes a primitive, and the next pass picks
        // the rule for the new pair.
        if ((x.is_number() || x.is_string()) && y.is_object()) {
            auto p = y.coerce_to_primitive(Hint::Number, activation);
            if (!p) return fail(std::move(p.error()));
            y = *p;
            continue;
        }
        if (x.is_object() && (y.is_number() || y.is_string())) {
            auto p = x.coerce_to_primitive(Hint::Number, activation);
            if (!p) return fail(std::move(p.error()));
            x = *p;
            continue;
        }
        return false;
    }
}

Result<std::optional<bool>> abstract_lt_slow(const Value& x, const Value& y, Activation& activation) {
    // x is converted before y, and both before any number conversion. Scripts can observe this
    // order through valueOf and toString.
    auto px = x.coerce_to_primitive(Hint::Number, activation);
    if (!px) return fail(std::move(px.error()));
    auto py = y.coerce_to_primitive(Hint::Number, activation);
    if (!py) return fail(std::move(py.error()));
    // Only two strings compare as text: "10" < "9" is true, but "10" < 9 compares 10 with 9 and is
    // false.
    if (px->is_string() && py->is_string())
        return std::optional<bool>(wstr::str_cmp(px->as_string().as_wstr(), py->as_string().as_wstr()) < 0);
    auto nx = px->coerce_to_number(activation);
    if (!nx) return fail(std::move(nx.error()));
    auto ny = py->coerce_to_number(activation);
    if (!ny) return fail(std::move(ny.error()));
    if (std::isnan(*nx) || std::isnan(*ny)) return std::optional<bool>();
    return std::optional<bool>(*nx < *ny);
}

}  // namespace vindle::avm2
