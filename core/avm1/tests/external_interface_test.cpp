// ExternalInterface for AVM1: the text functions, host values and their debug
// form, conversions both ways through a recording host, callbacks by name, and
// fscommand through the null and a recording provider.
#include <limits>

#include "core/avm1/globals/globals.hpp"
#include "core/avm1/tests/classes_test_util.hpp"
#include "core/avm1/tests/net_player_util.hpp"
#include "core/backend/fscommand.hpp"
#include "core/external/external.hpp"

namespace vindle::avm1::testing {
namespace {

using EValue = external::Value;

// EXPECT_EQ below compares and prints plain UTF-8 this way, while w() goes the other way, so the
// "é" row passes through both conversions.
std::string external_interface_utf8(const wstr::WString& s) { return s.to_utf8(); }
wstr::WString w(std::string_view s) { return wstr::WString::from_utf8(s); }

// The escape rows pin that "&" is replaced before the other characters: "a&<b>" gives
// "a&amp;&lt;b&gt;". If "<" went first, the "&" of its new entity would be escaped again and yield
// "&amp;lt;". An entity that is already there gets no special treatment, so "&amp;" becomes
// "&amp;amp;". Unescaping needs the whole entity with its semicolon, which is why "&ampx;" comes
// back unchanged.
TEST(ExternalInterfaceText, EscapesReplaceInTheirOrder) {
    struct Case {
        wstr::WString (*f)(wstr::WStr);
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {external_interface::escape_xml, "a&<b>", "a&amp;&lt;b&gt;"},
        {external_interface::escape_xml, "\"'", "&quot;&apos;"},
        {external_interface::escape_xml, "&amp;", "&amp;amp;"},
        // "&lt;" goes back before "&amp;": the result keeps an entity.
        {external_interface::unescape_xml, "&amp;lt;", "&lt;"},
        {external_interface::unescape_xml, "&gt;&lt;&apos;&quot;&amp;", "><'\"&"},
        {external_interface::unescape_xml, "&ampx;", "&ampx;"},
        // Only quotes and line breaks gain a backslash.
        {external_interface::js_quote_string, "\\\"", "\\\\\""},
        {external_interface::js_quote_string, "a\nb\rc", "a\\nb\\rc"},
        {external_interface::js_quote_string, "é\"", "é\\\""},
    };
    for (const Case& c : cases) EXPECT_EQ(external_interface_utf8(c.f(w(c.in))), c.out) << c.in;
}

// Each ProgramCase carries a SWF version, a JavaScript source and the expected trace lines joined
// with "|", so a new behaviour needs only a new row in the table below.
class ExternalInterfaceClassTest : public ClassesFixture,
                                   public ::testing::WithParamInterface<ProgramCase> {};

TEST_P(ExternalInterfaceClassTest, ProgramPrints) {
    const ProgramCase& c = GetParam();
    EXPECT_EQ(joined(run_js(c.swf, c.source)), c.expected) << c.source;
}

// In the first row an empty string and a missing argument both give null, not an empty string, for
// the functions tried there. In the host-less row the getter on "p" works as a tripwire:
// converting the object for the call would run it and put "read" into the output, so its absence
// from the expected text proves that no conversion took place.
const ProgramCase EXTERNAL_INTERFACE_CLASS_CASES[] = {
    {8,
     "var E = flash.external.ExternalInterface; trace(E._escapeXML(\"a&<b>\")); trace(E._escapeXML(\"\"));"
     "trace(E._escapeXML()); trace(E._jsQuoteString(\"\")); trace(E._unescapeXML(\"&amp;lt;\"));",
     "a&amp;&lt;b&gt;|null|null|null|&lt;"},
    // Numbers are coerced to text first.
    {8, "trace(flash.external.ExternalInterface._escapeXML(12));", "12"},
    // Without a host: not available, call gives null and converts nothing, addCallback refuses.
    {8,
     "var E = flash.external.ExternalInterface; var o = {}; "
     "o.addProperty(\"p\", function () { trace(\"read\"); return 1; }, null); "
     "trace(E.available); trace(E.call(\"f\", o)); trace(E.addCallback(\"n\", null, function () {}));",
     "false|null|false"},
    // The members from SWF 8 on are hidden before it; call is not.
    {7,
     "var E = flash.external.ExternalInterface; trace(typeof E.call); trace(typeof E.available); "
     "trace(typeof E._escapeXML);",
     "function|undefined|undefined"},
};
INSTANTIATE_TEST_SUITE_P(Cases, ExternalInterfaceClassTest,
                         ::testing::ValuesIn(EXTERNAL_INTERFACE_CLASS_CASES));

// The compact form is one line; passing true as the second argument gives the indented form, with
// four spaces per level and a comma after the last item too. Numbers keep a decimal part, so 2
// prints as 2.0, and quotes inside strings are escaped.
TEST(ExternalValue, DebugFormInBothShapes) {
    EValue list = EValue::from_list({EValue::from_bool(true), EValue::from_object({})});
    EXPECT_EQ(external::debug_string(list), "List([Bool(true), Object({})])");
    // The keys are given as b, a and expected as a, b: the printed order is the sorted one, not
    // the order of insertion.
    EValue obj = EValue::from_object({{"b", EValue::from_number(1.5)}, {"a", EValue::from_string("x\"y")}});
    EXPECT_EQ(external::debug_string(obj), "Object({\"a\": String(\"x\\\"y\"), \"b\": Number(1.5)})");
    EXPECT_EQ(external::debug_string(EValue::undefined()), "Undefined");
    EXPECT_EQ(external::debug_string(EValue::null()), "Null");
    EXPECT_EQ(external::debug_string(EValue::from_number(2)), "Number(2.0)");
    EXPECT_EQ(external::debug_string(EValue::from_list({EValue::from_bool(true)}), true),
              "List(\n    [\n        Bool(true),\n    ],\n)");
}

// A host that records every call and answers with a set value.
struct RecordingHost final : ExternalInterfaceProvider {
    // Must be set before the player is built, because the tests find the movie's calls already
    // made when the NetPlayer constructor returns.
    EValue answer = EValue::null();
    // One line per call: the method name, then each argument's debug form after a space, as in "g
    // List([Number(5.0)])".
    std::vector<std::string> calls;
    EValue call_method(UpdateContext&, std::string_view name, std::span<const EValue> args) override {
        std::string line(name);
        for (const EValue& v : args) line += " " + external::debug_string(v);
        calls.push_back(line);
        return answer;
    }
    void on_callback_available(std::string_view) override {}
    std::optional<std::string> get_id() override { return std::nullopt; }
};

// One call carries a value of each kind. The array holds itself as its third item and the object
// holds itself under "self"; both inner references must come out as Null, or the conversion would
// never end. A function arrives as an empty object, and null and undefined stay distinct.
TEST(ExternalInterfacePlayer, ArgumentsReachTheHostAsHostValues) {
    auto host = std::make_shared<RecordingHost>();
    NetPlayerOptions o;
    // The test keeps its own shared reference, so the recorded calls can still be read after the
    // options have been moved into the player.
    o.external_interface = host;
    NetPlayer p(
        "var E = flash.external.ExternalInterface; trace(E.available);"
        "var a = [1, \"x\"]; var h = {b: 1, a: \"x\"}; h.self = h; a.push(a);"
        "var n = [7]; n.length = -1; var s = [7]; s.length = \"abc\";"
        "E.call(\"f\", 1, \"a\", a, h, null, undefined, true, n, s, function () {});",
        std::move(o));
    EXPECT_EQ(p.traces(), "true");
    // A fatal check, since the next statement indexes the first call and would read past the end
    // of an empty vector.
    ASSERT_EQ(host->calls.size(), 1u);
    // Keys sorted; an object met again on its own path is Null; bad lengths give empty lists.
    EXPECT_EQ(host->calls[0],
              "f Number(1.0) String(\"a\") List([Number(1.0), String(\"x\"), Null]) "
              "Object({\"a\": String(\"x\"), \"b\": Number(1.0), \"self\": Null}) Null Undefined Bool(true) "
              "List([]) List([]) Object({})");
}

// No host is set here, so _toXML has to work without one. The text is escaped before it is wrapped
// in its string element; otherwise "<a&b>" would read as markup.
TEST(ExternalInterfacePlayer, TheGlobalsMoviesXmlFormEscapesText) {
    NetPlayer p("trace(flash.external.ExternalInterface._toXML(\"<a&b>\"));");
    EXPECT_EQ(p.traces(), "<string>&lt;a&amp;b&gt;</string>");
}

// Counts levels, with a plain value or an empty container as 1 and {n: {}} as 2. It recurses once
// per level, so it relies on the values having been cut off before they reach it.
size_t depth_of(const EValue& v) {
    size_t d = 0;
    for (const auto& [k, item] : v.object) d = std::max(d, depth_of(item));
    for (const auto& item : v.list) d = std::max(d, depth_of(item));
    return d + 1;
}

// The movie builds an object and an array that each nest 5001 levels deep, the outermost included.
// Both kinds are passed because objects and lists hold their children in different members. The
// test proves a cut only while MAX_VALUE_DEPTH stays below 5000; with a higher limit the whole
// value would fit.
TEST(ExternalInterfacePlayer, DeepValuesAreCutOffInsteadOfOverflowing) {
    auto host = std::make_shared<RecordingHost>();
    host->answer = EValue::null();
    // Keeps the values themselves, where RecordingHost keeps only their printed form, because the
    // depth has to be measured on the real tree.
    struct Keep final : ExternalInterfaceProvider {
        std::vector<EValue> args;
        EValue call_method(UpdateContext&, std::string_view, std::span<const EValue> a) override {
            // The span does not own its elements, so they are copied to be readable after the call
            // has returned.
            args.assign(a.begin(), a.end());
            return EValue::null();
        }
        void on_callback_available(std::string_view) override {}
        std::optional<std::string> get_id() override { return std::nullopt; }
    };
    auto keep = std::make_shared<Keep>();
    NetPlayerOptions o;
    o.external_interface = keep;
    NetPlayer p(
        "var o = {}; var top = o; var i = 0; while (i < 5000) { o.n = {}; o = o.n; i = i + 1; }"
        "var l = []; var first = l; i = 0; while (i < 5000) { var m = []; l.push(m); l = m; i = i + 1; }"
        "flash.external.ExternalInterface.call(\"deep\", top, first); trace(\"done\");",
        std::move(o));
    // The script must reach its last statement, which shows that the deep call neither ended the
    // program nor threw.
    EXPECT_EQ(p.traces(), "done");
    ASSERT_EQ(keep->args.size(), 2u);
    // One more than the limit: the levels up to the limit are kept, and the value standing where
    // the cut falls counts as one more.
    EXPECT_EQ(depth_of(keep->args[0]), external::MAX_VALUE_DEPTH + 1);
    EXPECT_EQ(depth_of(keep->args[1]), external::MAX_VALUE_DEPTH + 1);
}

// 4294967297 is 2^32 + 1, which wraps to 1 in 32 bits. The host therefore sees only the first
// item, 5, of [5, 6]; taken at full width the length would ask for more than four billion items.
TEST(ExternalInterfacePlayer, LengthIsTakenAsUnsigned32Bits) {
    auto host = std::make_shared<RecordingHost>();
    NetPlayerOptions o;
    o.external_interface = host;
    NetPlayer p("var a = [5, 6]; a.length = 4294967297; flash.external.ExternalInterface.call(\"g\", a);",
                std::move(o));
    ASSERT_EQ(host->calls.size(), 1u);
    EXPECT_EQ(host->calls[0], "g List([Number(5.0)])");
}

// The movie traces the type, the text and, for arrays, the length or, for other objects, the
// member k. The list [1, "a"] thus reads "object:1,a:2". Up to SWF 8 an empty or blank string
// answer turns into the text "null", still of type string, unlike a real null answer, which reads
// "null:null". In SWF 9 the string arrives unchanged.
TEST(ExternalInterfacePlayer, AnswersBecomeAvm1ValuesBySwfVersion) {
    struct Case {
        uint8_t swf;
        EValue answer;
        const char* traced;
    };
    const Case cases[] = {
        {8, EValue::from_string(""), "string:null"},
        {9, EValue::from_string(""), "string:"},
        {8, EValue::from_string("  "), "string:null"},
        {9, EValue::from_string("  "), "string:  "},
        {8, EValue::from_string("a b"), "string:a b"},
        {8, EValue::from_list({EValue::from_number(1), EValue::from_string("a")}), "object:1,a:2"},
        {8, EValue::from_object({{"k", EValue::from_bool(true)}}), "object:[object Object]:true"},
        {8, EValue::null(), "null:null"},
        {8, EValue::undefined(), "undefined:undefined"},
        {8, EValue::from_number(2.5), "number:2.5"},
    };
    // Each case gets its own host and player, so no answer or trace carries over to the next.
    for (const Case& c : cases) {
        auto host = std::make_shared<RecordingHost>();
        host->answer = c.answer;
        NetPlayerOptions o;
        o.swf = c.swf;
        o.external_interface = host;
        NetPlayer p(
            "var r = flash.external.ExternalInterface.call(\"f\"); var t = typeof r + \":\" + r;"
            "if (r instanceof Array) t = t + \":\" + r.length; else if (typeof r == \"object\" && r != null) "
            "t = t + \":\" + r.k; trace(t);",
            std::move(o));
        EXPECT_EQ(p.traces(), c.traced) << "swf " << int(c.swf) << " " << external::debug_string(c.answer);
    }
}

// Adding "cb" twice leaves the second function in place, while "CB" differs in case and is an
// entry of its own. The two names therefore make two callbacks after three successful additions,
// and the string argument is refused without adding one.
TEST(ExternalInterfacePlayer, CallbacksAreReplacedByExactName) {
    auto host = std::make_shared<RecordingHost>();
    NetPlayerOptions o;
    o.external_interface = host;
    NetPlayer p(
        "var E = flash.external.ExternalInterface; var t = {name: \"T\"};"
        "trace(E.addCallback(\"cb\", t, function (x) { trace(\"first \" + x); }));"
        "trace(E.addCallback(\"cb\", t, function (x) { trace(this.name + \" second \" + x); }));"
        "trace(E.addCallback(\"CB\", null, function () { trace(\"upper\"); }));"
        "trace(E.addCallback(\"s\", null, \"not a function\"));",
        std::move(o));
    EXPECT_EQ(p.traces(), "true|true|true|false");
    // Drops the four results of addCallback, so the last check sees only what the callbacks print.
    p.clear_traces();
    auto guard = p.player()->lock();
    ExternalInterface& ei = guard->external_interface();
    ASSERT_EQ(ei.callbacks().size(), 2u);
    // Running a callback needs an activation, and that needs the player's update context, so both
    // calls happen inside update while the guard holds the lock.
    guard->update([&](UpdateContext& context) {
        ActivationId id;
        id.name = "[Test callback]";
        Activation a = Activation::from_stub(context, std::move(id));
        const avm1::Value args[] = {avm1::Value(3.0)};
        // The object given to addCallback becomes "this" in the call, which is where the "T" comes
        // from, and 3.0 prints as "3". The callback "CB" was added with null and is run with no
        // arguments.
        ASSERT_TRUE(external_interface::run_callback(a, *ei.get_callback("cb"), args));
        ASSERT_TRUE(external_interface::run_callback(a, *ei.get_callback("CB"), {}));
    });
    EXPECT_EQ(p.traces(), "T second 3|upper");
}

struct RecordingFsCommands final : FsCommandProvider {
    explicit RecordingFsCommands(std::shared_ptr<std::vector<std::string>> out) : out_(std::move(out)) {}
    // Every command is recorded before the answer is chosen, so a command reported as unhandled
    // still shows up in the list.
    bool on_fs_command(std::string_view command, std::string_view args) override {
        out_->push_back(std::string(command) + "(" + std::string(args) + ")");
        return command == "known";
    }
    // Shared with the test, because the provider itself is handed over to the player by
    // unique_ptr.
    std::shared_ptr<std::vector<std::string>> out_;
};

// The prefix is matched without regard to case, and the rest of the URL is the command while the
// target is its argument. The provider answers false for "other", yet the movie goes on to trace
// "ok".
TEST(FsCommand, ReachesTheHostsProvider) {
    auto seen = std::make_shared<std::vector<std::string>>();
    NetPlayerOptions o;
    o.fs_commands = std::make_unique<RecordingFsCommands>(seen);
    // The source is assembly text rather than JavaScript, which lets the test write the geturl
    // action directly.
    o.assembly = true;
    NetPlayer p("geturl \"FSCommand:known\" \"a b\"\ngeturl \"fscommand:other\" \"\"\npush \"ok\"\ntrace\n",
                std::move(o));
    EXPECT_EQ(p.traces(), "ok");
    EXPECT_EQ(*seen, (std::vector<std::string>{"known(a b)", "other()"}));
}

// Even well-known commands such as "quit" are answered with false, and in the player the same
// command must not end the movie, so the trace after it still appears.
TEST(FsCommand, TheNullProviderHandlesNothing) {
    NullFsCommandProvider null;
    for (const char* c : {"quit", "fullscreen", "", "exec"}) EXPECT_FALSE(null.on_fs_command(c, "true")) << c;
    // A player built without a provider gets the null one and carries on.
    NetPlayerOptions o;
    o.assembly = true;
    NetPlayer p("geturl \"FSCommand:quit\" \"\"\npush \"still here\"\ntrace\n", std::move(o));
    EXPECT_EQ(p.traces(), "still here");
}

}  // namespace
}  // namespace vindle::avm1::testing
