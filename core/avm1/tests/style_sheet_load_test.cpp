// StyleSheet.load through a navigator with canned answers: the body's
// encodings, a failed fetch and a parse method that throws; and the decoding of
// bodies on its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/avm1/globals/text/style_sheet.hpp"
#include "core/avm1/tests/net_player_util.hpp"

namespace vindle::avm1 {
namespace {

using testing::HttpAnswer;
using testing::NetPlayer;
using testing::NetPlayerOptions;

// Each int is cut to its low eight bits, so character literals and hex byte values can stand side
// by side in one list.
std::vector<uint8_t> bytes(std::initializer_list<int> b) {
    std::vector<uint8_t> out;
    for (int v : b) out.push_back(static_cast<uint8_t>(v));
    return out;
}

// Widens each character to one 16-bit unit with a zero high byte, which is right for ASCII input
// only: 'h' becomes 68 00 in little endian and 00 68 in big endian.
std::vector<uint8_t> utf16(std::string_view ascii, bool little, bool bom) {
    std::vector<uint8_t> out;
    if (bom) {
        out.push_back(little ? 0xFF : 0xFE);
        out.push_back(little ? 0xFE : 0xFF);
    }
    for (char c : ascii) {
        if (little) {
            out.push_back(static_cast<uint8_t>(c));
            out.push_back(0);
        } else {
            out.push_back(0);
            out.push_back(static_cast<uint8_t>(c));
        }
    }
    return out;
}

std::string utf8_of(const wstr::WString& s) { return s.to_utf8(); }

TEST(StyleSheetDecode, BodiesByByteOrderMark) {
    struct Case {
        const char* name;
        std::vector<uint8_t> body;
        std::string text;
    };
    // Malformed input turns into U+FFFD and decoding goes on. The cut-off E2 82 gives one
    // replacement, the overlong C0 AF gives two, and the stray last byte 0x41 of a UTF-16 body
    // gives one. The text with zero bytes needs its explicit length 4, since a plain C string
    // would end at the first NUL.
    const std::vector<Case> cases = {
        {"plain", bytes({'a', '{', '}'}), "a{}"},
        {"utf8 bom dropped", bytes({0xEF, 0xBB, 0xBF, 'p'}), "p"},
        {"utf16le", utf16("h1{}", true, true), "h1{}"},
        {"utf16be", utf16("h1{}", false, true), "h1{}"},
        {"utf16 without bom is utf8", utf16("ab", true, false), std::string("a\0b\0", 4)},
        {"invalid utf8 byte", bytes({'a', 0xFF, 'b'}),
         "a\xEF\xBF\xBD"
         "b"},
        {"truncated sequence", bytes({'a', 0xE2, 0x82}), "a\xEF\xBF\xBD"},
        {"overlong", bytes({0xC0, 0xAF}), "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"two-byte char", bytes({0xC3, 0xA9}), "\xC3\xA9"},
        {"lone surrogate utf16", bytes({0xFF, 0xFE, 0x00, 0xD8, 'x', 0}), "\xEF\xBF\xBDx"},
        {"odd utf16 length", bytes({0xFE, 0xFF, 0, 'x', 0x41}), "x\xEF\xBF\xBD"},
        {"empty", {}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(utf8_of(style_sheet::decode_body(c.body)), c.text) << c.name;
}

// The handler traces the flag with the joined style names, then the colour of h1 or 'none'. With
// no styles the first trace ends in a space, which the expected strings below keep.
constexpr const char* ON_LOAD =
    "var ss = new TextField.StyleSheet();"
    "ss.onLoad = function (ok) { trace('onLoad ' + ok + ' ' + this.getStyleNames().join(','));"
    "  var h = this.getStyle('h1'); trace(h == null ? 'none' : h.color); };";

NetPlayerOptions http_answering(HttpAnswer answer) {
    NetPlayerOptions o;
    // The answer is captured by value because the callback outlives this function. It is given for
    // every request, whatever the URL.
    o.http = [answer](const Request&) { return answer; };
    return o;
}

TEST(StyleSheetLoad, BodiesInEachEncodingAreParsed) {
    const std::string css = "h1 { color: #FF0000; }";
    std::vector<uint8_t> utf8_bom = bytes({0xEF, 0xBB, 0xBF});
    utf8_bom.insert(utf8_bom.end(), css.begin(), css.end());
    for (const auto& body : {utf16(css, true, true), utf16(css, false, true), utf8_bom}) {
        NetPlayer p(std::string(ON_LOAD) + "trace(ss.load('http://h/s.css'));", http_answering(body));
        // The "true" comes first because load returns before onLoad is called.
        EXPECT_EQ(p.traces(), "true|onLoad true h1|#FF0000");
    }
}

TEST(StyleSheetLoad, InvalidUtf8IsReplacedNotRefused) {
    std::string css = "h1 { color: #00FF00; }\np\xFF { color: #0000FF; }";
    NetPlayer p(std::string(ON_LOAD) + "ss.load('http://h/s.css');",
                http_answering(std::vector<uint8_t>(css.begin(), css.end())));
    // The names come out with the later rule first, and the bad byte in the second selector leaves
    // the h1 rule intact.
    EXPECT_EQ(p.traces(), "onLoad true p\xEF\xBF\xBD,h1|#00FF00");
}

TEST(StyleSheetLoad, FailedFetchCallsOnLoadWithFalse) {
    NetPlayer p(std::string(ON_LOAD) + "ss.load('http://h/missing.css');",
                http_answering(std::unexpected(
                    loader::Error(loader::Error::HttpNotOk{"http://h/missing.css", 404, false, 0}))));
    EXPECT_EQ(p.traces(), "onLoad false |none");
}

TEST(StyleSheetLoad, UnparsableTextGivesFalse) {
    const std::string css = "p span { color: #000000 }";
    NetPlayer p(std::string(ON_LOAD) + "ss.load('http://h/s.css');",
                http_answering(std::vector<uint8_t>(css.begin(), css.end())));
    // The fetch itself succeeds here, so the false comes from the parsing step.
    EXPECT_EQ(p.traces(), "onLoad false |none");
}

TEST(StyleSheetLoad, ThrowingParseStillCallsOnLoadWithFalse) {
    // The script replaces parse on the instance, and load calls that replacement with the decoded
    // text "a{}", hence the length 3. The thrown 'boom' ends up as a false flag and not as an
    // error in the traces.
    NetPlayer p(std::string(ON_LOAD) +
                    "ss.parse = function (t) { trace('parse ' + t.length); throw 'boom'; };"
                    "ss.load('http://h/s.css');",
                http_answering(bytes({'a', '{', '}'})));
    EXPECT_EQ(p.traces(), "parse 3|onLoad false |none");
}

TEST(StyleSheetLoad, WithoutArgumentNothingStarts) {
    int requests = 0;
    NetPlayerOptions o;
    // The counter is captured by reference, so a request made at any time during the player's run
    // shows in the check below.
    o.http = [&](const Request&) -> HttpAnswer {
        ++requests;
        return std::vector<uint8_t>();
    };
    NetPlayer p("var ss = new TextField.StyleSheet(); trace(ss.load());", std::move(o));
    EXPECT_EQ(p.traces(), "false");
    EXPECT_EQ(requests, 0);
}

TEST(StyleSheetLoad, EmptyBodyParsesToNoStyles) {
    NetPlayer p(std::string(ON_LOAD) + "ss.load('http://h/s.css');", http_answering(std::vector<uint8_t>()));
    // An empty body counts as a successful load without styles, so the flag is true, unlike after
    // a failed fetch.
    EXPECT_EQ(p.traces(), "onLoad true |none");
}

}  // namespace
}  // namespace vindle::avm1
