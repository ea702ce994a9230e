#pragma once
// The player's view of fetched content (`fetch::Response`) and the HTTP
// pipeline under it: building requests, sending them (following redirects
// here, one hop at a time) and turning failures into load errors.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/backend/navigator.hpp"
#include "frontend-utils/backends/navigator/cache.hpp"
#include "frontend-utils/backends/navigator/http_client.hpp"
#include "url/url.hpp"

namespace vindle::frontend_utils {

// Decides, for each hop of a request, whether the device identifier goes
// with it: only over https to the firm's own hosts, and never to another host
// than the one first asked.
struct DeviceHeader {
    std::string value;
    // The host of the first hop, as the URL parser wrote it.
    std::string first_host;
};

// The movie's headers for one hop, with the device identifier where it may go
// (replacing a header named exactly "X-Device-ID" in place, else appended).
HeaderList hop_headers(const HeaderList& headers, const url::Url& hop,
                       const std::optional<DeviceHeader>& device);

// The firm's own domains: a host equal to one of them or below one of them.
bool is_firm_host(std::string_view host);

// An unsent copy of a request, for the client that opens new connections.
struct Spare {
    HttpClient client;
    HttpRequest request;
};

namespace fetch {

// The text of a client error with its causes.
std::string error_message(const HttpError& error);

// The WHATWG encoding a content-type value names with "charset=", if any.
std::optional<std::string> encoding_from_content_type(std::string_view content_type);
// The encoding of a WHATWG label (whitespace around it and case ignored).
std::optional<std::string> encoding_for_label(std::string_view label);

// "404 Not Found"; "599 <unknown status code>" for codes without a phrase.
std::string status_text(uint16_t status);

// Copies a body into the disk cache as it passes, and reports the download
// to the cache's network estimate once it ends.
struct DownloadTee {
    DownloadTee(cache::CacheWriter w, std::chrono::steady_clock::duration headers, HttpCache c)
        : writer(std::move(w)),
          headers_elapsed(headers),
          started(std::chrono::steady_clock::now()),
          cache(std::move(c)) {}

    std::optional<cache::CacheWriter> writer;
    uint64_t total = 0;
    std::chrono::steady_clock::duration headers_elapsed{};
    std::chrono::steady_clock::time_point started;
    HttpCache cache;
    bool finished = false;

    void chunk(std::span<const uint8_t> bytes);
    // The body ended: finish the copy and report the download, once.
    void end();
    // The body failed: give up the copy.
    void fail() { writer.reset(); }
    // The body is downloaded again: give up the copy and report nothing.
    void restart() {
        writer.reset();
        finished = true;
    }
};

// An answer whose head arrived, with the rest of its body to read. With a
// spare request, a body silent for `stall_limit` is downloaded again on a new
// connection, skipping what the reader already has.
struct Download {
    Transfer transfer;
    HttpHead head;
    std::string url;
    std::optional<Spare> spare;
    std::chrono::milliseconds stall_limit{15000};
    uint64_t delivered = 0;

    Task<std::expected<std::optional<std::vector<uint8_t>>, loader::Error>> chunk(DownloadTee* tee = nullptr);
};

class Response final : public SuccessResponse {
public:
    // A body held whole (a local file).
    static std::unique_ptr<Response> complete(std::string url, std::vector<uint8_t> body);
    // A body still arriving.
    static std::unique_ptr<Response> downloading(std::string url, Download download,
                                                 std::optional<std::string> encoding, uint16_t status,
                                                 bool redirected, std::optional<uint64_t> length,
                                                 std::optional<DownloadTee> tee = std::nullopt);
    // A kept copy from the disk cache: status 200.
    static std::unique_ptr<Response> kept(std::string url, std::vector<uint8_t> body,
                                          std::optional<std::string> encoding, bool redirected);
    // Whether the disk cache copies this body.
    bool has_tee() const { return shared_ && shared_->tee.has_value(); }

    std::string url() const override { return url_; }
    void set_url(std::string url) override { url_ = std::move(url); }
    std::optional<std::string> text_encoding() const override { return encoding_; }
    uint16_t status() const override { return status_; }
    bool redirected() const override { return redirected_; }
    Task<std::expected<std::optional<std::vector<uint8_t>>, loader::Error>> next_chunk() override;
    std::expected<std::optional<uint64_t>, loader::Error> expected_length() const override;
    // "HTTP/1.1", "HTTP/2.0"; empty for a body held whole.
    const std::string& http_version() const { return version_; }

protected:
    Task<std::expected<std::vector<uint8_t>, loader::Error>> take_body(
        std::unique_ptr<SuccessResponse> self) override;

private:
    struct Shared {
        std::optional<Download> download;
        std::optional<DownloadTee> tee;
        bool reading = false;
    };

    Response() = default;

    std::string url_;
    std::optional<std::vector<uint8_t>> complete_;  // Complete body; emptied by next_chunk
    bool is_complete_ = false;
    std::shared_ptr<Shared> shared_;
    std::optional<uint64_t> length_;
    std::optional<std::string> encoding_;
    uint16_t status_ = 0;
    bool redirected_ = false;
    std::string version_;
};

}  // namespace fetch

// The request as it goes out: method, the movie's headers (those that would
// change the request's framing or identity dropped with a warning, the others
// checked), validators, content type, body. An ErrorResponse for a bad header.
std::expected<HttpRequest, ErrorResponse> build_request(const Request& request, const url::Url& url);

// The answer of one request after at most 10 redirects, each hop decided
// again: the head of the final answer with its transfer.
struct SentResponse {
    Transfer transfer;
    HttpHead head;
    std::string final_url;
    std::chrono::steady_clock::duration headers_elapsed{};
    // Present when the request may be asked again and its first attempt answered in time.
    std::optional<Spare> spare;
    std::chrono::milliseconds stall_limit{15000};
};

// Whether a request may be asked again on a new connection: a GET with a
// second client, of a path whose last segment has a movie-asset extension.
bool is_retryable(const HttpClients& clients, NavigationMethod method, const url::Url& url);

Task<std::expected<SentResponse, ErrorResponse>> send(HttpClients clients, Request request, url::Url url,
                                                      std::optional<DeviceHeader> device, Executor& executor);

// The load error of a failed exchange.
ErrorResponse send_error(const HttpError& error, const std::string& url);

// The player's response for a sent answer: an error for a status outside
// 200 to 299. With a cache, the keep decision is made and a kept body copied.
FetchResult downloaded(SentResponse sent, const std::string& requested_url,
                       std::optional<HttpCache> cache = std::nullopt);

// The player's response for a kept body: `url` the requested URL text,
// `started` when the disk read started.
std::unique_ptr<SuccessResponse> kept_response(const cache::Entry& entry, std::vector<uint8_t> body,
                                               std::string_view url,
                                               std::chrono::steady_clock::time_point started);

// The kept body and the network raced: whichever delivers first serves the load.
Task<FetchResult> race(std::chrono::steady_clock::time_point started, cache::Entry entry, HttpCache cache,
                       std::shared_ptr<cache::KeptBody> kept_body, HttpClients clients, Request request,
                       url::Url url, std::optional<DeviceHeader> device, Executor& executor);

}  // namespace vindle::frontend_utils
