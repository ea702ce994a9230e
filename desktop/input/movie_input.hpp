#pragma once
// The window's pointer, wheel, keyboard, focus and touch input turned into the
// inputs of the movie under them: the pane is chosen, positions become movie
// coordinates, pointer moves are coalesced (at most one handed over per
// display refresh, always before the next other event), key presses give
// their text and text-editing commands, the focus follows presses and touches,
// and a right click the movie leaves to the host opens the context menu.

#include <chrono>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "desktop/input/window_input.hpp"
#include "desktop/player/controller.hpp"

namespace vindle::desktop {

enum class InputSource : uint8_t { MainWindow, SideWindow };

// A context menu opened for a pane's movie: the event its player gets when it
// closes (the right button released where it was clicked).
struct ContextMenu {
    WindowInput close_event;
    Pane pane = Pane::Main;
    InputSource source = InputSource::MainWindow;
    std::optional<std::pair<double, double>> position;
    bool item_chosen = false;
};

class MovieInput {
public:
    using Clock = std::chrono::steady_clock;
    // Hands one input to a pane's player; true when the movie handled it.
    using Sink = std::function<bool(Pane, const WindowInput&)>;
    // Movie coordinates of a main-window position in a pane.
    using ToMovie = std::function<std::pair<double, double>(Pane, std::pair<double, double>)>;
    // The pane under a main-window position.
    using PaneAt = std::function<Pane(double x)>;

    MovieInput(PlayerController& controller, Sink sink);

    ToMovie to_movie = [](Pane, std::pair<double, double> at) { return at; };
    PaneAt pane_at = [](double) { return Pane::Main; };
    // Asks for a redraw when one is due (after input).
    std::function<void()> check_redraw = [] {};
    // Runs when a context menu opens (the saved choices are re-read then).
    std::function<void()> on_menu_opening = [] {};
    std::function<Clock::time_point()> now = [] { return Clock::now(); };

    // The window events of input; false for an event that is not input.
    void keyboard_input(InputSource source, const WindowEvent& key);
    void mouse_input(InputSource source, MouseButton button, bool pressed);
    void cursor_moved(InputSource source, double x, double y);
    void cursor_entered(InputSource source);
    void cursor_left(InputSource source);
    void mouse_wheel(InputSource source, const WindowEvent& wheel, double scale_factor);
    void touch(InputSource source, const WindowEvent& touch);
    void focused(bool focused);
    void ime(const WindowEvent& event);
    void modifiers_changed(Modifiers m) { modifiers = m; }

    // Hands the pending pointer move to its player.
    void send_mouse_move();
    // Closes the open context menu, handing its close event to the player.
    void close_context_menu();
    bool touch_is_movies(uint64_t id) const;

    std::optional<std::pair<Pane, std::pair<double, double>>> pending_mouse_move;
    std::pair<double, double> cursor_position{0, 0};
    std::pair<double, double> side_pointer_position{0, 0};
    Clock::time_point last_mouse_move{};
    Modifiers modifiers;
    std::vector<std::pair<uint64_t, Pane>> movie_touches;
    std::optional<ContextMenu> menu;
    // Pointer moves handed over since the count was last taken.
    uint32_t mouse_moves = 0;

private:
    Pane input_pane() const;
    void move_focus_to(Pane pane);
    bool send(Pane pane, const WindowInput& input) { return sink_(pane, input); }

    PlayerController& controller_;
    Sink sink_;
    bool touch_noted_ = false;
};

// The sink that hands inputs to the controller's players in the player
// core's events of today.
MovieInput::Sink player_sink(PlayerController& controller);

}  // namespace vindle::desktop
