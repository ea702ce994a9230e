#pragma once
// The select-path dialog: the files below a folder (movie files unless the
// user asks for all), one of which the user picks.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/gui/file_picker.hpp"
#include "desktop/gui/widgets.hpp"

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

class SelectPathDialog {
public:
    explicit SelectPathDialog(std::shared_ptr<SelectPathDialogConfiguration> configuration);
    SelectPathDialog(SelectPathDialog&&) noexcept = default;
    SelectPathDialog& operator=(SelectPathDialog&&) noexcept = default;
    ~SelectPathDialog();

    // Whether to close the window.
    bool show(std::string_view language, Widgets& widgets);
    // Answers once with `path`.
    void respond(std::optional<std::filesystem::path> path);
    // The candidates the filter shows now.
    std::vector<const PathCandidate*> shown() const;

    std::vector<PathCandidate> candidates;
    std::optional<std::filesystem::path> selection;
    bool show_all = false;

private:
    std::shared_ptr<SelectPathDialogConfiguration> configuration_;
};

}  // namespace vindle::desktop::gui
