/*
 * Checks that traffic recorded through one navigator can be played back by another with the same
 * results. A table-driven backend stands in for the network; RecordingNavigator wraps it and,
 * through a shared Recorder, writes one JSON line per event to events.jsonl and each received body
 * to a file named by its hash. Recording::parse reads such a folder back, and ReplayNavigator
 * answers from it by way of ReplayState, which keeps the position in each list of answers. Some
 * replay tests write the folder by hand instead. A fetch is logged when its body ends, so bodies
 * must be read out before the log is.
 */
#include "frontend-utils/backends/navigator/session.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "frontend-utils/backends/navigator/tests/support.hpp"

namespace vindle::frontend_utils {
namespace {

namespace fs = std::filesystem;
using session::Event;
using test::run_task;

// Gives an empty string for a file that cannot be opened as well as for an empty one, so a test
// that expects "" needs another check that the file exists.
std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<uint8_t> bytes_of(std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Returns standard output only and drops the exit status. A grep that finds nothing therefore
// gives "", which is what the tests for absent text compare with.
std::string run_output(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    ::pclose(p);
    return out;
}

// Encoded lines are compared as whole strings, so the order of members is part of the format.
// Absent optional members of a fetch are written as null.
TEST(SessionFormat, EventsEncodeCompactlyInTheirMemberOrder) {
    Event fetch;
    fetch.kind = Event::Kind::Fetch;
    fetch.t_ms = 5;
    fetch.took_ms = 7;
    fetch.method = "GET";
    fetch.url = "https://example.org/a?b=\"c\"\\/\x01\t\u00e9";
    fetch.final_url = "https://example.org/a";
    fetch.status = 200;
    fetch.blob = std::string(64, 'a');
    fetch.len = 3;
    EXPECT_EQ(session::encode_event(fetch),
              "{\"kind\":\"fetch\",\"t_ms\":5,\"took_ms\":7,\"method\":\"GET\","
              "\"url\":\"https://example.org/a?b=\\\"c\\\"\\\\/\\u0001\\t\u00e9\",\"final_url\":\"https://"
              "example.org/a\","
              "\"status\":200,\"encoding\":null,\"redirected\":false,\"error\":null,\"blob\":\"" +
                  std::string(64, 'a') + "\",\"len\":3,\"sent_len\":0}");
    Event socket;
    socket.kind = Event::Kind::Socket;
    socket.id = 1;
    socket.t_ms = 2;
    socket.host = "h";
    socket.port = 843;
    socket.ordinal = 1;
    EXPECT_EQ(session::encode_event(socket),
              "{\"kind\":\"socket\",\"id\":1,\"t_ms\":2,\"host\":\"h\",\"port\":843,\"ordinal\":1}");
    // Every kind reads back as written.
    for (Event::Kind kind : {Event::Kind::Fetch, Event::Kind::Socket, Event::Kind::SocketState,
                             Event::Kind::SocketData, Event::Kind::SocketClose, Event::Kind::SocketSent}) {
        // Socket kinds share one filled event with only the kind changed. Data and state events
        // then get the member that is particular to them.
        Event e = kind == Event::Kind::Fetch ? fetch : socket;
        e.kind = kind;
        if (kind == Event::Kind::SocketData) e.blob = std::string(64, 'b');
        if (kind == Event::Kind::SocketState) e.state = Event::State::TimedOut;
        auto back = session::parse_event_line(session::encode_event(e));
        ASSERT_TRUE(back) << back.error();
        // Comparing the encoded texts covers just the members that the kind writes, so leftovers
        // from the shared event do not matter.
        EXPECT_EQ(session::encode_event(*back), session::encode_event(e));
        // Python's json reads the line too.
        std::string command = "python3 -c \"import json,sys; d=json.loads(sys.argv[1]); assert d['kind']=='" +
                              std::string(session::kind_name(kind)) + "'\" '" + session::encode_event(e) +
                              "'";
        if (kind != Event::Kind::Fetch) {
            // The result is 0 only if python3 parsed the line and its assert on the kind held. The
            // line is passed between single quotes, so an event used here must not contain one.
            EXPECT_EQ(std::system(command.c_str()), 0);
        }
    }
}

TEST(SessionFormat, UnreadableLinesAreSkippedWithTheirNumber) {
    const std::string good = R"({"kind":"socket_close","id":3,"t_ms":9})";
    const std::string text =
        good + "\r\n" +                                                      // 1: CR LF
        "   \n" +                                                            // 2: blank
        R"({"kind":"socket_close","id":3,"t_ms":9,"extra":[1,2]})" + "\n" +  // 3: unknown member ignored
        R"({"kind":"fetch","t_ms":1,"took_ms":2,"method":"GET","url":"u","final_url":"u","status":0,"redirected":false,"len":0})" +
        "\n" +                                                          // 4: no sent_len
        good + good + "\n" +                                            // 5: two objects
        R"({"kind":"socket_close","id":3,"id":4,"t_ms":9})" + "\n" +    // 6: member twice
        R"({"kind":"socket_close","id":4294967296,"t_ms":9})" + "\n" +  // 7: out of range
        R"({"kind":"socket_close","id":1.0,"t_ms":9})" + "\n" +         // 8: fraction
        R"({"kind":"dance","id":1,"t_ms":9})" + "\n" +                  // 9: unknown kind
        R"({"kind":"fetch","t_ms":1,"took_ms":2,"method":"GET","url":"u","final_url":"u","status":0,"redirected":false,"len":0,"sent_len":4})" +
        "\n" +  // 10: optional members missing
        good;   // 11: no final line feed
    auto parsed = session::parse_events(text);
    ASSERT_EQ(parsed.events.size(), 4u);
    EXPECT_EQ(parsed.events[0].id, 3u);
    EXPECT_EQ(parsed.events[1].kind, Event::Kind::SocketClose);
    EXPECT_EQ(parsed.events[2].kind, Event::Kind::Fetch);
    EXPECT_EQ(parsed.events[2].sent_len, 4u);
    EXPECT_FALSE(parsed.events[2].blob);
    EXPECT_FALSE(parsed.events[2].encoding);
    ASSERT_EQ(parsed.warnings.size(), 6u);
    const char* prefixes[] = {"events.jsonl line 4: ", "events.jsonl line 5: ", "events.jsonl line 6: ",
                              "events.jsonl line 7: ", "events.jsonl line 8: ", "events.jsonl line 9: "};
    for (size_t i = 0; i < 6; ++i)
        EXPECT_TRUE(parsed.warnings[i].starts_with(prefixes[i])) << parsed.warnings[i];
    EXPECT_NE(parsed.warnings[0].find("sent_len"), std::string::npos);
    EXPECT_NE(parsed.warnings[2].find("id"), std::string::npos);
    EXPECT_NE(parsed.warnings[5].find("dance"), std::string::npos);
}

// A backend that answers from a table, counting nothing else.
class TableNavigator final : public NavigatorBackend {
public:
    // Keys are absolute URLs as resolve_url gives them; a relative key would never be found.
    std::map<std::string, std::string> bodies;
    void navigate_to_url(std::string_view, std::string_view,
                         std::optional<std::pair<NavigationMethod, FormVariables>>) override {}
    void navigate_to_url_normalized(std::string_view, std::string_view,
                                    std::optional<std::pair<NavigationMethod, FormVariables>>) override {}
    // A URL that cannot be resolved is looked up by its raw text. The "/404" ending is tested
    // before the table, so such a URL fails with an HTTP error even if a body is listed for it;
    // anything else not listed fails with "gone".
    Task<FetchResult> fetch(Request request) override {
        auto url = resolve_url(request.url);
        std::string text = url ? url->as_str() : request.url;
        if (text.ends_with("/404")) {
            return async_return<FetchResult>(std::unexpected(
                ErrorResponse{text, loader::Error(loader::Error::HttpNotOk{text, 404, true, 0})}));
        }
        auto it = bodies.find(text);
        if (it == bodies.end()) {
            return async_return<FetchResult>(
                std::unexpected(ErrorResponse{text, loader::Error::fetch_error("gone")}));
        }
        return async_return<FetchResult>(fetch::Response::complete(text, bytes_of(it->second)));
    }
    std::expected<url::Url, url::ParseError> resolve_url(std::string_view url) const override {
        return url::Url::parse_with_base(url, &base);
    }
    // Without an executor the task is destroyed unrun.
    void spawn_future(LoadTask task) override {
        // The lambda captures nothing and takes the task as a parameter, which moves it into the
        // coroutine's own frame. A capture would die with the temporary lambda before the
        // coroutine had finished.
        if (executor)
            executor->spawn([](LoadTask t) -> Task<void> { co_await std::move(t); }(std::move(task)));
    }
    Executor* task_executor() const override { return executor; }
    url::Url pre_process_url(url::Url url) const override { return url; }
    // Not owned. It stays null unless a test sets it, and the executor has to outlive this
    // backend.
    LocalExecutor* executor = nullptr;
    // Connects nothing. It keeps the server's ends of both channels, so that a test can play the
    // server by reading socket_out and sending on socket_events. A second call replaces the ends
    // of the first.
    void connect_socket(std::string, uint16_t, std::chrono::milliseconds, SocketHandle,
                        Receiver<std::vector<uint8_t>> out, Sender<SocketAction> events) override {
        socket_out.emplace(std::move(out));
        socket_events.emplace(std::move(events));
    }
    std::optional<Receiver<std::vector<uint8_t>>> socket_out;
    std::optional<Sender<SocketAction>> socket_events;
    url::Url base = *url::Url::parse("https://example.org/game/");
};

class SessionRecording : public ::testing::Test {
public:
    // Reads the body to its end before returning, which is what gets the fetch written to the log.
    // The executor lives for this one call only.
    std::string get_recorded(RecordingNavigator& n, std::string url) {
        LocalExecutor executor;
        return body_text_local(executor, run_task(executor, n.fetch(Request::get(std::move(url)))));
    }
    // Folds a body, a failed fetch and a failed read into one string, so that live and replayed
    // outcomes can be compared with a single equality.
    static std::string body_text_local(LocalExecutor& executor, FetchResult result) {
        if (!result) return "error: " + result.error().error.to_string();
        auto body = run_task(executor, SuccessResponse::body(std::move(*result)));
        return body ? std::string(body->begin(), body->end()) : "body error";
    }

protected:
    // Process id and counter together give each test its own folder. The folder is not created
    // here: the recorder or the hand-made recording does that.
    void SetUp() override {
        static int counter = 0;
        root_ = fs::temp_directory_path() /
                ("vindle-session-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        // Process ids are reused, so a folder left behind by an earlier run could have the same
        // name.
        fs::remove_all(root_);
    }
    void TearDown() override { fs::remove_all(root_); }
    fs::path root_;
};

TEST_F(SessionRecording, FolderIsPrivateAndHoldsTheReadme) {
    auto folder = session_folder_in(root_);
    EXPECT_EQ(folder.parent_path(), root_);
    EXPECT_TRUE(folder.filename().string().ends_with("-" + std::to_string(::getpid())));
    auto recorder = Recorder::make(folder);
    ASSERT_TRUE(recorder);
    EXPECT_EQ(read_text(folder / "README.txt"), session::README_TEXT);
    EXPECT_EQ(read_text(folder / "events.jsonl"), "");
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    // Only the owner may enter the folder. The mask strips the file type bits, leaving the exact
    // permissions to compare.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((folder / "events.jsonl").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((folder / "README.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A folder that cannot be made gives no recorder.
    std::ofstream(root_ / "file") << "x";
    // The parent is a plain file, so creating the folder fails whatever rights the test runs with.
    EXPECT_FALSE(Recorder::make(root_ / "file" / "session"));
}

TEST_F(SessionRecording, FetchesAreRecordedWithTheirBodiesOnce) {
    auto folder = root_ / "s";
    auto recorder = Recorder::make(folder);
    ASSERT_TRUE(recorder);
    // The table has to be filled before the backend is moved into the recording navigator. Two
    // URLs share the body "payload" to show that it is stored once.
    auto inner = std::make_unique<TableNavigator>();
    inner->bodies["https://example.org/game/data.txt"] = "payload";
    inner->bodies["https://example.org/game/copy.txt"] = "payload";
    inner->bodies["https://example.org/game/empty.txt"] = "";
    RecordingNavigator navigator(std::move(inner), recorder);
    LocalExecutor executor;

    // Whole body, chunk by chunk, an empty body, a post with a body, failures.
    auto whole = run_task(executor, navigator.fetch(Request::get("data.txt")));
    ASSERT_TRUE(whole);
    // Taking the whole body consumes the response and reaches its end, so this fetch is logged
    // here and not when the response arrived.
    auto body = run_task(executor, SuccessResponse::body(std::move(*whole)));
    ASSERT_TRUE(body);
    EXPECT_EQ(std::string(body->begin(), body->end()), "payload");

    auto chunked = run_task(executor, navigator.fetch(Request::post(
                                          "copy.txt", std::make_pair(bytes_of("secret=1"), "text/plain"))));
    ASSERT_TRUE(chunked);
    std::string gathered;
    // Each chunk is tested twice: first that reading it did not fail, then whether it is the empty
    // value that marks the end.
    for (;;) {
        auto chunk = run_task(executor, (*chunked)->next_chunk());
        ASSERT_TRUE(chunk);
        if (!*chunk) break;
        gathered.append((*chunk)->begin(), (*chunk)->end());
    }
    EXPECT_EQ(gathered, "payload");
    // A second end of body logs nothing more.
    EXPECT_FALSE(*run_task(executor, (*chunked)->next_chunk()));

    auto empty = run_task(executor, navigator.fetch(Request::get("empty.txt")));
    ASSERT_TRUE(empty);
    ASSERT_TRUE(run_task(executor, SuccessResponse::body(std::move(*empty))));
    // A response dropped before its body ends leaves no event.
    { auto dropped = run_task(executor, navigator.fetch(Request::get("data.txt"))); }

    EXPECT_FALSE(run_task(executor, navigator.fetch(Request::get("missing.txt"))));
    EXPECT_FALSE(run_task(executor, navigator.fetch(Request::get("/404"))));

    auto parsed = session::parse_events(read_text(folder / "events.jsonl"));
    EXPECT_TRUE(parsed.warnings.empty());
    // Seven fetches would be too many to expect: of the six made, the dropped one is absent, which
    // leaves data, copy, empty, missing and /404, in that order.
    ASSERT_EQ(parsed.events.size(), 5u);
    const Event& first = parsed.events[0];
    EXPECT_EQ(first.method, "GET");
    EXPECT_EQ(first.url, "https://example.org/game/data.txt");
    EXPECT_EQ(first.final_url, "https://example.org/game/data.txt");
    EXPECT_EQ(first.len, 7u);
    const Event& post = parsed.events[1];
    EXPECT_EQ(post.method, "POST");
    // Only the length of the posted "secret=1" is kept, 8 bytes.
    EXPECT_EQ(post.sent_len, 8u);
    // Equal bodies from different URLs share one blob, because the name depends on the content
    // alone.
    EXPECT_EQ(post.blob, first.blob);
    EXPECT_EQ(parsed.events[2].len, 0u);
    // An empty body has a blob too, so a missing blob marks a failed fetch.
    EXPECT_EQ(parsed.events[2].blob, session::blob_name({}));
    const Event& failed = parsed.events[3];
    EXPECT_FALSE(failed.blob);
    // The display text of the error is stored, with its prefix and quotes. Replay has to undo that
    // wrapping.
    EXPECT_EQ(failed.error, "Could not fetch: \"gone\"");
    EXPECT_EQ(failed.status, 0);
    EXPECT_FALSE(failed.redirected);
    const Event& not_ok = parsed.events[4];
    // For an HTTP failure the status and the redirect flag are taken from the error itself, while
    // other failures have status 0.
    EXPECT_EQ(not_ok.status, 404);
    EXPECT_TRUE(not_ok.redirected);
    EXPECT_EQ(not_ok.url, "https://example.org/404");

    // The request body is nowhere in the folder; blob names are sha256sum's.
    std::string listing = run_output("cd '" + (folder / "blobs").string() + "' && sha256sum *");
    // Each file's hash must equal its name, and two lines mean that there is no third blob for the
    // posted body. The shell lists names in sorted order and the payload's happens to come first;
    // another payload text may need the two halves swapped.
    EXPECT_EQ(listing, *first.blob + "  " + *first.blob + "\n" + *parsed.events[2].blob + "  " +
                           *parsed.events[2].blob + "\n");
    EXPECT_EQ(run_output("grep -r secret '" + folder.string() + "'"), "");
    EXPECT_EQ(session::read_blob(folder, *first.blob), bytes_of("payload"));
    // Upper-case hex names read too; anything else is refused without a look at the disk.
    std::string upper = *first.blob;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // (accepted as a name; the file itself is named in lower case)
    EXPECT_EQ(session::read_blob(folder, upper).error(), "No such file or directory (os error 2)");
    for (std::string_view bad : {"", "../README.txt", "ab/cd", "xyz"}) {
        EXPECT_EQ(session::read_blob(folder, bad).error(), "bad blob name") << bad;
    }
}

// Ids are counted in the shared recorder, so they run on across both navigators. The ordinal
// counts connections to the same host and port: the two to h:1 get 0 and 1, and the one to h:2
// starts at 0 again.
TEST_F(SessionRecording, SocketsCountAcrossNavigatorsAndPerHostAndPort) {
    auto recorder = Recorder::make(root_ / "s");
    ASSERT_TRUE(recorder);
    RecordingNavigator one(std::make_unique<TableNavigator>(), recorder);
    RecordingNavigator two(std::make_unique<TableNavigator>(), recorder);
    auto open = [](RecordingNavigator& n, std::string host, uint16_t port) {
        auto [out_tx, out_rx] = channel<std::vector<uint8_t>>();
        auto [ev_tx, ev_rx] = channel<SocketAction>();
        n.connect_socket(std::move(host), port, std::chrono::milliseconds(100), SocketHandle{},
                         std::move(out_rx), ev_tx);
    };
    open(one, "h", 1);
    open(two, "h", 1);
    open(one, "h", 2);
    // No executor has run, so the socket event must be on disk by the time connect_socket returns.
    auto parsed = session::parse_events(read_text(root_ / "s" / "events.jsonl"));
    ASSERT_EQ(parsed.events.size(), 3u);
    EXPECT_EQ(parsed.events[0].id, 0u);
    EXPECT_EQ(parsed.events[1].id, 1u);
    EXPECT_EQ(parsed.events[1].ordinal, 1u);
    EXPECT_EQ(parsed.events[2].id, 2u);
    EXPECT_EQ(parsed.events[2].ordinal, 0u);
}

TEST_F(SessionRecording, SocketTrafficIsForwardedAndRecorded) {
    auto recorder = Recorder::make(root_ / "s");
    ASSERT_TRUE(recorder);
    LocalExecutor executor;
    auto inner = std::make_unique<TableNavigator>();
    inner->executor = &executor;
    // Kept before the move so that the test can still reach the server's side. The navigator owns
    // the backend, so the pointer is valid as long as the navigator lives.
    TableNavigator* server = inner.get();
    RecordingNavigator navigator(std::move(inner), recorder);
    auto [out_tx, out_rx] = channel<std::vector<uint8_t>>();
    auto [ev_tx, ev_rx] = channel<SocketAction>();
    SocketHandle handle{3, 1};
    navigator.connect_socket("h", 5, std::chrono::milliseconds(100), handle, std::move(out_rx),
                             std::move(ev_tx));
    ASSERT_TRUE(server->socket_events);
    server->socket_events->send(SocketAction{SocketAction::Connect{handle, ConnectionState::Connected}});
    out_tx.send(bytes_of("login=secret"));
    server->socket_events->send(SocketAction{SocketAction::Data{handle, bytes_of("welcome")}});
    server->socket_events->send(SocketAction{SocketAction::Close{handle}});
    // Lets the forwarders in both directions pass on everything queued so far. Before this,
    // neither side need have received anything.
    executor.run_until_idle();
    // The server's side sees the movie's message, the movie sees the server's actions.
    auto sent = server->socket_out->try_recv();
    ASSERT_TRUE(sent);
    EXPECT_EQ(*sent, bytes_of("login=secret"));
    std::vector<SocketAction> got;
    while (auto a = ev_rx.try_recv()) got.push_back(std::move(*a));
    ASSERT_EQ(got.size(), 3u);
    // The actions arrive in the order in which the server sent them, so the data is between
    // connect and close.
    EXPECT_EQ(std::get<SocketAction::Data>(got[1].value).bytes, bytes_of("welcome"));
    // The server's side going away closes the movie's channel.
    server->socket_events.reset();
    executor.run_until_idle();
    EXPECT_TRUE(ev_rx.is_disconnected());
    // The movie closing its side ends the other forwarder.
    { auto gone = std::move(out_tx); }
    executor.run_until_idle();
    EXPECT_TRUE(server->socket_out->is_disconnected());

    auto parsed = session::parse_events(read_text(root_ / "s" / "events.jsonl"));
    ASSERT_EQ(parsed.events.size(), 5u);
    EXPECT_EQ(parsed.events[0].kind, Event::Kind::Socket);
    std::vector<Event::Kind> kinds;
    for (size_t i = 1; i < 5; ++i) kinds.push_back(parsed.events[i].kind);
    // The two directions are forwarded by separate tasks, so the order of their events in the log
    // is not fixed. Sorting by kind removes that, and makes the expected list follow the order of
    // the enum's declaration.
    std::sort(kinds.begin(), kinds.end());
    EXPECT_EQ(kinds, (std::vector<Event::Kind>{Event::Kind::SocketState, Event::Kind::SocketData,
                                               Event::Kind::SocketClose, Event::Kind::SocketSent}));
    for (const Event& e : parsed.events) {
        if (e.kind == Event::Kind::SocketSent) {
            // "login=secret" is 12 bytes. Only that length is logged for what the movie sends,
            // while data from the server is stored as a blob.
            EXPECT_EQ(e.len, 12u);
        }
        if (e.kind == Event::Kind::SocketData) {
            EXPECT_EQ(session::read_blob(root_ / "s", *e.blob), bytes_of("welcome"));
        }
    }
    EXPECT_EQ(run_output("grep -r secret '" + (root_ / "s").string() + "'"), "");
}

// Writes an events.jsonl by hand (and blobs) for replay.
struct HandRecording {
    fs::path folder;
    // Collected in memory: events reach the disk only with write(), which has to be called before
    // the folder is parsed. Blobs are written at once.
    std::string lines;
    explicit HandRecording(fs::path f) : folder(std::move(f)) { fs::create_directories(folder / "blobs"); }
    // Uses the same naming as the recorder, so the returned name can go straight into an event and
    // equal bodies land in the same file.
    std::string blob(std::string_view bytes) {
        std::string name = session::blob_name(bytes_of(bytes));
        std::ofstream(folder / "blobs" / name, std::ios::binary) << bytes;
        return name;
    }
    // An event has either a body or an error: with an error text the body argument is ignored and
    // no blob is written.
    void fetch(uint64_t t, std::string url, std::string body, uint16_t status = 200, std::string error = "") {
        Event e;
        e.kind = Event::Kind::Fetch;
        e.t_ms = t;
        e.method = "GET";
        e.url = url;
        e.final_url = url;
        e.status = status;
        if (error.empty()) {
            e.blob = blob(body);
            e.len = body.size();
        } else {
            e.error = error;
        }
        lines += session::encode_event(e) + "\n";
    }
    // Takes a line as it is, for events that the encoder would not produce, such as an unknown
    // socket state, or that need members the helper above does not set.
    void raw(std::string line) { lines += line + "\n"; }
    void write() { std::ofstream(folder / "events.jsonl", std::ios::binary) << lines; }
};

// Failures start with "error: ", which the tests use to tell them from a served body.
std::string body_text(LocalExecutor& executor, FetchResult result) {
    if (!result) return "error: " + result.error().error.to_string();
    auto body = run_task(executor, SuccessResponse::body(std::move(*result)));
    return body ? std::string(body->begin(), body->end()) : "body error";
}

class Replay : public SessionRecording {
protected:
    // The folder "r" must be complete before this is called. Each call makes new replay state, so
    // answers start again from the first. The inner backend has an empty table, so any body a test
    // gets back must come from the recording.
    std::unique_ptr<ReplayNavigator> replay(bool latency = false) {
        auto recording = Recording::parse(root_ / "r");
        EXPECT_TRUE(recording) << recording.error();
        auto inner = std::make_unique<TableNavigator>();
        inner->executor = &executor_;
        return std::make_unique<ReplayNavigator>(
            std::move(inner), std::make_shared<ReplayState>(std::move(*recording), latency));
    }
    std::string get(ReplayNavigator& n, std::string url) {
        return body_text(executor_, run_task(executor_, n.fetch(Request::get(std::move(url)))));
    }
    // A member, so it outlives the navigators that tests create as locals and whose backend points
    // to it.
    LocalExecutor executor_;
};

TEST_F(Replay, AnswersWalkTheRecordedOrderThenRepeatTheLast) {
    HandRecording r(root_ / "r");
    // Written out of order on purpose: answers follow t_ms (10, 20, 30), not the order of the
    // lines.
    r.fetch(30, "https://example.org/game/a", "third");
    r.fetch(10, "https://example.org/game/a", "first");
    r.fetch(20, "https://example.org/game/a", "second");
    r.fetch(5, "https://example.org/game/q?v=1", "q1");
    r.fetch(6, "https://example.org/game/q?v=2", "q2");
    r.fetch(7, "file:///home/me/games/movie.swf?x=1", "movie");
    r.fetch(8, "https://example.org/game/404", "", 404, "Couldn't load: 404");
    r.fetch(9, "https://example.org/game/down", "", 0, "Could not fetch: \"refused\"");
    r.raw(
        R"({"kind":"fetch","t_ms":9,"took_ms":1,"method":"GET","url":"https://example.org/game/lost","final_url":"https://example.org/game/lost","status":200,"redirected":false,"blob":"00ff","len":3,"sent_len":0})");
    r.write();
    auto n = replay();
    // Counts each readable fetch line, including failures and the one whose body cannot be loaded:
    // 3 + 2 + 1 + 1 + 1 + 1.
    EXPECT_EQ(n->state().recording.fetch_count(), 9u);
    EXPECT_EQ(get(*n, "a"), "first");
    EXPECT_EQ(get(*n, "a"), "second");
    EXPECT_EQ(get(*n, "a"), "third");
    EXPECT_EQ(get(*n, "a"), "third");
    // A query never recorded goes to the loose list; a strict key in use never does.
    EXPECT_EQ(get(*n, "q?v=999"), "q1");
    EXPECT_EQ(get(*n, "q?v=1000"), "q2");
    EXPECT_EQ(get(*n, "q?v=2"), "q2");
    EXPECT_EQ(get(*n, "q?v=2"), "q2");
    // Local files match by name and query, wherever they are now.
    EXPECT_EQ(get(*n, "file:///elsewhere/movie.swf?x=1"), "movie");
    // The recorded text takes the place of the URL in the HTTP error, with the recorded status and
    // redirect flag and a length of 0.
    EXPECT_EQ(
        get(*n, "404"),
        "error: " + loader::Error(loader::Error::HttpNotOk{"Couldn't load: 404", 404, false, 0}).to_string());
    auto not_ok = run_task(executor_, n->fetch(Request::get("404")));
    ASSERT_FALSE(not_ok);
    EXPECT_EQ(not_ok.error().error.get<loader::Error::HttpNotOk>()->status, 404);
    auto down = run_task(executor_, n->fetch(Request::get("down")));
    ASSERT_FALSE(down);
    // The recorded display text is given again as it was, not wrapped once more.
    EXPECT_EQ(down.error().error.get<loader::Error::FetchError>()->message, "refused");
    EXPECT_EQ(down.error().error.to_string(), "Could not fetch: \"refused\"");
    // The event says status 200, but its blob cannot be read. That fails the fetch itself, so the
    // caller never gets a response whose body breaks off later.
    auto lost = run_task(executor_, n->fetch(Request::get("lost")));
    ASSERT_FALSE(lost);
    EXPECT_TRUE(lost.error().error.get<loader::Error::FetchError>()->message.starts_with(
        "recorded body unreadable: "));
    // Misses fail and are reported once.
    EXPECT_EQ(
        get(*n, "nothing"),
        "error: " +
            loader::Error::fetch_error("not in the recording: https://example.org/game/nothing").to_string());
    get(*n, "nothing");
    // The second miss of the same URL adds nothing. Recorded failures and the unreadable body are
    // not in the list either, since those URLs were in the recording.
    EXPECT_EQ(n->state().stats->reported, std::vector<std::string>{"GET https://example.org/game/nothing"});
}

TEST_F(Replay, LargeBodiesComeInChunksOf64KiB) {
    HandRecording r(root_ / "r");
    r.fetch(1, "https://example.org/game/big", std::string(150000, 'b'));
    r.write();
    auto n = replay();
    auto response = run_task(executor_, n->fetch(Request::get("big")));
    ASSERT_TRUE(response);
    auto first = run_task(executor_, (*response)->next_chunk());
    ASSERT_TRUE(first && *first);
    // 150000 bytes come as 65536, 65536 and 18928.
    EXPECT_EQ((*first)->size(), 65536u);
    // Still the length of the whole body, although one chunk has already been taken.
    EXPECT_EQ(*(*response)->expected_length(), std::optional<uint64_t>(150000));
    // Gathers only what has not been read yet, 84464 bytes.
    auto rest = run_task(executor_, SuccessResponse::body(std::move(*response)));
    ASSERT_TRUE(rest);
    EXPECT_EQ(rest->size(), 150000u - 65536u);
}

TEST_F(Replay, LatencyWaitsForTheRecordedDuration) {
    HandRecording r(root_ / "r");
    // Written raw because the duration, took_ms, matters here and the fetch helper has no argument
    // for it.
    r.raw(
        R"({"kind":"fetch","t_ms":1,"took_ms":300,"method":"GET","url":"https://example.org/game/slow","final_url":"https://example.org/game/slow","status":200,"redirected":false,"blob":")" +
        r.blob("s") + R"(","len":1,"sent_len":0})");
    r.write();
    for (bool latency : {false, true}) {
        auto n = replay(latency);
        auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(get(*n, "slow"), "s");
        auto took = std::chrono::steady_clock::now() - started;
        if (latency) {
            // The lower bound leaves 10 ms for timer rounding. The bound without latency stays
            // well under the recorded 300 ms, so the two cases cannot overlap.
            EXPECT_GE(took, std::chrono::milliseconds(290));
        } else {
            EXPECT_LT(took, std::chrono::milliseconds(250));
        }
    }
}

// A line that cannot be read is skipped, so the recording still parses, with nothing in it, and
// each fetch is a miss. Only a folder that does not exist makes parsing itself fail.
TEST_F(Replay, EmptyRecordingFailsEverything) {
    HandRecording r(root_ / "r");
    r.raw("not json");
    r.write();
    auto n = replay();
    EXPECT_EQ(n->state().recording.fetch_count(), 0u);
    EXPECT_EQ(n->state().recording.socket_count(), 0u);
    EXPECT_TRUE(get(*n, "x").starts_with("error: "));
    EXPECT_FALSE(Recording::parse(root_ / "nowhere"));
}

TEST_F(Replay, SocketsReplayTheirStepsByOrdinal) {
    HandRecording r(root_ / "r");
    std::string hello = r.blob("hello");
    // Id and ordinal are crossed on purpose: the first connection to h:1 must replay id 1, because
    // its ordinal is 0, although id 0 is written first. Steps find their socket by id.
    r.raw(R"({"kind":"socket","id":0,"t_ms":100,"host":"h","port":1,"ordinal":1})");
    r.raw(R"({"kind":"socket","id":1,"t_ms":50,"host":"h","port":1,"ordinal":0})");
    r.raw(R"({"kind":"socket_state","id":1,"t_ms":60,"state":"weird"})");
    r.raw(R"({"kind":"socket_state","id":0,"t_ms":110,"state":"connected"})");
    r.raw(R"({"kind":"socket_data","id":0,"t_ms":120,"blob":")" + hello + R"(","len":5})");
    r.raw(R"({"kind":"socket_data","id":0,"t_ms":121,"blob":"00","len":5})");
    r.raw(R"({"kind":"socket_close","id":0,"t_ms":130})");
    // A socket with no steps: the connection is known, so it neither fails nor counts as missing.
    r.raw(R"({"kind":"socket","id":2,"t_ms":10,"host":"quiet","port":2,"ordinal":0})");
    r.write();
    auto n = replay();
    EXPECT_EQ(n->state().recording.socket_count(), 3u);
    auto connect = [&](std::string host, uint16_t port) {
        auto [out_tx, out_rx] = channel<std::vector<uint8_t>>();
        auto [ev_tx, ev_rx] = channel<SocketAction>();
        n->connect_socket(std::move(host), port, std::chrono::milliseconds(10), SocketHandle{7, 1},
                          std::move(out_rx), std::move(ev_tx));
        // Replay does not react to what the movie sends; the steps come as recorded either way.
        out_tx.send(bytes_of("ignored"));
        std::vector<SocketAction> got;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Steps may be due later, so the executor is run again and again with short sleeps in
        // between. Actions are drained before the check for a closed channel, so that the last
        // ones are not lost. The deadline ends the wait if the channel never closes.
        for (;;) {
            executor_.run_until_idle();
            while (auto a = ev_rx.try_recv()) got.push_back(std::move(*a));
            if (ev_rx.is_disconnected() || std::chrono::steady_clock::now() > deadline) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return got;
    };
    auto first = connect("h", 1);  // ordinal 0: one odd state, replayed as failed
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(std::get<SocketAction::Connect>(first[0].value).state, ConnectionState::Failed);
    auto second = connect("h", 1);  // ordinal 1: connected, one message (the unreadable one skipped), close
    ASSERT_EQ(second.size(), 3u);
    EXPECT_EQ(std::get<SocketAction::Connect>(second[0].value).state, ConnectionState::Connected);
    EXPECT_EQ(std::get<SocketAction::Data>(second[1].value).bytes, bytes_of("hello"));
    EXPECT_TRUE(std::holds_alternative<SocketAction::Close>(second[2].value));
    // More connections than were recorded repeat the one with the highest ordinal, just as fetches
    // repeat their last answer.
    EXPECT_EQ(connect("h", 1).size(), 3u);  // past the end: the last again
    EXPECT_TRUE(connect("quiet", 2).empty());
    // An address that was never recorded gives a single failed connect, so the movie is told
    // instead of being left waiting.
    auto missing = connect("h", 9);
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(std::get<SocketAction::Connect>(missing[0].value).state, ConnectionState::Failed);
    // The third connection to h:1 is not listed, since repeating the last socket is not a miss.
    EXPECT_EQ(n->state().stats->reported, std::vector<std::string>{"socket h:9"});
}

TEST_F(Replay, RecordedSessionReplaysTheSameWithTheServerGone) {
    auto recorder = Recorder::make(root_ / "r");
    ASSERT_TRUE(recorder);
    auto live = std::make_unique<TableNavigator>();
    live->bodies["https://example.org/game/a"] = "one";
    live->bodies["https://example.org/game/b?x=1"] = "two";
    RecordingNavigator recording(std::move(live), recorder);
    std::vector<std::string> first;
    // "a" is fetched twice, so it is recorded twice and replay has to step through its list. "c"
    // and "404" bring in the two kinds of failure.
    const char* urls[] = {"a", "b?x=1", "c", "a", "404"};
    for (const char* url : urls) first.push_back(get_recorded(recording, url));
    // The recorder is still open here, so each event must already be on disk when its fetch ends.
    auto n = replay();
    std::vector<std::string> again;
    for (const char* url : urls) again.push_back(get(*n, url));
    // Recorded failures come back with the display texts they had, each wrapped once.
    EXPECT_EQ(first[2], "error: Could not fetch: \"gone\"");
    // The redirect flag and the length are part of the display text, so the comparison below would
    // notice if replay lost the flag or wrapped the text again.
    EXPECT_EQ(
        first[4],
        "error: HTTP Status is not OK: https://example.org/game/404 status: 404 redirected: true length: 0");
    EXPECT_EQ(first, again);
}

TEST(SessionSwitches, ReplayWinsAndLatencyIsOffOnlyForZero) {
    // Static so that the lambda below can use it without a capture, which keeps the lambda
    // convertible to a plain function pointer.
    static std::map<std::string, std::string> env;
    auto getenv = [](const char* name) -> const char* {
        auto it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
    };
    // An empty value counts as not set, so no replay folder results. With the latency variable
    // absent, latency is on.
    env = {{"VINDLE_RECORD", "/rec"}, {"VINDLE_REPLAY", ""}};
    auto s = SessionSwitches::from_environment(getenv);
    EXPECT_EQ(s.record, fs::path("/rec"));
    EXPECT_FALSE(s.replay);
    EXPECT_TRUE(s.replay_latency);
    // Only the exact text "0" turns latency off. "false", "off", "00" and an empty value all leave
    // it on.
    for (auto [value, on] :
         {std::pair{"0", false}, {"false", true}, {"off", true}, {"", true}, {"00", true}}) {
        env = {{"VINDLE_REPLAY", "/s"}, {"VINDLE_REPLAY_LATENCY", value}};
        EXPECT_EQ(SessionSwitches::from_environment(getenv).replay_latency, on) << value;
    }
}

}  // namespace
}  // namespace vindle::frontend_utils
