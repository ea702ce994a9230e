#pragma once
// Plays the command line's movie in the shell's window: the player controller
// as the window's `create_movie`, the executor's tasks run on `RunTask`, and
// the idle step that ticks the players by the elapsed time, renders and wakes
// the loop at the next frame.
//
// CPU frames are uploaded into the main pane's movie view (`MainWindow::main_view`)
// and drawn by the GUI controller with the rest of the window; without the
// window's GPU side they are copied into its SDL surface (`present_cpu_frame`).
// The GPU renderer drawing straight into a movie view joins in the player
// factory of `install_window_players` (`ActivePlayerInputs::renderers.gpu`).
//
// The window's pointer events go to the main pane's player (`player_event_of`
// turns each into the player's event).

#include <memory>
#include <optional>

#include "desktop/input/gamepad_bridge.hpp"
#include "desktop/input/movie_input.hpp"
#include "desktop/input/window_input.hpp"
#include "desktop/player/controller.hpp"
#include "desktop/shell/app.hpp"
#include "desktop/window/side_window.hpp"
#include "frontend-utils/content.hpp"

namespace vindle::desktop::gui {
class GuiPlayer;
}

namespace vindle::desktop {

class MovieView;

struct WindowPlayers {
    std::unique_ptr<PlayerController> controller;
    std::unique_ptr<MovieInput> input;
    WindowEventReader reader;
    // Replaces the sink of every later `MovieInput` (tests record inputs).
    MovieInput::Sink sink_override;
    GamepadBridge gamepads;
    // Where the gamepad bridge delivers (tests record); by default to the players.
    std::function<void(bool to_all, const GamepadOutput&)> gamepad_sink;
    // The GUI's view of the two panes' players (context menu, sound, fullscreen).
    std::shared_ptr<gui::GuiPlayer> gui_main, gui_side;
    // The open context menu is drawn by the GUI, which closes it.
    bool menu_with_gui = false;
    // The system's fonts, shared by every player of the window.
    std::shared_ptr<const FontDatabase> fonts;

    // The companion's own window while it plays there, with its event reader.
    std::unique_ptr<SideWindow> side_window;
    WindowEventReader side_reader;
    // The companion's picture in that window's movie view.
    std::unique_ptr<MovieView> side_window_view;
    // The open context menu of the side pane is drawn by that window's GUI.
    bool side_menu_with_gui = false;
    // The GUI of each window wants another frame though no movie changed: it
    // shows a menu or dialog (whose windows take frames to lay out and follow
    // the pointer), or stopped showing one in its last frame.
    bool gui_frame_wanted = false;
    bool side_gui_frame_wanted = false;

    // Opens a movie in the window: the players of the movie playing (and the
    // prompts they left) go, the main player and its companions are built,
    // and the window waits for the new movie's header to fit itself.
    void open_movie(App& app, MainWindow& w, const LaunchOptions& options,
                    const frontend_utils::ContentDescriptor& content);

    // A movie tab chosen in the GUI: its player goes into the main pane.
    void select_tab(MainWindow& w, size_t index);
    // One SDL event of the window.
    void window_event(App& app, MainWindow& w, const SDL_Event& e);
    // One window event of the main window, after the GUI had it.
    void handle(App& app, MainWindow& w, const WindowEvent& e);
    // The idle step: deadlines, ticking the players, the next wake-up and present.
    void about_to_wait(App& app, MainWindow& w);
    // One picture: the movie rendered when it needs it, drawn and presented.
    void redraw(App& app, MainWindow& w);
    // Replaces the window's lost GPU device, every player's renderer moved to
    // the new one; false when nothing may be drawn now.
    bool replace_lost_device(MainWindow& w);
    // Shows the main pane's last frame in the window.
    void present(MainWindow& w);
    // Puts a player's last frame into a movie view of the window.
    void upload_view(MainWindow& w, Player& player, std::unique_ptr<MovieView>& view);

    // Window fitting.
    std::pair<Size, WindowPhase> fit_window(MainWindow& w);
    void refit_window(MainWindow& w);
    void fit_viewports(MainWindow& w, uint32_t width, uint32_t height);
    void resize_movie(MainWindow& w);
    void update_screen_size(MainWindow& w);
    void check_redraw(MainWindow& w);
    bool player_needs_render(MainWindow& w);
    // Whether a redraw is wanted: a shown player needs a render, or the GUI a
    // frame (a context menu to hand it, or `gui_frame_wanted`).
    bool redraw_wanted(MainWindow& w);
    // Whether the main window's GUI shows more than the movie: a context menu or a dialog.
    bool gui_shows_more(MainWindow& w);
    void schedule_present(MainWindow& w);
    // Remembered sizes.
    void remember_movie_sizes(MainWindow& w);
    void remember_window_size(MainWindow& w);
    void apply_auto_scale(bool value, std::string_view reason);

    // The companion's placement: a page script of the movie, and the windows
    // brought in step with it (the companion's own window opened or closed,
    // the main window refitted and split again).
    bool run_page_script(App& app, MainWindow& w, std::string_view script);
    void side_moved(App& app, MainWindow& w);
    void open_side_window(App& app, MainWindow& w);
    // The companion's own window: its events, one picture, and the next
    // picture's pacing (at most one per display refresh while it changes).
    void side_window_event(App& app, MainWindow& w, const SDL_Event& e);
    void handle_side(App& app, MainWindow& w, const WindowEvent& e);
    void side_redraw(MainWindow& w);
    void schedule_side_redraw(MainWindow& w);
    // Hands a context menu the companion's movie left to the host to its
    // window's GUI, and forgets it once that GUI closed it.
    void sync_side_menu(MainWindow& w);
    // The GPU renderer of the companion draws into a view of its own window.
    void target_side_window(Player& player);
    void close_side_menu();

    void make_input(MainWindow& w);
    // Hands a context menu the movie left to the host to the GUI (with the
    // player's items), and forgets it once the GUI closed it.
    void sync_context_menu(MainWindow& w);
};

// The window's inner size in pixels.
Size inner_size(SDL_Window* window);

// The period's statistics and run summary lines, at the end of an idle step.
void log_turn_lines(MainWindow& w, WindowPlayers& players);

// Plugs the players into the app's hooks and routes.
std::shared_ptr<WindowPlayers> install_window_players(App& app);

// Copies a premultiplied RGBA frame into the window's surface (top-left),
// after the surface was cleared with the window's background.
void present_cpu_frame(SDL_Window* window, const uint8_t* rgba, uint32_t width, uint32_t height);

}  // namespace vindle::desktop
