/*
 * Collects the files that can go into a bundle, draws the dialog and writes the archive in a job.
 * The constructor fills the file list, and show() reads the shared status once a frame and calls
 * trigger_export() on a click. That method asks for a target, copies the dialog's choices into a
 * job and hands it to the spawner. perform_export() runs in the job and tells the dialog its
 * outcome through AtomicExportStatus, which the next show() picks up. Finished closes the dialog,
 * while the other outcomes appear as text and leave it ready for another try.
 */
#include "desktop/gui/dialogs/export_bundle_dialog.hpp"

#include <unistd.h>

#include <cmath>
#include <numbers>
#include <thread>

#include <imgui/imgui.h>
#include <imgui/imgui_internal.h>

#include "base/log.hpp"
#include "core/backend/navigator.hpp"
#include "desktop/gui/dialogs/prompts.hpp"
#include "desktop/gui/dialogs/ui.hpp"
#include "desktop/gui/locale.hpp"
#include "frontend-utils/bundle/export.hpp"

namespace vindle::desktop::gui {

namespace fs = std::filesystem;

namespace {

auto export_bundle_dialog_log() { return logger("vindle_desktop::gui::export"); }

// Draws an arc of 24 points 0.2 radians apart, so it spans 23 * 0.2 = 4.6 radians and the gap
// makes the turning visible. The angle follows ImGui's clock at 4 radians a second, so no state is
// kept between frames.
void spinner(float side) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 centre(at.x + side / 2, at.y + side / 2);
    const float r = side * 0.4f;
    const double t = ImGui::GetTime();
    ImVec2 points[24];
    for (int i = 0; i < 24; ++i) {
        const double a = t * 4 + i * 0.2;
        points[i] = ImVec2(centre.x + r * float(std::cos(a)), centre.y + r * float(std::sin(a)));
    }
    list->AddPolyline(points, 24, ImGui::GetColorU32(ImGuiCol_Text), 0, std::max(2.0f, side / 8));
    // Draw list calls do not move the layout cursor, so this reserves the square and the text
    // after SameLine() lands beside it.
    ImGui::Dummy(ImVec2(side, side));
}

}  // namespace

// The name is what the list shows, while the path is what gets exported. With root /games,
// /games/a/b.swf is shown as a/b.swf.
LocalFileToExport LocalFileToExport::make(const fs::path& path, const std::optional<fs::path>& root) {
    LocalFileToExport f;
    f.path = path;
    if (root) {
        fs::path rel = path.lexically_relative(*root);
        // A path outside the root gives a relative path starting with "..", and one that cannot be
        // related gives an empty one. Both are shown in full instead.
        const bool under = !rel.empty() && *rel.begin() != ".." && rel.is_relative();
        f.name = lossy_path_text(under ? rel : path);
    } else {
        // A path ending in a slash has an empty filename, so the whole path is shown rather than a
        // blank or dotted row.
        const fs::path name = path.filename();
        f.name = lossy_path_text(!name.empty() && name != "." && name != ".." ? name : path);
    }
    return f;
}

// Takes the last path segment without its extension. An opaque path, an empty path or one ending
// in a slash gives "exported".
std::string suggested_bundle_name(const url::Url& movie) {
    const std::string path = movie.has_opaque_path() ? std::string() : movie.path();
    std::string segment;
    if (path.empty() || path.front() != '/') {
        segment = "exported";
    } else {
        segment = path.substr(path.rfind('/') + 1);
        if (segment.empty()) segment = "exported";
    }
    // Cuts at the last dot alone: "level.1.swf" becomes "level.1".
    if (const size_t dot = segment.rfind('.'); dot != std::string::npos) segment.resize(dot);
    return segment;
}

// Runs inside the job, so it works on its own copies and touches nothing of the dialog but the
// status. A missing output means that no file was picked, and ends as Canceled before anything is
// written.
void perform_export(std::optional<fs::path> output, std::string name, frontend_utils::PlayerOptions options,
                    url::Url movie_url, std::vector<fs::path> files, AtomicExportStatus& status) {
    if (!output) {
        status.set(ExportStatus::Canceled);
        return;
    }
    frontend_utils::ExportedMovie movie = movie_url;
    // A file URL is handed over as a path and any other movie as its URL.
    if (auto local = file_url_to_path(movie_url)) movie = *local;
    // Written beside the chosen file and renamed over it once complete.
    const fs::path temporary = output->string() + ".part-" + std::to_string(::getpid());
    auto r = frontend_utils::export_bundle(temporary, name, movie, files, options);
    std::error_code ec;
    if (r) {
        // The temporary file is in the target's directory, so the rename stays within one file
        // system and replaces an existing target in one step.
        fs::rename(temporary, *output, ec);
        if (!ec) {
            status.set(ExportStatus::Finished);
            return;
        }
        // Logged before the removal, because remove() overwrites ec and the reason for the failed
        // rename would be lost.
        export_bundle_dialog_log()->error("Failed exporting bundle: IO error: {}", ec.message());
        fs::remove(temporary, ec);
        status.set(ExportStatus::WriteFailed);
        return;
    }
    // The export may have failed before creating the file, so the result of the removal is
    // ignored.
    fs::remove(temporary, ec);
    export_bundle_dialog_log()->error("Failed exporting bundle: {}", r.error().to_string());
    status.set(r.error().kind == frontend_utils::FilesystemHelperError::Kind::Io ? ExportStatus::WriteFailed
                                                                                 : ExportStatus::Failed);
}

// A movie that is not a file URL leaves `local` false and the list empty. A local one lists
// itself, or every regular file below the content root when there is one. The walk is done here,
// before the constructor returns.
ExportBundleDialog::ExportBundleDialog(const ExportBundleRequest& request, std::shared_ptr<FilePicker> picker,
                                       Spawn spawn)
    : bundle_name(suggested_bundle_name(request.movie_url)),
      options_(request.options),
      movie_url_(request.movie_url),
      picker_(std::move(picker)),
      spawn_(std::move(spawn)) {
    if (auto movie = file_url_to_path(request.movie_url)) {
        local = true;
        if (!request.content_root) {
            files.push_back(LocalFileToExport::make(*movie, std::nullopt));
        } else {
            std::error_code ec;
            fs::recursive_directory_iterator it(*request.content_root,
                                                fs::directory_options::skip_permission_denied, ec);
            for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
                // Errors about a single entry go to their own code, since one stored in ec would
                // end the walk.
                std::error_code sec;
                // is_regular_file() follows links, so links to files have to be excluded
                // separately.
                if (it->is_regular_file(sec) && !it->is_symlink(sec))
                    files.push_back(LocalFileToExport::make(it->path(), request.content_root));
            }
        }
    }
    if (!spawn_)
        spawn_ = [](std::function<void()> job) {
            try {
                std::thread([job = std::move(job)] { job(); }).detach();
            } catch (const std::system_error&) {
                job();  // no thread to be had: the export runs here
            }
        };
}

// Can be called again after a failure: each call picks a new target and takes the current name and
// selection.
void ExportBundleDialog::trigger_export() {
    if (!picker_ || picker_->busy()) {
        status->set(ExportStatus::PickerFailed);
        return;
    }
    std::optional<fs::path> output = picker_->pick_save_file(bundle_name + ".vndl");
    // Set before the job is spawned. Set afterwards, it could overwrite the result of a job that
    // had already ended, and the dialog would stay busy.
    status->set(ExportStatus::Exporting);
    std::vector<fs::path> chosen;
    for (const auto& f : files)
        if (f.selected) chosen.push_back(f.path);
    // The job shares ownership of the status and owns the rest, so it can outlive a dialog closed
    // during the export.
    spawn_([output = std::move(output), name = bundle_name, options = options_, url = movie_url_,
            chosen = std::move(chosen), status = status]() mutable {
        perform_export(std::move(output), std::move(name), std::move(options), std::move(url),
                       std::move(chosen), *status);
    });
}

bool ExportBundleDialog::show(std::string_view language, gui_widgets::Widgets& widgets) {
    bool open = true;
    bool should_close = false;
    // Read once, so the text, the disabled state and the buttons of one frame agree even if the
    // job ends meanwhile.
    const ExportStatus now = status->get();
    if (now == ExportStatus::Finished) return true;
    if (ui::begin_window(widgets, locale::text(language, "export-bundle-dialog-title"), "export-bundle",
                         &open, {.resizable = true, .always_auto_resize = false})) {
        if (ImGui::CollapsingHeader(locale::text(language, "export-bundle-dialog-info-title").c_str())) {
            ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 420);
            ui::label(widgets, locale::text(language, "export-bundle-dialog-info-description"));
            ImGui::PopTextWrapPos();
        }
        widgets.separator();
        switch (now) {
            case ExportStatus::Exporting:
                spinner(ImGui::GetFrameHeight());
                ImGui::SameLine();
                ui::label(widgets, locale::text(language, "export-bundle-dialog-exporting"));
                break;
            case ExportStatus::Canceled:
            case ExportStatus::PickerFailed:
            case ExportStatus::WriteFailed: {
                ui::label(widgets, locale::text(language, "export-bundle-dialog-exporting-failed"));
                ImGui::SameLine();
                const char* reason =
                    now == ExportStatus::Canceled       ? "export-bundle-dialog-error-user-canceled"
                    : now == ExportStatus::PickerFailed ? "export-bundle-dialog-error-failed-to-show-picker"
                                                        : "export-bundle-dialog-error-io-error";
                ui::label(widgets, locale::text(language, reason));
                break;
            }
            case ExportStatus::Failed:
                ui::label(widgets, locale::text(language, "export-bundle-dialog-exporting-failed"));
                break;
            case ExportStatus::Idle:
            case ExportStatus::Finished: break;
        }
        // Fixed for the frame, which keeps BeginDisabled() and EndDisabled() paired.
        const bool busy = now == ExportStatus::Exporting;
        if (busy) ImGui::BeginDisabled();
        ImGui::AlignTextToFramePadding();
        ui::label(widgets, locale::text(language, "export-bundle-dialog-bundle-name"));
        ImGui::SameLine();
        ui::text_field(widgets, 1, bundle_name, {}, false, 260);
        if (local) {
            ui::label(widgets, locale::text(language, "export-bundle-dialog-files-description"));
            size_t count = 0;
            for (const auto& f : files) count += f.selected;
            bool all = count == files.size();
            // With 2 of 3 files selected, `all` is false and the box shows the mixed mark, so
            // ticking it selects all 3.
            const bool mixed = count > 0 && count < files.size();
            if (mixed) ImGui::PushItemFlag(ImGuiItemFlags_MixedValue, true);
            if (ui::checkbox(widgets, 2, locale::text(language, "export-bundle-dialog-files-select-all"),
                             &all))
                for (auto& f : files) f.selected = all;
            if (mixed) ImGui::PopItemFlag();
            const float row = ImGui::GetFrameHeightWithSpacing();
            // The list grows with its rows up to 160 pixels and scrolls beyond that. EndChild() is
            // due even when BeginChild() returns false.
            if (ImGui::BeginChild("##files", ImVec2(0, std::min(160.0f, row * float(files.size()) + 8)),
                                  false, ImGuiWindowFlags_HorizontalScrollbar)) {
                // Row ids start at 100, clear of the ids 1 to 3 used by the other widgets here.
                for (size_t i = 0; i < files.size(); ++i)
                    ui::checkbox(widgets, int(100 + i), files[i].name, &files[i].selected);
            }
            ImGui::EndChild();
        }
        widgets.separator();
        const auto clicked = ui::button_row(widgets, 3,
                                            {{locale::text(language, "export-bundle-dialog-export")},
                                             {locale::text(language, "dialog-cancel")}});
        if (busy) ImGui::EndDisabled();
        // With no click `clicked` is empty, which equals neither index. A status set by
        // trigger_export() is shown from the next frame.
        if (!busy && clicked == 0u) trigger_export();
        if (!busy && clicked == 1u) should_close = true;
    }
    ui::end_window();
    return !open || should_close;
}

}  // namespace vindle::desktop::gui
