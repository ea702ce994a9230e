/*
 * Builds the bar anew each frame in ImGui's immediate mode: show runs file_menu, view_menu and
 * controls_menu only while their menu is open, and draws the other three menus inline. Entries go
 * through item or check_item, which draw, record the result in the widgets and report the click,
 * and the caller acts on it at once. A null player means no movie is open: entries that need one
 * are then disabled. Between frames the bar keeps the noted key presses, the cached recents and
 * currently_opened. consume_shortcuts has to run before show, or the widgets see the keys first.
 */
#include "desktop/gui/menu_bar.hpp"

#include <algorithm>
#include <array>
#include <cfloat>

#include <SDL_scancode.h>
#include <imgui/imgui.h>
#include <imgui/imgui_internal.h>

#include "core/backend/navigator.hpp"
#include "desktop/gui/dialogs/ui.hpp"
#include "desktop/gui/locale.hpp"
#include "desktop/gui/vindle_gui.hpp"
#include "desktop/settings/global_preferences.hpp"
#include "desktop/shell/open_url.hpp"

#ifndef VINDLE_HELP_DISCORD
// The three defaults depend on this one name alone, so a build defines all three addresses or none
// of them.
#define VINDLE_HELP_DISCORD ""
#define VINDLE_HELP_SPONSOR ""
#define VINDLE_HELP_TRANSLATE ""
#endif
#ifndef VINDLE_BUG_TRACKER_HOST
// A bare host name: HelpPages::current puts the scheme before it and the path after it.
#define VINDLE_BUG_TRACKER_HOST "localhost"
#endif

namespace vindle::desktop::gui {

namespace fs = std::filesystem;

// Built on the first call and kept until the program ends, so callers may hold the reference.
const HelpPages& HelpPages::current() {
    static const HelpPages pages{
        VINDLE_HELP_DISCORD, std::string("https://") + VINDLE_BUG_TRACKER_HOST + "/tracker/category?appID=6",
        VINDLE_HELP_SPONSOR, VINDLE_HELP_TRANSLATE};
    return pages;
}

bool recent_is_available(const frontend_utils::Recent& recent) {
    if (recent.url.as_str() == "invalid:///") return false;
    // Anything but a file URL is listed unchecked, so that building the list never waits for a
    // network.
    if (recent.url.scheme() != "file") return true;
    auto path = file_url_to_path(recent.url);
    if (!path) return false;
    // The error_code overloads keep a forbidden or unreachable path from throwing out of the menu;
    // an entry whose status cannot be read is just left out.
    std::error_code ec;
    (void)fs::status(*path, ec);
    return !ec && fs::exists(*path, ec);
}

namespace {

// Scancodes, not key symbols: note_key_press compares them with the window's scancodes and
// consume_key uses them as indices into ImGui's key arrays, so both sides must number keys the
// same way.
constexpr int KEY_Q = SDL_SCANCODE_Q;
constexpr int KEY_F11 = SDL_SCANCODE_F11;

// A menu item drawn and recorded; its label as given (index identity).
bool item(gui_widgets::Widgets& widgets, int id, std::string_view label, std::string_view shortcut = {},
          bool selected = false, bool enabled = true) {
    ImGui::PushID(id);
    const std::string text = ui::safe(label);
    // Copied because MenuItem needs a terminated string, which a string_view does not promise.
    // ImGui only draws this text: naming a shortcut here binds no key.
    const std::string keys(shortcut);
    const bool clicked =
        ImGui::MenuItem(text.c_str(), keys.empty() ? nullptr : keys.c_str(), selected, enabled);
    // Must directly follow MenuItem, since it records whichever item was drawn last. The kind
    // follows the present state: a ticked item is recorded as a Checkbox, an unticked one as a
    // Button.
    ui::record_last(
        widgets,
        selected ? gui_widgets::WidgetRecord::Kind::Checkbox : gui_widgets::WidgetRecord::Kind::Button, label,
        enabled, selected, clicked, shortcut);
    ImGui::PopID();
    return clicked;
}

// A checkbox item that leaves its menu open.
bool check_item(gui_widgets::Widgets& widgets, int id, std::string_view label, bool* value,
                bool enabled = true) {
    // The flag applies to items submitted while it is pushed, so it surrounds this one item only;
    // otherwise the click would close the menu.
    ImGui::PushItemFlag(ImGuiItemFlags_SelectableDontClosePopup, true);
    const bool clicked = item(widgets, id, label, {}, *value, enabled);
    ImGui::PopItemFlag();
    // Only the caller's variable is flipped. Callers pass a local copy of the player's setting and
    // write it back when this returns true.
    if (clicked) *value = !*value;
    return clicked;
}

// As with ImGui::BeginMenu, the caller calls EndMenu only if this returned true. The menu is
// recorded whether open or closed, with "menu:" before its label to tell it from an item of the
// same name.
bool begin_menu(gui_widgets::Widgets& widgets, std::string_view label, bool enabled = true) {
    const std::string text = ui::safe(label);
    const bool open = ImGui::BeginMenu(text.c_str(), enabled);
    ui::record_last(widgets, gui_widgets::WidgetRecord::Kind::Area, std::string("menu:") + std::string(label),
                    enabled, open);
    return open;
}

void separator(gui_widgets::Widgets& widgets) { widgets.separator(); }

// Refers to the item drawn last, so it is called straight after that item. The text goes through
// "%s" because a percent sign in a translation would otherwise be read as a format.
void hover_tooltip(const std::string& text) {
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text.c_str());
}

// Modifiers must match exactly: with control true, Control+Q passes but Control+Shift+Q does not.
// Key repeat is ignored, so holding F11 toggles once.
bool consume_key(int key, bool control) {
    ImGuiIO& io = ImGui::GetIO();
    if (io.KeyCtrl != control || io.KeyAlt || io.KeyShift) return false;
    if (!ImGui::IsKeyPressed(key, false)) return false;
    // Marks the key as up, with the negative duration ImGui uses for a key not held, so later
    // IsKeyPressed calls in this frame do not report it.
    io.KeysDown[key] = false;
    io.KeysDownDuration[key] = -1.0f;
    return true;
}

}  // namespace

// The preferences are not copied: the pointer is kept and must outlive the bar. It may be null, in
// which case there are no recents and the bookmark list is not shown.
MenuBar::MenuBar(const GlobalPreferences* preferences, EventLoopProxy proxy,
                 LaunchOptions default_launch_options)
    : default_launch_options(std::move(default_launch_options)),
      preferences_(preferences),
      proxy_(std::move(proxy)) {
    if (preferences_) recents_file = preferences_->recents_path();
}

void MenuBar::send(VindleEventKind kind) { (void)proxy_.send(VindleEvent(kind)); }

// Only sets a flag, which waits for the next consume_shortcuts. Several presses before that count
// as one, so two quick F11 presses toggle fullscreen once.
void MenuBar::note_key_press(int scancode, bool control) {
    if (scancode == KEY_Q && control) pending_quit_ = true;
    if (scancode == KEY_F11 && !control) pending_fullscreen_ = true;
}

void MenuBar::consume_shortcuts(GuiPlayer* player) {
    // A press the window noted and the GUI's input also holds counts once: both go.
    const bool quit = std::exchange(pending_quit_, false) | consume_key(KEY_Q, true);
    // The single | evaluates both sides; with || a noted press would skip consume_key and leave
    // the key visible to the widgets. Without a player the press is still used up, not saved for
    // the next movie.
    const bool fullscreen = std::exchange(pending_fullscreen_, false) | consume_key(KEY_F11, false);
    if (quit) send(VindleEventKind::Exit);
    if (fullscreen && player) player->set_fullscreen(!player->is_fullscreen());
}

void MenuBar::file_menu(std::string_view lang, gui_widgets::Widgets& widgets, GuiPlayer* player,
                        Dialogs& dialogs) {
    const bool movie = player != nullptr;
    if (item(widgets, 1, locale::text(lang, "file-menu-open-file"), "Ctrl+O")) {
        VindleEvent e(VindleEventKind::OpenFilePicker);
        // The flag tells the picker's two uses apart: false for a file, true for a directory. The
        // payload is a copy of the default options, so changing them later does not affect an
        // event already sent.
        e.flag = false;
        e.payload = std::make_shared<LaunchOptions>(default_launch_options);
        (void)proxy_.send(std::move(e));
    }
    if (item(widgets, 2, locale::text(lang, "file-menu-open-directory"))) {
        VindleEvent e(VindleEventKind::OpenFilePicker);
        e.flag = true;
        e.payload = std::make_shared<LaunchOptions>(default_launch_options);
        (void)proxy_.send(std::move(e));
    }
    separator(widgets);
    if (item(widgets, 3, locale::text(lang, "file-menu-reload"), {}, false, movie)) {
        send(VindleEventKind::CloseMovie);
        // The close is sent before the open, so the old movie goes first. The exchange empties
        // currently_opened before its parts are moved out, leaving no half-moved value behind; if
        // it was empty, only the close is sent.
        if (auto opened = std::exchange(currently_opened, std::nullopt))
            (void)send_open_movie(proxy_, std::move(opened->first), std::move(opened->second));
    }
    if (item(widgets, 4, locale::text(lang, "file-menu-close"), {}, false, movie)) {
        send(VindleEventKind::CloseMovie);
        currently_opened.reset();
    }
    separator(widgets);
    // Applies to the next window only, so it stands right before the submenu: a fixed width of 250
    // and a free height.
    ImGui::SetNextWindowSizeConstraints(ImVec2(250, 0), ImVec2(250, FLT_MAX));
    const bool recents_open = begin_menu(widgets, locale::text(lang, "file-menu-recents"));
    if (recents_open) {
        // In the first frame of an opening nothing is cached yet, so the empty text stands in for
        // one frame.
        if (!cached_recents || cached_recents->empty()) {
            ui::label(widgets, locale::text(lang, "file-menu-recents-empty"));
        } else {
            for (size_t i = 0; i < cached_recents->size(); ++i) {
                const auto& r = (*cached_recents)[i];
                // All rows share the hidden label "##recent", so the index is what gives each its
                // own id, even when two entries have the same name.
                ImGui::PushID(int(i));
                const bool clicked = ImGui::Selectable(
                    "##recent", false, 0, ImVec2(250 - ImGui::GetStyle().WindowPadding.x * 2, 0));
                const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
                // The name is painted over the blank selectable, cut off with an ellipsis at its
                // right edge. With a window padding of 8 the row is 250 - 16 = 234 wide. Painting
                // submits no item, so record_last below still refers to the selectable.
                ImGui::RenderTextEllipsis(ImGui::GetWindowDrawList(), a, b, b.x, b.x, r.name.c_str(),
                                          r.name.c_str() + r.name.size(), nullptr);
                ui::record_last(widgets, gui_widgets::WidgetRecord::Kind::Button, r.name, true, false,
                                clicked);
                ImGui::PopID();
                if (clicked) (void)send_open_movie(proxy_, {r.url, r.dir}, default_launch_options);
            }
        }
        ImGui::EndMenu();
    }
    // The list is read once per opening of the submenu, after it was drawn.
    if (!recents_open) {
        cached_recents.reset();
    } else if (!cached_recents) {
        std::vector<frontend_utils::Recent> list;
        if (recents_file) {
            if (auto read = frontend_utils::read_recents_file(*recents_file)) {
                // Walked backwards, so the last entry in the file is listed first: A, B, C shows
                // as C, B, A. The availability check touches the disk, one reason not to do this
                // every frame.
                for (auto it = read->holder.value.rbegin(); it != read->holder.value.rend(); ++it)
                    if (recent_is_available(*it)) list.push_back(*it);
            }
        }
        // An empty result is stored too; otherwise a missing or unreadable file would be read
        // again in each frame the submenu stays open.
        cached_recents = std::move(list);
    }
    separator(widgets);
    if (item(widgets, 5, locale::text(lang, "file-menu-export"), {}, false, movie))
        send(VindleEventKind::ExportBundle);
    separator(widgets);
    if (item(widgets, 6, locale::text(lang, "file-menu-preferences")) && dialogs.preferences()) {
        // Choosing the item again drops an existing dialog and starts a new one. Either device
        // callback may be unset, and the dialog then gets an empty list.
        dialogs.preferences_dialog.reset();
        dialogs.preferences_dialog.emplace(
            *dialogs.preferences(),
            dialogs.graphics_apis ? dialogs.graphics_apis() : std::vector<GraphicsBackend>{},
            dialogs.audio_devices ? dialogs.audio_devices() : std::vector<std::string>{});
    }
    separator(widgets);
    if (item(widgets, 7, locale::text(lang, "file-menu-exit"), "Ctrl+Q")) send(VindleEventKind::Exit);
}

void MenuBar::view_menu(std::string_view lang, gui_widgets::Widgets& widgets, GuiPlayer* player) {
    const bool movie = player != nullptr;
    if (!movie) ImGui::BeginDisabled();
    if (begin_menu(widgets, locale::text(lang, "scale-mode"), movie)) {
        using M = GuiPlayer::ScaleMode;
        static constexpr std::array<std::pair<M, const char*>, 4> MODES{
            {{M::NoScale, "scale-mode-noscale"},
             {M::ShowAll, "scale-mode-showall"},
             {M::ExactFit, "scale-mode-exactfit"},
             {M::NoBorder, "scale-mode-noborder"}}};
        // Without a movie this holds no mode, which equals none of the four, so no row is ticked.
        const auto current = movie ? player->scale_mode() : std::nullopt;
        for (size_t i = 0; i < MODES.size(); ++i) {
            const bool clicked = item(widgets, int(10 + i), locale::text(lang, MODES[i].second), {},
                                      current == MODES[i].first, movie);
            hover_tooltip(locale::text(lang, std::string(MODES[i].second) + "-tooltip"));
            if (clicked && player) player->set_scale_mode(MODES[i].first);
        }
        separator(widgets);
        bool forced = movie && player->forced_scale_mode();
        const bool changed = check_item(widgets, 14, locale::text(lang, "scale-mode-force"), &forced, movie);
        hover_tooltip(locale::text(lang, "scale-mode-force-tooltip"));
        if (changed && player) player->set_forced_scale_mode(forced);
        ImGui::EndMenu();
    }
    bool letterbox = movie && player->letterbox_on();
    // The item comes before the player test on purpose: with the order swapped, short-circuiting
    // would skip drawing it when no movie is open. The same holds for the other entries written
    // this way.
    if (check_item(widgets, 20, locale::text(lang, "letterbox"), &letterbox, movie) && player)
        player->set_letterbox(letterbox);
    separator(widgets);
    // Only enters fullscreen, while F11 in consume_shortcuts toggles it.
    if (item(widgets, 21, locale::text(lang, "view-menu-fullscreen"), "F11", false, movie) && player)
        player->set_fullscreen(true);
    separator(widgets);
    if (begin_menu(widgets, locale::text(lang, "quality"), movie)) {
        // The position in this array is the number the player is given and compared with, so
        // "quality-high" is 2. Reordering the rows would change what each one sets.
        static constexpr std::array<const char*, 8> QUALITIES{
            "quality-low",     "quality-medium",        "quality-high",      "quality-best",
            "quality-high8x8", "quality-high8x8linear", "quality-high16x16", "quality-high16x16linear"};
        // -1 matches no row, so nothing is ticked without a movie.
        const int current = movie ? player->quality() : -1;
        for (size_t i = 0; i < QUALITIES.size(); ++i)
            if (item(widgets, int(30 + i), locale::text(lang, QUALITIES[i]), {}, current == int(i), movie) &&
                player)
                player->set_quality(int(i));
        ImGui::EndMenu();
    }
    if (!movie) ImGui::EndDisabled();
}

void MenuBar::controls_menu(std::string_view lang, gui_widgets::Widgets& widgets, GuiPlayer* player,
                            Dialogs& dialogs) {
    const bool movie = player != nullptr;
    const bool paused = movie && player->paused();
    // The label names what a click will do: suspend for a running movie, resume for a paused one.
    // Without a movie it reads resume and is disabled.
    if (item(widgets, 1,
             locale::text(lang, movie && !paused ? "controls-menu-suspend" : "controls-menu-resume"),
             "Ctrl+P", false, movie) &&
        player) {
        if (paused)
            player->resume();
        else
            player->suspend();
    }
    // Stepping is offered only while paused.
    if (item(widgets, 2, locale::text(lang, "controls-menu-step-once"), "Ctrl+Space", false,
             movie && paused) &&
        player)
        player->step_once();
    if (item(widgets, 3, locale::text(lang, "controls-menu-volume"))) dialogs.volume_visible = true;
}

void MenuBar::show(std::string_view lang, gui_widgets::Widgets& widgets, GuiPlayer* player,
                   Dialogs& dialogs) {
    // The bar fills the 24 points the window keeps for it above the movie (the GUI controller's
    // height offset), so that no strip of the window's clear colour shows between the two.
    const float padding = std::max(0.0f, (24.0f - ImGui::GetFontSize()) / 2.0f);
    // The bar is as high as the font plus twice this padding: a 13 point font gives (24 - 13) / 2
    // = 5.5, and 13 + 11 = 24. A font above 24 gets 0 instead of a negative padding, and the bar
    // grows with it.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ImGui::GetStyle().FramePadding.x, padding));
    const bool open = ImGui::BeginMainMenuBar();
    // Popped before the early return, so the style stack stays balanced, and before the menus, so
    // their items keep the usual padding.
    ImGui::PopStyleVar();
    if (!open) return;
    widgets.record_area(gui_widgets::WidgetRecord::Kind::Area, "menu-bar", ImGui::GetWindowPos(),
                        ImVec2(ImGui::GetWindowPos().x + ImGui::GetWindowWidth(),
                               ImGui::GetWindowPos().y + ImGui::GetWindowHeight()));
    const bool movie = player != nullptr;
    // Each menu gets its own number, so two whose translated labels happen to be equal still have
    // different ids.
    ImGui::PushID(1);
    if (begin_menu(widgets, locale::text(lang, "file-menu"))) {
        file_menu(lang, widgets, player, dialogs);
        ImGui::EndMenu();
    } else {
        // file_menu does not run while File is closed, so its own reset cannot happen; without
        // this one the next opening could show an outdated list.
        cached_recents.reset();
    }
    ImGui::PopID();
    ImGui::PushID(2);
    if (begin_menu(widgets, locale::text(lang, "view-menu"))) {
        view_menu(lang, widgets, player);
        ImGui::EndMenu();
    }
    ImGui::PopID();
    ImGui::PushID(3);
    if (begin_menu(widgets, locale::text(lang, "controls-menu"))) {
        controls_menu(lang, widgets, player, dialogs);
        ImGui::EndMenu();
    }
    ImGui::PopID();
    ImGui::PushID(4);
    if (begin_menu(widgets, locale::text(lang, "bookmarks-menu"))) {
        if (item(widgets, 1, locale::text(lang, "bookmarks-menu-add"))) {
            std::optional<frontend_utils::ContentDescriptor> location;
            if (currently_opened) location = currently_opened->first;
            dialogs.bookmark_add.reset();
            dialogs.bookmark_add.emplace(preferences_, location, dialogs.picker());
        }
        if (item(widgets, 2, locale::text(lang, "bookmarks-menu-manage")) && preferences_) {
            dialogs.bookmarks.reset();
            dialogs.bookmarks.emplace(*preferences_, dialogs.picker(), proxy_);
        }
        if (preferences_ && preferences_->have_bookmarks()) {
            separator(widgets);
            // The callback only notes the pick, and the event is sent once with_bookmarks has
            // returned, so no movie is opened while the bookmarks are being walked.
            std::optional<frontend_utils::ContentDescriptor> chosen;
            preferences_->with_bookmarks([&](frontend_utils::DocumentHolder<frontend_utils::Bookmarks>& h) {
                for (size_t i = 0; i < h.value.size(); ++i) {
                    const auto& b = h.value[i];
                    if (b.url.as_str() == "invalid:///") continue;
                    // Ids come from the position in the full list, skipped entries included: if
                    // the second is a placeholder, the ids run 100, 102.
                    if (item(widgets, int(100 + i), b.name))
                        chosen = frontend_utils::ContentDescriptor{b.url, b.dir};
                }
            });
            if (chosen) (void)send_open_movie(proxy_, std::move(*chosen), default_launch_options);
        }
        ImGui::EndMenu();
    }
    ImGui::PopID();
    ImGui::PushID(5);
    if (begin_menu(widgets, locale::text(lang, "debug-menu"))) {
        using D = GuiPlayer::DebugRequest;
        if (!movie) ImGui::BeginDisabled();
        if (item(widgets, 1, locale::text(lang, "debug-menu-open-stage"), {}, false, movie) && player)
            player->queue_debug_request(D::Stage);
        // Needs a movie whose root is a movie clip; testing movie first keeps a null player from
        // being asked.
        if (item(widgets, 2, locale::text(lang, "debug-menu-open-root-movie-clip"), {}, false,
                 movie && player->root_is_movie_clip()) &&
            player)
            player->queue_debug_request(D::RootMovieClip);
        separator(widgets);
        if (item(widgets, 3, locale::text(lang, "debug-menu-open-movie"), {}, false, movie) && player)
            player->queue_debug_request(D::Movie);
        if (item(widgets, 4, locale::text(lang, "debug-menu-open-movie-list"), {}, false, movie) && player)
            player->queue_debug_request(D::MovieList);
        if (item(widgets, 5, locale::text(lang, "debug-menu-open-domain-list"), {}, false, movie) && player)
            player->queue_debug_request(D::DomainList);
        separator(widgets);
        if (item(widgets, 6, locale::text(lang, "debug-menu-search-display-objects"), {}, false, movie) &&
            player)
            player->queue_debug_request(D::SearchDisplayObjects);
        if (!movie) ImGui::EndDisabled();
        ImGui::EndMenu();
    }
    ImGui::PopID();
    ImGui::PushID(6);
    if (begin_menu(widgets, locale::text(lang, "help-menu"))) {
        const HelpPages& pages = HelpPages::current();
        if (item(widgets, 1, locale::text(lang, "help-menu-join-discord")) && !pages.discord.empty())
            util::open_url(pages.discord);
        // Needs no empty check like its neighbours, since the tracker address has at least its
        // scheme and path.
        if (item(widgets, 2, locale::text(lang, "help-menu-report-a-bug"))) util::open_url(pages.tracker);
        if (item(widgets, 3, locale::text(lang, "help-menu-sponsor-development")) && !pages.sponsor.empty())
            util::open_url(pages.sponsor);
        if (item(widgets, 4, locale::text(lang, "help-menu-translate-vindle")) && !pages.translate.empty())
            util::open_url(pages.translate);
        separator(widgets);
        if (item(widgets, 5, locale::text(lang, "help-menu-about"))) dialogs.about_visible = true;
        ImGui::EndMenu();
    }
    ImGui::PopID();
    ImGui::EndMainMenuBar();
}

}  // namespace vindle::desktop::gui
