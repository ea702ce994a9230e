#pragma once
// What the desktop opens and remembers: the description of what to open
// (`ContentDescriptor`), what is playing (`PlayingContent`, a plain movie or a
// bundle) with its display name, the recents and bookmarks lists read from and
// written to "recents.toml" and "bookmarks.toml" with their formatting kept,
// and the companion pane that movies switch with page scripts (`SidePane`).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frontend-utils/bundle/bundle.hpp"
#include "frontend-utils/toml_utils.hpp"
#include "url/url.hpp"

namespace vindle::frontend_utils {

struct ContentDescriptor {
    url::Url url;
    std::optional<std::filesystem::path> root_content_path;

    // The file: URL of an absolute path; nothing for a relative one.
    static std::optional<ContentDescriptor> new_local(const std::filesystem::path& path,
                                                      std::optional<std::filesystem::path> content_root = {});
};

// The file: URL of an absolute path, each segment percent-encoded.
std::optional<url::Url> file_url_of_path(const std::filesystem::path& path);

// The display name of a URL: the last path segment (the whole URL when its path
// is not rooted), percent-decoded when that gives UTF-8.
std::string url_display_name(const url::Url& url);

class PlayingContent {
public:
    static std::shared_ptr<PlayingContent> movie(url::Url url);
    static std::shared_ptr<PlayingContent> bundle(url::Url opened_from, Bundle bundle);

    const url::Url& url() const { return url_; }
    // The bundle that plays, or null for a plain movie.
    const Bundle* as_bundle() const { return bundle_ ? &*bundle_ : nullptr; }
    std::string name() const;

private:
    PlayingContent(url::Url url, std::optional<Bundle> bundle)
        : url_(std::move(url)), bundle_(std::move(bundle)) {}
    url::Url url_;
    std::optional<Bundle> bundle_;
};

// One recent movie or bookmark.
struct Recent {
    url::Url url;
    std::optional<std::filesystem::path> dir;
    std::string name;
};
using Bookmark = Recent;

using Recents = std::vector<Recent>;
using Bookmarks = std::vector<Bookmark>;

// A list file that exists but is no text: start-up stops with its message.
struct ListReadError {
    std::string message;  // "Failed to read saved recents" / "... bookmarks"
    std::string to_string() const { return message; }
};

struct ReadList {
    DocumentHolder<std::vector<Recent>> holder;
    std::vector<ParseWarning> warnings;
};

// Reads the text of "recents.toml" / "bookmarks.toml".
ReadList read_recents(std::string_view text);
ReadList read_bookmarks(std::string_view text);
// Reads the file (missing: an empty list and document).
std::expected<ReadList, ListReadError> read_recents_file(const std::filesystem::path& file);
std::expected<ReadList, ListReadError> read_bookmarks_file(const std::filesystem::path& file);

// Edits the recents list and its document, and writes "recents.toml" when the
// text changed.
class RecentsWriter {
public:
    RecentsWriter(DocumentHolder<Recents>& holder, std::filesystem::path file)
        : holder_(holder), file_(std::move(file)) {}

    static toml::Table create_recent_table(const Recent& recent);
    // Adds (or moves to the end) `recent`, keeping at most `limit` entries.
    void push(Recent recent, size_t limit);

private:
    DocumentHolder<Recents>& holder_;
    std::filesystem::path file_;
};

// Writes a list document when its text differs from the file; false on failure.
bool write_list_file(const std::filesystem::path& file, const toml::Document& document);

struct SidePane {
    enum class Mode : uint8_t { Hidden = 0, SideBySide = 1, Ex = 2 };
    bool flag = false;
    Mode mode = Mode::Hidden;
    Mode last_shown = Mode::SideBySide;

    // Applies hideLog(), toggleSbS(), toggleEx() or toggleView(); false for any other script.
    bool run_script(std::string_view script);
};

}  // namespace vindle::frontend_utils
