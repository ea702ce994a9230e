#pragma once
// The strings interned when the interner is made and kept for the arena's life:
// every one-character ASCII string, the empty string and the names both script
// engines use all the time. Taking one allocates nothing.

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/strings/avm_string/avm_string.hpp"

namespace vindle::common {

class WeakStringSet;

struct CommonStrings {
    // Entries 0..127: the one-unit strings 0x00..0x7F.
    std::array<AvmAtom, 128> ascii_chars;
    // Entry 128.
    AvmAtom str_empty;
    // Entries 129..484, one field per name ("prototype" is str_prototype, "-Infinity"
    // str_minus_Infinity, "[object Object]" str_object_Object, "Invalid Date" str_Invalid_Date).
#define VINDLE_COMMON_STRING(field, text) AvmAtom field;
#include "core/strings/avm_string/common_names.inc"
#undef VINDLE_COMMON_STRING

    // Entries 485..574: the texts of 10..99, which the numbers of dates and
    // times turn into over and over.
    std::array<AvmAtom, 90> two_digit_numbers;
    // Entries 575..584: "00".."09", the padded fields of dates and times.
    std::array<AvmAtom, 10> zero_and_digit;

    static constexpr size_t COUNT = 585;

    // Interns every entry into `set` (which must be empty), in table order.
    static CommonStrings create(gc::Mutation& mc, WeakStringSet& set);

    AvmAtom ascii_char(uint8_t c) const { return ascii_chars[c & 0x7F]; }
    // The text of `n`, below 100.
    AvmAtom small_number(uint32_t n) const {
        return n < 10 ? ascii_chars['0' + n] : two_digit_numbers[(n - 10) % 90];
    }
    // The two-unit string of the ASCII digits `a` and `b` ("00".."99").
    AvmAtom digit_pair(uint8_t a, uint8_t b) const {
        const uint32_t tens = static_cast<uint32_t>(a - '0') % 10, ones = static_cast<uint32_t>(b - '0') % 10;
        return tens == 0 ? zero_and_digit[ones] : two_digit_numbers[(tens * 10 + ones - 10) % 90];
    }
    // Entry by its position in the table.
    AvmAtom at(size_t index) const;

    // Marks every entry reachable.
    void trace(gc::Tracer& t) const;
};

}  // namespace vindle::common
