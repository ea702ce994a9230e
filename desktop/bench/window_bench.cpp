// The window's frame at 1280 x 720: the movie view copied into the window, the
// GUI frame painted over it and presented (ours), against a raw loop that takes
// a surface texture, copies the same movie view into it with the same pipeline
// and presents (anchor). Needs Vulkan, and an X display: without one it starts
// a virtual one (Xvfb).

#include <SDL.h>
#include <SDL_vulkan.h>
#include <vulkan/vulkan.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "desktop/bench/virtual_display.hpp"
#include "desktop/settings/cli.hpp"
#include "desktop/settings/global_preferences.hpp"
#include "desktop/window/gui_controller.hpp"

namespace vindle::desktop {
namespace {

constexpr uint32_t W = 1280, H = 720;

struct Window {
    std::optional<GlobalPreferences> prefs;
    SDL_Window* window = nullptr;
    std::unique_ptr<GuiController> gui;
    std::optional<MovieView> view;
    std::string error;

    Window() {
        if (!bench::ensure_display()) {
            error = "no X display, and Xvfb did not start";
            return;
        }
        char t[] = "/tmp/vindle-bench-XXXXXX";
        std::filesystem::path dir = mkdtemp(t);
        std::vector<std::string> args{"vindle", "--config", (dir / "config").string(), "--cache-directory",
                                      (dir / "cache").string()};
        auto opt = parse_command_line(args);
        auto g = GlobalPreferences::load(std::move(*opt));
        if (!g) {
            error = "no preferences";
            return;
        }
        prefs.emplace(std::move(*g));
        SDL_Init(SDL_INIT_VIDEO);
        window = SDL_CreateWindow("bench", 0, 0, W, H, SDL_WINDOW_VULKAN | SDL_WINDOW_SHOWN);
        auto made = GuiController::create(window, *prefs, EventLoopProxy(), {});
        if (!made) {
            error = made.error();
            return;
        }
        gui = std::move(*made);
        view = gui->create_movie_view(W, H);
        std::vector<uint8_t> picture(size_t(W) * H * 4, 0x80);
        view->show_pixels(gui->descriptors()->queue, W, H, picture, W * 4);
        gui->pane_viewports[0] = PaneViewport{0.0, 1.0, W, H};
    }
    ~Window() {
        gui.reset();
        if (window) SDL_DestroyWindow(window);
    }
};

Window& window() {
    static Window w;
    return w;
}

void window_frame_ours(benchmark::State& state) {
    auto& w = window();
    if (!w.gui) return state.SkipWithError(w.error.c_str());
    for (auto _ : state) {
        w.gui->render_to(w.view, std::nullopt, false);
        SDL_PumpEvents();
    }
    w.gui->descriptors()->device.poll(true);
}

void window_frame_anchor(benchmark::State& state) {
    auto& w = window();
    if (!w.gui) return state.SkipWithError(w.error.c_str());
    auto& d = *w.gui->descriptors();
    auto& r = *w.gui->movie_view_renderer();
    // The controller's surface is busy with its own frames: the anchor draws
    // through the same renderer into a surface texture of its own window.
    SDL_Window* raw = SDL_CreateWindow("anchor", 0, 0, W, H, SDL_WINDOW_VULKAN | SDL_WINDOW_SHOWN);
    VkSurfaceKHR vs = VK_NULL_HANDLE;
    SDL_Vulkan_CreateSurface(raw, static_cast<VkInstance>(d.instance.native_handle()), &vs);
    auto surface = d.instance.adopt_surface(reinterpret_cast<uint64_t>(vs));
    vgpu::SurfaceConfiguration config{.format = w.gui->surface_format(), .width = W, .height = H};
    surface.configure(d.device, config);
    for (auto _ : state) {
        auto frame = surface.get_current_texture();
        auto encoder = d.device.create_command_encoder("anchor");
        {
            auto pass = encoder.begin_render_pass(
                {.color_attachments = {{.view = frame.texture.create_view(), .clear_value = {0, 0, 0, 1}}}});
            pass.set_pipeline(r.pipeline);
            pass.set_bind_group(0, w.view->bind_group());
            pass.set_vertex_buffer(0, r.vertex_buffer);
            pass.draw(3);
        }
        d.queue.submit(encoder.finish());
        frame.present();
        d.device.poll(false);
        SDL_PumpEvents();
    }
    d.device.poll(true);
    surface = {};
    SDL_DestroyWindow(raw);
}

BENCHMARK(window_frame_ours)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(window_frame_anchor)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
}  // namespace vindle::desktop
