#include "audio/decoder.hpp"

#include <link.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "audio/tests/ffmpeg_oracle.hpp"

namespace vindle::audio {
namespace {

using namespace vindle::audio::testing;

TEST(G711, KnownValues) {
    // Silence codes and the extremes of both laws.
    EXPECT_EQ(mulaw_to_linear(0xff), 0);
    EXPECT_EQ(mulaw_to_linear(0x7f), 0);
    EXPECT_EQ(mulaw_to_linear(0x00), -32124);
    EXPECT_EQ(mulaw_to_linear(0x80), 32124);
    EXPECT_EQ(alaw_to_linear(0xd5), 8);
    EXPECT_EQ(alaw_to_linear(0x55), -8);
    EXPECT_EQ(alaw_to_linear(0xaa), 32256);
    EXPECT_EQ(alaw_to_linear(0x2a), -32256);
}

TEST(Pcm, EightAndSixteenBitMonoStereo) {
    struct Case {
        bool is16, stereo;
        std::vector<uint8_t> bytes;
        std::vector<Frame> want;
    };
    const std::vector<Case> cases = {
        {false, false, {0, 128, 255}, {{-32768, -32768}, {0, 0}, {32512, 32512}}},
        {false, true, {0, 255, 128}, {{-32768, 32512}}},  // trailing half frame dropped
        {true, false, {0x01, 0x80, 0xff, 0x7f, 0x05}, {{-32767, -32767}, {32767, 32767}}},
        {true, true, {0x01, 0x00, 0xfe, 0xff}, {{1, -2}}},
    };
    for (const auto& c : cases) {
        auto d = make_decoder(Format{Codec::PcmLittleEndian, 11025, c.is16, c.stereo});
        ASSERT_TRUE(d);
        std::vector<Frame> out;
        ASSERT_TRUE((*d)->decode(c.bytes, out));
        EXPECT_EQ(out, c.want);
    }
}

TEST(Decoder, SpeexAndUnknownAreUnhandled) {
    auto d = make_decoder(Format{Codec::Speex, 16000, true, false});
    ASSERT_FALSE(d);
    EXPECT_EQ(to_string(d.error()), "Unhandled compression Speex");
}

TEST(Decoder, RatesInHalfHertz) {
    EXPECT_EQ(rate_in_half_hz(Format{Codec::Adpcm, 5512, true, false}), 11025u);
    EXPECT_EQ(rate_in_half_hz(Format{Codec::Adpcm, 44100, true, false}), 88200u);
    EXPECT_EQ(rate_in_half_hz(Format{Codec::Nellymoser8Khz, 5512, true, false}), 16000u);
}

TEST(Mp3, GarbageIsAnErrorAndCapHolds) {
    std::vector<uint8_t> junk(5000, 0x11);
    auto s = decode_sound(Format{Codec::Mp3, 44100, true, true}, junk, false, 1000);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().kind, Error::Kind::Mp3);
    auto pcm = std::vector<uint8_t>(4000, 0x80);
    auto p = decode_sound(Format{Codec::PcmLittleEndian, 44100, false, false}, pcm, false, 1000);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->frames.size(), 1000u);
}

TEST(Aac, PacketsBeforeConfigAreAnErrorAndBadConfigIsRefused) {
    auto d = make_decoder(Format{Codec::Aac, 44100, true, true});
    ASSERT_TRUE(d);
    std::vector<Frame> out;
    std::vector<uint8_t> pkt = {1, 2, 3};
    EXPECT_FALSE((*d)->decode(pkt, out));
    std::vector<uint8_t> bad = {0xff};
    EXPECT_FALSE(make_decoder(Format{Codec::Aac, 44100, true, true}, bad));
}

TEST(SwfStream, WalksBlocksAndStopsAtEndOrTruncation) {
    // SoundStreamBlock (19) short and long form, a ShowFrame between, an End, then a block after it.
    std::vector<uint8_t> tags = {
        0xc3, 0x04, 1,  2, 3,                    // block, 3 bytes
        0x40, 0x00,                              // ShowFrame
        0xff, 0x04, 5,  0, 0, 0, 9, 8, 7, 6, 5,  // block, long form, 5 bytes
        0x00, 0x00,                              // End
        0xc1, 0x04, 42,                          // not reached
    };
    SwfStreamPackets pcm(tags, Codec::PcmLittleEndian);
    auto a = pcm.next();
    ASSERT_TRUE(a);
    EXPECT_EQ(std::vector<uint8_t>(a->begin(), a->end()), (std::vector<uint8_t>{1, 2, 3}));
    auto b = pcm.next();
    ASSERT_TRUE(b);
    EXPECT_EQ(b->size(), 5u);
    EXPECT_FALSE(pcm.next());
    SwfStreamPackets mp3(tags, Codec::Mp3);
    EXPECT_EQ(mp3.next()->size(), 0u);  // shorter than the 4-byte block header
    EXPECT_EQ(mp3.next()->size(), 1u);
    std::vector<uint8_t> truncated = {0xc5, 0x04, 1, 2};
    SwfStreamPackets t(truncated, Codec::PcmLittleEndian);
    EXPECT_FALSE(t.next());
}

TEST(FlvAudio, SplitsFormatByteAndAacPacketType) {
    std::vector<uint8_t> aac_cfg = {0xaf, 0x00, 0x12, 0x10};
    auto p = split_flv_audio_tag(aac_cfg);
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->is_aac_config);
    EXPECT_EQ(p->payload.size(), 2u);
    std::vector<uint8_t> adpcm = {0x1e, 7, 8};
    p = split_flv_audio_tag(adpcm);
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->is_aac_config);
    EXPECT_EQ(p->payload.size(), 2u);
    EXPECT_FALSE(split_flv_audio_tag({}));
    std::vector<uint8_t> aac_short = {0xaf};
    EXPECT_FALSE(split_flv_audio_tag(aac_short));
}

// ffmpeg encodes a chirp with noise into an FLV in each codec, at each SWF rate
// and channel count, and decodes it again at the native rate; ours decodes the
// same tags. Lossless and table codecs must agree to the sample, the
// transform codecs to 60 dB after alignment.
struct OracleCase {
    const char* codec;
    const char* extra;  // encoder options
    int rate;
    int channels;
    bool exact;
    double min_snr = 60.0;
};

class FfmpegOracle : public ::testing::TestWithParam<OracleCase> {};

TEST_P(FfmpegOracle, DecodesAsFfmpegDoes) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg missing";
    const OracleCase& c = GetParam();
    auto dir = scratch_dir(fmt::format("{}-{}-{}", c.codec, c.rate, c.channels));
    auto flv = dir / "in.flv";
    auto raw = dir / "ref.raw";
    const std::string src = fmt::format(
        "-f lavfi -i "
        "\"aevalsrc=0.4*sin(2*PI*(300+900*t)*t)+0.05*sin(2*PI*3000*t)|0.3*sin(2*PI*500*t):s={}:d=1.5\"",
        c.rate);
    ASSERT_TRUE(run(fmt::format("ffmpeg -y -hide_banner {} -ac {} -c:a {} {} -f flv {}", src, c.channels,
                                c.codec, c.extra, flv.string())));
    ASSERT_TRUE(run(fmt::format("ffmpeg -y -hide_banner -i {} -f s16le -acodec pcm_s16le {}", flv.string(),
                                raw.string())));
    auto ref = read_s16(raw);
    auto bodies = flv_audio_bodies(read_file(flv));
    ASSERT_FALSE(bodies.empty());
    const auto codec = static_cast<Codec>(bodies[0][0] >> 4);
    Format format{codec, static_cast<uint32_t>(c.rate), ((bodies[0][0] >> 1) & 1) != 0,
                  (bodies[0][0] & 1) != 0};
    auto dec = make_decoder(format);
    ASSERT_TRUE(dec) << to_string(dec.error());
    std::vector<Frame> ours;
    for (const auto& b : bodies) {
        auto p = split_flv_audio_tag(b);
        ASSERT_TRUE(p);
        if (p->is_aac_config) {
            ASSERT_TRUE((*dec)->configure(p->payload));
            continue;
        }
        auto r = (*dec)->decode(p->payload, ours);
        ASSERT_TRUE(r) << to_string(r.error());
    }
    EXPECT_EQ((*dec)->rate_half_hz(), c.rate == 5512 ? 11025u : static_cast<uint32_t>(c.rate) * 2);
    const size_t ch = static_cast<size_t>(c.channels);
    if (c.exact) {
        ASSERT_EQ(ours.size(), ref.size() / ch);
        for (size_t i = 0; i < ours.size(); ++i) {
            ASSERT_EQ(ours[i].left, ref[i * ch]) << "frame " << i;
            if (ch == 2) {
                ASSERT_EQ(ours[i].right, ref[i * ch + 1]) << "frame " << i;
            }
        }
    } else {
        std::optional<int> lag;  // the chirp's (left) alignment holds for the tone on the right
        for (size_t side = 0; side < ch; ++side) {
            std::vector<double> r, o;
            for (size_t i = 0; i < ref.size() / ch; ++i) r.push_back(ref[i * ch + side]);
            for (const Frame& f : ours) o.push_back(side == 0 ? f.left : f.right);
            int found = 0;
            EXPECT_GE(aligned_snr(r, o, 2048, &found, lag), c.min_snr) << "channel " << side;
            lag = found;
        }
    }
    std::filesystem::remove_all(dir);
}

std::vector<OracleCase> oracle_cases() {
    std::vector<OracleCase> out;
    for (int rate : {5512, 11025, 22050, 44100}) {
        for (int ch : {1, 2}) {
            if (rate != 5512) out.push_back({"adpcm_swf", "", rate, ch, true});  // the encoder's rates
            out.push_back({"pcm_u8", "", rate, ch, true});
            out.push_back({"pcm_s16le", "", rate, ch, true});
        }
    }
    // G.711 in FLV is 8 kHz mono; MP3 and AAC at the rates their encoders take.
    out.push_back({"pcm_alaw", "", 8000, 1, true});
    out.push_back({"pcm_mulaw", "", 8000, 1, true});
    for (int rate : {11025, 22050, 44100})
        for (int ch : {1, 2}) out.push_back({"libmp3lame", "-b:a 128k", rate, ch, false});
    for (int rate : {22050, 44100})
        // Without noise substitution, whose noise is each decoder's own.
        for (int ch : {1, 2}) out.push_back({"aac", "-b:a 128k -aac_pns 0", rate, ch, false});
    // Nellymoser is mono: 8 and 16 kHz have codecs of their own (5 and 4), the
    // other rates come with codec 6 and the container's rate.
    for (int rate : {8000, 11025, 16000, 22050, 44100}) out.push_back({"nellymoser", "", rate, 1, true});
    return out;
}

std::string case_name(const ::testing::TestParamInfo<OracleCase>& info) {
    return fmt::format("{}_{}_{}", info.param.codec, info.param.rate, info.param.channels);
}

INSTANTIATE_TEST_SUITE_P(Codecs, FfmpegOracle, ::testing::ValuesIn(oracle_cases()), case_name);

}  // namespace
}  // namespace vindle::audio

namespace vindle::audio {
namespace {

// One large packet stops at the cap while it decodes.
TEST(Decoder, CapHoldsInsideOnePacket) {
    std::vector<uint8_t> adpcm(100000, 0x55);
    adpcm[0] = 0x00;  // 2-bit codes: about 4 frames a byte
    for (Codec codec : {Codec::Adpcm, Codec::PcmLittleEndian, Codec::G711ALaw, Codec::Nellymoser}) {
        auto s = decode_sound(Format{codec, 44100, false, false}, adpcm, false, 5000);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->frames.size(), 5000u);
    }
}

// Nellymoser decodes whole 64-byte blocks of 256 samples; a partial block at
// the end of a packet is dropped, and the transform's state carries over from
// one packet to the next (so split packets give the same samples as one).
TEST(Nellymoser, WholeBlocksAcrossPackets) {
    std::vector<uint8_t> blocks(64 * 6 + 10);
    for (size_t i = 0; i < blocks.size(); ++i) blocks[i] = static_cast<uint8_t>(i * 97 + 13);
    for (Codec codec : {Codec::Nellymoser, Codec::Nellymoser8Khz, Codec::Nellymoser16Khz}) {
        auto whole = make_decoder(Format{codec, 22050, true, false});
        ASSERT_TRUE(whole) << to_string(whole.error());
        std::vector<Frame> one;
        ASSERT_TRUE((*whole)->decode(blocks, one));
        EXPECT_EQ(one.size(), 6u * 256u);
        auto split = make_decoder(Format{codec, 22050, true, false});
        std::vector<Frame> two;
        ASSERT_TRUE((*split)->decode(std::span(blocks).first(128), two));
        ASSERT_TRUE((*split)->decode(std::span(blocks).subspan(128, 64 * 4), two));
        ASSERT_TRUE((*split)->decode(std::span(blocks).first(30), two));  // less than a block: nothing
        EXPECT_EQ(two, one);
        for (const Frame& f : one) ASSERT_EQ(f.left, f.right);
    }
    auto d = make_decoder(Format{Codec::Nellymoser8Khz, 44100, true, true});
    EXPECT_EQ((*d)->rate_half_hz(), 16000u);
}

// The libraries this executable was linked against (its DT_NEEDED entries),
// whatever has been opened since.
std::vector<std::string> linked_libraries() {
    uintptr_t bias = 0;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            *static_cast<uintptr_t*>(out) = info->dlpi_addr;
            return 1;  // the first entry is the executable
        },
        &bias);
    uintptr_t strtab = 0;
    for (const ElfW(Dyn)* d = _DYNAMIC; d->d_tag != DT_NULL; ++d)
        if (d->d_tag == DT_STRTAB) strtab = d->d_un.d_ptr;
    // The loader turns the table's address into a run-time one where it may
    // write the dynamic section; elsewhere it is still the file's.
    if (strtab < bias) strtab += bias;
    std::vector<std::string> out;
    for (const ElfW(Dyn)* d = _DYNAMIC; d->d_tag != DT_NULL; ++d)
        if (d->d_tag == DT_NEEDED) out.emplace_back(reinterpret_cast<const char*>(strtab + d->d_un.d_val));
    return out;
}

// libavcodec and libavutil are opened on the first Nellymoser sound: linked,
// they load some eighty libraries at the start of every process that has the
// decoders, which most never use.
TEST(Nellymoser, CodecLibrariesAreOpenedNotLinked) {
    const std::vector<std::string> linked = linked_libraries();
    ASSERT_TRUE(std::ranges::any_of(linked, [](const std::string& n) { return n.starts_with("libc.so"); }))
        << "the executable's libraries were not found";
    for (const std::string& name : linked) {
        EXPECT_FALSE(name.starts_with("libavcodec.")) << name;
        EXPECT_FALSE(name.starts_with("libavutil.")) << name;
    }
    auto d = make_decoder(Format{Codec::Nellymoser, 22050, true, false});
    ASSERT_TRUE(d) << to_string(d.error());
    std::vector<Frame> out;
    ASSERT_TRUE((*d)->decode(std::vector<uint8_t>(64, 0x5a), out));
    EXPECT_EQ(out.size(), 256u);
}

}  // namespace
}  // namespace vindle::audio
