/*
 * Builds the short texts that name things in the debug windows and does the string test behind
 * their search fields. Script object names end in an address from pointer_text, except for AVM2
 * class objects that have a definition, which show the class name alone. The functions keep no
 * state.
 */
#include "core/debug_ui/names.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/avm1/function.hpp"
#include "core/avm1/object.hpp"
#include "core/avm2/class.hpp"
#include "core/avm2/object/class_object.hpp"

namespace vindle::debug_ui {

std::string pointer_text(const void* address) { return pointer_text(reinterpret_cast<uintptr_t>(address)); }

std::string pointer_text(uintptr_t address) { return fmt::format("0x{:x}", address); }

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Only `text` is lowered here, so a search still holding a capital A-Z matches nothing; lower it
// once with ascii_lower, then test many texts against it.
bool matches_search(std::string_view text, std::string_view lowered_search) {
    if (lowered_search.empty()) return true;
    return ascii_lower(text).find(lowered_search) != std::string::npos;
}

std::string shortest_decimal(double v) {
    if (v == 0.0) return "0";
    char buf[64];
    // 17 significant digits bring any finite double back exactly. 24 fails at one digit ("2e+01"
    // reads as 20) and stops at two.
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*g", precision, v);
        if (std::strtod(buf, nullptr) == v) break;
    }
    std::string s = buf;
    // %g writes large and tiny values with an exponent; plain digits read better
    // for the sizes and rates shown here.
    if (s.find('e') != std::string::npos && std::fabs(v) < 1e16 && std::fabs(v) >= 1e-5) {
        // Below 1e16 this needs at most 35 characters, so it fits `buf`. 20 arrives as "2e+01",
        // prints here with 17 zeros after the point and is trimmed to "20".
        std::snprintf(buf, sizeof buf, "%.17f", v);
        s = buf;
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    return s;
}

std::string summary_label(DisplayObject object) {
    std::string label(kind_name(object.kind()));
    if (auto name = object->name(); name && !name->as_wstr().is_empty())
        label += " \"" + name->to_utf8() + "\"";
    return label;
}

namespace avm1 {
std::string object_name(vindle::avm1::Object object) {
    const vindle::avm1::NativeObject& native = object->native;
    std::string_view word = "Object ";
    if (native.kind == vindle::avm1::NativeKind::Function) {
        // The cast relies on the kind tested just above.
        const auto* f = static_cast<const vindle::avm1::FunctionObject*>(native.state.get());
        if (f != nullptr && f->call) word = "Function ";
    } else if (native.kind == vindle::avm1::NativeKind::Array) {
        word = "Array ";
    }
    return std::string(word) + pointer_text(object.get());
}
}  // namespace avm1

namespace avm2 {
std::string object_name(vindle::avm2::Object object) {
    if (auto cls = vindle::avm2::ClassObject::from_object(object)) {
        // A class object with no definition falls through and is named like an instance.
        if (auto def = cls->inner_class_definition()) return def->name.err_message_utf8();
    }
    std::string local;
    if (auto c = object->instance_class()) local = c->name.local_name().to_utf8();
    return local + " " + pointer_text(object.ptr().get());
}
}  // namespace avm2

}  // namespace vindle::debug_ui
