/*
 * Lists the files below a folder and lets the user pick one, giving the choice to the
 * configuration's `answer` callback. The constructor starts the walk as a job that writes into a
 * shared, mutex-guarded Walk; show() polls complete() each frame, which moves the finished list
 * into the dialog once. The list is then filtered by extension on every draw. Whichever way the
 * dialog ends, the callback is taken out before it is called, and the destructor answers with
 * nothing if no choice was made.
 */
#include "desktop/gui/dialogs/select_path_dialog.hpp"

#include <algorithm>
#include <cctype>
#include <system_error>
#include <thread>

#include <imgui/imgui.h>

#include "desktop/gui/dialogs/prompts.hpp"
#include "desktop/gui/dialogs/ui.hpp"
#include "desktop/gui/locale.hpp"

namespace vindle::desktop::gui {

namespace fs = std::filesystem;

namespace {

std::string sort_key(const fs::path& path) {
    std::string s = lossy_path_text(path);
    // The cast matters: tolower() is undefined for negative values, which bytes above 0x7F can be
    // as plain char.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

void walk(const fs::path& root, const fs::path& dir, std::vector<PathCandidate>& out, int depth) {
    if (depth > 256) return;  // deeper than any real folder: a loop of bind mounts
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    // A folder that cannot be opened adds nothing, and the walk goes on with its siblings.
    if (ec) return;
    struct Entry {
        fs::path path;
        std::string key;
        bool is_dir;
    };
    std::vector<Entry> files, dirs;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path p = it->path();
        std::error_code sec;
        const bool is_dir = fs::is_directory(p, sec);  // links followed; unreadable: not a directory
        (is_dir && !sec ? dirs : files).push_back({p, sort_key(p), is_dir && !sec});
    }
    auto by_key = [](const Entry& a, const Entry& b) { return a.key < b.key; };
    std::sort(files.begin(), files.end(), by_key);
    std::sort(dirs.begin(), dirs.end(), by_key);
    for (const auto& e : files) {
        std::error_code sec;
        // Drops sockets, devices, broken links and whatever else is no regular file; a link to a
        // file passes because the check follows links.
        if (!fs::is_regular_file(e.path, sec) || sec) continue;
        // The name shown is relative to the root: for root "/m", the file "/m/a/b.txt" appears as
        // "a/b.txt".
        fs::path rel = e.path.lexically_relative(root);
        if (rel.empty() || *rel.begin() == "..") continue;
        out.push_back({e.path, lossy_path_text(rel)});
    }
    for (const auto& e : dirs) {
        std::error_code sec;
        if (fs::is_symlink(e.path, sec)) continue;  // links into directories are not followed
        walk(root, e.path, out, depth + 1);
    }
}

}  // namespace

std::vector<PathCandidate> select_path_candidates(const fs::path& root) {
    std::vector<PathCandidate> out;
    walk(root, root, out, 0);
    return out;
}

bool matches_extension(const fs::path& path, std::string_view extension) {
    const fs::path name = path.filename();
    if (name.empty() || name == "." || name == "..") return false;
    const std::string& s = name.native();
    const size_t dot = s.rfind('.');
    // A dot in first place marks a hidden file and no extension: ".txt" does not match "txt",
    // while "a.b.txt" does, and "a.TXT" does not, as case counts.
    if (dot == std::string::npos || dot == 0) return false;
    return std::string_view(s).substr(dot + 1) == extension;
}

SelectPathDialog::SelectPathDialog(std::shared_ptr<SelectPathDialogConfiguration> configuration, Spawn spawn)
    : configuration_(std::move(configuration)) {
    // Captures the shared Walk and a copy of the folder instead of `this`, since the dialog may be
    // moved or destroyed before the job ends.
    auto job = [walk = walk_, root = configuration_->folder] {
        auto found = select_path_candidates(root);
        const std::lock_guard lock(walk->mutex);
        walk->result = std::move(found);
        walk->done = true;
    };
    if (spawn) {
        spawn(std::move(job));
        return;
    }
    try {
        // The thread gets a copy, so that `job` is still whole for the fallback below.
        std::thread(job).detach();
    } catch (const std::system_error&) {
        job();  // no thread to be had: the walk runs here
    }
}

bool SelectPathDialog::complete() {
    // Once the list is taken, the lock and the Walk are not touched again; a second move would
    // empty `candidates`.
    if (complete_) return true;
    const std::lock_guard lock(walk_->mutex);
    if (!walk_->done) return false;
    candidates = std::move(walk_->result);
    complete_ = true;
    return true;
}

SelectPathDialog::~SelectPathDialog() {
    // Closed without a choice: the picker reads that as cancelled.
    if (configuration_ && configuration_->answer) respond(std::nullopt);
}

void SelectPathDialog::respond(std::optional<fs::path> path) {
    if (!configuration_) return;
    // Emptied before the call, so that a second respond(), even one made from inside the callback,
    // finds nothing to call.
    auto answer = std::exchange(configuration_->answer, nullptr);
    if (answer) answer(std::move(path));
}

std::vector<const PathCandidate*> SelectPathDialog::shown() const {
    std::vector<const PathCandidate*> out;
    const bool filter = configuration_ && !configuration_->extension.empty() && !show_all;
    for (const auto& c : candidates)
        if (!filter || matches_extension(c.path, configuration_->extension)) out.push_back(&c);
    return out;
}

bool SelectPathDialog::show(std::string_view language, gui_widgets::Widgets& widgets) {
    bool open = true;
    bool should_close = false;
    complete();
    const auto& config = *configuration_;
    if (ui::begin_window(widgets, config.title, "select-path", &open,
                         {.resizable = true, .default_size = ImVec2(0, 300), .always_auto_resize = false})) {
        if (!config.message.empty()) ui::label(widgets, config.message);
        const float footer = ImGui::GetFrameHeightWithSpacing() + ImGui::GetStyle().ItemSpacing.y;
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 8));
        ImGui::PushStyleColor(ImGuiCol_ChildBg, ImGui::GetStyleColorVec4(ImGuiCol_FrameBg));
        // The negative height leaves room for the footer below the list. EndChild is due whatever
        // BeginChild returns.
        if (ImGui::BeginChild("##candidates", ImVec2(0, -footer), true,
                              ImGuiWindowFlags_AlwaysUseWindowPadding)) {
            const auto visible = shown();
            for (size_t i = 0; i < visible.size(); ++i) {
                const bool is_selected = selection == visible[i]->path;
                if (ui::selectable(widgets, int(i), visible[i]->display_name, is_selected)) {
                    // A click on the selected file takes the selection back.
                    if (is_selected)
                        selection.reset();
                    else
                        selection = visible[i]->path;
                }
            }
        }
        ImGui::EndChild();
        ImGui::PopStyleColor();
        ImGui::PopStyleVar();
        if (!config.extension.empty()) {
            ui::checkbox(widgets, 1, locale::text(language, "dialog-show-all-files"), &show_all);
            ImGui::SameLine();
        }
        const auto clicked = ui::button_row(
            widgets, 2, {{config.button, selection.has_value()}, {locale::text(language, "dialog-cancel")}});
        if (clicked == 0u && selection) {
            respond(std::exchange(selection, std::nullopt));
            should_close = true;
        } else if (clicked == 1u) {
            // Cancel and the title bar's close button do not answer here; the destructor does when
            // the owner drops the dialog.
            should_close = true;
        }
    }
    ui::end_window();
    return !open || should_close;
}

}  // namespace vindle::desktop::gui
