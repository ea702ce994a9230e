// A hybrid frame (software drawing, upload of the damaged rectangles, show)
// against the software renderer's frame plus a plain copy of the same bytes
// into a mapped Vulkan buffer; and the router's and governor's work per frame.
// Ratios: BM_hybrid_frame_ours / BM_hybrid_frame_anchor (the software frame and the
// copy), and router_governor_figures, whose share_of_frame counter is its time
// against a 1/60 s frame.

#include <benchmark/benchmark.h>

#include <cstring>

#include "gpu/tests/testing.hpp"
#include "render/gpu/device/descriptors.hpp"
#include "render/hybrid/hybrid.hpp"
#include "render/software/tests/backend_support.hpp"

namespace vindle::hybrid {
namespace {

namespace st = render_software::test;
using render::Color;
using render::CommandList;
using render::Matrix;

// Times a hybrid frame and its baseline on the same animated scene at this size, and the
// bookkeeping that picks a side for each frame. Both frame benchmarks share one Vulkan device,
// turn off the software renderer's own worker, and build the scene with the backend they measure,
// since its handles belong to that backend. The third needs no device: it feeds made-up estimates
// and times to the router and governor. Compare the two frame times as a ratio, as either alone
// depends on the machine.
constexpr uint32_t W = 800, H = 600;

std::shared_ptr<rgpu::Descriptors> device() {
    // Opened once for the whole process, so its cost stays out of the timings. A failed open is
    // remembered as null, and the frame benchmarks then skip. The messages are static because the
    // instance that uses them lives on.
    static std::shared_ptr<rgpu::Descriptors> d = [] {
        static gpu::testing::Messages messages;
        auto instance = gpu::testing::validated_instance(messages, false);
        auto o = gpu::testing::open_device(instance);
        if (!o) return std::shared_ptr<rgpu::Descriptors>{};
        return rgpu::Descriptors::create(instance, o->adapter, o->device, o->queue);
    }();
    return d;
}

// A scene whose moving parts damage a fraction of the picture each frame.
struct Scene {
    st::Styles styles;
    std::vector<render::ShapeHandle> discs;
    render::BitmapHandle bits;
    // Registers the shapes and the bitmap once, before timing starts, so the loops measure drawing
    // alone.
    Scene(render::RenderBackend& b) : bits(st::checker(b, 64, 64)) {
        for (int i = 0; i < 12; ++i)
            discs.push_back(st::fill_shape(b, styles, swf::FillStyle(Color{uint8_t(20 * i), 120, 200, 220}),
                                           st::circle(0, 0, 20 + i)));
    }
    // The background and the bitmap stay still while the discs move one pixel to the right per
    // frame and jump back after 20 frames. Frame 19 is offset by 19 and frame 20 by 0, so the
    // damage is small on most frames and the scene never drifts away.
    CommandList frame(int f) const {
        CommandList l;
        l.draw_rect(Color{240, 240, 230, 255}, Matrix{float(W), 0.0f, 0.0f, float(H), {}, {}});
        st::add_bitmap(l, bits, st::at(500, 300, 2.0f, 2.0f));
        for (size_t i = 0; i < discs.size(); ++i)
            st::add_shape(l, discs[i], st::at(40 + 60 * double(i) + (f % 20), 80 + 30 * double(i % 5)));
        return l;
    }
};

void BM_hybrid_frame_ours(benchmark::State& state) {
    auto d = device();
    if (!d) return state.SkipWithError("no Vulkan device");
    HybridSetup s;
    s.descriptors = d;
    s.viewport = {W, H, 1.0};
    s.software = std::make_unique<render_software::SoftwareRenderBackend>(
        render::ViewportDimensions{W, H, 1.0}, render_software::BackendOptions{.worker = false});
    // The callback makes a texture window of the requested size, so the backend can replace its
    // window without knowing how one is built.
    auto b = *HybridRenderBackend<TextureWindow>::with_raster_thread(
        std::move(s), TextureWindow::make(*d, W, H),
        [](rgpu::Descriptors& dd, uint32_t w, uint32_t h) { return TextureWindow::make(dd, w, h); });
    Scene scene(*b);
    int f = 0;
    for (auto _ : state) {
        b->submit_frame(Color{0, 0, 0, 255}, scene.frame(f++), {});
        // Waits for the GPU in each iteration, so that the upload and the show are part of the
        // measured time and work does not pile up.
        d->device.poll(true);
    }
}

void BM_hybrid_frame_anchor(benchmark::State& state) {
    auto d = device();
    if (!d) return state.SkipWithError("no Vulkan device");
    render_software::SoftwareRenderBackend soft({W, H, 1.0},
                                                render_software::BackendOptions{.worker = false});
    Scene scene(soft);
    // Holds the whole picture, 800 * 600 * 4 = 1,920,000 bytes, and stays mapped for the entire
    // run so that the loop pays for the copy and not for mapping.
    auto buffer = d->device.create_buffer({.size = uint64_t(W) * H * 4,
                                           .usage = gpu::BUFFER_MAP_WRITE | gpu::BUFFER_COPY_SRC,
                                           .mapped_at_creation = true});
    auto mapped = buffer.mapped_range(0, uint64_t(W) * H * 4);
    int f = 0;
    for (auto _ : state) {
        soft.submit_frame(Color{0, 0, 0, 255}, scene.frame(f++), {});
        // The frame must be complete before its pixels and regions are read; the lock is then held
        // for the whole copy.
        soft.wait();
        std::lock_guard lock(soft.frame()->lock);
        const uint8_t* px = soft.frame()->pixels.data();
        // Source and destination have the same row length, so one offset serves both. A region at
        // x 10, y 2 starts at (2 * 800 + 10) * 4 = 6440, and each of its rows is copied on its own
        // because the pixels between them are not damaged.
        for (const auto& [x, y, w, h] : *soft.regions)
            for (uint32_t r = 0; r < h; ++r)
                std::memcpy(mapped.data() + (size_t(y + r) * W + x) * 4, px + (size_t(y + r) * W + x) * 4,
                            size_t(w) * 4);
        // Empties the list so that regions already copied are not copied again with the next
        // frame.
        soft.regions->clear();
        benchmark::DoNotOptimize(mapped.data());
    }
}

void router_governor_figures(benchmark::State& state) {
    // The clock is read once; later times are steps of 16 ms from here, so the decisions see a
    // steady frame rate however fast the loop runs.
    const Instant t0 = Clock::now();
    Router r(t0);
    Governor g;
    r.frame_budget = g.frame_budget = 1000.0f / 60.0f;
    int f = 0;
    for (auto _ : state) {
        const Instant now = t0 + std::chrono::milliseconds(16 * f);
        // The estimate repeats after 37 frames and the time after 7, so a pair returns only after
        // 259. The times run from 9 to 15 ms, all within the budget of about 16.7 ms.
        const Estimate e{uint64_t(40000 + 100 * (f % 37)), 60000, 8000, 0, 0};
        const float ms = 9.0f + float(f % 7);
        benchmark::DoNotOptimize(r.heavy_jump_ms(e));
        benchmark::DoNotOptimize(r.gpu_clearly_quicker(now));
        benchmark::DoNotOptimize(r.escaping(e, now));
        benchmark::DoNotOptimize(r.decide(e, std::nullopt, now));
        // Feeds the frame's time back after the decision, as a real frame would, so each iteration
        // starts from the state the last one left.
        govern(g, r, ms, Side::Cpu, now, true);
        r.note_cpu(e, ms, now);
        ++f;
    }
    // The time an iteration takes as a share of a 1/60 s frame: (seconds / iterations) * 60.
    state.counters["share_of_frame"] = benchmark::Counter(
        1.0 / 60.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_hybrid_frame_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_hybrid_frame_anchor)->Unit(benchmark::kMillisecond);
BENCHMARK(router_governor_figures)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vindle::hybrid
