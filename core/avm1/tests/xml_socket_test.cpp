// The AVM1 XMLSocket class in a real player: what it asks the navigator, the
// bytes it writes, zero-byte framing of what arrives, and the events of the
// socket registry (onConnect, onData, onClose) on the player's tick.
#include "core/avm1/globals/globals.hpp"
#include "core/avm1/tests/classes_test_util.hpp"
#include "core/avm1/tests/net_player_util.hpp"

namespace vindle::avm1::testing {
namespace {

// Runs small scripts that open XMLSockets and plays the remote peer from C++. Each connect leaves
// an OpenedSocket in the player's list, which holds the requested host, port and timeout, shows
// the bytes written, and lets the test report a connection, data or a close. Such reports reach
// the script's handlers on the next tick, so the tests queue events, tick, and then compare the
// traces. Traces pile up, joined by "|", until they are cleared. Programs that need no peer run
// from a table at the end.
const char* const HANDLERS =
    "var s = new XMLSocket();"
    "s.onConnect = function (ok) { trace(\"connect \" + ok); };"
    "s.onData = function (m) { trace(\"data [\" + m + \"]\"); };"
    "s.onClose = function () { trace(\"close\"); };";

// The port is taken modulo 65536, so 65537 becomes 1 and -1 becomes 65535. A numeric string is
// converted, and a missing port is 0.
TEST(XmlSocketPlayer, ConnectAsksTheNavigatorWithWrappedPortAndCutHost) {
    struct Case {
        // Script text pasted between the parentheses of connect, which is why string arguments
        // carry their own quotes.
        const char* args;
        const char* host;
        uint16_t port;
    };
    const Case cases[] = {
        {"\"example.com\", 9000", "example.com", 9000},
        {"\"h\", 65537", "h", 1},
        {"\"h\", -1", "h", 65535},
        {"\"h\", \"80\"", "h", 80},
        {"\"h\"", "h", 0},
        // A movie loaded from a file connects to localhost without a host.
        {"null, 8080", "localhost", 8080},
        {"undefined, 8080", "localhost", 8080},
    };
    for (const Case& c : cases) {
        NetPlayer p(std::string(HANDLERS) + "trace(s.connect(" + c.args + "));");
        // connect returns true although no connection has been reported yet: it tells that the
        // attempt began, and onConnect brings the outcome.
        EXPECT_EQ(p.traces(), "true") << c.args;
        ASSERT_EQ(p.sockets().size(), 1u) << c.args;
        EXPECT_EQ(p.sockets()[0].host, c.host) << c.args;
        EXPECT_EQ(p.sockets()[0].port, c.port) << c.args;
        EXPECT_EQ(p.sockets()[0].timeout, std::chrono::milliseconds(20000));
    }
}

// The fraction is dropped, so 1500.7 is stored as 1500, and that value goes out with the connect
// that follows. Calling connect on a plain object returns undefined and opens nothing, which is
// why a single socket is expected.
TEST(XmlSocketPlayer, TimeoutWrapsToUnsigned32Bits) {
    NetPlayer p(
        "var s = new XMLSocket(); trace(s.timeout); s.timeout = -1; trace(s.timeout);"
        "s.timeout = 1500.7; trace(s.timeout); s.connect(\"h\", 1);"
        "var o = {}; o.t = XMLSocket.prototype.connect; trace(o.t(\"h\", 2));");
    EXPECT_EQ(p.traces(), "20000|4294967295|1500|undefined");
    ASSERT_EQ(p.sockets().size(), 1u);
    EXPECT_EQ(p.sockets()[0].timeout, std::chrono::milliseconds(1500));
}

// Message borders come from zero bytes, not from how the data arrives. "a\0b" completes "a" and
// keeps "b", and the later "c\0" completes "bc".
TEST(XmlSocketPlayer, FramesMessagesOnZeroBytes) {
    NetPlayer p(std::string(HANDLERS) + "s.connect(\"h\", 1);");
    ASSERT_EQ(p.sockets().size(), 1u);
    const OpenedSocket& sock = p.sockets()[0];
    sock.connected();
    p.tick();
    EXPECT_EQ(p.traces(), "connect true");
    p.clear_traces();
    // The explicit length is needed because a std::string built from the bare literal would end at
    // its first zero byte.
    sock.data(std::string("a\0b", 3));
    p.tick();
    EXPECT_EQ(p.traces(), "data [a]");
    sock.data(std::string("c\0", 2));
    p.tick();
    EXPECT_EQ(p.traces(), "data [a]|data [bc]");
    p.clear_traces();
    // Two zero bytes in a row give an empty message; UTF-8 is decoded.
    sock.data(std::string("x\0\0\xC3\xA9\0", 6));
    p.tick();
    EXPECT_EQ(p.traces(), "data [x]|data []|data [é]");
}

// send() without an argument writes the word "undefined". The 18 bytes are 2 for x, 10 for
// undefined, 3 for é, which takes two bytes in UTF-8, and 3 for 12, each count including its zero
// byte.
TEST(XmlSocketPlayer, SendWritesUtf8AndOneZeroByte) {
    NetPlayer p(
        "var s = new XMLSocket(); s.send(\"early\"); s.connect(\"h\", 1); s.send(\"x\"); s.send();"
        "s.send(\"é\"); s.send(12);");
    ASSERT_EQ(p.sockets().size(), 1u);
    // Nothing before connect; the rest waits in the channel before the connection is made.
    EXPECT_EQ(p.sockets()[0].written(), std::string("x\0undefined\0\xC3\xA9\0"
                                                    "12\0",
                                                    18));
}

TEST(XmlSocketPlayer, ConnectionFailureIsOnConnectFalse) {
    NetPlayer p(std::string(HANDLERS) + "s.connect(\"h\", 1);");
    const OpenedSocket& sock = p.sockets()[0];
    // The handle names the connection this outcome belongs to. A failed attempt calls onConnect
    // with false and does not call onClose.
    sock.report({sock.handle, ConnectionState::TimedOut});
    p.tick();
    EXPECT_EQ(p.traces(), "connect false");
}

// Two players keep the cases apart: in q the script closes its own socket, in p the peer closes
// the second of two. The single "close" at the end also shows that the first socket of p gets no
// event from the other's end.
TEST(XmlSocketPlayer, ScriptCloseIsSilentAndPeerCloseCallsOnClose) {
    NetPlayer p(std::string(HANDLERS) +
                "s.connect(\"h\", 1); var t = new XMLSocket(); t.onClose = s.onClose;"
                "t.connect(\"h\", 2);");
    ASSERT_EQ(p.sockets().size(), 2u);
    p.sockets()[0].connected();
    p.sockets()[1].connected();
    p.sockets()[0].data("partial");
    p.tick();
    p.clear_traces();
    // Script close: the channel ends, no event, later sends are dropped.
    NetPlayer q(std::string(HANDLERS) +
                "s.connect(\"h\", 1); s.close(); s.send(\"late\"); trace(\"closed\");");
    EXPECT_EQ(q.traces(), "closed");
    EXPECT_EQ(q.sockets()[0].written(), "");
    EXPECT_TRUE(q.sockets()[0].channel_closed());
    // Events that arrive after the script's close are queued as usual, and the tick has to discard
    // them without a trace.
    q.sockets()[0].data(std::string("gone\0", 5));
    q.sockets()[0].close();
    q.tick();
    EXPECT_EQ(q.traces(), "closed");
    // Peer close.
    p.sockets()[1].close();
    p.tick();
    EXPECT_EQ(p.traces(), "close");
    EXPECT_TRUE(p.sockets()[1].channel_closed());
}

// An unfinished message has no visible effect in script, so the test reads the size of the buffer.
// The movie stores the socket in _global, where C++ can find it, along with a function that closes
// it.
TEST(XmlSocketPlayer, ClosingDropsTheUnfinishedMessage) {
    NetPlayer p(std::string(HANDLERS) +
                "s.connect(\"h\", 1); _global.sock = s; _global.shut = function () { s.close(); };");
    p.sockets()[0].data("unfinished");
    p.tick();
    // Looks the socket up afresh inside an update on each call, and carries the count out through
    // n.
    auto buffered = [&] {
        size_t n = 0;
        p.player()->lock()->update([&](UpdateContext& context) {
            ActivationId id;
            id.name = "[Test]";
            Activation a = Activation::from_stub(context, std::move(id));
            Object global(a.avm1().global_env(a.swf_version).global.get());
            n = xml_socket::buffered_bytes(obj::get(a, global, a.str("sock"))->object_or_null());
        });
        return n;
    };
    // The ten letters of "unfinished" wait for a zero byte. Closing frees them and does not
    // deliver them as a message.
    EXPECT_EQ(buffered(), 10u);
    p.call("shut");
    EXPECT_EQ(buffered(), 0u);
    EXPECT_EQ(p.traces(), "");
}

// Both connections belong to one script object, so events must be matched to the current
// connection. Otherwise the old socket's "old" or its close would reach the handlers of the new
// one.
TEST(XmlSocketPlayer, SecondConnectDropsTheFirstQuietly) {
    NetPlayer p(std::string(HANDLERS) + "s.connect(\"first\", 1); s.connect(\"second\", 2);");
    ASSERT_EQ(p.sockets().size(), 2u);
    EXPECT_TRUE(p.sockets()[0].channel_closed());
    EXPECT_FALSE(p.sockets()[1].channel_closed());
    // The first connection's events are ignored.
    p.sockets()[0].connected();
    p.sockets()[0].data(std::string("old\0", 4));
    p.sockets()[0].close();
    p.sockets()[1].connected();
    p.sockets()[1].data(std::string("new\0", 4));
    p.tick();
    EXPECT_EQ(p.traces(), "connect true|data [new]");
}

// With no onData of its own, the socket parses each message into an XML document and passes it to
// onXML. A status of 0 means the text parsed without error.
TEST(XmlSocketPlayer, DefaultOnDataParsesXmlForOnXml) {
    NetPlayer p(
        "var s = new XMLSocket(); s.onXML = function (d) { trace(d.firstChild.nodeName + \" \" + d.status); "
        "};"
        "s.connect(\"h\", 1);");
    p.sockets()[0].data(std::string("<a/>\0<b/>\0", 10));
    p.tick();
    EXPECT_EQ(p.traces(), "a 0|b 0");
}

// Both messages arrive in one tick, so the throw from the first handler call must not keep the
// second from running.
TEST(XmlSocketPlayer, HandlerErrorsDoNotStopTheBatch) {
    NetPlayer p(
        "var s = new XMLSocket(); s.onData = function (m) { trace(m); throw \"boom\"; }; s.connect(\"h\", "
        "1);");
    // The literal is in two pieces because \0 followed directly by 2 would be read as the single
    // octal escape \02.
    p.sockets()[0].data(
        std::string("1\0"
                    "2\0",
                    4));
    p.tick();
    EXPECT_EQ(p.traces(), "1|2");
}

// Filling the buffer exactly to the limit is allowed, and one more byte closes the socket and
// calls onClose. The tick between the two steps proves the first half.
TEST(XmlSocketPlayer, AnEndlessMessageClosesTheSocket) {
    NetPlayer p(std::string(HANDLERS) + "s.connect(\"h\", 1);");
    const OpenedSocket& sock = p.sockets()[0];
    const std::string chunk(1 << 20, 'x');
    // Relies on the limit being a multiple of the 1 MiB chunk. The division rounds down, so with
    // any remainder the extra "y" would not pass the limit.
    for (size_t i = 0; i < xml_socket::MAX_PARTIAL_MESSAGE / chunk.size(); ++i) sock.data(chunk);
    p.tick();
    EXPECT_EQ(p.traces(), "");
    sock.data("y");
    p.tick();
    EXPECT_EQ(p.traces(), "close");
    EXPECT_TRUE(sock.channel_closed());
}

class XmlSocketClassTest : public ClassesFixture, public ::testing::WithParamInterface<ProgramCase> {};

TEST_P(XmlSocketClassTest, ProgramPrints) {
    const ProgramCase& c = GetParam();
    EXPECT_EQ(joined(run_js(c.swf, c.source)), c.expected) << c.source;
}

// The names are sorted so that the result does not depend on enumeration order. onData is missing
// from the list although the second program finds it as a function, so it is hidden from for-in.
// Sending on a socket that was not connected returns undefined and raises no error.
const ProgramCase XML_SOCKET_CLASS_CASES[] = {
    {8, "var s = new XMLSocket(); var k = []; for (var n in s) k.push(n); k.sort(); trace(k.join(\",\"));",
     "close,connect,send,timeout"},
    {8, "var s = new XMLSocket(); trace(typeof s.onData); trace(s.onConnect()); trace(s.send(\"x\"));",
     "function|undefined|undefined"},
};
INSTANTIATE_TEST_SUITE_P(Cases, XmlSocketClassTest, ::testing::ValuesIn(XML_SOCKET_CLASS_CASES));

}  // namespace
}  // namespace vindle::avm1::testing
