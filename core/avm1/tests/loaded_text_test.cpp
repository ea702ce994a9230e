// Loaded text and URL-encoded forms, against Python's codecs and form parser
// where the rules agree, and against fixed tables where they differ.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/avm1/globals/net/loaded_text.hpp"
#include "wstr/ops.hpp"

namespace vindle::avm1 {
namespace {

std::vector<uint8_t> bytes_of(std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::string hex(std::string_view s) {
    static constexpr char D[] = "0123456789abcdef";
    std::string out;
    for (char c : s) {
        out.push_back(D[static_cast<uint8_t>(c) >> 4]);
        out.push_back(D[static_cast<uint8_t>(c) & 15]);
    }
    return out;
}

std::string decoded(std::string_view in, bool cp) {
    auto b = bytes_of(in);
    return std::string(decode_loaded_text(b, cp).view());
}

// The model's output lines for the inputs.
std::vector<std::string> model(const std::string& mode, bool cp, const std::vector<std::string>& inputs) {
    std::string cmd = std::string("python3 ") + VINDLE_SOURCE_DIR + "/core/avm1/tests/loaded_text_model.py " +
                      mode + (cp ? " 1" : " 0");
    for (const auto& i : inputs) cmd += " x" + hex(i);
    // The leading "x" keeps empty inputs as arguments; the model drops it.
    std::vector<std::string> lines;
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        EXPECT_EQ(pclose(p), 0) << cmd;
    }
    size_t start = 0;
    for (size_t i = 0; i < out.size(); ++i)
        if (out[i] == '\n') {
            lines.push_back(out.substr(start, i - start));
            start = i + 1;
        }
    return lines;
}

// Inputs whose reading Python's codecs share with ours.
const std::vector<std::string> DECODE_CASES = {
    "",
    "A",
    "plain ascii",
    "\xEF\xBB\xBF"
    "A",
    "\xEF\xBB\xBF",
    "\xEF\xBB\xBF"
    "caf\xC3\xA9",
    "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
    std::string("\xFF\xFE"
                "A\0B\0",
                6),
    std::string("\xFE\xFF\0A", 4),
    std::string("\xFF\xFE"
                "A\0\0\0B\0",
                8),  // stops at the 0 unit
    std::string("\xFF\xFE", 2),
    std::string("\xFF\xFE"
                "A\0B",
                5),                              // odd byte: B with a 0 byte
    std::string("\xFE\xFF\0A\x01", 5),           // odd byte: U+0100
    std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6),  // a surrogate pair
    std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6),
    std::string("\xFF\xFE\x00\xD8"
                "A\0",
                6),  // high surrogate, then A read again
    std::string("\xFF\xFE\x00\xDC"
                "A\0",
                6),                      // lone low surrogate
    std::string("\xFF\xFE\x00\xD8", 4),  // lone high surrogate at the end
    std::string("\xFF\xFE\x00\xD8\0\0"
                "A\0",
                8),  // high surrogate then 0: ends
    std::string("\xFF\xFE\x00\xD8\x00\xD8\x00\xDC", 8),
};

TEST(LoadedText, DecodeAgreesWithPythonCodecs) {
    const auto expected = model("decode", false, DECODE_CASES);
    ASSERT_EQ(expected.size(), DECODE_CASES.size());
    for (size_t i = 0; i < DECODE_CASES.size(); ++i)
        EXPECT_EQ(hex(decoded(DECODE_CASES[i], false)), expected[i]) << "input " << hex(DECODE_CASES[i]);
}

TEST(LoadedText, CodepageAgreesWithPythonCp1252) {
    // Every byte Windows-1252 defines, and a UTF-8 byte-order mark, still honoured.
    std::string all;
    for (int b = 1; b < 256; ++b)
        if (b != 0x81 && b != 0x8D && b != 0x8F && b != 0x90 && b != 0x9D)
            all.push_back(static_cast<char>(b));
    const std::vector<std::string> cases = {"\xE9",
                                            "caf\xC3\xA9",
                                            all,
                                            "\xEF\xBB\xBF"
                                            "caf\xC3\xA9",
                                            std::string("\xFF\xFE"
                                                        "A\0",
                                                        4),
                                            "\x80\x9F"};
    const auto expected = model("decode", true, cases);
    ASSERT_EQ(expected.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(hex(decoded(cases[i], true)), expected[i]) << "input " << hex(cases[i]);
    // The bytes the code page leaves undefined stand for the C1 controls.
    EXPECT_EQ(decoded("\x81\x8D\x8F\x90\x9D", true), "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D");
}

TEST(LoadedText, InvalidUtf8FollowsTheAvm1Reading) {
    // Where the input is not valid UTF-8, or holds a NUL, the text is what the
    // AVM1 UTF-8 reader makes of it, with or without a byte-order mark.
    const std::vector<std::string> cases = {
        "a\xFF"
        "b",
        "\xC3",
        "ab\xE2\x82",
        "\xC0\x80",
        std::string("x\0y", 3),
        "\xED\xA0\x80",
        std::string("\xFE", 1),
        std::string("\xFF", 1),
    };
    for (const auto& c : cases) {
        auto b = bytes_of(c);
        const std::string want(wstr::avm1_utf8_to_str(b).view());
        EXPECT_EQ(decoded(c, false), want) << hex(c);
        EXPECT_EQ(decoded("\xEF\xBB\xBF" + c, false), want) << hex(c);
        EXPECT_EQ(decoded("\xEF\xBB\xBF" + c, true), want) << hex(c);
    }
    // A NUL ends the text; nothing is lost before it.
    EXPECT_EQ(decoded(std::string("ab\0cd", 5), false), "ab");
}

TEST(LoadedText, ValidUtf8IsBorrowed) {
    auto b = bytes_of("caf\xC3\xA9");
    EXPECT_TRUE(decode_loaded_text(b, false).is_borrowed());
    auto bom = bytes_of(
        "\xEF\xBB\xBF"
        "abc");
    auto r = decode_loaded_text(bom, false);
    EXPECT_TRUE(r.is_borrowed());
    EXPECT_EQ(r.view(), "abc");
}

// Forms where the rules agree with parse_qsl(keep_blank_values=True).
TEST(LoadedText, FormAgreesWithParseQsl) {
    const std::vector<std::string> cases = {
        "",
        "a=1",
        "a=1&b=2&a=3",
        "a=1&&b=%41+%4&c",
        "=v",
        "&&&",
        "x=%C3%A9",
        "x=caf\xC3\xA9&y=%e2%82%ac",
        "k%3Dq=v%26w=z",
        "a+b=c+d+%2B",
        "p=%%41%",
        "n=%4g%zz%",
        "emoji=%F0%9F%98%80",
    };
    for (bool cp : {false, true}) {
        const auto expected = model("form", cp, cases);
        ASSERT_EQ(expected.size(), cases.size());
        for (size_t i = 0; i < cases.size(); ++i) {
            std::string got;
            for (const auto& [n, v] : parse_form(cases[i], cp))
                got += (got.empty() ? "" : ",") + hex(n) + "=" + hex(v);
            EXPECT_EQ(got, expected[i]) << "form " << cases[i] << " codepage " << cp;
        }
    }
}

TEST(LoadedText, FormTable) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(parse_form("a=1&&b=%41+%4&c", false), (Pairs{{"a", "1"}, {"b", "A %4"}, {"c", ""}}));
    EXPECT_EQ(parse_form("x=%C3%A9", false), (Pairs{{"x", "\xC3\xA9"}}));
    EXPECT_EQ(parse_form("x=%C3%A9", true), (Pairs{{"x", "\xC3\x83\xC2\xA9"}}));
    EXPECT_EQ(parse_form("=v", false), (Pairs{{"", "v"}}));
    EXPECT_EQ(parse_form("a==b", false), (Pairs{{"a", "=b"}}));
    // Escaped bytes that are not UTF-8 follow the AVM1 reading of the joined bytes.
    const std::string bad = "\xFF";
    const std::string want(
        wstr::avm1_utf8_to_str(
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bad.data()), bad.size()))
            .view());
    EXPECT_EQ(parse_form("v=%FF", false), (Pairs{{"v", want}}));
    // Under the code page the escaped byte is its Windows-1252 character.
    EXPECT_EQ(parse_form("v=%80%FF", true), (Pairs{{"v", "\xE2\x82\xAC\xC3\xBF"}}));
}

TEST(LoadedText, JoinUnescaped) {
    const std::vector<Unescaped> items = {Unescaped::character(U'\u00E9'), Unescaped::byte(0xC3),
                                          Unescaped::byte(0xA9), Unescaped::character('!')};
    EXPECT_EQ(join_unescaped(items, false), "\xC3\xA9\xC3\xA9!");
    EXPECT_EQ(join_unescaped(items, true), "\xC3\xA9\xC3\x83\xC2\xA9!");
    EXPECT_EQ(join_unescaped({}, false), "");
    // A character item is kept whole even when it is beyond the BMP.
    const std::vector<Unescaped> wide = {Unescaped::character(U'\U0001F600')};
    EXPECT_EQ(join_unescaped(wide, true), "\xF0\x9F\x98\x80");
    EXPECT_EQ(join_unescaped(wide, false), "\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace vindle::avm1
