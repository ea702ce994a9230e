/*
 * Serves the player's requests for clipboard, fullscreen, messages, fonts and file dialogs. SDL
 * calls are made directly, while messages and confirmations travel to the window as dialog
 * requests. A file dialog first claims the picker's busy flag; the claim then moves into a
 * coroutine, which shows the dialog when it runs and gives the flag back when its frame is
 * destroyed.
 */
#include "desktop/backends/ui.hpp"

#include <SDL.h>

#include "base/fatal.hpp"
#include "base/log.hpp"
#include "desktop/backends/device_fonts.hpp"
#include "desktop/backends/dialogs.hpp"
#include "desktop/backends/file_selection.hpp"
#include "desktop/gui/file_picker.hpp"
#include "desktop/shell/open_url.hpp"

namespace vindle::desktop {
namespace {
auto ui_log() { return vindle::logger("vindle_desktop::ui"); }
}  // namespace

DesktopUiBackend::DesktopUiBackend(SDL_Window* window, EventLoopProxy event_loop,
                                   std::shared_ptr<const FontDatabase> fonts, GlobalPreferences preferences,
                                   bool is_main_movie, std::optional<DeviceFontRenderer> device_font_renderer,
                                   std::shared_ptr<gui::FilePicker> file_picker)
    : window_(window),
      event_loop_(std::move(event_loop)),
      font_database_(std::move(fonts)),
      preferences_(std::move(preferences)),
      is_main_movie_(is_main_movie),
      device_font_renderer_(device_font_renderer),
      file_picker_(std::move(file_picker)) {}

std::string DesktopUiBackend::clipboard_content() {
    // SDL hands over an allocated string that must go back through SDL_free, so it is copied
    // before it is released.
    char* text = SDL_GetClipboardText();
    if (text == nullptr) return {};
    std::string out(text);
    SDL_free(text);
    return out;
}

// Fetches the whole clipboard text to answer, so it costs as much as reading it; an empty text
// counts as unavailable.
bool DesktopUiBackend::clipboard_available() { return !clipboard_content().empty(); }

void DesktopUiBackend::set_clipboard_content(std::string_view text) {
    // SDL needs a terminated string, which a string_view does not promise.
    std::string copy(text);
    if (SDL_SetClipboardText(copy.c_str()) != 0)
        ui_log()->debug("Couldn't set the clipboard: {}", SDL_GetError());
}

std::expected<void, std::string> DesktopUiBackend::set_fullscreen(bool fullscreen) {
    if (window_ == nullptr) return std::unexpected(std::string("no window"));
    // The DESKTOP variant keeps the monitor's current resolution instead of switching the video
    // mode; zero returns to a window.
    if (SDL_SetWindowFullscreen(window_, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0)
        return std::unexpected(std::string(SDL_GetError()));
    return {};
}

void DesktopUiBackend::display_root_movie_download_failed_message(bool, std::string_view) {
    // The redraw request goes out ahead of the dialog request, and is skipped for a movie that is
    // not the main one. Both arguments are ignored, so the dialog shows the same text whatever
    // failed.
    if (is_main_movie_) event_loop_.send(VindleEvent(VindleEventKind::RequestRedraw));
    DialogRequest request;
    request.kind = DialogRequest::Kind::RootMovieLoadError;
    // The en-US texts; the window looks them up in its language when it shows them.
    request.title = "Movie Failed to Load";
    request.text = "Failed to open or download this movie.";
    send_dialog(event_loop_, std::move(request));
}

void DesktopUiBackend::message(std::string_view text) {
    DialogRequest request;
    request.kind = DialogRequest::Kind::Message;
    request.title = std::string(MESSAGE_TITLE);
    request.text = std::string(text);
    send_dialog(event_loop_, std::move(request));
}

std::string DesktopUiBackend::language() { return preferences_.language(); }

void DesktopUiBackend::display_unsupported_video(const url::Url& url) {
    // Tested before the mode, so a javascript address is refused even when opening websites is
    // allowed.
    if (url.scheme() == "javascript") {
        ui_log()->warn("SWF tried to run a script on desktop, but javascript calls are not allowed");
        return;
    }
    switch (preferences_.open_url_mode()) {
        case OpenUrlMode::Allow: util::open_url(url.as_str()); break;
        case OpenUrlMode::Deny:
            ui_log()->warn("SWF tried to open a website, but opening a website is not allowed");
            break;
        case OpenUrlMode::Confirm: {
            DialogRequest request;
            request.kind = DialogRequest::Kind::UnsupportedVideo;
            request.title = "Open website?";
            request.text = "The SWF file wants to open the website " + url.as_str();
            request.url = url;
            // The callback owns a copy of the address and does not capture this, because the
            // answer comes after this method has returned and its url reference may be gone.
            request.answer = std::make_shared<DialogAnswer>([address = url.as_str()](bool yes) {
                if (yes)
                    util::open_url(address);
                else
                    ui_log()->info("SWF tried to open a website, but the user declined the request");
            });
            send_dialog(event_loop_, std::move(request));
            break;
        }
    }
}

void DesktopUiBackend::load_device_font(const FontQuery& query, const RegisterFontCallback& register_font) {
    // Without a database register_font is not called, so the query simply finds nothing.
    if (font_database_) desktop::load_device_font(*font_database_, query, register_font);
}

std::vector<FontQuery> DesktopUiBackend::sort_device_fonts(const FontQuery& query,
                                                           const RegisterFontCallback& register_font) {
    // Guards against register_font calling back into this method while registered_fonts_ is in use
    // by the sort.
    if (sorting_) fatal("sort_device_fonts called while it runs");
    sorting_ = true;
    auto out = desktop::sort_device_fonts(query, registered_fonts_, register_font);
    sorting_ = false;
    return out;
}

namespace {

// Holds the picker's busy flag from the dialog's request until its task ends
// (answered, or dropped unrun).
class DialogClaim {
public:
    explicit DialogClaim(std::shared_ptr<gui::FilePicker> picker) : picker_(std::move(picker)) {}
    // Moving empties the source, whose destructor then leaves the flag alone. One claim at a time
    // therefore clears it, however often the claim is passed on.
    DialogClaim(DialogClaim&& other) noexcept : picker_(std::move(other.picker_)) {}
    DialogClaim& operator=(DialogClaim&&) = delete;
    ~DialogClaim() {
        if (picker_) picker_->dialog_flag().store(false);
    }
    // Needs a claim that still holds its picker; a claim that has been moved from has none to ask.
    gui::DialogHost* host() const { return picker_->host().get(); }

    // A claim when the picker was free.
    static std::optional<DialogClaim> take(const std::shared_ptr<gui::FilePicker>& picker) {
        // The exchange comes last, so a missing picker or host leaves the flag untouched. It sets
        // the flag and returns the former value in one step: false means the picker was free and
        // is now ours, true means another dialog holds it and must keep it.
        if (!picker || !picker->host() || picker->dialog_flag().exchange(true)) return std::nullopt;
        return DialogClaim(picker);
    }

private:
    std::shared_ptr<gui::FilePicker> picker_;
};

std::vector<gui::DialogHost::Filter> dialog_filters(const std::vector<FileFilter>& filters) {
    std::vector<gui::DialogHost::Filter> out;
    for (const FileFilter& f : filters) {
        auto extensions = f.extensions_for_dialog();
        // A filter that yields no extensions for the dialog is left out, so the result may be
        // shorter than the input or empty.
        if (!extensions.empty()) out.push_back({f.description, std::move(extensions)});
    }
    return out;
}

// The parameters are taken by value because they must live in the coroutine's frame: the task runs
// after the caller's references may have ended. Nothing is awaited, so the dialog call and the
// building of the selection happen in one go on the thread that runs the task.
Task<FileDialogResult> open_one(DialogClaim claim, std::vector<gui::DialogHost::Filter> filters) {
    auto path = claim.host()->open_file("Open", filters, std::nullopt);
    if (!path) co_return FileDialogResult(nullptr);
    co_return std::make_unique<DesktopFileSelection>(*path);
}

Task<MultiFileDialogResult> open_several(DialogClaim claim, std::vector<gui::DialogHost::Filter> filters) {
    auto paths = claim.host()->open_files("Open", filters, std::nullopt);
    // No result from the host gives nullopt, which stays distinct from a list of selections.
    if (!paths) co_return MultiFileDialogResult(std::nullopt);
    std::vector<std::unique_ptr<FileDialogSelection>> out;
    for (const auto& p : *paths) out.push_back(std::make_unique<DesktopFileSelection>(p));
    co_return MultiFileDialogResult(std::move(out));
}

Task<FileDialogResult> save_one(DialogClaim claim, std::string file_name, std::string title) {
    // The host takes the title first, the reverse of this function's own parameters.
    auto path = claim.host()->save_file(title, file_name, std::nullopt);
    if (!path) co_return FileDialogResult(nullptr);
    co_return std::make_unique<DesktopFileSelection>(*path);
}

}  // namespace

std::optional<DialogFuture<FileDialogResult>> DesktopUiBackend::display_file_open_dialog(
    const std::vector<FileFilter>& filters) {
    auto claim = DialogClaim::take(file_picker_);
    if (!claim) return std::nullopt;
    // The filters are converted now, while the caller's vector is valid. After the move the local
    // claim is empty, so the flag stays set when this method returns and until the task is
    // destroyed.
    return open_one(std::move(*claim), dialog_filters(filters));
}

std::optional<DialogFuture<MultiFileDialogResult>> DesktopUiBackend::display_file_open_dialog_multiple(
    const std::vector<FileFilter>& filters) {
    auto claim = DialogClaim::take(file_picker_);
    if (!claim) return std::nullopt;
    return open_several(std::move(*claim), dialog_filters(filters));
}

std::optional<DialogFuture<FileDialogResult>> DesktopUiBackend::display_file_save_dialog(
    std::string_view file_name, std::string_view title) {
    auto claim = DialogClaim::take(file_picker_);
    if (!claim) return std::nullopt;
    return save_one(std::move(*claim), std::string(file_name), std::string(title));
}

}  // namespace vindle::desktop
