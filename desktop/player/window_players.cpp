#include "desktop/player/window_players.hpp"

#include <SDL.h>

#include <pthread.h>

#include <algorithm>
#include <any>
#include <chrono>
#include <cmath>
#include <map>
#include <thread>

#include <imgui/imgui.h>
#include <nlohmann/json.hpp>

#include "base/fatal.hpp"
#include "base/log.hpp"
#include "core/debug_ui/debug_ui.hpp"
#include "core/notification.hpp"
#include "desktop/backends/dialogs.hpp"
#include "desktop/backends/ui.hpp"
#include "desktop/gui/dialogs/dialogs.hpp"
#include "desktop/gui/menu_bar.hpp"
#include "desktop/gui/vindle_gui.hpp"
#include "desktop/player/renderer_choice.hpp"
#include "desktop/reports/desktop_reports.hpp"
#include "desktop/window/gui_controller.hpp"
#include "frontend-utils/backends/audio.hpp"
#include "render/gpu/backend/render_backend.hpp"
#include "render/gpu/device/descriptors.hpp"
#include "render/software/backend.hpp"

namespace vindle::desktop {
namespace {

auto window_players_log() { return vindle::logger("vindle_desktop::player"); }

std::pair<uint32_t, uint32_t> pixel_size(SDL_Window* window) {
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(window, &w, &h);
    return {uint32_t(std::max(w, 1)), uint32_t(std::max(h, 1))};
}

// What the event reader needs of a window.
WindowFacts sdl_window_facts(uint32_t id) {
    WindowFacts f;
    SDL_Window* window = SDL_GetWindowFromID(id);
    if (!window) return f;
    int pw = 0, ph = 0, w = 0, h = 0;
    SDL_GetWindowSizeInPixels(window, &pw, &ph);
    SDL_GetWindowSize(window, &w, &h);
    f.pixel_width = uint32_t(std::max(pw, 0));
    f.pixel_height = uint32_t(std::max(ph, 0));
    f.pixel_ratio = w > 0 && pw > 0 ? double(pw) / double(w) : 1.0;
    f.scale = f.pixel_ratio;
    return f;
}

void apply_ime(const PlayerNotification& n, bool ime_enabled) {
    using K = PlayerNotification::Kind;
    if (n.kind == K::InputMethodOff) {
        SDL_StopTextInput();
        return;
    }
    if (n.kind == K::InputMethodOn) {
        if (ime_enabled)
            SDL_StartTextInput();
        else
            SDL_StopTextInput();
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
        const SDL_SystemCursor system[4] = {SDL_SYSTEM_CURSOR_ARROW, SDL_SYSTEM_CURSOR_HAND,
                                            SDL_SYSTEM_CURSOR_IBEAM, SDL_SYSTEM_CURSOR_SIZEALL};
        cursors[index] = SDL_CreateSystemCursor(system[index]);
    }
    if (index < 4 && cursors[index] != nullptr && SDL_GetCursor() != cursors[index])
        SDL_SetCursor(cursors[index]);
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
    f.gpu = [w](const RendererRequest& request)
        -> std::expected<std::unique_ptr<render::RenderBackend>, std::string> {
        if (!w->gui) return std::unexpected(std::string("this window has no GPU render target"));
        render::ViewportDimensions viewport = request.viewport;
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
        GuiController* gui = w->gui.get();
        return HybridWindow{gui->descriptors(), [gui](uint32_t width, uint32_t height) {
                                return gui->create_hybrid_movie_view(width, height);
                            }};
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
        SDL_ConvertPixels(w, h, SDL_PIXELFORMAT_RGBA32, rgba, int(width * 4), surface->format->format,
                          surface->pixels, surface->pitch);
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    }
    SDL_UpdateWindowSurface(window);
}

Size inner_size(SDL_Window* window) {
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(window, &w, &h);
    return {uint32_t(std::max(w, 0)), uint32_t(std::max(h, 0))};
}

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::nanoseconds;

double scale_of(MainWindow& w) { return w.gui ? w.gui->scale_factor() : 1.0; }
double height_offset_of(MainWindow& w) { return w.gui ? w.gui->height_offset() : 0.0; }

bool is_maximized(SDL_Window* window) { return (SDL_GetWindowFlags(window) & SDL_WINDOW_MAXIMIZED) != 0; }
bool is_fullscreen(SDL_Window* window) { return (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0; }

std::optional<url::Url> movie_url(const MainWindow& w) {
    if (!w.movie_key) return std::nullopt;
    auto u = url::Url::parse(*w.movie_key);
    if (!u) return std::nullopt;
    return *u;
}

auto perf() { return vindle::logger("vindle_desktop::perf_log"); }

// A pane's player as the GUI sees it; every call finds the pane's player anew
// (none there: the call does nothing).
class PaneGuiPlayer final : public gui::GuiPlayer {
public:
    PaneGuiPlayer(PlayerController& controller, Pane pane, MainWindow& w)
        : controller_(controller), pane_(pane), w_(w) {}
    // The stage's display state: the player asks the window to follow.
    bool is_fullscreen() const override {
        if (auto p = controller_.pane(pane_)) return (*p)->is_fullscreen();
        return false;
    }
    void set_fullscreen(bool fullscreen) override {
        if (auto p = controller_.pane(pane_)) (*p)->set_fullscreen(fullscreen);
    }
    bool smooth_motion() const override { return w_.frame_interpolation.value_or(false); }
    void handle_event(const PlayerEvent& event) override { controller_.handle_pane_event(pane_, event); }
    void clear_custom_menu_items() override {
        if (auto p = controller_.pane(pane_)) (*p)->clear_custom_menu_items();
    }
    bool sound_paused() const override { return sound_paused_; }
    void pause_sound() override {
        if (auto p = controller_.pane(pane_)) {
            (*p)->audio().pause();
            sound_paused_ = true;
        }
    }
    void play_sound() override {
        if (auto p = controller_.pane(pane_)) {
            (*p)->audio().play();
            sound_paused_ = false;
        }
    }
    void set_letterbox(bool on) override {
        if (auto p = controller_.pane(pane_)) (*p)->set_letterbox(on ? Letterbox::On : Letterbox::Off);
    }
    bool letterbox_on() const override {
        return with_stage(false,
                          [](display_object::Stage& stage) { return stage.letterbox() == Letterbox::On; });
    }
    std::optional<ScaleMode> scale_mode() const override {
        return with_stage(std::optional<ScaleMode>(),
                          [](display_object::Stage& stage) -> std::optional<ScaleMode> {
                              switch (stage.scale_mode()) {
                                  case StageScaleMode::NoScale: return ScaleMode::NoScale;
                                  case StageScaleMode::ShowAll: return ScaleMode::ShowAll;
                                  case StageScaleMode::ExactFit: return ScaleMode::ExactFit;
                                  case StageScaleMode::NoBorder: return ScaleMode::NoBorder;
                              }
                              return std::nullopt;
                          });
    }
    void set_scale_mode(ScaleMode mode) override {
        static constexpr StageScaleMode MODES[] = {StageScaleMode::NoScale, StageScaleMode::ShowAll,
                                                   StageScaleMode::ExactFit, StageScaleMode::NoBorder};
        const bool done = with_stage(false, [&](display_object::Stage& stage) {
            stage.set_scale_mode(MODES[static_cast<size_t>(mode)]);
            stage.build_matrices();
            return true;
        });
        if (done)
            if (auto p = controller_.pane(pane_)) (*p)->set_needs_render();
    }
    bool forced_scale_mode() const override {
        return with_stage(false, [](display_object::Stage& stage) { return stage.forced_scale_mode(); });
    }
    void set_forced_scale_mode(bool forced) override {
        with_stage(false, [&](display_object::Stage& stage) {
            stage.set_forced_scale_mode(forced);
            return true;
        });
    }
    bool root_is_movie_clip() const override {
        return with_stage(false, [](display_object::Stage& stage) {
            DisplayObject root = stage.root_clip();
            return root && root.kind() == DisplayObjectKind::MovieClip;
        });
    }
    int quality() const override {
        if (auto p = controller_.pane(pane_)) return static_cast<int>((*p)->quality());
        return 2;
    }
    void set_quality(int quality) override {
        if (auto p = controller_.pane(pane_)) (*p)->set_quality(static_cast<render::StageQuality>(quality));
    }
    bool paused() const override {
        if (auto p = controller_.pane(pane_)) return (*p)->run_state() == RunState::Suspended;
        return false;
    }
    void suspend() override {
        if (auto p = controller_.pane(pane_)) {
            (*p)->audio().pause();
            (*p)->set_run_state(RunState::Suspended);
        }
    }
    void resume() override {
        if (auto p = controller_.pane(pane_)) {
            (*p)->audio().play();
            (*p)->set_run_state(RunState::Running);
        }
    }
    void step_once() override {
        if (auto p = controller_.pane(pane_)) {
            (*p)->audio().pause();
            (*p)->set_run_state(RunState::StepOnce);
        }
    }
    void set_volume(float factor) override {
        if (auto p = controller_.pane(pane_)) (*p)->audio().set_volume(factor);
    }
    // The player's debug windows, drawn into the current GUI frame.
    void show_debug_ui() override {
        if (auto p = controller_.pane(pane_))
            (*p)->show_debug_ui(ImGui::GetCurrentContext(), height_offset_of(w_));
    }
    bool display_object_search_open() const override {
        auto ui = debug_ui_of();
        return ui && ui->display_object_search_open();
    }
    std::vector<gui::SaveRequest> take_save_requests() override {
        std::vector<gui::SaveRequest> out;
        if (auto ui = debug_ui_of())
            for (debug_ui::SaveRequest& r : ui->take_save_requests())
                out.push_back(gui::SaveRequest{std::move(r.suggested_name), std::move(r.data)});
        return out;
    }
    void queue_debug_request(DebugRequest request) override {
        using K = debug_ui::Message::Kind;
        static constexpr K KINDS[] = {K::OpenStage,     K::OpenRootMovieClip, K::OpenRootMovie,
                                      K::OpenMovieList, K::OpenDomainList,    K::SearchDisplayObjects};
        if (auto ui = debug_ui_of())
            ui->queue_message(debug_ui::Message::plain(KINDS[static_cast<size_t>(request)]));
    }

private:
    std::shared_ptr<debug_ui::DebugUi> debug_ui_of() const {
        auto p = controller_.pane(pane_);
        if (!p) return nullptr;
        return std::dynamic_pointer_cast<debug_ui::DebugUi>((*p)->debug_ui());
    }
    // `f(stage)` inside the player's mutation scope; `none` without a player or stage.
    template <class T, class F>
    T with_stage(T none, F f) const {
        auto p = controller_.pane(pane_);
        if (!p) return none;
        return (*p)->mutate_with_update_context([&](UpdateContext& context) -> T {
            if (!context.stage) return none;
            return f(*context.stage);
        });
    }
    PlayerController& controller_;
    Pane pane_;
    MainWindow& w_;
    bool sound_paused_ = false;
};

// The window's player controller as the GUI controller opens and closes a
// movie through it.
class ControllerGuiPlayers final : public GuiPlayers {
public:
    explicit ControllerGuiPlayers(PlayerController& controller) : controller_(controller) {}
    void close_all() override { controller_.reset(); }
    bool create(const LaunchOptions& options, const frontend_utils::ContentDescriptor& content,
                uint8_t pane_role, uint32_t bus) override {
        static constexpr MovieRole ROLES[] = {MovieRole::Main, MovieRole::FirstCompanion,
                                              MovieRole::OtherCompanion};
        std::shared_ptr<BusState> shared;
        if (bus != 0) {
            auto& b = buses_[bus];
            if (!b) b = std::make_shared<BusState>();
            shared = b;
        }
        controller_.add(options, content.url, ROLES[std::min<size_t>(pane_role, 2)], shared);
        return true;
    }
    size_t count() const override { return controller_.players().size(); }
    void set_letterbox_color(uint8_t r, uint8_t g, uint8_t b) override {
        for (auto& player : controller_.players()) {
            auto p = player.lock();
            p->mutate_with_update_context([&](UpdateContext& context) {
                if (context.stage) context.stage->set_letterbox_color(swf::Color{r, g, b, 255});
            });
        }
    }
    void set_volume(float volume) override {
        for (auto& player : controller_.players()) player.lock()->audio().set_volume(volume);
    }
    void settle(bool beside) override { controller_.settle(beside); }

private:
    PlayerController& controller_;
    std::map<uint32_t, std::shared_ptr<BusState>> buses_;
};

}  // namespace

void WindowPlayers::select_tab(MainWindow& w, size_t index) {
    if (!controller) return;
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
        input->pending_mouse_move = {Pane::Main, w.gui ? w.gui->window_to_movie_position(0, at) : at};
    }
    check_redraw(w);
}

void WindowPlayers::make_input(MainWindow& w) {
    MovieInput::Sink sink = sink_override ? sink_override : player_sink(*controller);
    input = std::make_unique<MovieInput>(*controller, std::move(sink));
    MainWindow* main = &w;
    input->pane_at = [main](double x) {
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
        if (auto_scale != main->auto_scale) {
            main->auto_scale = auto_scale;
            apply_auto_scale(auto_scale, "as saved");
        }
        if (!interpolation) {
            main->frame_interpolation.reset();
        } else if (interpolation != main->frame_interpolation) {
            main->frame_interpolation = interpolation;
            window_players_log()->info("Smooth Motion: {} as saved", *interpolation);
            for (auto& p : controller->players()) p.lock()->set_frame_interpolation(*interpolation);
        }
    };
}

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
    if (id != 0 && id != w.window_id) return;
    const auto start = Clock::now();
    const bool redraw = e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED;
    const bool motion = e.type == SDL_MOUSEMOTION;
    if (!redraw && !motion) {
        if (input) input->send_mouse_move();
        ++w.perf_log.turn_events;
    }
    bool consumed = false;
    if (w.gui && !redraw) consumed = w.gui->handle_event(e);
    if (consumed && input && (e.type == SDL_FINGERMOTION || e.type == SDL_FINGERUP) &&
        input->touch_is_movies(static_cast<uint64_t>(e.tfinger.fingerId)))
        consumed = false;  // a touch that began on the movie stays the movie's
    std::vector<WindowEvent> events = consumed ? reader.flush() : reader.push(e);
    for (const WindowEvent& ev : events) handle(app, w, ev);
    if (input)
        w.perf_log.turn_mouse_moves = std::exchange(input->mouse_moves, 0) + w.perf_log.turn_mouse_moves;
    if (!redraw) w.perf_log.add(perf_log::Work::Input, Clock::now() - start);
}

void WindowPlayers::handle(App& app, MainWindow& w, const WindowEvent& e) {
    using K = WindowEvent::Kind;
    const auto now = Clock::now();
    switch (e.kind) {
        case K::RedrawRequested: w.request_redraw(); return;
        case K::Resized: {
            w.minimized = e.width == 0 && e.height == 0;
            if (!w.minimized) w.surface_note_deadline = now + std::chrono::milliseconds(150);
            if (w.phase == WindowPhase::Fitting) {
                resize_movie(w);
                w.phase = WindowPhase::Ready;
                w.fitting_until.reset();
                w.request_redraw();
                return;
            }
            if (w.minimized) {
                w.request_redraw();
                return;
            }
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
            [[fallthrough]];
        }
        case K::Moved: {
            const auto interval = frame_interval(w.window);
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
            remember_window_size(w);
            app.exit();
            return;
        case K::Occluded:
            vindle::logger("vindle_desktop::app")->debug("The window is {}", e.flag ? "hidden" : "shown");
            w.occluded = e.flag;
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
    FitInputs in;
    in.movie_size = w.movie_size;
    in.side_movie_size = w.side_movie_size;
    w.side_beside = false;
    if (controller && controller->side()) {
        const SidePane& side = *controller->side();
        w.side_beside = !side.own_window_allowed || side.last_shown != SideMode::Window;
    }
    in.side_beside = w.side_beside;
    in.width_override = w.width_override;
    in.height_override = w.height_override;
    in.scale = scale_of(w);
    in.height_offset = height_offset_of(w);
    if (auto area = work_area(w.window)) in.work_area = Size{area->width, area->height};
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(w.window, &top, &left, &bottom, &right) == 0)
        in.frame = {uint32_t(std::max(left + right, 0)), uint32_t(std::max(top + bottom, 0))};
    in.min_size = w.min_size;
    in.max_size = w.max_size;
    in.restore = std::exchange(w.restore_size, std::nullopt);
    const Size asked = fit_window_size(in);
    const Size before = inner_size(w.window);
    if (asked != before) {
        // SDL takes window points; the asked size is in pixels.
        int pw = 0, ww = 0, ph = 0, wh = 0;
        SDL_GetWindowSizeInPixels(w.window, &pw, &ph);
        SDL_GetWindowSize(w.window, &ww, &wh);
        const double ratio = ww > 0 && pw > 0 ? double(pw) / double(ww) : 1.0;
        SDL_SetWindowSize(w.window, int(std::min<double>(std::round(asked.first / ratio), INT32_MAX)),
                          int(std::min<double>(std::round(asked.second / ratio), INT32_MAX)));
        keep_on_screen(w.window);
    }
    w.fitted_size = asked;
    const Size now_size = inner_size(w.window);
    if (now_size == asked) return {now_size, WindowPhase::Ready};
    w.fitting_until = Clock::now() + std::chrono::milliseconds(500);
    return {now_size, WindowPhase::Fitting};
}

void WindowPlayers::refit_window(MainWindow& w) {
    if (!w.movie_size || !w.fitted_size || inner_size(w.window) != *w.fitted_size || is_maximized(w.window) ||
        is_fullscreen(w.window))
        return;
    fit_window(w);
}

void WindowPlayers::fit_viewports(MainWindow& w, uint32_t width, uint32_t height) {
    const bool beside = controller && controller->placement() == Placement::Beside && w.side_movie_size;
    const PaneLayout layout =
        desktop::fit_viewports(width, height, height_offset_of(w), w.movie_size, w.side_movie_size, beside);
    if (w.gui) {
        w.gui->pane_viewports[0] = PaneViewport{layout.main_span.first, layout.main_span.second,
                                                layout.main_size.first, layout.main_size.second};
        w.gui->pane_viewports[1].reset();
        if (layout.side_span)
            w.gui->pane_viewports[1] = PaneViewport{layout.side_span->first, layout.side_span->second,
                                                    layout.side_size->first, layout.side_size->second};
    }
    if (!controller) return;
    const double scale = scale_of(w);
    auto& players = controller->players();
    for (size_t i = 0; i < players.size(); ++i) {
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
    if (sizes == w.screen_sizes) return;
    w.screen_sizes = sizes;
    if (!controller) return;
    for (auto& p : controller->players()) {
        auto g = p.lock();
        if (sizes.current) g->screen_size = std::pair{sizes.current->first, sizes.current->second};
    }
}

bool WindowPlayers::player_needs_render(MainWindow& w) {
    if (w.phase != WindowPhase::Fitting && w.phase != WindowPhase::Ready) return false;
    if (!controller) return false;
    if (auto p = controller->pane(Pane::Main); p && (*p)->needs_render()) return true;
    if (auto b = controller->beside_player()) return (*b)->needs_render();
    return false;
}

bool WindowPlayers::gui_shows_more(MainWindow& w) {
    if (!w.gui || !w.gui->has_gui()) return false;
    gui::VindleGui& g = w.gui->vindle_gui();
    if (g.context_menu_open()) return true;
    const gui::Dialogs& d = g.dialogs();
    return (d.open && d.open_visible) || d.preferences_dialog || d.bookmarks || d.bookmark_add ||
           d.volume_visible || d.about_visible || d.open_url || d.message || !d.network_queue.empty() ||
           d.filesystem || !d.filesystem_queue.empty() || d.export_bundle || d.select_path;
}

bool WindowPlayers::redraw_wanted(MainWindow& w) {
    if (player_needs_render(w)) return true;
    if (!w.gui) return false;
    // A context menu the movie left to the host opens in the next GUI frame.
    if (input && input->menu && !menu_with_gui && input->menu->source != InputSource::SideWindow) return true;
    return gui_frame_wanted;
}

void WindowPlayers::check_redraw(MainWindow& w) {
    if (w.minimized || w.occluded) return;
    if (!redraw_wanted(w)) return;
    const auto interval = present_interval(w.frame_interval, w.preferences.max_render_rate(),
                                           w.phase == WindowPhase::AwaitingMovie);
    if (Clock::now() >= w.last_redraw + interval) w.request_redraw();
}

void WindowPlayers::schedule_present(MainWindow& w) {
    if (w.minimized || w.occluded) return;
    if (!redraw_wanted(w)) return;
    const auto due = w.last_redraw + present_interval(w.frame_interval, w.preferences.max_render_rate(),
                                                      w.phase == WindowPhase::AwaitingMovie);
    if (Clock::now() >= due) {
        w.request_redraw();
        return;
    }
    if (!w.next_wake || due < *w.next_wake) w.next_wake = due;
}

// ---- remembered sizes

void WindowPlayers::remember_movie_sizes(MainWindow& w) {
    auto url = movie_url(w);
    if (!url || !w.movie_size) return;
    std::optional<std::pair<double, double>> side;
    if (w.side_movie_size && controller && controller->side()) side = w.side_movie_size;
    const MovieSizes sizes{w.movie_size->first, w.movie_size->second, side};
    if (w.preferences.movie_sizes(*url) == sizes) return;
    const std::string key = movie_key(*url);
    auto r = w.preferences.write_preferences([&](PreferencesWriter& p) { p.set_movie_sizes(key, sizes); });
    if (!r) vindle::logger("vindle_desktop::app")->warn("Couldn't save the movie's size: {}", r.error());
}

void WindowPlayers::remember_window_size(MainWindow& w) {
    auto url = movie_url(w);
    if (!url || !w.fitted_size || w.minimized || is_fullscreen(w.window)) return;
    const auto saved = w.preferences.window_size(*url);
    const WindowSizeDecision d =
        decide_window_size(saved, is_maximized(w.window), inner_size(w.window), w.fitted_size, scale_of(w));
    if (d.kind == WindowSizeDecision::Kind::Nothing) return;
    const std::string key = movie_key(*url);
    auto r = w.preferences.write_preferences([&](PreferencesWriter& p) {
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
        fit_viewports(w, inner.first, inner.second);
        update_screen_size(w);
        w.phase = WindowPhase::Ready;
        w.fitting_until.reset();
        w.request_redraw();
    }
    // The resize settled.
    if (w.settle_deadline && now >= *w.settle_deadline) {
        w.settle_deadline.reset();
        if (controller)
            for (auto& p : controller->players()) p.lock()->end_resize();
        remember_window_size(w);
        w.request_redraw();
    }
    if (w.surface_note_deadline && now >= *w.surface_note_deadline) w.surface_note_deadline.reset();
    // Gamepads: buttons to the main movie, game input to every movie.
    if (GamepadManager* pads = app.gamepads(); pads && pads->events) {
        const bool has_players = controller && !controller->players().empty();
        auto deliver = [this](bool to_all, const GamepadOutput& o) {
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

    if (!controller || controller->players().empty() || w.phase != WindowPhase::Ready) {
        w.next_wake.reset();
        schedule_present(w);
        return;
    }
    // No player advances while the visible window still shows an older frame.
    if (!w.minimized && !w.occluded) {
        if (auto p = controller->pane(Pane::Main); p && !(*p)->last_frame_rendered()) {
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
            w.gui->submitted_frames.clear();
            w.request_redraw();
        }
        w.perf_log.add(perf_log::Work::WaitingForGpu, Clock::now() - wait_start);
    }
    const auto tick_start = Clock::now();
    const double dt = tick_start > w.last_tick
                          ? std::chrono::duration<double, std::milli>(tick_start - w.last_tick).count()
                          : 0.0;
    if (dt <= 0) {
        schedule_present(w);
        return;
    }
    w.last_tick = tick_start;
    const bool relief = w.memory_relief.check(tick_start);
    nanoseconds released{0};
    std::optional<Instant> earliest;
    const double interval_ms = std::chrono::duration<double, std::milli>(w.frame_interval).count();
    auto& players = controller->players();
    for (size_t i = 0; i < players.size(); ++i) {
        auto p = players[i].lock();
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
        const double delay = std::max(0.0, p->next_frame_delay());
        // Idle frames and no timer: this player needs no wake of its own.
        if (!std::isfinite(delay)) continue;
        const Instant at = tick_start + std::chrono::duration_cast<nanoseconds>(
                                            std::chrono::duration<double, std::milli>(delay));
        if (!earliest || at < *earliest) earliest = at;
    }
    w.perf_log.add(perf_log::Work::RunningTheGame, Clock::now() - tick_start - released);
    if (relief) w.perf_log.add(perf_log::Work::FreeingMemory, released);
    w.perf_log.count_ticked_turn();
    w.next_wake = earliest;
    check_redraw(w);
    schedule_present(w);
}

void WindowPlayers::sync_context_menu(MainWindow& w) {
    if (!input) return;
    // A menu of the companion's own window is that window's.
    const bool side_menu = input->menu && input->menu->source == InputSource::SideWindow;
    if (side_menu || side_menu_with_gui) sync_side_menu(w);
    if (!w.gui || !controller) {
        menu_with_gui = false;
        if (input->menu && !side_menu) input->close_context_menu();
        return;
    }
    if (!gui_main) gui_main = std::make_shared<PaneGuiPlayer>(*controller, Pane::Main, w);
    if (!gui_side) gui_side = std::make_shared<PaneGuiPlayer>(*controller, Pane::Side, w);
    w.gui->gui_main_player = gui_main.get();
    w.gui->gui_side_player = controller->pane(Pane::Side) ? gui_side.get() : nullptr;
    gui::VindleGui& g = w.gui->vindle_gui();
    if (menu_with_gui && !g.context_menu_open()) {
        // The GUI closed the menu and handed the player its close event.
        menu_with_gui = false;
        input->menu.reset();
    }
    if (!input->menu || menu_with_gui || input->menu->source == InputSource::SideWindow) return;
    std::vector<ContextMenuItem> items;
    if (auto p = controller->pane(input->menu->pane)) items = (*p)->prepare_context_menu().items;
    std::vector<PlayerEvent> close = to_player_events(input->menu->close_event, true);
    if (close.empty()) close.push_back(PlayerEvent::of(PlayerEvent::Kind::MouseLeave));
    g.open_context_menu(gui::ContextMenu(close.front(), std::move(items)), input->menu->pane == Pane::Side);
    menu_with_gui = true;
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

void WindowPlayers::open_movie(App& app, MainWindow& w, const LaunchOptions& options,
                               const frontend_utils::ContentDescriptor& content) {
    App* a = &app;
    SDL_Window* window = w.window;
    MainWindow* main = &w;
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
        if (main->gui) in.file_picker = main->gui->vindle_gui().file_picker();
        return ActivePlayer(std::move(in));
    };
    // The movie playing goes first, with the prompts it left and its picture.
    if (side_menu_with_gui) close_side_menu();
    side_window_view.reset();
    side_window.reset();
    if (controller) {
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
    make_input(w);
    gamepads.reset();
    // The GUI's views of the panes belonged to the old controller.
    if (w.gui) w.gui->gui_main_player = w.gui->gui_side_player = nullptr;
    gui_main.reset();
    gui_side.reset();
    // Until the header says otherwise, the movie has the size kept for it.
    w.movie_size.reset();
    w.side_movie_size.reset();
    if (auto sizes = app.preferences().movie_sizes(content.url)) {
        w.movie_size = LogicalSize{sizes->width, sizes->height};
        if (sizes->side) w.side_movie_size = sizes->side;
    }
    if (w.gui) {
        // The GUI controller opens it: the companions with their own options
        // on one bus, the tabs or the colour around the movies beside, what the
        // menu bar and the Open dialog remember, the volume window's value.
        ControllerGuiPlayers players(*controller);
        w.gui->create_movie(players, options, content);
    } else {
        controller->create(options, content.url);
    }
    w.request_redraw();
}

// ---- the companion's placement and its own window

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
    if (!gui_side) gui_side = std::make_shared<PaneGuiPlayer>(*controller, Pane::Side, w);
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
    if (!gui_side) gui_side = std::make_shared<PaneGuiPlayer>(*controller, Pane::Side, w);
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

void log_turn_lines(MainWindow& w, WindowPlayers& players) {
    const auto now = Clock::now();
    std::optional<render::PerfReport> report;
    if (w.perf_log.stats && players.controller)
        if (auto p = players.controller->pane(Pane::Main)) report = (*p)->renderer().take_perf_report();
    if (auto line = w.perf_log.stats_line(now, report)) vindle::logger("vindle_perf")->info("{}", *line);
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
            const RendererFacts drawn = renderer_facts((*p)->renderer(), quality);
            if (drawn.gpu)
                run.gpu = reports::RunFacts::GpuFacts{drawn.gpu->msaa, drawn.gpu->memory_budget_mb};
            if (drawn.router)
                run.router = reports::RunFacts::RouterFacts{
                    drawn.router->cpu_frames, drawn.router->gpu_frames, drawn.router->drawing_scale};
        }
    reports::performance(std::move(run));
}
std::shared_ptr<WindowPlayers> install_window_players(App& app) {
    auto players = std::make_shared<WindowPlayers>();
    players->reader = WindowEventReader(&sdl_window_facts);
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
        players->schedule_side_redraw(w);
    };
    hooks.redraw = [players](App& app, MainWindow& w) { players->redraw(app, w); };
    hooks.turn_started = [players](MainWindow& w, Instant now, std::optional<Instant> asked) {
        if (auto line = w.perf_log.start_turn(now, asked)) perf()->warn("{}", *line);
    };
    hooks.turn_ended = [players](MainWindow& w, Instant) {
        log_turn_lines(w, *players);
        if (auto line = w.perf_log.end_turn(Clock::now())) perf()->warn("{}", *line);
    };
    hooks.loop_exiting = [players](App&) {
        // Every player goes with the window, before the async runtime.
        players->side_menu_with_gui = false;
        players->side_window_view.reset();
        players->side_window.reset();
        players->controller.reset();
    };
    app.route(VindleEventKind::RunTask, [](App&, MainWindow& w, VindleEvent& event) {
        if (event.task.runnable()) {
            const auto start = Clock::now();
            EventTask task = std::move(event.task);
            event.task = {};
            task();
            ++w.perf_log.turn_tasks;
            w.perf_log.add(perf_log::Work::LoadingAndNetwork, Clock::now() - start);
        }
    });
    app.route(VindleEventKind::MovieHeaderLoaded, [players](App&, MainWindow& w, VindleEvent& event) {
        const StageRect& r = event.stage;
        w.movie_size = LogicalSize{(double(r.x_max) - double(r.x_min)) / 20.0,
                                   (double(r.y_max) - double(r.y_min)) / 20.0};
        w.startup.note(Startup::Milestone::MovieLoaded);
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
        const Size inner = inner_size(w.window);
        players->fit_viewports(w, inner.first, inner.second);
        players->remember_movie_sizes(w);
        w.request_redraw();
    });
    app.route(VindleEventKind::ToggleAutoScale, [players](App&, MainWindow& w, VindleEvent& event) {
        w.auto_scale = event.flag;
        players->apply_auto_scale(event.flag, "setting");
        auto r = w.preferences.write_preferences([&](PreferencesWriter& p) { p.set_auto_scale(event.flag); });
        if (!r) vindle::logger("vindle_desktop::app")->warn("Couldn't save the setting: {}", r.error());
    });
    app.route(VindleEventKind::OpenMovie, [players](App& app, MainWindow& w, VindleEvent& event) {
        std::shared_ptr<gui::OpenMovieRequest> request;
        if (auto* r = std::any_cast<std::shared_ptr<gui::OpenMovieRequest>>(&event.payload)) request = *r;
        event.drop();
        if (!request) return;
        // The remembered sizes are kept under this movie's key from now on.
        w.movie_key = request->content.url.as_str();
        w.fitted_size.reset();
        w.phase = WindowPhase::AwaitingMovie;
        players->open_movie(app, w, request->options, request->content);
    });
    app.route(VindleEventKind::OpenFilePicker, [](App& app, MainWindow& w, VindleEvent& event) {
        std::shared_ptr<LaunchOptions> options;
        if (auto* o = std::any_cast<std::shared_ptr<LaunchOptions>>(&event.payload)) options = *o;
        const bool folder = event.flag;
        event.drop();
        if (!options || !w.gui) return;
        std::shared_ptr<gui::FilePicker> picker = w.gui->vindle_gui().file_picker();
        if (!picker) return;
        // The native dialogs are modal on the main thread: the pick runs as a
        // task of its own turn, never inside the handler that asked for it.
        EventTask task;
        task.run = [picker, proxy = app.event_loop_proxy(), options, folder] {
            gui::pick_and_open_movie(*picker, proxy, *options, folder);
        };
        (void)app.event_loop_proxy().send(VindleEvent::run_task(std::move(task)));
    });
    app.route(VindleEventKind::RunPageScript, [players](App& app, MainWindow& w, VindleEvent& event) {
        if (!players->run_page_script(app, w, event.text))
            vindle::logger("vindle_desktop::app")
                ->warn("SWF tried to run a script on desktop, but javascript calls are not allowed");
    });
    app.route(VindleEventKind::CloseMovie, [players](App&, MainWindow& w, VindleEvent&) {
        players->side_menu_with_gui = false;
        players->side_window_view.reset();
        players->side_window.reset();
        if (players->controller) {
            if (w.gui) {
                ControllerGuiPlayers gui_players(*players->controller);
                w.gui->close_movie(gui_players);
            } else {
                players->controller->reset();
            }
        }
        w.main_view.reset();
        w.side_view.reset();
        w.movie_key.reset();
        SDL_SetWindowTitle(w.window, "Kelmo Games Launcher \xC2\xB7 Vindle");
        w.request_redraw();
    });
    app.route(VindleEventKind::ContextMenuItemClicked, [players](App&, MainWindow& w, VindleEvent& event) {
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
        if (tab >= list.size()) return;
        auto p = list[tab].lock();
        if (p->run_state() != RunState::Suspended) p->set_fullscreen(true);
    });
    app.route(VindleEventKind::ExitFullscreen, [players](App&, MainWindow&, VindleEvent&) {
        if (!players->controller) return;
        for (auto& player : players->controller->players()) {
            auto p = player.lock();
            if (p->run_state() != RunState::Suspended) p->set_fullscreen(false);
        }
    });
    app.route(VindleEventKind::ImeChanged, [](App& app, MainWindow&, VindleEvent& event) {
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
            w.request_redraw();
        } else if (auto* r = std::any_cast<std::shared_ptr<DialogRequest>>(&event.payload)) {
            // No GUI (--no-gui): nothing to ask with; the request is answered "no".
            const DialogRequest& q = **r;
            window_players_log()->warn("Dialog not shown (this window has no GUI): {} {}{}{}", q.title,
                                       q.text, q.url ? q.url->as_str() : std::string(), q.path.string());
        }
        event.drop();
    });
    return players;
}

}  // namespace vindle::desktop
