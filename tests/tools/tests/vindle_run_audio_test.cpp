// vindle-run --audio: the mixer's output written as WAV, against what the
// movie's sounds should give: an event sound built by hand (resampled by 4,
// so every fourth output frame is a source sample) and an ffmpeg-made movie
// whose MP3 stream ffmpeg itself decodes.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "audio/tests/ffmpeg_oracle.hpp"
#include "tests/tools/swf_builder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vindle::tests;
using namespace vindle::audio::testing;

constexpr uint16_t DEFINE_SOUND = 14;
constexpr uint16_t START_SOUND = 15;

// The interleaved samples of a 44.1 kHz stereo 16-bit WAV file as vindle-run writes it.
std::vector<int16_t> read_wav(const fs::path& p) {
    auto b = read_file(p);
    std::vector<int16_t> out;
    if (b.size() < 44) return out;
    for (size_t i = 44; i + 1 < b.size(); i += 2) out.push_back(static_cast<int16_t>(b[i] | (b[i + 1] << 8)));
    return out;
}

bool run_movie(const fs::path& swf, long frames, const fs::path& wav) {
    const std::string cmd = std::string(VINDLE_RUN) + " " + swf.string() + " --frames " +
                            std::to_string(frames) + " --audio " + wav.string() + " --trace /dev/null";
    return std::system(cmd.c_str()) == 0;
}

TEST(VindleRunAudio, EventSoundIsResampledLinearly) {
    auto dir = scratch_dir("run-event");
    std::vector<int16_t> src(1000);
    for (size_t k = 0; k < src.size(); ++k) src[k] = static_cast<int16_t>((k * 37) % 2000 - 1000);
    SwfBuilder sound;
    sound.u16(1).u8(0x36);  // uncompressed little-endian, 11 kHz, 16-bit, mono
    sound.u32(static_cast<uint32_t>(src.size()));
    for (int16_t v : src) sound.i16(v);
    SwfBuilder start;
    start.u16(1).u8(0);  // no in/out, loops or envelope
    Bytes tags;
    for (const Bytes& t :
         {tag(DEFINE_SOUND, sound.take()), tag(START_SOUND, start.take()), show_frame(), end_tag()})
        tags.insert(tags.end(), t.begin(), t.end());
    const fs::path swf = dir / "event.swf";
    {
        std::ofstream out(swf, std::ios::binary);
        const Bytes file = swf_file(8, tags);
        out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    }
    ASSERT_TRUE(run_movie(swf, 5, dir / "out.wav"));
    auto wav = read_wav(dir / "out.wav");
    // 5 frames at 24 fps.
    ASSERT_EQ(wav.size(), 2u * 9188u);
    for (size_t k = 0; k < src.size(); ++k) {
        ASSERT_EQ(wav[2 * 4 * k], src[k]) << k;
        ASSERT_EQ(wav[2 * 4 * k + 1], src[k]) << k;
    }
    for (size_t f = 4 * src.size(); f < wav.size() / 2; ++f) ASSERT_EQ(wav[2 * f], 0) << f;
    fs::remove_all(dir);
}

// ffmpeg's ADPCM packets (from an FLV) wrapped by hand: the first as a
// DefineSound started by StartSound, all of them as SoundStreamBlocks, one a
// frame. At 44.1 kHz nothing is resampled, so the output is ffmpeg's decode.
TEST(VindleRunAudio, AdpcmEventAndStreamSoundsAreFfmpegsDecodeExactly) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg missing";
    auto dir = scratch_dir("run-adpcm");
    const fs::path flv = dir / "a.flv";
    ASSERT_TRUE(
        run("ffmpeg -y -hide_banner -f lavfi -i \"aevalsrc=0.5*sin(2*PI*(200+500*t)*t):s=44100:d=1\" -ac 1 "
            "-c:a adpcm_swf -f flv " +
            flv.string()));
    ASSERT_TRUE(run("ffmpeg -y -hide_banner -i " + flv.string() + " -f s16le " + (dir / "ref.raw").string()));
    const auto ref = read_s16(dir / "ref.raw");
    auto bodies = flv_audio_bodies(read_file(flv));
    ASSERT_GE(bodies.size(), 10u);
    bodies.resize(10);
    const auto write_movie = [&](const fs::path& path, const Bytes& tags) {
        std::ofstream out(path, std::ios::binary);
        const Bytes file = swf_file(8, tags);
        out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    };
    const auto append = [](Bytes& to, const Bytes& t) { to.insert(to.end(), t.begin(), t.end()); };

    // The event sound: one packet of 4096 samples.
    Bytes event;
    SwfBuilder sound;
    sound.u16(1).u8(0x1e).u32(4096);  // ADPCM, 44 kHz, 16-bit, mono
    for (size_t i = 1; i < bodies[0].size(); ++i) sound.u8(bodies[0][i]);
    SwfBuilder start;
    start.u16(1).u8(0);
    append(event, tag(DEFINE_SOUND, sound.take()));
    append(event, tag(START_SOUND, start.take()));
    append(event, show_frame());
    append(event, end_tag());
    write_movie(dir / "event.swf", event);
    ASSERT_TRUE(run_movie(dir / "event.swf", 4, dir / "event.wav"));
    const auto ev = read_wav(dir / "event.wav");
    ASSERT_GE(ev.size(), 2u * 4096u);
    for (size_t i = 0; i < 4096; ++i) ASSERT_EQ(ev[2 * i], ref[i]) << i;

    // The stream: ten blocks on ten frames, then quiet frames while it plays out.
    Bytes stream;
    SwfBuilder head;
    head.u8(0x0e).u8(0x1e).u16(4096);
    append(stream, tag(18, head.take()));
    for (const auto& b : bodies) {
        append(stream, tag(19, Bytes(b.begin() + 1, b.end())));
        append(stream, show_frame());
    }
    for (int i = 0; i < 20; ++i) append(stream, show_frame());
    append(stream, end_tag());
    write_movie(dir / "stream.swf", stream);
    ASSERT_TRUE(run_movie(dir / "stream.swf", 28, dir / "stream.wav"));
    const auto st = read_wav(dir / "stream.wav");
    ASSERT_GE(st.size(), 2u * 40960u);
    for (size_t i = 0; i < 40960; ++i) {
        ASSERT_EQ(st[2 * i], ref[i]) << i;
        ASSERT_EQ(st[2 * i + 1], ref[i]) << i;
    }
    for (size_t i = 40960; i < st.size() / 2; ++i) ASSERT_EQ(st[2 * i], 0) << i;
    fs::remove_all(dir);
}

// ffmpeg's Nellymoser packets (64-byte blocks of 256 samples, from an FLV at
// 44.1 kHz) wrapped by hand as a DefineSound and as SoundStreamBlocks of eight
// blocks a frame: the mixer's output is ffmpeg's decode of the FLV, sample for
// sample. At 8 and 16 kHz (codecs 5 and 4) the event sound is resampled, so
// it is held to ffmpeg's decode resampled by the mixer's linear rule.
TEST(VindleRunAudio, NellymoserEventAndStreamSoundsAsFfmpegDecodesThem) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg missing";
    auto dir = scratch_dir("run-nellymoser");
    const auto write_movie = [&](const fs::path& path, const Bytes& tags) {
        std::ofstream out(path, std::ios::binary);
        const Bytes file = swf_file(8, tags);
        out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    };
    const auto append = [](Bytes& to, const Bytes& t) { to.insert(to.end(), t.begin(), t.end()); };
    const auto make = [&](int rate, std::vector<int16_t>& ref, std::vector<std::vector<uint8_t>>& bodies) {
        const fs::path flv = dir / ("n" + std::to_string(rate) + ".flv");
        const fs::path raw = dir / ("n" + std::to_string(rate) + ".raw");
        ASSERT_TRUE(run("ffmpeg -y -hide_banner -f lavfi -i \"aevalsrc=0.5*sin(2*PI*(200+500*t)*t):s=" +
                        std::to_string(rate) + ":d=1\" -ac 1 -c:a nellymoser -f flv " + flv.string()));
        ASSERT_TRUE(run("ffmpeg -y -hide_banner -i " + flv.string() + " -f s16le " + raw.string()));
        ref = read_s16(raw);
        bodies = flv_audio_bodies(read_file(flv));
    };

    std::vector<int16_t> ref;
    std::vector<std::vector<uint8_t>> bodies;
    make(44100, ref, bodies);
    ASSERT_GE(bodies.size(), 80u);
    ASSERT_EQ(bodies[0][0] >> 4, 6);  // Nellymoser at the container's rate
    Bytes all;
    for (const auto& b : bodies) all.insert(all.end(), b.begin() + 1, b.end());
    ASSERT_EQ(all.size() % 64, 0u);
    ASSERT_EQ(ref.size(), all.size() / 64 * 256);

    // The event sound: all blocks in one DefineSound.
    Bytes event;
    SwfBuilder sound;
    sound.u16(1).u8(0x6e).u32(static_cast<uint32_t>(ref.size()));  // Nellymoser, 44 kHz, 16-bit, mono
    for (uint8_t b : all) sound.u8(b);
    SwfBuilder start;
    start.u16(1).u8(0);
    append(event, tag(DEFINE_SOUND, sound.take()));
    append(event, tag(START_SOUND, start.take()));
    for (int i = 0; i < 30; ++i) append(event, show_frame());
    append(event, end_tag());
    write_movie(dir / "event.swf", event);
    ASSERT_TRUE(run_movie(dir / "event.swf", 30, dir / "event.wav"));
    const auto ev = read_wav(dir / "event.wav");
    ASSERT_GE(ev.size(), 2 * ref.size());
    for (size_t i = 0; i < ref.size(); ++i) {
        ASSERT_EQ(ev[2 * i], ref[i]) << i;
        ASSERT_EQ(ev[2 * i + 1], ref[i]) << i;
    }

    // The stream: ten frames of eight blocks (2048 samples, more than a frame's 1837).
    constexpr size_t BLOCKS = 8, FRAMES = 10;
    Bytes stream;
    SwfBuilder head;
    head.u8(0x0e).u8(0x6e).u16(BLOCKS * 256);
    append(stream, tag(18, head.take()));
    for (size_t f = 0; f < FRAMES; ++f) {
        append(stream, tag(19, Bytes(all.begin() + static_cast<long>(f * BLOCKS * 64),
                                     all.begin() + static_cast<long>((f + 1) * BLOCKS * 64))));
        append(stream, show_frame());
    }
    for (int i = 0; i < 20; ++i) append(stream, show_frame());
    append(stream, end_tag());
    write_movie(dir / "stream.swf", stream);
    ASSERT_TRUE(run_movie(dir / "stream.swf", 28, dir / "stream.wav"));
    const auto st = read_wav(dir / "stream.wav");
    const size_t n = FRAMES * BLOCKS * 256;
    ASSERT_GE(st.size(), 2 * n);
    for (size_t i = 0; i < n; ++i) ASSERT_EQ(st[2 * i], ref[i]) << i;
    for (size_t i = n; i < st.size() / 2; ++i) ASSERT_EQ(st[2 * i], 0) << i;

    // The fixed-rate codecs: the mixer resamples them linearly to 44.1 kHz; held
    // to ffmpeg's decode at the source rate, resampled by the same linear rule.
    for (int rate : {8000, 16000}) {
        make(rate, ref, bodies);
        ASSERT_FALSE(bodies.empty());
        ASSERT_EQ(bodies[0][0] >> 4, rate == 8000 ? 5 : 4);
        Bytes blocks;
        for (const auto& b : bodies) blocks.insert(blocks.end(), b.begin() + 1, b.end());
        Bytes movie;
        SwfBuilder s;
        // The rate bits say 5.5 kHz: the codec alone gives the rate.
        s.u16(1)
            .u8(static_cast<uint8_t>((bodies[0][0] & 0xf0) | 0x02))
            .u32(static_cast<uint32_t>(ref.size()));
        for (uint8_t b : blocks) s.u8(b);
        SwfBuilder go;
        go.u16(1).u8(0);
        append(movie, tag(DEFINE_SOUND, s.take()));
        append(movie, tag(START_SOUND, go.take()));
        for (int i = 0; i < 30; ++i) append(movie, show_frame());
        append(movie, end_tag());
        const fs::path swf = dir / ("fixed" + std::to_string(rate) + ".swf");
        write_movie(swf, movie);
        ASSERT_TRUE(run_movie(swf, 30, dir / "fixed.wav"));
        const auto got = read_wav(dir / "fixed.wav");
        std::vector<double> model, o;
        for (size_t i = 0;; ++i) {
            const double t = static_cast<double>(i) * rate / 44100.0;
            const auto k = static_cast<size_t>(t);
            if (k + 1 >= ref.size()) break;
            model.push_back(ref[k] + (t - static_cast<double>(k)) * (ref[k + 1] - ref[k]));
        }
        for (size_t i = 0; i < got.size(); i += 2) o.push_back(got[i]);
        EXPECT_GE(aligned_snr(model, o, 64), 30.0) << rate;
    }
    fs::remove_all(dir);
}

// A 22,050 Hz tone as a DefineSound: the output follows the linear model
// (source samples on even frames, midpoints within 1 between) and stays close
// to sox's own band-limited resampling of the same samples.
TEST(VindleRunAudio, ResampledEventSoundAgainstTheModelAndSox) {
    if (!run("sox --version")) GTEST_SKIP() << "sox missing";
    auto dir = scratch_dir("run-sox");
    std::vector<int16_t> src(22050);
    for (size_t k = 0; k < src.size(); ++k)
        src[k] = static_cast<int16_t>(12000 * std::sin(2 * M_PI * 440 * k / 22050.0));
    {
        std::ofstream raw(dir / "src.raw", std::ios::binary);
        raw.write(reinterpret_cast<const char*>(src.data()), static_cast<std::streamsize>(src.size() * 2));
    }
    ASSERT_TRUE(run("sox -t raw -r 22050 -e signed -b 16 -c 1 " + (dir / "src.raw").string() +
                    " -t raw -r 44100 -e signed -b 16 -c 1 " + (dir / "sox.raw").string()));
    const auto sox = read_s16(dir / "sox.raw");
    SwfBuilder sound;
    sound.u16(1).u8(0x3a).u32(static_cast<uint32_t>(src.size()));  // uncompressed LE, 22 kHz, 16-bit, mono
    for (int16_t v : src) sound.i16(v);
    SwfBuilder start;
    start.u16(1).u8(0);
    Bytes tags;
    for (const Bytes& t :
         {tag(DEFINE_SOUND, sound.take()), tag(START_SOUND, start.take()), show_frame(), end_tag()})
        tags.insert(tags.end(), t.begin(), t.end());
    {
        std::ofstream out(dir / "tone.swf", std::ios::binary);
        const Bytes file = swf_file(8, tags);
        out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    }
    ASSERT_TRUE(run_movie(dir / "tone.swf", 30, dir / "out.wav"));
    const auto wav = read_wav(dir / "out.wav");
    ASSERT_GE(wav.size(), 2u * 44100u);
    for (size_t k = 0; k + 1 < src.size(); ++k) {
        ASSERT_EQ(wav[4 * k], src[k]) << k;
        ASSERT_NEAR(wav[4 * k + 2], (src[k] + src[k + 1]) / 2.0, 1.0) << k;
    }
    std::vector<double> r(sox.begin(), sox.end()), o;
    for (size_t i = 0; i < 44100; ++i) o.push_back(wav[2 * i]);
    EXPECT_GE(aligned_snr(r, o, 256), 40.0);
    fs::remove_all(dir);
}

TEST(VindleRunAudio, FfmpegMovieWithMp3StreamSoundsAsFfmpegDecodesIt) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg missing";
    auto dir = scratch_dir("run-mp3");
    const fs::path swf = dir / "movie.swf";
    ASSERT_TRUE(
        run("ffmpeg -y -hide_banner -f lavfi -i "
            "\"aevalsrc=0.4*sin(2*PI*(300+600*t)*t)|0.3*sin(2*PI*500*t):s=44100:d=3\" "
            "-c:a libmp3lame -b:a 192k -f swf " +
            swf.string()));
    ASSERT_TRUE(run("ffmpeg -y -hide_banner -i " + swf.string() + " -f s16le -ac 2 -ar 44100 " +
                    (dir / "ref.raw").string()));
    auto ref = read_s16(dir / "ref.raw");
    ASSERT_TRUE(run_movie(swf, 100, dir / "out.wav"));
    auto wav = read_wav(dir / "out.wav");
    ASSERT_FALSE(wav.empty());
    // The left channel is a chirp and finds the one alignment; the right one is
    // a plain tone and is measured at the same alignment.
    std::optional<int> lag;
    for (size_t side = 0; side < 2; ++side) {
        std::vector<double> r, o;
        // The first 2.5 s: the stream's whole length lies within the 100 frames.
        for (size_t i = 0; i < std::min<size_t>(ref.size() / 2, 110250); ++i) r.push_back(ref[2 * i + side]);
        for (size_t i = 0; i < wav.size() / 2; ++i) o.push_back(wav[2 * i + side]);
        int found = 0;
        EXPECT_GE(aligned_snr(r, o, 4096, &found, lag), 60.0) << "channel " << side << " lag " << found;
        lag = found;
    }
    fs::remove_all(dir);
}

}  // namespace
