#pragma once
// The choice of a movie's renderer, made once per player before it is built:
// the hybrid renderer (the default: frames drawn on the CPU and shown through
// the window's GPU device, moved to a GPU side when that is quicker), or the
// all-GPU renderer when VINDLE_RENDERER says "gpu". The renderer's render
// target comes from the window through `RendererFactory`; a window without a
// GPU device gets the software renderer, whose frames it copies itself.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "desktop/window/movie_view.hpp"
#include "render/backend.hpp"
#include "render/gpu/device/descriptors.hpp"

namespace vindle::desktop {

enum class Route : uint8_t { Auto = 0, Cpu = 1, Gpu = 2 };
std::string_view to_string(Route route);  // "Auto", "Cpu", "Gpu"

enum class ReturnRule : uint8_t { None, Fits, Faster };

// The router's old ways: timing, escape, return, prior.
struct OldWays {
    bool timing = false, escape = false, back = false, prior = false;
    bool any() const { return timing || escape || back || prior; }
    friend bool operator==(const OldWays&, const OldWays&) = default;
};

// Every environment switch read while the renderer is chosen.
struct RendererSwitches {
    bool gpu = false;             // VINDLE_RENDERER: "gpu" in any letter case
    bool raster_thread = true;    // VINDLE_RASTER_THREAD: exactly "0" turns it off
    bool tiny_raster = false;     // VINDLE_RASTER: "tiny" in any letter case
    bool software_trace = false;  // VINDLE_SW_TRACE: set at all
    bool partial_redraw = true;   // VINDLE_PARTIAL_REDRAW: exactly "0" turns it off
    Route route = Route::Auto;    // VINDLE_ROUTE: "cpu" or "gpu" after lower-casing, no trimming
    OldWays old;                  // VINDLE_ROUTER_OLD: words joined by "+" or ","
    ReturnRule return_rule = ReturnRule::None;  // VINDLE_ROUTER_RETURN: trimmed, lower-cased

    // `get` gives a variable's text, none when unset.
    static RendererSwitches read(const std::function<std::optional<std::string>(const char*)>& get);
    static RendererSwitches from_environment();
};

OldWays parse_old_ways(std::string_view text);

// What the choice hands to the window's side of drawing.
struct RendererRequest {
    render::ViewportDimensions viewport;
    bool partial_redraw = true;  // the launch options' choice, for the GPU renderer
    std::optional<uint64_t> system_memory;
    // The player's cache directory: the hybrid renderer's GPU notes lie in its folder "graphics".
    std::optional<std::filesystem::path> cache_directory;
};

// What the hybrid renderer shows its frames with: the window's GPU device and
// a maker of movie views of a size on it.
struct HybridWindow {
    std::shared_ptr<render::gpu::Descriptors> descriptors;
    std::function<MovieView(uint32_t width, uint32_t height)> make_view;
    // Test interface (the window never sets it): replaces the adapter rule that keeps frames off the GPU.
    std::optional<std::optional<std::string>> raster_rule;
};

// Builds renderers that draw into the window. `gpu` makes the all-GPU renderer
// over the window's render target (an error text when it cannot); `cpu` makes
// the CPU renderer whose frames the window shows. Tests give factories over
// offscreen pictures.
struct RendererFactory {
    std::function<std::expected<std::unique_ptr<render::RenderBackend>, std::string>(const RendererRequest&)>
        gpu;
    std::function<std::expected<std::unique_ptr<render::RenderBackend>, std::string>(const RendererRequest&,
                                                                                     const RendererSwitches&)>
        cpu;
    // The window's device and views for the hybrid renderer; unset, or none
    // given (no GPU device), leaves frames to `cpu`.
    std::function<std::optional<HybridWindow>()> hybrid_window;

    // CPU frames from the software renderer (its raster worker per the switch);
    // no GPU renderer until the window gives a render target.
    static RendererFactory software_only();
};

// The renderer for one movie. A renderer that cannot be made ends the process:
// "Couldn't create the renderer: {}" (CPU path) or "Couldn't create the GPU
// rendering backend: {}" (GPU path).
std::unique_ptr<render::RenderBackend> choose_renderer(const RendererSwitches& switches,
                                                       const RendererRequest& request,
                                                       const RendererFactory& factory);

// The machine's memory in bytes, none when unknown.
std::optional<uint64_t> system_memory_size();

// The hybrid renderer showing its frames in movie views of `window`, with its
// software renderer made as the switches say.
std::expected<std::unique_ptr<render::RenderBackend>, std::string> make_hybrid_renderer(
    const HybridWindow& window, const RendererRequest& request, const RendererSwitches& switches);
// The movie view a hybrid renderer shows its frames in; none for other renderers.
std::optional<MovieView> shown_view(render::RenderBackend& renderer);
// A hybrid renderer shows its frames in views made by `make_view` from now on
// (the movie moved to another window); false for other renderers.
bool show_in(render::RenderBackend& renderer,
             std::function<MovieView(uint32_t width, uint32_t height)> make_view);

// What a replacement of the window's lost device does with a renderer drawing
// into movie views: the hybrid renderer's presenter or the GPU renderer. Each
// gives false (or none) for any other renderer.
// The hybrid renderer frees what its GPU side held on the lost device.
bool let_go_of_lost_device(render::RenderBackend& renderer);
// The size in physical pixels of the view the renderer draws into.
std::optional<std::pair<uint32_t, uint32_t>> shell_target_size(render::RenderBackend& renderer);
// From now on the renderer draws with the new device into the new view.
bool replace_device(render::RenderBackend& renderer,
                    const std::shared_ptr<render::gpu::Descriptors>& descriptors, MovieView view);

// What the problem reports' run facts take from a movie's renderer: when it
// draws through the window's GPU device, the sample count that device uses
// for `quality` and the device's memory budget in MiB (when its driver tells
// it); when it is the hybrid renderer, the frames each side has drawn and the
// scale frames are drawn at. Nothing for a renderer without a GPU device.
struct RendererFacts {
    struct Gpu {
        uint32_t msaa = 1;
        std::optional<uint64_t> memory_budget_mb;
    };
    struct Router {
        uint64_t cpu_frames = 0;
        uint64_t gpu_frames = 0;
        float drawing_scale = 1.0f;
    };
    std::optional<Gpu> gpu;
    std::optional<Router> router;
};
RendererFacts renderer_facts(render::RenderBackend& renderer, render::StageQuality quality);

}  // namespace vindle::desktop
