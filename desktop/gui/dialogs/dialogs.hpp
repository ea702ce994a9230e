#pragma once
// The dialog manager: one slot (or visibility flag) per dialog of the window,
// the queues of access prompts, the requests that other threads send as
// `DialogDescriptor`s, and the fixed order in which the open dialogs are
// drawn every GUI frame.

#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/gui/dialogs/about_dialog.hpp"
#include "desktop/gui/dialogs/bookmarks_dialog.hpp"
#include "desktop/gui/dialogs/export_bundle_dialog.hpp"
#include "desktop/gui/dialogs/open_dialog.hpp"
#include "desktop/gui/dialogs/preferences_dialog.hpp"
#include "desktop/gui/dialogs/prompts.hpp"
#include "desktop/gui/dialogs/report_dialog.hpp"
#include "desktop/gui/dialogs/select_path_dialog.hpp"
#include "desktop/gui/dialogs/volume_controls.hpp"
#include "desktop/gui/file_picker.hpp"
#include "desktop/shell/events.hpp"
#include "gui-widgets/widgets.hpp"

namespace vindle::desktop {
class GlobalPreferences;
}

namespace vindle::desktop::gui {

class GuiPlayer;

// A request to open a dialog: the kind and the fields of that kind.
struct DialogDescriptor {
    enum class Kind : uint8_t {
        OpenUrl,
        ReportProblem,
        Message,
        NetworkAccess,
        FilesystemAccess,
        ExportBundle,
        SelectPath
    };
    Kind kind = Kind::Message;
    std::optional<url::Url> url;                            // OpenUrl
    LocalizableText title, message;                         // Message
    NetworkAccessDialog network;                            // NetworkAccess
    FilesystemAccessDialogConfiguration filesystem;         // FilesystemAccess
    std::shared_ptr<ExportBundleRequest> export_request;    // ExportBundle
    std::shared_ptr<SelectPathDialogConfiguration> select;  // SelectPath

    // The descriptor carried by a `VindleEvent::ShowDialog` (a backend's
    // request or a select-path configuration); none for anything else.
    static std::optional<DialogDescriptor> from_event(VindleEvent& event);
};

class Dialogs {
public:
    Dialogs(const GlobalPreferences* preferences, EventLoopProxy proxy, std::shared_ptr<FilePicker> picker,
            LaunchOptions open_options = {});

    // Stores a request; never fails.
    void open_dialog(DialogDescriptor descriptor);
    // The per-frame show step, in the fixed order.
    void show(std::string_view language, gui_widgets::Widgets& widgets, GuiPlayer* main);
    // The movie went away: every waiting prompt is answered with a refusal.
    void on_player_destroyed();

    // A file whose write failed: shown once per file and run as a message.
    void report_write_failure(std::string_view file, std::string_view text);

    const GlobalPreferences* preferences() const { return preferences_; }
    const EventLoopProxy& proxy() const { return proxy_; }
    const std::shared_ptr<FilePicker>& picker() const { return picker_; }

    // The slots.
    std::unique_ptr<OpenDialog> open;
    bool open_visible = false;
    std::optional<PreferencesDialog> preferences_dialog;
    std::optional<BookmarksDialog> bookmarks;
    std::optional<BookmarkAddDialog> bookmark_add;
    VolumeControls volume;
    bool volume_visible = false;
    bool about_visible = false;
    AboutLogo about_logo;
    std::optional<OpenUrlDialog> open_url;
    std::unique_ptr<ReportDialog> report;
    std::optional<MessageDialog> message;
    std::deque<NetworkAccessDialog> network_queue;
    std::optional<FilesystemAccessDialog> filesystem;
    std::deque<FilesystemAccessDialogConfiguration> filesystem_queue;
    std::optional<ExportBundleDialog> export_bundle;
    std::optional<SelectPathDialog> select_path;

    // The audio devices the Preferences dialog offers (none: SDL's list).
    std::function<std::vector<std::string>()> audio_devices;
    // The graphics APIs the Preferences dialog offers (none: asked of the GPU layer).
    std::function<std::vector<GraphicsBackend>()> graphics_apis;

private:
    const GlobalPreferences* preferences_;
    EventLoopProxy proxy_;
    std::shared_ptr<FilePicker> picker_;
    std::vector<std::string> write_failures_reported_;
};

}  // namespace vindle::desktop::gui
