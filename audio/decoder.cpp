/*
 * Turns encoded sound into 16-bit stereo frames. make_decoder picks a decoder by codec: PCM, G.711
 * and ADPCM are handled here, while MP3, AAC and Nellymoser come from their own factories.
 * Decoders append to the caller's vector, so the output limit counts frames from earlier calls
 * too. decode_sound drives one decoder over a whole sound, setting the limit before the first
 * decode and reading the rate after the last. Rates are in half hertz, which keeps 5512.5 Hz a
 * whole number.
 */
#include "audio/decoder.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "audio/codecs.hpp"

namespace vindle::audio {

std::string_view codec_name(Codec c) {
    switch (c) {
        case Codec::PcmPlatformEndian: return "UncompressedUnknownEndian";
        case Codec::Adpcm: return "Adpcm";
        case Codec::Mp3: return "Mp3";
        case Codec::PcmLittleEndian: return "Uncompressed";
        case Codec::Nellymoser16Khz: return "Nellymoser16Khz";
        case Codec::Nellymoser8Khz: return "Nellymoser8Khz";
        case Codec::Nellymoser: return "Nellymoser";
        case Codec::G711ALaw: return "G711ALawPCM";
        case Codec::G711MuLaw: return "G711MuLawPCM";
        case Codec::Aac: return "Aac";
        case Codec::Speex: return "Speex";
    }
    return "Unknown";
}

std::string to_string(const Error& e) {
    switch (e.kind) {
        case Error::Kind::Mp3: return fmt::format("Couldn't decode MP3: {}", e.detail);
        case Error::Kind::Aac: return fmt::format("Couldn't decode AAC: {}", e.detail);
        case Error::Kind::Adpcm: return fmt::format("Couldn't decode ADPCM: {}", e.detail);
        case Error::Kind::UnhandledCompression:
            return fmt::format("Unhandled compression {}", codec_name(e.codec));
    }
    return {};
}

// Two Nellymoser codecs imply their rate, so the format's own sample_rate is ignored for them.
uint32_t rate_in_half_hz(const Format& f) {
    switch (f.codec) {
        case Codec::Nellymoser16Khz: return 32000;
        case Codec::Nellymoser8Khz: return 16000;
        default: break;
    }
    // Both roundings of 5512.5 Hz give the exact 11025; plain doubling would give 11024 or 11026.
    if (f.sample_rate == 5512 || f.sample_rate == 5513) return 11025;
    // A missing rate is taken as 44100 Hz.
    if (f.sample_rate == 0) return 88200;
    return f.sample_rate * 2;
}

// ---------------------------------------------------------------------------
// G.711

int16_t alaw_to_linear(uint8_t v) {
    // A-law bytes are stored with every other bit inverted, which the XOR undoes. After it, a set
    // top bit means positive: 0xD5 becomes 0x80 and decodes to 8, while 0x55 becomes 0 and decodes
    // to -8.
    const int a = v ^ 0x55;
    int t = (a & 0x0f) << 4;
    const int seg = (a & 0x70) >> 4;
    switch (seg) {
        case 0: t += 8; break;
        case 1: t += 0x108; break;
        // 0x108 is the implied leading bit 0x100 plus half a step of 8. The largest code, 0xAA,
        // gives (0xF0 + 0x108) << 6 = 32256.
        default: t = (t + 0x108) << (seg - 1); break;
    }
    return static_cast<int16_t>((a & 0x80) ? t : -t);
}

int16_t mulaw_to_linear(uint8_t v) {
    // Mu-law bytes are stored inverted. The bias 0x84 is added before the shift and taken off
    // after it: 0x80 becomes 0x7F, then (120 + 132) << 7 = 32256, less 132 = 32124.
    const int u = static_cast<uint8_t>(~v);
    int t = ((u & 0x0f) << 3) + 0x84;
    t <<= (u & 0x70) >> 4;
    return static_cast<int16_t>((u & 0x80) ? (0x84 - t) : (t - 0x84));
}

namespace {

// Both tables are filled once, on first use, so decoding a sample is a single lookup.
const std::array<int16_t, 256>& g711_table(bool alaw) {
    static const auto tables = [] {
        std::array<std::array<int16_t, 256>, 2> t{};
        for (int i = 0; i < 256; ++i) {
            t[0][i] = mulaw_to_linear(static_cast<uint8_t>(i));
            t[1][i] = alaw_to_linear(static_cast<uint8_t>(i));
        }
        return t;
    }();
    return tables[alaw ? 1 : 0];
}

// ---------------------------------------------------------------------------
// Linear PCM and G.711: each packet on its own, a trailing partial frame dropped.

class PcmDecoder final : public Decoder {
public:
    explicit PcmDecoder(const Format& f) : format_(f), rate_(rate_in_half_hz(f)) {}

    std::expected<void, Error> decode(std::span<const uint8_t> p, std::vector<Frame>& out) override {
        const size_t channels = format_.is_stereo ? 2 : 1;
        if (format_.codec == Codec::G711ALaw || format_.codec == Codec::G711MuLaw) {
            const auto& table = g711_table(format_.codec == Codec::G711ALaw);
            // The count is bounded by whole frames in the packet and by the space left under the
            // limit, so the loop needs no checks of its own.
            const size_t n = std::min(p.size() / channels, room(out));
            for (size_t i = 0; i < n; ++i) {
                const int16_t l = table[p[i * channels]];
                const int16_t r = channels == 2 ? table[p[i * channels + 1]] : l;
                out.push_back({l, r});
            }
            return {};
        }
        if (format_.is_16_bit) {
            const size_t n = std::min(p.size() / (2 * channels), room(out));
            for (size_t i = 0; i < n; ++i) {
                const uint8_t* s = p.data() + i * 2 * channels;
                // Built byte by byte as little endian whatever the host, and for the
                // platform-endian codec too. The bytes 00 80 give 0x8000, which is -32768.
                const auto l = static_cast<int16_t>(static_cast<uint16_t>(s[0] | (s[1] << 8)));
                const auto r =
                    channels == 2 ? static_cast<int16_t>(static_cast<uint16_t>(s[2] | (s[3] << 8))) : l;
                out.push_back({l, r});
            }
        } else {
            const size_t n = std::min(p.size() / channels, room(out));
            for (size_t i = 0; i < n; ++i) {
                // Eight-bit samples are unsigned around 128, so 0 becomes -32768, 128 becomes 0
                // and 255 becomes 32512.
                const auto l = static_cast<int16_t>((p[i * channels] - 128) * 256);
                const auto r = channels == 2 ? static_cast<int16_t>((p[i * channels + 1] - 128) * 256) : l;
                out.push_back({l, r});
            }
        }
        return {};
    }
    uint32_t rate_half_hz() const override { return rate_; }

private:
    // The comparison comes first because the subtraction is unsigned and would wrap if the vector
    // were already past the limit.
    size_t room(const std::vector<Frame>& out) const {
        return out.size() >= max_output_ ? 0 : max_output_ - out.size();
    }
    Format format_;
    uint32_t rate_;
};

// ---------------------------------------------------------------------------
// ADPCM: a two-bit code size, then packets of 4096 samples per channel, each
// starting with a 16-bit sample and a 6-bit step index per channel, then 4095
// interleaved codes per channel (fewer in the last packet).

constexpr std::array<int32_t, 89> ADPCM_STEPS = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// Step index changes, one table per code size, indexed by the code without its sign bit. A 2-bit
// code leaves one magnitude bit and so two entries, a 5-bit code sixteen.
constexpr int8_t ADPCM_INDEX_2[] = {-1, 2};
constexpr int8_t ADPCM_INDEX_3[] = {-1, -1, 2, 4};
constexpr int8_t ADPCM_INDEX_4[] = {-1, -1, -1, -1, 2, 4, 6, 8};
constexpr int8_t ADPCM_INDEX_5[] = {-1, -1, -1, -1, -1, -1, -1, -1, 1, 2, 4, 6, 8, 10, 13, 16};

// Most significant bit first, through a 64-bit cache.
class BitReader {
public:
    explicit BitReader(std::span<const uint8_t> d) : data_(d) {}
    // Counts unread bytes and the bits already in the cache, so it does not depend on when refill
    // runs.
    size_t remaining() const { return (data_.size() - next_) * 8 + count_; }
    uint32_t read(unsigned n) {  // n <= 16, remaining() >= n checked by the caller
        if (count_ < n) refill();
        count_ -= n;
        return static_cast<uint32_t>((cache_ >> count_) & ((uint64_t{1} << n) - 1));
    }

private:
    void refill() {
        // At 56 bits or fewer another byte still fits in the cache. Bits already used are shifted
        // out at the top, and read masks off those that remain.
        while (count_ <= 56 && next_ < data_.size()) {
            cache_ = (cache_ << 8) | data_[next_++];
            count_ += 8;
        }
    }
    std::span<const uint8_t> data_;
    size_t next_ = 0;
    uint64_t cache_ = 0;
    unsigned count_ = 0;
};

// Keeps no decoding state between calls: each packet begins with its own code size, samples and
// step indices.
class AdpcmDecoder final : public Decoder {
public:
    explicit AdpcmDecoder(const Format& f) : stereo_(f.is_stereo), rate_(rate_in_half_hz(f)) {}

    std::expected<void, Error> decode(std::span<const uint8_t> p, std::vector<Frame>& out) override {
        if (p.empty()) return {};
        BitReader bits(p);
        // The two bits hold 0 to 3, giving codes of 2 to 5 bits.
        const unsigned nb = bits.read(2) + 2;
        const int8_t* table = nb == 2   ? ADPCM_INDEX_2
                              : nb == 3 ? ADPCM_INDEX_3
                              : nb == 4 ? ADPCM_INDEX_4
                                        : ADPCM_INDEX_5;
        const unsigned channels = stereo_ ? 2 : 1;
        // The top magnitude bit, with the sign bit just above it. For 4-bit codes they are 4 and
        // 8.
        const uint32_t k0 = 1u << (nb - 2);
        const uint32_t sign = 1u << (nb - 1);
        std::array<int32_t, 2> predictor{}, index{};
        // A block header takes 16 + 6 = 22 bits per channel. Fewer bits than that are padding and
        // end the packet.
        while (bits.remaining() >= 22u * channels && out.size() < max_output_) {
            for (unsigned c = 0; c < channels; ++c) {
                predictor[c] = static_cast<int16_t>(static_cast<uint16_t>(bits.read(16)));
                index[c] = static_cast<int32_t>(bits.read(6));
            }
            // The sample in the header is output itself, which with 4095 codes makes 4096 frames.
            push(out, predictor);
            // Asks for a code for each channel, so a frame is never left half read.
            for (int count = 0; count < 4095 && bits.remaining() >= nb * channels && out.size() < max_output_;
                 ++count) {
                for (unsigned c = 0; c < channels; ++c) {
                    const uint32_t delta = bits.read(nb);
                    int32_t step = ADPCM_STEPS[static_cast<size_t>(std::min(index[c], 88))];
                    int32_t diff = 0;
                    // Each magnitude bit adds the step, halved for each lower bit. With index 8
                    // the step is 16, and the 4-bit code 0101 adds 16 and 4, then the remaining 2
                    // below, giving 22. The index then rises by 4 to 12.
                    for (uint32_t k = k0; k != 0; k >>= 1) {
                        if (delta & k) diff += step;
                        step >>= 1;
                    }
                    diff += step;
                    predictor[c] += (delta & sign) ? -diff : diff;
                    // Must be clamped before push narrows it to 16 bits, or a loud passage would
                    // wrap around.
                    predictor[c] = std::clamp(predictor[c], -32768, 32767);
                    index[c] = std::clamp(index[c] + table[delta & ~sign], 0, 88);
                }
                push(out, predictor);
            }
        }
        return {};
    }
    uint32_t rate_half_hz() const override { return rate_; }

private:
    void push(std::vector<Frame>& out, const std::array<int32_t, 2>& p) const {
        const auto l = static_cast<int16_t>(p[0]);
        out.push_back({l, stereo_ ? static_cast<int16_t>(p[1]) : l});
    }
    bool stereo_;
    uint32_t rate_;
};

}  // namespace

std::expected<std::unique_ptr<Decoder>, Error> make_decoder(const Format& format,
                                                            std::span<const uint8_t> aac_config) {
    switch (format.codec) {
        case Codec::PcmPlatformEndian:
        case Codec::PcmLittleEndian:
        case Codec::G711ALaw:
        case Codec::G711MuLaw: return std::make_unique<PcmDecoder>(format);
        case Codec::Adpcm: return std::make_unique<AdpcmDecoder>(format);
        case Codec::Mp3: return make_mp3_decoder(format);
        case Codec::Nellymoser16Khz:
        case Codec::Nellymoser8Khz:
        case Codec::Nellymoser: return make_nellymoser_decoder(format);
        case Codec::Aac: return make_aac_decoder(format, aac_config);
        case Codec::Speex: break;
    }
    return std::unexpected(Error{Error::Kind::UnhandledCompression, {}, format.codec});
}

std::expected<DecodedSound, Error> decode_sound(const Format& format, std::span<const uint8_t> data,
                                                bool swf_mp3_header, size_t max_frames) {
    auto decoder = make_decoder(format);
    if (!decoder) return std::unexpected(decoder.error());
    // MP3 data in a SWF may start with a two-byte field ahead of the frames. Input shorter than
    // that becomes empty.
    if (format.codec == Codec::Mp3 && swf_mp3_header)
        data = data.size() >= 2 ? data.subspan(2) : data.subspan(0, 0);
    DecodedSound sound;
    sound.is_stereo = format.is_stereo;
    (*decoder)->limit_output(max_frames);
    // Long inputs go in pieces so that the cap holds while decoding, not after.
    constexpr size_t PIECE = 64 * 1024;
    // Other codecs get one call, because a split would break them: ADPCM would read the start of
    // the second piece as a new code size.
    const bool whole = format.codec != Codec::Mp3;
    size_t pos = 0;
    do {
        const size_t n = whole ? data.size() : std::min(PIECE, data.size() - pos);
        auto r = (*decoder)->decode(data.subspan(pos, n), sound.frames);
        pos += n;
        if (!r) {
            // An error fails the call only when nothing was decoded; otherwise the frames so far
            // are kept as the result.
            if (sound.frames.empty()) return std::unexpected(r.error());
            break;
        }
        if (sound.frames.size() >= max_frames) break;
    } while (pos < data.size());
    // A decoder may go past the limit within one call, so the excess is cut here.
    if (sound.frames.size() > max_frames) sound.frames.resize(max_frames);
    // An MP3 decoder may skip data it does not recognise without reporting an error, so an empty
    // result from non-empty input is made one.
    if (format.codec == Codec::Mp3 && sound.frames.empty() && !data.empty())
        return std::unexpected(Error{Error::Kind::Mp3, "no MP3 frame found", Codec::Mp3});
    // Read after decoding, since a decoder such as the AAC one can learn its rate from the stream.
    sound.rate_half_hz = (*decoder)->rate_half_hz();
    return sound;
}

}  // namespace vindle::audio
