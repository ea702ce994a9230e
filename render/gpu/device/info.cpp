/*
 * Opens a GPU without a window and builds a text report of its adapter, limits, memory, sample
 * counts and pipeline warm-up, one finding per line. The first half reads the opened adapter and
 * device directly; the second half goes through a Descriptors made from them, so it shows the
 * decisions drawing code would get. Failing to open a device is the one error returned; other
 * missing facts are worded in the report or left out.
 */
#include "render/gpu/device/info.hpp"

#include <sys/sysinfo.h>

#include <cstdio>

#include "render/gpu/device/backend.hpp"
#include "render/gpu/device/descriptors.hpp"
#include "render/gpu/device/gpu_jobs.hpp"
#include "render/gpu/pipelines/warm_up.hpp"

namespace vindle::render::gpu {

namespace {

// Pads to at least four lowercase hex digits: 0x2a gives "002a". Larger values are printed in
// full, not cut.
std::string info_hex4(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04x", v);
    return buf;
}

std::optional<uint64_t> machine_memory() {
    struct sysinfo si {};
    if (sysinfo(&si) != 0) return std::nullopt;
    // `totalram` counts units of `mem_unit` bytes; widening it first keeps the product from
    // overflowing where `unsigned long` has 32 bits.
    return uint64_t(si.totalram) * si.mem_unit;
}

}  // namespace

std::expected<std::string, std::string> describe_gpu(vgpu::Backends backends) {
    auto instance = create_gpu_instance(backends);
    auto opened = request_adapter_and_device(instance, backends, vgpu::PowerPreference::HighPerformance);
    if (!opened) return std::unexpected(opened.error());
    AdapterInfo info = opened->adapter.info();
    std::string out;
    auto line = [&](const std::string& s) { out += s + "\n"; };
    line("Adapter: " + info.name + " (" + info_hex4(info.vendor) + ":" + info_hex4(info.device) + ", " +
         std::string(vgpu::debug_name(info.device_type)) + ", " +
         std::string(vgpu::debug_name(info.backend)) + ", driver " + info.driver + ", " + info.driver_info +
         ")");
    std::string features;
    for (auto f : vgpu::feature_names(opened->device.features()))
        features += (features.empty() ? "" : ", ") + std::string(f);
    line("Features: " + (features.empty() ? std::string("none") : features));
    auto l = opened->device.limits();
    line("Limits: max_texture_dimension_2d " + std::to_string(l.max_texture_dimension_2d) +
         ", max_buffer_size " + std::to_string(l.max_buffer_size) + ", min_uniform_buffer_offset_alignment " +
         std::to_string(l.min_uniform_buffer_offset_alignment) + ", compute " +
         (compute_usable(opened->adapter.limits(), opened->adapter.downlevel_capabilities()) ? "usable"
                                                                                             : "off"));
    for (auto& s : memory_hints(info, MemorySwitches::from_env()).log) line(s);
    auto report = opened->device.memory_budget();
    // Shifting by 20 turns bytes into units of 1048576 and rounds down, so 1572864 bytes are shown
    // as 1 MB.
    line(report ? "GPU memory budget: " + std::to_string(report->budget >> 20) + " MB of " +
                      std::to_string(report->size >> 20) + " MB, " + std::to_string(report->usage >> 20) +
                      " MB in use" + (report->unified ? ", unified with the system's memory" : "")
                : std::string("GPU memory budget: the driver gives no report"));

    auto d = Descriptors::create(instance, opened->adapter, opened->device, opened->queue);
    FrontendFigures figures{machine_memory(), std::nullopt};
    // Called here for its log line only; the same figures are then handed to `d` before any sample
    // count is asked of it.
    line(decide_high_sample_count(d->msaa_8x_off, info.device_type, figures, report).log +
         " (no screen: headless)");
    d->fit_multisampling(figures);
    // Counts are listed per format because fitting them depends on what the colour format
    // supports.
    for (auto format : {vgpu::TextureFormat::Rgba8Unorm, vgpu::TextureFormat::Bgra8Unorm}) {
        std::string counts;
        // Walks the qualities by number, so it relies on their values running without gaps from 0
        // to High16x16Linear; one added after that would not be listed.
        for (uint8_t q = 0; q <= uint8_t(StageQuality::High16x16Linear); ++q)
            counts += (q ? ", " : "") + std::string(to_string(StageQuality(q))) + " " +
                      std::to_string(d->quality_sample_count(StageQuality(q), format));
        line("Sample counts (" + std::string(vgpu::debug_name(format)) + "): " + counts);
    }
    if (auto r = gpu_raster_off(info)) line("GPU raster: off, on " + std::string(*r));
    if (auto r = router_returns_when_fits(info))
        line("Frame router: frames return to the CPU when they fit, on " + std::string(*r));
    if (auto u = d->unverified().describe()) line(*u);
    for (auto& b : blind_fixes(info)) line(b);
    // The usual pipelines made ahead of time for a window surface, and how long each took.
    {
        auto warm = warm_up_pipelines(d, vgpu::TextureFormat::Bgra8Unorm);
        // Blocks this call for up to five minutes so that the timings can be described; the
        // closing brace then destroys `warm` before the final wait.
        warm.wait_finished(std::chrono::minutes(5));
        for (auto& l : describe_warm_up(warm)) line(l);
    }
    // Gives remaining background jobs up to ten seconds, instead of the default two, while the
    // device objects held here are still alive. The report is returned whatever the outcome.
    wait_for_finish(std::chrono::seconds(10));
    return out;
}

}  // namespace vindle::render::gpu
