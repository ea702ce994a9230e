#pragma once
// The player's host interface for the user interface: pointer, clipboard, full
// screen, messages, language, device fonts and file dialogs. One implementation
// per host; called on the main thread.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "base/task.hpp"
#include "core/backend/locale.hpp"
#include "core/loader/error.hpp"
#include "url/url.hpp"

namespace vindle {

namespace font {
class FontRenderer;  // core/font/font.hpp
}

// The pointer a movie asks for.
enum class MouseCursor : uint8_t { Arrow, Hand, IBeam, Grab };

// A movie's file-dialog filter.
struct FileFilter {
    std::string description;
    // Patterns separated by semicolons, as the movie gave them: "*.jpg;*.png".
    std::string extensions;
    std::optional<std::string> mac_type;

    // The extensions for a native dialog: the text split at ";", each part
    // without surrounding blanks and its leading "*." ("jpg", "png"). Parts
    // left empty are dropped: they would match nothing or, in some dialogs,
    // every file.
    std::vector<std::string> extensions_for_dialog() const;
};

// The kind of a font.
enum class FontType : uint8_t { Embedded, EmbeddedCFF, Device };

// Name and style of a font. Equal when the lower-case name and the style are
// equal; `name` keeps the case the font gave it, for display only.
struct FontDescriptor {
    std::string name;
    std::string lowercase_name;
    bool is_bold = false;
    bool is_italic = false;
    friend bool operator==(const FontDescriptor& a, const FontDescriptor& b) {
        return a.lowercase_name == b.lowercase_name && a.is_bold == b.is_bold && a.is_italic == b.is_italic;
    }
};

// A device-font request, and the answer of a host that lists fonts.
struct FontQuery {
    FontType font_type = FontType::Device;
    FontDescriptor descriptor;
    friend bool operator==(const FontQuery&, const FontQuery&) = default;
};

// The bytes of a font file, shared and read-only.
using FontFileData = std::shared_ptr<const std::vector<uint8_t>>;

// A device font handed to the player's registration callback.
struct FontDefinition {
    // A face of a font file.
    struct FontFile {
        std::string name;
        bool is_bold = false;
        bool is_italic = false;
        FontFileData data;
        uint32_t index = 0;
    };
    // A DefineFont2 (font_version 2) or DefineFont3 (3) tag body; its name is
    // decoded as a movie of `swf_version` would decode it.
    struct SwfTag {
        std::shared_ptr<const std::vector<uint8_t>> body;
        uint8_t font_version = 3;
        uint8_t swf_version = 10;
    };
    // A font drawn by a renderer of the host.
    struct ExternalRenderer {
        std::string name;
        bool is_bold = false;
        bool is_italic = false;
        std::shared_ptr<font::FontRenderer> renderer;
    };
    std::variant<FontFile, SwfTag, ExternalRenderer> value;
};

using RegisterFontCallback = std::function<void(FontDefinition)>;

class FileDialogSelection;

// A file of a selection being written piece by piece (a download as it
// arrives). Dropping it before `commit` leaves the chosen file as it was.
class FileDialogWriter {
public:
    virtual ~FileDialogWriter() = default;
    virtual std::expected<void, std::error_code> write(std::span<const uint8_t> bytes) = 0;
    // Makes the bytes written so far the file's contents, then reads the
    // file's facts and contents again into the selection.
    virtual std::expected<void, std::error_code> commit() = 0;
};

// A file chosen in a host dialog.
class FileDialogSelection {
public:
    virtual ~FileDialogSelection() = default;
    virtual std::optional<UtcDateTime> creation_time() = 0;
    virtual std::optional<UtcDateTime> modification_time() = 0;
    virtual std::string file_name() = 0;
    virtual std::optional<uint64_t> size() = 0;
    virtual std::optional<std::string> file_type() = 0;
    // The Mac creator code; none on this platform.
    virtual std::optional<std::string> creator() = 0;
    // The file's bytes as last read.
    virtual std::span<const uint8_t> contents() = 0;
    // The same bytes handed over to the caller: a selection that holds them
    // gives them up (`contents` is empty afterwards, until the file is read
    // again), so a movie taking a large file's bytes does not copy them. This
    // default copies them.
    virtual std::vector<uint8_t> take_contents();
    // Writes the bytes to the file, then reads its facts and contents again. A
    // failed write is not reported.
    virtual void write_and_refresh(std::span<const uint8_t> data) = 0;
    // Starts writing the file piece by piece. This default gathers the pieces in
    // memory and hands them to `write_and_refresh` on commit; selections of
    // files on disk write them as they come.
    virtual std::expected<std::unique_ptr<FileDialogWriter>, std::error_code> begin_write();
};

// The chosen file, or null when the dialog closed without a choice.
using FileDialogResult = std::expected<std::unique_ptr<FileDialogSelection>, loader::Error>;
// The chosen files in the host's order, or nothing when the dialog closed
// without a choice.
using MultiFileDialogResult =
    std::expected<std::optional<std::vector<std::unique_ptr<FileDialogSelection>>>, loader::Error>;

// The pending answer of a dialog: a task run by the player's executor that
// completes once the user has answered.
template <class T>
using DialogFuture = Task<T>;

class UiBackend {
public:
    virtual ~UiBackend() = default;

    virtual bool mouse_visible() = 0;
    virtual void set_mouse_visible(bool visible) = 0;
    virtual void set_mouse_cursor(MouseCursor cursor) = 0;
    // The clipboard's text as UTF-8 (empty when it holds none).
    virtual std::string clipboard_content() = 0;
    // Whether the clipboard holds text that Paste could insert.
    virtual bool clipboard_available() = 0;
    virtual void set_clipboard_content(std::string_view text) = 0;
    // Enters or leaves full screen; the error text may be dropped by callers.
    virtual std::expected<void, std::string> set_fullscreen(bool fullscreen) = 0;
    // The root movie could not be loaded: `body_failed` is false when the request
    // failed, true when reading the body failed or it was not a SWF file.
    virtual void display_root_movie_download_failed_message(bool body_failed, std::string_view error) = 0;
    virtual void message(std::string_view text) = 0;
    virtual void open_virtual_keyboard() = 0;
    virtual void close_virtual_keyboard() = 0;
    // The user's language identifier, such as "en-US".
    virtual std::string language() = 0;
    virtual void display_unsupported_video(const url::Url& url) = 0;
    // Offers every system font matching the query's name and style to the
    // callback, before returning.
    virtual void load_device_font(const FontQuery& query, const RegisterFontCallback& register_font) = 0;
    // Whether device fonts behave as the same fonts installed on Windows.
    virtual bool device_fonts_as_on_windows() = 0;
    // The host's fonts for the query's name in preference order; may register
    // fonts through the callback.
    virtual std::vector<FontQuery> sort_device_fonts(const FontQuery& query,
                                                     const RegisterFontCallback& register_font) = 0;
    // Each dialog gives nothing when no dialog can be opened now (for example
    // while another one is open).
    virtual std::optional<DialogFuture<FileDialogResult>> display_file_open_dialog(
        const std::vector<FileFilter>& filters) = 0;
    virtual std::optional<DialogFuture<MultiFileDialogResult>> display_file_open_dialog_multiple(
        const std::vector<FileFilter>& filters) = 0;
    virtual std::optional<DialogFuture<FileDialogResult>> display_file_save_dialog(
        std::string_view file_name, std::string_view title) = 0;
    // Called by every file-dialog task once its dialog has answered.
    virtual void close_file_dialog() = 0;
};

// For players without a user interface: the pointer is shown, the clipboard is
// empty, full screen is accepted, messages and fonts go nowhere, open dialogs
// answer at once with nothing chosen and save dialogs cannot be opened. Tests
// derive from it to record the one call they look at.
class NullUiBackend : public UiBackend {
public:
    bool mouse_visible() override { return true; }
    void set_mouse_visible(bool) override {}
    void set_mouse_cursor(MouseCursor) override {}
    std::string clipboard_content() override { return {}; }
    bool clipboard_available() override { return false; }
    void set_clipboard_content(std::string_view) override {}
    std::expected<void, std::string> set_fullscreen(bool) override { return {}; }
    void display_root_movie_download_failed_message(bool, std::string_view) override {}
    void message(std::string_view) override {}
    void open_virtual_keyboard() override {}
    void close_virtual_keyboard() override {}
    std::string language() override { return "en-US"; }
    void display_unsupported_video(const url::Url&) override {}
    void load_device_font(const FontQuery&, const RegisterFontCallback&) override {}
    bool device_fonts_as_on_windows() override { return false; }
    std::vector<FontQuery> sort_device_fonts(const FontQuery&, const RegisterFontCallback&) override {
        return {};
    }
    std::optional<DialogFuture<FileDialogResult>> display_file_open_dialog(
        const std::vector<FileFilter>&) override;
    std::optional<DialogFuture<MultiFileDialogResult>> display_file_open_dialog_multiple(
        const std::vector<FileFilter>&) override;
    std::optional<DialogFuture<FileDialogResult>> display_file_save_dialog(std::string_view,
                                                                           std::string_view) override {
        return std::nullopt;
    }
    void close_file_dialog() override {}
};

}  // namespace vindle
