/*
 * Checks that player options are read from TOML and written back with the rest of the document
 * kept. The read() helper parses a text and returns the options with their warnings as strings, so
 * the case tables can compare whole lists. A bad value doesn't stop the reading: it adds a warning
 * and the other keys are still read. Writing goes through a DocumentHolder, where both the
 * document and the value change. The last tests cover the alignment words and the array-of-tables
 * helper.
 */
#include "frontend-utils/player_options.hpp"

#include <gtest/gtest.h>

namespace vindle::frontend_utils {
namespace {

struct Read {
    PlayerOptions options;
    std::vector<std::string> warnings;
};

Read read(std::string_view text) {
    auto doc = toml::Document::parse(text);
    EXPECT_TRUE(doc) << doc.error().to_string();
    ParseContext cx;
    // Puts "player" in front of the key in each warning, although these texts have no player table
    // of their own. It has to exist while the options are read.
    KeyScope scope(cx, "player");
    Read r;
    r.options = read_player_options(cx, doc->root());
    for (const auto& w : cx.warnings()) r.warnings.push_back(w.to_string());
    return r;
}

using W = std::vector<std::string>;

TEST(PlayerOptions, UnknownKeysReadAsDefaultsWithoutWarnings) {
    auto r = read("newer_setting = 1\n[other]\nx = 2\n");
    EXPECT_TRUE(r.warnings.empty());
    EXPECT_TRUE(r.options.parameters.empty());
    EXPECT_FALSE(r.options.quality);
    EXPECT_FALSE(r.options.version);
}

TEST(PlayerOptions, WarningsNameTheKeyAndValue) {
    struct Case {
        const char* text;
        W warnings;
    };
    const Case cases[] = {
        {"quality = \"High\"", {"Invalid player.quality: unsupported value \"High\""}},
        {"quality = 2", {"Invalid player.quality: expected string but found integer"}},
        {"align = \"TL\"", {"Invalid player.align: unsupported value \"TL\""}},
        {"parameters = \"x\"", {"Invalid player.parameters: expected table but found string"}},
        {"parameters = { a = \"1\", b = 2 }",
         {"Invalid player.parameters.b: expected string but found integer"}},
        {"base_url = \"games/\"", {"Invalid player.base_url: unsupported value \"games/\""}},
        {"frame_rate = \"30\"", {"Invalid player.frame_rate: expected float or integer but found string"}},
        {"force_align = 1", {"Invalid player.force_align: expected boolean but found integer"}},
        {"runtime = \"flash-player\"", {"Invalid player.runtime: unsupported value \"flash-player\""}},
        {"scale_mode = \"show-all\"\nletterbox = \"ON\"",
         {"Invalid player.scale_mode: unsupported value \"show-all\"",
          "Invalid player.letterbox: unsupported value \"ON\""}},
        {"quality = \"a\\\"b\\\\c\\td\\u0001\"",
         {"Invalid player.quality: unsupported value \"a\\\"b\\\\c\\td\\u{1}\""}},
        {"version = 300", {"Invalid player.version: unsupported value \"300\""}},
        {"version = -1", {"Invalid player.version: unsupported value \"-1\""}},
        {"version = 1.5", {"Invalid player.version: expected integer but found float"}},
        {"script_timeout = -1", {"Invalid player.script_timeout: unsupported value \"-1\""}},
        {"script_timeout = nan", {"Invalid player.script_timeout: unsupported value \"nan\""}},
        {"script_timeout = inf", {"Invalid player.script_timeout: unsupported value \"inf\""}},
        {"script_timeout = 1e300", {"Invalid player.script_timeout: unsupported value \"1e+300\""}},
        {"mock_external_interface = {}",
         {"Invalid player.mock_external_interface: expected boolean but found inline table"}},
        {"[parameters]\nx = [1]", {"Invalid player.parameters.x: expected string but found array"}},
    };
    // Two kinds of warning appear: "expected ... but found" for a wrong type, and "unsupported
    // value" for a right type with a value that can't be used, such as version = 300. Words are
    // matched exactly, so "High" and "show-all" fail.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(read(c.text).warnings, c.warnings);
    }
}

TEST(PlayerOptions, ValuesRead) {
    auto r = read(
        "parameters = { a = \"1\", b = 2, c = \"x=y\" }\nscript_timeout = 15\nbase_url = "
        "\"https://example.com/g/\"\n"
        "quality = \"8x8linear\"\nalign = \"center\"\nforce_align = true\nscale_mode = \"no_border\"\n"
        "force_scale_mode = false\nupgrade_http_to_https = true\nload_behavior = \"blocking\"\nletterbox = "
        "\"fullscreen\"\n"
        "spoof_url = \"https://a.example/m.swf\"\nversion = 32\nruntime = \"air\"\nframe_rate = 30\n"
        "mock_external_interface = true\n");
    const auto& o = r.options;
    // b = 2 is not a string and is left out alone; a and c stay, which puts c at index 1.
    ASSERT_EQ(o.parameters.size(), 2u);
    EXPECT_EQ(o.parameters[1], (std::pair<std::string, std::string>{"c", "x=y"}));
    // The timeout is in seconds and may be an integer or a float: 15 gives 15 s, and 2.5 at the
    // end of the test gives 2500 ms.
    EXPECT_EQ(o.script_timeout, std::chrono::seconds(15));
    EXPECT_EQ(o.base_url->as_str(), "https://example.com/g/");
    EXPECT_EQ(o.quality, render::StageQuality::High8x8Linear);
    // The centre is the value with no side set.
    EXPECT_EQ(o.align, StageAlign{});
    EXPECT_EQ(o.force_align, true);
    EXPECT_EQ(o.scale_mode, StageScaleMode::NoBorder);
    EXPECT_EQ(o.force_scale_mode, false);
    EXPECT_EQ(o.load_behavior, LoadBehavior::Blocking);
    EXPECT_EQ(o.letterbox, Letterbox::Fullscreen);
    EXPECT_EQ(o.version, 32);
    EXPECT_EQ(o.runtime, PlayerRuntime::AIR);
    EXPECT_EQ(o.frame_rate, 30.0);
    EXPECT_EQ(o.mock_external_interface, true);
    EXPECT_EQ(read("script_timeout = 2.5").options.script_timeout, std::chrono::milliseconds(2500));
}

TEST(PlayerOptions, WriteSetsRemovesAndKeepsTheRest) {
    auto doc = toml::Document::parse(
        "# player\nquality = \"low\" # was low\nkeep = 1\nparameters = { z = \"9\" }\nversion = "
        "9\nframe_rate = 12\n");
    ASSERT_TRUE(doc);
    // The value starts out empty although the document has keys. The write goes by the options
    // passed to it, so version and frame_rate, unset in them, are removed.
    DocumentHolder<PlayerOptions> holder{{}, std::move(*doc)};
    PlayerOptions o;
    // The repeated "a" is written once, with the last value in the first position: a = "2", then b
    // = "x". The old table with z is replaced, not merged.
    o.parameters = {{"a", "1"}, {"b", "x"}, {"a", "2"}};
    o.quality = render::StageQuality::High16x16;
    o.script_timeout = std::chrono::milliseconds(2500);
    // Opposite sides cancel out, so this is written as "center" and can't be read back as the same
    // bits.
    o.align = StageAlign{StageAlign::TOP | StageAlign::BOTTOM};
    o.runtime = PlayerRuntime::FlashPlayer;
    o.referer = url::Url::parse("https://r.example/").value();
    o.cookie = "a=b";
    write_player_options(holder, o);
    // quality keeps its place and the comment above it but loses the one behind its value. New
    // keys go to the end, and keep = 1, which is no player option, is untouched.
    EXPECT_EQ(holder.document.to_string(),
              "# player\nquality = \"16x16\"\nkeep = 1\nparameters = { a = \"2\", b = \"x\" }\n"
              "script_timeout = 2.5\nalign = \"center\"\nruntime = \"flash_player\"\n");
    EXPECT_EQ(holder.value.parameters,
              (std::vector<std::pair<std::string, std::string>>{{"a", "2"}, {"b", "x"}}));
    // The referer and the cookie are not saved, and the holder's value drops them too, so it
    // matches what a later read of the document would give.
    EXPECT_FALSE(holder.value.referer);
    EXPECT_FALSE(holder.value.cookie);

    // Reading back gives the options again (align aside: top with bottom is centred).
    ParseContext cx;
    auto back = read_player_options(cx, toml::Document::parse(holder.document.to_string())->root());
    EXPECT_TRUE(cx.warnings().empty());
    EXPECT_EQ(back.quality, o.quality);
    EXPECT_EQ(back.script_timeout, o.script_timeout);
    EXPECT_EQ(back.parameters, holder.value.parameters);

    // Default options remove every key of theirs and nothing else.
    write_player_options(holder, PlayerOptions{});
    // The "# player" line goes as well, because it belonged to the quality key that is now
    // removed.
    EXPECT_EQ(holder.document.to_string(), "keep = 1\n");
}

TEST(PlayerOptions, AlignWords) {
    const std::pair<uint8_t, const char*> cases[] = {
        {0, "center"},        {1, "top"},      {2, "bottom"},    {4, "left"},
        {8, "right"},         {5, "top_left"}, {9, "top_right"}, {6, "bottom_left"},
        {10, "bottom_right"}, {3, "center"},   {12, "center"},   {15, "center"},
    };
    // The bits are 1 top, 2 bottom, 4 left and 8 right, so 5 = 1 + 4 is "top_left". The pairs 3
    // and 12, and 15 with all four, come out as "center".
    for (auto [bits, word] : cases) EXPECT_EQ(player_options_word(StageAlign{bits}), word);
}

TEST(TomlUtils, ArrayOfTablesIsRecreated) {
    auto doc = toml::Document::parse("bookmark = \"x\"\n");
    // The key holds a string, which is thrown away and replaced by an empty array of tables. The
    // reference points into the document, so the entry added through it shows in the output below.
    auto& arr = TableExt::get_or_create_array_of_tables(doc->root(), "bookmark");
    EXPECT_TRUE(arr.empty());
    arr.emplace_back().insert("url", toml::Item::string("https://a/"));
    EXPECT_EQ(doc->to_string(), "[[bookmark]]\nurl = \"https://a/\"\n");
    // Addresses are compared: once the key holds an array of tables, a second call must return
    // that same one and not start afresh, which would lose the entry.
    EXPECT_EQ(&TableExt::get_or_create_array_of_tables(doc->root(), "bookmark"), &arr);
}

}  // namespace
}  // namespace vindle::frontend_utils
