// GUI font fallbacks: their order per language, and the faces they find in the
// system's fonts against fontconfig's own answer (fc-match).

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "desktop/gui/fonts.hpp"

namespace vindle::desktop {
namespace {

// Checks the order of the GUI's fallback fonts for a language, then the faces picked from the
// system's fonts, then how font files are mapped. The order test needs no fonts. The face test
// compares file and index with what fc-match prints, and is skipped where no fonts are found.
std::vector<std::string> labels(std::string_view language) {
    std::vector<std::string> out;
    for (auto& f : gui_font_fallbacks(language)) out.push_back(f.label);
    return out;
}

TEST(GuiFonts, OrderFollowsTheLanguage) {
    using V = std::vector<std::string>;
    const std::string S = "sans-serif", C = "CJK", K = "Korean", J = "Japanese", SC = "Simplified Chinese",
                      TC = "Traditional Chinese", H = "Hebrew", A = "Arabic", T = "Thai";
    // The matching CJK entry moves up to third place and the rest keep their order. A bare "zh"
    // puts Traditional Chinese there, and "jap" matches nothing because the language part must
    // equal "ja".
    struct Case {
        std::string_view language;
        V want;
    } cases[] = {
        {"ja", {S, C, J, K, SC, TC, H, A, T}},    {"ko-KR", {S, C, K, J, SC, TC, H, A, T}},
        {"zh-CN", {S, C, SC, K, J, TC, H, A, T}}, {"zh-Hans-CN", {S, C, TC, K, J, SC, H, A, T}},
        {"zh", {S, C, TC, K, J, SC, H, A, T}},    {"en-US", {S, C, K, J, SC, TC, H, A, T}},
        {"yue", {S, C, K, J, SC, TC, H, A, T}},   {"jap", {S, C, K, J, SC, TC, H, A, T}},
    };
    for (auto& c : cases) EXPECT_EQ(labels(c.language), c.want) << c.language;
}

// Asks for the regular upright face. The pattern stands in single quotes in a shell command, so it
// must not contain one. A failed command gives an empty string.
std::string fc_match(const std::string& pattern) {
    std::string cmd = "fc-match -f '%{file}|%{index}' '" + pattern + ":weight=80:slant=0' 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return {};
    char buf[1024] = {};
    size_t n = fread(buf, 1, sizeof buf - 1, p);
    pclose(p);
    return std::string(buf, n);
}

TEST(GuiFonts, FacesAreFontconfigsRegularOnes) {
    auto db = FontDatabase::load_system();
    if (db.faces.empty()) GTEST_SKIP() << "no fontconfig fonts here";
    for (std::string family :
         {"Noto Sans CJK JP", "Noto Sans CJK KR", "Noto Sans Hebrew", "Noto Sans Arabic"}) {
        std::vector<std::string> asked{family};
        auto font = load_system_font(db, asked);
        std::string want = fc_match(family);
        // A missing family is an error here, whereas fc-match names its nearest substitute, so the
        // two aren't compared.
        if (!font) {
            EXPECT_EQ(font.error(), "no unicode fonts found!");
            continue;
        }
        // A collection file holds several faces, so the path alone would not identify one.
        EXPECT_EQ(font->file.string() + "|" + std::to_string(font->index), want) << family;
        EXPECT_GT(font->data->size, 0u);
        EXPECT_EQ(font->data->bytes().size(), std::filesystem::file_size(font->file));
    }
    std::vector<std::string> none{"No Such Family Anywhere"};
    auto missing = load_system_font(db, none);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "no unicode fonts found!");
    // Every entry either finds a face or is left out; the generic sans-serif one finds one.
    auto registered = register_gui_fonts(db, "ja");
    ASSERT_FALSE(registered.empty());
}

TEST(GuiFonts, MappingErrorsAndEmptyFiles) {
    auto missing = mmap_system_font("/nonexistent/font.ttf");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(),
              "Couldn't open font file at \"/nonexistent/font.ttf\": No such file or directory");
    char t[] = "/tmp/vindle-font-XXXXXX";
    int fd = mkstemp(t);
    ASSERT_GE(fd, 0);
    close(fd);
    // mmap refuses a length of zero, so an empty file has to succeed without a mapping.
    auto empty = mmap_system_font(t);
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_EQ((*empty)->size, 0u);
    std::filesystem::remove(t);
}

}  // namespace
}  // namespace vindle::desktop
