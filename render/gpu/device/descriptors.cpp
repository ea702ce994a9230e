/*
 * Holds what the renderers share about one open device: its handles, its limits and decisions, and
 * the record of its errors and loss. The device's callbacks write into DeviceShared, through flags
 * and mutex-guarded fields, and Descriptors reads it later, for instance to build the loss report
 * once. Running out of memory is remembered there too, so that errors that follow it are logged
 * quietly. The sample count for a quality passes through three steps: a base count, a once-only
 * choice between 4 and 8 for high quality, and a fit to the cap, the vendor and the formats.
 */
#include "render/gpu/device/descriptors.hpp"
#include "render/gpu/pipelines/pipelines.hpp"

#include <charconv>
#include <cstdio>

#include "base/env.hpp"
#include "base/log.hpp"

namespace vindle::render::gpu {

// Shared by the whole process: the first device that needs it sets it in create, and nothing here
// clears it again.
std::atomic<bool> ONE_PIPELINE_AT_A_TIME{false};
// The process-wide twin of the flag in DeviceShared; on_device_lost sets both together.
std::atomic<bool> LOST_TO_MEMORY{false};

namespace {

auto descriptors_log() { return vindle::logger("vindle_render_gpu::descriptors"); }
std::atomic<uint32_t> UNEXPECTED_COUNT{0};

std::string descriptors_hex4(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04x", v);
    return buf;
}

}  // namespace

// n is the number of errors before this one. The first ten (0 to 9) are logged, then those where n
// is a power of two: 16, 32, 64. A steady stream of errors so adds ever fewer lines.
bool unexpected_error_logged(uint32_t n) { return n < 10 || (n & (n - 1)) == 0; }

void unexpected_error(std::string_view text) {
    // Each error is counted, logged or not, so the number in the next line that does appear covers
    // the silent ones as well.
    uint32_t n = UNEXPECTED_COUNT.fetch_add(1);
    if (!unexpected_error_logged(n)) return;
    descriptors_log()->error("{} error ({} so far): {}", GPU_LIBRARY, uint64_t(n) + 1, text);
}

void on_device_lost(DeviceShared& s, vgpu::DeviceLostReason reason, const std::string& message) {
    // A device destroyed on purpose is no loss: no state changes and nothing is logged.
    if (reason == vgpu::DeviceLostReason::Destroyed) return;
    {
        std::lock_guard lock(s.lost_with_mu);
        // The first loss keeps its snapshot. The work log is read now because its ages, read later
        // in loss(), would describe another moment.
        if (!s.lost_with) s.lost_with = LostWith{message, s.work_log.slept(), s.work_log.ages()};
    }
    bool ran_out = s.ran_out.load();
    if (lost_to_memory(message, s.ran_out_at.get(), std::chrono::steady_clock::now())) {
        s.lost_to_memory.store(true);
        LOST_TO_MEMORY.store(true);
    }
    std::string text = loss_text(message, ran_out);
    descriptors_log()->error("{}", text);
    {
        std::lock_guard lock(s.lost_message_mu);
        s.lost_message = text;
    }
    // Set last, after the snapshot, the memory flags and the text are stored, so that code which
    // reacts to the loss finds them in place.
    s.lost.set();
}

void on_uncaptured_error(DeviceShared& s, vgpu::Backend backend, const vgpu::Error& error) {
    {
        std::lock_guard lock(s.lost_message_mu);
        // Once a loss has been recorded, later errors are dropped, out-of-memory ones included.
        if (s.lost_message) return;
    }
    if (error.kind == vgpu::ErrorFilter::OutOfMemory) {
        s.oom_since_frame.store(true);
        s.oom_since_check.store(true);
        s.ran_out_at.note();
        // exchange tells exactly one caller that it was the first, even when errors come from
        // several threads. That one warns, the later ones go to debug.
        bool before = s.ran_out.exchange(true);
        if (!before)
            descriptors_log()->warn("The GPU ran out of memory: {}", error.message);
        else
            descriptors_log()->debug("The GPU ran out of memory: {}", error.message);
        return;
    }
    // After memory has run out, other errors are likely to follow from the failed allocations, so
    // they skip the counted error log. BrowserWebGpu is excepted: its errors are still reported in
    // full.
    if ((s.ran_out.load() || s.pool_oom_count.load() != 0) && backend != vgpu::Backend::BrowserWebGpu)
        descriptors_log()->debug("GPU error after running out of memory: {}", error.message);
    else
        unexpected_error(error.message);
}

// Nothing but the exact text "1" lifts the rule on Dx12; "true" or "01" leaves pipelines one at a
// time. Other backends ignore the text.
bool pipelines_one_at_a_time(vgpu::Backend backend, const std::optional<std::string>& at_once) {
    return backend == vgpu::Backend::Dx12 && !(at_once && *at_once == "1");
}

// Both switches count by being set, whatever their text, and no_tile beats the other two inputs.
bool tile_memory_decision(bool transient, const std::optional<std::string>& tile,
                          const std::optional<std::string>& no_tile) {
    return (transient || tile.has_value()) && !no_tile.has_value();
}

std::shared_ptr<Descriptors> Descriptors::create(vgpu::Instance instance, vgpu::Adapter adapter,
                                                 vgpu::Device device, vgpu::Queue queue) {
    std::shared_ptr<Descriptors> d(new Descriptors());
    d->compiler = std::make_shared<PipelineCompiler>();
    d->info = adapter.info();
    d->backend = d->info.backend;
    d->vendor = d->info.vendor;
    if (pipelines_one_at_a_time(d->backend, env_value("VINDLE_PIPELINES_AT_ONCE"))) {
        if (!ONE_PIPELINE_AT_A_TIME.exchange(true))
            descriptors_log()->info(
                "DX12: pipelines are made one at a time, as FXC's shaders aren't safe to share between "
                "threads (wgpu "
                "#10547); VINDLE_PIPELINES_AT_ONCE=1 makes them at once");
    }
    d->shared = std::make_shared<DeviceShared>();
    // The callbacks hold the shared state weakly, so they don't keep it alive. An event that
    // arrives after the state is gone is dropped.
    std::weak_ptr<DeviceShared> weak = d->shared;
    device.set_device_lost_callback([weak](vgpu::DeviceLostReason r, const std::string& m) {
        if (auto s = weak.lock()) on_device_lost(*s, r, m);
    });
    vgpu::Backend backend = d->backend;
    device.on_uncaptured_error([weak, backend](const vgpu::Error& e) {
        if (auto s = weak.lock()) on_uncaptured_error(*s, backend, e);
    });
    d->limits = device.limits();
    d->tile_memory = tile_memory_decision(d->info.transient_saves_memory, env_value("VINDLE_TILE_MEMORY"),
                                          env_value("VINDLE_NO_TILE_MEMORY"));
    // Made after both callbacks are registered, so an error from this call has somewhere to go.
    d->resolve_layout =
        device.create_bind_group_layout({.entries = {{.binding = 0,
                                                      .visibility = vgpu::STAGE_FRAGMENT,
                                                      .type = vgpu::BindingType::UnfilterableFloatTexture,
                                                      .multisampled = true}}});
    d->framebuffer_fetch = (device.features() & vgpu::FEATURE_FRAMEBUFFER_FETCH) != 0;
    d->msaa_8x_off = multisample_8x_off(d->info);
    // The handles are moved in last, since the lines above still use the adapter and device
    // parameters.
    d->instance = std::move(instance);
    d->adapter = std::move(adapter);
    d->device = std::move(device);
    d->queue = std::move(queue);
    return d;
}

Unverified Descriptors::unverified() const {
    return unverified_for(backend, vendor, env_value("VINDLE_UNVERIFIED"));
}

const Loss& Descriptors::loss() {
    // The report is built at the first call and then stays fixed, with one log line however many
    // threads ask. Call it after the loss: an earlier call would freeze a report with an empty
    // message and the work log's figures of that moment.
    std::call_once(loss_once_, [&] {
        LostWith with;
        {
            // The snapshot is copied under the lock, so that building and logging the report
            // happen without holding it.
            std::lock_guard lock(shared->lost_with_mu);
            if (shared->lost_with)
                with = *shared->lost_with;
            else
                with = LostWith{"", shared->work_log.slept(), shared->work_log.ages()};
        }
        loss_ = build_loss(backend, shared->lost.get(), shared->lost_to_memory.load(), with);
        descriptors_log()->warn("GPU lost ({}, {} {}:{}, driver {} {}): {}; last GPU work: {}",
                                vgpu::debug_name(backend), info.name, descriptors_hex4(info.vendor),
                                descriptors_hex4(info.device), info.driver, info.driver_info, loss_.text,
                                describe(loss_.ages));
    });
    return loss_;
}

// For callers that meet the failure themselves: sets the same marks as on_uncaptured_error, but
// logs nothing.
void Descriptors::note_out_of_memory() {
    shared->oom_since_frame.store(true);
    shared->oom_since_check.store(true);
    shared->ran_out.store(true);
    shared->ran_out_at.note();
}

bool Descriptors::has_run_out() const {
    return shared->ran_out.load() || shared->oom_since_frame.load() || shared->oom_since_check.load() ||
           shared->pool_oom_count.load() != 0;
}

void Descriptors::after_scopes(const std::optional<vgpu::Error>& validation) {
    if (!validation) return;
    if (has_run_out())
        descriptors_log()->debug("GPU error after running out of memory: {}", validation->message);
    else
        unexpected_error(validation->message);
}

// ---------------------------------------------------------------- sample counts

uint32_t base_sample_count(StageQuality q, uint32_t high) {
    // high is used for High and Best alone; the other qualities have fixed counts.
    switch (q) {
        case StageQuality::Low: return 1;
        case StageQuality::Medium: return 4;
        case StageQuality::High:
        case StageQuality::Best: return high;
        case StageQuality::High8x8:
        case StageQuality::High8x8Linear: return 8;
        case StageQuality::High16x16:
        case StageQuality::High16x16Linear: return 16;
    }
    return 1;
}

// Takes an optional plus and then digits to the end: "+8" gives 8, while " 8", "8x" and a number
// beyond 32 bits give none, which means no cap. "0" is accepted, and fit_sample_count raises it to
// 1.
std::optional<uint32_t> parse_msaa_cap(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string_view s = *text;
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty() || s[0] < '0' || s[0] > '9') return std::nullopt;
    uint32_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

uint32_t fit_sample_count(uint32_t base, std::optional<uint32_t> cap, uint32_t vendor,
                          const vgpu::TextureFormatFeatures& color,
                          const vgpu::TextureFormatFeatures& stencil, bool* intel_capped) {
    if (intel_capped) *intel_capped = false;
    uint32_t count;
    // A given cap replaces the Intel rule, so a cap of 8 lets an Intel GPU have 8 samples. It
    // never raises the base: a cap of 16 with a base of 4 stays at 4.
    if (cap) {
        // A cap that is not a power of two counts as the power of two below it.
        uint32_t c = std::max<uint32_t>(*cap, 1);
        // A cap of 6 ends at 4. Comparing with c / 2 instead of doubling first keeps pow from
        // overflowing at the largest caps.
        uint32_t pow = 1;
        while (pow <= c / 2) pow *= 2;
        count = std::max<uint32_t>(std::min(pow, base), 1);
    } else if (vendor == VENDOR_INTEL && base > 4) {
        count = 4;
        if (intel_capped) *intel_capped = true;
    } else {
        count = std::max<uint32_t>(base, 1);
    }
    // Halves the count until both formats support it. With 16 asked, colour good up to 8 and
    // stencil up to 4, it goes 16, 8, 4. If nothing from 2 up fits, the result is 1.
    while (count >= 2) {
        bool pow2 = (count & (count - 1)) == 0 && count <= 16;
        if (pow2 && color.supports_samples(count) && stencil.supports_samples(count)) return count;
        uint32_t before = count;
        count /= 2;
        if (before <= 3) break;
    }
    return std::max<uint32_t>(count, 1);
}

HighCountDecision decide_high_sample_count(std::optional<std::string_view> msaa_8x_off, vgpu::DeviceType type,
                                           const FrontendFigures& f,
                                           const std::optional<vgpu::MemoryBudgetReport>& report) {
    if (msaa_8x_off) return {4, "High quality multisamples 4x, not 8x, on " + std::string(*msaa_8x_off)};
    std::optional<uint64_t> figure;
    std::string source;
    // Integrated GPUs, and discrete ones that report unified memory, draw on system memory, so
    // their figure is a quarter of the machine's. Device types other than these two get no figure
    // and end at 4x.
    bool shared_memory = type == vgpu::DeviceType::IntegratedGpu ||
                         (type == vgpu::DeviceType::DiscreteGpu && report && report->unified);
    if (shared_memory) {
        if (f.machine_memory) figure = *f.machine_memory / 4;
        source = "the GPU's share of the system's memory";
    } else if (type == vgpu::DeviceType::DiscreteGpu && report) {
        figure = report->budget;
        source = "the GPU's own budget";
    }
    auto four = [](std::string reason) {
        return HighCountDecision{4, "High quality multisamples 4x, not 8x: " + reason};
    };
    if (!f.machine_memory) return four("the system's memory is unknown");
    // 9 * 2^29 bytes is 4608 MB. The test applies to GPUs with memory of their own too.
    if (*f.machine_memory < 9ull * (1ull << 29))
        return four("memory is tight (" + std::to_string(*f.machine_memory >> 20) + " MB, under 4.5 GB)");
    if (!f.screen) return four("the screen's size is unknown");
    if (!figure) return four("the GPU's memory budget is unknown");
    auto [w, h] = *f.screen;
    // The width is widened first, so the product is made in 64 bits. 3840x2160 costs 530841600
    // bytes (506 MB). An integrated GPU in an 8 GiB machine has a figure of 2 GiB, a quarter of
    // which is 536870912, so 8x just passes.
    uint64_t cost = uint64_t(w) * h * 64;
    bool covers = *figure / 4 >= cost;
    std::string reason = source + " (" + std::to_string(*figure >> 20) + " MB) " +
                         (covers ? "covers" : "is under") + " 4x the " + std::to_string(cost >> 20) +
                         " MB that 8x takes over 4x at " + std::to_string(w) + "x" + std::to_string(h);
    if (covers) return {8, "High quality multisamples 8x (no GPU rule against it): " + reason};
    return four(reason);
}

uint32_t Descriptors::high_sample_count() {
    // Shares its once flag with fit_multisampling: whichever runs first decides, and the count
    // never changes afterwards.
    std::call_once(high_once_, [&] {
        high_fixed_.store(true);
        FrontendFigures f;
        {
            // Copies the figures and lets the lock go before the memory budget is queried and the
            // line logged.
            std::lock_guard lock(figures_mu_);
            if (figures_) f = *figures_;
        }
        auto d = decide_high_sample_count(msaa_8x_off, info.device_type, f, device.memory_budget());
        high_ = d.count;
        descriptors_log()->info("{}", d.log);
    });
    return high_;
}

void Descriptors::fit_multisampling(const FrontendFigures& figures) {
    {
        std::lock_guard lock(figures_mu_);
        // Stored even when the count is already fixed, so frontend_figures returns the latest
        // figures.
        figures_ = figures;
    }
    bool decided_now = false;
    // Call this before the first High or Best count is asked for. decided_now turns true just when
    // this very call runs the lambda; otherwise the earlier count stands and the warning follows.
    std::call_once(high_once_, [&] {
        high_fixed_.store(true);
        decided_now = true;
        auto d = decide_high_sample_count(msaa_8x_off, info.device_type, figures, device.memory_budget());
        high_ = d.count;
        descriptors_log()->info("{}", d.log);
    });
    if (!decided_now)
        descriptors_log()->warn(
            "High quality's sample count was decided before the frontend said the memory and screen: it "
            "stays");
}

std::optional<FrontendFigures> Descriptors::frontend_figures() const {
    std::lock_guard lock(figures_mu_);
    return figures_;
}

uint32_t Descriptors::quality_sample_count(StageQuality quality, vgpu::TextureFormat format) {
    // Read once for the process, at the first call; later changes to the variable have no effect.
    static const std::optional<uint32_t> CAP = parse_msaa_cap(env_value("VINDLE_MSAA"));
    static std::once_flag SAID;
    // Asks for the high count just where it is used, so that a Low or Medium request doesn't fix
    // the choice before the frontend's figures arrive.
    uint32_t high =
        (quality == StageQuality::High || quality == StageQuality::Best) ? high_sample_count() : 4;
    uint32_t base = base_sample_count(quality, high);
    bool intel = false;
    // Stencil8 is checked beside the colour format because attachments used together in a pass
    // need the same sample count.
    uint32_t n = fit_sample_count(base, CAP, vendor, adapter.texture_format_features(format),
                                  adapter.texture_format_features(vgpu::TextureFormat::Stencil8), &intel);
    if (intel)
        std::call_once(SAID, [&] {
            descriptors_log()->info(
                "Multisampling {}x, not {}x, on {} (Chromium caps it there); VINDLE_MSAA=<n> sets the cap", 4,
                base, "Intel GPUs");
        });
    return n;
}

}  // namespace vindle::render::gpu
