/*
 * Empties the version-bound folders of the cache when the stored version differs from the running
 * one. check_engine_cache compares the two, removes each listed folder through remove_tree_at, and
 * then records the new version. That order matters: the version file is written only after a wipe
 * without errors, so a failed wipe is tried again on the next call. Errors are collected in the
 * returned Wiped, whose line() turns the result into one log message.
 */
#include "desktop/shell/engine_cache.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace vindle::desktop {

namespace fs = std::filesystem;

namespace {

constexpr const char* WIPED_FOLDERS[] = {"pipelines"};

std::string_view trim(std::string_view s) {
    auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

// A file that can't be opened, fails while being read or is refused by is_valid_utf8 gives
// nullopt, which the caller treats as an unknown version.
std::optional<std::string> read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return std::nullopt;
    std::string s = ss.str();
    if (!is_valid_utf8(std::string_view(s))) return std::nullopt;
    return s;
}

// Removes the entry `name` of the open folder `dir` with everything inside. A
// link is removed as a link: nothing it points to is touched.
std::error_code remove_tree_at(int dir, const char* name) {
    struct stat st {};
    if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return {errno, std::generic_category()};
    if (!S_ISDIR(st.st_mode)) {
        if (::unlinkat(dir, name, 0) != 0) return {errno, std::generic_category()};
        return {};
    }
    // Opening relative to the parent descriptor with O_NOFOLLOW makes this fail if the entry has
    // become a link since the fstatat above.
    int sub = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) return {errno, std::generic_category()};
    // fdopendir takes over the descriptor it is given and closedir closes it. Listing through a
    // duplicate keeps sub open for the removals below.
    int sub_for_list = ::dup(sub);
    DIR* list = sub_for_list >= 0 ? ::fdopendir(sub_for_list) : nullptr;
    if (!list) {
        // Saved before the close calls, which may change errno.
        std::error_code ec(errno, std::generic_category());
        if (sub_for_list >= 0) ::close(sub_for_list);
        ::close(sub);
        return ec;
    }
    std::error_code first;
    // The names are gathered first so that nothing is deleted while readdir is still walking the
    // folder.
    std::vector<std::string> names;
    while (auto* e = ::readdir(list)) {
        std::string_view n(e->d_name);
        if (n == "." || n == "..") continue;
        names.emplace_back(n);
    }
    ::closedir(list);
    for (const auto& n : names) {
        auto ec = remove_tree_at(sub, n.c_str());
        // One failed entry doesn't stop the others from being removed; the first error is what the
        // caller gets, and the folder itself then stays.
        if (ec && !first) first = ec;
    }
    ::close(sub);
    if (first) return first;
    if (::unlinkat(dir, name, AT_REMOVEDIR) != 0) return {errno, std::generic_category()};
    return {};
}

}  // namespace

std::string Wiped::line() const {
    std::string removed_text =
        removed.empty() ? std::string("nothing was there") : fmt::format("{}", fmt::join(removed, ", "));
    std::string out = fmt::format("Cleared the engine cache for a new version ({} -> {}): {}",
                                  previous.value_or("unknown"), current, removed_text);
    if (!errors.empty()) out += fmt::format("; couldn't remove {}", fmt::join(errors, "; "));
    return out;
}

std::optional<Wiped> check_engine_cache(const fs::path& cache_dir, const std::string& version) {
    fs::path version_file = cache_dir / "engine-version";
    std::optional<std::string> previous;
    if (auto text = read_text(version_file)) {
        // Surrounding white space doesn't count: "1.2\n" matches version "1.2" and nothing is
        // wiped.
        previous = std::string(trim(*text));
        if (*previous == version) return std::nullopt;
    }
    Wiped wiped{previous, version, {}, {}};
    int dir = ::open(cache_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const char* name : WIPED_FOLDERS) {
        if (dir < 0) break;  // no cache folder: nothing to remove
        auto ec = remove_tree_at(dir, name);
        if (!ec) {
            wiped.removed.emplace_back(name);
        } else if (ec != std::errc::no_such_file_or_directory) {
            wiped.errors.push_back(fmt::format("{}: {}", name, ec.message()));
            break;
        }
    }
    if (dir >= 0) ::close(dir);
    // After a failed removal the old version file is left as it is, so the next call sees a
    // mismatch again.
    if (wiped.errors.empty()) {
        std::error_code ec;
        fs::create_directories(cache_dir, ec);
        if (!ec) {
            std::ofstream out(version_file, std::ios::binary | std::ios::trunc);
            if (!out || !(out << version) || !out.flush())
                ec = std::error_code(errno ? errno : EIO, std::generic_category());
        }
        if (ec) wiped.errors.push_back(fmt::format("engine-version: {}", ec.message()));
    }
    return wiped;
}

}  // namespace vindle::desktop
