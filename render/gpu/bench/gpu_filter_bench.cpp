// GPU filters against their anchors in the same run:
// - blur/<way>_<size>_ours: a one-pass blur of size 2, 8, 32 or 255 over a
//   1920 x 1080 picture through the GPU filter set, computed or drawn, read
//   back; blur/<way>_<size>_anchor: the CPU filters' blur of the same picture;
//   blur/<way>_<size>_anchor_ffmpeg: libavfilter's boxblur of the same picture (as
//   planar GBRA, all four planes, one pass of radius (size - 1) / 2 rounded,
//   at least 1). Lavapipe runs on the CPU, so only the ratios mean anything.
// - caches_atlas_ours: 100 small caches with a blur each, drawn through the
//   cache atlas and filtered through the filter atlas; caches_atlas_anchor: the
//   same caches drawn and filtered one by one (the single-filter road). The
//   goal: ours / anchor at most 0.5. caches_drawn_atlas_*: the same with
//   drawn blurs (the filter atlas's drawn way against drawn blurs one by one).

#include <benchmark/benchmark.h>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <cmath>
#include <cstring>
#include <string>

#include "gpu/tests/testing.hpp"
#include "render/gpu/backend/render_backend.hpp"
#include "render/gpu/buffers/upload_buffers.hpp"
#include "render/gpu/filters/filters.hpp"
#include "render/software/filters/filters.hpp"

namespace {

using namespace vindle;
using namespace vindle::render;
using namespace vindle::render::gpu;
namespace vg = vindle::gpu;

// Times GPU blurs and the drawing of small filtered caches beside their reference ways in one run.
// The three blur benchmarks start from the same generated picture, and the GPU and CPU ones also
// share one filter value, so their times can be compared by size. Each GPU benchmark opens its own
// device and reports itself skipped when there is none. Devices, pictures and filter graphs are
// set up before the timed loops. The blurs are registered by a static initialiser, the caches by
// macros.
constexpr uint32_t GPU_FILTER_BENCH_W = 1920, GPU_FILTER_BENCH_H = 1080;

// Opens a device for one benchmark. `d` stays null when no device opens, so callers must test it
// first. Members are destroyed in reverse order: `d` goes first, then the instance, then the
// messages the instance was given.
struct GpuFilterBenchDevice {
    vg::testing::Messages messages;
    vg::Instance instance;
    std::shared_ptr<Descriptors> d;
    GpuFilterBenchDevice() {
        instance = vg::testing::validated_instance(messages, false);
        if (auto o = vg::testing::open_device(instance))
            d = Descriptors::create(instance, o->adapter, o->device, o->queue);
    }
};

// Fills the picture from the coordinates alone, so every benchmark that calls it gets the same
// bytes.
std::vector<uint8_t> picture() {
    std::vector<uint8_t> px(size_t(GPU_FILTER_BENCH_W) * GPU_FILTER_BENCH_H * 4);
    for (uint32_t y = 0; y < GPU_FILTER_BENCH_H; ++y)
        for (uint32_t x = 0; x < GPU_FILTER_BENCH_W; ++x) {
            uint8_t* p = &px[(size_t(y) * GPU_FILTER_BENCH_W + x) * 4];
            // Blocks of 40 x 30 pixels whose block sum divides by 3 get a varying alpha, the
            // others 255. At x = 120, y = 0 the sum is 3, so alpha is 840 cut to 8 bits, which is
            // 72.
            const uint8_t a = ((x / 40 + y / 30) % 3) ? 255 : uint8_t(x * 7 + y);
            // Colours are scaled by alpha and then cut to 8 bits: x = 120 with alpha 72 gives 360
            // * 72 / 255 = 101, while x = 100 with alpha 255 gives 300, stored as 44.
            p[0] = uint8_t((x * 3) * a / 255);
            p[1] = uint8_t((y * 5) * a / 255);
            p[2] = uint8_t(((x + y) * 2) * a / 255);
            p[3] = a;
        }
    return px;
}

Filter blur(double size) {
    swf::BlurFilter b;
    // 16.16 fixed point: a size of 2 is stored as 131072.
    b.blur_x = swf::Fixed16(int32_t(size * 65536));
    b.blur_y = swf::Fixed16(int32_t(size * 65536));
    // The number of passes sits above the three low bits of the flags, so this asks for one pass.
    b.flags = swf::BlurFilterFlags{1 << 3};
    return Filter::make<FilterKind::BlurFilter>(b);
}

void blur_gpu(benchmark::State& state, double size, bool computed) {
    GpuFilterBenchDevice dev;
    if (!dev.d) return state.SkipWithError("no Vulkan");
    auto& d = *dev.d;
    const auto px = picture();
    auto texture =
        d.device.create_texture({.size = {GPU_FILTER_BENCH_W, GPU_FILTER_BENCH_H, 1},
                                 .format = vg::TextureFormat::Rgba8Unorm,
                                 .usage = vg::TEXTURE_BINDING | vg::TEXTURE_COPY_DST | vg::TEXTURE_COPY_SRC});
    d.queue.write_texture({.texture = texture}, px, {.bytes_per_row = GPU_FILTER_BENCH_W * 4},
                          {GPU_FILTER_BENCH_W, GPU_FILTER_BENCH_H, 1});
    // The pool and the upload buffers live outside the loop, so what one iteration leaves in them
    // can serve the next.
    TexturePool pool(60, 1ull << 30, nullptr);
    UploadBuffers uploads;
    auto& filters = d.filters();
    // A device without the compute pipeline skips the computed case instead of timing the drawn
    // way under its name.
    if (computed && !filters.blur.compute) return state.SkipWithError("blurs are not computed here");
    filters.blur.use_compute = computed;
    // The copy below must use this padded pitch. Here 1920 * 4 = 7680 is already a multiple of
    // 256.
    const uint32_t row = vg::padded_bytes_per_row(GPU_FILTER_BENCH_W, vg::TextureFormat::Rgba8Unorm);
    auto out = d.device.create_buffer(
        {.size = uint64_t(row) * GPU_FILTER_BENCH_H, .usage = vg::BUFFER_MAP_READ | vg::BUFFER_COPY_DST});
    const Filter filter = blur(size);
    for (auto _ : state) {
        // Each iteration records, submits, waits and reads back, so the time covers the whole trip
        // and not just the recording.
        auto enc = d.device.create_command_encoder();
        auto target = filters.apply(d, enc, pool, uploads, FilterSource::whole(texture), filter);
        enc.copy_texture_to_buffer({.texture = target.color().texture},
                                   {.buffer = out, .layout = {.bytes_per_row = row}},
                                   {GPU_FILTER_BENCH_W, GPU_FILTER_BENCH_H, 1});
        d.queue.submit(enc.finish());
        auto bytes = vg::testing::read_back(d.device, out);
        benchmark::DoNotOptimize(bytes.data());
        // Recycled only after the read-back, when the GPU is done with the uploads of this
        // iteration.
        uploads.recycle();
    }
    filters.blur.use_compute = true;
}

void blur_cpu(benchmark::State& state, double size) {
    const auto px = picture();
    const Filter filter = blur(size);
    for (auto _ : state) {
        // The filters work in place, so each iteration blurs a fresh copy; copying 8294400 bytes
        // is part of the measured time.
        auto copy = px;
        render_software::filters::apply({copy, GPU_FILTER_BENCH_W, GPU_FILTER_BENCH_H},
                                        std::span(&filter, 1));
        benchmark::DoNotOptimize(copy.data());
    }
}

// libavfilter's boxblur over the picture in planar GBRA, one frame per iteration.
void blur_ffmpeg(benchmark::State& state, double size) {
    // `lround` rounds halves away from zero: sizes 2, 8, 32 and 255 give radii 1, 4, 16 and 127.
    // The lower bound matters for sizes below 2, which would give 0.
    const int radius = std::max(1, int(std::lround((size - 1.0) / 2.0)));
    AVFilterGraph* graph = avfilter_graph_alloc();
    AVFilterContext *src = nullptr, *blur_ctx = nullptr, *sink = nullptr;
    const std::string src_args =
        "video_size=" + std::to_string(GPU_FILTER_BENCH_W) + "x" + std::to_string(GPU_FILTER_BENCH_H) +
        ":pix_fmt=" + std::to_string(int(AV_PIX_FMT_GBRAP)) + ":time_base=1/25:pixel_aspect=1/1";
    const std::string r = std::to_string(radius);
    // Luma, chroma and alpha get the same radius and one pass each, so all four planes are blurred
    // alike.
    const std::string blur_args = "luma_radius=" + r + ":luma_power=1:chroma_radius=" + r +
                                  ":chroma_power=1:alpha_radius=" + r + ":alpha_power=1";
    // The chain stops at the first failure, so filters are linked only once all three exist, and
    // the graph is configured only once they are linked.
    const bool made = graph &&
                      avfilter_graph_create_filter(&src, avfilter_get_by_name("buffer"), "in",
                                                   src_args.c_str(), nullptr, graph) >= 0 &&
                      avfilter_graph_create_filter(&blur_ctx, avfilter_get_by_name("boxblur"), "blur",
                                                   blur_args.c_str(), nullptr, graph) >= 0 &&
                      avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr,
                                                   nullptr, graph) >= 0 &&
                      avfilter_link(src, 0, blur_ctx, 0) >= 0 && avfilter_link(blur_ctx, 0, sink, 0) >= 0 &&
                      avfilter_graph_config(graph, nullptr) >= 0;
    if (!made) {
        // Freeing the graph also frees the filter contexts made in it.
        avfilter_graph_free(&graph);
        return state.SkipWithError("libavfilter's boxblur could not be set up");
    }
    // The picture's planes: G, B, R, A.
    const auto px = picture();
    std::vector<uint8_t> planes[4];
    for (auto& p : planes) p.resize(size_t(GPU_FILTER_BENCH_W) * GPU_FILTER_BENCH_H);
    for (size_t i = 0; i < size_t(GPU_FILTER_BENCH_W) * GPU_FILTER_BENCH_H; ++i) {
        // The interleaved bytes are R, G, B, A, so green, at offset 1, goes to plane 0.
        planes[0][i] = px[i * 4 + 1];
        planes[1][i] = px[i * 4 + 2];
        planes[2][i] = px[i * 4 + 0];
        planes[3][i] = px[i * 4 + 3];
    }
    AVFrame* in = av_frame_alloc();
    AVFrame* out = av_frame_alloc();
    int64_t pts = 0;
    for (auto _ : state) {
        // Set again each time because `av_buffersrc_add_frame` takes over the frame's buffer and
        // resets the frame when it succeeds.
        in->format = AV_PIX_FMT_GBRAP;
        in->width = int(GPU_FILTER_BENCH_W);
        in->height = int(GPU_FILTER_BENCH_H);
        in->pts = pts++;
        if (av_frame_get_buffer(in, 0) < 0) return state.SkipWithError("av_frame_get_buffer failed");
        // Copied row by row, since `linesize` may be larger than the 1920 bytes of a row.
        for (int p = 0; p < 4; ++p)
            for (uint32_t y = 0; y < GPU_FILTER_BENCH_H; ++y)
                std::memcpy(in->data[p] + size_t(y) * size_t(in->linesize[p]),
                            planes[p].data() + size_t(y) * GPU_FILTER_BENCH_W, GPU_FILTER_BENCH_W);
        if (av_buffersrc_add_frame(src, in) < 0) return state.SkipWithError("av_buffersrc_add_frame failed");
        // Drains the sink until it has no frame ready; each frame is released before `out` is used
        // again.
        while (av_buffersink_get_frame(sink, out) >= 0) {
            benchmark::DoNotOptimize(out->data[0]);
            av_frame_unref(out);
        }
    }
    av_frame_free(&in);
    av_frame_free(&out);
    avfilter_graph_free(&graph);
}

void caches(benchmark::State& state, bool atlas, bool computed) {
    GpuFilterBenchDevice dev;
    if (!dev.d) return state.SkipWithError("no Vulkan");
    dev.d->filters().blur.use_compute = computed;
    GpuRenderBackend<PictureTarget> gpu(dev.d, PictureTarget(dev.d->device, 640, 480),
                                        ViewportDimensions{640, 480, 1.0});
    // Both atlases are switched together, so the anchor draws and filters each cache by itself.
    gpu.core().cache_atlas_on = atlas;
    gpu.core().filter_atlas_on = atlas;
    std::vector<BitmapHandle> handles;
    for (int i = 0; i < 100; ++i) handles.push_back(*gpu.create_empty_texture(40, 30));
    for (auto _ : state) {
        // Rebuilt in every iteration because `submit_frame` is given both lists by move.
        std::vector<BitmapCacheEntry> entries;
        CommandList frame;
        for (int i = 0; i < 100; ++i) {
            CommandList inner;
            // A 24 x 16 pixel rectangle at (8, 7), with 20 twips to the pixel. It leaves 8 pixels
            // at the sides and 7 above and below in the 40 x 30 cache for the blur to spread into.
            inner.draw_rect(Color{uint8_t(i * 2), 90, 200, 255},
                            Matrix{24.0f, 0.0f, 0.0f, 16.0f, Twips(8 * 20), Twips(7 * 20)});
            entries.push_back(
                BitmapCacheEntry{.commands = std::move(inner), .filters = {blur(2)}, .handle = handles[i]});
            // Ten columns 60 pixels apart and ten rows 45 apart: cache 37 lands at (420, 135). The
            // last one ends at (580, 435), inside the 640 x 480 target, so none overlap or are cut
            // off.
            frame.render_bitmap(handles[i],
                                Transform{Matrix{1.0f, 0.0f, 0.0f, 1.0f, Twips((i % 10) * 60 * 20),
                                                 Twips((i / 10) * 45 * 20)}},
                                false, PixelSnapping::Never, PixelRegion{0, 0, 40, 30});
        }
        gpu.submit_frame(Color{255, 255, 255, 255}, std::move(frame), std::move(entries));
        benchmark::DoNotOptimize(gpu.last_frame());
    }
}

}  // namespace

// Each way of the GPU blur is paired with both anchors of its size:
// blur/<way>_<size>_ours, blur/<way>_<size>_anchor, blur/<way>_<size>_anchor_ffmpeg.
[[maybe_unused]] const bool blurs_registered = [] {
    // Four sizes, two ways and three benchmarks make 24 entries. The anchors don't depend on the
    // way but are registered for both, so each name has its partner.
    for (double size : {2.0, 8.0, 32.0, 255.0})
        for (bool computed : {true, false}) {
            const std::string c =
                std::string("blur/") + (computed ? "computed_" : "drawn_") + std::to_string(int(size));
            // Wall time is used because much of the work may run on threads other than the one
            // being timed.
            benchmark::RegisterBenchmark((c + "_ours").c_str(), blur_gpu, size, computed)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark((c + "_anchor").c_str(), blur_cpu, size)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark((c + "_anchor_ffmpeg").c_str(), blur_ffmpeg, size)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    // The value only gives the static initialiser something to store; running the lambda before
    // `main` is what registers the benchmarks.
    return true;
}();
// The two flags are `atlas` and `computed`; each pair differs only in the first.
BENCHMARK_CAPTURE(caches, atlas_ours, true, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(caches, atlas_anchor, false, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(caches, drawn_atlas_ours, true, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(caches, drawn_atlas_anchor, false, false)->Unit(benchmark::kMillisecond)->UseRealTime();
