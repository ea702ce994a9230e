#pragma once
// The player's user-interface host in the desktop window: pointer, clipboard
// (SDL's, which is the X11/Wayland selection), borderless fullscreen, and
// messages, which go to the window as dialog requests.

#include <memory>
#include <set>
#include <utility>

#include "core/backend/ui.hpp"
#include "desktop/fonts/font_database.hpp"
#include "desktop/settings/global_preferences.hpp"
#include "desktop/shell/events.hpp"

struct SDL_Window;

namespace vindle::desktop {

namespace gui {
class FilePicker;
}

// The title of the player's message dialogs.
inline constexpr std::string_view MESSAGE_TITLE = "Kelmo Games Launcher · Vindle";

class DesktopUiBackend final : public UiBackend {
public:
    // `window` may be null (no window yet): fullscreen then fails.
    DesktopUiBackend(SDL_Window* window, EventLoopProxy event_loop, std::shared_ptr<const FontDatabase> fonts,
                     GlobalPreferences preferences, bool is_main_movie,
                     std::optional<DeviceFontRenderer> device_font_renderer,
                     std::shared_ptr<gui::FilePicker> file_picker = nullptr);

    bool mouse_visible() override { return mouse_visible_; }
    void set_mouse_visible(bool visible) override { mouse_visible_ = visible; }
    void set_mouse_cursor(MouseCursor cursor) override { cursor_ = cursor; }
    MouseCursor cursor() const { return cursor_; }
    std::string clipboard_content() override;
    bool clipboard_available() override;
    void set_clipboard_content(std::string_view text) override;
    // Borderless fullscreen on the window's monitor, or back; the error is
    // SDL's when it refused.
    std::expected<void, std::string> set_fullscreen(bool fullscreen) override;
    void display_root_movie_download_failed_message(bool body_failed, std::string_view error) override;
    void message(std::string_view text) override;
    void open_virtual_keyboard() override {}
    void close_virtual_keyboard() override {}
    std::string language() override;
    // Offers the video's address to the browser under the open-URL mode; the
    // confirmation is a dialog request answered later, never a wait here.
    void display_unsupported_video(const url::Url& url) override;
    void load_device_font(const FontQuery& query, const RegisterFontCallback& register_font) override;
    bool device_fonts_as_on_windows() override { return false; }
    std::vector<FontQuery> sort_device_fonts(const FontQuery& query,
                                             const RegisterFontCallback& register_font) override;
    // The movies' file dialogs are the GUI file picker's system dialogs. One
    // dialog at a time: while the picker is busy (one of these, or a GUI
    // dialog) none opens. The dialog shows when the player's executor first
    // runs the returned task (never inside a script), and the chosen files
    // are read when it closes. Without a picker no dialog opens.
    std::optional<DialogFuture<FileDialogResult>> display_file_open_dialog(
        const std::vector<FileFilter>& filters) override;
    std::optional<DialogFuture<MultiFileDialogResult>> display_file_open_dialog_multiple(
        const std::vector<FileFilter>& filters) override;
    std::optional<DialogFuture<FileDialogResult>> display_file_save_dialog(std::string_view file_name,
                                                                           std::string_view title) override;
    void close_file_dialog() override {}

    bool is_main_movie() const { return is_main_movie_; }

private:
    SDL_Window* window_;
    EventLoopProxy event_loop_;
    std::shared_ptr<const FontDatabase> font_database_;
    GlobalPreferences preferences_;
    std::set<std::pair<std::string, int>> registered_fonts_;
    bool is_main_movie_;
    bool mouse_visible_ = true;
    std::optional<DeviceFontRenderer> device_font_renderer_;
    MouseCursor cursor_ = MouseCursor::Arrow;
    bool sorting_ = false;
    std::shared_ptr<gui::FilePicker> file_picker_;
};

}  // namespace vindle::desktop
