/*
 * Drives AudioMixer with small PCM sounds built in memory and compares the mixed output with
 * values worked out by hand, so no audio device takes part. Sample values become bytes in pcm16,
 * mono_sound wraps those in a swf::Sound, and mix_all pulls interleaved stereo output chunk by
 * chunk. A sound has to be registered before its handle can start an instance, and the tests move
 * playback forward by calling mix, which makes positions and endings exact. The later tests cover
 * resampling, sound info, gains, history, errors and packet streams.
 */
#include "core/audio/mixer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace vindle {
namespace {

// Writes each value low byte first, the order the mixer reads; -200 is 0xff38 and becomes the
// bytes 38 ff.
std::vector<uint8_t> pcm16(const std::vector<int16_t>& s) {
    std::vector<uint8_t> b;
    for (int16_t v : s) {
        b.push_back(static_cast<uint8_t>(v & 0xff));
        b.push_back(static_cast<uint8_t>((static_cast<uint16_t>(v) >> 8) & 0xff));
    }
    return b;
}

// The samples argument counts sample frames, not bytes: four mono 16-bit samples are 8 bytes.
// Callers pass a named vector, so the bytes outlive the returned sound.
swf::Sound mono_sound(const std::vector<uint8_t>& bytes, uint16_t rate, uint32_t samples) {
    swf::Sound s;
    s.format = swf::SoundFormat{AudioCompression::Uncompressed, rate, true, false};
    s.num_samples = samples;
    s.data = bytes;
    return s;
}

// Splits one run into several mix calls; the last may be shorter, so 10 frames by 3 gives 3, 3, 3
// and 1. A chunk of 0 would never advance the loop.
std::vector<int16_t> mix_all(AudioMixer& m, size_t frames, size_t chunk) {
    std::vector<int16_t> out(frames * 2);
    for (size_t pos = 0; pos < frames; pos += chunk) {
        const size_t n = std::min(chunk, frames - pos);
        m.mix(std::span(out).subspan(pos * 2, n * 2));
    }
    return out;
}

std::vector<int16_t> left(const std::vector<int16_t>& s) {
    std::vector<int16_t> l;
    for (size_t i = 0; i < s.size(); i += 2) l.push_back(s[i]);
    return l;
}

TEST(AudioMixer, SameRatePlaysSamplesExactlyAndThenEnds) {
    AudioMixer m(2, 44100);
    auto bytes = pcm16({100, -200, 300, 32767});
    auto h = m.register_sound(mono_sound(bytes, 44100, 4));
    ASSERT_TRUE(h);
    EXPECT_DOUBLE_EQ(*m.get_sound_duration(*h), 4 * 1000.0 / 44100);
    EXPECT_EQ(*m.get_sound_size(*h), 8u);
    auto i = m.start_sound(*h, swf::SoundInfo{});
    ASSERT_TRUE(i);
    EXPECT_TRUE(m.is_sound_playing(*i));
    // Two frames more than the sound has, so the tail shows silence and the instance is over
    // afterwards, with no position left to report.
    auto out = mix_all(m, 6, 6);
    EXPECT_EQ(out, (std::vector<int16_t>{100, 100, -200, -200, 300, 300, 32767, 32767, 0, 0, 0, 0}));
    EXPECT_FALSE(m.is_sound_playing(*i));
    EXPECT_FALSE(m.get_sound_position(*i));
    m.stop_sound(*i);  // a finished instance is ignored
}

// At 11025 Hz each source sample spans four output frames. Chunks of 1, 7 and 333 frames end
// between source samples, so equal output proves that the fractional position carries over from
// one mix call to the next.
TEST(AudioMixer, ResampledOutputDoesNotDependOnBufferSize) {
    std::vector<int16_t> samples(5000);
    for (size_t k = 0; k < samples.size(); ++k) samples[k] = static_cast<int16_t>(8000 * std::sin(k * 0.05));
    auto bytes = pcm16(samples);
    std::vector<std::vector<int16_t>> outs;
    for (size_t chunk : {4096, 1, 7, 333}) {
        AudioMixer m(2, 44100);
        auto h = m.register_sound(mono_sound(bytes, 11025, 5000));
        ASSERT_TRUE(m.start_sound(*h, swf::SoundInfo{}));
        outs.push_back(mix_all(m, 21000, chunk));
    }
    for (size_t k = 1; k < outs.size(); ++k) EXPECT_EQ(outs[k], outs[0]);
    // Linear interpolation: every fourth output frame is a source sample, the
    // ones between lie on the line, and the sound lasts 4x its length.
    auto l = left(outs[0]);
    // Stops one short of the end because the last sample has no right neighbour to interpolate
    // towards.
    for (size_t k = 0; k + 1 < samples.size(); ++k) {
        ASSERT_EQ(l[4 * k], samples[k]);
        ASSERT_NEAR(l[4 * k + 2], (samples[k] + samples[k + 1]) / 2.0, 0.5);
    }
    // Frame 20000 is the first one past the 5000 source samples.
    EXPECT_EQ(l[4 * 5000], 0);
}

struct InfoCase {
    const char* name;
    swf::SoundInfo info;
    std::vector<int16_t> want;  // left channel
};

TEST(AudioMixer, SoundInfoTable) {
    // Source at 44.1 kHz so that 44.1 kHz units index samples directly.
    const std::vector<int16_t> src = {1000, 2000, 3000, 4000};
    auto env = [](std::vector<swf::SoundEnvelopePoint> p) { return std::optional(std::move(p)); };
    // The out point is exclusive: in 1 and out 3 play samples 1 and 2. The envelope runs over the
    // whole playback instead of restarting with each loop: the ramp gives gains 0, 0.25, 0.5 and
    // 0.75 in the first pass, hence 0, 500, 1500 and 3000, then holds its last level of 1 through
    // the second.
    const std::vector<InfoCase> cases = {
        {"plain", {}, {1000, 2000, 3000, 4000, 0, 0, 0, 0, 0, 0}},
        {"in point",
         {swf::SoundEvent::Event, 2, std::nullopt, 1, std::nullopt},
         {3000, 4000, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"out point",
         {swf::SoundEvent::Event, std::nullopt, 3, 1, std::nullopt},
         {1000, 2000, 3000, 0, 0, 0, 0, 0, 0, 0}},
        {"in and out, 3 loops",
         {swf::SoundEvent::Event, 1, 3, 3, std::nullopt},
         {2000, 3000, 2000, 3000, 2000, 3000, 0, 0, 0, 0}},
        {"zero loops play once",
         {swf::SoundEvent::Event, std::nullopt, std::nullopt, 0, std::nullopt},
         {1000, 2000, 3000, 4000, 0, 0, 0, 0, 0, 0}},
        {"in past out plays nothing",
         {swf::SoundEvent::Event, 3, 2, 2, std::nullopt},
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"envelope ramp",
         {swf::SoundEvent::Event, std::nullopt, std::nullopt, 2, env({{0, 0.0f, 1.0f}, {4, 1.0f, 1.0f}})},
         {0, 500, 1500, 3000, 1000, 2000, 3000, 4000, 0, 0}},
        {"envelope holds before first point",
         {swf::SoundEvent::Event, std::nullopt, std::nullopt, 1, env({{2, 0.5f, 0.5f}})},
         {500, 1000, 1500, 2000, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AudioMixer m(2, 44100);
        auto bytes = pcm16(src);
        auto h = m.register_sound(mono_sound(bytes, 44100, 4));
        ASSERT_TRUE(m.start_sound(*h, c.info));
        // Chunks of 3 make loop and envelope boundaries fall inside and across mix calls. Only the
        // left channel is compared; the ramp's right level is a constant 1.
        EXPECT_EQ(left(mix_all(m, 10, 3)), c.want);
    }
}

TEST(AudioMixer, TransformsMixChannelsAndTheSumSaturates) {
    AudioMixer m(2, 44100);
    auto bytes = pcm16({20000, 20000});
    auto h = m.register_sound(mono_sound(bytes, 44100, 2));
    // Two instances at full volume overflow and saturate; a third only on the right, at half.
    ASSERT_TRUE(m.start_sound(*h, swf::SoundInfo{}));
    ASSERT_TRUE(m.start_sound(*h, swf::SoundInfo{}));
    auto i = m.start_sound(*h, swf::SoundInfo{}, StereoMix{0.0f, 0.5f, 0.0f, 0.0f});
    ASSERT_TRUE(i);
    // The left sum is 40000 and the right 50000, so both clamp to 32767.
    auto out = mix_all(m, 1, 1);
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(out[1], 32767);
    auto peak = m.get_sound_peak(*i);
    ASSERT_TRUE(peak);
    EXPECT_FLOAT_EQ(peak->first, 0.0f);
    // The peak belongs to the one instance and is unaffected by the clamped total: 20000 * 0.5 is
    // 10000.
    EXPECT_NEAR(peak->second, 10000.0 / 32768.0, 1e-6);
    m.set_sound_transform(*i, StereoMix{0.0f, 0.0f, 0.0f, 0.0f});
    // The volume acts before clamping: the two remaining instances give 40000 * 0.25 = 10000,
    // whereas scaling the clamped 32767 would give about 8192.
    m.set_volume(0.25f);
    auto muted = mix_all(m, 1, 1);
    EXPECT_EQ(muted[0], 10000);
    EXPECT_EQ(muted[1], 10000);
}

TEST(AudioMixer, HistoryKeepsTheNewest1024FramesAndF32Matches) {
    AudioMixer m(2, 44100);
    std::vector<int16_t> ramp(3000);
    // Each sample equals its own index, so an output value tells which source frame it came from.
    std::iota(ramp.begin(), ramp.end(), int16_t{0});
    auto bytes = pcm16(ramp);
    auto h = m.register_sound(mono_sound(bytes, 44100, 3000));
    ASSERT_TRUE(m.start_sound(*h, swf::SoundInfo{}));
    mix_all(m, 2500, 500);
    auto hist = m.get_sample_history();
    // After 2500 frames the oldest one kept is 1476 and the newest 2499.
    EXPECT_FLOAT_EQ(hist.front()[0], (2500 - 1024) / 32768.0f);
    EXPECT_FLOAT_EQ(hist.back()[1], 2499 / 32768.0f);
    // Four floats are two stereo frames; playback goes on at sample 2500 with the same 1/32768
    // scale.
    std::vector<float> f(4);
    m.mix(std::span<float>(f));
    EXPECT_FLOAT_EQ(f[0], 2500 / 32768.0f);
    EXPECT_FLOAT_EQ(f[3], 2501 / 32768.0f);
}

TEST(AudioMixer, MonoDeviceGetsTheLeftChannel) {
    AudioMixer m(1, 44100);
    auto bytes = pcm16({5, -7});
    swf::Sound s = mono_sound(bytes, 44100, 1);
    s.format.is_stereo = true;
    auto h = m.register_sound(s);
    ASSERT_TRUE(m.start_sound(*h, swf::SoundInfo{}));
    // One channel makes these two frames: the 5, then silence. The right sample -7 is dropped, not
    // averaged in.
    std::vector<int16_t> out(2);
    m.mix(std::span<int16_t>(out));
    EXPECT_EQ(out, (std::vector<int16_t>{5, 0}));
}

TEST(AudioMixer, ErrorsAndStops) {
    AudioMixer m(2, 44100);
    EXPECT_EQ(m.start_sound(SoundHandle{7, 1}, swf::SoundInfo{}).error(),
              AudioDecoderError::sound_not_registered());
    std::vector<uint8_t> junk(100, 0x42);
    auto mp3 = m.register_mp3(junk);
    ASSERT_FALSE(mp3);
    EXPECT_EQ(mp3.error().kind, AudioDecoderError::Kind::Mp3);
    swf::Sound speex = mono_sound(junk, 16000, 10);
    speex.format.compression = AudioCompression::Speex;
    EXPECT_EQ(to_string(m.register_sound(speex).error()), "Unhandled compression Speex");
    auto bytes = pcm16(std::vector<int16_t>(100, 1000));
    auto h = m.register_sound(mono_sound(bytes, 22050, 100));
    auto a = m.start_sound(*h, swf::SoundInfo{});
    auto b = m.start_sound(*h, swf::SoundInfo{});
    // 40 output frames at 44100 Hz consume 20 source samples at 22050 Hz.
    mix_all(m, 40, 40);
    EXPECT_NEAR(*m.get_sound_position(*a), 20 * 1000.0 / 22050, 1e-9);
    m.stop_sound(*a);
    EXPECT_FALSE(m.is_sound_playing(*a));
    EXPECT_TRUE(m.is_sound_playing(*b));
    // The freed slot is reused with a new version; the old handle stays dead.
    auto c = m.start_sound(*h, swf::SoundInfo{});
    EXPECT_EQ(c->slot, a->slot);
    EXPECT_NE(c->version, a->version);
    EXPECT_FALSE(m.is_sound_playing(*a));
    m.stop_all_sounds();
    EXPECT_FALSE(m.is_sound_playing(*b));
    EXPECT_FALSE(m.is_sound_playing(*c));
}

// Hands out its packets in order. An empty packet still returns true; false means that the list is
// used up.
class VectorPackets final : public PacketSource {
public:
    explicit VectorPackets(std::vector<std::vector<uint8_t>> p) : packets_(std::move(p)) {}
    bool next(std::vector<uint8_t>& out) override {
        if (i_ >= packets_.size()) return false;
        out = packets_[i_++];
        return true;
    }

private:
    std::vector<std::vector<uint8_t>> packets_;
    size_t i_ = 0;
};

TEST(AudioMixer, StreamsPlayPacketAfterPacket) {
    AudioMixer m(2, 44100);
    auto p1 = pcm16({1, 2});
    auto p2 = pcm16({3});
    auto i =
        m.start_packets(std::make_unique<VectorPackets>(std::vector<std::vector<uint8_t>>{p1, {}, p2}),
                        audio::Format{audio::Codec::PcmLittleEndian, 44100, true, false}, {}, StereoMix{});
    ASSERT_TRUE(i);
    // The empty packet in the middle must not end the stream, and chunks of two frames make the
    // second call run past it.
    EXPECT_EQ(left(mix_all(m, 5, 2)), (std::vector<int16_t>{1, 2, 3, 0, 0}));
    EXPECT_FALSE(m.is_sound_playing(*i));
}

}  // namespace
}  // namespace vindle
