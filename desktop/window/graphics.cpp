/*
 * Brings up drawing for a window: set_up_graphics tries one graphics API after another until one
 * draws a first picture, and returns the surface, device objects and running trial for it. Each
 * try runs under a trial from BackendTrials, so a process that dies inside a driver leaves a file
 * behind, which a later start turns into a mark. Marks must therefore be read before the first
 * trial starts. A try that fails in an orderly way ends its trial, and the next API is taken. The
 * smaller functions read environment switches and note files, choose format and present mode, and
 * fill the session report.
 */
#include "desktop/window/graphics.hpp"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "base/log.hpp"
#include "desktop/reports/desktop_reports.hpp"
#include "desktop/settings/global_preferences.hpp"
#include "desktop/settings/launch_options.hpp"
#include "render/gpu/device/backend.hpp"

namespace vindle::desktop {

namespace {

auto graphics_log() { return vindle::logger("vindle_desktop::gui::controller"); }

// Tells an unset variable (nullopt) from one set to nothing (an empty view). The view points into
// the environment's own storage, so it must be used or copied before anything changes that
// variable.
std::optional<std::string_view> env(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string_view(v);
}

std::string_view graphics_choice_name(GraphicsBackend b) {
    switch (b) {
        case GraphicsBackend::Default: return "default";
        case GraphicsBackend::Vulkan: return "vulkan";
        case GraphicsBackend::Metal: return "metal";
        case GraphicsBackend::Dx12: return "dx12";
        case GraphicsBackend::Gl: return "gl";
    }
    return "default";
}

// Turns one API into its bit so that several can be joined with |. The switch has no default,
// which lets the compiler warn when an enumerator is added; a value outside the enum gives 0, no
// API at all.
vgpu::Backends backend_bit(vgpu::Backend b) {
    switch (b) {
        case vgpu::Backend::Noop: return vgpu::BACKEND_NOOP;
        case vgpu::Backend::Vulkan: return vgpu::BACKEND_VULKAN;
        case vgpu::Backend::Metal: return vgpu::BACKEND_METAL;
        case vgpu::Backend::Dx12: return vgpu::BACKEND_DX12;
        case vgpu::Backend::Gl: return vgpu::BACKEND_GL;
        case vgpu::Backend::BrowserWebGpu: return vgpu::BACKEND_BROWSER_WEBGPU;
    }
    return 0;
}

void log_saved_choices(const GlobalPreferences& prefs, const fs::path& trials_dir) {
    auto l = graphics_log();
    // Returning here also saves reading the two note files, which are needed for nothing but this
    // message.
    if (!l->should_log(spdlog::level::info)) return;
    GraphicsBackend choice = prefs.graphics_backends();
    std::string api(graphics_choice_name(choice));
    // Default gets no origin, since nothing was chosen; any other choice is labelled by whether
    // the command line carries a graphics option.
    if (choice != GraphicsBackend::Default) api += prefs.cli.graphics ? " (command line)" : " (saved)";
    std::string partial;
    // The switch wins over the preference, and its name is printed so that a reader of the log can
    // see why the saved value isn't used.
    if (auto flag = partial_redraw_switch())
        partial = std::string(*flag ? "on" : "off") + " (VINDLE_PARTIAL_REDRAW)";
    else
        partial = prefs.partial_redraw() ? "on" : "off";
    // Three states: an empty optional means the user never chose, which is logged apart from a
    // saved "off".
    auto smooth = prefs.frame_interpolation();
    std::string smooth_text = !smooth ? "off (not chosen)" : *smooth ? "on (saved)" : "off (saved)";
    std::string quality = "high (default; the game may set its own)";
    if (prefs.cli.quality) {
        std::string name(render::debug_name(*prefs.cli.quality));
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        quality = name + " (command line)";
    }
    l->info(
        "Saved choices: graphics API {}, partial redraws {}, Smooth Motion {}, quality {}; notes: gpu-slower "
        "{}, "
        "gpu-hung {} (whether they're used is said as a movie starts)",
        api, partial, smooth_text, quality, note_summary(trials_dir / "gpu-slower"),
        note_summary(trials_dir / "gpu-hung"));
}

// The hybrid renderer is on unless VINDLE_RENDERER asks for the GPU renderer.
bool hybrid_renderer_enabled() {
    // The value is lower-cased first, so "GPU" counts as "gpu". Anything else, an empty value or a
    // misspelling included, keeps the hybrid renderer on.
    auto v = env("VINDLE_RENDERER");
    if (!v) return true;
    std::string s(*v);
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s != "gpu";
}

// Writes the API in use and its adapter into the session's report, replacing any GPU list already
// there. The guard lives to the end of the function because `report` refers into the record it
// gives access to. Without a record nothing is written.
void update_report(const vgpu::AdapterInfo& info, const std::string& driver, std::string_view api,
                   const std::vector<std::string>& tried, std::optional<bool> hdr) {
    auto guard = reports::session::current();
    if (!guard->record) return;
    reports::Report& report = guard->record->report;
    reports::Gpu gpu;
    gpu.name = info.name;
    // Ids are padded to at least four hex digits: 26 becomes "0x001a".
    gpu.vendor = fmt::format("0x{:04x}", info.vendor);
    gpu.device = fmt::format("0x{:04x}", info.device);
    gpu.driver = driver;
    gpu.api = std::string(api);
    report.gpus = {std::move(gpu)};
    // HDR is stored just when the report already has a display section; none is created for it,
    // unlike the graphics section below.
    if (report.display) report.display->hdr = hdr;
    if (!report.graphics) report.graphics = reports::Graphics{};
    report.graphics->api_tried = tried;
    report.graphics->api_used = std::string(api);
    report.graphics->renderer = hybrid_renderer_enabled() ? "hybrid" : "gpu";
    reports::session::rewrite(*guard);
}

// Puts the text into the report's crash section, capped by a limit of 500. A section that already
// exists is kept, but its message is replaced.
void record_failure(const std::string& text) {
    auto guard = reports::session::current();
    if (!guard->record) return;
    reports::Report& report = guard->record->report;
    if (!report.crash) report.crash = reports::Crash{};
    report.crash->message = reports::reportnow::cap(text, 500);
    reports::session::rewrite(*guard);
}

}  // namespace

std::string_view api_short_name(vgpu::Backend backend) {
    switch (backend) {
        case vgpu::Backend::Noop: return "noop";
        case vgpu::Backend::Vulkan: return "vulkan";
        case vgpu::Backend::Metal: return "metal";
        case vgpu::Backend::Dx12: return "dx12";
        case vgpu::Backend::Gl: return "gl";
        case vgpu::Backend::BrowserWebGpu: return "webgpu";
    }
    return "noop";
}

// Picks the present mode from the variable's text, ignoring case. Unset or unknown text gives Fifo
// without a log line; a known mode missing from `supported` gives Fifo with a warning. With
// "Mailbox" asked and {Fifo, Immediate} supported, the result is Fifo. Fifo is the fallback
// because Vulkan requires surfaces to support it.
vgpu::PresentMode present_mode(const std::vector<vgpu::PresentMode>& supported,
                               std::optional<std::string_view> env_value) {
    if (!env_value) return vgpu::PresentMode::Fifo;
    std::string v(*env_value);
    std::transform(v.begin(), v.end(), v.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    vgpu::PresentMode asked;
    if (v == "fifo")
        asked = vgpu::PresentMode::Fifo;
    else if (v == "mailbox")
        asked = vgpu::PresentMode::Mailbox;
    else if (v == "immediate")
        asked = vgpu::PresentMode::Immediate;
    else
        return vgpu::PresentMode::Fifo;
    if (std::find(supported.begin(), supported.end(), asked) != supported.end()) {
        graphics_log()->info("Presenting with {}, as VINDLE_PRESENT_MODE says", vgpu::debug_name(asked));
        return asked;
    }
    graphics_log()->warn("VINDLE_PRESENT_MODE: {} isn't supported here", vgpu::debug_name(asked));
    return vgpu::PresentMode::Fifo;
}

vgpu::PresentMode present_mode(const std::vector<vgpu::PresentMode>& supported) {
    return present_mode(supported, env("VINDLE_PRESENT_MODE"));
}

// Goes from the most wanted format to the least: the two 8-bit Unorm formats, then the first one
// other than Rgba16Float that can show sRGB, then whatever the surface lists first. An error comes
// back just when the list is empty and no format passed the sRGB test.
std::expected<vgpu::TextureFormat, std::string> choose_surface_format(const vgpu::SurfaceCapabilities& caps) {
    auto has = [&](vgpu::TextureFormat f) {
        return std::find(caps.formats.begin(), caps.formats.end(), f) != caps.formats.end();
    };
    if (has(vgpu::TextureFormat::Rgba8Unorm)) return vgpu::TextureFormat::Rgba8Unorm;
    if (has(vgpu::TextureFormat::Bgra8Unorm)) return vgpu::TextureFormat::Bgra8Unorm;
    for (auto& c : caps.format_capabilities)
        if (c.format != vgpu::TextureFormat::Rgba16Float &&
            (c.color_spaces & vgpu::color_space_bit(vgpu::ColorSpace::Srgb)))
            return c.format;
    if (!caps.formats.empty()) return caps.formats.front();
    return std::unexpected(std::string("the window can't be drawn to with any format"));
}

// Applies the configuration and returns a validation error as the result. Errors of other kinds,
// such as running out of memory, aren't caught by this scope; in set_up_graphics they reach the
// slot through the device's error callback.
std::expected<void, std::string> configure_surface(vgpu::Device& device, vgpu::Surface& surface,
                                                   vgpu::TextureFormat format, vgpu::PresentMode mode,
                                                   uint32_t width, uint32_t height,
                                                   vgpu::TextureUsages extra_usage) {
    vgpu::SurfaceConfiguration config;
    config.usage = vgpu::TEXTURE_RENDER_ATTACHMENT | extra_usage;
    config.format = format;
    // Rgba16Float is configured without naming a color space, while every other format is tied to
    // sRGB.
    config.color_space =
        format == vgpu::TextureFormat::Rgba16Float ? std::nullopt : std::optional(vgpu::ColorSpace::Srgb);
    config.width = width;
    config.height = height;
    config.present_mode = mode;
    config.desired_maximum_frame_latency = 2;
    config.alpha_mode = vgpu::CompositeAlphaMode::Auto;
    device.push_error_scope(vgpu::ErrorFilter::Validation);
    surface.configure(device, config);
    if (auto err = device.pop_error_scope()) return std::unexpected(err->message);
    return {};
}

// Clears one frame to opaque black and presents it, to prove that the whole path from device to
// window works. Success doesn't always mean a picture was shown: an empty window, a timeout or an
// occluded surface also counts as success, as none of them says the API is broken.
std::expected<void, std::string> show_first_picture(vgpu::Device& device, vgpu::Queue& queue,
                                                    vgpu::Surface& surface, vgpu::TextureFormat format,
                                                    vgpu::PresentMode mode, uint32_t width, uint32_t height) {
    // A window without area can't be configured, so the surface is left unconfigured here and the
    // caller still gets success.
    if (width == 0 || height == 0) return {};
    if (auto r = configure_surface(device, surface, format, mode, width, height); !r) return r;
    device.push_error_scope(vgpu::ErrorFilter::Validation);
    auto frame = surface.get_current_texture();
    using S = vgpu::SurfaceStatus;
    if (frame.status == S::Timeout || frame.status == S::Occluded) {
        // Every way out after the push must pop the scope, or a later pop would read the wrong
        // one. The popped error is dropped, since the status already decides the result.
        device.pop_error_scope();
        return {};
    }
    if (frame.status != S::Good && frame.status != S::Suboptimal) {
        device.pop_error_scope();
        return std::unexpected(
            fmt::format("the surface can't be drawn to: {}", vgpu::debug_name(frame.status)));
    }
    auto view = frame.texture.create_view();
    auto encoder = device.create_command_encoder("first picture");
    {
        // The block destroys `pass` before encoder.finish() is called; a command encoder can't be
        // finished while a render pass is still open on it.
        auto pass = encoder.begin_render_pass({.label = "first picture",
                                               .color_attachments = {{.view = view,
                                                                      .load = vgpu::LoadOp::Clear,
                                                                      .store = vgpu::StoreOp::Store,
                                                                      .clear_value = {0, 0, 0, 1}}}});
    }
    queue.submit(encoder.finish());
    frame.present();
    // Popped after submit and present, so that validation errors from recording, submitting and
    // presenting all end up in this one result.
    if (auto err = device.pop_error_scope()) return std::unexpected(err->message);
    return {};
}

// Sums up a note file of key=value lines for the log. A file that can't be opened or read gives
// "none"; missing keys leave their place empty, and a missing or unreadable time shows as "?". For
// example, gpu=X, saved=1000 and sessions=3 with `now` 87400 give "kept (X; 1.0 days ago, 3
// sessions since)".
std::string note_summary(const fs::path& path, uint64_t now) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "none";
    std::stringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return "none";
    std::string text = ss.str();
    // The first line with the key wins. Because "=" is part of the prefix, looking for "gpu"
    // doesn't match a line "gpus=2". The last line needs no newline: npos makes substr take the
    // rest, and the search ends after it.
    auto value = [&](std::string_view key) -> std::optional<std::string> {
        std::string_view rest = text;
        std::string prefix = std::string(key) + "=";
        while (true) {
            size_t nl = rest.find('\n');
            std::string_view line = rest.substr(0, nl);
            if (line.starts_with(prefix)) return std::string(line.substr(prefix.size()));
            if (nl == std::string_view::npos) return std::nullopt;
            rest.remove_prefix(nl + 1);
        }
    };
    std::string age = "?";
    if (auto saved = value("saved")) {
        std::string_view s = *saved;
        // from_chars refuses a leading plus sign, so it is taken off first.
        if (!s.empty() && s.front() == '+') s.remove_prefix(1);
        uint64_t t = 0;
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), t);
        // All of the text must be digits that fit 64 bits; "12x" or a number too large leaves the
        // age at "?".
        if (!s.empty() && ec == std::errc() && p == s.data() + s.size()) {
            // A time later than `now`, as after the clock was set back, counts as 0.0 days; the
            // unsigned subtraction would otherwise wrap to a huge number.
            double days = now > t ? double(now - t) / 86400.0 : 0.0;
            age = fmt::format("{:.1f} days ago", days);
        }
    }
    auto hangs = value("hangs");
    return fmt::format("kept ({}; {}, {} sessions since{})", value("gpu").value_or(""), age,
                       value("sessions").value_or(""),
                       hangs ? fmt::format(", {} hangs", *hangs) : std::string());
}

std::string note_summary(const fs::path& path) { return note_summary(path, unix_now()); }

// Reads a limit, with 4 for anything that isn't a plain number: unset, empty, "+", "-1", "4x" or a
// value beyond 64 bits. One leading plus sign is allowed, so "+12" gives 12, and "0" is kept as a
// real 0.
uint64_t replace_limit(std::optional<std::string_view> value) {
    if (!value) return 4;
    std::string_view s = *value;
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) return 4;
    uint64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return 4;
    return v;
}

uint64_t replace_limit() { return replace_limit(env("VINDLE_GPU_REPLACE_LIMIT")); }

// The list holds Vulkan whatever the choice is; asking for Metal, Dx12 or Gl just adds a warning.
std::vector<vgpu::Backend> backend_order(GraphicsBackend choice) {
    if (choice != GraphicsBackend::Default && choice != GraphicsBackend::Vulkan)
        graphics_log()->warn("Graphics API {} isn't available here; using another",
                             graphics_choice_name(choice));
    std::vector<vgpu::Backend> order{vgpu::Backend::Vulkan};
    if (graphics_log()->should_log(spdlog::level::info))
        graphics_log()->info("Graphics APIs to try, in order: {}", "vulkan");
    return order;
}

// Returns the first API that draws, or one error text naming all that were tried. On success the
// trial goes along in the result and stays open, so a crash soon after this call still counts
// against the API until the owner ends it.
std::expected<GraphicsSetup, std::string> set_up_graphics(const WindowSurfaceSource& window,
                                                          const GlobalPreferences& prefs, uint32_t width,
                                                          uint32_t height,
                                                          const GraphicsSetupOptions& options) {
    fs::path trials_dir = prefs.cli.cache_directory / "graphics";
    log_saved_choices(prefs, trials_dir);
    // One reading of the clock serves all the mark steps, so that crash marks, session counts and
    // ages agree with each other.
    uint64_t now = unix_now();
    // When the directory can't be made, the marks are neither updated nor counted, but setup goes
    // on. Dead processes' trials are turned into marks before the marks are read, so that a crash
    // in the previous start already shows below.
    if (BackendTrials::open(trials_dir)) {
        BackendTrials::note_crashes(trials_dir, now);
        BackendTrials::count_session(trials_dir, now);
    }
    if (graphics_log()->should_log(spdlog::level::info))
        graphics_log()->info("Graphics marks: {}", BackendTrials::describe_marks(trials_dir, now));
    // Names with a "crashed" mark that is in force, or that another live process is trying right
    // now. They influence whether a CPU adapter is accepted and what the report notes; `order` is
    // built without them.
    std::vector<std::string> held_back;
    for (auto& e : BackendTrials::marks(trials_dir, "crashed", now)) {
        if (in_force(e, now) || BackendTrials::held_by_other(trials_dir, e.api)) held_back.push_back(e.api);
    }
    GraphicsBackend choice = prefs.graphics_backends();
    std::vector<vgpu::Backend> order = backend_order(choice);
    std::vector<vgpu::Backend> cpu_only;
    vgpu::PowerPreference power = prefs.graphics_power_preference() == PowerPreference::Low
                                      ? vgpu::PowerPreference::LowPower
                                      : vgpu::PowerPreference::HighPerformance;

    // Runs by index because a CPU-only API is appended to `order` inside the loop; push_back may
    // move the elements, which would break iterators and references. `api` is a copy for the same
    // reason.
    for (size_t i = 0; i < order.size(); ++i) {
        vgpu::Backend api = order[i];
        std::string name(api_short_name(api));
        bool in_cpu_only = std::find(cpu_only.begin(), cpu_only.end(), api) != cpu_only.end();
        // True when nothing better is left to try after this API. For the last one in the list the
        // range is empty, and all_of then gives true.
        bool rest_cpu_or_held = std::all_of(order.begin() + i + 1, order.end(), [&](vgpu::Backend b) {
            std::string n(api_short_name(b));
            return std::find(cpu_only.begin(), cpu_only.end(), b) != cpu_only.end() ||
                   std::find(held_back.begin(), held_back.end(), n) != held_back.end();
        });
        // A CPU adapter is taken when the user named an API, when this API comes round a second
        // time, or when the rest offers nothing better. With A and B in the list, A on the CPU and
        // B not held back, A is put off; if B fails, A returns and is accepted.
        bool accept_cpu = choice != GraphicsBackend::Default || in_cpu_only || rest_cpu_or_held;
        // Started before any driver code runs, so that a crash anywhere in the attempt leaves the
        // trial file behind. It may be empty when the file couldn't be made, and the attempt runs
        // all the same.
        auto trial = Trial::start(trials_dir, name);

        // One full try, from instance to first picture. Everything it makes is local until the
        // setup is returned, so an early error return lets go of it before the next API is tried.
        auto attempt = [&]() -> std::expected<GraphicsSetup, std::string> {
            vgpu::InstanceDescriptor desc;
            desc.backends = backend_bit(api);
            desc.flags = vgpu::InstanceFlags{}.with_env();
            desc.surface_extensions = window.instance_extensions;
            desc.on_message = options.on_message;
            auto instance = vgpu::Instance::create(desc);
            if (!instance.valid()) return std::unexpected(instance.failure());
            auto surface = window.create_surface(instance);
            if (!surface || !surface->valid())
                return std::unexpected(std::string("the window's surface could not be made"));
            auto adapter = instance.request_adapter_for(power, *surface);
            if (!adapter) return std::unexpected(render::gpu::no_adapter_text(desc.backends));
            // Checked before a device is requested. The text "cpu-only" is a signal rather than a
            // message: the loop below compares against it, so both places must change together.
            if (!accept_cpu && adapter->info().device_type == vgpu::DeviceType::Cpu)
                return std::unexpected(std::string("cpu-only"));
            auto opened = render::gpu::request_device(*adapter);
            if (!opened) return std::unexpected(opened.error());
            // Holds the first error the device reports outside the error scopes. It is shared
            // because the callbacks keep it after this attempt returns, and locked because they
            // may run on another thread. Later errors are ignored, as they often just follow from
            // the first.
            auto slot = std::make_shared<std::pair<std::mutex, std::optional<std::string>>>();
            auto note = [slot](std::string text) {
                std::lock_guard lock(slot->first);
                if (!slot->second) slot->second = std::move(text);
            };
            opened->device.on_uncaptured_error([note](const vgpu::Error& e) {
                note(e.kind == vgpu::ErrorFilter::OutOfMemory ? "Out of Memory" : e.message);
            });
            opened->device.set_device_lost_callback(
                [note](vgpu::DeviceLostReason reason, const std::string& message) {
                    // Destroyed means the device was torn down on purpose, so it isn't noted as an
                    // error.
                    if (reason != vgpu::DeviceLostReason::Destroyed) note("the device was lost: " + message);
                });
            auto caps = surface->get_capabilities(opened->adapter);
            // A format given by the caller is used as it is, without looking at what the surface
            // lists.
            auto format = options.surface_format
                              ? std::expected<vgpu::TextureFormat, std::string>(*options.surface_format)
                              : choose_surface_format(caps);
            if (!format) return std::unexpected(format.error());
            vgpu::PresentMode mode = present_mode(caps.present_modes);
            auto shown =
                show_first_picture(opened->device, opened->queue, *surface, *format, mode, width, height);
            // A mode can be listed as supported and still fail to present, so any mode but Fifo
            // gets a second chance with Fifo.
            if (!shown && mode != vgpu::PresentMode::Fifo) {
                graphics_log()->warn("Couldn't present with {}, trying FIFO: {}", vgpu::debug_name(mode),
                                     shown.error());
                {
                    // Errors noted during the first picture must go, or the check after the poll
                    // would fail the attempt even when Fifo works.
                    std::lock_guard lock(slot->first);
                    slot->second.reset();
                }
                mode = vgpu::PresentMode::Fifo;
                shown =
                    show_first_picture(opened->device, opened->queue, *surface, *format, mode, width, height);
            }
            if (!shown) return std::unexpected(shown.error());
            // Some errors arrive after the picture call has returned; polling with true before the
            // slot is read gives them the chance to be counted.
            opened->device.poll(true);
            {
                std::lock_guard lock(slot->first);
                if (slot->second) return std::unexpected(*slot->second);
            }
            GraphicsSetup setup;
            setup.surface = *surface;
            setup.descriptors =
                render::gpu::Descriptors::create(instance, opened->adapter, opened->device, opened->queue);
            setup.surface_format = *format;
            setup.present_mode = mode;
            setup.trials_dir = trials_dir;
            setup.api = name;
            return setup;
        };
        auto result = attempt();
        if (result) {
            // Moving the trial into the result keeps it from being dropped, and so ended, when
            // this function returns.
            result->trial = std::move(trial);
            const auto& info = result->descriptors->info;
            // Either part may be empty, which leaves a stray space that the loops below trim: ""
            // and "1.2" give "1.2", and two empty parts give an empty text, which the log line
            // then leaves out.
            std::string driver = info.driver + " " + info.driver_info;
            while (!driver.empty() && std::isspace(static_cast<unsigned char>(driver.back())))
                driver.pop_back();
            while (!driver.empty() && std::isspace(static_cast<unsigned char>(driver.front())))
                driver.erase(0, 1);
            auto hdr = result->surface.display_hdr();
            if (graphics_log()->should_log(spdlog::level::info)) {
                graphics_log()->info(
                    "Using graphics API {} on {} (type: {}{}), present mode {}, surface format {}", name,
                    info.name, vgpu::debug_name(info.device_type),
                    driver.empty() ? std::string() : ", driver: " + driver,
                    vgpu::debug_name(result->present_mode), vgpu::debug_name(result->surface_format));
                graphics_log()->info("Display HDR: {}; the picture is presented as SDR sRGB: yes",
                                     !hdr   ? "unknown"
                                     : *hdr ? "on"
                                            : "off");
            }
            // Coded for the report as 0 unknown, 1 off, 2 on.
            reports::DISPLAY_HDR.store(!hdr ? 0 : *hdr ? 2 : 1);
            std::vector<std::string> tried;
            // Runs up to and including the API that worked. One that was put off for drawing on
            // the CPU and tried again appears twice.
            for (size_t k = 0; k <= i; ++k) tried.emplace_back(api_short_name(order[k]));
            update_report(info, driver, name, tried, hdr);
            // Just the first name that qualifies is noted; the break drops the others.
            for (auto& h : held_back) {
                if (h == "gpu-probe") continue;
                reports::note(fmt::format("{} crashed in its trial before; {} is used", h, name));
                break;
            }
            return result;
        }
        // Ends the trial as not worked, with a fresh clock reading because the attempt itself may
        // have taken a while. It must come before the next round, which starts a trial of its own.
        BackendTrials::finish(trials_dir, std::move(trial), name, false, unix_now());
        if (result.error() == "cpu-only") {
            graphics_log()->warn("{} would draw on the CPU; trying the others first", name);
            // Being in cpu_only makes accept_cpu true on the second visit, so "cpu-only" can't
            // come back for the same API and the list stops growing.
            cpu_only.push_back(api);
            order.push_back(api);
            continue;
        }
        graphics_log()->warn("Couldn't draw with {}: {}", name, result.error());
    }
    vgpu::Backends all = 0;
    // An API that stands in `order` twice sets the same bit again, so the error text names it
    // once.
    for (auto b : order) all |= backend_bit(b);
    std::string text = fmt::format("No graphics backend of {} could draw to the window",
                                   render::gpu::format_list(render::gpu::get_backend_names(all)));
    record_failure(text);
    return std::unexpected(text);
}

}  // namespace vindle::desktop
