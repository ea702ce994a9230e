// LoadVars as movies see it (toString, decode, the default handlers), the loaded
// text and form decoding, the shared-object naming and path-safety rules, and
// the AMF conversion of AVM1 values in both directions.
#include <cstdio>

#include "core/avm1/amf.hpp"
#include "core/avm1/globals/net/load_vars.hpp"
#include "core/avm1/globals/net/loaded_text.hpp"
#include "core/avm1/globals/net/shared_object.hpp"
#include "core/avm1/tests/classes_test_util.hpp"
#include "core/system_settings.hpp"
#include "lso/amf0.hpp"

namespace vindle::avm1::testing {
namespace {

// Each ProgramCase runs as a separate test on top of the class fixture, so one failing program
// does not stop the others.
class LoadVarsTest : public ClassesFixture, public ::testing::WithParamInterface<ProgramCase> {};

// Runs the source as a movie of the case's SWF version and compares all traced lines, joined with
// "|". A "|" in an expected string may therefore be a line break or a character the script traced
// itself, as in the first decode case, which traces one line. The source is printed on failure
// because the test name only carries an index.
TEST_P(LoadVarsTest, ProgramPrints) {
    const ProgramCase& c = GetParam();
    EXPECT_EQ(joined(run_js(c.swf, c.source)), c.expected) << c.source;
}

// Each row is SWF version, script and joined output. Adjacent literals are glued without a
// newline, so every piece has to end its own statements. In the first decode case the empty pair
// is skipped, "%41" gives "A", "+" gives a space, the incomplete "%4" stays as written, and "c"
// without "=" becomes an empty string. The onData rows show a difference to keep: LoadVars takes
// null as no data, while XML takes it as loaded and only undefined as a failure.
const ProgramCase LOAD_VARS_CASES[] = {
    // toString: newest own names first, escaped by the escape rules.
    {8, "var v = new LoadVars(); v.a = 1; v.b = 'x y&z'; trace(v.toString());", "b=x%20y%26z&a=1"},
    {8, "var v = new LoadVars(); trace('[' + v.toString() + ']'); trace(v.contentType);",
     "[]|application/x-www-form-urlencoded"},
    // decode: pairs in order, a repeated name twice (the last wins), setters run.
    {8, "var v = new LoadVars(); v.decode('a=1&&b=%41+%4&c&a=2'); trace(v.a + '|' + v.b + '|[' + v.c + ']');",
     "2|A %4|[]"},
    {8,
     "var v = new LoadVars(); v.watch('a', function(n, o, nv) { trace('set ' + nv); return nv; });"
     "v.decode('a=1&a=2'); trace(v.decode());",
     "set 1|set 2|false"},
    // The default onData: null and undefined mean no data.
    {8,
     "var v = new LoadVars(); v.onLoad = function(ok) { trace('onLoad ' + ok + ' ' + this.loaded); };"
     "v.onData(null); v.onData(); v.onData('k=v'); trace(v.k);",
     "onLoad false undefined|onLoad false undefined|onLoad true true|v"},
    {8,
     "var x = new XML(); x.onLoad = function(ok) { trace('onLoad ' + ok + ' ' + this.firstChild); };"
     "x.onData(null); x.onData(undefined);",
     "onLoad true null|onLoad false null"},
    // Argument checks: nothing is started.
    {8,
     "var v = new LoadVars(); trace(v.load()); trace(v.sendAndLoad('u', 's')); trace(v.send());"
     "trace(v.loaded); trace(v.addRequestHeader('a', 'b'));",
     "false|false|false|undefined|undefined"},
    {8, "var x = new XML(); trace(x.load(null)); trace(x.loaded); trace(x.sendAndLoad('u'));",
     "false|undefined|undefined"},
    // getBytesLoaded and getBytesTotal read the properties of any object.
    {8,
     "var o = {_bytesLoaded: 3, _bytesTotal: 9}; o.l = LoadVars.prototype.getBytesLoaded;"
     "o.t = XML.prototype.getBytesTotal; trace(o.l() + ' ' + o.t());",
     "3 9"},
    // A watcher that throws on the byte count makes load throw.
    {8,
     "var v = new LoadVars(); v._bytesLoaded = 5; v.watch('_bytesLoaded', function() { throw 'w'; });"
     "try { v.load('x'); } catch (e) { trace('caught ' + e); } trace(v.loaded);",
     "caught w|undefined"},
    {8,
     "var x = new XML(); trace(x.load('u')); trace(x.loaded + ' ' + x._bytesLoaded + ' ' + x._bytesTotal);"
     "var k = ''; for (var n in x) k += n + ','; trace(k.indexOf('loaded,') + ' ' + k.indexOf('_bytes'));",
     "true|false 0 undefined|-1 -1"},
    // The hidden members of the prototype.
    {8, "var v = new LoadVars(); var k = ''; for (var n in v) k += n; trace('[' + k + ']');", "[]"},
};
// ValuesIn takes the whole array, so a new row needs no other registration. The tests are numbered
// by row, so inserting a row in the middle renumbers the later ones.
INSTANTIATE_TEST_SUITE_P(LoadVars, LoadVarsTest, ::testing::ValuesIn(LOAD_VARS_CASES));

// toString and decode against python3's urllib.parse on the same pairs:
// parse_qsl reads what toString wrote, and quote (with the characters escape
// leaves alone) writes the same escapes, where the two rules agree.
TEST_F(ClassesFixture, FormsAgreeWithUrllib) {
    // Each text exercises one rule: a space, the form's own separators, two- and three-byte UTF-8,
    // a bare percent, a plus that would read back as a space if left unescaped, and quote marks.
    // They are pasted into double-quoted script literals below, so a text must not contain a
    // double quote or a backslash.
    const char* const texts[] = {"a b", "x&y=z", "caf\u00e9", "100%", "plus+sign", "\u65e5\u672c", "a'b(c)"};
    std::string set = "var v = new LoadVars();";
    for (size_t i = 0; i < std::size(texts); ++i)
        set += std::string("v['k") + std::to_string(i) + "'] = \"" + texts[i] + "\";";
    // The script traces once, so exactly one line is expected; the check must stop the test
    // because lines[0] is used from here on.
    auto lines = run_js(8, set + "trace(v.toString());");
    ASSERT_EQ(lines.size(), 1u);
    // The script makes two passes over the same form. The first prints each decoded pair; the
    // second decodes and re-quotes every value and prints whether that gives the very same
    // escapes.
    const std::string py =
        "import sys, urllib.parse\n"
        "t = sys.stdin.read()\n"
        "for k, v in urllib.parse.parse_qsl(t, keep_blank_values=True): print(k + '=' + v)\n"
        "for seg in t.split('&'):\n"
        "    k, _, v = seg.partition('=')\n"
        "    print(k, urllib.parse.quote(urllib.parse.unquote(v), safe='@*_-./') == v)\n";
    // A writable array, because mkstemp replaces the X characters in place; afterwards it holds
    // the real file name used to run and remove the script.
    char path[] = "/tmp/vindle-forms-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // The stream takes over the descriptor, so the fclose below both flushes the script and closes
    // the descriptor. It has to come before python3 starts, or the script could be read
    // incomplete.
    FILE* f = fdopen(fd, "w");
    std::fputs(py.c_str(), f);
    std::fclose(f);
    // The script comes from a file because standard input carries the form. The "%s" format keeps
    // printf from interpreting the percent escapes and adds no newline that would end up in the
    // last value. The single quotes hold because toString writes the quote mark in "a'b(c)" as
    // %27.
    FILE* p = popen(("printf '%s' '" + lines[0] + "' | python3 " + path).c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    // A line longer than the buffer arrives in several pieces, which are simply appended, so the
    // size does not limit the output.
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    // The exit status is not looked at: if python3 is absent or fails, the output is short and the
    // comparison below reports it.
    pclose(p);
    std::remove(path);
    // Newest names first.
    std::string want;
    // Counts from the size down to 1 and uses i - 1, since an unsigned index tested for >= 0 would
    // never end. The first line wanted is that of k6, the last text set.
    for (size_t i = std::size(texts); i > 0; --i)
        want += "k" + std::to_string(i - 1) + "=" + texts[i - 1] + "\n";
    for (size_t i = std::size(texts); i > 0; --i) want += "k" + std::to_string(i - 1) + " True\n";
    EXPECT_EQ(out, want) << lines[0];
    // decode reads back what toString wrote.
    auto back =
        run_js(8, set +
                      "var w = new LoadVars(); w.decode(v.toString());"
                      "trace(w.k0 + '|' + w.k1 + '|' + w.k2 + '|' + w.k3 + '|' + w.k4 + '|' + w.k5);");
    ASSERT_EQ(back.size(), 1u);
    // The script joins the values with "|" itself, which works because no text contains that
    // character. Only k0 to k5 are read back here.
    EXPECT_EQ(back[0], "a b|x&y=z|caf\u00e9|100%|plus+sign|\u65e5\u672c");
}

TEST(LoadedText, DecodesByByteOrderMarkAndCodePage) {
    // Copies the view into a string within the same expression, before the temporary result that
    // owns the text is destroyed. The code page flag is off unless a case sets it.
    auto d = [](std::initializer_list<uint8_t> b, bool cp = false) {
        std::vector<uint8_t> v(b);
        return std::string(decode_loaded_text(v, cp).view());
    };
    EXPECT_EQ(d({0xEF, 0xBB, 0xBF, 0x41}), "A");
    EXPECT_EQ(d({0xFF, 0xFE, 0x41, 0x00, 0x42, 0x00}), "AB");
    EXPECT_EQ(d({0xFE, 0xFF, 0x00, 0x41}), "A");
    // A zero UTF-16 unit ends the text, so the "B" after it is dropped.
    EXPECT_EQ(d({0xFF, 0xFE, 0x41, 0x00, 0x00, 0x00, 0x42, 0x00}), "A");
    // The units D83D and DE00 form a surrogate pair: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    EXPECT_EQ(d({0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE}), "\U0001F600");
    // A high surrogate without its partner becomes one replacement character, and the unit after
    // it is still read on its own rather than swallowed.
    EXPECT_EQ(d({0xFF, 0xFE, 0x3D, 0xD8, 0x41, 0x00}), "\uFFFDA");
    EXPECT_EQ(d({0xFF, 0xFE, 0x00, 0xDC}), "\uFFFD");
    // An odd byte at the end cannot form a unit and is dropped.
    EXPECT_EQ(d({0xFF, 0xFE, 0x41}), "A");
    EXPECT_EQ(d({0xE9}, true), "\u00e9");
    // 0x80 tells the code page from Latin-1, where it would be a control character instead of the
    // euro sign.
    EXPECT_EQ(d({0x80}, true), "\u20ac");
    // A byte order mark wins over the code page flag; otherwise these two bytes would give two
    // characters.
    EXPECT_EQ(d({0xEF, 0xBB, 0xBF, 0xC3, 0xA9}, true), "\u00e9");
    EXPECT_EQ(d({}), "");
}

TEST(LoadedText, FormsSplitAndDecode) {
    using P = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(parse_form("a=1&&b=%41+%4&c", false), (P{{"a", "1"}, {"b", "A %4"}, {"c", ""}}));
    EXPECT_EQ(parse_form("x=%C3%A9", false), (P{{"x", "\u00e9"}}));
    // The flag applies to the bytes after unescaping: the same %C3%A9 is one UTF-8 character above
    // and two code page characters here.
    EXPECT_EQ(parse_form("x=%C3%A9", true), (P{{"x", "\u00c3\u00a9"}}));
    EXPECT_EQ(parse_form("=v", false), (P{{"", "v"}}));
    // Only the first "=" splits a pair, so later ones belong to the value, and a lone "%" stays as
    // it is.
    EXPECT_EQ(parse_form("a=b=c&%", false), (P{{"a", "b=c"}, {"%", ""}}));
}

// ---- shared-object names ----

struct NameCase {
    const char* url;
    const char* name;
    const char* local_path;  // null: none
    // When set, the name is refused unless the movie's URL is https.
    bool secure;
    const char* expected;  // starting "!": refused with this warning's start
};

// An accepted name is host, path and object name, without scheme, query or fragment; file URLs use
// "localhost" and lose the drive letter. A name containing a slash gets a "#" in front. A
// localPath has to match whole leading segments of the movie's path, so "/games/" passes and
// "/gam" does not. A segment starting with a dot is refused, while one ending with a dot is
// allowed.
TEST(SharedObjectNames, FullNamesAndRefusals) {
    const NameCase cases[] = {
        {"http://h/games/run.swf", "save", nullptr, false, "h/games/run.swf/save"},
        {"http://h/games/run.swf", "save", "/games/", false, "h/games/save"},
        {"http://h/games/run.swf", "save", "/other", false,
         "!SharedObject.get_local: localPath parameter does not"},
        {"http://h/games/run.swf", "save", "/gam", false,
         "!SharedObject.get_local: localPath parameter does not"},
        {"http://h/games/run.swf", "save", "/", false, "h//save"},
        {"http://h/games/run.swf", "save", "", false, "!"},
        {"http://h/games/run.swf?q=1#f", "s", nullptr, false, "h/games/run.swf/s"},
        {"file:///C:/m/run.swf", "a/b", nullptr, false, "localhost/m/run.swf/#a/b"},
        {"file:///home/u/m.swf", "n", nullptr, false, "localhost/home/u/m.swf/n"},
        {"http://h/a.swf", "caf\u00e9", nullptr, false, "h/a.swf/caf\u00e9"},
        {"http://h/a.swf", "bad name", nullptr, false, "!SharedObject::get_local: Invalid character in name"},
        {"http://h/a.swf", "x~", nullptr, false, "!SharedObject::get_local: Invalid character"},
        {"http://h/a.swf", "a\\b", nullptr, false, "!SharedObject::get_local: Invalid character"},
        {"http://h/a.swf", "nl\n", nullptr, false, "!SharedObject::get_local: Invalid character"},
        {"http://h/a.swf", "tab\t", nullptr, false, "!SharedObject::get_local: Invalid character"},
        {"http://h/a.swf", "a/../b", nullptr, false,
         "!SharedObject.get_local: Invalid path with .. segments"},
        // The marker does not hide the name's own dot segments.
        {"http://h/a.swf", "./b", nullptr, false, "!SharedObject.get_local: Invalid path with .. segments"},
        {"http://h/a.swf", "../b", nullptr, false, "!SharedObject.get_local: Invalid path with .. segments"},
        {"http://h/a.swf", "a/./x", nullptr, false, "!SharedObject.get_local: Invalid path with .. segments"},
        {"http://h/a.swf", "a/.x", nullptr, false, "!SharedObject.get_local: Invalid path with .. segments"},
        {"http://h/a.swf", ".b", nullptr, false, "!SharedObject.get_local: Invalid path with .. segments"},
        {"http://h/a.swf", "a./b.", nullptr, false, "h/a.swf/#a./b."},
        {"http://h/.hidden/a.swf", "b", nullptr, false, "!SharedObject.get_local: Invalid path"},
        {"http://h/a.swf", "/abs", nullptr, false, "h/a.swf/#/abs"},
        {"http://h/a.swf", "s", nullptr, true, "!SharedObject.get_local: Tried to load a secure"},
        {"https://h/a.swf", "s", nullptr, true, "h/a.swf/s"},
        // No host: the key stays relative to the storage folder.
        {"data:,x", "s", nullptr, false, ",x/s"},
        {"not a url", "s", nullptr, false, "!SharedObject::get_local: Unable to parse movie URL"},
    };
    for (const NameCase& c : cases) {
        // Keeps an absent localPath apart from an empty one: absent means the movie's own path,
        // while the empty string is refused.
        std::optional<std::string_view> lp;
        if (c.local_path) lp = c.local_path;
        auto r = shared_object::full_name(c.url, c.name, lp, c.secure);
        const std::string want = c.expected;
        if (want.starts_with("!")) {
            ASSERT_FALSE(r) << c.url << " " << c.name << " gave " << r.value();
            // Drops the "!" and compares only the start of the message. A bare "!" leaves an empty
            // prefix, so that case accepts any message.
            EXPECT_TRUE(r.error().starts_with(want.substr(1))) << r.error();
        } else {
            ASSERT_TRUE(r) << c.url << " " << c.name << ": " << r.error();
            EXPECT_EQ(*r, want);
            // A key with a leading slash would be an absolute path and no longer relative to the
            // storage folder. The data URL, with no host to put first, is the case most likely to
            // show it.
            EXPECT_FALSE(r->starts_with("/")) << *r;
        }
    }
}

// ---- AMF ----

class AmfTest : public ClassesFixture {
protected:
    // The AMF value of the script variable `v` after running `source`.
    std::string serialised(const std::string& source) {
        // Declared outside the lambda because the ASSERT macros need a function returning void. A
        // failed one leaves only the lambda, so the caller then gets an empty string.
        std::string out;
        auto bytes = compile_js(source, 8);
        with_context(8, [&](Activation& a) {
            ASSERT_TRUE(a.run_actions(slice_of(bytes, 8)));
            auto v = a.get_variable(a.str("v"));
            ASSERT_TRUE(v);
            out = lso::debug_string(amf::serialize(a, v->value));
        });
        return out;
    }
};

TEST_F(AmfTest, ArraysBecomeStrictOrEcmaArrays) {
    EXPECT_EQ(serialised("var v = [1, 2];"), "StrictArray(ObjectId(-1), [Number(1.0), Number(2.0)])");
    const std::string ecma = serialised("var v = [1, 2]; v.x = 'y';");
    EXPECT_TRUE(ecma.starts_with("ECMAArray(ObjectId(-1), [], [Element { name: \"0\"")) << ecma;
    // The closing 2 is the array's length; the named property x does not count towards it.
    EXPECT_NE(ecma.find("], 2)"), std::string::npos) << ecma;
    // Holes are written out as undefined, so the 1 keeps its index 3.
    EXPECT_EQ(serialised("var v = []; v[3] = 1;"),
              "StrictArray(ObjectId(-1), [Undefined, Undefined, Undefined, Number(1.0)])");
}

TEST_F(AmfTest, DeepValuesStopAtTheCap) {
    // A chain far deeper than the cap: written, its tail as undefined.
    const std::string s =
        serialised("var v = {}; var o = v; for (var i = 0; i < 2000; i++) { o.n = {}; o = o.n; }");
    // The innermost object is empty and no member is set to undefined, so the word can only come
    // from the cut.
    EXPECT_NE(s.find("Undefined"), std::string::npos);
    // A cycle inside the members becomes a back reference.
    EXPECT_NE(serialised("var v = {}; v.self = v;").find("Reference(0)"), std::string::npos);
}

TEST_F(AmfTest, EcmaArraysKeepSignedIndicesAndProperties) {
    with_context(8, [&](Activation& a) {
        auto arr =
            lso::Value::make_ecma_array(lso::ObjectId{}, {},
                                        {lso::Element{"0", lso::make_ref(lso::Value::make_number(1))},
                                         lso::Element{"-1", lso::make_ref(lso::Value::make_number(2))},
                                         lso::Element{"a", lso::make_ref(lso::Value::make_string("s"))},
                                         lso::Element{"+", lso::make_ref(lso::Value::make_bool(true))}},
                                        1);
        amf::ReferenceMap refs;
        // The object table is empty here, which is enough because the array holds no references.
        Value v = amf::deserialize_value(a, arr, {}, refs);
        Object o = v.object_or_null();
        ASSERT_TRUE(o);
        EXPECT_EQ(obj::get_element(a, o, 0).as_number_raw(), 1.0);
        // The key "-1" has to arrive as a signed index, while "+" has a sign but no digits and
        // stays a property name.
        EXPECT_EQ(obj::get_element(a, o, -1).as_number_raw(), 2.0);
        EXPECT_EQ(obj::get(a, o, a.str("a"))->coerce_to_string(a)->to_utf8(), "s");
        EXPECT_TRUE(obj::get(a, o, a.str("+"))->as_bool(8));
        // Negative zero comes back as +0; unsupported kinds as undefined.
        Value z = amf::deserialize_value(a, lso::Value::make_number(-0.0), {}, refs);
        // Checks the sign bit because -0.0 == 0.0 is true, so a plain comparison could not tell
        // them apart.
        EXPECT_FALSE(std::signbit(z.as_number_raw()));
        EXPECT_TRUE(amf::deserialize_value(a, lso::Value::make_unsupported(), {}, refs).is_undefined());
        // Position 7 does not exist in the empty object table, so the reference has nothing to
        // name.
        EXPECT_TRUE(amf::deserialize_value(a, lso::Value::make_reference(lso::Reference{7}), {}, refs)
                        .is_undefined());
    });
}

// An AMF0 reference names one position of the decoder's object table: two
// objects with the same members are still two, and each reference reads back
// as the one at its own position.
TEST_F(AmfTest, ReferencesNameTheirOwnPositionAmongEqualObjects) {
    // {a: {}, b: {}, c: ref 2, d: ref 1, e: [], f: [], g: ref 6}: the outer
    // object is position 0, then one position per value in order.
    const char* const parts[] = {
        "03",                // object
        "00016103000009",    // a: {}     (1)
        "00016203000009",    // b: {}     (2)
        "000163070002",      // c: ref 2  (3)
        "000164070001",      // d: ref 1  (4)
        "0001650a00000000",  // e: []     (5)
        "0001660a00000000",  // f: []     (6)
        "000167070006",      // g: ref 6  (7)
        "000009",            // end
    };
    // Turns every two hex digits into one byte. References take up positions too: were only
    // objects and arrays counted, f would sit at 4 and "ref 6" would miss it.
    std::vector<uint8_t> bytes;
    for (const char* part : parts)
        for (const char* p = part; p[0] && p[1]; p += 2)
            bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
    with_context(8, [&](Activation& a) {
        // The decoder has to outlive the parse, because its object table, filled while parsing, is
        // what the references are resolved against below.
        lso::AMF0Decoder decoder;
        auto parsed = lso::parse_single_element(decoder, bytes);
        ASSERT_TRUE(parsed);
        // Nothing may be left over, which shows that the hand-written bytes were read as one
        // complete object.
        ASSERT_TRUE(parsed->rest.empty());
        amf::ReferenceMap refs;
        Value v = amf::deserialize_value(a, *parsed->value, decoder.object_table(), refs);
        Object o = v.object_or_null();
        ASSERT_TRUE(o);
        // A missing or non-object member gives a null object, which is why the loop below first
        // checks that the reference is set: two nulls could otherwise compare equal.
        auto member = [&](const char* name) {
            auto r = obj::get(a, o, a.str(name));
            return r ? r->object_or_null() : Object();
        };
        const std::pair<const char*, const char*> same[] = {{"c", "b"}, {"d", "a"}, {"g", "f"}};
        for (const auto& [ref, target] : same) {
            ASSERT_TRUE(member(ref)) << ref;
            EXPECT_TRUE(member(ref) == member(target)) << ref << " names " << target;
        }
        // Without these two checks the loop would also pass if equal objects were merged into one,
        // whichever position a reference picked.
        EXPECT_FALSE(member("a") == member("b"));
        EXPECT_FALSE(member("e") == member("f"));
    });
}

}  // namespace
}  // namespace vindle::avm1::testing
