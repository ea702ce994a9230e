/*
 * Turns what a movie asks for, be it pages, data or sockets, into calls on the host, the disk, the
 * playing bundle or the HTTP clients. Text from the movie first becomes an absolute URL through
 * `resolve_url`, and its scheme then picks the route. `fetch` resolves up front and hands the work
 * to free coroutines that own copies of the backend's state, so they never touch the backend
 * itself. They do borrow the spawner's executor, which has to stay alive until they end. The
 * constructor makes the HTTP clients once; without them, network fetches fail while file: URLs
 * still work.
 */
#include "frontend-utils/backends/navigator/navigator.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/utf8.hpp"
#include "frontend-utils/backends/navigator/socket.hpp"
#include "frontend-utils/content.hpp"

namespace vindle::frontend_utils {

namespace {

constexpr std::string_view PRODUCT_SITE = "https://vindle.app";

std::shared_ptr<spdlog::logger> log() { return logger("vindle_frontend_utils::navigator"); }

std::string_view navigator_trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Lowers ASCII letters alone, whatever the locale, and leaves bytes from 0x80 up unchanged.
std::string navigator_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool is_ip_host(const url::Url& u) {
    return u.host() && (std::holds_alternative<url::Host::Ipv4>(u.host()->value) ||
                        std::holds_alternative<url::Host::Ipv6>(u.host()->value));
}

}  // namespace

void LocalFutureSpawner::spawn(LoadTask task) {
    // The lambda captures nothing and gets the task as a parameter. Parameters move into the
    // coroutine frame, whereas captures would die with the lambda object at the end of this
    // statement, before the task has finished.
    executor_->spawn([](LoadTask inner) -> Task<void> {
        std::expected<void, loader::Error> result = co_await std::move(inner);
        // Nobody awaits a spawned task, so this is the last place where its error can be reported.
        if (!result) {
            logger("vindle_frontend_utils::navigator")
                ->error("Asynchronous error occurred: {}", result.error().to_string());
        }
    }(std::move(task)));
}

OpenedFile::~OpenedFile() {
    // A moved-from file holds -1, so the descriptor is closed once, by the last owner.
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

// Collects from the current file offset up to the end. After a read error the bytes gathered so
// far are dropped and the error alone is returned.
std::expected<std::vector<uint8_t>, std::error_code> OpenedFile::read_all() {
    std::vector<uint8_t> out;
    uint8_t buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n < 0) {
            // A signal interrupted the call before it delivered data, so the same read is simply
            // repeated.
            if (errno == EINTR) continue;
            return std::unexpected(std::error_code(errno, std::system_category()));
        }
        // Zero is the one sign of the end; a read shorter than the buffer just goes round again.
        if (n == 0) {
            return out;
        }
        out.insert(out.end(), buffer, buffer + n);
    }
}

void HeadlessNavigatorInterface::navigate_to_website(url::Url url) {
    log()->info("The movie opens the page {} (not opened in a headless run)", url.as_str());
}

Task<std::expected<OpenedFile, std::error_code>> HeadlessNavigatorInterface::open_file(
    std::filesystem::path path) {
    std::error_code ec;
    // Resolves symbolic links and relative parts, and requires the path to exist, so a missing
    // file already ends here with its error and `open` is not reached.
    std::filesystem::path canonical = std::filesystem::canonical(path, ec);
    if (ec) {
        co_return std::unexpected(ec);
    }
    // O_CLOEXEC keeps the descriptor from leaking into programs this process may start.
    int fd = ::open(canonical.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        co_return std::unexpected(std::error_code(errno, std::system_category()));
    }
    co_return OpenedFile(fd);
}

Task<bool> HeadlessNavigatorInterface::confirm_socket(std::string host, uint16_t port) {
    log()->warn("The movie asked to connect to {}:{}; refused, as nobody can be asked", host, port);
    co_return false;
}

void HeadlessNavigatorInterface::run_page_script(std::string script) {
    log()->info("The movie runs the page script {} (no page in a headless run)", script);
}

std::string user_agent() { return fmt::format("Vindle/0.7.1 ({})", PRODUCT_SITE); }

std::optional<std::string> cookie_jar_line(std::string_view cookie, const url::Url& url) {
    std::optional<std::string> host = url.host_str();
    if ((url.scheme() != "http" && url.scheme() != "https") || !host || host->empty()) {
        return std::nullopt;
    }
    std::string_view rest = cookie;
    auto semi = rest.find(';');
    // Without a semicolon the count is npos, which takes the whole text, and the next line leaves
    // `rest` empty so that the attribute loop does not run.
    std::string_view pair = navigator_trim(rest.substr(0, semi));
    rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
    // The first "=" splits the pair, so a value may hold more of them: "a=b=c" has the name "a"
    // and the value "b=c".
    auto eq = pair.find('=');
    if (eq == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view name = navigator_trim(pair.substr(0, eq));
    std::string_view value = navigator_trim(pair.substr(eq + 1));
    // A tab would shift the fields of the line and a line break would start another entry. The
    // cast matters where char is signed: UTF-8 bytes would be negative there and count as below
    // 0x20.
    auto bad = [](std::string_view s) {
        return std::any_of(s.begin(), s.end(), [](char c) {
            auto u = static_cast<unsigned char>(c);
            return u < 0x20 || u == 0x7F || c == '\t';
        });
    };
    if (name.empty() || bad(name) || bad(value)) {
        return std::nullopt;
    }
    std::optional<std::string> domain;
    std::optional<std::string> path;
    bool secure = false;
    bool http_only = false;
    // A repeated attribute overrides the earlier one, and unknown attributes are passed over.
    while (!rest.empty()) {
        semi = rest.find(';');
        std::string_view attr = navigator_trim(rest.substr(0, semi));
        rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
        auto aeq = attr.find('=');
        std::string key = navigator_lower(navigator_trim(attr.substr(0, aeq)));
        std::string_view val =
            aeq == std::string_view::npos ? std::string_view() : navigator_trim(attr.substr(aeq + 1));
        if (key == "domain" && !val.empty()) {
            // ".example.com" and "example.com" mean the same here. The dot is dropped for the
            // comparison with the host and put back when the line is written.
            if (val.front() == '.') val.remove_prefix(1);
            domain = navigator_lower(val);
        } else if (key == "path" && !val.empty() && val.front() == '/') {
            path = std::string(val);
        } else if (key == "secure") {
            secure = true;
        } else if (key == "httponly") {
            http_only = true;
        } else if (key == "max-age") {
            if (!val.empty() && val.front() == '-') return std::nullopt;  // already expired
            if (val == "0") return std::nullopt;
        }
    }
    // A domain other than the host itself must be a parent of it, cut at a dot. Host
    // "play.example.com" (16 characters) and domain "example.com" (11) look at index 16 - 11 - 1 =
    // 4, which is the dot, so it passes. "badexample.com" has a "d" at index 2 and is refused.
    if (domain && *domain != *host) {
        bool below = host->size() > domain->size() && host->ends_with(*domain) &&
                     (*host)[host->size() - domain->size() - 1] == '.';
        if (!below || is_ip_host(url)) {
            return std::nullopt;  // the jar refuses a cookie for another domain
        }
    }
    // The default path is the folder of the URL's path: "/games/a/movie.swf" gives "/games/a",
    // while "/movie.swf", whose last slash is at index 0, gives "/".
    if (!path) {
        std::string p = url.path();
        auto slash = p.rfind('/');
        path = (slash == std::string::npos || slash == 0) ? std::string("/") : p.substr(0, slash);
    }
    // libcurl reads this prefix as the HttpOnly mark; other lines that start with "#" are comments
    // in the format.
    std::string line = http_only ? "#HttpOnly_" : "";
    line += domain ? "." + *domain : *host;
    // The flag says whether hosts below the domain get the cookie too, which holds only when a
    // Domain attribute named one.
    line += domain ? "\tTRUE\t" : "\tFALSE\t";
    line += *path;
    line += secure ? "\tTRUE\t0\t" : "\tFALSE\t0\t";
    line += name;
    line += '\t';
    line += value;
    return line;
}

url::Url normalize_base_url(const url::Url& u) {
    if (u.has_opaque_path()) {
        return u;
    }
    const std::string& href = u.as_str();
    std::size_t tail = 0;
    // The extra 1 counts the "?" or "#", which is not part of the component's own text.
    if (u.query()) tail += 1 + u.query()->size();
    if (u.fragment()) tail += 1 + u.fragment()->size();
    std::string head = href.substr(0, href.size() - tail);
    if (!head.ends_with('/')) {
        head += '/';
    }
    auto reparsed = url::Url::parse(head + href.substr(href.size() - tail));
    return reparsed ? *reparsed : u;
}

url::Url movie_folder_url(const url::Url& movie) {
    if (movie.has_opaque_path()) return movie;
    auto folder = movie.join(".");
    return folder ? *folder : movie;
}

ExternalNavigatorBackend::ExternalNavigatorBackend(NavigatorOptions options,
                                                   std::unique_ptr<FutureSpawner> spawner,
                                                   std::shared_ptr<NavigatorInterface> interface)
    : interface_(std::move(interface)),
      spawner_(std::move(spawner)),
      base_url_(normalize_base_url(options.base_url)),
      device_id_(std::move(options.device_id)),
      socket_allowed_(std::move(options.socket_allowed)),
      socket_mode_(options.socket_mode),
      upgrade_to_https_(options.upgrade_to_https),
      cache_(std::move(options.cache)),
      content_(std::move(options.content)) {
    HttpSettings settings;
    settings.user_agent = user_agent();
    if (options.cookie) {
        // Uses the base URL as given, not `base_url_`, because the added slash would change the
        // default cookie path: "/games" yields "/", but "/games/" would yield "/games".
        settings.cookie_line = cookie_jar_line(*options.cookie, options.base_url);
    }
    if (options.referer) {
        settings.referer = options.referer->as_str();
    }
    if (options.proxy) {
        const url::Url& proxy = *options.proxy;
        static constexpr std::string_view schemes[] = {"http",    "https",  "socks4",
                                                       "socks4a", "socks5", "socks5h"};
        bool known = std::find(std::begin(schemes), std::end(schemes), proxy.scheme()) != std::end(schemes);
        std::optional<std::string> host = proxy.host_str();
        if (!known) {
            log()->error("Couldn't configure proxy {}: {}", proxy.as_str(), "unknown proxy scheme");
        } else if (!host || host->empty()) {
            log()->error("Couldn't configure proxy {}: {}", proxy.as_str(), "proxy URL has no host");
        } else {
            settings.proxy = proxy.as_str();
        }
    }
    settings.ca_file = std::move(options.extra_ca_file);
    settings.resolve = std::move(options.resolve);
    auto engine = make_http_engine(std::move(settings));
    // On failure `clients_` stays empty and the backend lives on: HTTP fetches then answer
    // "Network unavailable", while files, pages and sockets do not depend on the clients.
    if (!engine) {
        log()->error("Couldn't make the HTTP clients: {}", engine.error());
        return;
    }
    clients_ = HttpClients{HttpClient{*engine, false}, HttpClient{*engine, true}, options.answer_patience,
                           options.body_stall_limit};
}

// With the upgrade switched on, rewrites http to https; other schemes pass through untouched.
url::Url ExternalNavigatorBackend::pre_process_url(url::Url u) const {
    if (!upgrade_to_https_ || u.scheme() != "http") {
        return u;
    }
    auto upgraded = url::Url::parse("https" + u.as_str().substr(4));
    if (!upgraded) {
        log()->error("Url::set_scheme failed on: {}", u.as_str());
        return u;
    }
    return *upgraded;
}

// Joining copes with relative and absolute text alike, and the https upgrade comes last so that it
// covers both. `fetch` and `navigate_to_url` both depend on this order.
std::expected<url::Url, url::ParseError> ExternalNavigatorBackend::resolve_url(std::string_view text) const {
    auto parsed = base_url_.join(text);
    if (!parsed) {
        return parsed;
    }
    return pre_process_url(std::move(*parsed));
}

void ExternalNavigatorBackend::navigate_to_url(
    std::string_view text, std::string_view, std::optional<std::pair<NavigationMethod, FormVariables>> vars) {
    auto resolved = resolve_url(text);
    if (!resolved) {
        log()->error("Could not parse URL because of {}, the corrupt URL was: {}",
                     url::to_string(resolved.error()), text);
        return;
    }
    url::Url target = std::move(*resolved);
    // Form variables go into the query whatever the method says, behind what the URL already has:
    // the query "a=1" with the variable b = 2 becomes "a=1&b=2".
    if (vars && !vars->second.empty()) {
        std::string query = target.query().value_or("");
        for (const auto& [name, value] : vars->second) {
            if (!query.empty()) {
                query += '&';
            }
            // Serialized one pair at a time, so the order of the variables is kept and the "&"
            // between them is added by hand.
            query += url::form_urlencoded_serialize({{name, value}});
        }
        target.set_query(query);
    }
    // The script is cut from the movie's own text, not from `target`, so it carries neither the
    // parser's escaping nor the variables appended above. If the text has no colon, npos + 1 wraps
    // to 0 and the whole text is passed.
    if (target.scheme() == "javascript") {
        auto colon = text.find(':');
        interface_->run_page_script(std::string(text.substr(colon + 1)));
        return;
    }
    interface_->navigate_to_website(std::move(target));
}

namespace {

// The content path of a file: URL's path while a bundle plays: each segment
// percent-decoded, every one preceded by "/"; empty for a path not rooted.
std::expected<std::string, std::string> bundle_content_path(std::string_view path) {
    if (!path.starts_with('/')) return std::string();
    std::string out;
    path.remove_prefix(1);
    for (;;) {
        size_t slash = path.find('/');
        // Decoding may yield arbitrary bytes, hence the check that follows. The reported index
        // counts within the decoded segment, not the path: "/ok/%FF" fails with index 0.
        std::string segment = url::percent_decode(path.substr(0, slash));
        if (size_t bad = invalid_utf8_at(segment); bad != std::string::npos) {
            return std::unexpected(fmt::format("invalid utf-8 sequence of 1 bytes from index {}", bad));
        }
        out += '/';
        out += segment;
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return out;
}

// Takes its arguments by value because the task may run after `fetch` has returned. The response
// keeps the full URL with its query, but the lookup drops the query, as it is no part of a file's
// name.
Task<FetchResult> local_fetch(std::shared_ptr<NavigatorInterface> interface,
                              std::shared_ptr<const PlayingContent> content, url::Url resolved) {
    std::string response_url = resolved.as_str();
    url::Url without_query = resolved;
    without_query.set_query(std::nullopt);
    // Holds `response_url` by reference, so it must not be called once a successful return has
    // moved that string away.
    auto fail = [&](std::string message) -> FetchResult {
        return std::unexpected(ErrorResponse{response_url, loader::Error::fetch_error(std::move(message))});
    };
    // While a bundle plays, the host is not asked for file: URLs; a path the bundle cannot deliver
    // is an error, with no fallback to the disk.
    if (const Bundle* bundle = content ? content->as_bundle() : nullptr) {
        auto path = bundle_content_path(without_query.path());
        if (!path) co_return fail(path.error());
        auto bytes = bundle->source.read_content(*path);
        if (!bytes) co_return fail(bytes.error().text);
        co_return fetch::Response::complete(std::move(response_url), std::move(*bytes));
    }
    std::optional<std::filesystem::path> path = file_url_to_path(without_query);
    if (!path) {
        co_return fail("Could not turn url into file path");
    }
    auto file = co_await interface->open_file(*path);
    if (!file) {
        co_return fail(loader::io_error_text(file.error()));
    }
    auto bytes = file->read_all();
    if (!bytes) {
        co_return fail(loader::io_error_text(bytes.error()));
    }
    co_return fetch::Response::complete(std::move(response_url), std::move(*bytes));
}

enum class DiskWait : uint8_t { Body, Nothing, TimedOut };

// Waits for the kept body as long as the cache's patience allows. With
// `until_patience`, a read that delivered nothing still waits the patience out.
Task<DiskWait> wait_for_disk(const HttpCache& cache, cache::KeptBody& kept, uint64_t size,
                             std::chrono::steady_clock::time_point started, bool until_patience) {
    // The time already spent feeds into the patience, but the deadline counts from now, not from
    // `started`.
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    auto patience = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(cache.disk_patience(size, elapsed)));
    auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        // Checked before the deadline, so a body that arrives just as time runs out still counts.
        if (kept.done()) {
            // The body stays in `kept` for the caller.
            if (kept.has_body()) {
                co_return DiskWait::Body;
            }
            // With `until_patience` an empty-handed read keeps looping to the deadline, so the
            // caller sees Body or TimedOut and never Nothing.
            if (!until_patience) {
                co_return DiskWait::Nothing;
            }
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            co_return DiskWait::TimedOut;
        }
        co_await kept.wait(deadline);
    }
}

Task<FetchResult> send_then_download(HttpClients clients, Request request, url::Url resolved,
                                     std::optional<DeviceHeader> device, Executor& executor,
                                     std::optional<HttpCache> cache) {
    // Copied first, since `resolved` is moved into `send` and the URL is needed again afterwards.
    std::string requested = resolved.as_str();
    auto sent = co_await send(std::move(clients), std::move(request), std::move(resolved), std::move(device),
                              executor);
    if (!sent) {
        co_return std::unexpected(std::move(sent.error()));
    }
    co_return downloaded(std::move(*sent), requested, std::move(cache));
}

// Without a kept entry this is a plain download. A fresh entry is answered from disk, or raced
// against the network if the disk is slow. A stale one is checked with the server first, and its
// kept body is used only after a matching 304.
Task<FetchResult> network_fetch(std::optional<HttpClients> clients, Request request, url::Url resolved,
                                std::optional<DeviceHeader> device, Executor* executor,
                                std::optional<HttpCache> cache) {
    if (!clients) {
        co_return std::unexpected(
            ErrorResponse{resolved.as_str(), loader::Error::fetch_error("Network unavailable")});
    }
    std::string requested = resolved.as_str();
    std::optional<cache::Entry> entry;
    if (cache) {
        entry = cache->lookup(requested);
    }
    if (!entry) {
        co_return co_await send_then_download(*clients, std::move(request), std::move(resolved),
                                              std::move(device), *executor, std::move(cache));
    }
    auto kept = std::make_shared<cache::KeptBody>(*executor);
    // The disk read is requested before freshness is judged, so that for a stale entry it can
    // overlap with the question to the server.
    cache->read_kept(*entry, kept);
    auto started = std::chrono::steady_clock::now();
    if (entry->is_fresh(requested, cache->now_unix())) {
        // No request goes out if the disk delivers within its patience. Otherwise the same kept
        // body and the untouched request both go to `race`.
        if (co_await wait_for_disk(*cache, *kept, entry->size, started, true) == DiskWait::Body) {
            cache->note_race(true);
            co_return kept_response(*entry, std::move(*kept->take()), requested, started);
        }
        co_return co_await race(started, std::move(*entry), *cache, std::move(kept), std::move(*clients),
                                std::move(request), std::move(resolved), std::move(device), *executor);
    }
    // A stale copy: ask the server whether it still holds.
    Request revalidation = request;
    // The conditional headers go on the copy, as `request` must stay unconditional for the later
    // paths. An entry without either validator makes this an ordinary request, answered with a
    // full response.
    if (entry->etag) {
        revalidation.headers.emplace_back("If-None-Match", *entry->etag);
    }
    if (entry->last_modified) {
        revalidation.headers.emplace_back("If-Modified-Since", *entry->last_modified);
    }
    // `resolved` and `device` are copied here rather than moved, because the race or the second
    // download below may still need them.
    auto sent = co_await send(*clients, std::move(revalidation), resolved, device, *executor);
    if (!sent) {
        co_return std::unexpected(std::move(sent.error()));
    }
    // Anything but "not modified" is an answer in its own right, error statuses included, and
    // replaces the kept copy for this fetch.
    if (sent->head.status != 304) {
        co_return downloaded(std::move(*sent), requested, std::move(cache));
    }
    // The 304 vouches only for the URL that sent it. If redirects now end somewhere else, the kept
    // body is not confirmed, and the request is sent again without conditions.
    if (sent->final_url == entry->final_url) {
        // Needs the headers, so it runs before the response is given up. The block after it moves
        // the response into a scope that ends at once, so it is destroyed before the disk wait and
        // not at the end of the coroutine.
        cache->refresh(requested, sent->head.headers);
        { SentResponse answered = std::move(*sent); }
        switch (co_await wait_for_disk(*cache, *kept, entry->size, started, false)) {
            case DiskWait::Body:
                cache->note_race(true);
                co_return kept_response(*entry, std::move(*kept->take()), requested, started);
            case DiskWait::TimedOut:
                co_return co_await race(started, std::move(*entry), *cache, std::move(kept),
                                        std::move(*clients), std::move(request), std::move(resolved),
                                        std::move(device), *executor);
            // The server confirmed a body that the disk could not deliver, so control falls
            // through to a full download.
            case DiskWait::Nothing: break;
        }
    }
    { SentResponse answered = std::move(*sent); }
    co_return co_await send_then_download(*clients, std::move(request), std::move(resolved),
                                          std::move(device), *executor, std::move(cache));
}

}  // namespace

// Not a coroutine itself: URL, device header and cache are settled before it returns, and a bad
// URL comes back as an already finished task.
Task<FetchResult> ExternalNavigatorBackend::fetch(Request request) {
    auto resolved = resolve_url(request.url);
    if (!resolved) {
        std::string message = "Invalid URL " + request.url;
        std::string_view detail = url::to_string(resolved.error());
        if (!detail.empty()) {
            message += ": ";
            message += detail;
        }
        return async_return<FetchResult>(
            std::unexpected(ErrorResponse{request.url, loader::Error::fetch_error(std::move(message))}));
    }
    if (resolved->scheme() == "file") {
        return local_fetch(interface_, content_, std::move(*resolved));
    }
    std::optional<DeviceHeader> device;
    if (device_id_) {
        // The id travels together with the host it is meant for; a URL without a host gets no
        // device header.
        if (std::optional<std::string> host = resolved->host_str()) {
            device = DeviceHeader{*device_id_, *host};
        }
    }
    // Only plain GETs of secure URLs, as the movie made them, go through the cache.
    std::optional<HttpCache> cache;
    // The check runs on the resolved URL, so an http address that was upgraded to https qualifies
    // as well.
    if (cache_ && !request.body && request.headers.empty() && request.method == NavigationMethod::Get &&
        cache::is_secure(resolved->as_str())) {
        cache = cache_;
    }
    return network_fetch(clients_, std::move(request), std::move(*resolved), std::move(device),
                         &spawner_->executor(), std::move(cache));
}

void ExternalNavigatorBackend::connect_socket(std::string host, uint16_t port,
                                              std::chrono::milliseconds timeout, SocketHandle handle,
                                              Receiver<std::vector<uint8_t>> outgoing,
                                              Sender<SocketAction> events) {
    // An exact match on text such as "play.example.com:843", without wildcards or case folding. It
    // is tested before the mode, so a listed address connects even under Deny.
    bool allowed = socket_allowed_.contains(host + ":" + std::to_string(port));
    // Captures nothing and takes what it needs as parameters, so a copy can go into the coroutine
    // below, which outlives this call. The movie learns of the refusal through the Failed event.
    auto refuse = [](const Sender<SocketAction>& events, SocketHandle handle) {
        events.send(SocketAction{SocketAction::Connect{handle, ConnectionState::Failed}});
        log()->warn("SWF tried to open a socket, but opening a socket is not allowed");
    };
    if (allowed || socket_mode_ == SocketMode::Allow) {
        start_socket_thread(std::move(host), port, timeout, handle, std::move(outgoing), std::move(events));
        return;
    }
    if (socket_mode_ == SocketMode::Deny) {
        refuse(events, handle);
        return;
    }
    // Ask: the connection starts only once the user agreed.
    spawner_->spawn([](std::shared_ptr<NavigatorInterface> interface, std::string host, uint16_t port,
                       std::chrono::milliseconds timeout, SocketHandle handle,
                       Receiver<std::vector<uint8_t>> outgoing, Sender<SocketAction> events,
                       decltype(refuse) refuse) -> LoadTask {
        // `host` is passed as a copy, since starting the thread below still needs it.
        bool agreed = co_await interface->confirm_socket(host, port);
        if (agreed) {
            start_socket_thread(std::move(host), port, timeout, handle, std::move(outgoing),
                                std::move(events));
        } else {
            refuse(events, handle);
        }
        // A refusal is no task error: the movie has already been told by event, so the spawner has
        // nothing to log.
        co_return std::expected<void, loader::Error>();
    }(interface_, std::move(host), port, timeout, handle, std::move(outgoing), std::move(events), refuse));
}

}  // namespace vindle::frontend_utils
