/*
 * Performs one HTTP exchange per call: fetch checks the address with allowed_url, sets up a
 * libcurl handle and blocks in curl_easy_perform. While that runs, libcurl calls on_header,
 * on_body and on_progress on the same thread, and they share one Exchange on fetch's stack, so it
 * needs no lock. The moment the head ends is noted there, which switches on_progress from its head
 * limit to its body limit. A callback stops the transfer through its return value and leaves the
 * reason in the Exchange, where fetch finds it afterwards.
 */
#include "frontend-utils/https_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

#include <fmt/format.h>

namespace vindle::frontend_utils::https {

namespace {

using Clock = std::chrono::steady_clock;

// Works on ASCII alone, whatever the locale: 'H' becomes 'h', and bytes outside A to Z pass
// through unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The length test comes first, so indexing b with a's positions stays in range.
bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// Returns a view into the caller's memory, so the result must not outlive it. Text made only of
// blanks gives an empty view, which is how on_header recognises the "\r\n" line that ends a head.
std::string_view trim_ascii(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

struct Exchange {
    const Request* request = nullptr;
    Response response;
    Clock::time_point started;
    // Empty until a final head has ended; on_progress picks its limit by that.
    std::optional<Clock::time_point> head_done;
    bool cut = false;
    bool interim = false;
    std::string timeout_text;
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* x = static_cast<Exchange*>(user);
    const size_t n = size * count;
    std::string_view line(data, n);
    // For "HTTP/1.1 404 Not Found" the first space is at 8, so line[9] is '4' and the head is
    // final; the second space is at 3 in the rest, which leaves "Not Found" as the reason. A
    // status line without a reason leaves it empty.
    if (line.starts_with("HTTP/")) {
        // A new status line (after an interim 1xx): its head starts afresh.
        x->response.headers.clear();
        x->response.reason.clear();
        const size_t sp = line.find(' ');
        x->interim = sp != std::string_view::npos && line.size() > sp + 1 && line[sp + 1] == '1';
        if (sp != std::string_view::npos) {
            std::string_view rest = line.substr(sp + 1);
            const size_t sp2 = rest.find(' ');
            if (sp2 != std::string_view::npos)
                x->response.reason = std::string(trim_ascii(rest.substr(sp2 + 1)));
        }
        return n;
    }
    if (trim_ascii(line).empty()) {
        // The end of a final head (an interim 1xx head is followed by another).
        if (!x->interim) x->head_done = Clock::now();
        return n;
    }
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos)
        x->response.headers.emplace_back(std::string(trim_ascii(line.substr(0, colon))),
                                         std::string(trim_ascii(line.substr(colon + 1))));
    return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* x = static_cast<Exchange*>(user);
    const size_t n = size * count;
    // Fallback so that the body limit has a starting point even if no end of head was noted before
    // the first bytes.
    if (!x->head_done) x->head_done = Clock::now();
    std::string& body = x->response.body;
    // The min keeps the unsigned subtraction from wrapping. With a limit of 65536 and 60000 bytes
    // held, room is 5536: a chunk of 16000 is cut to that and ends the transfer, while one of
    // exactly 5536 fits and is not a cut.
    const size_t room = x->request->body_limit - std::min(body.size(), x->request->body_limit);
    body.append(data, std::min(n, room));
    if (n > room) {
        // Enough: the rest is not read.
        x->cut = true;
        // Any count other than n makes libcurl stop with CURLE_WRITE_ERROR; the cut flag lets
        // fetch treat that as a success.
        return 0;
    }
    return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* x = static_cast<Exchange*>(user);
    const auto now = Clock::now();
    // Before the head ends, connecting and waiting share one allowance: 10 s + 30 s = 40 s with
    // the default limits. A non-zero return makes libcurl give up with CURLE_ABORTED_BY_CALLBACK.
    if (!x->head_done) {
        if (now - x->started > x->request->connect_timeout + x->request->head_timeout) {
            x->timeout_text = "the server did not answer in time";
            return 1;
        }
    } else if (now - *x->head_done > x->request->body_timeout) {
        x->timeout_text = "the server's answer did not arrive in time";
        return 1;
    }
    return 0;
}

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

std::optional<std::string> Response::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (same_ignoring_case(k, name)) return v;
    return std::nullopt;
}

bool allowed_url(std::string_view url) {
    global_init();
    CURLU* u = curl_url();
    if (!u) return false;
    bool ok = false;
    const std::string text(url);
    // libcurl's own parser splits the address, so a name placed before an '@' is not mistaken for
    // the host. With flags 0, an address without a scheme fails to parse and is refused.
    if (curl_url_set(u, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK) {
        char* scheme = nullptr;
        char* host = nullptr;
        if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
            const std::string_view s(scheme), h(host);
            // The whole host is compared, so a longer name that merely starts with "localhost"
            // does not match.
            ok = same_ignoring_case(s, "https") ||
                 (same_ignoring_case(s, "http") &&
                  (h == "127.0.0.1" || h == "[::1]" || h == "::1" || same_ignoring_case(h, "localhost")));
        }
        curl_free(scheme);
        curl_free(host);
    }
    curl_url_cleanup(u);
    return ok;
}

std::expected<Response, std::string> fetch(const Request& request) {
    if (!allowed_url(request.url))
        return std::unexpected(fmt::format("{} is not an HTTPS address", request.url));
    global_init();
    CURL* easy = curl_easy_init();
    if (!easy) return std::unexpected(std::string("the HTTP client could not be set up"));
    Exchange x;
    x.request = &request;
    char errors[CURL_ERROR_SIZE] = {};
    curl_slist* headers = nullptr;
    for (const auto& [k, v] : request.headers) headers = curl_slist_append(headers, (k + ": " + v).c_str());
    // No "Expect: 100-continue" pause before the body.
    headers = curl_slist_append(headers, "Expect:");

    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https,http");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (request.ca_file) curl_easy_setopt(easy, CURLOPT_CAINFO, request.ca_file->c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // The loopback host is never reached through a proxy.
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errors);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
    // An overall ceiling besides the separate limits in on_progress: 70 s with the defaults.
    curl_easy_setopt(
        easy, CURLOPT_TIMEOUT_MS,
        static_cast<long>((request.connect_timeout + request.head_timeout + request.body_timeout).count()));
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &x);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &x);
    // libcurl calls the progress function only when NOPROGRESS is off; without this line the head
    // and body limits would not be enforced.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &x);
    if (request.method == "POST") {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        // libcurl keeps this pointer without copying, which works because the request outlives the
        // blocking call. The explicit size below lets a body contain zero bytes.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    } else if (request.method != "GET") {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    x.started = Clock::now();
    const CURLcode rc = curl_easy_perform(easy);
    long status = 0;
    // The status must be read before the handle is cleaned up. The header list is freed only after
    // the handle that refers to it is gone.
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(easy);
    curl_slist_free_all(headers);

    if (rc == CURLE_WRITE_ERROR && x.cut) {
        x.response.body_cut = true;
    } else if (rc != CURLE_OK) {
        if (rc == CURLE_ABORTED_BY_CALLBACK && !x.timeout_text.empty())
            return std::unexpected(x.timeout_text);
        // The error buffer holds libcurl's detailed message when there is one; otherwise the
        // general text for the code is used.
        return std::unexpected(std::string(errors[0] ? errors : curl_easy_strerror(rc)));
    }
    x.response.status = static_cast<uint32_t>(status);
    return std::move(x.response);
}

}  // namespace vindle::frontend_utils::https
