/*
 * Checks that a bundle opens from a folder or a zip archive, and that reads from it give the right
 * bytes or the right error. A Python script writes the sample bundles into a temporary folder on
 * the first call of fixtures(); the tests open them with Bundle::from_path and read through the
 * bundle's source. Folder reads are resolved and held inside the content folder, while zip reads
 * compare entry names as plain text. The last test needs no fixtures: it parses information texts
 * directly and counts the warnings left in a ParseContext.
 */
#include "frontend-utils/bundle/bundle.hpp"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace vindle::frontend_utils {
namespace {

namespace fs = std::filesystem;

std::string text_of(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The fixtures of make_bundles.py, made once per run.
const fs::path& fixtures() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("vindle-bundle-test-" + std::to_string(::getpid()));
        fs::remove_all(d);
        std::string command = "python3 " + std::string(VINDLE_SOURCE_DIR) +
                              "/frontend-utils/tests/make_bundles.py '" + d.string() + "'";
        // EXPECT and not ASSERT: a fatal assertion returns nothing, which doesn't compile in a
        // lambda that returns a path. When the script fails, the tests still run and fail on their
        // own.
        EXPECT_EQ(std::system(command.c_str()), 0);
        return d;
    }();
    return dir;
}

// Gives "opened" on success, so a bundle that opens against expectation shows up as a readable
// mismatch in the caller's check.
std::string open_error(const fs::path& path) {
    auto bundle = Bundle::from_path(path);
    return bundle ? std::string("opened") : bundle.error().to_string();
}

TEST(Bundle, DirectoryOpensFromItsFolderOrItsInformationFile) {
    for (fs::path path : {fixtures() / "dir", fixtures() / "dir" / "vindle-bundle.toml"}) {
        SCOPED_TRACE(path.string());
        auto bundle = Bundle::from_path(path);
        ASSERT_TRUE(bundle) << bundle.error().to_string();
        EXPECT_EQ(bundle->source.kind(), BundleSource::Kind::Directory);
        EXPECT_EQ(bundle->information.name, "Puzzle");
        EXPECT_EQ(bundle->information.url.as_str(), "file:///movie.swf");
        EXPECT_EQ(bundle->information.player.quality, render::StageQuality::High);
        // An unknown scale mode is a warning, not a failure.
        ASSERT_EQ(bundle->warnings.size(), 1u);
        EXPECT_EQ(bundle->warnings[0].path, "player.scale_mode");
        EXPECT_EQ(text_of(*bundle->source.read_content("/movie.swf")), "FWS-movie");
        EXPECT_EQ(text_of(*bundle->source.read_content("movie.swf")), "FWS-movie");
    }
}

TEST(Bundle, DirectoryReadsStayInsideTheContentFolder) {
    auto bundle = Bundle::from_path(fixtures() / "dir");
    ASSERT_TRUE(bundle);
    // Leaving the content folder is reported exactly like a file that isn't there, with not_found
    // set and the same system text, so the error doesn't tell whether something exists outside.
    for (std::string_view path :
         {"../vindle-bundle.toml", "/../vindle-bundle.toml", "escape", "missing.swf"}) {
        SCOPED_TRACE(path);
        auto read = bundle->source.read_content(path);
        ASSERT_FALSE(read);
        EXPECT_TRUE(read.error().not_found);
        EXPECT_EQ(read.error().text, "No such file or directory (os error 2)");
    }
    // A link that stays inside is followed.
    EXPECT_EQ(bundle->source.read_content("inside")->size(), 5000u);
    // A ".." is no error in itself: sub/../a b.swf ends up inside the content folder and is read.
    EXPECT_EQ(text_of(*bundle->source.read_content("sub/../a b.swf")), "spaced");
}

TEST(Bundle, PathsThatAreNoBundle) {
    struct Case {
        fs::path path;
        std::string error;
        bool not_a_bundle;
    };
    const Case cases[] = {
        {fixtures() / "plain", "Invalid bundle source: Unknown bundle source", true},
        {fixtures() / "movie.swf", "Invalid bundle source: Unknown bundle source", true},
        {fixtures() / "movie.VNDL", "Invalid bundle source: Unknown bundle source", true},
        {fixtures() / "nothing-here.vndl", "Bundle does not exist", true},
        {fixtures() / "noinfo.vndl", "Missing or corrupt vindle-bundle.toml", false},
        {fixtures() / "latin1.vndl", "Missing or corrupt vindle-bundle.toml", false},
    };
    // is_not_a_bundle() separates a path that is no bundle at all from a bundle whose information
    // can't be used. The extension is matched with its case: movie.VNDL is an unknown source,
    // while notzip.vndl below gets as far as the archive reader.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        auto bundle = Bundle::from_path(c.path);
        ASSERT_FALSE(bundle);
        EXPECT_EQ(bundle.error().to_string(), c.error);
        EXPECT_EQ(bundle.error().is_not_a_bundle(), c.not_a_bundle);
    }
    std::string not_zip = open_error(fixtures() / "notzip.vndl");
    EXPECT_TRUE(not_zip.starts_with("Invalid bundle source: Invalid or corrupt archive: ")) << not_zip;
    // The words after the prefix are the archive reader's own, so the test only asks that there
    // are some.
    EXPECT_GT(not_zip.size(), std::string("Invalid bundle source: Invalid or corrupt archive: ").size());
}

TEST(Bundle, ZipBundleFromZipfile) {
    auto bundle = Bundle::from_path(fixtures() / "good.vndl");
    ASSERT_TRUE(bundle) << bundle.error().to_string();
    EXPECT_EQ(bundle->source.kind(), BundleSource::Kind::ZipFile);
    EXPECT_EQ(bundle->information.name, "Puzzle");
    // Two reads one after the other, names compared exactly (with case).
    EXPECT_EQ(text_of(*bundle->source.read_content("/movie.swf")), "FWS-movie");
    EXPECT_EQ(text_of(*bundle->source.read_content("a b.swf")), "spaced");
    EXPECT_EQ(bundle->source.read_content("sub/x.txt")->size(), 5000u);
    // read_file takes the whole entry name and read_content a name below the content folder. With
    // a capital C this is a different entry from the movie read above.
    EXPECT_EQ(text_of(*bundle->source.read_file("Content/movie.swf")), "other case");
    auto missing = bundle->source.read_content("MOVIE.SWF");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().not_found);
}

TEST(Bundle, ZipEntriesAreLookedUpAsWritten) {
    auto bundle = Bundle::from_path(fixtures() / "dotdot.vndl");
    ASSERT_TRUE(bundle);
    // Names are never resolved against a folder: "../" entries are only names.
    EXPECT_EQ(text_of(*bundle->source.read_file("../evil.txt")), "evil");
    EXPECT_EQ(text_of(*bundle->source.read_content("../secret")), "s");
    // Both names would have to be resolved or shortened to hit an entry, and neither is: "secret"
    // lacks its "../", and "../evil.txt" exists at the top level but not under the content folder.
    EXPECT_FALSE(bundle->source.read_content("secret"));
    EXPECT_FALSE(bundle->source.read_content("../evil.txt"));

    auto links = Bundle::from_path(fixtures() / "symlink.vndl");
    ASSERT_TRUE(links);
    // A link entry gives its own bytes, never the file it names.
    EXPECT_EQ(text_of(*links->source.read_content("link")), "/etc/passwd");
}

TEST(Bundle, ZipBundleFromTheZipProgramHoldsWhatUnzipLists) {
    auto bundle = Bundle::from_path(fixtures() / "zipcli.vndl");
    ASSERT_TRUE(bundle) << bundle.error().to_string();
    std::ifstream listing(fixtures() / "zipcli.list");
    std::string name;
    int count = 0;
    // Each line of the listing is an entry name relative to the "dir" fixture, so the same name
    // finds both the packed entry and the file it was made from.
    while (std::getline(listing, name)) {
        SCOPED_TRACE(name);
        auto bytes = bundle->source.read_file(name);
        ASSERT_TRUE(bytes) << bytes.error().text;
        std::ifstream original(fixtures() / "dir" / name, std::ios::binary);
        std::string expected((std::istreambuf_iterator<char>(original)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text_of(*bytes), expected);
        ++count;
    }
    // Without the count, an empty or unopened listing would skip the loop and the test would pass
    // with nothing compared.
    EXPECT_EQ(count, 4);
}

TEST(Bundle, DamagedOrLockedEntriesFailTheirReadOnly) {
    // Opening succeeds because only the movie entry is damaged. The checksum fails when that entry
    // is read, and not_found stays false to tell damage from absence.
    auto crc = Bundle::from_path(fixtures() / "badcrc.vndl");
    ASSERT_TRUE(crc) << crc.error().to_string();
    auto read = crc->source.read_content("movie.swf");
    ASSERT_FALSE(read);
    EXPECT_FALSE(read.error().not_found);
    EXPECT_NE(read.error().text.find("CRC"), std::string::npos) << read.error().text;

    // Here the information can't be read either, so the open itself fails, with the same message
    // as for a bundle that has none.
    auto locked = Bundle::from_path(fixtures() / "encrypted.vndl");
    ASSERT_FALSE(locked);
    EXPECT_EQ(locked.error().to_string(), "Missing or corrupt vindle-bundle.toml");
}

TEST(Bundle, ReadsFromManyThreadsAreSerialised) {
    auto bundle = Bundle::from_path(fixtures() / "good.vndl");
    ASSERT_TRUE(bundle);
    std::vector<std::thread> threads;
    // Atomic because four threads count into it. Each makes 50 reads, so 4 * 50 = 200 good ones
    // are expected.
    std::atomic<int> good{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                // value_or turns a failed read into an empty vector, which just isn't counted, so
                // no thread touches the value of a failed result.
                if (bundle->source.read_content("sub/x.txt").value_or(std::vector<uint8_t>{}).size() == 5000)
                    ++good;
            }
        });
    }
    // The threads hold references to the bundle and the counter, so they must end before the total
    // is read and before those locals go away.
    for (auto& t : threads) t.join();
    EXPECT_EQ(good.load(), 200);
}

TEST(BundleInformation, Cases) {
    using Kind = BundleInformationParseError::Kind;
    struct Case {
        std::string_view text;
        std::optional<Kind> error;
        size_t warnings;
    };
    const Case cases[] = {
        {"bundle = 5\n", Kind::InvalidBundleSection, 1},
        {"[other]\n", Kind::InvalidBundleSection, 0},
        {"bundle = { name = \"x\" }\n", Kind::InvalidUrl, 0},
        {"bundle = { name = \"x\", url = \"movie.swf\" }\n", Kind::InvalidUrl, 1},
        {"bundle = { url = \"file:///m.swf\" }\n", Kind::InvalidName, 0},
        {"bundle = { name = 3, url = \"file:///m.swf\" }\n", Kind::InvalidName, 1},
        {"bundle = [\n", Kind::InvalidToml, 0},
        {"[bundle]\nname = \"\"\nurl = \"file:///m.swf\"\n", std::nullopt, 0},
        {"player = \"fast\"\nbundle = { name = \"n\", url = \"https://example.org/m.swf\" }\n", std::nullopt,
         1},
    };
    // A key that is absent gives an error without a warning, one of the wrong type or value adds a
    // warning: "[other]" counts 0 and "bundle = 5" counts 1. An empty name is accepted, and a bad
    // player section only warns.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A new context for each case, since warnings pile up in it and the counts would run
        // together.
        ParseContext cx;
        auto info = parse_bundle_information(c.text, cx);
        if (c.error) {
            ASSERT_FALSE(info);
            EXPECT_EQ(info.error().kind, *c.error);
        } else {
            ASSERT_TRUE(info);
        }
        EXPECT_EQ(cx.warnings().size(), c.warnings);
    }
    ParseContext cx;
    ASSERT_TRUE(parse_bundle_information(
        "player = \"fast\"\nbundle = { name = \"n\", url = \"file:///m.swf\" }\n", cx));
    EXPECT_EQ(cx.warnings()[0].to_string(), "Invalid player: expected table but found string");
    EXPECT_EQ((BundleError{BundleError::Kind::InvalidInformation, {Kind::InvalidUrl}, {}}).to_string(),
              "Invalid vindle-bundle.toml: Invalid or missing bundle.url");
}

}  // namespace
}  // namespace vindle::frontend_utils
