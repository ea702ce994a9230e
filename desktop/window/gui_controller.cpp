/*
 * Runs the window's half of the graphics. create builds the surface, device, painter and menus;
 * handle_event passes SDL events to the GUI; render_to composes up to two movie panes and the
 * menus into one presented frame. The window size, the height of the bars at the top and the drawn
 * shares of the panes flow into one vertex buffer, which update_movie_view_resolution rewrites.
 * After a lost device, replace_lost_device opens another on the same instance and rebuilds what
 * belonged to the old one, while ReplacementState decides whether to wait, retry or give up.
 */
#include "desktop/window/gui_controller.hpp"

#include "desktop/gui/dialogs/dialogs.hpp"
#include "desktop/gui/menu_bar.hpp"
#include "desktop/gui/vindle_gui.hpp"

#include <SDL.h>
#include <SDL_vulkan.h>
#include <vulkan/vulkan.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "base/log.hpp"
#include "desktop/diagnostics/crash.hpp"
#include "desktop/gui/overlays.hpp"
#include "desktop/gui/painter.hpp"
#include "desktop/gui/theme.hpp"
#include "desktop/settings/global_preferences.hpp"
#include "gui-widgets/widgets.hpp"
#include "render/gpu/device/backend.hpp"
#include "render/gpu/device/gpu_jobs.hpp"
#include "render/gpu/device/unverified.hpp"

namespace vindle::desktop {

namespace {

// The widgets of one frame, a line each: "x0 y0 x1 y1 label" (windows are
// labelled "window:" and their title, menus "menu:" and theirs).
void write_window_records(const char* path, const std::vector<gui_widgets::WidgetRecord>& records) {
    // The list is written beside the target and then renamed over it, so a reader polling the path
    // finds a whole frame's list, either the earlier one or the new one. When the file can't be
    // opened, the earlier list stays.
    const std::string part = std::string(path) + ".part";
    std::FILE* f = std::fopen(part.c_str(), "w");
    if (f == nullptr) return;
    // The label comes last on its line, so spaces in it leave the four numbers readable. The casts
    // cut fractions off: 10.9 becomes 10.
    for (const auto& r : records)
        std::fprintf(f, "%d %d %d %d %s\n", int(r.min.x), int(r.min.y), int(r.max.x), int(r.max.y),
                     r.label.c_str());
    std::fclose(f);
    std::rename(part.c_str(), path);
}

auto gui_controller_log() { return vindle::logger("vindle_desktop::gui::controller"); }

// The size is in pixels, not in the logical units of SDL_GetWindowSize. Negative values become 0
// before the cast, as -1 would turn into 4294967295.
std::pair<uint32_t, uint32_t> drawable_size(SDL_Window* window) {
    int w = 0, h = 0;
    SDL_Vulkan_GetDrawableSize(window, &w, &h);
    return {uint32_t(std::max(w, 0)), uint32_t(std::max(h, 0))};
}

// The window is drawn again at the loop's next turn.
void request_window_redraw(SDL_Window* window) {
    // This only queues an event and draws nothing itself, so it can be called in the middle of a
    // frame, as draw_overlays does, without drawing recursively.
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_EXPOSED;
    e.window.windowID = SDL_GetWindowID(window);
    SDL_PushEvent(&e);
}

// The sRGB decoding curve for values from 0 to 1, linear near black and a power above it. For
// 83/255, about 0.325, it gives about 0.087.
double srgb_to_linear(double c) { return c < 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

}  // namespace

// Screens with a side of 0 or less are passed over, and nothing is returned when none is left. The
// comparison is strict, so of two equal areas the first listed stays: 1920x1080 before 1080x1920
// gives 1920x1080.
std::optional<std::pair<uint32_t, uint32_t>> largest_screen(std::span<const std::pair<int, int>> screens) {
    std::optional<std::pair<uint32_t, uint32_t>> best;
    for (auto [w, h] : screens) {
        if (w <= 0 || h <= 0) continue;
        // The area is computed in 64 bits: 65536 by 65536 would wrap to 0 in 32.
        const uint64_t area = uint64_t(w) * uint64_t(h);
        if (!best || area > uint64_t(best->first) * best->second) best = std::pair{uint32_t(w), uint32_t(h)};
    }
    return best;
}

render::gpu::FrontendFigures machine_figures() {
    render::gpu::FrontendFigures figures;
    // sysconf gives -1 for a figure it doesn't know, and the memory then keeps its default.
    // Otherwise 4194304 pages of 4096 bytes make 17179869184 bytes.
    if (long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE); pages > 0 && page > 0)
        figures.machine_memory = uint64_t(pages) * uint64_t(page);
    std::vector<std::pair<int, int>> screens;
    // SDL gives a negative count on failure, so the loop doesn't run, and largest_screen turns the
    // empty list into "no screen known".
    for (int i = 0, count = SDL_GetNumVideoDisplays(); i < count; ++i) {
        SDL_Rect b;
        if (SDL_GetDisplayBounds(i, &b) == 0) screens.emplace_back(b.w, b.h);
    }
    figures.screen = largest_screen(screens);
    return figures;
}

float notice_opacity(Instant start, std::optional<Instant> end, Instant now) {
    using namespace std::chrono;
    auto full = start + seconds(10);
    Instant d = full;
    if (end) d = std::min(full, std::max(start + milliseconds(1500), *end));
    if (now < d) return 1.0f;
    double faded = duration<double>(now - d).count() / 0.3;
    return faded >= 1.0 ? 0.0f : float(1.0 - faded);
}

// Lets through at most one attempt a second. A refused call doesn't move the time, so asking every
// frame doesn't push the next attempt further away. After a success replaced clears the time, so a
// fresh loss is handled at once.
bool ReplacementState::begin_attempt(Instant now) {
    if (last_replace_attempt && now - *last_replace_attempt < std::chrono::seconds(1)) return false;
    last_replace_attempt = now;
    return true;
}

// Measures from the first failure of an unbroken run, which replaced clears. That first failure
// compares equal times and so never gives up; one 30 seconds or more later does, unless the limit
// is 0.
bool ReplacementState::failed(Instant start, uint64_t limit) {
    if (!first_failed_replace) first_failed_replace = start;
    return limit != 0 && start - *first_failed_replace >= std::chrono::seconds(30);
}

// True means too many replacements within a minute. With a limit of 4, replacements at 0, 20, 40
// and 55 seconds reach it, while at 0, 20, 40 and 65 the first has dropped out and only 3 count.
// The current one is counted too. `replacements` isn't trimmed and holds the total of the run.
bool ReplacementState::replaced(Instant start, uint64_t limit) {
    first_failed_replace.reset();
    handling_loss = false;
    while (!replace_times.empty() && start - replace_times.front() >= std::chrono::seconds(60))
        replace_times.pop_front();
    replace_times.push_back(start);
    replacements++;
    last_replace_attempt.reset();
    adjust_skip_logged = false;
    return limit != 0 && replace_times.size() >= limit;
}

// The window and the preferences are kept as plain pointers, so both must outlive the controller.
// When graphics set-up fails, the half-built controller is destroyed on return; descriptors_ is
// still null then, which the destructor checks for.
std::expected<std::unique_ptr<GuiController>, std::string> GuiController::create(
    SDL_Window* window, const GlobalPreferences& preferences, EventLoopProxy proxy, const Options& options) {
    std::unique_ptr<GuiController> c(new GuiController());
    c->window_ = window;
    c->preferences_ = &preferences;
    c->proxy_ = std::move(proxy);
    auto [width, height] = drawable_size(window);

    WindowSurfaceSource source;
    unsigned n = 0;
    // The first call fetches the number of names, the second fills the array made to that size. If
    // the first fails, no extensions are asked for.
    if (SDL_Vulkan_GetInstanceExtensions(window, &n, nullptr)) {
        std::vector<const char*> names(n);
        SDL_Vulkan_GetInstanceExtensions(window, &n, names.data());
        for (unsigned i = 0; i < n; ++i) source.instance_extensions.emplace_back(names[i]);
    }
    source.create_surface = [window](const vgpu::Instance& instance) -> std::optional<vgpu::Surface> {
        VkSurfaceKHR surface = VK_NULL_HANDLE;
        if (!SDL_Vulkan_CreateSurface(window, static_cast<VkInstance>(instance.native_handle()), &surface))
            return std::nullopt;
        return instance.adopt_surface(reinterpret_cast<uint64_t>(surface));
    };
    auto setup = set_up_graphics(source, preferences, width, height, options.graphics);
    if (!setup) return std::unexpected(setup.error());
    // The window's first instance lives until the process ends, like SDL: a
    // Vulkan driver unloaded with its last instance leaves its one-time
    // allocations behind with no library to name them by.
    static auto* kept_instance = new std::optional<vgpu::Instance>();
    // The object is on the heap behind a static pointer, so no destructor runs for it at exit. A
    // later controller finds it filled and leaves the first instance in place.
    if (!*kept_instance) *kept_instance = setup->descriptors->instance;
    c->surface_ = setup->surface;
    c->descriptors_ = setup->descriptors;
    c->surface_format_ = setup->surface_format;
    c->requested_present_mode_ = setup->present_mode;
    c->present_mode_in_effect_ = setup->present_mode;
    c->trials_dir_ = setup->trials_dir;
    c->trial_ = std::move(setup->trial);
    c->api_ = setup->api;

    // The offset of 0.0 is provisional: size_, menu_hidden_ and fullscreen_ aren't settled yet.
    // The call to update_movie_view_resolution at the end of create writes the vertices with the
    // real offset.
    c->movie_view_renderer_ = MovieViewRenderer::create(c->descriptors_->device, c->surface_format_, 0.0,
                                                        height, c->scale_factor());
    c->note_surface_usages();
    c->gui_language_ = preferences.language();
    // The fonts are registered first because the painter is given the resulting faces. Without a
    // GUI painter_ stays null, and the drawing and event code tests for that.
    if (options.gui && options.fonts) c->gui_faces_ = register_gui_fonts(*options.fonts, c->gui_language_);
    if (options.gui)
        c->painter_ = GuiPainter::create(c->descriptors_->device, c->surface_format_, window, c->gui_faces_,
                                         c->gui_language_);
    // Made even when no GUI is drawn: close_movie and create_movie use vindle_gui_ without testing
    // it.
    c->vindle_gui_ = std::make_unique<gui::VindleGui>(
        &preferences, c->proxy_,
        std::make_shared<gui::FilePicker>(&preferences, c->proxy_, gui::lazy_gtk_dialog_host()));
    if (c->painter_) {
        if (auto logo = gui::decode_about_logo()) {
            const float w = float(logo->width), h = float(logo->height);
            c->vindle_gui_->dialogs().about_logo = {
                c->painter_->add_image(std::move(logo->rgba), logo->width, logo->height), w, h};
        }
    }
    // The theme: the saved preference now, then the preferences' changes and the portal's.
    c->dark_ = std::make_shared<std::atomic<int>>(-1);
    // The callback holds the shared atomic and the window, not the controller. It stores the value
    // before asking for a redraw, so the frame that follows reads the new one. Until the first
    // store the value is -1, which dark() reports as not known.
    c->theme_ = std::make_shared<ThemeController>(
        [dark = c->dark_, window](bool d) {
            dark->store(d ? 1 : 0);
            request_window_redraw(window);
        },
        // Without a portal the system is light.
        [] { return std::optional(read_portal_theme().value_or(SystemTheme::Light)); });
    // Subscribing comes before reading the preference, so a change made between the two still
    // waits in the channel, where render_to picks it up.
    preferences.theme_channel().subscribe();
    c->theme_->set_theme_preference(preferences.theme_preference());
    // The watcher holds the theme weakly: it doesn't keep it alive, and a change of the system's
    // theme that arrives after it has gone is dropped.
    c->theme_watcher_ =
        std::make_unique<PortalThemeWatcher>([theme = std::weak_ptr(c->theme_)](SystemTheme t) {
            if (auto th = theme.lock()) th->system_theme_changed(t);
        });
    // Four bytes that write_probe_can_draw writes to before the menus are drawn, to find out
    // whether the device is lost.
    c->write_probe_ = c->descriptors_->device.create_buffer(
        {.label = "GUI write probe", .size = 4, .usage = vgpu::BUFFER_COPY_DST, .mapped_at_creation = false});

    // The multisampling fit: the machine's memory and the largest screen.
    c->descriptors_->fit_multisampling(machine_figures());

    auto cache = preferences.cli.cache_directory;
    c->descriptors_->set_pipeline_cache_dir((cache / "pipelines").string());
    // An older cache's textures are no longer used. remove_all does not follow
    // links, so a link there (the cache folder is the user's to name) goes alone.
    std::thread([textures = cache / "textures"] {
        // With an error code remove_all reports failures instead of throwing; an exception leaving
        // this thread would end the process. A folder that doesn't exist is not an error. The path
        // is the thread's own copy, so it doesn't depend on create's locals.
        std::error_code ec;
        std::filesystem::remove_all(textures, ec);
    }).detach();

    // Set before the calls below, as reconfigure_surface and update_movie_view_resolution both
    // read size_.
    c->size_ = {width, height};
    // The first configuration knew nothing of copies: panes copied into the
    // surface's textures need them made for it.
    if (c->surface_takes_copies_) c->reconfigure_surface();
    // The window's own menu bar is the only way to the menus here (Linux desktops have no bar of
    // the system's own to take them), so it is shown unless the command line asks for none or no
    // GUI is drawn at all.
    c->menu_hidden_ = preferences.cli.no_gui || !c->painter_;
    c->fullscreen_ = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
    c->update_movie_view_resolution();
    return c;
}

// The theme watcher goes first, so it is no longer running while the rest is taken down. The
// painter goes before the last submission, so that what it held is let go by the waiting poll at
// the end.
GuiController::~GuiController() {
    theme_watcher_.reset();
    painter_.reset();
    if (!descriptors_) return;
    // Queued writes wait for a submission: submit them, so that what they hold goes.
    descriptors_->queue.submit(std::span<const vgpu::CommandBuffer>());
    descriptors_->device.poll(true);
}

// Pixels per logical unit: a drawable 2880 wide in a window 1440 wide gives 2.0. When either width
// is 0 the answer is 1.0, so the result is always positive and can be divided by.
double GuiController::scale_factor() const {
    int w = 0, h = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(window_, &w, &h);
    SDL_Vulkan_GetDrawableSize(window_, &pw, &ph);
    return w > 0 && pw > 0 ? double(pw) / double(w) : 1.0;
}

// The pixels taken at the top by the menu bar and the tabs, each 24 logical units high. Both at a
// scale of 1.5 give 72. Fullscreen takes away the menu bar but not the tabs, and panes side by
// side have no tabs. Rounding keeps the edge on a whole pixel: 24 at 1.1 is 26.4 and becomes 26.
double GuiController::height_offset() const {
    double logical = 0;
    if (!fullscreen_ && !menu_hidden_) logical += 24;
    if (!tabs.empty() && !beside_) logical += 24;
    return std::round(logical * scale_factor());
}

// Takes off the pane's left edge and the bars, then scales from the pane's size on screen to the
// viewport's own. In a window 1000 wide, with a pane from 0.5 to 1.0 whose viewport width is 250,
// x = 700 gives (700 - 500) * 250 / 500 = 100. Positions outside the pane aren't clamped and can
// be negative. A pane number above 1 counts as 1.
std::pair<double, double> GuiController::window_to_movie_position(size_t pane,
                                                                  std::pair<double, double> at) const {
    const auto& vp = pane_viewports[std::min<size_t>(pane, 1)];
    double left = vp ? vp->left : 0.0, right = vp ? vp->right : 1.0;
    double W = size_.first, H = size_.second, h = height_offset();
    double pane_width = W * (right - left);
    double area_height = std::max(H - h, 0.0);
    double xs = 1, ys = 1;
    if (vp) {
        if (vp->width != 0 && pane_width > 0) xs = vp->width / pane_width;
        if (vp->height != 0 && area_height > 0) ys = vp->height / area_height;
    }
    return {(at.first - left * W) * xs, (at.second - h) * ys};
}

void GuiController::set_ime_allowed(bool allowed) {
    if (allowed)
        SDL_StartTextInput();
    else
        SDL_StopTextInput();
}

// The way back from window_to_movie_position for the first pane: it divides by the scales and adds
// the offsets. With a scale of 0.5 and a left edge at 500, x = 100 lands at 700. The scales stay 1
// when a size is 0, so no division by zero arises.
void GuiController::set_ime_cursor_area(double x, double y, double width, double height) {
    const auto& vp = pane_viewports[0];
    double left = vp ? vp->left : 0.0, right = vp ? vp->right : 1.0;
    double W = size_.first, H = size_.second, h = height_offset();
    double pane_width = W * (right - left), area_height = std::max(H - h, 0.0);
    double xs = 1, ys = 1;
    if (vp) {
        if (vp->width != 0 && pane_width > 0) xs = vp->width / pane_width;
        if (vp->height != 0 && area_height > 0) ys = vp->height / area_height;
    }
    // Clamped before the conversion, because turning a double outside int's range into an int is
    // undefined in C++. Widths and heights are cut to int's largest value below, since SDL_Rect
    // holds ints.
    auto clamp_i32 = [](double v) { return int(std::clamp(std::round(v), -2147483648.0, 2147483647.0)); };
    auto clamp_u32 = [](double v) { return std::clamp(std::round(v), 0.0, 4294967295.0); };
    SDL_Rect r{clamp_i32(x / xs + left * W), clamp_i32(y / ys + h),
               int(std::min(clamp_u32(width / xs), 2147483647.0)),
               int(std::min(clamp_u32(height / ys), 2147483647.0))};
    SDL_SetTextInputRect(&r);
}

// The change of fullscreen is looked at before a size of 0 returns, so it is noted even when no
// surface can be configured yet.
void GuiController::resize(uint32_t width, uint32_t height) {
    bool fullscreen = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
    if (fullscreen != fullscreen_) {
        fullscreen_ = fullscreen;
        // Takes the size before the change, so this must run before size_ is overwritten below.
        // The resize handled in this same call is counted as the transition's first.
        fullscreen_transition = FullscreenTransition{size_, 0};
    }
    // A surface can't have a side of 0, so the last usable size and configuration stay in effect.
    if (width == 0 || height == 0) return;
    size_ = {width, height};
    reconfigure_surface();
    if (fullscreen_transition) fullscreen_transition->resizes++;
}

// Tries the requested present mode first and then FIFO, which Vulkan surfaces must support.
// requested_present_mode_ is left as it is after falling back, so the next configuration tries it
// again; present_mode_in_effect_ tells which one holds. The vertices are rewritten on each way
// out, because the size may have changed.
void GuiController::reconfigure_surface() {
    auto& device = descriptors_->device;
    const vgpu::TextureUsages copies = surface_takes_copies_ ? vgpu::TEXTURE_COPY_DST : 0;
    auto r = configure_surface(device, surface_, surface_format_, requested_present_mode_, size_.first,
                               size_.second, copies);
    if (!r && requested_present_mode_ != vgpu::PresentMode::Fifo) {
        // Logged only when the requested mode was the one in effect. A window already living on
        // FIFO would otherwise repeat the warning at every resize.
        if (requested_present_mode_ == present_mode_in_effect_)
            gui_controller_log()->warn("Couldn't configure the surface, trying FIFO: {}", r.error());
        auto retry = configure_surface(device, surface_, surface_format_, vgpu::PresentMode::Fifo,
                                       size_.first, size_.second, copies);
        if (retry) {
            present_mode_in_effect_ = vgpu::PresentMode::Fifo;
            surface_failing_ = false;
            update_movie_view_resolution();
            return;
        }
        r = retry;
    }
    if (!r) {
        // Logged on the first failure only: while surface_failing_ is set, render_to configures
        // the surface again at each frame.
        if (!surface_failing_) gui_controller_log()->warn("Couldn't configure the surface: {}", r.error());
        surface_failing_ = true;
    } else {
        present_mode_in_effect_ = requested_present_mode_;
        surface_failing_ = false;
    }
    update_movie_view_resolution();
}

// The buffer holds the vertices of both panes, three each, and draw_panes starts at 0 for the
// first and at 3 for the second. It must be rewritten whenever the bars, the window's height or
// the drawn shares change.
void GuiController::update_movie_view_resolution() {
    auto v = movie_view_vertices(height_offset(), size_.second, drawn_shares_);
    descriptors_->queue.write_buffer(
        movie_view_renderer_->vertex_buffer, 0,
        std::span(reinterpret_cast<const uint8_t*>(v.data()), MOVIE_VIEW_VERTEX_BYTES));
}

// A side of 0 becomes 1, since a texture needs at least one texel each way.
MovieView GuiController::create_movie_view(uint32_t width, uint32_t height) {
    return MovieView::create(movie_view_renderer_, descriptors_->device, std::max(width, 1u),
                             std::max(height, 1u));
}

// Picks a format whose texels can be copied straight into the surface's textures. Without copies
// or such a format it makes an ordinary view. Whether a given frame is really copied is decided
// later by pane_copy.
MovieView GuiController::create_cpu_movie_view(uint32_t width, uint32_t height) {
    const auto format = copyable_view_format(surface_format_);
    if (!surface_takes_copies_ || !format) return create_movie_view(width, height);
    return MovieView::create(movie_view_renderer_, descriptors_->device, std::max(width, 1u),
                             std::max(height, 1u), *format);
}

MovieView GuiController::create_hybrid_movie_view(uint32_t width, uint32_t height) {
    if (render::gpu::gpu_raster_off(descriptors_->info)) return create_cpu_movie_view(width, height);
    return create_movie_view(width, height);
}

// Must run before reconfigure_surface and create_cpu_movie_view, which read the flag. It is run
// again after a device is replaced, because the answer belongs to the adapter and the new one may
// differ.
void GuiController::note_surface_usages() {
    surface_takes_copies_ =
        (surface_.get_capabilities(descriptors_->adapter).usages & vgpu::TEXTURE_COPY_DST) != 0;
}

// Nothing returned means that the pane is drawn rather than copied. The first pane fills the
// window when it has no viewport, while the second isn't shown without one. In a window 1000 wide,
// shares of 0.5 and 1.0 give edges at 500 and 1000.
std::optional<MovieViewCopy> GuiController::pane_copy(const std::optional<MovieView>& view,
                                                      size_t pane) const {
    if (!view || !surface_takes_copies_) return std::nullopt;
    if (pane == 1 && !pane_viewports[1]) return std::nullopt;
    const double W = size_.first;
    const auto& vp = pane_viewports[pane];
    const double x0 = std::clamp((vp ? vp->left : 0.0) * W, 0.0, W);
    const double x1 = std::clamp((vp ? vp->right : 1.0) * W, 0.0, W);
    return movie_view_copy(view->format(), surface_format_, view->drawn_size(), x0, x1, height_offset(),
                           size_.second);
}

// Returns true when the GUI has taken the event. The change of size is handled ahead of the test
// for a painter, so it works without a GUI as well.
bool GuiController::handle_event(const SDL_Event& event) {
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        auto [w, h] = drawable_size(window_);
        resize(w, h);
    }
    // Tab returns before the painter sees it, so the GUI can't take it.
    if ((event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) && event.key.keysym.sym == SDLK_TAB)
        return false;
    if (event.type == SDL_MOUSEMOTION) {
        bool before = pointer_over_gui_;
        bool consumed = painter_ ? painter_->handle_event(event) : false;
        // Decided at the event's position: the GUI's own view of the pointer is
        // that of its last frame.
        pointer_over_gui_ = event.motion.y * scale_factor() < height_offset() || consumed;
        // `before` brings one more frame when the pointer has just left the GUI, so that a
        // highlight under it can go away.
        if (painter_ && painter_->wants_repaint() && (pointer_over_gui_ || before)) {
            request_window_redraw(window_);
        }
        return consumed;
    }
    if (!painter_) return false;
    // The menu bar's shortcuts: a press that comes and goes between two frames
    // still counts, and the frame that acts on it is drawn at once.
    if (event.type == SDL_KEYDOWN && !event.key.repeat &&
        (event.key.keysym.scancode == SDL_SCANCODE_Q || event.key.keysym.scancode == SDL_SCANCODE_F11)) {
        // The KMOD masks cover the left and right keys alike, and the lock keys aren't looked at:
        // F11 with Num Lock on is still plain. Keys are matched by scancode, their position, not
        // by letter. There is no return here, so the painter gets the press below too.
        const bool control =
            (event.key.keysym.mod & KMOD_CTRL) != 0 && (event.key.keysym.mod & (KMOD_SHIFT | KMOD_ALT)) == 0;
        const bool plain = (event.key.keysym.mod & (KMOD_CTRL | KMOD_SHIFT | KMOD_ALT | KMOD_GUI)) == 0;
        if ((event.key.keysym.scancode == SDL_SCANCODE_Q && control) ||
            (event.key.keysym.scancode == SDL_SCANCODE_F11 && plain)) {
            vindle_gui_->menu_bar().note_key_press(event.key.keysym.scancode, control);
            request_window_redraw(window_);
        }
    }
    // Escape closes an open context menu, and nothing else sees that press.
    if (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE &&
        vindle_gui_->context_menu_open()) {
        // The painter is given the press as well, so that its key state agrees with the release,
        // which takes the ordinary way below. With a modifier held the menu isn't asked to close,
        // but the press is still kept from everything else.
        painter_->handle_event(event);
        if ((event.key.keysym.mod & (KMOD_CTRL | KMOD_SHIFT | KMOD_ALT | KMOD_GUI)) == 0)
            vindle_gui_->request_menu_escape();
        request_window_redraw(window_);
        return true;
    }
    bool consumed = painter_->handle_event(event);
    // The GUI acts on presses, wheels, keys and text in its next frame: a still
    // movie asks for none, so the window is drawn for it.
    switch (event.type) {
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        case SDL_MOUSEWHEEL:
        case SDL_KEYDOWN:
        case SDL_KEYUP:
        case SDL_TEXTINPUT:
        case SDL_TEXTEDITING: request_window_redraw(window_); break;
        default: break;
    }
    return consumed;
}

void GuiController::draw_overlays(const std::optional<MovieView>& main,
                                  const std::optional<MovieView>& side) {
    // The overlays are placed in logical units, so pixel values are divided by the scale: a top of
    // 48 at a scale of 2 becomes 24. It must run between the painter's begin_frame and end_frame.
    double W = size_.first, H = size_.second, s = scale_factor() > 0 ? scale_factor() : 1.0;
    double top = height_offset();
    auto pane_rect = [&](size_t i) {
        const auto& vp = pane_viewports[i];
        double left = vp ? vp->left : 0.0, right = vp ? vp->right : 1.0;
        return std::pair{ImVec2(float(std::clamp(left * W, 0.0, W) / s), float(top / s)),
                         ImVec2(float(std::clamp(right * W, 0.0, W) / s), float(H / s))};
    };
    if (gui::redraw_regions_shown()) {
        std::vector<gui::RedrawPane> panes;
        for (size_t i = 0; i < 2; i++) {
            const auto& view = i == 0 ? main : side;
            const auto& regions = pane_redraw_regions[i];
            if (!view || !regions || !regions->flag || (i == 1 && !pane_viewports[1])) continue;
            auto [min, max] = pane_rect(i);
            // The movie may fill only part of its texture, so its size is the texture's times the
            // drawn share: 1024 at a share of 0.75 is 768.
            auto [tw, th] = view->size();
            auto [sw, sh] = view->drawn_share();
            gui::RedrawPane pane{
                .min = min, .max = max, .movie_width = float(tw) * sw, .movie_height = float(th) * sh};
            // The renderer's kinds of redraw: 0 nothing, 1 the whole picture, 2 the listed regions.
            if (regions->value == 1)
                pane.whole = true;
            else if (regions->value == 2)
                pane.regions = regions->rects;
            else
                continue;
            panes.push_back(std::move(pane));
        }
        gui::draw_redraw_regions(panes);
    }
    if (notice_start) {
        float opacity = notice_opacity(*notice_start, notice_end, std::chrono::steady_clock::now());
        // While the notice is visible each frame asks for the next, so the fade goes on over a
        // still movie. At 0 both times are cleared, which ends those redraws.
        if (opacity > 0.0f) {
            auto [min, max] = pane_rect(0);
            gui::draw_renderer_notice(vindle_gui_->widgets, ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2),
                                      opacity);
            request_window_redraw(window_);
        } else {
            notice_start.reset();
            notice_end.reset();
        }
    }
}

// The window's pointer for this frame: the GUI's shape while the GUI wants the
// pointer, else the movie's (set by the player), else the loading one.
void GuiController::apply_pointer(bool loading) {
    bool gui_wants = pointer_over_gui_ || painter_->wants_pointer();
    set_window_pointer(
        gui::window_pointer(gui_wants, painter_->mouse_cursor(), gui_main_player != nullptr, loading));
}

std::optional<bool> GuiController::dark() const {
    if (!dark_) return std::nullopt;
    const int d = dark_->load();
    if (d < 0) return std::nullopt;
    return d == 1;
}

// No shape leaves the pointer as it is. Since this runs with each GUI frame, SDL's state is
// compared first and set only when it differs.
void set_window_pointer(std::optional<gui::PointerShape> shape) {
    if (!shape) return;
    if (*shape == gui::PointerShape::None) {
        if (SDL_ShowCursor(SDL_QUERY) != SDL_DISABLE) SDL_ShowCursor(SDL_DISABLE);
        return;
    }
    // Indexed by PointerShape's own numbers, so the order here must follow that type's order. None
    // has returned above and never reaches the table.
    static constexpr SDL_SystemCursor SYSTEM[] = {
        SDL_SYSTEM_CURSOR_ARROW,    SDL_SYSTEM_CURSOR_ARROW,    SDL_SYSTEM_CURSOR_IBEAM,
        SDL_SYSTEM_CURSOR_SIZEALL,  SDL_SYSTEM_CURSOR_SIZENS,   SDL_SYSTEM_CURSOR_SIZEWE,
        SDL_SYSTEM_CURSOR_SIZENESW, SDL_SYSTEM_CURSOR_SIZENWSE, SDL_SYSTEM_CURSOR_HAND,
        SDL_SYSTEM_CURSOR_NO,       SDL_SYSTEM_CURSOR_WAITARROW};
    static SDL_Cursor* cursors[std::size(SYSTEM)] = {};
    size_t index = size_t(*shape);
    // Each cursor is made at its first use and kept for the whole run. If SDL can't make one, the
    // current cursor stays and the next call tries again.
    if (cursors[index] == nullptr) cursors[index] = SDL_CreateSystemCursor(SYSTEM[index]);
    if (cursors[index] != nullptr && SDL_GetCursor() != cursors[index]) SDL_SetCursor(cursors[index]);
    if (SDL_ShowCursor(SDL_QUERY) != SDL_ENABLE) SDL_ShowCursor(SDL_ENABLE);
}

void GuiController::draw_panes(vgpu::RenderPass& pass, const std::optional<MovieView>& main,
                               const std::optional<MovieView>& side) {
    double W = size_.first, H = size_.second;
    auto draw = [&](const MovieView& view, const std::optional<PaneViewport>& vp, uint32_t first) {
        double left = vp ? vp->left : 0.0, right = vp ? vp->right : 1.0;
        double x0 = std::clamp(left * W, 0.0, W), x1 = std::clamp(right * W, 0.0, W);
        if (x1 - x0 <= 0) return;
        // The viewport covers the window's full height: the space for the bars at the top is
        // already in the vertices. Each pane is a single triangle, taken from its own three
        // vertices.
        pass.set_viewport(float(x0), 0.0f, float(x1 - x0), float(H));
        pass.set_pipeline(movie_view_renderer_->pipeline);
        pass.set_bind_group(0, view.bind_group());
        pass.set_vertex_buffer(0, movie_view_renderer_->vertex_buffer);
        pass.draw(3, 1, first, 0);
    };
    if (main) draw(*main, pane_viewports[0], 0);
    if (side && pane_viewports[1]) draw(*side, pane_viewports[1], 3);
    // The GUI may be drawn in the same pass after the panes, so it gets the whole window back.
    pass.set_viewport(0.0f, 0.0f, float(W), float(H));
}

// Returns true only after a frame has been submitted and presented. Each early return goes through
// skip, whose counter stops at its largest value instead of wrapping to 0.
bool GuiController::render_to(const std::optional<MovieView>& main, const std::optional<MovieView>& side,
                              bool loading) {
    surface_wait = {};
    auto skip = [&] {
        if (frames_not_drawn != UINT32_MAX) frames_not_drawn++;
        return false;
    };
    if (surface_failing_) {
        reconfigure_surface();
        if (surface_failing_) return skip();
    }
    auto& device = descriptors_->device;
    auto& queue = descriptors_->queue;
    auto asked = std::chrono::steady_clock::now();
    // The scope catches a validation error of the acquire itself, and its pop must stay paired
    // with this push. Getting the texture can block until one is free, so that time is added to
    // surface_wait.
    device.push_error_scope(vgpu::ErrorFilter::Validation);
    auto frame = surface_.get_current_texture();
    bool acquire_failed = device.pop_error_scope().has_value();
    surface_wait += std::chrono::steady_clock::now() - asked;
    using S = vgpu::SurfaceStatus;
    if (acquire_failed || frame.status == S::Validation) {
        gui_controller_log()->warn("Acquiring a surface texture failed validation, reconfiguring");
        reconfigure_surface();
        return skip();
    }
    switch (frame.status) {
        case S::Good: break;
        case S::Suboptimal:
            // A suboptimal texture can still be drawn to and presented, so the frame goes on. The
            // flag keeps the line from being logged at every frame.
            if (!mismatch_noted_) {
                mismatch_noted_ = true;
                gui_controller_log()->info(
                    "The window's surface no longer matches it (at {}x{}, {}); still drawing to it",
                    size_.first, size_.second, vgpu::debug_name(present_mode_in_effect_));
            }
            break;
        case S::Timeout:
            gui_controller_log()->warn("Surface acquisition timed out, skipping a frame");
            return skip();
        case S::Occluded: gui_controller_log()->trace("Surface is occluded, skipping a frame"); return skip();
        case S::Outdated:
        case S::Lost:
            gui_controller_log()->warn("Surface became unavailable: {}, reconfiguring",
                                       vgpu::debug_name(frame.status));
            reconfigure_surface();
            return skip();
        case S::Validation: break;
    }

    if (auto p = preferences_->theme_channel().try_receive()) theme_->set_theme_preference(*p);
    bool gui_drawn = false;
    if (painter_) {
        if (int d = dark_->load(); d >= 0) painter_->set_dark(d == 1);
        painter_->begin_frame(size_, scale_factor());
        vindle_gui_->movie_tabs = tabs;
        // VINDLE_RECORD_WINDOWS=<file>: each frame's widget records are
        // written there (rectangle in window pixels, then label), so that the
        // tests under a virtual display find menus and windows in a screenshot.
        static const char* const window_log = std::getenv("VINDLE_RECORD_WINDOWS");
        std::vector<gui_widgets::WidgetRecord> records;
        if (window_log != nullptr && vindle_gui_->widgets.recorder == nullptr)
            vindle_gui_->widgets.recorder = &records;
        vindle_gui_->update(!menu_hidden_ && !fullscreen_, gui_main_player, gui_side_player, height_offset(),
                            loading);
        // `records` is local, so the recorder must stop pointing at it before this block ends. A
        // recorder that was already set is left alone and nothing is written.
        if (vindle_gui_->widgets.recorder == &records) {
            vindle_gui_->widgets.recorder = nullptr;
            write_window_records(window_log, records);
        }
        draw_overlays(main, side);
        painter_->end_frame();
        apply_pointer(loading);
        if (vindle_gui_->repaint_requested || painter_->pointer_settling()) request_window_redraw(window_);
        // Decided after end_frame, so the GUI's own state moves on even while the device is lost;
        // only the upload and the drawing are left out.
        gui_drawn = write_probe_can_draw(queue, write_probe_, *descriptors_, window_);
    }

    std::array<std::pair<float, float>, 2> shares{{main ? main->drawn_share() : std::pair{1.0f, 1.0f},
                                                   side ? side->drawn_share() : std::pair{1.0f, 1.0f}}};
    // A missing view counts as fully drawn. The vertices depend on the shares, so the buffer is
    // rewritten before any pane is drawn, and only when they change.
    if (shares != drawn_shares_) {
        drawn_shares_ = shares;
        update_movie_view_resolution();
    }
    auto encoder = device.create_command_encoder("GUI encoder");
    // Comes before the drawing and before uploaded_changes is read for the key below, so that the
    // key takes in this frame's GUI.
    if (gui_drawn) painter_->upload(queue);
    // A pane shown one texel a pixel is copied: the same pixels as drawing it,
    // for a fraction of the work on a software adapter.
    const std::array<std::optional<MovieViewCopy>, 2> copies{pane_copy(main, 0), pane_copy(side, 1)};
    const bool copied = copies[0] || copies[1];
    const std::optional<MovieView>* views[2] = {&main, &side};
    auto copy_panes = [&] {
        for (size_t pane = 0; pane < 2; ++pane)
            if (const auto& c = copies[pane])
                encoder.copy_texture_to_texture({.texture = (*views[pane])->texture()},
                                                {.texture = frame.texture, .origin = {c->x, c->y, 0}},
                                                {c->width, c->height, 1});
    };
    // A pass that starts by clearing `view` to the clear colour.
    auto cleared_pass = [&](const char* label, const auto& view) {
        return encoder.begin_render_pass(
            {.label = label,
             .color_attachments = {
                 {.view = view,
                  .load = vgpu::LoadOp::Clear,
                  .store = vgpu::StoreOp::Store,
                  .clear_value = {clear_color[0], clear_color[1], clear_color[2], clear_color[3]}}}});
    };
    // A picture of the window's width drawn into and copied from.
    auto window_picture = [&](const char* label, uint32_t height) {
        // The surface's own format is used because these pictures are copied into its textures,
        // and a copy doesn't convert formats.
        return device.create_texture({.label = label,
                                      .size = {size_.first, height, 1},
                                      .format = surface_format_,
                                      .usage = vgpu::TEXTURE_RENDER_ATTACHMENT | vgpu::TEXTURE_COPY_SRC});
    };
    // On a software adapter every render pass is a pass of the CPU's threads
    // over its target. When every pane shown is copied, the rest of the window
    // is copied as well, from a picture of it kept between frames and drawn
    // again only when the GUI's frame or the clear colour changes. Where the
    // GUI draws over the panes within the window's top rows (the menu bar's
    // edge), those rows alone are drawn, panes and GUI, into a band of their
    // own. A frame in which only the movies changed then runs no render pass
    // over the whole window.
    std::vector<std::array<uint32_t, 4>> pane_rects;
    for (const auto& c : copies)
        if (c) pane_rects.push_back({c->x, c->y, c->width, c->height});
    // A pane that isn't shown doesn't stand in the way: no main view, no side view, or a side view
    // without a viewport.
    const bool every_pane_copied = (!main || copies[0]) && (!side || !pane_viewports[1] || copies[1]);
    std::optional<std::array<uint32_t, 4>> over_panes;
    if (gui_drawn && copied) over_panes = painter_->touched_within(pane_rects, size_);
    // The band: the rows from the top to the last one the GUI draws on over a pane.
    const uint32_t band = over_panes ? (*over_panes)[1] + (*over_panes)[3] : 0;
    // If the GUI reaches further down over a pane than BAND_ROWS, as a tall menu could, the
    // general way below draws the frame instead.
    if (copy_around && copied && every_pane_copied &&
        descriptors_->info.device_type == vgpu::DeviceType::Cpu && band <= BAND_ROWS) {
        // Holds what the kept picture depends on: size, clear colour, whether the GUI is in it and
        // the GUI's count of changes. The panes aren't drawn into it, so a new movie frame alone
        // leaves the key equal.
        const AroundKey key{size_, clear_color, gui_drawn, gui_drawn ? painter_->uploaded_changes() : 0};
        if (!around_.valid() || around_key_ != key) {
            // A new texture is needed only for a new size; otherwise the old one is cleared and
            // drawn over.
            if (!around_.valid() || !around_key_ || around_key_->size != size_)
                around_ = window_picture("window around the panes", size_.second);
            auto pass = cleared_pass("GUI render pass around the panes", around_.create_view());
            if (gui_drawn) painter_->draw(pass, size_);
            around_key_ = key;
            around_drawn++;
        }
        std::vector<MovieViewCopy> covered;
        if (band > 0) {
            // The texture is kept while its size fits, but its content is drawn afresh each frame,
            // since it shows the movies' rows.
            if (!band_.valid() || band_.size() != vgpu::Extent3d{size_.first, band, 1})
                band_ = window_picture("window's top rows", band);
            {
                auto pass = cleared_pass("GUI render pass of the top rows", band_.create_view());
                draw_panes(pass, main, side);
                painter_->draw(pass, size_, band);
            }
            encoder.copy_texture_to_texture({.texture = band_}, {.texture = frame.texture},
                                            {size_.first, band, 1});
            covered.push_back({0, 0, size_.first, band});
        }
        for (size_t pane = 0; pane < 2; ++pane)
            if (const auto& c = copies[pane]) {
                // The pane's rows below the band.
                const uint32_t skip = band > c->y ? std::min(band - c->y, c->height) : 0;
                if (skip < c->height)
                    encoder.copy_texture_to_texture(
                        {.texture = (*views[pane])->texture(), .origin = {0, skip, 0}},
                        {.texture = frame.texture, .origin = {c->x, c->y + skip, 0}},
                        {c->width, c->height - skip, 1});
                covered.push_back(*c);
            }
        // `covered` holds the band and the whole pane rectangles, which may overlap, so the kept
        // picture fills only what neither of them reaches.
        for (const auto& r : window_outside(size_.first, size_.second, covered))
            encoder.copy_texture_to_texture({.texture = around_, .origin = {r.x, r.y, 0}},
                                            {.texture = frame.texture, .origin = {r.x, r.y, 0}},
                                            {r.width, r.height, 1});
        frames_all_copied++;
    } else {
        auto view = frame.texture.create_view();
        {
            // The pass has a block of its own, so it is over before copy_panes runs: a copy can't
            // be recorded while a render pass is open.
            auto pass = cleared_pass("GUI render pass", view);
            draw_panes(pass, copies[0] ? std::nullopt : main, copies[1] ? std::nullopt : side);
            // Once a pane is copied the GUI has to wait for the second pass, or the copy would
            // overwrite the menus drawn over it.
            if (gui_drawn && !copied) painter_->draw(pass, size_);
        }
        if (copied) {
            copy_panes();
            // The menus and overlays go over the copied pictures.
            if (gui_drawn) {
                // Loads what the texture holds; clearing here would wipe out the panes just
                // copied.
                auto pass = encoder.begin_render_pass(
                    {.label = "GUI render pass over copies",
                     .color_attachments = {
                         {.view = view, .load = vgpu::LoadOp::Load, .store = vgpu::StoreOp::Store}}});
                painter_->draw(pass, size_);
            }
        }
    }
    auto index = queue.submit(encoder.finish());
    descriptors_->gave(render::gpu::WorkKind::WindowAndMenus);
    submitted_frames.push_back(index);
    // The callback keeps its own hold on the counter. replace_lost_device installs a new counter,
    // so late callbacks of the old device add to the old one and leave the new count right.
    queue.on_submitted_work_done([finished = frames_finished] { finished->fetch_add(1); });
    frames_submitted++;
    frame.present();
    device.poll(false);

    auto now = std::chrono::steady_clock::now();
    // The first frame presented after a replacement only clears notice_just_started; the second
    // one sets the end. notice_opacity still keeps the notice up for at least 1.5 seconds.
    if (notice_start && !notice_end && !notice_just_started) notice_end = now;
    notice_just_started = false;
    // The trial is finished by the first frame presented 5 seconds or more after the first one
    // with a movie. Moving it out and resetting it makes this happen once.
    if (main && trial_) {
        if (!first_movie_present_) {
            first_movie_present_ = now;
        } else if (now - *first_movie_present_ >= std::chrono::seconds(5)) {
            BackendTrials::finish(trials_dir_, std::move(trial_), api_, true, unix_now());
            trial_.reset();
        }
    }
    return true;
}

void GuiController::close_movie(GuiPlayers& players) {
    players.close_all();
    tabs.clear();
    vindle_gui_->on_player_destroyed();
    beside_ = false;
    pane_viewports = {};
    clear_color = {0, 0, 0, 1};
    // Comes after the tabs are cleared, because height_offset counts them.
    update_movie_view_resolution();
}

void GuiController::create_movie(GuiPlayers& players, const LaunchOptions& options,
                                 const frontend_utils::ContentDescriptor& content) {
    if (content.root_content_path)
        gui_controller_log()->info("Opening {} within {}", content.url.as_str(),
                                   content.root_content_path->string());
    else
        gui_controller_log()->info("Opening {}", content.url.as_str());
    close_movie(players);
    bool companions = !options.companions.empty();
    uint32_t bus = companions ? 1 : 0;
    bool beside = companions && options.companion_beside;
    players.create(options, content, 0, bus);
    for (size_t i = 0; i < options.companions.size(); ++i) {
        const auto& companion = options.companions[i];
        frontend_utils::ContentDescriptor cd{companion.url, std::nullopt};
        // The placement is 1 for the first companion when it is shown beside the movie and 2 for
        // the others; the movie itself has 0. Three companions with one beside get 1, 2 and 2.
        players.create(companion_options(options, companion), cd, beside && i == 0 ? 1 : 2, bus);
    }
    if (beside) players.set_letterbox_color(83, 0, 0);
    players.settle(beside);
    beside_ = beside;
    // The first tab is the movie itself and the companions follow in the order they were created.
    if (players.count() > 1 && !beside) {
        tabs.clear();
        tabs.emplace_back(options.title);
        for (auto& c : options.companions) tabs.push_back(c.name);
    }
    if (beside) {
        // The same red as the letterbox colour given to the players above. An sRGB surface encodes
        // what is written to it, so the clear value must be linear there, about 0.087 instead of
        // 0.325.
        double red = 83.0 / 255.0;
        if (is_srgb(surface_format_)) red = srgb_to_linear(red);
        clear_color = {red, 0, 0, 1};
    }
    update_movie_view_resolution();
    // The menu bar remembers what was opened (Reload, Add Bookmark); the Open
    // dialog starts from this movie's options next time; the volume window's
    // values hold for every new movie.
    gui::Dialogs& dialogs = vindle_gui_->dialogs();
    vindle_gui_->menu_bar().currently_opened.emplace(content, options);
    dialogs.open = std::make_unique<gui::OpenDialog>(options, content.url, dialogs.picker(), proxy_);
    dialogs.open_visible = false;
    players.set_volume(dialogs.volume.factor());
}

// `why` is set into two sentences after a subject, so it must be a verb phrase, such as "kept
// stopping".
void give_up_on_the_gpu(std::string_view why) {
    gui_controller_log()->error("The GPU {}: giving up (VINDLE_GPU_REPLACE_LIMIT=0 keeps trying)", why);
    crash::show_error(
        fmt::format("The graphics card (GPU) stopped working and {}, so the game can't go on.\n\n"
                    "Closing other programs, or updating the graphics driver, may help.",
                    why));
}

void GuiController::note_dx12_losses(vgpu::Backend api, bool lost_twice) {
    if (api != vgpu::Backend::Dx12 || !lost_twice) return;
    // While an earlier record still counts, no second one is added and the warning isn't repeated.
    if (BackendTrials::lost_often(trials_dir_, unix_now())) return;
    gui_controller_log()->warn("DX12 keeps losing the GPU: Vulkan is tried before it from the next start");
    BackendTrials::add(trials_dir_, "lost-often", "dx12", unix_now());
}

namespace {

// The text begins with a colon because it is appended to a log sentence; without a budget from the
// device it is empty. Whole megabytes are cut down: 1610612736 bytes read as 1536 MB.
std::string memory_text(const vgpu::Device& device) {
    auto r = device.memory_budget();
    if (!r) return {};
    return fmt::format(": {} MB of the GPU's memory in use, of a budget of {} MB", r->usage / 1048576,
                       r->budget / 1048576);
}

}  // namespace

// Returns true only with a new device in place. False covers both an attempt refused as too early
// and one that failed, and the caller can simply call again later.
bool GuiController::replace_lost_device(std::span<MovieShell* const> shells) {
    Instant start = std::chrono::steady_clock::now();
    if (!recovery.begin_attempt(start)) return false;
    auto old = descriptors_;
    for (auto* shell : shells) shell->let_go_of_lost_device();
    // Holds only for the first attempt at the run's first loss, so retries and later losses don't
    // send this report again.
    if (!recovery.handling_loss && recovery.replacements == 0) {
        const auto& loss = old->loss();
        reports::gpu_lost(fmt::format("{}; last GPU work: {}", loss.text, render::gpu::describe(loss.ages)));
    }
    // Read before the flag is set, so it tells a repeated attempt from the first. Only the first
    // waits for the old queue; the later ones just submit and poll.
    bool retry = recovery.handling_loss;
    recovery.handling_loss = true;

    // Let go of the old device's memory first.
    std::string before = memory_text(old->device);
    std::string waited;
    if (!retry) waited = old->device.poll(true) ? "the queue finished" : "the queue did not finish";
    // Writes queued before the loss wait for a submission that will not run: let them go.
    old->queue.submit(std::span<const vgpu::CommandBuffer>());
    std::string polled = old->device.poll(false) ? "nothing left to run" : "work still pending";
    std::string after = memory_text(old->device);
    gui_controller_log()->info("Let go of the lost GPU's memory before replacing it ({}, then {}){}, then{}",
                               waited, polled, before, after);
    render::gpu::wait_for_finish();

    // Lets the log at the end tell how many still hold the old descriptors, without being a holder
    // itself.
    std::weak_ptr<render::gpu::Descriptors> weak = old;
    vgpu::Backend api = old->backend;
    vgpu::PowerPreference power = preferences_->graphics_power_preference() == PowerPreference::Low
                                      ? vgpu::PowerPreference::LowPower
                                      : vgpu::PowerPreference::HighPerformance;
    std::expected<render::gpu::Opened, std::string> opened = std::unexpected(std::string());
    // The old instance is used again because the window's surface was made on it, and a Vulkan
    // surface belongs to its instance.
    if (auto adapter = old->instance.request_adapter_for(power, surface_))
        opened = render::gpu::request_device(*adapter);
    else
        opened = std::unexpected(render::gpu::no_adapter_text(vgpu::BACKEND_VULKAN));
    if (!opened) {
        gui_controller_log()->warn("Couldn't replace the lost GPU yet: {}", opened.error());
        if (!recovery.adjust_skip_logged) {
            recovery.adjust_skip_logged = true;
            gui_controller_log()->info(
                "Notice: Adjusting renderer skipped (no working GPU device to draw it)");
        }
        if (recovery.failed(start, replace_limit())) {
            note_dx12_losses(api, true);
            give_up_on_the_gpu("couldn't be started again");
        }
        // descriptors_ still holds the lost device here, so the next attempt starts from the same
        // place.
        return false;
    }
    gui_controller_log()->info("Replaced the lost GPU with {} ({}){}", opened->adapter.info().name,
                               vgpu::debug_name(opened->adapter.info().backend), memory_text(opened->device));
    // The reason and the instance are copied out before this function lets go of `old`.
    std::string reason = old->loss().text;
    auto instance = old->instance;
    old.reset();
    uint64_t limit = replace_limit();
    // Can be true although a device was just opened: with the default limit of 4, the fourth
    // replacement within a minute counts as a GPU that won't stay up.
    if (recovery.replaced(start, limit)) {
        note_dx12_losses(api, true);
        if (recovery.replacements == 2) reports::note("the GPU was lost twice in this run");
        give_up_on_the_gpu("kept stopping");
    }
    note_dx12_losses(api, recovery.replacements >= 2);
    if (recovery.replacements == 2) reports::note("the GPU was lost twice in this run");
    descriptors_ = render::gpu::Descriptors::create(instance, opened->adapter, opened->device, opened->queue);
    // The kept pictures belong to the old device. Clearing them and their key makes render_to
    // create and draw them again.
    around_ = {};
    band_ = {};
    around_key_.reset();
    // The settings carry over only if something, such as a movie, still holds the old descriptors
    // now that the controller has let go.
    if (auto previous = weak.lock()) descriptors_->keep_pipeline_settings_of(*previous);

    notice_start = start;
    notice_end.reset();
    notice_just_started = true;
    gui_controller_log()->info("Notice: Adjusting renderer (GPU replaced: {})", reason);
    // The submission numbers belong to the old queue and mean nothing on the new one. The counter
    // is replaced rather than set to 0, because callbacks of the old device may still hold it.
    submitted_frames.clear();
    frames_submitted = 0;
    frames_finished = std::make_shared<std::atomic<uint64_t>>(0);

    auto& device = descriptors_->device;
    if (painter_) {
        // A new painter sends the font atlas again on the new device.
        painter_.reset();
        painter_ = GuiPainter::create(device, surface_format_, window_, gui_faces_, gui_language_);
    }
    write_probe_ = device.create_buffer(
        {.label = "GUI write probe", .size = 4, .usage = vgpu::BUFFER_COPY_DST, .mapped_at_creation = false});
    double scale = scale_factor();
    // The offset is passed in logical units together with the scale: 48 pixels at a scale of 2 go
    // in as 24.
    movie_view_renderer_ =
        MovieViewRenderer::create(device, surface_format_, height_offset() / scale, size_.second, scale);
    note_surface_usages();
    // Back to full shares; if the new views differ, render_to sees it and rewrites the vertices.
    drawn_shares_ = {{{1.0f, 1.0f}, {1.0f, 1.0f}}};
    for (auto* shell : shells) {
        auto [w, h] = shell->target_size();
        shell->replace_device(descriptors_, create_movie_view(w, h));
    }
    // Ties the surface to the new device, so it must follow the change of descriptors_ and
    // note_surface_usages. It also writes the new renderer's vertices.
    reconfigure_surface();
    gui_controller_log()->info(
        "GPU: old device released on this thread after the replacement was made ({} references left)",
        weak.use_count());
    return true;
}

// The loss flag is read both before and after a small write, because the write itself can bring a
// loss to light. On false a redraw is asked for, so the menus return once there is a working
// device again.
bool write_probe_can_draw(vgpu::Queue& queue, const vgpu::Buffer& probe,
                          const render::gpu::Descriptors& descriptors, SDL_Window* window) {
    static std::atomic<bool> warned{false};
    if (!descriptors.shared->lost.get()) {
        const uint8_t bytes[4] = {};
        queue.write_buffer(probe, 0, bytes);
        if (!descriptors.shared->lost.get()) return true;
    }
    // exchange gives back the earlier value, so the warning is logged once for the whole process,
    // not once for each loss.
    if (!warned.exchange(true))
        gui_controller_log()->warn("GUI: skipped drawing the menus while the GPU device is lost");
    request_window_redraw(window);
    return false;
}

}  // namespace vindle::desktop
