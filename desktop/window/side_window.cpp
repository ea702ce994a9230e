/*
 * Runs a second SDL window that shows a movie view and, while one is open, a context menu over it.
 * It draws with the GPU instance and device of the main window's GUI controller but has its own
 * surface, vertex buffer and painter. open builds everything and configures the surface; resized
 * and renew configure it again after a size or device change. Input goes through gui_event, which
 * mostly asks for a redraw, and the menu itself is run inside render. The pixel size and the drawn
 * share decide the vertices, so these are rewritten when either changes.
 */
#include "desktop/window/side_window.hpp"

#include <SDL.h>
#include <SDL_vulkan.h>
#include <imgui.h>
#include <vulkan/vulkan.h>

#include <algorithm>
#include <cmath>

#include "base/log.hpp"
#include "desktop/gui/overlays.hpp"
#include "desktop/gui/painter.hpp"
#include "desktop/gui/vindle_gui.hpp"
#include "desktop/window/graphics.hpp"
#include "desktop/window/gui_controller.hpp"
#include "desktop/window/icon.hpp"
#include "gui-widgets/widgets.hpp"
#include "render/gpu/device/descriptors.hpp"

namespace vindle::desktop {

namespace {

auto side_window_log() { return vindle::logger("vindle_desktop::side_window"); }

Size side_window_pixel_size(SDL_Window* window) {
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(window, &w, &h);
    return Size{uint32_t(std::max(w, 0)), uint32_t(std::max(h, 0))};
}

}  // namespace

std::expected<std::unique_ptr<SideWindow>, std::string> SideWindow::open(SDL_Window* main,
                                                                         const GuiController& gui) {
    int px = 0, py = 0, iw = 0, ih = 0, pw = 0, ph = 0;
    SDL_GetWindowPosition(main, &px, &py);
    SDL_GetWindowSize(main, &iw, &ih);
    SDL_GetWindowSizeInPixels(main, &pw, &ph);
    const double scale = iw > 0 && pw > 0 ? double(pw) / double(iw) : 1.0;
    int top = 0, left = 0, bottom = 0, right = 0;
    // Without known borders the outer frame is taken to be the inner area.
    if (SDL_GetWindowBordersSize(main, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
    // The position SDL reports is the inner area's; the rule works on outer frames.
    const std::pair<int32_t, int32_t> outer_position{px - left, py - top};
    // With an 800 pixel wide inner area and borders of 5 on both sides, the outer width is 810; an
    // inner left edge at 100 puts the outer one at 95.
    const Size inner{uint32_t(std::max(pw, 0)), uint32_t(std::max(ph, 0))};
    const Size outer{uint32_t(std::max(pw + left + right, 0)), uint32_t(std::max(ph + top + bottom, 0))};
    const SideWindowPlace place = side_window_place(outer_position, outer, inner, scale, work_area(main));

    int x = SDL_WINDOWPOS_UNDEFINED, y = SDL_WINDOWPOS_UNDEFINED;
    // The placement is an outer position, so the borders are added back to get the inner position
    // SDL expects. Without a placement SDL chooses.
    if (place.position) {
        x = place.position->first + left;
        y = place.position->second + top;
    }
    // Owned from here on: an early return below runs the destructor, which copes with a window or
    // descriptors that aren't set yet.
    auto w = std::unique_ptr<SideWindow>(new SideWindow());
    // SDL_Vulkan_CreateSurface below needs a window made with SDL_WINDOW_VULKAN.
    w->window_ = SDL_CreateWindow(TITLE, x, y, 500, 700,
                                  SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_VULKAN);
    if (w->window_ == nullptr)
        return std::unexpected(std::string("the window could not be made: ") + SDL_GetError());
    w->id_ = SDL_GetWindowID(w->window_);
    SDL_SetWindowMinimumSize(w->window_, 100, 100);
    icon::set_icon(w->window_);

    // The surface, on the main window's instance and device.
    w->descriptors_ = gui.descriptors();
    VkSurfaceKHR native = VK_NULL_HANDLE;
    if (!SDL_Vulkan_CreateSurface(
            w->window_, static_cast<VkInstance>(w->descriptors_->instance.native_handle()), &native))
        return std::unexpected(std::string("the GPU can't draw to the window: ") + SDL_GetError());
    w->surface_ = w->descriptors_->instance.adopt_surface(reinterpret_cast<uint64_t>(native));
    if (!w->descriptors_->adapter.is_surface_supported(w->surface_))
        return std::unexpected(std::string("the GPU can't draw to the window"));
    const auto caps = w->surface_.get_capabilities(w->descriptors_->adapter);
    // Starts as a failure, so an empty format list ends in the same error return as a failed
    // choice, and choose_surface_format is not called without formats.
    std::expected<vgpu::TextureFormat, std::string> chosen = std::unexpected(std::string());
    if (!caps.formats.empty()) chosen = choose_surface_format(caps);
    if (!chosen) return std::unexpected(std::string("the GPU can't draw to the window"));
    w->format_ = *chosen;
    w->present_mode_ = gui.present_mode();

    // Asked of SDL again, since the pixel size can differ from the 500 x 700 requested above on a
    // high-DPI display.
    w->size_ = side_window_pixel_size(w->window_);
    w->renderer_ = MovieViewRenderer::create(w->descriptors_->device, w->format_, 0.0, w->size_.second,
                                             w->scale_factor());
    // Without a GUI there is no painter: gui_event then takes no events and render draws just the
    // movie.
    if (gui.has_gui())
        w->painter_ = GuiPainter::create(w->descriptors_->device, w->format_, w->window_, gui.gui_faces(),
                                         gui.gui_language());
    w->write_probe_ = w->descriptors_->device.create_buffer({.label = "side window write probe",
                                                             .size = 4,
                                                             .usage = vgpu::BUFFER_COPY_DST,
                                                             .mapped_at_creation = false});
    if (auto dark = gui.dark(); dark && w->painter_) w->painter_->set_dark(*dark);
    // A window of zero size has nothing to configure yet; resized does it once there is a size.
    if (!w->zero_size()) {
        w->configure();
        if (w->surface_failing_) return std::unexpected(std::string("the GPU can't draw to the window"));
    }
    return w;
}

// The order matters: the painter goes first, then an empty submission flushes queued writes and a
// waiting poll lets the GPU finish, then the surface is released, and last the window it was made
// from.
SideWindow::~SideWindow() {
    painter_.reset();
    if (descriptors_) {
        // What was queued for this window goes with a submission.
        descriptors_->queue.submit(std::span<const vgpu::CommandBuffer>());
        descriptors_->device.poll(true);
    }
    surface_ = vgpu::Surface();
    if (window_ != nullptr) SDL_DestroyWindow(window_);
}

// Applies the sRGB decoding curve, because the GPU encodes a clear colour when it writes it to an
// sRGB target. An encoded 0.5, for instance, becomes about 0.214. The power form holds for encoded
// values above 0.04045.
double SideWindow::clear_red() const {
    // Stored linear on an sRGB surface.
    return is_srgb(format_) ? std::pow((CLEAR_RED + 0.055) / 1.055, 2.4) : CLEAR_RED;
}

double SideWindow::scale_factor() const {
    int w = 0, h = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(window_, &w, &h);
    SDL_GetWindowSizeInPixels(window_, &pw, &ph);
    return w > 0 && pw > 0 ? double(pw) / double(w) : 1.0;
}

// Moves the window to the controller's present descriptors. The SDL window, its surface, the
// format, the present mode and an open context menu are kept, while whatever was made on the old
// device is made again. The old queue is flushed first, before descriptors_ is replaced.
void SideWindow::renew(const GuiController& gui) {
    if (descriptors_) {
        // Writes queued on the old device wait for a submission: let them go.
        descriptors_->queue.submit(std::span<const vgpu::CommandBuffer>());
        descriptors_->device.poll(false);
    }
    descriptors_ = gui.descriptors();
    auto& device = descriptors_->device;
    renderer_ = MovieViewRenderer::create(device, format_, 0.0, size_.second, scale_factor());
    // Back to the whole texture; render takes the share from the view again and rewrites the
    // vertices if it differs.
    drawn_share_ = {1.0f, 1.0f};
    if (painter_) {
        // A new GUI sends its font textures again, to the new device.
        painter_.reset();
        painter_ = GuiPainter::create(device, format_, window_, gui.gui_faces(), gui.gui_language());
        if (auto dark = gui.dark()) painter_->set_dark(*dark);
    }
    write_probe_ = device.create_buffer({.label = "side window write probe",
                                         .size = 4,
                                         .usage = vgpu::BUFFER_COPY_DST,
                                         .mapped_at_creation = false});
    ++renewals;
    if (!zero_size()) configure();
}

// A zero size is just stored, and false tells that there is nothing to draw. True says only that
// the size isn't zero: a failed configuration is kept in surface_failing_ and tried again by
// render.
bool SideWindow::resized(Size size) {
    size_ = size;
    if (zero_size()) return false;
    configure();
    return !zero_size();
}

void SideWindow::configure() {
    auto& device = descriptors_->device;
    auto r = configure_surface(device, surface_, format_, present_mode_, size_.first, size_.second);
    // Fifo is the present mode that Vulkan requires every surface to support, so it is the
    // fallback. Once it works it replaces present_mode_, and later calls start with it.
    if (!r && present_mode_ != vgpu::PresentMode::Fifo) {
        side_window_log()->warn("Couldn't configure the surface of the movie's own window: {}", r.error());
        r = configure_surface(device, surface_, format_, vgpu::PresentMode::Fifo, size_.first, size_.second);
        if (r) present_mode_ = vgpu::PresentMode::Fifo;
    }
    if (!r) {
        side_window_log()->warn("Couldn't configure the surface of the movie's own window: {}", r.error());
        surface_failing_ = true;
    } else {
        surface_failing_ = false;
    }
    // The vertices depend on the window height, so they follow each configuration.
    write_vertices();
}

void SideWindow::write_vertices() {
    // No bars: both triangles cover the whole window.
    auto v = movie_view_vertices(0.0, size_.second, {drawn_share_, drawn_share_});
    descriptors_->queue.write_buffer(
        renderer_->vertex_buffer, 0,
        std::span(reinterpret_cast<const uint8_t*>(v.data()), MOVIE_VIEW_VERTEX_BYTES));
}

MovieView SideWindow::create_movie_view(uint32_t width, uint32_t height) const {
    // A texture can't have a side of 0, so an empty size becomes 1 x 1.
    return MovieView::create(renderer_, descriptors_->device, std::max(width, 1u), std::max(height, 1u));
}

// Besides setting the flag, posts an exposed event for this window, which wakes an event loop that
// is waiting for events. SDL copies the event into its queue, so the local one may go.
void SideWindow::request_redraw() {
    redraw_wanted = true;
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_EXPOSED;
    e.window.windowID = id_;
    SDL_PushEvent(&e);
}

// Returns whether the GUI took the event; false leaves it to the movie. Events change the painter
// and the menu's flags here, but the menu acts on them when render shows it next.
bool SideWindow::gui_event(const SDL_Event& event) {
    if (!painter_) return false;
    if (!context_menu_) {
        // The GUI shows nothing and acts on nothing; it only follows the
        // pointer, so that a menu opens where the click was.
        if (event.type == SDL_MOUSEMOTION ||
            (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_LEAVE))
            painter_->handle_event(event);
        return false;
    }
    if (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE) {
        painter_->handle_event(event);
        // Escape asks the menu to close only without Ctrl, Shift, Alt or GUI held; Num Lock and
        // Caps Lock don't count. With a modifier it is still consumed.
        if ((event.key.keysym.mod & (KMOD_CTRL | KMOD_SHIFT | KMOD_ALT | KMOD_GUI)) == 0)
            context_menu_->escape_requested = true;
        request_redraw();
        return true;
    }
    const bool consumed = painter_->handle_event(event);
    // A click redraws even if the painter doesn't ask for it, because the menu handles clicks
    // inside render.
    if (painter_->wants_repaint() || event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP)
        request_redraw();
    return consumed;
}

void SideWindow::open_context_menu(gui::ContextMenu menu) {
    // Replaces a menu that is already open directly; close events are handled in
    // close_context_menu and render.
    context_menu_.emplace(std::move(menu));
    request_redraw();
}

void SideWindow::close_context_menu(gui::GuiPlayer* player) {
    if (!context_menu_) return;
    // Taken out and reset before the player is called, so a nested call finds no open menu. The
    // player's custom items are cleared unless one was chosen.
    gui::ContextMenu menu = std::move(*context_menu_);
    context_menu_.reset();
    if (player != nullptr) {
        player->handle_event(menu.close_event);
        if (!menu.item_chosen) player->clear_custom_menu_items();
    }
    request_redraw();
}

// Draws and presents one frame; true only if it was presented. The redraw flag is cleared first,
// so a request made while drawing survives for the next frame.
bool SideWindow::render(const Frame& f) {
    redraw_wanted = false;
    if (surface_failing_) {
        configure();
        if (surface_failing_) return false;
    }
    auto& device = descriptors_->device;
    auto& queue = descriptors_->queue;
    // The scope catches a validation error raised while the texture is acquired, which is then
    // treated like an outdated surface.
    device.push_error_scope(vgpu::ErrorFilter::Validation);
    auto frame = surface_.get_current_texture();
    const bool acquire_failed = device.pop_error_scope().has_value();
    using S = vgpu::SurfaceStatus;
    if (acquire_failed || frame.status == S::Validation || frame.status == S::Outdated ||
        frame.status == S::Lost) {
        // The surface no longer fits the window: configure it again and leave the drawing to the
        // redraw asked for here.
        configure();
        request_redraw();
        return false;
    }
    // A suboptimal texture can still be drawn to. Other states skip this frame without asking for
    // another.
    if (frame.status != S::Good && frame.status != S::Suboptimal) return false;
    last_present = std::chrono::steady_clock::now();

    bool gui_drawn = false;
    if (painter_) {
        if (f.dark) painter_->set_dark(*f.dark);
        // The painter's frame is begun and ended even without a menu, so its pointer state stays
        // current.
        painter_->begin_frame(size_, scale_factor());
        if (context_menu_) {
            gui_widgets::Widgets widgets;
            static const EventLoopProxy no_proxy;
            const bool keep = context_menu_->show(f.language, widgets, f.proxy ? *f.proxy : no_proxy,
                                                  f.player && f.player->is_fullscreen(),
                                                  f.player && f.player->smooth_motion(), f.auto_scale);
            if (!keep) {
                // The menu asked to close: the same steps as close_context_menu, but without its
                // redraw request, as this frame is still being drawn.
                gui::ContextMenu menu = std::move(*context_menu_);
                context_menu_.reset();
                if (f.player != nullptr) {
                    f.player->handle_event(menu.close_event);
                    if (!menu.item_chosen) f.player->clear_custom_menu_items();
                }
            }
        }
        painter_->end_frame();
        // Without the GUI wanting it, the pointer is the movie's.
        if (painter_->wants_pointer())
            set_window_pointer(gui::window_pointer(true, painter_->mouse_cursor(), true, false));
        if (context_menu_ && painter_->wants_repaint()) request_redraw();
        // When this is false the GUI's upload and drawing are both skipped, and the movie is still
        // shown.
        gui_drawn = write_probe_can_draw(queue, write_probe_, *descriptors_, window_);
    }

    // A 1280 x 720 picture in a 1920 x 1080 texture has a share of about (0.667, 0.667). Without a
    // view the whole texture counts. The vertices must be written before the submission that draws
    // with them.
    const std::pair<float, float> share = f.view ? f.view->drawn_share() : std::pair{1.0f, 1.0f};
    if (share != drawn_share_) {
        drawn_share_ = share;
        write_vertices();
    }
    auto encoder = device.create_command_encoder("side window encoder");
    if (gui_drawn) painter_->upload(queue);
    {
        // The block ends the render pass before the encoder is finished.
        auto view = frame.texture.create_view();
        auto pass =
            encoder.begin_render_pass({.label = "side window",
                                       .color_attachments = {{.view = view,
                                                              .load = vgpu::LoadOp::Clear,
                                                              .store = vgpu::StoreOp::Store,
                                                              .clear_value = {clear_red(), 0.0, 0.0, 1.0}}}});
        pass.set_viewport(0.0f, 0.0f, float(size_.first), float(size_.second));
        if (f.view) {
            pass.set_pipeline(renderer_->pipeline);
            pass.set_bind_group(0, f.view->bind_group());
            pass.set_vertex_buffer(0, renderer_->vertex_buffer);
            // Three vertices are the first pane's triangle, which covers the window. The GUI is
            // drawn afterwards so that the menu lies on top.
            pass.draw(3, 1, 0, 0);
        }
        if (gui_drawn) painter_->draw(pass, size_);
    }
    queue.submit(encoder.finish());
    frame.present();
    device.poll(false);
    ++presents;
    return true;
}

}  // namespace vindle::desktop
