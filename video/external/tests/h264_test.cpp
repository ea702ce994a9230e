// The H.264 adapter and the external backend: what reaches the library and how
// its answers are treated (against a stand-in library), and real decoding of
// ffmpeg-made streams through the system's OpenH264, compared with ffmpeg's
// own decode of the same streams.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <variant>

#include "flv/tag.hpp"
#include "video/external/backend.hpp"
#include "video/external/h264_decoder.hpp"
#include "video/external/tests/support.hpp"

using namespace vindle;
using namespace vindle::video;
using namespace vindle::video::testing;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Loads a library file through the normal path (copied into a directory with
// its digest as the setting; no download).
OpenH264Codec load_library(const TempDir& dir, const char* file, OpenH264Version version) {
    // The library is copied into the test's own directory under the name the settings give, so
    // `load` finds the file there. The digest is taken from the same bytes that were written, so
    // the checksum step matches for whatever library the build names; only the version passed in
    // can still disagree.
    const Bytes bytes = read_file(file);
    EXPECT_FALSE(bytes.empty()) << file;
    write_file(dir.path() / "lib.so", bytes);
    // The braces fill OpenH264Settings in declaration order: file name, download URL, digest,
    // version. The URL is a placeholder, since a file already in the directory makes the download
    // unnecessary.
    auto codec =
        OpenH264Codec::load(dir.path(), {"lib.so", "http://127.0.0.1:9/never", sha256_hex(bytes), version});
    if (!codec) {
        // ASSERT macros need a function returning void, and OpenH264Codec has no default
        // constructor to return instead. With no value to hand back, the helper records the
        // failure and ends the process.
        ADD_FAILURE() << to_string(codec.error());
        std::abort();
    }
    return *codec;
}

// Builds an AVC decoder configuration record: version 1, profile, compatibility, level,
// length-size bits, then one SPS and one PPS, each behind a 16-bit big-endian length. The two
// counts change only their own count bytes; a single set of each kind is written whatever they
// say. With SPS and PPS below, the record is 6 + 2 + 4 + 1 + 2 + 3 = 18 bytes.
Bytes avc_record(uint8_t length_bits, const Bytes& sps, const Bytes& pps, uint8_t sps_count = 1,
                 uint8_t pps_count = 1) {
    // The low two bits of the fifth byte hold the prefix size minus one, so 3 gives 0xFF and
    // four-byte prefixes. The low five bits of the sixth hold the SPS count, so 1 gives 0xE1.
    Bytes r = {
        1, 0x64, 0, 0x1F, static_cast<uint8_t>(0xFC | length_bits), static_cast<uint8_t>(0xE0 | sps_count)};
    r.push_back(static_cast<uint8_t>(sps.size() >> 8));
    r.push_back(static_cast<uint8_t>(sps.size()));
    r.insert(r.end(), sps.begin(), sps.end());
    r.push_back(pps_count);
    r.push_back(static_cast<uint8_t>(pps.size() >> 8));
    r.push_back(static_cast<uint8_t>(pps.size()));
    r.insert(r.end(), pps.begin(), pps.end());
    return r;
}

// Joins NAL units into one frame, each behind its size as a big-endian number of `length_size`
// bytes. With size 2, the unit {0x65, 1} becomes 00 02 65 01. The size must fit the prefix: with
// one byte, a unit over 255 bytes would lose its high bits.
Bytes frame_of(uint8_t length_size, const std::vector<Bytes>& nals) {
    Bytes f;
    for (const Bytes& n : nals) {
        // The counter is signed because the loop ends when it drops below zero; an unsigned one
        // would wrap round and never stop.
        for (int i = length_size - 1; i >= 0; --i) f.push_back(static_cast<uint8_t>(n.size() >> (8 * i)));
        f.insert(f.end(), n.begin(), n.end());
    }
    return f;
}

// The low five bits of the first byte are the NAL unit type: 0x67 gives 7 (SPS) and 0x68 gives 8
// (PPS). The tests compare these bytes as they pass through, so changing them also means changing
// the expected echo in the start-code test.
const Bytes SPS = {0x67, 0x64, 0x00, 0x1F};
const Bytes PPS = {0x68, 0xEE, 0x3C};

class StubH264 : public ::testing::Test {
protected:
    StubH264() : codec(load_library(dir, VINDLE_OPENH264_STUB, {9, 8, 7})) {}

    // Each call gives a new decoder that has not been configured, so a test starts with
    // `length_size()` at 0 and must call `configure_decoder` before it can decode.
    std::unique_ptr<H264Decoder> decoder() {
        auto d = H264Decoder::make(codec);
        EXPECT_TRUE(d.has_value());
        return std::move(*d);
    }
    // Decodes one frame and gives the picture's bytes or the error's text.
    static std::variant<Bytes, std::string> decode(H264Decoder& d, const Bytes& frame, uint32_t* w = nullptr,
                                                   uint32_t* h = nullptr) {
        // The callback runs only when a picture came out, so `w` and `h` keep the caller's values
        // on failure. The pixels are copied inside the callback, and the result therefore does not
        // depend on how long the decoder keeps the picture.
        auto r = decode_frame(d, EncodedFrame{frame, 0, VideoCodec::H264},
                              [&](const DecodedFrame& p) -> std::expected<Bytes, Error> {
                                  EXPECT_EQ(p.format, PictureFormat::Yuv420p);
                                  if (w) *w = p.width;
                                  if (h) *h = p.height;
                                  return Bytes(p.data.begin(), p.data.end());
                              });
        if (!r) return to_string(r.error());
        return *r;
    }

    // Declared before `codec` because members are initialised in declaration order and the
    // constructor passes `dir` on to load the library. Destruction goes the other way, so the
    // fixture's codec reference is dropped before the directory object.
    TempDir dir;
    OpenH264Codec codec;
};

// The expected bytes are the same for all three prefix sizes: the decoder must strip the length
// prefixes and put start codes in their place, so nothing of the container's framing may show in
// the echo.
TEST_F(StubH264, ParameterSetsAndNalUnitsReachTheLibraryWithStartCodes) {
    // Length-size bits 0, 1 and 3: prefixes of 1, 2 and 4 bytes.
    for (uint8_t bits : {0, 1, 3}) {
        SCOPED_TRACE(int(bits));
        auto d = decoder();
        ASSERT_TRUE(d->configure_decoder(avc_record(bits, SPS, PPS)).has_value());
        EXPECT_EQ(d->length_size(), bits + 1);
        uint32_t w = 0, h = 0;
        auto out = decode(*d, frame_of(bits + 1, {{0x65, 9, 9}, {0x41, 7}}), &w, &h);
        ASSERT_TRUE(std::holds_alternative<Bytes>(out)) << std::get<std::string>(out);
        // The stand-in echoes everything it was given as the luma row: the
        // parameter sets with four-byte start codes, then the frame's units
        // with three-byte ones.
        const Bytes fed = {0,    0,    0, 1, 0x67, 0x64, 0x00, 0x1F, 0, 0, 0, 1,    0x68,
                           0xEE, 0x3C, 0, 0, 1,    0x65, 9,    9,    0, 0, 1, 0x41, 7};
        // Parameter sets take 4 + 4 and 4 + 3 bytes, the two units 3 + 3 and 3 + 2, so the echo is
        // one row of 26. The width is asserted first because a wrong byte count is easier to read
        // than a mismatch of whole buffers.
        ASSERT_EQ(w, fed.size());
        ASSERT_EQ(h, 1u);
        Bytes want = fed;
        // Two chroma planes follow the luma row, with sizes rounded up: 26 x 1 luma gives 13 x 1
        // for each plane, thus 26 further bytes of 0x80.
        want.insert(want.end(), 2 * ((fed.size() + 1) / 2), 0x80);
        EXPECT_EQ(std::get<Bytes>(out), want);
    }
}

// Odd dimensions test the rounding up of chroma: 33 x 17 gives 561 luma bytes and two planes of 17
// x 9 = 153 bytes. The planes must lie back to back with tightly packed rows; a padding byte left
// in any row would shift everything after it and break the position formulas.
TEST_F(StubH264, PictureIsCopiedWithoutStridePadding) {
    auto d = decoder();
    ASSERT_TRUE(d->configure_decoder(avc_record(3, SPS, PPS)).has_value());
    (void)decode(*d, frame_of(4, {{0x65}}));  // takes the parameter sets out of the stand-in's echo
    uint32_t w = 0, h = 0;
    auto out = decode(*d, frame_of(4, {{0x1D}}), &w, &h);  // type 29: the 33 x 17 pattern
    ASSERT_TRUE(std::holds_alternative<Bytes>(out)) << std::get<std::string>(out);
    const Bytes& pic = std::get<Bytes>(out);
    ASSERT_EQ(w, 33u);
    ASSERT_EQ(h, 17u);
    ASSERT_EQ(pic.size(), 561u + 153u + 153u);
    // The pattern wraps at 256, hence the cast: at x = 32, y = 16 the sum is 224 + 48 = 272,
    // stored as 16.
    for (uint32_t y = 0; y < 17; ++y)
        for (uint32_t x = 0; x < 33; ++x) ASSERT_EQ(pic[y * 33 + x], uint8_t(x * 7 + y * 3)) << x << "," << y;
    for (uint32_t y = 0; y < 9; ++y)
        for (uint32_t x = 0; x < 17; ++x) {
            // The second plane counts down while the first counts up, so swapped planes fail at
            // the first pixel, 200 against 100.
            ASSERT_EQ(pic[561 + y * 17 + x], uint8_t(100 + x + y));
            ASSERT_EQ(pic[561 + 153 + y * 17 + x], uint8_t(200 - x - y));
        }
}

TEST_F(StubH264, DecodeFailures) {
    struct Case {
        const char* name;
        Bytes frame;
        const char* text;
    };
    // All frames use four-byte prefixes. In the cut-short case the first unit takes six bytes,
    // leaving two where a prefix needs four. In the next, the prefix announces nine bytes and two
    // follow. The huge length, 4294967295, checks that the bounds test still holds at the largest
    // value a prefix can carry.
    const Case cases[] = {
        {"no picture ready (SEI only)", frame_of(4, {{0x06, 5}}),
         "Video decoder didn't produce an output frame"},
        {"empty frame", {}, "Video decoder didn't produce an output frame"},
        {"library status", frame_of(4, {{0x1E, 4}}), "Decoding failed with status code: 4"},
        {"not I420", frame_of(4, {{0x1F}}), "Unexpected output format: 1"},
        {"zero width", frame_of(4, {{0x1C}}), "OpenH264 gave an invalid picture"},
        {"length prefix cut short",
         {0, 0, 0, 2, 0x65, 1, 0, 0},
         "NAL unit length runs past the end of the frame"},
        {"unit runs past the end", {0, 0, 0, 9, 0x65, 1}, "NAL unit runs past the end of the frame"},
        {"huge length", {0xFF, 0xFF, 0xFF, 0xFF, 0x65}, "NAL unit runs past the end of the frame"},
    };
    auto d = decoder();
    // Must come before `configure_decoder`: without a record the prefix size is unknown, and the
    // frame is refused.
    EXPECT_EQ(std::get<std::string>(decode(*d, frame_of(4, {{0x65}}))), "Decoder not configured");
    ASSERT_TRUE(d->configure_decoder(avc_record(3, SPS, PPS)).has_value());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto out = decode(*d, c.frame);
        ASSERT_TRUE(std::holds_alternative<std::string>(out));
        EXPECT_EQ(std::get<std::string>(out), c.text);
    }
    // The decoder goes on after every failure.
    EXPECT_TRUE(std::holds_alternative<Bytes>(decode(*d, frame_of(4, {{0x65}}))));
}

// Preloading classifies a frame by the type of its first NAL unit alone. Both 0x65 and 0x25 have 5
// in the low five bits and count as IDR; a leading SEI, type 6, gives Past even when an IDR slice
// follows it.
TEST_F(StubH264, Preload) {
    auto d = decoder();
    auto preload = [&](const Bytes& f) { return d->preload_frame(EncodedFrame{f, 0, VideoCodec::H264}); };
    EXPECT_EQ(to_string(preload(frame_of(4, {{0x65}})).error()), "Decoder not configured");
    ASSERT_TRUE(d->configure_decoder(avc_record(1, SPS, PPS)).has_value());
    struct Case {
        Bytes frame;
        FrameDependency want;
    };
    const Case cases[] = {
        {frame_of(2, {{0x65, 1}}), FrameDependency::None},             // IDR
        {frame_of(2, {{0x25, 1}}), FrameDependency::None},             // IDR, other nal_ref_idc
        {frame_of(2, {{0x41, 1}}), FrameDependency::Past},             // non-IDR slice
        {frame_of(2, {{0x06, 1}, {0x65, 1}}), FrameDependency::Past},  // SEI first, then IDR
        {frame_of(2, {{0x01}}), FrameDependency::Past},
    };
    for (const Case& c : cases) EXPECT_EQ(*preload(c.frame), c.want);
    // With two-byte prefixes the type byte is the third byte of the frame, so frames of zero, one
    // and two bytes have none to read and must give an error. In the last one the prefix is
    // complete and announces a unit that is not there.
    for (const Bytes& short_frame : {Bytes{}, Bytes{0}, Bytes{0, 1}})
        EXPECT_EQ(preload(short_frame).error().kind(), ErrorKind::Decoder);
    // Preloading changes nothing the decoder would output.
    EXPECT_TRUE(std::holds_alternative<Bytes>(decode(*d, frame_of(2, {{0x65, 1}}))));
}

// `length_size_after` shows how far parsing got. The prefix size is stored once the fifth byte has
// been read, before the parameter sets are checked, so a record refused later still leaves it set;
// one refused for its version or a short header leaves 0.
TEST_F(StubH264, ConfigurationRecords) {
    struct Case {
        const char* name;
        Bytes record;
        const char* text;           // empty: accepted
        uint8_t length_size_after;  // starting from 0 (not configured)
    };
    // Only the PPS count byte says 2; the record still carries a single PPS, so the refusal must
    // come from the count.
    Bytes two_pps = avc_record(3, SPS, PPS, 1, 2);
    Bytes trailing = avc_record(0, SPS, PPS);
    trailing.insert(trailing.end(), {0xFD, 0xF8, 0xF8, 0});  // high-profile extension bytes: ignored
    const Case cases[] = {
        {"accepted, bytes after the PPS ignored", trailing, "", 1},
        {"version 0",
         [] {
             auto r = avc_record(3, SPS, PPS);
             r[0] = 0;
             return r;
         }(),
         "Invalid configuration version", 0},
        {"two SPS", avc_record(3, SPS, PPS, 2), "More than one SPS is not supported", 4},
        {"no SPS", avc_record(1, SPS, PPS, 0), "More than one SPS is not supported", 2},
        {"two PPS", two_pps, "More than one PPS is not supported", 4},
        {"empty", {}, "Truncated configuration record", 0},
        {"header only", {1, 0x64, 0, 0x1F}, "Truncated configuration record", 0},
        {"SPS cut short",
         [] {
             // Ten bytes keep the six-byte header, the SPS length and two of the four SPS bytes it
             // announces.
             auto r = avc_record(3, SPS, PPS);
             r.resize(10);
             return r;
         }(),
         "Truncated configuration record", 4},
        {"PPS cut short",
         [] {
             // Drops the last of the 18 bytes, so the PPS length says 3 while 2 bytes remain.
             auto r = avc_record(3, SPS, PPS);
             r.pop_back();
             return r;
         }(),
         "Truncated configuration record", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a new decoder, or the prefix size left by the previous record would hide
        // what this one stored.
        auto d = decoder();
        auto r = d->configure_decoder(c.record);
        if (*c.text) {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().kind(), ErrorKind::Decoder);
            EXPECT_EQ(to_string(r.error()), c.text);
        } else {
            EXPECT_TRUE(r.has_value()) << to_string(r.error());
        }
        EXPECT_EQ(d->length_size(), c.length_size_after);
    }
}

// Follows H.264 and VP6 streams side by side through one backend. The fake renderer counts
// registrations and updates, which shows whether a bitmap was reused or replaced.
TEST_F(StubH264, BackendStreams) {
    ExternalVideoBackend backend(codec);
    FakeRenderer renderer;
    // Taken after the backend was built, so the backend's own reference is already in the count
    // and the rise of one belongs to the decoder.
    const long refs = codec.use_count();
    auto h264 = backend.register_video_stream(5, {10, 10}, VideoCodec::H264, VideoDeblocking{});
    ASSERT_TRUE(h264.has_value()) << to_string(h264.error());
    EXPECT_EQ(codec.use_count(), refs + 1);  // the decoder keeps the library open
    // Other codecs go to the inner software backend, under handles of this backend.
    auto vp6 = backend.register_video_stream(5, {16, 16}, VideoCodec::Vp6, VideoDeblocking{});
    ASSERT_TRUE(vp6.has_value());
    // The H.264 stream was registered first, so index 1 shows that both kinds of stream are
    // numbered together.
    EXPECT_EQ(vp6->index, 1u);
    EXPECT_EQ(
        to_string(
            backend.register_video_stream(1, {16, 16}, VideoCodec::ScreenVideoV2, VideoDeblocking{}).error()),
        "Unsupported video codec type: ScreenVideoV2");
    EXPECT_TRUE(backend.configure_video_stream_decoder(*vp6, Bytes{1, 2, 3}).has_value());
    // The top bit of the first VP6 byte marks an inter frame: 0x00 is a keyframe and depends on
    // nothing, 0x80 needs past frames.
    const Bytes key = {0x00, 0, 0}, inter = {0x80, 0, 0};
    EXPECT_EQ(*backend.preload_video_stream_frame(*vp6, EncodedFrame{key, 0, VideoCodec::Vp6}),
              FrameDependency::None);
    EXPECT_EQ(*backend.preload_video_stream_frame(*vp6, EncodedFrame{inter, 0, VideoCodec::Vp6}),
              FrameDependency::Past);
    // Three bytes are too few for a real VP6 picture. The error kind is the point: Decoder means
    // the handle was resolved and the frame was passed on.
    auto bad_vp6 = backend.decode_video_stream_frame(*vp6, EncodedFrame{key, 0, VideoCodec::Vp6}, renderer);
    ASSERT_FALSE(bad_vp6.has_value());
    EXPECT_EQ(bad_vp6.error().kind(), ErrorKind::Decoder);  // reached the VP6 decoder

    // Unknown handles, configure included.
    for (VideoStreamHandle bad : {VideoStreamHandle{2, 1}, VideoStreamHandle{0, 2}}) {
        // The frames and the configuration are empty here, yet the error is StreamNotRegistered,
        // so the handle is looked up before the data is examined.
        EXPECT_EQ(backend.configure_video_stream_decoder(bad, {}).error().kind(),
                  ErrorKind::StreamNotRegistered);
        EXPECT_EQ(backend.preload_video_stream_frame(bad, EncodedFrame{}).error().kind(),
                  ErrorKind::StreamNotRegistered);
        EXPECT_EQ(backend.decode_video_stream_frame(bad, EncodedFrame{}, renderer).error().kind(),
                  ErrorKind::StreamNotRegistered);
    }

    // The H.264 stream: one bitmap, registered once and rewritten; a lost one is made anew.
    ASSERT_TRUE(backend.configure_video_stream_decoder(*h264, avc_record(3, SPS, PPS)).has_value());
    const Bytes idr = frame_of(4, {{0x1D}});
    auto first = backend.decode_video_stream_frame(*h264, EncodedFrame{idr, 0, VideoCodec::H264}, renderer);
    ASSERT_TRUE(first.has_value()) << to_string(first.error());
    // The stream was registered as 10 x 10; the size reported is that of the picture the library
    // gave, and 561 + 153 + 153 makes the 867 bytes checked below.
    EXPECT_EQ(first->width, 33u);
    EXPECT_EQ(first->height, 17u);
    EXPECT_EQ(renderer.last_format, render::BitmapFormat::Yuv420p);
    EXPECT_EQ(renderer.last_bytes.size(), 867u);
    auto second = backend.decode_video_stream_frame(*h264, EncodedFrame{idr, 1, VideoCodec::H264}, renderer);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(renderer.registered, 1);
    EXPECT_EQ(renderer.updated, 1);
    EXPECT_TRUE(second->handle == first->handle);
    // Marks the fake bitmap as lost behind the backend's back. The next decode must notice this
    // and register a new one, so registrations rise to 2 while updates stay at 1.
    dynamic_cast<FakeBitmap&>(second->handle.impl()).lost = true;
    auto third = backend.decode_video_stream_frame(*h264, EncodedFrame{idr, 2, VideoCodec::H264}, renderer);
    ASSERT_TRUE(third.has_value());
    EXPECT_EQ(renderer.registered, 2);
    EXPECT_FALSE(third->handle == first->handle);
    // A frame without a picture leaves the bitmap alone.
    auto none = backend.decode_video_stream_frame(
        *h264, EncodedFrame{frame_of(4, {{0x06}}), 3, VideoCodec::H264}, renderer);
    EXPECT_EQ(to_string(none.error()), "Video decoder didn't produce an output frame");
    // Two registrations and one update make 3, the same as before the frame without a picture.
    EXPECT_EQ(renderer.registered + renderer.updated, 3);
}

// Counts references to show who keeps the library open: one for the backend plus one for each of
// three decoders, 4 in all. The inner scope destroys the backend, and the count must return to its
// start, which shows that no decoder outlived it.
TEST_F(StubH264, LibraryStaysOpenWhileDecodersLive) {
    const long refs = codec.use_count();
    {
        ExternalVideoBackend backend(codec);
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(
                backend.register_video_stream(0, {8, 8}, VideoCodec::H264, VideoDeblocking{}).has_value());
        EXPECT_EQ(codec.use_count(), refs + 4);  // the backend's own copy and one per decoder
    }
    EXPECT_EQ(codec.use_count(), refs);
}

// Uses a plain TEST, as no library is loaded. The lack of one must affect H.264 alone; the other
// codecs listed still register.
TEST(ExternalVideoBackend, WithoutLibraryOnlyH264IsRefused) {
    ExternalVideoBackend backend(std::nullopt);
    auto h264 = backend.register_video_stream(1, {16, 16}, VideoCodec::H264, VideoDeblocking{});
    ASSERT_FALSE(h264.has_value());
    EXPECT_EQ(h264.error().kind(), ErrorKind::Decoder);
    EXPECT_EQ(to_string(h264.error()), "No H.264 decoder available");
    for (auto c : {VideoCodec::H263, VideoCodec::ScreenVideo, VideoCodec::Vp6, VideoCodec::Vp6WithAlpha}) {
        auto h = backend.register_video_stream(1, {16, 16}, c, VideoDeblocking{});
        ASSERT_TRUE(h.has_value()) << debug_name(c);
    }
    // A host that knows why it has no library says so in the refusal.
    ExternalVideoBackend told(std::nullopt, "Failed to load OpenH264: no library here");
    auto refused = told.register_video_stream(1, {16, 16}, VideoCodec::H264, VideoDeblocking{});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(to_string(refused.error()),
              "No H.264 decoder available (Failed to load OpenH264: no library here)");
}

// ---- real streams through the system's OpenH264 ----

struct Stream {
    // Payload of the AVC sequence header, handed as it stands to the decoder's configuration step.
    Bytes configuration;
    struct Frame {
        Bytes data;
        bool keyframe;
        int64_t display_time;   // tag time plus composition offset
        bool reference = true;  // nal_ref_idc of its first slice is not 0
        // Rank of the frame by display time, filled in once the whole file has been read.
        size_t display_index = 0;
    };
    std::vector<Frame> frames;  // in decoding order
};

// Extracts the H.264 stream of an FLV file: configuration, frames in decoding order, and the place
// of each in display order. The returned Stream holds copies of the payloads. Tags other than AVC
// video are skipped, and the loop ends at the first parse that gives no tag.
Stream read_flv(const fs::path& path) {
    static std::vector<Bytes> keep;  // tags are views into the file's bytes
    keep.push_back(read_file(path));
    const Bytes& bytes = keep.back();
    Stream s;
    flv::Cursor c(bytes);
    auto header = flv::Header::parse(c);
    EXPECT_TRUE(header.has_value());
    c.pos = header->data_offset;
    while (auto tag = flv::Tag::parse(c)) {
        auto* video = std::get_if<flv::VideoData>(&tag->data.value);
        if (!video || video->codec_id != flv::CodecId::Avc) continue;
        if (auto* seq = std::get_if<flv::VideoPacket::AvcSequenceHeader>(&video->data.value)) {
            s.configuration.assign(seq->data.begin(), seq->data.end());
        } else if (auto* nalu = std::get_if<flv::VideoPacket::AvcNalu>(&video->data.value)) {
            // The timestamp is widened to 64 bits before the composition offset is added, so the
            // sum is signed and cannot wrap: tag time 40 with offset 80 is shown at 120.
            Stream::Frame f{Bytes(nalu->data.begin(), nalu->data.end()),
                            video->frame_type == flv::FrameType::Keyframe,
                            int64_t{tag->timestamp} + nalu->composition_time_offset};
            // x264 writes four-byte length prefixes.
            for (size_t at = 0; at + 4 < f.data.size();) {
                // Each byte is widened before it is shifted; as a plain int, a byte of 0x80 or
                // more shifted by 24 would not fit. The loop condition ensures that the type byte
                // after the prefix exists.
                const size_t len = size_t{f.data[at]} << 24 | size_t{f.data[at + 1]} << 16 |
                                   size_t{f.data[at + 2]} << 8 | f.data[at + 3];
                const uint8_t type = f.data[at + 4] & 0x1F;
                // Types 1 and 5 are non-IDR and IDR slices. Units before the first slice, such as
                // SEI, are stepped over, because their nal_ref_idc says nothing about the picture.
                if (type == 1 || type == 5) {
                    // The mask 0x60 selects nal_ref_idc: 0x41 gives 0x40, a reference picture,
                    // while 0x01 gives 0, one that no other picture is predicted from.
                    f.reference = (f.data[at + 4] & 0x60) != 0;
                    break;
                }
                at += 4 + len;
            }
            s.frames.push_back(std::move(f));
        }
    }
    // Sorts frame indices instead of frames, so the frames stay in decoding order. Display times
    // 0, 120, 40, 80 give the order 0, 2, 3, 1, and the last loop inverts it into display indices
    // 0, 3, 1, 2. The stable sort keeps equal times in decoding order.
    std::vector<size_t> order(s.frames.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::ranges::stable_sort(order, {}, [&](size_t i) { return s.frames[i].display_time; });
    for (size_t d = 0; d < order.size(); ++d) s.frames[order[d]].display_index = d;
    return s;
}

// What Debian's OpenH264 (2.3.1) gives for a stream, compared with ffmpeg.
enum class Expect {
    // Every picture, in display order.
    Exact,
    // x264's B-picture tools that give a B macroblock more than one motion
    // (16x8 / 8x16 / 8x8 sub-partitions, spatial or temporal direct
    // prediction): the library's B-pictures part from ffmpeg's; its I- and
    // P-pictures stay exact.
    BPicturesDiffer,
    // An IDR picture arriving while the library still holds a reordered
    // P-picture for display: the library reuses that picture's buffer, and a
    // later picture comes out in its place. Every other picture is exact.
    PictureBeforeIdrReplaced,
};

// `name` serves both as the base name of the stream's .flv and .yuv files and as the suffix of the
// test's name.
struct RealStream {
    const char* name;
    Expect expect;
};

class RealH264 : public ::testing::TestWithParam<RealStream> {
protected:
    // Runs once before the first test of the suite, so all streams share one set of fixtures. The
    // path is in single quotes to survive spaces in the shell command.
    static void SetUpTestSuite() {
        const fs::path script = VINDLE_SOURCE_DIR "/video/external/tests/make-fixtures.sh";
        const std::string cmd = "sh '" + script.string() + "' '" H264_FIXTURE_DIR "' >/dev/null";
        // The script leaves a copy of itself behind: a changed script makes the streams anew.
        if (read_file(fs::path(H264_FIXTURE_DIR) / "done") != read_file(script)) {
            ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        }
    }
};

// Decodes a whole stream through the backend and compares each picture with the one ffmpeg shows
// at the same place. Pictures are collected first and judged afterwards, because the library's
// output lags behind its input and a picture need not belong to the frame just fed.
TEST_P(RealH264, MatchesFfmpegsDecode) {
    const fs::path base = fs::path(H264_FIXTURE_DIR) / GetParam().name;
    const Expect expect = GetParam().expect;
    const Stream stream = read_flv(base.string() + ".flv");
    const Bytes oracle = read_file(base.string() + ".yuv");
    ASSERT_FALSE(stream.frames.empty());
    ASSERT_FALSE(oracle.empty());

    TempDir dir;
    ExternalVideoBackend backend(load_library(dir, VINDLE_SYSTEM_OPENH264, {2, 3, 1}));
    FakeRenderer renderer;
    auto h = backend.register_video_stream(0, {0, 0}, VideoCodec::H264, VideoDeblocking{});
    ASSERT_TRUE(h.has_value()) << to_string(h.error());
    // Decoding before configuration must be refused without harm to the stream, which goes on to
    // decode everything below.
    EXPECT_EQ(to_string(backend
                            .decode_video_stream_frame(
                                *h, EncodedFrame{stream.frames[0].data, 0, VideoCodec::H264}, renderer)
                            .error()),
              "Decoder not configured");
    ASSERT_TRUE(backend.configure_video_stream_decoder(*h, stream.configuration).has_value());

    std::vector<Bytes> pictures;
    uint32_t width = 0, height = 0;
    for (size_t i = 0; i < stream.frames.size(); ++i) {
        const EncodedFrame frame{stream.frames[i].data, static_cast<uint32_t>(i), VideoCodec::H264};
        // Past the first frame (which starts with x264's SEI), keyframes start with an IDR slice.
        if (i > 0) {
            EXPECT_EQ(*backend.preload_video_stream_frame(*h, frame),
                      stream.frames[i].keyframe ? FrameDependency::None : FrameDependency::Past)
                << "frame " << i;
        }
        auto info = backend.decode_video_stream_frame(*h, frame, renderer);
        if (!info) {
            // No output is expected while the library holds pictures back for reordering. Any
            // other error ends the test.
            ASSERT_EQ(info.error().kind(), ErrorKind::NoOutputFrame)
                << "frame " << i << ": " << to_string(info.error());
            continue;
        }
        width = info->width, height = info->height;
        // Copied at once, as the next decode writes over the renderer's last bytes.
        pictures.push_back(renderer.last_bytes);
    }
    EXPECT_EQ(renderer.registered, 1);
    // Bytes of one I420 picture with chroma rounded up; 33 x 17 would give 561 + 2 * 17 * 9 = 867.
    // If no picture came out, width and height are still 0 and the next check stops the test.
    const size_t picture_size = size_t{width} * height + 2 * size_t{(width + 1) / 2} * ((height + 1) / 2);
    ASSERT_GT(picture_size, 0u);
    // ffmpeg's file must hold exactly one picture per frame. The offsets computed later rely on
    // this to stay inside the buffer.
    ASSERT_EQ(oracle.size(), stream.frames.size() * picture_size) << width << "x" << height;

    // The library hands pictures over in display order, some frames late;
    // those it still holds when the stream ends are never asked for.
    ASSERT_LE(pictures.size(), stream.frames.size());
    EXPECT_GE(pictures.size() + 3, stream.frames.size());
    // Inverts `display_index`: `shown[d]` is the frame displayed at place d. The indices are a
    // permutation, so every slot is filled.
    std::vector<const Stream::Frame*> shown(stream.frames.size());
    for (const auto& f : stream.frames) shown[f.display_index] = &f;
    const auto oracle_at = [&](size_t d) {
        return oracle.begin() + static_cast<ptrdiff_t>(d * picture_size);
    };

    size_t b_differ = 0, replaced = 0;
    for (size_t d = 0; d < pictures.size(); ++d) {
        ASSERT_EQ(pictures[d].size(), picture_size);
        const bool exact = std::equal(pictures[d].begin(), pictures[d].end(), oracle_at(d));
        // True when the next picture in display order is a keyframe; the last place has no
        // successor.
        const bool before_idr = d + 1 < shown.size() && shown[d + 1]->keyframe;
        // Only non-reference pictures are excused here. A reference picture that differs falls
        // through to the last branch and fails.
        if (expect == Expect::BPicturesDiffer && !shown[d]->reference) {
            b_differ += !exact;
        } else if (expect == Expect::PictureBeforeIdrReplaced && before_idr && !exact) {
            ++replaced;
            bool later = false;
            // A replaced picture must equal one that ffmpeg shows later, so corrupt output does
            // not pass as the known limit.
            for (size_t j = d + 1; j < shown.size() && !later; ++j)
                later = std::equal(pictures[d].begin(), pictures[d].end(), oracle_at(j));
            EXPECT_TRUE(later) << "picture " << d << " (before an IDR) is none of ffmpeg's later pictures";
        } else {
            EXPECT_TRUE(exact) << "picture " << d << " differs from ffmpeg's";
        }
    }
    // When these fail, the library has mended the limit: make the stream exact.
    if (expect == Expect::BPicturesDiffer) {
        EXPECT_GT(b_differ, 0u) << "every B-picture matched";
    }
    if (expect == Expect::PictureBeforeIdrReplaced) {
        EXPECT_GT(replaced, 0u) << "no picture was replaced";
    }
}

// The names must match the files the fixture script makes. As GoogleTest suffixes they must also
// be unique and contain only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Streams, RealH264,
    ::testing::Values(RealStream{"main_no_bframes", Expect::Exact}, RealStream{"high_bframes", Expect::Exact},
                      RealStream{"cropped_cavlc", Expect::Exact},
                      RealStream{"limit_b_motion", Expect::BPicturesDiffer},
                      RealStream{"limit_idr_after_reordered_p", Expect::PictureBeforeIdrReplaced}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
