// The bundle exporter: the ZIP it writes read back by unzip, Python's zipfile
// and tomllib, and our own Bundle::from_path; its error texts.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frontend-utils/bundle/bundle.hpp"
#include "frontend-utils/bundle/export.hpp"

namespace vindle::frontend_utils {
namespace {

namespace fs = std::filesystem;

// The process id keeps test runs side by side apart, and removing the directory first clears what
// an earlier run with the same id left behind.
fs::path scratch(const std::string& name) {
    fs::path p = fs::temp_directory_path() / ("vindle-export-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

// Creates missing parent directories. The temporary stream closes at the end of the statement, so
// the bytes are on file before the next step reads them. Binary mode keeps them unchanged.
void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Returns what the command writes to standard output; error output is not captured. The string
// goes to the shell as it is, so paths in it must be free of spaces and shell characters.
std::string run(const std::string& cmd) {
    std::string out;
    FILE* f = ::popen(cmd.c_str(), "r");
    if (f == nullptr) return "popen failed";
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, f)) out.append(buf, n);
    // A failing command still returns its text, but with this line added, so a comparison with the
    // expected output fails too.
    if (::pclose(f) != 0) out += "\n(exit status not 0)";
    return out;
}

// Prefers the system interpreter to whatever comes first on the path. The script below needs
// tomllib, which is in the standard library from Python 3.11.
std::string python() { return fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

TEST(BundleExport, LocalMovieAndItsFilesReadBackEverywhere) {
    const fs::path dir = scratch("local");
    const fs::path game = dir / "game";
    write(game / "movie.swf", "FWS movie");
    write(game / "data" / "level 1.xml", "<level/>");
    write(game / "snd" / "\xC3\xA9t\xC3\xA9.mp3", "ID3");
    // The order matters: the entries are expected in the archive in just this order. The common
    // directory is game, so names below content/ are relative to it.
    const std::vector<fs::path> files = {game / "movie.swf", game / "data" / "level 1.xml",
                                         game / "snd" / "\xC3\xA9t\xC3\xA9.mp3"};
    PlayerOptions options;
    options.quality = render::StageQuality::Low;
    options.frame_rate = 30.0;
    options.parameters = {{"level", "1"}};
    const fs::path out = dir / "game.vndl";
    // The quotes in the name must be escaped in the TOML file and come back unchanged from both
    // readers.
    auto done = export_bundle(out, "My \"Game\"", game / "movie.swf", files, options);
    ASSERT_TRUE(done) << done.error().to_string();

    // unzip lists the entries in the order written, the information file last.
    if (run("unzip -v > /dev/null 2>&1; echo $?") == "0\n") {
        EXPECT_EQ(run("unzip -Z1 " + out.string()),
                  "content/movie.swf\ncontent/data/level "
                  "1.xml\ncontent/snd/\xC3\xA9t\xC3\xA9.mp3\nvindle-bundle.toml\n");
    }
    // Python: every entry deflated with its bytes, and the information file as TOML.
    const std::string script =
        "import sys, zipfile, tomllib\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "assert all(i.compress_type == zipfile.ZIP_DEFLATED for i in z.infolist()), 'stored entry'\n"
        "assert z.read('content/data/level 1.xml') == b'<level/>'\n"
        "assert z.read('content/snd/\\u00e9t\\u00e9.mp3') == b'ID3'\n"
        "t = tomllib.loads(z.read('vindle-bundle.toml').decode())\n"
        "print(t['bundle']['name'], t['bundle']['url'], t['player']['quality'], t['player']['frame_rate'], "
        "t['player']['parameters'])\n";
    write(dir / "check.py", script);
    EXPECT_EQ(run(python() + " " + (dir / "check.py").string() + " " + out.string()),
              "My \"Game\" file:///movie.swf low 30.0 {'level': '1'}\n");

    // Our reader opens it as any bundle.
    auto bundle = Bundle::from_path(out);
    ASSERT_TRUE(bundle) << bundle.error().to_string();
    EXPECT_EQ(bundle->information.name, "My \"Game\"");
    EXPECT_EQ(bundle->information.url.as_str(), "file:///movie.swf");
    EXPECT_EQ(bundle->information.player.quality, render::StageQuality::Low);
    EXPECT_EQ(bundle->information.player.frame_rate, 30.0);
    EXPECT_TRUE(bundle->warnings.empty());
    // Content paths start at the root of the content directory: the archive entry
    // content/data/level 1.xml is read as /data/level 1.xml.
    auto xml = bundle->source.read_content("/data/level 1.xml");
    ASSERT_TRUE(xml);
    EXPECT_EQ(std::string(xml->begin(), xml->end()), "<level/>");
    fs::remove_all(dir);
}

TEST(BundleExport, MovieUrlIsPercentEncodedAndRemoteMoviesKeepTheirUrl) {
    const fs::path dir = scratch("url");
    write(dir / "m" / "my movie #1.swf", "FWS");
    const fs::path out = dir / "a.vndl";
    ASSERT_TRUE(export_bundle(out, "", dir / "m" / "my movie #1.swf", {dir / "m" / "my movie #1.swf"}, {}));
    auto bundle = Bundle::from_path(out);
    ASSERT_TRUE(bundle) << bundle.error().to_string();
    // The space becomes %20 and the hash %23; left bare, the hash would begin a fragment and cut
    // the path short.
    EXPECT_EQ(bundle->information.url.as_str(), "file:///my%20movie%20%231.swf");
    EXPECT_EQ(bundle->information.name, "");
    // Entries carry the plain file name, so the URL's path has to be decoded before the lookup.
    auto movie = bundle->source.read_content(url::percent_decode(bundle->information.url.path()));
    EXPECT_TRUE(movie);

    // A movie on the web: no files needed, its URL as it is.
    const fs::path web = dir / "web.vndl";
    ASSERT_TRUE(export_bundle(web, "Web", *url::Url::parse("https://example.com/g/movie.swf"), {}, {}));
    auto remote = Bundle::from_path(web);
    ASSERT_TRUE(remote) << remote.error().to_string();
    EXPECT_EQ(remote->information.url.as_str(), "https://example.com/g/movie.swf");
    fs::remove_all(dir);
}

TEST(BundleExport, NonUtf8FileNamesGetReplacementCharacters) {
    const fs::path dir = scratch("latin1");
    write(dir / "movie.swf", "FWS");
    // The single byte E9 is é in Latin-1 but not valid UTF-8. The entry name gets U+FFFD in its
    // place, the bytes EF BF BD looked up below.
    write(dir / "caf\xE9.txt", "x");
    const fs::path out = dir / "b.vndl";
    ASSERT_TRUE(export_bundle(out, "n", dir / "movie.swf", {dir / "movie.swf", dir / "caf\xE9.txt"}, {}));
    auto bundle = Bundle::from_path(out);
    ASSERT_TRUE(bundle);
    EXPECT_TRUE(bundle->source.read_content("/caf\xEF\xBF\xBD.txt"));
    // The movie itself must be a URL.
    auto bad = export_bundle(dir / "c.vndl", "n", dir / "caf\xE9.txt", {dir / "caf\xE9.txt"}, {});
    ASSERT_FALSE(bad);
    // The message keeps the raw byte of the path, without a replacement character.
    EXPECT_EQ(bad.error().to_string(), "Path not representable as URL: " + (dir / "caf\xE9.txt").string());
    fs::remove_all(dir);
}

TEST(BundleExport, ErrorsAndTheirTexts) {
    const fs::path dir = scratch("errors");
    write(dir / "a" / "movie.swf", "FWS");
    write(dir / "b" / "other.swf", "FWS");
    struct Case {
        const char* what;
        ExportedMovie movie;
        std::vector<fs::path> files;
        fs::path output;
        std::string text;
    };
    // In the "movie outside" case the only file lies in a, which makes a the common directory, so
    // a movie in b falls outside it. The "unwritable output" case names a directory that does not
    // exist.
    const Case cases[] = {
        {"relative file",
         dir / "a" / "movie.swf",
         {"a/movie.swf"},
         dir / "x.vndl",
         "Some provided paths are not absolute"},
        {"local movie without files",
         dir / "a" / "movie.swf",
         {},
         dir / "x.vndl",
         "Provided a local path, but there are no files to export"},
        {"movie outside",
         dir / "b" / "other.swf",
         {dir / "a" / "movie.swf"},
         dir / "x.vndl",
         "Provided path is outside of the common directory: " + (dir / "b" / "other.swf").string()},
        {"missing file",
         dir / "a" / "movie.swf",
         {dir / "a" / "movie.swf", dir / "a" / "gone.xml"},
         dir / "x.vndl",
         "IO error: " + (dir / "a" / "gone.xml").string() + ": No such file or directory"},
        {"unwritable output",
         dir / "a" / "movie.swf",
         {dir / "a" / "movie.swf"},
         dir / "no" / "such" / "x.vndl",
         "Error exporting bundle: Error writing ZIP stream: "},
    };
    for (const auto& c : cases) {
        auto r = export_bundle(c.output, "n", c.movie, c.files, {});
        ASSERT_FALSE(r) << c.what;
        // Compared as a prefix because the text for the unwritable output goes on after the part
        // given here.
        EXPECT_TRUE(r.error().to_string().starts_with(c.text)) << c.what << ": " << r.error().to_string();
        // A failed export must leave no output file behind, also when an input turns out to be
        // missing.
        EXPECT_FALSE(fs::exists(c.output)) << c.what;
    }
    // These two errors are built by hand, as no case above produces them. Absolute POSIX paths
    // share at least the root.
    EXPECT_EQ((FilesystemHelperError{FilesystemHelperError::Kind::NoCommonDirectory, {}, {}}).to_string(),
              "Provided files do not have a common directory");
    EXPECT_EQ((BundleExportError{BundleExportError::Kind::Io, "disk full"}).to_string(),
              "IO error: disk full");
    fs::remove_all(dir);
}

// Whole path components decide, not characters: /g/a is a textual prefix of /g/ab/x but not its
// parent, so the answer is /g. A single file gives its own directory, and /g/a/../b/x is reduced
// to /g/b/x before comparing.
TEST(BundleExport, CommonDirectoryMovesUpUntilEveryFileIsWithin) {
    struct Case {
        std::vector<fs::path> files;
        fs::path dir;
    } cases[] = {
        {{"/g/movie.swf"}, "/g"},      {{"/g/a/x", "/g/b/y"}, "/g"}, {{"/g/a/x", "/g/a/b/y"}, "/g/a"},
        {{"/g/ab/x", "/g/a/y"}, "/g"}, {{"/x", "/y/z"}, "/"},        {{"/g/a/../b/x", "/g/b/y"}, "/g/b"},
    };
    for (const auto& c : cases) {
        auto d = common_directory(c.files);
        ASSERT_TRUE(d) << c.files.front();
        EXPECT_EQ(*d, c.dir) << c.files.front();
    }
}

}  // namespace
}  // namespace vindle::frontend_utils
