/*
 * Decides whether a local path lies within a list of permitted entries, and builds the first list
 * for a movie from its URL. Checks resolve both sides through the filesystem and then compare
 * whole components. The mutex guards the entries, since the list is shared between its users.
 */
#include "desktop/backends/path_allow_list.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/backend/navigator.hpp"

namespace vindle::desktop {
namespace {

// Comparing components rather than characters keeps /a/bc from counting as inside /a/b. Equal
// paths match, so an entry that names a single file permits that file.
bool under(const std::filesystem::path& path, const std::filesystem::path& entry) {
    auto p = path.begin();
    for (auto e = entry.begin(); e != entry.end(); ++e, ++p) {
        if (e->empty()) continue;  // a trailing separator
        if (p == path.end() || *p != *e) return false;
    }
    return true;
}

// A path that does not exist still gets a comparable form, tidied without touching the disk.
std::filesystem::path canonical_or_same(const std::filesystem::path& p) {
    std::error_code ec;
    auto c = std::filesystem::canonical(p, ec);
    return ec ? p.lexically_normal() : c;
}

}  // namespace

void PathAllowList::add(std::filesystem::path path) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(path));
}

std::vector<std::filesystem::path> PathAllowList::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

bool PathAllowList::is_path_allowed(const std::filesystem::path& path) const {
    std::lock_guard lock(mutex_);
    for (const auto& entry : entries_) {
        std::error_code ec;
        // Entries are resolved afresh on each check, so one added before its folder existed starts
        // to match once the folder is there.
        auto canonical_entry = std::filesystem::canonical(entry, ec);
        if (ec) continue;
        auto canonical_path = std::filesystem::canonical(path, ec);
        if (ec) continue;
        if (under(canonical_path, canonical_entry)) return true;
    }
    return false;
}

std::vector<std::filesystem::path> PathAllowList::protected_folders(
    const std::filesystem::path& home, const std::filesystem::path& config_home) {
    std::vector<std::filesystem::path> out{"/"};
    if (home.empty()) return out;
    out.push_back(home);
    // user-dirs.dirs lines: XDG_DOWNLOAD_DIR="$HOME/Downloads"
    std::vector<std::filesystem::path> named;
    std::ifstream in(config_home / "user-dirs.dirs");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("XDG_", 0) != 0) continue;
        const auto eq = line.find("=\"");
        if (eq == std::string::npos || line.back() != '"') continue;
        // For XDG_DOWNLOAD_DIR="$HOME/Downloads", eq is 16 and the size 34, so 15 characters from
        // 18 on are taken: $HOME/Downloads. The six characters of "$HOME/" are then cut and the
        // rest joined to home.
        std::string value = line.substr(eq + 2, line.size() - eq - 3);
        if (value.rfind("$HOME", 0) == 0)
            value = (home / value.substr(std::min<size_t>(value.size(), 6))).string();
        if (!value.empty() && value.front() == '/') named.emplace_back(value);
    }
    if (named.empty())
        for (const char* n :
             {"Desktop", "Documents", "Downloads", "Music", "Pictures", "Public", "Templates", "Videos"})
            named.push_back(home / n);
    out.insert(out.end(), named.begin(), named.end());
    return out;
}

std::shared_ptr<PathAllowList> PathAllowList::for_movie(const url::Url& movie) {
    auto list = std::make_shared<PathAllowList>();
    if (movie.scheme() != "file") return list;
    auto file = file_url_to_path(movie);
    if (!file) return list;
    const std::filesystem::path folder = file->parent_path();
    const char* home_env = std::getenv("HOME");
    const std::filesystem::path home = home_env ? std::filesystem::path(home_env) : std::filesystem::path();
    const char* config_env = std::getenv("XDG_CONFIG_HOME");
    const std::filesystem::path config =
        config_env && *config_env ? std::filesystem::path(config_env) : home / ".config";
    const auto canonical_folder = canonical_or_same(folder);
    bool guarded = false;
    // The test is for equality, not containment: a movie in ~/Downloads/game still gets its whole
    // folder.
    for (const auto& p : protected_folders(home, config))
        if (canonical_or_same(p) == canonical_folder) guarded = true;
    list->add(guarded ? *file : folder);
    return list;
}

}  // namespace vindle::desktop
