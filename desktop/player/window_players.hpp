#pragma once
// Plays the command line's movie in the shell's window: the player controller
// as the window's `create_movie`, the executor's tasks run on `RunTask`, and
// the idle step that ticks the players by the elapsed time, renders and wakes
// the loop at the next frame.
//
// Until the window has a GPU movie view, CPU frames are shown by copying them
// into the window's SDL surface (`present_cpu_frame`). Joining the movie view
// is one change, in the player factory of `install_window_players`: set
// `ActivePlayerInputs::renderers` to a factory whose `cpu` makes the software
// renderer as `RendererFactory::software_only` does and whose `gpu` makes
// `GpuRenderBackend<MovieView>` on the GUI's descriptors and movie view; then
// `WindowPlayers::present` calls `GuiController::render_to` (which uploads the
// software frame into the view, or takes the GPU renderer's own) in place of
// `present_cpu_frame`.

#include <memory>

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

// Plugs the players into the app's hooks and routes.
std::shared_ptr<WindowPlayers> install_window_players(App& app);

// Copies a premultiplied RGBA frame into the window's surface (top-left),
// after the surface was cleared with the window's background.
void present_cpu_frame(SDL_Window* window, const uint8_t* rgba, uint32_t width, uint32_t height);

}  // namespace vindle::desktop
