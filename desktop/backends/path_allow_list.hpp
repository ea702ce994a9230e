#pragma once
// Local paths that movies may read without asking: a list shared between the
// player's navigator interface and the window's dialogs. Entries are kept as
// given and compared in canonical form, component by component.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "url/url.hpp"

namespace vindle::desktop {

class PathAllowList {
public:
    void add(std::filesystem::path path);
    // True when the path lies in (or is) an entry; paths and entries that
    // cannot be made canonical (missing files) never match.
    bool is_path_allowed(const std::filesystem::path& path) const;
    std::vector<std::filesystem::path> entries() const;

    // The list of a movie: for a local movie, the folder that holds it; but
    // when that folder is "/", the home folder or one of the user's XDG
    // folders (Downloads, Documents, ...), only the movie file itself, so that
    // a movie in ~/Downloads does not read everything there unasked.
    static std::shared_ptr<PathAllowList> for_movie(const url::Url& movie);
    // Folders never given to a movie as a whole: "/", `home`, and the user
    // folders of `home`'s user-dirs.dirs (or the usual names when it has none).
    static std::vector<std::filesystem::path> protected_folders(const std::filesystem::path& home,
                                                                const std::filesystem::path& config_home);

private:
    mutable std::mutex mutex_;
    std::vector<std::filesystem::path> entries_;
};

}  // namespace vindle::desktop
