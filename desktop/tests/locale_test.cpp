/*
 * Checks the desktop's texts from lookup to display: which locale answers for a language tag, how
 * arguments are formatted, and in which visual order right-to-left text comes out. Expected values
 * are literals, the loaded tables behind RESOURCES, FALLBACKS and BUNDLES, or the answers of
 * outside references: the fluent oracle, the Unicode test file and the fribidi tool. A test that
 * needs an outside reference skips itself when that is absent, so a passing run may have compared
 * less on one machine than on another. The helpers convert between UTF-8 and code points, because
 * visual order is a matter of code points and not of bytes.
 */
#include "desktop/gui/locale.hpp"

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <unicode/uchar.h>

#include "base/log.hpp"
#include "base/utf8.hpp"
#include "fluent/tests/oracle.hpp"

namespace vindle::desktop::gui::locale {
namespace {

namespace fs = std::filesystem;

// As strings, the marks can be joined to expected texts with + and give the byte length to erase.
const std::string FSI_S(fluent::FSI), PDI_S(fluent::PDI);

// Decodes by the lead byte without checking the rest, so the input must be well-formed UTF-8; a
// sequence cut short would be read past the end of the view.
std::u32string to_u32(std::string_view s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the length of the sequence. The Hebrew letter U+05D0 is stored as D7
        // 90; D7 lies between 0x80 and 0xE0, so n is 2.
        int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        // Each following byte adds six bits. For D7 90, D7 & 0x1F is 0x17, which shifted by six is
        // 0x5C0, and 90 & 0x3F adds 0x10, giving 0x5D0.
        for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out += cp;
        i += n;
    }
    return out;
}

std::string to_u8(std::u32string_view s) {
    std::string out;
    for (char32_t cp : s) vindle::append_utf8(out, cp);
    return out;
}

// Reverses by code point, since reversing the bytes would tear each two-byte Hebrew letter apart.
// This is the visual order of a text made only of right-to-left letters and spaces, so the tests
// can write Hebrew in reading order and derive what is expected.
std::string reversed(std::string_view s) {
    auto u = to_u32(s);
    std::reverse(u.begin(), u.end());
    return to_u8(u);
}

// Fallback works per text, not per language: de-DE translates dialog-cancel but takes
// movie-tabs-main from en-US. A tag without a region (pt) or with one that has no texts of its own
// (de-AT, fr-CA) does not borrow from a sister locale. The Chinese tags are the exception, as
// zh-CN finds the texts of zh-Hans-CN. An id that nobody defines comes back as itself.
TEST(LocaleTest, Lookups) {
    struct Case {
        const char* language;
        const char* id;
        // A std::string and not a pointer, because the Hebrew expectations are built by reversed()
        // at run time.
        std::string want;
    } cases[] = {
        {"en-US", "dialog-ok", "OK"},
        {"de-DE", "dialog-cancel", "Abbrechen"},
        {"de-DE", "movie-tabs-main", "Game"},  // en-US only
        {"pt-PT", "path-or-url-field-open-file", "Abrir ficheiro"},
        {"pt-BR", "path-or-url-field-open-file", "Open File"},  // never pt-PT's
        {"zh-Hans-CN", "file-menu", "文件"},
        {"zh-CN", "file-menu", "文件"},
        {"zh-TW", "file-menu", "檔案"},
        {"en-GB", "dialog-ok", "OK"},
        {"fr-CA", "file-menu", "File"},
        {"de-AT", "file-menu", "File"},
        {"pt", "file-menu", "File"},
        {"eo-UY", "file-menu", "File"},
        {"gl-ES", "dialog-cancel", "Cancel"},
        {"en-US", "no-such-text", "no-such-text"},
        {"de-DE", "no-such-text", "no-such-text"},
        {"en-US", "max-execution-duration-suffix", " secs"},
        {"en-US", "custom-framerate-suffix", " fps"},
        {"en-US", "about-vindle", "About Vindle"},
        {"en-US", "help-menu-translate-vindle", "Translate Vindle..."},
        {"en-US", "gamemode-tooltip",
         "Asks the system to favour Vindle while a movie plays.\nGameMode must be installed for this to have "
         "any effect."},
        {"not a language", "dialog-ok", "OK"},
        {"he-IL", "file-menu", reversed("קובץ")},
        {"he-IL", "movie-tabs-main", "Game"},  // Latin text keeps its order in a right-to-left paragraph
    };
    for (const auto& c : cases) EXPECT_EQ(text(c.language, c.id), c.want) << c.language << " " << c.id;
}

// The texts kept between lookups are the texts a fresh lookup formats (the
// lookup with arguments keeps nothing), in whatever order the languages are
// asked for; an unknown id logs its error on every lookup.
TEST(LocaleTest, KeptTextsMatchFreshLookups) {
    // Two of these, movie-tabs-main and context-menu-report, exist only in en-US, so texts that
    // were reached by fallback are compared as well.
    const char* const ids[] = {"dialog-ok",
                               "file-menu",
                               "movie-tabs-main",
                               "gamemode-tooltip",
                               "scale-mode-noscale-tooltip",
                               "language-name",
                               "context-menu-report"};
    // he-IL and en-US return after other languages have been asked for. Texts kept by id alone
    // would then come back in the wrong language.
    const char* const languages[] = {"he-IL", "en-US", "ar-SA", "he-IL", "de-DE", "zh-Hans-CN", "en-US"};
    // In the second round each pair of language and id has been looked up before, so no text is
    // new any more.
    for (int round = 0; round < 2; ++round) {
        for (const char* language : languages) {
            for (const char* id : ids) {
                // Asked twice in a row, so that both the lookup that may store the text and the
                // one right after it are compared with a fresh formatting.
                EXPECT_EQ(text(language, id), text_with_args(language, id, {})) << language << " " << id;
                EXPECT_EQ(text(language, id), text_with_args(language, id, {})) << language << " " << id;
            }
        }
    }
    // The logger is shared by the whole process, so its messages are read through an extra sink.
    // The pattern %v leaves the bare message, without time or level.
    auto logger = vindle::logger("vindle_desktop::gui::locale");
    std::ostringstream log;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log);
    sink->set_pattern("%v");
    logger->sinks().push_back(sink);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(text("en-US", "no-such-text"), "no-such-text");
    // The sink writes into the local stream. It has to leave the logger before the stream goes out
    // of scope, or the next message logged there would write to a destroyed object. For the same
    // reason nothing between adding and removing it may return early, as an ASSERT would.
    std::erase(logger->sinks(), sink);
    std::string lines = log.str(), line = "Unknown desktop text id 'no-such-text'";
    size_t count = 0;
    // Starting again at at + 1 steps past the hit just counted. Three lookups must give three
    // hits; one hit would mean that the failed lookup had been kept.
    for (size_t at = lines.find(line); at != std::string::npos; at = lines.find(line, at + 1)) ++count;
    EXPECT_EQ(count, 3u) << lines;
}

// Arguments come out between the two isolation marks, which are invisible but part of the string:
// 60 gives FSI, 60, PDI and then " FPS". An expected text without them would look the same in a
// failure message and still differ.
TEST(LocaleTest, Arguments) {
    EXPECT_EQ(text_with_args("en-US", "network-access-dialog-port", {{"port", "8080"}}),
              "(port " + FSI_S + "8080" + PDI_S + ")");
    EXPECT_EQ(text_with_args("en-US", "max-render-rate-fps", {{"fps", "60"}}), FSI_S + "60" + PDI_S + " FPS");
    // Without its argument the message fails everywhere and the id comes back.
    EXPECT_EQ(text("en-US", "network-access-dialog-port"), "network-access-dialog-port");
    // A translation that cannot be formatted falls back to en-US.
    EXPECT_EQ(text("de-DE", "network-access-dialog-port"), "network-access-dialog-port");
    // Given its argument, the same de-DE message formats. The id returned just above therefore
    // came from the failed formatting and not from a missing translation.
    EXPECT_EQ(text_with_args("de-DE", "network-access-dialog-port", {{"port", "80"}}),
              "(Port " + FSI_S + "80" + PDI_S + ")");
}

// Where text() falls back, optional_text() gives nothing: for a locale without texts (eo-UY), a
// text only en-US has, a region without a locale (de-AT), and a message whose argument is missing.
// That lets a caller tell a real translation from a substitute.
TEST(LocaleTest, OptionalText) {
    EXPECT_EQ(optional_text("de-DE", "language-name"), "Deutsch (Deutschland)");
    EXPECT_EQ(optional_text("eo-UY", "language-name"), std::nullopt);
    EXPECT_EQ(optional_text("de-DE", "movie-tabs-main"), std::nullopt);
    EXPECT_EQ(optional_text("de-AT", "language-name"), std::nullopt);
    EXPECT_EQ(optional_text("en-US", "network-access-dialog-port"), std::nullopt);
    // Reversed as a whole, brackets not mirrored.
    EXPECT_EQ(optional_text("he-IL", "language-name"), reversed("עברית (ישראל)"));
}

// The counts pin the tables as loaded. Adding or removing a locale or a resource changes them, and
// the numbers here have to follow.
TEST(LocaleTest, Tables) {
    auto langs = available_languages();
    ASSERT_EQ(langs.size(), 37u);
    EXPECT_EQ(TEXTS().default_language, "en-US");
    EXPECT_EQ(RESOURCES().at("en-US").size(), 18u);
    EXPECT_EQ(RESOURCES().at("de-DE").size(), 17u);
    EXPECT_EQ(RESOURCES().at("eo-UY").size(), 16u);
    // en-US holds every id the other locales define, so a fallback listed behind it would have
    // nothing to add.
    EXPECT_EQ(FALLBACKS().at("pt-BR").back(), "en-US");
}

// The ids each locale may define: every other locale holds only en-US ids,
// none of the en-US-only ones, and names itself; eo-UY and gl-ES hold none.
TEST(LocaleTest, ResourceContents) {
    std::set<std::string> en;
    for (const auto& r : RESOURCES().at("en-US"))
        for (const auto& m : r->messages) en.insert(m.id);
    // Counts distinct ids, as the set drops repeats. A new en-US text needs this number raised.
    EXPECT_EQ(en.size(), 238u);
    // Texts that must stay without a translation. An entry makes the test fail as soon as any
    // other locale defines that id.
    const std::set<std::string> en_only = {"context-menu-smooth-motion",
                                           "context-menu-auto-scale",
                                           "context-menu-auto-scale-help",
                                           "context-menu-report",
                                           "debug-menu-show-redraw-regions",
                                           "debug-menu-partial-redraws",
                                           "movie-tabs-main",
                                           "open-url-dialog-new-window",
                                           "max-render-rate",
                                           "max-render-rate-display",
                                           "max-render-rate-fps"};
    for (const auto& [locale, resources] : RESOURCES()) {
        if (locale == "en-US") continue;
        std::set<std::string> ids;
        for (const auto& r : resources)
            for (const auto& m : r->messages) ids.insert(m.id);
        for (const auto& id : ids) {
            EXPECT_TRUE(en.contains(id)) << locale << " " << id;
            // The whole report- family is excluded by its prefix and needs no entries in the list.
            // The id context-menu-report only ends in that word, which is why it is listed by
            // name.
            EXPECT_FALSE(en_only.contains(id) || id.starts_with("report-")) << locale << " " << id;
        }
        // Both are present in the tables without a single message, so text() answers for them in
        // en-US. A language-name added to eo-UY would also break the OptionalText test.
        if (locale == "eo-UY" || locale == "gl-ES") {
            EXPECT_TRUE(ids.empty()) << locale;
        } else {
            EXPECT_TRUE(ids.contains("language-name")) << locale;
        }
    }
}

// Every message of every locale formats as the reference bundle formats it
// (the reference also isolates string literals: compared without marks there).
TEST(LocaleTest, FormatsAsTheReferenceBundle) {
    if (!fluent::testing::oracle_available())
        GTEST_SKIP() << "node and tests/tools/fluent-oracle not installed";
    fs::path root = fs::path(VINDLE_SOURCE_DIR) / "desktop/resources/locale";
    for (const auto& [locale, resources] : RESOURCES()) {
        nlohmann::json sources = nlohmann::json::array();
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(root / locale)) files.push_back(e.path());
        // The order of a directory listing is unspecified. Sorting hands over the resources in the
        // same order on each machine, which would matter if two files defined the same id.
        std::sort(files.begin(), files.end());
        for (const auto& f : files) {
            std::ifstream in(f, std::ios::binary);
            std::stringstream ss;
            ss << in.rdbuf();
            sources.push_back(ss.str());
        }
        // calls and ids are filled in step, because the answers are matched by position: answer i
        // belongs to ids[i].
        nlohmann::json calls = nlohmann::json::array();
        std::vector<std::string> ids;
        for (const auto& r : resources) {
            for (const auto& m : r->messages) {
                // The JSON library turns the inner list into an object, as each entry is a pair
                // that begins with a string, while the outer list of three stays an array. Both
                // arguments go to every message, so no table of which message needs which is kept.
                calls.push_back({m.id, nullptr, {{"port", "8080"}, {"fps", "60"}}});
                ids.push_back(m.id);
            }
        }
        auto answer = fluent::testing::ask_oracle({{"mode", "format"},
                                                   {"locale", locale},
                                                   {"isolating", true},
                                                   {"resources", sources},
                                                   {"calls", calls}});
        ASSERT_TRUE(answer.has_value()) << locale;
        const auto& bundle = BUNDLES().at(locale);
        for (std::size_t i = 0; i < ids.size(); ++i) {
            std::vector<fluent::FormatError> errors;
            fluent::Args args{{"port", "8080"}, {"fps", "60"}};
            const auto* m = bundle.get_message(ids[i]);
            // Given the same arguments as the oracle call. Errors are collected because the call
            // asks for a list; only the texts are compared.
            std::string ours = bundle.format_pattern(m->value, &args, errors);
            std::string theirs = (*answer)[i]["text"].get<std::string>();
            bool literal = std::any_of(m->value.begin(), m->value.end(), [](const auto& el) {
                return el.kind == fluent::Element::Kind::StringLiteral;
            });
            // The marks go from both sides, never from one alone. Messages without a literal keep
            // them, so for those the placing of the marks is compared too.
            if (literal) {
                for (auto* s : {&ours, &theirs}) {
                    // Each erase shifts what follows, so the search starts over. It ends because
                    // every pass shortens the string.
                    for (auto at = s->find(FSI_S); at != std::string::npos; at = s->find(FSI_S))
                        s->erase(at, FSI_S.size());
                    for (auto at = s->find(PDI_S); at != std::string::npos; at = s->find(PDI_S))
                        s->erase(at, PDI_S.size());
                }
            }
            EXPECT_EQ(ours, theirs) << locale << " " << ids[i];
        }
    }
}

// A script in the tag decides over the language: az alone is right to left, az-Latn is not, and
// en-Arab is although en-US is not. An empty tag counts as left to right.
TEST(BidiTest, Direction) {
    struct Case {
        const char* language;
        bool rtl;
    } cases[] = {{"he", true},       {"he-IL", true},    {"ar-SA", true},   {"az-Latn", false},
                 {"pa-Guru", false}, {"zh", false},      {"az", true},      {"pa", true},
                 {"uz", true},       {"he-Latn", false}, {"he-Hebr", true}, {"en-US", false},
                 {"fa", true},       {"ku-Arab", true},  {"en-Arab", true}, {"ms-Latn", false},
                 {"mn-Mong", false}, {"", false}};
    for (const auto& c : cases) EXPECT_EQ(is_right_to_left(c.language), c.rtl) << c.language;
}

TEST(BidiTest, EdgeCases) {
    // Left to right, no right-to-left letters: unchanged, the same buffer.
    std::string en = "Open File... (a text too long for the short-string buffer)";
    // Taken before the move. The text is too long to be stored inside the string object, so moving
    // it keeps the address, and an equal pointer at the end shows that no new buffer was made.
    const char* data = en.data();
    std::string out = reorder_bidi("en-US", std::move(en));
    EXPECT_EQ(out, "Open File... (a text too long for the short-string buffer)");
    EXPECT_EQ(out.data(), data);
    EXPECT_EQ(reorder_bidi("he-IL", ""), "");
    EXPECT_EQ(reorder_bidi("he-IL", "שלום עולם"), reversed("שלום עולם"));
    // Hebrew with a Latin name: the Latin run keeps its order.
    EXPECT_EQ(reorder_bidi("he-IL", "אודות Vindle"), "Vindle " + reversed("אודות"));
    // A right-to-left paragraph moves the final ellipsis to the visual start.
    EXPECT_EQ(reorder_bidi("fa", "Open File..."), "...Open File");
    // Brackets are not mirrored; isolation marks stay.
    EXPECT_EQ(reorder_bidi("he-IL", "(פורט " + FSI_S + "8080" + PDI_S + ")"),
              ")" + PDI_S + "8080" + FSI_S + " " + reversed("פורט") + "(");
    // Each paragraph is reordered alone and keeps its line break at its end.
    EXPECT_EQ(reorder_bidi("he-IL", "אב גד\n\nהו"), reversed("אב גד") + "\n\n" + reversed("הו"));
    // The pair stays together in its order. Reversed like ordinary characters, it would come out
    // as \n\r.
    EXPECT_EQ(reorder_bidi("he-IL", "אב\r\nגד"), reversed("אב") + "\r\n" + reversed("גד"));
    // The same length in bytes.
    std::string mixed = "abc אבג 123 (x) " + FSI_S + "דה" + PDI_S;
    // Reordering only moves code points, so nothing may be lost or added, the invisible marks
    // included.
    EXPECT_EQ(reorder_bidi("he-IL", mixed).size(), mixed.size());
}

// Empty parts are kept, because callers pick fields by position. getline drops an empty part after
// a final separator, so it is added by hand: "a;b;" gives a, b and an empty string. An empty text
// gives no parts at all.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::stringstream ss(s);
    for (std::string part; std::getline(ss, part, sep);) out.push_back(part);
    if (!s.empty() && s.back() == sep) out.emplace_back();
    return out;
}

// Removed by rule X9: explicit embeddings, overrides, their terminator and
// boundary neutrals. The test file's visual order leaves them out.
bool removed_by_x9(char32_t cp) {
    // Applied to our result only, since the expected order lacks these characters already.
    // Isolation marks are not among them and must come out in their proper place.
    switch (u_charDirection(static_cast<UChar32>(cp))) {
        case U_LEFT_TO_RIGHT_EMBEDDING:
        case U_RIGHT_TO_LEFT_EMBEDDING:
        case U_LEFT_TO_RIGHT_OVERRIDE:
        case U_RIGHT_TO_LEFT_OVERRIDE:
        case U_POP_DIRECTIONAL_FORMAT:
        case U_BOUNDARY_NEUTRAL: return true;
        default: return false;
    }
}

TEST(BidiTest, UnicodeCharacterTest) {
    std::ifstream in("/usr/share/unicode/BidiCharacterTest.txt");
    if (!in) GTEST_SKIP() << "unicode-data is not installed";
    // Lines where ICU's algorithm is known to differ from the test file: a
    // combining mark after a bracket pair that rule N0 resolved, embeddings
    // interleaved with isolates, and brackets nested deeper than 63 (ICU's
    // bracket stack grows where the algorithm stops tracking).
    std::set<std::string> known;
    {
        // A known difference is stored as the complete line of the test file. If that line changes
        // there, the entry no longer matches and the count at the end shows it.
        std::ifstream k(std::string(VINDLE_TEST_FIXTURES) + "/bidi_icu_known_differences.txt");
        for (std::string l; std::getline(k, l);)
            if (!l.empty() && l[0] != '#') known.insert(l);
    }
    std::size_t checked = 0, failed = 0, known_seen = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        // Field 0 holds the code points in hex, field 1 the paragraph direction and field 4 the
        // visual order as indexes into field 0. With "05D0 05D1", direction 1 and order "1 0", the
        // expected text is 05D1 05D0.
        auto fields = split(line, ';');
        if (fields.size() < 5) continue;
        if (fields[1] != "0" && fields[1] != "1")
            continue;  // the level comes from the language, never from the text
        std::u32string input;
        bool has_separator = false;
        for (const auto& hex : split(fields[0], ' ')) {
            if (hex.empty()) continue;
            char32_t cp = static_cast<char32_t>(std::stoul(hex, nullptr, 16));
            if (u_charDirection(static_cast<UChar32>(cp)) == U_BLOCK_SEPARATOR) has_separator = true;
            input += cp;
        }
        if (has_separator) continue;  // paragraphs are checked on their own below
        std::u32string want;
        for (const auto& idx : split(fields[4], ' ')) {
            if (idx.empty()) continue;
            // The indexes count code points, which is why the input is kept as UTF-32; in UTF-8
            // they would point into the middle of letters.
            want += input[std::stoul(idx)];
        }
        std::u32string got;
        // reorder_bidi takes a language and no level, so he-IL stands for direction 1 and en-US
        // for direction 0.
        for (char32_t cp : to_u32(reorder_bidi(fields[1] == "1" ? "he-IL" : "en-US", to_u8(input))))
            if (!removed_by_x9(cp)) got += cp;
        ++checked;
        // An entry counts as seen only if the result really differs. Once ICU agrees with the test
        // file on a listed line, known_seen stays below the size of the list and the test fails,
        // so the list cannot go stale.
        if (got != want && known.contains(line)) {
            ++known_seen;
            continue;
        }
        if (got != want) {
            ++failed;
            // Past forty failures only the count goes on, as one broken rule could otherwise print
            // thousands of lines.
            if (failed <= 40) {
                std::string g;
                for (char32_t cp : got) g += fmt::format("{:04X} ", static_cast<std::uint32_t>(cp));
                ADD_FAILURE() << "line: " << line << "\n got " << g;
            }
        }
    }
    // Without this, a file with another layout would have all its lines skipped and the test would
    // pass on nothing.
    EXPECT_GT(checked, 50000u);
    EXPECT_EQ(known_seen, known.size());
    EXPECT_EQ(failed, 0u) << "of " << checked;
}

// Drops Hebrew points and Arabic vowel signs, which take no width of their own, and keeps the
// order of everything else.
std::u32string without_marks(const std::u32string& s) {
    std::u32string out;
    for (char32_t cp : s)
        if (u_charType(static_cast<UChar32>(cp)) != U_NON_SPACING_MARK) out += cp;
    return out;
}

// Every he-IL and ar-SA text, line by line, as fribidi orders it with a
// right-to-left base direction.
TEST(BidiTest, MatchesFribidiOnRightToLeftTexts) {
    // The shell returns a non-zero status when it cannot find the program, so this also covers a
    // missing fribidi.
    if (std::system("fribidi --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "fribidi is not installed";
    std::vector<std::string> lines;
    for (const char* locale : {"he-IL", "ar-SA"}) {
        const auto& bundle = BUNDLES().at(locale);
        for (const auto& r : RESOURCES().at(locale)) {
            for (const auto& m : r->messages) {
                std::vector<fluent::FormatError> errors;
                // The text max-render-rate-fps, which takes fps, is one of the en-US-only ids, so
                // these two locales do not define it.
                fluent::Args args{{"port", "8080"}};
                // The tool answers line by line. Splitting here and leaving out empty lines keeps
                // line i of its answer paired with lines[i].
                for (const auto& l : split(bundle.format_pattern(m.value, &args, errors), '\n'))
                    if (!l.empty()) lines.push_back(l);
            }
        }
    }
    ASSERT_GT(lines.size(), 40u);
    // The process id keeps test runs that overlap from writing to the same file.
    fs::path tmp = fs::temp_directory_path() / ("vindle-bidi-" + std::to_string(::getpid()) + ".txt");
    {
        // The inner block closes the file, so everything is written out before the tool opens it.
        std::ofstream out(tmp, std::ios::binary);
        for (const auto& l : lines) out << l << "\n";
    }
    // The tool is asked for its map from visual to logical positions in place of the reordered
    // text: "1 0" means that the second character is shown first. Without --nobreak it could wrap
    // a long text and answer with more than one line.
    std::string cmd = "fribidi --rtl --novisual --vtol --nobreak " + tmp.string();
    std::string answer;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) answer.append(buf, n);
        pclose(p);
    }
    fs::remove(tmp);
    auto maps = split(answer, '\n');
    // split adds an empty part after the last line break, so there may be more maps than lines.
    // With fewer, maps[i] below would read past the end.
    ASSERT_GE(maps.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto logical = to_u32(lines[i]);
        std::u32string want;
        for (const auto& idx : split(maps[i], ' '))
            if (!idx.empty()) want += logical[std::stoul(idx)];
        // fribidi's tool keeps combining marks after their base; ours reverses
        // a right-to-left run character by character. Compared without them.
        auto ours = to_u32(reorder_bidi("he-IL", lines[i]));
        // Compared with the combining marks still in place, so a lost mark fails here although its
        // position is left out of the next check.
        EXPECT_EQ(ours.size(), want.size());
        EXPECT_EQ(to_u8(without_marks(ours)), to_u8(without_marks(want))) << lines[i];
    }
}

// Every message id the GUI code asks for exists in en-US.
TEST(LocaleTest, EveryIdInTheCodeExistsInEnUs) {
    std::set<std::string> en;
    for (const auto& r : RESOURCES().at("en-US"))
        for (const auto& m : r->messages) en.insert(m.id);
    // Finds a lookup whose first argument is a plain name, a member or a call without arguments,
    // and whose second is a string literal: text(language(), "file-menu") captures file-menu. An
    // id has to stand in the call as a literal to be found.
    std::regex call(
        R"re(\b(?:text|text_with_args|optional_text|LocalizableText::id)\s*\(\s*[A-Za-z_][A-Za-z0-9_.()]*\s*,\s*"([a-z0-9.-]+)")re");
    // The form with the id as its only argument. The pattern above needs another argument before
    // the literal, so no call is counted by both.
    std::regex single(R"re(\bLocalizableText::id\s*\(\s*"([a-z0-9.-]+)")re");
    std::size_t found = 0;
    for (const auto& e : fs::recursive_directory_iterator(fs::path(VINDLE_SOURCE_DIR) / "desktop")) {
        auto ext = e.path().extension();
        if (ext != ".cpp" && ext != ".hpp") continue;
        // Tests ask for ids that do not exist on purpose, such as no-such-text above.
        if (e.path().string().find("/tests/") != std::string::npos) continue;
        std::ifstream in(e.path());
        std::stringstream ss;
        ss << in.rdbuf();
        // The matches point into this string, so it needs a name that lives as long as the loops;
        // iterating over a temporary would leave them dangling.
        std::string src = ss.str();
        for (const auto* re : {&call, &single}) {
            for (std::sregex_iterator it(src.begin(), src.end(), *re), end; it != end; ++it) {
                ++found;
                EXPECT_TRUE(en.contains((*it)[1].str())) << e.path() << ": " << (*it)[1].str();
            }
        }
    }
    // No hit at all would mean a wrong source folder or patterns that no longer fit the code, and
    // the test would then have checked nothing.
    EXPECT_GT(found, 0u);
}

}  // namespace
}  // namespace vindle::desktop::gui::locale
