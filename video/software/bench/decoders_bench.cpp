// Our decoders against libavcodec's decoders of the same codecs, single-threaded,
// each over a 640 x 480 stream of 300 frames: Sorenson H.263 and Screen Video
// made by ffmpeg at start-up, VP6 written by the tests' stream writer (30 frames
// from a key frame, repeated ten times).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "video/h263/h263_decoder.hpp"
#include "video/software/screen_video.hpp"
#include "video/tests/support/flv_tags.hpp"
#include "video/vp6/tests/stream_writer.hpp"
#include "video/vp6/vp6_decoder.hpp"

namespace {

using Frames = std::vector<std::vector<uint8_t>>;

// The directory is made once, on the first call. The process id in its name keeps benchmark runs
// that overlap from writing over each other's streams.
std::string temp_dir() {
    static const std::string dir = [] {
        auto p =
            std::filesystem::temp_directory_path() / ("vindle-video-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(p);
        return p.string();
    }();
    return dir;
}

// Needs an ffmpeg command that the shell can find. codec goes into the command line as it stands,
// so it may carry further options, as "flv1 -q:v 5" does. The 300 frames at 30 per second make ten
// seconds of video. If the command fails, the empty result makes the benchmarks report "no
// stream".
Frames ffmpeg_stream(const std::string& codec, const std::string& name) {
    const std::string path = temp_dir() + "/" + name + ".flv";
    const std::string cmd =
        "ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=640x480:rate=30 -frames:v 300 -c:v " + codec +
        " -g 60 -f flv " + path;
    if (std::system(cmd.c_str()) != 0) return {};
    return vindle::video::testing::flv_video_tags(vindle::video::testing::read_file(path));
}

// The stream is made on the first call and kept, so both H.263 benchmarks share one ffmpeg run,
// and a run filtered to other codecs does not start it.
const Frames& h263_tags() {
    static const Frames f = ffmpeg_stream("flv1 -q:v 5", "spark");
    return f;
}
const Frames& screen_tags() {
    static const Frames f = ffmpeg_stream("flashsv", "screen");
    return f;
}
const Frames& vp6_frames() {
    static const Frames f = [] {
        vindle::vp6::testing::StreamWriter w(false, 640, 480, 1);
        vindle::vp6::testing::FrameOptions o;
        // The size in macroblocks of 16 x 16 pixels: 40 * 16 = 640 and 30 * 16 = 480. It must
        // agree with the size given to the writer.
        o.mb_w = 40;
        o.mb_h = 30;
        o.quant = 20;
        o.filter_autoselect = true;
        for (int i = 0; i < 30; ++i) {
            // Only frame 0 is a key frame; frames 5, 15 and 25 set golden.
            o.key = i == 0;
            o.golden = i % 10 == 5;
            if (!w.frame(o)) return Frames{};
        }
        Frames all;
        // Each copy starts with the key frame, so decoding can restart there without the frames
        // before it. Ten copies of 30 frames give 300, as in the other streams.
        for (int r = 0; r < 10; ++r) all.insert(all.end(), w.frames().begin(), w.frames().end());
        return all;
    }();
    return f;
}

// Decodes every packet with libavcodec, one thread.
void run_anchor(benchmark::State& state, AVCodecID id, const Frames& packets,
                std::vector<uint8_t> extradata) {
    if (packets.empty()) {
        state.SkipWithError("no stream");
        return;
    }
    const AVCodec* codec = avcodec_find_decoder(id);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    for (auto _ : state) {
        // A new context per iteration starts each pass without state from the last one. Opening
        // and freeing it is part of the measured time, just as building the decoder is in
        // run_ours.
        AVCodecContext* ctx = avcodec_alloc_context3(codec);
        // Has to be set before avcodec_open2, which sets up the threading.
        ctx->thread_count = 1;
        if (!extradata.empty()) {
            // The context takes ownership and avcodec_free_context releases this buffer, so it
            // must come from the av_malloc family. The zeroed padding is there because
            // libavcodec's bit readers may read past the end.
            ctx->extradata =
                static_cast<uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
            std::copy(extradata.begin(), extradata.end(), ctx->extradata);
            ctx->extradata_size = static_cast<int>(extradata.size());
        }
        avcodec_open2(ctx, codec, nullptr);
        for (const auto& p : packets) {
            av_new_packet(pkt, static_cast<int>(p.size()));
            std::copy(p.begin(), p.end(), pkt->data);
            avcodec_send_packet(ctx, pkt);
            // Drops this reference to the data so that pkt can be filled again for the next frame.
            av_packet_unref(pkt);
            while (avcodec_receive_frame(ctx, frame) == 0) benchmark::DoNotOptimize(frame->data[0]);
        }
        avcodec_free_context(&ctx);
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    // Counts packets, so the reported items per second are frames per second.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(packets.size()));
}

// make is called once per iteration and returns an owning pointer to a fresh decoder. The callback
// touches the picture data so that the compiler cannot discard the decoding.
template <class MakeDecoder>
void run_ours(benchmark::State& state, const Frames& frames, MakeDecoder make) {
    if (frames.empty()) {
        state.SkipWithError("no stream");
        return;
    }
    for (auto _ : state) {
        auto decoder = make();
        for (const auto& f : frames) {
            auto r = decoder->decode_frame_dyn(
                vindle::video::EncodedFrame{f},
                [](const vindle::video::DecodedFrame& p) { benchmark::DoNotOptimize(p.data.data()); });
            if (!r) state.SkipWithError("decode failed");
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(frames.size()));
}

// Copies each tag without its first n bytes; a tag must have at least n. An empty stream stays
// empty, so the "no stream" check still works.
Frames strip(const Frames& tags, size_t n) {
    Frames out;
    for (const auto& t : tags) out.emplace_back(t.begin() + static_cast<ptrdiff_t>(n), t.end());
    return out;
}

void h263_640x480_ours(benchmark::State& state) {
    // Static, so the copying is done once and outside the timed loop.
    static const Frames frames = strip(h263_tags(), 1);
    run_ours(state, frames, [] {
        return std::make_unique<vindle::video::H263Decoder>(vindle::video::VideoDeblocking::Disabled);
    });
}
void h263_640x480_anchor(benchmark::State& state) {
    static const Frames frames = strip(h263_tags(), 1);
    run_anchor(state, AV_CODEC_ID_FLV1, frames, {});
}
// This decoder is given the whole tags, while the libavcodec run below gets them with the first
// byte removed.
void screen_video_640x480_ours(benchmark::State& state) {
    run_ours(state, screen_tags(), [] { return std::make_unique<vindle::video::ScreenVideoDecoder>(); });
}
void screen_video_640x480_anchor(benchmark::State& state) {
    static const Frames frames = strip(screen_tags(), 1);
    run_anchor(state, AV_CODEC_ID_FLASHSV, frames, {});
}
void vp6_640x480_ours(benchmark::State& state) {
    run_ours(state, vp6_frames(),
             [] { return std::make_unique<vindle::video::Vp6Decoder>(false, 640, 480); });
}
// The braces make a vector of one zero byte, not an empty one, so run_anchor does set extradata
// here, unlike for the other two codecs.
void vp6_640x480_anchor(benchmark::State& state) { run_anchor(state, AV_CODEC_ID_VP6F, vp6_frames(), {0}); }

// One iteration decodes the whole stream, so a time of 600 ms means 2 ms for each of the 300
// frames.
BENCHMARK(h263_640x480_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(h263_640x480_anchor)->Unit(benchmark::kMillisecond);
BENCHMARK(screen_video_640x480_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(screen_video_640x480_anchor)->Unit(benchmark::kMillisecond);
BENCHMARK(vp6_640x480_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(vp6_640x480_anchor)->Unit(benchmark::kMillisecond);

}  // namespace
