/*
 * Loads a chosen file into memory and answers questions about it from that copy. One routine fills
 * both metadata and contents, first on construction and again after each write, so the getters for
 * size and times touch no disk and report the state at the last read. Name and type come from the
 * path alone.
 */
#include "desktop/backends/file_selection.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "base/log.hpp"
#include "base/utf8.hpp"

namespace vindle::desktop {
namespace {

auto log() { return vindle::logger("vindle_desktop::dialogs"); }

// Adds the nanoseconds forwards even before 1970: -1 s with 500000000 ns is half a second before
// the epoch. `present` is needed because some filesystems record no creation time.
std::optional<UtcDateTime> time_of(const struct statx_timestamp& t, bool present) {
    if (!present) return std::nullopt;
    using namespace std::chrono;
    return UtcDateTime(seconds(t.tv_sec) + nanoseconds(t.tv_nsec));
}

}  // namespace

DesktopFileSelection::DesktopFileSelection(std::filesystem::path path) : path_(std::move(path)) { read(true); }

void DesktopFileSelection::read(bool log_errors) {
    // Clears the old state first, so a failed open leaves no facts or bytes from an earlier read.
    metadata_.reset();
    contents_.clear();
    const std::string shown = path_.string();
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (log_errors) log()->error("Error opening file {}: {}", shown, std::strerror(errno));
        return;
    }
    struct statx sx {};
    // An empty path with AT_EMPTY_PATH queries the open descriptor, so the facts and the bytes
    // come from the same file even if the path is replaced meanwhile.
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_SIZE | STATX_BTIME | STATX_MTIME, &sx) == 0) {
        metadata_ = Metadata{sx.stx_size, time_of(sx.stx_btime, (sx.stx_mask & STATX_BTIME) != 0),
                             time_of(sx.stx_mtime, (sx.stx_mask & STATX_MTIME) != 0)};
    } else if (log_errors) {
        log()->error("Error reading metadata of file {}: {}", shown, std::strerror(errno));
    }
    // Metadata stays set here, so the movie still learns the size and times of a file whose
    // contents it doesn't get.
    if (metadata_ && metadata_->size > MAX_SELECTED_FILE) {
        log()->error("Error reading file {}: larger than {} bytes; the movie gets no contents", shown, MAX_SELECTED_FILE);
        ::close(fd);
        return;
    }
    uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (log_errors) log()->error("Error reading file {}: {}", shown, std::strerror(errno));
            break;
        }
        if (n == 0) break;
        // Catches a file that grew after its size was taken, or whose metadata couldn't be read.
        if (contents_.size() + size_t(n) > MAX_SELECTED_FILE) {
            log()->error("Error reading file {}: larger than {} bytes; the movie gets no contents", shown,
                         MAX_SELECTED_FILE);
            contents_.clear();
            break;
        }
        contents_.insert(contents_.end(), buffer, buffer + n);
    }
    ::close(fd);
}

std::optional<UtcDateTime> DesktopFileSelection::creation_time() {
    return metadata_ ? metadata_->created : std::nullopt;
}

std::optional<UtcDateTime> DesktopFileSelection::modification_time() {
    return metadata_ ? metadata_->modified : std::nullopt;
}

// Names on Linux are arbitrary bytes; one that isn't valid UTF-8 gives an empty string.
std::string DesktopFileSelection::file_name() {
    const std::string name = path_.filename().string();
    return is_valid_utf8(name) ? name : std::string();
}

std::optional<uint64_t> DesktopFileSelection::size() {
    if (!metadata_) return std::nullopt;
    return metadata_->size;
}

// Takes the last dot and keeps the case: "a.tar.GZ" gives ".GZ", "name." gives "." and ".profile",
// whose only dot comes first, gives none.
std::optional<std::string> DesktopFileSelection::file_type() {
    const std::string name = path_.filename().string();
    if (name.empty() || name == "..") return std::nullopt;
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    const std::string extension = name.substr(dot + 1);
    if (!is_valid_utf8(extension)) return std::nullopt;
    return "." + extension;
}

// The inner block closes the stream, flushing its buffer, before the file is read back; otherwise
// the refresh could miss the last bytes.
void DesktopFileSelection::write_and_refresh(std::span<const uint8_t> data) {
    {
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        if (out) out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    }
    read(false);
}

}  // namespace vindle::desktop
