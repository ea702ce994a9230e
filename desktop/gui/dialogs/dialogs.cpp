/*
 * Owns the GUI's dialogs and prompts, from request to dismissal. An event becomes a
 * DialogDescriptor in from_event, open_dialog stores it as a live window or queues it, and show
 * draws what is open and drops whatever has finished. Access prompts wait in queues and are shown
 * one at a time, while most other windows have a single slot. Failed settings writes from the
 * dialogs come back here and become a message window.
 */
#include "desktop/gui/dialogs/dialogs.hpp"

#include <algorithm>

#include <SDL.h>

#include "base/log.hpp"
#include "desktop/gui/dialogs/ui.hpp"
#include "desktop/gui/locale.hpp"
#include "desktop/gui/vindle_gui.hpp"
#include "desktop/settings/global_preferences.hpp"

namespace vindle::desktop::gui {

// Tries the payload types in turn; the pointer form of any_cast gives null on a mismatch instead
// of throwing. Contents are moved out of the payload, so an event can be turned into a dialog only
// once. Other payloads give none.
std::optional<DialogDescriptor> DialogDescriptor::from_event(VindleEvent& event) {
    if (auto* config = std::any_cast<std::shared_ptr<SelectPathDialogConfiguration>>(&event.payload)) {
        DialogDescriptor d;
        d.kind = Kind::SelectPath;
        d.select = std::move(*config);
        return d;
    }
    if (auto* request = std::any_cast<std::shared_ptr<ExportBundleRequest>>(&event.payload)) {
        DialogDescriptor d;
        d.kind = Kind::ExportBundle;
        d.export_request = std::move(*request);
        return d;
    }
    if (auto* descriptor = std::any_cast<std::shared_ptr<DialogDescriptor>>(&event.payload)) {
        // A complete descriptor passes through unchanged, but its contents are moved, which other
        // holders of the same pointer will see.
        return std::move(**descriptor);
    }
    auto* r = std::any_cast<std::shared_ptr<DialogRequest>>(&event.payload);
    if (!r || !*r) return std::nullopt;
    DialogRequest& q = **r;
    DialogDescriptor d;
    switch (q.kind) {
        case DialogRequest::Kind::Message:
            d.kind = Kind::Message;
            // Literal text comes ready from the request, whereas the load error below names locale
            // entries by id.
            d.title = LocalizableText::literal(q.title);
            d.message = LocalizableText::literal(q.text);
            break;
        case DialogRequest::Kind::RootMovieLoadError:
            d.kind = Kind::Message;
            d.title = LocalizableText::id("message-dialog-root-movie-load-error-title");
            d.message = LocalizableText::id("message-dialog-root-movie-load-error-description");
            break;
        case DialogRequest::Kind::OpenUrl:
        case DialogRequest::Kind::UnsupportedVideo:
            // Both kinds end in the same confirmation window, which is pointless without an
            // address, so a request lacking one opens nothing.
            if (!q.url) return std::nullopt;
            d.kind = Kind::OpenUrl;
            d.url = q.url;
            break;
        case DialogRequest::Kind::FilesystemAccess:
            d.kind = Kind::FilesystemAccess;
            // The answer callback moves into the notifier, which from now on is what replies to
            // whoever asked.
            d.filesystem.notifier = AccessNotifier(std::move(q.answer));
            d.filesystem.path = q.path;
            d.filesystem.allow_list = q.allow_list;
            break;
        case DialogRequest::Kind::NetworkAccess:
            d.kind = Kind::NetworkAccess;
            d.network.notifier = AccessNotifier(std::move(q.answer));
            d.network.host = q.host;
            d.network.port = q.port;
            break;
    }
    return d;
}

namespace {

std::vector<std::string> sdl_audio_devices() {
    std::vector<std::string> out;
    // With SDL's audio subsystem not started there is nothing to ask, so the list is empty.
    if (SDL_WasInit(SDL_INIT_AUDIO) == 0) return out;
    // The argument 0 asks for playback devices, not capture. SDL may return -1 when it cannot list
    // them, and the loop then does not run. Devices without a name are left out.
    const int n = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < n; ++i)
        if (const char* name = SDL_GetAudioDeviceName(i, 0)) out.emplace_back(name);
    return out;
}

}  // namespace

// The open dialog gets copies of picker and proxy, while the last two members move them away.
// Members are initialised in the order the class declares them, so `open` must be declared before
// those two.
Dialogs::Dialogs(const GlobalPreferences* preferences, EventLoopProxy proxy,
                 std::shared_ptr<FilePicker> picker, LaunchOptions open_options)
    : open(std::make_unique<OpenDialog>(std::move(open_options), std::nullopt, picker, proxy)),
      volume(VolumeControls::from(preferences)),
      preferences_(preferences),
      proxy_(std::move(proxy)),
      picker_(std::move(picker)) {
    audio_devices = sdl_audio_devices;
    // Vulkan is the one graphics API of this platform besides the default.
    graphics_apis = [] { return std::vector<GraphicsBackend>{GraphicsBackend::Vulkan}; };
}

// Stores a descriptor according to its kind: a new URL confirmation or message replaces the one on
// show, access prompts line up behind each other, and an already open report form is kept.
void Dialogs::open_dialog(DialogDescriptor d) {
    switch (d.kind) {
        case DialogDescriptor::Kind::OpenUrl:
            if (d.url) open_url.emplace(OpenUrlDialog{std::move(*d.url)});
            break;
        case DialogDescriptor::Kind::ReportProblem:
            // One report form at a time: a second request leaves the open one as it is.
            if (!report) report = std::make_unique<ReportDialog>(ReportActions::standard(proxy_));
            break;
        case DialogDescriptor::Kind::Message:
            message.emplace(MessageDialog{std::move(d.title), std::move(d.message)});
            break;
        // Queued rather than replaced, because each prompt carries a notifier of its own that has
        // to give an answer.
        case DialogDescriptor::Kind::NetworkAccess: network_queue.push_back(std::move(d.network)); break;
        case DialogDescriptor::Kind::FilesystemAccess:
            filesystem_queue.push_back(std::move(d.filesystem));
            break;
        case DialogDescriptor::Kind::ExportBundle:
            // A newer export takes the place of the open one; a descriptor without a request
            // leaves it alone.
            if (d.export_request) {
                export_bundle.reset();
                export_bundle.emplace(*d.export_request, picker_);
            }
            break;
        case DialogDescriptor::Kind::SelectPath:
            if (d.select) {
                select_path.reset();  // the older one goes unanswered
                select_path.emplace(std::move(d.select));
            }
            break;
    }
}

// Reports each file name once for the lifetime of this object, so repeated edits on a full disk do
// not bring the message back every time. A second failure for "bookmarks.toml" is silent, while a
// first one for "preferences.toml" still shows. The message replaces any already open.
void Dialogs::report_write_failure(std::string_view file, std::string_view text) {
    const std::string key(file);
    if (std::find(write_failures_reported_.begin(), write_failures_reported_.end(), key) !=
        write_failures_reported_.end())
        return;
    write_failures_reported_.push_back(key);
    message.emplace(MessageDialog{LocalizableText::literal("Could not save " + key),
                                  LocalizableText::literal(std::string(text))});
}

void Dialogs::show(std::string_view language, gui_widgets::Widgets& widgets, GuiPlayer* main) {
    // Shared by the dialogs below. It captures this and is a local, so it is valid only during
    // this call.
    const WriteFailed failed = [this](std::string_view file, const std::string& text) {
        report_write_failure(file, text);
    };
    // 1: Open.
    if (open_visible && open) open_visible = open->show(language, widgets);
    // 2: Preferences.
    if (preferences_dialog) {
        // Two ways to finish: the window clears `keep`, the dialog's own controls set `close`. The
        // dialog is destroyed only after its show has returned, never from inside it.
        bool keep = true, close = false;
        preferences_dialog->show(language, widgets, locale::text(language, "preference-locked-by-cli"), &keep,
                                 &close, failed);
        if (!keep || close) preferences_dialog.reset();
    }
    // 3, 4: bookmarks.
    if (bookmarks && bookmarks->show(language, widgets, failed)) bookmarks.reset();
    if (bookmark_add && bookmark_add->show(language, widgets, failed)) bookmark_add.reset();
    // 5: volume.
    if (volume_visible) {
        // Closing the window just clears volume_visible; the controls are a plain member and keep
        // their state.
        if (ui::begin_window(widgets, locale::text(language, "volume-controls"), "volume-controls",
                             &volume_visible))
            volume.show(language, widgets, main, preferences_,
                        [&](const std::string& text) { failed("preferences.toml", text); });
        ui::end_window();
    }
    // 6: About.
    if (about_visible) show_about_dialog(language, &about_visible, widgets, about_logo);
    // 7: open-website confirmation; 8: the problem report.
    if (open_url && open_url->show(language, widgets)) open_url.reset();
    // This result has the opposite sense to its neighbours: true keeps the report open, while for
    // the bookmark, message and prompt windows true means done.
    if (report && !report->show(language, widgets)) report.reset();
    // 9: message.
    if (message && message->show(language, widgets)) message.reset();
    // 10: the front network prompt.
    if (!network_queue.empty() && network_queue.front().show(language, widgets)) network_queue.pop_front();
    // 11: the file-system prompt: an already allowed one goes unseen; the next
    // one is built when none is held, and shown from the next frame.
    if (filesystem && !filesystem->already_allowed) {
        // Resetting here lets the block below build the next prompt in the same frame.
        if (filesystem->show(language, widgets)) filesystem.reset();
    } else if (filesystem) {
        filesystem.reset();
    }
    if (!filesystem && !filesystem_queue.empty()) {
        // The request is moved out first and its emptied entry then removed. Only one prompt is
        // built at a time, so the others stay plain requests until their turn.
        filesystem.emplace(FilesystemAccessDialog::build(std::move(filesystem_queue.front())));
        filesystem_queue.pop_front();
    }
    // 12: export; 13: select path.
    if (export_bundle && export_bundle->show(language, widgets)) export_bundle.reset();
    if (select_path && select_path->show(language, widgets)) select_path.reset();
}

// Drops the access prompts, both the one on show and those waiting, since the player that asked is
// gone. Windows that do not depend on it, such as bookmarks or preferences, stay open.
void Dialogs::on_player_destroyed() {
    network_queue.clear();  // each prompt answers Cancel as it goes
    filesystem.reset();
    filesystem_queue.clear();
}

}  // namespace vindle::desktop::gui
