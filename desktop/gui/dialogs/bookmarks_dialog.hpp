#pragma once
// The two bookmark windows: Manage Bookmarks (a table whose rows start,
// remove and edit bookmarks) and Add Bookmark. Every change is written to
// "bookmarks.toml" at once, keeping the rest of the file as it was.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/gui/file_picker.hpp"
#include "desktop/shell/events.hpp"
#include "frontend-utils/content.hpp"
#include "gui-widgets/widgets.hpp"

namespace vindle::desktop {
class GlobalPreferences;
}

namespace vindle::desktop::gui {

// Told of a failed write of a settings file: its name and the error text.
using WriteFailed = std::function<void(std::string_view, const std::string&)>;

// The name a bookmark of `url` is given: the last path segment (the whole URL
// when its path is not rooted), percent-decoded when that gives UTF-8.
std::string suggested_bookmark_name(const url::Url& url);

struct SelectedBookmark {
    size_t index = 0;
    std::string name;
    PathOrUrlField url;
};

class BookmarksDialog {
public:
    BookmarksDialog(const GlobalPreferences& preferences, std::shared_ptr<FilePicker> picker,
                    EventLoopProxy proxy);
    // Whether to dismiss the window.
    bool show(std::string_view language, gui_widgets::Widgets& widgets, const WriteFailed& write_failed = {});
    void show_bookmark_table(std::string_view language, gui_widgets::Widgets& widgets,
                             const WriteFailed& write_failed);
    void show_bookmark_panel(std::string_view language, gui_widgets::Widgets& widgets,
                             const WriteFailed& write_failed);

    // The row actions, as a click on a row would do them.
    void select(size_t index);
    bool remove(size_t index, const WriteFailed& write_failed = {});
    void start(const frontend_utils::ContentDescriptor& location);

    std::optional<SelectedBookmark> selected;
    bool should_close = false;

private:
    const GlobalPreferences& preferences_;
    std::shared_ptr<FilePicker> picker_;
    EventLoopProxy proxy_;
};

class BookmarkAddDialog {
public:
    BookmarkAddDialog(const GlobalPreferences* preferences,
                      std::optional<frontend_utils::ContentDescriptor> movie,
                      std::shared_ptr<FilePicker> picker);
    bool show(std::string_view language, gui_widgets::Widgets& widgets, const WriteFailed& write_failed = {});
    // Appends the bookmark; false when there is nothing to save.
    bool save(const WriteFailed& write_failed = {});

    std::string name;
    PathOrUrlField url;

private:
    const GlobalPreferences* preferences_;
};

}  // namespace vindle::desktop::gui
