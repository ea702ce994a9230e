/*
 * Checks the context menu texts that core_text returns for a language and a key. A fixed table
 * covers the choice of locale and the fallbacks, and then the resource of each locale in
 * core_text_locales is read from the source tree, parsed and compared with what core_text gives.
 * The last test asks a reference Fluent implementation, run through node, for the same messages,
 * and is skipped where that is not installed.
 */
#include "core/i18n/core_text.hpp"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "fluent/fluent.hpp"
#include "fluent/tests/oracle.hpp"

namespace vindle::i18n {
namespace {

// The order matters to the last test, which matches answers to keys by index.
const char* const KEYS[] = {
    "context-menu-play",         "context-menu-rewind",      "context-menu-forward",
    "context-menu-back",         "context-menu-quality-low", "context-menu-quality-medium",
    "context-menu-quality-high", "context-menu-cut",         "context-menu-copy",
    "context-menu-paste",        "context-menu-delete",      "context-menu-select-all"};

// Binary mode keeps the bytes of the resource as they are. A file that cannot be opened gives an
// empty string.
std::string read(const std::string& locale) {
    std::ifstream in(std::string(VINDLE_SOURCE_DIR) + "/core/i18n/resources/" + locale + ".ftl",
                     std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(CoreTextTest, Lookups) {
    struct Case {
        const char* language;
        const char* key;
        const char* text;
    } cases[] = {
        {"en-US", "context-menu-play", "Play"},
        {"en-US", "context-menu-select-all", "Select All"},
        {"de-DE", "context-menu-play", "Abspielen"},
        {"fr-FR", "context-menu-cut", "Couper"},
        {"de-AT", "context-menu-copy", "Kopieren"},  // by region-free match
        {"eo-UY", "context-menu-play", "Play"},      // empty resource
        {"gl-ES", "context-menu-paste", "Paste"},
        {"nb-NO", "context-menu-copy", "Kopier"},
        {"nb-NO", "context-menu-cut", "Cut"},  // nb-NO lacks it
        {"xx-YY", "context-menu-back", "Back"},
        {"", "context-menu-back", "Back"},
        {"he", "context-menu-copy", "העתקה"},
        {"zh-Hant-HK", "context-menu-copy", "複製"},
        {"en-US", "context-menu-nothing", "context-menu-nothing"},
        {"de-DE", "nope", "nope"},
    };
    // A key the chosen locale lacks falls back to English, as does an unknown or empty language. A
    // key that English lacks too comes back as it is, like "nope".
    for (const auto& c : cases) EXPECT_EQ(core_text(c.language, c.key), c.text) << c.language << " " << c.key;
    // Both share the language zh, so a match by language alone would give them the same text.
    EXPECT_NE(core_text("zh-TW", "context-menu-rewind"), core_text("zh-CN", "context-menu-rewind"));
}

TEST(CoreTextTest, ThirtySevenLocalesOfTwelveKeys) {
    auto locales = core_text_locales();
    ASSERT_EQ(locales.size(), 37u);
    for (const auto& locale : locales) {
        auto res = fluent::Resource::parse(read(locale));
        ASSERT_TRUE(res.has_value()) << locale;
        // Two locales have empty resources, and nb-NO has 11 messages because context-menu-cut is
        // absent.
        std::size_t want = locale == "eo-UY" || locale == "gl-ES" ? 0 : locale == "nb-NO" ? 11 : 12;
        EXPECT_EQ(res->messages.size(), want) << locale;
        for (const auto& m : res->messages) {
            // A misspelt id would leave the count right, so each id is also looked up among the
            // known keys.
            EXPECT_NE(
                std::find_if(std::begin(KEYS), std::end(KEYS), [&](const char* k) { return m.id == k; }),
                std::end(KEYS))
                << locale << " " << m.id;
            // A single part means there is no placeholder in the message, so value[0].text below
            // is the whole text.
            EXPECT_EQ(m.value.size(), 1u) << "plain text only: " << locale << " " << m.id;
        }
        // Each locale that has a key gives its own text for it.
        for (const auto& m : res->messages) EXPECT_EQ(core_text(locale, m.id), m.value[0].text) << locale;
    }
}

TEST(CoreTextTest, ResourcesFormatAsTheReferenceBundle) {
    if (!fluent::testing::oracle_available())
        GTEST_SKIP() << "node and tests/tools/fluent-oracle not installed";
    for (const auto& locale : core_text_locales()) {
        nlohmann::json calls = nlohmann::json::array();
        // Each call is an array of three, with null in the last two places.
        for (const char* k : KEYS) calls.push_back({k, nullptr, nullptr});
        auto answer = fluent::testing::ask_oracle({{"mode", "format"},
                                                   {"locale", locale},
                                                   {"isolating", true},
                                                   {"resources", {read(locale)}},
                                                   {"calls", calls}});
        ASSERT_TRUE(answer.has_value());
        auto res = fluent::Resource::parse(read(locale));
        ASSERT_TRUE(res.has_value());
        for (std::size_t i = 0; i < std::size(KEYS); ++i) {
            const auto& want = (*answer)[i];
            auto it = std::find_if(res->messages.begin(), res->messages.end(),
                                   [&](const auto& m) { return m.id == KEYS[i]; });
            // The reference answers null for a message it does not have, which must be the case
            // exactly when the parsed resource lacks it too.
            ASSERT_EQ(want.is_null(), it == res->messages.end()) << locale << " " << KEYS[i];
            // For a missing message core_text would return its fallback, which the reference,
            // given this one locale, does not know. Only messages that exist are compared.
            if (!want.is_null()) {
                EXPECT_EQ(core_text(locale, KEYS[i]), want["text"].get<std::string>()) << locale;
            }
        }
    }
}

}  // namespace
}  // namespace vindle::i18n
