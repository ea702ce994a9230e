/*
 * Lists, edits, starts and adds bookmarks. The list exists twice in a DocumentHolder: as the TOML
 * document that is written to disk, and as parsed values that the windows read. Each change goes
 * through with_bookmarks, alters both at the same index and then calls save_bookmarks, so the two
 * must stay in step. In BookmarksDialog the table only notes what was clicked and acts once the
 * list is no longer being walked, and the panel below edits the selected entry.
 */
#include "desktop/gui/dialogs/bookmarks_dialog.hpp"

#include <imgui/imgui.h>

#include "base/fatal.hpp"
#include "base/log.hpp"
#include "desktop/gui/dialogs/open_dialog.hpp"
#include "desktop/gui/dialogs/prompts.hpp"
#include "desktop/gui/dialogs/ui.hpp"
#include "desktop/gui/locale.hpp"
#include "desktop/settings/global_preferences.hpp"
#include "desktop/settings/launch_options.hpp"

namespace vindle::desktop::gui {

namespace {

using frontend_utils::Bookmark;
using frontend_utils::Bookmarks;
using frontend_utils::DocumentHolder;

// Entries with this URL stay in the list but get no row in the table. It also serves as a
// placeholder where a ContentDescriptor needs some URL.
constexpr std::string_view INVALID_URL = "invalid:///";

// Writes the document; a failure is logged and told.
void save_bookmarks(const GlobalPreferences& preferences, const DocumentHolder<Bookmarks>& holder,
                    const WriteFailed& write_failed) {
    // Only the document is written, so a change made to the parsed values alone would be lost on
    // disk. After a failure the change remains in memory.
    if (frontend_utils::write_list_file(preferences.bookmarks_path(), holder.document)) return;
    const std::string text = "Could not write bookmarks to disk";
    logger("vindle_desktop::gui")->warn("Couldn't update bookmarks: {}", text);
    // The callback is optional, and calling an empty std::function would throw.
    if (write_failed) write_failed("bookmarks.toml", text);
}

// Gives the TOML table behind a bookmark for editing in place. The index must exist in both the
// document and the parsed list, as callers go on to use it on h.value; anything else ends in
// fatal.
toml::Table& bookmark_table(DocumentHolder<Bookmarks>& holder, size_t index) {
    auto& tables =
        frontend_utils::TableExt::get_or_create_array_of_tables(holder.document.root(), "bookmark");
    if (index >= tables.size() || index >= holder.value.size()) fatal("invalid bookmark index");
    return tables[index];
}

// A missing location equals nothing, not even another missing one. A field that goes from unusable
// to usable therefore counts as changed and gets saved.
bool same_location(const std::optional<frontend_utils::ContentDescriptor>& a,
                   const std::optional<frontend_utils::ContentDescriptor>& b) {
    if (!a || !b) return false;
    return a->url.as_str() == b->url.as_str() && a->root_content_path == b->root_content_path;
}

}  // namespace

std::string suggested_bookmark_name(const url::Url& url) {
    const std::string path = url.path();
    std::string candidate;
    if (!url.has_opaque_path() && !path.empty() && path.front() == '/') {
        // The leading slash guarantees that rfind finds one. "/games/my%20movie.swf" gives
        // "my%20movie.swf", which decodes to "my movie.swf"; a path that ends in a slash gives an
        // empty name.
        candidate = path.substr(path.rfind('/') + 1);
    } else {
        candidate = url.as_str();
    }
    std::string decoded = url::percent_decode(candidate);
    // If turning the decoded bytes into path text alters them, the name keeps its percent escapes
    // instead.
    if (lossy_path_text(std::filesystem::path(decoded)) != decoded) return candidate;
    return decoded;
}

// The preferences are held by reference and must outlive the dialog.
BookmarksDialog::BookmarksDialog(const GlobalPreferences& preferences, std::shared_ptr<FilePicker> picker,
                                 EventLoopProxy proxy)
    : preferences_(preferences), picker_(std::move(picker)), proxy_(std::move(proxy)) {}

// Copies the entry out of the list and builds the edit field after with_bookmarks has returned. An
// earlier selection is replaced, along with any name typed there but not yet stored.
void BookmarksDialog::select(size_t index) {
    auto location = preferences_.with_bookmarks([&](DocumentHolder<Bookmarks>& h) {
        if (index >= h.value.size()) fatal("invalid bookmark index");
        return std::pair{h.value[index].name,
                         frontend_utils::ContentDescriptor{h.value[index].url, h.value[index].dir}};
    });
    selected.emplace(SelectedBookmark{
        index, location.first, PathOrUrlField(location.second, LocalizableText::literal(""), picker_)});
}

bool BookmarksDialog::remove(size_t index, const WriteFailed& write_failed) {
    // The selection is an index, and removal shifts the later ones: with entry 3 selected,
    // removing entry 1 would leave it pointing at the old entry 4. It is dropped whichever row
    // goes.
    selected.reset();
    return preferences_.with_bookmarks([&](DocumentHolder<Bookmarks>& h) {
        auto& tables = frontend_utils::TableExt::get_or_create_array_of_tables(h.document.root(), "bookmark");
        if (index >= tables.size() || index >= h.value.size()) fatal("invalid bookmark index");
        // Both lists lose the same position, otherwise every later index would pair the wrong
        // table and value. The result is true even if the write fails, which is reported through
        // write_failed.
        tables.erase(tables.begin() + std::ptrdiff_t(index));
        h.value.erase(h.value.begin() + std::ptrdiff_t(index));
        save_bookmarks(preferences_, h, write_failed);
        return true;
    });
}

// Sends the movie to the event loop with launch options made from the preferences at this moment.
// The window is not closed here: show returns should_close at the end of the frame.
void BookmarksDialog::start(const frontend_utils::ContentDescriptor& location) {
    (void)send_open_movie(proxy_, location, LaunchOptions::from(preferences_));
    should_close = true;
}

void BookmarksDialog::show_bookmark_table(std::string_view language, gui_widgets::Widgets& widgets,
                                          const WriteFailed& write_failed) {
    // Clicks are collected during the loop and carried out after it. select and remove call
    // with_bookmarks themselves, and erasing an entry while the loop runs would invalidate `b` and
    // shift the rows still to be drawn.
    enum class Action : uint8_t { None, Start, Remove };
    Action action = Action::None;
    frontend_utils::ContentDescriptor start_location{*url::Url::parse(INVALID_URL), std::nullopt};
    size_t remove_index = 0;
    std::optional<size_t> clicked;
    preferences_.with_bookmarks([&](DocumentHolder<Bookmarks>& h) {
        const ImGuiTableFlags flags =
            ImGuiTableFlags_RowBg | ImGuiTableFlags_ScrollY | ImGuiTableFlags_Resizable;
        if (!ImGui::BeginTable("##bookmarks", 2, flags)) return;
        ImGui::TableSetupColumn(locale::text(language, "bookmarks-dialog-name").c_str(),
                                ImGuiTableColumnFlags_WidthFixed, 100);
        ImGui::TableSetupColumn(locale::text(language, "bookmarks-dialog-location").c_str(),
                                ImGuiTableColumnFlags_WidthStretch);
        // Keeps the header row in view while the list scrolls.
        ImGui::TableSetupScrollFreeze(0, 1);
        ImGui::TableHeadersRow();
        for (size_t i = 0; i < h.value.size(); ++i) {
            const Bookmark& b = h.value[i];
            // Skipping leaves i as the position in the full list, which is what select and remove
            // expect.
            if (b.url.as_str() == INVALID_URL) continue;
            // The row's index as id keeps two bookmarks with the same name, and their row menus,
            // apart.
            ImGui::PushID(int(i));
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            const bool is_selected = selected && selected->index == i;
            const std::string name = ui::safe(b.name);
            if (ImGui::Selectable(
                    name.c_str(), is_selected,
                    ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowDoubleClick))
                clicked = i;
            ui::record_last(widgets, gui_widgets::WidgetRecord::Kind::Button, b.name, true, is_selected,
                            clicked == i);
            // The double click is tested on the same item, so the row is selected as well as
            // started.
            if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
                action = Action::Start;
                // Copied, since `b` refers into the list and the start happens after the callback
                // has ended.
                start_location = {b.url, b.dir};
            }
            // The menu attaches to the last item, the selectable that spans the row, so it must
            // come before the location cell is drawn.
            if (ImGui::BeginPopupContextItem("##row-menu")) {
                if (widgets.button(1, locale::text(language, "start"))) {
                    action = Action::Start;
                    start_location = {b.url, b.dir};
                    ImGui::CloseCurrentPopup();
                }
                if (widgets.button(2, locale::text(language, "remove"))) {
                    action = Action::Remove;
                    remove_index = i;
                    ImGui::CloseCurrentPopup();
                }
                ImGui::EndPopup();
            }
            ImGui::TableNextColumn();
            ui::label(widgets, b.url.as_str());
            ImGui::PopID();
        }
        ImGui::EndTable();
    });
    // Selection comes before removal, because remove clears it. The other way round, an index
    // taken before the removal could select the wrong entry or run past the end, which is fatal.
    if (clicked) select(*clicked);
    if (action == Action::Remove) remove(remove_index, write_failed);
    if (action == Action::Start) start(start_location);
}

// Edits the selected entry in place. The name is stored when its field is left, the location as
// soon as it changes to something usable.
void BookmarksDialog::show_bookmark_panel(std::string_view language, gui_widgets::Widgets& widgets,
                                          const WriteFailed& write_failed) {
    if (!selected) return;
    if (!ImGui::BeginTable("##bookmark-editor", 2, ImGuiTableFlags_SizingStretchProp)) return;
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    ui::label(widgets, locale::text(language, "bookmarks-dialog-name"));
    ImGui::TableNextColumn();
    ui::text_field(widgets, 1, selected->name);
    // Waiting for the field to be left gives one file write per edit instead of one per keystroke.
    if (ui::last_item_deactivated()) {
        preferences_.with_bookmarks([&](DocumentHolder<Bookmarks>& h) {
            // Inserting into the existing table leaves its other keys alone. The parsed value is
            // set too, because the table above draws from it.
            bookmark_table(h, selected->index).insert("name", toml::Item::string(selected->name));
            h.value[selected->index].name = selected->name;
            save_bookmarks(preferences_, h, write_failed);
        });
    }
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    ui::label(widgets, locale::text(language, "bookmarks-dialog-location"));
    ImGui::TableNextColumn();
    // The location is compared before and after the field is drawn, so frames without a change
    // write nothing. While the input gives no result, the stored location stays as it was.
    const auto before = selected->url.result();
    selected->url.ui(language, widgets);
    const auto after = selected->url.result();
    if (after && !same_location(before, after)) {
        preferences_.with_bookmarks([&](DocumentHolder<Bookmarks>& h) {
            toml::Table& t = bookmark_table(h, selected->index);
            t.insert("url", toml::Item::string(after->url.as_str()));
            // The old "dir" must go when the new location has none, or it would be paired with the
            // new URL on the next load. The file gets the path as text, while the parsed value
            // keeps the path itself.
            if (after->root_content_path)
                t.insert("dir", toml::Item::string(lossy_path_text(*after->root_content_path)));
            else
                t.remove("dir");
            h.value[selected->index].url = after->url;
            h.value[selected->index].dir = after->root_content_path;
            save_bookmarks(preferences_, h, write_failed);
        });
    }
    ImGui::EndTable();
}

bool BookmarksDialog::show(std::string_view language, gui_widgets::Widgets& widgets,
                           const WriteFailed& write_failed) {
    bool open = true;
    // Cleared at the start of each frame, as start may set it while the table is drawn.
    should_close = false;
    if (ui::begin_window(
            widgets, locale::text(language, "bookmarks-dialog"), "bookmarks", &open,
            {.resizable = false, .default_size = ImVec2(600, 400), .always_auto_resize = false})) {
        // The list takes 60% of the height that is left, but at least 100: 380 gives 228, while
        // 120 would give 72 and so gets 100.
        if (ImGui::BeginChild("##bookmarks-panel",
                              ImVec2(0, std::max(100.0f, ImGui::GetContentRegionAvail().y * 0.6f)), true)) {
            if (preferences_.have_bookmarks()) {
                show_bookmark_table(language, widgets, write_failed);
            } else {
                const std::string text = locale::text(language, "bookmarks-dialog-no-bookmarks");
                const ImVec2 size = ImGui::CalcTextSize(text.c_str());
                const ImVec2 avail = ImGui::GetContentRegionAvail();
                // Centres the text; the lower bound of 0 keeps it from starting left of the panel
                // when it is larger than the space.
                ImGui::SetCursorPos(
                    ImVec2(std::max(0.0f, (avail.x - size.x) / 2), std::max(0.0f, (avail.y - size.y) / 2)));
                ui::label(widgets, text);
            }
        }
        // ImGui requires EndChild even when BeginChild returned false, so it stands outside the
        // test.
        ImGui::EndChild();
        // Read after the table was drawn, so a row clicked or removed in this frame already shows
        // or hides the panel.
        if (selected) {
            show_bookmark_panel(language, widgets, write_failed);
        } else {
            const std::string text = locale::text(language, "bookmarks-dialog-not-selected");
            ImGui::SetCursorPosX(
                ImGui::GetCursorPosX() +
                std::max(0.0f, (ImGui::GetContentRegionAvail().x - ImGui::CalcTextSize(text.c_str()).x) / 2));
            ui::label(widgets, text);
        }
    }
    ui::end_window();
    return !open || should_close;
}

// Without a movie both fields start empty. The preferences pointer may be null, which save allows
// for.
BookmarkAddDialog::BookmarkAddDialog(const GlobalPreferences* preferences,
                                     std::optional<frontend_utils::ContentDescriptor> movie,
                                     std::shared_ptr<FilePicker> picker)
    : name(movie ? suggested_bookmark_name(movie->url) : std::string()),
      url(movie, LocalizableText::literal(""), std::move(picker)),
      preferences_(preferences) {}

// Needs a usable location and a name. Without preferences it returns true and stores nothing.
bool BookmarkAddDialog::save(const WriteFailed& write_failed) {
    auto location = url.result();
    if (!location || name.empty()) return false;
    if (!preferences_) return true;
    preferences_->with_bookmarks([&](DocumentHolder<Bookmarks>& h) {
        // One bookmark supplies both copies: the TOML table is made from it first, and only then
        // is it moved into the parsed list. Both are appended, so their indices still match.
        Bookmark b{location->url, location->root_content_path, name};
        frontend_utils::TableExt::get_or_create_array_of_tables(h.document.root(), "bookmark")
            .push_back(frontend_utils::RecentsWriter::create_recent_table(b));
        h.value.push_back(std::move(b));
        save_bookmarks(*preferences_, h, write_failed);
    });
    return true;
}

bool BookmarkAddDialog::show(std::string_view language, gui_widgets::Widgets& widgets,
                             const WriteFailed& write_failed) {
    bool open = true;
    bool should_close = false;
    if (ui::begin_window(widgets, locale::text(language, "bookmark-dialog-add"), "bookmark-add", &open)) {
        if (ImGui::BeginTable("##bookmark-add", 2, ImGuiTableFlags_SizingFixedFit)) {
            ImGui::TableSetupColumn("##label", ImGuiTableColumnFlags_WidthFixed);
            ImGui::TableSetupColumn("##field", ImGuiTableColumnFlags_WidthFixed, 420);
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            ui::label(widgets, locale::text(language, "bookmarks-dialog-name"));
            ImGui::TableNextColumn();
            ui::text_field(widgets, 1, name);
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            ui::label(widgets, locale::text(language, "bookmarks-dialog-location"));
            ImGui::TableNextColumn();
            url.ui(language, widgets);
            ImGui::EndTable();
        }
        widgets.separator();
        // The same conditions as in save, so the button is enabled only when save would accept the
        // fields, and its result can be ignored below.
        const bool valid = url.result().has_value() && !name.empty();
        const auto clicked = ui::button_row(
            widgets, 2, {{locale::text(language, "save"), valid}, {locale::text(language, "cancel")}});
        // The result is the clicked button's position, 0 for Save and 1 for Cancel; with no click
        // it is empty and matches neither. Save closes the window even when the write fails.
        if (clicked == 0u) {
            save(write_failed);
            should_close = true;
        } else if (clicked == 1u) {
            should_close = true;
        }
    }
    ui::end_window();
    return !open || should_close;
}

}  // namespace vindle::desktop::gui
