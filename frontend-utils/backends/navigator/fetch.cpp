/*
 * Carries a movie's request over HTTP and returns a response whose body can be streamed or taken
 * whole. send builds the request anew for each redirect hop and lets exchange make one or two
 * attempts; downloaded wraps the final answer in a Response, with a DownloadTee that feeds the
 * disk cache if the cache wants the body. race sets this network path against a copy being read
 * from disk. A body can be consumed once, so next_chunk must not follow take_body, and a Spare
 * allows one fresh start after a stall.
 */
#include "frontend-utils/backends/navigator/fetch.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "base/debug_quote.hpp"
#include "base/fatal.hpp"
#include "base/log.hpp"
#include "frontend-utils/backends/navigator/encoding_labels.hpp"

namespace vindle::frontend_utils {

namespace {

// Ten redirects are followed, which makes up to eleven hops; a redirect in answer to the eleventh
// is an error.
constexpr int MAX_REDIRECTS = 10;
// Limits the memory reserved on the strength of an announced length. Longer bodies still load;
// they just grow as they arrive.
constexpr uint64_t BODY_RESERVE_LIMIT = 16u << 20;

// Must be lower-case, as is_firm_host compares exactly. Subdomains are covered without being
// listed.
constexpr std::array<std::string_view, 9> FIRM_DOMAINS = {
    "vindle.app", "vindle.io",        "vindle.dev",       "vindle.net",    "vindle.org",
    "vindle.com", "vindleplayer.com", "vindle-games.com", "getvindle.com",
};

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto l = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
               return l(x) == l(y);
           });
}

// The characters HTTP allows in a header name. Setting bit 0x20 folds upper-case letters onto
// lower-case ones and turns no other character into a letter.
bool is_token_char(unsigned char c) {
    if (c >= '0' && c <= '9') return true;
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool valid_header_name(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return is_token_char(c); });
}

// Control characters other than tab are refused, above all CR and LF, which would end the header
// line and begin another. Bytes from 0x80 up and an empty value pass.
bool valid_header_value(std::string_view value) {
    return std::all_of(value.begin(), value.end(), [](char ch) {
        auto c = static_cast<unsigned char>(ch);
        return c == '\t' || (c >= 0x20 && c != 0x7F);
    });
}

// Headers a movie may not set: they change how the request is framed or
// whom it claims to come from.
bool is_forbidden_header(std::string_view name) {
    static constexpr std::string_view forbidden[] = {"host",       "content-length", "transfer-encoding",
                                                     "connection", "upgrade",        "cookie"};
    for (auto f : forbidden) {
        if (iequals(name, f)) {
            return true;
        }
    }
    // Covers the whole proxy- family, such as Proxy-Authorization, in any letter case.
    return name.size() >= 6 && iequals(name.substr(0, 6), "proxy-");
}

// Other 3xx codes, such as 300 and 304, are not followed and reach the caller as ordinary answers.
bool is_redirect(uint16_t status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Three significant digits in the largest fitting unit: 0.0123 s is shown as 12.3ms.
std::string format_duration(std::chrono::steady_clock::duration d) {
    double s = std::chrono::duration<double>(d).count();
    if (s >= 1.0) return fmt::format("{:.3}s", s);
    if (s >= 0.001) return fmt::format("{:.3}ms", s * 1e3);
    return fmt::format("{:.3}µs", s * 1e6);
}

}  // namespace

bool is_firm_host(std::string_view host) {
    for (auto domain : FIRM_DOMAINS) {
        if (host == domain) {
            return true;
        }
        if (host.size() > domain.size() && host.ends_with(domain) &&
            host[host.size() - domain.size() - 1] == '.') {
            return true;
        }
    }
    return false;
}

namespace fetch {

std::string error_message(const HttpError& error) { return error.message; }

// Trims ASCII whitespace and lower-cases the label before the lookup. The search is binary, so
// ENCODING_LABELS must stay sorted by label in byte order; an entry out of place could hide itself
// or others.
std::optional<std::string> encoding_for_label(std::string_view label) {
    auto is_ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
    while (!label.empty() && is_ws(label.front())) label.remove_prefix(1);
    while (!label.empty() && is_ws(label.back())) label.remove_suffix(1);
    std::string key(label);
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    const auto& table = detail::ENCODING_LABELS;
    auto it = std::lower_bound(std::begin(table), std::end(table), key,
                               [](const auto& entry, const std::string& k) { return entry.first < k; });
    if (it != std::end(table) && it->first == key) {
        return std::string(it->second);
    }
    return std::nullopt;
}

// Looks for a lower-case "charset=" and takes everything behind it as the label. A value with
// control or non-ASCII characters gives no encoding at all.
std::optional<std::string> encoding_from_content_type(std::string_view content_type) {
    for (char ch : content_type) {
        auto c = static_cast<unsigned char>(ch);
        if (!(c == '\t' || (c >= 0x20 && c <= 0x7E))) {
            return std::nullopt;
        }
    }
    auto at = content_type.find("charset=");
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    return encoding_for_label(content_type.substr(at + 8));
}

// Gives text such as "404 Not Found", which downloaded puts into its error; a code not in the
// table, say 299, becomes "299 <unknown status code>".
std::string status_text(uint16_t status) {
    static constexpr std::pair<uint16_t, std::string_view> phrases[] = {
        {100, "Continue"},
        {101, "Switching Protocols"},
        {102, "Processing"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {203, "Non Authoritative Information"},
        {204, "No Content"},
        {205, "Reset Content"},
        {206, "Partial Content"},
        {207, "Multi-Status"},
        {208, "Already Reported"},
        {226, "IM Used"},
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {305, "Use Proxy"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Payload Too Large"},
        {414, "URI Too Long"},
        {415, "Unsupported Media Type"},
        {416, "Range Not Satisfiable"},
        {417, "Expectation Failed"},
        {418, "I'm a teapot"},
        {421, "Misdirected Request"},
        {422, "Unprocessable Entity"},
        {423, "Locked"},
        {424, "Failed Dependency"},
        {426, "Upgrade Required"},
        {428, "Precondition Required"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
        {506, "Variant Also Negotiates"},
        {507, "Insufficient Storage"},
        {508, "Loop Detected"},
        {510, "Not Extended"},
        {511, "Network Authentication Required"},
    };
    for (const auto& [code, phrase] : phrases) {
        if (code == status) {
            return fmt::format("{} {}", status, phrase);
        }
    }
    return fmt::format("{} <unknown status code>", status);
}

// Bytes are counted even without a writer, because end reports the total to the cache either way.
void DownloadTee::chunk(std::span<const uint8_t> bytes) {
    total += bytes.size();
    if (writer) {
        writer->write(bytes);
    }
}

void DownloadTee::end() {
    // Reading on after the end of a body calls this again; the flag keeps the writer from being
    // finished twice and the download from being noted twice.
    if (finished) {
        return;
    }
    finished = true;
    if (writer) {
        writer->finish();
    }
    cache.note_download(headers_elapsed, total, std::chrono::steady_clock::now() - started);
}

// Reports status 200, since the body comes from a copy and not from an exchange that has a status
// of its own.
std::unique_ptr<Response> Response::kept(std::string url, std::vector<uint8_t> body,
                                         std::optional<std::string> encoding, bool redirected) {
    std::unique_ptr<Response> r = complete(std::move(url), std::move(body));
    r->encoding_ = std::move(encoding);
    r->status_ = 200;
    r->redirected_ = redirected;
    return r;
}

std::unique_ptr<Response> Response::complete(std::string url, std::vector<uint8_t> body) {
    std::unique_ptr<Response> r(new Response());
    r->url_ = std::move(url);
    // Has to come before the move below, which leaves body without its contents.
    r->length_ = body.size();
    r->complete_ = std::move(body);
    r->is_complete_ = true;
    return r;
}

// Puts the transfer and the tee into Shared, which next_chunk holds on to while it waits. The body
// is not read here.
std::unique_ptr<Response> Response::downloading(std::string url, Download download,
                                                std::optional<std::string> encoding, uint16_t status,
                                                bool redirected, std::optional<uint64_t> length,
                                                std::optional<DownloadTee> tee) {
    std::unique_ptr<Response> r(new Response());
    r->url_ = std::move(url);
    r->shared_ = std::make_shared<Shared>();
    if (tee) {
        r->shared_->tee.emplace(std::move(*tee));
    }
    // Copied before download is moved away on the next line.
    r->version_ = download.head.version;
    r->shared_->download.emplace(std::move(download));
    r->encoding_ = std::move(encoding);
    r->status_ = status;
    r->redirected_ = redirected;
    r->length_ = length;
    return r;
}

namespace {

// Reads one piece and adds its size to delivered, which tells a later restart how much to skip. An
// empty optional means the end of the body.
Task<std::expected<std::optional<std::vector<uint8_t>>, loader::Error>> read_chunk(Download& download) {
    auto chunk = co_await download.transfer.next_chunk();
    if (!chunk) {
        co_return std::unexpected(loader::Error::fetch_error(error_message(chunk.error())));
    }
    if (*chunk) {
        download.delivered += (*chunk)->size();
    }
    co_return std::move(*chunk);
}

// One-sided: a header missing from the first answer proves nothing and passes, but one that was
// there must come back with the same value.
bool same_header(const HttpHead& a, const HttpHead& b, std::string_view name) {
    const std::string* x = a.header(name);
    if (x == nullptr) {
        return true;
    }
    const std::string* y = b.header(name);
    return y != nullptr && *x == *y;
}

}  // namespace

// Returns the next piece of the body and, once per download, replaces a stalled transfer. With a
// spare it waits up to stall_limit for news; if none comes, it sends the request again, checks
// that the answer looks the same and skips what was already handed out. The caller sees one
// unbroken body or an error. The tee is only told about the restart; feeding it the pieces is the
// caller's job.
Task<std::expected<std::optional<std::vector<uint8_t>>, loader::Error>> Download::chunk(DownloadTee* tee) {
    if (!spare) {
        co_return co_await read_chunk(*this);
    }
    // News in time leaves the spare in place, so a stall later in the body can still use it.
    if (co_await transfer.body_news(net_clock::now() + stall_limit)) {
        co_return co_await read_chunk(*this);
    }
    auto log = logger("vindle_frontend_utils::navigator");
    std::string stalled = format_duration(stall_limit);
    // With bytes already handed out and no ETag or Last-Modified, nothing could show that a second
    // answer continues the same file. The spare is given up and the read waits without a limit. If
    // nothing was delivered yet, there is nothing to match and a restart is fine.
    if (delivered > 0 && head.header("etag") == nullptr && head.header("last-modified") == nullptr) {
        log->warn(
            "Loading {}: the body stopped for {} after {} bytes, and can't be downloaded again (no ETag or "
            "Last-Modified); waiting for it",
            url, stalled, delivered);
        spare.reset();
        co_return co_await read_chunk(*this);
    }
    std::string host;
    if (auto parsed = url::Url::parse(url)) {
        host = parsed->host_str().value_or("");
    }
    log->warn(
        "Loading {} (host {}): the body stopped for {} after {} bytes ({}); downloading it again on a new "
        "connection",
        url, host, stalled, delivered, head.version);
    if (tee != nullptr) {
        tee->restart();
    }
    auto restart = std::chrono::steady_clock::now();
    // Moving out of an optional leaves it engaged, so the reset is what makes this the only
    // restart.
    Spare again = std::move(*spare);
    spare.reset();
    Transfer fresh = again.client.start(std::move(again.request), *transfer.executor());
    auto fresh_head = co_await fresh.head();
    if (!fresh_head) {
        std::string message = error_message(fresh_head.error());
        log->warn("Loading {} again failed: {}", url, message);
        co_return std::unexpected(loader::Error::fetch_error(std::move(message)));
    }
    // Length and validators must agree with the first answer, or the two halves could come from
    // different versions of the file. A status other than 200 is refused as well.
    if (fresh_head->status != 200 || !same_header(head, *fresh_head, "content-length") ||
        !same_header(head, *fresh_head, "etag") || !same_header(head, *fresh_head, "last-modified")) {
        log->warn("Loading {} again gave another answer ({}): failing it", url, fresh_head->status);
        co_return std::unexpected(
            loader::Error::fetch_error(fmt::format("{} changed while it was downloaded again", url)));
    }
    log->warn("Loading {} again: answered after {} ({})", url,
              format_duration(std::chrono::steady_clock::now() - restart), fresh_head->version);
    transfer = std::move(fresh);
    // Bytes to drop from the new body. With 1000 delivered and pieces of 600, the first leaves 400
    // to skip; the second loses its first 400 and is returned with 200, making delivered 1200.
    uint64_t skip = delivered;
    for (;;) {
        auto piece = co_await transfer.next_chunk();
        if (!piece) {
            co_return std::unexpected(loader::Error::fetch_error(error_message(piece.error())));
        }
        if (!*piece) {
            // The new body ended before the point already reached, so it can't be the same one.
            if (skip > 0) {
                co_return std::unexpected(
                    loader::Error::fetch_error(fmt::format("{} was shorter when downloaded again", url)));
            }
            co_return std::optional<std::vector<uint8_t>>();
        }
        std::vector<uint8_t>& bytes = **piece;
        // The equal case belongs here too; otherwise an empty piece would be returned.
        if (bytes.size() <= skip) {
            skip -= bytes.size();
            continue;
        }
        bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(skip));
        skip = 0;
        delivered += bytes.size();
        co_return std::move(*piece);
    }
}

// A complete body comes as one piece and then the end; a download comes piece by piece. Each
// result also goes to the tee, which learns of data, end or failure in the same order as the
// caller. Only one read may be under way at a time, and a second gets an error.
Task<std::expected<std::optional<std::vector<uint8_t>>, loader::Error>> Response::next_chunk() {
    if (is_complete_) {
        std::optional<std::vector<uint8_t>> out = std::exchange(complete_, std::nullopt);
        // An empty body must look like the end at once, not like a piece with no bytes.
        if (out && out->empty()) {
            out.reset();
        }
        co_return out;
    }
    // Held by the coroutine itself, so the download outlives the Response if that is dropped
    // during the wait.
    std::shared_ptr<Shared> shared = shared_;
    if (shared->reading) {
        co_return std::unexpected(
            loader::Error::fetch_error("Concurrent read operations on the same stream are not supported."));
    }
    // take_body has moved the download out; calling next_chunk after that is a programming error,
    // not a failed load.
    if (!shared->download) {
        fatal("Body cannot already be consumed");
    }
    shared->reading = true;
    // Cleared however this read ends (finished or dropped).
    struct Release {
        Shared* shared;
        ~Release() { shared->reading = false; }
    } release{shared.get()};
    DownloadTee* tee = shared->tee ? &*shared->tee : nullptr;
    auto result = co_await shared->download->chunk(tee);
    if (tee != nullptr) {
        if (!result) {
            tee->fail();
        } else if (!*result) {
            tee->end();
        } else {
            tee->chunk(**result);
        }
    }
    co_return result;
}

// For a download this is the length the server announced, if any, not a count of bytes. It must be
// asked before take_body, which removes the download.
std::expected<std::optional<uint64_t>, loader::Error> Response::expected_length() const {
    if (!is_complete_ && !shared_->download) {
        fatal("Body cannot already be consumed");
    }
    return length_;
}

// Collects the rest of the body in one vector. Ownership of the response is passed in as self,
// which keeps it alive in the coroutine while members are used across waits.
Task<std::expected<std::vector<uint8_t>, loader::Error>> Response::take_body(
    std::unique_ptr<SuccessResponse> self) {
    if (is_complete_) {
        co_return complete_ ? std::move(*complete_) : std::vector<uint8_t>();
    }
    if (!shared_->download) {
        fatal("Body cannot already be consumed");
    }
    Download download = std::move(*shared_->download);
    // Emptying the optional, not just moving from it, is what lets later calls notice that the
    // body is gone.
    shared_->download.reset();
    std::optional<DownloadTee> tee = std::move(shared_->tee);
    shared_->tee.reset();
    // The announced length is only a hint: 5 MB is reserved in full, 2 GB only up to the 16 MiB
    // limit, and an unknown length counts as 0.
    uint64_t hint = std::min<uint64_t>(length_.value_or(0), BODY_RESERVE_LIMIT);
    std::vector<uint8_t> body;
    bool first = true;
    for (;;) {
        auto chunk = co_await download.chunk(tee ? &*tee : nullptr);
        if (!chunk) {
            co_return std::unexpected(std::move(chunk.error()));
        }
        if (!*chunk) {
            break;
        }
        // The first piece is taken over instead of copied, and the reserve then makes room for the
        // rest.
        if (first) {
            body = std::move(**chunk);
            body.reserve(std::max<uint64_t>(hint, body.size()));
            first = false;
        } else {
            body.insert(body.end(), (*chunk)->begin(), (*chunk)->end());
        }
    }
    // The tee gets the body in one go after the last piece, so a restart during the loop happens
    // before anything from this call was passed on.
    if (tee) {
        tee->chunk(body);
        tee->end();
    }
    (void)self;
    co_return body;
}

}  // namespace fetch

// Checks what the movie asked for and turns it into an HTTP request. A malformed header fails the
// whole request, while a well-formed but forbidden one is dropped with a warning and the rest is
// sent. It only reads request, so send can call it again for each hop.
std::expected<HttpRequest, ErrorResponse> build_request(const Request& request, const url::Url& url) {
    HttpRequest out;
    out.method = request.method == NavigationMethod::Post ? "POST" : "GET";
    out.url = url.as_str();
    auto fail = [&](std::string message) {
        return std::unexpected(ErrorResponse{url.as_str(), loader::Error::fetch_error(std::move(message))});
    };
    for (const auto& [name, value] : request.headers) {
        if (!valid_header_name(name)) {
            return fail(fmt::format("builder error: invalid HTTP header name {}", debug_quoted(name)));
        }
        if (!valid_header_value(value)) {
            return fail(fmt::format("builder error: failed to parse header value for {}", name));
        }
        if (is_forbidden_header(name)) {
            logger("vindle_frontend_utils::navigator")
                ->warn("Dropping the header {} of the request to {}: movies may not set it", name,
                       url.as_str());
            continue;
        }
        out.headers.emplace_back(name, value);
    }
    std::string mime = request.body ? request.body->second : std::string();
    if (!valid_header_value(mime)) {
        return fail("builder error: failed to parse header value for content-type");
    }
    // Sent even without a body, in which case the value is empty.
    out.headers.emplace_back("content-type", mime);
    if (request.body) {
        out.body = request.body->first;  // the pieces, not their bytes
    }
    return out;
}

// A failed connection is reported as InvalidDomain, which carries only the URL, so the actual
// cause is logged here first. Other failures keep their message.
ErrorResponse send_error(const HttpError& error, const std::string& url) {
    if (error.kind == HttpError::Kind::Connect) {
        logger("vindle_frontend_utils::navigator")
            ->warn("Couldn't connect to load {}: {}", url, fetch::error_message(error));
        return ErrorResponse{url, loader::Error(loader::Error::InvalidDomain{url})};
    }
    return ErrorResponse{url, loader::Error::fetch_error(fetch::error_message(error))};
}

// Works out the headers for one hop. The device header is added only over HTTPS, and only when the
// host is both the first one asked and one of the firm's. send passes the movie's own list each
// time, so a value set for one hop doesn't travel to the next after a redirect to another host.
HeaderList hop_headers(const HeaderList& headers, const url::Url& hop,
                       const std::optional<DeviceHeader>& device) {
    HeaderList out = headers;
    if (!device) {
        return out;
    }
    std::optional<std::string> host = hop.host_str();
    if (hop.scheme() != "https" || !host || *host != device->first_host || !is_firm_host(*host)) {
        return out;
    }
    for (auto& [name, value] : out) {
        // An existing header of this exact name is overwritten, so the movie's value isn't sent
        // beside ours.
        if (name == "X-Device-ID") {
            value = device->value;
            return out;
        }
    }
    out.emplace_back("X-Device-ID", device->value);
    return out;
}

namespace {

constexpr std::array<std::string_view, 15> RETRYABLE_EXTENSIONS = {
    "swf", "xml", "json", "txt", "png", "jpg", "jpeg", "gif", "bmp", "mp3", "wav", "flv", "mp4", "ttf", "otf",
};

// The answer of the attempt that won. elapsed runs from the start of that attempt, so time lost on
// an earlier one isn't counted, and spare is set only if the second client is still unused.
struct Exchanged {
    Transfer transfer;
    HttpHead head;
    std::chrono::steady_clock::duration elapsed;
    std::optional<Spare> spare;
};

// One hop on the wire; for eligible requests a second attempt on a new
// connection when the first fails early or stays silent too long.
Task<std::expected<Exchanged, ErrorResponse>> exchange(HttpClients clients, HttpRequest built,
                                                       std::string url_text, std::string host, bool eligible,
                                                       std::string requested, Executor& executor) {
    auto log = logger("vindle_frontend_utils::navigator");
    auto start = net_clock::now();
    auto since = [](auto t) { return format_duration(net_clock::now() - t); };
    // Only a request that may be asked again keeps its own copy.
    Transfer first =
        eligible ? clients.first.start(built, executor) : clients.first.start(std::move(built), executor);
    // Without eligibility there is one attempt, no limit on the wait for an answer and no spare
    // for the body.
    if (!eligible) {
        auto head = co_await first.head();
        if (!head) {
            co_return std::unexpected(send_error(head.error(), requested));
        }
        co_return Exchanged{std::move(first), std::move(*head), net_clock::now() - start, std::nullopt};
    }
    std::vector<Transfer*> only_first(1, &first);
    // Waits for the first attempt only up to answer_patience. An empty result means silence; a
    // value means that it answered or failed.
    auto news = co_await first_head(std::move(only_first), start + clients.answer_patience);
    if (news) {
        auto head = co_await first.head();
        if (head) {
            // The second client wasn't needed for the headers, so it goes along with the kept
            // request, for use if the body stalls.
            co_return Exchanged{std::move(first), std::move(*head), net_clock::now() - start,
                                Spare{*clients.second, std::move(built)}};
        }
        const HttpError& e = head.error();
        // Only a failure while sending is tried again; other kinds, a refused connection among
        // them, go straight back to the caller.
        if (e.kind != HttpError::Kind::Send) {
            co_return std::unexpected(send_error(e, requested));
        }
        log->warn(
            "Loading {} (host {}) failed after {} with nothing received: {}; asking again on a new "
            "connection",
            url_text, host, since(start), fetch::error_message(e));
        auto second_start = net_clock::now();
        Transfer second = clients.second->start(std::move(built), executor);
        auto again = co_await second.head();
        if (!again) {
            log->warn("Loading {} failed again: {}", url_text, fetch::error_message(again.error()));
            co_return std::unexpected(send_error(again.error(), requested));
        }
        log->warn("Loading {}: the second attempt answered after {} ({})", url_text, since(second_start),
                  again->version);
        co_return Exchanged{std::move(second), std::move(*again), net_clock::now() - second_start,
                            std::nullopt};
    }
    // The silent first attempt is not cancelled. From here both run side by side and the first to
    // deliver headers wins, so a server that is merely slow loses nothing.
    log->warn("Loading {} (host {}): no answer after {}, 0 bytes received; asking again on a new connection",
              url_text, host, since(start));
    auto second_start = net_clock::now();
    // Slot 0 is the first attempt and slot 1 the second. A failed one is emptied in place, so that
    // positions keep matching labels.
    std::vector<std::optional<Transfer>> attempts;
    attempts.emplace_back(std::move(first));
    attempts.emplace_back(clients.second->start(std::move(built), executor));
    static constexpr std::string_view labels[] = {"first", "second"};
    for (;;) {
        // first_head reports a position among those still running, and which maps it back to a
        // slot. Once slot 0 has failed, which is {1}, so position 0 means the second attempt.
        std::vector<Transfer*> alive;
        std::vector<int> which;
        for (int i = 0; i < 2; ++i) {
            if (attempts[i]) {
                alive.push_back(&*attempts[i]);
                which.push_back(i);
            }
        }
        auto ready = co_await first_head(alive, std::nullopt);
        int i = which[ready.value_or(0)];
        auto head = co_await attempts[i]->head();
        if (head) {
            log->warn("Loading {}: the {} attempt answered first, after {} ({})", url_text, labels[i],
                      since(start), head->version);
            // Each attempt is timed from its own start. The loser is destroyed with the vector on
            // return.
            auto t0 = i == 0 ? start : second_start;
            co_return Exchanged{std::move(*attempts[i]), std::move(*head), net_clock::now() - t0,
                                std::nullopt};
        }
        // One failure isn't the end while the other attempt still runs; only when both slots are
        // empty is the later error returned.
        attempts[i].reset();
        if (!attempts[0] && !attempts[1]) {
            log->warn("Loading {} failed on both attempts after {}: {}", url_text, since(start),
                      fetch::error_message(head.error()));
            co_return std::unexpected(send_error(head.error(), requested));
        }
        log->warn("Loading {}: the {} attempt failed after {}: {}; waiting for the other", url_text,
                  labels[i], since(start), fetch::error_message(head.error()));
    }
}

}  // namespace

// Only GET requests for listed file types may be sent twice, as asking again for a plain file
// changes nothing on the server. The text behind the last dot of the last path segment decides, in
// any letter case: movie.SWF qualifies, archive.swf.gz doesn't. True also guarantees that
// clients.second is set, which exchange dereferences unchecked.
bool is_retryable(const HttpClients& clients, NavigationMethod method, const url::Url& url) {
    if (!clients.second || method != NavigationMethod::Get || url.path_segments().empty()) {
        return false;
    }
    const std::string& last = url.path_segments().back();
    auto dot = last.rfind('.');
    if (dot == std::string::npos) {
        return false;
    }
    std::string_view ext = std::string_view(last).substr(dot + 1);
    return std::any_of(RETRYABLE_EXTENSIONS.begin(), RETRYABLE_EXTENSIONS.end(),
                       [&](std::string_view e) { return iequals(e, ext); });
}

// Follows redirects until an answer that isn't one, and returns it with its body still unread.
// Transport and redirect errors name the URL first asked for, while the successful result names
// the last hop.
Task<std::expected<SentResponse, ErrorResponse>> send(HttpClients clients, Request request, url::Url url,
                                                      std::optional<DeviceHeader> device,
                                                      Executor& executor) {
    const std::string requested = url.as_str();
    url::Url hop = std::move(url);
    for (int redirects = 0;; ++redirects) {
        // The hop's request shares everything but its headers with the one
        // asked for; the body is lent to it for the build, which shares its
        // pieces (it may be a whole uploaded file) without copying their bytes.
        Request hop_request{request.url, request.method, std::move(request.body),
                            hop_headers(request.headers, hop, device)};
        auto built = build_request(hop_request, hop);
        // Taken back right after the build: the move above left request.body without its contents,
        // and the next hop after a 307 or 308 needs it.
        request.body = std::move(hop_request.body);
        if (!built) {
            co_return std::unexpected(std::move(built.error()));
        }
        // Decided anew for each hop, because a redirect can change both the method and the file
        // name.
        bool eligible = is_retryable(clients, request.method, hop);
        auto exchanged = co_await exchange(clients, std::move(*built), hop.as_str(),
                                           hop.host_str().value_or(""), eligible, requested, executor);
        if (!exchanged) {
            co_return std::unexpected(std::move(exchanged.error()));
        }
        HttpHead& head = exchanged->head;
        const std::string* location = head.header("location");
        // A redirect status without a Location header counts as the final answer; downloaded then
        // reports it as an error, since it isn't a 2xx.
        if (!is_redirect(head.status) || location == nullptr) {
            co_return SentResponse{
                std::move(exchanged->transfer), std::move(head),         hop.as_str(), exchanged->elapsed,
                std::move(exchanged->spare),    clients.body_stall_limit};
        }
        if (redirects == MAX_REDIRECTS) {
            co_return std::unexpected(ErrorResponse{
                requested, loader::Error::fetch_error(fmt::format(
                               "error following redirect for url ({}): too many redirects", hop.as_str()))});
        }
        // Location may be relative and is resolved against the current hop, not the first URL.
        // Schemes other than http and https are refused.
        auto next = hop.join(*location);
        if (!next || (next->scheme() != "http" && next->scheme() != "https")) {
            co_return std::unexpected(ErrorResponse{
                requested, loader::Error::fetch_error(fmt::format(
                               "error following redirect for url ({}): invalid redirect location {}",
                               hop.as_str(), debug_quoted(*location)))});
        }
        // After a 303, or a 301 or 302 in answer to a POST, the next hop is a GET without a body.
        // 307 and 308 repeat method and body unchanged.
        if (head.status == 303 ||
            ((head.status == 301 || head.status == 302) && request.method == NavigationMethod::Post)) {
            request.method = NavigationMethod::Get;
            request.body.reset();
        }
        hop = std::move(*next);
    }
}

// Turns the final answer into a response without waiting for its body. A status outside 200 to 299
// becomes an error carrying the status and announced length, and nothing is offered to the cache.
// Otherwise the cache decides through store whether to take the body, and only then is there a
// tee.
FetchResult downloaded(SentResponse sent, const std::string& requested_url, std::optional<HttpCache> cache) {
    logger("vindle_frontend_utils::navigator")
        ->debug("{}: headers from the network after {} ({})", requested_url,
                format_duration(sent.headers_elapsed), sent.head.version);
    std::optional<std::string> encoding;
    if (const std::string* ct = sent.head.header("content-type")) {
        encoding = fetch::encoding_from_content_type(*ct);
    }
    bool redirected = sent.final_url != requested_url;
    uint16_t status = sent.head.status;
    if (status < 200 || status > 299) {
        return std::unexpected(ErrorResponse{
            sent.final_url,
            loader::Error(loader::Error::HttpNotOk{fmt::format("Got {}", fetch::status_text(status)), status,
                                                   redirected, sent.head.content_length.value_or(0)})});
    }
    // Length and URL are copied out here because head and final_url are moved into the Download
    // below.
    std::optional<uint64_t> length = sent.head.content_length;
    std::string final_url = sent.final_url;
    std::optional<fetch::DownloadTee> tee;
    if (cache) {
        if (auto writer =
                cache->store(requested_url, sent.final_url, status, sent.head.version, sent.head.headers)) {
            tee.emplace(std::move(*writer), sent.headers_elapsed, *cache);
        }
    }
    return fetch::Response::downloading(
        std::move(final_url),
        fetch::Download{std::move(sent.transfer), std::move(sent.head), std::move(sent.final_url),
                        std::move(sent.spare), sent.stall_limit, 0},
        std::move(encoding), status, redirected, length, std::move(tee));
}

// Builds the same kind of response from a disk copy. redirected is worked out again by comparing
// the stored final URL with the one asked for, so callers see what they would have seen from the
// network.
std::unique_ptr<SuccessResponse> kept_response(const cache::Entry& entry, std::vector<uint8_t> body,
                                               std::string_view url,
                                               std::chrono::steady_clock::time_point started) {
    logger("vindle_frontend_utils::navigator::cache")
        ->debug("{}: kept copy after {}", url, format_duration(std::chrono::steady_clock::now() - started));
    std::optional<std::string> encoding;
    if (entry.content_type) {
        if (auto at = entry.content_type->find("charset="); at != std::string::npos) {
            encoding = fetch::encoding_for_label(std::string_view(*entry.content_type).substr(at + 8));
        }
    }
    return fetch::Response::kept(entry.final_url, std::move(body), std::move(encoding),
                                 entry.final_url != url);
}

namespace {

// Where the network coroutine leaves its result for race. It is held by shared_ptr, so both sides
// can reach it whichever ends first.
struct NetworkSide {
    std::optional<FetchResult> result;
};

Task<void> network_side(Task<FetchResult> task, std::shared_ptr<NetworkSide> side,
                        std::shared_ptr<cache::KeptBody> wake) {
    // The result must be in place before the poke; a waiter woken earlier would find nothing and
    // go back to waiting.
    side->result.emplace(co_await std::move(task));
    wake->poke();
}

Task<FetchResult> send_and_download(HttpClients clients, Request request, url::Url url,
                                    std::optional<DeviceHeader> device, Executor& executor, HttpCache cache) {
    // Copied before url is moved into send, as downloaded needs it to tell whether there was a
    // redirect.
    std::string requested = url.as_str();
    auto sent =
        co_await send(std::move(clients), std::move(request), std::move(url), std::move(device), executor);
    if (!sent) {
        co_return std::unexpected(std::move(sent.error()));
    }
    co_return downloaded(std::move(*sent), requested, std::move(cache));
}

}  // namespace

// Runs the disk read and the network request side by side and returns the first usable answer. A
// failure on one side is held back while the other can still deliver; only when both fail does the
// caller get the network's error. One wait serves both, since network_side pokes kept_body when it
// is done, and each wake-up checks both sides again.
Task<FetchResult> race(std::chrono::steady_clock::time_point started, cache::Entry entry, HttpCache cache,
                       std::shared_ptr<cache::KeptBody> kept_body, HttpClients clients, Request request,
                       url::Url url, std::optional<DeviceHeader> device, Executor& executor) {
    std::string requested = url.as_str();
    auto side = std::make_shared<NetworkSide>();
    Task<void> network = network_side(send_and_download(std::move(clients), std::move(request),
                                                        std::move(url), std::move(device), executor, cache),
                                      side, kept_body);
    // Starts the request now; it then runs on while the loop below waits on the disk.
    network.resume();
    bool disk_gone = false;
    std::optional<ErrorResponse> network_error;
    for (;;) {
        // The disk is looked at first: when both are ready, the disk wins.
        if (!disk_gone && kept_body->done()) {
            if (auto body = kept_body->take()) {
                // A win over a network that had already failed says nothing about which side is
                // faster, so it isn't noted.
                if (!network_error) {
                    cache.note_race(true);
                }
                co_return kept_response(entry, std::move(*body), requested, started);
            }
            // The disk finished without a body. If the network has failed too, its error is final;
            // otherwise the loop goes on with the network alone.
            disk_gone = true;
            if (network_error) {
                co_return std::unexpected(std::move(*network_error));
            }
        }
        if (!network_error && side->result) {
            FetchResult result = std::move(*side->result);
            // Cleared once taken, so that a later wake-up doesn't handle the same result again.
            side->result.reset();
            if (result) {
                cache.note_race(false);
                co_return result;
            }
            if (disk_gone) {
                co_return result;
            }
            // The disk may still deliver, so the error is kept and returned only if the disk fails
            // as well.
            network_error = std::move(result.error());
        }
        co_await kept_body->wait(std::nullopt);
    }
}

}  // namespace vindle::frontend_utils
