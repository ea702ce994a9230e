#pragma once
// The small windows that put a movie's requests to the user and carry the
// answer back: network access, file-system access, opening a website, and a
// plain message with OK.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/backends/dialogs.hpp"
#include "desktop/gui/dialogs/ui.hpp"
#include "desktop/gui/file_picker.hpp"
#include "gui-widgets/widgets.hpp"
#include "url/url.hpp"

namespace vindle::desktop {
class PathAllowList;
}

namespace vindle::desktop::gui {

// A path as UTF-8 text, bytes that are not UTF-8 replaced by U+FFFD.
std::string lossy_path_text(const std::filesystem::path& path);

enum class NetworkAccessDialogResult : uint8_t { Allow, Cancel };

// The sending end of a one-shot answer. Sends at most once; dropped unsent,
// it answers Cancel when `cancel_on_drop`, else it only closes (which the
// requester reads as a refusal too).
class AccessNotifier {
public:
    AccessNotifier() = default;
    explicit AccessNotifier(std::shared_ptr<DialogAnswer> answer) : answer_(std::move(answer)) {}
    AccessNotifier(AccessNotifier&&) noexcept = default;
    AccessNotifier& operator=(AccessNotifier&& other) noexcept {
        if (this != &other) {
            drop();
            answer_ = std::move(other.answer_);
        }
        return *this;
    }
    ~AccessNotifier() { drop(); }
    explicit operator bool() const { return answer_ != nullptr; }
    void send(NetworkAccessDialogResult result) {
        if (auto a = std::exchange(answer_, nullptr)) a->answer(result == NetworkAccessDialogResult::Allow);
    }

private:
    void drop() { send(NetworkAccessDialogResult::Cancel); }
    std::shared_ptr<DialogAnswer> answer_;
};

struct NetworkAccessDialog {
    AccessNotifier notifier;
    std::string host;
    uint16_t port = 0;

    // Draws the window; true when it is to be dismissed (dropping it answers
    // Cancel unless Allow was sent).
    bool show(std::string_view language, gui_widgets::Widgets& widgets);
    bool render_window_contents(std::string_view language, gui_widgets::Widgets& widgets);
    // Frames whose contents were drawn from the last quiet frame's.
    uint64_t kept_frames() const { return kept_.replays(); }

private:
    // The "(port ...)" line, formatted when the language or the port it was
    // made for changes rather than on every frame.
    const std::string& port_text(std::string_view language);
    std::string port_text_, port_language_;
    std::optional<uint16_t> port_of_text_;
    // The window's contents of the last quiet frame.
    ui::KeptContents kept_;
};

struct FilesystemAccessDialogConfiguration {
    AccessNotifier notifier;
    std::filesystem::path path;
    std::shared_ptr<PathAllowList> allow_list;
};

struct FilesystemAccessDialog {
    AccessNotifier notifier;
    std::filesystem::path path;
    std::shared_ptr<PathAllowList> allow_list;
    std::filesystem::path selected_directory;
    std::vector<std::filesystem::path> candidate_directories;
    bool already_allowed = false;
    bool remember = false;

    // Built when its turn comes: an already allowed path is answered Allow at once.
    static FilesystemAccessDialog build(FilesystemAccessDialogConfiguration configuration);
    bool show(std::string_view language, gui_widgets::Widgets& widgets);
    bool render_window_contents(std::string_view language, gui_widgets::Widgets& widgets);
    void render_checkbox(std::string_view language, gui_widgets::Widgets& widgets);
};

// The directories that "Allow and Remember" may allow for `path`: its parent
// and each one above it with at least three components, nearest first.
std::vector<std::filesystem::path> candidate_directories_of(const std::filesystem::path& path);

struct OpenUrlDialog {
    url::Url url;
    bool show(std::string_view language, gui_widgets::Widgets& widgets);
    bool render_window_contents(std::string_view language, gui_widgets::Widgets& widgets);
};

struct MessageDialog {
    LocalizableText title;
    LocalizableText message;
    bool show(std::string_view language, gui_widgets::Widgets& widgets);
    bool render_window_contents(std::string_view language, gui_widgets::Widgets& widgets);
};

}  // namespace vindle::desktop::gui
