#include "core/avm2/value.hpp"

#include <cmath>

#include <fmt/format.h>

namespace vindle::avm2 {

bool operator==(const Value& a, const Value& b) {
    if (a.kind_ != b.kind_) return false;
    switch (a.kind_) {
        case Value::Kind::Undefined:
        case Value::Kind::Null: return true;
        case Value::Kind::Bool: return a.b_ == b.b_;
        case Value::Kind::Number: return a.d_ == b.d_ || (std::isnan(a.d_) && std::isnan(b.d_));
        case Value::Kind::Integer: return a.i_ == b.i_;
        case Value::Kind::String: return a.s_ == b.s_;
        case Value::Kind::Object: return a.o_ == b.o_;
    }
    return false;
}

std::string number_to_string(double d) {
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
    if (d == 0) return "0";
    if (std::floor(d) == d && std::fabs(d) < 1e21) return fmt::format("{:.0f}", d);
    return fmt::format("{}", d);
}

std::string Value::to_display() const {
    switch (kind_) {
        case Kind::Undefined: return "undefined";
        case Kind::Null: return "null";
        case Kind::Bool: return b_ ? "true" : "false";
        case Kind::Number: return number_to_string(d_);
        case Kind::Integer: return std::to_string(i_);
        case Kind::String: return s_.to_utf8();
        case Kind::Object: return o_ ? o_->display_text() : "null";
    }
    return "";
}

}  // namespace vindle::avm2
