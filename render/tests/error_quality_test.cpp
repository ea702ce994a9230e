/*
 * Pins down the text that render errors and stage qualities turn into, and the text that is read
 * back as a quality. A quality has two separate spellings: the case-insensitive names parsed
 * through WStr, and the command-line values looked up in a table of their own. The tests share no
 * state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "render/error.hpp"
#include "render/quality.hpp"
#include "test_handles.hpp"

using namespace vindle::render;

TEST(RenderError, DisplayTexts) {
    struct Case {
        Error error;
        const char* text;
    };
    const Case cases[] = {
        {Error::too_large(), "Bitmap texture is larger than the rendering device supports"},
        {Error::unknown_type(), "Unknown bitmap format"},
        {Error::invalid_zlib("corrupt deflate stream"), "Invalid ZLIB compression: corrupt deflate stream"},
        {Error::invalid_jpeg("bad marker"), "Invalid JPEG"},
        {Error::invalid_png("bad crc"), "Invalid PNG"},
        {Error::invalid_gif("bad header"), "Invalid GIF"},
        {Error::empty_gif(), "Empty GIF"},
        {Error::unimplemented("createContext3D"), "Not yet implemented: createContext3D"},
        {Error::out_of_memory(), "Out of GPU memory for the bitmap"},
        {Error::device_lost(), "The GPU stopped working and is being replaced"},
    };
    // The zlib text carries its detail, while the JPEG, PNG and GIF texts leave theirs out: "bad
    // crc" gives just "Invalid PNG".
    for (const auto& c : cases) EXPECT_EQ(to_string(c.error), c.text);
    EXPECT_EQ(to_string(Error::unknown_handle(rtest::test_bitmap("Foo"))),
              "Unknown handle BitmapHandle(Foo)");
}

TEST(RenderError, SourceOnlyForImageDecoders) {
    // The zlib detail is already part of the display text and source() does not offer it again;
    // the PNG detail, absent from that text, comes out here.
    EXPECT_EQ(Error::invalid_zlib("io").source(), std::nullopt);
    EXPECT_EQ(Error::invalid_png("bad crc").source(), "bad crc");
    EXPECT_EQ(Error::unimplemented("x").source(), std::nullopt);
}

TEST(RenderError, DebugForms) {
    EXPECT_EQ(debug_string(Error::too_large()), "TooLarge");
    // The debug form quotes its payload and puts a backslash before each inner quote.
    EXPECT_EQ(debug_string(Error::unimplemented("say \"hi\"")), "Unimplemented(\"say \\\"hi\\\"\")");
    EXPECT_EQ(debug_string(Error::unknown_handle(rtest::test_bitmap("B"))), "UnknownHandle(BitmapHandle(B))");
}

TEST(StageQuality, NamesAndParsing) {
    EXPECT_EQ(to_string(StageQuality::High8x8Linear), "8x8linear");
    EXPECT_EQ(debug_name(StageQuality::High8x8Linear), "High8x8Linear");
    struct Case {
        std::string_view text;
        std::optional<StageQuality> expected;
    };
    const Case cases[] = {
        {"", std::nullopt},
        {"16X16LINEAR", StageQuality::High16x16Linear},
        {"16x16 ", std::nullopt},
        {"high8x8", std::nullopt},
        {"LoW", StageQuality::Low},
        {"best", StageQuality::Best},
        {"8x8", StageQuality::High8x8},
    };
    using vindle::wstr::WStr;
    // Drops the error of a failed parse, so a refused name compares directly with an expected
    // nullopt.
    auto parse = [](WStr w) -> std::optional<StageQuality> {
        auto r = vindle::wstr::from_wstr<StageQuality>(w);
        if (!r) return std::nullopt;
        return *r;
    };
    for (const auto& c : cases) EXPECT_EQ(parse(WStr(c.text)), c.expected) << c.text;
    // 16-bit units: case folding by the engine's mapping (U+0130 lowers to 'i').
    auto wide = [&](std::u16string_view text) {
        // Both element types are 16 bits wide, so size() counts units, not bytes.
        return parse(WStr::from_units(
            std::span<const uint16_t>(reinterpret_cast<const uint16_t*>(text.data()), text.size())));
    };
    EXPECT_EQ(wide(u"H\u0130GH"), StageQuality::High);
    EXPECT_EQ(wide(u"16x16LINEAR"), StageQuality::High16x16Linear);
    EXPECT_EQ(wide(u"m\u00c9dium"), std::nullopt);
    // A unit whose low byte is '8' must not match.
    EXPECT_EQ(wide(u"\u0138x8"), std::nullopt);
}

TEST(StageQuality, CommandLineValues) {
    auto values = stage_quality_cli_values();
    ASSERT_EQ(values.size(), 8u);
    // The command line spells this high8x8-linear where the WStr parser takes 8x8linear; the check
    // on "16x16linear" below shows that the spellings are not interchangeable.
    EXPECT_EQ(values[5].value, "high8x8-linear");
    EXPECT_EQ(values[1].help, "2x anti-aliasing");
    EXPECT_EQ(stage_quality_from_cli("high16x16-linear"), StageQuality::High16x16Linear);
    EXPECT_EQ(stage_quality_from_cli("16x16linear"), std::nullopt);
    // An entry's index equals its enum value, so reordering the table or the enum alone fails
    // here.
    for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(static_cast<size_t>(values[i].quality), i);
}
