// Thirty-two playing sounds, each 22,050 Hz stereo 16-bit PCM resampled to
// 44,100 Hz and mixed to stereo 16-bit, one second of output per iteration in
// device-sized buffers of 1024 frames.
//
//   mix32_ours: our mixer with 32 looping instances of one registered sound.
//   mix32_anchor: libavfilter on the same samples: 32 buffer sources, each
//     through aresample to 44,100 Hz, into one amix (no normalising), then
//     aformat back to stereo s16, pulled from a buffer sink.

#include <benchmark/benchmark.h>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/audio/mixer.hpp"

namespace {

using namespace vindle;

// Times two ways of producing the same nominal amount of mixed sound from one shared sample
// buffer. Both benchmarks fetch that buffer from source() and do their setup before the timed
// loop, so neither tone generation nor graph building is measured. The mixer is pulled, one mix
// call for each output buffer, while the filter graph has to be pushed: each source gets a block,
// then the sink is drained. Playback positions carry on from one iteration to the next, and both
// report the same item count so that their rates compare directly.
constexpr int INSTANCES = 32;
constexpr uint32_t SOURCE_RATE = 22050;
constexpr uint32_t OUTPUT_RATE = 44100;
constexpr size_t OUT_CHUNK = 1024;                  // output frames per device buffer
// Halving is exact only because the output rate is twice the source rate: 512 source frames become
// 1024 output frames. A change to either rate has to change this too.
constexpr size_t IN_CHUNK = OUT_CHUNK / 2;          // source frames feeding one buffer
// Integer division: 44100 / 1024 gives 43, so an iteration makes 43 * 1024 = 44,032 frames.
constexpr size_t CHUNKS = OUTPUT_RATE / OUT_CHUNK;  // about one second
constexpr size_t SOURCE_FRAMES = SOURCE_RATE * 4;   // four seconds, looped

// Interleaved stereo s16: two tones at a quarter of full scale each.
const std::vector<int16_t>& source() {
    // Built on the first call and kept until the program ends, so spans and pointers into it stay
    // valid for both benchmarks.
    static const std::vector<int16_t> s = [] {
        std::vector<int16_t> v(SOURCE_FRAMES * 2);
        for (size_t i = 0; i < SOURCE_FRAMES; ++i) {
            const double t = static_cast<double>(i) / SOURCE_RATE;
            // Four seconds hold a whole number of cycles of both tones (1760 of 440 Hz, 2640 of
            // 660 Hz), so the end of the buffer meets its start without a jump when looped.
            v[2 * i] = static_cast<int16_t>(std::lround(8000.0 * std::sin(2 * M_PI * 440.0 * t)));
            v[2 * i + 1] = static_cast<int16_t>(std::lround(8000.0 * std::sin(2 * M_PI * 660.0 * t)));
        }
        return v;
    }();
    return s;
}

void mix32_ours(benchmark::State& state) {
    const auto& src = source();
    AudioMixer mixer(2, OUTPUT_RATE);
    swf::Sound sound;
    sound.id = 1;
    sound.format =
        swf::SoundFormat{swf::AudioCompression::Uncompressed, static_cast<uint16_t>(SOURCE_RATE), true, true};
    // Counted in stereo frames, 88,200, whereas the span below is in bytes: 176,400 values of two
    // bytes each.
    sound.num_samples = static_cast<uint32_t>(SOURCE_FRAMES);
    sound.data = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(src.data()), src.size() * 2);
    auto handle = mixer.register_sound(sound);
    if (!handle) {
        state.SkipWithError("register_sound failed");
        return;
    }
    swf::SoundInfo info;
    // At four seconds a pass this is about 262,000 seconds of sound, so that the instances keep
    // playing through all iterations.
    info.num_loops = 65535;
    for (int i = 0; i < INSTANCES; ++i) {
        if (!mixer.start_sound(*handle, info)) {
            state.SkipWithError("start_sound failed");
            return;
        }
    }
    std::vector<int16_t> out(OUT_CHUNK * 2);
    for (auto _ : state) {
        for (size_t c = 0; c < CHUNKS; ++c) {
            mixer.mix(std::span<int16_t>(out));
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * CHUNKS * OUT_CHUNK));
}
BENCHMARK(mix32_ours)->Unit(benchmark::kMillisecond);

// Owns the filter graph. Freeing the graph frees its filter contexts too, so the source and sink
// pointers are only borrowed and must not be freed or used after it.
struct Graph {
    AVFilterGraph* graph = nullptr;
    std::vector<AVFilterContext*> sources;
    AVFilterContext* sink = nullptr;
    ~Graph() { avfilter_graph_free(&graph); }
};

// Creates the filters, links them from the sources to the sink, then configures the whole. On
// failure it returns false at once and leaves what was already made in `g`, whose destructor frees
// it.
bool build_graph(Graph& g) {
    g.graph = avfilter_graph_alloc();
    if (!g.graph) return false;
    AVFilterContext* mix = nullptr;
    // The input count has to be given at creation, since the loop below links resampler i to input
    // pad i.
    const std::string mix_args = "inputs=" + std::to_string(INSTANCES) + ":normalize=0:duration=longest";
    if (avfilter_graph_create_filter(&mix, avfilter_get_by_name("amix"), "mix", mix_args.c_str(), nullptr,
                                     g.graph) < 0)
        return false;
    // With a time base of 1/22050 a timestamp is simply a count of source frames, which is how the
    // caller advances pts.
    const std::string src_args = "sample_rate=" + std::to_string(SOURCE_RATE) +
                                 ":sample_fmt=s16:channel_layout=stereo:time_base=1/" +
                                 std::to_string(SOURCE_RATE);
    for (int i = 0; i < INSTANCES; ++i) {
        AVFilterContext* src = nullptr;
        AVFilterContext* res = nullptr;
        const std::string n = std::to_string(i);
        if (avfilter_graph_create_filter(&src, avfilter_get_by_name("abuffer"), ("in" + n).c_str(),
                                         src_args.c_str(), nullptr, g.graph) < 0)
            return false;
        if (avfilter_graph_create_filter(&res, avfilter_get_by_name("aresample"), ("rs" + n).c_str(),
                                         std::to_string(OUTPUT_RATE).c_str(), nullptr, g.graph) < 0)
            return false;
        if (avfilter_link(src, 0, res, 0) < 0 || avfilter_link(res, 0, mix, static_cast<unsigned>(i)) < 0)
            return false;
        g.sources.push_back(src);
    }
    AVFilterContext* fmt = nullptr;
    // The rate is spelled out here and has to stay equal to OUTPUT_RATE.
    if (avfilter_graph_create_filter(&fmt, avfilter_get_by_name("aformat"), "fmt",
                                     "sample_fmts=s16:channel_layouts=stereo:sample_rates=44100", nullptr,
                                     g.graph) < 0)
        return false;
    if (avfilter_graph_create_filter(&g.sink, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr,
                                     g.graph) < 0)
        return false;
    if (avfilter_link(mix, 0, fmt, 0) < 0 || avfilter_link(fmt, 0, g.sink, 0) < 0) return false;
    // Configuring checks the links and settles the formats between filters, so it comes after the
    // last link and before any frame is sent.
    return avfilter_graph_config(g.graph, nullptr) >= 0;
}

void mix32_anchor(benchmark::State& state) {
    const auto& src = source();
    Graph g;
    if (!build_graph(g)) {
        state.SkipWithError("cannot build the amix graph");
        return;
    }
    AVFrame* in = av_frame_alloc();
    AVFrame* out = av_frame_alloc();
    // Room for 2048 stereo frames, the cap put on each copy below.
    std::vector<int16_t> dest(OUT_CHUNK * 4);
    int64_t pts = 0;
    int64_t pulled = 0;  // output frames the sink gave
    size_t pos = 0;      // source frame position, looping
    for (auto _ : state) {
        for (size_t c = 0; c < CHUNKS; ++c) {
            for (AVFilterContext* s : g.sources) {
                // The fields are set anew for each source because av_buffersrc_add_frame takes
                // over the frame's buffer and resets the frame.
                in->nb_samples = static_cast<int>(IN_CHUNK);
                in->format = AV_SAMPLE_FMT_S16;
                in->sample_rate = static_cast<int>(SOURCE_RATE);
                av_channel_layout_default(&in->ch_layout, 2);
                in->pts = pts;
                // Sizes the buffer from the sample count, format and channel layout, so those come
                // first.
                if (av_frame_get_buffer(in, 0) < 0) {
                    state.SkipWithError("av_frame_get_buffer failed");
                    return;
                }
                // A stereo s16 frame is two values or four bytes: the offset is 2 * pos values and
                // the length 512 * 4 = 2048 bytes.
                std::memcpy(in->data[0], src.data() + 2 * pos, IN_CHUNK * 4);
                if (av_buffersrc_add_frame(s, in) < 0) {
                    state.SkipWithError("av_buffersrc_add_frame failed");
                    return;
                }
            }
            // Advanced only once every source has had the block, so all 32 inputs carry the same
            // samples at the same timestamp.
            pts += IN_CHUNK;
            // The modulus keeps pos below 87,688, so a block of 512 never reads past frame 88,200.
            // The wrap keeps the remainder: 87,552 + 512 = 88,064 becomes 376, not 0.
            pos = (pos + IN_CHUNK) % (SOURCE_FRAMES - IN_CHUNK);
            // One push may yield no frame or several, so the sink is emptied until it returns an
            // error code, which includes the plain request for more input.
            while (av_buffersink_get_frame(g.sink, out) >= 0) {
                const size_t n = std::min<size_t>(static_cast<size_t>(out->nb_samples), OUT_CHUNK * 2);
                // Counts the full frame even where the copy was capped, so the counter shows what
                // the graph really produced.
                pulled += out->nb_samples;
                std::memcpy(dest.data(), out->data[0], n * 4);
                benchmark::DoNotOptimize(dest.data());
                // Drops the reference to the sink's buffer before the frame is filled again.
                av_frame_unref(out);
            }
        }
    }
    av_frame_free(&in);
    av_frame_free(&out);
    // The graph keeps pace with its inputs: about CHUNKS * OUT_CHUNK frames an iteration.
    state.counters["out_frames"] =
        benchmark::Counter(static_cast<double>(pulled), benchmark::Counter::kAvgIterations);
    // Uses the nominal frame count, as the mixer benchmark does, rather than `pulled`.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * CHUNKS * OUT_CHUNK));
}
BENCHMARK(mix32_anchor)->Unit(benchmark::kMillisecond);

}  // namespace
