// Device fonts against fontconfig's own tools.

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "desktop/backends/device_fonts.hpp"

namespace vindle::desktop {
namespace {

namespace fs = std::filesystem;

// Runs the command through a shell and returns what it wrote to standard output. A pipe that
// cannot be opened gives the same empty string as a command that prints nothing, and the exit
// status is dropped, so callers judge by the text alone.
std::string run(const std::string& command) {
    std::string out;
    // pclose as the deleter closes the pipe and waits for the child on both return paths;
    // unique_ptr does not call it for a null pipe.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return out;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get())) out.append(buffer, n);
    return out;
}

// Splits at newlines and drops whatever follows the last one: "a\nb" gives just "a", and empty
// text gives no lines. Output passed here must therefore end each line with a newline.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        out.push_back(text.substr(start, nl - start));
    return out;
}

FontQuery query(std::string name, bool bold = false, bool italic = false) {
    FontQuery q;
    q.descriptor.name = name;
    q.descriptor.lowercase_name = name;
    // tolower is undefined for negative values, which a plain char can hold for bytes above 127,
    // so the cast comes first.
    for (auto& c : q.descriptor.lowercase_name) c = char(std::tolower(static_cast<unsigned char>(c)));
    q.descriptor.is_bold = bold;
    q.descriptor.is_italic = italic;
    return q;
}

TEST(DeviceFonts, SortedAsFcMatchListsTheTrueTypeFonts) {
    if (!fontconfig_available() || ::access("/usr/bin/fc-match", X_OK) != 0)
        GTEST_SKIP() << "no fontconfig here";
    for (auto [name, bold] :
         {std::pair{"DejaVu Sans", false}, std::pair{"DejaVu Sans", true}, std::pair{"Arial", false}}) {
        // fc-match -s: fontconfig's order, unpruned like our sort.
        const std::string style = bold ? ":weight=200" : "";
        std::vector<std::string> expected;
        // The doubled braces become single ones in fmt's output, and the backslash before the n
        // reaches fc-match intact, which itself turns the pair into a line end.
        for (const auto& line : lines(run(fmt::format(
                 "fc-match -a '{}{}' --format '%{{fontformat}}|%{{fullname[0]}}\\n'", name, style)))) {
            const auto bar = line.find('|');
            // For "TrueType|DejaVu Sans" the bar is at 8 and the name starts at 9. "TrueType|" has
            // size 9, so the second condition drops the face with an empty name.
            if (line.substr(0, bar) == "TrueType" && bar + 1 < line.size())
                expected.push_back(line.substr(bar + 1));
        }
        // This set lives through both sorts of one round: the first fills it, and the second must
        // find its faces there and make no callback.
        std::set<std::pair<std::string, int>> registered;
        std::vector<std::string> got, registered_names;
        for (const auto& q : sort_device_fonts(query(name, bold), registered, [&](FontDefinition d) {
                 registered_names.push_back(std::get<FontDefinition::FontFile>(d.value).name);
             }))
            got.push_back(q.descriptor.name);
        ASSERT_FALSE(got.empty()) << name;
        // fc-match's format prints faces without a full name too; compare the
        // order of those that have one.
        EXPECT_EQ(got, expected) << name;
        // One callback per entry added to the set: a face announced twice, or added silently,
        // would make the two counts differ.
        EXPECT_EQ(registered.size(), registered_names.size());
        // A second sort lists the same faces and registers none again.
        size_t again = 0;
        auto second = sort_device_fonts(query(name, bold), registered, [&](FontDefinition) { ++again; });
        EXPECT_EQ(second.size(), got.size());
        EXPECT_EQ(again, 0u);
    }
}

TEST(DeviceFonts, EveryListedFontIsInstalled) {
    if (!fontconfig_available() || ::access("/usr/bin/fc-list", X_OK) != 0)
        GTEST_SKIP() << "no fontconfig here";
    const std::string installed = run("fc-list --format '%{fullname[0]}\\n'");
    std::set<std::pair<std::string, int>> registered;
    // The newline appended to the name makes a match end where a listed name ends, so "DejaVu
    // Sans" is not found inside "DejaVu Sans Bold".
    for (const auto& q : sort_device_fonts(query("serif"), registered, [](FontDefinition) {}))
        EXPECT_NE(installed.find(q.descriptor.name + "\n"), std::string::npos) << q.descriptor.name;
}

TEST(DeviceFonts, MalformedFamily) {
    std::set<std::pair<std::string, int>> registered;
    // The explicit length 6 keeps the zero byte inside the name; built from the bare literal, the
    // string would stop at "Ari".
    EXPECT_TRUE(
        sort_device_fonts(query(std::string("Ari\0al", 6)), registered, [](FontDefinition) {}).empty());
}

TEST(DeviceFonts, LoadDeviceFontMatchesTheFamilyWithoutCase) {
    const fs::path dir = fs::temp_directory_path() / fmt::format("vindle-fonts-{}", getpid());
    fs::create_directories(dir);
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is loaded below.
    std::ofstream(dir / "a.ttf") << "regular";
    std::ofstream(dir / "b.ttf") << "bold";
    FontDatabase db;
    db.faces.push_back({dir / "a.ttf", 0, "Arial", 80, 0, "ArialMT"});
    db.faces.push_back({dir / "b.ttf", 0, "Arial", 200, 0, "Arial-BoldMT"});
    std::vector<FontDefinition::FontFile> got;
    auto keep = [&](FontDefinition d) { got.push_back(std::get<FontDefinition::FontFile>(d.value)); };
    load_device_font(db, query("arial", true), keep);
    ASSERT_EQ(got.size(), 1u);
    // The definition carries the name that was asked for, not the face's own spelling "Arial".
    EXPECT_EQ(got[0].name, "arial");
    EXPECT_TRUE(got[0].is_bold);
    // The two files differ in content, so these bytes prove that the bold face was read.
    EXPECT_EQ(std::string(got[0].data->begin(), got[0].data->end()), "bold");
    load_device_font(db, query("Helvetica"), keep);
    EXPECT_EQ(got.size(), 1u);
    fs::remove_all(dir);
}

TEST(DeviceFonts, LoadFontFromFileReadsIntoMemory) {
    const fs::path dir = fs::temp_directory_path() / fmt::format("vindle-fontfile-{}", getpid());
    fs::create_directories(dir);
    std::ofstream(dir / "empty.ttf").close();
    auto empty = load_font_from_file(dir / "empty.ttf", "E", 0, false, false);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(std::get<FontDefinition::FontFile>(empty->value).data->empty());
    { std::ofstream(dir / "f.ttf") << "0123456789"; }
    auto file = load_font_from_file(dir / "f.ttf", "F", 3, true, false);
    ASSERT_TRUE(file);
    // Truncating the file afterwards leaves the bytes the player holds intact.
    fs::resize_file(dir / "f.ttf", 0);
    const auto& f = std::get<FontDefinition::FontFile>(file->value);
    EXPECT_EQ(std::string(f.data->begin(), f.data->end()), "0123456789");
    EXPECT_EQ(f.index, 3u);
    auto missing = load_font_from_file(dir / "no \"such\".ttf", "M", 0, false, false);
    ASSERT_FALSE(missing);
    // rfind with position 0 is a prefix test: it returns 0 when the message starts with this text.
    // Quotes in the path appear escaped by backslashes, and what follows the last colon is left
    // unchecked.
    EXPECT_EQ(missing.error().rfind(
                  "Couldn't open font file at \"" + (dir / "no \\\"such\\\".ttf").string() + "\": ", 0),
              0u)
        << missing.error();
    fs::remove_all(dir);
}

}  // namespace
}  // namespace vindle::desktop

// fontconfig keeps allocations of its default configuration for the whole
// process, which the leak checker reports at exit.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }
