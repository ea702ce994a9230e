/*
 * Answers the player's device font requests from the fonts installed on the system, while the rest
 * of the user interface is a stub. A request goes to FontUi::load_device_font, which walks the
 * shared font database, reads candidate files through a cache and hands at most one font to the
 * callback. default_families reads the same database, so whichever of the two runs first pays for
 * loading it. Both the database and the file cache are function-local statics that last until the
 * program exits.
 */
#include "tests/tools/run_fonts.hpp"

#include <algorithm>
#include <fstream>
#include <map>

#include "core/font/font_face.hpp"
#include "desktop/fonts/font_database.hpp"

namespace vindle::run_tool {

namespace {

const desktop::FontDatabase& database() {
    static const desktop::FontDatabase db = desktop::FontDatabase::load_system();
    return db;
}

// The lambda takes unsigned char because std::tolower is undefined for negative values other than
// EOF, which a plain char above 0x7F can be.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Each path is read from disk once, and later calls share the same immutable buffer, so several
// faces in one collection file do not duplicate it. A file that cannot be opened gives an empty
// buffer, which is cached as well.
FontFileData read_file(const std::string& path) {
    static std::map<std::string, FontFileData> cache;
    if (auto it = cache.find(path); it != cache.end()) return it->second;
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    FontFileData data = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    cache[path] = data;
    return data;
}

// Most calls go to a NullUiBackend; the clipboard is a string held in memory, so text set here can
// be read back without touching the desktop's clipboard. Setting empty text makes it unavailable
// again.
class FontUi final : public UiBackend {
public:
    bool mouse_visible() override { return none_.mouse_visible(); }
    void set_mouse_visible(bool v) override { none_.set_mouse_visible(v); }
    void set_mouse_cursor(MouseCursor c) override { none_.set_mouse_cursor(c); }
    std::string clipboard_content() override { return clipboard_; }
    bool clipboard_available() override { return !clipboard_.empty(); }
    void set_clipboard_content(std::string_view text) override { clipboard_ = text; }
    std::expected<void, std::string> set_fullscreen(bool f) override { return none_.set_fullscreen(f); }
    void display_root_movie_download_failed_message(bool b, std::string_view e) override {
        none_.display_root_movie_download_failed_message(b, e);
    }
    void message(std::string_view t) override { none_.message(t); }
    void open_virtual_keyboard() override {}
    void close_virtual_keyboard() override {}
    std::string language() override { return none_.language(); }
    void display_unsupported_video(const url::Url& u) override { none_.display_unsupported_video(u); }
    bool device_fonts_as_on_windows() override { return false; }
    // Gives no candidates and leaves the callback unused; fonts are supplied only through
    // load_device_font.
    std::vector<FontQuery> sort_device_fonts(const FontQuery&, const RegisterFontCallback&) override {
        return {};
    }
    std::optional<DialogFuture<FileDialogResult>> display_file_open_dialog(
        const std::vector<FileFilter>& f) override {
        return none_.display_file_open_dialog(f);
    }
    std::optional<DialogFuture<MultiFileDialogResult>> display_file_open_dialog_multiple(
        const std::vector<FileFilter>& f) override {
        return none_.display_file_open_dialog_multiple(f);
    }
    std::optional<DialogFuture<FileDialogResult>> display_file_save_dialog(std::string_view n,
                                                                           std::string_view t) override {
        return none_.display_file_save_dialog(n, t);
    }
    void close_file_dialog() override {}

    // The face of the family in the query's style, else the family's first face.
    void load_device_font(const FontQuery& query, const RegisterFontCallback& register_font) override {
        // Only the database side is lowered in the loop, so this name must already be in lower
        // case to match.
        const std::string want = query.descriptor.lowercase_name;
        std::optional<FontDefinition> fallback;
        for (const desktop::FontFace& f : database().faces) {
            if (lower(f.family) != want) continue;
            FontFileData data = read_file(f.file.string());
            auto face = font::FontFace::parse(data, static_cast<uint32_t>(f.index));
            // A face that does not parse is skipped, so it can become neither the match nor the
            // fallback.
            if (!face) continue;
            // The font is registered under the name as the query spelled it, with the style flags
            // taken from the parsed face; the index picks the face inside the file.
            FontDefinition def{FontDefinition::FontFile{query.descriptor.name, (*face)->is_bold(),
                                                        (*face)->is_italic(), data,
                                                        static_cast<uint32_t>(f.index)}};
            // Both flags must agree. For a bold query on a family listed as regular, italic, bold,
            // regular becomes the fallback, italic is passed over, and bold is registered and ends
            // the search.
            if ((*face)->is_bold() == query.descriptor.is_bold &&
                (*face)->is_italic() == query.descriptor.is_italic) {
                register_font(std::move(def));
                return;
            }
            if (!fallback) fallback = std::move(def);
        }
        // With no usable face in the family, the callback is never called.
        if (fallback) register_font(std::move(*fallback));
    }

private:
    NullUiBackend none_;
    std::string clipboard_;
};

}  // namespace

std::unique_ptr<UiBackend> make_font_ui() { return std::make_unique<FontUi>(); }

DefaultFamilies default_families() {
    const auto& g = database().generic;
    // The order follows the fields of DefaultFamilies: serif, sans, mono. The monospace family
    // sits in slot 4, not 2.
    return DefaultFamilies{g[0], g[1], g[4]};
}

}  // namespace vindle::run_tool
