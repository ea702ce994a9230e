#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lso/value.hpp"

namespace vindle::lso::test {

// "03 00 01" -> {0x03, 0x00, 0x01}; spaces and commas are ignored.
inline std::vector<uint8_t> hex(std::string_view s) {
    std::vector<uint8_t> out;
    int hi = -1;
    for (char ch : s) {
        int v;
        if (ch >= '0' && ch <= '9')
            v = ch - '0';
        else if (ch >= 'a' && ch <= 'f')
            v = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F')
            v = ch - 'A' + 10;
        else
            continue;
        if (hi < 0) {
            hi = v;
        } else {
            out.push_back(static_cast<uint8_t>(hi * 16 + v));
            hi = -1;
        }
    }
    return out;
}

inline std::vector<uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

inline ValueRef num(double d) { return make_ref(Value::make_number(d)); }
inline ValueRef str(std::string s) { return make_ref(Value::make_string(std::move(s))); }
inline ValueRef boolean(bool b) { return make_ref(Value::make_bool(b)); }
inline ValueRef null() { return make_ref(Value::make_null()); }
inline ValueRef undef() { return make_ref(Value::make_undefined()); }
inline ValueRef integer(int32_t i) { return make_ref(Value::make_integer(i)); }

}  // namespace vindle::lso::test
