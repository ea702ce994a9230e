/*
 * Runs the players from the window's side: it routes SDL events, sizes the window and its panes,
 * advances the movies, times redraws and opens new movies. An event passes the GUI, then the
 * reader, then handle; about_to_wait flushes what is pending, ticks the players and leaves the
 * next wake time in MainWindow. The window's phase ties these together: players advance only in
 * Ready, and a resize event or a deadline ends Fitting. The steps share MainWindow and one
 * controller, and open_movie must replace whatever refers to the old controller along with it.
 */
#include "desktop/player/window_players.hpp"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "base/log.hpp"
#include "desktop/backends/ui.hpp"
#include "desktop/gui/dialogs/dialogs.hpp"
#include "desktop/gui/vindle_gui.hpp"
#include "desktop/player/renderer_choice.hpp"
#include "desktop/player/window_gui_players.hpp"
#include "desktop/player/window_players_parts.hpp"
#include "desktop/reports/desktop_reports.hpp"
#include "desktop/window/gui_controller.hpp"
#include "frontend-utils/backends/audio.hpp"
#include "render/gpu/backend/render_backend.hpp"
#include "render/gpu/device/descriptors.hpp"

namespace vindle::desktop {
namespace {

using std::chrono::nanoseconds;
using window_players_parts::Clock;
using window_players_parts::height_offset_of;
using window_players_parts::movie_url;
using window_players_parts::perf;
using window_players_parts::scale_of;
using window_players_parts::WindowGpuRenderer;

// Clamped to at least 1 by 1, so a player is never created with an empty viewport; inner_size
// keeps the zeros.
std::pair<uint32_t, uint32_t> pixel_size(SDL_Window* window) {
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(window, &w, &h);
    return {uint32_t(std::max(w, 1)), uint32_t(std::max(h, 1))};
}

// Shows the pointer the main movie asks for: arrow, hand, I-beam or grab, or none.
void apply_cursor(Player& player) {
    auto* ui = dynamic_cast<DesktopUiBackend*>(&player.ui());
    // A player with another kind of UI backend states no wish, so the pointer stays as it is.
    if (ui == nullptr) return;
    // Each system cursor is made once and kept, because this runs on every ticked turn and SDL
    // needs a cursor to stay alive while it is in use.
    static SDL_Cursor* cursors[4] = {};
    const auto kind = ui->cursor();
    const size_t index = static_cast<size_t>(kind);
    if (index < 4 && cursors[index] == nullptr) {
        // The entries follow the numbering of the UI's cursor kinds, from the arrow at 0 to the
        // grab at 3. A kind beyond these leaves the shape alone, and one whose cursor could not be
        // made is tried again on the next call.
        const SDL_SystemCursor system[4] = {SDL_SYSTEM_CURSOR_ARROW, SDL_SYSTEM_CURSOR_HAND,
                                            SDL_SYSTEM_CURSOR_IBEAM, SDL_SYSTEM_CURSOR_SIZEALL};
        cursors[index] = SDL_CreateSystemCursor(system[index]);
    }
    if (index < 4 && cursors[index] != nullptr && SDL_GetCursor() != cursors[index])
        SDL_SetCursor(cursors[index]);
    const int shown = ui->mouse_visible() ? SDL_ENABLE : SDL_DISABLE;
    // The state is queried first, so SDL is told only when the visibility really changes.
    if (SDL_ShowCursor(SDL_QUERY) != shown) SDL_ShowCursor(shown);
}

// Sound for the window's players: a stream on the output device the
// preferences name (or the default one), through SDL's audio.
AudioOutputFactory device_audio_output() {
    return [](const std::optional<std::string>& device)
               -> std::expected<std::unique_ptr<AudioBackend>, std::string> {
        auto made = frontend_utils::DeviceAudioBackend::create(device);
        // The backend's own error type is flattened to text here, since the factory's callers
        // expect a string.
        if (!made) return std::unexpected(made.error().to_string());
        return std::unique_ptr<AudioBackend>(std::move(*made));
    };
}

// The window's renderers: the software renderer's frames are uploaded into the
// main pane's movie view; the GPU renderer draws straight into a movie view of
// the window's device.
RendererFactory window_renderers(MainWindow* w) {
    // The software renderer is the base; the GPU and hybrid entries are added to it and need the
    // window's GUI. Without one the first returns an error and the second nothing. Both capture
    // the raw window pointer, so the window must outlive the factory and its copies.
    RendererFactory f = RendererFactory::software_only();
    f.gpu = [w](const RendererRequest& request)
        -> std::expected<std::unique_ptr<render::RenderBackend>, std::string> {
        if (!w->gui) return std::unexpected(std::string("this window has no GPU render target"));
        render::ViewportDimensions viewport = request.viewport;
        // A requested size of 0 by 0 becomes 1 by 1, so the movie view and the renderer's viewport
        // never get an empty side.
        viewport.width = std::max<uint32_t>(viewport.width, 1);
        viewport.height = std::max<uint32_t>(viewport.height, 1);
        MovieView view = w->gui->create_movie_view(viewport.width, viewport.height);
        auto renderer = std::make_unique<WindowGpuRenderer>(w->gui->descriptors(), std::move(view), viewport);
        // The temporary textures' share and the memory limit follow the machine's memory.
        if (const uint64_t memory = render::gpu::system_memory_bytes())
            renderer->core().set_system_memory(memory);
        return renderer;
    };
    // The hybrid renderer shows its frames in movie views of the window's device.
    f.hybrid_window = [w]() -> std::optional<HybridWindow> {
        if (!w->gui) return std::nullopt;
        // The inner function keeps this raw pointer, so a HybridWindow must not be used after the
        // window's GUI is gone.
        GuiController* gui = w->gui.get();
        return HybridWindow{gui->descriptors(), [gui](uint32_t width, uint32_t height) {
                                return gui->create_hybrid_movie_view(width, height);
                            }};
    };
    return f;
}

bool is_maximized(SDL_Window* window) { return (SDL_GetWindowFlags(window) & SDL_WINDOW_MAXIMIZED) != 0; }
// SDL's desktop full-screen flag contains the SDL_WINDOW_FULLSCREEN bit, so this holds for both
// kinds of full screen.
bool is_fullscreen(SDL_Window* window) { return (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0; }

}  // namespace

// The window's size in pixels, the unit fitted_size and the pane layout use. Unlike pixel_size it
// lets a zero through.
Size inner_size(SDL_Window* window) {
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(window, &w, &h);
    return {uint32_t(std::max(w, 0)), uint32_t(std::max(h, 0))};
}
void WindowPlayers::select_tab(MainWindow& w, size_t index) {
    if (!controller) return;
    // A move still waiting was meant for the tab being left, so it is sent before the switch.
    if (input) input->send_mouse_move();
    controller->select_tab(index);
    if (w.gui) w.gui->vindle_gui().current_tab = index;
    // The movie now shown draws its picture into the pane even when its frame
    // changed nothing since it was last drawn.
    if (const size_t tab = controller->main_tab(); tab < controller->players().size())
        controller->players()[tab].lock()->set_needs_render();
    w.request_redraw();
    // The movie now shown learns where the pointer is.
    if (input) {
        const auto at = input->cursor_position;
        // Queued, not sent: it goes out with the next input event or with the pointer flush in
        // about_to_wait.
        input->pending_mouse_move = {Pane::Main, w.gui ? w.gui->window_to_movie_position(0, at) : at};
    }
    check_redraw(w);
}

// Builds the input object on the current controller and ties it to this window. Its callbacks
// capture `this` and the window, and it works on the controller it was given, so it has to be made
// again whenever the controller is replaced.
void WindowPlayers::make_input(MainWindow& w) {
    // A sink_override takes the place of delivery to the players altogether.
    MovieInput::Sink sink = sink_override ? sink_override : player_sink(*controller);
    input = std::make_unique<MovieInput>(*controller, std::move(sink));
    MainWindow* main = &w;
    input->pane_at = [main](double x) {
        // The second viewport is set only while two movies share the window, and its left edge is
        // a fraction of the window's width. With a width of 1000 and left at 0.75, x = 750 falls
        // in the side pane and x = 749 in the main one.
        if (main->gui && main->gui->pane_viewports[1]) {
            const double width = double(main->gui->size().first);
            if (x >= width * main->gui->pane_viewports[1]->left) return Pane::Side;
        }
        return Pane::Main;
    };
    input->to_movie = [main](Pane pane, std::pair<double, double> at) {
        if (main->gui) return main->gui->window_to_movie_position(static_cast<size_t>(pane), at);
        return at;
    };
    input->check_redraw = [this, main] { check_redraw(*main); };
    input->on_menu_opening = [this, main] {
        // The menu shows the saved choices, which another process may have changed.
        auto [interpolation, auto_scale] = main->preferences.reload_saved_choice();
        // Compared first, so opening a menu logs and changes nothing when the saved value is the
        // one in use.
        if (auto_scale != main->auto_scale) {
            main->auto_scale = auto_scale;
            apply_auto_scale(auto_scale, "as saved");
        }
        // With no saved choice only the window's setting is cleared, and the players are left as
        // they run. A saved value that differs is also passed to every player.
        if (!interpolation) {
            main->frame_interpolation.reset();
        } else if (interpolation != main->frame_interpolation) {
            main->frame_interpolation = interpolation;
            window_players_parts::log()->info("Smooth Motion: {} as saved", *interpolation);
            for (auto& p : controller->players()) p.lock()->set_frame_interpolation(*interpolation);
        }
    };
}

// Logs the value and hands it to each player's renderer. It does not store it, so the caller sets
// w.auto_scale itself, as on_menu_opening does; with no controller only the log line results.
void WindowPlayers::apply_auto_scale(bool value, std::string_view reason) {
    vindle::logger("vindle_desktop::app")
        ->info("Lower resolution when slow is {} ({})", value ? "on" : "off", reason);
    if (!controller) return;
    for (auto& p : controller->players()) p.lock()->renderer().set_auto_scale(value);
}

void WindowPlayers::window_event(App& app, MainWindow& w, const SDL_Event& e) {
    uint32_t id = 0;
    switch (e.type) {
        case SDL_WINDOWEVENT: id = e.window.windowID; break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: id = e.key.windowID; break;
        case SDL_TEXTINPUT: id = e.text.windowID; break;
        case SDL_TEXTEDITING: id = e.edit.windowID; break;
        case SDL_MOUSEMOTION: id = e.motion.windowID; break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: id = e.button.windowID; break;
        case SDL_MOUSEWHEEL: id = e.wheel.windowID; break;
        case SDL_FINGERDOWN:
        case SDL_FINGERUP:
        case SDL_FINGERMOTION: id = e.tfinger.windowID; break;
        default: break;
    }
    // The companion's own window has its events handled apart.
    if (side_window && id != 0 && id == side_window->id()) {
        side_window_event(app, w, e);
        return;
    }
    // Id 0 passes as this window's own: event types not listed above keep it, and SDL gives it to
    // input that has no window in focus.
    if (id != 0 && id != w.window_id) return;
    const auto start = Clock::now();
    const bool redraw = e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED;
    const bool motion = e.type == SDL_MOUSEMOTION;
    // The pending pointer move goes out before any other event, so that a click or key reaches the
    // movie after the move that came before it. Motion does not force it out, which lets moves
    // gather until the next flush.
    if (!redraw && !motion) {
        if (input) input->send_mouse_move();
        ++w.perf_log.turn_events;
    }
    bool consumed = false;
    if (w.gui && !redraw) consumed = w.gui->handle_event(e);
    if (consumed && input && (e.type == SDL_FINGERMOTION || e.type == SDL_FINGERUP) &&
        input->touch_is_movies(static_cast<uint64_t>(e.tfinger.fingerId)))
        consumed = false;  // a touch that began on the movie stays the movie's
    // When the GUI has taken the event it is not pushed, yet the reader is still flushed, so a key
    // held back for its text comes out now and not behind later events.
    std::vector<WindowEvent> events = consumed ? reader.flush() : reader.push(e);
    for (const WindowEvent& ev : events) handle(app, w, ev);
    // The input's counter is zeroed as it is added to the turn's total, so each move is counted
    // once; about_to_wait does the same for its own flush.
    if (input)
        w.perf_log.turn_mouse_moves = std::exchange(input->mouse_moves, 0) + w.perf_log.turn_mouse_moves;
    if (!redraw) w.perf_log.add(perf_log::Work::Input, Clock::now() - start);
}

// Works in two halves. Window changes are dealt with in the first switch and return there, as they
// matter even before a movie is open; the kinds left over are input for the movie and need `input`
// to exist.
void WindowPlayers::handle(App& app, MainWindow& w, const WindowEvent& e) {
    using K = WindowEvent::Kind;
    const auto now = Clock::now();
    switch (e.kind) {
        case K::RedrawRequested: w.request_redraw(); return;
        case K::Resized: {
            // Both sides must be zero to count as minimized. While the flag is set check_redraw
            // and schedule_present do nothing, until a later size event clears it.
            w.minimized = e.width == 0 && e.height == 0;
            if (!w.minimized) w.surface_note_deadline = now + std::chrono::milliseconds(150);
            // This is the event fit_window was waiting for. The movie starts at the size that
            // came, whether or not it is the size asked for, and no settling period begins.
            if (w.phase == WindowPhase::Fitting) {
                resize_movie(w);
                w.phase = WindowPhase::Ready;
                w.fitting_until.reset();
                w.request_redraw();
                return;
            }
            // There is no area to lay out, so the players keep their last viewports.
            if (w.minimized) {
                w.request_redraw();
                return;
            }
            // An armed deadline means a change is already under way, so begin_resize is sent only
            // at the first size of a drag. Every further size moves the deadline: with sizes at 0,
            // 100 and 200 ms, about_to_wait sends end_resize no earlier than 350 ms.
            if (!w.settle_deadline && controller)
                for (auto& p : controller->players()) p.lock()->begin_resize();
            w.settle_deadline = now + std::chrono::milliseconds(150);
            resize_movie(w);
            w.request_redraw();
            return;
        }
        case K::ScaleFactorChanged: {
            if (w.gui) w.gui->update_movie_view_resolution();
            const Size inner = inner_size(w.window);
            fit_viewports(w, inner.first, inner.second);
            update_screen_size(w);
            w.settle_deadline = now + std::chrono::milliseconds(150);
            w.request_redraw();
            // A new scale can mean another display, so the refresh interval is checked just as
            // after a move.
            [[fallthrough]];
        }
        case K::Moved: {
            const auto interval = frame_interval(w.window);
            // Moving about on one display leaves the interval equal and logs nothing. An interval
            // of 16.67 ms is reported as 60 times a second.
            if (interval != w.frame_interval) {
                w.frame_interval = interval;
                vindle::logger("vindle_desktop::app")
                    ->info("The display refreshes {:.0f} times a second",
                           1.0 / std::chrono::duration<double>(interval).count());
            }
            update_screen_size(w);
            return;
        }
        case K::CloseRequested:
            // Done before the exit is requested, because it reads the live window's size and
            // state.
            remember_window_size(w);
            app.exit();
            return;
        case K::Occluded:
            vindle::logger("vindle_desktop::app")->debug("The window is {}", e.flag ? "hidden" : "shown");
            w.occluded = e.flag;
            // Redraws are held back while the window is hidden, so it asks for one itself on being
            // shown.
            if (!e.flag) w.request_redraw();
            return;
        default: break;
    }
    if (!input) return;
    switch (e.kind) {
        case K::Focused: input->focused(e.flag); break;
        case K::KeyboardInput: input->keyboard_input(InputSource::MainWindow, e); break;
        case K::ModifiersChanged: input->modifiers_changed(e.modifiers); break;
        case K::ImePreedit:
        case K::ImeCommit: input->ime(e); break;
        case K::CursorMoved: input->cursor_moved(InputSource::MainWindow, e.x, e.y); break;
        case K::CursorEntered: input->cursor_entered(InputSource::MainWindow); break;
        case K::CursorLeft: input->cursor_left(InputSource::MainWindow); break;
        case K::MouseWheel: input->mouse_wheel(InputSource::MainWindow, e, scale_of(w)); break;
        case K::MouseInput:
            // A press where no move was seen first moves the pointer there.
            if (std::pair{e.x, e.y} != input->cursor_position) {
                input->cursor_moved(InputSource::MainWindow, e.x, e.y);
                // Sent at once and not left pending, so that the press acts on what lies under the
                // new position.
                input->send_mouse_move();
            }
            input->mouse_input(InputSource::MainWindow, e.button, e.flag);
            break;
        case K::Touch: input->touch(InputSource::MainWindow, e); break;
        default: break;
    }
}

// ---- fitting

std::pair<Size, WindowPhase> WindowPlayers::fit_window(MainWindow& w) {
    // Gathers what fit_window_size weighs, then asks SDL for the result. The phase is returned and
    // not stored: Ready if the window has the size on return, Fitting if the size may still arrive
    // with a resize event.
    FitInputs in;
    in.movie_size = w.movie_size;
    in.side_movie_size = w.side_movie_size;
    w.side_beside = false;
    if (controller && controller->side()) {
        const SidePane& side = *controller->side();
        // The companion goes beside the main movie unless it may have its own window and was last
        // shown in one.
        w.side_beside = !side.own_window_allowed || side.last_shown != SideMode::Window;
    }
    in.side_beside = w.side_beside;
    in.width_override = w.width_override;
    in.height_override = w.height_override;
    in.scale = scale_of(w);
    in.height_offset = height_offset_of(w);
    if (auto area = work_area(w.window)) in.work_area = Size{area->width, area->height};
    int top = 0, left = 0, bottom = 0, right = 0;
    // SDL can fail here where the window system reports no borders; the frame then keeps its
    // default value.
    if (SDL_GetWindowBordersSize(w.window, &top, &left, &bottom, &right) == 0)
        in.frame = {uint32_t(std::max(left + right, 0)), uint32_t(std::max(top + bottom, 0))};
    in.min_size = w.min_size;
    in.max_size = w.max_size;
    // Taken out as it is read, so the size to restore serves one fit and later fits go by the
    // movie.
    in.restore = std::exchange(w.restore_size, std::nullopt);
    const Size asked = fit_window_size(in);
    const Size before = inner_size(w.window);
    if (asked != before) {
        // SDL takes window points; the asked size is in pixels.
        int pw = 0, ww = 0, ph = 0, wh = 0;
        SDL_GetWindowSizeInPixels(w.window, &pw, &ph);
        SDL_GetWindowSize(w.window, &ww, &wh);
        // With 1600 pixels across 800 points the ratio is 2, so an asked width of 1200 pixels is
        // set as 600 points. A zero size on either side falls back to 1 and avoids a division by
        // zero.
        const double ratio = ww > 0 && pw > 0 ? double(pw) / double(ww) : 1.0;
        // The cap keeps the value within int, since converting a larger double would be undefined.
        SDL_SetWindowSize(w.window, int(std::min<double>(std::round(asked.first / ratio), INT32_MAX)),
                          int(std::min<double>(std::round(asked.second / ratio), INT32_MAX)));
        keep_on_screen(w.window);
    }
    // This records the size asked for, even if the window has not got it yet. refit_window and
    // remember_window_size compare the real size with it to tell whether the window has been
    // resized since.
    w.fitted_size = asked;
    // Read again because a size request may take effect at once or only later, depending on the
    // window system.
    const Size now_size = inner_size(w.window);
    if (now_size == asked) return {now_size, WindowPhase::Ready};
    // Bounds the wait: if no resize event comes within 500 ms, about_to_wait starts the movie at
    // the size the window has.
    w.fitting_until = Clock::now() + std::chrono::milliseconds(500);
    return {now_size, WindowPhase::Fitting};
}

// Fits again only while the window still has exactly the size of the last fit. One fitted at 800
// by 600 and then dragged to 900 by 600 is left alone, as is a maximized or full-screen one.
void WindowPlayers::refit_window(MainWindow& w) {
    if (!w.movie_size || !w.fitted_size || inner_size(w.window) != *w.fitted_size || is_maximized(w.window) ||
        is_fullscreen(w.window))
        return;
    fit_window(w);
}

void WindowPlayers::fit_viewports(MainWindow& w, uint32_t width, uint32_t height) {
    // The placement alone is not enough: until the companion's size is known, the layout is asked
    // for without a pane beside.
    const bool beside = controller && controller->placement() == Placement::Beside && w.side_movie_size;
    const PaneLayout layout =
        desktop::fit_viewports(width, height, height_offset_of(w), w.movie_size, w.side_movie_size, beside);
    if (w.gui) {
        w.gui->pane_viewports[0] = PaneViewport{layout.main_span.first, layout.main_span.second,
                                                layout.main_size.first, layout.main_size.second};
        // Cleared first, because the presence of this viewport is what tells pane_at that there is
        // a side pane.
        w.gui->pane_viewports[1].reset();
        if (layout.side_span)
            w.gui->pane_viewports[1] = PaneViewport{layout.side_span->first, layout.side_span->second,
                                                    layout.side_size->first, layout.side_size->second};
    }
    if (!controller) return;
    const double scale = scale_of(w);
    auto& players = controller->players();
    for (size_t i = 0; i < players.size(); ++i) {
        // Every player gets the main pane's size, hidden tabs included, so a tab is already laid
        // out when it is selected. The exception is index 1 while the controller has a side pane.
        Size size = layout.main_size;
        if (i == 1 && controller->side()) {
            if (!layout.side_size) continue;  // its own window sets it
            size = *layout.side_size;
        }
        auto p = players[i].lock();
        p->set_viewport_dimensions(size.first, size.second, scale);
        // A movie view keeps the size it was made at: the GPU renderer gets a new one.
        if (auto* gpu = dynamic_cast<WindowGpuRenderer*>(&p->renderer());
            gpu && w.gui && size.first && size.second)
            gpu->target() = w.gui->create_movie_view(size.first, size.second);
    }
}

void WindowPlayers::resize_movie(MainWindow& w) {
    const Size inner = inner_size(w.window);
    fit_viewports(w, inner.first, inner.second);
    update_screen_size(w);
}

void WindowPlayers::update_screen_size(MainWindow& w) {
    const ScreenSizes sizes = ScreenSizes::of(w.window);
    // This runs on every move of the window, so an unchanged result returns before any player is
    // locked.
    if (sizes == w.screen_sizes) return;
    w.screen_sizes = sizes;
    if (!controller) return;
    for (auto& p : controller->players()) {
        auto g = p.lock();
        // If the current display's size is unknown, the players keep the one they were last given.
        if (sizes.current) g->screen_size = std::pair{sizes.current->first, sizes.current->second};
    }
}

bool WindowPlayers::player_needs_render(MainWindow& w) {
    // In any other phase, AwaitingMovie among them, a player's wish to render does not count.
    if (w.phase != WindowPhase::Fitting && w.phase != WindowPhase::Ready) return false;
    if (!controller) return false;
    if (auto p = controller->pane(Pane::Main); p && (*p)->needs_render()) return true;
    // Only a companion shown beside the main movie matters here; one in its own window does not
    // make this window redraw.
    if (auto b = controller->beside_player()) return (*b)->needs_render();
    return false;
}

// True while the context menu, one of the dialogs or small windows, or a request queued for one is
// present. The list is written out by hand, so a dialog added to gui::Dialogs has to be added here
// too.
bool WindowPlayers::gui_shows_more(MainWindow& w) {
    if (!w.gui || !w.gui->has_gui()) return false;
    gui::VindleGui& g = w.gui->vindle_gui();
    if (g.context_menu_open()) return true;
    const gui::Dialogs& d = g.dialogs();
    // The Open dialog can exist while hidden, so its visible flag is tested as well.
    return (d.open && d.open_visible) || d.preferences_dialog || d.bookmarks || d.bookmark_add ||
           d.volume_visible || d.about_visible || d.open_url || d.message || !d.network_queue.empty() ||
           d.filesystem || !d.filesystem_queue.empty() || d.export_bundle || d.select_path;
}

bool WindowPlayers::redraw_wanted(MainWindow& w) {
    // The players are asked first, since their frames count with or without a GUI; the checks that
    // follow concern frames of the GUI itself.
    if (player_needs_render(w)) return true;
    if (!w.gui) return false;
    // A context menu the movie left to the host opens in the next GUI frame.
    if (input && input->menu && !menu_with_gui && input->menu->source != InputSource::SideWindow) return true;
    return gui_frame_wanted;
}

// Asks for a redraw at once if one is wanted and the present interval has passed; otherwise it
// does nothing. With an interval of 16 ms and the last redraw 10 ms ago the call has no effect,
// and schedule_present sets the wake for the remaining 6.
void WindowPlayers::check_redraw(MainWindow& w) {
    if (w.minimized || w.occluded) return;
    if (!redraw_wanted(w)) return;
    const auto interval = present_interval(w.frame_interval, w.preferences.max_render_rate(),
                                           w.phase == WindowPhase::AwaitingMovie);
    if (Clock::now() >= w.last_redraw + interval) w.request_redraw();
}

// Makes the same test as check_redraw, but turns a frame that is not yet due into a wake time. The
// idle step calls it last on its way out, so a wanted frame is not slept through.
void WindowPlayers::schedule_present(MainWindow& w) {
    if (w.minimized || w.occluded) return;
    if (!redraw_wanted(w)) return;
    const auto due = w.last_redraw + present_interval(w.frame_interval, w.preferences.max_render_rate(),
                                                      w.phase == WindowPhase::AwaitingMovie);
    if (Clock::now() >= due) {
        w.request_redraw();
        return;
    }
    // The wake is only ever moved earlier: a player's timer due in 5 ms stays when the frame is
    // due in 12.
    if (!w.next_wake || due < *w.next_wake) w.next_wake = due;
}

// ---- remembered sizes

void WindowPlayers::remember_movie_sizes(MainWindow& w) {
    auto url = movie_url(w);
    if (!url || !w.movie_size) return;
    std::optional<std::pair<double, double>> side;
    // The side size is saved only while the controller has a side pane, so one left over in the
    // window is not kept with this movie.
    if (w.side_movie_size && controller && controller->side()) side = w.side_movie_size;
    const MovieSizes sizes{w.movie_size->first, w.movie_size->second, side};
    // Sizes that match the saved ones cause no write.
    if (w.preferences.movie_sizes(*url) == sizes) return;
    const std::string key = movie_key(*url);
    auto r = w.preferences.write_preferences([&](PreferencesWriter& p) { p.set_movie_sizes(key, sizes); });
    // A failed write is only logged; the movie plays on and its size is just not remembered.
    if (!r) vindle::logger("vindle_desktop::app")->warn("Couldn't save the movie's size: {}", r.error());
}

void WindowPlayers::remember_window_size(MainWindow& w) {
    auto url = movie_url(w);
    // Minimized and full-screen sizes say nothing about the size wanted for the movie, and before
    // the first fit there is no size to compare with.
    if (!url || !w.fitted_size || w.minimized || is_fullscreen(w.window)) return;
    const auto saved = w.preferences.window_size(*url);
    const WindowSizeDecision d =
        decide_window_size(saved, is_maximized(w.window), inner_size(w.window), w.fitted_size, scale_of(w));
    if (d.kind == WindowSizeDecision::Kind::Nothing) return;
    const std::string key = movie_key(*url);
    auto r = w.preferences.write_preferences([&](PreferencesWriter& p) {
        // Forget removes the saved entry instead of storing a value. Nothing has returned above,
        // so the other branch has a value to save.
        if (d.kind == WindowSizeDecision::Kind::Forget)
            p.forget_window_size(key);
        else
            p.set_window_size(key, d.value);
    });
    if (!r) vindle::logger("vindle_desktop::app")->warn("Couldn't save the window's size: {}", r.error());
}

// ---- idle step

void WindowPlayers::about_to_wait(App& app, MainWindow& w) {
    // The peak memory that problem reports carry is sampled at every idle step.
    if (auto footprint = process_footprint()) reports::raise_peak_memory(*footprint / 1048576u);
    // A key still waiting for its text has none.
    for (const WindowEvent& ev : reader.flush()) handle(app, w, ev);
    auto now = Clock::now();
    // Pointer flush: at most once per refresh, and always before a due frame.
    if (input && input->pending_mouse_move &&
        (now >= input->last_mouse_move + w.frame_interval || (w.next_wake && now >= *w.next_wake))) {
        input->send_mouse_move();
        w.perf_log.turn_mouse_moves += std::exchange(input->mouse_moves, 0);
        w.perf_log.add(perf_log::Work::Input, Clock::now() - now);
    }
    // The size asked for the movie never came.
    if (w.phase == WindowPhase::Fitting && w.fitting_until && now >= *w.fitting_until) {
        const Size inner = inner_size(w.window);
        const Size fitted = w.fitted_size.value_or(Size{0, 0});
        vindle::logger("vindle_desktop::app")
            ->warn(
                "The window didn't get the size asked for the movie ({}x{}, it has {}x{}); the movie starts "
                "at the "
                "window's size",
                fitted.first, fitted.second, inner.first, inner.second);
        // From here the steps are those of the resize event in handle, so the movie can start
        // without it.
        fit_viewports(w, inner.first, inner.second);
        update_screen_size(w);
        w.phase = WindowPhase::Ready;
        w.fitting_until.reset();
        w.request_redraw();
    }
    // The resize settled.
    if (w.settle_deadline && now >= *w.settle_deadline) {
        // Disarmed first, so that the next size event sends begin_resize again.
        w.settle_deadline.reset();
        if (controller)
            for (auto& p : controller->players()) p.lock()->end_resize();
        // Saved once the size has come to rest and not at each size event, so a drag writes the
        // preferences at most once.
        remember_window_size(w);
        w.request_redraw();
    }
    if (w.surface_note_deadline && now >= *w.surface_note_deadline) w.surface_note_deadline.reset();
    // Gamepads: buttons to the main movie, game input to every movie.
    if (GamepadManager* pads = app.gamepads(); pads && pads->events) {
        const bool has_players = controller && !controller->players().empty();
        auto deliver = [this](bool to_all, const GamepadOutput& o) {
            // The sink sees every output, before the controller and even when there is no
            // controller.
            if (gamepad_sink) gamepad_sink(to_all, o);
            // Buttons go to the main movie (which maps them to keys); game input
            // devices have no player event yet.
            const bool down = o.kind == GamepadOutput::Kind::ButtonDown;
            if (!to_all && controller && (down || o.kind == GamepadOutput::Kind::ButtonUp))
                controller->handle_pane_event(Pane::Main, PlayerEvent::gamepad(o.button, down));
        };
        if (gamepads.drain(
                *pads->events, has_players, [&](const GamepadOutput& o) { deliver(false, o); },
                [&](const GamepadOutput& o) { deliver(true, o); }))
            check_redraw(w);
    }

    // There is nothing to advance yet. Any wake left from an earlier turn is dropped, and
    // schedule_present sets a new one only if a frame is wanted.
    if (!controller || controller->players().empty() || w.phase != WindowPhase::Ready) {
        w.next_wake.reset();
        schedule_present(w);
        return;
    }
    // No player advances while the visible window still shows an older frame.
    if (!w.minimized && !w.occluded) {
        if (auto p = controller->pane(Pane::Main); p && !(*p)->last_frame_rendered()) {
            // The player found here is let go first, because schedule_present looks it up again
            // through player_needs_render.
            p.reset();
            w.next_wake.reset();
            schedule_present(w);
            return;
        }
    }
    // At most two presented frames in flight; a GPU that does not finish one in
    // 2 s counts as lost, and the device is replaced before the next picture.
    if (w.gui) {
        const auto wait_start = Clock::now();
        auto& device = w.gui->descriptors()->device;
        if (!wait_for_gpu_backlog(w.gui->submitted_frames, w.gui->frames_submitted, *w.gui->frames_finished,
                                  [&device] { device.poll(false); })) {
            vindle::logger("vindle_desktop::app")
                ->warn("The GPU didn't finish a frame in 2 s; its device is replaced");
            render::gpu::on_device_lost(*w.gui->descriptors()->shared, vgpu::DeviceLostReason::Unknown,
                                        "The GPU stopped finishing frames");
            // The lost device will not finish these frames; left in the list, they would hold up
            // the next wait as well.
            w.gui->submitted_frames.clear();
            w.request_redraw();
        }
        w.perf_log.add(perf_log::Work::WaitingForGpu, Clock::now() - wait_start);
    }
    const auto tick_start = Clock::now();
    // Measured from one tick's start to the next, so time spent drawing or waiting for the GPU in
    // between is included and the movie keeps pace with the clock. The first operand guards
    // against a last_tick that lies ahead.
    const double dt = tick_start > w.last_tick
                          ? std::chrono::duration<double, std::milli>(tick_start - w.last_tick).count()
                          : 0.0;
    // The clock has not moved on. last_tick is left alone, so the next turn measures the whole
    // span and no time is lost.
    if (dt <= 0) {
        schedule_present(w);
        return;
    }
    w.last_tick = tick_start;
    const bool relief = w.memory_relief.check(tick_start);
    // Memory is released inside the player loop but timed apart: a turn of 12 ms with 4 ms of
    // releasing is logged as 8 ms of running the game and 4 ms of freeing memory.
    nanoseconds released{0};
    std::optional<Instant> earliest;
    const double interval_ms = std::chrono::duration<double, std::milli>(w.frame_interval).count();
    auto& players = controller->players();
    for (size_t i = 0; i < players.size(); ++i) {
        auto p = players[i].lock();
        // Only the main tab's movie decides the pointer; otherwise the last player in the loop
        // would win.
        if (i == controller->main_tab()) apply_cursor(*p);
        p->set_display_interval(interval_ms > 0 ? std::optional<double>(interval_ms) : std::nullopt);
        p->tick(dt);
        if (relief) {
            const auto release_start = Clock::now();
            p->release_memory();
            released += Clock::now() - release_start;
        }
        // The audio device is released after a quiet spell, even while the loop sleeps.
        if (auto* device = dynamic_cast<frontend_utils::DeviceAudioBackend*>(&p->audio()))
            if (auto at = device->release_when_quiet(tick_start); at && (!earliest || *at < *earliest))
                earliest = at;
        // A frame already overdue gives a negative delay, which counts as 0, so the loop wakes
        // straight away.
        const double delay = std::max(0.0, p->next_frame_delay());
        // Idle frames and no timer: this player needs no wake of its own.
        if (!std::isfinite(delay)) continue;
        // Counted from the tick's start, so the work done since shortens the wait: a delay of 10
        // ms after 4 ms of ticking leaves 6.
        const Instant at = tick_start + std::chrono::duration_cast<nanoseconds>(
                                            std::chrono::duration<double, std::milli>(delay));
        if (!earliest || at < *earliest) earliest = at;
    }
    w.perf_log.add(perf_log::Work::RunningTheGame, Clock::now() - tick_start - released);
    if (relief) w.perf_log.add(perf_log::Work::FreeingMemory, released);
    w.perf_log.count_ticked_turn();
    // This is the earliest wish among the players and their audio devices, or empty if none has
    // one. It replaces the old wake before schedule_present, which may bring it forward for a
    // frame.
    w.next_wake = earliest;
    check_redraw(w);
    schedule_present(w);
}

// Keeps the menu requested by the movie in step with the one the GUI shows. menu_with_gui records
// that the GUI has been given the request, so it is opened once; when the GUI's menu is then found
// closed, the request is dropped.
void WindowPlayers::sync_context_menu(MainWindow& w) {
    if (!input) return;
    // A menu of the companion's own window is that window's.
    const bool side_menu = input->menu && input->menu->source == InputSource::SideWindow;
    // The second condition holds after the request itself is gone, so the side window's menu still
    // gets its closing handled.
    if (side_menu || side_menu_with_gui) sync_side_menu(w);
    if (!w.gui || !controller) {
        menu_with_gui = false;
        // With no GUI to show it, the request is closed instead of being left waiting.
        if (input->menu && !side_menu) input->close_context_menu();
        return;
    }
    // Made on first need and kept until open_movie drops them together with the controller they
    // refer to.
    if (!gui_main) gui_main = make_pane_gui_player(*controller, Pane::Main, w);
    if (!gui_side) gui_side = make_pane_gui_player(*controller, Pane::Side, w);
    // The GUI gets bare pointers while gui_main and gui_side own the objects, so these pointers
    // must be cleared before the owners let go. The side pointer is null while that pane has no
    // player.
    w.gui->gui_main_player = gui_main.get();
    w.gui->gui_side_player = controller->pane(Pane::Side) ? gui_side.get() : nullptr;
    gui::VindleGui& g = w.gui->vindle_gui();
    if (menu_with_gui && !g.context_menu_open()) {
        // The GUI closed the menu and handed the player its close event.
        menu_with_gui = false;
        // Reset rather than closed through the input, which would end a menu whose close event has
        // already been delivered.
        input->menu.reset();
    }
    if (!input->menu || menu_with_gui || input->menu->source == InputSource::SideWindow) return;
    std::vector<ContextMenuItem> items;
    // If the pane's player is gone, the menu opens with an empty item list.
    if (auto p = controller->pane(input->menu->pane)) items = (*p)->prepare_context_menu().items;
    std::vector<PlayerEvent> close = to_player_events(input->menu->close_event, true);
    // The menu has to carry one close event. When the input's event translates to none, MouseLeave
    // takes its place, and when it translates to several, the first is used.
    if (close.empty()) close.push_back(PlayerEvent::of(PlayerEvent::Kind::MouseLeave));
    g.open_context_menu(gui::ContextMenu(close.front(), std::move(items)), input->menu->pane == Pane::Side);
    menu_with_gui = true;
}

void WindowPlayers::open_movie(App& app, MainWindow& w, const LaunchOptions& options,
                               const frontend_utils::ContentDescriptor& content) {
    App* a = &app;
    SDL_Window* window = w.window;
    MainWindow* main = &w;
    // The factory stays with the controller after this call returns, so it captures pointers and
    // its own copy of the fonts, never the reference parameters. The app and the window must
    // therefore outlive the controller.
    auto factory = [a, window, fonts = fonts, main](const LaunchOptions& options, const url::Url& url,
                                                    MovieRole role, const std::shared_ptr<BusState>& bus) {
        ActivePlayerInputs in{.options = options,
                              .event_loop = a->event_loop_proxy(),
                              .movie_url = url,
                              .window = window,
                              .font_database = fonts,
                              .preferences = a->preferences(),
                              .role = role,
                              .companion_bus = bus,
                              .renderers = window_renderers(main),
                              .audio_output = device_audio_output(),
                              .runtime = a->runtime() ? &a->runtime()->io() : nullptr};
        std::tie(in.width, in.height) = pixel_size(window);
        // Without a GUI the picker keeps its default value.
        if (main->gui) in.file_picker = main->gui->vindle_gui().file_picker();
        return ActivePlayer(std::move(in));
    };
    // The movie playing goes first, with the prompts it left and its picture.
    if (side_menu_with_gui) close_side_menu();
    // The view is released before the window it belongs to.
    side_window_view.reset();
    side_window.reset();
    if (controller) {
        // An open menu is closed while its player still exists; after the reset there would be no
        // player to receive the closing.
        if (input && input->menu) input->close_context_menu();
        menu_with_gui = false;
        controller->reset();
    }
    if (w.gui) w.gui->vindle_gui().on_player_destroyed();
    w.main_view.reset();
    w.side_view.reset();
    auto delivery = [](Player& p, const PlayerEvent& e) { return p.handle_event(e); };
    controller = std::make_unique<PlayerController>(factory, delivery);
    w.replace_lost_device = [this, main] { return replace_lost_device(*main); };
    // The old input object was built on the controller just replaced, so a new one must be in
    // place before another event is handled.
    make_input(w);
    gamepads.reset();
    // The GUI's views of the panes belonged to the old controller.
    if (w.gui) w.gui->gui_main_player = w.gui->gui_side_player = nullptr;
    gui_main.reset();
    gui_side.reset();
    // Until the header says otherwise, the movie has the size kept for it.
    w.movie_size.reset();
    w.side_movie_size.reset();
    // Sizes saved by remember_movie_sizes are found again by the movie's address; with none saved,
    // both sizes stay unset.
    if (auto sizes = app.preferences().movie_sizes(content.url)) {
        w.movie_size = LogicalSize{sizes->width, sizes->height};
        if (sizes->side) w.side_movie_size = sizes->side;
    }
    if (w.gui) {
        // The GUI controller opens it: the companions with their own options
        // on one bus, the tabs or the colour around the movies beside, what the
        // menu bar and the Open dialog remember, the volume window's value.
        w.gui->create_movie(*make_controller_gui_players(*controller), options, content);
    } else {
        controller->create(options, content.url);
    }
    w.request_redraw();
}

// Writes the statistics line and the summary line when each is due, and sends the summary's
// figures on to the report session. It tolerates a window with no controller or no main player,
// leaving the figures that depend on them unset.
void log_turn_lines(MainWindow& w, WindowPlayers& players) {
    const auto now = Clock::now();
    std::optional<render::PerfReport> report;
    if (w.perf_log.stats && players.controller)
        if (auto p = players.controller->pane(Pane::Main)) report = (*p)->renderer().take_perf_report();
    if (auto line = w.perf_log.stats_line(now, report)) vindle::logger("vindle_perf")->info("{}", *line);
    // Asked before any summary figure is gathered, so other turns skip the work and leave the
    // renderer's redraw statistics untaken.
    if (!w.perf_log.summary_due(now)) return;
    SummaryFacts facts;
    if (players.controller) {
        if (auto p = players.controller->pane(Pane::Main)) {
            facts.drawn = (*p)->rendered_frames();
            facts.redraw = (*p)->renderer().take_redraw_stats();
        }
        if (!players.controller->players().empty()) facts.gpu_memory = 0;
    }
    facts.footprint = process_footprint();
    double fps = 0, p50 = 0, p95 = 0;
    // The call also fills in the three numbers, so the report below carries the same figures as
    // the logged line.
    const std::string line = w.perf_log.summary_line(now, facts, &fps, &p50, &p95);
    perf()->info("{}", line);
    // The run's facts go into this process's report session, off the main thread.
    if (facts.footprint) reports::raise_peak_memory(*facts.footprint / 1048576u);
    reports::RunFacts run;
    run.game_fps = fps;
    run.frame_ms_median = p50;
    run.frame_ms_p95 = p95;
    if (players.controller)
        if (auto p = players.controller->pane(Pane::Main)) {
            const render::StageQuality quality = (*p)->quality();
            run.quality = std::string(render::to_string(quality));
            // The facts show which parts the current renderer has; the report's GPU and router
            // figures stay unset for those it lacks.
            const RendererFacts drawn = renderer_facts((*p)->renderer(), quality);
            if (drawn.gpu)
                run.gpu = reports::RunFacts::GpuFacts{drawn.gpu->msaa, drawn.gpu->memory_budget_mb};
            if (drawn.router)
                run.router = reports::RunFacts::RouterFacts{
                    drawn.router->cpu_frames, drawn.router->gpu_frames, drawn.router->drawing_scale};
        }
    reports::performance(std::move(run));
}
}  // namespace vindle::desktop
