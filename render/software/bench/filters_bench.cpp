// CPU filter benchmarks against ffmpeg's boxblur (libavfilter) on the same frame.
//
//   blur_<level>_ours/<width>/<passes>     our blur filter of a 1920x1080 RGBA frame,
//                                          at the SIMD level, on the filter threads
//   blur_<level>_1t_ours/<width>/<passes>  the same on one thread
//   blur_<level>[_1t]_anchor/<w>/<p>       ffmpeg's boxblur of the same frame as planar
//                                          GBRA, box radius ceil((width - 1) / 2) (the
//                                          reach of one of our passes), the same passes
//   glow_ours/<width>, shadow_ours/<width> glow and drop shadow of a 512x512 sprite;
//   glow_anchor/<width> ...                anchored on ffmpeg's boxblur of the sprite's
//                                          alpha plane (the blur at the heart of both)
//
// ffmpeg's boxblur runs on one thread; compare the _1t pairs for the per-core speed.
// scripts/bench-ratios prints ours / anchor for each pair.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "render/software/filters/steps.hpp"

namespace {

using namespace vindle::render_software;
namespace swf = vindle::swf;
using filters::Filter;
using filters::FilterKind;
using filters::SimdLevel;

constexpr uint32_t W = 1920, H = 1080;

// A deterministic opaque frame with detail at several scales.
std::vector<uint8_t> frame(uint32_t w, uint32_t h, bool sprite) {
    // The cast to size_t comes first, so the product is formed in that type and not in 32 bits.
    std::vector<uint8_t> px(size_t{w} * h * 4);
    // The seed is fixed, so equal arguments give equal bytes. Our side and the anchor call this
    // separately and rely on that to start from the same picture.
    uint32_t seed = 12345;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            seed = seed * 1103515245u + 12345u;
            uint8_t* p = &px[(size_t{y} * w + x) * 4];
            uint8_t a = 255;
            if (sprite) {
                // d is the squared distance from the centre, scaled so that 1 lies at 35% of the
                // side: 179.2 pixels for a sprite 512 wide.
                const float dx = (x - w / 2.0f) / (w * 0.35f), dy = (y - h / 2.0f) / (h * 0.35f);
                const float d = dx * dx + dy * dy;
                // Alpha is full inside the disc and falls to 0 between d = 1.0 and d = 1.1; at d =
                // 1.05 it is about 127. For a 512 sprite this edge is about 9 pixels wide.
                a = d < 1.0f ? 255 : d < 1.1f ? static_cast<uint8_t>((1.1f - d) * 2550.0f) : 0;
            }
            // Noise is taken from the top bits of seed, because the low bits of a generator that
            // wraps at a power of two repeat after few steps. Red gets 0 to 255 of it, blue only 0
            // to 15.
            const uint8_t r = static_cast<uint8_t>((x * 7 + (seed >> 24)) & 255);
            const uint8_t g = static_cast<uint8_t>((y * 3 + x / 16) & 255);
            const uint8_t b = static_cast<uint8_t>(((x ^ y) + (seed >> 28)) & 255);
            // Colours are stored premultiplied, so none exceeds its alpha: r = 200 with a = 127
            // gives 99.
            p[0] = static_cast<uint8_t>(r * a / 255);
            p[1] = static_cast<uint8_t>(g * a / 255);
            p[2] = static_cast<uint8_t>(b * a / 255);
            p[3] = a;
        }
    return px;
}

// A machine whose best level is AVX2 also accepts Sse42, so the lower levels can be measured there
// too. None needs no support and is accepted everywhere.
bool level_available(SimdLevel l) {
    const SimdLevel best = blur_simd::level();
    if (l == SimdLevel::Avx2) return best == SimdLevel::Avx2;
    if (l == SimdLevel::Sse42) return best != SimdLevel::None;
    return true;
}

// Converts to 16.16 fixed point, rounding to nearest: 6.0 becomes 393216 and 0.785398 becomes
// 51472. The int32 limits v to magnitudes below 32768.
swf::Fixed16 fixed(double v) { return swf::Fixed16(static_cast<int32_t>(std::lround(v * 65536.0))); }

// ---- ffmpeg's boxblur through libavfilter ----

class BoxBlur {
public:
    // `format`: "gbrap" for the RGBA frame, "gray" for an alpha plane.
    BoxBlur(const char* format, int w, int h, int radius, int passes) {
        graph_ = avfilter_graph_alloc();
        // Has to be set before the first filter is added to the graph; it keeps the anchor on one
        // core.
        graph_->nb_threads = 1;
        // The buffer source needs a time base, but its value has no effect on the blur: run() gets
        // a plain counter as its pts.
        const std::string src_args = "video_size=" + std::to_string(w) + "x" + std::to_string(h) +
                                     ":pix_fmt=" + std::to_string(av_get_pix_fmt(format)) +
                                     ":time_base=1/25:pixel_aspect=1/1";
        // Only the luma options are given. boxblur uses them for chroma and alpha when those are
        // unset, so all four planes of gbrap get the same radius and number of passes.
        const std::string blur_args =
            "luma_radius=" + std::to_string(radius) + ":luma_power=" + std::to_string(passes);
        // The chain stops at the first failure and leaves the reason out; ok_ only tells that
        // setup did not finish. Configuring comes last, as it needs all three filters linked.
        ok_ = avfilter_graph_create_filter(&src_, avfilter_get_by_name("buffer"), "in", src_args.c_str(),
                                           nullptr, graph_) >= 0 &&
              avfilter_graph_create_filter(&blur_, avfilter_get_by_name("boxblur"), "blur", blur_args.c_str(),
                                           nullptr, graph_) >= 0 &&
              avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr,
                                           nullptr, graph_) >= 0 &&
              avfilter_link(src_, 0, blur_, 0) >= 0 && avfilter_link(blur_, 0, sink_, 0) >= 0 &&
              avfilter_graph_config(graph_, nullptr) >= 0;
        in_ = av_frame_alloc();
        out_ = av_frame_alloc();
        // Format and size must be set before av_frame_get_buffer, which works out the planes and
        // line sizes from them.
        in_->format = av_get_pix_fmt(format);
        in_->width = w;
        in_->height = h;
        // After an earlier failure no buffer is allocated, so input() then has no planes to write
        // to.
        ok_ = ok_ && av_frame_get_buffer(in_, 0) >= 0;
    }
    ~BoxBlur() {
        av_frame_free(&in_);
        av_frame_free(&out_);
        // This also frees src_, blur_ and sink_, which belong to the graph.
        avfilter_graph_free(&graph_);
    }
    // Check this before filling input() or calling run().
    bool ok() const { return ok_; }
    // The frame stays owned by this object. The caller fills it once, and each run() sends the
    // same pixels again.
    AVFrame* input() { return in_; }
    // Runs one frame through the filter.
    bool run(int64_t pts) {
        in_->pts = pts;
        // KEEP_REF makes the source take its own reference. Without it in_ would be emptied by the
        // first call, and the second would have nothing to send.
        if (av_buffersrc_add_frame_flags(src_, in_, AV_BUFFERSRC_FLAG_KEEP_REF) < 0) return false;
        if (av_buffersink_get_frame(sink_, out_) < 0) return false;
        // Releases the result's buffer, so out_ is empty again when the next call fills it.
        av_frame_unref(out_);
        return true;
    }

private:
    AVFilterGraph* graph_ = nullptr;
    AVFilterContext *src_ = nullptr, *blur_ = nullptr, *sink_ = nullptr;
    // in_ holds the source picture for the object's whole life; out_ holds a result only within
    // run().
    AVFrame *in_ = nullptr, *out_ = nullptr;
    bool ok_ = false;
};

// The RGBA frame as planar G, B, R, A.
void fill_gbrap(AVFrame* f, const std::vector<uint8_t>& rgba, uint32_t w, uint32_t h) {
    static const int plane_of_channel[4] = {2, 0, 1, 3};  // R -> plane 2, G -> 0, B -> 1, A -> 3
    for (int c = 0; c < 4; ++c)
        for (uint32_t y = 0; y < h; ++y) {
            // Rows are stepped by linesize, not by w, because libavutil may pad each row for
            // alignment.
            uint8_t* row =
                f->data[plane_of_channel[c]] + static_cast<ptrdiff_t>(y) * f->linesize[plane_of_channel[c]];
            for (uint32_t x = 0; x < w; ++x) row[x] = rgba[(size_t{y} * w + x) * 4 + c];
        }
}

// Copies byte 3 of each pixel into plane 0, the only plane of a gray frame.
void fill_alpha(AVFrame* f, const std::vector<uint8_t>& rgba, uint32_t w, uint32_t h) {
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            f->data[0][static_cast<ptrdiff_t>(y) * f->linesize[0] + x] = rgba[(size_t{y} * w + x) * 4 + 3];
}

// Width 8 gives ceil(3.5) = 4, a box of 2 * 4 + 1 = 9 pixels; width 255 gives 127, a box of
// exactly 255.
int radius_of(double width) { return static_cast<int>(std::ceil((width - 1.0) * 0.5)); }

// ---- benchmarks ----

void run_ours(benchmark::State& state, SimdLevel level, bool one_thread) {
    if (!level_available(level)) {
        state.SkipWithError("SIMD level not available");
        return;
    }
    // The environment belongs to the whole process, so the variable is removed after the loop;
    // otherwise the benchmarks that run later would inherit it.
    if (one_thread) setenv("VINDLE_FILTER_THREADS", "1", 1);
    std::vector<uint8_t> px = frame(W, H, false);
    // The one width argument serves both directions. The pass count sits above the three low flag
    // bits: 3 passes give 3 << 3 = 24.
    const auto f = Filter::make<FilterKind::BlurFilter>(swf::BlurFilter{
        fixed(static_cast<double>(state.range(0))), fixed(static_cast<double>(state.range(0))),
        swf::BlurFilterFlags(static_cast<uint8_t>(state.range(1) << 3))});
    for (auto _ : state) {
        filters::apply_at(level, filters::Target{px, W, H}, std::span<const Filter>(&f, 1));
        benchmark::DoNotOptimize(px.data());
    }
    if (one_thread) unsetenv("VINDLE_FILTER_THREADS");
    // Items are pixels, so the reported rate is pixels per second, in the same unit as the
    // anchor's.
    state.SetItemsProcessed(state.iterations() * W * H);
}

void run_anchor(benchmark::State& state) {
    BoxBlur blur("gbrap", W, H, radius_of(static_cast<double>(state.range(0))),
                 static_cast<int>(state.range(1)));
    if (!blur.ok()) {
        state.SkipWithError("libavfilter boxblur could not be set up");
        return;
    }
    // The conversion to planes happens once, before the loop, so it is not part of the anchor's
    // time.
    fill_gbrap(blur.input(), frame(W, H, false), W, H);
    int64_t pts = 0;
    for (auto _ : state)
        if (!blur.run(pts++)) state.SkipWithError("boxblur failed");
    state.SetItemsProcessed(state.iterations() * W * H);
}

void blur_args(benchmark::internal::Benchmark* b) {
    // Gives 4 * 3 = 12 pairs, with the width as range(0) and the passes as range(1). Both halves
    // of a pair use this function, so their names end alike, as in blur_none_ours/8/3 and
    // blur_none_anchor/8/3.
    for (int w : {2, 8, 32, 255})
        for (int p = 1; p <= 3; ++p) b->Args({w, p});
    b->Unit(benchmark::kMillisecond);
}

// BENCHMARK registers a function that takes only the state, so each combination of level and
// threading gets its own wrapper.
void BM_blur_none_ours(benchmark::State& s) { run_ours(s, SimdLevel::None, false); }
void BM_blur_sse42_ours(benchmark::State& s) { run_ours(s, SimdLevel::Sse42, false); }
void BM_blur_avx2_ours(benchmark::State& s) { run_ours(s, SimdLevel::Avx2, false); }
void BM_blur_none_1t_ours(benchmark::State& s) { run_ours(s, SimdLevel::None, true); }
void BM_blur_sse42_1t_ours(benchmark::State& s) { run_ours(s, SimdLevel::Sse42, true); }
void BM_blur_avx2_1t_ours(benchmark::State& s) { run_ours(s, SimdLevel::Avx2, true); }

BENCHMARK(BM_blur_none_ours)->Name("blur_none_ours")->Apply(blur_args);
// The anchor does not depend on our SIMD level or threads. The same function is registered again
// under each name so that every _ours entry has a partner.
BENCHMARK(run_anchor)->Name("blur_none_anchor")->Apply(blur_args);
BENCHMARK(BM_blur_sse42_ours)->Name("blur_sse42_ours")->Apply(blur_args);
BENCHMARK(run_anchor)->Name("blur_sse42_anchor")->Apply(blur_args);
BENCHMARK(BM_blur_avx2_ours)->Name("blur_avx2_ours")->Apply(blur_args);
BENCHMARK(run_anchor)->Name("blur_avx2_anchor")->Apply(blur_args);
BENCHMARK(BM_blur_none_1t_ours)->Name("blur_none_1t_ours")->Apply(blur_args);
BENCHMARK(run_anchor)->Name("blur_none_1t_anchor")->Apply(blur_args);
BENCHMARK(BM_blur_sse42_1t_ours)->Name("blur_sse42_1t_ours")->Apply(blur_args);
BENCHMARK(run_anchor)->Name("blur_sse42_1t_anchor")->Apply(blur_args);
BENCHMARK(BM_blur_avx2_1t_ours)->Name("blur_avx2_1t_ours")->Apply(blur_args);
BENCHMARK(run_anchor)->Name("blur_avx2_1t_anchor")->Apply(blur_args);

// Glow and drop shadow of a 512 x 512 sprite (a soft-edged disc), two passes.
constexpr uint32_t S = 512;

void run_effect(benchmark::State& state, bool shadow) {
    const std::vector<uint8_t> sprite = frame(S, S, true);
    std::vector<uint8_t> px;
    const double b = static_cast<double>(state.range(0));
    Filter f = shadow ? Filter::make<FilterKind::DropShadowFilter>(swf::DropShadowFilter{
                            swf::Color{0, 0, 0, 200}, fixed(b), fixed(b), fixed(0.785398), fixed(6.0),
                            swf::Fixed8(256), swf::DropShadowFilterFlags(0x20 | 2)})
                      : Filter::make<FilterKind::GlowFilter>(
                            swf::GlowFilter{swf::Color{255, 200, 0, 255}, fixed(b), fixed(b),
                                            swf::Fixed8(512), swf::GlowFilterFlags(0x20 | 2)});
    for (auto _ : state) {
        // The filter must start from the untouched sprite each time, so px is restored in every
        // iteration with the clock stopped.
        state.PauseTiming();
        px = sprite;
        state.ResumeTiming();
        filters::apply(filters::Target{px, S, S}, std::span<const Filter>(&f, 1));
        benchmark::DoNotOptimize(px.data());
    }
    state.SetItemsProcessed(state.iterations() * S * S);
}

void run_effect_anchor(benchmark::State& state) {
    // Two passes are fixed here; the arguments 6, 16 and 40 give radii 3, 8 and 20.
    BoxBlur blur("gray", S, S, radius_of(static_cast<double>(state.range(0))), 2);
    if (!blur.ok()) {
        state.SkipWithError("libavfilter boxblur could not be set up");
        return;
    }
    fill_alpha(blur.input(), frame(S, S, true), S, S);
    int64_t pts = 0;
    for (auto _ : state)
        if (!blur.run(pts++)) state.SkipWithError("boxblur failed");
    state.SetItemsProcessed(state.iterations() * S * S);
}

void BM_glow_ours(benchmark::State& s) { run_effect(s, false); }
void BM_shadow_ours(benchmark::State& s) { run_effect(s, true); }

BENCHMARK(BM_glow_ours)->Name("glow_ours")->Arg(6)->Arg(16)->Arg(40)->Unit(benchmark::kMillisecond);
// The same function also serves as shadow_anchor, since both effects are compared with the same
// alpha blur.
BENCHMARK(run_effect_anchor)->Name("glow_anchor")->Arg(6)->Arg(16)->Arg(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_shadow_ours)->Name("shadow_ours")->Arg(6)->Arg(16)->Arg(40)->Unit(benchmark::kMillisecond);
BENCHMARK(run_effect_anchor)->Name("shadow_anchor")->Arg(6)->Arg(16)->Arg(40)->Unit(benchmark::kMillisecond);

}  // namespace
