#include "desktop/player/window_players.hpp"

#include <SDL.h>

#include <algorithm>
#include <any>
#include <chrono>

#include "base/log.hpp"
#include "core/notification.hpp"
#include "desktop/backends/dialogs.hpp"
#include "desktop/backends/ui.hpp"
#include "desktop/gui_controller.hpp"
#include "frontend-utils/backends/audio.hpp"
#include "render/gpu/render_backend.hpp"
#include "render/software/backend.hpp"

namespace vindle::desktop {
namespace {

auto log() { return vindle::logger("vindle_desktop::player"); }

std::pair<uint32_t, uint32_t> pixel_size(SDL_Window* window) {
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(window, &w, &h);
    return {uint32_t(std::max(w, 1)), uint32_t(std::max(h, 1))};
}

// The window's pixels per point (1 unless the display scales).
double pixel_ratio(SDL_Window* window) {
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    return w > 0 ? double(pixel_size(window).first) / double(w) : 1.0;
}

MouseButton mouse_button_of(uint8_t sdl_button) {
    switch (sdl_button) {
        case SDL_BUTTON_LEFT: return MouseButton::Left;
        case SDL_BUTTON_RIGHT: return MouseButton::Right;
        case SDL_BUTTON_MIDDLE: return MouseButton::Middle;
        default: return MouseButton::Unknown;
    }
}

void apply_ime(const PlayerNotification& n, bool ime_enabled) {
    using K = PlayerNotification::Kind;
    if (n.kind == K::InputMethodOff) {
        SDL_StopTextInput();
        return;
    }
    if (n.kind == K::InputMethodOn) {
        if (ime_enabled) SDL_StartTextInput();
        else SDL_StopTextInput();
    }
    if (n.kind == K::InputMethodOn || n.kind == K::CursorAreaChanged) {
        SDL_Rect r{int(n.x), int(n.y), int(std::max(1.0, n.width)), int(std::max(1.0, n.height))};
        SDL_SetTextInputRect(&r);
    }
}

// Shows the pointer the main movie asks for: arrow, hand, I-beam or grab, or none.
void apply_cursor(Player& player) {
    auto* ui = dynamic_cast<DesktopUiBackend*>(&player.ui());
    if (ui == nullptr) return;
    static SDL_Cursor* cursors[4] = {};
    const auto kind = ui->cursor();
    const size_t index = static_cast<size_t>(kind);
    if (index < 4 && cursors[index] == nullptr) {
        const SDL_SystemCursor system[4] = {SDL_SYSTEM_CURSOR_ARROW, SDL_SYSTEM_CURSOR_HAND, SDL_SYSTEM_CURSOR_IBEAM,
                                            SDL_SYSTEM_CURSOR_SIZEALL};
        cursors[index] = SDL_CreateSystemCursor(system[index]);
    }
    if (index < 4 && cursors[index] != nullptr && SDL_GetCursor() != cursors[index]) SDL_SetCursor(cursors[index]);
    const int shown = ui->mouse_visible() ? SDL_ENABLE : SDL_DISABLE;
    if (SDL_ShowCursor(SDL_QUERY) != shown) SDL_ShowCursor(shown);
}

// Sound for the window's players: a stream on the output device the
// preferences name (or the default one), through SDL's audio.
AudioOutputFactory device_audio_output() {
    return [](const std::optional<std::string>& device)
               -> std::expected<std::unique_ptr<AudioBackend>, std::string> {
        auto made = frontend_utils::DeviceAudioBackend::create(device);
        if (!made) return std::unexpected(made.error().to_string());
        return std::unique_ptr<AudioBackend>(std::move(*made));
    };
}

using WindowGpuRenderer = render::gpu::GpuRenderBackend<MovieView>;

// The window's renderers: the software renderer's frames are uploaded into the
// main pane's movie view; the GPU renderer draws straight into a movie view of
// the window's device.
RendererFactory window_renderers(MainWindow* w) {
    RendererFactory f = RendererFactory::software_only();
    f.gpu = [w](const RendererRequest& request) -> std::expected<std::unique_ptr<render::RenderBackend>, std::string> {
        if (!w->gui) return std::unexpected(std::string("this window has no GPU render target"));
        render::ViewportDimensions viewport = request.viewport;
        viewport.width = std::max<uint32_t>(viewport.width, 1);
        viewport.height = std::max<uint32_t>(viewport.height, 1);
        MovieView view = w->gui->create_movie_view(viewport.width, viewport.height);
        auto renderer = std::make_unique<WindowGpuRenderer>(w->gui->descriptors(), std::move(view), viewport);
        // The temporary textures' share and the memory limit follow the machine's memory.
        if (const uint64_t memory = render::gpu::system_memory_bytes()) renderer->core().set_system_memory(memory);
        return renderer;
    };
    return f;
}

}  // namespace

void present_cpu_frame(SDL_Window* window, const uint8_t* rgba, uint32_t width, uint32_t height) {
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (surface == nullptr) return;
    const int w = std::min<int>(int(width), surface->w);
    const int h = std::min<int>(int(height), surface->h);
    if (w > 0 && h > 0) {
        if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
        SDL_ConvertPixels(w, h, SDL_PIXELFORMAT_RGBA32, rgba, int(width * 4), surface->format->format, surface->pixels,
                          surface->pitch);
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    }
    SDL_UpdateWindowSurface(window);
}

void WindowPlayers::present(MainWindow& w) {
    if (!controller) return;
    auto p = controller->pane(Pane::Main);
    if (!p) return;
    if (auto* gpu = dynamic_cast<WindowGpuRenderer*>(&(*p)->renderer())) {
        // The GPU renderer drew into its movie view: the window shows that view.
        if (!w.main_view || !w.main_view->same_as(gpu->target()))
            w.main_view = std::make_unique<MovieView>(gpu->target());
        w.redraw();
        return;
    }
    auto* software = dynamic_cast<render_software::SoftwareRenderBackend*>(&(*p)->renderer());
    if (software == nullptr) return;
    software->wait();
    const auto& frame = software->frame();
    std::lock_guard lock(frame->lock);
    if (w.gui) {
        // The frame goes into the main pane's movie view; the GUI draws it.
        if (!w.main_view || w.main_view->size() != std::pair{frame->width, frame->height})
            w.main_view = std::make_unique<MovieView>(w.gui->create_movie_view(frame->width, frame->height));
        w.main_view->show_pixels(w.gui->descriptors()->queue, frame->width, frame->height, frame->pixels,
                                 frame->width * 4);
        w.redraw();
        return;
    }
    // Without the window's GPU side the frame is copied into the window's
    // surface. The shell's own redraw is needed only to make the surface the
    // first time (a later one would flash its background).
    if (!w.surface_made) w.redraw();
    w.redraw_requested = false;
    w.last_redraw = std::chrono::steady_clock::now();
    present_cpu_frame(w.window, frame->pixels.data(), frame->width, frame->height);
}

void WindowPlayers::about_to_wait(App&, MainWindow& w) {
    if (!controller || controller->players().empty()) return;
    const auto now = std::chrono::steady_clock::now();
    const double dt = std::chrono::duration<double, std::milli>(now - w.last_tick).count();
    w.last_tick = now;
    double next = 1000.0;
    bool drawn = false;
    const auto [width, height] = pixel_size(w.window);
    for (size_t i = 0; i < controller->players().size(); ++i) {
        auto p = controller->players()[i].lock();
        if (i == controller->main_tab()) {
            apply_cursor(*p);
            const auto viewport = p->renderer().viewport_dimensions();
            if (viewport.width != width || viewport.height != height) {
                p->set_viewport_dimensions(width, height, 1.0);
                // A movie view keeps the size it was made at: the GPU renderer gets a new one.
                if (auto* gpu = dynamic_cast<WindowGpuRenderer*>(&p->renderer()); gpu && w.gui && width && height)
                    gpu->target() = w.gui->create_movie_view(width, height);
            }
        }
        p->tick(std::max(0.0, dt));
        if (i == controller->main_tab() && (p->needs_render() || w.redraw_requested)) {
            p->render_at(0.0);
            drawn = true;
        }
        next = std::min(next, p->next_frame_delay());
    }
    if (drawn) present(w);
    w.next_wake = now + std::chrono::microseconds(int64_t(std::max(0.0, next) * 1000.0));
}

std::optional<PlayerEvent> player_event_of(const SDL_Event& event, double pixel_ratio) {
    switch (event.type) {
        case SDL_MOUSEMOTION:
            return PlayerEvent::mouse_move(event.motion.x * pixel_ratio, event.motion.y * pixel_ratio);
        case SDL_MOUSEBUTTONDOWN:
            // SDL counts clicks from 1; the player from 0 (the second of a double click is 1).
            return PlayerEvent::mouse_down(event.button.x * pixel_ratio, event.button.y * pixel_ratio,
                                           mouse_button_of(event.button.button),
                                           event.button.clicks > 0 ? uint32_t(event.button.clicks - 1) : 0u);
        case SDL_MOUSEBUTTONUP:
            return PlayerEvent::mouse_up(event.button.x * pixel_ratio, event.button.y * pixel_ratio,
                                         mouse_button_of(event.button.button));
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_LEAVE) return PlayerEvent::of(PlayerEvent::Kind::MouseLeave);
            return std::nullopt;
        default: return std::nullopt;
    }
}

std::shared_ptr<WindowPlayers> install_window_players(App& app) {
    auto players = std::make_shared<WindowPlayers>();
    auto fonts = std::make_shared<const FontDatabase>(app.font_database());
    AppHooks& hooks = app.hooks();
    hooks.create_movie = [players, fonts](App& app, MainWindow& w, const url::Url& movie) {
        App* a = &app;
        SDL_Window* window = w.window;
        MainWindow* main = &w;
        auto factory = [a, window, fonts, main](const LaunchOptions& options, const url::Url& url, MovieRole role) {
            ActivePlayerInputs in{.options = options,
                                  .event_loop = a->event_loop_proxy(),
                                  .movie_url = url,
                                  .window = window,
                                  .font_database = fonts,
                                  .preferences = a->preferences(),
                                  .role = role,
                                  .renderers = window_renderers(main),
                                  .audio_output = device_audio_output(),
                                  .runtime = a->runtime() ? &a->runtime()->io() : nullptr};
            std::tie(in.width, in.height) = pixel_size(window);
            return ActivePlayer(std::move(in));
        };
        auto delivery = [](Player& p, const PlayerEvent& e) { return p.handle_event(e); };
        players->controller = std::make_unique<PlayerController>(factory, delivery);
        players->controller->create(LaunchOptions::from(app.preferences()), movie);
    };
    auto previous_event = hooks.window_event;
    hooks.window_event = [players, previous_event](App& app, MainWindow& w, const SDL_Event& e) {
        if (previous_event) previous_event(app, w, e);
        if (!players->controller) return;
        const auto event = player_event_of(e, pixel_ratio(w.window));
        if (!event) return;
        // Pointer events of other windows (a companion's own) are not the main pane's.
        const uint32_t window_id = e.type == SDL_MOUSEMOTION ? e.motion.windowID
                                   : e.type == SDL_WINDOWEVENT ? e.window.windowID
                                                               : e.button.windowID;
        if (window_id != w.window_id) return;
        if (event->kind != PlayerEvent::Kind::MouseLeave) players->controller->set_pointer(Pane::Main);
        players->controller->handle_pane_event(Pane::Main, *event);
    };
    auto previous_wait = hooks.about_to_wait;
    hooks.about_to_wait = [players, previous_wait](App& app, MainWindow& w) {
        if (previous_wait) previous_wait(app, w);
        players->about_to_wait(app, w);
    };
    hooks.loop_exiting = [players](App&) {
        // Every player goes with the window, before the async runtime.
        players->controller.reset();
    };
    app.route(VindleEventKind::RunTask, [](App&, MainWindow&, VindleEvent& event) {
        if (event.task.run) {
            auto run = std::move(event.task.run);
            event.task = {};
            run();
        }
    });
    app.route(VindleEventKind::CloseMovie, [players](App&, MainWindow& w, VindleEvent&) {
        if (players->controller) players->controller->reset();
        w.main_view.reset();
        w.movie_key.reset();
        SDL_SetWindowTitle(w.window, "Kelmo Games Launcher \xC2\xB7 Vindle");
        w.request_redraw();
    });
    app.route(VindleEventKind::EnterFullscreen, [](App&, MainWindow& w, VindleEvent&) {
        SDL_SetWindowFullscreen(w.window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    });
    app.route(VindleEventKind::ExitFullscreen,
              [](App&, MainWindow& w, VindleEvent&) { SDL_SetWindowFullscreen(w.window, 0); });
    app.route(VindleEventKind::ImeChanged, [](App& app, MainWindow&, VindleEvent& event) {
        if (auto* n = std::any_cast<PlayerNotification>(&event.payload))
            apply_ime(*n, app.preferences().ime_enabled().value_or(true));
    });
    app.route(VindleEventKind::ShowDialog, [](App&, MainWindow&, VindleEvent& event) {
        // The window's dialogs come with its GUI; until then the request is
        // logged and answered "no".
        if (auto* r = std::any_cast<std::shared_ptr<DialogRequest>>(&event.payload)) {
            const DialogRequest& q = **r;
            log()->warn("Dialog not shown (this window has no dialogs yet): {} {}{}{}", q.title, q.text,
                        q.url ? q.url->as_str() : std::string(), q.path.string());
        }
        event.drop();
    });
    return players;
}

}  // namespace vindle::desktop
