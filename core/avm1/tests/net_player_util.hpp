/*
 * Compiles a script with an external tool, loads the result into a player and gives tests handles
 * to drive it. NetPlayer shares its trace list, socket list and executor with the log and
 * navigator it hands to the builder, so tests can see what the movie did after those objects have
 * changed owner. Fetches of http URLs go to the test's handler when there is one, and other
 * requests pass to an inner navigator. Work started by the player finishes when the executor runs,
 * so the driving methods first act on the player and then run the executor until idle.
 */
#pragma once
// A real player running one js2avm1 program as its root movie, for the network
// classes: its navigator serves the movie from a temporary directory and keeps
// the channel ends of every socket the movie opens, so that tests play the
// host's connection task (report a connection, send bytes, close) and read what
// the movie wrote.

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/avm1/function.hpp"
#include "core/avm1/player_engine.hpp"
#include "core/avm1/runtime.hpp"
#include "core/avm1/tests/avm1_test_util.hpp"
#include "core/player_builder.hpp"

namespace vindle::avm1::testing {

// The builder takes ownership of the log, so traces go into a list held jointly with NetPlayer,
// which can still read it. The text is copied, because a string_view does not keep its characters
// alive.
struct SharedTraceLog final : LogBackend {
    explicit SharedTraceLog(std::shared_ptr<std::vector<std::string>> out) : out_(std::move(out)) {}
    void avm_trace(std::string_view text) override { out_->emplace_back(text); }
    std::shared_ptr<std::vector<std::string>> out_;
};

// One connect_socket call of the movie.
struct OpenedSocket {
    std::string host;
    uint16_t port = 0;
    std::chrono::milliseconds timeout{};
    SocketHandle handle;
    // Copies of an OpenedSocket share this one receiver, so bytes read through one copy are gone
    // for the others. The pointer also lets the const methods below drain it.
    std::shared_ptr<Receiver<std::vector<uint8_t>>> outgoing;
    Sender<SocketAction> events;

    // Sends the outcome with the handle the player passed to connect_socket, which ties the event
    // to its socket. Use it directly for outcomes other than the success that connected() reports.
    void report(SocketAction::Connect c) const { events.send(SocketAction{c}); }
    void connected() const { report({handle, ConnectionState::Connected}); }
    // The view's length decides what is sent, so zero bytes inside it are kept. A plain string
    // literal ends at its first zero byte, so data containing one needs a view with an explicit
    // length.
    void data(std::string_view bytes) const {
        events.send(
            SocketAction{SocketAction::Data{handle, std::vector<uint8_t>(bytes.begin(), bytes.end())}});
    }
    void close() const { events.send(SocketAction{SocketAction::Close{handle}}); }
    // Everything written since the last look, joined.
    std::string written() const {
        // Reading empties the channel. If "ab" and "c" were written, the first look gives "abc"
        // and the next gives an empty string until the movie writes again.
        std::string out;
        while (auto b = outgoing->try_recv()) out.append(b->begin(), b->end());
        return out;
    }
    // The movie let go of the socket (and everything written was read).
    bool channel_closed() const { return outgoing->is_disconnected(); }
};

// A whole body in memory, as an HTTP server's answer.
class MemoryResponse final : public SuccessResponse {
public:
    MemoryResponse(std::string url, uint16_t status, std::vector<uint8_t> body)
        : url_(std::move(url)), status_(status), body_(std::move(body)) {}
    std::string url() const override { return url_; }
    void set_url(std::string url) override { url_ = std::move(url); }
    std::optional<std::string> text_encoding() const override { return std::nullopt; }
    uint16_t status() const override { return status_; }
    bool redirected() const override { return false; }
    // The first call gives the whole body and later calls give nullopt, which marks the end. An
    // empty body still yields one empty chunk first.
    Task<std::expected<std::optional<std::vector<uint8_t>>, loader::Error>> next_chunk() override {
        std::optional<std::vector<uint8_t>> out;
        if (!taken_) out = body_;
        taken_ = true;
        co_return out;
    }
    std::expected<std::optional<uint64_t>, loader::Error> expected_length() const override {
        return body_.size();
    }

protected:
    // self keeps the response alive while the coroutine runs. The body is copied whole and taken_
    // is not consulted, so chunks read earlier do not shorten it.
    Task<std::expected<std::vector<uint8_t>, loader::Error>> take_body(
        std::unique_ptr<SuccessResponse> self) override {
        co_return static_cast<MemoryResponse&>(*self).body_;
    }

private:
    std::string url_;
    uint16_t status_;
    std::vector<uint8_t> body_;
    bool taken_ = false;
};

// Answers HTTP requests in the test: a body, or a failure.
using HttpAnswer = std::expected<std::vector<uint8_t>, loader::Error>;
using HttpHandler = std::function<HttpAnswer(const Request&)>;

class SocketRecordingNavigator final : public NavigatorBackend {
public:
    SocketRecordingNavigator(std::filesystem::path dir, NullSpawner spawner,
                             std::shared_ptr<std::vector<OpenedSocket>> sockets, HttpHandler http = {})
        : inner_(std::move(dir), std::move(spawner)), sockets_(std::move(sockets)), http_(std::move(http)) {}

    void navigate_to_url(std::string_view u, std::string_view t,
                         std::optional<std::pair<NavigationMethod, FormVariables>> v) override {
        inner_.navigate_to_url(u, t, std::move(v));
    }
    void navigate_to_url_normalized(std::string_view u, std::string_view t,
                                    std::optional<std::pair<NavigationMethod, FormVariables>> v) override {
        inner_.navigate_to_url_normalized(u, t, std::move(v));
    }
    Task<FetchResult> fetch(Request request) override {
        if (!http_ || !request.url.starts_with("http")) return inner_.fetch(std::move(request));
        // The handler runs inside fetch(), so the answer is settled before the task is returned.
        // What the player sees of it still waits for the task to be run.
        HttpAnswer answer = http_(request);
        // A body is delivered with status 200. To act out another status, the handler returns an
        // error, such as HttpNotOk with 404.
        if (!answer)
            return async_return(FetchResult(std::unexpected(ErrorResponse{request.url, answer.error()})));
        return async_return(
            FetchResult(std::make_unique<MemoryResponse>(request.url, 200, std::move(*answer))));
    }
    std::expected<url::Url, url::ParseError> resolve_url(std::string_view url) const override {
        return inner_.resolve_url(url);
    }
    void spawn_future(LoadTask task) override { inner_.spawn_future(std::move(task)); }
    Executor* task_executor() const override { return inner_.task_executor(); }
    url::Url pre_process_url(url::Url url) const override { return url; }
    // Opens no real connection and starts no timer: the timeout is just recorded. The movie hears
    // nothing until the test sends an event through the stored entry.
    void connect_socket(std::string host, uint16_t port, std::chrono::milliseconds timeout,
                        SocketHandle handle, Receiver<std::vector<uint8_t>> outgoing,
                        Sender<SocketAction> events) override {
        sockets_->push_back(OpenedSocket{
            std::move(host), port, timeout, handle,
            std::make_shared<Receiver<std::vector<uint8_t>>>(std::move(outgoing)), std::move(events)});
    }

private:
    NullNavigatorBackend inner_;
    std::shared_ptr<std::vector<OpenedSocket>> sockets_;
    HttpHandler http_;
};

// Holds unique_ptr members, so it can be moved but not copied. Members left empty are not passed
// to the builder, which keeps its own defaults, and without an http handler web requests go to the
// inner navigator. The swf number applies to js2avm1 programs and is ignored for assembly.
struct NetPlayerOptions {
    uint8_t swf = 8;
    // The source is avm1asm assembly rather than a js2avm1 program.
    bool assembly = false;
    std::shared_ptr<ExternalInterfaceProvider> external_interface;
    std::unique_ptr<FsCommandProvider> fs_commands;
    std::shared_ptr<BusState> bus;
    HttpHandler http;
    // The player's audio backend (the null one when absent).
    std::unique_ptr<AudioBackend> audio;
};

class NetPlayer {
public:
    // When this returns, the movie is loaded and its first frame has run, so traces and sockets
    // from its top-level script are already present.
    NetPlayer(const std::string& js, NetPlayerOptions options = {}) {
        // The process id separates test processes running side by side, and the counter separates
        // players within one process. Process 4242 would use "vindle-avm1-net-4242-0", then "-1".
        static int counter = 0;
        dir_ = std::filesystem::temp_directory_path() /
               ("vindle-avm1-net-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(dir_);
        const auto movie =
            options.assembly
                ? run_source_tool("avm1asm", js, "")
                : run_source_tool("js2avm1", js, " --swf " + std::to_string(options.swf) + " -o /dev/stdout");
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before the player fetches it.
        std::ofstream(dir_ / "movie.swf", std::ios::binary)
            .write(reinterpret_cast<const char*>(movie.data()), static_cast<std::streamsize>(movie.size()));
        PlayerBuilder b;
        b.with_navigator(std::make_unique<SocketRecordingNavigator>(dir_, NullSpawner(executor_), sockets_,
                                                                    std::move(options.http)))
            .with_log(std::make_unique<SharedTraceLog>(traces_))
            .with_hooks(frame_hooks_with_avm1());
        if (options.external_interface) b.with_external_interface_provider(options.external_interface);
        if (options.fs_commands) b.with_fs_command_provider(std::move(options.fs_commands));
        if (options.bus) b.with_local_connection_bus(options.bus);
        if (options.audio) b.with_audio(std::move(options.audio));
        player_ = b.build();
        // This starts the load, and the executor run after it completes it, so run_frame() has a
        // movie to run. The second executor run finishes the tasks that frame started. Each lock
        // ends with its statement and is not held while tasks run.
        player_->lock()->fetch_root_movie("movie.swf", {}, nullptr);
        executor_->run_until_idle();
        player_->lock()->run_frame();
        executor_->run_until_idle();
    }
    ~NetPlayer() {
        // The player goes before the directory it loads from. The error_code form of remove_all
        // keeps a failed cleanup from throwing out of the destructor.
        player_.reset();
        executor_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    // One tick without frames: the socket events, timers and queued actions.
    void tick() {
        // Zero elapsed time leaves no frame due. A test that must act between the two halves calls
        // the player's tick itself through player() and runs the executor later.
        player_->lock()->tick(0.0);
        executor_->run_until_idle();
    }
    // One frame, then the tasks it started.
    void frame() {
        player_->lock()->run_frame();
        executor_->run_until_idle();
    }
    // Calls `_global[name]()`: the movie puts closures there for the test to run later.
    void call(const std::string& name) {
        player_->lock()->update([&](UpdateContext& context) {
            ActivationId id;
            id.name = "[Test]";
            Activation a = Activation::from_stub(context, std::move(id));
            // Globals are looked up for the activation's SWF version. The same object serves as
            // "this" for the call, which takes no arguments.
            Object global(a.avm1().global_env(a.swf_version).global.get());
            auto r = fn::call_method(a, global, a.str(name), {}, CallReason::Call);
            EXPECT_TRUE(r.has_value()) << name;
        });
        executor_->run_until_idle();
    }
    std::string traces() const {
        std::string out;
        // Joins entries in trace order: "a" and "b" give "a|b", and an empty list gives "".
        for (const auto& t : *traces_) out += (out.empty() ? "" : "|") + t;
        return out;
    }
    void clear_traces() { traces_->clear(); }
    // The list grows when the movie opens another socket, and growth can move its elements, so
    // fetch a reference again after running the movie.
    std::vector<OpenedSocket>& sockets() { return *sockets_; }
    SharedPlayerRef& player() { return player_; }

private:
    std::filesystem::path dir_;
    // These initialisers run before the constructor body, which hands the three shared objects to
    // the navigator and the log.
    std::shared_ptr<LocalExecutor> executor_ = std::make_shared<LocalExecutor>();
    std::shared_ptr<std::vector<std::string>> traces_ = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<std::vector<OpenedSocket>> sockets_ = std::make_shared<std::vector<OpenedSocket>>();
    SharedPlayerRef player_;
};

}  // namespace vindle::avm1::testing
