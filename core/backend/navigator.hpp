// The host interface every load, navigation and socket of the player goes
// through, and the core's null version, which serves local files only.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/channel.hpp"
#include "base/task.hpp"
#include "core/backend/request_body.hpp"
#include "core/loader/error.hpp"
#include "core/system_settings.hpp"
#include "url/url.hpp"

namespace vindle {

enum class NavigationMethod : uint8_t { Get, Post };

// An ordered list of (name, value) pairs: request headers keep their
// insertion order.
using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Variables sent with a navigation, in the order the movie gave them; each name
// appears once.
using FormVariables = std::vector<std::pair<std::string, std::string>>;

struct Request {
    // As the movie gave it, possibly relative; the navigator resolves it.
    std::string url;
    NavigationMethod method = NavigationMethod::Get;
    // Data sent with the request, and its content type.
    std::optional<std::pair<RequestBody, std::string>> body;
    HeaderList headers;

    static Request get(std::string url) {
        return Request{std::move(url), NavigationMethod::Get, std::nullopt, {}};
    }
    static Request post(std::string url, std::optional<std::pair<RequestBody, std::string>> body) {
        return Request{std::move(url), NavigationMethod::Post, std::move(body), {}};
    }
};

// One successful response; the body is read whole or chunk by chunk.
class SuccessResponse {
public:
    virtual ~SuccessResponse() = default;

    // The final URL, after redirects and after `set_url`.
    virtual std::string url() const = 0;
    virtual void set_url(std::string url) = 0;
    // The character set the response declared (a WHATWG encoding name), if any.
    virtual std::optional<std::string> text_encoding() const = 0;
    // The HTTP status; 0 where there is none.
    virtual uint16_t status() const = 0;
    virtual bool redirected() const = 0;
    // The next piece of the body; nothing once the body is exhausted.
    virtual Task<std::expected<std::optional<std::vector<uint8_t>>, loader::Error>> next_chunk() = 0;
    // The body length when known in advance.
    virtual std::expected<std::optional<uint64_t>, loader::Error> expected_length() const = 0;

    // The whole body; consumes the response.
    static Task<std::expected<std::vector<uint8_t>, loader::Error>> body(
        std::unique_ptr<SuccessResponse> response) {
        return response->take_body(std::move(response));
    }

protected:
    // Implementations read the whole body; `self` is this response, handed
    // over so that the task owns it until the body is read.
    virtual Task<std::expected<std::vector<uint8_t>, loader::Error>> take_body(
        std::unique_ptr<SuccessResponse> self) = 0;
};

// A failed fetch: the URL that failed (the request URL when it did not
// resolve, else the resolved URL) and why.
struct ErrorResponse {
    std::string url;
    loader::Error error;
};

using FetchResult = std::expected<std::unique_ptr<SuccessResponse>, ErrorResponse>;
// A load task of the player: nothing, or the reason it failed.
using LoadTask = Task<std::expected<void, loader::Error>>;

// The key of one socket in the player's socket registry; the navigator only
// sends it back.
struct SocketHandle {
    uint32_t index = 0;
    uint32_t version = 0;
    friend bool operator==(const SocketHandle&, const SocketHandle&) = default;
};

enum class ConnectionState : uint8_t { Connected, Failed, TimedOut };

struct SocketAction {
    struct Connect {
        SocketHandle handle;
        ConnectionState state;
    };
    struct Data {
        SocketHandle handle;
        std::vector<uint8_t> bytes;
    };
    struct Close {
        SocketHandle handle;
    };
    std::variant<Connect, Data, Close> value;
};

// Permission for movie socket connections.
enum class SocketMode : uint8_t { Allow, Deny, Ask };

// Command-line and open-dialog values, in order, with their help texts.
std::span<const CliValue<SocketMode>> socket_mode_cli_values();
std::optional<SocketMode> socket_mode_from_cli(std::string_view name);
std::string_view to_cli(SocketMode v);

class NavigatorBackend {
public:
    virtual ~NavigatorBackend() = default;

    // Opens `url` in the browser window named `target`, sending `vars` with
    // the method when given.
    virtual void navigate_to_url(std::string_view url, std::string_view target,
                                 std::optional<std::pair<NavigationMethod, FormVariables>> vars) = 0;
    // The same contract; GetURL and navigateToURL call this one.
    virtual void navigate_to_url_normalized(
        std::string_view url, std::string_view target,
        std::optional<std::pair<NavigationMethod, FormVariables>> vars) = 0;
    // Starts nothing by itself: the task fetches when it runs.
    virtual Task<FetchResult> fetch(Request request) = 0;
    virtual std::expected<url::Url, url::ParseError> resolve_url(std::string_view url) const = 0;
    // Runs `task` to completion on the player thread; the host reports a failure.
    virtual void spawn_future(LoadTask task) = 0;
    // The executor that runs the spawned tasks, for a task that must suspend until
    // a background thread has finished; null when the host offers none (such a
    // task then waits blocking).
    virtual Executor* task_executor() const { return nullptr; }
    // The host's last chance to rewrite an absolute URL before use.
    virtual url::Url pre_process_url(url::Url url) const = 0;
    virtual void connect_socket(std::string host, uint16_t port, std::chrono::milliseconds timeout,
                                SocketHandle handle, Receiver<std::vector<uint8_t>> outgoing,
                                Sender<SocketAction> events) = 0;
};

// A task that completes with `result` when it first runs.
template <typename T>
Task<T> async_return(T result) {
    co_return std::move(result);
}

// Where the null navigator puts spawned futures: the executor it refers to,
// without owning it. Once the executor is gone, spawned futures are dropped.
class NullSpawner {
public:
    NullSpawner() = default;
    explicit NullSpawner(std::weak_ptr<LocalExecutor> executor) : executor_(std::move(executor)) {}

    // Queues `task` on the executor, logging its error when it fails; drops it
    // unstarted when the executor is gone.
    void spawn_local(LoadTask task) const;
    // The executor, while it lives.
    std::shared_ptr<LocalExecutor> executor() const { return executor_.lock(); }

private:
    std::weak_ptr<LocalExecutor> executor_;
};

// The response of a local file: the file is opened by the first `next_chunk`
// and read 4096 bytes at a time.
class LocalResponse final : public SuccessResponse {
public:
    static constexpr std::size_t CHUNK_SIZE = 4096;

    LocalResponse(std::string url, std::filesystem::path path);
    ~LocalResponse() override;

    std::string url() const override { return url_; }
    void set_url(std::string url) override { url_ = std::move(url); }
    std::optional<std::string> text_encoding() const override { return std::nullopt; }
    uint16_t status() const override { return status_; }
    bool redirected() const override { return redirected_; }
    Task<std::expected<std::optional<std::vector<uint8_t>>, loader::Error>> next_chunk() override;
    std::expected<std::optional<uint64_t>, loader::Error> expected_length() const override;

    const std::filesystem::path& path() const { return path_; }

protected:
    Task<std::expected<std::vector<uint8_t>, loader::Error>> take_body(
        std::unique_ptr<SuccessResponse> self) override;

private:
    std::string url_;
    std::filesystem::path path_;
    int file_ = -1;
    uint16_t status_ = 0;
    bool redirected_ = false;
};

// A task that completes at once with a new LocalResponse; it touches no file.
Task<FetchResult> fetch_path(std::string url, std::filesystem::path path);

// The navigator of a player whose host supplies none: local files only.
class NullNavigatorBackend final : public NavigatorBackend {
public:
    // Relative URLs resolve against `base_directory` (empty: no base).
    explicit NullNavigatorBackend(std::filesystem::path base_directory = {}, NullSpawner spawner = {});

    // A navigator whose spawner refers to an executor that is already gone:
    // spawned futures are dropped without running (what the player builder
    // installs when the host gives no navigator).
    static std::unique_ptr<NullNavigatorBackend> with_discarded_executor();

    void navigate_to_url(std::string_view, std::string_view,
                         std::optional<std::pair<NavigationMethod, FormVariables>>) override {}
    void navigate_to_url_normalized(std::string_view, std::string_view,
                                    std::optional<std::pair<NavigationMethod, FormVariables>>) override {}
    Task<FetchResult> fetch(Request request) override;
    std::expected<url::Url, url::ParseError> resolve_url(std::string_view url) const override;
    void spawn_future(LoadTask task) override { spawner_.spawn_local(std::move(task)); }
    Executor* task_executor() const override { return spawner_.executor().get(); }
    url::Url pre_process_url(url::Url url) const override { return url; }
    void connect_socket(std::string host, uint16_t port, std::chrono::milliseconds timeout,
                        SocketHandle handle, Receiver<std::vector<uint8_t>> outgoing,
                        Sender<SocketAction> events) override;

private:
    std::filesystem::path base_directory_;
    NullSpawner spawner_;
};

// The file URL of a directory ("file:///a/b/", ending in "/"); nothing when
// the path is not absolute.
std::optional<url::Url> directory_file_url(const std::filesystem::path& directory);
// The local path of a file URL: its host must be absent or "localhost" and
// its path rooted; the path is percent-decoded.
std::optional<std::filesystem::path> file_url_to_path(const url::Url& url);

}  // namespace vindle
