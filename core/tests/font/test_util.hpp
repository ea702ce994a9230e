/*
 * Supplies real font files to tests and stands in for the UI backend that looks up device fonts.
 * FontFilesUi matches a query against a list of entries, reads each matching file through the
 * cache and hands the bytes to the caller's callback. It also records the queries, so a test can
 * check what was asked and in which order. The paths are fixed, so the fonts have to be installed
 * there.
 */
#pragma once
// Fonts for tests: font files read once, and a UI backend that offers the
// DejaVu and Liberation files of the machine as device fonts.

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/backend/ui.hpp"

namespace vindle::font_testing {

// The cache lives as long as the process, and every caller shares the same bytes. A file that
// cannot be opened gives an empty buffer, not a null one, and that result is cached as well.
inline FontFileData read_font_file(const std::string& path) {
    static std::map<std::string, FontFileData> cache;
    if (auto it = cache.find(path); it != cache.end()) return it->second;
    std::ifstream in(path, std::ios::binary);
    auto bytes = std::make_shared<const std::vector<uint8_t>>((std::istreambuf_iterator<char>(in)),
                                                              std::istreambuf_iterator<char>());
    cache[path] = bytes;
    return bytes;
}

// Both directories end in a slash because file names are appended directly.
inline const std::string DEJAVU = "/usr/share/fonts/truetype/dejavu/";
inline const std::string LIBERATION = "/usr/share/fonts/truetype/liberation2/";

// The name and style here are what queries are compared with; they are not read from the file, so
// they have to agree with it.
struct FontFileEntry {
    std::string name;
    bool bold;
    bool italic;
    std::string path;
};

// Only DejaVu Sans comes in all four styles. Liberation Sans has regular and bold and the rest
// regular alone, so a bold query for DejaVu Serif matches nothing.
inline std::vector<FontFileEntry> test_font_files() {
    return {
        {"DejaVu Sans", false, false, DEJAVU + "DejaVuSans.ttf"},
        {"DejaVu Sans", true, false, DEJAVU + "DejaVuSans-Bold.ttf"},
        {"DejaVu Sans", false, true, DEJAVU + "DejaVuSans-Oblique.ttf"},
        {"DejaVu Sans", true, true, DEJAVU + "DejaVuSans-BoldOblique.ttf"},
        {"DejaVu Serif", false, false, DEJAVU + "DejaVuSerif.ttf"},
        {"DejaVu Sans Mono", false, false, DEJAVU + "DejaVuSansMono.ttf"},
        {"Liberation Sans", false, false, LIBERATION + "LiberationSans-Regular.ttf"},
        {"Liberation Sans", true, false, LIBERATION + "LiberationSans-Bold.ttf"},
        {"Liberation Serif", false, false, LIBERATION + "LiberationSerif-Regular.ttf"},
    };
}

// Offers the test font files whose name (any case) and style match a query;
// counts the queries it was asked. Everything else behaves as the null backend.
class FontFilesUi : public UiBackend {
public:
    // A test can pass its own list to limit or replace the fonts on offer. Matches are registered
    // in list order.
    explicit FontFilesUi(std::vector<FontFileEntry> files = test_font_files()) : files_(std::move(files)) {}

    // Queries are recorded before matching, so those that find nothing are kept as well.
    std::vector<FontQuery> load_queries;
    std::vector<FontQuery> sort_queries;
    // When set, sort_device_fonts answers with these names (regular style).
    std::vector<std::string> sort_answer;

    // Nothing is returned: the callback runs once for each matching entry and not at all when none
    // matches. Name and style must both agree, so a bold query never gets the regular file.
    void load_device_font(const FontQuery& q, const RegisterFontCallback& r) override {
        load_queries.push_back(q);
        for (const auto& f : files_) {
            // The query brings its name already in lower case, so only the entry's name has to be
            // converted.
            if (lower(f.name) == q.descriptor.lowercase_name && f.bold == q.descriptor.is_bold &&
                f.italic == q.descriptor.is_italic)
                r(FontDefinition{
                    FontDefinition::FontFile{f.name, f.bold, f.italic, read_font_file(f.path), 0}});
        }
    }
    bool device_fonts_as_on_windows() override { return false; }
    // Results follow the order of sort_answer, not that of the file list. An empty sort_answer
    // gives an empty result, though the query is still recorded.
    std::vector<FontQuery> sort_device_fonts(const FontQuery& q, const RegisterFontCallback& r) override {
        sort_queries.push_back(q);
        std::vector<FontQuery> out;
        for (const auto& name : sort_answer) {
            for (const auto& f : files_) {
                // Names are compared here with their case, unlike in load_device_font. The style
                // is taken from the query: with "DejaVu Sans" in sort_answer, a bold query
                // registers the bold file.
                if (f.name != name || f.bold != q.descriptor.is_bold || f.italic != q.descriptor.is_italic)
                    continue;
                r(FontDefinition{
                    FontDefinition::FontFile{f.name, f.bold, f.italic, read_font_file(f.path), 0}});
                // The font is registered before its query joins the result, so the caller already
                // has every font that the returned list names.
                out.push_back(
                    FontQuery{FontType::Device, FontDescriptor{f.name, lower(f.name), f.bold, f.italic}});
            }
        }
        return out;
    }

    // From here on, calls go to the null backend or do nothing, so tests see its answers for
    // everything except fonts.
    bool mouse_visible() override { return null_.mouse_visible(); }
    void set_mouse_visible(bool v) override { null_.set_mouse_visible(v); }
    void set_mouse_cursor(MouseCursor c) override { null_.set_mouse_cursor(c); }
    std::string clipboard_content() override { return null_.clipboard_content(); }
    bool clipboard_available() override { return null_.clipboard_available(); }
    void set_clipboard_content(std::string_view t) override { null_.set_clipboard_content(t); }
    std::expected<void, std::string> set_fullscreen(bool f) override { return null_.set_fullscreen(f); }
    void display_root_movie_download_failed_message(bool b, std::string_view e) override {
        null_.display_root_movie_download_failed_message(b, e);
    }
    void message(std::string_view t) override { null_.message(t); }
    void open_virtual_keyboard() override {}
    void close_virtual_keyboard() override {}
    std::string language() override { return null_.language(); }
    void display_unsupported_video(const url::Url& u) override { null_.display_unsupported_video(u); }
    std::optional<DialogFuture<FileDialogResult>> display_file_open_dialog(
        const std::vector<FileFilter>& f) override {
        return null_.display_file_open_dialog(f);
    }
    std::optional<DialogFuture<MultiFileDialogResult>> display_file_open_dialog_multiple(
        const std::vector<FileFilter>& f) override {
        return null_.display_file_open_dialog_multiple(f);
    }
    std::optional<DialogFuture<FileDialogResult>> display_file_save_dialog(std::string_view n,
                                                                           std::string_view d) override {
        return null_.display_file_save_dialog(n, d);
    }
    void close_file_dialog() override {}

private:
    // Changes ASCII letters only. Bytes of multi-byte UTF-8 characters are outside A to Z and pass
    // through unchanged.
    static std::string lower(std::string s) {
        for (char& c : s)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return s;
    }
    std::vector<FontFileEntry> files_;
    NullUiBackend null_;
};

}  // namespace vindle::font_testing
