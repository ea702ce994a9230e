#pragma once
// VindleGui: the GUI state of the player window and its frame: the movie tabs,
// the loading indicator, the players' debug windows and the window's context
// menu (the menu bar and the dialogs join it with their own parts).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/events.hpp"
#include "desktop/gui/context_menu.hpp"
#include "desktop/gui/file_picker.hpp"
#include "desktop/shell/events.hpp"
#include "gui-widgets/widgets.hpp"

namespace vindle::desktop {
class GlobalPreferences;
}

namespace vindle::desktop::gui {

class Dialogs;
class MenuBar;

// A file the debug windows ask to save.
struct SaveRequest {
    std::string suggested_name;
    std::vector<uint8_t> bytes;
};

// What the GUI needs of a core player locked for this frame; the player
// wrapper adapts the player to it.
class GuiPlayer {
public:
    virtual ~GuiPlayer() = default;
    virtual bool is_fullscreen() const = 0;
    virtual void set_fullscreen(bool fullscreen) = 0;
    virtual bool smooth_motion() const = 0;
    virtual void handle_event(const PlayerEvent& event) = 0;
    virtual void clear_custom_menu_items() = 0;
    virtual bool sound_paused() const = 0;
    virtual void pause_sound() = 0;
    virtual void play_sound() = 0;
    // The core's debug windows: draws them; tells whether the display-object
    // search window is open, and takes the files they asked to save.
    virtual void show_debug_ui() {}
    virtual bool display_object_search_open() const { return false; }
    virtual std::vector<SaveRequest> take_save_requests() { return {}; }

    // What the menu bar and the volume window change on the open movie.
    enum class ScaleMode : uint8_t { NoScale, ShowAll, ExactFit, NoBorder };
    enum class DebugRequest : uint8_t {
        Stage,
        RootMovieClip,
        Movie,
        MovieList,
        DomainList,
        SearchDisplayObjects
    };
    virtual bool letterbox_on() const { return false; }
    virtual void set_letterbox(bool on) { (void)on; }
    virtual std::optional<ScaleMode> scale_mode() const { return std::nullopt; }
    virtual void set_scale_mode(ScaleMode mode) { (void)mode; }
    virtual bool forced_scale_mode() const { return false; }
    virtual void set_forced_scale_mode(bool forced) { (void)forced; }
    // The stage quality as its index in Low, Medium, High, Best, High8x8,
    // High8x8Linear, High16x16, High16x16Linear.
    virtual int quality() const { return 2; }
    virtual void set_quality(int quality) { (void)quality; }
    // Run state: running, paused, or one frame then paused.
    virtual bool paused() const { return false; }
    virtual void suspend() {}
    virtual void resume() {}
    virtual void step_once() {}
    virtual void set_volume(float factor) { (void)factor; }
    virtual bool root_is_movie_clip() const { return false; }
    virtual void queue_debug_request(DebugRequest request) { (void)request; }
};

class VindleGui {
public:
    VindleGui(const GlobalPreferences* preferences, EventLoopProxy proxy, std::shared_ptr<FilePicker> picker);
    ~VindleGui();

    // The dialogs and the menu bar of the window.
    Dialogs& dialogs() { return *dialogs_; }
    MenuBar& menu_bar() { return *menu_bar_; }
    // The system dialogs and their busy flag, shared with the movies' file dialogs.
    const std::shared_ptr<FilePicker>& file_picker() const { return picker_; }

    // One GUI frame, between the toolkit's new frame and its render.
    void update(bool menu, GuiPlayer* main, GuiPlayer* side, double height_offset, bool loading);
    void show_movie_tabs();
    void close_context_menu(GuiPlayer* main);
    void on_player_destroyed();

    // Opens the main window's context menu (a menu already open is dropped
    // without its close event); `side` when it belongs to the player beside.
    void open_context_menu(ContextMenu menu, bool side);
    bool context_menu_open() const { return context_menu_.has_value(); }
    // Escape without modifiers while the menu is open: it closes next frame.
    void request_menu_escape() {
        if (context_menu_) context_menu_->escape_requested = true;
    }
    const std::optional<ContextMenu>& context_menu() const { return context_menu_; }

    std::string language() const;

    std::vector<std::optional<std::string>> movie_tabs;
    size_t current_tab = 0;
    // Used when there are no preferences (headless frames).
    std::string fallback_language = "en-US";
    bool auto_scale = false;  // the saved "auto_scale" setting when there are no preferences
    gui_widgets::Widgets widgets;
    // The GUI zoom factor (logical pixels per point).
    float zoom = 1.0f;
    // Called for each save request that found the picker free: opens the
    // save dialog and writes the bytes (the window wires it to the runtime).
    std::function<void(SaveRequest)> start_save;
    // Set by a frame that wants the next one drawn soon (the indicator turns).
    bool repaint_requested = false;

private:
    void loading_indicator(double height_offset);
    void close_menu_of(GuiPlayer* player);

    const GlobalPreferences* preferences_;
    EventLoopProxy proxy_;
    std::shared_ptr<FilePicker> picker_;
    std::optional<ContextMenu> context_menu_;
    bool context_menu_side_ = false;
    std::unique_ptr<Dialogs> dialogs_;
    std::unique_ptr<MenuBar> menu_bar_;
    bool sound_paused_before_search_ = false;
};

// Asks where to save `request` (the save dialog) and writes its bytes there,
// replacing any file; a failure is logged. True when the file was written.
bool save_with_dialog(FilePicker& picker, const SaveRequest& request);

// The loading indicator's square side in points for an area `area_height`
// points high at `zoom`.
float loading_indicator_size(float area_height, float zoom);

}  // namespace vindle::desktop::gui
