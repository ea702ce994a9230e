#pragma once
// The desktop's network backend: the player's NavigatorBackend over local
// files (asked of the host) and HTTP(S) through libcurl.
//
//   auto backend = ExternalNavigatorBackend::make(options, spawner, interface);
//   player_builder.with_navigator(std::move(backend));

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>

#include "core/backend/navigator.hpp"
#include "frontend-utils/backends/navigator/fetch.hpp"
#include "frontend-utils/backends/navigator/http_client.hpp"
#include "url/url.hpp"

namespace vindle::frontend_utils {

class PlayingContent;

// How the backend hands the player's futures to the host's executor. The
// executor runs them on the thread that owns the player.
class FutureSpawner {
public:
    virtual ~FutureSpawner() = default;
    virtual void spawn(LoadTask task) = 0;
    // Where tasks resume after background work.
    virtual Executor& executor() = 0;
};

// A spawner over a LocalExecutor (headless runs and tests): failures of
// spawned tasks are logged.
class LocalFutureSpawner final : public FutureSpawner {
public:
    explicit LocalFutureSpawner(std::shared_ptr<LocalExecutor> executor) : executor_(std::move(executor)) {}
    void spawn(LoadTask task) override;
    Executor& executor() override { return *executor_; }

private:
    std::shared_ptr<LocalExecutor> executor_;
};

// A local file the host let the movie read.
class OpenedFile {
public:
    explicit OpenedFile(int fd) : fd_(fd) {}
    OpenedFile(OpenedFile&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    OpenedFile& operator=(OpenedFile&&) = delete;
    ~OpenedFile();
    int fd() const { return fd_; }
    // The rest of the file.
    std::expected<std::vector<uint8_t>, std::error_code> read_all();

private:
    int fd_ = -1;
};

// What the backend needs of the host application.
class NavigatorInterface {
public:
    virtual ~NavigatorInterface() = default;
    // Show a page to the user (the host decides whether and how).
    virtual void navigate_to_website(url::Url url) = 0;
    // The file opened for reading when the host allows it, else an error
    // (permission denied for a refusal).
    virtual Task<std::expected<OpenedFile, std::error_code>> open_file(std::filesystem::path path) = 0;
    // Whether the user lets the movie connect to host:port.
    virtual Task<bool> confirm_socket(std::string host, uint16_t port) = 0;
    // A javascript: URL of the movie.
    virtual void run_page_script(std::string script) = 0;
};

// The host of a headless run: local files open without asking, pages and
// page scripts are only logged, and sockets that need the user's consent are
// refused (nobody is there to ask).
class HeadlessNavigatorInterface final : public NavigatorInterface {
public:
    void navigate_to_website(url::Url url) override;
    Task<std::expected<OpenedFile, std::error_code>> open_file(std::filesystem::path path) override;
    Task<bool> confirm_socket(std::string host, uint16_t port) override;
    void run_page_script(std::string script) override;
};

struct NavigatorOptions {
    explicit NavigatorOptions(url::Url base) : base_url(std::move(base)) {}

    url::Url base_url;
    std::optional<url::Url> referer;
    std::optional<std::string> cookie;
    std::optional<url::Url> proxy;
    bool upgrade_to_https = false;
    std::set<std::string> socket_allowed;
    SocketMode socket_mode = SocketMode::Ask;
    std::optional<std::string> device_id;
    // Certificate authorities trusted beside the system's (a PEM file).
    std::optional<std::string> extra_ca_file;
    // "host:port:address" pins that bypass the name resolver.
    std::vector<std::string> resolve;
    std::chrono::milliseconds answer_patience{8000};
    std::chrono::milliseconds body_stall_limit{15000};
    // The disk cache of HTTP answers; none keeps nothing.
    std::optional<HttpCache> cache;
    // What plays; while it is a bundle, file: URLs read the bundle's content.
    std::shared_ptr<const PlayingContent> content;
};

// "Vindle/0.7.1 (https://vindle.app)".
std::string user_agent();

// The cookie text as a line of the Netscape cookie-file format, as if an
// answer from `url` had set it; nothing when it does not parse or the URL
// may not set it.
std::optional<std::string> cookie_jar_line(std::string_view cookie, const url::Url& url);

// A base URL whose path ends with exactly one "/".
url::Url normalize_base_url(const url::Url& url);

// The base a movie's relative URLs resolve against when no base is given: the
// folder the movie lies in (its URL without the last path segment, query and
// fragment). file:///games/movie.swf gives file:///games/; URLs without a
// path (data:, javascript:) stay as they are.
url::Url movie_folder_url(const url::Url& movie);

class ExternalNavigatorBackend final : public NavigatorBackend {
public:
    ExternalNavigatorBackend(NavigatorOptions options, std::unique_ptr<FutureSpawner> spawner,
                             std::shared_ptr<NavigatorInterface> interface);

    void navigate_to_url(std::string_view url, std::string_view target,
                         std::optional<std::pair<NavigationMethod, FormVariables>> vars) override;
    void navigate_to_url_normalized(std::string_view url, std::string_view target,
                                    std::optional<std::pair<NavigationMethod, FormVariables>> vars) override {
        navigate_to_url(url, target, std::move(vars));
    }
    Task<FetchResult> fetch(Request request) override;
    std::expected<url::Url, url::ParseError> resolve_url(std::string_view url) const override;
    void spawn_future(LoadTask task) override { spawner_->spawn(std::move(task)); }
    Executor* task_executor() const override { return &spawner_->executor(); }
    url::Url pre_process_url(url::Url url) const override;
    void connect_socket(std::string host, uint16_t port, std::chrono::milliseconds timeout,
                        SocketHandle handle, Receiver<std::vector<uint8_t>> outgoing,
                        Sender<SocketAction> events) override;

    const url::Url& base_url() const { return base_url_; }
    bool has_clients() const { return clients_.has_value(); }
    bool has_second_client() const { return clients_ && clients_->second.has_value(); }

private:
    std::shared_ptr<NavigatorInterface> interface_;
    std::unique_ptr<FutureSpawner> spawner_;
    url::Url base_url_;
    std::optional<std::string> device_id_;
    std::set<std::string> socket_allowed_;
    SocketMode socket_mode_;
    bool upgrade_to_https_;
    std::optional<HttpClients> clients_;
    std::optional<HttpCache> cache_;
    std::shared_ptr<const PlayingContent> content_;
};

}  // namespace vindle::frontend_utils
