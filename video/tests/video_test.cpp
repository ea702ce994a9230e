/*
 * Tests the codec-independent video pieces: error texts and their typed sources, the decode_frame
 * wrapper, the slot map and the picture sizes. A fake decoder hands its sink a set number of
 * pictures and can then fail, which lets the tests see how decode_frame turns zero, one or several
 * sink calls into a single result.
 */
#include "video/video.hpp"

#include <gtest/gtest.h>

using namespace vindle::video;

namespace {

enum class FakeError : uint8_t { Broken };
std::string_view to_string(FakeError) { return "fake decoder broke"; }
// Serves as the wrong type when an error is asked for its source.
enum class OtherError : uint8_t { Other };
[[maybe_unused]] std::string_view to_string(OtherError) { return "other"; }

struct FakeDecoder : VideoDecoder {
    int pictures = 1;
    bool fail_after = false;
    std::vector<uint8_t> bytes{1, 2, 3};
    std::expected<FrameDependency, Error> preload_frame(EncodedFrame) override {
        return FrameDependency::None;
    }
    std::expected<void, Error> decode_frame_dyn(EncodedFrame, FrameSink sink) override {
        for (int i = 0; i < pictures; ++i) {
            // The first byte carries the picture's index, so a test can tell pictures apart; the
            // other bytes stay 2 and 3.
            bytes[0] = static_cast<uint8_t>(i);
            sink(DecodedFrame{1, 1, PictureFormat::Rgb, bytes});
        }
        // The failure comes after the pictures, so the sink has already run by then.
        if (fail_after) return std::unexpected(Error::decoder(FakeError::Broken));
        return {};
    }
};

TEST(VideoError, DisplayTexts) {
    EXPECT_EQ(to_string(Error::omitted_frame_seek(7)),
              "Attempted to seek to omitted frame 7 without prior decoded frame");
    EXPECT_EQ(to_string(Error::unsupported_codec(VideoCodec::H264)), "Unsupported video codec type: H264");
    EXPECT_EQ(to_string(Error::unsupported_codec(VideoCodec::ScreenVideoV2)),
              "Unsupported video codec type: ScreenVideoV2");
    EXPECT_EQ(to_string(Error::stream_not_registered()), "Video stream is not registered");
    EXPECT_EQ(to_string(Error::decoding_not_supported()), "Video decoding isn't supported");
    EXPECT_EQ(to_string(Error::no_output_frame()), "Video decoder didn't produce an output frame");
    EXPECT_EQ(to_string(Error::multiple_output_frames()), "Video decoder produced multiple output frames");
    auto d = Error::decoder(FakeError::Broken);
    EXPECT_EQ(to_string(d), "fake decoder broke");
    ASSERT_NE(d.source_as<FakeError>(), nullptr);
    // Asking for a type other than the stored one gives null.
    EXPECT_EQ(d.source_as<OtherError>(), nullptr);
    // The text is the general one, not that of the wrapped error, unlike for a decoder error.
    EXPECT_EQ(to_string(Error::bitmap_failed(FakeError::Broken)), "Couldn't create bitmap for video frame");
    EXPECT_EQ(debug_name(static_cast<VideoCodec>(1)), "Unknown(1)");
}

TEST(DecodeFrame, OnePictureGivesTheFunctionsAnswer) {
    FakeDecoder dec;
    auto r =
        decode_frame(dec, {}, [](const DecodedFrame& p) -> std::expected<int, Error> { return p.data[1]; });
    ASSERT_TRUE(r.has_value());
    // Byte 1 of the fake's picture, passed through the function as the answer.
    EXPECT_EQ(*r, 2);
}

TEST(DecodeFrame, NoneAndMultipleAndFailure) {
    FakeDecoder dec;
    int calls = 0;
    auto f = [&](const DecodedFrame& p) -> std::expected<int, Error> {
        ++calls;
        return p.data[0];
    };
    dec.pictures = 0;
    EXPECT_EQ(decode_frame(dec, {}, f).error().kind(), ErrorKind::NoOutputFrame);
    dec.pictures = 2;
    EXPECT_EQ(decode_frame(dec, {}, f).error().kind(), ErrorKind::MultipleOutputFrames);
    // The run without pictures did not call the function, and the run with two called it once.
    EXPECT_EQ(calls, 1);  // the first picture still went through
    dec.pictures = 1;
    dec.fail_after = true;
    auto r = decode_frame(dec, {}, f);
    // The function did answer for the one picture, but the decoder's failure takes precedence over
    // that answer.
    EXPECT_EQ(r.error().kind(), ErrorKind::Decoder);
    EXPECT_EQ(calls, 2);
}

TEST(SlotMap, StaleAndOutOfRangeKeysAreUnknown) {
    SlotMap<int> m;
    auto a = m.insert(5);
    ASSERT_TRUE(a);
    EXPECT_EQ(*m.get(*a), 5);
    // The right slot with another version counts as unknown, as does an index past the one entry.
    EXPECT_EQ(m.get({a->index, a->version + 1}), nullptr);
    EXPECT_EQ(m.get({a->index + 1, a->version}), nullptr);
}

TEST(PictureSize, Formats) {
    EXPECT_EQ(picture_size(PictureFormat::Yuv420p, 100, 60), 6000u + 2 * 1500);
    // Odd sizes round the chroma planes up: 5 x 3 gives 3 x 2, 6 bytes each.
    EXPECT_EQ(picture_size(PictureFormat::Yuv420p, 5, 3), 15u + 2 * 6);
    // The alpha plane has full resolution, which adds another 15 bytes.
    EXPECT_EQ(picture_size(PictureFormat::Yuva420p, 5, 3), 30u + 2 * 6);
    EXPECT_EQ(picture_size(PictureFormat::Rgb, 40, 20), 2400u);
}

}  // namespace
