#pragma once
// The select-path dialog: the files below a folder (movie files unless the
// user asks for all), one of which the user picks.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/gui/file_picker.hpp"
#include "gui-widgets/widgets.hpp"

namespace vindle::desktop::gui {

struct PathCandidate {
    std::filesystem::path path;
    std::string display_name;
};

// The files below `root` in the dialog's order: at each level the entries
// that are not directories first, then the directories (each followed by its
// contents), each group sorted by its lower-cased path text; links to files
// count as files, links to directories are not walked.
std::vector<PathCandidate> select_path_candidates(const std::filesystem::path& root);
// Whether the filter shows `path`: its last component has a stem and the
// text after its last "." is `extension` exactly.
bool matches_extension(const std::filesystem::path& path, std::string_view extension);

// The candidate walk runs off the GUI thread; the list shows once it is
// complete (a very large folder would otherwise stall the frame that opens the
// dialog). Until then the list is empty and Select stays disabled.
class SelectPathDialog {
public:
    // Runs a job off the GUI thread (a detached thread when none is given).
    using Spawn = std::function<void(std::function<void()>)>;

    explicit SelectPathDialog(std::shared_ptr<SelectPathDialogConfiguration> configuration, Spawn spawn = {});
    SelectPathDialog(SelectPathDialog&&) noexcept = default;
    SelectPathDialog& operator=(SelectPathDialog&&) noexcept = default;
    ~SelectPathDialog();

    // Whether to close the window.
    bool show(std::string_view language, gui_widgets::Widgets& widgets);
    // Answers once with `path`.
    void respond(std::optional<std::filesystem::path> path);
    // The candidates the filter shows now.
    std::vector<const PathCandidate*> shown() const;
    // Whether the walk has finished; its list is then in `candidates`.
    bool complete();

    std::vector<PathCandidate> candidates;
    std::optional<std::filesystem::path> selection;
    bool show_all = false;

private:
    struct Walk {
        std::mutex mutex;
        bool done = false;
        std::vector<PathCandidate> result;
    };

    std::shared_ptr<SelectPathDialogConfiguration> configuration_;
    // Shared with the walking job, which may outlive a dialog closed early.
    std::shared_ptr<Walk> walk_ = std::make_shared<Walk>();
    bool complete_ = false;
};

}  // namespace vindle::desktop::gui
