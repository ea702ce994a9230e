/*
 * Checks how content gets its display name and URL, how the recents and bookmarks files are read
 * and rewritten, and how the side pane answers scripts. Reading gives a holder with the entries
 * plus a list of warnings, so damaged text still yields a usable list. RecentsWriter changes that
 * same holder and writes the file, after which several tests read the file again to compare. The
 * tests that touch the disk run on ConfigDir, which gives each its own folder.
 */
#include "frontend-utils/content.hpp"

#include "core/backend/navigator.hpp"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace vindle::frontend_utils {
namespace {

namespace fs = std::filesystem;

// Takes the parsed URL without a check, so it is only for texts known to parse.
url::Url url_of(std::string_view text) { return *url::Url::parse(text); }

std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_text(const fs::path& file, std::string_view text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

// The process id and a counter that goes on through the whole run make the folder name, so neither
// two tests nor two processes write to the same recents.toml. TearDown removes the folder with its
// content.
class ConfigDir : public ::testing::Test {
protected:
    void SetUp() override {
        static int counter = 0;
        dir_ = fs::temp_directory_path() /
               ("vindle-content-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST(PlayingContent, DisplayNames) {
    struct Case {
        std::string_view url;
        std::string_view name;
    };
    const Case cases[] = {
        {"file:///games/My%20Movie.swf", "My Movie.swf"},
        {"https://example.org/dir/", ""},
        {"https://example.org/a/b.swf?x=1", "b.swf"},
        {"data:text/plain,hello", "data:text/plain,hello"},
        {"file:///bad%FF.swf", "bad%FF.swf"},
        {"invalid:///", ""},
    };
    // The name is the last path segment, percent-decoded and without the query: My%20Movie.swf
    // gives "My Movie.swf". A segment that isn't UTF-8 once decoded stays as written, a path
    // ending in a slash gives an empty name, and a data: URL is shown whole.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(PlayingContent::movie(url_of(c.url))->name(), c.name);
    }
}

// The "#" has to become %23, or the rest of the name would be read as a fragment and lost on the
// way back to a path. A relative path is refused, as a file URL needs an absolute one.
TEST(ContentDescriptor, LocalPathsBecomeFileUrls) {
    auto d = ContentDescriptor::new_local("/home/me/My Movie#1.swf", fs::path("/home/me"));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->url.as_str(), "file:///home/me/My%20Movie%231.swf");
    EXPECT_EQ(d->root_content_path, fs::path("/home/me"));
    EXPECT_EQ(file_url_to_path(d->url), fs::path("/home/me/My Movie#1.swf"));
    EXPECT_FALSE(ContentDescriptor::new_local("games/movie.swf"));
}

TEST_F(ConfigDir, RecentsKeepTheirLimitAndMoveRepeatsToTheEnd) {
    fs::path file = dir_ / "recents.toml";
    ReadList read = read_recents("# my recents\n");
    // The writer works on the caller's holder and not on a copy: the checks below see each push in
    // read.holder. The holder must therefore outlive the writer.
    RecentsWriter writer(read.holder, file);
    for (int i = 0; i < 10; ++i) {
        writer.push(
            Recent{url_of("file:///m" + std::to_string(i) + ".swf"), std::nullopt, "m" + std::to_string(i)},
            10);
    }
    ASSERT_EQ(read.holder.value.size(), 10u);
    // m0 to m9 already fill the limit of 10, so this push drops the oldest entry, m0, from the
    // front.
    writer.push(Recent{url_of("file:///new.swf"), std::nullopt, "new"}, 10);
    ASSERT_EQ(read.holder.value.size(), 10u);
    EXPECT_EQ(read.holder.value.front().name, "m1");
    EXPECT_EQ(read.holder.value.back().name, "new");
    // A repeat moves to the end and drops nothing.
    writer.push(Recent{url_of("file:///m5.swf"), std::nullopt, "m5"}, 10);
    ASSERT_EQ(read.holder.value.size(), 10u);
    EXPECT_EQ(read.holder.value.front().name, "m1");
    EXPECT_EQ(read.holder.value.back().name, "m5");
    // The same URL with a content root is another entry.
    writer.push(Recent{url_of("file:///m5.swf"), fs::path("/games"), "m5"}, 11);
    // The limit was raised to 11 for this push; with 10, the eleventh entry would have pushed out
    // m1.
    EXPECT_EQ(read.holder.value.size(), 11u);

    std::string text = read_text(file);
    EXPECT_NE(text.find("# my recents\n"), std::string::npos);
    ReadList again = read_recents(text);
    EXPECT_TRUE(again.warnings.empty());
    ASSERT_EQ(again.holder.value.size(), 11u);
    EXPECT_EQ(again.holder.value.back().dir, fs::path("/games"));
    EXPECT_EQ(again.holder.value.back().url.as_str(), "file:///m5.swf");

    // Python's tomllib reads the same entries, keys in order url, dir, name.
    std::string command =
        "python3 -c \"import tomllib,sys; d=tomllib.load(open(sys.argv[1],'rb'))['recent']; "
        "assert len(d)==11; assert list(d[-1])==['url','dir','name'], d[-1]; "
        "assert d[-1]['dir']=='/games'; assert list(d[0])==['url','name']\" '" +
        file.string() + "'";
    // A failed Python assert ends with a non-zero status, so 0 means that all of them held. The
    // first entry was pushed without a folder and must have no dir key at all, not an empty one.
    EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST_F(ConfigDir, ALimitOfZeroLeavesTheFileAlone) {
    fs::path file = dir_ / "recents.toml";
    write_text(file, "recent = 5\n");
    ReadList read = read_recents(read_text(file));
    RecentsWriter(read.holder, file).push(Recent{url_of("file:///a.swf"), std::nullopt, "a"}, 0);
    // The text holds a wrong value that a normal push would replace, as the next test shows.
    // Finding it unchanged proves that nothing was written.
    EXPECT_EQ(read_text(file), "recent = 5\n");
}

TEST_F(ConfigDir, AWrongRecentKeyIsReplacedOnTheNextPush) {
    fs::path file = dir_ / "recents.toml";
    ReadList read = read_recents("recent = 5\n");
    // A value of the wrong type costs one warning and reads as an empty list, so the reader still
    // succeeds.
    ASSERT_EQ(read.warnings.size(), 1u);
    EXPECT_EQ(read.warnings[0].to_string(), "Invalid recent: expected array of tables but found integer");
    EXPECT_TRUE(read.holder.value.empty());
    RecentsWriter(read.holder, file).push(Recent{url_of("file:///a.swf"), std::nullopt, "a"}, 5);
    ReadList again = read_recents(read_text(file));
    ASSERT_EQ(again.holder.value.size(), 1u);
    EXPECT_EQ(again.holder.value[0].name, "a");
}

TEST_F(ConfigDir, InvalidTomlIsReplacedByTheNextMovie) {
    fs::path file = dir_ / "recents.toml";
    write_text(file, "recent = [[\n");
    auto read = read_recents_file(file);
    // Text that doesn't parse is not a read error: the result holds an empty list and a warning,
    // and the next push can start from it.
    ASSERT_TRUE(read);
    ASSERT_EQ(read->warnings.size(), 1u);
    EXPECT_TRUE(read->warnings[0].to_string().starts_with("Invalid TOML: ")) << read->warnings[0].to_string();
    RecentsWriter(read->holder, file).push(Recent{url_of("file:///only.swf"), std::nullopt, "only"}, 5);
    ReadList again = read_recents(read_text(file));
    ASSERT_EQ(again.holder.value.size(), 1u);
    EXPECT_EQ(again.holder.value[0].url.as_str(), "file:///only.swf");
}

TEST_F(ConfigDir, EntriesWithoutUsableKeysStayAndAreWrittenBackUnchanged) {
    const std::string text =
        "# kept comment\n"
        "[[recent]]\n"
        "name = 7 # odd\n"
        "extra = true\n"
        "\n"
        "[[recent]]\n"
        "url = \"file:///x/My%20Game.swf\"\n"
        "dir = 3\n";
    ReadList read = read_recents(text);
    ASSERT_EQ(read.holder.value.size(), 2u);
    EXPECT_EQ(read.holder.value[0].url.as_str(), "invalid:///");
    EXPECT_EQ(read.holder.value[0].name, "");
    EXPECT_EQ(read.holder.value[1].name, "My Game.swf");
    EXPECT_FALSE(read.holder.value[1].dir);
    ASSERT_EQ(read.warnings.size(), 2u);
    EXPECT_EQ(read.warnings[0].to_string(), "Invalid recent.name: expected string but found integer");
    EXPECT_EQ(read.warnings[1].to_string(), "Invalid recent.dir: expected string but found integer");
    // A push of a listed movie rewrites only what changed.
    fs::path file = dir_ / "recents.toml";
    write_text(file, text);
    RecentsWriter(read.holder, file).push(Recent{url_of("file:///z.swf"), std::nullopt, "z"}, 5);
    std::string written = read_text(file);
    // The new entry goes after the old text, which keeps every byte, with its comments and the
    // keys that couldn't be used.
    EXPECT_TRUE(written.starts_with(text)) << written;
    EXPECT_NE(written.find("url = \"file:///z.swf\""), std::string::npos);
}

TEST_F(ConfigDir, MissingAndUnreadableFiles) {
    auto missing = read_bookmarks_file(dir_ / "bookmarks.toml");
    // A file that doesn't exist reads as an empty list, and reading must not create it.
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->holder.value.empty());
    EXPECT_FALSE(fs::exists(dir_ / "bookmarks.toml"));

    // A folder in the file's place makes the read fail for any user, whereas removed permissions
    // wouldn't stop root.
    fs::create_directories(dir_ / "bookmarks.toml");
    auto unreadable = read_bookmarks_file(dir_ / "bookmarks.toml");
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().to_string(), "Failed to read saved bookmarks");

    ReadList marks = read_bookmarks("[[bookmark]]\nurl = \"https://example.org/g.swf\"\nname = \"Game\"\n");
    ASSERT_EQ(marks.holder.value.size(), 1u);
    EXPECT_EQ(marks.holder.value[0].name, "Game");
}

TEST(SidePane, Scripts) {
    using Mode = SidePane::Mode;
    struct Case {
        std::string_view script;
        Mode before;
        bool accepted;
        Mode after;
    };
    const Case cases[] = {
        {"hideLog()", Mode::Ex, true, Mode::Hidden},
        {"  toggleSbS();  ", Mode::Hidden, true, Mode::SideBySide},
        {"toggleSbS()", Mode::SideBySide, true, Mode::Hidden},
        {"toggleEx ( ) ;;", Mode::SideBySide, true, Mode::Ex},
        {"toggleEx()", Mode::Ex, true, Mode::Hidden},
        {"toggleView()", Mode::Hidden, true, Mode::Hidden},
        {"toggleView()", Mode::SideBySide, true, Mode::Ex},
        {"toggleView()", Mode::Ex, true, Mode::SideBySide},
        {"toggleEx(1)", Mode::Hidden, false, Mode::Hidden},
        {"window.hideLog()", Mode::Ex, false, Mode::Ex},
        {"HideLog()", Mode::Ex, false, Mode::Ex},
        {"()", Mode::Ex, false, Mode::Ex},
        {"alert('x')", Mode::Ex, false, Mode::Ex},
    };
    // Blanks and trailing semicolons are tolerated, but the name is matched with its case and no
    // arguments are allowed. A refused script leaves the mode as it was. toggleView swaps Ex and
    // SideBySide, and is accepted without effect while the pane is hidden.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        SidePane pane;
        pane.mode = c.before;
        EXPECT_EQ(pane.run_script(c.script), c.accepted);
        EXPECT_EQ(pane.mode, c.after);
    }
    SidePane pane;
    pane.run_script("toggleEx()");
    pane.run_script("hideLog()");
    // Hiding changes only the mode; last_shown still names the view that was open before.
    EXPECT_EQ(pane.last_shown, Mode::Ex);
}

}  // namespace
}  // namespace vindle::frontend_utils
