/*
 * Checks that unquoting exactly undoes quoting, over all 256 byte values too, and that text
 * outside the quoted form gives nothing.
 */
#include "base/debug_quote.hpp"

#include <string>

#include <gtest/gtest.h>

namespace vindle {
namespace {

TEST(DebugQuote, EveryTextComesBackFromItsDebugForm) {
    std::string every_byte;
    for (int c = 0; c < 256; ++c) every_byte += static_cast<char>(c);
    // The explicit length of 6 keeps the text from ending at its embedded NUL.
    for (const std::string& text : {std::string(), std::string("refused"), std::string("say \"hi\"\n\\"),
                                    std::string("a\0b\x01\x1f\x7f", 6), every_byte}) {
        EXPECT_EQ(debug_unquoted(debug_quoted(text)), text) << debug_quoted(text);
    }
}

TEST(DebugQuote, TextsNotOfTheFormAreRefused) {
    for (const char* text : {"", "\"", "plain", "\"open", "open\"", "\"a\"b\"", "\"bad \\q\"", "\"end \\\"",
                             "\"\\u{}\"", "\"\\u{80}\"", "\"\\u{1g}\"", "\"\\u1f\"", "\"\\u{1f\""}) {
        EXPECT_EQ(debug_unquoted(text), std::nullopt) << text;
    }
    EXPECT_EQ(debug_unquoted("\"\\u{1F}\""), std::nullopt);  // written in lower case only
}

}  // namespace
}  // namespace vindle
