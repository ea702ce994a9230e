#pragma once
// The movie pickers on the system's file dialogs, and the path-or-URL field
// that dialogs use wherever the user names a movie.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/shell/events.hpp"
#include "frontend-utils/content.hpp"
#include "gui-widgets/widgets.hpp"

namespace vindle::desktop {
class GlobalPreferences;
}

namespace vindle::desktop::gui {

namespace fs = std::filesystem;

// The system's file dialogs: GTK's in the program, a script in tests. Each
// call opens one modal dialog and returns the user's choice (none: cancelled).
class DialogHost {
public:
    struct Filter {
        std::string name;
        std::vector<std::string> extensions;  // without the dot; "*" for any
    };
    virtual ~DialogHost() = default;
    virtual std::optional<fs::path> open_file(const std::string& title, const std::vector<Filter>& filters,
                                              const std::optional<fs::path>& start) = 0;
    virtual std::optional<fs::path> open_folder(const std::string& title,
                                                const std::optional<fs::path>& start) = 0;
    virtual std::optional<fs::path> save_file(const std::string& title, const std::string& suggested_name,
                                              const std::optional<fs::path>& start) = 0;
    // Several files at once, in the dialog's order; this default asks for one.
    virtual std::optional<std::vector<fs::path>> open_files(const std::string& title,
                                                            const std::vector<Filter>& filters,
                                                            const std::optional<fs::path>& start) {
        auto one = open_file(title, filters, start);
        if (!one) return std::nullopt;
        return std::vector<fs::path>{*one};
    }
};

// GTK 3's file chooser dialogs, run on the calling (main) thread. None when
// GTK cannot start (no display).
std::unique_ptr<DialogHost> gtk_dialog_host();
// A host that starts GTK only when the first dialog is asked for.
std::shared_ptr<DialogHost> lazy_gtk_dialog_host();

// What the select-path dialog is asked with when a folder has no single
// root movie; `answer` is called once with the choice (none: cancelled).
struct SelectPathDialogConfiguration {
    fs::path folder;
    std::string title, button, message, extension;
    std::function<void(std::optional<fs::path>)> answer;
};

// Opens a folder as a bundle: nothing when it is one, else the reason.
using BundleTest = std::function<std::optional<std::string>(const fs::path&)>;
// The built-in test: a folder holding "vindle-bundle.toml".
std::optional<std::string> folder_bundle_test(const fs::path& folder);

// Up to two regular files whose names end in ".swf" (lower case), found by a
// recursive walk of `folder` that follows no link and skips what it cannot read.
std::vector<fs::path> find_root_movies(const fs::path& folder);

// Whether `path` lies inside `folder` (the folder's components lead its own).
bool lies_inside(const fs::path& path, const fs::path& folder);

class FilePicker {
public:
    FilePicker(const GlobalPreferences* preferences, EventLoopProxy proxy, std::shared_ptr<DialogHost> host);

    // Asks for one movie file.
    std::optional<fs::path> pick_vindle_file(const std::optional<fs::path>& start);
    // Asks for a folder, then decides its content: the folder itself for a
    // bundle, its only movie, or the one the user selects in the select-path
    // dialog. `done` is called once with (folder, content path) or none.
    void pick_vindle_directory_and_content(
        const std::optional<fs::path>& start,
        std::function<void(std::optional<std::pair<fs::path, fs::path>>)> done);
    // A save dialog for `suggested_name` (none when busy or cancelled).
    std::optional<fs::path> pick_save_file(const std::string& suggested_name);

    // A native dialog is being opened right now.
    bool busy() const { return dialog_flag_.load(); }
    // The dialogs themselves, for the movies' file dialogs (which share the flag).
    const std::shared_ptr<DialogHost>& host() const { return host_; }
    std::atomic<bool>& dialog_flag() { return dialog_flag_; }

    std::string language() const;
    std::string fallback_language = "en-US";
    BundleTest bundle_test = folder_bundle_test;

private:
    template <class F>
    auto with_dialog(F&& open) -> decltype(open());

    const GlobalPreferences* preferences_;
    EventLoopProxy proxy_;
    std::shared_ptr<DialogHost> host_;
    std::atomic<bool> dialog_flag_{false};
};

// A message id looked up when drawn, or a text shown as it is.
struct LocalizableText {
    bool is_id = true;
    std::string value;
    static LocalizableText id(std::string message_id) { return {true, std::move(message_id)}; }
    static LocalizableText literal(std::string text) { return {false, std::move(text)}; }
    const std::string& resolve(std::string_view language) const;
};

struct PathOrUrlFieldValue {
    std::string representation;
    std::optional<frontend_utils::ContentDescriptor> content;

    // The last component of `path` when it is a normal name, else all of it
    // (invalid UTF-8 replaced).
    static std::string path_to_representation(const fs::path& path);
};

class PathOrUrlField {
public:
    PathOrUrlField(std::optional<frontend_utils::ContentDescriptor> default_content, LocalizableText hint,
                   std::shared_ptr<FilePicker> picker);

    // Draws the field in one row: the text field, "Open File" and "Open Folder".
    void ui(std::string_view language, gui_widgets::Widgets& widgets);
    std::optional<frontend_utils::ContentDescriptor> result() const;
    PathOrUrlFieldValue value() const;
    // A number that changes with every change of the value (a pick that
    // answers later included).
    uint64_t revision() const;

    // What a typed text turns into (exposed for tests).
    void apply_edit(const std::string& text);
    std::optional<fs::path> starting_directory() const;
    void open_file_clicked();
    void open_folder_clicked();

private:
    LocalizableText hint_;
    std::shared_ptr<FilePicker> picker_;
    struct Shared {
        std::mutex mutex;
        PathOrUrlFieldValue value;
        uint64_t revision = 0;
    };
    std::shared_ptr<Shared> shared_;
    std::string edit_buffer_;
};

}  // namespace vindle::desktop::gui
