#pragma once
// A text form of an AMF tree in which the order of named members does not count:
// object members, the associative part of arrays and dictionary entries are listed
// sorted. Two writings of one script value give equal forms whenever they differ
// only in the order in which the value's dynamic properties enumerate (that order
// follows the property table's slots, and names that collide in the table may
// trade places when they are set again in another order).
#include <algorithm>
#include <string>
#include <vector>

#include "lso/value.hpp"

namespace vindle::avm2::testing {

inline std::string amf_canonical(const lso::Value& v, unsigned depth = 0) {
    using K = lso::Kind;
    if (depth > lso::MAX_DEPTH) return "...";
    auto of = [&](const lso::ValueRef& r) { return amf_canonical(lso::deref(r), depth + 1); };
    auto sorted = [&](const std::vector<lso::Element>& es) {
        std::vector<std::string> parts;
        for (const auto& e : es) parts.push_back(e.name + "=" + of(e.value));
        std::sort(parts.begin(), parts.end());
        std::string out;
        for (const auto& p : parts) out += p + ";";
        return out;
    };
    auto listed = [&](const std::vector<lso::ValueRef>& vs) {
        std::string out;
        for (const auto& x : vs) out += of(x) + ",";
        return out;
    };
    switch (v.kind) {
        case K::Object:
        case K::Custom:
            return std::string(lso::kind_name(v.kind)) + "(" +
                   (v.class_def ? lso::debug_string(*v.class_def) : std::string("-")) + "{" +
                   sorted(v.elements) + "}" + sorted(v.custom_elements) + ")";
        case K::ECMAArray:
            return "ECMAArray(" + std::to_string(v.length) + "[" + listed(v.values) + "]{" +
                   sorted(v.elements) + "})";
        case K::StrictArray: return "StrictArray[" + listed(v.values) + "]";
        case K::VectorObject:
            return "VectorObject(" + v.text + (v.flag ? ",fixed" : "") + "[" + listed(v.values) + "])";
        case K::AMF3: return "AMF3(" + (v.values.empty() ? std::string() : of(v.values[0])) + ")";
        case K::Dictionary: {
            std::vector<std::string> parts;
            for (const auto& [k, x] : v.pairs) parts.push_back(of(k) + "=>" + of(x));
            std::sort(parts.begin(), parts.end());
            std::string out = std::string("Dictionary(") + (v.flag ? "weak" : "strong") + "{";
            for (const auto& p : parts) out += p + ";";
            return out + "})";
        }
        // A back reference counts containers in writing order, which the order of
        // members changes: only its kind is kept.
        case K::Amf3ObjectReference:
        case K::Reference: return std::string(lso::kind_name(v.kind));
        default: return lso::debug_string(v, 4096);
    }
}

}  // namespace vindle::avm2::testing
