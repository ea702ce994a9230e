// The window's pictures: the main pane's movie rendered when it needs it, the
// companion beside it drawn into its view, the frame shown and presented at
// the pace of the display, and a lost GPU device replaced first.
#include "desktop/player/window_players.hpp"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <mutex>

#include "desktop/player/renderer_choice.hpp"
#include "desktop/player/window_players_parts.hpp"
#include "desktop/window/gui_controller.hpp"
#include "render/software/backend.hpp"

namespace vindle::desktop {
namespace {

using std::chrono::nanoseconds;
using window_players_parts::Clock;
using window_players_parts::scale_of;
using window_players_parts::WindowGpuRenderer;

}  // namespace

void present_cpu_frame(SDL_Window* window, const uint8_t* rgba, uint32_t width, uint32_t height) {
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (surface == nullptr) return;
    const int w = std::min<int>(int(width), surface->w);
    const int h = std::min<int>(int(height), surface->h);
    if (w > 0 && h > 0) {
        if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
        SDL_ConvertPixels(w, h, SDL_PIXELFORMAT_RGBA32, rgba, int(width * 4), surface->format->format,
                          surface->pixels, surface->pitch);
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    }
    SDL_UpdateWindowSurface(window);
}

bool WindowPlayers::replace_lost_device(MainWindow& w) {
    if (!w.gui) return false;
    // Every player of the window: the main pane's, the companions beside and
    // in their own window, and those of the other tabs.
    std::vector<std::unique_ptr<MovieShell>> shells;
    std::vector<MovieShell*> each;
    if (controller)
        for (auto& player : controller->players()) {
            shells.push_back(player.movie_shell());
            each.push_back(shells.back().get());
        }
    if (!w.gui->replace_lost_device(each)) return false;
    // The views of the old device are never shown again; the players draw
    // their next frames into the new ones. The companion's own window follows
    // the new device at its next picture.
    w.main_view.reset();
    w.side_view.reset();
    side_window_view.reset();
    return true;
}

void WindowPlayers::redraw(App&, MainWindow& w) {
    w.redraw_requested = false;
    if (w.minimized || w.occluded) return;
    // A lost device is replaced before anything is drawn; the frame waits until that works.
    if (w.gui && w.gui->device_lost() && !replace_lost_device(w)) return;
    sync_context_menu(w);
    const auto start = Clock::now();
    const auto previous = w.last_redraw;
    const bool drawing_phase = w.phase == WindowPhase::Fitting || w.phase == WindowPhase::Ready;
    bool rendered = false;
    bool needed = false;
    double frame_rate = 0;
    if (controller && drawing_phase) {
        if (auto p = controller->pane(Pane::Main)) {
            frame_rate = (*p)->frame_rate();
            needed = (*p)->needs_render();
            if (needed) {
                const double since_tick =
                    std::chrono::duration<double, std::milli>(start - w.last_tick).count();
                (*p)->render_at(std::max(0.0, since_tick));
                rendered = true;
                // What the renderer redrew, for the GUI's redraw-regions overlay.
                if (w.gui) w.gui->pane_redraw_regions[0] = (*p)->renderer().redraw_regions();
            }
        }
    }
    // The companion beside the main movie is drawn into its own view.
    if (controller && drawing_phase && w.gui && controller->placement() == Placement::Beside) {
        if (auto b = controller->beside_player(); b && (*b)->needs_render()) {
            const double since_tick = std::chrono::duration<double, std::milli>(start - w.last_tick).count();
            (*b)->render_at(std::max(0.0, since_tick));
            upload_view(w, **b, w.side_view);
            w.gui->pane_redraw_regions[1] = (*b)->renderer().redraw_regions();
        }
    } else {
        w.side_view.reset();
    }
    const auto render_end = Clock::now();
    const bool gui_before = gui_shows_more(w);
    if (rendered)
        present(w);  // uploads the frame and draws the window
    else
        w.redraw();
    gui_frame_wanted = gui_before || gui_shows_more(w);
    const auto end = Clock::now();
    w.last_redraw = start;
    const nanoseconds screen_wait = w.gui ? w.gui->surface_wait : nanoseconds(0);
    const nanoseconds draw = std::max(nanoseconds(0), nanoseconds(end - start) - screen_wait);
    w.perf_log.add(perf_log::Work::WaitingForScreen, screen_wait);
    w.perf_log.add(perf_log::Work::Drawing, draw);
    w.perf_log.note_present(previous.time_since_epoch().count() != 0
                                ? std::optional<nanoseconds>(start - previous)
                                : std::nullopt);
    if (w.perf_log.stats) {
        w.perf_log.stats->render_time += render_end - start;
        w.perf_log.stats->present_time += end - render_end;
    }
    if (needed)
        w.present_schedule.frame_draw = std::max(w.present_schedule.frame_draw, draw);
    else
        w.present_schedule.in_between_draw = draw;
    const auto interval = present_interval(w.frame_interval, w.preferences.max_render_rate(),
                                           w.phase == WindowPhase::AwaitingMovie);
    if (rendered) {
        size_t unfinished = 0;
        if (w.gui) {
            w.gui->descriptors()->device.poll(false);
            const uint64_t finished = w.gui->frames_finished->load();
            unfinished = w.gui->frames_submitted > finished ? size_t(w.gui->frames_submitted - finished) : 0;
        }
        if (auto note = w.present_schedule.advance(refreshes_per_frame(frame_rate, interval), interval,
                                                   unfinished, end))
            vindle::logger("vindle_desktop::app")->info("{}", *note);
    }
    w.present_due = start + interval * w.present_schedule.present_every;
    if (rendered && w.phase == WindowPhase::Ready) {
        if (w.startup.at(Startup::Milestone::MovieLoaded) && !w.startup.at(Startup::Milestone::FirstFrame)) {
            w.startup.note(Startup::Milestone::FirstFrame);
            w.startup.first_frame();
        }
        if (!w.first_present_logged) {
            w.first_present_logged = true;
            const Size inner = inner_size(w.window);
            const auto flags = SDL_GetWindowFlags(w.window);
            vindle::logger("vindle_desktop::app")
                ->info(
                    "First movie frame presented: window {}x{} inside, visible {}, minimized {}, maximized "
                    "{}, full "
                    "screen {}, scale {}; no picture could be taken {} times before",
                    inner.first, inner.second, (flags & SDL_WINDOW_SHOWN) != 0,
                    (flags & SDL_WINDOW_MINIMIZED) != 0, (flags & SDL_WINDOW_MAXIMIZED) != 0,
                    (flags & SDL_WINDOW_FULLSCREEN) != 0, scale_of(w), w.gui ? w.gui->frames_not_drawn : 0);
        }
    }
}

void WindowPlayers::upload_view(MainWindow& w, Player& player, std::unique_ptr<MovieView>& view) {
    if (!w.gui) return;
    if (auto* gpu = dynamic_cast<WindowGpuRenderer*>(&player.renderer())) {
        if (!view || !view->same_as(gpu->target())) view = std::make_unique<MovieView>(gpu->target());
        return;
    }
    if (auto shown = shown_view(player.renderer())) {
        if (!view || !view->same_as(*shown)) view = std::make_unique<MovieView>(*shown);
        return;
    }
    auto* software = dynamic_cast<render_software::SoftwareRenderBackend*>(&player.renderer());
    if (software == nullptr) return;
    software->wait();
    const auto& frame = software->frame();
    std::unique_lock lock(frame->lock);
    if (!view || view->size() != std::pair{frame->width, frame->height})
        view = std::make_unique<MovieView>(w.gui->create_cpu_movie_view(frame->width, frame->height));
    view->show_pixels(w.gui->descriptors()->queue, frame->width, frame->height, frame->pixels,
                      frame->width * 4);
}

void WindowPlayers::present(MainWindow& w) {
    if (!controller) return;
    auto p = controller->pane(Pane::Main);
    if (!p) {
        w.redraw();
        return;
    }
    if (auto* gpu = dynamic_cast<WindowGpuRenderer*>(&(*p)->renderer())) {
        // The GPU renderer drew into its movie view: the window shows that view.
        if (!w.main_view || !w.main_view->same_as(gpu->target()))
            w.main_view = std::make_unique<MovieView>(gpu->target());
        p.reset();
        w.redraw();
        return;
    }
    if (auto shown = shown_view((*p)->renderer())) {
        // The hybrid renderer showed its frame in its movie view.
        if (!w.main_view || !w.main_view->same_as(*shown)) w.main_view = std::make_unique<MovieView>(*shown);
        p.reset();
        w.redraw();
        return;
    }
    auto* software = dynamic_cast<render_software::SoftwareRenderBackend*>(&(*p)->renderer());
    if (software == nullptr) {
        p.reset();
        w.redraw();
        return;
    }
    software->wait();
    const auto& frame = software->frame();
    std::unique_lock lock(frame->lock);
    if (w.gui) {
        // The frame goes into the main pane's movie view; the GUI draws it.
        if (!w.main_view || w.main_view->size() != std::pair{frame->width, frame->height})
            w.main_view =
                std::make_unique<MovieView>(w.gui->create_cpu_movie_view(frame->width, frame->height));
        w.main_view->show_pixels(w.gui->descriptors()->queue, frame->width, frame->height, frame->pixels,
                                 frame->width * 4);
        lock.unlock();
        p.reset();
        w.redraw();
        return;
    }
    // Without the window's GPU side the frame is copied into the window's
    // surface. The shell's own redraw is needed only to make the surface the
    // first time (a later one would flash its background).
    if (!w.surface_made) w.redraw();
    w.redraw_requested = false;
    present_cpu_frame(w.window, frame->pixels.data(), frame->width, frame->height);
}

}  // namespace vindle::desktop
