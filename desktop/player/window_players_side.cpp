// The companion's placement (a page script of the movie moves it) and its own
// window: opened and closed with its place, its events, its pictures and their pace.
#include "desktop/player/window_players.hpp"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <mutex>

#include "base/fatal.hpp"
#include "desktop/gui/vindle_gui.hpp"
#include "desktop/player/renderer_choice.hpp"
#include "desktop/player/window_gui_players.hpp"
#include "desktop/player/window_players_parts.hpp"
#include "desktop/window/gui_controller.hpp"
#include "render/software/backend.hpp"

namespace vindle::desktop {
namespace {

using window_players_parts::Clock;
using window_players_parts::WindowGpuRenderer;

}  // namespace

bool WindowPlayers::run_page_script(App& app, MainWindow& w, std::string_view script) {
    if (input) input->send_mouse_move();
    if (!controller || !controller->side()) return false;
    const Placement old = controller->placement();
    if (!run_side_script(*controller->side(), script)) return false;
    controller->side_moved(old);
    side_moved(app, w);
    return true;
}

void WindowPlayers::side_moved(App& app, MainWindow& w) {
    const auto closes_menu_of_side = [this](InputSource source) {
        return input && input->menu && input->menu->pane == Pane::Side && input->menu->source == source;
    };
    // 1: the companion's own window goes when it is no longer its place.
    if (controller && controller->placement() != Placement::OwnWindow && side_window) {
        if (closes_menu_of_side(InputSource::SideWindow) || side_menu_with_gui) close_side_menu();
        // A hybrid renderer shows the companion in this window's views again, before its window goes.
        if (auto p = controller->pane(Pane::Side); p && w.gui) {
            GuiController* gui = w.gui.get();
            show_in((*p)->renderer(), [gui](uint32_t width, uint32_t height) {
                return gui->create_hybrid_movie_view(width, height);
            });
        }
        side_window.reset();
        side_window_view.reset();
    }
    // 2, 3: the room beside the main movie, and the window opened.
    if ((controller && keeps_side_room(controller->side())) != w.side_beside) refit_window(w);
    if (controller && controller->placement() == Placement::OwnWindow && !side_window) {
        open_side_window(app, w);
        if ((controller && keeps_side_room(controller->side())) != w.side_beside) refit_window(w);
    }
    // 4: a menu of the main window that belongs to the side pane loses its place.
    if (controller && controller->placement() != Placement::Beside &&
        closes_menu_of_side(InputSource::MainWindow)) {
        if (menu_with_gui && w.gui) {
            w.gui->vindle_gui().close_context_menu(gui_side.get());
            menu_with_gui = false;
            input->menu.reset();
        } else {
            input->close_context_menu();
        }
    }
    // 5
    const Size inner = inner_size(w.window);
    fit_viewports(w, inner.first, inner.second);
    check_redraw(w);
    w.request_redraw();
}

void WindowPlayers::open_side_window(App&, MainWindow& w) {
    auto fail = [&](const std::string& why) {
        vindle::logger("vindle_desktop::app")
            ->warn(
                "Couldn't open a window for the movie beside the main one, which is shown beside it instead: "
                "{}",
                why);
        if (controller && controller->side()) controller->side()->own_window_allowed = false;
        if (controller) controller->side_moved(Placement::OwnWindow);
    };
    auto player = controller ? controller->side_player() : std::nullopt;
    if (!player) return;
    if (!w.gui) {
        player.reset();
        return fail("the main window draws without the GPU");
    }
    auto made = SideWindow::open(w.window, *w.gui);
    if (!made) {
        player.reset();
        return fail(made.error());
    }
    side_window = std::move(*made);
    const Size size = side_window->size();
    (*player)->set_viewport_dimensions(std::max<uint32_t>(size.first, 1), std::max<uint32_t>(size.second, 1),
                                       side_window->scale_factor());
    target_side_window(**player);
    (*player)->set_needs_render();
}

void WindowPlayers::target_side_window(Player& player) {
    // A movie view keeps the size it was made at: the GPU renderer draws into
    // a new one of the window's size, made for the window's own renderer.
    if (side_window &&
        show_in(player.renderer(), [window = side_window.get()](uint32_t width, uint32_t height) {
            return window->create_movie_view(width, height);
        })) {
        side_window_view.reset();
        return;
    }
    auto* gpu = dynamic_cast<WindowGpuRenderer*>(&player.renderer());
    if (gpu == nullptr || !side_window || side_window->zero_size()) return;
    gpu->target() = side_window->create_movie_view(side_window->size().first, side_window->size().second);
    side_window_view.reset();
}

void WindowPlayers::side_window_event(App& app, MainWindow& w, const SDL_Event& e) {
    const auto start = Clock::now();
    const bool redraw = e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED;
    const bool motion = e.type == SDL_MOUSEMOTION;
    if (!redraw && !motion) {
        if (input) input->send_mouse_move();
        ++w.perf_log.turn_events;
    }
    // The window's GUI first: while it shows a menu, what it takes stays its own.
    const bool consumed = !redraw && side_window->gui_event(e);
    for (const WindowEvent& ev : consumed ? side_reader.flush() : side_reader.push(e)) {
        handle_side(app, w, ev);
        if (!side_window) break;  // closed by the user
    }
    // A right click the movie left to the host opens the menu in this window.
    sync_side_menu(w);
    if (!redraw) w.perf_log.add(perf_log::Work::Input, Clock::now() - start);
}

void WindowPlayers::sync_side_menu(MainWindow& w) {
    if (!input) return;
    const bool side_menu = input->menu && input->menu->source == InputSource::SideWindow;
    if (side_menu_with_gui && (!side_window || !side_window->context_menu_open())) {
        // The window's GUI closed the menu and handed the player its close event.
        side_menu_with_gui = false;
        if (side_menu) input->menu.reset();
        return;
    }
    if (!side_menu || side_menu_with_gui) return;
    if (!side_window || !controller || !w.gui || !w.gui->has_gui()) {
        input->close_context_menu();
        return;
    }
    if (!gui_side) gui_side = make_pane_gui_player(*controller, Pane::Side, w);
    std::vector<ContextMenuItem> items;
    if (auto p = controller->pane(input->menu->pane)) items = (*p)->prepare_context_menu().items;
    std::vector<PlayerEvent> close = to_player_events(input->menu->close_event, true);
    if (close.empty()) close.push_back(PlayerEvent::of(PlayerEvent::Kind::MouseLeave));
    side_window->open_context_menu(gui::ContextMenu(close.front(), std::move(items)));
    side_menu_with_gui = true;
}

void WindowPlayers::close_side_menu() {
    if (!input) return;
    if (side_menu_with_gui) {
        if (side_window) side_window->close_context_menu(gui_side.get());
        side_menu_with_gui = false;
        if (input->menu && input->menu->source == InputSource::SideWindow) input->menu.reset();
        return;
    }
    if (input->menu && input->menu->source == InputSource::SideWindow) input->close_context_menu();
}

void WindowPlayers::handle_side(App& app, MainWindow& w, const WindowEvent& e) {
    using K = WindowEvent::Kind;
    if (!side_window) return;
    switch (e.kind) {
        case K::RedrawRequested: side_redraw(w); return;
        case K::Resized:
        case K::ScaleFactorChanged: {
            Size size{e.width, e.height};
            if (e.kind == K::ScaleFactorChanged) size = inner_size(side_window->window());
            if (!side_window->resized(size)) return;
            if (auto p = controller ? controller->side_window_player() : std::nullopt) {
                (*p)->set_viewport_dimensions(std::max<uint32_t>(size.first, 1),
                                              std::max<uint32_t>(size.second, 1),
                                              side_window->scale_factor());
                target_side_window(**p);
            }
            side_redraw(w);
            return;
        }
        case K::CloseRequested:
            if (controller) controller->hide_side();
            side_moved(app, w);
            return;
        case K::Occluded:
            side_window->occluded = e.flag;
            if (!e.flag) side_redraw(w);
            return;
        case K::Focused:
            if (controller) controller->set_window_focus(e.flag);
            return;
        default: break;
    }
    if (!input) return;
    switch (e.kind) {
        case K::KeyboardInput: input->keyboard_input(InputSource::SideWindow, e); break;
        case K::ModifiersChanged: input->modifiers_changed(e.modifiers); break;
        case K::CursorMoved: input->cursor_moved(InputSource::SideWindow, e.x, e.y); break;
        case K::CursorEntered: input->cursor_entered(InputSource::SideWindow); break;
        case K::CursorLeft: input->cursor_left(InputSource::SideWindow); break;
        case K::MouseWheel:
            input->mouse_wheel(InputSource::SideWindow, e, side_window->scale_factor());
            break;
        case K::MouseInput:
            if (std::pair{e.x, e.y} != input->side_pointer_position) {
                input->cursor_moved(InputSource::SideWindow, e.x, e.y);
                input->send_mouse_move();
            }
            input->mouse_input(InputSource::SideWindow, e.button, e.flag);
            break;
        case K::Touch: input->touch(InputSource::SideWindow, e); break;
        default: break;
    }
}

void WindowPlayers::side_redraw(MainWindow& w) {
    if (!side_window || side_window->zero_size() || side_window->occluded || !controller) return;
    // A lost device is replaced first, with the main window's next picture.
    if (w.gui && w.gui->device_lost()) {
        w.request_redraw();
        return;
    }
    if (w.gui && side_window->descriptors() != w.gui->descriptors()) {
        // The device was replaced: the window's renderers follow it.
        side_window_view.reset();
        side_window->renew(*w.gui);
        if (auto p = controller->side_window_player()) {
            target_side_window(**p);
            (*p)->set_needs_render();
        }
    }
    sync_side_menu(w);
    const auto start = Clock::now();
    {
        auto p = controller->side_window_player();
        if (!p) return;
        if ((*p)->needs_render()) {
            const double since_tick = std::chrono::duration<double, std::milli>(start - w.last_tick).count();
            (*p)->render_at(std::max(0.0, since_tick));
        }
        if (auto* gpu = dynamic_cast<WindowGpuRenderer*>(&(*p)->renderer())) {
            // The GPU renderer drew into the window's movie view.
            if (!side_window_view || !side_window_view->same_as(gpu->target()))
                side_window_view = std::make_unique<MovieView>(gpu->target());
        } else if (auto shown = shown_view((*p)->renderer())) {
            // The hybrid renderer showed its frame in a view of this window.
            if (!side_window_view || !side_window_view->same_as(*shown))
                side_window_view = std::make_unique<MovieView>(*shown);
        } else {
            auto* software = dynamic_cast<render_software::SoftwareRenderBackend*>(&(*p)->renderer());
            if (software == nullptr) vindle::fatal("The movie draws into its view");
            software->wait();
            const auto& frame = software->frame();
            std::unique_lock lock(frame->lock);
            if (frame->width > 0 && frame->height > 0) {
                if (!side_window_view || side_window_view->size() != std::pair{frame->width, frame->height})
                    side_window_view = std::make_unique<MovieView>(
                        side_window->create_movie_view(frame->width, frame->height));
                side_window_view->show_pixels(side_window->descriptors()->queue, frame->width, frame->height,
                                              frame->pixels, frame->width * 4);
            }
        }
    }
    // The player's lock is let go before the GUI runs: its menu reaches the
    // player through the pane, which locks it for each call.
    if (!gui_side) gui_side = make_pane_gui_player(*controller, Pane::Side, w);
    SideWindow::Frame f;
    f.view = side_window_view.get();
    f.player = gui_side.get();
    const std::string language = w.preferences.language();
    f.language = language;
    if (w.gui) f.dark = w.gui->dark();
    f.auto_scale = w.preferences.auto_scale();
    f.proxy = &w.event_loop;
    const bool menu_before = side_window->context_menu_open();
    side_window->render(f);
    side_gui_frame_wanted = menu_before || side_window->context_menu_open();
    sync_side_menu(w);
    w.perf_log.add(perf_log::Work::Drawing, Clock::now() - start);
}

void WindowPlayers::schedule_side_redraw(MainWindow& w) {
    if (!side_window || !controller) return;
    bool needs = side_gui_frame_wanted;
    // A context menu the companion left to the host opens in that window's next frame.
    if (input && input->menu && input->menu->source == InputSource::SideWindow && !side_menu_with_gui)
        needs = true;
    if (!needs)
        if (auto p = controller->side_window_player()) needs = (*p)->needs_render();
    if (!needs || side_window->zero_size() || side_window->occluded) return;
    const auto due = side_window->last_present + w.frame_interval;
    if (due <= Clock::now()) {
        side_redraw(w);
        return;
    }
    // The loop sleeps no longer than that.
    if (!w.next_wake || due < *w.next_wake) w.next_wake = due;
}

}  // namespace vindle::desktop
