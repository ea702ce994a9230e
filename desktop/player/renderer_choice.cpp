/*
 * Environment switches become a RendererSwitches, and choose_renderer turns that into one backend:
 * the all-GPU one when asked for, else the hybrid one when the window offers a device, else the
 * factory's CPU one. The functions that work on a finished backend take it by its base type and
 * find out by dynamic_cast whether it is the hybrid or the GPU renderer drawing into a MovieView.
 * Other backends are left untouched and answered with false, none or empty facts.
 */
#include "desktop/player/renderer_choice.hpp"

#include <sys/sysinfo.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "base/fatal.hpp"
#include "base/log.hpp"
#include "render/gpu/backend/render_backend.hpp"
#include "render/hybrid/hybrid.hpp"
#include "render/software/backend.hpp"

namespace vindle::desktop {
namespace {

std::string renderer_choice_lower(std::string_view text) {
    std::string out(text);
    // The unsigned char parameter matters: std::tolower is undefined for negative values other
    // than EOF, and a plain char can be negative for bytes above 127.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

// The result points into the caller's text, which has to outlive it. A text of blanks only gives
// an empty view.
std::string_view renderer_choice_trim(std::string_view text) {
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

auto log() { return vindle::logger("vindle_desktop::player"); }

using WindowHybrid = hybrid::HybridRenderBackend<MovieView>;

// Used both for the plain CPU path and as the software part of the hybrid renderer. A zero side is
// raised to one, so 0x720 becomes 1x720. Partial redraw follows the environment switch here, while
// request.partial_redraw goes to the hybrid setup and the GPU renderer.
std::unique_ptr<render_software::SoftwareRenderBackend> software_renderer(const RendererRequest& request,
                                                                          const RendererSwitches& switches) {
    render::ViewportDimensions viewport = request.viewport;
    viewport.width = std::max<uint32_t>(viewport.width, 1);
    viewport.height = std::max<uint32_t>(viewport.height, 1);
    render_software::BackendOptions options;
    options.worker = switches.raster_thread;
    options.partial_redraw = switches.partial_redraw;
    return std::make_unique<render_software::SoftwareRenderBackend>(
        viewport, options,
        switches.tiny_raster ? render_software::DrawingLayer::Paths : render_software::DrawingLayer::Strips);
}

}  // namespace

std::string_view to_string(Route route) {
    switch (route) {
        case Route::Auto: return "Auto";
        case Route::Cpu: return "Cpu";
        case Route::Gpu: return "Gpu";
    }
    return "Auto";
}

// Words add up, and empty or unknown ones are skipped. "Timing + prior,foo" is read as "timing",
// "prior" and "foo", so timing and prior end up true and the other two stay false.
OldWays parse_old_ways(std::string_view text) {
    OldWays out;
    while (true) {
        const size_t cut = text.find_first_of("+,");
        // With no separator left, cut is npos and substr takes the whole rest, so the last word is
        // still read before the loop ends.
        const std::string word = renderer_choice_lower(renderer_choice_trim(text.substr(0, cut)));
        if (word == "timing")
            out.timing = true;
        else if (word == "escape")
            out.escape = true;
        else if (word == "return")
            out.back = true;
        else if (word == "prior")
            out.prior = true;
        else if (word == "all")
            out = {true, true, true, true};
        if (cut == std::string_view::npos) break;
        text.remove_prefix(cut + 1);
    }
    return out;
}

// An unset variable leaves its member at the default. Taking the lookup as a function lets the
// switches come from something other than the process environment.
RendererSwitches RendererSwitches::read(const std::function<std::optional<std::string>(const char*)>& get) {
    RendererSwitches s;
    if (auto v = get("VINDLE_RENDERER")) s.gpu = renderer_choice_lower(*v) == "gpu";
    // Since only "0" counts as off, "false" and " 0" both leave the thread on.
    if (auto v = get("VINDLE_RASTER_THREAD")) s.raster_thread = *v != "0";
    if (auto v = get("VINDLE_RASTER")) s.tiny_raster = renderer_choice_lower(*v) == "tiny";
    s.software_trace = get("VINDLE_SW_TRACE").has_value();
    if (auto v = get("VINDLE_PARTIAL_REDRAW")) s.partial_redraw = *v != "0";
    if (auto v = get("VINDLE_ROUTE")) {
        const std::string r = renderer_choice_lower(*v);
        // Without trimming, "gpu " with a trailing blank falls back to Auto, while " Fits " is
        // accepted for the return rule below.
        s.route = r == "cpu" ? Route::Cpu : r == "gpu" ? Route::Gpu : Route::Auto;
    }
    if (auto v = get("VINDLE_ROUTER_OLD")) s.old = parse_old_ways(*v);
    if (auto v = get("VINDLE_ROUTER_RETURN")) {
        const std::string r = renderer_choice_lower(renderer_choice_trim(*v));
        s.return_rule = r == "fits"     ? ReturnRule::Fits
                        : r == "faster" ? ReturnRule::Faster
                                        : ReturnRule::None;
    }
    return s;
}

RendererSwitches RendererSwitches::from_environment() {
    return read([](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        if (v == nullptr) return std::nullopt;
        // Copied at once, since a later change of the environment may invalidate the pointer from
        // getenv.
        return std::string(v);
    });
}

// Leaves gpu and hybrid_window unset, so choose_renderer goes straight to cpu with this factory,
// or ends the process when switches.gpu is set.
RendererFactory RendererFactory::software_only() {
    RendererFactory f;
    f.cpu = [](const RendererRequest& request, const RendererSwitches& switches)
        -> std::expected<std::unique_ptr<render::RenderBackend>, std::string> {
        return software_renderer(request, switches);
    };
    return f;
}

std::expected<std::unique_ptr<render::RenderBackend>, std::string> make_hybrid_renderer(
    const HybridWindow& window, const RendererRequest& request, const RendererSwitches& switches) {
    hybrid::HybridSetup setup;
    setup.descriptors = window.descriptors;
    setup.viewport = request.viewport;
    setup.viewport.width = std::max<uint32_t>(setup.viewport.width, 1);
    setup.viewport.height = std::max<uint32_t>(setup.viewport.height, 1);
    setup.software = software_renderer(request, switches);
    setup.partial_redraw = request.partial_redraw;
    setup.cache_directory = request.cache_directory;
    if (request.system_memory) setup.system_memory = *request.system_memory;
    setup.raster_rule = window.raster_rule;
    // A copy of its own, because the remake callback below can be called after window is gone; in
    // choose_renderer the window lives only inside one if.
    auto make_view = window.make_view;
    // Uses the raised sizes, so make_view gets no zero side here, and has to read them before
    // setup is moved away in the next call.
    MovieView view = make_view(setup.viewport.width, setup.viewport.height);
    auto made = WindowHybrid::with_raster_thread(
        std::move(setup), std::move(view),
        [make_view](render::gpu::Descriptors&, uint32_t w, uint32_t h) { return make_view(w, h); });
    if (!made) return std::unexpected(made.error());
    return std::unique_ptr<render::RenderBackend>(std::move(*made));
}

std::optional<MovieView> shown_view(render::RenderBackend& renderer) {
    auto* h = dynamic_cast<WindowHybrid*>(&renderer);
    if (h == nullptr) return std::nullopt;
    return h->window().target;
}

bool show_in(render::RenderBackend& renderer, std::function<MovieView(uint32_t, uint32_t)> make_view) {
    auto* h = dynamic_cast<WindowHybrid*>(&renderer);
    if (h == nullptr) return false;
    // The descriptors passed to the hook go unused, as make_view needs only a size. The hook is
    // replaced before fit_target runs, so that a view made there can come from the new maker.
    h->window().remake = [make_view = std::move(make_view)](render::gpu::Descriptors&, uint32_t w,
                                                            uint32_t hh) { return make_view(w, hh); };
    // A new view holds nothing yet: the next frame is drawn and shown whole.
    h->window().fit_target(true);
    return true;
}

using WindowGpu = render::gpu::GpuRenderBackend<MovieView>;

// True tells that the renderer draws into a movie view, not that anything was freed: for the GPU
// renderer nothing happens here, and its device is exchanged in replace_device.
bool let_go_of_lost_device(render::RenderBackend& renderer) {
    if (auto* h = dynamic_cast<WindowHybrid*>(&renderer)) {
        h->let_go_of_lost_device();
        return true;
    }
    return dynamic_cast<WindowGpu*>(&renderer) != nullptr;
}

std::optional<std::pair<uint32_t, uint32_t>> shell_target_size(render::RenderBackend& renderer) {
    if (auto* h = dynamic_cast<WindowHybrid*>(&renderer)) return h->window().target.size();
    if (auto* g = dynamic_cast<WindowGpu*>(&renderer)) return g->target().size();
    return std::nullopt;
}

// The view is moved into whichever renderer matches. For any other, nothing changes and the view
// is dropped with the parameter.
bool replace_device(render::RenderBackend& renderer,
                    const std::shared_ptr<render::gpu::Descriptors>& descriptors, MovieView view) {
    if (auto* h = dynamic_cast<WindowHybrid*>(&renderer)) {
        h->window().replace_device(descriptors, std::move(view));
        // The renderer's own uploads and its GPU side follow the presenter's device.
        h->descriptors = descriptors;
        return true;
    }
    if (auto* g = dynamic_cast<WindowGpu*>(&renderer)) {
        g->replace_device(descriptors, std::move(view));
        return true;
    }
    return false;
}

RendererFacts renderer_facts(render::RenderBackend& renderer, render::StageQuality quality) {
    RendererFacts facts;
    // Fills the GPU part for both kinds of renderer; only the hybrid one adds the router part as
    // well.
    auto gpu_facts = [&](render::gpu::Descriptors& d, vindle::gpu::TextureFormat format) {
        RendererFacts::Gpu g;
        g.msaa = d.quality_sample_count(quality, format);
        // The shift turns bytes into whole MiB, rounding down: 1610612736 bytes give 1536. Without
        // a report the field stays none, which is distinct from a budget of 0.
        if (auto report = d.device.memory_budget()) g.memory_budget_mb = report->budget >> 20;
        facts.gpu = g;
    };
    if (auto* h = dynamic_cast<WindowHybrid*>(&renderer)) {
        gpu_facts(*h->descriptors, h->presenter->format());
        facts.router = RendererFacts::Router{h->router.cpu_frame_count, h->router.gpu_frame_count,
                                             h->presenter->draw_scale()};
    } else if (auto* g = dynamic_cast<WindowGpu*>(&renderer)) {
        gpu_facts(*g->core().descriptors, g->core().format);
    }
    return facts;
}

std::optional<uint64_t> system_memory_size() {
    struct sysinfo info {};
    if (::sysinfo(&info) != 0) return std::nullopt;
    // totalram counts units of mem_unit bytes. Widening before the multiplication keeps large
    // sizes intact where unsigned long has 32 bits: 2097152 units of 4096 bytes make 8589934592,
    // which would not fit.
    return uint64_t(info.totalram) * info.mem_unit;
}

// The GPU switch is looked at first and has no fallback: a missing factory or an error ends the
// process even if a CPU renderer could be made. In the hybrid step, a window that offers no device
// falls through to the CPU path, but a device whose renderer cannot be built is fatal.
std::unique_ptr<render::RenderBackend> choose_renderer(const RendererSwitches& switches,
                                                       const RendererRequest& request,
                                                       const RendererFactory& factory) {
    if (switches.gpu) {
        log()->info("VINDLE_RENDERER=gpu: drawing with the old all-GPU path");
        if (!factory.gpu)
            fatal("Couldn't create the GPU rendering backend: this window has no GPU render target");
        auto made = factory.gpu(request);
        if (!made) fatal(fmt::format("Couldn't create the GPU rendering backend: {}", made.error()));
        (*made)->set_partial_redraw(request.partial_redraw);
        return std::move(*made);
    }
    if (factory.hybrid_window)
        if (auto window = factory.hybrid_window()) {
            // The hybrid renderer reads and logs its own switches.
            auto made = make_hybrid_renderer(*window, request, switches);
            if (!made) fatal(fmt::format("Couldn't create the renderer: {}", made.error()));
            return std::move(*made);
        }
    if (switches.route != Route::Auto)
        log()->info("VINDLE_ROUTE: frames go to the {}", to_string(switches.route));
    if (switches.old.any())
        log()->info("VINDLE_ROUTER_OLD: the router's old ways for {} {} {} {}", switches.old.timing,
                    switches.old.escape, switches.old.back, switches.old.prior);
    // fatal ends the process, so the call below can rely on cpu being set.
    if (!factory.cpu) fatal("Couldn't create the renderer: this window cannot show CPU frames");
    auto made = factory.cpu(request, switches);
    if (!made) fatal(fmt::format("Couldn't create the renderer: {}", made.error()));
    // The pointer sits inside the expected and is move-only, so it has to be moved out explicitly.
    return std::move(*made);
}

}  // namespace vindle::desktop
