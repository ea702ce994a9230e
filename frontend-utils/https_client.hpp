#pragma once
// A blocking HTTPS client for the short exchanges of the desktop's report
// makers (one POST or GET, read whole), on libcurl's easy interface. The
// calling thread waits for the whole exchange; nothing is shared between
// calls.
//
// It only speaks HTTPS, with the peer's certificate and name always checked;
// plain HTTP is allowed to the loopback host alone. Redirects are never
// followed: a 3xx answer comes back as it is. The answer's body is read up to
// a cap and the rest is dropped.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vindle::frontend_utils::https {

struct Request {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Extra certificate authorities (a PEM file) trusted beside the system's.
    std::optional<std::string> ca_file;
    std::chrono::milliseconds connect_timeout{10'000};
    // From the start to the end of the answer's head.
    std::chrono::milliseconds head_timeout{30'000};
    // From the end of the head to the end of the body.
    std::chrono::milliseconds body_timeout{30'000};
    size_t body_limit = 64 * 1024;
};

struct Response {
    uint32_t status = 0;
    std::string reason;  // the status line's reason phrase, possibly empty
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool body_cut = false;  // the body was longer than the limit

    // The value of the first header of that name (ASCII case ignored).
    std::optional<std::string> header(std::string_view name) const;
};

// The error is the client's own text, ready to show.
std::expected<Response, std::string> fetch(const Request& request);

// Whether the URL may be fetched: https, or http to 127.0.0.1, ::1 or localhost.
bool allowed_url(std::string_view url);

}  // namespace vindle::frontend_utils::https
