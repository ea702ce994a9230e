/*
 * Finds the launcher's folders and writes its log. Both folders can rest on cache_base, but only
 * launcher_folder creates its folder and checks that it is private; log makes the log folder
 * itself on each call. Log failures are swallowed, since there is nowhere left to report them.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>

#include <fmt/format.h>

#include "desktop/launcher/launcher.hpp"

namespace vindle::desktop::launcher {

namespace {
// In bytes, 256 KiB. The size is checked before a write, so the file can pass it by the last line.
constexpr off_t LOG_LIMIT = 262144;

std::optional<std::filesystem::path> cache_base() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    // A relative path is ignored, as it would depend on the working directory.
    if (cache && cache[0] == '/') return std::filesystem::path(cache);
    const char* home = std::getenv("HOME");
    if (!home || !home[0]) return std::nullopt;
    return std::filesystem::path(home) / ".cache";
}

// Makes `dir` (parents with the usual modes) and leaves it 0700 and ours.
bool private_folder(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir.parent_path(), ec);
    // An existing entry is accepted here and examined below.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    // lstat does not follow a symbolic link, so a link is refused even if it leads to a proper
    // folder.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    if ((st.st_mode & 0777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) return false;
    return true;
}
}  // namespace

std::optional<std::filesystem::path> log_folder() {
    auto base = cache_base();
    if (!base) return std::nullopt;
    return *base / "vindle" / "log";
}

std::optional<std::filesystem::path> launcher_folder() {
    std::filesystem::path dir;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') {
        dir = std::filesystem::path(runtime) / "vindle-launcher";
    } else if (auto base = cache_base()) {
        dir = *base / "vindle-launcher";
    } else {
        return std::nullopt;
    }
    // A runtime folder that fails the check gives none; the cache folder is not tried instead.
    if (!private_folder(dir)) return std::nullopt;
    return dir;
}

std::string log_line(std::string_view message, long long unix_seconds, long pid) {
    // Times before 1970 are written as 1970-01-01 00:00:00Z.
    std::time_t t = static_cast<std::time_t>(unix_seconds < 0 ? 0 : unix_seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}Z [{}] {}\n", tm.tm_year + 1900, tm.tm_mon + 1,
                       tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, pid, message);
}

void log(std::string_view message) {
    fmt::print(stderr, "{}\n", message);
    std::fflush(stderr);
    auto dir = log_folder();
    if (!dir) return;
    std::error_code ec;
    std::filesystem::create_directories(*dir, ec);
    const std::filesystem::path file = *dir / "launcher.log";
    struct stat st {};
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW;
    // Past the limit the old log is emptied and this line starts it anew. Otherwise O_APPEND puts
    // each write at the end, even with several processes logging.
    flags |= (::stat(file.c_str(), &st) == 0 && st.st_size > LOG_LIMIT) ? O_TRUNC : O_APPEND;
    // The log holds page addresses and game names: owner-only.
    int fd = ::open(file.c_str(), flags, 0600);
    if (fd < 0) return;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const std::string line = log_line(message, std::chrono::duration_cast<std::chrono::seconds>(now).count(),
                                      static_cast<long>(::getpid()));
    size_t done = 0;
    while (done < line.size()) {
        // A write may take only part of the line or be interrupted by a signal, so the loop goes
        // on from `done`.
        ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);
}

}  // namespace vindle::desktop::launcher
