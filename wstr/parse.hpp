#pragma once
// Strict conversions from engine strings to numbers.
//
// There is no skipping of white space and no partial parse: the whole view must
// be a number, or the result is an error.

#include <concepts>
#include <cstdint>
#include <expected>
#include <string_view>
#include <type_traits>

#include "base/fatal.hpp"
#include "wstr/wstr.hpp"

namespace vindle::wstr {
inline namespace parse {

// "failed to parse integer"
struct ParseNumError {
    friend bool operator==(ParseNumError, ParseNumError) = default;
};
std::string_view to_string(ParseNumError);

// "invalid float literal"
struct ParseFloatError {
    friend bool operator==(ParseFloatError, ParseFloatError) = default;
};
std::string_view to_string(ParseFloatError);

// The parsing interface: a type T is parsed by specialising FromWStr<T> with
//     using Error = ...;
//     static std::expected<T, Error> from_wstr(WStr);
template <class T>
struct FromWStr;

template <class T>
auto from_wstr(WStr s) -> decltype(FromWStr<T>::from_wstr(s)) {
    return FromWStr<T>::from_wstr(s);
}

// "NaN" (optionally signed), "inf", "+inf", "-inf", or a decimal number made only of
// digits, "+", "-", ".", "e" and "E", rounded to the nearest double.
template <>
struct FromWStr<double> {
    using Error = ParseFloatError;
    static std::expected<double, ParseFloatError> from_wstr(WStr s);
};

namespace detail {
inline int digit_value(uint16_t u) {
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'z') return u - 'a' + 10;
    if (u >= 'A' && u <= 'Z') return u - 'A' + 10;
    return 99;
}
}  // namespace detail

// An optional "+" (or "-", refused by unsigned types), then one or more digits of the
// radix (2..36; letters of either case) and nothing else. Overflow is an error.
template <std::integral T>
std::expected<T, ParseNumError> from_wstr_radix(WStr s, uint32_t radix) {
    VINDLE_ASSERT(radix >= 2 && radix <= 36);
    if (s.is_empty()) return std::unexpected(ParseNumError{});
    size_t i = 0;
    bool neg = false;
    if (s.unit(0) == '+') {
        i = 1;
    } else if (s.unit(0) == '-') {
        if constexpr (std::is_unsigned_v<T>) return std::unexpected(ParseNumError{});
        neg = true;
        i = 1;
    }
    if (i == s.len()) return std::unexpected(ParseNumError{});
    T value = 0;
    for (; i < s.len(); ++i) {
        const int d = detail::digit_value(s.unit(i));
        if (d >= static_cast<int>(radix)) return std::unexpected(ParseNumError{});
        T scaled;
        if (__builtin_mul_overflow(value, static_cast<T>(radix), &scaled))
            return std::unexpected(ParseNumError{});
        const bool overflow = neg ? __builtin_sub_overflow(scaled, static_cast<T>(d), &value)
                                  : __builtin_add_overflow(scaled, static_cast<T>(d), &value);
        if (overflow) return std::unexpected(ParseNumError{});
    }
    return value;
}

// As from_wstr_radix, but every step wraps around modulo 2^bits ("-" negates).
template <std::integral T>
std::expected<T, ParseNumError> from_wstr_radix_wrapping(WStr s, uint32_t radix) {
    VINDLE_ASSERT(radix >= 2 && radix <= 36);
    using U = std::make_unsigned_t<T>;
    using Acc = std::common_type_t<U, unsigned int>;
    if (s.is_empty()) return std::unexpected(ParseNumError{});
    size_t i = 0;
    bool neg = false;
    if (s.unit(0) == '+') {
        i = 1;
    } else if (s.unit(0) == '-') {
        neg = true;
        i = 1;
    }
    if (i == s.len()) return std::unexpected(ParseNumError{});
    Acc value = 0;
    for (; i < s.len(); ++i) {
        const int d = detail::digit_value(s.unit(i));
        if (d >= static_cast<int>(radix)) return std::unexpected(ParseNumError{});
        value =
            static_cast<U>(neg ? value * radix - static_cast<Acc>(d) : value * radix + static_cast<Acc>(d));
    }
    return static_cast<T>(static_cast<U>(value));
}

}  // namespace parse
}  // namespace vindle::wstr
