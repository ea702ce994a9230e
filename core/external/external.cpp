/*
 * Builds, compares and prints the values exchanged with the host, and keeps the table of callbacks
 * that scripts registered. The factories set a kind and fill the payload member that belongs to
 * it; comparison and printing then choose the payload by that kind. Printing runs through one
 * recursive writer that appends to a single string, in a compact or an indented form.
 */
#include "core/external/external.hpp"

#include <cmath>

#include <fmt/format.h>

#include "base/debug_quote.hpp"

namespace vindle::external {

Value Value::undefined() { return Value{}; }
Value Value::null() { return of(Kind::Null); }
Value Value::from_bool(bool b) {
    Value v = of(Kind::Bool);
    v.boolean = b;
    return v;
}
Value Value::from_number(double n) {
    Value v = of(Kind::Number);
    v.number = n;
    return v;
}
Value Value::from_string(std::string s) {
    Value v = of(Kind::String);
    v.string = std::move(s);
    return v;
}
Value Value::from_object(std::map<std::string, Value> entries) {
    Value v = of(Kind::Object);
    v.object = std::move(entries);
    return v;
}
Value Value::from_list(std::vector<Value> items) {
    Value v = of(Kind::List);
    v.list = std::move(items);
    return v;
}
// Sets the kind alone, so the payload keeps its default: of(Kind::Number) is 0 and of(Kind::List)
// is an empty list.
Value Value::of(Kind k) {
    Value v;
    v.kind = k;
    return v;
}

bool operator==(const Value& a, const Value& b) {
    // Different kinds are unequal whatever they hold: Undefined differs from Null, and Bool(true)
    // from Number(1).
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case Value::Kind::Undefined:
        case Value::Kind::Null: return true;
        case Value::Kind::Bool: return a.boolean == b.boolean;
        case Value::Kind::Number:
            // NaN counts as equal to NaN here, unlike with plain ==, so a value holding one still
            // equals its copy.
            return a.number == b.number || (std::isnan(a.number) && std::isnan(b.number));
        case Value::Kind::String: return a.string == b.string;
        case Value::Kind::Object: return a.object == b.object;
        case Value::Kind::List: return a.list == b.list;
    }
    return false;
}

namespace {

std::string number_text(double n) {
    if (std::isnan(n)) return "NaN";
    if (std::isinf(n)) return n > 0 ? "inf" : "-inf";
    // Whole numbers keep a ".0", as a float's debug form does.
    if (n == std::trunc(n) && std::abs(n) < 1e16) return fmt::format("{:.1f}", n);
    // 3 has already returned as "3.0"; 1.5 comes out here as "1.5", and 1e16, at the limit, as
    // "1e+16".
    return fmt::format("{}", n);
}

// The caller has already written the indentation of the first line, so just the later lines are
// padded. indent counts levels of four spaces: pad is one level inside the value, close_pad is the
// value's own level.
void write(std::string& out, const Value& v, bool pretty, unsigned indent) {
    const std::string pad(static_cast<size_t>(indent + 1) * 4, ' ');
    const std::string close_pad(static_cast<size_t>(indent) * 4, ' ');
    switch (v.kind) {
        case Value::Kind::Undefined: out += "Undefined"; return;
        case Value::Kind::Null: out += "Null"; return;
        case Value::Kind::Bool: out += v.boolean ? "Bool(true)" : "Bool(false)"; return;
        case Value::Kind::Number: out += "Number(" + number_text(v.number) + ")"; return;
        case Value::Kind::String: out += "String(" + debug_quoted(v.string) + ")"; return;
        case Value::Kind::Object: {
            if (!pretty) {
                out += "Object({";
                bool first = true;
                for (const auto& [k, item] : v.object) {
                    if (!first) out += ", ";
                    first = false;
                    out += debug_quoted(k) + ": ";
                    write(out, item, false, 0);
                }
                out += "})";
                return;
            }
            out += "Object(\n" + pad + "{";
            if (!v.object.empty()) {
                out += "\n";
                for (const auto& [k, item] : v.object) {
                    out += pad + "    " + debug_quoted(k) + ": ";
                    // Entries sit two levels in, one for the brace and one for the entry. At
                    // indent 0 the brace is at column 4, the key at column 8 and the closing
                    // parenthesis at column 0.
                    write(out, item, true, indent + 2);
                    out += ",\n";
                }
                out += pad;
            }
            out += "},\n" + close_pad + ")";
            return;
        }
        case Value::Kind::List: {
            if (!pretty) {
                out += "List([";
                bool first = true;
                for (const auto& item : v.list) {
                    if (!first) out += ", ";
                    first = false;
                    write(out, item, false, 0);
                }
                out += "])";
                return;
            }
            out += "List(\n" + pad + "[";
            if (!v.list.empty()) {
                out += "\n";
                for (const auto& item : v.list) {
                    out += pad + "    ";
                    write(out, item, true, indent + 2);
                    out += ",\n";
                }
                out += pad;
            }
            out += "],\n" + close_pad + ")";
            return;
        }
    }
}

}  // namespace

std::string debug_string(const Value& v, bool pretty) {
    std::string out;
    write(out, v, pretty, 0);
    return out;
}

}  // namespace vindle::external

namespace vindle {

void ExternalInterface::add_callback(std::string name, external::Callback callback) {
    callbacks_.insert_or_assign(std::move(name), std::move(callback));
}

void ExternalInterface::remove_callback(std::string_view name) {
    // The map compares std::string keys, so the view is copied for the lookup. An unknown name
    // changes nothing.
    if (auto it = callbacks_.find(std::string(name)); it != callbacks_.end()) callbacks_.erase(it);
}

// Null when the name is unknown. The pointer leads into the map: it lasts until that name is
// removed, and registering the name again changes the callback behind it.
const external::Callback* ExternalInterface::get_callback(std::string_view name) const {
    auto it = callbacks_.find(std::string(name));
    return it == callbacks_.end() ? nullptr : &it->second;
}

}  // namespace vindle
