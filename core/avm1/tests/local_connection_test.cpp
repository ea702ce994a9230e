// LocalConnection: names qualified by the movie's domain, listeners and senders
// in one player, and two players of one process on one bus.
#include "core/local_connection/local_connection.hpp"
#include "core/avm1/tests/net_player_util.hpp"

namespace vindle::avm1::testing {
namespace {

// Both helpers convert one unit at a time with no decoding, so they suit only ASCII names such as
// the ones in these tests.
std::string narrow(const ConnectionName& s) { return std::string(s.begin(), s.end()); }
ConnectionName wide(std::string_view s) { return ConnectionName(s.begin(), s.end()); }

TEST(LocalConnectionNames, DomainsOfMovieUrls) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://www.example.com/a.swf", "www.example.com"},
        {"https://Games.Example.COM:8443/x/y.swf", "games.example.com"},
        {"file:///tmp/movie.swf", "localhost"},
        {"http://192.168.1.4/a.swf", "localhost"},
        {"http://[::1]/a.swf", "localhost"},
        {"not a url", "unknown"},
        {"", "unknown"},
    };
    for (const auto& [url, domain] : cases) EXPECT_EQ(LocalConnections::get_domain(url), domain) << url;
}

TEST(LocalConnectionNames, ListenAndSendQualification) {
    struct Case {
        const char* domain;
        const char* name;
        const char* listen;
        const char* send;
    };
    const Case cases[] = {
        {"www.example.com", "Chat", "com:chat", "com:chat"},
        {"other.com", "chat", "com:chat", "com:chat"},
        {"localhost", "Chat", "localhost:chat", "localhost:chat"},
        {"unknown", "x", "unknown:x", "unknown:x"},
        {"a.org", "_Global", "_global", "_global"},
        // Senders keep a name that already holds a domain, lower-cased.
        {"a.org", "com:Chat", "org:com:chat", "com:chat"},
        // The tail is lower-cased with the name when listening, not when sending.
        {"HOST", "Chat", "host:chat", "HOST:chat"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(narrow(LocalConnections::listen_name(c.domain, wide(c.name))), c.listen)
            << c.domain << " " << c.name;
        EXPECT_EQ(narrow(LocalConnections::send_name(c.domain, wide(c.name))), c.send)
            << c.domain << " " << c.name;
    }
}

// The handler reads b.k, so a correct trace also shows that an object argument arrived with its
// members.
const char* const LISTENER =
    "var lc = new LocalConnection(); lc.hello = function (a, b) { trace(\"hello \" + a + \" \" + b.k); };"
    "lc.onStatus = function (i) { trace(\"listener status \" + i.level); };";
const char* const SENDER =
    "var tx = new LocalConnection(); tx.onStatus = function (i) { trace(\"sender status \" + i.level); };";

// A colon, an empty string, a non-string and a missing argument are refused as names. "Other"
// fails because a is already connected, and b gets "chat" only after a.close(), since names ignore
// case. Called on a plain object, connect gives undefined. For send, "close" is refused as a
// method name but "Close" is accepted, so that check is case-sensitive.
TEST(LocalConnectionPlayer, ConnectChecksItsName) {
    NetPlayer p(
        "var a = new LocalConnection(); var b = new LocalConnection();"
        "trace(a.connect(\"my:conn\")); trace(a.connect(\"\")); trace(a.connect(12)); trace(a.connect());"
        "trace(a.connect(\"Chat\")); trace(a.connect(\"Other\")); trace(b.connect(\"chat\"));"
        "a.close(); trace(b.connect(\"chat\")); trace(a.domain());"
        "var o = {}; o.c = LocalConnection.prototype.connect; trace(o.c(\"x\"));"
        "trace(a.send(\"chat\", \"close\")); trace(a.send(\"chat\", \"Close\")); trace(a.send(\"chat\"));"
        "trace(a.send(\"\", \"m\")); trace(a.send(\"chat\", 5));");
    EXPECT_EQ(
        p.traces(),
        "false|false|false|false|true|false|false|true|localhost|undefined|false|true|false|false|false");
    // The surviving listener is b, stored under the qualified, lower-cased name.
    ASSERT_NE(p.player()->lock()->local_connections().find_listener(wide("localhost:chat")), nullptr);
}

TEST(LocalConnectionPlayer, DeliveryWaitsForTheNextFrameAndReportsFirst) {
    NetPlayer p(std::string(LISTENER) + SENDER +
                "trace(lc.connect(\"Chat\")); trace(tx.send(\"CHAT\", \"hello\", 1, {k: \"v\"}));"
                "trace(tx.send(\"nobody\", \"hello\")); trace(\"sent\");");
    // Even the send to "nobody" returns true: the result says the message was queued, not that a
    // listener exists.
    EXPECT_EQ(p.traces(), "true|true|true|sent");
    p.clear_traces();
    p.frame();
    // One frame handles both messages in the order sent, and the sender's status comes before the
    // listener's method runs.
    EXPECT_EQ(p.traces(), "sender status status|hello 1 v|sender status error");
    p.clear_traces();
    p.frame();
    EXPECT_EQ(p.traces(), "");
}

// The names differ only in case and start with an underscore, so they match without a domain. The
// first message is sent while lc is connected and still ends in an error, because the listener is
// looked up at delivery.
TEST(LocalConnectionPlayer, GlobalNamesAndListenersGoneBeforeDelivery) {
    NetPlayer p(std::string(LISTENER) + SENDER +
                "lc.connect(\"_Shared\"); tx.send(\"_SHARED\", \"hello\", 2, {k: 3}); lc.close();"
                "tx.send(\"_shared\", \"hello\");");
    p.clear_traces();
    p.frame();
    // Both were reachable when sent; the listener has gone by delivery.
    EXPECT_EQ(p.traces(), "sender status error|sender status error");
}

// The same object is passed twice. A table shared between the arguments would make a and b one
// object and print "5|true"; separate tables give two copies, so writing a.x leaves b.x at 1.
TEST(LocalConnectionPlayer, ArgumentsDecodeWithTheirOwnReferenceTables) {
    NetPlayer p(
        "var lc = new LocalConnection(); lc.m = function (a, b) { a.x = 5; trace(b.x); trace(a == b); };"
        "lc.connect(\"c\"); var o = {x: 1}; var tx = new LocalConnection(); tx.send(\"c\", \"m\", o, o);");
    p.frame();
    EXPECT_EQ(p.traces(), "1|false");
}

TEST(LocalConnectionBus, PlayersReachEachOtherThroughTheBus) {
    auto bus = std::make_shared<BusState>();
    NetPlayerOptions ra;
    ra.bus = bus;
    // The receiver has to be built first, so that its script holds the name before the sender's
    // script tries to take it.
    NetPlayer receiver(std::string(LISTENER) + "trace(lc.connect(\"Chat\"));", std::move(ra));
    EXPECT_EQ(receiver.traces(), "true");
    NetPlayerOptions sa;
    sa.bus = bus;
    NetPlayer sender(std::string(SENDER) +
                         "var mine = new LocalConnection(); trace(mine.connect(\"chat\"));"
                         "tx.send(\"chat\", \"hello\", \"x\", {k: \"y\"});",
                     std::move(sa));
    // The name is taken on the bus.
    EXPECT_EQ(sender.traces(), "false");
    sender.clear_traces();
    receiver.clear_traces();
    // The sender's frame passes the message to the bus and reports success at once. The receiver
    // runs the method only in its own frame.
    sender.frame();
    EXPECT_EQ(sender.traces(), "sender status status");
    EXPECT_EQ(receiver.traces(), "");
    receiver.frame();
    EXPECT_EQ(receiver.traces(), "hello x y");
    EXPECT_EQ(bus->next_id, 2u);
    // The one entry is the receiver's; the refused connect added none.
    EXPECT_EQ(bus->names.size(), 1u);
}

TEST(LocalConnectionBus, ClosedReceiversDropMessagesSilentlyAndLeavingPlayersFreeTheirNames) {
    auto bus = std::make_shared<BusState>();
    NetPlayerOptions ra;
    ra.bus = bus;
    // Held by pointer so that the test can destroy this player while the bus and the sender live
    // on.
    auto receiver =
        std::make_unique<NetPlayer>(std::string(LISTENER) + "lc.connect(\"Chat\");", std::move(ra));
    NetPlayerOptions sa;
    sa.bus = bus;
    NetPlayer sender(std::string(SENDER) + "tx.send(\"chat\", \"hello\", 1, 2);", std::move(sa));
    sender.frame();
    EXPECT_EQ(sender.traces(), "sender status status");
    // The name is closed after the sender has been told of success but before the receiver's
    // frame, so the message is already on its way.
    receiver->player()->lock()->update(
        [&](UpdateContext& context) { context.local_connections->close(wide("localhost:chat")); });
    receiver->clear_traces();
    receiver->frame();
    EXPECT_EQ(receiver->traces(), "");
    // Closing a name that is already closed is harmless.
    receiver->player()->lock()->update(
        [&](UpdateContext& context) { context.local_connections->close(wide("localhost:chat")); });
    EXPECT_TRUE(bus->names.empty());
    // A player that goes takes its names and inbox with it.
    auto again = std::make_unique<NetPlayer>(std::string(LISTENER) + "lc.connect(\"Again\");",
                                             NetPlayerOptions{8, false, nullptr, nullptr, bus, {}, nullptr});
    EXPECT_EQ(bus->names.size(), 1u);
    // Nothing closed "Again", so its entry can go only through the player's destruction.
    again.reset();
    receiver.reset();
    EXPECT_TRUE(bus->names.empty());
    // The inbox left belongs to the sender, which is still alive.
    EXPECT_EQ(bus->inboxes.size(), 1u);
}

}  // namespace
}  // namespace vindle::avm1::testing
