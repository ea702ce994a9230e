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

#include "desktop/app.hpp"
#include "desktop/player/controller.hpp"

namespace vindle::desktop {

struct WindowPlayers {
    std::unique_ptr<PlayerController> controller;

    // The idle step: tick every player, render the main pane's player when it
    // needs it, and choose the next wake-up.
    void about_to_wait(App& app, MainWindow& w);
    // Shows the main pane's last frame in the window.
    void present(MainWindow& w);
};

// The player's event for a window event: pointer motion, button presses and
// releases (positions scaled by `pixel_ratio`, the window's pixels per point),
// and the pointer leaving the window. None for every other event.
std::optional<PlayerEvent> player_event_of(const SDL_Event& event, double pixel_ratio);

// Plugs the players into the app's hooks and routes.
std::shared_ptr<WindowPlayers> install_window_players(App& app);

// Copies a premultiplied RGBA frame into the window's surface (top-left),
// after the surface was cleared with the window's background.
void present_cpu_frame(SDL_Window* window, const uint8_t* rgba, uint32_t width, uint32_t height);

}  // namespace vindle::desktop
