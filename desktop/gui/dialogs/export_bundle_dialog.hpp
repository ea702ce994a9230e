#pragma once
// The export dialog: packs the open movie (and, for a local movie, the files
// chosen beside it) into a ".vndl" bundle, written by a background job while
// the dialog shows a busy indicator.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/gui/file_picker.hpp"
#include "frontend-utils/player_options.hpp"
#include "gui-widgets/widgets.hpp"
#include "url/url.hpp"

namespace vindle::desktop::gui {

// The payload of an export request: the movie as it was launched.
struct ExportBundleRequest {
    frontend_utils::PlayerOptions options;
    url::Url movie_url;
    std::optional<std::filesystem::path> content_root;
};

struct LocalFileToExport {
    std::filesystem::path path;
    std::string name;
    bool selected = true;
    static LocalFileToExport make(const std::filesystem::path& path,
                                  const std::optional<std::filesystem::path>& root);
};

enum class ExportStatus : uint8_t { Idle, Exporting, Finished, Canceled, PickerFailed, WriteFailed, Failed };

class AtomicExportStatus {
public:
    void set(ExportStatus status) {
        std::lock_guard lock(mutex_);
        status_ = status;
    }
    ExportStatus get() const {
        std::lock_guard lock(mutex_);
        return status_;
    }

private:
    mutable std::mutex mutex_;
    ExportStatus status_ = ExportStatus::Idle;
};

// The bundle name suggested for a movie URL ("game" for .../game.swf).
std::string suggested_bundle_name(const url::Url& movie);

// Writes the bundle to `output` through a temporary file beside it, renamed
// over `output` only once the archive is complete: a failed export leaves
// nothing at `output`. Sets the status to Finished, WriteFailed or Failed.
void perform_export(std::optional<std::filesystem::path> output, std::string name,
                    frontend_utils::PlayerOptions options, url::Url movie_url,
                    std::vector<std::filesystem::path> files, AtomicExportStatus& status);

class ExportBundleDialog {
public:
    // Runs a job off the GUI thread (a detached thread when none is given).
    using Spawn = std::function<void(std::function<void()>)>;

    ExportBundleDialog(const ExportBundleRequest& request, std::shared_ptr<FilePicker> picker,
                       Spawn spawn = {});

    // Whether to close the dialog.
    bool show(std::string_view language, gui_widgets::Widgets& widgets);
    // Asks where to save and starts the export job.
    void trigger_export();

    std::string bundle_name;
    std::vector<LocalFileToExport> files;
    bool local = false;
    std::shared_ptr<AtomicExportStatus> status = std::make_shared<AtomicExportStatus>();

private:
    frontend_utils::PlayerOptions options_;
    url::Url movie_url_;
    std::shared_ptr<FilePicker> picker_;
    Spawn spawn_;
};

}  // namespace vindle::desktop::gui
