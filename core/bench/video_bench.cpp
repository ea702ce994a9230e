// Embedded video: playing a 640x480 Sorenson (flv1) movie made by ffmpeg's SWF
// muxer, 60 frames with a keyframe every 12, through the timeline and the Video
// display object (preload, frame advance, the placed ratio decoded through the
// software video backend as drawing does; no pixels drawn).
//
// Anchor: the same frames read from the tags and decoded straight through the
// same backend, in order: the decoding the movie needs and nothing else. The
// goal is ours / anchor <= 1.1.

#include <cstdio>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "core/bench/timeline_movie.hpp"
#include "core/display_object/video.hpp"
#include "render/backend/null.hpp"
#include "swf/tag.hpp"
#include "video/software/backend.hpp"

namespace vindle {
namespace {

using namespace tests;
using display_object::MovieClip;
using display_object::Video;

constexpr uint16_t VIDEO_FRAMES = 60;

// The movie, made once by ffmpeg (empty when ffmpeg is missing).
const Bytes& video_movie() {
    static const Bytes file = [] {
        const std::string path = "/tmp/vindle_video_bench.swf";
        const std::string cmd =
            "ffmpeg -y -loglevel error -f lavfi -i testsrc=size=640x480:rate=30:duration=2 "
            "-c:v flv1 -g 12 -q:v 4 -f swf " +
            path;
        Bytes out;
        if (std::system(cmd.c_str()) != 0) return out;
        FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) return out;
        for (int c; (c = std::fgetc(f)) != EOF;) out.push_back(static_cast<uint8_t>(c));
        std::fclose(f);
        return out;
    }();
    return file;
}

// Plays the movie's frames: the timeline steps, and each shown Video decodes its ratio.
uint64_t play_video(const Bytes& file) {
    uint64_t decoded = 0;
    gc::Arena<bench::TimelineRoot> arena([](gc::Mutation& mc) { return mc.alloc<bench::TimelineRoot>(mc); });
    arena.mutate([&](gc::Mutation& mc, bench::TimelineRoot& root) {
        UpdateContext context(mc, root.interner);
        int32_t counter = 1;
        context.library = &root.library;
        context.instance_counter = &counter;
        root.stage.set(mc, display_object::Stage::create(mc, 640, 480, false, false));
        context.stage = root.stage.get();
        auto data = common::SwfMovieData::from_data(file, "file:///bench.swf", std::nullopt, std::nullopt);
        auto movie = common::SwfMovie::make(mc, std::move(*data));
        auto shared = mc.alloc<MovieClipShared>(mc, movie, common::SwfSlice::from_movie(*movie), 0,
                                                movie->num_frames());
        auto clip = MovieClip::new_with_data(mc, shared);
        clip->set_flag(MovieClipFlags::PLAYING, true);
        replace_at_depth(mc, root.stage.get(), clip, 0);
        clip->post_instantiation(context, Instantiator::Movie, false);
        auto budget = tag_utils::PreloadBudget::unlimited();
        for (int i = 0; i < 4 && !clip->preload(context, budget); ++i) {
        }
        video::SoftwareVideoBackend backend;
        render::NullRenderer renderer(render::ViewportDimensions{640, 480, 1.0});
        for (uint16_t f = 0; f < VIDEO_FRAMES; ++f) {
            clip->run_avm1_frame_step(context);
            for (const DisplayObject& child : clip->raw_container()->children())
                if (auto v = child.as<Video>()) {
                    v->seek(backend, renderer, v->wanted_frame());
                    decoded = v->frames_decoded();
                }
        }
    });
    return decoded;
}

void video_playback_ours(benchmark::State& state) {
    const Bytes& file = video_movie();
    if (file.empty()) {
        state.SkipWithError("ffmpeg missing");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(play_video(file));
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()) * VIDEO_FRAMES,
                                               benchmark::Counter::kIsRate);
}
BENCHMARK(video_playback_ours)->Unit(benchmark::kMillisecond);

void video_playback_anchor(benchmark::State& state) {
    const Bytes& file = video_movie();
    if (file.empty()) {
        state.SkipWithError("ffmpeg missing");
        return;
    }
    auto data = common::SwfMovieData::from_data(file, "file:///bench.swf", std::nullopt, std::nullopt);
    std::vector<swf::ByteView> frames;
    swf::Reader r(data->data(), data->version());
    while (!r.empty()) {
        auto t = swf::read_tag(r);
        if (!t) break;
        if (auto* v = t->get_if<swf::tags::VideoFrame>(); v && frames.size() < VIDEO_FRAMES)
            frames.push_back(v->data);
    }
    render::NullRenderer renderer(render::ViewportDimensions{640, 480, 1.0});
    for (auto _ : state) {
        video::SoftwareVideoBackend backend;
        auto stream = backend.register_video_stream(VIDEO_FRAMES, {640, 480}, video::VideoCodec::H263,
                                                    video::VideoDeblocking::UseVideoPacketValue);
        for (uint32_t i = 0; i < frames.size(); ++i)
            benchmark::DoNotOptimize(backend.decode_video_stream_frame(
                *stream, video::EncodedFrame{frames[i], i, video::VideoCodec::H263}, renderer));
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()) * VIDEO_FRAMES,
                                               benchmark::Counter::kIsRate);
}
BENCHMARK(video_playback_anchor)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vindle
