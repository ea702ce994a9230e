/*
 * Saved lists travel from file to `ReadList` and back: `read_list_file` loads the bytes,
 * `read_list` turns them into entries while keeping the parsed document, and `RecentsWriter::push`
 * changes both before `write_list_file` stores the text. The entries and the document's tables are
 * parallel, entry i belonging to table i, and the code that reads or edits them has to preserve
 * this. The URL helpers supply file URLs for local paths and names for entries and movies that
 * carry none. `SidePane::run_script` is independent of all this and maps a few script calls to
 * pane modes.
 */
#include "frontend-utils/content.hpp"

#include <fstream>
#include <sstream>
#include <system_error>

#include "base/log.hpp"
#include "base/utf8.hpp"

namespace vindle::frontend_utils {

namespace {

namespace fs = std::filesystem;

std::shared_ptr<spdlog::logger> content_log() { return logger("vindle_frontend_utils::content"); }

// Given to entries without a usable `url`. Keeping such an entry, instead of skipping it, is what
// holds the list in step with the document's tables.
const url::Url& invalid_url() {
    static const url::Url placeholder = *url::Url::parse("invalid:///");
    return placeholder;
}

// Bytes that are not UTF-8 become U+FFFD.
std::string content_lossy_utf8(std::string_view bytes) {
    // Resumes one byte after each fault, so a broken sequence can give several replacements: the
    // bytes 61 E2 82 62 become "a", two U+FFFD, "b".
    std::string out;
    while (!bytes.empty()) {
        size_t bad = invalid_utf8_at(bytes);
        if (bad == std::string_view::npos) {
            out.append(bytes);
            break;
        }
        out.append(bytes.substr(0, bad));
        out.append("\xEF\xBF\xBD");
        bytes.remove_prefix(bad + 1);
    }
    return out;
}

// Two absent directories match, an absent and a present one don't. Paths are compared by component
// without consulting the disk.
bool same_dir(const std::optional<fs::path>& a, const std::optional<fs::path>& b) {
    if (!a || !b) return !a && !b;
    return a->compare(*b) == 0;
}

// Bad content is no failure here: text that is not TOML, or a `key` of the wrong type, gives an
// empty list and a warning.
ReadList read_list(std::string_view text, std::string_view key) {
    ReadList out;
    ParseContext cx;
    auto document = toml::Document::parse(text);
    if (!document) {
        cx.invalid_toml(document.error().to_string());
        out.warnings = cx.take_warnings();
        return out;
    }
    // The document moves into the holder before the lookup, since `item` and `tables` point into
    // it.
    out.holder.document = std::move(*document);
    const toml::Item* item = out.holder.document.root().get(key);
    if (item && !item->is_none()) {
        KeyScope scope(cx, key);
        const std::vector<toml::Table>* tables = item->as_array_of_tables();
        if (!tables) {
            cx.unexpected_type("array of tables", item->type_name());
        } else {
            for (const toml::Table& table : *tables) {
                std::optional<url::Url> movie = ReadExt::get_url(table, cx, "url");
                auto as_text = [](const std::string& s) -> std::optional<std::string> { return s; };
                std::optional<std::string> dir =
                    ReadExt::parse_from_str<std::string>(table, cx, "dir", as_text);
                std::optional<std::string> name =
                    ReadExt::parse_from_str<std::string>(table, cx, "name", as_text);
                Recent entry{movie ? std::move(*movie) : invalid_url(), std::nullopt, {}};
                if (dir) entry.dir = fs::path(*dir);
                // Falls back on `entry.url`, not on `movie`, which has been moved from by now.
                entry.name = name ? std::move(*name) : url_display_name(entry.url);
                out.holder.value.push_back(std::move(entry));
            }
        }
    }
    out.warnings = cx.take_warnings();
    return out;
}

std::expected<ReadList, ListReadError> read_list_file(const fs::path& file, std::string_view key,
                                                      std::string_view message) {
    std::error_code ec;
    // Only a file known to be missing counts as an empty list. If the check itself fails, `ec` is
    // set and the read below decides, so an unreadable file is reported instead of being taken for
    // a new one.
    if (!fs::exists(file, ec) && !ec) return ReadList{};
    auto bytes = read_whole_file(file);
    if (!bytes || !is_valid_utf8(std::span<const uint8_t>(*bytes))) {
        return std::unexpected(ListReadError{std::string(message)});
    }
    return read_list(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), key);
}

}  // namespace

std::optional<url::Url> file_url_of_path(const fs::path& path) {
    if (!path.is_absolute()) return std::nullopt;
    std::string text = "file://";
    for (const auto& part : path.relative_path()) {
        text += '/';
        text += url::percent_encode(part.native(), url::EncodeSet::Path);
    }
    if (path.relative_path().empty()) text += '/';
    auto parsed = url::Url::parse(text);
    if (!parsed) return std::nullopt;
    return *parsed;
}

std::optional<ContentDescriptor> ContentDescriptor::new_local(const fs::path& path,
                                                              std::optional<fs::path> content_root) {
    auto movie = file_url_of_path(path);
    if (!movie) return std::nullopt;
    return ContentDescriptor{std::move(*movie), std::move(content_root)};
}

// A path "/g/my%20game.swf" gives "my game.swf", and one that ends in "/" gives an empty name. If
// decoding yields invalid UTF-8 the encoded form is kept, so that the name remains valid text.
std::string url_display_name(const url::Url& url) {
    std::string path = url.path();
    std::string text;
    if (path.starts_with('/')) {
        text = path.substr(path.rfind('/') + 1);
    } else {
        text = url.as_str();
    }
    std::string decoded = url::percent_decode(text);
    return is_valid_utf8(decoded) ? decoded : text;
}

std::shared_ptr<PlayingContent> PlayingContent::movie(url::Url url) {
    // The constructor is private, which `std::make_shared` could not call.
    return std::shared_ptr<PlayingContent>(new PlayingContent(std::move(url), std::nullopt));
}

std::shared_ptr<PlayingContent> PlayingContent::bundle(url::Url opened_from, Bundle bundle) {
    return std::shared_ptr<PlayingContent>(new PlayingContent(std::move(opened_from), std::move(bundle)));
}

// For a bundle the name comes from its information file, while `url()` still tells where the
// bundle was opened from.
std::string PlayingContent::name() const {
    if (bundle_) return bundle_->information.name;
    return url_display_name(url_);
}

ReadList read_recents(std::string_view text) { return read_list(text, "recent"); }
ReadList read_bookmarks(std::string_view text) { return read_list(text, "bookmark"); }

std::expected<ReadList, ListReadError> read_recents_file(const fs::path& file) {
    return read_list_file(file, "recent", "Failed to read saved recents");
}
std::expected<ReadList, ListReadError> read_bookmarks_file(const fs::path& file) {
    return read_list_file(file, "bookmark", "Failed to read saved bookmarks");
}

toml::Table RecentsWriter::create_recent_table(const Recent& recent) {
    toml::Table table;
    table.insert("url", toml::Item::string(recent.url.as_str()));
    // TOML text must be UTF-8 and a native path need not be. An absent directory gets no key at
    // all, so it reads back as absent.
    if (recent.dir) table.insert("dir", toml::Item::string(content_lossy_utf8(recent.dir->native())));
    table.insert("name", toml::Item::string(recent.name));
    return table;
}

bool write_list_file(const fs::path& file, const toml::Document& document) {
    std::string text = document.to_string();
    // Equal text counts as success without touching the file. A failed read, as for a file that
    // does not exist yet, leads to a write.
    if (auto old = read_whole_file(file);
        old && std::string_view(reinterpret_cast<const char*>(old->data()), old->size()) == text) {
        return true;
    }
    std::error_code ec;
    // The error code is not examined: if the directory can't be made, opening the file fails and
    // the result is false.
    if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    // Flushing before the test brings errors from buffered output into the stream's state.
    out.flush();
    return static_cast<bool>(out);
}

void RecentsWriter::push(Recent recent, size_t limit) {
    // Without this exit a limit of 0 would empty the list below and then still append one entry.
    if (limit == 0) return;
    auto& tables = TableExt::get_or_create_array_of_tables(holder_.document.root(), "recent");
    auto& list = holder_.value;
    // The document's array and the list go together; a list read from another
    // document than this one is brought in line first.
    if (tables.size() != list.size()) {
        tables.clear();
        for (const Recent& r : list) tables.push_back(create_recent_table(r));
    }
    // `list.size()` stands for "not found". URL and directory identify an entry; the name does
    // not, so pushing a known movie again also updates its name.
    size_t found = list.size();
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].url.as_str() == recent.url.as_str() && same_dir(list[i].dir, recent.dir)) {
            found = i;
            break;
        }
    }
    if (found < list.size()) {
        tables.erase(tables.begin() + static_cast<ptrdiff_t>(found));
        list.erase(list.begin() + static_cast<ptrdiff_t>(found));
    } else {
        // Makes room for the entry appended below, oldest first. With a limit of 3, pushing D onto
        // A, B, C leaves B, C, D; five entries lose three, since the limit may have been lowered
        // since the last push.
        while (!list.empty() && list.size() >= limit) {
            tables.erase(tables.begin());
            list.erase(list.begin());
        }
    }
    // The table has to be built before `recent` is moved into the list.
    tables.push_back(create_recent_table(recent));
    list.push_back(std::move(recent));
    // A failed write is only logged; the list and document in memory keep the change.
    if (!write_list_file(file_, holder_.document)) {
        content_log()->warn("Couldn't update recents: {}", "Could not write recents to disk");
    }
}

namespace {

std::string_view content_trim(std::string_view s) {
    auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

std::string_view trim_end(std::string_view s) {
    auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

// Peels the call from its end: semicolons, then ")", then "(", with whitespace allowed between
// them. " toggleSbS ( ) ; " comes down to "toggleSbS". An argument, as in "hideLog(1)", fails the
// "(" test, and a rejected script leaves the pane as it was.
bool SidePane::run_script(std::string_view script) {
    std::string_view s = content_trim(script);
    while (!s.empty() && s.back() == ';') s.remove_suffix(1);
    s = trim_end(s);
    if (!s.ends_with(')')) return false;
    s.remove_suffix(1);
    s = trim_end(s);
    if (!s.ends_with('(')) return false;
    s.remove_suffix(1);
    s = content_trim(s);
    if (s.empty()) return false;
    for (char c : s) {
        bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!word) return false;
    }
    // Every switch to a visible mode goes through here, so hiding the pane leaves `last_shown` at
    // the mode seen last.
    auto show = [this](Mode m) {
        mode = m;
        last_shown = m;
    };
    if (s == "hideLog") {
        mode = Mode::Hidden;
    } else if (s == "toggleSbS") {
        // Hides the pane only if this very mode is showing; from `Ex` it switches over instead.
        // `toggleEx` mirrors this.
        if (mode == Mode::SideBySide) {
            mode = Mode::Hidden;
        } else {
            show(Mode::SideBySide);
        }
    } else if (s == "toggleEx") {
        if (mode == Mode::Ex) {
            mode = Mode::Hidden;
        } else {
            show(Mode::Ex);
        }
    } else if (s == "toggleView") {
        // Swaps the two visible modes. A hidden pane stays hidden, yet the result is true because
        // the script was recognised.
        if (mode == Mode::SideBySide) {
            show(Mode::Ex);
        } else if (mode == Mode::Ex) {
            show(Mode::SideBySide);
        }
    } else {
        return false;
    }
    return true;
}

}  // namespace vindle::frontend_utils
