// Recorded play sessions: the session folder, its blobs and the recorder that
// writes them (the event lines are read and written in session_events.cpp).
#include "frontend-utils/backends/navigator/session.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "base/log.hpp"
#include "frontend-utils/bundle/bundle.hpp"

namespace vindle::frontend_utils {

namespace {

namespace fs = std::filesystem;

std::shared_ptr<spdlog::logger> session_log() { return logger("vindle_frontend_utils::navigator::session"); }

// For ENOENT on Linux this gives "No such file or directory (os error 2)". Pass `errno` directly
// after the failed call, before anything else can overwrite it.
std::string session_errno_text(int err) { return fmt::format("{} (os error {})", std::strerror(err), err); }

// Writes all of `bytes` to a file made with `mode` (private: 0600).
std::expected<void, std::string> write_private_file(const fs::path& file, std::string_view bytes) {
    // The mode given to `open` applies only to a file it creates. The `fchmod` behind it also
    // tightens one that already existed.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(session_errno_text(errno));
    ::fchmod(fd, 0600);
    size_t done = 0;
    // `write` may take fewer bytes than offered, so `done` advances until everything is out; empty
    // input just leaves an empty file.
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved first, because `close` may set `errno` itself.
            int err = errno;
            ::close(fd);
            return std::unexpected(session_errno_text(err));
        }
        done += static_cast<size_t>(n);
    }
    // Some file systems report a failed write only on closing. EINTR is not treated as a failure,
    // and the close is not repeated, as on Linux the descriptor is already released by then.
    if (::close(fd) != 0 && errno != EINTR) return std::unexpected(session_errno_text(errno));
    return {};
}

// Makes the folder and its missing parents; the folder itself is private.
std::expected<void, std::string> make_private_dirs(const fs::path& dir) {
    std::error_code ec;
    // An existing folder is no error here, and the `chmod` below then makes it private too.
    // Parents created on the way keep the default mode.
    fs::create_directories(dir, ec);
    if (ec) return std::unexpected(ec.message());
    if (::chmod(dir.c_str(), 0700) != 0) return std::unexpected(session_errno_text(errno));
    return {};
}

// Hex digits leave no room for "/" or ".", so a name read from a recording cannot lead out of the
// blobs folder: "../x" is refused. The length is not checked.
bool is_hex_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return false;
    }
    return true;
}

}  // namespace

namespace session {

const std::string_view README_TEXT =
    "This is a recorded play session (Vindle VINDLE_RECORD).\n"
    "\n"
    "IT CONTAINS ACCOUNT DATA. The server's responses are stored whole (character data, login\n"
    "answers, session ids the server sent), and URLs are stored with their query strings. What the\n"
    "client sent (HTTP request bodies, socket messages, headers and cookies) is NOT stored, only when\n"
    "and how many bytes. Even so, keep this folder local: never upload it, attach it to a ticket or\n"
    "commit it.\n"
    "\n"
    "events.jsonl   one event per line (fetches, socket connections, server messages)\n"
    "blobs/         response bodies and server messages, named by their SHA-256\n"
    "\n"
    "Replay: VINDLE_REPLAY=<this folder> (desktop), or tallyrig --replay <this folder>.\n";

// SHA-256 gives 32 bytes, written as 64 lowercase digits, high half first: the byte 0xAF becomes
// "af". Equal content therefore has an equal name, which `Recorder::store` relies on.
std::string blob_name(std::span<const uint8_t> bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
    std::string out;
    out.reserve(64);
    static constexpr char HEX[] = "0123456789abcdef";
    for (unsigned int i = 0; i < size; ++i) {
        out += HEX[digest[i] >> 4];
        out += HEX[digest[i] & 15];
    }
    return out;
}

std::expected<std::vector<uint8_t>, std::string> read_blob(const fs::path& folder, std::string_view name) {
    if (!is_hex_name(name)) return std::unexpected(std::string("bad blob name"));
    auto bytes = read_whole_file(folder / "blobs" / std::string(name));
    if (!bytes) return std::unexpected(session_errno_text(bytes.error().value()));
    return std::move(*bytes);
}

uint64_t millis_between(std::chrono::steady_clock::time_point from,
                        std::chrono::steady_clock::time_point to) {
    // Times in the wrong order give 0; the cast to unsigned would otherwise turn a negative span
    // into a huge number. Fractions are cut off, so 1.9 ms counts as 1.
    if (to <= from) return 0;
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

}  // namespace session

// ---- the recorder ----

Recorder::Recorder(fs::path folder, int events_fd)
    : folder_(std::move(folder)), start_(std::chrono::steady_clock::now()), events_fd_(events_fd) {}

Recorder::~Recorder() {
    if (events_fd_ >= 0) ::close(events_fd_);
}

// Returns null after logging when a step fails, so the caller has to check. A reused folder loses
// its earlier event lines, but its blobs stay.
std::shared_ptr<Recorder> Recorder::make(const fs::path& folder) {
    auto fail = [&](const std::string& error) -> std::shared_ptr<Recorder> {
        session_log()->error("Couldn't start recording to {}: {}", folder.string(), error);
        return nullptr;
    };
    if (auto made = make_private_dirs(folder / "blobs"); !made) return fail(made.error());
    // Making "blobs" created this folder merely as a parent, with the default mode, so it needs
    // its own `chmod`.
    if (::chmod(folder.c_str(), 0700) != 0) return fail(session_errno_text(errno));
    if (auto written = write_private_file(folder / "README.txt", session::README_TEXT); !written) {
        return fail(written.error());
    }
    int fd =
        ::open((folder / "events.jsonl").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return fail(session_errno_text(errno));
    ::fchmod(fd, 0600);
    std::shared_ptr<Recorder> recorder(new Recorder(folder, fd));
    session_log()->warn("Recording this session to {}: it will hold account data, keep it local",
                        folder.string());
    return recorder;
}

uint64_t Recorder::now_ms() const {
    return session::millis_between(start_, std::chrono::steady_clock::now());
}

void Recorder::log(const session::Event& event) {
    // Encoded before the lock is taken, to keep the locked part short. The line then goes out in
    // one `write` under the mutex, so events from several threads do not mix within a line.
    std::string line = session::encode_event(event);
    line += '\n';
    std::lock_guard lock(events_mutex_);
    ssize_t n;
    do {
        n = ::write(events_fd_, line.data(), line.size());
    } while (n < 0 && errno == EINTR);
    // Failures are logged and not returned, so trouble with the recording does not interrupt play.
    if (n < 0) {
        session_log()->warn("Couldn't record an event: {}", session_errno_text(errno));
    } else if (static_cast<size_t>(n) != line.size()) {
        session_log()->warn("Couldn't record an event: {}", "short write");
    }
}

std::string Recorder::store(std::span<const uint8_t> bytes) {
    std::string name = session::blob_name(bytes);
    {
        std::lock_guard lock(stored_mutex_);
        // The insert both tests and claims the name, so of two callers with equal bytes only one
        // writes the file. The lock ends before the write, and a slow disk does not hold up other
        // bodies.
        if (!stored_.insert(name).second) return name;
    }
    auto written =
        write_private_file(folder_ / "blobs" / name,
                           std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!written) session_log()->warn("Couldn't record a body: {}", written.error());
    return name;
}

uint32_t Recorder::take_ordinal(std::string_view host, uint16_t port) {
    std::string key = fmt::format("{}:{}", host, port);
    std::lock_guard lock(ordinals_mutex_);
    // Numbers the connections to one host and port from 0: the first call for a key returns 0, the
    // next 1.
    return ordinals_[key]++;
}

fs::path session_folder_in(const fs::path& record_root) {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    // Seconds since the epoch and the process id, such as "5000-42". The id separates processes
    // started within the same second, and a clock set before the epoch counts as 0.
    return record_root / fmt::format("{}-{}", seconds < 0 ? 0 : seconds, ::getpid());
}

std::shared_ptr<Recorder> process_recorder(const fs::path& record_root) {
    // Initialized by the first call alone, which the language makes thread-safe. Later calls get
    // the same recorder whatever root they pass, and if the first attempt failed, they get null
    // for the rest of the process.
    static std::shared_ptr<Recorder> recorder = Recorder::make(session_folder_in(record_root));
    return recorder;
}

}  // namespace vindle::frontend_utils
