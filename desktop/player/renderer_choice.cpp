#include "desktop/player/renderer_choice.hpp"

#include <sys/sysinfo.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "base/fatal.hpp"
#include "base/log.hpp"
#include "render/software/backend.hpp"

namespace vindle::desktop {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

std::string_view trim(std::string_view text) {
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

auto log() { return vindle::logger("vindle_desktop::player"); }

}  // namespace

std::string_view to_string(Route route) {
    switch (route) {
        case Route::Auto: return "Auto";
        case Route::Cpu: return "Cpu";
        case Route::Gpu: return "Gpu";
    }
    return "Auto";
}

OldWays parse_old_ways(std::string_view text) {
    OldWays out;
    while (true) {
        const size_t cut = text.find_first_of("+,");
        const std::string word = lower(trim(text.substr(0, cut)));
        if (word == "timing") out.timing = true;
        else if (word == "escape") out.escape = true;
        else if (word == "return") out.back = true;
        else if (word == "prior") out.prior = true;
        else if (word == "all") out = {true, true, true, true};
        if (cut == std::string_view::npos) break;
        text.remove_prefix(cut + 1);
    }
    return out;
}

RendererSwitches RendererSwitches::read(const std::function<std::optional<std::string>(const char*)>& get) {
    RendererSwitches s;
    if (auto v = get("VINDLE_RENDERER")) s.gpu = lower(*v) == "gpu";
    if (auto v = get("VINDLE_RASTER_THREAD")) s.raster_thread = *v != "0";
    if (auto v = get("VINDLE_RASTER")) s.tiny_raster = lower(*v) == "tiny";
    s.software_trace = get("VINDLE_SW_TRACE").has_value();
    if (auto v = get("VINDLE_PARTIAL_REDRAW")) s.partial_redraw = *v != "0";
    if (auto v = get("VINDLE_ROUTE")) {
        const std::string r = lower(*v);
        s.route = r == "cpu" ? Route::Cpu : r == "gpu" ? Route::Gpu : Route::Auto;
    }
    if (auto v = get("VINDLE_ROUTER_OLD")) s.old = parse_old_ways(*v);
    if (auto v = get("VINDLE_ROUTER_RETURN")) {
        const std::string r = lower(trim(*v));
        s.return_rule = r == "fits" ? ReturnRule::Fits : r == "faster" ? ReturnRule::Faster : ReturnRule::None;
    }
    return s;
}

RendererSwitches RendererSwitches::from_environment() {
    return read([](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        if (v == nullptr) return std::nullopt;
        return std::string(v);
    });
}

RendererFactory RendererFactory::software_only() {
    RendererFactory f;
    f.cpu = [](const RendererRequest& request, const RendererSwitches& switches)
        -> std::expected<std::unique_ptr<render::RenderBackend>, std::string> {
        render::ViewportDimensions viewport = request.viewport;
        viewport.width = std::max<uint32_t>(viewport.width, 1);
        viewport.height = std::max<uint32_t>(viewport.height, 1);
        render_software::BackendOptions options;
        options.worker = switches.raster_thread;
        options.partial_redraw = switches.partial_redraw;
        return std::make_unique<render_software::SoftwareRenderBackend>(
            viewport, options,
            switches.tiny_raster ? render_software::DrawingLayer::Paths : render_software::DrawingLayer::Strips);
    };
    return f;
}

std::optional<uint64_t> system_memory_size() {
    struct sysinfo info {};
    if (::sysinfo(&info) != 0) return std::nullopt;
    return uint64_t(info.totalram) * info.mem_unit;
}

std::unique_ptr<render::RenderBackend> choose_renderer(const RendererSwitches& switches, const RendererRequest& request,
                                                       const RendererFactory& factory) {
    if (switches.gpu) {
        log()->info("VINDLE_RENDERER=gpu: drawing with the old all-GPU path");
        if (!factory.gpu) fatal("Couldn't create the GPU rendering backend: this window has no GPU render target");
        auto made = factory.gpu(request);
        if (!made) fatal(fmt::format("Couldn't create the GPU rendering backend: {}", made.error()));
        (*made)->set_partial_redraw(request.partial_redraw);
        return std::move(*made);
    }
    if (switches.route != Route::Auto) log()->info("VINDLE_ROUTE: frames go to the {}", to_string(switches.route));
    if (switches.old.any())
        log()->info("VINDLE_ROUTER_OLD: the router's old ways for {} {} {} {}", switches.old.timing, switches.old.escape,
                    switches.old.back, switches.old.prior);
    if (!factory.cpu) fatal("Couldn't create the renderer: this window cannot show CPU frames");
    auto made = factory.cpu(request, switches);
    if (!made) fatal(fmt::format("Couldn't create the renderer: {}", made.error()));
    return std::move(*made);
}

}  // namespace vindle::desktop
