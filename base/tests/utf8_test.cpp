#include "base/utf8.hpp"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace vindle {
namespace {

TEST(Utf8, FirstInvalidByteIsFound) {
    struct Case {
        std::string text;
        size_t bad;  // npos: well-formed
    };
    const size_t ok = std::string_view::npos;
    const Case cases[] = {
        {"", ok},
        {"plain ascii text longer than eight", ok},
        {"caf\xC3\xA9", ok},
        {"\xE2\x82\xAC and \xF0\x9F\x98\x80", ok},
        {"\xF4\x8F\xBF\xBF", ok},      // U+10FFFF
        {"abc\xC0\xAF", 3},            // overlong '/'
        {"\xE0\x80\xAF", 0},           // overlong in three bytes
        {"\xF0\x80\x80\xAF", 0},       // overlong in four bytes
        {"ok\xED\xA0\x80", 2},         // a surrogate
        {"\xF4\x90\x80\x80", 0},       // above U+10FFFF
        {"twelve bytes\xE2\x82", 12},  // cut at the end, after the ASCII fast path
        {"\xC3(", 0},                  // continuation byte missing
        {"\x80", 0},                   // lone continuation byte
        {"\xF8\x88\x80\x80\x80", 0},   // five-byte form
    };
    for (const auto& c : cases) {
        EXPECT_EQ(invalid_utf8_at(c.text), c.bad) << c.text;
        EXPECT_EQ(is_valid_utf8(c.text), c.bad == ok) << c.text;
    }
}

}  // namespace
}  // namespace vindle
