/*
 * Lets the user choose a movie by typing a path or URL or through file and folder dialogs, and
 * keeps the choice as a shown text plus the content it stands for. The field's buttons call the
 * picker, which refuses a second host dialog while one is open. A chosen folder is taken as a
 * bundle, or gives its single .swf, or leads to a ShowDialog event whose answer arrives through a
 * callback. Text, content and revision live in shared state behind a mutex, so that answer can be
 * stored whenever it comes.
 */
#include "desktop/gui/file_picker.hpp"

#include <system_error>

#include <imgui/imgui_internal.h>
#include <imgui/imgui_stdlib.h>

#include "base/fatal.hpp"
#include "base/log.hpp"
#include "core/backend/navigator.hpp"
#include "desktop/gui/locale.hpp"
#include "desktop/settings/global_preferences.hpp"

namespace vindle::desktop::gui {

namespace {

auto log() { return logger("vindle_desktop::gui::file_picker"); }

// Valid UTF-8 with every invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte's high bits give the sequence length: 0xC3 >> 5 is 6, so two bytes. A
        // continuation byte such as 0x82 matches no case and gets 0, which marks it invalid.
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool ok = n > 0 && i + n <= s.size();
        for (size_t k = 1; ok && k < n; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
        if (ok && n > 1) {
            uint32_t cp = n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
            for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
            // Refuses overlong forms, surrogates and values past the Unicode range. C0 80 has a
            // valid shape but decodes to 0, below the 0x80 that two bytes must reach.
            ok = cp >= (n == 2   ? 0x80u
                        : n == 3 ? 0x800u
                                 : 0x10000u) &&
                 cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        }
        if (!ok) {
            out += "\xEF\xBF\xBD";
            // Steps over one byte, not the whole claimed length, so that valid text after a broken
            // sequence survives: E2 82 41 gives two replacement marks and then "A".
            ++i;
            continue;
        }
        out.append(s.substr(i, n));
        i += n;
    }
    return out;
}

std::optional<fs::path> local_path_of(const std::optional<frontend_utils::ContentDescriptor>& content) {
    if (!content || content->url.scheme() != "file") return std::nullopt;
    return file_url_to_path(content->url);
}

}  // namespace

// The result is inverted from what one may expect: nullopt means the folder is a bundle, and a
// string is the reason why it is not. A file system error counts as a failed check, since both
// tests use the error code instead of throwing.
std::optional<std::string> folder_bundle_test(const fs::path& folder) {
    std::error_code ec;
    if (!fs::exists(folder, ec)) return "Bundle does not exist";
    if (fs::is_regular_file(folder / "vindle-bundle.toml", ec)) return std::nullopt;
    return "Unknown bundle source";
}

std::vector<fs::path> find_root_movies(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
    // An error while walking ends the search and keeps what was found so far; a folder that cannot
    // be opened gives an empty list.
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code e2;
        // A link is never followed: its own status, not its target's.
        if (!it->is_regular_file(e2) || it->is_symlink(e2)) continue;
        std::string name = it->path().filename().string();
        if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".swf") == 0) {
            found.push_back(it->path());
            // The caller needs to know just whether there is exactly one movie, so the second find
            // settles it and spares walking a large tree.
            if (found.size() == 2) break;
        }
    }
    return found;
}

// Compares whole path components, not characters: "/a/bc" is not inside "/a/b" although the string
// starts the same. The folder itself counts as inside. Nothing is looked up on disk.
bool lies_inside(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        // "/a/b/" ends in an empty component. Without this stop it would be compared with "x.swf"
        // of "/a/b/x.swf" and the file would be refused.
        if (f->empty() && std::next(f) == folder.end()) break;  // a trailing separator
        if (p == path.end() || *p != *f) return false;
    }
    return true;
}

FilePicker::FilePicker(const GlobalPreferences* preferences, EventLoopProxy proxy,
                       std::shared_ptr<DialogHost> host)
    : preferences_(preferences), proxy_(std::move(proxy)), host_(std::move(host)) {}

std::string FilePicker::language() const {
    return preferences_ ? preferences_->language() : fallback_language;
}

// Runs `open` while holding the dialog flag. `open` must return an optional, because a missing
// host or a dialog already open gives nullopt, which callers treat like a dialog closed without a
// choice. The host is tested first, so a missing one does not leave the flag set.
template <class F>
auto FilePicker::with_dialog(F&& open) -> decltype(open()) {
    // Another dialog is being opened (its modal loop may run this one): nothing.
    if (!host_ || dialog_flag_.exchange(true)) return std::nullopt;
    // Clears the flag on every way out of `open`, an exception included; a flag left set would
    // block all later dialogs of this picker.
    struct Clear {
        std::atomic<bool>& flag;
        ~Clear() { flag.store(false); }
    } clear{dialog_flag_};
    return open();
}

std::optional<fs::path> FilePicker::pick_vindle_file(const std::optional<fs::path>& start) {
    const std::string lang = language();
    std::vector<DialogHost::Filter> filters = {
        {locale::text(lang, "file-picker-filter-supported"), {"swf", "spl", "vndl"}},
        {locale::text(lang, "file-picker-filter-swf"), {"swf"}},
        {locale::text(lang, "file-picker-filter-spl"), {"spl"}},
        {locale::text(lang, "file-picker-filter-vndl"), {"vndl"}},
        {locale::text(lang, "file-picker-filter-all"), {"*"}},
    };
    // An empty start path is handled as no start path at all.
    std::optional<fs::path> from = start && !start->empty() ? start : std::nullopt;
    return with_dialog(
        [&] { return host_->open_file(locale::text(lang, "file-picker-title-open-file"), filters, from); });
}

std::optional<fs::path> FilePicker::pick_save_file(const std::string& suggested_name) {
    const std::string lang = language();
    return with_dialog(
        [&] { return host_->save_file(locale::text(lang, "save"), suggested_name, std::nullopt); });
}

// Hands `done` the folder first and the content to open second; for a bundle both are the folder.
// `done` may run before this returns or later, when the select-path dialog is answered, so what it
// captures must live that long. It gets nullopt when nothing was chosen.
void FilePicker::pick_vindle_directory_and_content(
    const std::optional<fs::path>& start,
    std::function<void(std::optional<std::pair<fs::path, fs::path>>)> done) {
    const std::string lang = language();
    std::optional<fs::path> from = start && !start->empty() ? start : std::nullopt;
    auto folder = with_dialog(
        [&] { return host_->open_folder(locale::text(lang, "file-picker-title-open-directory"), from); });
    if (!folder) return done(std::nullopt);
    // With no `bundle_test` set, a reason is made up here, so the folder is handled as a plain
    // directory and searched for movies.
    if (auto why = bundle_test ? bundle_test(*folder) : std::optional<std::string>("no bundle test"); !why) {
        return done(std::pair{*folder, *folder});
    } else {
        log()->info("The opened directory is not a bundle: {}", *why);
    }
    auto movies = find_root_movies(*folder);
    if (movies.size() == 1) {
        log()->info("There's only one .swf file in the directory, treating it as the root: {}",
                    movies[0].string());
        return done(std::pair{*folder, movies[0]});
    }
    // Reached with no movie found or with at least two; in both cases the user has to point at the
    // root movie.
    SelectPathDialogConfiguration config;
    config.folder = *folder;
    config.title = locale::text(lang, "file-picker-select-root-movie-title");
    config.button = locale::text(lang, "file-picker-select-root-movie-select");
    config.message = locale::text(lang, "file-picker-select-root-movie-message");
    config.extension = "swf";
    // Shared because the answer callback and the failed send below both need it. Whoever comes
    // first takes the function out and leaves it empty, so `done` runs at most once even if the
    // answer is given twice.
    auto once =
        std::make_shared<std::function<void(std::optional<std::pair<fs::path, fs::path>>)>>(std::move(done));
    config.answer = [once, folder = *folder](std::optional<fs::path> chosen) {
        auto finish = std::exchange(*once, nullptr);
        if (!finish) return;
        if (!chosen) return finish(std::nullopt);
        // The dialog may return a path from elsewhere; that is logged and answered as if nothing
        // was chosen.
        if (!lies_inside(*chosen, folder)) {
            log()->error("Selected a file outside of the directory: {}, {}", chosen->string(),
                         folder.string());
            return finish(std::nullopt);
        }
        finish(std::pair{folder, *chosen});
    };
    VindleEvent event(VindleEventKind::ShowDialog);
    event.payload = std::make_shared<SelectPathDialogConfiguration>(std::move(config));
    if (!proxy_.send(std::move(event))) {
        // The loop has ended: nobody will answer.
        if (auto finish = std::exchange(*once, nullptr)) finish(std::nullopt);
    }
}

// Gives a reference, not a copy: for a literal text it points into this object and is valid as
// long as the object is.
const std::string& LocalizableText::resolve(std::string_view language) const {
    return is_id ? locale::text(language, value) : value;
}

// Shows just the file name: "/movies/a.swf" becomes "a.swf". A path such as "/movies/" or one
// ending in ".." has no telling name, so the whole path is shown.
std::string PathOrUrlFieldValue::path_to_representation(const fs::path& path) {
    fs::path name = path.filename();
    if (!name.empty() && name != "." && name != "..") return lossy_utf8(name.string());
    return lossy_utf8(path.string());
}

PathOrUrlField::PathOrUrlField(std::optional<frontend_utils::ContentDescriptor> default_content,
                               LocalizableText hint, std::shared_ptr<FilePicker> picker)
    : hint_(std::move(hint)), picker_(std::move(picker)), shared_(std::make_shared<Shared>()) {
    if (default_content) {
        if (auto path = local_path_of(default_content)) {
            shared_->value.representation = lossy_utf8(path->string());
        } else {
            shared_->value.representation = default_content->url.as_str();
        }
        // Moved last, because the text above is still read from `default_content`.
        shared_->value.content = std::move(default_content);
    }
}

std::optional<frontend_utils::ContentDescriptor> PathOrUrlField::result() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->value.content;
}

// Goes up with each stored edit or pick, so a caller can notice a change by comparing numbers.
uint64_t PathOrUrlField::revision() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->revision;
}

PathOrUrlFieldValue PathOrUrlField::value() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->value;
}

// Gives the folder of the current local file as the place where the dialogs start; a web URL or an
// empty content gives nullopt.
std::optional<fs::path> PathOrUrlField::starting_directory() const {
    std::lock_guard lock(shared_->mutex);
    if (auto path = local_path_of(shared_->value.content)) return path->parent_path();
    return std::nullopt;
}

void PathOrUrlField::apply_edit(const std::string& text) {
    std::lock_guard lock(shared_->mutex);
    // The text may be a bare file name standing for a full path. After picking "/movies/a.swf" the
    // text is "a.swf"; reading that again as input would lose the folder, so unchanged text keeps
    // its content.
    if (text == shared_->value.representation) return;
    ++shared_->revision;
    std::error_code ec;
    // An existing regular file wins over a URL. Text that is neither stays in the field as typed
    // but clears the content, which `ui` draws as an error.
    auto status = fs::status(fs::path(text), ec);
    if (!ec && fs::is_regular_file(status)) {
        shared_->value.representation = PathOrUrlFieldValue::path_to_representation(text);
        shared_->value.content = frontend_utils::ContentDescriptor::new_local(text);
        return;
    }
    shared_->value.representation = text;
    if (auto parsed = url::Url::parse(text)) {
        shared_->value.content = frontend_utils::ContentDescriptor{*parsed, std::nullopt};
    } else {
        shared_->value.content.reset();
    }
}

void PathOrUrlField::open_file_clicked() {
    if (!picker_) return;
    auto start = starting_directory();
    if (auto path = picker_->pick_vindle_file(start)) {
        // Locked only after the dialog has returned, so the mutex is not held while the user is
        // choosing.
        std::lock_guard lock(shared_->mutex);
        ++shared_->revision;
        shared_->value.representation = PathOrUrlFieldValue::path_to_representation(*path);
        shared_->value.content = frontend_utils::ContentDescriptor::new_local(*path);
    }
}

void PathOrUrlField::open_folder_clicked() {
    if (!picker_) return;
    auto start = starting_directory();
    // The answer may come later (the select-path dialog); it then changes
    // only this value, even when the field has gone.
    picker_->pick_vindle_directory_and_content(start, [shared = shared_](auto picked) {
        if (!picked) return;
        std::lock_guard lock(shared->mutex);
        ++shared->revision;
        shared->value.representation = PathOrUrlFieldValue::path_to_representation(picked->first);
        // The movie or bundle is the content and the chosen folder goes along as its second
        // argument, while the text above shows the folder's name.
        shared->value.content = frontend_utils::ContentDescriptor::new_local(picked->second, picked->first);
    });
}

void PathOrUrlField::ui(std::string_view language, gui_widgets::Widgets& widgets) {
    const std::string& open_folder = locale::text(language, "path-or-url-field-open-directory");
    const std::string& open_file = locale::text(language, "path-or-url-field-open-file");
    const ImGuiStyle& style = ImGui::GetStyle();
    // Laid out right to left: the two buttons at the right end, the text
    // field in what remains.
    const float folder_w = gui_widgets::Widgets::natural_width(open_folder, false);
    const float file_w = gui_widgets::Widgets::natural_width(open_file, false);
    // With 400 available, buttons of 90 and 80 and a spacing of 8, the field gets 400 - 90 - 80 -
    // 16 = 214. The floor of 1 keeps the width positive in a narrow window, as ImGui reads zero
    // and negative widths differently.
    const float field_w =
        std::max(1.0f, ImGui::GetContentRegionAvail().x - folder_w - file_w - style.ItemSpacing.x * 2);
    bool error;
    {
        std::lock_guard lock(shared_->mutex);
        // Refilled every frame, so a pick answered since the last frame shows up. `error` is read
        // under the same lock and kept for the frame, so the colour push and pop below stay paired
        // even if the content changes in between.
        edit_buffer_ = shared_->value.representation;
        error = !shared_->value.content.has_value();
    }
    // The object's address sets the identity, so several fields in one window do not share the
    // fixed label and button numbers.
    ImGui::PushID(this);
    ImGui::SetNextItemWidth(field_w);
    if (error) ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.9f, 0.2f, 0.2f, 1.0f));
    const std::string& hint = hint_.resolve(language);
    ImVec2 before = ImGui::GetCursorScreenPos();
    bool edited = ImGui::InputTextWithHint("##path-or-url", hint.c_str(), &edit_buffer_);
    if (widgets.recorder)
        widgets.recorder->push_back({gui_widgets::WidgetRecord::Kind::TextField, edit_buffer_, before,
                                     ImVec2(before.x + field_w, before.y + ImGui::GetFrameHeight()), true,
                                     error, false, edited, hint});
    if (error) ImGui::PopStyleColor();
    ImGui::SameLine();
    bool file_clicked = widgets.button(1, open_file, true, {}, file_w);
    ImGui::SameLine();
    bool folder_clicked = widgets.button(2, open_folder, true, {}, folder_w);
    ImGui::PopID();
    // The edit is applied before the clicks, so a dialog opened in the same frame starts from the
    // path just typed.
    if (edited) apply_edit(edit_buffer_);
    if (file_clicked) open_file_clicked();
    if (folder_clicked) open_folder_clicked();
}

}  // namespace vindle::desktop::gui
