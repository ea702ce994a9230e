// The window's players plugged into the app: its hooks (a movie opened, the
// window's events, the idle step, pictures, the turn's log lines) and the
// routes of the events the GUI and the players send (tasks, headers loaded,
// movies opened and closed, menus, full screen, dialogs, reports).
#include "desktop/player/window_players.hpp"

#include <SDL.h>

#include <algorithm>
#include <any>
#include <chrono>
#include <cstdlib>

#include "base/log.hpp"
#include "core/notification.hpp"
#include "desktop/backends/dialogs.hpp"
#include "desktop/backends/ui.hpp"
#include "desktop/gui/dialogs/dialogs.hpp"
#include "desktop/gui/vindle_gui.hpp"
#include "desktop/player/window_gui_players.hpp"
#include "desktop/player/window_players_parts.hpp"
#include "desktop/reports/desktop_reports.hpp"
#include "desktop/window/gui_controller.hpp"

namespace vindle::desktop {
namespace {

using window_players_parts::Clock;
using window_players_parts::movie_url;
using window_players_parts::perf;

// What the event reader needs of a window.
WindowFacts sdl_window_facts(uint32_t id) {
    // Handed to both event readers as their source of window sizes; an id SDL no longer knows
    // yields the default facts, not an error.
    WindowFacts f;
    SDL_Window* window = SDL_GetWindowFromID(id);
    if (!window) return f;
    int pw = 0, ph = 0, w = 0, h = 0;
    SDL_GetWindowSizeInPixels(window, &pw, &ph);
    SDL_GetWindowSize(window, &w, &h);
    // SDL reports signed sizes; a negative one cast straight to uint32_t would wrap to a huge
    // width, so it is raised to 0 first.
    f.pixel_width = uint32_t(std::max(pw, 0));
    f.pixel_height = uint32_t(std::max(ph, 0));
    // Pixels per window unit: 1600 pixels across a window 800 units wide give 2.0. A zero width on
    // either side gives 1.0, so nothing divides by zero.
    f.pixel_ratio = w > 0 && pw > 0 ? double(pw) / double(w) : 1.0;
    f.scale = f.pixel_ratio;
    return f;
}

// Carries one text input notification over to SDL. InputMethodOn both switches text input and
// places its rectangle, CursorAreaChanged only moves the rectangle, and InputMethodOff returns
// before the rectangle is touched.
void apply_ime(const PlayerNotification& n, bool ime_enabled) {
    using K = PlayerNotification::Kind;
    if (n.kind == K::InputMethodOff) {
        SDL_StopTextInput();
        return;
    }
    if (n.kind == K::InputMethodOn) {
        // With the setting off, a text field gaining focus stops text input instead of leaving it
        // as it was.
        if (ime_enabled)
            SDL_StartTextInput();
        else
            SDL_StopTextInput();
    }
    if (n.kind == K::InputMethodOn || n.kind == K::CursorAreaChanged) {
        // The area is cut to whole units and is at least 1 by 1, so a caret of width 0 still gives
        // SDL a rectangle with an extent.
        SDL_Rect r{int(n.x), int(n.y), int(std::max(1.0, n.width)), int(std::max(1.0, n.height))};
        SDL_SetTextInputRect(&r);
    }
}

}  // namespace

// Makes the one WindowPlayers object and hands shared ownership of it to the hooks and routes that
// need it, so it lives as long as they or the caller hold it. The hooks run it through the turn of
// the loop; the routes answer events sent through the event loop.
std::shared_ptr<WindowPlayers> install_window_players(App& app) {
    auto players = std::make_shared<WindowPlayers>();
    players->reader = WindowEventReader(&sdl_window_facts);
    // The companion's own window has a reader of its own, so what one window's reader is still
    // holding back isn't mixed with the events of the other.
    players->side_reader = WindowEventReader(&sdl_window_facts);
    players->fonts = std::make_shared<const FontDatabase>(app.font_database());
    AppHooks& hooks = app.hooks();
    hooks.create_movie = [players](App& app, MainWindow& w, const url::Url& movie) {
        players->open_movie(app, w, LaunchOptions::from(app.preferences()),
                            frontend_utils::ContentDescriptor{movie, std::nullopt});
    };
    hooks.window_event = [players](App& app, MainWindow& w, const SDL_Event& e) {
        players->window_event(app, w, e);
    };
    hooks.about_to_wait = [players](App& app, MainWindow& w) {
        players->about_to_wait(app, w);
        // Draws the companion's window at once if its picture is due, otherwise brings w.next_wake
        // forward to the due time so that the loop doesn't sleep past it.
        players->schedule_side_redraw(w);
    };
    hooks.redraw = [players](App& app, MainWindow& w) { players->redraw(app, w); };
    hooks.turn_started = [players](MainWindow& w, Instant now, std::optional<Instant> asked) {
        if (auto line = w.perf_log.start_turn(now, asked)) perf()->warn("{}", *line);
    };
    hooks.turn_ended = [players](MainWindow& w, Instant) {
        log_turn_lines(w, *players);
        // The clock is read here, after the turn's lines are logged, so the time spent logging
        // them counts as part of the turn. The instant the hook passes is left unused.
        if (auto line = w.perf_log.end_turn(Clock::now())) perf()->warn("{}", *line);
    };
    hooks.loop_exiting = [players](App&) {
        // Every player goes with the window, before the async runtime.
        players->side_menu_with_gui = false;
        // The view goes before the window that made it, and both go before the controller whose
        // player draws into them.
        players->side_window_view.reset();
        players->side_window.reset();
        players->controller.reset();
    };
    // Runs work that was posted to the main thread. An event whose task isn't runnable is skipped
    // and doesn't count in the turn's figures.
    app.route(VindleEventKind::RunTask, [](App&, MainWindow& w, VindleEvent& event) {
        if (event.task.runnable()) {
            const auto start = Clock::now();
            // The task is taken out of the event and the event's slot emptied before the call, so
            // the event no longer owns the work while it runs.
            EventTask task = std::move(event.task);
            event.task = {};
            task();
            ++w.perf_log.turn_tasks;
            w.perf_log.add(perf_log::Work::LoadingAndNetwork, Clock::now() - start);
        }
    });
    app.route(VindleEventKind::MovieHeaderLoaded, [players](App&, MainWindow& w, VindleEvent& event) {
        const StageRect& r = event.stage;
        // The stage is in twips, 20 to a pixel: x from 0 to 11000 makes a width of 550. The edges
        // become doubles before the subtraction, so extreme values can't overflow an integer.
        w.movie_size = LogicalSize{(double(r.x_max) - double(r.x_min)) / 20.0,
                                   (double(r.y_max) - double(r.y_min)) / 20.0};
        w.startup.note(Startup::Milestone::MovieLoaded);
        // Needs movie_size set above. The size it returns is passed straight on to the viewports,
        // and its phase replaces the AwaitingMovie that the OpenMovie route set.
        auto [inner, phase] = players->fit_window(w);
        w.phase = phase;
        players->fit_viewports(w, inner.first, inner.second);
        players->update_screen_size(w);
        players->remember_movie_sizes(w);
        w.request_redraw();
    });
    app.route(VindleEventKind::CompanionHeaderLoaded, [players](App&, MainWindow& w, VindleEvent& event) {
        const StageRect& r = event.stage;
        w.side_movie_size = LogicalSize{(double(r.x_max) - double(r.x_min)) / 20.0,
                                        (double(r.y_max) - double(r.y_min)) / 20.0};
        players->refit_window(w);
        // refit_window gives no size back here, so the window is asked for the one it has now. The
        // window's phase is left alone: only the main movie's header changes it.
        const Size inner = inner_size(w.window);
        players->fit_viewports(w, inner.first, inner.second);
        players->remember_movie_sizes(w);
        w.request_redraw();
    });
    app.route(VindleEventKind::ToggleAutoScale, [players](App&, MainWindow& w, VindleEvent& event) {
        w.auto_scale = event.flag;
        // Applied before it is saved: if the write fails, a warning is logged and the new setting
        // still holds for this run.
        players->apply_auto_scale(event.flag, "setting");
        auto r = w.preferences.write_preferences([&](PreferencesWriter& p) { p.set_auto_scale(event.flag); });
        if (!r) vindle::logger("vindle_desktop::app")->warn("Couldn't save the setting: {}", r.error());
    });
    app.route(VindleEventKind::OpenMovie, [players](App& app, MainWindow& w, VindleEvent& event) {
        std::shared_ptr<gui::OpenMovieRequest> request;
        // The request is copied out of the payload before the event is dropped. A payload of
        // another type leaves it null, and the event then changes nothing.
        if (auto* r = std::any_cast<std::shared_ptr<gui::OpenMovieRequest>>(&event.payload)) request = *r;
        event.drop();
        if (!request) return;
        // The remembered sizes are kept under this movie's key from now on.
        w.movie_key = request->content.url.as_str();
        // The fitted size belonged to the movie before; clearing it and going back to
        // AwaitingMovie happens before open_movie, so the new movie starts from a clean window
        // state.
        w.fitted_size.reset();
        w.phase = WindowPhase::AwaitingMovie;
        players->open_movie(app, w, request->options, request->content);
    });
    app.route(VindleEventKind::OpenFilePicker, [](App& app, MainWindow& w, VindleEvent& event) {
        std::shared_ptr<LaunchOptions> options;
        if (auto* o = std::any_cast<std::shared_ptr<LaunchOptions>>(&event.payload)) options = *o;
        // The flag is read before the event is dropped; it tells the picker to ask for a folder
        // instead of a file.
        const bool folder = event.flag;
        event.drop();
        if (!options || !w.gui) return;
        std::shared_ptr<gui::FilePicker> picker = w.gui->vindle_gui().file_picker();
        if (!picker) return;
        // The native dialogs are modal on the main thread: the pick runs as a
        // task of its own turn, never inside the handler that asked for it.
        EventTask task;
        // The task holds shared ownership of the picker and the options, so both outlive this
        // handler and the event until the pick is done.
        task.run = [picker, proxy = app.event_loop_proxy(), options, folder] {
            gui::pick_and_open_movie(*picker, proxy, *options, folder);
        };
        (void)app.event_loop_proxy().send(VindleEvent::run_task(std::move(task)));
    });
    app.route(VindleEventKind::RunPageScript, [players](App& app, MainWindow& w, VindleEvent& event) {
        // False when there is no companion to move or when the script isn't one that moves it;
        // either way the script has no effect beyond this warning.
        if (!players->run_page_script(app, w, event.text))
            vindle::logger("vindle_desktop::app")
                ->warn("SWF tried to run a script on desktop, but javascript calls are not allowed");
    });
    // Closes the movie but keeps the window usable for the next one: the controller object stays
    // and only its players go, unlike at loop exit, where the controller itself is dropped.
    app.route(VindleEventKind::CloseMovie, [players](App&, MainWindow& w, VindleEvent&) {
        players->side_menu_with_gui = false;
        players->side_window_view.reset();
        players->side_window.reset();
        if (players->controller) {
            // With a GUI the closing goes through it, by way of an adapter over the controller;
            // without one the controller is reset directly.
            if (w.gui) {
                w.gui->close_movie(*make_controller_gui_players(*players->controller));
            } else {
                players->controller->reset();
            }
        }
        w.main_view.reset();
        w.side_view.reset();
        // Without a key movie_url finds no address, so exporting a bundle does nothing until
        // another movie is opened.
        w.movie_key.reset();
        SDL_SetWindowTitle(w.window, "Kelmo Games Launcher \xC2\xB7 Vindle");
        w.request_redraw();
    });
    app.route(VindleEventKind::ContextMenuItemClicked, [players](App&, MainWindow& w, VindleEvent& event) {
        // The index refers to the items of the pane whose menu was opened, so the pane is asked of
        // the controller rather than assumed to be the main one.
        if (!players->controller) return;
        if (auto p = players->controller->pane(players->controller->menu_pane()))
            (*p)->run_context_menu_callback(event.index);
        w.request_redraw();
    });
    app.route(VindleEventKind::SelectMovieTab,
              [players](App&, MainWindow& w, VindleEvent& event) { players->select_tab(w, event.index); });
    // Full screen is the movie's: its player asks the window (through its UI backend).
    app.route(VindleEventKind::EnterFullscreen, [players](App&, MainWindow&, VindleEvent&) {
        if (!players->controller) return;
        auto& list = players->controller->players();
        const size_t tab = players->controller->main_tab();
        // With no movie open the list is empty and tab 0 is already past its end, so the request
        // is dropped.
        if (tab >= list.size()) return;
        auto p = list[tab].lock();
        if (p->run_state() != RunState::Suspended) p->set_fullscreen(true);
    });
    app.route(VindleEventKind::ExitFullscreen, [players](App&, MainWindow&, VindleEvent&) {
        if (!players->controller) return;
        // Leaving full screen goes to every player that isn't suspended, whichever tab is in
        // front; entering it concerns the main tab alone.
        for (auto& player : players->controller->players()) {
            auto p = player.lock();
            if (p->run_state() != RunState::Suspended) p->set_fullscreen(false);
        }
    });
    app.route(VindleEventKind::ImeChanged, [](App& app, MainWindow&, VindleEvent& event) {
        // This payload holds the notification by value, not behind a shared pointer as the other
        // routes' payloads do. Input methods count as enabled when the preferences say nothing.
        if (auto* n = std::any_cast<PlayerNotification>(&event.payload))
            apply_ime(*n, app.preferences().ime_enabled().value_or(true));
    });
    app.route(VindleEventKind::ExportBundle, [](App& app, MainWindow& w, VindleEvent& event) {
        // The playing movie as it was launched.
        event.drop();
        auto url = movie_url(w);
        if (!w.gui || !url) return;
        gui::DialogDescriptor d;
        d.kind = gui::DialogDescriptor::Kind::ExportBundle;
        d.export_request = std::make_shared<gui::ExportBundleRequest>(gui::ExportBundleRequest{
            LaunchOptions::from(app.preferences()).player_options, *url, std::nullopt});
        w.gui->vindle_gui().dialogs().open_dialog(std::move(d));
        w.request_redraw();
    });
    app.route(VindleEventKind::ReportProblem, [](App&, MainWindow& w, VindleEvent& event) {
        event.drop();
        // A player the launcher started asks the launcher for its form; one on
        // its own opens the report dialog.
        if (std::getenv("VINDLE_LAUNCHER_GAME") != nullptr) {
            reports::report_problem();
        } else if (w.gui) {
            gui::DialogDescriptor d;
            d.kind = gui::DialogDescriptor::Kind::ReportProblem;
            w.gui->vindle_gui().dialogs().open_dialog(std::move(d));
            w.request_redraw();
        }
    });
    app.route(VindleEventKind::ShowDialog, [](App&, MainWindow& w, VindleEvent& event) {
        auto descriptor = gui::DialogDescriptor::from_event(event);
        if (w.gui && descriptor) {
            w.gui->vindle_gui().dialogs().open_dialog(std::move(*descriptor));
            // The dialog is drawn with the window's next picture, so one is asked for.
            w.request_redraw();
        } else if (auto* r = std::any_cast<std::shared_ptr<DialogRequest>>(&event.payload)) {
            // No GUI (--no-gui): nothing to ask with; the request is answered "no".
            const DialogRequest& q = **r;
            window_players_parts::log()->warn("Dialog not shown (this window has no GUI): {} {}{}{}", q.title,
                                              q.text, q.url ? q.url->as_str() : std::string(),
                                              q.path.string());
        }
        // Dropped last because q above refers into the payload.
        event.drop();
    });
    return players;
}

}  // namespace vindle::desktop
