/*
 * Checks the TOML parser and writer by round trips: text is parsed, perhaps edited, written again
 * and compared byte by byte. Fixture folders supply valid and invalid documents, while the edit
 * and float tests keep inputs and expected text in arrays that one loop walks. After an edit the
 * output is parsed a second time and both documents are compared through dump, so text that looks
 * right but reads back differently also fails. The last tests cover a table of 50000 keys and the
 * nesting limits.
 */
#include "toml/toml.hpp"

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "toml_test_util.hpp"

namespace vindle::toml {
namespace {

using testing::read_file;
namespace fs = std::filesystem;

// A directory iterator gives its entries in no set order, so the paths are sorted to make runs
// comparable. A missing directory throws here instead of giving an empty list, which would let the
// loops below pass without testing anything.
std::vector<fs::path> fixtures(const char* dir) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(fs::path(VINDLE_TEST_FIXTURES) / dir))
        out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(TomlDocument, UneditedDocumentsRenderByteForByte) {
    for (const auto& p : fixtures("valid")) {
        SCOPED_TRACE(p.string());
        std::string text = read_file(p);
        auto doc = Document::parse(text);
        // ASSERT rather than EXPECT, because the lines below dereference doc. It also leaves the
        // test function, so later fixtures do not run after a failed parse.
        ASSERT_TRUE(doc.has_value()) << doc.error().to_string();
        EXPECT_EQ(doc->to_string(), text);
        // A copy renders the same.
        Document copy = *doc;
        // Copying an Item clones the tables it owns, so this also shows that raw text, positions
        // and flags survive the copy.
        EXPECT_EQ(copy.to_string(), text);
    }
}

TEST(TomlDocument, InvalidDocumentsAreRefused) {
    for (const auto& p : fixtures("invalid")) {
        SCOPED_TRACE(p.string());
        auto doc = Document::parse(read_file(p));
        // The message is read from the error just below, which is valid only when the parse has
        // failed.
        ASSERT_FALSE(doc.has_value());
        EXPECT_FALSE(doc.error().message.empty());
    }
}

TEST(TomlDocument, ErrorsNameLineAndColumn) {
    auto doc = Document::parse("a = 1\nb = 2\nc = tru\n");
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error().line, 3u);
    EXPECT_EQ(doc.error().column, 5u);
    EXPECT_EQ(doc.error().to_string(), "expected a value at line 3, column 5");
}

TEST(TomlDocument, TypedReads) {
    auto doc = Document::parse(read_file(fs::path(VINDLE_TEST_FIXTURES) / "valid" / "everything.toml"));
    ASSERT_TRUE(doc) << doc.error().to_string();
    const Table& r = doc->root();
    EXPECT_EQ(*r.get("title")->as_string(), "TOML \"example\"\t\xc3\xa9\xf0\x9f\x98\x80");
    EXPECT_EQ(*r.get("literal")->as_string(), "C:\\Users\\nodejs\\templates");
    EXPECT_EQ(*r.get("multi")->as_string(), "Roses are red\nViolets are blue");
    EXPECT_EQ(*r.get("trimmed")->as_string(), "The quick brown fox jumps over the lazy dog.");
    EXPECT_EQ(*r.get("quotes")->as_string(), "Here are two quotation marks: \"\". Simple enough.\"");
    EXPECT_EQ(*r.get("four")->as_string(), "'That,' she said, 'is still pointless.'");
    // The C++ literals use the same bases as the keys' names: 0xDEADBEEF is 3735928559, which
    // needs more than 32 signed bits, 0755 is 493 and 0b11010110 is 214.
    EXPECT_EQ(r.get("hex")->as_integer(), 0xDEADBEEF);
    EXPECT_EQ(r.get("oct")->as_integer(), 0755);
    EXPECT_EQ(r.get("bin")->as_integer(), 0b11010110);
    // The lowest 64-bit value has no positive counterpart, so it reads correctly only if the sign
    // is part of the conversion and not applied afterwards.
    EXPECT_EQ(r.get("min")->as_integer(), INT64_MIN);
    EXPECT_EQ(r.get("flt8")->as_float(), 224617.445991228);
    EXPECT_TRUE(std::isinf(*r.get("sf3")->as_float()));
    EXPECT_TRUE(std::isnan(*r.get("sf4")->as_float()));
    EXPECT_EQ(r.get("int1")->as_float(), std::nullopt);  // no conversion between kinds
    // Offsets are kept as signed minutes from UTC, here -420.
    EXPECT_EQ(r.get("odt2")->as_datetime()->offset_minutes, -7 * 60);
    EXPECT_EQ(r.get("ldt2")->as_datetime()->time->nanosecond, 123456789u);
    EXPECT_FALSE(r.get("ld1")->as_datetime()->time.has_value());
    // Datetime::to_string writes its own form, with "T" between date and time and "Z" for an
    // offset of 0, whatever the source text used.
    EXPECT_EQ(r.get("odt4")->as_datetime()->to_string(), "1979-05-27T07:32:00Z");
    EXPECT_EQ(r.get("a")->kind(), Kind::Table);
    EXPECT_EQ(r.get("a")->as_table()->get("b")->as_table()->get("c")->as_integer(), 1);
    // In key position digits and dots form a dotted key, not a float, so "3" is a table that holds
    // the key "14159".
    EXPECT_EQ(r.get("3")->as_table()->get("14159")->as_string()->size(), 2u);
    EXPECT_EQ(r.get("name")->kind(), Kind::InlineTable);
    EXPECT_EQ(r.get("name")->type_name(), "inline table");
    EXPECT_EQ(r.get("contributors")->as_array()->size(), 2u);
    EXPECT_EQ((*r.get("contributors")->as_array())[1].kind(), Kind::InlineTable);
    EXPECT_EQ(r.get("products")->type_name(), "array of tables");
    EXPECT_EQ(r.get("products")->as_array_of_tables()->size(), 3u);
    EXPECT_EQ((*r.get("products")->as_array_of_tables())[2].get("color")->as_string()->size(), 4u);
    const auto& fruits = *r.get("fruits")->as_array_of_tables();
    EXPECT_EQ(fruits[0].get("varieties")->as_array_of_tables()->size(), 2u);
    EXPECT_EQ(*fruits[0].get("physical")->as_table()->get("shape")->as_string(), "round");
    EXPECT_TRUE(r.get("fruit")->as_table()->get("apple")->as_table()->contains("texture"));
}

// Goes through the factory of each kind. Kind::None has no factory, so its name is checked through
// kind_name directly.
TEST(TomlDocument, KindNames) {
    EXPECT_EQ(kind_name(Kind::None), "none");
    EXPECT_EQ(Item::string("x").type_name(), "string");
    EXPECT_EQ(Item::integer(1).type_name(), "integer");
    EXPECT_EQ(Item::floating(1).type_name(), "float");
    EXPECT_EQ(Item::boolean(true).type_name(), "boolean");
    EXPECT_EQ(Item::array().type_name(), "array");
    EXPECT_EQ(Item::inline_table().type_name(), "inline table");
    EXPECT_EQ(Item::table().type_name(), "table");
    EXPECT_EQ(Item::array_of_tables().type_name(), "array of tables");
    EXPECT_EQ(Item::datetime({}).type_name(), "datetime");
}

// One row of the edit test: before is parsed, edit gets the root table, and after is the exact
// text expected from the writer.
struct EditCase {
    const char* name;
    const char* before;
    std::function<void(Table&)> edit;
    const char* after;
};

// Checks that an edit changes the text of what it touches and leaves the spacing, comments and
// order of the rest alone. Each row is parsed afresh, so rows cannot affect one another.
TEST(TomlDocument, EditsFormatOnlyWhatTheyWrite) {
    const EditCase cases[] = {
        {"replacing keeps the comment above and the place, drops the comment after",
         "# level\nvolume = 0.5 # half\nmute = true\n",
         [](Table& t) { t.insert("volume", Item::floating(static_cast<float>(0.7))); },
         "# level\nvolume = 0.699999988079071\nmute = true\n"},
        {"replacing keeps the key's written form", "  \"volume\"   =   1.0\n",
         [](Table& t) { t.insert("volume", Item::floating(0.25)); }, "  \"volume\"   = 0.25\n"},
        {"a new key goes after the last key, above the first header", "a = 1\n\n# logging\n[log]\nx = 1\n",
         [](Table& t) { t.insert("max_render_rate", Item::string("120")); },
         "a = 1\nmax_render_rate = \"120\"\n\n# logging\n[log]\nx = 1\n"},
        {"a new key in a section goes before the next header", "[a]\nx = 1\n\n[b]\ny = 2\n",
         [](Table& t) { t.get_mut("a")->as_table_mut()->insert("z", Item::boolean(false)); },
         "[a]\nx = 1\nz = false\n\n[b]\ny = 2\n"},
        {"a new table goes to the end", "a = 1\n",
         [](Table& t) {
             // insert returns the stored item, so the new table can be filled in the same
             // expression. The second insert goes into the child table, not the root, and so does
             // not move the item just returned.
             t.insert("log", Item::table())
                 .as_table_mut()
                 ->insert("filename_pattern", Item::string("single_file"));
         },
         "a = 1\n\n[log]\nfilename_pattern = \"single_file\"\n"},
        {"a new array-of-tables element follows the last one, before later sections",
         "# first\n[[recent]]\nurl = \"a\"\n\n[[recent]]\nurl = \"b\"\n\n[other]\nx = 1\n",
         [](Table& t) {
             // A table made here has neither header text nor position, which is how the renderer
             // knows it must write a new header and find a place for it.
             Table element;
             element.insert("url", Item::string("c"));
             t.get_mut("recent")->as_array_of_tables_mut()->push_back(std::move(element));
         },
         "# first\n[[recent]]\nurl = \"a\"\n\n[[recent]]\nurl = \"b\"\n\n[[recent]]\nurl = "
         "\"c\"\n\n[other]\nx = 1\n"},
        {"a new table in an empty document", "",
         [](Table& t) {
             t.insert("storage", Item::table()).as_table_mut()->insert("backend", Item::string("memory"));
         },
         "[storage]\nbackend = \"memory\"\n"},
        {"removing leaves the others in order", "a = 1\nb = 2 # two\nc = 3\n",
         [](Table& t) {
             EXPECT_TRUE(t.remove("b"));
             // A second removal of the same key finds nothing and must report false without
             // touching the other lines.
             EXPECT_FALSE(t.remove("b"));
         },
         "a = 1\nc = 3\n"},
        {"removing a section", "a = 1\n[t]\nx = 1\n[u]\ny = 2\n", [](Table& t) { t.remove("t"); },
         "a = 1\n[u]\ny = 2\n"},
        {"a file without a final line break", "a = 1", [](Table& t) { t.insert("b", Item::integer(2)); },
         "a = 1\nb = 2\n"},
        {"line breaks of untouched lines stay", "a = 1\r\nb = 2\r\n",
         [](Table& t) { t.insert("a", Item::integer(5)); }, "a = 5\r\nb = 2\r\n"},
        {"dotted keys keep their form; new ones are written whole", "log.filename_pattern = \"a\"\nb = 1\n",
         [](Table& t) {
             auto* log = t.get_mut("log")->as_table_mut();
             // The entry's stored key text is the whole "log.filename_pattern ", so replacing the
             // value in place keeps the dotted form.
             log->insert("filename_pattern", Item::string("b"));
             // This entry has no key text and no position, so it is written with its full path and
             // goes after "b", not next to the other "log" key.
             log->insert("extra", Item::boolean(true));
         },
         "log.filename_pattern = \"b\"\nb = 1\nlog.extra = true\n"},
        {"an edited inline table is written in the default form, the rest of its line stays",
         "m = {a=1,  b = 2} # sizes\nn = 1\n",
         [](Table& t) {
             // The edits go through the inner table, so the entry of "m" itself is never replaced
             // and its comment "# sizes" stays.
             auto* m = t.get_mut("m")->as_table_mut();
             m->remove("a");
             // The whole number 3 must come out as "3.0", or it would read back as an integer.
             m->insert("c", Item::floating(3));
         },
         "m = { b = 2, c = 3.0 } # sizes\nn = 1\n"},
        {"an untouched inline table inside an edited one keeps its text",
         "m = { x = {w=1,h=2}, y = {w=3} }\n", [](Table& t) { t.get_mut("m")->as_table_mut()->remove("y"); },
         "m = { x = {w=1,h=2} }\n"},
        {"a nested value changed through a pointer rewrites its container", "arr = [1, 2,  3]\n",
         [](Table& t) { (*t.get_mut("arr")->as_array_mut())[1] = Item::integer(9); }, "arr = [1, 9, 3]\n"},
        {"new keys that need quotes", "",
         [](Table& t) { t.insert("file:///a b.swf", Item::string("q\"\\\n\x01")); },
         "\"file:///a b.swf\" = \"q\\\"\\\\\\n\\u0001\"\n"},
        {"new inline tables", "",
         [](Table& t) {
             // The reference stays valid during the two inserts because they add to the inline
             // table's own entries, not to those of the root.
             auto& it = t.insert("e", Item::inline_table());
             it.as_table_mut()->insert("width", Item::floating(800));
             it.as_table_mut()->insert("maximized", Item::boolean(true));
         },
         "e = { width = 800.0, maximized = true }\n"},
        {"a table added to an inline table becomes inline", "m = {}\n",
         [](Table& t) { t.get_mut("m")->as_table_mut()->insert("x", Item::table()); }, "m = { x = {} }\n"},
        {"a key added to a table made only by a header path", "[a.b]\nx = 1\n",
         [](Table& t) { t.get_mut("a")->as_table_mut()->insert("y", Item::integer(2)); },
         "[a.b]\nx = 1\n\n[a]\ny = 2\n"},
        {"a key added to an array-of-tables element", "[[p]]\nx = 1\n[[p]]\nx = 2\n",
         [](Table& t) { (*t.get_mut("p")->as_array_of_tables_mut())[0].insert("y", Item::integer(3)); },
         "[[p]]\nx = 1\ny = 3\n[[p]]\nx = 2\n"},
        {"a new section in an earlier array-of-tables element stays with it",
         "[[p]]\nx = 1\n[p.q]\ny = 1\n[[p]]\nx = 2\n",
         [](Table& t) {
             auto& first = (*t.get_mut("p")->as_array_of_tables_mut())[0];
             // The new section has no position of its own. It takes that of [p.q], the last header
             // inside the first element, and so lands before the second [[p]].
             first.insert("sub", Item::table()).as_table_mut()->insert("z", Item::integer(3));
         },
         "[[p]]\nx = 1\n[p.q]\ny = 1\n\n[p.sub]\nz = 3\n[[p]]\nx = 2\n"},
        {"a value replaced by a table moves to a section", "log = \"x\"\na = 1\n",
         [](Table& t) { t.insert("log", Item::table()).as_table_mut()->insert("k", Item::integer(1)); },
         "a = 1\n\n[log]\nk = 1\n"},
        {"the trailing comment stays last", "a = 1\n# end\n",
         [](Table& t) { t.insert("b", Item::integer(2)); }, "a = 1\nb = 2\n# end\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = Document::parse(c.before);
        ASSERT_TRUE(doc) << doc.error().to_string();
        // Edits run on the root table in place, and the expectations inside an edit are reported
        // under this row's trace.
        c.edit(doc->root());
        std::string text = doc->to_string();
        EXPECT_EQ(text, c.after);
        auto again = Document::parse(text);
        ASSERT_TRUE(again) << again.error().to_string();
        // Compares values, not text: dump sorts its lines and ignores how tables are written, so
        // this fails only if reading the output back gives other data than the edited document
        // holds.
        EXPECT_EQ(testing::dump(*again), testing::dump(*doc));
    }
}

// Checks the written form and that reading it back gives the same double. The float 0.7 widened to
// double is not 0.7, hence the digits 0.699999988079071.
TEST(TomlDocument, FloatsInTheDefaultForm) {
    const std::pair<double, const char*> cases[] = {
        {1.0, "1.0"},
        {0.5, "0.5"},
        {static_cast<float>(0.7), "0.699999988079071"},
        {-2.0, "-2.0"},
        {1e22, "1e+22"},
        {1e-7, "1e-07"},
        {INFINITY, "inf"},
        {-INFINITY, "-inf"},
        {NAN, "nan"},
        {123456789012.0, "123456789012.0"},
        {-0.0, "-0.0"},
    };
    for (auto [f, text] : cases) {
        EXPECT_EQ(format_float(f), text);
        // The number is placed after a key because the parser takes whole documents, not single
        // values.
        auto doc = Document::parse(std::string("x = ") + format_float(f));
        ASSERT_TRUE(doc) << text;
        double back = *doc->root().get("x")->as_float();
        // NaN is not equal to itself, so it needs its own check. -0.0 equals 0.0, so the sign of
        // zero is covered by the text comparison above instead.
        if (std::isnan(f))
            EXPECT_TRUE(std::isnan(back));
        else
            EXPECT_EQ(back, f);
    }
}

// With 50000 keys the lookups go through the hash index instead of the linear scan, so the steps
// below check that the index follows edits.
TEST(TomlDocument, LargeTablesReadAndEdit) {
    std::string text;
    for (int i = 0; i < 50000; ++i) text += fmt::format("k{} = {}\n", i, i);
    auto doc = Document::parse(text);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->root().get("k49999")->as_integer(), 49999);
    // Removing the first entry shifts all the others down by one. The lookup of "k1" that follows
    // would hit the wrong entry if the old index were still used.
    EXPECT_TRUE(doc->root().remove("k0"));
    EXPECT_EQ(doc->root().get("k1")->as_integer(), 1);
    // An existing value is replaced in place, so positions in the index stay correct here.
    doc->root().insert("k1", Item::integer(-1));
    EXPECT_EQ(doc->root().get("k1")->as_integer(), -1);
    EXPECT_FALSE(doc->root().contains("k0"));
    // text still holds the original lines, including "k7 = 7", so the added line is a duplicate
    // far from its first use and must be refused.
    EXPECT_FALSE(Document::parse(text + "k7 = 0\n").has_value());
}

// Deep input has to end in an error, not in exhausted stack space, since parsing, copying and
// rendering all recurse. 100 levels lie under the limit of 128 and must pass, 5000 must not.
TEST(TomlDocument, DepthIsLimited) {
    std::string deep = "a = " + std::string(5000, '[') + std::string(5000, ']') + "\n";
    EXPECT_FALSE(Document::parse(deep).has_value());
    std::string ok = "a = " + std::string(100, '[') + std::string(100, ']') + "\n";
    EXPECT_TRUE(Document::parse(ok).has_value());
    // Dotted keys and headers nest tables too.
    std::string dotted;
    // 100000 parts in one key: the parser gives up at the dot after the 128th part, both for a key
    // line and for a header.
    for (int i = 0; i < 100000; ++i) dotted += "a.";
    EXPECT_FALSE(Document::parse(dotted + "b = 1\n").has_value());
    EXPECT_FALSE(Document::parse("[" + dotted + "b]\n").has_value());
    std::string inner = "x = ";
    // Each round adds 8 levels, 7 from the dotted parts and 1 for the value, so the values sit at
    // depths 1, 9, 17 and so on. The one at 129 is refused, though only 17 braces are open by
    // then.
    for (int i = 0; i < 1000; ++i) inner += "{ a.a.a.a.a.a.a.a = ";
    inner += "1" + std::string(1000, '}') + "\n";
    EXPECT_FALSE(Document::parse(inner).has_value());
}

}  // namespace
}  // namespace vindle::toml
