/*
 * Serves local files to the player and turns other requests into errors. A fetch resolves the
 * request URL, maps a file URL to a path and yields a LocalResponse, which touches the disk only
 * when its body or length is asked for. Chunked reading keeps one descriptor from the first chunk
 * until destruction, while the length query and the whole-body read each open the path again, so
 * neither moves the chunk position. Load tasks go to an executor held only weakly, and socket
 * requests are answered with a failed connection.
 */
#include "core/backend/navigator.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include <array>

#include "base/fatal.hpp"
#include "base/log.hpp"

namespace vindle {

namespace {

// Entries stand in enumerator order, because `to_cli` indexes the table by the enum's numeric
// value.
constexpr std::array<CliValue<SocketMode>, 3> SOCKET_MODES{{
    {SocketMode::Allow, "allow", "Allows movies to connect to any host using sockets"},
    {SocketMode::Deny, "deny", "Refuse all socket connection requests"},
    {SocketMode::Ask, "ask", "Ask the user every time a socket connection is requested"},
}};

int open_read(const std::filesystem::path& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }

// Reads the whole file at `path`.
std::expected<std::vector<uint8_t>, loader::Error> read_whole_file(const std::filesystem::path& path) {
    int fd = open_read(path);
    if (fd < 0) {
        return std::unexpected(loader::Error::fetch_error(
            loader::io_error_text(std::error_code(errno, std::system_category()))));
    }
    std::vector<uint8_t> bytes;
    std::array<uint8_t, 65536> buffer;
    for (;;) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            // A signal arrived before any data was read; nothing is lost by asking again.
            if (errno == EINTR) {
                continue;
            }
            // Saved first, since `close` may overwrite errno.
            int err = errno;
            ::close(fd);
            return std::unexpected(loader::Error::fetch_error(
                loader::io_error_text(std::error_code(err, std::system_category()))));
        }
        if (n == 0) {
            break;
        }
        // A read may fill only part of the buffer; the bytes past `n` are left over from earlier
        // rounds.
        bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + n);
    }
    ::close(fd);
    return bytes;
}

}  // namespace

std::span<const CliValue<SocketMode>> socket_mode_cli_values() { return SOCKET_MODES; }

// The match is exact and case-sensitive: "ask" gives Ask, "Ask" gives nothing.
std::optional<SocketMode> socket_mode_from_cli(std::string_view name) {
    for (const auto& v : SOCKET_MODES) {
        if (v.name == name) {
            return v.value;
        }
    }
    return std::nullopt;
}

// `at` throws std::out_of_range for a value outside the table.
std::string_view to_cli(SocketMode v) { return SOCKET_MODES.at(static_cast<std::size_t>(v)).name; }

void NullSpawner::spawn_local(LoadTask task) const {
    std::shared_ptr<LocalExecutor> executor = executor_.lock();
    if (!executor) {
        return;  // dropped unstarted
    }
    // The task is a parameter, not a capture: a coroutine keeps its parameters in its own frame,
    // whereas captures would die with this temporary lambda before the executor resumes it.
    executor->spawn([](LoadTask inner) -> Task<void> {
        std::expected<void, loader::Error> result = co_await std::move(inner);
        if (!result) {
            logger("vindle_core::backend::navigator")
                ->error("Asynchronous error occurred: {}", result.error().to_string());
        }
    }(std::move(task)));
}

LocalResponse::LocalResponse(std::string url, std::filesystem::path path)
    : url_(std::move(url)), path_(std::move(path)) {}

LocalResponse::~LocalResponse() {
    if (file_ >= 0) {
        ::close(file_);
    }
}

Task<std::expected<std::optional<std::vector<uint8_t>>, loader::Error>> LocalResponse::next_chunk() {
    using Result = std::expected<std::optional<std::vector<uint8_t>>, loader::Error>;
    if (file_ < 0) {
        // A failed open leaves `file_` negative, so the next call tries to open again.
        file_ = open_read(path_);
        if (file_ < 0) {
            return async_return<Result>(std::unexpected(loader::Error::fetch_error(
                loader::io_error_text(std::error_code(errno, std::system_category())))));
        }
    }
    // One read per call, made now rather than when the task runs.
    std::vector<uint8_t> buffer(CHUNK_SIZE, 0);
    ssize_t n;
    do {
        n = ::read(file_, buffer.data(), buffer.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        return async_return<Result>(std::unexpected(loader::Error::fetch_error(
            loader::io_error_text(std::error_code(errno, std::system_category())))));
    }
    if (n == 0) {
        return async_return<Result>(std::optional<std::vector<uint8_t>>());
    }
    // Trims a short read to what arrived: a regular file of 10000 bytes comes as 4096, 4096 and
    // 1808 bytes, then nothing.
    buffer.resize(static_cast<std::size_t>(n));
    return async_return<Result>(std::optional<std::vector<uint8_t>>(std::move(buffer)));
}

std::expected<std::optional<uint64_t>, loader::Error> LocalResponse::expected_length() const {
    int fd = open_read(path_);
    if (fd < 0) {
        return std::unexpected(loader::Error::last_io_error());
    }
    struct stat info {};
    int rc = ::fstat(fd, &info);
    int err = errno;
    ::close(fd);
    if (rc != 0) {
        return std::unexpected(
            loader::Error(loader::Error::IoError{std::error_code(err, std::system_category())}));
    }
    return static_cast<uint64_t>(info.st_size);
}

Task<std::expected<std::vector<uint8_t>, loader::Error>> LocalResponse::take_body(
    std::unique_ptr<SuccessResponse> self) {
    // The downcast holds because `body` passes the very object it makes the virtual call on. The
    // result is the whole file, whatever `next_chunk` has already consumed.
    auto* response = static_cast<LocalResponse*>(self.get());
    co_return read_whole_file(response->path_);
}

Task<FetchResult> fetch_path(std::string url, std::filesystem::path path) {
    co_return FetchResult(std::make_unique<LocalResponse>(std::move(url), std::move(path)));
}

std::optional<url::Url> directory_file_url(const std::filesystem::path& directory) {
    if (!directory.is_absolute()) {
        return std::nullopt;
    }
    std::string text = "file://";
    for (const auto& part : directory.relative_path()) {
        std::string segment = part.string();
        if (segment.empty()) {
            continue;  // a trailing separator
        }
        text += '/';
        // Escaping keeps "?", "#" and "%" in a directory name from being parsed as a query, a
        // fragment or an escape.
        text += url::percent_encode(segment, url::EncodeSet::Component);
    }
    text += '/';
    auto parsed = url::Url::parse(text);
    if (!parsed) {
        return std::nullopt;
    }
    return std::move(*parsed);
}

std::optional<std::filesystem::path> file_url_to_path(const url::Url& url) {
    if (url.scheme() != "file" || url.has_opaque_path()) {
        return std::nullopt;
    }
    if (const auto& host = url.host()) {
        const auto* domain = std::get_if<url::Host::Domain>(&host->value);
        bool empty = std::holds_alternative<url::Host::Empty>(host->value);
        if (!empty && !(domain && domain->name == "localhost")) {
            return std::nullopt;
        }
    }
    std::string path = url.path();
    if (path.empty() || path.front() != '/') {
        return std::nullopt;
    }
    return std::filesystem::path(url::percent_decode(path));
}

NullNavigatorBackend::NullNavigatorBackend(std::filesystem::path base_directory, NullSpawner spawner)
    : base_directory_(std::move(base_directory)), spawner_(std::move(spawner)) {}

std::unique_ptr<NullNavigatorBackend> NullNavigatorBackend::with_discarded_executor() {
    auto executor = std::make_shared<LocalExecutor>();
    NullSpawner spawner{std::weak_ptr<LocalExecutor>(executor)};
    // Drops the only strong reference, so the spawner's weak pointer has expired before the
    // navigator exists.
    executor.reset();
    return std::make_unique<NullNavigatorBackend>(std::filesystem::path(), std::move(spawner));
}

std::expected<url::Url, url::ParseError> NullNavigatorBackend::resolve_url(std::string_view url) const {
    if (base_directory_.empty()) {
        return url::Url::parse(url);
    }
    std::optional<url::Url> base = directory_file_url(base_directory_);
    // A relative base directory has no file URL and counts as no base.
    if (!base) {
        return url::Url::parse(url);
    }
    auto joined = base->join(url);
    if (joined) {
        return joined;
    }
    // The fallback parses the text alone, so a caller sees this parse's error rather than the
    // join's.
    return url::Url::parse(url);
}

// Not a coroutine: resolving and path mapping happen during the call, and the returned task only
// delivers their outcome.
Task<FetchResult> NullNavigatorBackend::fetch(Request request) {
    auto resolved = resolve_url(request.url);
    if (!resolved) {
        std::string_view reason = url::to_string(resolved.error());
        std::string text = "Invalid URL " + request.url;
        if (!reason.empty()) {
            text += ": ";
            text += reason;
        }
        return async_return<FetchResult>(
            std::unexpected(ErrorResponse{request.url, loader::Error::fetch_error(std::move(text))}));
    }
    const url::Url& url = *resolved;
    if (url.scheme() == "file") {
        url::Url without_query = url;
        without_query.set_query(std::nullopt);
        std::optional<std::filesystem::path> path = file_url_to_path(without_query);
        if (!path) {
            return async_return<FetchResult>(std::unexpected(ErrorResponse{
                url.as_str(),
                loader::Error::fetch_error("Unable to create path out of URL " + url.as_str())}));
        }
        return fetch_path(url.as_str(), std::move(*path));
    }
    return async_return<FetchResult>(std::unexpected(ErrorResponse{
        url.as_str(),
        loader::Error::fetch_error("NullNavigatorBackend can't fetch non-local URL " + url.as_str())}));
}

void NullNavigatorBackend::connect_socket(std::string, uint16_t, std::chrono::milliseconds,
                                          SocketHandle handle, Receiver<std::vector<uint8_t>>,
                                          Sender<SocketAction> events) {
    // The failure is queued before this call returns, and a closed channel is treated as fatal.
    if (!events.send(SocketAction{SocketAction::Connect{handle, ConnectionState::Failed}})) {
        fatal("the socket events channel of the player is closed");
    }
}

}  // namespace vindle
