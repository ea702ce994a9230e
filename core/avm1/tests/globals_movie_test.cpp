// The built-in globals movie: it runs into both global environments without a
// logged error or an uncaught exception, and its script classes (AsBroadcaster,
// ContextMenu, ContextMenuItem, Error, flash.geom Rectangle, Point and Matrix,
// the ExternalInterface XML functions) behave as movies expect.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <spdlog/sinks/ringbuffer_sink.h>

#include "base/log.hpp"
#include "core/avm1/globals/globals_movie.hpp"
#include "core/avm1/tests/classes_test_util.hpp"

namespace vindle::avm1::testing {
namespace {

// Captures what the AVM1 log target reports while it lives.
class Avm1LogCapture {
public:
    // The ring buffer keeps only the last 64 messages, so a longer burst loses its oldest ones.
    // The pattern prints the level and the text without a time stamp, which keeps the lines the
    // same from run to run.
    Avm1LogCapture() : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64)) {
        sink_->set_pattern("%l: %v");
        Avm1::log().sinks().push_back(sink_);
    }
    // Takes out this sink alone, found by pointer, and leaves the log's other sinks in place.
    // Without this the log's shared pointer would keep the sink alive, and it would go on
    // collecting messages from later tests.
    ~Avm1LogCapture() {
        auto& sinks = Avm1::log().sinks();
        for (auto it = sinks.begin(); it != sinks.end(); ++it)
            if (*it == sink_) {
                // erase invalidates the iterator, so the loop has to end here.
                sinks.erase(it);
                break;
            }
    }
    std::vector<std::string> messages() const { return sink_->last_formatted(); }

private:
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

class GlobalsMovie : public ClassesFixture {
protected:
    // GoogleTest builds a new fixture for each test, so the globals movie runs afresh before each
    // test body. The capture covers this function alone: its messages are copied out before its
    // destructor removes the sink, and what a test's own scripts log later is not among them.
    void SetUp() override {
        Avm1LogCapture capture;
        with_context(8, [&](Activation& a) { run_globals_movie(a.context, a.avm1()); });
        movie_log = capture.messages();
        // This is a copy, so warnings raised later by a test's scripts are not counted against the
        // movie.
        movie_warnings = log.warnings;
    }
    std::vector<std::string> movie_log;
    std::vector<std::string> movie_warnings;
};

TEST_F(GlobalsMovie, RunsIntoBothEnvironmentsWithoutError) {
    // The streamed part is evaluated only when the expectation fails, that is when the vector has
    // an element, so front() is never called on an empty one. The next expectation relies on the
    // same rule.
    EXPECT_TRUE(movie_log.empty()) << movie_log.front();
    EXPECT_TRUE(movie_warnings.empty()) << movie_warnings.front();
    // The halted flag is checked apart from the two logs, so a halt that logged nothing still
    // fails the test.
    with_context(8, [&](Activation& a) { EXPECT_FALSE(a.avm1().halted()); });
    // Clearing flag bit 4096 lets the SWF 6 and SWF 7 runs see flash, and the last call sets the
    // bit again. The tenth value, null, is the global o. After it come the broadcaster members of
    // the built-in objects, where _listeners gives object and the methods give function.
    const char* program =
        "trace(typeof trace); trace(typeof AsBroadcaster.initialize); trace(typeof ContextMenu);"
        "trace(typeof ContextMenuItem); trace(typeof Error); trace(typeof AsSetupError);"
        "ASSetPropFlags(this, 'flash', 0, 4096); trace(typeof flash.geom.Rectangle);"
        "trace(typeof flash.geom.Point); trace(typeof flash.geom.Matrix); trace(o);"
        "trace(typeof Key.addListener); trace(typeof Mouse.broadcastMessage); trace(typeof Stage._listeners);"
        "trace(typeof TextField.prototype.addListener); trace(typeof System.IME.addListener);"
        "trace(typeof Selection.removeListener); trace(typeof MovieClipLoader.prototype.addListener);"
        "trace(typeof flash.net.FileReference.prototype._listeners);"
        "trace(typeof flash.net.FileReferenceList.prototype._listeners);"
        "ASSetPropFlags(this, 'flash', 4096);";
    const std::string expected =
        "function|function|function|function|function|function|function|function|function|null|function|"
        "function|object|function|function|function|function|object|object";
    EXPECT_EQ(joined(run_js(6, program)), expected);
    EXPECT_EQ(joined(run_js(7, program)), expected);
    EXPECT_EQ(joined(run_js(10, program)), expected);
}

// The marks are put on the prototypes after the classes were made and are still found, so the
// classes inherit from this environment's live Object and Function prototypes. The builtInItems
// mark shows the same for an object created inside the ContextMenu constructor.
TEST_F(GlobalsMovie, EachEnvironmentHasItsOwnClasses) {
    // A SWF 6 movie and a SWF 7 movie see separate classes, each made of its own
    // environment's Object and Function prototypes.
    const char* program =
        "ASSetPropFlags(this, 'flash', 0, 4096);"
        "Object.prototype.mark = 'env'; var r = new flash.geom.Rectangle(1, 2, 3, 4);"
        "trace(r.mark); trace(r instanceof Object); trace(AsBroadcaster instanceof Function);"
        "trace(new ContextMenu().builtInItems.mark); flash.geom.Rectangle.prototype.tag = 1;"
        "Function.prototype.fmark = 'f'; trace(ContextMenu.fmark); ASSetPropFlags(this, 'flash', 4096);";
    EXPECT_EQ(joined(run_js(6, program)), "env|true|true|env|f");
    // The SWF 6 run left tag = 1 on its own Rectangle prototype. A prototype shared by both
    // environments would give 1 here.
    EXPECT_EQ(joined(run_js(8, "trace(flash.geom.Rectangle.prototype.tag);")), "undefined");
}

TEST_F(GlobalsMovie, HidesWhatItDefines) {
    // `flash` is hidden below SWF 8; the broadcaster members are not enumerable;
    // the ExternalInterface helpers are hidden below SWF 8 and read-only.
    EXPECT_EQ(joined(run_js(6, "trace(flash); trace(typeof this.flash);")), "undefined|undefined");
    EXPECT_EQ(joined(run_js(7, "trace(flash);")), "undefined");
    EXPECT_EQ(joined(run_js(8, "trace(typeof flash);")), "object");
    // The '-' traces part the loops, so an enumerable member would show up between two of them. In
    // Key only the name _listeners is counted, so other enumerable names there do not matter. The
    // write to _toXML is dropped without an error, and the comparison with the saved function
    // gives true.
    EXPECT_EQ(joined(run_js(8,
                            "var n = 0; for (var k in Key) { if (k == '_listeners') n++; } trace(n);"
                            "for (var k in AsBroadcaster) trace(k); trace('-');"
                            "var ei = flash.external.ExternalInterface; var f = ei._toXML; ei._toXML = 1;"
                            "trace(ei._toXML == f); for (var k in ei) trace(k); trace('-');"
                            "for (var k in new ContextMenu().__proto__) trace(k); trace('end');")),
              "0|-|true|-|end");
}

TEST_F(GlobalsMovie, BroadcasterListeners) {
    // Adding the same listener twice returns true both times but leaves one entry, so the length
    // is 1 and 'ping 7' appears once. It comes before its call's true because the broadcast runs
    // while trace's argument is evaluated. Removing returns true, then false once the listener is
    // gone, and a broadcast to an empty list returns undefined.
    const char* program =
        "var b = new Object(); AsBroadcaster.initialize(b); var l = new Object();"
        "l.onPing = function (x) { trace('ping ' + x); };"
        "trace(b.addListener(l)); trace(b.addListener(l)); trace(b._listeners.length);"
        "trace(b.broadcastMessage('onPing', 7)); trace(b.removeListener(l)); trace(b.removeListener(l));"
        "trace(b.broadcastMessage('onPing', 8)); trace(b._listeners.length);";
    EXPECT_EQ(joined(run_js(8, program)), "true|true|1|ping 7|true|true|false|undefined|0");
}

// The edge cases of the script classes (the differential programs of
// tests/tools/tests/avm1diff-globals cover the ordinary paths).
TEST_F(GlobalsMovie, GeomAndMenuEdgeCases) {
    // The matrix (1, 2, 2, 4) has determinant 1*4 - 2*2 = 0, and invert() turns it into the
    // identity with no translation. With b and c both 0 each axis is inverted by itself, even at
    // determinant 0: a = 1/0 = Infinity, d = 1/2 and ty = -4 * 0.5 = -2. Rectangles that only
    // touch, at x = 10 here, do not intersect, and a union with an empty rectangle equals the
    // other one but is a new object.
    const ProgramCase cases[] = {
        {8, "var r = new flash.geom.Rectangle(); trace(r.x + ',' + r.y + ',' + r.width + ',' + r.height);",
         "0,0,0,0"},
        {8, "var r = new flash.geom.Rectangle(1); trace(r.x); trace(r.y); trace(r.width); trace(r.height);",
         "1|undefined|undefined|undefined"},
        {8, "trace(new flash.geom.Rectangle(0, 0, 10, NaN).isEmpty());", "true"},
        {8,
         "var a = new flash.geom.Rectangle(0, 0, 10, 10); var b = new flash.geom.Rectangle(10, 0, 5, 5);"
         "trace(a.intersection(b)); trace(a.intersects(b));",
         "(x=0, y=0, w=0, h=0)|false"},
        {8,
         "var a = new flash.geom.Rectangle(1, 2, 3, 4); var u = a.union(new flash.geom.Rectangle());"
         "trace(u); trace(u == a); var v = new flash.geom.Rectangle().union(a); trace(v == a); trace(v);",
         "(x=1, y=2, w=3, h=4)|false|false|(x=1, y=2, w=3, h=4)"},
        {8, "var m = new flash.geom.Matrix(1, 2, 2, 4, 5, 6); m.invert(); trace(m);",
         "(a=1, b=0, c=0, d=1, tx=0, ty=0)"},
        {8,
         "var m = new flash.geom.Matrix(0, 0, 0, 2, 3, 4); m.invert(); trace(m.a); trace(m.d); trace(m.ty);",
         "Infinity|0.5|-2"},
        {8, "var m = new flash.geom.Matrix(); m.createGradientBox(1638.4, 1638.4); trace(m);",
         "(a=1, b=0, c=0, d=1, tx=819.2, ty=819.2)"},
        {8,
         "var m = new ContextMenu(); var c = m.copy(); m.builtInItems.print = false;"
         "trace(c.builtInItems.print); trace(c.builtInItems == m.builtInItems); m.hideBuiltInItems();"
         "trace(c.builtInItems.zoom); trace(m.builtInItems.zoom);",
         "false|true|true|false"},
        {8, "trace(flash.geom.Point.polar(2, 0)); trace(new flash.geom.Point(3, 4).length);", "(x=2, y=0)|5"},
        {8,
         "var e = new Error(); trace(e.message); trace(e.hasOwnProperty('message')); trace(e.name);"
         "trace(new Error('m')); AsSetupError('A,B'); trace('set up');",
         "Error|false|Error|m|set up"},
        // A SWF 6 movie runs the classes with its own environment's rules.
        {6, "var a = new flash.geom.Rectangle(0, 0, 10, 10); trace(a);", "undefined"},
        {6,
         "ASSetPropFlags(this, 'flash', 0, 4096); var a = new flash.geom.Rectangle(0, 0, 10, 10);"
         "trace(a.intersection(new flash.geom.Rectangle(5, 5, 10, 10))); trace(new flash.geom.Rectangle(1));"
         "ASSetPropFlags(this, 'flash', 4096);",
         "(x=5, y=5, w=5, h=5)|(x=1, y=, w=, h=)"},
    };
    // A copied ContextMenu shares builtInItems with its source until hideBuiltInItems() gives the
    // source a new object, so the copy's zoom stays true. In SWF 6 an undefined value turns into
    // an empty string, hence "y=, w=, h=".
    for (const auto& c : cases) EXPECT_EQ(joined(run_js(c.swf, c.source)), c.expected) << c.source;
}

// Writes input to a temporary file, runs cmd through the shell with the file's path as last
// argument, and returns what it printed. *status receives the result of pclose; if the file cannot
// be created or the command cannot be started it is left as the caller set it.
std::string globals_movie_command_output(const std::string& cmd, const std::string& input, int* status) {
    std::string path = "/tmp/vindle-xml-XXXXXX";
    // mkstemp replaces the X's in place, so it needs a writable, null-terminated buffer.
    // Afterwards tmpl holds the real file name.
    std::vector<char> tmpl(path.begin(), path.end());
    tmpl.push_back('\0');
    int fd = mkstemp(tmpl.data());
    if (fd < 0) return {};
    FILE* f = fdopen(fd, "w");
    fwrite(input.data(), 1, input.size(), f);
    // Closing flushes the buffered text, so the command started next reads the whole file.
    fclose(f);
    std::string out;
    // Error output is merged into the pipe, so a parser's complaint ends up in the failure
    // message.
    if (FILE* p = popen((cmd + " " + tmpl.data() + " 2>&1").c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        *status = pclose(p);
    }
    // pclose has already waited for the command to end, so nothing reads the file any more.
    std::remove(tmpl.data());
    return out;
}

// All expressions run in one program, and each result must match its text and also be accepted by
// xmllint. In the prelude, clearing flag bit 4, the read-only bit, lets the assignment to
// _escapeXML take effect; the replacement returns null for an empty string.
TEST_F(GlobalsMovie, ValuesToXml) {
    // _escapeXML belongs to ExternalInterface's natives; where it is not there
    // yet the program gives it its documented behaviour.
    const std::string prelude =
        "var ei = flash.external.ExternalInterface;"
        "if (typeof ei._escapeXML != 'function') {"
        "  ASSetPropFlags(ei, '_escapeXML', 0, 4);"
        "  ei._escapeXML = function (s) { s = String(s); var r = ''; var i = 0;"
        "    while (i < s.length) { var c = s.charAt(i);"
        "      if (c == '&') c = '&amp;'; else if (c == '\"') c = '&quot;'; else if (c == \"'\") c = "
        "'&apos;';"
        "      else if (c == '<') c = '&lt;'; else if (c == '>') c = '&gt;';"
        "      r = r + c; i = i + 1; }"
        "    return r == '' ? null : r; };"
        "}";
    struct Case {
        const char* expr;
        const char* xml;
    };
    // An object with a length is written as an array: length 2 with only index 0 set gives a
    // second property holding <undefined/>. _argumentsToXML leaves out element 0, so a one-element
    // array gives an empty <arguments>.
    const Case cases[] = {
        {"ei._toXML(undefined)", "<undefined/>"},
        {"ei._toXML(null)", "<null/>"},
        {"ei._toXML(true)", "<true/>"},
        {"ei._toXML(false)", "<false/>"},
        {"ei._toXML(1.5)", "<number>1.5</number>"},
        {"ei._toXML(-0)", "<number>0</number>"},
        {"ei._toXML('a<b & \"c\"')", "<string>a&lt;b &amp; &quot;c&quot;</string>"},
        {"ei._toXML(function () {})", "<null/>"},
        {"ei._toXML(new Array(1, 'a<'))",
         "<array><property id=\"0\"><number>1</number></property>"
         "<property id=\"1\"><string>a&lt;</string></property></array>"},
        {"ei._toXML(new Array())", "<array></array>"},
        {"ei._arrayToXML(new Array(new Array(true), null))",
         "<array><property id=\"0\"><array><property id=\"0\"><true/></property></array></property>"
         "<property id=\"1\"><null/></property></array>"},
        {"ei._toXML(new Object())", "<object></object>"},
        {"(function () { var o = new Object(); o.k = 'v'; return ei._toXML(o); })()",
         "<object><property id=\"k\"><string>v</string></property></object>"},
        // Names are escaped like values: the attribute stays well-formed.
        {"(function () { var o = new Object(); o['a\"<b&\\'>'] = 'x&y'; return ei._toXML(o); })()",
         "<object><property id=\"a&quot;&lt;b&amp;&apos;&gt;\"><string>x&amp;y</string></property></object>"},
        {"(function () { var o = new Object(); o.length = 2; o[0] = 'x'; return ei._toXML(o); })()",
         "<array><property id=\"0\"><string>x</string></property><property id=\"1\"><undefined/></property>"
         "</array>"},
        {"ei._argumentsToXML(new Array('skipped', 2, 'b'))",
         "<arguments><number>2</number><string>b</string></arguments>"},
        {"ei._argumentsToXML(new Array('only'))", "<arguments></arguments>"},
    };
    std::string program = prelude;
    // There is one trace for each case in table order, so output line i belongs to cases[i].
    for (const auto& c : cases) program += std::string("trace(") + c.expr + ");";
    const auto lines = run_js(8, program);
    // This has to stop the test, since the loop below uses the line index to read cases, and extra
    // lines would run past its end.
    ASSERT_EQ(lines.size(), std::size(cases)) << joined(lines);
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i], cases[i].xml) << cases[i].expr;
        // Starting from -1 makes the check below fail when the command could not be started. A
        // machine without xmllint fails it too, as the shell then returns a nonzero status.
        int status = -1;
        const std::string out = globals_movie_command_output("xmllint --noout", lines[i], &status);
        EXPECT_EQ(status, 0) << lines[i] << ": " << out;
    }
}

TEST_F(GlobalsMovie, XmlToValues) {
    // _toAS reads the node's name; the container forms give empty values.
    const char* program =
        "var ei = flash.external.ExternalInterface;"
        "function node(name, text) { var n = new Object(); n.nodeName = name;"
        "  if (text != undefined) { n.firstChild = new Object(); n.firstChild.toString = function () { "
        "return text; }; }"
        "  return n; }"
        "trace(ei._toAS(node('null'))); trace(ei._toAS(node('true'))); trace(ei._toAS(node('false')));"
        "trace(ei._toAS(node('string', 'hi'))); var n = ei._toAS(node('number', '12.5')); trace(n + 1);"
        "trace(typeof ei._toAS(node('array'))); trace(ei._toAS(node('array')).length);"
        "trace(typeof ei._toAS(node('object'))); trace(ei._toAS(node('arguments')).length);"
        "trace(ei._toAS(node('class'))); trace(ei._toAS(node('other'))); trace(ei._callIn());";
    EXPECT_EQ(joined(run_js(8, program)),
              "null|true|false|hi|13.5|object|0|object|0|undefined|undefined|undefined");
}

}  // namespace
}  // namespace vindle::avm1::testing
