/*
 * Exercises the early-return macros through a small digit parser: an error from an inner call
 * becomes the outer function's result, even where the two value types differ.
 */
#include "base/expected.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string_view>

namespace {

enum class ParseError : uint8_t { Empty, NotADigit };

std::string_view to_string(ParseError e) {
    switch (e) {
        case ParseError::Empty: return "empty input";
        case ParseError::NotADigit: return "not a digit";
    }
    return "?";
}

std::expected<int, ParseError> digit(std::string_view s) {
    if (s.empty()) return std::unexpected(ParseError::Empty);
    if (s[0] < '0' || s[0] > '9') return std::unexpected(ParseError::NotADigit);
    return s[0] - '0';
}

std::expected<int, ParseError> two_digits(std::string_view s) {
    int hi = VINDLE_TRY(digit(s));
    // Reached only when the first digit parsed, so s is not empty and substr(1) cannot throw. For
    // "4" it yields an empty view, hence the Empty error.
    int lo = VINDLE_TRY(digit(s.substr(1)));
    return hi * 10 + lo;
}

std::expected<std::unique_ptr<int>, ParseError> boxed(std::string_view s) {
    // The macro works inside an expression: on error boxed returns before anything is allocated.
    return std::make_unique<int>(VINDLE_TRY(two_digits(s)));
}

std::expected<void, ParseError> check(std::string_view s) {
    VINDLE_TRY_VOID(two_digits(s));
    return {};
}

}  // namespace

TEST(Expected, TryPropagatesFirstError) {
    EXPECT_EQ(two_digits("42"), 42);
    EXPECT_EQ(two_digits("4").error(), ParseError::Empty);
    EXPECT_EQ(two_digits("x2").error(), ParseError::NotADigit);
    EXPECT_EQ(to_string(two_digits("4x").error()), "not a digit");
    // One star opens the expected, the other the pointer.
    EXPECT_EQ(**boxed("07"), 7);
    EXPECT_TRUE(check("12").has_value());
    EXPECT_EQ(check("1").error(), ParseError::Empty);
}
