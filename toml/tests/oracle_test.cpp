// Outside readers as oracles: Python's tomllib and tomlkit read every file we
// write, and every fixture, to the values that we read.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "toml/toml.hpp"
#include "toml_test_util.hpp"

namespace vindle::toml {
namespace {

namespace fs = std::filesystem;

// Debian's Python, where python3-tomlkit installs, before any other on the path.
std::string python() { return fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

bool have_python() {
    // The shell's status is 0 only if Python starts and both imports work, so a missing
    // interpreter and a missing module both lead to a skip.
    return std::system((python() + " -c 'import tomllib, tomlkit' >/dev/null 2>&1").c_str()) == 0;
}

// The values that Python reads from the file, checked against tomlkit by the script.
std::string python_dump(const fs::path& file) {
    std::string cmd = python() + " " + (fs::path(VINDLE_SOURCE_DIR) / "toml/tests/toml_dump.py").string() +
                      " '" + file.string() + "'";
    // The pipe carries standard output only; a Python traceback goes to the test's own error
    // stream.
    FILE* p = popen(cmd.c_str(), "r");
    // Failures come back as text in place of a dump, so the caller's EXPECT_EQ fails and shows the
    // reason.
    if (!p) return "popen failed";
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // Called after reading to end of file: it waits for the child, which could otherwise block on
    // a full pipe.
    int status = pclose(p);
    if (status != 0) return "python failed: " + out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

fs::path temp_file(const std::string& name) {
    // The process id keeps test processes running at the same time from sharing a file.
    return fs::temp_directory_path() / fmt::format("vindle-toml-{}-{}", ::getpid(), name);
}

TEST(TomlOracle, PythonReadsFixturesAsWeDo) {
    if (!have_python()) GTEST_SKIP() << "python3 with tomllib and tomlkit is not installed";
    for (const auto& e : fs::directory_iterator(fs::path(VINDLE_TEST_FIXTURES) / "valid")) {
        SCOPED_TRACE(e.path().string());
        auto doc = Document::parse(testing::read_file(e.path()));
        ASSERT_TRUE(doc) << doc.error().to_string();
        // Compares text with text, so toml_dump.py and testing::dump must format every value
        // alike; change them together.
        EXPECT_EQ(python_dump(e.path()), testing::dump(*doc));
    }
}

TEST(TomlOracle, PythonReadsWhatWeWrite) {
    if (!have_python()) GTEST_SKIP() << "python3 with tomllib and tomlkit is not installed";
    // Start from a document with most forms in it and write values that need care.
    auto doc =
        Document::parse(testing::read_file(fs::path(VINDLE_TEST_FIXTURES) / "valid" / "everything.toml"));
    ASSERT_TRUE(doc);
    Table& r = doc->root();
    // The space after \x07 matters: a hex escape takes every hex digit that follows, so "del"
    // would lend it two more.
    r.insert("title", Item::string("quote \" backslash \\ tab \t nl \n cr \r bell \x07 del \x7f \xc3\xa9"));
    // Widened to double this is about 0.69999998807907, not 0.7, and the written digits must read
    // back to that exact value.
    r.insert("flt2", Item::floating(static_cast<float>(0.7)));
    r.insert("new float", Item::floating(1e-300));
    r.insert("big", Item::floating(1.7976931348623157e308));
    r.insert("neg zero", Item::floating(-0.0));
    // Needs a point or an exponent when written, or it would read back as an integer.
    r.insert("whole", Item::floating(3));
    r.insert("ninf", Item::floating(-INFINITY));
    r.insert("max", Item::integer(INT64_MAX));
    r.insert("min", Item::integer(INT64_MIN));
    r.insert("", Item::boolean(false));
    r.insert("ключ", Item::string("значение"));
    // The get_mut results are used unchecked, so everything.toml must keep name, a, fruit,
    // products (with at least two tables) and contributors.
    r.get_mut("name")->as_table_mut()->insert("middle", Item::string("'x'"));
    r.get_mut("a")->as_table_mut()->insert("new", Item::integer(1));
    auto& sizes = *r.insert("movie_sizes", Item::table()).as_table_mut();
    auto& entry = *sizes.insert("https://example.com/a.swf?x=1", Item::inline_table()).as_table_mut();
    entry.insert("width", Item::floating(550));
    entry.insert("height", Item::floating(400.5));
    // One key containing a dot; written without quotes it would turn into two nested tables.
    auto& ws = *r.get_mut("fruit")->as_table_mut()->insert("new.sub", Item::table()).as_table_mut();
    ws.insert("k", Item::array());
    ws.get_mut("k")->as_array_mut()->push_back(Item::integer(1));
    ws.get_mut("k")->as_array_mut()->push_back(Item::string("two"));
    (*r.get_mut("products")->as_array_of_tables_mut())[1].insert("added", Item::boolean(true));
    r.remove("odt1");
    r.get_mut("contributors")->as_array_mut()->pop_back();

    fs::path file = temp_file("written.toml");
    {
        // The block closes the stream, so the whole text is on disk before either reader opens the
        // file.
        std::ofstream out(file, std::ios::binary);
        out << doc->to_string();
    }
    auto again = Document::parse(testing::read_file(file));
    ASSERT_TRUE(again) << again.error().to_string();
    EXPECT_EQ(testing::dump(*again), testing::dump(*doc));
    EXPECT_EQ(python_dump(file), testing::dump(*doc));
    fs::remove(file);
}

}  // namespace
}  // namespace vindle::toml
