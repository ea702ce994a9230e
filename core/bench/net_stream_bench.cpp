// NetStream: ticking through a 10-minute FLV (Sorenson H.263 320x240 at 15 fps
// and 22 kHz MP3, made by ffmpeg) in 100 ms steps with the null renderer: the
// tag walk, every video frame decoded through the software video backend, the
// MP3 substream mixed by the software mixer as an output device would pull it.
//
// Anchor: `ffmpeg -threads 1 -i f.flv -f null -`, which decodes the same video
// and audio, timed in the same run. The goal is ours / anchor <= 1.5.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "core/audio/mixer.hpp"
#include "core/player.hpp"
#include "core/player_builder.hpp"
#include "core/streams/net_stream.hpp"

namespace vindle {
namespace {

constexpr int MINUTES = 10;
// One file per process: two runs at once (on a shared machine) must not write over
// each other's file while the other reads it.
const std::string& flv_path() {
    static const std::string path = "/tmp/vindle_net_stream_bench_" + std::to_string(::getpid()) + ".flv";
    return path;
}

struct Dummy final : gc::Object {
    void trace(gc::Tracer&) const override {}
};

class SilentHooks final : public NetStreamScriptHooks {
public:
    void trigger_status_event(UpdateContext&, NetStream, StatusPairs) override {}
    void handle_script_data(UpdateContext&, NetStream, std::span<const uint8_t>, const flv::Value&) override {
    }
};

const std::vector<uint8_t>& flv_file() {
    static const std::vector<uint8_t> file = [] {
        const std::string cmd =
            "ffmpeg -y -loglevel error -f lavfi -i testsrc=size=320x240:rate=15:duration=" +
            std::to_string(MINUTES * 60) +
            " -f lavfi -i sine=f=440:r=22050:d=" + std::to_string(MINUTES * 60) +
            " -c:v flv1 -g 30 -q:v 5 -c:a libmp3lame -ar 22050 " + "-f flv " + flv_path();
        std::vector<uint8_t> out;
        if (std::system(cmd.c_str()) != 0) return out;
        FILE* f = std::fopen(flv_path().c_str(), "rb");
        if (!f) return out;
        for (int c; (c = std::fgetc(f)) != EOF;) out.push_back(static_cast<uint8_t>(c));
        std::fclose(f);
        std::remove(flv_path().c_str());
        return out;
    }();
    return file;
}

// Plays the whole file; the number of video frames decoded.
uint32_t play_through(const std::vector<uint8_t>& file) {
    static SilentHooks hooks;
    auto audio = std::make_unique<MixerAudioBackend>(2, 44100);
    AudioMixer* mixer = &audio->mixer();
    SharedPlayerRef player = PlayerBuilder().with_audio(std::move(audio)).build();
    auto p = player->lock();
    gc::DynamicRoot<NetStreamData> root;
    p->mutate_with_update_context([&](UpdateContext& c) {
        NetStream s = NetStream::create(c.gc(), c.gc().alloc<Dummy>(), ScriptObjectKind::Avm1, &hooks);
        root = c.gc().stash(s.gc());
        s.play(c, std::nullopt);
        netstream_load_chunk(c, s, s->source, file);
        netstream_load_end(c, s, s->source);
    });
    std::vector<int16_t> out(2 * 4410);
    bool playing = true;
    while (playing) {
        p->mutate_with_update_context([&](UpdateContext& c) {
            NetStream s(c.gc().fetch(root));
            s.tick(c, 100.0);
            playing = s->playing;
        });
        mixer->mix(std::span<int16_t>(out));
    }
    uint32_t frames = 0;
    p->mutate_with_update_context([&](UpdateContext& c) {
        NetStream s(c.gc().fetch(root));
        if (s->source->stream_type) frames = s->source->stream_type->frame_id;
    });
    return frames;
}

void net_stream_tick_ours(benchmark::State& state) {
    const auto& file = flv_file();
    if (file.empty()) {
        state.SkipWithError("ffmpeg missing");
        return;
    }
    uint32_t frames = 0;
    for (auto _ : state) benchmark::DoNotOptimize(frames = play_through(file));
    state.counters["frames"] = frames;
}
BENCHMARK(net_stream_tick_ours)->Unit(benchmark::kMillisecond)->Iterations(3);

void net_stream_tick_anchor(benchmark::State& state) {
    if (flv_file().empty()) {
        state.SkipWithError("ffmpeg missing");
        return;
    }
    // The anchor reads the same bytes from a file of its own, removed afterwards.
    const std::string path = flv_path() + ".anchor.flv";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(flv_file().data(), 1, flv_file().size(), f);
        std::fclose(f);
    }
    const std::string cmd = std::string("ffmpeg -loglevel error -threads 1 -i ") + path + " -f null -";
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("ffmpeg failed");
    }
    std::remove(path.c_str());
}
BENCHMARK(net_stream_tick_anchor)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace vindle
