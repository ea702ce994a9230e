#pragma once
// The network backend's HTTP clients: libcurl's multi interface driven by one
// worker thread ("vindle-http"). A transfer is started from the main thread
// and read from tasks there: the worker fills a shared state with the answer's
// head and body pieces and wakes the waiting task through its executor.
//
// Redirects are not followed here: each hop is a transfer of its own, decided
// by the fetch code (which headers go where). Cookies are kept in one jar shared
// by both clients of a backend.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/task.hpp"
#include "core/backend/navigator.hpp"

namespace vindle::frontend_utils {

class HttpEngine;
struct TransferState;

// The clock of the backend's HTTP deadlines (the answer patience before a
// second attempt, the stall limit of a body): the monotonic clock, which
// tests move forward to check those rules at their real lengths.
namespace net_clock {
std::chrono::steady_clock::time_point now();
// Moves the clock forward for the whole process (tests only). A worker
// waiting for a deadline sees the move within one second.
void advance(std::chrono::steady_clock::duration by);
}  // namespace net_clock

struct HttpSettings {
    std::string user_agent;
    // Sent as Referer on every request when set.
    std::optional<std::string> referer;
    // One proxy for every scheme; without it the environment's proxy
    // variables apply.
    std::optional<std::string> proxy;
    // A cookie stored in the jar before any request, as a line of the
    // Netscape cookie file format.
    std::optional<std::string> cookie_line;
    // Extra certificate authorities (a PEM file) trusted beside the system's.
    std::optional<std::string> ca_file;
    // "host:port:address" pins that bypass the name resolver.
    std::vector<std::string> resolve;
    std::chrono::seconds connect_timeout{20};
    // No byte for this long while an answer is read fails the transfer.
    std::chrono::seconds read_timeout{60};
};

// One request as it goes out on the wire.
struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HeaderList headers;
    // Sent piece by piece as it is: its pieces share their bytes with the
    // request it was built from (an uploaded file is not copied, for a hop nor
    // for the wire).
    RequestBody body;
};

// Why a transfer failed, in libcurl's terms.
struct HttpError {
    enum class Kind : uint8_t { Connect, Timeout, Send, Body, Other };
    Kind kind = Kind::Other;
    // The library's text, then its detail: "Couldn't connect to server: Failed to connect ...".
    std::string message;
};

// The head of an answer.
struct HttpHead {
    uint16_t status = 0;
    std::string version;  // "HTTP/1.1", "HTTP/2.0"
    HeaderList headers;   // names in lower case, in arrival order
    std::optional<uint64_t> content_length;

    // The first header of that (lower-case) name.
    const std::string* header(std::string_view name) const;
};

// The reading end of one transfer. Dropping it aborts the transfer.
class Transfer {
public:
    Transfer(std::shared_ptr<HttpEngine> engine, std::shared_ptr<TransferState> state, Executor& executor);
    Transfer(Transfer&&) noexcept;
    Transfer& operator=(Transfer&&) noexcept;
    ~Transfer();

    // The answer's head, once it has arrived.
    Task<std::expected<HttpHead, HttpError>> head();
    // The next body piece as the connection delivered it; nothing at the end.
    Task<std::expected<std::optional<std::vector<uint8_t>>, HttpError>> next_chunk();
    // Waits until a body piece or the end is there (true), or `deadline`
    // passed first (false).
    Task<bool> body_news(std::chrono::steady_clock::time_point deadline);
    Executor* executor() const { return executor_; }

private:
    friend Task<std::optional<std::size_t>> first_head(std::vector<Transfer*>,
                                                       std::optional<std::chrono::steady_clock::time_point>);

    std::shared_ptr<HttpEngine> engine_;
    std::shared_ptr<TransferState> state_;
    Executor* executor_ = nullptr;
};

// The index of the first of `transfers` whose head arrived or which ended,
// or nothing when `deadline` passed first.
Task<std::optional<std::size_t>> first_head(std::vector<Transfer*> transfers,
                                            std::optional<std::chrono::steady_clock::time_point> deadline);

// One of the backend's clients: the shared engine and whether every request
// opens a new connection (the second client).
struct HttpClient {
    std::shared_ptr<HttpEngine> engine;
    bool fresh_connection = false;

    // Starts `request` at once on the worker; `executor` resumes its readers.
    Transfer start(HttpRequest request, Executor& executor) const;
};

struct HttpClients {
    HttpClient first;
    std::optional<HttpClient> second;
    // How long the first attempt of a request that may be asked again has
    // before a second one starts beside it.
    std::chrono::milliseconds answer_patience{8000};
    // How long a body that may be downloaded again may stay silent.
    std::chrono::milliseconds body_stall_limit{15000};
};

// Makes the shared engine (worker thread, cookie jar) of a backend's clients;
// an error text when libcurl cannot be set up.
std::expected<std::shared_ptr<HttpEngine>, std::string> make_http_engine(HttpSettings settings);

// "HTTP/1.1" and the like for libcurl's version numbers.
std::string http_version_text(long curl_version);

}  // namespace vindle::frontend_utils
