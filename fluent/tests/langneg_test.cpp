/*
 * Checks negotiate_languages in two ways: against a hand-written table, and against the reference
 * implementation run under node. The table's requests serve both tests, while its expected lists
 * are used only by the first, so the second takes its answers from the oracle alone. A last test
 * covers parsing a language tag, printing it back and filling in its likely subtags.
 */
#include "fluent/langneg.hpp"

#include <gtest/gtest.h>

#include "fluent/tests/oracle.hpp"

namespace vindle::fluent {
namespace {

// The available side of both tests; the comparison test also sends each entry as a request of its
// own.
const std::vector<std::string> LOCALES = {
    "ar-SA", "bs-BA", "ca-ES", "cs-CZ", "de-DE", "en-US", "eo-UY", "es-ES", "fi-FI", "fr-FR",
    "gl-ES", "he-IL", "hr-HR", "hu-HU", "id-ID", "it-IT", "ja-JP", "ko-KR", "nb-NO", "nl-NL",
    "pl-PL", "pt-BR", "pt-PT", "ro-RO", "ru-RU", "sk-SK", "sl-SI", "sr-CS", "sr-SP", "sv-SE",
    "th-TH", "tr-TR", "tt-RU", "uk-UA", "vi-VN", "zh-CN", "zh-TW"};

// Requests and their negotiated lists against LOCALES with en-US as default.
const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> TABLE = {
    {{"en-US"}, {"en-US"}},
    {{"he-IL"}, {"he-IL", "en-US"}},
    {{"he"}, {"he-IL", "en-US"}},
    {{"de-AT"}, {"de-DE", "en-US"}},
    {{"de"}, {"de-DE", "en-US"}},
    {{"pt"}, {"pt-BR", "pt-PT", "en-US"}},
    {{"pt-PT"}, {"pt-PT", "pt-BR", "en-US"}},
    {{"pt-AO"}, {"pt-BR", "pt-PT", "en-US"}},
    {{"zh"}, {"zh-CN", "zh-TW", "en-US"}},
    {{"zh-TW"}, {"zh-TW", "zh-CN", "en-US"}},
    {{"zh-Hant"}, {"zh-TW", "zh-CN", "en-US"}},
    {{"zh-HK"}, {"zh-TW", "zh-CN", "en-US"}},
    {{"zh-Hans-CN"}, {"zh-CN", "zh-TW", "en-US"}},
    {{"sr"}, {"sr-CS", "sr-SP", "en-US"}},
    {{"sr-SP"}, {"sr-SP", "sr-CS", "en-US"}},
    {{"nb-NO"}, {"nb-NO", "en-US"}},
    {{"en-GB"}, {"en-US"}},
    {{"fr-CA", "de"}, {"fr-FR", "de-DE", "en-US"}},
    {{"es-ES-valencia"}, {"es-ES", "en-US"}},
    {{"ja_JP"}, {"ja-JP", "en-US"}},
    {{"EN-us"}, {"en-US"}},
    {{"xx"}, {"en-US"}},
    {{"not a tag"}, {"en-US"}},
    {{""}, {"en-US"}},
    {{"es-419"}, {"en-US"}},
    {{"ar"}, {"ar-SA", "en-US"}},
    {{"ar-EG"}, {"ar-SA", "en-US"}},
    {{"tt"}, {"tt-RU", "en-US"}},
    {{"ru", "uk"}, {"ru-RU", "uk-UA", "en-US"}},
    {{"eo"}, {"eo-UY", "en-US"}},
};

TEST(LangnegTest, Table) {
    for (const auto& [requested, want] : TABLE) {
        // The failure message reads requested[0], so every row needs at least one request. The row
        // for an empty tag holds one empty string, not an empty list.
        EXPECT_EQ(negotiate_languages(requested, LOCALES, "en-US"), want) << requested[0];
    }
}

TEST(LangnegTest, MatchesReferenceNegotiation) {
    if (!vindle::fluent::testing::oracle_available())
        GTEST_SKIP() << "node and tests/tools/fluent-oracle not installed";
    // One list goes to the oracle in a single run per pass, and answers are matched to requests by
    // index, so the order must stay the same on both sides.
    std::vector<std::vector<std::string>> cases;
    for (const auto& [requested, want] : TABLE) cases.push_back(requested);
    for (const auto& l : LOCALES) cases.push_back({l});
    // The second pass has no default locale: JSON null for the oracle, nullopt for our call.
    for (bool with_default : {true, false}) {
        auto answer = vindle::fluent::testing::ask_oracle(
            {{"mode", "negotiate"},
             {"available", LOCALES},
             {"default", with_default ? nlohmann::json("en-US") : nlohmann::json(nullptr)},
             {"cases", cases}});
        // Output that is not JSON still arrives as an optional with a value, a discarded one of
        // size 1. The size check below stops the test then, before any answer is indexed.
        ASSERT_TRUE(answer.has_value());
        ASSERT_EQ(answer->size(), cases.size());
        for (std::size_t i = 0; i < cases.size(); ++i) {
            auto ours = negotiate_languages(
                cases[i], LOCALES, with_default ? std::optional<std::string_view>("en-US") : std::nullopt);
            EXPECT_EQ(ours, (*answer)[i].get<std::vector<std::string>>()) << cases[i][0];
        }
    }
}

TEST(LangnegTest, LanguageIdParse) {
    // Subtag case is normalised on output: "hant" becomes "Hant" and "tw" becomes "TW".
    auto id = LanguageId::parse("zh-hant-tw");
    ASSERT_TRUE(id.well_formed);
    EXPECT_EQ(id.to_string(), "zh-Hant-TW");
    EXPECT_FALSE(LanguageId::parse("en-US-x-private").well_formed);
    EXPECT_FALSE(LanguageId::parse("e").well_formed);
    auto he = LanguageId::parse("he");
    // Changes the id in place: "he" alone gains both script and region.
    ASSERT_TRUE(he.add_likely_subtags());
    EXPECT_EQ(he.to_string(), "he-Hebr-IL");
}

}  // namespace
}  // namespace vindle::fluent
