// The AVM1 NetConnection class and the player's NetConnections: local
// connections, remoting calls batched once per tick into one POST, replies routed
// to responders by call number, headers, failures and both close sequences. The
// server is a handler in the test that reads the posted packets and answers with
// packets built by the remoting packet writer.
#include "core/net_connection/net_connection.hpp"
#include "core/avm1/tests/net_player_util.hpp"
#include "lso/packet.hpp"

namespace vindle::avm1::testing {
namespace {

using lso::packet::Message;
using lso::packet::Packet;

lso::ValueRef str(std::string s) {
    return std::make_shared<lso::Value>(lso::Value::make_string(std::move(s)));
}
lso::ValueRef num(double d) { return std::make_shared<lso::Value>(lso::Value::make_number(d)); }

// Packs the (target, value) pairs into one packet in the order given, and that order is what the
// routing test later observes in the traces. The number goes into the packet's version field as it
// stands, so a test can ask for 3 in place of the default 0.
std::vector<uint8_t> reply(std::vector<std::pair<std::string, lso::ValueRef>> messages,
                           uint16_t version = 0) {
    Packet p;
    p.version = static_cast<lso::AMFVersion>(version);
    for (auto& [target, value] : messages) p.messages.push_back(Message{target, "null", value});
    return *lso::packet::write::write_to_bytes(p);
}

// The server: records every posted packet and answers with `answer`.
struct Server {
    std::vector<Packet> posts;
    std::vector<std::string> urls;
    std::vector<std::string> content_types;
    std::function<HttpAnswer(const Packet&)> answer = [](const Packet&) {
        return HttpAnswer(std::vector<uint8_t>{});
    };

    HttpHandler handler() {
        // The handler captures this server by pointer, so a Server has to outlive the player that
        // uses it. The tests declare the server before the NetPlayer, which makes the player go
        // first on destruction.
        return [this](const Request& r) -> HttpAnswer {
            urls.push_back(r.url);
            // The second half of the body pair is the content type. A request without a body adds
            // a URL but no content type, so the two lists share indexes only while requests carry
            // bodies.
            if (r.body) content_types.push_back(r.body->second);
            auto parsed = lso::packet::read::parse(r.body ? r.body->first.bytes() : std::vector<uint8_t>{});
            EXPECT_TRUE(parsed.has_value());
            // EXPECT_TRUE records the failure but does not stop the function, so an unparsed
            // request must leave here before it is dereferenced. Its URL is already recorded by
            // then, while posts stays as it was.
            if (!parsed) return std::unexpected(loader::Error::fetch_error("bad request"));
            posts.push_back(*parsed);
            // The packet is recorded before the answer is chosen, so posts also counts requests
            // that the test answers with a failure.
            return answer(*parsed);
        };
    }
};

NetPlayerOptions with(Server& s) {
    NetPlayerOptions o;
    o.http = s.handler();
    return o;
}

// Script prefix that declares nc and traces its status events. A status without an info object
// shows as "status ()", which lets the tests tell it apart from one with a code and level.
const char* const STATUS =
    "var nc = new NetConnection(); nc.onStatus = function (i) { if (i == undefined) trace(\"status ()\"); "
    "else "
    "trace(\"status \" + i.code + \" \" + i.level); };";

// Script source for a responder object held in a variable of the given name. For "a", an onResult
// with 3 traces "a result 3" and an onStatus with 7 traces "a status 7", so a trace shows both who
// was called and how.
std::string responder(const std::string& name) {
    return "var " + name + " = {onResult: function (v) { trace(\"" + name +
           " result \" + v); }, onStatus: function (v) { trace(\"" + name + " status \" + v); }};";
}

// "status ... Success" comes before "after", so connect(null) reports from inside the call and not
// on a later tick. The call on the local connection leaves no trace, and close() sets uri back to
// undefined.
TEST(NetConnectionPlayer, LocalConnectionsReportAtOnce) {
    NetPlayer p(
        std::string(STATUS) +
        "nc.connect(null); trace(\"after\"); trace(nc.isConnected); trace(nc.uri); trace(nc.protocol);"
        "nc.call(\"x\"); nc.close(); trace(nc.isConnected); trace(nc.uri);");
    EXPECT_EQ(p.traces(),
              "status NetConnection.Connect.Success status|after|true|null|rtmp|"
              "status NetConnection.Connect.Closed status|false|undefined");
}

// Connecting to an HTTP gateway raises no status and leaves isConnected false, yet uri keeps the
// text exactly as passed, capitals included. The rtmp URL leaves uri undefined. The object r has
// no onStatus handler, so a status sent to it would not show here.
TEST(NetConnectionPlayer, RemotingAndOtherUrls) {
    NetPlayer p(
        std::string(STATUS) +
        "nc.connect(\"HTTPS://Example.com/gw\"); trace(nc.isConnected); trace(nc.uri); trace(nc.protocol);"
        "var r = new NetConnection(); r.connect(\"rtmp://host/app\"); trace(r.uri); trace(\"end\");");
    EXPECT_EQ(p.traces(), "false|HTTPS://Example.com/gw|undefined|undefined|end");
}

TEST(NetConnectionPlayer, CloseSequences) {
    // An explicit close of a remoting connection adds an empty status; a replacing
    // connect gives Closed only, before the new connection's Success.
    NetPlayer p(std::string(STATUS) +
                "nc.connect(\"http://h/gw\"); nc.close(); trace(\"-\");"
                "nc.connect(\"http://h/gw\"); nc.connect(null); trace(nc.isConnected);");
    EXPECT_EQ(
        p.traces(),
        "status NetConnection.Connect.Closed status|status ()|-|status NetConnection.Connect.Closed status|"
        "status NetConnection.Connect.Success status|true");
}

// Three calls made while the movie starts wait in a queue until the tick, then leave as three
// messages of one packet, numbered from 1 in call order.
TEST(NetConnectionPlayer, CallsOfOneTickLeaveAsOnePost) {
    Server server;
    NetPlayer p(std::string(STATUS) + responder("a") + responder("b") + responder("c") +
                    "nc.connect(\"http://127.0.0.1/gw\"); nc.call(\"svc.one\", a, 1, \"two\"); "
                    "nc.call(\"svc.two\", b);"
                    "nc.call(\"svc.three\"); _global.again = function () { nc.call(\"svc.four\", a); };",
                with(server));
    p.tick();
    // ASSERT and not EXPECT, because the lines below index into the lists and would read past the
    // end if no post had arrived.
    ASSERT_EQ(server.posts.size(), 1u);
    EXPECT_EQ(server.urls[0], "http://127.0.0.1/gw");
    EXPECT_EQ(server.content_types[0], "application/x-amf");
    const Packet& post = server.posts[0];
    EXPECT_EQ(post.version, lso::AMFVersion::AMF0);
    ASSERT_EQ(post.messages.size(), 3u);
    EXPECT_EQ(post.messages[0].target_uri, "svc.one");
    EXPECT_EQ(post.messages[0].response_uri, "/1");
    EXPECT_EQ(post.messages[1].response_uri, "/2");
    // The third call passed no responder and still takes a number, so numbering follows calls and
    // not responders.
    EXPECT_EQ(post.messages[2].response_uri, "/3");
    // The arguments after the responder travel as one strict array. Both sides are compared as
    // debug text, since contents is a pointer and comparing pointers would test identity.
    EXPECT_EQ(lso::debug_string(*post.messages[0].contents),
              lso::debug_string(lso::Value::make_strict_array(lso::ObjectId{}, {num(1), str("two")})));
    // A call without arguments sends an empty array, not a null value.
    EXPECT_EQ(post.messages[2].contents->kind, lso::Kind::StrictArray);
    EXPECT_TRUE(post.messages[2].contents->values.empty());
    // Nothing queued: no post. The next call is "/1" again, in its own post.
    p.tick();
    EXPECT_EQ(server.posts.size(), 1u);
    // Runs the closure the movie left in _global, outside the movie's own script. It queues
    // svc.four, and the tick after it sends the post.
    p.call("again");
    p.tick();
    ASSERT_EQ(server.posts.size(), 2u);
    ASSERT_EQ(server.posts[1].messages.size(), 1u);
    EXPECT_EQ(server.posts[1].messages[0].target_uri, "svc.four");
    EXPECT_EQ(server.posts[1].messages[0].response_uri, "/1");
}

// Call one has responder a, call two has b and call three has none. The server's packet mixes
// targets that match a call with targets that must be skipped without disturbing the messages
// after them.
TEST(NetConnectionPlayer, RepliesReachTheirRespondersByCallNumber) {
    Server server;
    server.answer = [](const Packet&) {
        // "/0" and "/9" are well formed but match no call, and "/3" matches a call without a
        // responder. "/-1", the lower-case "onresult", the extra "foo" part and the missing slash
        // do not parse. "/+2" reads as 2 and reaches b.
        return HttpAnswer(reply({
            {"/2/onResult", str("second")},
            {"/1/onStatus", num(7)},
            {"/0/onResult", str("zero")},
            {"/-1/onResult", str("minus")},
            {"/9/onResult", str("nine")},
            {"/2/onresult", str("case")},
            {"/+2/onResult", str("plus")},
            {"/1/onResult", str("first")},
            {"/3/onResult", str("no responder")},
            {"/1/foo/onResult", str("junk")},
            {"2/onResult", str("no slash")},
        }));
    };
    NetPlayer p(
        std::string(STATUS) + responder("a") + responder("b") +
            "nc.connect(\"http://h/gw\"); nc.call(\"one\", a); nc.call(\"two\", b); nc.call(\"three\");",
        with(server));
    p.clear_traces();
    p.tick();
    // Traces follow the order of messages in the packet, not the order of calls. Both a and b are
    // called twice, so a first reply does not use up a responder.
    EXPECT_EQ(p.traces(), "b result second|a status 7|b result plus|a result first");
}

TEST(NetConnectionPlayer, ReplyPacketsOfVersion3AreRead) {
    Server server;
    server.answer = [](const Packet&) { return HttpAnswer(reply({{"/1/onResult", num(3)}}, 3)); };
    NetPlayer p(
        responder("a") + "var nc = new NetConnection(); nc.connect(\"http://h/gw\"); nc.call(\"x\", a);",
        with(server));
    p.tick();
    EXPECT_EQ(p.traces(), "a result 3");
}

TEST(NetConnectionPlayer, UnreadableRepliesAreIgnoredQuietly) {
    // Versions are the first two bytes, high byte first: the HTML body starts with 0x3C 0x68,
    // which reads as 15464. The last body has version 0, zero headers and a message count of 5,
    // then ends.
    const std::vector<std::vector<uint8_t>> bodies = {
        {},
        std::vector<uint8_t>{'<', 'h', 't', 'm', 'l', '>', 'E', 'r', 'r', 'o', 'r', '<', '/', 'h', 't', 'm',
                             'l', '>'},
        {0, 1, 0, 0, 0, 0},  // version 1
        {0, 0, 0, 0, 0, 5},  // five messages announced, none there
    };
    for (const auto& body : bodies) {
        Server server;
        server.answer = [&](const Packet&) { return HttpAnswer(body); };
        NetPlayer p(std::string(STATUS) + responder("a") + "nc.connect(\"http://h/gw\"); nc.call(\"x\", a);",
                    with(server));
        p.tick();
        // Neither nc.onStatus nor the responder may run. The size names the failing body: 0 is the
        // empty one, 18 the HTML, and 6 either of the last two.
        EXPECT_EQ(p.traces(), "") << body.size();
    }
}

TEST(NetConnectionPlayer, AFailedPostIsAnEmptyStatusOnTheConnection) {
    // In the closed case "status ()" comes from the explicit close, which traces the same pair in
    // CloseSequences. A report of the failed post would show as a second "status ()" after it.
    for (bool closed_meanwhile : {false, true}) {
        Server server;
        server.answer = [](const Packet&) {
            return HttpAnswer(
                std::unexpected(loader::Error(loader::Error::HttpNotOk{"http://h/gw", 404, false, 0})));
        };
        NetPlayer p(std::string(STATUS) + responder("a") + responder("b") +
                        "nc.connect(\"http://h/gw\"); nc.call(\"x\", a); nc.call(\"y\", b);"
                        "_global.shut = function () { nc.close(); };",
                    with(server));
        p.clear_traces();
        // The request leaves with the tick; the answer is read when the host runs it.
        p.player()->lock()->tick(0.0);
        // The close happens between sending and reading: the tick has started the request, and
        // call() runs the script before it lets the executor go on to the answer.
        if (closed_meanwhile) p.call("shut");
        p.tick();
        ASSERT_EQ(server.posts.size(), 1u);
        // One report for the whole batch, none once the connection is gone; the
        // responders hear nothing.
        EXPECT_EQ(p.traces(),
                  closed_meanwhile ? "status NetConnection.Connect.Closed status|status ()" : "status ()");
    }
}

// A successful reply is still delivered after close(), unlike a failure, which is dropped once the
// connection is gone.
TEST(NetConnectionPlayer, RepliesStillReachRespondersAfterTheConnectionCloses) {
    Server server;
    server.answer = [&](const Packet&) { return HttpAnswer(reply({{"/1/onResult", str("late")}})); };
    NetPlayer p(
        std::string(STATUS) + responder("a") +
            "nc.connect(\"http://h/gw\"); nc.call(\"x\", a); _global.shut = function () { nc.close(); };",
        with(server));
    p.clear_traces();
    // Ticks the player directly, because NetPlayer::tick() would also run the executor and deliver
    // the reply before "shut" could close the connection.
    p.player()->lock()->tick(0.0);
    p.call("shut");
    EXPECT_EQ(p.traces(), "status NetConnection.Connect.Closed status|status ()|a result late");
}

// The "early" header, added before connect(), is missing from the posts. Adding "credentials"
// removes "Credentials" and appends the new entry, which is why "Other" comes first and the
// must-understand flag is the newer false. The local connection l has its own header and call, and
// neither reaches the server.
TEST(NetConnectionPlayer, HeadersAreReplacedIgnoringCaseAndSentWithEveryBatch) {
    Server server;
    NetPlayer p(
        "var nc = new NetConnection(); nc.addHeader(\"early\", false, 1); nc.connect(\"http://h/gw\");"
        "nc.addHeader(\"Credentials\", true, {userid: \"u\"}); nc.addHeader(\"Other\", false, 2);"
        "nc.addHeader(\"credentials\", false, \"x\"); nc.call(\"a\"); "
        "_global.again = function () { nc.call(\"b\"); };"
        "var l = new NetConnection(); l.connect(null); l.addHeader(\"h\", true, 1); l.call(\"c\");",
        with(server));
    p.tick();
    p.call("again");
    p.tick();
    // One post for each of the two ticks that had a call queued. Both are checked in the loop,
    // which shows that sending a batch does not use up the headers.
    ASSERT_EQ(server.posts.size(), 2u);
    for (const Packet& post : server.posts) {
        ASSERT_EQ(post.headers.size(), 2u);
        EXPECT_EQ(post.headers[0].name, "Other");
        EXPECT_EQ(post.headers[1].name, "credentials");
        EXPECT_FALSE(post.headers[1].must_understand);
        EXPECT_EQ(lso::debug_string(*post.headers[1].value), lso::debug_string(*str("x")));
    }
}

// nc was not connected, so its call leaves nothing for the tick to send. The method borrowed by
// the plain object n returns undefined, and the script carries on.
TEST(NetConnectionPlayer, CallsWithoutAConnectionConvertAndSendNothing) {
    Server server;
    NetPlayer p(
        "var nc = new NetConnection(); var o = {}; o.valueOf = function () { trace(\"read\"); return 1; };"
        "nc.call(\"x\", null, 1, 2); trace(\"done\"); var n = {}; n.c = NetConnection.prototype.call;"
        "trace(n.c(\"x\"));",
        with(server));
    p.tick();
    EXPECT_EQ(p.traces(), "done|undefined");
    EXPECT_TRUE(server.posts.empty());
}

// Doubling starts at one character and passes 65536, which is still below 70000, so c ends at
// 131072 characters. A packet stores the target's length in 16 bits, at most 65535, so the batch
// cannot be written. The script has traced "called" by then, and responder a hears nothing.
TEST(NetConnectionPlayer, ABatchThePacketCannotHoldIsDroppedNotFatal) {
    Server server;
    NetPlayer p(
        responder("a") +
            "var nc = new NetConnection(); nc.connect(\"http://h/gw\");"
            "var c = \"x\"; while (c.length < 70000) { c = c + c; } nc.call(c, a); trace(\"called\");",
        with(server));
    p.tick();
    EXPECT_EQ(p.traces(), "called");
    EXPECT_TRUE(server.posts.empty());
}

// Covers the syntax of reply targets alone. Zero parses here although calls are numbered from 1,
// and matching a number to a waiting call is a separate step.
TEST(NetConnectionRouting, ReplyTargets) {
    struct Case {
        const char* target;
        std::optional<std::pair<uint64_t, ResponderCallback>> parsed;
    };
    // The number is an unsigned 64-bit value: 18446744073709551615 is the largest accepted, and
    // one more is refused instead of wrapping to 0. A leading plus is allowed, but a minus, a
    // space or missing digits are not. The callback name must match exactly, with nothing after
    // it.
    const Case cases[] = {
        {"/1/onResult", std::pair{1ull, ResponderCallback::Result}},
        {"/12/onStatus", std::pair{12ull, ResponderCallback::Status}},
        {"/+3/onStatus", std::pair{3ull, ResponderCallback::Status}},
        {"/0/onResult", std::pair{0ull, ResponderCallback::Result}},
        {"/18446744073709551615/onResult", std::pair{18446744073709551615ull, ResponderCallback::Result}},
        {"/18446744073709551616/onResult", std::nullopt},
        {"/-1/onResult", std::nullopt},
        {"/1/onresult", std::nullopt},
        {"/onResult", std::nullopt},
        {"//onResult", std::nullopt},
        {"/+/onResult", std::nullopt},
        {"/ 1/onResult", std::nullopt},
        {"1/onResult", std::nullopt},
        {"/1/onStatusX", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_reply_target(c.target), c.parsed) << c.target;
}

}  // namespace
}  // namespace vindle::avm1::testing
