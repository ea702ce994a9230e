// Sixty seconds of sound per codec, made by ffmpeg when the benchmark starts:
// our ADPCM decoder against libavcodec's, and MP3 through our layer against
// bare libmpg123 on the same file.
#include <benchmark/benchmark.h>
#include <mpg123.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/decoder.hpp"
#include "audio/tests/ffmpeg_oracle.hpp"

namespace {

using namespace vindle::audio;
using namespace vindle::audio::testing;

struct Inputs {
    std::vector<std::vector<uint8_t>> adpcm;  // FLV audio tag bodies
    std::vector<uint8_t> mp3;                 // an MP3 file
};

// Built once, on the first call, and shared by all the benchmarks. Each calls it before its timing
// loop, so the ffmpeg runs are not measured.
const Inputs& inputs() {
    static const Inputs in = [] {
        Inputs r;
        auto dir = scratch_dir("bench");
        // Two channels, a rising tone on the left and a steady one on the right, for 60 * 44100 =
        // 2646000 frames.
        const std::string src =
            "-f lavfi -i \"aevalsrc=0.4*sin(2*PI*(300+20*t)*t)|0.3*sin(2*PI*500*t):s=44100:d=60\"";
        run("ffmpeg -y " + src + " -c:a adpcm_swf -f flv " + (dir / "a.flv").string());
        run("ffmpeg -y " + src + " -c:a libmp3lame -b:a 128k -f mp3 " + (dir / "a.mp3").string());
        r.adpcm = flv_audio_bodies(read_file(dir / "a.flv"));
        r.mp3 = read_file(dir / "a.mp3");
        // Both files are already in memory, so the directory can go.
        std::filesystem::remove_all(dir);
        return r;
    }();
    return in;
}

void Adpcm_ours(benchmark::State& state) {
    const auto& in = inputs();
    std::vector<Frame> out;
    for (auto _ : state) {
        auto d = make_decoder(Format{Codec::Adpcm, 44100, true, true});
        // Clearing keeps the capacity, so growth of the vector is mostly paid in the first
        // iteration.
        out.clear();
        for (const auto& b : in.adpcm) (void)(*d)->decode(split_flv_audio_tag(b)->payload, out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(Adpcm_ours)->Unit(benchmark::kMillisecond);

// The packet and frame shells are reused, but the codec context is opened anew in each iteration,
// to match the fresh decoder in Adpcm_ours.
void Adpcm_anchor(benchmark::State& state) {
    const auto& in = inputs();
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_ADPCM_SWF);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    for (auto _ : state) {
        AVCodecContext* ctx = avcodec_alloc_context3(codec);
        // Bare packets carry neither rate nor channel count, so both must be set before the codec
        // is opened.
        ctx->sample_rate = 44100;
        av_channel_layout_default(&ctx->ch_layout, 2);
        avcodec_open2(ctx, codec, nullptr);
        for (const auto& b : in.adpcm) {
            // The first byte of a tag body is the FLV audio header, which libavcodec does not
            // expect, so the copy starts at the second byte.
            av_new_packet(pkt, static_cast<int>(b.size() - 1));
            std::copy(b.begin() + 1, b.end(), pkt->data);
            avcodec_send_packet(ctx, pkt);
            av_packet_unref(pkt);
            while (avcodec_receive_frame(ctx, frame) == 0) benchmark::DoNotOptimize(frame->data[0]);
        }
        avcodec_free_context(&ctx);
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
}
BENCHMARK(Adpcm_anchor)->Unit(benchmark::kMillisecond);

void Mp3_ours(benchmark::State& state) {
    const auto& in = inputs();
    for (auto _ : state) {
        // The file is plain MP3 without the SWF prefix, hence false. The cap of 67108864 frames is
        // far above the 2646000 or so in the input.
        auto s = decode_sound(Format{Codec::Mp3, 44100, true, true}, in.mp3, false, size_t{1} << 26);
        benchmark::DoNotOptimize(s->frames.data());
    }
}
BENCHMARK(Mp3_ours)->Unit(benchmark::kMillisecond);

void Mp3_anchor(benchmark::State& state) {
    const auto& in = inputs();
    mpg123_init();
    for (auto _ : state) {
        mpg123_handle* h = mpg123_new(nullptr, nullptr);
        mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
        // Clearing all formats and allowing one forces 16-bit stereo output, which the cast to
        // int16_t below relies on.
        mpg123_format_none(h);
        mpg123_format(h, 44100, MPG123_STEREO, MPG123_ENC_SIGNED_16);
        mpg123_open_feed(h);
        std::vector<int16_t> out;
        // Feeds pieces of the same size as decode_sound does, so both sides work in like steps.
        for (size_t pos = 0; pos < in.mp3.size(); pos += 64 * 1024) {
            mpg123_feed(h, in.mp3.data() + pos, std::min<size_t>(64 * 1024, in.mp3.size() - pos));
            // Takes out each frame that is ready before the next piece is fed. A new-format result
            // carries no audio and is retried; any other result, such as a need for more data,
            // ends the loop.
            for (;;) {
                off_t num = 0;
                unsigned char* audio = nullptr;
                size_t bytes = 0;
                const int r = mpg123_decode_frame(h, &num, &audio, &bytes);
                if (r == MPG123_NEW_FORMAT) continue;
                if (r != MPG123_OK) break;
                const auto* s = reinterpret_cast<const int16_t*>(audio);
                out.insert(out.end(), s, s + bytes / 2);
            }
        }
        benchmark::DoNotOptimize(out.data());
        mpg123_delete(h);
    }
}
BENCHMARK(Mp3_anchor)->Unit(benchmark::kMillisecond);

}  // namespace
