#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/backend/audio.hpp"

using namespace vindle;

TEST(SoundTransform, DefaultIsIdentityInFieldOrder) {
    SoundTransform t;
    EXPECT_EQ(t, (SoundTransform{100, 100, 0, 0, 100}));
    SoundTransform u{50, 1, 2, 3, 4};
    EXPECT_EQ(u.volume, 50);
    EXPECT_EQ(u.left_to_left, 1);
    EXPECT_EQ(u.left_to_right, 2);
    EXPECT_EQ(u.right_to_left, 3);
    EXPECT_EQ(u.right_to_right, 4);
    EXPECT_EQ(StereoMix{}, (StereoMix{1.0f, 0.0f, 0.0f, 1.0f}));
}

TEST(SoundHandles, VersionZeroIsAbsentAndBothFieldsCompare) {
    EXPECT_FALSE(SoundHandle{}.is_some());
    EXPECT_FALSE((SoundInstanceHandle{7, 0}).is_some());
    EXPECT_TRUE((SoundInstanceHandle{0, 1}).is_some());
    EXPECT_EQ((SoundHandle{3, 1}), (SoundHandle{3, 1}));
    EXPECT_NE((SoundHandle{3, 1}), (SoundHandle{3, 2}));
    EXPECT_NE((SoundHandle{3, 1}), (SoundHandle{4, 1}));
    EXPECT_NE((SoundInstanceHandle{3, 1}), (SoundInstanceHandle{3, 2}));
}

TEST(AudioDecoderError, DisplayTexts) {
    struct Case {
        AudioDecoderError error;
        const char* text;
    };
    const Case cases[] = {
        {AudioDecoderError::mp3("bad frame"), "Couldn't decode MP3: bad frame"},
        {AudioDecoderError::aac("no config"), "Couldn't decode AAC: no config"},
        {AudioDecoderError::adpcm("truncated"), "Couldn't decode ADPCM: truncated"},
        {AudioDecoderError::unhandled_compression(AudioCompression::Speex), "Unhandled compression Speex"},
        {AudioDecoderError::too_many_sounds(), "Too many sounds are playing"},
        {AudioDecoderError::sound_not_registered(), "The sound was unregistered"},
    };
    for (const auto& c : cases) EXPECT_EQ(to_string(c.error), c.text);
}

TEST(AudioCompression, SwfNumbers) {
    EXPECT_EQ(static_cast<int>(AudioCompression::UncompressedUnknownEndian), 0);
    EXPECT_EQ(static_cast<int>(AudioCompression::G711MuLawPCM), 8);
    EXPECT_EQ(static_cast<int>(AudioCompression::Aac), 10);
    EXPECT_EQ(static_cast<int>(AudioCompression::Speex), 11);
}

namespace {

swf::Sound sound(AudioCompression c, uint16_t rate, uint32_t samples, std::span<const uint8_t> data) {
    swf::Sound s;
    s.format = swf::SoundFormat{c, rate, true, true};
    s.num_samples = samples;
    s.data = data;
    return s;
}

}  // namespace

TEST(NullAudioBackend, RegisteredSoundsKnowLengthAndSize) {
    NullAudioBackend audio;
    std::vector<uint8_t> bytes(300, 0);
    struct Case {
        AudioCompression compression;
        uint16_t rate;
        uint32_t samples;
        double duration_ms;
    };
    const Case cases[] = {
        {AudioCompression::Uncompressed, 44100, 44100, 1000.0},
        {AudioCompression::Mp3, 22050, 11025, 500.0},
        {AudioCompression::Adpcm, 5512, 11025, 2000.0},             // 5512.5 Hz
        {AudioCompression::Nellymoser8Khz, 5512, 4000, 500.0},      // fixed 8 kHz
        {AudioCompression::Nellymoser16Khz, 44100, 16000, 1000.0},  // fixed 16 kHz
        {AudioCompression::Speex, 11025, 0, 0.0},
    };
    std::vector<SoundHandle> handles;
    for (const auto& c : cases) {
        auto h = audio.register_sound(sound(c.compression, c.rate, c.samples, bytes));
        ASSERT_TRUE(h.has_value());
        EXPECT_TRUE(h->is_some());
        for (SoundHandle other : handles) EXPECT_NE(*h, other);
        handles.push_back(*h);
        ASSERT_TRUE(audio.get_sound_duration(*h).has_value());
        EXPECT_DOUBLE_EQ(*audio.get_sound_duration(*h), c.duration_ms);
        EXPECT_EQ(audio.get_sound_size(*h), 300u);
    }

    // A sound with no rate has no length.
    auto no_rate = audio.register_sound(sound(AudioCompression::Uncompressed, 0, 100, bytes));
    ASSERT_TRUE(no_rate.has_value());
    EXPECT_EQ(audio.get_sound_duration(*no_rate), std::nullopt);

    // MP3 files are not decoded: size only.
    auto mp3 = audio.register_mp3(std::span(bytes).first(17));
    ASSERT_TRUE(mp3.has_value());
    EXPECT_EQ(audio.get_sound_duration(*mp3), std::nullopt);
    EXPECT_EQ(audio.get_sound_size(*mp3), 17u);

    // Handles it never gave are unknown.
    for (SoundHandle bogus : {SoundHandle{}, SoundHandle{0, 2}, SoundHandle{1000, 1}}) {
        EXPECT_EQ(audio.get_sound_duration(bogus), std::nullopt);
        EXPECT_EQ(audio.get_sound_size(bogus), std::nullopt);
    }
}

TEST(NullAudioBackend, StartedSoundsHaveFinishedAtOnce) {
    NullAudioBackend audio;
    std::vector<uint8_t> bytes(10, 0);
    auto h = audio.register_sound(sound(AudioCompression::Uncompressed, 44100, 10, bytes));
    ASSERT_TRUE(h.has_value());

    swf::SoundInfo info;
    auto a = audio.start_sound(*h, info);
    auto b = audio.start_sound_transformed(*h, info, StereoMix{0.5f, 0.0f, 0.0f, 0.5f});
    ASSERT_TRUE(a.has_value());
    ASSERT_TRUE(b.has_value());
    EXPECT_TRUE(a->is_some());
    EXPECT_NE(*a, *b);
    for (SoundInstanceHandle i : {*a, *b}) {
        EXPECT_FALSE(audio.is_sound_playing(i));
        EXPECT_EQ(audio.get_sound_position(i), std::nullopt);
        EXPECT_EQ(audio.get_sound_peak(i), std::nullopt);
        audio.set_sound_transform(i, StereoMix{});
        audio.stop_sound(i);
        audio.stop_sound(i);  // a second stop is ignored
    }
    audio.stop_all_sounds();

    auto unknown = audio.start_sound(SoundHandle{5, 1}, info);
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(to_string(unknown.error()), "The sound was unregistered");
    EXPECT_FALSE(audio.start_sound_transformed(SoundHandle{}, info, StereoMix{}).has_value());
}

TEST(NullAudioBackend, SampleHistoryIs1024SilentFrames) {
    NullAudioBackend audio;
    audio.play();
    audio.set_volume(0.5f);
    audio.set_frame_rate(30.0);
    SampleHistory history = audio.get_sample_history();
    ASSERT_EQ(history.size(), 1024u);
    for (const StereoFrame& f : history) {
        EXPECT_EQ(f[0], 0.0f);
        EXPECT_EQ(f[1], 0.0f);
    }
    audio.pause();
}
